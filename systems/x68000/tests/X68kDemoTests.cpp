// The demo: the disk carries the program the stand-in IPL runs, and the pad moves its
// sprite.

#include "systems/x68000/tests/X68kSupport.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::x68k;
using namespace vantile::x68k::testing;

TEST(X68kDemo, DiskHoldsTheBootProgram) {
    const auto image = readFile(VANTILE_X68K_DEMO);
    ASSERT_EQ(image.size(), 1261568u);
    auto core = std::make_unique<X68kCore>(image, "vantile-demo.xdf", firmwareContext());
    const auto& boot = core->disks()[0]->tracks[0][0].data;
    EXPECT_EQ(boot[0], 0x60) << "a branch to the program";
    EXPECT_EQ(core->title(), "vantile-demo");
}

TEST(X68kDemo, PadMovesTheSprite) {
    auto core = coreRunning(0);
    // The IPL reads the blank disk's boot sector first, finds no program and runs its own.
    for (int i = 0; i < 40; ++i) core->runFrame();
    auto& m = core->machine();
    const uint16_t x0 = m.video.spriteReg[0];
    core->setInput(0, 1u << 3);  // right
    for (int i = 0; i < 10; ++i) core->runFrame();
    EXPECT_EQ(m.video.spriteReg[0], x0 + 20);
    core->setInput(0, 1u << 4);  // A: the other colour block
    core->runFrame();
    core->runFrame();
    EXPECT_EQ(m.video.spriteReg[2], 0x0201);
    core->setInput(0, 0);
    core->runFrame();
    core->runFrame();
    EXPECT_EQ(m.video.spriteReg[2], 0x0101);
}
