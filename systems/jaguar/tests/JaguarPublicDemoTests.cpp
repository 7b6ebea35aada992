// Public-domain demos beside the checkout (../shared/testroms/jaguar): four start a block
// of GPU code their boot block loads ("BS94"), one runs its blitter from the GPU's
// blitter interrupt. Each must draw its scene: the middle of the picture moves over a
// second and shows colours other than black and the border's. nostalgia's text, in pixels
// of three clocks, must show every pixel of the bitmap it is drawn into.
#include "systems/jaguar/JaguarCore.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

using namespace vantile;
using namespace vantile::jaguar;
namespace fs = std::filesystem;

namespace {

constexpr int height = 240;

struct Picture {
    int width = 0;
    std::vector<uint32_t> pixels;
};

Picture picture(const JaguarCore& c) {
    const int width = c.videoWidth();
    return {width, {c.framebuffer(), c.framebuffer() + width * height}};
}

// Pixels of the middle area (a sixth in from each side) that are neither black nor the
// border's colour (the picture's corner).
int sceneMarks(const Picture& p) {
    const uint32_t border = p.pixels[0] & 0xFFFFFF;
    int marks = 0;
    for (int y = height / 6; y < height * 5 / 6; ++y)
        for (int x = p.width / 6; x < p.width * 5 / 6; ++x) {
            const uint32_t rgb = p.pixels[size_t(y * p.width + x)] & 0xFFFFFF;
            marks += rgb != 0 && rgb != border;
        }
    return marks;
}

int middleChanges(const Picture& a, const Picture& b) {
    if (a.width != b.width) return a.width * height;
    int changed = 0;
    for (int y = height / 6; y < height * 5 / 6; ++y)
        for (int x = a.width / 6; x < a.width * 5 / 6; ++x)
            changed += a.pixels[size_t(y * a.width + x)] != b.pixels[size_t(y * a.width + x)];
    return changed;
}

std::optional<std::vector<uint8_t>> demo(const char* name) {
    std::ifstream in(fs::path(VANTILE_SHARED_DIR) / "testroms/jaguar" / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(JaguarPublicDemos, EachDrawsItsScene) {
    const fs::path dir = fs::path(VANTILE_SHARED_DIR) / "testroms/jaguar";
    if (!fs::exists(dir)) GTEST_SKIP() << "no public Jaguar demos at " << dir;
    for (const char* name :
         {"nostalgia.j64", "jagniccc2000_reloaded.j64", "yarc_in_main.j64", "yarc_reloaded.j64", "poly_engine_blit_irq.j64"}) {
        SCOPED_TRACE(name);
        const auto rom = demo(name);
        ASSERT_TRUE(rom) << "missing " << name;
        JaguarCore core(*rom, name, VideoRegion::ntsc, std::nullopt);
        for (int f = 0; f < 600; ++f) core.runFrame();
        const auto before = picture(core);
        for (int f = 0; f < 60; ++f) core.runFrame();
        const auto after = picture(core);
        EXPECT_GT(middleChanges(before, after), 200) << "the scene stands still";
        EXPECT_GT(sceneMarks(after), 300) << "nothing but black and the border's colour in the middle";
    }
}

// nostalgia draws its text lines with the GPU into a one-bit bitmap at 0x1C0000 (40 bytes a
// row) that an object shows at x 61 of a window beginning at clock 177, its pixels three
// clocks wide; the title's eight rows start on halfline 54 (picture row 14). Every pixel
// of the bitmap must show: the picture is 1,280 / 3 = 426 columns, column c showing pixel
// (200 + 3c - 177) / 3 = c + 7, so bitmap column x is picture column 54 + x.
TEST(JaguarPublicDemos, ThreeClockPixelsShowEveryPixelOfTheText) {
    const auto rom = demo("nostalgia.j64");
    if (!rom) GTEST_SKIP() << "no public Jaguar demos beside the checkout";
    JaguarCore core(*rom, "nostalgia.j64", VideoRegion::ntsc, std::nullopt);
    for (int f = 0; f < 120; ++f) core.runFrame();
    ASSERT_EQ(core.videoWidth(), 426);
    EXPECT_DOUBLE_EQ(core.pixelAspectRatio(), 0.75);
    const Picture p = picture(core);
    const auto dram = core.machine().bus().dram();
    int lit = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 320; ++x) {
            const bool set = dram[size_t(0x1C0000 + y * 40 + x / 8)] >> (7 - x % 8) & 1;
            lit += set;
            const uint32_t rgb = p.pixels[size_t((14 + y) * p.width + 54 + x)] & 0xFFFFFF;
            ASSERT_EQ(rgb != 0, set) << "bitmap row " << y << " column " << x;
        }
    EXPECT_GT(lit, 300) << "the title is drawn";
}
