// Public test programs beside the checkout (shared/testroms/gba), run on the core and
// judged by the picture they draw on real hardware.
#include "emukit/PNG.hpp"
#include "systems/gba/GBACore.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace vantile::gba {
namespace {

std::optional<std::vector<uint8_t>> sharedFile(const std::string& name) {
    std::ifstream in(std::string(VANTILE_SHARED_DIR) + "/testroms/gba/" + name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), {}};
}

int five(uint32_t channel) { return int((channel * 31 + 127) / 255); }

}  // namespace

// Sprites wholly off the line's 240 pixels cost only the looking at their entries: the
// four sprites behind a hundred of them still draw, and behind the four partly visible
// affine ones the line's cycles run out 24 pixels into the fourth (the expected
// picture is 3x in a window frame 32 pixels high).
TEST(GBAPublicPrograms, OffscreenSpritesDrawTheHardwarePicture) {
    auto rom = sharedFile("offscreen-sprites.gba");
    auto png = sharedFile("offscreen-sprites-expected.png");
    if (!rom || !png) GTEST_SKIP() << "the public GBA test programs are not beside the checkout (shared/testroms/gba)";
    auto expected = PNG::decode(*png);
    ASSERT_TRUE(expected);
    GBACore core(*rom, "offscreen-sprites.gba");
    for (int f = 0; f < 30; ++f) core.runFrame();
    const uint32_t* out = core.framebuffer();
    int wrong = 0;
    std::string first;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 240; ++x) {
            const uint8_t* e = &expected->rgba[size_t(((32 + y * 3 + 1) * expected->width + x * 3 + 1) * 4)];
            const uint32_t got = out[y * 240 + x];
            const bool same = five(e[0]) == five(got >> 16 & 0xFF) && five(e[1]) == five(got >> 8 & 0xFF) &&
                              five(e[2]) == five(got & 0xFF);
            if (!same && wrong++ == 0) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    EXPECT_EQ(wrong, 0) << "first differing pixel " << first;
    if (wrong && std::getenv("VANTILE_DUMP_PNG")) {
        auto mine = PNG::encode(out, 240, 160);
        std::ofstream("offscreen-sprites.png", std::ios::binary).write(reinterpret_cast<const char*>(mine.data()), long(mine.size()));
    }
}

}  // namespace vantile::gba
