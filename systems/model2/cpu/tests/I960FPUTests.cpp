/*
 * Runs short floating-point programs on the emulated processor and compares registers, condition
 * codes and cycle counts with values worked out on the host. A program is loaded first, which also
 * resets the processor; then operands go in as raw bit patterns, a slice runs, and the results are
 * read back. Singles take one register and doubles a consecutive pair, so small helpers split and
 * rejoin the 64-bit values. Programs end in a branch to itself, so leftover cycles change no
 * result.
 */
#include "systems/model2/cpu/tests/I960TestKit.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

using namespace i960_test;
using namespace i960_test::enc;

namespace {

// A double in registers keeps its low word in the lower-numbered one: 1.0 is 0x3FF0000000000000,
// so lo gives 0 and hi gives 0x3FF00000.
uint32_t lo(double d) { return uint32_t(std::bit_cast<uint64_t>(d)); }
uint32_t hi(double d) { return uint32_t(std::bit_cast<uint64_t>(d) >> 32); }
// The upper word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
double pair(const Rig& rig, int r) { return std::bit_cast<double>(uint64_t(rig.cpu.reg(r + 1)) << 32 | rig.cpu.reg(r)); }

// Runs one instruction with g0 = a and g1 = b, AC as given; returns the rig.
Rig& one(Rig& rig, uint32_t word, uint32_t a, uint32_t b, uint32_t ac = 0)
{
    rig.load({word, halt()});
    rig.cpu.set_reg(g(0), a);
    rig.cpu.set_reg(g(1), b);
    rig.cpu.set_ac(ac);
    rig.run(500);
    return rig;
}

}  // namespace

TEST(I960FPU, ConversionToIntegerFollowsTheFourRoundingModes)
{
    struct Case {
        float value;
        uint32_t mode;
        int32_t expected;
    };
    // Mode 0 sends ties away from zero, so 2.5 gives 3 where ties-to-even would give 2. Mode 1
    // goes down, 2 up and 3 towards zero; the negative row is what tells down from truncation, -3
    // against -2.
    const Case cases[] = {{2.5f, 0, 3}, {2.5f, 1, 2}, {2.5f, 2, 3}, {2.5f, 3, 2},
                          {-2.5f, 0, -3}, {-2.5f, 1, -3}, {-2.5f, 2, -2}, {-2.5f, 3, -2}};
    for (const Case& c : cases) {
        Rig rig;
        // The rounding mode sits in the top two bits of AC, so mode 3 becomes 0xC0000000.
        one(rig, reg(CVTRI, g(2), g(0), 0), fbits(c.value), 0, c.mode << 30);
        EXPECT_EQ(int32_t(rig.g(2)), c.expected) << c.value << " mode " << c.mode;
    }
}

TEST(I960FPU, ConversionsSaturateAndNaNGivesZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        RegOp op;
        float value;
        uint64_t expected;
        bool wide;
    };
    // Expected 32-bit results are held zero-extended, so -7 is 0xFFFFFFF9. Singles near 3e10 are
    // 2048 apart and the closest one is 30000001024, so the 64-bit conversion must give that
    // number and not 30000000000.
    const Case cases[] = {
        {CVTZRI, 3e10f, 0x7FFFFFFF, false},
        {CVTZRI, -3e10f, 0x80000000, false},
        {CVTZRI, -7.9f, uint32_t(-7), false},
        {CVTZRI, nan, 0, false},
        {CVTRI, nan, 0, false},
        {CVTRI, std::numeric_limits<float>::infinity(), 0x7FFFFFFF, false},
        {CVTZRIL, 3e10f, 30000001024ull, true},
        {CVTZRIL, 1e30f, 0x7FFFFFFFFFFFFFFFull, true},
        {CVTZRIL, -1e30f, 0x8000000000000000ull, true},
        {CVTRIL, nan, 0, true},
    };
    for (const Case& c : cases) {
        Rig rig;
        one(rig, reg(c.op, g(2), g(0), 0), fbits(c.value), 0);
        uint64_t got = c.wide ? uint64_t(rig.g(3)) << 32 | rig.g(2) : rig.g(2);
        EXPECT_EQ(got, c.expected) << c.value;
    }
}

TEST(I960FPU, OperandsFromRegistersLiteralsAndFpRegisters)
{
    Rig rig;
    // 22 is 1.0 and 16 is 0.0; a register's bits are a single, not an integer.
    one(rig, reg(ADDR, g(2), 22, 16, true, true), 0, 0);
    EXPECT_EQ(rig.g(2), 0x3F800000u);
    one(rig, reg(MULR, g(2), g(0), g(1)), 0x3F800000, fbits(3.5f));
    EXPECT_EQ(bitsf(rig.g(2)), 3.5f);
    one(rig, reg(MULR, g(2), g(0), g(1)), 1, fbits(3.5f));  // integer 1 is a tiny denormal
    EXPECT_NE(bitsf(rig.g(2)), 3.5f);
    // fp registers: results with the destination-literal bit, read with literals 0-3.
    rig.load({reg(DIVR, 2, g(0), g(1), false, false, true),  // fp2 = g1 / g0
              reg(ADDRL, 3, 2, 22, true, true, true),         // fp3 = fp2 + 1.0
              reg(MOVRL, g(4), 3, 0, true),                   // g4:g5 = fp3
              reg(SUBR, g(6), 22, 2, true, true),             // g6 = fp2 - 1.0 (single)
              halt()});
    rig.cpu.set_reg(g(0), fbits(3.0f));
    rig.cpu.set_reg(g(1), fbits(1.0f));
    rig.run(500);
    // The quotient came from a single-precision divide, yet fp2 must hold it at double precision:
    // 1/3 rounded to a single is off by about 1e-8, far beyond the few units in the last place
    // allowed here.
    EXPECT_DOUBLE_EQ(rig.cpu.fp(2), double(1.0f) / 3.0);
    EXPECT_DOUBLE_EQ(pair(rig, g(4)), double(1.0f) / 3.0 + 1.0);
    EXPECT_EQ(bitsf(rig.g(6)), float(1.0 / 3.0 - 1.0));
}

TEST(I960FPU, CompareSetsConditionCodesAndNaNIsUnordered)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float a, b;
        uint32_t cc;
    };
    const Case cases[] = {{1, 2, 4}, {2, 2, 2}, {3, 2, 1}, {nan, 2, 0}, {2, nan, 0}};
    for (const Case& c : cases) {
        Rig rig;
        // AC starts with all three condition bits set, so the unordered cases pass only if the
        // compare clears them. The codes are 4 for src1 below src2, 2 for equal and 1 for above.
        one(rig, reg(CMPR, 0, g(0), g(1)), fbits(c.a), fbits(c.b), 7);
        EXPECT_EQ(rig.cpu.ac() & 7, c.cc) << c.a << " " << c.b;
    }
    Rig rig;
    rig.load({reg(CMPRL, 0, g(0), g(2)), halt()});
    rig.cpu.set_reg(g(0), lo(-1.0));
    rig.cpu.set_reg(g(1), hi(-1.0));
    rig.cpu.set_reg(g(2), lo(0.5));
    rig.cpu.set_reg(g(3), hi(0.5));
    rig.run(100);
    EXPECT_EQ(rig.cpu.ac() & 7, 4u);
}

TEST(I960FPU, CopySignTakesNegativeOnlyWhenSrc2IsNotAtLeastZero)
{
    struct Case {
        double magnitude, sign, expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // -0.0 compares as at least zero, so it yields +3.0 where std::copysign would give -3.0. NaN
    // fails that comparison and falls on the negative side.
    const Case cases[] = {{-3.0, -0.0, 3.0}, {3.0, -1.0, -3.0}, {-3.0, 2.0, 3.0}, {3.0, nan, -3.0}};
    for (const Case& c : cases) {
        Rig rig;
        rig.load({reg(CPYSRE, g(4), g(0), g(2)), halt()});
        rig.cpu.set_reg(g(0), lo(c.magnitude));
        rig.cpu.set_reg(g(1), hi(c.magnitude));
        rig.cpu.set_reg(g(2), lo(c.sign));
        rig.cpu.set_reg(g(3), hi(c.sign));
        rig.run(100);
        double got = pair(rig, g(4));
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << c.sign;
    }
}

TEST(I960FPU, ArithmeticAndTranscendentalsUseHostDoublesWithFixedCosts)
{
    struct Case {
        const char* name;
        RegOp op;
        float a, b;  // src1, src2
        double expected;
        int cost;
    };
    // src2 is the dividend, minuend or multiplier: divr gives 1 / 4, subr 1 - 4, and logr 1.5 *
    // log2(8) = 4.5. logepr adds one inside the logarithm, 2 * log2(3 + 1) = 4, and expr takes one
    // off, 2^3 - 1 = 7. The zero in scaler's first operand is an integer exponent with the same
    // bits as 0.0f.
    const Case cases[] = {
        {"atanr", ATANR, 1.0f, 1.0f, std::atan2(1.0, 1.0), 267},
        {"logepr", LOGEPR, 3.0f, 2.0f, 2.0 * std::log2(4.0), 400},
        {"logr", LOGR, 8.0f, 1.5f, 1.5 * 3.0, 438},
        {"remr", REMR, 3.0f, 10.0f, 1.0, 67},
        {"sqrtr", SQRTR, 2.0f, 0, std::sqrt(2.0), 104},
        {"expr", EXPR, 3.0f, 0, 7.0, 334},
        {"logbnr", LOGBNR, 10.0f, 0, 3.0, 37},
        {"roundr", ROUNDR, 2.5f, 0, 3.0, 69},
        {"sinr", SINR, 0.5f, 0, std::sin(0.5), 406},
        {"cosr", COSR, 0.5f, 0, std::cos(0.5), 406},
        {"tanr", TANR, 0.5f, 0, std::tan(0.5), 293},
        {"divr", DIVR, 4.0f, 1.0f, 0.25, 35},
        {"subr", SUBR, 4.0f, 1.0f, -3.0, 10},
        {"scaler", SCALER, 0, 1.5f, 1.5, 30},
        {"movr", MOVR, 1.25f, 0, 1.25, 5},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.load({reg(c.op, g(2), g(0), g(1)), halt()});
        rig.cpu.set_reg(g(0), fbits(c.a));
        rig.cpu.set_reg(g(1), fbits(c.b));
        // An instruction dearer than expected would overshoot and make run return more than
        // c.cost.
        EXPECT_EQ(rig.run(c.cost), c.cost) << c.name;  // one instruction fills the slice
        EXPECT_EQ(rig.cpu.ip(), 0x1004u) << c.name;
        EXPECT_EQ(bitsf(rig.g(2)), float(c.expected)) << c.name;
    }
    // Integer operands of the conversions and scalings.
    Rig rig;
    // scalerl takes an integer power of two from literal 3, so -5 * 2^3 = -40, and mulrl then
    // gives -40 * -5 = 200. The doubles occupy g4:g5, g6:g7 and g8:g9, so no result overwrites a
    // later operand.
    rig.load({reg(CVTIR, g(2), g(0), 0), reg(CVTILR, g(4), g(0), 0), reg(SCALERL, g(6), 3, g(4), true),
              reg(MULRL, g(8), g(6), g(4)), halt()});
    rig.cpu.set_reg(g(0), uint32_t(-5));
    rig.run(300);
    EXPECT_EQ(bitsf(rig.g(2)), -5.0f);
    EXPECT_EQ(pair(rig, g(4)), -5.0);
    EXPECT_EQ(pair(rig, g(6)), -40.0);
    EXPECT_EQ(pair(rig, g(8)), 200.0);
    // Square root of a negative number and division by zero: host results, no trap.
    rig.load({reg(SQRTR, g(2), g(0), 0), reg(DIVR, g(3), 16, g(0), true), halt()});
    rig.cpu.set_reg(g(0), fbits(-1.0f));
    rig.run(300);
    EXPECT_TRUE(std::isnan(bitsf(rig.g(2))));
    EXPECT_EQ(bitsf(rig.g(3)), -std::numeric_limits<float>::infinity());
}

TEST(I960FPU, MovreMovesThreeWordsAndConvertsFpRegisters)
{
    Rig rig;
    rig.load({reg(MOVRE, g(4), g(0), 0),                  // three words, the third masked
              reg(MOVRE, 1, g(8), 0, false, false, true),  // extended real into fp1
              reg(MOVRE, g(8), 1, 0, true),                // and back out as three words
              reg(MOVRE, g(0), 30, 0),                     // r30, r31, then r0 wrapped
              halt()});
    rig.cpu.set_reg(g(0), 0x11111111);
    rig.cpu.set_reg(g(1), 0x22222222);
    rig.cpu.set_reg(g(2), 0x33334444);
    // 1.5 as an extended real: significand 0xC000000000000000, exponent 16383.
    rig.cpu.set_reg(g(8), 0);
    rig.cpu.set_reg(g(9), 0xC0000000);
    rig.cpu.set_reg(g(10), 0x3FFF);
    // Source 30 makes the third register number 32, which wraps to 0. This last move overwrites g0
    // to g2, so it has to follow the first one, which reads them.
    rig.cpu.set_reg(30, 0xA);
    rig.cpu.set_reg(31, 0xB);
    rig.cpu.set_reg(0, 0xC);
    rig.run(100);
    EXPECT_EQ(rig.g(4), 0x11111111u);
    EXPECT_EQ(rig.g(5), 0x22222222u);
    EXPECT_EQ(rig.g(6), 0x4444u);
    EXPECT_EQ(rig.cpu.fp(1), 1.5);
    EXPECT_EQ(rig.g(8), 0u);
    EXPECT_EQ(rig.g(9), 0xC0000000u);
    EXPECT_EQ(rig.g(10), 0x3FFFu);
    EXPECT_EQ(rig.g(0), 0xAu);
    EXPECT_EQ(rig.g(1), 0xBu);
    EXPECT_EQ(rig.g(2), 0xCu);
}
