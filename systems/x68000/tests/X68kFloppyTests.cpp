// The floppy controller and DMA channel 0 in the machine: the stand-in IPL's boot read,
// disk programs that read, write and format by DMA and by polling, and disk changes.

#include "systems/x68000/tests/X68kSupport.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::x68k;
using namespace vantile::x68k::testing;

namespace {
constexpr uint32_t boot = 0x1700;
}

TEST(X68kFloppy, StandInIPLBootsTheDemoDisk) {
    X68kSettings::fixedTime = 1700000000;
    auto core = std::make_unique<X68000Core>(readFile(VANTILE_X68K_DEMO), "vantile-demo.xdf", firmwareContext());
    auto& m = core->machine();
    int frames = 0;
    while (ramWord(m, boot + 10) != 1 && frames < 60) core->runFrame(), ++frames;
    ASSERT_EQ(ramWord(m, boot + 10), 1) << "booted; interrupts " << ramWord(m, boot + 8);
    EXPECT_EQ(ramWord(m, boot + 8), 3) << "the floppy controller's and the channel's interrupts";
    EXPECT_EQ(m.ram[boot], 0x00) << "ST0: normal termination";
    EXPECT_EQ(m.ram[boot + 3], 1) << "C moved on after the terminal count at EOT";
    EXPECT_LT(frames, 30);
    EXPECT_EQ(m.ram[0x2000], 0x60);
    EXPECT_TRUE(std::equal(m.ram.begin() + 0x2000, m.ram.begin() + 0x2400, core->disks()[0]->tracks[0][0].data.begin()));
}
