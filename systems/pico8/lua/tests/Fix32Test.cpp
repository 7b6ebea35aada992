// The 16.16 number model: wraps, saturations, shifts, numeral reading and printing.
#include "systems/pico8/lua/lstate.hpp"

#include <gtest/gtest.h>

using vantile::p8::fix32;
using namespace vantile::p8::lua;

namespace {
// B takes raw bits, D a real value, and fix32(n) a whole number: B(1) is 1/65536, while fix32(1)
// is 0x10000.
fix32 B(uint32_t bits) { return fix32::frombits(int32_t(bits)); }
fix32 D(double d) { return fix32::fromdouble(d); }

std::string str(fix32 n) {
    char buf[32];
    luaO_num2str(buf, n);
    return buf;
}

TEST(Fix32, ArithmeticEdges) {
    // The op numbers go straight to luaO_arith, so renumbering its operations invalidates the
    // table. Op 3 saturates on a zero divisor and truncates toward zero: -1 by 3 gives 0xFFFFAAAB,
    // which is minus 0x5555. Op 6 rounds down: -7 by 2 gives -4. A negative count reverses op 10,
    // filling with zeros: -1 by -1 gives 0x7FFF8000.
    struct Case {
        int op;
        fix32 a, b;
        uint32_t bits;
    } cases[] = {
        {0, B(0x7FFFFFFF), B(1), 0x80000000u},
        {0, fix32(32767), fix32(1), 0x80000000u},
        {3, fix32(1), fix32(0), 0x7FFFFFFFu},
        {3, fix32(-1), fix32(0), 0x80000001u},
        {3, fix32(0), fix32(0), 0x7FFFFFFFu},
        {3, fix32(-32768), fix32(-1), 0x7FFFFFFFu},
        {3, fix32(32767), D(0.5), 0x7FFFFFFFu},
        {3, fix32(-32768), fix32(1), 0x80000000u},
        {3, fix32(-32768), fix32(2), uint32_t(-16384) << 16},
        {3, fix32(1), fix32(3), 0x5555u},
        {3, fix32(-1), fix32(3), 0xFFFFAAABu},
        {4, fix32(7), fix32(-3), 1u << 16},
        {4, fix32(-7), fix32(3), 2u << 16},
        {4, D(5.5), fix32(2), 0x18000u},
        {4, fix32(9), fix32(0), 0u},
        {6, fix32(-7), fix32(2), uint32_t(-4) << 16},
        {6, fix32(7), fix32(2), 3u << 16},
        {6, fix32(1), fix32(0), 0x7FFF0000u},
        {6, fix32(-1), fix32(0), 0x80000000u},
        {5, fix32(0), fix32(-1), 0xFFFFFFFFu},
        {10, fix32(1), fix32(15), 0x80000000u},
        {10, fix32(1), fix32(16), 0u},
        {10, fix32(1), fix32(-1), 0x8000u},
        {10, fix32(-1), fix32(-1), 0x7FFF8000u},
        {11, fix32(-1), fix32(1), 0xFFFF8000u},
        {11, fix32(-1), fix32(40), 0xFFFFFFFFu},
        {12, fix32(-1), fix32(40), 0u},
        {11, fix32(2), fix32(-1), 4u << 16},
        {13, fix32(1), fix32(16), 1u},
        {14, fix32(1), fix32(1), 0x8000u},
        {15, fix32(-32768), fix32(0), 0x80000000u},
        {16, fix32(0), fix32(0), 0xFFFFFFFFu},
        {20, fix32(1), fix32(1), 0u},
    };
    // Plain number operands need no Lua state, so null is passed.
    for (const Case& c : cases)
        EXPECT_EQ(luaO_arith(nullptr, c.op, c.a, c.b).ubits(), c.bits) << "op " << c.op << " " << c.a.bits() << " " << c.b.bits();
    fix32 x = D(123.456);
    // Rotation counts wrap at 32, and a negative count rotates the other way.
    EXPECT_EQ(luaO_arith(nullptr, 13, x, fix32(32)), x);
    EXPECT_EQ(luaO_arith(nullptr, 13, x, fix32(-1)), luaO_arith(nullptr, 14, x, fix32(1)));
    EXPECT_EQ(str(luaO_arith(nullptr, 5, fix32(2), D(0.5))), "1.4142");
    // Products round toward minus infinity and wrap.
    EXPECT_EQ((B(1) * B(0x8000)).bits(), 0);
    // -1/65536 times one half lies between two representable values; rounding down gives -1, where
    // truncation would give 0.
    EXPECT_EQ((B(0xFFFFFFFF) * B(0x8000)).bits(), -1);
    EXPECT_EQ((fix32(200) * fix32(200)).bits(), int32_t(uint32_t(40000) << 16));
}

TEST(Fix32, NumberToString) {
    // Output is rounded to four decimals, so a value just below 32768 prints as 32768, which is
    // outside the range itself. The smallest negative value keeps its sign and prints as -0.
    struct Case {
        fix32 n;
        const char* s;
    } cases[] = {{D(2.5), "2.5"}, {fix32(3), "3"}, {B(0x5555), "0.3333"}, {B(1), "0"}, {B(0xFFFFFFFF), "-0"},
                 {B(0x7FFFFFFF), "32768"}, {B(0x80000001), "-32768"}, {fix32(-32768), "-32768"},
                 {D(0.0001), "0.0001"}, {D(-1.5), "-1.5"}};
    for (const Case& c : cases) EXPECT_EQ(str(c.n), c.s);
}

TEST(Fix32, StringToNumber) {
    // Too large numerals wrap: 0x12345 is 74565, less 65536 is 9029. Excess fraction bits are cut:
    // 0.1 is 6553.6 steps and becomes 6553, or 0x1999. In rows that must fail, bits is unused.
    struct Case {
        const char* s;
        bool ok;
        uint32_t bits;
    } cases[] = {
        {"0x12345", true, 9029u << 16}, {"0xffff", true, 0xFFFF0000u}, {"1e5", true, uint32_t(-31072) << 16},
        {" 12 ", true, 12u << 16},      {"40000", true, uint32_t(-25536) << 16}, {"0.1", true, 0x1999u},
        {"0x1.8", true, 0x18000u},      {"0x.8", true, 0x8000u},         {"0x.00001", true, 0u},
        {"0b101.1", true, 0x58000u},    {"-0x10", true, uint32_t(-16) << 16}, {"+0b1", true, 0x10000u},
        {"32768", true, 0x80000000u},   {"12a", false, 0},               {"nan", false, 0},
        {"inf", false, 0},              {"0x", false, 0},                {"0b2", false, 0},
        {"", false, 0},                 {"0x.", false, 0},
    };
    for (const Case& c : cases) {
        fix32 n;
        int ok = luaO_str2d(c.s, std::strlen(c.s), &n);
        EXPECT_EQ(ok != 0, c.ok) << c.s;
        // The result is compared only after a successful conversion.
        if (c.ok) {
            EXPECT_EQ(n.ubits(), c.bits) << c.s;
        }
    }
    fix32 n;
    EXPECT_EQ(luaO_str2d("1\0", 2, &n), 0);  // an embedded zero byte is not a number
}

TEST(Fix32, FloatingPointBytes) {
    // The compact form may round a size up but must not lose any of it, so the decoded value is
    // only bounded from below.
    for (unsigned x : {0u, 7u, 8u, 15u, 16u, 100u, 1000u, 25550u}) {
        int fb = luaO_int2fb(x);
        EXPECT_GE(unsigned(luaO_fb2int(fb)), x);
    }
    EXPECT_EQ(luaO_ceillog2(1), 0);
    // 5 needs the next power of two, 8, hence 3; an exact power such as 256 is not raised further.
    EXPECT_EQ(luaO_ceillog2(5), 3);
    EXPECT_EQ(luaO_ceillog2(256), 8);
}

}  // namespace
