#pragma once
// Checks the Commodore cores' tests share: a state replays the frames that followed it,
// refused states change nothing, and the demos' ball follows the joystick.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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

// Right and up held for 16 frames, then 4 let go: the demo's ball, its place at
// ram[xAt] and ram[yAt], moves a step every fourth frame, 4 right and 4 up.
template <typename Core>
void expectBallFollowsJoystick(Core& core, size_t xAt, size_t yAt, const std::string& label) {
    auto& ram = core.machine().ram;
    uint8_t x = ram[xAt], y = ram[yAt];
    core.setInput(0, 8 | 1);
    run(core, 16);
    core.setInput(0, 0);
    run(core, 4);
    EXPECT_EQ(ram[xAt], x + 4) << label;
    EXPECT_EQ(ram[yAt], y - 4) << label;
}

}  // namespace vantile::cbm::testing
