// Reading TAP and TZX images, the generator, EAR reads and loader
// detection, and what keeps playing from hanging (timeless results, nesting held at 1,000).
#include "systems/zxspectrum/TapePlayer.hpp"
#include "systems/zxspectrum/programs/TapeFiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>

using namespace vantile;
using namespace vantile::zx;
using namespace vantile::zx::files;
using K = TapePlayer::Produced::Kind;

namespace {

// A failed load is recorded but doesn't stop the test, so a player without blocks can still come
// back. Tests that go on to index blocks check the count with ASSERT first.
TapePlayer loaded(const Bytes& image) {
    TapePlayer p;
    EXPECT_TRUE(p.load(image, "t"));
    return p;
}

// Durations of the generator's results until `end` or `stop` (at most `limit`).
std::vector<TapePlayer::Produced> results(TapePlayer& p, size_t limit = 100000) {
    std::vector<TapePlayer::Produced> out;
    // The limit turns a generator that yields edges without end into a long list rather than a
    // hang. The closing end or stop is stored before the loop breaks, so r.back() tells how the
    // tape finished.
    while (out.size() < limit) {
        auto r = p.produce();
        out.push_back(r);
        if (r.kind == K::end || r.kind == K::stop) break;
    }
    return out;
}

// The bytes run 11, 48, 85 and so on, modulo 256. As 37 is odd, no value repeats within 256 bytes,
// so the default 200 all differ.
Bytes pattern_bytes(size_t count = 200) {
    Bytes out(count);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(i * 37 + 11);
    return out;
}

// Adds the comparison's bool as 0 or 1. Lows, stops and the end are left out, so the sum is the
// number of level changes.
size_t edges(const std::vector<TapePlayer::Produced>& r) {
    size_t n = 0;
    for (const auto& x : r) n += x.kind == K::edge;
    return n;
}

}  // namespace

// Four entries, of which two become blocks: the one of length 0 adds nothing, and the one claiming
// 50 bytes with 10 left is dropped whole rather than cut. The header block's 19 bytes are its
// flag, 17 header bytes and checksum. The flag picks the pilot: 8063 pulses for 0x00, 3223 for
// 0xFF.
TEST(TapePlayer, TapEntriesSkipEmptyAndDropATruncatedLast) {
    Bytes image;
    put16(image, 0);
    append(image, tapEntry(block(0x00, header(3, "x", 2, 0x8000, 0))));
    append(image, tapEntry(block(0xFF, {1, 2})));
    put16(image, 50);  // runs past the end
    image.insert(image.end(), 10, 0xAA);
    TapePlayer p = loaded(image);
    ASSERT_EQ(p.blocks.size(), 2u);
    EXPECT_EQ(p.blocks[0].pilotCount, 8063);
    EXPECT_EQ(p.blocks[0].length, 19);
    EXPECT_EQ(p.blocks[1].pilotCount, 3223);
    EXPECT_EQ(p.blocks[1].pause, 1000);
    EXPECT_TRUE(p.blocks[0].isStandard());
    EXPECT_EQ(p.firstFileType(), uint8_t{3});
    // An image without a byte, and one too short for a two-byte length, must both be refused.
    TapePlayer empty;
    EXPECT_FALSE(empty.load({}, "e"));
    EXPECT_FALSE(empty.load({7}, "e"));
}

// All the kinds sit in one image because blocks carry no common length field: a size misjudged in
// one block shifts the reading of those behind it. The count of 27 and the fields of the last
// block, 26, then come out wrong. The numbers at the line ends are the indexes used in the checks
// below.
TEST(TapePlayer, TzxFieldsOfEveryBlockKind) {
    Bytes image = tzxStart();
    append(image, tzxStandard(block(0xFF, {1, 2, 3}), 500));                                  // 0
    append(image, tzxTurbo(block(0xFF, {4}), 2000, 600, 700, 800, 1600, 1500, 6, 0));         // 1
    append(image, tzxTone(1000, 5));                                                          // 2
    append(image, tzxPulses({100, 200, 300}));                                                // 3
    append(image, tzxPureData({0x0F}, 900, 1800, 4, 0));                                      // 4
    append(image, tzxDirect({0xF0}, 79, 8, 0));                                               // 5
    append(image, tzxPause(0));                                                               // 6
    append(image, tzxGroupStart("The Group"));                                                // 7
    append(image, Bytes{0x22});                                                               // 8
    append(image, tzxJump(2));                                                                // 9
    append(image, tzxLoopStart(3));                                                           // 10
    append(image, Bytes{0x25});                                                               // 11
    append(image, tzxCall({-1, 2}));                                                          // 12
    append(image, Bytes{0x27});                                                               // 13
    append(image, Bytes{0x28, 2, 0, 0xAA, 0xBB});                                             // 14
    append(image, Bytes{0x2A, 0, 0, 0, 0});                                                   // 15
    append(image, tzxSetLevel(true));                                                         // 16
    append(image, tzxText(0x30, "A\rB"));                                                     // 17
    append(image, Bytes{0x31, 5, 2, 'h', 'i'});                                               // 18
    Bytes archive{0x32};
    // The length covers the count byte and both strings with their id and length bytes: 1 + (2 +
    // 5) + (2 + 3) = 13.
    put16(archive, 1 + 2 + 5 + 2 + 3);
    archive.insert(archive.end(), {2, 0, 5, 'T', 'i', 't', 'l', 'e', 1, 3, 'P', 'u', 'b'});
    append(image, archive);                                                                   // 19
    append(image, tzxHardware({{0, 3, 0}, {0, 1, 3}}));                                       // 20
    append(image, Bytes{0x34, 0, 0, 0, 0, 0, 0, 0, 0});                                      // 21
    // A 16-byte name comes first, then a four-byte length of 2 and the two bytes it covers.
    Bytes custom{0x35};
    custom.insert(custom.end(), 16, 'x');
    custom.insert(custom.end(), {2, 0, 0, 0, 9, 9});
    append(image, custom);                                                                    // 22
    append(image, Bytes{0x40, 0, 1, 0, 0, 7});                                                // 23
    append(image, Bytes{0x5A, 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20});                   // 24
    // An id the reader doesn't know is skipped by the four-byte length after it, here 1. The block
    // still takes an index, which keeps relative jumps and calls across it right.
    append(image, Bytes{0x4B, 1, 0, 0, 0, 0xCC});                                             // 25 unknown id
    append(image, tzxStandard(block(0x00, {9}), 0));                                          // 26
    TapePlayer p = loaded(image);
    ASSERT_EQ(p.blocks.size(), 27u);
    const auto& b = p.blocks;
    EXPECT_EQ(b[0].pause, 500);
    // Flag, three data bytes and checksum: lengths count what is on the tape, not just the
    // payload.
    EXPECT_EQ(b[0].length, 5);
    EXPECT_EQ(b[0].pilotCount, 3223);
    EXPECT_EQ(b[1].pilot, 2000);
    EXPECT_EQ(b[1].one, 1600);
    EXPECT_EQ(b[1].pilotCount, 1500);
    EXPECT_EQ(b[1].usedBits, 6);
    EXPECT_EQ(b[1].length, 3);
    EXPECT_EQ(b[2].count, 5);
    EXPECT_EQ(b[3].list, (std::vector<int64_t>{100, 200, 300}));
    EXPECT_EQ(b[4].zero, 900);
    EXPECT_EQ(b[4].usedBits, 4);
    EXPECT_EQ(b[5].period, 79);
    EXPECT_EQ(b[9].value, 2);
    EXPECT_EQ(b[10].count, 3);
    EXPECT_EQ(b[12].list, (std::vector<int64_t>{-1, 2}));
    EXPECT_EQ(b[16].value, 1);
    EXPECT_EQ(b[14].id, 0x28);
    EXPECT_EQ(b[25].id, 0x4B);
    EXPECT_EQ(b[26].pilotCount, 8063);
    // The group's name becomes the title although the archive info further on has a title as well;
    // that one goes to the comments.
    EXPECT_EQ(p.title, "The Group");
    // The comments keep tape order: the text block with its carriage return made a newline, the
    // message, then the two archive strings.
    ASSERT_EQ(p.comments.size(), 4u);
    EXPECT_EQ(p.comments[0], "A\nB");
    EXPECT_EQ(p.comments[1], "hi");
    EXPECT_EQ(p.comments[2], "Title");
    EXPECT_EQ(p.comments[3], "Pub");
    ASSERT_EQ(p.hardware.size(), 2u);
    EXPECT_EQ(p.hardware[1].info, 3);
    // The first data block decides the file type: a headerless data block gives none.
    EXPECT_EQ(p.firstFileType(), std::nullopt);
}

TEST(TapePlayer, TzxDataPastTheEndIsCut) {
    Bytes image = tzxStart();
    image.insert(image.end(), {0x10, 0, 0, 0x40, 0});  // 0x10, length 64, no data
    TapePlayer p = loaded(image);
    ASSERT_EQ(p.blocks.size(), 1u);
    EXPECT_EQ(p.blocks[0].length, 0);
    // There is no flag byte to choose the pilot by, and the block gets the long one of a header.
    EXPECT_EQ(p.blocks[0].pilotCount, 8063);
    Bytes cut = tzxStart();
    append(cut, tzxStandard(block(0xFF, pattern_bytes()), 0));
    cut.resize(cut.size() - 3);
    append(cut, tzxPause(5));  // never read: reading ends at the cut block
    TapePlayer q;
    ASSERT_TRUE(q.load(cut, "t"));
    ASSERT_EQ(q.blocks.size(), 1u);
}

TEST(TapePlayer, StandardBlockSignal) {
    TapePlayer p = loaded(tapEntry(block(0xFF, {0x80})));
    // The indexes below follow the signal: pilot at 0 to 3222, syncs at 3223 and 3224, data at
    // 3225 to 3272, the pause's edge at 3273 and its low at 3274.
    auto r = results(p);
    // 3223 pilot pulses, two syncs, 3 bytes of 16 pulses, then the pause's edge and low.
    ASSERT_EQ(edges(r), 3223u + 2 + 48 + 1);
    EXPECT_EQ(r[0].duration, 2168);
    EXPECT_EQ(r[3223].duration, 667);
    EXPECT_EQ(r[3224].duration, 735);
    // A bit is two equal pulses, so the flag's eight bits fill 16 results. 0x80 therefore begins
    // at 3225 + 16 with a one of 1710, and its second bit, a zero of 855, is at 3225 + 18.
    EXPECT_EQ(r[3225].duration, 1710);  // flag 0xFF: ones
    EXPECT_EQ(r[3226].duration, 1710);
    EXPECT_EQ(r[3225 + 16].duration, 1710);  // 0x80's first bit
    EXPECT_EQ(r[3225 + 18].duration, 855);
    // The pause: one change, 1 ms at that level, low for the other 999 ms.
    const auto& pauseEdge = r[3225 + 48];
    EXPECT_EQ(pauseEdge.kind, K::edge);
    EXPECT_EQ(pauseEdge.duration, 3500);
    EXPECT_EQ(r[3225 + 49].kind, K::low);
    // Together with the 3500 of the edge this makes 3,500,000 T-states, the 1000 ms a TAP block
    // gets as its pause.
    EXPECT_EQ(r[3225 + 49].duration, 3500 * 999);
    EXPECT_EQ(r.back().kind, K::end);
}

TEST(TapePlayer, UsedBitsOfTheLastByte) {
    // Pairs of the used-bits field and the bits played. Values outside 1 to 8 are held to that
    // range: 0 plays one bit and 12 plays eight.
    for (auto [used, expected] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{5, 5}, std::pair{12, 8}}) {
        Bytes image = tzxStart();
        append(image, tzxPureData({0xFF, 0xFF}, 855, 1710, used, 0));
        TapePlayer p = loaded(image);
        // The first byte plays in full whatever the field says. With 5 used bits that is 2 * (8 +
        // 5) = 26 edges; the pause of 0 adds none.
        EXPECT_EQ(edges(results(p)), static_cast<size_t>(2 * (8 + expected))) << used;
    }
}

TEST(TapePlayer, PauseZeroStopsAndPlayGoesOn) {
    Bytes image = tzxStart();
    append(image, tzxTone(1000, 2));
    append(image, tzxPause(0));
    append(image, tzxTone(500, 1));
    TapePlayer p = loaded(image);
    p.play(0, true);
    EXPECT_TRUE(p.playing);
    // Starting already takes the first pulse from the generator, so the level to compare with is
    // the one after play.
    bool level = p.level;
    p.advance(1000);  // second pulse
    EXPECT_NE(p.level, level);
    level = p.level;
    p.advance(2000);  // the stop: one more change, then stopped
    EXPECT_FALSE(p.playing);
    EXPECT_NE(p.level, level);
    // The position is already behind the stop, so the next play goes on with the tone instead of
    // stopping at once.
    EXPECT_EQ(p.block, 2);
    p.play(5000, true);
    EXPECT_TRUE(p.playing);
    // Time spent stopped doesn't count: the 500 T-state pulse is laid from the moment of the new
    // start, 5000 + 500.
    EXPECT_EQ(p.nextEdge, 5500);
}

TEST(TapePlayer, StopIf48KOnlyOnThe48K) {
    Bytes image = tzxStart();
    append(image, Bytes{0x2A, 0, 0, 0, 0});
    append(image, tzxTone(100, 1));
    TapePlayer p = loaded(image);
    EXPECT_EQ(p.produce().kind, K::stop);
    TapePlayer q = loaded(image);
    // A player counts as a 48K unless told otherwise, which is why p stops without being set up.
    // The flag must be set before the first produce, which decides about the block.
    q.is48K = false;
    EXPECT_EQ(q.produce().kind, K::edge);
}

TEST(TapePlayer, LoopsCallsAndJumps) {
    // Gives the edge durations in playing order. The tones have one pulse apiece, with lengths
    // that tell them apart, so the list shows the path taken through the blocks.
    auto tonesOf = [](const Bytes& image) {
        TapePlayer p = loaded(image);
        std::vector<int64_t> out;
        for (auto r : results(p)) if (r.kind == K::edge) out.push_back(r.duration);
        return out;
    };
    // Pairs of the loop count and the times its body plays. A count of 0 still plays it once,
    // since the body comes before the loop end that looks at the count.
    for (auto [count, times] : {std::pair{3, 3}, std::pair{1, 1}, std::pair{0, 1}}) {
        Bytes image = tzxStart();
        append(image, tzxLoopStart(count));
        append(image, tzxTone(100, 1));
        append(image, Bytes{0x25});
        append(image, tzxTone(200, 1));
        std::vector<int64_t> expected(static_cast<size_t>(times), 100);
        expected.push_back(200);
        EXPECT_EQ(tonesOf(image), expected) << count;
    }
    // Calls: 0 call(+2, +3) 1 tone 300 2 tone 100 3 return 4 tone 200 5 return
    Bytes calls = tzxStart();
    // Offsets count from the call block itself. The call plays block 2 (100), returns, plays block
    // 4 (200), returns and goes on behind the call with block 1 (300). Running on through 2 to 5
    // gives 100 and 200 once more, and the returns met there without an open call are passed over.
    append(calls, tzxCall({2, 4}));
    append(calls, tzxTone(300, 1));
    append(calls, tzxTone(100, 1));
    append(calls, Bytes{0x27});
    append(calls, tzxTone(200, 1));
    append(calls, Bytes{0x27});
    EXPECT_EQ(tonesOf(calls), (std::vector<int64_t>{100, 200, 300, 100, 200}));
    // Jumps before the first block land on it; past the end end the tape.
    Bytes jumps = tzxStart();
    append(jumps, tzxTone(100, 1));
    // From block 1 this would lead to 51; it is held to 2, the number of blocks, which is the
    // position of the tape's end.
    append(jumps, tzxJump(50));
    TapePlayer p = loaded(jumps);
    auto r = results(p);
    EXPECT_EQ(r.back().kind, K::end);
    EXPECT_EQ(p.block, 2);
}

TEST(TapePlayer, TimelessResultsEndInsteadOfHanging) {
    // Zero-length pulses under a backward jump: every edge lasts a T-state.
    for (const Bytes& body : {tzxPulses({0, 0}), tzxTone(0, 3)}) {
        Bytes image = tzxStart();
        append(image, body);
        append(image, tzxJump(-1));
        TapePlayer p = loaded(image);
        p.play(0, true);
        // With at least one T-state per edge, the clock passes 100,000 after at most that many
        // edges. At zero length the time would stand still and this call would not come back.
        p.advance(100000);  // a hang here fails by the test run's own time-out
        EXPECT_TRUE(p.playing);
        EXPECT_GT(p.nextEdge, 100000);
    }
    // A run of pause-0 blocks under a jump: starting gives up and ends the tape.
    Bytes image = tzxStart();
    append(image, tzxPause(0));
    append(image, tzxPause(0));
    append(image, tzxJump(-2));
    TapePlayer p = loaded(image);
    p.play(0, true);
    EXPECT_FALSE(p.playing);
    EXPECT_EQ(p.block, 3);
    EXPECT_TRUE(p.atEnd());
    // A call of itself with stops between: every start gives up quickly.
    Bytes calls = tzxStart();
    append(calls, tzxPause(0));
    // The jump back to block 0 opens a further call while the earlier ones are still open, as no
    // return follows. The list would grow with the rounds if it weren't held to maxNesting.
    append(calls, tzxCall({-1}));
    TapePlayer c = loaded(calls);
    c.play(0, true);
    c.advance(1000000);
    EXPECT_FALSE(c.playing);
    EXPECT_LE(c.calls.size(), TapePlayer::maxNesting);
    // Control blocks alone end the tape after the generator's bound, even with a tone
    // behind them that they never reach: left where it was, every loader read would
    // start the tape and spend the whole bound again.
    Bytes spin = tzxStart();
    // A jump of 0 goes to the next block and the jump of -1 comes back here, so the position moves
    // between 0 and 1 and the tone at 2 stays out of reach.
    append(spin, tzxJump(0));
    append(spin, tzxJump(-1));
    append(spin, tzxTone(100, 3));
    TapePlayer q = loaded(spin);
    EXPECT_EQ(q.produce().kind, K::end);
    EXPECT_EQ(q.block, 3);
    EXPECT_TRUE(q.atEnd());
    TapePlayer r = loaded(spin);
    int64_t t = 0;
    // Reads 300 T-states apart with a changing B pass for a loader, so the eleventh starts the
    // tape. The start gives up and leaves the position at the end, 3, where the later reads find
    // nothing to start.
    for (int i = 0; i < 20; ++i) r.earLevel(t += 300, static_cast<uint8_t>(i));  // a loader's reads
    EXPECT_FALSE(r.playing);
    EXPECT_EQ(r.block, 3);
}

namespace {

// The control blocks' passes one at a time, on plain lists: what a tape of control
// blocks alone comes to after a number of passes, for the generator's shortcuts over
// positions come round again and loops of nothing to match.
struct ControlModel {
    // Only a reference to the blocks is kept, so the player they belong to must outlive the model.
    // Tapes given to it may hold nothing that sounds or stops: run would pass over such blocks as
    // if they were empty.
    explicit ControlModel(const std::vector<TapeBlock>& tape) : blocks(tape) {}
    const std::vector<TapeBlock>& blocks;
    int64_t block = 0;
    std::vector<TapePlayer::Loop> loops;
    std::vector<TapePlayer::Call> calls;
    bool level = false;

    template <class Entry>
    static void push(std::vector<Entry>& list, Entry e) {
        const size_t cap = TapePlayer::maxNesting;
        // A full list loses a tenth at once instead of one entry per push. With 1000 entries, 1000
        // - 1000 + 100 = 100 of the oldest go, and the push after it leaves 901.
        if (list.size() >= cap) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - cap + cap / 10));
        list.push_back(e);
    }
    // The upper limit is the block count itself, not the last index: that position is the end and
    // must be reachable.
    int64_t clamp(int64_t i) const { return std::clamp<int64_t>(i, 0, static_cast<int64_t>(blocks.size())); }
    // Passes taken before the tape's end, at most `budget`.
    int64_t run(int64_t budget) {
        int64_t taken = 0;
        // A block visited costs one pass, including the one that leads to the end, so the result
        // can equal the budget with the tape ended or still running.
        for (; taken < budget && block < static_cast<int64_t>(blocks.size()); ++taken) {
            const TapeBlock& b = blocks[static_cast<size_t>(block)];
            switch (b.id) {
            case 0x23: block = b.value != 0 ? clamp(block + b.value) : block + 1; break;
            // The loop remembers the position of its start block, and repeats begin one behind it.
            // Going back to the start block itself would open a new loop in every round.
            case 0x24: push(loops, {block, b.count}); ++block; break;
            case 0x25:
                if (loops.empty()) {
                    ++block;
                } else if (loops.back().remaining < 2) {
                    loops.pop_back();
                    ++block;
                } else {
                    loops.back().remaining -= 1;
                    block = loops.back().start + 1;
                }
                break;
            case 0x26:
                if (b.list.empty()) {
                    ++block;
                } else {
                    // The call block's position stands for both uses: the base of the offsets
                    // still to come, and the place to go on behind once they are used up.
                    push(calls, {block, 0});
                    block = clamp(block + b.list[0]);
                }
                break;
            case 0x27:
                if (calls.empty()) {
                    ++block;
                } else {
                    TapePlayer::Call& c = calls.back();
                    const auto& list = blocks[static_cast<size_t>(c.block)].list;
                    if (c.index + 1 < static_cast<int64_t>(list.size())) {
                        c.index += 1;
                        block = clamp(c.block + list[static_cast<size_t>(c.index)]);
                    } else {
                        // c refers to the entry that pop_back removes, so the position has to be
                        // read from it first.
                        block = c.block + 1;
                        calls.pop_back();
                    }
                }
                break;
            case 0x2B: level = b.value != 0; ++block; break;
            // Blocks such as a group start cost a pass and change nothing else.
            default: ++block; break;
            }
        }
        return taken;
    }
};

// Copies the ring into a plain vector, oldest entry first, so it can be compared with the model's
// lists.
template <class Entry>
std::vector<Entry> entries(const NestingList<Entry>& list) {
    return std::vector<Entry>(list.begin(), list.end());
}

}  // namespace

// Tapes of control blocks alone, given a bound of passes: the generator ends them where
// taking every pass would (their position coming round again, and loops of nothing,
// are taken in whole rounds), with the same lists, level and passes left.
TEST(TapePlayer, ControlBlocksEndWhereEveryPassWouldTakeThem) {
    auto tape = [](std::initializer_list<Bytes> bodies) {
        Bytes image = tzxStart();
        for (const Bytes& b : bodies) append(image, b);
        return image;
    };
    // The lengths are chosen so that small budgets end inside a round and larger ones can reach
    // the end. The 60,000-fold loop takes one pass for its start and 60,000 for its end block,
    // 60,001 in all. The nested pair takes 1 + 300 * (1 + 200 + 1) = 60,601.
    const struct {
        const char* name;
        Bytes image;
    } tapes[] = {
        {"a block calling itself", tape({tzxCall({0})})},
        {"a loop start jumped back to", tape({tzxLoopStart(2), tzxJump(-1)})},
        {"a loop, a level and a call back, in a round of four",
         tape({tzxLoopStart(5), tzxGroupStart("g"), tzxSetLevel(true), tzxCall({-3})})},
        {"a long loop of nothing, then the end", tape({tzxLoopStart(60000), Bytes{0x25}})},
        {"a loop of nothing under a jump back", tape({tzxLoopStart(3000), Bytes{0x25}, tzxJump(-2)})},
        {"a call sequence and its returns under a jump back",
         tape({tzxCall({1, 1}), Bytes{0x27}, tzxSetLevel(false), tzxJump(-3)})},
        {"loops of nothing nested, then the end",
         tape({tzxLoopStart(300), tzxLoopStart(200), Bytes{0x25}, Bytes{0x25}})},
    };
    for (const auto& t : tapes) {
        // The small budgets stop at different places of a round: in the round of four, 63 is 15
        // rounds and 3 passes, 65 is 16 rounds and 1 pass, and 1000 comes out even. A shortcut
        // that skips whole rounds must get the remainder right.
        for (int64_t budget : {int64_t(63), int64_t(65), int64_t(1000), int64_t(12345), TapePlayer::maxPasses,
                               TapePlayer::maxAdvancePasses}) {
            SCOPED_TRACE(std::string(t.name) + ", " + std::to_string(budget) + " passes");
            TapePlayer p = loaded(t.image);
            // The model runs on the player's own blocks, so both see the same parsed tape.
            ControlModel m(p.blocks);
            const int64_t taken = m.run(budget);
            // produceWithin takes the budget by reference and leaves in it what wasn't used, also
            // for rounds it skipped.
            int64_t passes = budget;
            const auto r = p.produceWithin(passes);
            EXPECT_EQ(r.kind, K::end);
            EXPECT_EQ(passes, budget - taken);
            // With the budget used up the generator gives up and moves to the end, while the model
            // stays where its last pass took it. The lists and the level must match in both cases.
            EXPECT_EQ(p.block, taken == budget ? static_cast<int64_t>(p.blocks.size()) : m.block);
            EXPECT_EQ(entries(p.loops), m.loops);
            EXPECT_EQ(entries(p.calls), m.calls);
            EXPECT_EQ(p.level, m.level);
        }
    }
}

TEST(TapePlayer, NestingIsHeldAtAThousandAndStatesLoad) {
    // A loop start jumped over again and again.
    Bytes image = tzxStart();
    append(image, tzxLoopStart(2));
    append(image, tzxTone(10, 1));
    append(image, tzxJump(-2));
    TapePlayer p = loaded(image);
    // One result is one tone pulse, and the jump back to the loop start opens another loop before
    // the next, so 3000 loops are opened and none is closed.
    for (int i = 0; i < 3000; ++i) p.produce();
    EXPECT_LE(p.loops.size(), TapePlayer::maxNesting);
    // The lower bound shows that making room drops only some of the oldest entries: a list emptied
    // when full would fall below 800.
    EXPECT_GT(p.loops.size(), TapePlayer::maxNesting * 8 / 10);
    StateWriter w;
    p.save(w);
    // The state is loaded into a player that already holds the same tape, as its positions are
    // checked against the blocks.
    TapePlayer q = loaded(image);
    StateReader r(w.data);
    q.load(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(q.loops, p.loops);
}

// The ring under the loop and call lists: dropping the oldest keeps the rest in order
// through wrap-arounds, and lists of the same entries are equal whatever their rings'
// starting points.
TEST(TapePlayer, NestingListsDropTheOldestAndKeepTheOrder) {
    using List = NestingList<TapePlayer::Loop>;
    auto contents = [](const List& l) {
        std::vector<int64_t> out;
        for (const auto& e : l) out.push_back(e.start);
        return out;
    };
    List ring;
    std::vector<int64_t> expected;
    for (int64_t i = 0; i < 10; ++i) {
        ring.push_back({i, 0});
        expected.push_back(i);
    }
    // The size is 10 again after a round, while the ring's start moves on by three. The first
    // round drops 0, 1 and 2, appends 100 to 102 and replaces 102 with 0, leaving 3 to 9, 100,
    // 101, 0.
    for (int round = 0; round < 5; ++round) {  // drops, then pushes past the ring's end
        ring.dropOldest(3);
        expected.erase(expected.begin(), expected.begin() + 3);
        for (int64_t k = 0; k < 3; ++k) {
            const int64_t v = 100 * (round + 1) + k;
            ring.push_back({v, 0});
            expected.push_back(v);
        }
        ring.pop_back();
        expected.pop_back();
        ring.push_back({-round, 0});
        expected.push_back(-round);
        ASSERT_EQ(contents(ring), expected) << round;
        EXPECT_EQ(ring.back().start, expected.back());
    }
    ring.push_back({7, 0});  // full: grows, the order kept
    expected.push_back(7);
    EXPECT_EQ(contents(ring), expected);
    List straight;
    for (int64_t v : expected) straight.push_back({v, 0});
    EXPECT_EQ(straight, ring);
    List copy = ring;
    // The starts still agree, so the inequality must come from the remaining count. It also shows
    // that the copy has entries of its own.
    copy.back().remaining = 1;
    EXPECT_NE(copy, ring);
    // Asking for more than there is empties the list instead of running past its size.
    ring.dropOldest(ring.size() + 1);
    EXPECT_TRUE(ring.empty());
}

TEST(TapePlayer, StatesRefuseWhatTheTapeCannotPlay) {
    Bytes image = tapEntry(block(0xFF, {1, 2, 3}));
    TapePlayer p = loaded(image);
    p.play(100, false);
    // This leaves the player inside the pilot: the pulses of 2168 begin at 100, so 23 are over by
    // 49,964 and the next is sounding. The changes below start from that state.
    p.advance(50000);
    StateWriter good;
    p.save(good);
    // Brings a fresh player to the good state, applies one change, saves it and tells whether
    // another fresh player accepts the result. Saving writes the changed fields as they are, so
    // the refusal has to come from load.
    auto loads = [&](const std::function<void(TapePlayer&)>& change) {
        TapePlayer source = loaded(image);
        StateReader first(good.data);
        source.load(first);
        EXPECT_TRUE(first.ok());
        change(source);
        StateWriter w;
        source.save(w);
        TapePlayer target = loaded(image);
        StateReader r(w.data);
        target.load(r);
        return r.ok();
    };
    EXPECT_TRUE(loads([](TapePlayer&) {}));
    EXPECT_FALSE(loads([](TapePlayer& t) { t.block = 2; }));
    EXPECT_FALSE(loads([](TapePlayer& t) { t.block = -1; }));
    // The tape has one block, so 1 is its end. That position is valid, but only in the start
    // phase, as there is no block a pilot could belong to.
    EXPECT_TRUE(loads([](TapePlayer& t) { t.block = 1; t.phase = TapePlayer::Phase::start; }));
    EXPECT_FALSE(loads([](TapePlayer& t) { t.block = 1; t.phase = TapePlayer::Phase::pilot; }));
    // The pilot has 3223 pulses, so 4000 can't be left of it.
    EXPECT_FALSE(loads([](TapePlayer& t) { t.counter = 4000; }));
    EXPECT_FALSE(loads([](TapePlayer& t) { t.phase = TapePlayer::Phase::tone; }));
    // Flag, three bytes and checksum make five, so byte index 6 lies outside the data.
    EXPECT_FALSE(loads([](TapePlayer& t) { t.phase = TapePlayer::Phase::data; t.byteIndex = 6; }));
    EXPECT_FALSE(loads([](TapePlayer& t) { t.loops.assign(1001, {0, 1}); }));
    // Block 0 is a data block, and an open call must point to a call sequence: a return would take
    // its next offset from that block's list.
    EXPECT_FALSE(loads([](TapePlayer& t) { t.calls.push_back({0, 0}); }));
    EXPECT_FALSE(loads([](TapePlayer& t) { t.nextEdge = std::numeric_limits<int64_t>::min() + 5; }));
    // The resume point is checked like the position itself, since an automatic stop would make it
    // the position.
    EXPECT_FALSE(loads([](TapePlayer& t) {
        TapePlayer::Position bad;
        bad.block = 7;
        t.resumePoint = bad;
    }));
    // A round trip is exact.
    TapePlayer copy = loaded(image);
    StateReader r(good.data);
    copy.load(r);
    StateWriter again;
    copy.save(again);
    EXPECT_EQ(again.data, good.data);
}

TEST(TapePlayer, LoaderDetectionStartsAfterTenReads) {
    TapePlayer p = loaded(tapEntry(block(0xFF, {1, 2, 3})));
    uint8_t b = 100;
    int64_t t = 10000;
    // The first read has nothing to compare with and counts for nothing, so ten more are needed.
    // Here B counts down, below it counts up: both directions pass.
    p.earLevel(t, b);
    for (int i = 1; i <= 9; ++i) {
        t += 400;
        p.earLevel(t, --b);
        EXPECT_FALSE(p.playing) << i;
    }
    t += 400;
    p.earLevel(t, --b);
    EXPECT_TRUE(p.playing);
    EXPECT_TRUE(p.autoPlaying);
    // A gap of 501 or an unchanged B starts the count again.
    TapePlayer q = loaded(tapEntry(block(0xFF, {1})));
    t = 0;
    b = 50;
    q.earLevel(t, b);
    for (int i = 0; i < 9; ++i) q.earLevel(t += 400, ++b);
    // The late read clears the nine before it and doesn't count itself, otherwise the nine that
    // follow would make ten and start the tape.
    q.earLevel(t += 501, ++b);
    for (int i = 0; i < 9; ++i) q.earLevel(t += 400, ++b);
    EXPECT_FALSE(q.playing);
    q.earLevel(t += 400, b);
    EXPECT_FALSE(q.playing);
}

TEST(TapePlayer, AutoStopAfterThreeSecondsBackToTheResumePoint) {
    // The tape must not run out before the automatic stop is due. The pilot takes about 7.0
    // million T-states, 202 bytes at least 2.7 million even if all bits were zeros, and the pause
    // 3.5 million: over 13 million in all.
    Bytes image = tapEntry(block(0xFF, pattern_bytes()));
    TapePlayer p = loaded(image);
    p.play(0, false);
    // The loader reads during the first frames; then it stops polling for a loader.
    int64_t t = 0;
    const int64_t frame = 69888;
    // B wraps from 255 to 0 on the way through 1000 reads, which still counts as a change.
    uint8_t b = 0;
    for (int f = 1; f <= 5; ++f) {
        for (int i = 0; i < 200; ++i) p.earLevel(t += 300, ++b);
        p.endFrame(f * frame, f, frame);
    }
    ASSERT_TRUE(p.resumePoint);
    const auto resume = *p.resumePoint;
    // From here B stays at 7 and the reads are 20,000 apart, so none looks like a loader's. They
    // serve to carry the time forward, and the loop's own bound of ten seconds ends it if the stop
    // doesn't come.
    t = 5 * frame;
    while (p.playing && t < 10 * 3500000) p.earLevel(t += 20000, 7);
    EXPECT_FALSE(p.playing);
    // The stop can be noticed only at a read, so it comes up to one step of 20,000 after the three
    // seconds.
    EXPECT_GT(t - p.lastLoaderT, 3 * 3500000);
    EXPECT_LT(t - p.lastLoaderT, 3 * 3500000 + 20001);
    EXPECT_EQ(p.block, resume.block);
    EXPECT_EQ(p.counter, resume.counter);
    EXPECT_EQ(p.phase, resume.phase);
    EXPECT_EQ(p.pendingRemaining, resume.remaining);
    // Started by the play button: never stopped so.
    TapePlayer q = loaded(image);
    q.play(0, true);
    // 12 million T-states are past the three seconds, 10.5 million, yet short of the tape's own
    // end.
    for (int64_t u = 0; u < 12000000; u += 20000) q.earLevel(u, 7);
    EXPECT_TRUE(q.playing);
}

TEST(TapePlayer, FastForwardAndEndQueries) {
    Bytes image = tapEntry(block(0x00, header(0, "p", 1, 0, 0)));
    append(image, tapEntry(block(0xFF, {1})));
    TapePlayer p = loaded(image);
    EXPECT_FALSE(p.wantsFastForward());
    EXPECT_FALSE(p.atEnd());
    EXPECT_EQ(p.firstFileType(), uint8_t{0});
    p.play(100, true);
    p.endFrame(69888, 1, 69888);
    EXPECT_TRUE(p.wantsFastForward());  // no reads, loader seen lately
    EXPECT_FALSE(p.atEnd());
    // The position is set by hand to the last block's pause: with no data left to play, that
    // already counts as the end, before the pause has run out.
    p.block = 1;
    p.phase = TapePlayer::Phase::pause;
    EXPECT_TRUE(p.atEnd());
    EXPECT_EQ(p.debugPosition(), "block 1/2 phase 8 playing true reads 0 reactions 0");
}

// Malformed images: read as far as they hold (or refused: no block), then played and
// offered to the ROM trap without reading past the image or hanging.
// A call sequence cut by the image's end keeps the offsets present, the low byte of one
// cut in half, and 0 for the ones missing.
TEST(TapePlayer, CallSequenceCutByTheEndReadsMissingOffsetsAsZero) {
    // Offsets are signed 16-bit values with the low byte first, so FE FF is -2. The last case has
    // all its offsets, and the three bytes behind them are a loop start that must not be taken for
    // more.
    const struct {
        Bytes body;
        std::vector<int64_t> offsets;
    } cases[] = {
        {{0x26, 3, 0, 0x05, 0x00, 0x07}, {5, 7, 0}},
        {{0x26, 2, 0, 0xFE, 0xFF}, {-2, 0}},
        {{0x26, 2, 0}, {0, 0}},
        {{0x26, 1, 0, 0x03, 0x00, 0x24, 0x02, 0x00}, {3}},
    };
    for (const auto& k : cases) {
        Bytes image = tzxStart();
        append(image, k.body);
        TapePlayer p = loaded(image);
        EXPECT_EQ(p.blocks[0].list, k.offsets);
    }
}

TEST(TapePlayer, MalformedImagesTable) {
    struct Case {
        const char* what;
        Bytes image;
        // 0 means the image is refused: load must return false and leave no blocks.
        size_t blocks;
        int64_t firstLength;  // of block 0, when there is one
    };
    auto tzx = [](const Bytes& body) {
        Bytes out = tzxStart();
        append(out, body);
        return out;
    };
    // Data blocks keep the bytes that are there, such as 3 of the 16 MB claimed, while blocks
    // without data have length 0. The bare TZX header has no blocks and is tried as a TAP, where
    // its first two letters read as a length of 22,618, far past the end.
    const std::vector<Case> cases = {
        {"empty file", {}, 0, 0},
        {"one byte", {7}, 0, 0},
        {"TAP length past the end", {0xFF, 0xFF, 1, 2, 3}, 0, 0},
        {"TAP of empty entries only", {0, 0, 0, 0, 0}, 0, 0},
        {"TZX header alone reads as a TAP", tzxStart(), 0, 0},
        {"standard block, id byte only", tzx({0x10}), 1, 0},
        {"turbo block claiming 16 MB", tzx({0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0xFF, 0xFF, 0xFF, 1, 2, 3}), 1, 3},
        {"pure data claiming 16 MB", tzx({0x14, 0, 0, 0, 0, 8, 0, 0, 0xFF, 0xFF, 0xFF, 9}), 1, 1},
        {"direct recording of period 0", tzx({0x15, 0, 0, 0, 0, 8, 0xFF, 0xFF, 0xFF, 0xAA}), 1, 1},
        {"pulse sequence of 255 missing pulses", tzx({0x13, 0xFF}), 1, 0},
        {"call sequence of 65535 missing offsets", tzx({0x26, 0xFF, 0xFF}), 1, 0},
        {"loop start without an end", tzx({0x24, 0xFF, 0xFF}), 1, 0},
        {"archive info claiming 255 entries", tzx({0x32, 0xFF, 0xFF, 0xFF}), 1, 0},
        {"hardware list past the end", tzx({0x33, 0xFF, 0, 1}), 1, 0},
        {"unknown block of 4 GB", tzx({0x7F, 0xFF, 0xFF, 0xFF, 0xFF}), 1, 0},
        {"jump far before the first block", tzx({0x23, 0x00, 0x80}), 1, 0},
    };
    for (const auto& k : cases) {
        TapePlayer p;
        EXPECT_EQ(p.load(k.image, "t"), k.blocks > 0) << k.what;
        ASSERT_EQ(p.blocks.size(), k.blocks) << k.what;
        if (k.blocks == 0) continue;
        EXPECT_EQ(p.blocks[0].length, k.firstLength) << k.what;
        for (const auto& b : p.blocks)
            if (b.length > 0) EXPECT_LE(b.offset + b.length, static_cast<int64_t>(k.image.size())) << k.what;
        EXPECT_FALSE(p.takeBlockForROM()) << k.what;  // nothing here the ROM could take whole
        p.play(0, true);
        p.advance(3500 * 2000);
        // After two seconds of tape the player has either stopped or has its next edge ahead. An
        // edge still due would mean advance came back too early.
        EXPECT_TRUE(!p.playing || p.nextEdge > 3500 * 2000) << k.what;
        (void)p.atEnd();
        (void)p.firstFileType();
    }
}
