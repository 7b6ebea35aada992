// Pictures made of arbitrary bytes: refused when made, or drawn, saved and restored at
// positions over every edge of a small background, which must come back unchanged.
// Seeded with the demo's pictures.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/gameandwatch/rl.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

using namespace vantile::gw;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (const auto& e : std::filesystem::directory_iterator(VANTILE_GW_STAGE))
            if (e.path().extension() == ".rle") {
                std::ifstream in(e.path(), std::ios::binary);
                seeds.push_back({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
            }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TrackedAllocator alloc;
    static auto rl = std::make_unique<rl_layer>(alloc);
    rl->backgrnd = nullptr;  // released with everything else below
    alloc.releaseAll();
    rl_sprite_init(*rl);
    if (rl_backgrnd_create(*rl, 64, 48) != 0) return 0;
    rl_backgrnd_clear(*rl, 0x1234);
    rl_image* image = rl_image_create(*rl, data, size);
    if (!image) return 0;
    const int positions[][2] = {{0, 0}, {-20, -20}, {50, 40}, {-1000, 10}, {10, -1000}, {63, 47}};
    for (const auto& p : positions) {
        rl_sprite* s = rl_sprite_create(*rl);
        if (s) *s = rl_sprite{uint16_t(p[0] & 0xFF), 0, p[0], p[1], image};
    }
    rl_sprites_blit(*rl);
    rl_sprites_unblit(*rl);
    for (int i = 0; i < 64 * 48; ++i)
        if (rl->backgrnd[i] != 0x1234) std::abort();
    rl_image_blit_nobg(*rl, image, 3, 5);
    return 0;
}
