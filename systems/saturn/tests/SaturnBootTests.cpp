// The stand-in BIOS boots the test disc, whose program checks the machine.
#include "emukit/Checksums.hpp"
#include "systems/saturn/tests/SaturnFixture.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::saturn;
using namespace vantile::saturn::testing;

namespace {

uint32_t mailbox(Saturn& m, size_t offset) { return be32At(m.workHigh, 0x240 + offset); }

}  // namespace

TEST(SaturnBoot, StandInBIOSBootsTheTestDiscAndEveryCheckPasses) {
    for (const auto& [area, name] : {std::pair{"U", "Boot (USA)"}, std::pair{"E", "Boot (Europe)"}}) {
        SCOPED_TRACE(name);
        auto core = bootCore(area, name);
        Saturn& m = core->machine();
        EXPECT_EQ(m.pal(), std::string(area) == "E");
        for (int f = 0; f < 120 && results(m).word == 0; ++f) core->runFrame();
        EXPECT_EQ(mailbox(m, 0x30), 0x424F4F54u) << "BIOS stage";  // 'BOOT'
        EXPECT_EQ(mailbox(m, 0x2C), discProgram().size());
        const Results r = results(m);
        EXPECT_EQ(r.word, 0x50415353u);  // 'PASS'
        EXPECT_EQ(r.passed, 0xFFFu);
        EXPECT_EQ(r.failed, 0u);
        EXPECT_EQ(r.text, "ALL CHECKS PASS");
        EXPECT_TRUE(m.slaveRunning());
        EXPECT_EQ(r.captures, 1u);
    }
}

// The busy program after boot, frame for frame as the SH-2 interpreter ran it when this
// was recorded (bench/saturn-trace, frame 149): work RAM high and low, sound RAM,
// both processors' cycle counts and program counters. A faster interpreter or scheduler
// must keep every one of them. The disc comes from xorriso with fixed dates; another
// xorriso laying the image out differently would need these recorded again.
TEST(SaturnBoot, BusyProgramKeepsItsRecordedFingerprint) {
    struct Case {
        const char* area;
        const char* name;
        uint32_t workHigh, workLow, soundRAM;
        int64_t master, slave;
        uint32_t masterPC, slavePC;
    };
    const Case cases[] = {
        {"JUE", "Trace (USA)", 0xfa2eafac, 0x9848d587, 0x75660aac, 67394666, 67394665, 0x0600435a, 0x060044d0},
        {"E", "Trace (Europe)", 0xd6dd4bdd, 0x9848d587, 0x75660aac, 80207140, 80207141, 0x06004358, 0x060044d4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto core = bootCore(c.area, c.name);
        core->machine().smpc->setClock(HostDate{});
        for (int f = 0; f < 150; ++f) {
            core->setInput(0, static_cast<uint32_t>((f / 37) * 0x9E37u) & 0xFFF);
            core->setInput(1, static_cast<uint32_t>((f / 53) * 0x7F4Bu) & 0xFFF);
            core->runFrame();
        }
        Saturn& m = core->machine();
        EXPECT_EQ(Checksums::crc32(m.workHigh), c.workHigh);
        EXPECT_EQ(Checksums::crc32(m.workLow), c.workLow);
        EXPECT_EQ(Checksums::crc32(m.sound->ram), c.soundRAM);
        EXPECT_EQ(m.sh2[0].now(), c.master);
        EXPECT_EQ(m.sh2[1].now(), c.slave);
        EXPECT_EQ(m.sh2[0].pc, c.masterPC);
        EXPECT_EQ(m.sh2[1].pc, c.slavePC);
        EXPECT_EQ(results(m).word, 0x50415353u);  // 'PASS'
    }
}
