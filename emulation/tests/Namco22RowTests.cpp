// The namco22 row builds the System 22 core from a set's archive.
#include "emulation/Emulation.hpp"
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

}  // namespace
}  // namespace vantile
