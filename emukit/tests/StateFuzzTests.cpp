#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emukit/testing/StateFuzz.hpp"
#include "emukit/testing/TestCore.hpp"

using vantile::EmulatorCore;
using vantile::testing::StateFuzzer;

namespace {

// A machine whose state is a frame counter in a 64-byte save; a state is accepted when
// its first byte is 'S' and its length is right. `leaky` forgets the frame count on a
// refused load, the fault the fuzzer exists to catch.
class CounterCore : public vantile::testing::TestCore {
public:
    explicit CounterCore(bool leaky) : leaky_(leaky) {}
    void runFrame() override {
        ++frames_;
        if (onFrame) onFrame();
    }
    std::optional<std::vector<uint8_t>> saveState() override {
        std::vector<uint8_t> s(64, 0);
        s[0] = 'S';
        s[1] = static_cast<uint8_t>(frames_);
        return s;
    }
    bool loadState(const std::vector<uint8_t>& state) override {
        ++loads;
        if (state.size() != 64 || state[0] != 'S') {
            if (leaky_) frames_ = 0;
            return false;
        }
        frames_ = state[1];
        return true;
    }
    int loads = 0;
    std::function<void()> onFrame;

private:
    bool leaky_;
    int frames_ = 0;
};

std::vector<uint8_t> input(uint8_t flags, uint8_t save, uint32_t offset, const std::vector<uint8_t>& patch) {
    std::vector<uint8_t> in(5 + patch.size());
    in[0] = flags, in[1] = save;
    for (int i = 0; i < 3; ++i) in[static_cast<size_t>(2 + i)] = static_cast<uint8_t>(offset >> (8 * i));
    std::copy(patch.begin(), patch.end(), in.begin() + 5);
    return in;
}

}  // namespace

TEST(StateFuzzer, SeedsAreEditsOfEachMachinesSavesThatLoad) {
    std::vector<CounterCore*> made;
    StateFuzzer fuzzer(2, {1, 5}, [&](int) -> std::unique_ptr<EmulatorCore> {
        auto core = std::make_unique<CounterCore>(false);
        made.push_back(core.get());
        return core;
    });
    const auto seeds = fuzzer.seeds();
    ASSERT_EQ(seeds.size(), 2u * 2u * 4u);  // machines x saves x places
    for (const auto& seed : seeds) {
        ASSERT_GE(seed.size(), 6u);
        EXPECT_LT(seed[0] & 0x0F, 2);
        EXPECT_EQ(fuzzer.run(seed.data(), seed.size()), 0);
    }
}

// Every kind of edit reaches the core: overwrite, flip, cut and a whole state; the
// refused ones leave it as it was, the accepted ones are undone.
TEST(StateFuzzer, EditsReachTheCoreAndRefusalsAreChecked) {
    CounterCore* core = nullptr;
    StateFuzzer fuzzer(1, {3}, [&](int) -> std::unique_ptr<EmulatorCore> {
        auto c = std::make_unique<CounterCore>(false);
        core = c.get();
        return c;
    });
    const std::vector<uint8_t> cases[] = {
        input(0x00, 0, 1, {9}),               // overwrite the counter: accepted
        input(0x10, 0, 0, {'S' ^ 'X'}),       // flip the tag: refused
        input(0x20, 0, 10, {1, 2}),           // cut short: refused
        input(0x30 | 0xC0, 0, 0, {'S'}),      // a whole (short) state: refused
        input(0x00 | 0xC0, 0, 63, {7, 7, 7}), // past the end is clipped: accepted, saved again, run
    };
    for (const auto& in : cases) {
        const int before = core ? core->loads : 0;
        EXPECT_EQ(fuzzer.run(in.data(), in.size()), 0);
        EXPECT_GT(core->loads, before);
    }
}

TEST(StateFuzzerDeathTest, ARefusedStateThatChangesTheMachineAborts) {
    StateFuzzer fuzzer(1, {3}, [](int) -> std::unique_ptr<EmulatorCore> { return std::make_unique<CounterCore>(true); });
    const auto refused = input(0x10, 0, 0, {0xFF});
    EXPECT_DEATH(fuzzer.run(refused.data(), refused.size()), "");
}

// With a machine for each save, an input runs on the machine showing the save it edits,
// which is put back to that save: a refused edit of either save is checked against it.
TEST(StateFuzzer, AMachineForEachSaveIsPutBackToThatSave) {
    std::vector<CounterCore*> made;
    StateFuzzer fuzzer(
        1, {1, 5},
        [&](int) -> std::unique_ptr<EmulatorCore> {
            auto core = std::make_unique<CounterCore>(false);
            made.push_back(core.get());
            return core;
        },
        true);
    for (uint8_t save : {0, 1}) {
        const auto accepted = input(0x80, save, 1, {9});  // the counter overwritten, a frame run
        const auto refused = input(0x10, save, 0, {0xFF});
        EXPECT_EQ(fuzzer.run(accepted.data(), accepted.size()), 0);
        EXPECT_EQ(fuzzer.run(refused.data(), refused.size()), 0);
    }
    ASSERT_EQ(made.size(), 3u);  // the machine the saves come from, then one for each save
    EXPECT_EQ((*made[1]->saveState())[1], 1);
    EXPECT_EQ((*made[2]->saveState())[1], 5);
}

TEST(StateFuzzerDeathTest, ARefusedStateThatChangesAMachineForASaveAborts) {
    StateFuzzer fuzzer(
        1, {3}, [](int) -> std::unique_ptr<EmulatorCore> { return std::make_unique<CounterCore>(true); }, true);
    const auto refused = input(0x10, 0, 0, {0xFF});
    EXPECT_DEATH(fuzzer.run(refused.data(), refused.size()), "");
}

// With VANTILE_FUZZ_CACHE set, a second fuzzer of the same machines reads the saves the
// first one played for instead of playing again, and makes the same seeds; a cache taken
// at other frame counts is not used.
TEST(StateFuzzer, ACacheFolderSavesPlayingTheFramesAgain) {
    const auto folder = std::filesystem::temp_directory_path() / ("vantile-statefuzz-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    ::setenv("VANTILE_FUZZ_CACHE", folder.c_str(), 1);
    int played = 0;
    auto factory = [&](int) -> std::unique_ptr<EmulatorCore> {
        auto core = std::make_unique<CounterCore>(false);
        core->onFrame = [&] { ++played; };
        return core;
    };
    StateFuzzer first(1, {1, 5}, factory);
    const auto seeds = first.seeds();
    EXPECT_GT(played, 0);
    played = 0;
    StateFuzzer second(1, {1, 5}, factory);
    EXPECT_EQ(second.seeds(), seeds);
    EXPECT_EQ(played, 0);
    for (const auto& seed : seeds) EXPECT_EQ(second.run(seed.data(), seed.size()), 0);
    StateFuzzer other(1, {1, 6}, factory);
    (void)other.seeds();
    EXPECT_GT(played, 0);
    ::unsetenv("VANTILE_FUZZ_CACHE");
    std::filesystem::remove_all(folder);
}

// An edit depends on its input alone: one StateEdit taking a run of edits of several
// saves (more than it keeps copies of, and fewer) gives what a fresh one gives for each
// (no byte of an earlier edit is left behind).
TEST(StateEdit, EachEditIsOfTheSaveAsItWas) {
    const std::vector<uint8_t> a(32, 0xAA), b(32, 0xBB), c3(32, 0xCC), d(32, 0xDD), e(32, 0xEE);
    struct Case {
        const std::vector<uint8_t>* save;
        std::vector<uint8_t> in;
    };
    const Case cases[] = {
        {&a, input(0x00, 0, 4, {1, 2, 3})},   // overwrite
        {&a, input(0x10, 0, 20, {0xFF})},     // flip elsewhere: the overwrite is gone
        {&a, input(0x00, 0, 30, {5, 5, 5})},  // clipped at the end
        {&b, input(0x00, 0, 0, {9})},         // the other save
        {&a, input(0x20, 0, 8, {7})},         // cut
        {&a, input(0x10, 0, 8, {1})},         // after a cut
        {&a, input(0x30, 0, 0, std::vector<uint8_t>(32, 1))},  // a whole state of the save's size
        {&a, input(0x00, 0, 31, {})},         // no bytes
        {&b, input(0x10, 0, 2, {3, 3})},
        {&c3, input(0x00, 0, 6, {4, 4})},     // more saves than copies kept
        {&d, input(0x00, 0, 7, {4})},
        {&e, input(0x10, 0, 5, {0x0F})},
        {&a, input(0x00, 0, 9, {6})},
        {&b, input(0x00, 0, 3, {8})},
        {&e, input(0x00, 0, 1, {2})},
        {&c3, input(0x10, 0, 6, {1})},
    };
    // Keeping fewer copies than there are saves, the default eight, and one per save.
    for (const size_t kept : {size_t(1), size_t(3), size_t(0), size_t(21)}) {
        vantile::testing::StateEdit reused;
        if (kept) reused.keepCopies(kept);
        for (const auto& c : cases) {
            vantile::testing::StateEdit fresh;
            EXPECT_EQ(reused.of(*c.save, c.in.data(), c.in.size()), fresh.of(*c.save, c.in.data(), c.in.size()))
                << kept << " kept, " << int(c.in[0]) << " at " << int(c.in[2]);
        }
    }
}
