// When requests are taken: NMI edges, RTE lowering the mask, on-chip against external
// requests of one level, requests between a delayed branch and its slot, and one-cycle
// slices. Code at 0x06001000, VBR at 0x06000000, stack at 0x06040000; the test bus
// gives an external level L the vector 64 + L / 2.
#include "cpu/sh2/tests/ProcessorRig.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace sh2test;

constexpr uint32_t base = 0x06000000, codeAt = 0x1000, handler = 0x3000;

struct Case {
    const char* what;
    std::vector<uint16_t> code;
    std::function<void(Rig&, SH2&)> act;
    std::function<void(Rig&, SH2&)> check;
};

// Each vector points at a handler of NOPs, so a taken request shows as the pushed frame.
void prepare(Rig& rig, SH2& c) {
    for (int v = 0; v < 128; ++v) rig.long32(v * 4, base + handler);
    std::vector<uint16_t> nops(32, 0x0009);
    rig.code(handler, nops);
    c.sr = 0;
}

uint32_t pushedPC(Rig& rig) { return rig.sdram32(0x3FFF8); }

TEST(SH2Interrupts, EdgeCases) {
    const Case cases[] = {
        {"NMI taken whatever the mask, SR.I becomes 15", {0x0009, 0x0009},
         [](Rig&, SH2& c) {
             c.sr = 0xF0;
             c.setIRQ(16, true);
         },
         [](Rig& rig, SH2& c) {
             EXPECT_EQ(c.vectorsTaken[11], 1);
             EXPECT_EQ((c.sr >> 4) & 15, 15u);
             EXPECT_EQ(pushedPC(rig), base + codeAt);
         }},
        {"NMI held: a second raise is no new edge", {0x0009, 0x0009},
         [](Rig& rig, SH2& c) {
             c.setIRQ(16, true);
             rig.run(c, 1);
             c.setIRQ(16, true);
         },
         [](Rig&, SH2& c) { EXPECT_EQ(c.vectorsTaken[11], 1); }},
        {"NMI pulsed twice: two edges, two entries", {0x0009, 0x0009},
         [](Rig& rig, SH2& c) {
             c.setIRQ(16, true);
             c.setIRQ(16, false);
             rig.run(c, 1);
             c.setIRQ(16, true);
             c.setIRQ(16, false);
         },
         [](Rig&, SH2& c) {
             EXPECT_EQ(c.vectorsTaken[11], 2);
             EXPECT_FALSE(c.nmiLine);
         }},
        {"RTE lowering the mask takes the waiting request after its slot",
         {0x002B, 0x7501},  // RTE; ADD #1,R5
         [](Rig& rig, SH2& c) {
             c.sr = 0xF0;
             c.r[15] = base + 0x2000;
             rig.long32(0x2000, base + 0x1800);  // popped PC
             rig.long32(0x2004, 0x50);           // popped SR: mask 5
             c.setIRQ(10, true);
             EXPECT_EQ(c.vectorsTaken[69], 0) << "masked before the RTE";
             rig.run(c, 1);
             EXPECT_EQ(c.vectorsTaken[69], 0) << "not between RTE and its slot";
             rig.run(c, 1);
         },
         [](Rig& rig, SH2& c) {
             EXPECT_EQ(c.r[5], 1u);
             EXPECT_EQ(c.vectorsTaken[69], 1);
             EXPECT_EQ(rig.sdram32(0x2000), base + 0x1800) << "the pushed PC, where RTE popped";
             EXPECT_EQ(rig.sdram32(0x2004), 0x50u);
             EXPECT_EQ((c.sr >> 4) & 15, 10u);
         }},
        {"a level equal to the mask waits; LDC lowering it takes it after the LDC",
         {0x410E, 0x7501},  // LDC R1,SR; ADD #1,R5
         [](Rig& rig, SH2& c) {
             c.sr = 0x50;
             c.r[1] = 0x40;
             c.setIRQ(5, true);
             EXPECT_EQ(c.vectorsTaken[66], 0);
             rig.run(c, 1);
         },
         [](Rig& rig, SH2& c) {
             EXPECT_EQ(c.vectorsTaken[66], 1);
             EXPECT_EQ(c.r[5], 0u);
             EXPECT_EQ(pushedPC(rig), base + codeAt + 2);
         }},
        {"on-chip and external of one level: the on-chip vector first, the external waits",
         {0x0009, 0x0009},
         [](Rig&, SH2& c) {
             c.sr = 0xF0;
             c.internalIRQLevel = 5;
             c.internalIRQVector = 0x50;
             c.setIRQ(5, true);
             c.sr = 0x40;
             c.testIRQ = true;
         },
         [](Rig& rig, SH2& c) {
             rig.run(c, 1);
             EXPECT_EQ(c.vectorsTaken[0x50], 1);
             EXPECT_EQ(c.vectorsTaken[66], 0);
             EXPECT_EQ(c.pendingIRQ, 1 << 5) << "the external request stays pending";
             EXPECT_EQ((c.sr >> 4) & 15, 5u);
         }},
        {"an on-chip request between slices waits for the next slice's first instruction",
         {0x7501, 0x7601},
         [](Rig& rig, SH2& c) {
             rig.run(c, 1);
             c.internalIRQLevel = 3;
             c.internalIRQVector = 0x51;
             c.testIRQ = true;
             EXPECT_EQ(c.vectorsTaken[0x51], 0);
             rig.run(c, 1);
         },
         [](Rig& rig, SH2& c) {
             EXPECT_EQ(c.r[6], 1u);
             EXPECT_EQ(c.vectorsTaken[0x51], 1);
             EXPECT_EQ(pushedPC(rig), base + codeAt + 4);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Rig rig;
        SH2& c = rig.at(codeAt);
        prepare(rig, c);
        rig.code(codeAt, k.code);
        k.act(rig, c);
        k.check(rig, c);
    }
}

// A request raised between a delayed branch and its slot (the branch ended a one-cycle
// slice) is taken after the slot, and the frame holds the branch target.
TEST(SH2Interrupts, BetweenABranchAndItsSlot) {
    struct Branch {
        const char* what;
        uint16_t op;
        uint32_t target;  // offset from the code
    };
    const Branch branches[] = {
        {"BRA", 0xA00E, 0x20},   {"BSR", 0xB00E, 0x20},   {"JMP @R1", 0x412B, 0x40},
        {"JSR @R1", 0x410B, 0x40}, {"RTS", 0x000B, 0x60}, {"BRAF R2", 0x0223, 0x44},
        {"BSRF R2", 0x0203, 0x44}, {"BT/S", 0x8D0E, 0x20}, {"BF/S", 0x8F0E, 0x20},
    };
    for (int level : {6, 16}) {
        for (const Branch& b : branches) {
            SCOPED_TRACE(b.what);
            Rig rig;
            SH2& c = rig.at(codeAt);
            prepare(rig, c);
            rig.code(codeAt, {b.op, 0x7501});
            c.sr = b.op == 0x8F0E ? 0 : 1;  // T set for BT/S, clear for BF/S
            c.r[1] = base + codeAt + 0x40;
            c.r[2] = 0x40;
            c.pr = base + codeAt + 0x60;
            EXPECT_GE(rig.run(c, 1), 2);
            ASSERT_TRUE(c.delayPending);
            c.setIRQ(level, true);
            EXPECT_EQ(c.vectorsTaken[level == 16 ? 11 : 67], 0) << "not before the slot";
            rig.run(c, 1);
            EXPECT_EQ(c.r[5], 1u);
            EXPECT_EQ(c.vectorsTaken[level == 16 ? 11 : 67], 1);
            EXPECT_EQ(pushedPC(rig), base + codeAt + b.target);
            EXPECT_EQ(c.pc, base + handler);
        }
    }
}

// One-cycle slices: each runs exactly one instruction, charges its whole cost, and the
// overrun stays in the cycle count.
TEST(SH2Interrupts, OneCycleSlicesRunOneInstructionEach) {
    struct Step {
        const char* what;
        uint16_t op;
        int cycles;
    };
    const Step steps[] = {
        {"BRA", 0xA000, 2},       {"slot ADD", 0x7001, 1}, {"MUL.L", 0x0127, 2},
        {"MAC.W", 0x434F, 3},     {"TAS.B", 0x431B, 4},   {"LDC R0,SR", 0x400E, 1},
        {"JSR", 0x460B, 2},       {"slot NOP", 0x0009, 1},
    };
    Rig rig;
    SH2& c = rig.at(codeAt);
    prepare(rig, c);
    c.sr = 0xF0;
    std::vector<uint16_t> code;
    for (const Step& s : steps) code.push_back(s.op);
    rig.code(codeAt, code);
    c.r[3] = c.r[4] = base + 0x8000;
    c.r[6] = base + 0x5000;
    c.r[0] = 0xF0;
    uint32_t at = base + codeAt;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(c.pc, at);
        int64_t before = c.totalCycles;
        c.run(1);
        EXPECT_EQ(c.totalCycles - before, s.cycles);
        EXPECT_EQ(c.icount, 1 - s.cycles);
        at += 2;
    }
    EXPECT_EQ(c.pc, base + 0x5000);
}

}  // namespace
