#include "systems/gameandwatch/rl.hpp"

namespace vantile::gw {

int rl_backgrnd_create(rl_layer& rl, int width, int height) {
    if (width < 1 || height < 1 || width > 8192 || height > 8192) return -1;
    auto* pixels = static_cast<uint16_t*>(rl.alloc.gwhost_malloc(size_t(width) * size_t(height) * 2));
    if (!pixels) return -1;
    // Nothing points into an earlier background once it is replaced (sprites are
    // restored before the scripts run), so it goes now rather than at the game's close.
    rl.alloc.gwhost_free(rl.backgrnd);
    rl.backgrnd = pixels;
    rl.width = width;
    rl.height = height;
    return 0;
}

void rl_backgrnd_destroy(rl_layer& rl) {
    rl.alloc.gwhost_free(rl.backgrnd);
    rl.backgrnd = nullptr;
    rl.width = rl.height = 0;
}

void rl_backgrnd_clear(rl_layer& rl, uint16_t colour) {
    const size_t count = size_t(rl.width) * size_t(rl.height);
    for (size_t i = 0; i < count; ++i) rl.backgrnd[i] = colour;
}

uint16_t* rl_backgrnd_fb(rl_layer& rl, int* width, int* height) {
    if (width) *width = rl.width;
    if (height) *height = rl.height;
    return rl.backgrnd;
}

}  // namespace vantile::gw
