// The stand-in BIOS boots the test disc, whose program checks the machine.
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
