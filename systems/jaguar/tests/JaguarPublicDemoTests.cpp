// Public-domain demos beside the checkout (../shared/testroms/jaguar): four start a block
// of GPU code their boot block loads ("BS94"), one runs its blitter from the GPU's
// blitter interrupt. Each must draw its scene: the middle of the picture moves over a
// second and shows colours other than black and the border's.
#include "systems/jaguar/JaguarCore.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace vantile;
using namespace vantile::jaguar;
namespace fs = std::filesystem;

namespace {

constexpr int width = 320, height = 240;

std::vector<uint32_t> picture(const JaguarCore& c) { return {c.framebuffer(), c.framebuffer() + width * height}; }

// Pixels of the middle area (a sixth in from each side) that are neither black nor the
// border's colour (the picture's corner).
int sceneMarks(const std::vector<uint32_t>& p) {
    const uint32_t border = p[0] & 0xFFFFFF;
    int marks = 0;
    for (int y = height / 6; y < height * 5 / 6; ++y)
        for (int x = width / 6; x < width * 5 / 6; ++x) {
            const uint32_t rgb = p[size_t(y * width + x)] & 0xFFFFFF;
            marks += rgb != 0 && rgb != border;
        }
    return marks;
}

int middleChanges(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int changed = 0;
    for (int y = height / 6; y < height * 5 / 6; ++y)
        for (int x = width / 6; x < width * 5 / 6; ++x) changed += a[size_t(y * width + x)] != b[size_t(y * width + x)];
    return changed;
}

}  // namespace

TEST(JaguarPublicDemos, EachDrawsItsScene) {
    const fs::path dir = fs::path(VANTILE_SHARED_DIR) / "testroms/jaguar";
    if (!fs::exists(dir)) GTEST_SKIP() << "no public Jaguar demos at " << dir;
    for (const char* name :
         {"nostalgia.j64", "jagniccc2000_reloaded.j64", "yarc_in_main.j64", "yarc_reloaded.j64", "poly_engine_blit_irq.j64"}) {
        SCOPED_TRACE(name);
        std::ifstream in(dir / name, std::ios::binary);
        ASSERT_TRUE(in) << "missing " << name;
        std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), {}};
        JaguarCore core(rom, name, VideoRegion::ntsc, std::nullopt);
        for (int f = 0; f < 600; ++f) core.runFrame();
        const auto before = picture(core);
        for (int f = 0; f < 60; ++f) core.runFrame();
        const auto after = picture(core);
        EXPECT_GT(middleChanges(before, after), 200) << "the scene stands still";
        EXPECT_GT(sceneMarks(after), 300) << "nothing but black and the border's colour in the middle";
    }
}
