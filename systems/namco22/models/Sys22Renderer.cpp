// The System 22 span functions, texture tables and scene store.
#include "systems/namco22/models/Sys22Renderer.hpp"

#include <algorithm>

namespace vantile::namco22 {

void Sys22Textures::build(std::span<const uint8_t> textilemap, std::span<const uint8_t> textile,
                          std::span<const uint8_t> sprite, bool rewrite) {
    constexpr size_t kEntries = 0x100000;
    tile_map.assign(kEntries, 0);
    tile_attr.assign(kEntries, 0);
    for (size_t i = 0; i < kEntries && 2 * i + 1 < textilemap.size(); ++i)
        tile_map[i] = static_cast<uint16_t>(textilemap[2 * i] | textilemap[2 * i + 1] << 8);
    for (size_t i = 0; i < kEntries / 2; ++i) {
        const size_t at = 0x200000 + i;
        const uint8_t b = at < textilemap.size() ? textilemap[at] : 0;
        tile_attr[2 * i] = b >> 4;
        tile_attr[2 * i + 1] = b & 15;
    }
    tiles = textile;
    sprites = sprite;
    for (int a = 0; a < 16; ++a)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                int fx = (a & 4) ? 15 - x : x, fy = (a & 2) ? 15 - y : y;
                if (a & 8) std::swap(fx, fy);
                address[static_cast<size_t>(a)][static_cast<size_t>(y * 16 + x)] = static_cast<uint8_t>(fy * 16 + fx);
            }
    if (rewrite)
        for (size_t i = 0; i < kEntries; ++i)
            if (!(tile_attr[i] & 1)) tile_map[i] = static_cast<uint16_t>((tile_map[i] & 0x3FFF) | 0x8000);
}

sys22_renderer::~sys22_renderer() = default;

sys22_scenenode* sys22_renderer::alloc_node() {
    if (!free_list_) {
        node_blocks_.push_back(std::make_unique<sys22_scenenode[]>(kNodeBlock));
        sys22_scenenode* block = node_blocks_.back().get();
        for (size_t i = 0; i < kNodeBlock; ++i) {
            block[i].next = free_list_;
            free_list_ = &block[i];
        }
    }
    sys22_scenenode* n = free_list_;
    free_list_ = n->next;
    *n = sys22_scenenode{};
    return n;
}

void sys22_renderer::free_node(sys22_scenenode* n) {
    n->type = sys22_scenenode_type::inner;
    n->next = free_list_;
    free_list_ = n;
}

size_t sys22_renderer::free_nodes() const {
    size_t k = 0;
    for (const sys22_scenenode* n = free_list_; n; n = n->next) ++k;
    return k;
}

sys22_scenenode* sys22_renderer::new_scenenode(uint32_t key, sys22_scenenode_type type) {
    sys22_scenenode* node = &root_;
    for (int level = 0; level < 5; ++level) {
        const size_t nib = (key >> (20 - 4 * level)) & 15;
        if (!node->child[nib]) node->child[nib] = alloc_node();
        node = node->child[nib];
    }
    const size_t nib = key & 15;
    sys22_scenenode* n = alloc_node();
    n->type = type;
    n->key = key & 0xFFFFFF;
    n->next = node->child[nib];
    node->child[nib] = n;
    return n;
}

namespace {

struct PenChoice {
    int offset, shift, mask;
};

PenChoice pen_choice(int mode) {
    if (mode & 4) return {(mode & 8) ? 0xFC : 0xEC, 2 * (3 - (mode & 3)), 3};
    if (mode & 2) return {(mode & 8) ? 0xF0 : 0xE0, (mode & 1) ? 0 : 4, 15};
    return {0, 0, 255};
}

inline uint32_t shade(uint32_t c, int64_t s) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int64_t v = std::clamp<int64_t>((static_cast<int64_t>((c >> shift) & 0xFF) * s) >> 8, 0, 255);
        out |= static_cast<uint32_t>(v) << shift;
    }
    return out;
}

inline uint32_t multiply(uint32_t c, const std::array<int, 4>& m) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const int shift = 24 - 8 * k;
        const int v = std::clamp((static_cast<int>((c >> shift) & 0xFF) * m[static_cast<size_t>(k)]) >> 8, 0, 255);
        out |= static_cast<uint32_t>(v) << shift;
    }
    return out;
}

// c weighted wc of 256 against d weighted wd.
inline uint32_t mix(uint32_t c, int wc, uint32_t d, int wd) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int v = (static_cast<int>((c >> shift) & 0xFF) * wc + static_cast<int>((d >> shift) & 0xFF) * wd) >> 8;
        out |= static_cast<uint32_t>(v & 0xFF) << shift;
    }
    return out;
}

}  // namespace

void sys22_renderer::renderscanline_poly(void* self, int32_t y, const PolyExtent& e, const sys22_object_data& o, int) {
    const auto& tex = static_cast<sys22_renderer*>(self)->textures_;
    const PenChoice pc = pen_choice(o.color_mode);
    const uint32_t* pens = o.pens + pc.offset;
    float ooz = static_cast<float>(e.param[0].start), uoz = static_cast<float>(e.param[1].start);
    float voz = static_cast<float>(e.param[2].start), ioz = static_cast<float>(e.param[3].start);
    const float dooz = static_cast<float>(e.param[0].dpdx), duoz = static_cast<float>(e.param[1].dpdx);
    const float dvoz = static_cast<float>(e.param[2].dpdx), dioz = static_cast<float>(e.param[3].dpdx);
    uint32_t* dest = o.dest + y * kWidth;
    uint8_t* pri = o.priority_map + y * kWidth;
    const uint8_t over = static_cast<uint8_t>(o.over_text & 0xFF);
    for (int x = e.startx; x < e.stopx; ++x) {
        const float w = 1.0f / ooz;
        int texel = 0;
        if (o.texture_enable) texel = tex.texel(o.texture_bank, sat_int(uoz * w), sat_int(voz * w));
        uint32_t c = pens[(texel >> pc.shift) & pc.mask];
        if (o.fog_factor) c = blend_argb(c, o.fog_color, o.fog_factor);
        if (o.shade_enable) c = shade(c, static_cast<int64_t>(sat_int(ioz * w)) * 4);
        dest[x] = c;
        pri[x] = static_cast<uint8_t>((pri[x] & 0xFE) | over);
        ooz += dooz;
        uoz += duoz;
        voz += dvoz;
        ioz += dioz;
    }
}

void sys22_renderer::renderscanline_poly_ss22(void* self, int32_t y, const PolyExtent& e, const sys22_object_data& o, int) {
    const auto* r = static_cast<sys22_renderer*>(self);
    const auto& tex = r->textures_;
    const PenChoice pc = pen_choice(o.color_mode);
    const uint32_t* pens = o.pens + pc.offset;
    float ooz = static_cast<float>(e.param[0].start), uoz = static_cast<float>(e.param[1].start);
    float voz = static_cast<float>(e.param[2].start), ioz = static_cast<float>(e.param[3].start);
    const float dooz = static_cast<float>(e.param[0].dpdx), duoz = static_cast<float>(e.param[1].dpdx);
    const float dvoz = static_cast<float>(e.param[2].dpdx), dioz = static_cast<float>(e.param[3].dpdx);
    uint32_t* dest = o.dest + y * kWidth;
    uint8_t* pri = o.priority_map + y * kWidth;
    const uint8_t over = static_cast<uint8_t>(o.over_text & 0xFF);
    const std::array<int, 4> poly_color{0, o.poly_color[1], o.poly_color[2], o.poly_color[3]};
    for (int x = e.startx; x < e.stopx; ++x) {
        const float w = 1.0f / ooz;
        int texel = 0;
        if (o.texture_enable) texel = tex.texel(o.texture_bank, sat_int(uoz * w), sat_int(voz * w));
        uint32_t c = pens[(texel >> pc.shift) & pc.mask];
        if (o.shade_enable) c = shade(c, static_cast<int64_t>(sat_int(ioz * w)) * 4);
        bool cued = false;
        if (o.depth_cue_enable && o.depth_cue_table) {
            const int k = std::clamp(sat_int(w) >> 8, 0, 0x1FFF);
            const int f = o.depth_cue_adjust + o.depth_cue_table[k];
            if (f > 0) c = blend_argb(c, o.fog_color, std::min(f, 255));
            cued = true;
        }
        if (!cued && o.fog_factor) c = blend_argb(c, o.fog_color, o.fog_factor);
        if (o.poly_color_enable) c = multiply(c, poly_color);
        if (o.fade_factor) c = blend_argb(c, o.fade_color, o.fade_factor);
        if (o.alpha && (o.alpha_all || texel == r->alpha_pen)) c = mix(c, 255 - o.alpha, dest[x], o.alpha + 1);
        dest[x] = c;
        pri[x] = static_cast<uint8_t>((pri[x] & 0xFE) | over);
        ooz += dooz;
        uoz += duoz;
        voz += dvoz;
        ioz += dioz;
    }
}

void sys22_renderer::renderscanline_sprite(void* self, int32_t y, const PolyExtent& e, const sys22_object_data& o, int) {
    const auto* r = static_cast<sys22_renderer*>(self);
    if (!o.sprite_source) return;
    const int row = std::clamp(sat_int(e.param[1].start - o.flip_y), 0, 31);
    float u = static_cast<float>(e.param[0].start - o.flip_x);
    const float du = static_cast<float>(e.param[0].dpdx);
    const uint8_t* src = o.sprite_source + row * o.sprite_pitch;
    uint32_t* dest = o.dest + y * kWidth;
    uint8_t* pri = o.priority_map + y * kWidth;
    const uint8_t over = static_cast<uint8_t>(o.over_text & 0xFF);
    for (int x = e.startx; x < e.stopx; ++x, u += du) {
        const int pixel = src[std::clamp(sat_int(u), 0, 31)];
        if (pixel == 0xFF) continue;
        uint32_t c = o.pens[pixel];
        if (o.fog_factor) c = blend_argb(c, o.fog_color, o.fog_factor);
        if (o.fade_factor) c = blend_argb(c, o.fade_color, o.fade_factor);
        if (o.alpha != 0xFF && (o.alpha_all || pixel == r->alpha_pen)) c = mix(c, o.alpha, dest[x], 256 - o.alpha);
        dest[x] = c;
        pri[x] = static_cast<uint8_t>((pri[x] & 0xFE) | over);
    }
}

}  // namespace vantile::namco22
