// The floating-point unit's conversions and the cases its program does not reach:
// the extended format both ways, clamped integer stores, FCMP of infinities, NaN
// conditions, predicates 16-31, FSINCOS into one register, declined words.

#include "systems/jaguar/m68000/M68kFloat.hpp"
#include "systems/jaguar/m68000/tests/JaguarM68000Rig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace vantile::jaguar;
using vantile::jaguar::testing::Rig;
namespace f = vantile::jaguar::m68kfloat;

TEST(JaguarM68000FPU, ExtendedFormat) {
    // The first word holds the sign in bit 31 and the exponent, biased by 16383, in bits 16 to 30.
    // The top mantissa bit is the explicit integer 1, so this is 1 x 2^0.
    EXPECT_EQ(f::fromExtended(16383u << 16, 0x80000000u, 0), 1.0);
    uint32_t x[3];
    f::toExtended(1.0, x);
    EXPECT_EQ(x[0], 16383u << 16);
    EXPECT_EQ(x[1], 0x80000000u);
    EXPECT_EQ(x[2], 0u);
    f::toExtended(-0.0, x);
    EXPECT_EQ(x[0], 0x80000000u);
    EXPECT_TRUE(std::isinf(f::fromExtended(0x7FFF0000u, 0x80000000u, 0)));
    // With the largest exponent, a single fraction bit separates a NaN from the infinity above.
    EXPECT_TRUE(std::isnan(f::fromExtended(0x7FFF0000u, 0x80000000u, 1)));
    // The extended format has more exponent range and mantissa bits than a double, so even the
    // smallest subnormal, 5e-324, must come back exactly.
    for (double v : {3.141592653589793, -1e300, 1e-300, 5e-324, -12.0}) {
        f::toExtended(v, x);
        EXPECT_EQ(f::fromExtended(x[0], x[1], x[2]), v) << v;
    }
}

TEST(JaguarM68000FPU, IntegerStoresRoundAndClamp) {
    // Mode 0 rounds to nearest with ties to even (2.5 gives 2, 3.5 gives 4), 1 towards zero, 2
    // down and 3 up. The result is then clamped to the store's size, so 300 in one byte becomes
    // 127, and a NaN gives 0.
    struct {
        double v;
        int mode, bytes;
        int32_t want;
    } cases[] = {
        {2.7, 0, 4, 3},   {2.7, 1, 4, 2},         {2.7, 2, 4, 2},  {2.7, 3, 4, 3},
        {2.5, 0, 4, 2},   {3.5, 0, 4, 4},         {-2.5, 0, 4, -2}, {300.0, 0, 1, 127},
        {-3e9, 0, 4, INT32_MIN}, {1e300, 0, 2, 32767}, {-INFINITY, 0, 1, -128},
        {std::numeric_limits<double>::quiet_NaN(), 0, 4, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(f::toInteger(c.v, c.mode, c.bytes), c.want) << c.v << " mode " << c.mode;
    // -12 is -1.5 x 2^3; the mantissa keeps the sign.
    EXPECT_EQ(f::getMantissa(-12.0), -1.5);
    EXPECT_EQ(f::getExponent(-12.0), 3.0);
    EXPECT_EQ(f::conditions(-std::numeric_limits<double>::quiet_NaN()), 1);  // NAN only
    // The condition bits are N = 8, Z = 4, infinity = 2 and NaN = 1, so minus zero sets both N and
    // Z.
    EXPECT_EQ(f::conditions(-0.0), 8 | 4);
    EXPECT_EQ(f::conditions(-INFINITY), 8 | 2);
}

TEST(JaguarM68000FPU, CompareInfinitiesAndPredicates) {
    Rig r(CPUModel::m68020);
    r.cpu.fp[0] = INFINITY;
    r.cpu.fp[1] = INFINITY;
    r.code({0xF200, 0x0438});  // FCMP.X FP1,FP0
    r.cpu.step();
    // Subtracting equal infinities would give a NaN, yet the comparison must report them as equal.
    EXPECT_EQ(r.cpu.fpsr >> 24, 4u);  // Z
    EXPECT_EQ(r.cpu.fpiar, 0x1000u);
    EXPECT_EQ(r.cpu.fp[0], INFINITY);
    r.cpu.fp[0] = r.cpu.fp[1] = -INFINITY;
    // The pc goes back so that the same FCMP runs again with the new operands.
    r.cpu.pc = 0x1000;
    r.cpu.step();
    EXPECT_EQ(r.cpu.fpsr >> 24, 12u);  // Z N
    EXPECT_EQ(r.cpu.fpTestCondition(17), r.cpu.fpTestCondition(1));
    r.cpu.fpsr = 1u << 24;  // NAN: no exception, UN holds
    // Predicates 16 to 31 test the same conditions as 0 to 15, so 24 acts as 8, unordered.
    EXPECT_TRUE(r.cpu.fpTestCondition(8 + 16));
    EXPECT_FALSE(r.cpu.fpTestCondition(7));
}

TEST(JaguarM68000FPU, SinCosIntoOneRegisterKeepsTheSine) {
    Rig r(CPUModel::m68030);
    r.cpu.fp[0] = 0.5;
    r.code({0xF200, 0x0132});  // FSINCOS.X FP0,FP2:FP2
    r.cpu.step();
    // Both results go to FP2, and the sine must be the one left there.
    EXPECT_EQ(r.cpu.fp[2], std::sin(0.5));
}

TEST(JaguarM68000FPU, DeclinedWordsTakeLineF) {
    for (uint16_t cmd : {uint16_t(0x0005), uint16_t(0x2000), uint16_t(0x4C00)}) {  // opmode 5, opclass 1, packed
        Rig r(CPUModel::m68020);
        r.code({0xF210, cmd});
        r.cpu.a[0] = 0x4000;
        EXPECT_EQ(r.cpu.step(), 15);  // 34 scaled
        EXPECT_EQ(r.cpu.pc, Rig::handler(11)) << std::hex << cmd;
        // The stacked pc is that of the declined instruction itself, so a handler can decode and
        // emulate it.
        EXPECT_EQ(r.longAt(r.cpu.a[7] + 2), 0x1000u);
    }
    Rig old(CPUModel::m68000);  // no unit on the 68000
    old.code({0xF200, 0x0000});
    old.cpu.step();
    EXPECT_EQ(old.cpu.pc, Rig::handler(11));
}

}  // namespace
