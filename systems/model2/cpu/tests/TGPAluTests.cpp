// Every ALU operation of the TGP, one table: its result, the product, the status bits
// it sets and clears, and its cycles, run in the family with both commits.
#include "systems/model2/cpu/tests/TGPTestKit.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tgp_test;
namespace e = tgp_test::tgp;

TEST(TGPAlu, EveryOperationGivesItsResultStatusAndCycles)
{
    const uint32_t one = fbits(1.0f), two = fbits(2.0f), three = fbits(3.0f), four = fbits(4.0f);
    const uint32_t start = 0x00000FFF;   // bits 0-11 set before the operation
    const uint32_t cleared = 0x00000755;  // the same with bits 1, 3, 5, 7 and 11 cleared
    struct Case {
        const char* name;
        uint32_t op, d, x, y, p, shift;
        uint32_t acc, prod, status, cycles;
    };
    const Case cases[] = {
        {"0 nothing", 0, one, two, 0, 0, 0, one, 0, start, 1},
        {"1 and", 1, 0xF0F0F0F0, 0x0FF00FF0, 0, 0, 0, 0x00F000F0, 0, cleared, 1},
        {"1 and negative", 1, 0x80000001, 0x80000000, 0, 0, 0, 0x80000000, 0, cleared | 8, 1},
        {"2 or zero", 2, 0, 0, 0, 0, 0, 0, 0, cleared | 2, 1},
        {"3 xor equal", 3, 0x12345678, 0x12345678, 0, 0, 0, 0, 0, cleared | 2, 1},
        {"3 xor negative", 3, 0x80000000, 0, 0, 0, 0, 0x80000000, 0, cleared | 8, 1},
        {"4 not of all ones", 4, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, cleared | 2, 1},
        {"4 not of zero", 4, 0, 0, 0, 0, 0, 0xFFFFFFFF, 0, cleared | 8, 1},
        {"5 compare keeps acc", 5, one, two, 0, 0, 0, one, 0, cleared | 8, 2},
        {"6 add", 6, one, two, 0, 0, 0, three, 0, cleared, 2},
        {"6 add of a NaN is never zero", 6, 0x7FC00000, 0, 0, 0, 0, 0x7FC00000, 0, cleared, 2},
        {"7 subtract to zero", 7, one, one, 0, 0, 0, 0, 0, cleared | 2, 2},
        {"7 minus zero counts as zero", 7, 0x80000000, 0, 0, 0, 0, 0x80000000, 0, cleared | 2, 2},
        {"8 product only", 8, one, two, three, 0, 0, one, fbits(6.0f), start, 2},
        {"9 add product and multiply", 9, one, two, three, four, 0, fbits(5.0f), fbits(6.0f), cleared, 2},
        {"10 subtract product and multiply", 10, one, two, three, four, 0, fbits(-3.0f), fbits(6.0f), cleared | 8, 2},
        {"11 clear the sign to zero", 11, 0x80000000, 0, 0, 0, 0, 0, 0, cleared | 2, 2},
        {"11 clear the sign sets nothing", 11, fbits(-1.0f), 0, 0, 0, 0, one, 0, cleared, 2},
        {"12 add product", 12, one, 0, 0, four, 0, fbits(5.0f), four, cleared, 2},
        {"13 old product into acc, zero", 13, one, two, three, 0x80000000, 0, 0x80000000, fbits(6.0f), cleared | 2, 2},
        {"13 old product into acc, negative", 13, one, two, three, fbits(-4.0f), 0, fbits(-4.0f), fbits(6.0f), cleared | 8, 2},
        {"14 integer zero to float", 14, 0, 0, 0, 0, 0, 0, 0, cleared | 2, 1},
        {"16 divide", 16, fbits(6.0f), two, 0, 0, 0, three, 0, cleared, 2},
        {"17 negate", 17, one, 0, 0, 0, 0, fbits(-1.0f), 0, cleared | 8, 2},
        {"18 nothing", 18, one, two, 0, 0, 0, one, 0, start, 1},
        {"19 y plus x", 19, 0, two, three, 0, 0, fbits(5.0f), 0, cleared, 2},
        {"20 y minus x", 20, 0, two, three, 0, 0, one, 0, cleared, 2},
        {"21 nothing", 21, one, two, 0, 0, 0, one, 0, start, 1},
        {"22 logical right by the low five bits", 22, 0x80000000, 0, 0, 0, 0x24, 0x08000000, 0, cleared, 1},
        {"23 left", 23, 1, 0, 0, 0, 31, 0x80000000, 0, cleared | 8, 1},
        {"24 arithmetic right", 24, 0x80000000, 0, 0, 0, 4, 0xF8000000, 0, cleared | 8, 1},
        {"25 left", 25, 3, 0, 0, 0, 1, 6, 0, cleared, 1},
        {"26 integer add", 26, uint32_t(-5), 5, 0, 0, 0, 0, 0, cleared | 2, 1},
        {"27 integer subtract", 27, 5, 7, 0, 0, 0, uint32_t(-2), 0, cleared | 8, 1},
        {"28 nothing", 28, one, two, 0, 0, 0, one, 0, start, 1},
        {"31 nothing", 31, one, two, 0, 0, 0, one, 0, start, 1},
    };
    for (const Case& c : cases) {
        TGPBoard b;
        b.load({e::alu(c.op), e::jump(1)});
        m2_tgp_reset(b.tgp);
        MB86233::regs& r = b.dev().r();
        r.acc = c.d;
        r.x = c.x;
        r.y = c.y;
        r.prod = c.p;
        r.shift_count = uint8_t(c.shift);
        r.status = start;
        EXPECT_EQ(m2_tgp_run(b.tgp, 1), c.cycles) << c.name;
        EXPECT_EQ(r.acc, c.acc) << c.name;
        EXPECT_EQ(r.prod, c.prod) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(m2_tgp_pc(b.tgp), 1u) << c.name;
    }
}
