// The Model 2 core over synthetic sets: each board variant running the i960 program of
// Model2SyntheticSets.hpp with its coprocessor, sound board, timers and interrupts;
// the factory's refusals, the battery data, determinism and a failed processor.
#include "systems/model2/core/Model2Core.hpp"
#include "systems/model2/core/tests/Model2SyntheticSets.hpp"

#include "emukit/EmulatorError.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::model2;
using namespace model2_test;

namespace {

std::unique_ptr<Model2Core> coreOf(const SyntheticSet& s, const std::vector<const SyntheticSet*>& table = {})
{
    std::vector<const SyntheticSet*> sets = table;
    if (sets.empty()) sets = {&s};
    return makeModel2Core(s.zip(), s.set.name + ".zip", CoreContext{}, tableOf(sets));
}

uint32_t ram(Model2Core& c, uint32_t address) { return c.board().workRAM.read32(address - 0x500000); }

}  // namespace

TEST(Model2Core, EveryVariantRunsItsSyntheticSet)
{
    struct Case {
        SyntheticSet set;
        uint32_t answers[3];
    };
    const Case cases[] = {
        {set2A(), {11, 12, 13}},  // TGP: + 10
        {set2B(), {6, 7, 8}},     // SHARC: + 5
        {set2C(), {2, 3, 4}},     // TGPx4: + 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set.set.name);
        auto core = coreOf(c.set);
        for (int f = 0; f < 10; ++f) core->runFrame();
        EXPECT_FALSE(core->hasFinished()) << core->failureMessage().value_or("");
        EXPECT_EQ(core->board().statusLine().find("("), std::string::npos) << core->board().statusLine();
        for (int k = 0; k < 3; ++k) EXPECT_EQ(ram(*core, results + 4 * k), c.answers[k]) << k;
        EXPECT_EQ(ram(*core, results + 0x1C), 1u);   // output queue empty again
        EXPECT_EQ(ram(*core, results + 0x10), 10u);  // one vertical blank a frame
        const uint32_t timers = ram(*core, results + 0x14);
        EXPECT_GE(timers, 40u);  // 4,346,000 cycles / 100,000, less the start
        EXPECT_LE(timers, 44u);
        EXPECT_EQ(ram(*core, results + 0x18), 0xFFFFFu);  // an expired timer reads 0xFFFFF
        EXPECT_EQ(ram(*core, results + 0x30), 0x42u);     // 0x41 + 1 from the sound board
        EXPECT_GE(ram(*core, results + 0x34), 1u);
        EXPECT_GT(ram(*core, results + 0x24), 1000u);  // the main loop runs
        EXPECT_EQ(core->board().backupRAM.read32(0), 1u);
    }
}
