// The processor's own behaviour: stepping, scaling by model, trace, frames by model,
// RTE formats, the jump-target check, group-0 frames, the history ring, the register
// dump and the 99-byte state block.

#include "systems/jaguar/m68000/tests/JaguarM68000Rig.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace vantile;
using namespace vantile::jaguar;
using vantile::jaguar::testing::Rig;

TEST(JaguarM68000Processor, ResetReadsTheTwoVectors) {
    Rig r;
    r.bus.pokeLong(0, 0x00123456);
    r.bus.pokeLong(4, 0x00802000);
    r.cpu.sr = StatusRegister(0x0015);
    r.cpu.stopped = true;
    r.cpu.d[3] = 77;
    r.cpu.reset();
    EXPECT_EQ(r.cpu.a[7], 0x00123456u);
    EXPECT_EQ(r.cpu.ssp, 0x00123456u);
    EXPECT_EQ(r.cpu.pc, 0x00802000u);
    EXPECT_EQ(r.cpu.sr.rawValue(), 0x2700);
    EXPECT_FALSE(r.cpu.stopped);
    EXPECT_EQ(r.cpu.d[3], 77u);
    r.bus.faultBase = 0;
    r.bus.faultEnd = 8;
    EXPECT_THROW(r.cpu.reset(), M68kError);
}

TEST(JaguarM68000Processor, StoppedStepDoesNothing) {
    Rig r;
    r.cpu.recordHistory = true;
    r.cpu.stopped = true;
    EXPECT_EQ(r.cpu.step(), 0);
    EXPECT_EQ(r.cpu.pc, 0x1000u);
    EXPECT_TRUE(r.cpu.pcHistory.empty());
}

TEST(JaguarM68000Processor, ModelScalesCyclesButNotFixedCounts) {
    struct Case {
        std::vector<uint16_t> code;
        int m68000, m68020;
    } cases[] = {
        {{0x4E71}, 4, 1},                    // NOP: 4 -> 1
        {{0x4EB0, 0x0000}, 22, 10},          // JSR (0,A0,D0): 22 -> 10
        {{0x4E40}, 34, 15},                  // TRAP #0 counts 34 inside the instruction
        {{0x4100}, 34, 34},                  // CHK.L: not decoded, illegal from step()
        {{0x3010}, 50, 50},                  // MOVE.W (A0),D0 at an unmapped address
    };
    for (const Case& c : cases)
        for (CPUModel m : {CPUModel::m68000, CPUModel::m68020}) {
            Rig r(m);
            for (size_t i = 0; i < c.code.size(); ++i) r.bus.pokeWord(0x1000 + 2 * uint32_t(i), c.code[i]);
            r.cpu.a[0] = 0x4000;
            r.bus.faultBase = 0x4000;
            r.bus.faultEnd = 0x4002;
            EXPECT_EQ(r.cpu.step(), m == CPUModel::m68000 ? c.m68000 : c.m68020) << std::hex << c.code[0];
        }
}

TEST(JaguarM68000Processor, TraceAfterTheInstruction) {
    Rig r(CPUModel::m68020);
    r.code({0x6002});  // BRA.S +2: 10 cycles
    r.cpu.sr.trace = true;
    EXPECT_EQ(r.cpu.step(), 44);  // unscaled
    EXPECT_EQ(r.cpu.pc, Rig::handler(9));
    EXPECT_EQ(r.cpu.a[7], 0x8000u - 8);
    EXPECT_EQ(r.longAt(0x8000 - 6), 0x1004u);  // the pc after the instruction
    EXPECT_EQ(r.word(0x8000 - 2), 9 * 4);
    EXPECT_FALSE(r.cpu.sr.trace);

    // An instruction that clears T takes no trace; one that sets it takes none either.
    Rig clears;
    clears.code({0x46FC, 0x2700});  // MOVE #$2700,SR
    clears.cpu.sr.trace = true;
    clears.cpu.step();
    EXPECT_EQ(clears.cpu.pc, 0x1004u);
    Rig sets;
    sets.code({0x46FC, 0xA700});
    sets.cpu.step();
    EXPECT_EQ(sets.cpu.pc, 0x1004u);
    EXPECT_TRUE(sets.cpu.sr.trace);
}

TEST(JaguarM68000Processor, FramesByModel) {
    for (CPUModel m : {CPUModel::m68000, CPUModel::m68020}) {
        Rig r(m);
        r.cpu.sr = StatusRegister(0x0204);  // user state, mask 2
        r.cpu.a[7] = 0x6000;                // the user stack
        r.cpu.ssp = 0x8000;
        ASSERT_TRUE(r.cpu.pendingInterruptAccepted(3));
        ASSERT_FALSE(r.cpu.pendingInterruptAccepted(2));
        r.cpu.stopped = true;
        r.cpu.triggerVectoredInterrupt(2, 64);
        EXPECT_FALSE(r.cpu.stopped);
        EXPECT_EQ(r.cpu.usp, 0x6000u);
        EXPECT_EQ(r.cpu.pc, Rig::handler(64));
        EXPECT_EQ(r.cpu.sr.interruptMask, 2);
        EXPECT_TRUE(r.cpu.sr.supervisor);
        const uint32_t frame = m == CPUModel::m68000 ? 6 : 8;
        EXPECT_EQ(r.cpu.a[7], 0x8000u - frame);
        EXPECT_EQ(r.word(0x8000 - frame), 0x0204);
        EXPECT_EQ(r.longAt(0x8000 - frame + 2), 0x1000u);
        if (m != CPUModel::m68000) {
            EXPECT_EQ(r.word(0x8000 - 2), 0x0100);
        }
    }
}

TEST(JaguarM68000Processor, ReturnThroughAThrowawayFrame) {
    Rig r(CPUModel::m68020);
    // Format 1 at 0x7000 (sr 0x2000, pc ignored), then format 0 at 0x7008 (sr 0x0000, pc 0x3000).
    r.bus.pokeWord(0x7000, 0x2000);
    r.bus.pokeLong(0x7002, 0xDEAD0000);
    r.bus.pokeWord(0x7006, 0x1000);
    r.bus.pokeWord(0x7008, 0x0000);
    r.bus.pokeLong(0x700A, 0x3000);
    r.bus.pokeWord(0x700E, 0x0000);
    r.cpu.a[7] = 0x7000;
    r.code({0x4E73});
    r.cpu.usp = 0x5000;
    r.cpu.step();
    EXPECT_EQ(r.cpu.pc, 0x3000u);
    EXPECT_FALSE(r.cpu.sr.supervisor);
    EXPECT_EQ(r.cpu.ssp, 0x7010u);
    EXPECT_EQ(r.cpu.a[7], 0x5000u);
}

TEST(JaguarM68000Processor, JumpsIntoTheVectorAreaWithoutOverlay) {
    Rig r;
    r.bus.overlay = false;
    r.code({0x4EF8, 0x0200});  // JMP $200.W
    uint16_t hookOpcode = 0;
    uint32_t hookPC = 0;
    r.cpu.illegalOpcodeHook = [&](uint16_t op, uint32_t at) {
        hookOpcode = op;
        hookPC = at;
    };
    EXPECT_EQ(r.cpu.step(), 34);
    EXPECT_EQ(r.cpu.pc, Rig::handler(4));
    EXPECT_EQ(r.longAt(r.cpu.a[7] + 2), 0x1000u);
    EXPECT_EQ(hookOpcode, 0x4EF8);
    EXPECT_EQ(hookPC, 0x1000u);

    Rig taken;  // the bus starts with the overlay on
    taken.code({0x4EF8, 0x0200});
    taken.cpu.step();
    EXPECT_EQ(taken.cpu.pc, 0x200u);
}

TEST(JaguarM68000Processor, AddressErrorStacksAGroupZeroFrame) {
    Rig r;
    r.cpu.vbr = 0x20000;
    r.bus.pokeLong(0x20000 + 12, 0x00456000);
    r.code({0x3010});  // MOVE.W (A0),D0
    r.cpu.a[0] = 0x4001;
    r.cpu.sr = StatusRegister(0x2015);
    EXPECT_EQ(r.cpu.step(), 50);
    EXPECT_EQ(r.cpu.pc, 0x456000u);
    EXPECT_EQ(r.cpu.a[7], 0x8000u - 14);
    const uint32_t sp = r.cpu.a[7];
    EXPECT_EQ(r.word(sp), 0);  // a read
    EXPECT_EQ(r.longAt(sp + 2), 0x4001u);
    EXPECT_EQ(r.word(sp + 6), 0x3010);
    EXPECT_EQ(r.word(sp + 8), 0x2015);
    EXPECT_EQ(r.longAt(sp + 10), 0x1002u);  // the current pc

    // A bus error stacks the instruction's address and takes vector 2.
    Rig b;
    b.code({0x3080});  // MOVE.W D0,(A0)
    b.cpu.a[0] = 0x4000;
    b.bus.faultBase = 0x4000;
    b.bus.faultEnd = 0x4002;
    std::vector<std::pair<int, uint32_t>> hooks;
    b.cpu.exceptionHook = [&](int v, uint32_t at) { hooks.push_back({v, at}); };
    EXPECT_EQ(b.cpu.step(), 50);
    EXPECT_EQ(b.cpu.pc, Rig::handler(2));
    EXPECT_EQ(b.word(b.cpu.a[7]), 0x8000);
    EXPECT_EQ(b.longAt(b.cpu.a[7] + 10), 0x1000u);
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0], std::make_pair(2, 0x4000u));

    // A fault while stacking the fault leaves step() as M68kError::bus.
    Rig twice;
    twice.code({0x3010});
    twice.cpu.a[0] = 0x4001;
    twice.cpu.a[7] = 0x7FFF;
    try {
        twice.cpu.step();
        ADD_FAILURE() << "no error";
    } catch (const M68kError& e) {
        EXPECT_EQ(e.kind, M68kError::Kind::bus);
        // Its text, written when first read, is the bus error's, in a copy as well.
        const M68kError copy = e;
        ASSERT_TRUE(e.busError);
        EXPECT_EQ(std::string(e.busError->what()).rfind("address error: odd address 0x007FF", 0), 0u) << e.what();
        EXPECT_STREQ(e.what(), e.busError->what());
        EXPECT_STREQ(copy.what(), e.what());
    }
}

TEST(JaguarM68000Processor, HistoryRing) {
    Rig r;
    std::vector<uint16_t> nops(40, 0x4E71);
    for (size_t i = 0; i < nops.size(); ++i) r.bus.pokeWord(0x1000 + 2 * uint32_t(i), nops[i]);
    r.cpu.recordHistory = true;
    int hookCalls = 0;
    r.cpu.instructionHook = [&](uint32_t, uint16_t) { ++hookCalls; };
    for (int i = 0; i < 5; ++i) r.cpu.step();
    EXPECT_EQ(r.cpu.pcHistoryInOrder(), (std::vector<uint32_t>{0x1000, 0x1002, 0x1004, 0x1006, 0x1008}));
    for (int i = 0; i < 15; ++i) r.cpu.step();  // 20 in all: the ring has wrapped by 4
    EXPECT_EQ(hookCalls, 20);
    EXPECT_EQ(r.cpu.historyWriteIndex, 4);
    const std::vector<uint32_t> order = r.cpu.pcHistoryInOrder();
    ASSERT_EQ(order.size(), 16u);
    EXPECT_EQ(order.front(), 0x1000u + 2 * 4);
    EXPECT_EQ(order.back(), 0x1000u + 2 * 19);
}

TEST(JaguarM68000Processor, RegisterDump) {
    Rig r;
    for (int i = 0; i < 8; ++i) {
        r.cpu.d[size_t(i)] = 0x10 * uint32_t(i);
        r.cpu.a[size_t(i)] = 0xABCDEF00u + uint32_t(i);
    }
    EXPECT_EQ(r.cpu.registerDump(),
              "D0=0x00000000 D1=0x00000010 D2=0x00000020 D3=0x00000030 D4=0x00000040 D5=0x00000050 D6=0x00000060 "
              "D7=0x00000070\nA0=0xABCDEF00 A1=0xABCDEF01 A2=0xABCDEF02 A3=0xABCDEF03 A4=0xABCDEF04 A5=0xABCDEF05 "
              "A6=0xABCDEF06 A7=0xABCDEF07");
}

TEST(JaguarM68000Processor, StateBlockIs99BytesAndRoundTrips) {
    Rig r(CPUModel::m68030);
    for (int i = 0; i < 8; ++i) {
        r.cpu.d[size_t(i)] = 0x01010101u * uint32_t(i + 1);
        r.cpu.a[size_t(i)] = 0x10203040u + uint32_t(i);
    }
    r.cpu.pc = 0x123456;
    r.cpu.sr = StatusRegister(0xA71F);
    r.cpu.usp = 1;
    r.cpu.ssp = 2;
    r.cpu.stopped = true;
    r.cpu.vbr = 3;
    r.cpu.cacr = 4;
    r.cpu.msp = 5;
    r.cpu.sfc = 6;
    r.cpu.dfc = 7;
    StateWriter w;
    r.cpu.saveState(w);
    ASSERT_EQ(w.data.size(), 99u);
    EXPECT_EQ(w.data[0], 0x01);  // little-endian D0
    EXPECT_EQ(w.data[68], 0x1F);  // sr low byte after d, a and pc

    Rig back(CPUModel::m68030);
    back.cpu.fp[2] = 1.5;
    StateReader rd(w.data);
    ASSERT_TRUE(back.cpu.loadState(rd));
    StateWriter again;
    back.cpu.saveState(again);
    EXPECT_EQ(again.data, w.data);
    EXPECT_EQ(back.cpu.fp[2], 1.5);
    EXPECT_TRUE(back.cpu.stopped);

    // A short block is refused and changes nothing.
    Rig kept;
    kept.cpu.d[0] = 42;
    std::vector<uint8_t> shortBlock(w.data.begin(), w.data.end() - 1);
    StateReader shortReader(shortBlock);
    EXPECT_FALSE(kept.cpu.loadState(shortReader));
    EXPECT_EQ(kept.cpu.d[0], 42u);
    EXPECT_EQ(kept.cpu.pc, 0x1000u);
}

TEST(JaguarM68000Processor, SavedAndLoadedRunsTheSame) {
    // A program that mixes arithmetic, memory, a loop and calls.
    auto load = [](Rig& r) {
        r.code({0x7C00, 0x41F9, 0x0000, 0x4000,  // MOVEQ #0,D6; LEA $4000,A0
                0x303C, 0x01FF,                  // MOVE.W #$1FF,D0
                0xD6C0,                          // ADDA.W D0,A3
                0x30C0,                          // MOVE.W D0,(A0)+
                0xDC40,                          // ADD.W D0,D6
                0xE39E,                          // ROL.L #1,D6
                0x6100, 0x000A,                  // BSR +10
                0x51C8, 0xFFF4,                  // DBF D0,-12
                0x6000, 0xFFE2,                  // BRA back to the start
                0x4E71, 0x4E71, 0x4E71,
                0xC1FC, 0x1234,  // MULS #$1234,D0
                0x4E75}, 0x1000);
    };
    Rig a;
    load(a);
    for (int i = 0; i < 5000; ++i) a.cpu.step();
    StateWriter w;
    a.cpu.saveState(w);
    Rig b;
    b.bus.mem = a.bus.mem;
    StateReader rd(w.data);
    ASSERT_TRUE(b.cpu.loadState(rd));
    uint64_t ca = 0, cb = 0;
    for (int i = 0; i < 100000; ++i) {
        ca += uint64_t(a.cpu.step());
        cb += uint64_t(b.cpu.step());
    }
    EXPECT_EQ(ca, cb);
    EXPECT_GT(ca, 100000u);
    EXPECT_EQ(a.cpu.d, b.cpu.d);
    EXPECT_EQ(a.cpu.a, b.cpu.a);
    EXPECT_EQ(a.cpu.pc, b.cpu.pc);
    EXPECT_EQ(a.cpu.sr.rawValue(), b.cpu.sr.rawValue());
    EXPECT_TRUE(a.bus.mem == b.bus.mem);
}

// The faults a program can raise at every step, taken without a throw: an odd program
// counter (the fetch's address error) and words the processor rejects (the illegal
// instruction), each with the frame, registers, cycles and hooks of the throwing path.
TEST(JaguarM68000Processor, OddFetchesAndRejectedWordsTakeTheirExceptions) {
    struct Case {
        const char* name;
        CPUModel model;
        std::vector<uint16_t> code;  // at the program counter
        uint32_t pc;
        uint16_t sr;
        uint32_t d0, a0;
        int cycles;
        uint32_t pcAfter;
        uint16_t srAfter;
        std::vector<uint16_t> frame;  // from the stack pointer up
        std::vector<std::pair<int, uint32_t>> exceptions;
        int illegalHooks;
    };
    const uint32_t top = 0x8000;
    const std::vector<Case> cases = {
        // Group 0: access word (a read), fault address, the last opcode, SR, the PC.
        {"odd pc", CPUModel::m68000, {}, 0x1001, 0x2015, 0, 0, 50, Rig::handler(3), 0x2015,
         {0x0000, 0x0000, 0x1001, 0x4E71, 0x2015, 0x0000, 0x1001}, {{3, 0x1001}}, 0},
        {"odd pc beyond 24 bits", CPUModel::m68000, {}, 0xFF004003, 0x2700, 0, 0, 50, Rig::handler(3), 0x2700,
         {0x0000, 0x0000, 0x4003, 0x4E71, 0x2700, 0xFF00, 0x4003}, {{3, 0x004003}}, 0},
        {"odd pc on a 68020", CPUModel::m68020, {}, 0x2001, 0x2000, 0, 0, 50, Rig::handler(3), 0x2000,
         {0x0000, 0x0000, 0x2001, 0x4E71, 0x2000, 0x0000, 0x2001}, {{3, 0x2001}}, 0},
        // Illegal instruction: SR (with the flags the word had already set), the PC.
        {"ADDI.B to an immediate", CPUModel::m68000, {0x063C, 0x0001, 0x00FF}, 0x1000, 0x2700, 0, 0, 34,
         Rig::handler(4), 0x2715, {0x2715, 0x0000, 0x1000}, {{4, 0x1000}}, 1},
        {"ORI.B to an address register", CPUModel::m68000, {0x0008, 0x0080}, 0x1000, 0x2703, 0, 0x12345601, 34,
         Rig::handler(4), 0x2708, {0x2708, 0x0000, 0x1000}, {{4, 0x1000}}, 1},
        {"CMPI with field 3", CPUModel::m68000, {0x0CC0}, 0x1000, 0x2704, 0, 0, 34, Rig::handler(4), 0x2704,
         {0x2704, 0x0000, 0x1000}, {{4, 0x1000}}, 1},
        {"ANDI.L to SR", CPUModel::m68000, {0x02BC, 0xFFFF, 0xFFFF}, 0x1000, 0x2700, 0, 0, 34, Rig::handler(4),
         0x2700, {0x2700, 0x0000, 0x1000}, {{4, 0x1000}}, 1},
        {"MOVE.B to an address register", CPUModel::m68000, {0x1240}, 0x1000, 0x2701, 0x80, 0, 34, Rig::handler(4),
         0x2701, {0x2701, 0x0000, 0x1000}, {{4, 0x1000}}, 1},
        {"MOVE to a PC-relative operand", CPUModel::m68000, {0x35C0, 0x0010}, 0x1000, 0x2700, 0, 0, 34,
         Rig::handler(4), 0x2700, {0x2700, 0x0000, 0x1000}, {{4, 0x1000}}, 1},
        {"CLR with field 3", CPUModel::m68000, {0x42C0}, 0x3000, 0x0000, 0, 0, 34, Rig::handler(4), 0x2000,
         {0x0000, 0x0000, 0x3000}, {{4, 0x3000}}, 1},
        {"PACK", CPUModel::m68000, {0x8141, 0x0000}, 0x1000, 0x2700, 0, 0, 34, Rig::handler(4), 0x2700,
         {0x2700, 0x0000, 0x1000}, {{4, 0x1000}}, 1},
        {"CLR with field 3 on a 68020", CPUModel::m68020, {0x42C0}, 0x1000, 0x2700, 0, 0, 34, Rig::handler(4),
         0x2700, {0x2700, 0x0000, 0x1000, 0x0010}, {{4, 0x1000}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(c.model);
        uint32_t at = c.pc;
        for (uint16_t w : c.code) {
            r.bus.pokeWord(at, w);
            at += 2;
        }
        r.cpu.pc = c.pc;
        r.cpu.sr = StatusRegister(c.sr);
        r.cpu.ssp = top;  // a user-state program's supervisor stack
        r.cpu.a[7] = top;
        r.cpu.d[0] = c.d0;
        r.cpu.a[0] = c.a0;
        r.cpu.currentOpcode = 0x4E71;
        std::vector<std::pair<int, uint32_t>> exceptions;
        int illegal = 0;
        r.cpu.exceptionHook = [&](int v, uint32_t a) { exceptions.push_back({v, a}); };
        r.cpu.illegalOpcodeHook = [&](uint16_t op, uint32_t a) {
            EXPECT_EQ(op, c.code.empty() ? 0 : c.code[0]);
            EXPECT_EQ(a, c.pc);
            ++illegal;
        };
        EXPECT_EQ(r.cpu.step(), c.cycles);
        EXPECT_EQ(r.cpu.pc, c.pcAfter);
        EXPECT_EQ(r.cpu.sr.rawValue(), c.srAfter);
        ASSERT_EQ(r.cpu.a[7], top - 2 * c.frame.size());
        for (size_t i = 0; i < c.frame.size(); ++i)
            EXPECT_EQ(r.word(r.cpu.a[7] + 2 * uint32_t(i)), c.frame[i]) << "word " << i;
        EXPECT_EQ(exceptions, c.exceptions);
        EXPECT_EQ(illegal, c.illegalHooks);
        EXPECT_EQ(r.cpu.d[0], c.d0);
        if (c.a0) EXPECT_EQ(r.cpu.a[0], c.a0);

        // With an odd supervisor stack the stacking faults: the error leaves step().
        Rig odd(c.model);
        at = c.pc;
        for (uint16_t w : c.code) {
            odd.bus.pokeWord(at, w);
            at += 2;
        }
        odd.cpu.pc = c.pc;
        odd.cpu.sr = StatusRegister(c.sr | 0x2000);
        odd.cpu.a[7] = top + 1;
        try {
            odd.cpu.step();
            ADD_FAILURE() << "no error";
        } catch (const M68kError& e) {
            EXPECT_EQ(e.kind, M68kError::Kind::bus);
            ASSERT_TRUE(e.busError);
            EXPECT_EQ(e.busError->kind, BusError::Kind::addressError);
            EXPECT_TRUE(e.busError->isWrite);
        }
    }

    // A rejected word under trace takes no trace exception.
    Rig t;
    t.code({0x42C0});
    t.cpu.sr = StatusRegister(0xA700);
    EXPECT_EQ(t.cpu.step(), 34);
    EXPECT_EQ(t.cpu.pc, Rig::handler(4));
    EXPECT_EQ(t.cpu.a[7], top - 6);
}

}  // namespace
