// The demo's Start: into the bitmap and back to the tile screen as it was.

#include "systems/gba/GBACore.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace vantile::gba::testing {
namespace {

std::vector<uint8_t> demo() {
    std::ifstream f(VANTILE_GBA_DEMO, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::vector<uint32_t> picture(GBACore& core) { return {core.framebuffer(), core.framebuffer() + 240 * 160}; }

// Start held for a frame, then let go.
void pressStart(GBACore& core) {
    core.setInput(0, 1u << 7);
    core.runFrame();
    core.setInput(0, 0);
    core.runFrame();
}

// The demo's own frame count (it counts the frames its loop sees: drawing the bitmap
// takes several), which places the circling sprite.
uint32_t demoFrame(GBACore& core) {
    const auto& ram = core.machine().bus.iwram;
    return uint32_t(ram[0x1008] | ram[0x1009] << 8 | ram[0x100A] << 16 | ram[0x100B] << 24);
}

// The bitmap is drawn over the tiles' video memory; the second Start must bring the
// tile screen back whole (once, the bitmap stayed under broken tiles). The circling
// sprite goes round every 128 of the demo's frames, so the pictures are compared at
// the same place of its round.
TEST(GBADemo, SecondStartGivesTheTileScreenBack) {
    GBACore core(demo(), "vantile-demo.gba");
    for (int i = 0; i < 60; ++i) core.runFrame();
    const auto tiles = picture(core);
    const uint32_t at = demoFrame(core) % 128;
    pressStart(core);
    for (int i = 0; i < 30; ++i) core.runFrame();  // the bitmap drawn
    EXPECT_NE(picture(core), tiles);
    pressStart(core);
    for (int i = 0; i < 200 && demoFrame(core) % 128 != at; ++i) core.runFrame();
    ASSERT_EQ(demoFrame(core) % 128, at);
    EXPECT_EQ(picture(core), tiles);
}

}  // namespace
}  // namespace vantile::gba::testing
