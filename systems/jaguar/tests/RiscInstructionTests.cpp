// Each instruction on one word: operands in r1 (n) and r2 (d), result in r2.
#include "systems/jaguar/tests/RiscTestSupport.hpp"

#include <bit>

using namespace vantile::jaguar;
using namespace vantile::jaguar::testing;

namespace {

// The same bit positions as in the core's flags, so the masks can be handed to setFlags and
// compared with its low three bits.
constexpr uint32_t Z = 1, C = 2, N = 4;

// rd is the value r2 starts with and rn the value of r1. Instructions with one operand or a quick
// constant don't use r1, and their rows give it as 0. cycles is what step returns.
struct OpCase {
    const char* source;
    bool dsp;
    uint32_t rd, rn, flagsIn;
    uint32_t expect, flagsOut;
    int cycles;
};

// mtoi takes the bit pattern of a float from an integer register. A cast to uint32_t would convert
// the number instead.
uint32_t f32bits(float f) { return std::bit_cast<uint32_t>(f); }

// Fields run in the order source, dsp, rd, rn, flagsIn, expect, flagsOut, cycles. flagsIn often
// holds bits that the instruction must clear or must leave alone. For example, addqt on 0xFFFFFFFF
// wraps to 3 and still shows only the N it was given, while addq in the same position would report
// the carry.
TEST(RiscInstructions, ResultFlagsAndCyclesOfEachOpcodeForBothVariants) {
    // Positive sh counts shift right and negative ones left, with C the last bit shifted out:
    // 0x40000000 by -2 gives 0 with Z and C. ror takes its count modulo 32 and copies old bit 31
    // to C, so 36 turns 0x80000001 into 0x18000000 with C set. normi gives the position of the
    // highest set bit less 23: bit 31 gives 8, bit 0 gives -23, and 0 gives 0. subc adds the carry
    // to the operand first, so 0xFFFFFFFF with C subtracts 0.
    const OpCase cases[] = {
        {"add r1, r2", false, 0xFFFFFFFF, 1, 0, 0, Z | C, 1},
        {"add r1, r2", false, 0x7FFFFFFF, 1, C, 0x80000000, N, 1},
        {"addc r1, r2", false, 0xFFFFFFFF, 0, C, 0, Z | C, 1},
        {"addc r1, r2", false, 1, 2, C, 4, 0, 1},
        {"addq #32, r2", false, 1, 0, 0, 33, 0, 1},
        {"addqt #4, r2", false, 0xFFFFFFFF, 0, N, 3, N, 1},  // flags untouched
        {"sub r1, r2", false, 1, 2, 0, 0xFFFFFFFF, N | C, 1},
        {"subc r1, r2", false, 5, 0xFFFFFFFF, C, 5, 0, 1},   // subtracts 0, no borrow
        {"subc r1, r2", false, 5, 1, C, 3, 0, 1},
        {"subq #1, r2", false, 0, 0, 0, 0xFFFFFFFF, N | C, 1},
        {"subqt #32, r2", false, 32, 0, Z, 0, Z, 1},
        {"neg r2", false, 5, 0, 0, 0xFFFFFFFB, N | C, 1},
        {"neg r2", false, 0, 0, C, 0, Z, 1},
        {"and r1, r2", false, 0xF0F0, 0x0FF0, C, 0x00F0, C, 1},
        {"or r1, r2", false, 0x80000000, 1, 0, 0x80000001, N, 1},
        {"xor r1, r2", false, 7, 7, 0, 0, Z, 1},
        {"not r2", false, 0, 0, 0, 0xFFFFFFFF, N, 1},
        {"btst #3, r2", false, 8, 0, Z | C | N, 8, C | N, 1},
        {"btst #4, r2", false, 8, 0, C, 8, Z | C, 1},
        {"bset #31, r2", false, 0, 0, Z | C, 0x80000000, N | C, 1},
        {"bclr #0, r2", false, 1, 0, 0, 0, Z, 1},
        {"mult r1, r2", false, 0x10002, 0x30003, 0, 6, 0, 1},
        {"mult r1, r2", false, 0xFFFF, 0xFFFF, 0, 0xFFFE0001, N, 1},
        {"imult r1, r2", false, 0xFFFF, 2, 0, 0xFFFFFFFE, N, 1},
        {"div r1, r2", false, 7, 2, Z, 3, Z, 16},
        {"div r1, r2", false, 7, 0, 0, 0xFFFFFFFF, 0, 16},
        {"abs r2", false, 0xFFFFFFFB, 0, 0, 5, C, 1},
        {"abs r2", false, 0x80000000, 0, 0, 0x80000000, C | N, 1},
        {"abs r2", false, 0, 0, C, 0, Z, 1},
        {"sh r1, r2", false, 0x80000001, 0, C, 0x80000001, N, 1},
        {"sh r1, r2", false, 3, 1, 0, 1, C, 1},
        {"sh r1, r2", false, 0x80000000, 32, 0, 0, Z | C, 1},
        {"sh r1, r2", false, 0x40000001, 0xFFFFFFFF, 0, 0x80000002, N, 1},
        {"sh r1, r2", false, 1, 0xFFFFFFE0, 0, 0, Z | C, 1},  // -32: C = old bit 0
        {"sha r1, r2", false, 0x80000000, 4, 0, 0xF8000000, N, 1},
        {"sha r1, r2", false, 0x80000000, 40, 0, 0xFFFFFFFF, N | C, 1},
        {"shlq #32, r2", false, 0xFFFFFFFE, 0, 0, 0, Z, 1},  // n = 0: C = bit 0
        {"shlq #32, r2", false, 1, 0, 0, 0, Z | C, 1},
        {"shlq #1, r2", false, 0x80000001, 0, 0, 2, C, 1},
        {"shrq #32, r2", false, 0x80000000, 0, 0, 0, Z | C, 1},
        {"shrq #1, r2", false, 3, 0, 0, 1, C, 1},
        {"sharq #32, r2", false, 0x80000000, 0, 0, 0xFFFFFFFF, N | C, 1},
        {"sharq #4, r2", false, 0x80000010, 0, 0, 0xF8000001, N, 1},
        {"ror r1, r2", false, 0x80000001, 36, 0, 0x18000000, C, 1},
        {"rorq #8, r2", false, 0x12345678, 0, 0, 0x78123456, 0, 1},
        {"cmp r1, r2", false, 2, 2, C, 2, Z, 1},
        {"cmp r1, r2", false, 1, 2, 0, 1, N | C, 1},
        {"cmpq #-1, r2", false, 5, 0, 0, 5, C, 1},
        {"cmpq #-1, r2", false, 0xFFFFFFFF, 0, C, 0xFFFFFFFF, Z, 1},
        {"move r1, r2", false, 0, 0x1234, 0, 0x1234, 0, 1},
        {"moveq #31, r2", false, 0, 0, 0, 31, 0, 1},
        {"normi r1, r2", false, 0, 0x00800000, 0, 0, 0, 1},
        {"normi r1, r2", false, 0, 0x80000000, 0, 8, 0, 1},
        {"normi r1, r2", false, 0, 1, 0, uint32_t(-23), 0, 1},
        {"normi r1, r2", false, 7, 0, 0, 0, 0, 1},
        {"mtoi r1, r2", false, 0, f32bits(-2.5f), 0, uint32_t(-2), 0, 1},
        {"mtoi r1, r2", false, 9, 0, 0, 0, 0, 1},
        {"mtoi r1, r2", false, 0, f32bits(1000000.75f), 0, 1000000, 0, 1},
        {"nop", false, 9, 0, N, 9, N, 1},
        // Graphics processor variants.
        {"sat8 r2", false, 300, 0, 0, 255, 0, 1},
        {"sat8 r2", false, 0xFFFFFFFF, 0, 0, 0, 0, 1},
        {"sat16 r2", false, 0x12345, 0, 0, 0xFFFF, 0, 1},
        {"sat16 r2", false, 0x80000000, 0, 0, 0, 0, 1},
        {"sat24 r2", false, 0x7FFFFFFF, 0, 0, 0xFFFFFF, 0, 1},
        {"pack r2", false, 0x028160CD, 0, 0, 0xABCD, 0, 1},
        {"unpack r2", false, 0xABCD, 0, 0, 0x028160CD, 0, 1},
        // DSP variants of the same opcodes.
        {"sat16s r2", true, 40000, 0, 0, 32767, 0, 1},
        {"sat16s r2", true, uint32_t(-40000), 0, 0, uint32_t(-32768), 0, 1},
        {".word $F802", true, 0x7FFFFFFF, 0, 0, 0x7FFFFFFF, 0, 1},  // op 62: nothing on the DSP
        {"mirror r2", true, 1, 0, 0, 0x80000000, 0, 1},
        {"mirror r2", true, 0x12345678, 0, 0, 0x1E6A2C48, 0, 1},
        // Shift counts past the word and negative counts, flag-only tests, quick forms.
        {"sh r1, r2", false, 0x80000001, 0, C, 0x80000001, N, 1},
        {"sh r1, r2", false, 0x80000003, 1, 0, 0x40000001, C, 1},
        {"sh r1, r2", false, 0x80000000, 32, 0, 0, Z | C, 1},
        {"sh r1, r2", false, 0x40000000, uint32_t(-1), 0, 0x80000000, N, 1},
        {"sh r1, r2", false, 0x40000000, uint32_t(-2), 0, 0, Z | C, 1},
        {"sh r1, r2", false, 0x00000001, uint32_t(-32), 0, 0, Z | C, 1},
        {"sh r1, r2", false, 0x00000001, uint32_t(-100), 0, 0, Z | C, 1},
        {"sha r1, r2", false, 0x80000000, 32, 0, 0xFFFFFFFF, N | C, 1},
        {"sha r1, r2", false, 0x40000000, 40, 0, 0, Z, 1},
        {"sha r1, r2", false, 0x80000001, uint32_t(-33), 0, 0, Z | C, 1},
        {"sha r1, r2", false, 0x80000002, 1, 0, 0xC0000001, N, 1},
        {"ror r1, r2", false, 0x80000001, 33, 0, 0xC0000000, N | C, 1},
        {"rorq #4, r2", false, 0x0000001F, 0, 0, 0xF0000001, N, 1},
        {"shrq #32, r2", false, 0x80000000, 0, 0, 0, Z | C, 1},
        {"shrq #1, r2", false, 0x3, 0, 0, 1, C, 1},
        {"neg r2", false, 0, 0, C, 0, Z, 1},
        {"neg r2", false, 1, 0, 0, 0xFFFFFFFF, N | C, 1},
        {"btst #3, r2", false, 0x8, 0, Z | C | N, 0x8, C | N, 1},
        {"btst #3, r2", false, 0x0, 0, C, 0x0, Z | C, 1},
        {"bset #31, r2", false, 0, 0, Z | C, 0x80000000, N | C, 1},
        {"bclr #31, r2", false, 0x80000000, 0, C, 0, Z | C, 1},
        {"mult r1, r2", false, 0x1FFFF, 0x2FFFF, 0, 0xFFFE0001, N, 1},
        {"imult r1, r2", false, 0xFFFF, 0x2, 0, 0xFFFFFFFE, N, 1},
        {"sub r1, r2", false, 1, 2, 0, 0xFFFFFFFF, N | C, 1},
        {"subq #32, r2", false, 31, 0, 0, 0xFFFFFFFF, N | C, 1},
        {"addq #32, r2", false, 0xFFFFFFF0, 0, 0, 0x10, C, 1},
        {"cmp r1, r2", false, 1, 2, 0, 1, N | C, 1},
        {"cmpq #-16, r2", false, 0xFFFFFFF0, 0, C | N, 0xFFFFFFF0, Z, 1},
        {"cmpq #15, r2", false, 15, 0, C, 15, Z, 1},
        {"moveq #31, r2", false, 0, 0, Z, 31, Z, 1},
        {"mtoi r1, r2", false, 0, f32bits(1e30f), 0, (std::bit_cast<uint32_t>(1e30f) & 1) << 31, 0, 1},
        {"mtoi r1, r2", false, 0, f32bits(0.5f), 0, 0, 0, 1},
        {"mtoi r1, r2", false, 0, f32bits(65536.0f), 0, 65536, 0, 1},
        {"mtoi r1, r2", false, 0, f32bits(-16777217.0f * 4), 0, uint32_t(-67108864), 0, 1},
        {"sat16 r2", false, 0xFFFFFFFF, 0, 0, 0, 0, 1},
        {"sat24 r2", false, 0xFFFFFFFF, 0, 0, 0, 0, 1},
        {"sat16s r2", true, 5, 0, 0, 5, 0, 1},
        {"subqmod #2, r2", true, 0x00000001, 0, 0, 0xFFFFFFFF, N | C, 1},
        {"addqmod #2, r2", true, 0xFFFFFFFF, 0, 0, 0x00000001, C, 1},
        {"normi r1, r2", false, 0, 0x100, 0, uint32_t(-15), 0, 1},
        {"abs r2", false, 5, 0, C | Z | N, 5, 0, 1},
    };
    for (const auto& c : cases) {
        // Each row gets a new bench, so no register, remainder or flag carries over from the row
        // before. The variant matters because the same opcode can mean different things on the two
        // processors, such as sat8 and subqmod.
        RiscBench b(c.dsp);
        b.load(c.source);
        b.core.writeRegister(1, c.rn);
        b.core.writeRegister(2, c.rd);
        // The flags are set directly and not through a store to the flags register, so they are in
        // force for the very next step.
        b.core.setFlags(c.flagsIn);
        const int cycles = b.core.step();
        EXPECT_EQ(b.core.readRegister(2), c.expect) << c.source << " rd=" << std::hex << c.rd << " rn=" << c.rn;
        // Only Z, C and N are compared; a change in the higher flag bits would not fail here.
        EXPECT_EQ(b.core.flags() & 7, c.flagsOut) << c.source << " rd=" << std::hex << c.rd << " rn=" << c.rn;
        EXPECT_EQ(cycles, c.cycles) << c.source;
    }
}

// The three divisions run in order, and the remainder is read after each because the next one
// replaces it. 7 / 2 leaves 1. Division by zero gives a quotient of all ones.
TEST(RiscInstructions, DivisionRemainderAndFixedPoint) {
    RiscBench b;
    b.load("div r1, r2\ndiv r3, r4\ndiv r5, r6");
    b.core.writeRegister(1, 2);
    b.core.writeRegister(2, 7);
    b.core.writeRegister(3, 0);
    b.core.writeRegister(4, 1234);
    b.core.step();
    EXPECT_EQ(b.core.remain, 1u);
    b.core.step();
    EXPECT_EQ(b.core.readRegister(4), 0xFFFFFFFFu);
    EXPECT_EQ(b.core.remain, 1234u);  // the dividend is kept
    // Set between steps, so it applies to the third division alone. The dividend is shifted up by
    // 16 bits: 0x10000 / 2 is 0x8000, which is one half in 16.16, with nothing left over.
    b.core.divctrl = 1;               // 16.16
    b.core.writeRegister(5, 2);
    b.core.writeRegister(6, 1);
    b.core.step();
    EXPECT_EQ(b.core.readRegister(6), 0x8000u);
    EXPECT_EQ(b.core.remain, 0u);
}

// imultn starts the sum with -1 * 32767 and imacn adds 32768 * 32768, giving 0x3FFF8001. resmac
// copies the low 32 bits. sat32s takes its input from the accumulator and not from r6. The sum
// fits in 32 bits, so both give the same number, and the high byte is 0.
TEST(RiscInstructions, MultiplyAccumulateAndDspSat32s) {
    RiscBench b(true);
    b.load("imultn r1, r2\nimacn r3, r4\nresmac r5\nsat32s r6");
    b.core.writeRegister(1, 0xFFFF);  // -1
    b.core.writeRegister(2, 0x7FFF);
    b.core.writeRegister(3, 0x8000);  // -32768
    b.core.writeRegister(4, 0x8000);
    for (int i = 0; i < 4; ++i) b.core.step();
    const int64_t expect = -0x7FFF + int64_t(32768) * 32768;
    EXPECT_EQ(b.core.accumulator, expect);
    EXPECT_EQ(b.core.readRegister(5), uint32_t(expect));
    EXPECT_EQ(b.core.readRegister(6), uint32_t(expect));
    EXPECT_EQ(b.core.accumulatorHigh, uint32_t(uint64_t(expect) >> 32) & 0xFF);
}

// The accumulator is 40 bits: a sum past its top wraps to its most negative value, and
// the high byte the DSP shows follows.
TEST(RiscInstructions, MultiplyAccumulateWrapsAtFortyBits) {
    RiscBench b(true);
    b.load("imacn r1, r2\nimacn r1, r2");
    b.core.writeRegister(1, 1);
    b.core.writeRegister(2, 1);
    // The sum is placed one below the top by hand, so that a single product of 1 crosses it. The
    // largest product is 2^30, and reaching 2^39 from 0 with it would take 512 steps.
    b.core.accumulator = (int64_t(1) << 39) - 1;
    b.core.step();
    // 0x7FFFFFFFFF + 1 sets bit 39, the sign bit of a 40-bit number, so the value must be extended
    // to -2^39 in the 64-bit field. Bits 32 to 39 are then 0x80.
    EXPECT_EQ(b.core.accumulator, -(int64_t(1) << 39));
    EXPECT_EQ(b.core.accumulatorHigh, 0x80u);
    b.core.writeRegister(1, 0xFFFF);  // -1 takes it back over the bottom
    b.core.step();
    EXPECT_EQ(b.core.accumulator, (int64_t(1) << 39) - 1);
    EXPECT_EQ(b.core.accumulatorHigh, 0x7Fu);
}

// Bits set in modulo keep their old value, and the sum or difference supplies the others.
// 0x123400FF + 2 is 0x12340101; with the upper 24 bits kept it becomes 0x12340001, so the pointer
// wraps inside its buffer. In the other direction, 0x12345600 - 1 ends in FF and the upper bits
// stay 0x123456.
TEST(RiscInstructions, DspModuloAddAndSubtractKeepTheMaskedBits) {
    RiscBench b(true);
    b.load("addqmod #2, r1\nsubqmod #1, r2");
    b.core.modulo = 0xFFFFFF00;  // a 256-byte circular buffer
    b.core.writeRegister(1, 0x123400FF);
    b.core.writeRegister(2, 0x12345600);
    b.core.step();
    EXPECT_EQ(b.core.readRegister(1), 0x12340001u);
    EXPECT_EQ(b.core.flags() & 7, 0u);
    b.core.step();
    EXPECT_EQ(b.core.readRegister(2), 0x123456FFu);
}

// The hook gets the address of the instruction and the operand as it was before clamping,
// 0xFFFFFF00 and not the 0 that sat8 leaves. The second sat8 works on 7 and must not call it.
TEST(RiscInstructions, Sat8HookSeesNegativeOperandsOnly) {
    RiscBench b;
    b.load("sat8 r2\nsat8 r3");
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    b.core.negativeSat8Hook = [&](uint32_t at, uint32_t v) { seen.emplace_back(at, v); };
    b.core.writeRegister(2, 0xFFFFFF00);
    b.core.writeRegister(3, 7);
    b.core.step();
    b.core.step();
    ASSERT_EQ(seen.size(), 1u);
    // A second core, made while the first still has its hook, must come up with none. A hook
    // shared between cores would fail here.
    RiscBench other;
    EXPECT_FALSE(other.core.negativeSat8Hook) << "each core has its own";
    EXPECT_EQ(seen[0].first, b.base);
    EXPECT_EQ(seen[0].second, 0xFFFFFF00u);
}

// registers() and setRegisters number both banks in one list, bank 0 at 0 to 31 and bank 1 at 32
// to 63. With bank 0 current, moveta writes r2 of bank 1, index 34, and movefa reads r3 of bank 1,
// index 35.
TEST(RiscInstructions, BanksMoveBetweenEachOtherAndFollowTheFlags) {
    RiscBench b;
    b.load("moveta r1, r2\nmovefa r3, r4");
    // This replaces all 64 registers, so it must come before r1 is written.
    b.core.setRegisters([] { std::vector<uint32_t> v(64, 0); v[32 + 3] = 0xBBBB; return v; }());
    b.core.writeRegister(1, 0xAAAA);
    b.core.step();
    b.core.step();
    EXPECT_EQ(b.core.registers()[32 + 2], 0xAAAAu);
    EXPECT_EQ(b.core.readRegister(4), 0xBBBBu);
    b.core.setFlags(RiscCore::flagRegPage);
    EXPECT_EQ(b.core.bankOffset(), 32);
    b.core.setFlags(RiscCore::flagRegPage | RiscCore::flagIMask);  // the mask forces bank 0
    EXPECT_EQ(b.core.bankOffset(), 0);
}

// mmult adds up products of a packed vector, taken from the other register bank, and a matrix in
// local RAM. The matrix holds 1 to 16 in order, so the sum tells which elements were read.
TEST(RiscInstructions, MatrixMultiplyRowAndColumnWise) {
    RiscBench b;
    b.load("mmult r1, r2");
    // Matrix in local RAM at offset 0x100, one 16-bit value in the low half of each long.
    for (int i = 0; i < 16; ++i) {
        const uint32_t v = uint32_t(i + 1) | 0xABCD0000;  // the high half is ignored
        // Bytes go in most significant first, so k = 0 takes bits 24 to 31 and the value to be
        // multiplied ends up in the last two bytes of the long.
        for (int k = 0; k < 4; ++k) b.ram[0x100 + 4 * i + k] = uint8_t(v >> (24 - 8 * k));
    }
    // Vector in the other bank from r1: elements low half first, -1, 2, -1, 2.
    std::vector<uint32_t> regs(64, 0);
    // Each register holds two elements, so a width of 4 uses r1 and r2 of bank 1. The result goes
    // to r2 of the current bank and doesn't overwrite the vector, which the second multiplication
    // uses again.
    regs[32 + 1] = 0x0002FFFF;
    regs[32 + 2] = 0x0002FFFF;
    b.core.setRegisters(regs);
    b.core.mtxa = 0x100;
    b.core.mtxc = 4;  // width 4, row-wise
    EXPECT_EQ(b.core.step(), 5);
    // Row-wise the elements are 1, 2, 3 and 4: -1 + 4 - 3 + 8 = 8.
    EXPECT_EQ(b.core.readRegister(2), uint32_t(-1 * 1 + 2 * 2 - 1 * 3 + 2 * 4));
    b.load("mmult r1, r2");
    // Bit 4 selects columns and the low bits still give the width. The elements are now 1, 5, 9
    // and 13, and the sum is -1 + 10 - 9 + 26 = 26.
    b.core.mtxc = 4 | 16;  // column-wise: every fourth long
    b.core.step();
    EXPECT_EQ(b.core.readRegister(2), uint32_t(-1 * 1 + 2 * 5 - 1 * 9 + 2 * 13));
}

}  // namespace
