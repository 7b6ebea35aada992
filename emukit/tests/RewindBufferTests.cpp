/*
 * Adds snapshots to a RewindBuffer and checks that the states read back equal copies the tests
 * kept themselves. The buffer holds some entries whole (keys) and the others as differences
 * against the snapshot before, so the tests look at both the rebuilt state and the stored form.
 * Packing may finish after add returns, so tests that look at isKey or packed ask for a state
 * first, which waits for it.
 */
#include "emukit/RewindBuffer.hpp"

#include "emukit/StatePacking.hpp"

#include <gtest/gtest.h>

#include <future>
#include <random>

using namespace vantile;

namespace {

// A state that changes a little between snapshots, as a running game's does.
class ChangingState {
public:
    explicit ChangingState(size_t size) : state_(size) {
        for (auto& b : state_) b = static_cast<uint8_t>(rng_() % 4);
    }
    // Overwrites up to 200 bytes, fewer when a position is drawn twice, and returns a copy, so
    // snapshots kept earlier don't change. The size must not be zero, because it is the divisor
    // that picks the position.
    std::vector<uint8_t> next() {
        for (int i = 0; i < 200; ++i) state_[rng_() % state_.size()] = static_cast<uint8_t>(rng_());
        return state_;
    }

private:
    std::mt19937 rng_{7};
    std::vector<uint8_t> state_;
};

StateThumbnail thumbnail(int n) { return StateThumbnail(std::vector<uint8_t>{static_cast<uint8_t>(n)}); }

std::vector<bool> keys(const RewindBuffer& rewind) {
    std::vector<bool> out;
    for (const auto& e : rewind.entries()) out.push_back(e.isKey);
    return out;
}

}  // namespace

TEST(RewindBuffer, KeyEveryEighthAndDifferencesRebuildExactly) {
    RewindBuffer rewind;
    ChangingState source(4096);
    std::vector<std::vector<uint8_t>> states;
    for (int i = 0; i < 60; ++i) {
        states.push_back(source.next());
        rewind.add(i * 15.0, states.back(), thumbnail(i));
    }
    ASSERT_EQ(rewind.state(59), states[59]);  // waits for the packing
    auto entries = rewind.entries();
    ASSERT_EQ(entries.size(), 60u);
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].isKey, i % 8 == 0) << i;
        EXPECT_EQ(entries[i].time, static_cast<double>(i) * 15.0);
        if (!entries[i].isKey) {
            // Differences are stored as packed XOR against the snapshot before.
            auto d = StatePacking::unpack(*entries[i].packed);
            ASSERT_TRUE(d);
            EXPECT_EQ(*d, RewindBuffer::difference(states[i], states[i - 1]));
        }
    }
    // Rebuilding reaches across a run: state 15, for example, needs key 8 and the seven
    // differences 9 to 15.
    for (int i = 0; i < 60; ++i) EXPECT_EQ(rewind.state(i), states[static_cast<size_t>(i)]) << i;
}

TEST(RewindBuffer, TwoHundredSnapshotsKeepTheLastSixtyExactly) {
    RewindBuffer rewind;
    ChangingState source(64 * 1024);
    std::vector<std::vector<uint8_t>> states;
    for (int i = 0; i < 200; ++i) {
        states.push_back(source.next());
        rewind.add(i, states.back(), thumbnail(i));
    }
    ASSERT_TRUE(rewind.state(0));
    auto entries = rewind.entries();
    ASSERT_EQ(entries.size(), 60u);
    // Snapshot 140 went in as a difference, since the keys around it are 136 and 144. It is now
    // first and has nothing before it to build on, so it must have been made a key.
    EXPECT_TRUE(entries.front().isKey);
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(entries[static_cast<size_t>(i)].time, 140.0 + i);
        EXPECT_EQ(rewind.state(i), states[static_cast<size_t>(140 + i)]) << i;
    }
}

TEST(RewindBuffer, TrimmingMakesTheNewFirstEntryWhole) {
    RewindBuffer rewind;
    ChangingState source(1000);
    std::vector<std::vector<uint8_t>> states;
    for (int i = 0; i < 61; ++i) {
        states.push_back(source.next());
        rewind.add(i, states.back(), thumbnail(i));
    }
    ASSERT_TRUE(rewind.state(0));
    auto entries = rewind.entries();
    ASSERT_EQ(entries.size(), 60u);
    EXPECT_TRUE(entries[0].isKey);
    EXPECT_EQ(entries[0].time, 1.0);
    EXPECT_EQ(entries[0].thumbnail, thumbnail(1));
    // Unpacking alone gives the state, with no XOR step, which shows the stored bytes changed
    // along with the isKey flag.
    EXPECT_EQ(StatePacking::unpack(*entries[0].packed), states[1]);
    EXPECT_FALSE(entries[1].isKey);
    EXPECT_TRUE(entries[7].isKey);  // the run that began at the 9th snapshot
}

TEST(RewindBuffer, SizeChangeStartsANewRun) {
    RewindBuffer rewind;
    for (int i = 0; i < 12; ++i) rewind.add(i, std::vector<uint8_t>(i < 3 ? 100 : 120, static_cast<uint8_t>(i)), std::nullopt);
    ASSERT_TRUE(rewind.state(11));
    // The length goes from 100 to 120 at snapshot 3, which therefore becomes a key, and the count
    // of eight starts again there: the next key is 3 + 8 = 11, not 8.
    EXPECT_EQ(keys(rewind), (std::vector<bool>{true, false, false, true, false, false, false, false, false, false, false, true}));
    EXPECT_FALSE(rewind.entries()[0].thumbnail);
}

TEST(RewindBuffer, IndicesOutsideTheListGiveNothing) {
    RewindBuffer rewind;
    EXPECT_FALSE(rewind.state(0));
    rewind.add(0, {1, 2, 3}, std::nullopt);
    EXPECT_FALSE(rewind.state(-1));
    EXPECT_FALSE(rewind.state(1));
    EXPECT_EQ(rewind.state(0), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(RewindBuffer, DiscardCutsTheListAndRebasesTheNextDifference) {
    RewindBuffer rewind;
    ChangingState source(2000);
    std::vector<std::vector<uint8_t>> states;
    for (int i = 0; i < 12; ++i) {
        states.push_back(source.next());
        rewind.add(i, states.back(), std::nullopt);
    }
    auto chosen = rewind.state(9);
    ASSERT_EQ(chosen, states[9]);
    // Entries 10 and 11 go and 0 to 9 stay. The state passed in is the base for the next
    // difference, so it has to be the state of the last entry kept.
    rewind.discard(9, *chosen);
    EXPECT_EQ(rewind.entries().size(), 10u);
    // Entry 8 is a key and 9 a difference, so the next add is a difference against the loaded state.
    auto next = source.next();
    rewind.add(100, next, std::nullopt);
    EXPECT_EQ(rewind.state(10), next);
    EXPECT_EQ(keys(rewind).back(), false);
    // The source had moved on to snapshot 11 before next was drawn, so a difference still taken
    // against the old last state would not match this one.
    EXPECT_EQ(StatePacking::unpack(*rewind.entries().back().packed), RewindBuffer::difference(next, states[9]));

    // Discarding after the last entry keeps every entry.
    rewind.discard(10, next);
    rewind.discard(-1, next);
    EXPECT_EQ(rewind.entries().size(), 11u);

    rewind.clear();
    EXPECT_TRUE(rewind.entries().empty());
    rewind.add(0, next, std::nullopt);
    EXPECT_TRUE(rewind.state(0));
    EXPECT_EQ(keys(rewind), std::vector<bool>{true});
}

TEST(RewindBuffer, DiscardCountsTheRunSoKeysStayEveryEighth) {
    RewindBuffer rewind;
    for (int i = 0; i < 7; ++i) rewind.add(i, std::vector<uint8_t>(50, static_cast<uint8_t>(i)), std::nullopt);
    auto s = rewind.state(6);
    ASSERT_TRUE(s);
    // Nothing is removed here, but the seven entries kept must still count towards the run.
    // Snapshot 7 is then its eighth, a difference; a count started afresh would put a key there.
    rewind.discard(6, *s);
    rewind.add(7, std::vector<uint8_t>(50, 7), std::nullopt);
    rewind.add(8, std::vector<uint8_t>(50, 8), std::nullopt);
    ASSERT_TRUE(rewind.state(8));
    EXPECT_EQ(keys(rewind), (std::vector<bool>{true, false, false, false, false, false, false, false, true}));
}

TEST(RewindBuffer, AsynchronousStateArrivesThroughTheGivenExecutor) {
    RewindBuffer rewind;
    rewind.add(0, {4, 5, 6}, std::nullopt);
    std::mutex m;
    std::vector<std::function<void()>> posted;
    std::optional<std::vector<uint8_t>> result;
    std::promise<void> delivered;
    rewind.state(
        0,
        [&](std::function<void()> task) {
            // The executor may be called on another thread, so posted is guarded. set_value throws
            // if called twice, so a second post would not pass unnoticed.
            std::lock_guard<std::mutex> g(m);
            posted.push_back(std::move(task));
            delivered.set_value();
        },
        [&](std::optional<std::vector<uint8_t>> s) { result = std::move(s); });
    delivered.get_future().wait();
    EXPECT_FALSE(result);  // not run until the executor's owner runs it
    std::lock_guard<std::mutex> g(m);
    ASSERT_EQ(posted.size(), 1u);
    // Runs the task on the test's thread, which is what finally calls the callback and fills
    // result. The lock is still held, so the task must not post again.
    posted[0]();
    EXPECT_EQ(result, (std::vector<uint8_t>{4, 5, 6}));
}

TEST(RewindBuffer, DifferenceIsBytewiseXor) {
    EXPECT_TRUE(RewindBuffer::difference({}, {}).empty());
    std::vector<uint8_t> a(37);
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 31 + 1);
    EXPECT_EQ(RewindBuffer::difference(a, a), std::vector<uint8_t>(37, 0));
    std::vector<uint8_t> b(37, 0xFF);
    auto d = RewindBuffer::difference(a, b);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(d[i], static_cast<uint8_t>(~a[i]));
    // A shorter second buffer leaves the rest of the first as it is.
    auto shortB = RewindBuffer::difference(a, std::vector<uint8_t>(10, 0xFF));
    for (size_t i = 10; i < a.size(); ++i) EXPECT_EQ(shortB[i], a[i]);
}

TEST(RewindBuffer, StateAtTimeFindsTheEntryMeantEvenAfterTrimming) {
    RewindBuffer rewind;
    ChangingState source(4096);
    std::vector<std::vector<uint8_t>> states;
    for (int i = 0; i < 60; ++i) {
        states.push_back(source.next());
        rewind.add(15.0 * i, states.back(), std::nullopt);
    }
    // The chooser lists the ring, then one more snapshot arrives and trims the oldest:
    // index 10 now names what was index 11, but the time still names the right one.
    rewind.state(0);  // the chooser opens once the ring is packed
    double wanted = rewind.entries()[10].time;
    states.push_back(source.next());
    rewind.add(15.0 * 60, states.back(), std::nullopt);
    // wanted is 150, the time of snapshot 10. Trimming snapshot 0 moved it from index 10 to 9, so
    // reading by the old index would give snapshot 11.
    auto found = rewind.stateAt(wanted);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->index, 9);
    EXPECT_EQ(found->state, states[10]);
    EXPECT_FALSE(rewind.stateAt(0.0));  // trimmed away
    EXPECT_FALSE(rewind.stateAt(7.5));  // never taken
}

// A snapshot's progress comes back with its state, through differences and trimming;
// one taken without progress gives none.
TEST(RewindBuffer, SnapshotsCarryTheirProgress) {
    RewindBuffer rewind;
    ChangingState source(4096);
    std::vector<std::vector<uint8_t>> states;
    // Both length and contents depend on i, so progress from a neighbouring snapshot could not
    // pass for the right one: 11 gives 3011 bytes of 11.
    auto progressOf = [](int i) { return std::vector<uint8_t>(3000 + static_cast<size_t>(i), static_cast<uint8_t>(i)); };
    for (int i = 0; i < 70; ++i) {
        states.push_back(source.next());
        rewind.add(15.0 * i, states.back(), std::nullopt,
                   i % 5 == 0 ? std::nullopt : std::optional(progressOf(i)));
    }
    // Seventy snapshots leave 10 to 69. Snapshot 10 is the oldest left and was taken without
    // progress; 11, 33 and 69 have it.
    for (int i : {10, 11, 33, 69}) {
        auto found = rewind.stateAt(15.0 * i);
        ASSERT_TRUE(found) << i;
        EXPECT_EQ(found->state, states[static_cast<size_t>(i)]) << i;
        if (i % 5 == 0)
            EXPECT_FALSE(found->progress) << i;
        else
            EXPECT_EQ(found->progress, progressOf(i)) << i;
    }
}
