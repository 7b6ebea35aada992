// The SH-2 interpreter on the Saturn test bus: instruction groups with their
// flags and cycles, delayed branches across slices, interrupts and exceptions, SLEEP,
// and both timing profiles where they differ.

#include "cpu/sh2/tests/ProcessorRig.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace sh2test;
using vantile::StateReader;
using vantile::StateWriter;

namespace {

// Rig helpers such as code and long32 take offsets into SDRAM, while registers and PC hold full
// addresses. The same spot is therefore codeAt for the rig and base + codeAt, 0x06001000, for the
// processor.
constexpr uint32_t codeAt = 0x1000;  // SDRAM offset of the code under test
constexpr uint32_t base = 0x06000000;

// One table row: the opcodes are placed at codeAt, a single instruction runs, and cycles is
// compared with what that run returns. setup and check may be empty, and alt selects the
// alternative timing profile.
struct Case {
    const char* name;
    std::vector<uint16_t> code;
    std::function<void(Rig&, SH2&)> setup;
    std::function<void(Rig&, SH2&)> check;
    int cycles;
    bool alt = false;
};

uint32_t T(const SH2& c) { return c.sr & 1; }

// Each row gets a fresh rig, so nothing leaks from one row to the next. SR, the code and the
// vector are in place before setup runs, which lets a row override them, for instance by setting T
// or moving PC. The budget of 1 still lets an instruction finish, so the returned count is its
// full cost.
void runCase(const Case& k) {
    SCOPED_TRACE(k.name);
    Rig rig;
    SH2& c = rig.at(codeAt);
    c.altTimingOn = k.alt;
    c.sr = 0xF0;
    rig.code(codeAt, k.code);
    rig.long32(16, 0x06003000);  // illegal instruction vector
    if (k.setup) k.setup(rig, c);
    EXPECT_EQ(rig.run(c, 1), k.cycles);
    if (k.check) k.check(rig, c);
}

}  // namespace

TEST(SH2Instructions, GroupsSetResultsFlagsAndCycles) {
    using Values = std::vector<std::pair<int, uint32_t>>;
    // The values are captured by copy because the returned function runs long after the arguments
    // are gone. Only T is replaced in SR, so the interrupt mask set by runCase stays at 15.
    auto regs = [](Values v, uint32_t t = 0) {
        return [v, t](Rig&, SH2& c) {
            for (auto [n, x] : v) c.r[n] = x;
            c.sr = (c.sr & ~1u) | t;
        };
    };
    // The default t of -1 means that T is not checked, so a row that cares about the flag must
    // pass 0 or 1.
    auto expect = [](Values v, int t = -1) {
        return [v, t](Rig&, SH2& c) {
            for (auto [n, x] : v) EXPECT_EQ(c.r[n], x) << "R" << n;
            if (t >= 0) {
                EXPECT_EQ(T(c), uint32_t(t));
            }
        };
    };
    // Most two-operand rows use R1 as source and R2 as destination. T is often preset to the
    // opposite of the expected result, so an instruction that leaves it alone fails. ADDC computes
    // 1 + 0xFFFFFFFF + T = 0x100000001, leaving 1 in R2 and the carry in T. CMP/STR compares bytes
    // in the same position: 0x12345678 and 0xAB34CDEF share 0x34 in the second. DIV0S copies the
    // sign of R2 to Q (0x100) and that of R1 to M (0x200), and T is their exclusive or, hence
    // 0x101.
    const Case cases[] = {
        {"ADD", {0x321C}, regs({{1, 5}, {2, 7}}), expect({{2, 12}}), 1},
        {"ADDC carries", {0x321E}, regs({{1, 0xFFFFFFFF}, {2, 1}}, 1), expect({{2, 1}}, 1), 1},
        {"ADDV overflows", {0x321F}, regs({{1, 0x7FFFFFFF}, {2, 1}}), expect({{2, 0x80000000}}, 1), 1},
        {"SUBC borrows", {0x321A}, regs({{1, 0}, {2, 0}}, 1), expect({{2, 0xFFFFFFFF}}, 1), 1},
        {"SUBV overflows", {0x321B}, regs({{1, 1}, {2, 0x80000000}}), expect({{2, 0x7FFFFFFF}}, 1), 1},
        {"NEGC of 0 with T", {0x621A}, regs({{1, 0}}, 1), expect({{2, 0xFFFFFFFF}}, 1), 1},
        {"NEGC of 0 without T", {0x621A}, regs({{1, 0}, {2, 5}}, 0), expect({{2, 0}}, 0), 1},
        {"CMP/STR finds an equal byte", {0x212C}, regs({{1, 0x12345678}, {2, 0xAB34CDEF}}), expect({}, 1), 1},
        {"CMP/STR without one", {0x212C}, regs({{1, 0x12345678}, {2, 0x21436587}}, 1), expect({}, 0), 1},
        {"CMP/GE is signed", {0x3213}, regs({{1, 1}, {2, 0xFFFFFFFF}}, 1), expect({}, 0), 1},
        {"CMP/HI is unsigned", {0x3216}, regs({{1, 1}, {2, 0xFFFFFFFF}}), expect({}, 1), 1},
        {"XTRCT", {0x221D}, regs({{1, 0x11112222}, {2, 0x33334444}}), expect({{2, 0x22223333}}), 1},
        {"MULU.W", {0x212E}, regs({{1, 0xFFFF}, {2, 0x10002}}),
         [](Rig&, SH2& c) { EXPECT_EQ(c.macl, 0x1FFFEu); }, 1},
        {"MULS.W", {0x212F}, regs({{1, 0xFFFF}, {2, 2}}), [](Rig&, SH2& c) { EXPECT_EQ(c.macl, 0xFFFFFFFEu); }, 1},
        {"MUL.L", {0x0217}, regs({{1, 3}, {2, 5}}), [](Rig&, SH2& c) { EXPECT_EQ(c.macl, 15u); }, 2},
        {"DMULS.L", {0x321D}, regs({{1, uint32_t(-2)}, {2, 3}}),
         [](Rig&, SH2& c) {
             // -2 * 3 is -6, which as a 64-bit value is 0xFFFFFFFF in the upper half and
             // 0xFFFFFFFA in the lower.
             EXPECT_EQ(c.mach, 0xFFFFFFFFu);
             EXPECT_EQ(c.macl, 0xFFFFFFFAu);
         },
         2},
        {"DMULU.L", {0x3215}, regs({{1, 0xFFFFFFFF}, {2, 2}}),
         [](Rig&, SH2& c) {
             // Taken as unsigned, 0xFFFFFFFF * 2 is 0x1FFFFFFFE; a signed multiply would give -2
             // and fill MACH with ones.
             EXPECT_EQ(c.mach, 1u);
             EXPECT_EQ(c.macl, 0xFFFFFFFEu);
         },
         2},
        {"SHAR", {0x4221}, regs({{2, 0x80000001}}), expect({{2, 0xC0000000}}, 1), 1},
        {"ROTCL", {0x4224}, regs({{2, 0x80000000}}, 1), expect({{2, 1}}, 1), 1},
        {"ROTCR", {0x4225}, regs({{2, 1}}, 0), expect({{2, 0}}, 1), 1},
        {"SHLR16 keeps T", {0x4229}, regs({{2, 0x12345678}}, 1), expect({{2, 0x1234}}, 1), 1},
        {"DT reaches zero", {0x4210}, regs({{2, 1}}), expect({{2, 0}}, 1), 1},
        {"SWAP.B", {0x6218}, regs({{1, 0x11223344}}), expect({{2, 0x11224433}}), 1},
        {"SWAP.W", {0x6219}, regs({{1, 0x11223344}}), expect({{2, 0x33441122}}), 1},
        {"EXTS.B", {0x621E}, regs({{1, 0x80}}), expect({{2, 0xFFFFFF80}}), 1},
        {"EXTU.W", {0x621D}, regs({{1, 0xFFFF8000}}), expect({{2, 0x8000}}), 1},
        {"DIV0S", {0x2217}, regs({{1, 1}, {2, 0x80000000}}),
         [](Rig&, SH2& c) { EXPECT_EQ(c.sr & 0x301, 0x101u); }, 1},
        {"DIV0U", {0x0019}, [](Rig&, SH2& c) { c.sr |= 0x301; }, [](Rig&, SH2& c) { EXPECT_EQ(c.sr & 0x301, 0u); }, 1},
        {"0x0048 runs as CLRT", {0x0048}, regs({}, 1), expect({}, 0), 1},
        {"MOV.B @R3+,R3 does not increment", {0x6334},
         [](Rig& rig, SH2& c) {
             // Memory is big-endian, so the word 0x8000 puts the byte 0x80 at the address in R3.
             // The loaded value, sign-extended, must win over the post-increment of the same
             // register.
             rig.code(0x2000, {0x8000});
             c.r[3] = base + 0x2000;
         },
         expect({{3, 0xFFFFFF80}}), 1},
        {"MOV.L R5,@-R5 stores the old R5", {0x2556}, regs({{5, base + 0x2008}}),
         [](Rig& rig, SH2& c) {
             // The decrement reaches R5, but the stored long is the value from before it.
             EXPECT_EQ(c.r[5], base + 0x2004);
             EXPECT_EQ(rig.sdram32(0x2004), base + 0x2008);
         },
         1},
        {"MOV.L @(4,PC),R0 at address 2 mod 4", {0x0009, 0xD004},
         [](Rig& rig, SH2& c) {
             // Starting on the second opcode puts PC at 2 mod 4. The load address is (0x1002 + 4)
             // rounded down to 0x1004, plus 4 * 4, which gives offset 0x1014. Without the rounding
             // it would be 0x1016.
             c.pc = base + codeAt + 2;
             rig.long32(codeAt + 0x14, 0xCAFEF00D);
         },
         expect({{0, 0xCAFEF00D}}), 1},
        {"MOVA", {0xC701}, nullptr, expect({{0, base + codeAt + 8}}), 1},
        {"TAS.B on 0", {0x421B},
         [](Rig& rig, SH2& c) {
             rig.code(0x2000, {0x0000});
             c.r[2] = base + 0x2000;
         },
         [](Rig& rig, SH2& c) {
             EXPECT_EQ(T(c), 1u);
             // TAS.B sets bit 7 of the byte whatever it held; T reports whether the byte was zero
             // before.
             EXPECT_EQ(rig.sdram[0x2000], 0x80);
         },
         4},
        {"TAS.B on 0x80", {0x421B},
         [](Rig& rig, SH2& c) {
             rig.code(0x2000, {0x8000});
             c.r[2] = base + 0x2000;
             // T starts at 1 so that the check sees the instruction clear it.
             c.sr |= 1;
         },
         [](Rig& rig, SH2& c) {
             EXPECT_EQ(T(c), 0u);
             EXPECT_EQ(rig.sdram[0x2000], 0x80);
         },
         4},
        {"BT to itself, taken", {0x89FE}, regs({}, 1), [](Rig&, SH2& c) { EXPECT_EQ(c.pc, base + codeAt); }, 3},
        {"BT/S not taken", {0x8DFE}, regs({}, 0),
         [](Rig&, SH2& c) {
             // An untaken BT/S has no delay slot: PC simply moves to the next instruction and no
             // branch stays pending.
             EXPECT_EQ(c.pc, base + codeAt + 2);
             EXPECT_FALSE(c.delayPending);
         },
         1},
        {"STC.L SR,@-R2", {0x4203}, regs({{2, base + 0x2000}}), [](Rig& rig, SH2&) { EXPECT_EQ(rig.sdram32(0x1FFC), 0xF0u); },
         2},
        {"LDC.L @R1+,SR keeps 0x3F3", {0x4107},
         [](Rig& rig, SH2& c) {
             // All ones in memory show which SR bits are writable: 0x3F3 holds M, Q, the four mask
             // bits, S and T.
             rig.long32(0x2000, 0xFFFFFFFF);
             c.r[1] = base + 0x2000;
         },
         [](Rig&, SH2& c) {
             EXPECT_EQ(c.sr, 0x3F3u);
             EXPECT_EQ(c.r[1], base + 0x2004);
         },
         3},
        {"TRAPA #0x20", {0xC320},
         [](Rig& rig, SH2&) { rig.long32(0x80, 0x06005000); },
         [](Rig& rig, SH2& c) {
             // The vector is read from 0x20 * 4 = 0x80. SR is pushed first and the return address
             // below it; that address is the instruction after TRAPA, so RTE does not trap again.
             EXPECT_EQ(c.pc, 0x06005000u);
             EXPECT_EQ(rig.sdram32(0x3FFFC), 0xF0u);
             EXPECT_EQ(rig.sdram32(0x3FFF8), base + codeAt + 2);
         },
         8},
        {"JMP standard", {0x412B}, regs({{1, base + 0x2000}}), nullptr, 2},
        {"JMP alternative", {0x412B}, regs({{1, base + 0x2000}}), nullptr, 1, true},
        {"OR #imm standard", {0xCB01}, nullptr, nullptr, 1},
        {"OR #imm alternative", {0xCB01}, nullptr, nullptr, 3, true},
        {"OR.B standard", {0xCF01}, regs({{0, 0x2000}}), nullptr, 3},
        {"OR.B alternative", {0xCF01}, regs({{0, 0x2000}}), nullptr, 1, true},
    };
    for (const Case& k : cases) {
        // These rows address memory through GBR, which regs cannot set, so setup and check are
        // replaced here while opcode, cycles and profile come from the row. Rows are picked by
        // name: renaming one so that it lacks "OR.B" drops this handling.
        if (std::string(k.name).find("OR.B") != std::string::npos) {
            Case withGBR = k;
            withGBR.setup = [](Rig&, SH2& c) {
                c.gbr = base;
                c.r[0] = 0x2000;
            };
            withGBR.check = [](Rig& rig, SH2&) { EXPECT_EQ(rig.sdram[0x2000], 0x01); };
            runCase(withGBR);
            continue;
        }
        runCase(k);
    }
}

TEST(SH2Instructions, IllegalOpcodesTakeVector4WithTheirOwnAddress) {
    // One or more undefined patterns from each of groups 0, 2, 3, 4, 8 and F.
    for (uint16_t op : {0x0000, 0x0001, 0xFFFF, 0x2003, 0x3211, 0x8200, 0x403C}) {
        SCOPED_TRACE(op);
        Rig rig;
        SH2& c = rig.at(codeAt);
        c.sr = 0x0F0;
        rig.code(codeAt, {op});
        rig.long32(16, 0x26003000);  // masked to 0x06003000
        EXPECT_EQ(rig.run(c, 1), 6);
        EXPECT_EQ(c.pc, 0x06003000u);
        EXPECT_EQ(c.r[15], 0x06040000u - 8);
        EXPECT_EQ(rig.sdram32(0x3FFFC), 0xF0u);
        // Unlike TRAPA, the saved PC is the address of the offending opcode itself, not the one
        // after it.
        EXPECT_EQ(rig.sdram32(0x3FFF8), base + codeAt);
    }
    // Fetching from the on-chip registers (or the cache control areas) yields opcode 0.
    for (uint32_t pc : {0xFFFFFE00u, 0x60000000u}) {
        Rig rig;
        SH2& c = rig.at(codeAt);
        rig.long32(16, 0x06003000);
        c.pc = pc;
        EXPECT_EQ(rig.run(c, 1), 6);
        // The PC is pushed unmasked, even though the handler address read from the vector is
        // masked.
        EXPECT_EQ(rig.sdram32(0x3FFF8), pc);
    }
}

// Every opcode of the groups that hold undefined patterns: exactly the undefined ones
// take vector 4 in 6 cycles; groups 0 and 4 look only at bits 5-0 besides the group.
TEST(SH2Instructions, UndefinedPatternsAcrossWholeGroups) {
    // An independent list of the undefined encodings, against which the decoder is compared. For
    // groups 0 and 4 bits 11-6 are ignored, so 0x0048 counts as 0x08 and is defined.
    auto undefined = [](uint16_t op) {
        const unsigned low6 = op & 0x3F, low4 = op & 15, mid = (op >> 8) & 15;
        switch (op >> 12) {
        case 0x0:
            return low6 == 0x00 || low6 == 0x01 || low6 == 0x10 || low6 == 0x11 || low6 == 0x13 || low6 == 0x20 ||
                   low6 == 0x21 || (low6 >= 0x30 && low6 <= 0x33) || (low6 >= 0x38 && low6 <= 0x3B);
        case 0x2: return low4 == 3;
        case 0x3: return low4 == 1 || low4 == 9;
        case 0x4:
            return low6 == 0x0C || low6 == 0x0D || low6 == 0x14 || low6 == 0x1C || low6 == 0x1D || low6 == 0x2C ||
                   low6 == 0x2D || (low6 >= 0x30 && low6 <= 0x3E);
        case 0x8: return mid == 2 || mid == 3 || mid == 6 || mid == 7 || mid == 0xA || mid == 0xC || mid == 0xE;
        default: return true;  // group F
        }
    };
    // One rig serves all the opcodes, so the loop must undo what the previous opcode may have
    // changed in the processor before it runs the next one.
    Rig rig;
    SH2& c = rig.cpu();
    rig.long32(16, 0x06003000);
    int checked = 0;
    for (uint32_t group : {0x0u, 0x2u, 0x3u, 0x4u, 0x8u, 0xFu}) {
        for (uint32_t low = 0; low < 0x1000; ++low) {
            const uint16_t op = uint16_t(group << 12 | low);
            c.r = {};
            // The exception pushes two longs, so R15 has to point at usable memory each time.
            c.r[15] = 0x06040000;
            // Group 4 contains LDC to VBR, which would otherwise move the vector table away from
            // the entry written above.
            c.vbr = 0x06000000;
            c.sr = 0xF0;
            c.pr = 0;
            // A branch opcode leaves its slot pending after a one-instruction run. If that were
            // not cleared, the next opcode would execute as the slot.
            c.delay = 0;
            c.delayPending = false;
            c.testIRQ = false;
            // Group 0 contains SLEEP, whose state must not carry over to the next opcode.
            c.sleepMode = 0;
            c.pc = base + codeAt;
            rig.code(codeAt, {op, 0x0009});
            const int64_t cycles = rig.run(c, 1);
            const bool tookVector4 = c.pc == 0x06003000u;
            // ASSERT stops at the first mismatch, printed in hex, rather than reporting thousands
            // of opcodes.
            ASSERT_EQ(tookVector4, undefined(op)) << std::hex << op;
            if (tookVector4) {
                ASSERT_EQ(cycles, 6) << std::hex << op;
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 6 * 4096);
}

// BSR in the slot of BRA: its P is BRA's target, so PR and the new target count from
// there; the instruction at BRA's target runs as BSR's slot.
TEST(SH2Instructions, BranchInADelaySlot) {
    Rig rig;
    SH2& c = rig.at(codeAt);
    // BRA goes to 0x1004 + 2 * 0x10 = 0x1024. BSR then sets PR to 0x1024 + 2 = 0x1026 and aims at
    // 0x1026 + 2 * 8 = 0x1036.
    rig.code(codeAt, {0xA010, 0xB008});  // BRA to +0x24; BSR in its slot
    rig.code(codeAt + 0x24, {0x7501});   // ADD #1,R5: the slot of BSR
    rig.code(codeAt + 0x36, {0x7502});   // ADD #2,R5: BSR's target
    // The four steps are BRA, BSR, the ADD at 0x1024 and the ADD at 0x1036, so R5 ends at 1 + 2.
    for (int i = 0; i < 4; ++i) rig.run(c, 1);
    EXPECT_EQ(c.r[5], 3u);
    EXPECT_EQ(c.pr, base + codeAt + 0x26);
    EXPECT_EQ(c.pc, base + codeAt + 0x38);
}

TEST(SH2Instructions, MultiplyAccumulateSaturation) {
    // mach and macl are the accumulator before the step, a and b the operands in memory, and wantH
    // and wantL the accumulator afterwards.
    struct M {
        const char* name;
        bool word, alt;
        uint32_t mach, macl, a, b;
        uint32_t wantH, wantL;
    };
    // With S set, MAC.L clamps to 48 bits: 0x00007FFFFFFFFFFF + 1 stays there, while adding -1
    // gives ...FFFE. MAC.W clamps MACL to 32 bits, and on overflow the standard profile sets MACH
    // to 1 while the alternative leaves it at 0. Without overflow MACH is untouched: 10 + (-1 * 3)
    // = 7 with MACH still 5.
    const M cases[] = {
        {"MAC.L saturates at the top", false, false, 0x00007FFF, 0xFFFFFFFF, 1, 1, 0x00007FFF, 0xFFFFFFFF},
        {"MAC.L in range", false, false, 0x00007FFF, 0xFFFFFFFF, uint32_t(-1), 1, 0x00007FFF, 0xFFFFFFFE},
        {"MAC.L operand signs pick the bound", false, false, 0xFFFF8000, 0, 1, uint32_t(-1), 0xFFFF8000, 0},
        {"MAC.L alternative clamps MACH", false, true, 0x00007FFF, 0xFFFFFFFF, 1, 1, 0x00007FFF, 0xFFFFFFFF},
        {"MAC.W saturates and marks MACH", true, false, 0, 0x7FFFFFFF, 1, 1, 1, 0x7FFFFFFF},
        {"MAC.W negative bound", true, false, 0, 0x80000000, 0xFFFF, 1, 1, 0x80000000},
        {"MAC.W alternative leaves MACH", true, true, 0, 0x7FFFFFFF, 1, 1, 0, 0x7FFFFFFF},
        {"MAC.W in range", true, false, 5, 10, 0xFFFF, 3, 5, 7},
    };
    for (const M& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig;
        SH2& c = rig.at(codeAt);
        c.altTimingOn = k.alt;
        c.sr = 0xF2;  // S set
        c.mach = k.mach;
        c.macl = k.macl;
        if (k.word) {
            rig.code(0x2000, {uint16_t(k.a), uint16_t(k.b)});
            rig.code(codeAt, {0x421F});  // MAC.W @R1+,@R2+
        } else {
            rig.long32(0x2000, k.a);
            rig.long32(0x2004, k.b);
            rig.code(codeAt, {0x021F});  // MAC.L @R1+,@R2+
        }
        c.r[2] = base + 0x2000;
        // R2 points at a and R1 at b, which follows it at a distance of one operand: 2 bytes for
        // MAC.W, 4 for MAC.L.
        c.r[1] = base + 0x2000 + (k.word ? 2 : 4);
        EXPECT_EQ(rig.run(c, 1), 3);
        EXPECT_EQ(c.mach, k.wantH);
        EXPECT_EQ(c.macl, k.wantL);
    }
}

namespace {
// Runs from codeAt until pc reaches `end` (at most 1000 instructions).
void runTo(Rig& rig, SH2& c, uint32_t end) {
    for (int i = 0; i < 1000 && c.pc != end; ++i) rig.run(c, 1);
    ASSERT_EQ(c.pc, end);
}
}  // namespace

TEST(SH2Instructions, DivisionStepsMatchIntegerDivision) {
    // Unsigned 32 / 16 (the divisor in the upper half): DIV0U, DIV1 x16, ROTCL, EXTU.W.
    std::vector<uint16_t> u = {0x4028, 0x0019};
    for (int i = 0; i < 16; ++i) u.push_back(0x3104);
    u.insert(u.end(), {0x4124, 0x611D});
    // The quotient must fit in 16 bits, which requires the upper half of the dividend to be below
    // the divisor. 0xFFFE0001 / 0xFFFF is at the edge: 0xFFFE < 0xFFFF, and the quotient is
    // 0xFFFF.
    const std::pair<uint32_t, uint32_t> unsignedCases[] = {
        {100, 7}, {0xFFFE0001, 0xFFFF}, {12345678, 1000}, {0, 3}, {65535, 1}, {0x7FFF0000, 0x8000}, {99, 100}};
    for (auto [dividend, divisor] : unsignedCases) {
        SCOPED_TRACE(std::to_string(dividend) + "/" + std::to_string(divisor));
        Rig rig;
        SH2& c = rig.at(codeAt);
        rig.code(codeAt, u);
        c.r[0] = divisor;
        c.r[1] = dividend;
        runTo(rig, c, base + codeAt + uint32_t(u.size()) * 2);
        EXPECT_EQ(c.r[1], dividend / divisor);
    }
    // Signed 16 / 16: the manual's sequence with DIV0S and the sign corrections.
    std::vector<uint16_t> s = {0x4128, 0x622F, 0x200A, 0x6323, 0x4324, 0x320A, 0x2217};
    for (int i = 0; i < 16; ++i) s.push_back(0x3214);
    s.insert(s.end(), {0x622F, 0x4224, 0x320E, 0x622F});
    const std::pair<int32_t, int32_t> signedCases[] = {{100, 7}, {-100, 7}, {100, -7}, {-100, -7}, {32767, 1},
                                                       {-32768, 2}, {5, 9}, {-5, 9}, {0, -3}};
    for (auto [dividend, divisor] : signedCases) {
        SCOPED_TRACE(std::to_string(dividend) + "/" + std::to_string(divisor));
        Rig rig;
        SH2& c = rig.at(codeAt);
        rig.code(codeAt, s);
        c.r[1] = uint32_t(divisor);
        c.r[2] = uint32_t(dividend);
        runTo(rig, c, base + codeAt + uint32_t(s.size()) * 2);
        // C++ division truncates toward zero, as the sequence does: -100 / 7 is -14 in both.
        EXPECT_EQ(int32_t(c.r[2]), dividend / divisor);
    }
}

TEST(SH2DelayedBranches, SlotRunsAcrossSlicesBeforeAnInterrupt) {
    Rig rig;
    SH2& c = rig.at(codeAt);
    c.sr = 0;
    // BRA +4 (to codeAt+8); slot ADD #1,R5; ...; target: ADD #2,R6
    rig.code(codeAt, {0xA002, 0x7501, 0x0009, 0x0009, 0x7602});
    rig.long32(71 * 4, 0x06003000);
    EXPECT_EQ(rig.run(c, 1), 2);  // the branch alone ends the slice
    EXPECT_TRUE(c.delayPending);
    c.setIRQ(14, true);  // raised between the branch and its slot: waits
    // setIRQ can enter a handler at once, so an unchanged PC here proves that the pending slot
    // holds the interrupt back.
    EXPECT_EQ(c.pc, base + codeAt + 2);
    // This one call runs the slot and then takes the interrupt, before the target's ADD.
    rig.run(c, 1);
    EXPECT_EQ(c.r[5], 1u);
    EXPECT_EQ(c.pc, 0x06003000u);
    // Had the slot's address been saved instead, RTE would resume there and the branch would be
    // lost.
    EXPECT_EQ(rig.sdram32(0x3FFF8), base + codeAt + 8);  // the interrupted PC is the target
}

TEST(SH2DelayedBranches, SlotUsesTheTargetAndBranchesInSlotsChain) {
    {
        // MOV.L @(0,PC),R0 in the slot of BRA reads relative to the branch target.
        Rig rig;
        SH2& c = rig.at(codeAt);
        // In the slot PC counts as target + 2, rounded down to 0x1020, so a displacement of 1
        // reads offset 0x1024.
        rig.code(codeAt, {0xA00E, 0xD001});  // target codeAt + 0x20
        rig.long32(codeAt + 0x24, 0x12345678);
        // A decoy at the address the load would use if it counted from its own position: 0x1004 +
        // 4 = 0x1008.
        rig.long32(codeAt + 0x8, 0xDEADBEEF);
        rig.run(c, 1);
        rig.run(c, 1);
        EXPECT_EQ(c.r[0], 0x12345678u);
    }
    {
        // BSR in the slot of BRA: PR and the new target come from the first target.
        Rig rig;
        SH2& c = rig.at(codeAt);
        rig.code(codeAt, {0xA00E, 0xB010});  // BRA codeAt+0x20; BSR (from 0x20: +0x22+0x20)
        rig.code(codeAt + 0x20, {0x7301});   // runs as the BSR's slot
        rig.run(c, 1);
        rig.run(c, 1);
        EXPECT_EQ(c.pr, base + codeAt + 0x22);
        rig.run(c, 1);
        EXPECT_EQ(c.r[3], 1u);
        EXPECT_EQ(c.pc, base + codeAt + 0x22 + 0x20);
    }
    {
        // A jump to address 0 is taken like any other.
        Rig rig;
        SH2& c = rig.at(codeAt);
        rig.code(codeAt, {0x412B, 0x0009});
        // A target of 0 must not be mistaken for "no branch pending".
        c.r[1] = 0;
        rig.run(c, 1);
        rig.run(c, 1);
        EXPECT_EQ(c.pc, 0u);
    }
    {
        // RTE in a one-cycle slice charges its four cycles.
        Rig rig;
        SH2& c = rig.at(codeAt);
        rig.code(codeAt, {0x002B, 0x0009});
        c.r[15] = base + 0x2000;
        // RTE pops PC first and SR from the long above it, the reverse of the order in which an
        // exception pushes them.
        rig.long32(0x2000, base + 0x3000);
        rig.long32(0x2004, 0xF0);
        EXPECT_EQ(rig.run(c, 1), 4);
        EXPECT_EQ(rig.run(c, 1), 1);
        EXPECT_EQ(c.pc, base + 0x3000);
    }
}

TEST(SH2Interrupts, MaskFrameVectorsAndNMI) {
    Rig rig;
    SH2& c = rig.at(codeAt);
    rig.code(codeAt, {0x410E, 0x0009});  // LDC R1,SR
    rig.long32(70 * 4, 0x26003000);      // level 12/13: masked to SDRAM
    rig.long32(11 * 4, 0x06004000);      // NMI
    // A request needs a level above the mask, so level 12 stays pending against mask 12.
    c.sr = 0xC0;                          // mask 12
    c.setIRQ(12, true);
    EXPECT_EQ(c.pc, base + codeAt) << "a level equal to the mask is refused";
    c.setIRQ(12, true);  // raising it again changes nothing
    c.r[1] = 0x001;      // lowers the mask, keeps T
    // The pending request is taken in the same call, right after LDC lowers the mask. The NOP does
    // not run, and its address is the one saved.
    rig.run(c, 1);
    EXPECT_EQ(c.pc, 0x06003000u);
    // Entry raises the mask to the accepted level, while the saved SR holds the value LDC had just
    // written.
    EXPECT_EQ((c.sr >> 4) & 15, 12u);
    EXPECT_EQ(c.r[15], 0x06040000u - 8);
    EXPECT_EQ(rig.sdram32(0x3FFFC), 0x001u);
    EXPECT_EQ(rig.sdram32(0x3FFF8), base + codeAt + 2);
    EXPECT_EQ(c.vectorsTaken[70], 1);
    // The NMI is an edge, whatever the mask.
    c.setIRQ(16, true);
    // The NMI is entered from setIRQ itself, with no run in between. Its level of 16 does not fit
    // the four mask bits, so the mask becomes 15.
    EXPECT_EQ(c.pc, 0x06004000u);
    EXPECT_EQ((c.sr >> 4) & 15, 15u);
    // The line was never lowered, so this is no new edge and the count stays at 1.
    c.setIRQ(16, true);
    EXPECT_EQ(c.vectorsTaken[11], 1);
}

TEST(SH2Interrupts, SleepSpinsUntilAnAcceptedInterrupt) {
    for (bool alt : {false, true}) {
        SCOPED_TRACE(alt);
        Rig rig;
        SH2& c = rig.at(codeAt);
        c.altTimingOn = alt;
        rig.code(codeAt, {0x001B, 0x7501});  // SLEEP; ADD #1,R5
        rig.code(0x3000, {0x002B, 0x0009});  // handler: RTE; NOP
        rig.long32(71 * 4, base + 0x3000);
        c.sr = 0xF0;
        // While asleep, each run executes SLEEP again for 3 cycles and leaves PC on it.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.run(c, 1), 3);
        EXPECT_EQ(c.sleeps, 3);
        EXPECT_EQ(c.pc, base + codeAt);
        c.sr = 0;
        c.setIRQ(14, true);
        // The interrupt was already taken when the line rose. Lowering it keeps the handler from
        // being entered again once RTE restores a mask of 0.
        c.setIRQ(14, false);
        // The standard profile saves the address after SLEEP. The alternative saves SLEEP's own,
        // so after the return it executes once more, and only then does the ADD follow.
        EXPECT_EQ(rig.sdram32(0x3FFF8), base + codeAt + (alt ? 0 : 2));
        rig.run(c, 1);  // RTE
        rig.run(c, 1);  // slot
        if (alt) {
            EXPECT_EQ(rig.run(c, 1), 3);  // SLEEP completes
        }
        rig.run(c, 1);
        EXPECT_EQ(c.r[5], 1u);
        EXPECT_EQ(c.sleepMode, 0);
    }
}

TEST(SH2State, RecordRoundTripsMidBranchAndRefusesBadValues) {
    Rig rig;
    SH2& c = rig.at(codeAt);
    rig.code(codeAt, {0xA002, 0x7501, 0x0009, 0x0009, 0x7602});
    rig.run(c, 1);  // saved between a branch and its slot
    ASSERT_TRUE(c.delayPending);
    StateWriter w;
    c.saveState(w);
    ASSERT_EQ(w.data.size(), size_t(SH2::recordSize));
    Rig other;
    // The second processor starts at another address, so it can only continue correctly if PC and
    // the pending branch come from the record.
    SH2& d = other.at(0);
    StateReader r(w.data);
    d.loadState(r);
    ASSERT_TRUE(r.ok());
    StateWriter again;
    d.saveState(again);
    // Saving again and comparing bytes covers the whole record without naming its fields.
    EXPECT_EQ(again.data, w.data);
    // The second rig has its own SDRAM, so the program has to be placed there too.
    other.code(codeAt, {0xA002, 0x7501, 0x0009, 0x0009, 0x7602});
    other.run(d, 1);
    other.run(d, 1);
    EXPECT_EQ(d.r[5], 1u);
    EXPECT_EQ(d.r[6], 2u) << "the slot, then the target";
    // A record with a sleep state of 3 is refused and changes nothing.
    auto bad = w.data;
    bad[136] = 3;
    // By now this processor has run past the saved point, so even a partly applied record would
    // show as a difference.
    StateWriter before;
    d.saveState(before);
    StateReader rb(bad);
    d.loadState(rb);
    EXPECT_TRUE(rb.failed());
    StateWriter after;
    d.saveState(after);
    EXPECT_EQ(after.data, before.data);
}
