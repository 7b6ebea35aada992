/*
 * Keeps the sprite list sorted and draws it over the background, then takes it off again. Each
 * blit fills the store of covered pixels from its start, so the unblit must come before the next
 * blit, with sprite images, positions and the translation unchanged in between. Sprites flagged as
 * unused are freed during the blit.
 */
#include "systems/gameandwatch/rl.hpp"

#include <algorithm>

namespace vantile::gw {

void rl_sprite_init(rl_layer& rl) {
    rl.num_sprites = rl.num_visible = 0;
    rl.x0 = rl.y0 = 0;
}

rl_sprite* rl_sprite_create(rl_layer& rl) {
    if (rl.num_sprites >= RL_MAX_SPRITES) return nullptr;
    auto* sprite = static_cast<rl_sprite*>(rl.alloc.gwhost_malloc(sizeof(rl_sprite)));
    if (!sprite) return nullptr;
    *sprite = rl_sprite{0, 0, 0, 0, nullptr};
    rl.sprites[rl.num_sprites++] = {sprite, nullptr};
    return sprite;
}

void rl_sprites_translate(rl_layer& rl, int x0, int y0) {
    rl.x0 = x0;
    rl.y0 = y0;
}

void rl_sprites_blit(rl_layer& rl) {
    for (int i = 0; i < rl.num_sprites; ++i) {
        rl_sprite* s = rl.sprites[i].sprite;
        if (s->image) s->flags &= ~RL_SPRITE_EMPTY;
        else s->flags |= RL_SPRITE_EMPTY;
    }
    // Flags outweigh the layer, so drawable sprites (flags 0) come first by layer: layer 5 has key
    // 5, while an invisible sprite on layer 0 has 0x20000. Equal keys keep their order from tick
    // to tick.
    auto key = [](const rl_layer::Item& item) { return uint32_t(item.sprite->flags) << 16 | item.sprite->layer; };
    std::stable_sort(rl.sprites, rl.sprites + rl.num_sprites,
                     [&](const rl_layer::Item& a, const rl_layer::Item& b) { return key(a) < key(b); });
    // The marker's flag ends both scans below, which test no index; the array has one extra item
    // for it.
    rl.sprites[rl.num_sprites] = {&rl.marker, nullptr};

    uint16_t* save = rl.saved_backgrnd;
    uint16_t* const end = rl.saved_backgrnd + RL_SAVED_PIXELS;
    int i = 0;
    for (; rl.sprites[i].sprite->flags == 0; ++i) {
        rl_sprite* s = rl.sprites[i].sprite;
        // The store holds what every drawn sprite covers; a drawing that would pass its
        // end stops there.
        if (size_t(end - save) < s->image->used) break;
        rl.sprites[i].bg = save;
        save = rl_image_blit(rl, s->image, s->x + rl.x0, s->y + rl.y0, save);
    }
    rl.num_visible = i;
    int first = i;
    while (!(rl.sprites[first].sprite->flags & RL_SPRITE_UNUSED)) ++first;
    // Destroyed sprites leave the list here.
    for (int j = first; j < rl.num_sprites; ++j) rl.alloc.gwhost_free(rl.sprites[j].sprite);
    rl.num_sprites = first;
}

void rl_sprites_unblit(rl_layer& rl) {
    // Last drawn goes first: where sprites overlap, the upper one saved pixels of the lower one.
    for (int i = rl.num_visible - 1; i >= 0; --i) {
        const rl_sprite* s = rl.sprites[i].sprite;
        rl_image_unblit(rl, s->image, s->x + rl.x0, s->y + rl.y0, rl.sprites[i].bg);
    }
    rl.num_visible = 0;
}

}  // namespace vantile::gw
