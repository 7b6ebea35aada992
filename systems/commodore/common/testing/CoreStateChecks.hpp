#pragma once
// State checks the Commodore cores' tests share: a state replays the frames that followed
// it, and refused states change nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "systems/commodore/common/testing/CoreTestSupport.hpp"

namespace vantile::cbm::testing {

// Saves a state, runs `frames`, loads the state back and runs them again: the same
// picture and RAM at the end.
template <typename Core>
void expectStateReplays(Core& core, int frames) {
    auto saved = core.saveState();
    ASSERT_TRUE(saved);
    run(core, frames);
    uint32_t picture = frameHash(core);
    std::vector<uint8_t> ram(core.machine().ram.begin(), core.machine().ram.end());
    ASSERT_TRUE(core.loadState(*saved));
    run(core, frames);
    EXPECT_EQ(frameHash(core), picture);
    EXPECT_EQ(std::vector<uint8_t>(core.machine().ram.begin(), core.machine().ram.end()), ram);
}

// Each of `states` is refused and leaves the core's own state byte for byte.
inline void expectRefused(EmulatorCore& core, const std::vector<std::vector<uint8_t>>& states) {
    const auto before = core.saveState();
    for (size_t i = 0; i < states.size(); ++i) {
        EXPECT_FALSE(core.loadState(states[i])) << "state " << i;
        EXPECT_EQ(core.saveState(), before) << "state " << i;
    }
}

}  // namespace vantile::cbm::testing
