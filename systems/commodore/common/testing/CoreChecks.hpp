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

// Each of `states` is refused and leaves the core's own state byte for byte, as both
// saves give it (a save over storage kept from a longer one too). The picture shown
// stays the last frame's too. Refused once more after the core's own state is loaded
// (the load's undo copy kept from the loads before), the first still changes nothing.
inline void expectRefused(EmulatorCore& core, const std::vector<std::vector<uint8_t>>& states) {
    const auto before = core.saveState();
    ASSERT_TRUE(before);
    const auto picture = [&core] {
        const size_t n = static_cast<size_t>(core.videoWidth()) * static_cast<size_t>(core.videoHeight());
        return std::vector<uint32_t>(core.framebuffer(), core.framebuffer() + n);
    };
    const auto shown = picture();
    std::vector<uint8_t> kept(before->size() + 100, 0xA5);
    for (size_t i = 0; i < states.size(); ++i) {
        EXPECT_FALSE(core.loadState(states[i])) << "state " << i;
        EXPECT_EQ(core.saveState(), before) << "state " << i;
        ASSERT_TRUE(core.saveStateInto(kept));
        EXPECT_TRUE(kept == *before) << "state " << i << ": a save over kept storage differs";
        EXPECT_TRUE(picture() == shown) << "state " << i << ": the picture changed";
    }
    if (states.empty()) return;
    ASSERT_TRUE(core.loadState(*before));
    EXPECT_FALSE(core.loadState(states.front()));
    EXPECT_EQ(core.saveState(), before) << "refused after the core's own state";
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

// Two frames with different borders (`border(core, n)` sets colour n): loading a state,
// the core's own or a refused one, leaves the second frame's picture shown.
template <typename Core, typename Border>
void expectLoadKeepsTheLastPicture(Core& core, Border border) {
    const auto picture = [&core] {
        const size_t n = static_cast<size_t>(core.videoWidth()) * static_cast<size_t>(core.videoHeight());
        return std::vector<uint32_t>(core.framebuffer(), core.framebuffer() + n);
    };
    run(core, 40);
    border(core, 2);
    run(core, 1);
    const auto first = picture();
    border(core, 5);
    run(core, 1);
    const auto last = picture();
    ASSERT_FALSE(first == last);
    auto own = *core.saveState();
    auto cut = own;
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(core.loadState(cut));
    EXPECT_TRUE(picture() == last) << "after a refused state";
    EXPECT_TRUE(core.loadState(own));
    EXPECT_TRUE(picture() == last) << "after its own state";
}

}  // namespace vantile::cbm::testing
