// The ROM tape trap, and the stand-in ROM's block loader reading the same
// blocks from the signal.
#include "SpectrumTestSupport.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::zx;
using namespace vantile::zx::test;
using namespace vantile::zx::files;

namespace {

// A 48K on the stand-in with a tape and the processor at the block loader, as a CALL
// 0x0556 with SP = 0xFF00 leaves it.
std::unique_ptr<SpectrumMachine> atLoader(const Bytes& tape, uint8_t a, bool load, uint16_t de, uint16_t ix) {
    auto m = machine48();
    EXPECT_TRUE(m->tape.load(tape, "t"));
    auto& c = m->cpu();
    c.a = a;
    c.f = load ? 0x01 : 0x00;
    c.setDE(de);
    c.ix = ix;
    c.sp = 0xFF00;
    c.pc = 0x0556;
    c.iff1 = c.iff2 = true;
    return m;
}

}  // namespace

TEST(SpectrumTapeTrap, LoadsAStandardBlockWhole) {
    Bytes screen = pattern(6912, 5);
    auto m = atLoader(tapEntry(block(0xFF, screen)), 0xFF, true, 6912, 0x4000);
    ASSERT_TRUE(m->tapeTrap());
    auto& c = m->cpu();
    EXPECT_EQ(memoryMap(*m, 0x4000, 6912), screen);
    EXPECT_EQ(c.a, 0);
    EXPECT_EQ(c.f, 0x93);
    EXPECT_EQ(c.de(), 0);
    EXPECT_EQ(c.ix, 0x5B00);
    EXPECT_EQ(c.pc, 0x053F);
    EXPECT_EQ(c.sp, 0xFF00);
    EXPECT_EQ(c.b, 0xB0);
    EXPECT_EQ(c.h, 0);
    EXPECT_FALSE(c.iff1);
    EXPECT_FALSE(c.iff2);
    EXPECT_EQ(m->peek(0xFEFE), 0x3F);
    EXPECT_EQ(m->peek(0xFEFF), 0x05);
    // Fresh tape, level low, 3223 pilot pulses: start low, after the block high.
    EXPECT_EQ(c.c, 0x7E);
    EXPECT_EQ(c.a2, 0x7E);
    EXPECT_EQ(c.f2, 0x6D);
    EXPECT_TRUE(m->tape.atEnd());
    EXPECT_TRUE(m->tape.started);
    EXPECT_TRUE(m->tape.playing);  // the pause after the block sounds
}

TEST(SpectrumTapeTrap, AnotherFlagIsNotLoaded) {
    auto m = atLoader(tapEntry(block(0xFF, pattern(100, 1))), 0x00, true, 100, 0x8000);
    ASSERT_TRUE(m->tapeTrap());
    auto& c = m->cpu();
    EXPECT_EQ(c.a, 0xFF);
    EXPECT_EQ(c.f, 0xAC);  // sign, bits 5 and 3, even parity
    EXPECT_EQ(c.h, 0xFF);
    EXPECT_EQ(c.l, 0xFF);
    EXPECT_EQ(c.de(), 100);
    EXPECT_EQ(c.ix, 0x8000);
    EXPECT_EQ(m->peek(0x8000), 0);
    EXPECT_TRUE(m->tape.atEnd());
}

TEST(SpectrumTapeTrap, VerifyingAndParity) {
    Bytes data = pattern(50, 9);
    auto same = atLoader(tapEntry(block(0xFF, data)), 0xFF, false, 50, 0x8000);
    poke(*same, 0x8000, data);
    ASSERT_TRUE(same->tapeTrap());
    EXPECT_EQ(same->cpu().a, 0);
    EXPECT_EQ(same->cpu().f, 0x93);
    EXPECT_EQ(memoryMap(*same, 0x8000, 50), data);

    auto differs = atLoader(tapEntry(block(0xFF, data)), 0xFF, false, 50, 0x8000);
    Bytes memory = data;
    memory[20] ^= 1;
    poke(*differs, 0x8000, memory);
    ASSERT_TRUE(differs->tapeTrap());
    auto& c = differs->cpu();
    EXPECT_EQ(c.ix, 0x8014);
    EXPECT_EQ(c.de(), 30);
    EXPECT_EQ(c.l, data[19]);
    EXPECT_EQ(memoryMap(*differs, 0x8000, 50), memory);
    EXPECT_NE(c.f & 0x01, 1);  // carry clear: a failure

    Bytes bad = block(0xFF, data);
    bad.back() ^= 0x5A;
    auto parity = atLoader(tapEntry(bad), 0xFF, true, 50, 0x8000);
    ASSERT_TRUE(parity->tapeTrap());
    auto& p = parity->cpu();
    EXPECT_EQ(p.h, 0x5A);
    EXPECT_EQ(p.l, bad.back());
    EXPECT_EQ(p.de(), 0);
    EXPECT_EQ(p.a, 0x5A);
    EXPECT_EQ(p.f, 0x02 | 0x00);  // 0x5A - 1: no sign, not zero, no half borrow
    EXPECT_EQ(memoryMap(*parity, 0x8000, 50), data);
}

TEST(SpectrumTapeTrap, DeclinesWhatTheROMMustReadItself) {
    // The wrong size for the flag wanted: the ROM reads the signal.
    auto longer = atLoader(tapEntry(block(0xFF, pattern(51, 1))), 0xFF, true, 50, 0x8000);
    EXPECT_FALSE(longer->tapeTrap());
    EXPECT_EQ(longer->cpu().pc, 0x0556);
    EXPECT_EQ(longer->tape.block, 0);
    // Non-standard timings, and a pure-data block.
    Bytes turbo = tzxStart();
    append(turbo, tzxTurbo(block(0xFF, {1, 2}), 1500, 667, 735, 855, 1710, 3000, 8, 0));
    EXPECT_FALSE(atLoader(turbo, 0xFF, true, 2, 0x8000)->tapeTrap());
    Bytes pure = tzxStart();
    append(pure, tzxPureData(block(0xFF, {1, 2}), 855, 1710, 8, 0));
    EXPECT_FALSE(atLoader(pure, 0xFF, true, 2, 0x8000)->tapeTrap());
    // A standard-timed turbo block is taken.
    Bytes standardTurbo = tzxStart();
    append(standardTurbo, tzxTurbo(block(0xFF, {1, 2}), 2168, 667, 735, 855, 1710, 1000, 8, 0));
    EXPECT_TRUE(atLoader(standardTurbo, 0xFF, true, 2, 0x8000)->tapeTrap());
}

TEST(SpectrumTapeTrap, FollowsControlBlocksWithoutMovingTheTape) {
    Bytes image = tzxStart();
    append(image, tzxJump(2));                          // 0
    append(image, tzxStandard(block(0xFF, {9}), 0));    // 1: jumped over
    append(image, tzxLoopStart(2));                     // 2
    append(image, tzxText(0x30, "text"));               // 3
    append(image, tzxStandard(block(0xFF, {7}), 0));    // 4
    append(image, Bytes{0x25});                         // 5
    TapePlayer p;
    ASSERT_TRUE(p.load(image, "t"));
    auto data = p.takeBlockForROM();
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, block(0xFF, {7}));
    EXPECT_EQ(p.romBlock, 4);
    EXPECT_EQ(p.block, 0);
    ASSERT_EQ(p.loops.size(), 1u);
    // Taken while its pilot sounds, a block is taken whole; after the pilot, skipped.
    Bytes two = tapEntry(block(0xFF, {1}));
    append(two, tapEntry(block(0xFF, {2})));
    TapePlayer q;
    ASSERT_TRUE(q.load(two, "t"));
    q.play(0, true);
    q.advance(100000);
    EXPECT_EQ(q.phase, TapePlayer::Phase::pilot);
    EXPECT_EQ(*q.takeBlockForROM(), block(0xFF, {1}));
    q.advance(3223 * 2168 + 2000);
    EXPECT_NE(q.phase, TapePlayer::Phase::pilot);
    EXPECT_EQ(*q.takeBlockForROM(), block(0xFF, {2}));
    EXPECT_EQ(q.romBlock, 1);
}

// The stand-in ROM's loader reads a block from the signal into the same memory, with
// the same registers, as the trap puts there. A stub calls it: LD IX,0x9000;
// LD DE,n; LD A,0xFF; SCF; CALL 0x0556; HALT.
TEST(SpectrumTapeTrap, TheStandInLoaderMatchesTheTrap) {
    Bytes data = pattern(120, 3);
    Bytes tape = tapEntry(block(0xFF, data));
    struct Result {
        Bytes memory;
        uint8_t a, f, h, l, b;
        uint16_t de, ix;
        bool carry;
    };
    auto run = [&](bool traps, uint16_t length) {
        auto m = machine48();
        EXPECT_TRUE(m->tape.load(tape, "t"));
        m->tapeTraps = traps;
        for (int f = 0; f < 10; ++f) m->runFrame();  // the stand-in starts
        poke(*m, 0x8000, {0xDD, 0x21, 0x00, 0x90, 0x11, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                          0x3E, 0xFF, 0x37, 0xCD, 0x56, 0x05, 0x76});
        auto& c = m->cpu();
        c.pc = 0x8000;
        c.sp = 0xFF00;
        for (int f = 0; f < 1000 && !c.halted; ++f) m->runFrame();
        EXPECT_TRUE(c.halted);
        return Result{memoryMap(*m, 0x9000, data.size()), c.a, c.f, c.h, c.l, c.b, c.de(), c.ix, (c.f & 1) != 0};
    };
    Result trapped = run(true, 120), read = run(false, 120);
    EXPECT_EQ(trapped.memory, data);
    EXPECT_EQ(read.memory, data);
    EXPECT_TRUE(trapped.carry);
    EXPECT_TRUE(read.carry);
    for (const auto* r : {&trapped, &read}) {
        EXPECT_EQ(r->a, 0);
        EXPECT_EQ(r->f, 0x93);
        EXPECT_EQ(r->h, 0);
        EXPECT_EQ(r->b, 0xB0);
        EXPECT_EQ(r->de, 0);
        EXPECT_EQ(r->ix, 0x9078);
    }
    EXPECT_EQ(trapped.l, read.l);
    // Asking for one byte less: the trap declines and the ROM stops at the parity byte.
    Result shorter = run(true, 119);
    EXPECT_FALSE(shorter.carry);
    EXPECT_EQ(shorter.de, 0);
}
