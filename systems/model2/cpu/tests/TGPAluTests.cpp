// Every ALU operation of the TGP, one table: its result, the product, the status bits
// it sets and clears, and its cycles, run in the family with both commits.
#include "systems/model2/cpu/tests/TGPTestKit.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tgp_test;
namespace e = tgp_test::tgp;

// Runs the TGP one instruction at a time and compares what changed with tables of expected values.
// The ALU, flow and transfer tests share one order: put the word at program address 0, reset, seed
// the registers, run with a budget of 1, then read the state back through a live reference to the
// registers. The register test skips the program and calls write_reg and read_reg directly. A new
// TGPBoard is built for every case, so no case depends on the one before it.
TEST(TGPAlu, EveryOperationGivesItsResultStatusAndCycles)
{
    const uint32_t one = fbits(1.0f), two = fbits(2.0f), three = fbits(3.0f), four = fbits(4.0f);
    // Starting with all twelve bits set shows clearing as well as setting. An operation that
    // leaves status alone must give 0xFFF back, while one that updates it must drop 0x8AA, which
    // leaves 0x755, and then add 2 for a zero result or 8 for a negative one.
    const uint32_t start = 0x00000FFF;   // bits 0-11 set before the operation
    const uint32_t cleared = 0x00000755;  // the same with bits 1, 3, 5, 7 and 11 cleared
    // The first row of numbers seeds the machine: op goes into the instruction, d into acc, p into
    // prod and shift into shift_count. The second row is what must be there afterwards.
    struct Case {
        const char* name;
        uint32_t op, d, x, y, p, shift;
        uint32_t acc, prod, status, cycles;
    };
    // Operations that add and multiply at once use the product from before the instruction. In
    // case 9, acc is 1 + 4 = 5 from the old product 4, while prod becomes 2 * 3 = 6. Using the new
    // product would give 7. Case 5 takes its status from 1 - 2, so bit 3 is set although acc stays
    // 1.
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
        // The jump at address 1 targets itself, so the program counter rests at 1 once the
        // operation is done. Running on into the jump would show up in the cycle count rather than
        // in the address.
        b.load({e::alu(c.op), e::jump(1)});
        m2_tgp_reset(b.tgp);
        MB86233::regs& r = b.dev().r();
        // Seeding comes after the reset so that the reset cannot disturb the values.
        r.acc = c.d;
        r.x = c.x;
        r.y = c.y;
        r.prod = c.p;
        // The count is passed unmasked, so the operation itself has to cut it to five bits: 0x24
        // is 36, and 36 & 31 = 4, which moves 0x80000000 down to 0x08000000.
        r.shift_count = uint8_t(c.shift);
        r.status = start;
        // A budget of 1 still completes a two-cycle operation, and the return value is the cycles
        // really used, so it can be 2.
        EXPECT_EQ(m2_tgp_run(b.tgp, 1), c.cycles) << c.name;
        EXPECT_EQ(r.acc, c.acc) << c.name;
        EXPECT_EQ(r.prod, c.prod) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(m2_tgp_pc(b.tgp), 1u) << c.name;
    }
}

// Every branch condition, both senses, over the status bits and gpio0 it can read.
TEST(TGPFlow, EveryConditionAndItsInverse)
{
    struct State {
        uint32_t status;
        int gpio0;
    };
    // One state per input a condition can look at: nothing set, the zero bit, the negative bit,
    // both loop bits together, and gpio0 alone.
    const State states[] = {{0, 0}, {2, 0}, {8, 0}, {0xC0000000, 0}, {0, 1}};
    // A second, independent statement of the condition table, used as the expected answer.
    // Conditions 16 and 17 hold while their loop bit is clear, so the state 0xC0000000 makes both
    // fail.
    auto holds = [](uint32_t cond, const State& s) {
        switch (cond) {
        case 0: return (s.status & 2) != 0;
        case 1: return (s.status & 8) == 0;
        case 2: return (s.status & 10) != 0;
        case 10: return s.gpio0 != 0;
        case 16: return (s.status & 0x40000000) == 0;
        case 17: return (s.status & 0x80000000) == 0;
        case 22: return true;
        default: return false;  // gpio1-3 stay 0; every other condition never holds
        }
    };
    for (uint32_t cond = 0; cond < 32; ++cond)
        for (bool invert : {false, true})
            for (const State& s : states) {
                TGPBoard b;
                // Target 7 differs from the fall-through address 1, so the program counter alone
                // tells whether the branch was taken.
                b.load({e::flow(invert, cond, 0, 7)});
                m2_tgp_reset(b.tgp);
                // The loop bits are stored straight into status here, without writing the loop
                // counters that normally drive them.
                b.dev().r().status = s.status;
                m2_tgp_gpio0(b.tgp, s.gpio0);
                m2_tgp_run(b.tgp, 1);
                // Inverting swaps the outcome. Condition 0 with status 0 does not hold, so the
                // plain form ends at 1 and the inverted form at 7.
                EXPECT_EQ(m2_tgp_pc(b.tgp), holds(cond, s) != invert ? 7u : 1u)
                    << "condition " << cond << (invert ? " inverted" : "") << " status " << std::hex << s.status
                    << " gpio0 " << s.gpio0;
            }
}

namespace {
// Compares field by field. A field added to the registers has to be added here too, or the check
// on unused codes will not notice it changing.
bool same(const MB86233::regs& a, const MB86233::regs& b)
{
    return a.status == b.status && a.x == b.x && a.y == b.y && a.acc == b.acc && a.prod == b.prod &&
           a.base[0] == b.base[0] && a.base[1] == b.base[1] && a.index[0] == b.index[0] && a.index[1] == b.index[1] &&
           a.step[0] == b.step[0] && a.step[1] == b.step[1] && a.circ_size == b.circ_size &&
           a.circ_mask == b.circ_mask && a.shift_count == b.shift_count && a.loop0 == b.loop0 && a.loop1 == b.loop1 &&
           a.repeat_count == b.repeat_count && a.reg52 == b.reg52 && a.reg8 == b.reg8 && a.reg60 == b.reg60 &&
           a.mode_reg == b.mode_reg;
}
}  // namespace

// What each register code reads back after a write, and what the write reaches.
TEST(TGPRegisters, EveryCodeReadsAndWritesAsItsRegister)
{
    struct Case {
        uint32_t code, value, reads;
    };
    // The values are wider than many registers, so the third number shows the width kept: 0x12345
    // reads back as 0x2345 from a 16-bit register, and 0x1FF as 0xFF from an 8-bit one. A 0 in
    // that place means either a code that can be written but not read, or an unused one; the
    // switch below tells them apart.
    const Case cases[] = {
        {0, 0x12345, 0x2345}, {1, 0xFFFF1, 0xFFF1}, {2, 0x10002, 2}, {3, 0x3, 3},
        {5, 7, 0}, {6, 7, 0}, {8, 0x1234, 0}, {10, 0xB, 0},
        {12, 0x102, 2}, {13, 0x101, 1}, {16, 0xDEADBEEF, 0xDEADBEEF}, {19, 0x12345678, 0x12345678},
        {25, 0x80000001, 0x80000001}, {28, 0x7F7FFFFF, 0x7F7FFFFF}, {31, 0x1FF, 0xFF}, {52, 0x1AB, 0xAB},
        {60, 0x12345, 0}, {4, 9, 0}, {7, 9, 0}, {9, 9, 0}, {11, 9, 0}, {14, 9, 0}, {15, 9, 0},
        {22, 9, 0}, {23, 9, 0}, {24, 9, 0}, {48, 9, 0}, {51, 9, 0}, {53, 9, 0}, {59, 9, 0}, {63, 9, 0},
    };
    for (const Case& c : cases) {
        TGPBoard b;
        MB86233& d = b.dev();
        // This must be a copy. A reference would follow the write, and the comparison below would
        // then always succeed.
        MB86233::regs before = d.r();
        d.write_reg(c.code, c.value);
        EXPECT_EQ(d.read_reg(c.code), c.reads) << "code " << c.code;
        const MB86233::regs& r = d.r();
        // Codes that read as 0 although their write lands are checked on the field itself. Codes
        // 12 and 13 also show that a counter write updates its status bit: 0x102 is stored as 2
        // and clears bit 30, 0x101 is stored as 1 and sets bit 31.
        switch (c.code) {
        case 5: EXPECT_EQ(r.step[0], 7); break;
        case 6: EXPECT_EQ(r.step[1], 7); break;
        case 8: EXPECT_EQ(r.reg8, 0x1234); break;
        case 10:
            EXPECT_EQ(r.circ_size, 3);
            EXPECT_EQ(r.circ_mask, 63);
            break;
        case 12: EXPECT_EQ(r.status & 0x40000000u, 0u); break;  // loop0 not 1
        case 13: EXPECT_NE(r.status & 0x80000000u, 0u); break;  // loop1 is 1
        case 60: EXPECT_EQ(r.reg60, 0x2345); break;
        default:
            if (c.reads == 0)  // an unused code changes no register
                EXPECT_TRUE(same(before, r)) << "code " << c.code;
        }
    }
    // The views of a float register: exponent 17 and mantissa 18 (and their like).
    for (uint32_t base : {16u, 19u, 25u, 28u}) {
        TGPBoard b;
        MB86233& d = b.dev();
        d.write_reg(base, 0x3F800000);
        // 1.0 has exponent 0x7F; replacing it with 0x81 gives 0x40800000, which is 4.0, with sign
        // and mantissa untouched.
        d.write_reg(base + 1, 0x81);  // exponent bits 30..23
        EXPECT_EQ(d.read_reg(base), 0x40800000u) << base;
        EXPECT_EQ(d.read_reg(base + 1), 0x81u) << base;
        // 0x800001 carries the sign in bit 23 and a mantissa of 1, so 0x40800000 becomes
        // 0xC0800001.
        d.write_reg(base + 2, 0x800001);  // bit 23 to the sign, old exponent kept
        EXPECT_EQ(d.read_reg(base), 0xC0800001u) << base;
        // Reading the mantissa view puts the sign back in bit 23 and extends it through bit 31,
        // hence 0xFF800001.
        EXPECT_EQ(d.read_reg(base + 2), 0xFF800001u) << base;
    }
}

// Where every transfer mode of the one-transfer and dual-load families reads and writes.
TEST(TGPTransfers, EveryModeMovesBetweenItsSpaces)
{
    enum Where { NONE, RAMA, RAMB, IO, PROG, XREG, YREG, ACC };
    struct Case {
        const char* name;
        uint32_t word;
        Where from, to;       // first move
        Where from2, to2;     // the dual load's second move
    };
    // For moves between memories, field 9 is the source and field 20 the destination, so a swapped
    // pair of fields is caught.
    const uint32_t f9 = e::direct(9), f20 = e::direct(20);
    const Case cases[] = {
        {"one 0", e::one(0, 0, f20, f9), RAMA, IO, NONE, NONE},
        {"one 1", e::one(0, 1, f20, f9), RAMA, IO, NONE, NONE},
        {"one 2", e::one(0, 2, f20, f9), IO, RAMA, NONE, NONE},
        {"one 3", e::one(0, 3, f20, f9), RAMA, RAMB, NONE, NONE},
        {"one 4", e::one(0, 4, f20, f9), RAMB, RAMA, NONE, NONE},
        {"one 5", e::one(0, 5, f20, f9), PROG, RAMA, NONE, NONE},
        {"one 6", e::one(0, 6, f20, f9), NONE, NONE, NONE, NONE},
        {"reg 0", e::reg(0, 0, 19, f9), YREG, RAMA, NONE, NONE},
        {"reg 1", e::reg(0, 1, 19, f9), YREG, IO, NONE, NONE},
        {"reg 2", e::reg(0, 2, 16, f9), RAMB, XREG, NONE, NONE},
        {"reg 3", e::reg(0, 3, 16, f9), RAMA, XREG, NONE, NONE},
        {"reg 4", e::reg(0, 4, 16, f9), IO, XREG, NONE, NONE},
        {"reg 5", e::reg(0, 5, 16, f9), PROG, XREG, NONE, NONE},
        {"reg 6", e::reg(0, 6, 16, 25), ACC, XREG, NONE, NONE},
        {"reg 7", e::reg(0, 7, 16, f9), NONE, NONE, NONE, NONE},
        {"dual 0", e::dual(0, 0, f9, f9), RAMA, XREG, IO, YREG},
        {"dual 1", e::dual(0, 1, f9, f9), RAMA, XREG, IO, YREG},
        {"dual 2", e::dual(0, 2, f9, f9), NONE, NONE, NONE, NONE},
        {"dual 3", e::dual(0, 3, f9, f9), RAMA, XREG, RAMB, YREG},
        {"dual 4", e::dual(0, 4, f9, f9), RAMB, XREG, RAMA, YREG},
        {"dual 5", e::dual(0, 5, f9, f9), NONE, NONE, NONE, NONE},
        {"dual 7", e::dual(0, 7, f9, f9), NONE, NONE, NONE, NONE},
    };
    for (const Case& c : cases) {
        TGPBoard b;
        b.bank = 1u << 22;  // I/O words are the shared RAM
        b.load({c.word, e::jump(1)});
        // The leading digit names the space and the last digit the address, so a wrong value shows
        // where it was read from.
        b.program[9] = 0x50009;
        b.ram_a[9] = 0xA0009;
        b.ram_b[9] = 0xB0009;
        b.shared[9] = 0x10009;
        m2_tgp_reset(b.tgp);
        MB86233::regs& r = b.dev().r();
        r.x = 0x11;
        r.y = 0x22;
        r.acc = 0x33;
        auto value_of = [&](Where w) -> uint32_t {
            switch (w) {
            case RAMA: return 0xA0009;
            case RAMB: return 0xB0009;
            case IO: return 0x10009;
            case PROG: return 0x50009;
            case YREG: return 0x22;
            case ACC: return 0x33;
            default: return 0;
            }
        };
        // These start as the values that hold if nothing moves. Modes expected to do nothing are
        // therefore checked by the same comparisons as the others.
        uint32_t want_x = 0x11, want_y = 0x22, want_a20 = 0, want_b20 = 0, want_io20 = 0;
        uint32_t want_a9 = 0xA0009, want_io9 = 0x10009;
        auto put = [&](Where to, Where from) {
            uint32_t v = value_of(from);
            switch (to) {
            case XREG: want_x = v; break;
            case YREG: want_y = v; break;
            // A register transfer has only one address field, so storing y changes word 9 from
            // 0xA0009 to 0x22 and leaves word 20 at 0.
            case RAMA: (from == YREG ? want_a9 : want_a20) = v; break;  // register moves write at field 9
            case RAMB: want_b20 = v; break;
            case IO: (from == YREG ? want_io9 : want_io20) = v; break;
            default: break;
            }
        };
        // The order of these two calls does not matter, because sources come from the seeded
        // values and not from earlier results.
        put(c.to, c.from);
        put(c.to2, c.from2);
        m2_tgp_run(b.tgp, 1);
        EXPECT_EQ(r.x, want_x) << c.name;
        EXPECT_EQ(r.y, want_y) << c.name;
        EXPECT_EQ(b.ram_a[20], want_a20) << c.name;
        EXPECT_EQ(b.ram_b[20], want_b20) << c.name;
        EXPECT_EQ(b.shared[20], want_io20) << c.name;
        EXPECT_EQ(b.ram_a[9], want_a9) << c.name;
        EXPECT_EQ(b.shared[9], want_io9) << c.name;
    }
}

// Every flow type, acting (condition 22) and with condition 16, which counts loop0 down
// only for the two jump types.
TEST(TGPFlow, EveryTypeAndTheLoopCount)
{
    struct Case {
        const char* name;
        uint32_t type, low;
        uint16_t pc;        // afterwards
        uint32_t acc;       // acc afterwards (type 6 loads it)
        uint16_t index0;    // after the memory field's post-update
    };
    // RAM A word 9 holds 0x30; acc starts at 0x40; index0 at 9.
    const uint32_t field = 0x180 | 1 << 5 | 1;  // index0, then index0 += 1
    // Bit 14 of the low part selects a register as the operand: 0x4000 | 25 takes the target 0x40
    // from acc. With it clear, the low nine bits address RAM A, giving 0x30 from word 9 and moving
    // index0 to 10. Type 6 also keeps its destination register number from bit 9 up.
    const Case cases[] = {
        {"0 jump", 0, 0x20, 0x20, 0x40, 9},
        {"1 jump to a register", 1, 0x4000 | 25 << 0, 0x40, 0x40, 9},
        {"1 jump to a RAM A word", 1, field, 0x30, 0x40, 10},
        {"2 call", 2, 0x20, 0x20, 0x40, 9},
        {"3 call a register", 3, 0x4000 | 25, 0x40, 0x40, 9},
        {"3 call a RAM A word", 3, field, 0x30, 0x40, 10},
        {"4 nothing", 4, 0x20, 1, 0x40, 9},
        {"5 return", 5, 0, 0x77, 0x40, 9},
        {"6 load a register", 6, 25 << 9 | field, 1, 0x30, 10},
        {"7 nothing", 7, 0x20, 1, 0x40, 9},
    };
    for (const Case& k : cases)
        for (uint32_t cond : {22u, 16u}) {
            TGPBoard b;
            b.load({e::flow(false, cond, k.type, k.low)});
            b.ram_a[9] = 0x30;
            m2_tgp_reset(b.tgp);
            MB86233::regs& r = b.dev().r();
            r.acc = 0x40;
            r.index[0] = 9;
            // Two different entries make a pop visible: a return goes to 0x77 and brings 0x66 to
            // the top.
            r.return_stack[0] = 0x77;
            r.return_stack[1] = 0x66;
            // Going through write_reg also updates status bit 30, which condition 16 tests.
            // Storing to loop0 directly would leave that bit as it was.
            b.dev().write_reg(12, 3);  // loop0 = 3: condition 16 holds
            m2_tgp_run(b.tgp, 1);
            const auto where = ::testing::Message() << k.name << " on condition " << cond;
            EXPECT_EQ(m2_tgp_pc(b.tgp), k.pc) << where;
            // A call from address 0 pushes 1, the word after it. Types other than calls and the
            // return leave 0x77 on top.
            EXPECT_EQ(r.return_stack[0], k.type == 2 || k.type == 3 ? 1 : k.type == 5 ? 0x66 : 0x77) << where;
            EXPECT_EQ(r.acc, k.acc) << where;
            EXPECT_EQ(r.index[0], k.index0) << where;
            // The condition is judged with loop0 at 3, so the jump is taken and the count then
            // stands at 2. The call types leave it at 3 even on condition 16.
            EXPECT_EQ(r.loop0, cond == 16 && k.type <= 1 ? 2 : 3) << where;
        }
}
