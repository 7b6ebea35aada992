// One row per instruction class and edge case, in ARM and Thumb state, each with its
// cycle count on the flat bus (N = 2, S = 1; the step's own prefetch is one S).

#include "cpu/arm7tdmi/tests/ARM7TDMITestBus.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace vantile::arm7tdmi::testing {
namespace {

using Regs = std::vector<std::pair<int, uint32_t>>;
using Words = std::vector<std::pair<uint32_t, uint32_t>>;

// Mode number 0x1F with the interrupt mask bits clear; THUMB is the same value plus the T bit,
// 0x20. The table rows use them both as a starting CPSR and as the expected one.
constexpr uint32_t SYS = 0x1F, THUMB = 0x3F;
// Bit positions inside a four-bit NZCV group, not inside the CPSR. They need flags() to reach bits
// 31-28.
constexpr uint32_t N = 8, Z = 4, C = 2, V = 1;
// Builds a whole CPSR from a flag group and a low part. flags(N | C) is 0xA << 28 | 0x1F =
// 0xA000001F, and flags(Z, THUMB) is 0x4000003F. The argument is unsigned, so shifting N into bit
// 31 is well defined.
constexpr uint32_t flags(uint32_t nzcv, uint32_t low = SYS) { return nzcv << 28 | low; }

// Filled by position in the tables, so a new field belongs at the end with a default, or the
// existing rows shift their meaning. The members with initializers may be left out of a row;
// reaching a later one means spelling out those before it, which is why some rows carry an empty
// {} and a 0.
struct Case {
    const char* name;
    // Only chooses how the code is laid out in memory. The CPU takes its state from the T bit of
    // cpsrIn, so the two have to agree in a row.
    bool thumb;
    // Placed one after another from base, 4 bytes apart in ARM rows and 2 in Thumb rows. Literal
    // data may follow the instruction: the Thumb row loading 0x12345678 stores it as the halfwords
    // 0x5678, 0x1234, low half first.
    std::vector<uint32_t> code;
    // Written in the mode that cpsrIn selects, so r13 and r14 mean that mode's banked copies.
    Regs in;
    uint32_t cpsrIn;
    // Registers not listed are not compared. An expected r15 is the pipeline's value, two
    // instructions ahead of the next one to run: after one plain ARM instruction at 0x1000 it is
    // 0x1004 + 8 = 0x100C, after one Thumb instruction 0x1002 + 4 = 0x1006. After a branch it is
    // the target + 8 or + 4.
    Regs out;
    // 64 bits wide so that a CPSR with N set, such as 0x8000001F, stays positive and cannot be
    // confused with the -1 marker.
    int64_t cpsrOut;  // -1: not checked
    // The total over all of the row's steps, without the initial pipeline fill.
    int cycles;
    // Compared as whole words, so a byte or halfword store also proves that its neighbours kept
    // their data: STRB of 0xFF to 0x2004 must leave 0x556677FF.
    Words memOut = {};
    // Goes to the SPSR of the mode in cpsrIn. It matters to the rows that read it, or that return
    // through it.
    uint32_t spsrIn = 0;
    // More than one when the effect shows only in a following instruction, such as the second half
    // of a BL or the register read after an LDM with the S bit.
    int steps = 1;
    // A base of 0x1002 puts a Thumb instruction on an address that is not a multiple of 4, which
    // shows whether pc-relative forms clear bit 1 of pc.
    uint32_t base = 0x1000;
};

// Data every row can read: 0x2000.. and two branch targets.
void fillData(FlatBus& bus) {
    // The first four words have distinct bytes, so a wrong lane, rotation or sign extension gives
    // a visibly different result: the byte at 0x2001 is 0x33, and the word read there is
    // 0x11223344 rotated right by 8, 0x44112233. The words at 0x2010, 0x2014 and 0x2018 are loaded
    // into r15; 0x3001 has bit 0 set to show that such a load does not change state by it.
    const uint32_t words[] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00, 0x3000, 0x4000, 0x3001};
    // The bound is the length of the array above and has to follow it when a word is added.
    // Changing an existing word alters the expected results of the rows that load it.
    for (uint32_t i = 0; i < 7; ++i) bus.poke32(0x2000 + 4 * i, words[i]);
}

// Runs one row on its own bus and CPU, so nothing carries over from the row before. The setup
// order matters: memory first, then CPSR, SPSR and registers, then the pipeline fill, and the
// cycle counter last. The checks are EXPECTs, so one failing row reports all its differences and
// the rows after it still run.
void runCase(const Case& c) {
    // Adds the row's name to each failure below; without it a failure would point only at this
    // shared function.
    SCOPED_TRACE(c.name);
    FlatBus bus;
    fillData(bus);
    uint32_t a = c.base;
    for (uint32_t w : c.code) {
        if (c.thumb) {  // halfwords
            bus.poke16(a, w);
            a += 2;
        } else {
            bus.poke32(a, w);
            a += 4;
        }
    }
    ARM7TDMI cpu(bus);
    // Has to come before the SPSR and the registers, since the mode decides which bank they land
    // in, and before the refill, since the T bit decides whether words or halfwords are fetched.
    // In the IRQ row of MOVS pc, lr the value 0x3001 must reach IRQ's own r14.
    cpu.setCPSR(c.cpsrIn);
    cpu.setSPSR(c.spsrIn);
    for (auto [reg, v] : c.in) cpu.r[reg] = v;
    // Fills the pipeline from the code just written, so it must follow the pokes: an instruction
    // already fetched would not see a later change in memory. It also sets r15, which is why rows
    // do not list it as an input.
    cpu.refill(c.base);
    // Drops the cost of the fetches done by the refill, so the count covers the steps alone.
    bus.cycles = 0;
    for (int i = 0; i < c.steps; ++i) cpu.step();
    // Reads the registers of the mode the last step ended in. For a SWI or an undefined
    // instruction the expected r14 is therefore the return address in the new mode's bank, not the
    // caller's r14.
    for (auto [reg, v] : c.out) EXPECT_EQ(cpu.r[reg], v) << "r" << reg;
    if (c.cpsrOut >= 0) {
        // The whole register is compared, so a row also checks that the mode, T and mask bits and
        // the flags it does not mention are right.
        EXPECT_EQ(cpu.cpsr(), static_cast<uint32_t>(c.cpsrOut)) << std::hex;
    }
    for (auto [addr, v] : c.memOut) EXPECT_EQ(bus.peek32(addr), v) << std::hex << "at " << addr;
    // Typical sums: a load is prefetch 1 + N 2 + internal 1 = 4, a store 1 + 2 = 3, a taken branch
    // 1 + N 2 + S 1 = 4. Loading r15 adds the 3 of the new fetches to the load, 7 in all. Two
    // registers by LDM take 1 + 2 + 1 + 1 = 5, by STM 1 + 2 + 1 = 4.
    EXPECT_EQ(bus.cycles, c.cycles);
}

// The rows cover data processing, shifts, transfers, multiplies, branches, status register moves
// and exceptions. Where a flag is meant to survive, the row starts with it set: MVNS with an
// unrotated immediate starts with C and must end with N and C. A row that starts with a flag clear
// cannot tell "kept" from "cleared".
TEST(ARM7TDMIArm, InstructionTable) {
    const uint32_t IRQ = 0x92, SVC = 0xD3;
    // Some results traced. LDRH writing back to pc: pc reads 0x1008, plus 4 is 0x100C, a word
    // further is 0x1010, and r15 ends 8 ahead at 0x1018. An empty LDM list loads only r15, from
    // 0x2010, and moves the base by 0x40 to 0x2050. SWI enters at vector 0x08, undefined at 0x04,
    // so r15 reads 0x10 and 0x0C. The MLA after LDM^ adds 4 | 0x99AABBCC to 1 x 2, since only its
    // accumulator sees both banks.
    const Case cases[] = {
        {"MOVS rotated immediate sets C", false, {0xE3B004FF}, {}, SYS, {{0, 0xFF000000}}, flags(N | C), 1},
        {"ADDS signed overflow", false, {0xE0910002}, {{1, 0x7FFFFFFF}, {2, 1}}, SYS, {{0, 0x80000000}}, flags(N | V), 1},
        {"SUBS borrow clears C", false, {0xE0510002}, {{1, 1}, {2, 2}}, SYS, {{0, 0xFFFFFFFF}}, flags(N), 1},
        {"SUBS equal sets Z and C", false, {0xE0510002}, {{1, 5}, {2, 5}}, SYS, {{0, 0}}, flags(Z | C), 1},
        {"ADCS carry in and out", false, {0xE0B10002}, {{1, 0xFFFFFFFF}, {2, 0}}, flags(C), {{0, 0}}, flags(Z | C), 1},
        {"SBCS borrow in", false, {0xE0D10002}, {{1, 5}, {2, 2}}, SYS, {{0, 2}}, flags(C), 1},
        {"RSCS", false, {0xE0F10002}, {{1, 2}, {2, 5}}, flags(C), {{0, 3}}, flags(C), 1},
        {"MVNS immediate keeps C", false, {0xE3F00000}, {}, flags(C), {{0, 0xFFFFFFFF}}, flags(N | C), 1},
        {"BICS", false, {0xE3D1000F}, {{1, 0xFF}}, SYS, {{0, 0xF0}}, flags(0), 1},
        {"TEQ", false, {0xE1300001}, {{0, 7}, {1, 7}}, SYS, {}, flags(Z), 1},
        {"LSR #0 means 32", false, {0xE1B00021}, {{1, 0x80000001}}, SYS, {{0, 0}}, flags(Z | C), 1},
        {"RRX", false, {0xE1B00061}, {{1, 3}}, flags(C), {{0, 0x80000001}}, flags(N | C), 1},
        {"LSL by register 32", false, {0xE1B00211}, {{1, 1}, {2, 32}}, SYS, {{0, 0}}, flags(Z | C), 2},
        {"LSL by register 33", false, {0xE1B00211}, {{1, 1}, {2, 33}}, flags(C), {{0, 0}}, flags(Z), 2},
        {"LSL by register 0x100 keeps C", false, {0xE1B00211}, {{1, 5}, {2, 0x100}}, flags(C), {{0, 5}}, flags(C), 2},
        {"ROR by register 32", false, {0xE1B00271}, {{1, 0x80000002}, {2, 32}}, SYS, {{0, 0x80000002}}, flags(N | C), 2},
        {"PC with register shift reads +12", false, {0xE08F0211}, {{1, 0}, {2, 0}}, SYS, {{0, 0x100C}}, SYS, 2},
        {"Failed condition costs the fetch", false, {0x00910002}, {{0, 9}}, SYS, {{0, 9}, {15, 0x100C}}, SYS, 1},
        {"LDR unaligned rotates", false, {0xE5910000}, {{1, 0x2001}}, SYS, {{0, 0x44112233}}, SYS, 4},
        {"LDRH odd address rotates", false, {0xE1D100B0}, {{1, 0x2001}}, SYS, {{0, 0x44000033}}, SYS, 4},
        {"LDRSH odd address loads a signed byte", false, {0xE1D100F0}, {{1, 0x2009}}, SYS, {{0, 0xFFFFFFBB}}, SYS, 4},
        {"LDRSB negative offset", false, {0xE15100D1}, {{1, 0x2009}}, SYS, {{0, 0xFFFFFFCC}}, SYS, 4},
        {"LDR pre-index write-back", false, {0xE5B10004}, {{1, 0x2000}}, SYS, {{0, 0x55667788}, {1, 0x2004}}, SYS, 4},
        {"LDR post-index", false, {0xE4110004}, {{1, 0x2004}}, SYS, {{0, 0x55667788}, {1, 0x2000}}, SYS, 4},
        {"LDR into its base keeps the value", false, {0xE5B11004}, {{1, 0x2000}}, SYS, {{1, 0x55667788}}, SYS, 4},
        {"LDR pc branches", false, {0xE591F000}, {{1, 0x2010}}, SYS, {{15, 0x3008}}, SYS, 7},
        {"STRB scaled register offset", false, {0xE7C10102}, {{0, 0x1FF}, {1, 0x2000}, {2, 1}}, SYS, {}, SYS, 3,
         {{0x2004, 0x556677FF}}},
        {"STR pc stores +12", false, {0xE581F000}, {{1, 0x2000}}, SYS, {}, SYS, 3, {{0x2000, 0x100C}}},
        {"STRH pre-index write-back", false, {0xE1E100B2}, {{0, 0xABCD}, {1, 0x2000}}, SYS, {{1, 0x2002}}, SYS, 3,
         {{0x2000, 0xABCD3344}}},
        {"STR with the S bit (no such store in ARMv4) stores a halfword", false, {0xE1C120F0}, {{1, 0x2000}, {2, 0xABCD}},
         SYS, {}, SYS, 3, {{0x2000, 0x1122ABCD}}},
        {"LDRH writing back to pc branches a word past base + offset", false, {0xE1FF00B4}, {}, SYS, {{15, 0x1018}}, SYS, 7},
        {"STMIA base first stores the old base", false, {0xE8A00003}, {{0, 0x2000}, {1, 7}}, SYS, {{0, 0x2008}}, SYS, 4,
         {{0x2000, 0x2000}, {0x2004, 7}}},
        {"STMIA base second stores the new base", false, {0xE8A10003}, {{0, 5}, {1, 0x2000}}, SYS, {{1, 0x2008}}, SYS, 4,
         {{0x2000, 5}, {0x2004, 0x2008}}},
        {"LDMIA base in list keeps the loaded value", false, {0xE8B00003}, {{0, 0x2000}}, SYS,
         {{0, 0x11223344}, {1, 0x55667788}}, SYS, 5},
        {"LDMDB", false, {0xE9100006}, {{0, 0x2008}}, SYS, {{0, 0x2008}, {1, 0x11223344}, {2, 0x55667788}}, SYS, 5},
        {"STMIB write-back", false, {0xE9A00006}, {{0, 0x2000}, {1, 1}, {2, 2}}, SYS, {{0, 0x2008}}, SYS, 4,
         {{0x2004, 1}, {0x2008, 2}}},
        {"LDM empty list loads pc, base + 0x40", false, {0xE8B00000}, {{0, 0x2010}}, SYS, {{0, 0x2050}, {15, 0x3008}}, SYS, 7},
        {"STM empty list stores pc + 12", false, {0xE8A00000}, {{0, 0x2000}}, SYS, {{0, 0x2040}}, SYS, 3, {{0x2000, 0x100C}}},
        {"LDM with S and pc returns from IRQ", false, {0xE8D08002}, {{0, 0x2010}}, IRQ, {{1, 0x3000}, {15, 0x4008}}, SYS, 8,
         {}, SYS},
        {"MULS short operand: the multiplier array's carry clears C", false, {0xE0100291}, {{1, 3}, {2, 0xFFFFFFFF}},
         flags(C), {{0, 0xFFFFFFFD}}, flags(N), 2},
        {"MUL 16-bit operand", false, {0xE0000291}, {{1, 3}, {2, 0x100}}, SYS, {{0, 0x300}}, SYS, 3},
        {"after LDM^ from FIQ mode MUL reads r8, r9 ORed with the user ones", false, {0xE8D10300, 0xE0020998},
         {{1, 0x2000}, {8, 1}, {9, 2}}, 0xD1, {{2, 0x78C2B632}, {8, 1}, {9, 2}}, 0xD1, 11, {}, 0, 2},
        {"after LDM^ MLA reads only its accumulator ORed", false, {0xE8D10700, 0xE022A998},
         {{1, 0x2000}, {8, 1}, {9, 2}, {10, 4}}, 0xD1, {{2, 2 + (4 | 0x99AABBCC)}, {10, 4}}, 0xD1, 10, {}, 0, 2},
        {"MUL with bit 22 set multiplies", false, {0xE0400091}, {{0, 0xFFFFFFFC}, {1, 8}}, SYS, {{0, 0xFFFFFFE0}}, SYS, 2},
        {"MLA", false, {0xE0203291}, {{1, 2}, {2, 3}, {3, 4}}, SYS, {{0, 10}}, SYS, 3},
        {"UMULL", false, {0xE0810392}, {{2, 0xFFFFFFFF}, {3, 2}}, SYS, {{0, 0xFFFFFFFE}, {1, 1}}, SYS, 3},
        {"SMLAL", false, {0xE0E10392}, {{0, 1}, {1, 0}, {2, 0xFFFFFFFE}, {3, 3}}, SYS, {{0, 0xFFFFFFFB}, {1, 0xFFFFFFFF}},
         SYS, 4},
        {"SWP", false, {0xE1020091}, {{1, 0xAABBCCDD}, {2, 0x2000}}, SYS, {{0, 0x11223344}}, SYS, 6,
         {{0x2000, 0xAABBCCDD}}},
        {"SWPB", false, {0xE1420091}, {{1, 0x1FF}, {2, 0x2001}}, SYS, {{0, 0x33}}, SYS, 6, {{0x2000, 0x1122FF44}}},
        {"SWPB with bits 23, 21 and 20 set swaps a byte", false, {0xE1FB1090}, {{0, 0x1FF}, {11, 0x2001}}, SYS,
         {{1, 0x33}}, SYS, 6, {{0x2000, 0x1122FF44}}},
        {"BL", false, {0xEB00003E}, {}, SYS, {{14, 0x1004}, {15, 0x1108}}, SYS, 4},
        {"BX to Thumb", false, {0xE12FFF10}, {{0, 0x3001}}, SYS, {{15, 0x3004}}, THUMB, 4},
        {"BX with Rd r1 copies Rm and does not branch", false, {0xE12F1F10}, {{0, 0x3000}}, SYS,
         {{1, 0x3000}, {15, 0x100C}}, SYS, 1},
        {"BX with Rd r1 to Thumb runs the decoded next instruction as ARM", false, {0xE12F1F10, 0xE3A02005, 0x46C02207},
         {{0, 0x1009}}, SYS, {{1, 0x1009}, {2, 7}, {15, 0x100E}}, THUMB, 6, {}, 0, 3},
        {"BX with the flags mask writes the flags and stays in ARM", false, {0xE128FF10}, {{0, 0x00003001}}, flags(N),
         {{15, 0x3008}}, SYS, 4},
        {"BX with the control mask writes the control byte", false, {0xE121FF10}, {{0, 0x3031}}, SYS, {{15, 0x3034}},
         0x31, 4},
        {"MOVS pc, lr in IRQ mode restores the CPSR", false, {0xE1B0F00E}, {{14, 0x3001}}, IRQ, {{15, 0x3004}},
         flags(Z | C, THUMB), 4, {}, flags(Z | C, THUMB)},
        {"MOVS pc, lr in System mode only branches", false, {0xE1B0F00E}, {{14, 0x3000}}, SYS, {{15, 0x3008}}, SYS, 4},
        {"CMP with Rd 15 copies the SPSR, no branch", false, {0xE150F001}, {}, SVC, {{15, 0x100C}}, flags(N), 1, {},
         flags(N)},
        {"MSR control field in User mode is ignored", false, {0xE121F000}, {{0, 0x1F}}, 0x10, {}, 0x10, 1},
        {"MSR flags field", false, {0xE128F000}, {{0, 0xF00000FF}}, SYS, {}, flags(N | Z | C | V), 1},
        {"MSR setting T refills in Thumb", false, {0xE121F000}, {{0, 0x3F}}, SYS, {{15, 0x1008}}, THUMB, 4},
        {"MSR register through the shifter (lsl #31)", false, {0xE128FF82}, {{2, 1}}, SYS, {}, flags(N), 1},
        {"MSR SPSR control sets the mode's top bit", false, {0xE161F002, 0xE14F1000}, {{2, 3}}, 0x17, {{1, 0x13}}, 0x17,
         2, {}, 0, 2},
        {"MRS ignores bits 7-5", false, {0xE10F00E0}, {}, flags(N), {{0, 0x8000001F}}, flags(N), 1},
        {"The immediate PSR form with bit 21 clear moves Rn to Rd", false, {0xE3010000}, {{1, 42}}, SYS, {{0, 42}}, SYS,
         1},
        {"A mode number naming no mode has no r13", false, {0xE3A0D0FF, 0xE1A0200D}, {{2, 7}}, 0x1C, {{2, 0}}, 0x1C, 2, {},
         0, 2},
        {"A mode number naming no mode reads its SPSR as 0x10", false, {0xE14F0000}, {}, 0x1C, {{0, 0x10}}, 0x1C, 1},
        {"MRS SPSR", false, {0xE14F0000}, {}, IRQ, {{0, 0x6000001F}}, IRQ, 1, {}, 0x6000001F},
        {"SWI not answered enters Supervisor", false, {0xEF120000}, {}, SYS, {{14, 0x1004}, {15, 0x10}}, 0x93, 4},
        {"Undefined instruction", false, {0xE7F000F0}, {}, SYS, {{14, 0x1004}, {15, 0x0C}}, 0x9B, 4},
        {"Coprocessor instruction is undefined", false, {0xEE000010}, {}, SYS, {{15, 0x0C}}, 0x9B, 4},
    };
    // In the MUL row after LDM^ the separate costs would be 5 + 5 = 10, yet 11 is expected: the
    // prefetch following the data transfer counts as an N of 2 in place of an S of 1. A multi-step
    // row's cycles are thus not always the sum of its single instructions.
    for (const Case& c : cases) runCase(c);
}

// The shifter's edge amounts, multiply timing by operand, the rarer block transfer forms
// and loads into r15.
TEST(ARM7TDMIArm, ShifterMultiplyAndBlockEdges) {
    // USR is the unprivileged mode: writes to the control byte are dropped there, and there is no
    // SPSR to return through. The rows using it check that MSR changes only the flags and that
    // MOVS pc and LDM with S and pc only branch.
    const uint32_t IRQ = 0x92, SVC = 0xD3, USR = 0x10;
    // MUL's m is the number of low bytes of Rs left once the bytes above are all zeros or all
    // ones: 0xFFFF0000 has 16 ones on top, so m = 2 and the row costs 1 + 2 = 3. The unsigned rule
    // accepts only zeros, so 0xFFFFFFFF costs 1 + 4 + 1 = 6 in UMULL but 1 + 1 + 1 = 3 in SMULL.
    // UMLAL adds 0x1000000 to 0xFFFFFFFF: low word 0x00FFFFFF, carry 1 into the high word. With
    // one register as both halves, 2 x 0xFFFFFFFF = 0x1FFFFFFFE leaves the high word, 1.
    const Case cases[] = {
        {"LSR by register 32 takes bit 31", false, {0xE1B00231}, {{1, 0x80000001}, {2, 32}}, SYS, {{0, 0}}, flags(Z | C), 2},
        {"LSR by register 33 clears C", false, {0xE1B00231}, {{1, 0xFFFFFFFF}, {2, 33}}, flags(C), {{0, 0}}, flags(Z), 2},
        {"LSR by register 1", false, {0xE1B00231}, {{1, 3}, {2, 1}}, SYS, {{0, 1}}, flags(C), 2},
        {"ASR by register 32 fills with bit 31", false, {0xE1B00251}, {{1, 0x80000000}, {2, 32}}, SYS,
         {{0, 0xFFFFFFFF}}, flags(N | C), 2},
        {"ASR by register 100 of a positive value", false, {0xE1B00251}, {{1, 0x40000000}, {2, 100}}, flags(C),
         {{0, 0}}, flags(Z), 2},
        {"ASR by register 0 keeps value and C", false, {0xE1B00251}, {{1, 0x80000000}, {2, 0}}, flags(C),
         {{0, 0x80000000}}, flags(N | C), 2},
        {"ROR by register 64 keeps the value, C from bit 31", false, {0xE1B00271}, {{1, 0x7FFFFFFF}, {2, 64}},
         flags(C), {{0, 0x7FFFFFFF}}, flags(0), 2},
        {"ROR by register 4", false, {0xE1B00271}, {{1, 0xF}, {2, 4}}, SYS, {{0, 0xF0000000}}, flags(N | C), 2},
        {"ASR #0 means 32", false, {0xE1B00041}, {{1, 0x80000000}}, SYS, {{0, 0xFFFFFFFF}}, flags(N | C), 1},
        {"ASR #0 of a positive value", false, {0xE1B00041}, {{1, 0x7FFFFFFF}}, flags(C), {{0, 0}}, flags(Z), 1},
        {"LSL #1 carries bit 31", false, {0xE1B00081}, {{1, 0x80000001}}, SYS, {{0, 2}}, flags(C), 1},
        {"LSL #0 keeps C", false, {0xE1B00001}, {{1, 5}}, flags(C), {{0, 5}}, flags(C), 1},
        {"ROR #4", false, {0xE1B00261}, {{1, 0x1F}}, SYS, {{0, 0xF0000001}}, flags(N | C), 1},
        {"Unrotated immediate keeps C", false, {0xE3B00001}, {}, flags(C), {{0, 1}}, flags(C), 1},
        {"Logical op keeps V", false, {0xE1B00001}, {{1, 1}}, flags(V), {{0, 1}}, flags(V), 1},
        {"SUBS 0 - 0x80000000 overflows", false, {0xE0510002}, {{1, 0}, {2, 0x80000000}}, SYS,
         {{0, 0x80000000}}, flags(N | V), 1},
        {"SBCS without carry subtracts one more", false, {0xE0D10002}, {{1, 5}, {2, 5}}, SYS, {{0, 0xFFFFFFFF}}, flags(N), 1},
        {"CMN sets C on wrap", false, {0xE1710002}, {{1, 1}, {2, 0xFFFFFFFF}}, SYS, {}, flags(Z | C), 1},
        {"TST with Rd 15 copies the SPSR, no branch", false, {0xE110F001}, {}, SVC, {{15, 0x100C}}, flags(Z), 1, {},
         flags(Z)},
        {"MOVS pc in User mode only branches", false, {0xE1B0F00E}, {{14, 0x3000}}, USR, {{15, 0x3008}}, USR, 4},
        {"MSR all fields in User mode writes only the flags", false, {0xE129F000}, {{0, 0xF000001F}}, USR, {},
         flags(N | Z | C | V, USR), 1},
        // MUL: m internal cycles by Rs, signed rule; MLA one more.
        {"MUL Rs 0xFF: m = 1", false, {0xE0000291}, {{1, 1}, {2, 0xFF}}, SYS, {{0, 0xFF}}, SYS, 2},
        {"MUL Rs 0xFFFFFF00: m = 1", false, {0xE0000291}, {{1, 1}, {2, 0xFFFFFF00}}, SYS, {{0, 0xFFFFFF00}}, SYS, 2},
        {"MUL Rs 0xFFFF0000: m = 2", false, {0xE0000291}, {{1, 1}, {2, 0xFFFF0000}}, SYS, {{0, 0xFFFF0000}}, SYS, 3},
        {"MUL Rs 0x10000: m = 3", false, {0xE0000291}, {{1, 1}, {2, 0x10000}}, SYS, {{0, 0x10000}}, SYS, 4},
        {"MUL Rs 0xFF000000: m = 3", false, {0xE0000291}, {{1, 1}, {2, 0xFF000000}}, SYS, {{0, 0xFF000000}}, SYS, 4},
        {"MUL Rs 0x1000000: m = 4", false, {0xE0000291}, {{1, 1}, {2, 0x1000000}}, SYS, {{0, 0x1000000}}, SYS, 5},
        {"MUL Rs 0x80000000: m = 4", false, {0xE0000291}, {{1, 1}, {2, 0x80000000}}, SYS, {{0, 0x80000000}}, SYS, 5},
        {"MLA Rs 0x1000000: m + 1", false, {0xE0203291}, {{1, 1}, {2, 0x1000000}, {3, 1}}, SYS, {{0, 0x1000001}}, SYS, 6},
        {"MULS keeps V", false, {0xE0100291}, {{1, 0}, {2, 7}}, flags(V), {{0, 0}}, flags(Z | V), 2},
        // Long multiplies: unsigned rule for UMULL, signed for SMULL; + 1, + 2 with accumulate.
        {"UMULL Rs 0xFFFFFFFF: 4 + 1", false, {0xE0810392}, {{2, 2}, {3, 0xFFFFFFFF}}, SYS,
         {{0, 0xFFFFFFFE}, {1, 1}}, SYS, 6},
        {"SMULL Rs -1: 1 + 1", false, {0xE0C10392}, {{2, 2}, {3, 0xFFFFFFFF}}, SYS,
         {{0, 0xFFFFFFFE}, {1, 0xFFFFFFFF}}, SYS, 3},
        {"UMULL Rs 0xFFFF: 2 + 1", false, {0xE0810392}, {{2, 1}, {3, 0xFFFF}}, SYS, {{0, 0xFFFF}, {1, 0}}, SYS, 4},
        {"UMULL Rs 0x10000: 3 + 1", false, {0xE0810392}, {{2, 1}, {3, 0x10000}}, SYS, {{0, 0x10000}, {1, 0}}, SYS, 5},
        {"UMLAL Rs 0x1000000: 4 + 2", false, {0xE0A10392}, {{0, 0xFFFFFFFF}, {1, 0}, {2, 1}, {3, 0x1000000}}, SYS,
         {{0, 0x00FFFFFF}, {1, 1}}, SYS, 7},
        {"UMULLS zero sets Z", false, {0xE0910392}, {{2, 0}, {3, 0}}, flags(N), {{0, 0}, {1, 0}}, flags(Z), 3},
        {"SMULLS negative sets N", false, {0xE0D10392}, {{2, 0xFFFFFFFF}, {3, 1}}, SYS, {{0, 0xFFFFFFFF}, {1, 0xFFFFFFFF}},
         flags(N), 3},
        {"UMULL with RdHi = RdLo keeps the high word", false, {0xE0800392}, {{2, 2}, {3, 0xFFFFFFFF}}, SYS, {{0, 1}}, SYS,
         6},
        // Block transfers.
        {"STMDA write-back", false, {0xE8200006}, {{0, 0x2008}, {1, 1}, {2, 2}}, SYS, {{0, 0x2000}}, SYS, 4,
         {{0x2004, 1}, {0x2008, 2}}},
        {"LDMIB", false, {0xE9900006}, {{0, 0x2000}}, SYS, {{0, 0x2000}, {1, 0x55667788}, {2, 0x99AABBCC}}, SYS, 5},
        {"STMDB empty list stores pc + 12 0x40 down", false, {0xE9200000}, {{0, 0x2040}}, SYS, {{0, 0x2000}}, SYS, 3,
         {{0x2000, 0x100C}}},
        {"LDMIA pc with bit 0 set stays in ARM", false, {0xE8908000}, {{0, 0x2018}}, SYS, {{15, 0x3008}}, SYS, 7},
        {"LDR pc with bit 0 set stays in ARM", false, {0xE591F000}, {{1, 0x2018}}, SYS, {{15, 0x3008}}, SYS, 7},
        {"LDRB", false, {0xE5D10000}, {{1, 0x2001}}, SYS, {{0, 0x33}}, SYS, 4},
        {"LDR negative register offset, pre-index", false, {0xE7110002}, {{1, 0x2008}, {2, 4}}, SYS, {{0, 0x55667788}},
         SYS, 4},
        {"LDR offset LSR #0 means 32", false, {0xE7910022}, {{1, 0x2004}, {2, 0xFFFFFFFF}}, SYS, {{0, 0x55667788}}, SYS, 4},
        {"STRH pc stores +12", false, {0xE1C1F0B0}, {{1, 0x2000}}, SYS, {}, SYS, 3, {{0x2000, 0x1122100C}}},
        {"SWP into its address register", false, {0xE1011090}, {{0, 0xAB}, {1, 0x2000}}, SYS, {{1, 0x11223344}}, SYS, 6,
         {{0x2000, 0xAB}}},
        {"SWP unaligned rotates the load", false, {0xE1020091}, {{1, 5}, {2, 0x2001}}, SYS, {{0, 0x44112233}}, SYS, 6,
         {{0x2000, 5}}},
        {"B backwards", false, {0xEAFFFFFE}, {}, SYS, {{15, 0x1008}}, SYS, 4},
        {"Condition NV never runs", false, {0xF3A00001}, {{0, 9}}, SYS, {{0, 9}}, SYS, 1},
        {"LDM with S and pc in User mode loads only", false, {0xE8D08000}, {{0, 0x2010}}, USR, {{15, 0x3008}}, USR, 7},
        {"LDM with S and pc from IRQ restores Thumb", false, {0xE8D08000}, {{0, 0x2018}}, IRQ, {{15, 0x3004}},
         flags(C, THUMB), 7, {}, flags(C, THUMB)},
    };
    for (const Case& c : cases) runCase(c);
}

// The carry flag a multiply leaves is the multiplier array's own (the carry its last
// addition drops off the top column), the sum of its two vectors the product.
TEST(ARM7TDMIArm, MultiplyCarryComesFromTheBoothArray) {
    // In these rows C starts as the opposite of what is expected, so a multiply that merely left
    // it alone would fail them all. The same operands, -1 and -1, set C in UMULLS and clear it in
    // SMULLS, so the carry cannot be worked out from the operand bits without the signedness. N
    // and Z come from the full 64-bit result in the long forms: 0xFFFFFFFE00000001 sets N by bit
    // 63.
    const Case cases[] = {
        {"UMULLS -1 x -1 sets N and C", false, {0xE0910392}, {{2, 0xFFFFFFFF}, {3, 0xFFFFFFFF}}, SYS,
         {{0, 1}, {1, 0xFFFFFFFE}}, flags(N | C), 6},
        {"UMULLS 0x80000000 x 0x80000000 sets C", false, {0xE0910392}, {{2, 0x80000000}, {3, 0x80000000}}, SYS,
         {{0, 0}, {1, 0x40000000}}, flags(C), 6},
        {"UMULLS 0x7F x -1 clears C", false, {0xE0910392}, {{2, 0x7F}, {3, 0xFFFFFFFF}}, flags(C),
         {{0, 0xFFFFFF81}, {1, 0x7E}}, flags(0), 6},
        {"SMULLS -1 x 0x81 sets C", false, {0xE0D10392}, {{2, 0xFFFFFFFF}, {3, 0x81}}, SYS,
         {{0, 0xFFFFFF7F}, {1, 0xFFFFFFFF}}, flags(N | C), 3},
        {"SMULLS -1 x -1 clears C", false, {0xE0D10392}, {{2, 0xFFFFFFFF}, {3, 0xFFFFFFFF}}, flags(C),
         {{0, 1}, {1, 0}}, flags(0), 3},
        {"SMLALS -1 x 0x80 + 0x80 clears C", false, {0xE0F10392}, {{0, 0x80}, {1, 0}, {2, 0xFFFFFFFF}, {3, 0x80}},
         flags(C), {{0, 0}, {1, 0}}, flags(Z), 4},
        {"MULS -1 x 0x81 sets C", false, {0xE0100291}, {{1, 0xFFFFFFFF}, {2, 0x81}}, SYS, {{0, 0xFFFFFF7F}},
         flags(N | C), 2},
        {"MULS 0x80 x 0x12345678 sets C", false, {0xE0100291}, {{1, 0x80}, {2, 0x12345678}}, SYS, {{0, 0x1A2B3C00}},
         flags(C), 5},
    };
    for (const Case& c : cases) runCase(c);
    // The array's sum is the product for every form, including the operands the stop
    // leaves a digit over for (0x7F, 0x80, 0x81 and their negatives).
    const uint32_t edges[] = {0, 1, 0x7F, 0x80, 0x81, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF7F, 0x800000, 0x7FFFFFFF,
                              0x80000000, 0xFFFFFF7F, 0xFFFFFF80, 0xFFFFFF81, 0xFFFFFFFF};
    // A fixed start makes the operand sequence the same on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    // A linear congruential step that relies on unsigned wrap at 32 bits. The lambda updates the
    // captured seed and returns a copy of the new value.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 4000; ++i) {
        // m comes from the edge list when i is a multiple of 3, rs when i is even, so both are
        // edges for i = 0, 6, 12 and so on, and both are random for i = 1, 5, 7. The 17 is the
        // length of edges and must change with it.
        const uint32_t m = i % 3 ? next() : edges[next() % 17], rs = i % 2 ? next() : edges[next() % 17];
        // Only each fifth round accumulates; the rest use 0, which checks the plain product. A
        // random 64-bit accumulator may carry the sum past bit 63, and the expected values below
        // wrap in the same way.
        const uint64_t acc = i % 5 ? 0 : (uint64_t(next()) << 32 | next());
        // The cast through int32_t sign-extends: 0xFFFFFF80 becomes -128. The largest product,
        // 0x80000000 squared, is 2^62, so sm * srs fits in int64_t.
        const int64_t sm = static_cast<int32_t>(m), srs = static_cast<int32_t>(rs);
        // Widening m before multiplying keeps the upper half; m * rs alone would be cut to 32
        // bits.
        EXPECT_EQ(ARM7TDMI::multiplierArray(false, m, rs, acc, 64).product, uint64_t(m) * rs + acc) << m << " " << rs;
        // The signed product is made unsigned before the accumulator is added, so a sum past 64
        // bits wraps instead of being signed overflow.
        EXPECT_EQ(ARM7TDMI::multiplierArray(true, m, rs, acc, 64).product, static_cast<uint64_t>(sm * srs) + acc)
            << m << " " << rs;
        // The 32-bit width takes just the low word of the accumulator. The signed form alone is
        // run here: the low 32 bits of a product do not depend on whether the operands are read as
        // signed, so the unsigned m * rs is a valid expectation.
        EXPECT_EQ(ARM7TDMI::multiplierArray(true, m, rs, acc, 32).product, uint32_t(m * rs + uint32_t(acc)))
            << m << " " << rs;
    }
}

// Each condition code against every flag combination.
TEST(ARM7TDMIArm, ConditionCodes) {
    // A truth table written apart from the interpreter, so that an error in the CPU's own
    // condition lookup cannot hide in the expectation. Up to code 13 each odd code is the opposite
    // of the even one before it, a quick check when editing.
    auto passes = [](uint32_t cond, bool n, bool z, bool c, bool v) {
        switch (cond) {
        case 0: return z;
        case 1: return !z;
        case 2: return c;
        case 3: return !c;
        case 4: return n;
        case 5: return !n;
        case 6: return v;
        case 7: return !v;
        // Unsigned higher after a compare: C set means no borrow, and equal operands also set C,
        // so Z has to be excluded.
        case 8: return c && !z;
        case 9: return !c || z;
        // Signed greater or equal. N alone misleads after an overflow: comparing 0x7FFFFFFF with
        // 0xFFFFFFFF (-1) gives 0x80000000, which sets N, but V is set too, so N == V still says
        // greater.
        case 10: return n == v;
        case 11: return n != v;
        case 12: return !z && n == v;
        case 13: return z || n != v;
        case 14: return true;
        // Reached only by code 15, which never passes in ARM state.
        default: return false;
        }
    };
    // 16 codes by 16 flag groups, 256 combinations, each on a new bus and CPU so that r0 starts
    // from the same value.
    for (uint32_t cond = 0; cond < 16; ++cond)
        for (uint32_t nzcv = 0; nzcv < 16; ++nzcv) {
            SCOPED_TRACE(::testing::Message() << "cond " << cond << " nzcv " << nzcv);
            FlatBus bus;
            // The condition field of the base word is zero, so OR-ing the code into bits 31-28 is
            // enough. The instruction has no S bit and leaves the flags under test alone.
            bus.poke32(0x1000, cond << 28 | 0x03A00001);  // mov r0, #1
            ARM7TDMI cpu(bus);
            cpu.setCPSR(flags(nzcv));
            cpu.refill(0x1000);
            cpu.step();
            // The expected 0 for a failed condition relies on r0 being 0 in a newly built CPU;
            // nothing here sets it. Each masked flag is nonzero or zero and turns into the bool
            // parameter.
            EXPECT_EQ(cpu.r[0], passes(cond, nzcv & N, nzcv & Z, nzcv & C, nzcv & V) ? 1u : 0u);
            // In Thumb the codes 14 and 15 are no branches: 0xDE00 is undefined and 0xDF05 is a
            // SWI, both with rows of their own in the Thumb table.
            if (cond < 14) {  // the Thumb conditional branch shares the table
                FlatBus tbus;
                // Offset 2 counts halfwords from pc, which reads 0x1004: the target is 0x1004 + 4
                // = 0x1008.
                tbus.poke16(0x1000, 0xD000 | cond << 8 | 0x02);
                ARM7TDMI t(tbus);
                t.setCPSR(flags(nzcv, THUMB));
                t.refill(0x1000);
                t.step();
                // Taken, r15 is the target 0x1008 + 4 = 0x100C; not taken, it is the next
                // instruction 0x1002 + 4 = 0x1006. The two differ, so r15 alone shows the
                // decision.
                EXPECT_EQ(t.r[15], passes(cond, nzcv & N, nzcv & Z, nzcv & C, nzcv & V) ? 0x100Cu : 0x1006u);
            }
        }
}

// An LDM or STM with the S bit and no r15 moves the User registers from a banked mode.
TEST(ARM7TDMIArm, UserBankTransfers) {
    FlatBus bus;
    bus.poke32(0x1000, 0xE8C06000);  // stmia r0, {r13, r14}^
    bus.poke32(0x1004, 0xE8D06000);  // ldmia r0, {r13, r14}^
    bus.poke32(0x2000, 0);
    ARM7TDMI cpu(bus);
    // System mode uses the User registers, so the values written here fill the User bank. User
    // mode itself would do for that, but the test also needs to come back to this bank at the end,
    // through switchMode.
    cpu.setCPSR(0x1F);
    cpu.r[13] = 0x5113;
    cpu.r[14] = 0x5114;
    // Entering IRQ mode puts the values above away and brings in IRQ's own r13 and r14. The two
    // pairs differ, so using the wrong bank shows in the stored words and in the registers.
    cpu.setCPSR(0x92);
    cpu.r[13] = 0x1213;
    cpu.r[14] = 0x1214;
    // r0 is not banked between these modes, so it serves as the base whichever bank the transfer
    // uses. Neither instruction writes it back, so the load starts at 0x2000 again.
    cpu.r[0] = 0x2000;
    cpu.refill(0x1000);
    cpu.step();
    // 0x5113 is the User r13; 0x1213 here would mean that the store had used the current mode's
    // register.
    EXPECT_EQ(bus.peek32(0x2000), 0x5113u);
    EXPECT_EQ(bus.peek32(0x2004), 0x5114u);
    // New data between the two steps, so the load cannot pass just because the User bank still
    // holds what was stored from it.
    bus.poke32(0x2000, 0xAAAA);
    bus.poke32(0x2004, 0xBBBB);
    cpu.step();
    // The transfer must leave the CPU in IRQ mode. mode holds just the mode number, so the
    // expected value is 0x12 and not the CPSR's 0x92.
    EXPECT_EQ(cpu.mode, 0x12u);
    // The load must not touch the current mode's pair: the loaded values belong in the other bank,
    // and these two have to be unchanged right after it.
    EXPECT_EQ(cpu.r[13], 0x1213u);
    EXPECT_EQ(cpu.r[14], 0x1214u);
    // Brings the User bank into r, the only way this test looks at it. It has to come after the
    // IRQ checks above, which read the same array slots.
    cpu.switchMode(0x1F);
    EXPECT_EQ(cpu.r[13], 0xAAAAu);
    EXPECT_EQ(cpu.r[14], 0xBBBBu);
}

TEST(ARM7TDMIThumb, InstructionTable) {
    // Some rows traced. BL is two instructions: 0xF001 puts 0x1004 + 0x1000 = 0x2004 in lr, then
    // 0xF800 branches there, so r15 reads 0x2008, and leaves the return address with bit 0 set,
    // 0x1005. At 0x1002 pc reads 0x1006, and ADD r0, pc clears bit 1: 0x1004 + 8 = 0x100C. MUL is
    // timed by the old Rd, the operand the result overwrites: 0x10000 needs m = 3, so 4 cycles.
    // STMIA stores the old base when it is the lowest register in the list, otherwise the new one.
    const Case cases[] = {
        {"LSR #0 shifts by 32", true, {0x0808}, {{1, 0x80000000}}, THUMB, {{0, 0}}, flags(Z | C, THUMB), 1},
        {"ASR #0 shifts by 32", true, {0x1008}, {{1, 0x80000000}}, THUMB, {{0, 0xFFFFFFFF}}, flags(N | C, THUMB), 1},
        {"ADD 3-bit immediate carries", true, {0x1DC8}, {{1, 0xFFFFFFF9}}, THUMB, {{0, 0}}, flags(Z | C, THUMB), 1},
        {"SUB register overflow", true, {0x1A88}, {{1, 0x80000000}, {2, 1}}, THUMB, {{0, 0x7FFFFFFF}},
         flags(C | V, THUMB), 1},
        {"MOV immediate clears N, keeps C", true, {0x2000}, {}, flags(N | C, THUMB), {{0, 0}}, flags(Z | C, THUMB), 1},
        {"CMP immediate borrow", true, {0x2801}, {{0, 0}}, THUMB, {{0, 0}}, flags(N, THUMB), 1},
        {"ADD 8-bit immediate overflow", true, {0x30C8}, {{0, 0x7FFFFFFF}}, THUMB, {{0, 0x800000C7}}, flags(N | V, THUMB), 1},
        {"LSL by 0x100 uses the low byte only", true, {0x4088}, {{0, 5}, {1, 0x100}}, flags(C, THUMB), {{0, 5}},
         flags(C, THUMB), 2},
        {"LSL by register 32", true, {0x4088}, {{0, 1}, {1, 32}}, THUMB, {{0, 0}}, flags(Z | C, THUMB), 2},
        {"ASR by register 40", true, {0x4108}, {{0, 0x80000000}, {1, 40}}, THUMB, {{0, 0xFFFFFFFF}},
         flags(N | C, THUMB), 2},
        {"ROR by register", true, {0x41C8}, {{0, 0x81}, {1, 1}}, THUMB, {{0, 0x80000040}}, flags(N | C, THUMB), 2},
        {"ADC", true, {0x4148}, {{0, 1}, {1, 1}}, flags(C, THUMB), {{0, 3}}, THUMB, 1},
        {"SBC", true, {0x4188}, {{0, 5}, {1, 2}}, THUMB, {{0, 2}}, flags(C, THUMB), 1},
        {"NEG of 0 sets Z and C", true, {0x4248}, {{1, 0}}, THUMB, {{0, 0}}, flags(Z | C, THUMB), 1},
        {"NEG of 0x80000000 sets V", true, {0x4248}, {{1, 0x80000000}}, THUMB, {{0, 0x80000000}}, flags(N | V, THUMB), 1},
        {"MUL: C from the multiplier array (clear), cycles from old Rd", true, {0x4348}, {{0, 0x10000}, {1, 3}},
         flags(C, THUMB), {{0, 0x30000}}, THUMB, 4},
        {"CMP high register", true, {0x4580}, {{8, 5}, {0, 5}}, THUMB, {}, flags(Z | C, THUMB), 1},
        {"MOV to high register", true, {0x4688}, {{1, 7}}, THUMB, {{8, 7}}, THUMB, 1},
        {"ADD pc, odd register stays Thumb", true, {0x4487}, {{0, 0x101}}, THUMB, {{15, 0x1108}}, THUMB, 4},
        {"BX pc switches to ARM", true, {0x4778}, {}, THUMB, {{15, 0x100C}}, SYS, 4},
        {"ADD r0, pc clears bit 1", true, {0xA002}, {}, THUMB, {{0, 0x100C}}, THUMB, 1, {}, 0, 1, 0x1002},
        {"ADD r0, sp", true, {0xA801}, {{13, 0x2100}}, THUMB, {{0, 0x2104}}, THUMB, 1},
        {"LDR pc-relative", true, {0x4801, 0, 0, 0, 0x5678, 0x1234}, {}, THUMB, {{0, 0x12345678}}, THUMB, 4},
        {"LDR register offset", true, {0x5888}, {{1, 0x2000}, {2, 4}}, THUMB, {{0, 0x55667788}}, THUMB, 4},
        {"LDRH odd address rotates", true, {0x5A88}, {{1, 0x2000}, {2, 1}}, THUMB, {{0, 0x44000033}}, THUMB, 4},
        {"LDRSH odd address", true, {0x5E88}, {{1, 0x2008}, {2, 1}}, THUMB, {{0, 0xFFFFFFBB}}, THUMB, 4},
        {"LDRSB", true, {0x5688}, {{1, 0x2008}, {2, 0}}, THUMB, {{0, 0xFFFFFFCC}}, THUMB, 4},
        {"STRB register offset", true, {0x5488}, {{0, 0x1EE}, {1, 0x2000}, {2, 1}}, THUMB, {}, THUMB, 3,
         {{0x2000, 0x1122EE44}}},
        {"LDR immediate unaligned rotates", true, {0x6848}, {{1, 0x1FFD}}, THUMB, {{0, 0x44112233}}, THUMB, 4},
        {"LDRB immediate", true, {0x7FC8}, {{1, 0x2000 - 31 + 2}}, THUMB, {{0, 0x22}}, THUMB, 4},
        {"STRH immediate", true, {0x8048}, {{0, 0x1ABCD}, {1, 0x2000}}, THUMB, {}, THUMB, 3, {{0x2000, 0xABCD3344}}},
        {"SP-relative load", true, {0x9802}, {{13, 0x2000}}, THUMB, {{0, 0x99AABBCC}}, THUMB, 4},
        {"SP adjust down", true, {0xB084}, {{13, 0x2100}}, THUMB, {{13, 0x20F0}}, THUMB, 1},
        {"PUSH r0, r1, lr", true, {0xB503}, {{0, 1}, {1, 2}, {14, 3}, {13, 0x2100}}, THUMB, {{13, 0x20F4}}, THUMB, 5,
         {{0x20F4, 1}, {0x20F8, 2}, {0x20FC, 3}}},
        {"POP r2, r3", true, {0xBC0C}, {{13, 0x2000}}, THUMB, {{2, 0x11223344}, {3, 0x55667788}, {13, 0x2008}}, THUMB, 5},
        {"POP pc ignores bit 0", true, {0xBD00}, {{13, 0x2018}}, THUMB, {{13, 0x201C}, {15, 0x3004}}, THUMB, 7},
        {"POP {} loads r15 and moves the stack 16 words", true, {0xBC00}, {{13, 0x2018}}, THUMB,
         {{13, 0x2058}, {15, 0x3004}}, THUMB, 7},
        {"PUSH {} stores r15 16 words down", true, {0xB400}, {{13, 0x2100}}, THUMB, {{13, 0x20C0}}, THUMB, 3,
         {{0x20C0, 0x1006}}},
        {"STMIA r0! base first stores the old base", true, {0xC003}, {{0, 0x2100}, {1, 9}}, THUMB, {{0, 0x2108}}, THUMB,
         4, {{0x2100, 0x2100}, {0x2104, 9}}},
        {"STMIA r1! base second stores the new base", true, {0xC103}, {{0, 9}, {1, 0x2100}}, THUMB, {{1, 0x2108}}, THUMB,
         4, {{0x2100, 9}, {0x2104, 0x2108}}},
        {"LDMIA r0! base in list keeps the loaded value", true, {0xC803}, {{0, 0x2000}}, THUMB,
         {{0, 0x11223344}, {1, 0x55667788}}, THUMB, 5},
        {"LDMIA empty list loads pc", true, {0xC800}, {{0, 0x2010}}, THUMB, {{0, 0x2050}, {15, 0x3004}}, THUMB, 7},
        {"STMIA empty list stores pc + 2", true, {0xC000}, {{0, 0x2100}}, THUMB, {{0, 0x2140}}, THUMB, 3,
         {{0x2100, 0x1006}}},
        {"BEQ taken", true, {0xD002}, {}, flags(Z, THUMB), {{15, 0x100C}}, flags(Z, THUMB), 4},
        {"BEQ not taken", true, {0xD002}, {}, THUMB, {{15, 0x1006}}, THUMB, 1},
        {"B backwards", true, {0xE7FC}, {}, THUMB, {{15, 0x1000}}, THUMB, 4},
        {"BL pair", true, {0xF001, 0xF800}, {}, THUMB, {{14, 0x1005}, {15, 0x2008}}, THUMB, 5, {}, 0, 2},
        {"Second BL half alone uses lr", true, {0xF802}, {{14, 0x3000}}, THUMB, {{14, 0x1003}, {15, 0x3008}}, THUMB, 4},
        {"Condition 14 is undefined", true, {0xDE00}, {}, THUMB, {{14, 0x1002}, {15, 0x0C}}, 0x9B, 4},
        {"SWI not answered enters Supervisor in ARM", true, {0xDF05}, {}, THUMB, {{14, 0x1002}, {15, 0x10}}, 0x93, 4},
    };
    for (const Case& c : cases) runCase(c);
}

// The Thumb register shifts' edge amounts, MUL timing by the old Rd, the remaining ALU
// operations, high-register forms, the undefined slots and the rarer loads and stores.
TEST(ARM7TDMIThumb, ShiftAluAndTransferEdges) {
    const Case cases[] = {
        {"LSR by register 32 takes bit 31", true, {0x40C8}, {{0, 0x80000001}, {1, 32}}, THUMB, {{0, 0}},
         flags(Z | C, THUMB), 2},
        {"LSR by register 33 clears C", true, {0x40C8}, {{0, 0xFFFFFFFF}, {1, 33}}, flags(C, THUMB), {{0, 0}},
         flags(Z, THUMB), 2},
        {"LSL by register 33 clears C", true, {0x4088}, {{0, 1}, {1, 33}}, flags(C, THUMB), {{0, 0}}, flags(Z, THUMB), 2},
        {"ASR by register 1", true, {0x4108}, {{0, 0x80000003}, {1, 1}}, THUMB, {{0, 0xC0000001}}, flags(N | C, THUMB), 2},
        {"ROR by register 32 keeps the value, C from bit 31", true, {0x41C8}, {{0, 0x80000002}, {1, 32}}, THUMB,
         {{0, 0x80000002}}, flags(N | C, THUMB), 2},
        {"ROR by register 0 keeps C", true, {0x41C8}, {{0, 2}, {1, 0}}, flags(C, THUMB), {{0, 2}}, flags(C, THUMB), 2},
        {"MUL old Rd 0xFF: m = 1", true, {0x4348}, {{0, 0xFF}, {1, 2}}, THUMB, {{0, 0x1FE}}, THUMB, 2},
        {"MUL old Rd 0xFFFFFFF0: m = 1", true, {0x4348}, {{0, 0xFFFFFFF0}, {1, 2}}, THUMB, {{0, 0xFFFFFFE0}},
         flags(N, THUMB), 2},
        {"MUL old Rd 0x100: m = 2", true, {0x4348}, {{0, 0x100}, {1, 2}}, THUMB, {{0, 0x200}}, THUMB, 3},
        {"MUL old Rd 0x1000000: m = 4", true, {0x4348}, {{0, 0x1000000}, {1, 2}}, THUMB, {{0, 0x2000000}}, THUMB, 5},
        {"AND", true, {0x4008}, {{0, 0xF0}, {1, 0x3C}}, THUMB, {{0, 0x30}}, THUMB, 1},
        {"EOR to zero", true, {0x4048}, {{0, 5}, {1, 5}}, THUMB, {{0, 0}}, flags(Z, THUMB), 1},
        {"TST writes nothing", true, {0x4208}, {{0, 0xF0}, {1, 0x0F}}, THUMB, {{0, 0xF0}}, flags(Z, THUMB), 1},
        {"CMP register overflow", true, {0x4288}, {{0, 0x80000000}, {1, 1}}, THUMB, {{0, 0x80000000}},
         flags(C | V, THUMB), 1},
        {"CMN wraps", true, {0x42C8}, {{0, 1}, {1, 0xFFFFFFFF}}, THUMB, {{0, 1}}, flags(Z | C, THUMB), 1},
        {"ORR", true, {0x4308}, {{0, 0x80000000}, {1, 1}}, THUMB, {{0, 0x80000001}}, flags(N, THUMB), 1},
        {"BIC", true, {0x4388}, {{0, 0xFF}, {1, 0x0F}}, THUMB, {{0, 0xF0}}, THUMB, 1},
        {"MVN", true, {0x43C8}, {{1, 0}}, THUMB, {{0, 0xFFFFFFFF}}, flags(N, THUMB), 1},
        {"SUB 3-bit immediate borrows", true, {0x1E48}, {{1, 0}}, THUMB, {{0, 0xFFFFFFFF}}, flags(N, THUMB), 1},
        {"ADD register carry and overflow", true, {0x1888}, {{1, 0x80000000}, {2, 0x80000000}}, THUMB, {{0, 0}},
         flags(Z | C | V, THUMB), 1},
        {"SUB 8-bit immediate", true, {0x3801}, {{0, 0}}, THUMB, {{0, 0xFFFFFFFF}}, flags(N, THUMB), 1},
        {"CMP immediate overflow", true, {0x2801}, {{0, 0x80000000}}, THUMB, {}, flags(C | V, THUMB), 1},
        {"ADD high register sets no flags", true, {0x4480}, {{8, 0xFFFFFFFF}, {0, 1}}, flags(N, THUMB), {{8, 0}},
         flags(N, THUMB), 1},
        {"CMP with pc reads the address + 4", true, {0x4578}, {{0, 0x1004}}, THUMB, {}, flags(Z | C, THUMB), 1},
        {"MOV r0, pc", true, {0x4678}, {}, THUMB, {{0, 0x1004}}, THUMB, 1},
        {"MOV pc, odd register stays Thumb", true, {0x4687}, {{0, 0x3001}}, THUMB, {{15, 0x3004}}, THUMB, 4},
        {"BX to ARM", true, {0x4700}, {{0, 0x3000}}, THUMB, {{15, 0x3008}}, SYS, 4},
        {"BX ignores bit 7", true, {0x4780}, {{0, 0x3001}}, THUMB, {{15, 0x3004}}, THUMB, 4},
        {"High-register ADD of two low registers sets no flags", true, {0x4408}, {{0, 0xFFFFFFFF}, {1, 1}}, THUMB,
         {{0, 0}}, THUMB, 1},
        {"High-register CMP of two low registers", true, {0x4508}, {{0, 3}, {1, 3}}, THUMB, {}, flags(Z | C, THUMB), 1},
        {"LDR pc-relative from a halfword address aligns", true, {0x4800, 0x5678, 0x1234}, {}, THUMB, {{0, 0x12345678}},
         THUMB, 4, {}, 0, 1, 0x1002},
        {"LDR register offset unaligned rotates", true, {0x5888}, {{1, 0x2000}, {2, 2}}, THUMB, {{0, 0x33441122}}, THUMB, 4},
        {"STRH register offset", true, {0x5288}, {{0, 0x1ABCD}, {1, 0x2000}, {2, 2}}, THUMB, {}, THUMB, 3,
         {{0x2000, 0xABCD3344}}},
        {"LDRSH even address", true, {0x5E88}, {{1, 0x2008}, {2, 2}}, THUMB, {{0, 0xFFFF99AA}}, THUMB, 4},
        {"LDRH immediate odd address rotates", true, {0x8848}, {{1, 0x1FFF}}, THUMB, {{0, 0x44000033}}, THUMB, 4},
        {"SP-relative store", true, {0x9001}, {{0, 0xCAFE}, {13, 0x2000}}, THUMB, {}, THUMB, 3, {{0x2004, 0xCAFE}}},
        {"SP-relative load unaligned rotates", true, {0x9800}, {{13, 0x2001}}, THUMB, {{0, 0x44112233}}, THUMB, 4},
        {"SP adjust up", true, {0xB001}, {{13, 0x2100}}, THUMB, {{13, 0x2104}}, THUMB, 1},
        {"PUSH lr alone", true, {0xB500}, {{13, 0x2100}, {14, 0x77}}, THUMB, {{13, 0x20FC}}, THUMB, 3, {{0x20FC, 0x77}}},
        {"POP r0 and pc", true, {0xBD01}, {{13, 0x2014}}, THUMB, {{0, 0x4000}, {13, 0x201C}, {15, 0x3004}}, THUMB, 8},
        {"LDMIA base not in list writes back", true, {0xC802}, {{0, 0x2000}}, THUMB, {{0, 0x2004}, {1, 0x11223344}},
         THUMB, 4},
        {"B forward", true, {0xE002}, {}, THUMB, {{15, 0x100C}}, THUMB, 4},
        {"First BL half sets lr", true, {0xF7FF}, {}, THUMB, {{14, 0x0004}, {15, 0x1006}}, THUMB, 1},
        {"Format 29 is undefined", true, {0xE800}, {}, THUMB, {{14, 0x1002}, {15, 0x0C}}, 0x9B, 4},
        {"SP format with bits 11-8 = 1 is undefined", true, {0xB100}, {}, THUMB, {{14, 0x1002}, {15, 0x0C}}, 0x9B, 4},
        {"SP format with bits 10 and 9 set is undefined", true, {0xB600}, {}, THUMB, {{14, 0x1002}, {15, 0x0C}}, 0x9B, 4},
    };
    for (const Case& c : cases) runCase(c);
}

}  // namespace
}  // namespace vantile::arm7tdmi::testing
