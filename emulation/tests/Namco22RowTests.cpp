// The namco22 row builds the System 22 core from a set's archive.
#include "emulation/Emulation.hpp"
#include "systems/namco22/core/Namco22Core.hpp"
#include "systems/namco22/core/tests/Namco22SyntheticSets.hpp"

#include <gtest/gtest.h>

namespace vantile {
namespace {

TEST(Namco22Row, SyntheticRidgeRacerBootsThroughMakeCore) {
    auto core = Emulation::makeCore(BuiltInSystem::namco22, namco22::synthetic::archiveOf("ridgerac"), "ridgerac.zip",
                                    nullptr, {});
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->system(), BuiltInSystem::namco22);
    for (int i = 0; i < 3; ++i) core->runFrame();
    EXPECT_EQ(core->videoWidth(), 640);
    ASSERT_TRUE(core->saveState().has_value());
}

// Both synthetic sets with the assembled programs: the 68020 program's result word
// (every check of the board passed) at the start of main RAM + 8.
TEST(Namco22Row, BothSyntheticSetsRunTheirProgramsThroughMakeCore) {
    const namco22::synthetic::Programs* programs = namco22::synthetic::builtPrograms();
    ASSERT_NE(programs, nullptr) << "the synthetic sets' programs were not assembled";
    for (const char* set : {"ridgerac", "timecrisa"}) {
        auto core = Emulation::makeCore(BuiltInSystem::namco22, namco22::synthetic::archiveOf(set, true, true, programs),
                                        std::string(set) + ".zip", nullptr, {});
        ASSERT_NE(core, nullptr) << set;
        for (int i = 0; i < 30; ++i) core->runFrame();
        auto* ns22 = dynamic_cast<namco22::Namco22Core*>(core.get());
        ASSERT_NE(ns22, nullptr);
        auto& board = ns22->board();
        const auto& ram = board.ram;
        EXPECT_EQ(uint32_t(ram[8]) << 24 | uint32_t(ram[9]) << 16 | uint32_t(ram[10]) << 8 | ram[11], 0x5AFFu) << set;
    }
}

}  // namespace
}  // namespace vantile
