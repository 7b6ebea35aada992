// Every ALU operation of the TGPx4 in one table (result, status bits set and left), and
// every branch condition over the status bits and the FIFOs.
#include "systems/model2/cpu/tests/TGPTestKit.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <string>

using namespace tgp_test;
using namespace tgp_test::x4;

// Each row runs on a fresh board: one ALU operation reads aa0 and, where it takes a second source,
// aa1, then the test inspects aa2 and the status word. A new board per row means no register or
// error carries over from the previous operation.
TEST(TGPx4Alu, EveryOperationGivesItsResultAndStatus)
{
    // Since these bits start set, the table mostly shows an operation by the bits it clears. A
    // positive, non-zero sum clears bits 3 and 4, turning 0xF1E into 0xF06. A zero result clears
    // only bit 4, giving 0xF0E, and a negative one clears only bit 3, giving 0xF16.
    const uint32_t S0 = 0x00000F1E;  // bits 1-4 and 8-11 set before the operation
    // As an expected result this marks rows where aa2 should still hold its starting value. The
    // check further down compares it only for operations 4, 6, 7 and 20, so the row for the
    // reciprocal of zero tests status alone.
    const uint32_t KEEP = 0xDEADBEEF;  // the destination's value when nothing is stored
    auto f = [](float v) { return fbits(v); };
    struct Case {
        const char* name;
        u64 op;
        uint32_t s1, s2;
        // For shifts 28 to 30 this field is itself the shift count, not a register selector:
        // 0x80000000 shifted right by a field of 4 gives 0x08000000 logically and 0xF8000000
        // arithmetically.
        u64 s2_field;  // aa1 (1) for a second source; the number n where none is read
        uint32_t result, status;
    };
    // Bits 8 to 11 each belong to one kind of event and are cleared when it does not happen. An
    // add that needs no clamp clears bit 8 (0xE06), a good reciprocal clears bit 11 (0x706), a
    // good reciprocal square root bit 10 (0xB06) and a good logarithm bit 9 (0xD0E). Subtractions
    // and compares take s2 - s1, so comparing 2 with 1 is negative and gives 0xF16.
    const Case cases[] = {
        {"0 float add", 0, f(1), f(2), 1, f(3), 0xF06},
        {"1 float add clamped", 1, f(1), f(-3), 1, f(0), 0xF0E},
        {"1 float add not clamped", 1, f(1), f(2), 1, f(3), 0xE06},
        {"2 float s2 - s1", 2, f(1), f(2), 1, f(1), 0xF06},
        {"3 float s2 - s1 clamped", 3, f(3), f(1), 1, f(0), 0xF0E},
        {"4 compare", 4, f(2), f(1), 1, KEEP, 0xF16},
        {"5 absolute value", 5, f(-2), 0, 0, f(2), 0xF06},
        {"6 compare magnitudes", 6, f(-3), f(2), 1, KEEP, 0xF16},
        {"7 nothing", 7, f(1), f(2), 1, KEEP, S0},
        {"8 scaling of zero", 8, 0, 0, 1, 0, 0xF0E},
        {"9 scaling of zero", 9, 0, 0, 1, 0, 0xF0E},
        {"10 reciprocal", 10, f(4), 0, 0, f(0.25f), 0x706},
        {"10 reciprocal of zero", 10, f(0), 0, 0, KEEP, 0xF06},
        {"11 reciprocal square root", 11, f(4), 0, 0, f(0.5f), 0xB06},
        {"12 logarithm of one", 12, f(1), 0, 0, f(0), 0xD0E},
        {"13 integer to float", 13, uint32_t(-5), 0, 0, f(-5), 0xF16},
        {"14 float to integer toward zero", 14, f(-2.7f), 0, 0, uint32_t(-2), 0xF16},
        {"15 byte conversion keeps bits 1, 2, 4", 15, f(300), 0, 0, 255, 0xF16},
        {"16 integer add", 16, 5, uint32_t(-5), 1, 0, 0xF0E},
        {"17 integer add clamped", 17, 3, uint32_t(-5), 1, 0, 0xF0E},
        {"17 integer add not clamped", 17, 3, 5, 1, 8, 0xE06},
        {"18 integer s2 - s1", 18, 7, 5, 1, uint32_t(-2), 0xF16},
        {"19 integer s2 - s1 clamped", 19, 7, 5, 1, 0, 0xF0E},
        {"20 signed compare, less", 20, 7, 5, 1, KEEP, 0xF16},
        {"20 signed compare, equal", 20, uint32_t(-1), uint32_t(-1), 1, KEEP, 0xF0E},
        {"21 clear the sign", 21, 0x80000000, 0, 0, 0, 0xF0E},
        {"22 move", 22, 0x12345678, 0, 0, 0x12345678, S0},
        {"23 clamp a negative", 23, uint32_t(-1), 0, 0, 0, S0},
        {"23 keep a positive", 23, 5, 0, 0, 5, 0xE1E},
        {"24 and", 24, 0xF0, 0x0F, 1, 0, 0xF0E},
        {"25 or", 25, 0x80000000, 1, 1, 0x80000001, 0xF16},
        {"26 xor of equals", 26, 5, 5, 1, 0, 0xF0E},
        {"26 xor negative", 26, 0x80000000, 0, 1, 0x80000000, 0xF16},
        {"27 not", 27, 0xFFFFFFFF, 0, 0, 0, 0xF0E},
        {"28 logical right by n", 28, 0x80000000, 0, 4, 0x08000000, 0xF06},
        {"29 left by n", 29, 1, 0, 31, 0x80000000, 0xF16},
        {"30 arithmetic right by n", 30, 0x80000000, 0, 4, 0xF8000000, 0xF16},
        {"31 left by n", 31, 3, 0, 1, 6, 0xF06},
    };
    for (const Case& c : cases) {
        TGPx4Board b;
        // The ALU part names its registers in two ways: source 0 is aa0 and source 1 is aa1, while
        // destination 16 + 2 is aa2. Transfer words further down use 0x08 + n for the same aa
        // registers.
        b.load({control(0, 0, 0, alu1(c.op, 0, c.s2_field, 16 + 2)), nop()});
        m2_tgpx4_reset(b.x);
        mb86235_core& k = b.core();
        // Status and operands are written after the reset, so the reset cannot overwrite them.
        k.status = S0;
        k.aa()[0] = c.s1;
        k.aa()[1] = c.s2;
        k.aa()[2] = KEEP;
        m2_tgpx4_run(b.x, 1);
        if (c.result != KEEP || c.op == 4 || c.op == 6 || c.op == 7 || c.op == 20)
            EXPECT_EQ(k.aa()[2], c.result) << c.name;
        EXPECT_EQ(k.status, c.status) << c.name << " " << std::hex << k.status;
    }
}

// Branch if condition c, for each condition, over one status bit at a time and the FIFOs.
TEST(TGPx4Flow, EveryConditionTestsItsBit)
{
    // 14 and 15 test nothing: every other bit set (repeat and loop aside) leaves them false.
    const uint32_t masks[19] = {0x100000, 0x80000, 0x40000, 0x20000, 0x800,    0x400,      0x200,
                                0x100,    0x10,    0x8,     0x4,     0x2,      0x10000,    0x1,
                                0,        0,       0x10000000, 0x20000000, 0x40000000};
    // The mask table is indexed by condition number: condition 0 tests bit 20, condition 9 tests
    // bit 3, condition 13 tests bit 0 and condition 18 tests bit 30. With only that one bit set, a
    // condition wired to a different bit would not branch.
    for (u64 cond = 0; cond < 19; ++cond)
        for (bool set : {false, true}) {
            TGPx4Board b;
            b.load({control(16, cond, 9), nop(), nop()});
            m2_tgpx4_reset(b.x);
            // For conditions 14 and 15, whose mask is zero, the set case uses 0x7FFF3FFF, which
            // leaves bits 14, 15 and 31 clear. In the clear case the whole status word is zero, so
            // no condition here has a bit to find.
            b.core().status = set ? (masks[cond] ? masks[cond] : 0x7FFF3FFF) : 0;
            EXPECT_EQ(m2_tgpx4_run(b.x, 1), 2u) << cond;  // the branch costs one more cycle either way
            m2_tgpx4_run(b.x, 1);                         // the delay slot
            // The branch sits at 0 and its delay slot at 1, and the slot runs whether or not the
            // branch is taken. After two instructions pc is therefore 9 when taken and 2 when not;
            // a pc of 1 would mean the slot had not run.
            EXPECT_EQ(m2_tgpx4_pc(b.x), set && masks[cond] ? 9u : 2u) << "condition " << cond << " set " << set;
        }
    // 20-23: the FIFOs' full and empty answers; 24 never holds.
    struct Fifo {
        u64 cond;
        size_t in, out;
        bool holds;
    };
    // Conditions 20 and 21 ask whether the input queue is full or empty, 22 and 23 ask the same of
    // the output queue. Eight words count as full and one word as neither, so the single-word rows
    // reject a test that merely looks for any content.
    for (Fifo c : {Fifo{20, 8, 0, true}, {20, 1, 0, false}, {21, 0, 0, true}, {21, 1, 0, false},
                   {22, 0, 8, true}, {22, 0, 1, false}, {23, 0, 0, true}, {23, 0, 1, false}, {24, 0, 0, false}}) {
        TGPx4Board b;
        // The queues are filled before the reset, so the rows for a full queue also rely on the
        // reset leaving the board's queues alone.
        b.in.assign(c.in, 1);
        b.out.assign(c.out, 1);
        b.load({control(16, c.cond, 9), nop(), nop()});
        m2_tgpx4_reset(b.x);
        m2_tgpx4_run(b.x, 1);
        m2_tgpx4_run(b.x, 1);
        EXPECT_EQ(m2_tgpx4_pc(b.x), c.holds ? 9u : 2u) << "condition " << c.cond;
    }
    // A sample of condition numbers outside those the branch accepts. Such a number stops the
    // device with an error even though the branch might not have been taken.
    for (u64 cond : {19u, 25u, 40u, 63u}) {
        TGPx4Board b;
        b.load({control(16, cond, 9), nop()});
        m2_tgpx4_reset(b.x);
        m2_tgpx4_run(b.x, 1);
        ASSERT_NE(m2_tgpx4_error(b.x), nullptr) << cond;
        char want[80];
        // The message is compared whole, with its newline, and shows the condition in hexadecimal:
        // 19 appears as 13 and 40 as 28. The pc is that of the branch itself, 0.
        std::snprintf(want, sizeof want, "TGPx4: illegal decode_branch_jump mode %02x at pc=%03x\n", unsigned(cond), 0u);
        EXPECT_EQ(std::string(m2_tgpx4_error(b.x)), want);
    }
}

// The control operations without a branch of their own, the bit tests, the call, the
// sources of a jump's target, and the refused operation numbers.
TEST(TGPx4Flow, ControlOperationsAndTargets)
{
    struct Case {
        const char* name;
        // What cond means depends on the operation: for 1 and 2 the value 63 takes the count from
        // an ar register, for 3 it picks the queue to clear, and for 20 and 21 it is the number of
        // the bit to test.
        u64 cop, cond, operand;
        uint32_t cycles;
        std::function<void(mb86235_core&, TGPx4Board&)> check;
    };
    // Field operations replace only their own bits of mod_reg: operation 9 with 0x1000 puts 001
    // into bits 12 to 14, turning 0xFFFFFFFF into 0xFFFF9FFF. Operation 18 picks its source with
    // operand bits 13 to 15 and the register number from bit 6 up, with 0x800 choosing ab over aa
    // or mb over ma. Relative targets count from the word after the operation, so at address 0 an
    // offset of 5 gives 1 + 5 = 6. A call saves 2, the word past its delay slot.
    const Case cases[] = {
        {"8 low half of mod_reg", 8, 0, 0x1234, 1, [](mb86235_core& c, TGPx4Board&) { EXPECT_EQ(c.mod_reg, 0xFFFF1234u); }},
        {"9 field 0x7000", 9, 0, 0x1000, 1, [](mb86235_core& c, TGPx4Board&) { EXPECT_EQ(c.mod_reg, 0xFFFF9FFFu); }},
        {"10 field 0x0E00", 10, 0, 0x0200, 1, [](mb86235_core& c, TGPx4Board&) { EXPECT_EQ(c.mod_reg, 0xFFFFF3FFu); }},
        {"11 field 0x0080", 11, 0, 0, 1, [](mb86235_core& c, TGPx4Board&) { EXPECT_EQ(c.mod_reg, 0xFFFFFF7Fu); }},
        {"12 field 0x0010", 12, 0, 0, 1, [](mb86235_core& c, TGPx4Board&) { EXPECT_EQ(c.mod_reg, 0xFFFFFFEFu); }},
        {"13 field 0x0007", 13, 0, 5, 1, [](mb86235_core& c, TGPx4Board&) { EXPECT_EQ(c.mod_reg, 0xFFFFFFFDu); }},
        {"1 repeat count from ar", 1, 63, 2 << 13, 1, [](mb86235_core& c, TGPx4Board&) {
             EXPECT_EQ(c.repeat_count, 7u);
             EXPECT_TRUE(c.status & MB86235::ST_REPEAT);
         }},
        {"1 repeat count from the operand", 1, 0, 300, 1, [](mb86235_core& c, TGPx4Board&) { EXPECT_EQ(c.repeat_count, 300u); }},
        {"2 loop count from ar", 2, 63, 2 << 13, 1, [](mb86235_core& c, TGPx4Board&) {
             EXPECT_EQ(c.loop_count, 7u);
             EXPECT_TRUE(c.status & MB86235::ST_LOOP);
         }},
        {"3 clears the input FIFO", 3, 1, 0, 1, [](mb86235_core&, TGPx4Board& b) {
             EXPECT_TRUE(b.in.empty());
             EXPECT_EQ(b.out.size(), 1u);
         }},
        {"3 clears the output FIFO", 3, 2, 0, 1, [](mb86235_core&, TGPx4Board& b) {
             EXPECT_EQ(b.in.size(), 1u);
             EXPECT_TRUE(b.out.empty());
         }},
        {"20 bit set: no branch", 20, 2, 1 << 13 | 5, 3, [](mb86235_core& c, TGPx4Board&) { EXPECT_EQ(c.delay_pending, 0u); }},
        {"21 bit set: branch to pc + 5", 21, 2, 1 << 13 | 5, 3, [](mb86235_core& c, TGPx4Board&) {
             EXPECT_EQ(c.delay_pending, 1u);
             EXPECT_EQ(c.delay_pc, 6u);
         }},
        {"20 bit clear: branch", 20, 3, 1 << 13 | 5, 3, [](mb86235_core& c, TGPx4Board&) { EXPECT_EQ(c.delay_pc, 6u); }},
        {"26 call", 26, 0, 0x20, 1, [](mb86235_core& c, TGPx4Board&) {
             EXPECT_EQ(c.delay_pc, 0x20u);
             EXPECT_EQ(c.call_stack[0], 2u);
             EXPECT_EQ(c.call_sp, 1u);
         }},
        {"18 to ar", 18, 0, 1 << 13 | 2 << 6, 2, [](mb86235_core& c, TGPx4Board&) { EXPECT_EQ(c.delay_pc, 7u); }},
        {"18 to ab", 18, 0, 2 << 13 | 0x800 | 3 << 6, 2, [](mb86235_core& c, TGPx4Board&) { EXPECT_EQ(c.delay_pc, 0xAB3u); }},
        {"18 to aa", 18, 0, 2 << 13 | 3 << 6, 2, [](mb86235_core& c, TGPx4Board&) { EXPECT_EQ(c.delay_pc, 0xAA3u); }},
        {"18 to mb", 18, 0, 3 << 13 | 0x800 | 3 << 6, 2, [](mb86235_core& c, TGPx4Board&) { EXPECT_EQ(c.delay_pc, 0xDB3u); }},
        {"18 to ma", 18, 0, 3 << 13 | 3 << 6, 2, [](mb86235_core& c, TGPx4Board&) { EXPECT_EQ(c.delay_pc, 0xDA3u); }},
        {"18 to a RAM A word", 18, 0, 4 << 13 | 0x10, 2, [](mb86235_core& c, TGPx4Board&) { EXPECT_EQ(c.delay_pc, 0x111u); }},
        {"18 to a RAM B word", 18, 0, 5 << 13 | 0x10, 2, [](mb86235_core& c, TGPx4Board&) { EXPECT_EQ(c.delay_pc, 0x222u); }},
        {"18 to the word at ar", 18, 0, 6 << 13 | 4 << 6, 2, [](mb86235_core& c, TGPx4Board&) { EXPECT_EQ(c.delay_pc, 0x111u); }},
        {"18 to the RAM B word at ar", 18, 0, 7 << 13 | 4 << 6, 2, [](mb86235_core& c, TGPx4Board&) { EXPECT_EQ(c.delay_pc, 0x222u); }},
        {"18 relative, one more cycle", 18, 0, 0x1000 | 5, 3, [](mb86235_core& c, TGPx4Board&) { EXPECT_EQ(c.delay_pc, 6u); }},
    };
    for (const Case& k : cases) {
        TGPx4Board b;
        b.load({control(k.cop, k.cond, k.operand), nop(), nop()});
        m2_tgpx4_reset(b.x);
        mb86235_core& c = b.core();
        // With status cleared, the ST_REPEAT and ST_LOOP checks pass only if the operation itself
        // sets those bits.
        c.status = 0;
        // Starting from all ones makes a field write visible by the zeros it leaves and shows that
        // neighbouring bits are kept.
        c.mod_reg = 0xFFFFFFFF;
        c.ar[1] = 0x0004;  // bit 2 set, bit 3 clear
        c.ar[2] = 7;
        c.ar[4] = 0x10;
        // Each value encodes its bank and register number, so a delay_pc of 0xDB3 identifies mb[3]
        // as the source and a wrong bank or number shows up at once.
        for (int n = 0; n < 8; ++n) {
            c.aa()[n] = 0xAA0 + uint32_t(n);
            c.ab()[n] = 0xAB0 + uint32_t(n);
            c.ma()[n] = 0xDA0 + uint32_t(n);
            c.mb()[n] = 0xDB0 + uint32_t(n);
        }
        b.dev().ram_a()[0x10] = 0x111;
        b.dev().ram_b()[0x10] = 0x222;
        b.in.assign(1, 5);
        b.out.assign(1, 6);
        // Only the control word runs here. A taken branch has so far just parked its target in
        // delay_pc, with the delay slot still to come, which is why the checks read delay_pc and
        // delay_pending and not pc.
        EXPECT_EQ(m2_tgpx4_run(b.x, 1), k.cycles) << k.name;
        ASSERT_EQ(m2_tgpx4_error(b.x), nullptr) << k.name << ": " << m2_tgpx4_error(b.x);
        k.check(c, b);
    }
    // These control numbers are refused when executed. The word is placed at address 1, after a
    // nop, so the message must report the pc of the refused word: operation 22 gives "16 at
    // pc=001".
    for (u64 cop : {6u, 7u, 14u, 15u, 22u, 23u, 28u, 29u, 30u, 31u}) {
        TGPx4Board b;
        b.load({nop(), control(cop, 0, 0)});
        m2_tgpx4_reset(b.x);
        m2_tgpx4_run(b.x, 2);
        ASSERT_NE(m2_tgpx4_error(b.x), nullptr) << cop;
        char want[80];
        std::snprintf(want, sizeof want, "TGPx4: illegal control op %02x at pc=%03x\n", unsigned(cop), 1u);
        EXPECT_EQ(std::string(m2_tgpx4_error(b.x)), want);
    }
}

// Each transfer register written by an immediate store and read back into aa1.
TEST(TGPx4Transfers, EveryTransferRegisterWritesAndReadsAsItsField)
{
    struct Case {
        u64 reg;
        // The value read back can differ from the value stored, because some registers keep only
        // part of it: 0xFFFF1 written to ar[5] is cut to 14 bits and reads as 0x3FF1.
        uint32_t value, reads;
        std::function<uint32_t(mb86235_core&)> field;
        uint32_t field_value;
    };
    // Registers 0x10, 0x11 and 0x12 are three views of ext_base: the whole word, the part from bit
    // 14 up, and the low 14 bits. Writing 0x12345 to 0x12 keeps 0x2345 and leaves the upper part,
    // so a base of all ones becomes 0xFFC000 + 0x2345 = 0xFFE345.
    const Case cases[] = {
        {0x03, 0x12345678, 0x12345678, [](mb86235_core& c) { return c.ma()[3]; }, 0x12345678},
        {0x0B, 0x12345678, 0x12345678, [](mb86235_core& c) { return c.aa()[3]; }, 0x12345678},
        {0x10, 0x12345678, 0x12345678, [](mb86235_core& c) { return c.ext_base; }, 0x12345678},
        {0x11, 0x3, 0x3FFFF >> 14, [](mb86235_core& c) { return c.ext_base; }, 0xFFFF},
        {0x12, 0x12345, 0x2345, [](mb86235_core& c) { return c.ext_base; }, 0xFFE345},
        {0x13, 0x99, 0x99, [](mb86235_core& c) { return c.ext_index; }, 0x99},
        {0x14, 0x3FE, 0x3FE, [](mb86235_core& c) { return c.stack_ptr; }, 0x3FE},
        // The idle ALU2 part of the reading word sets the multiplier bits afterwards.
        {0x15, 0x10000001, 0x10000001, [](mb86235_core& c) { return c.status & ~0x001F0000u; }, 0x10000001},
        {0x16, 0x7700, 0x7700, [](mb86235_core& c) { return c.mod_reg; }, 0x7700},
        {0x17, 42, 42, [](mb86235_core& c) { return c.loop_count; }, 42},
        {0x1D, 0xFFFF1, 0x3FF1, [](mb86235_core& c) { return c.ar[5]; }, 0x3FF1},
        {0x26, 0xABCDEF01, 0xABCDEF01, [](mb86235_core& c) { return c.mb()[6]; }, 0xABCDEF01},
        {0x2E, 0xABCDEF02, 0xABCDEF02, [](mb86235_core& c) { return c.ab()[6]; }, 0xABCDEF02},
        {0x34, 0x3434, 0x3434, [](mb86235_core& c) { return c.aux34; }, 0x3434},
        {0x35, 0x3535, 0x3535, [](mb86235_core& c) { return c.aux35; }, 0x3535},
        {0x36, 23, 23, [](mb86235_core& c) { return c.prp; }, 23},
        {0x37, 5, 5, [](mb86235_core& c) { return c.pwp; }, 5},
    };
    for (const Case& k : cases) {
        TGPx4Board b;
        b.load({store(k.value, k.reg), trans1(k.reg, 0x08 + 1), nop()});
        m2_tgpx4_reset(b.x);
        mb86235_core& c = b.core();
        // All ones in ext_base before the store reveal which bits a partial write preserves. It
        // must follow the reset and precede the run.
        c.ext_base = 0xFFFFFFFF;
        c.status = 0;
        m2_tgpx4_run(b.x, 2);
        ASSERT_EQ(m2_tgpx4_error(b.x), nullptr) << std::hex << k.reg << ": " << m2_tgpx4_error(b.x);
        EXPECT_EQ(k.field(c), k.field_value) << std::hex << "register " << k.reg;
        // Writing 3 to register 0x11 gives (3 << 14) + 0x3FFF = 0xFFFF, and reading shifts the
        // field back down to 3.
        if (k.reg == 0x11) EXPECT_EQ(c.aa()[1], 0xFFFFu >> 14) << "register 11";
        else EXPECT_EQ(c.aa()[1], k.reads) << std::hex << "register " << k.reg;
    }
    // 0x30 writes pr[pwp] and steps pwp (23 wraps); reading it gives pr[prp] and steps nothing.
    TGPx4Board b;
    b.load({store(0x77, 0x30), trans1(0x30, 0x08 + 2), nop()});
    m2_tgpx4_reset(b.x);
    b.core().pwp = 23;
    // Both pointers start at 23, so the read finds the word just stored. This transfer read leaves
    // prp at 23, unlike ALU source selector 17, which steps it.
    b.core().prp = 23;
    m2_tgpx4_run(b.x, 2);
    EXPECT_EQ(b.core().pr[23], 0x77u);
    EXPECT_EQ(b.core().pwp, 0u);
    EXPECT_EQ(b.core().aa()[2], 0x77u);
    EXPECT_EQ(b.core().prp, 23u);
    // 0x31 pops the input FIFO; 0x32 and 0x33 push to the output FIFO.
    TGPx4Board f;
    f.in.assign({0x101});
    // The first word pops and pushes within one transfer, moving 0x101 straight from the input to
    // the output queue. The second sends aa0 through the other push register, so the order of the
    // output shows that both feed the same queue.
    f.load({trans1(0x31, 0x32), trans1(0x08 + 0, 0x33), nop()});
    m2_tgpx4_reset(f.x);
    f.core().aa()[0] = 0x202;
    m2_tgpx4_run(f.x, 2);
    EXPECT_EQ(f.out, (std::deque<uint32_t>{0x101, 0x202}));
}

// Every address mode of a one-transfer word: the word it reads and the register it steps.
TEST(TGPx4Transfers, EveryAddressModeReadsItsWordAndStepsItsRegister)
{
    struct Case {
        u64 mode;
        bool ram_b;
        // The word is the address before any step: mode 1 reads 0x10 and only then leaves ar1 at
        // 0x11.
        uint32_t word, ar1, ar2;  // the word read, ar1 and ar2 afterwards
    };
    // ar1 = 0x10, ar2 = 0x85 (low seven bits 5, above them 1), disp 3; mod_reg 0x0200:
    // a modulo mask of 3 for RAM A, 15 for RAM B.
    const Case cases[] = {
        {0, false, 0x10, 0x10, 0x85},  {1, false, 0x10, 0x11, 0x85},  {2, false, 0x10, 0x0F, 0x85},
        {3, false, 0x10, 0x13, 0x85},  {4, false, 0x95, 0x10, 0x85},  {5, false, 0x95, 0x10, 0x86},
        {6, false, 0x95, 0x10, 0x84},  {7, false, 0x95, 0x10, 0x88},  {8, false, 0x11, 0x10, 0x85},
        {9, false, 0x15, 0x10, 0x85},  {10, false, 0x13, 0x10, 0x85}, {11, false, 0x98, 0x10, 0x85},
        {13, false, 0x11, 0x10, 0x86}, {14, false, 0x11, 0x10, 0x84}, {15, false, 0x11, 0x10, 0x88},
        {8, true, 0x15, 0x10, 0x85},   {9, true, 0x11, 0x10, 0x85},   {13, true, 0x15, 0x10, 0x86},
        {15, true, 0x15, 0x10, 0x88},
    };
    for (const Case& k : cases) {
        TGPx4Board b;
        b.load({trans1(mem(k.ram_b, 1), 0x08 + 1, k.mode, 2, 3), nop()});
        m2_tgpx4_reset(b.x);
        mb86235_core& c = b.core();
        c.ar[1] = 0x10;
        c.ar[2] = 0x85;
        c.mod_reg = 0x0200;
        // Every word holds its own address plus a tag for its RAM, so the value in aa1 tells both
        // which RAM was read and at which word.
        for (uint32_t w = 0; w < 1024; ++w) {
            b.dev().ram_a()[w] = 0xA0000 + w;
            b.dev().ram_b()[w] = 0xB0000 + w;
        }
        m2_tgpx4_run(b.x, 1);
        ASSERT_EQ(m2_tgpx4_error(b.x), nullptr) << k.mode;
        const auto where = ::testing::Message() << "mode " << k.mode << (k.ram_b ? " RAM B" : " RAM A");
        EXPECT_EQ(c.aa()[1], (k.ram_b ? 0xB0000u : 0xA0000u) + k.word) << where;
        EXPECT_EQ(c.ar[1], k.ar1) << where;
        EXPECT_EQ(c.ar[2], k.ar2) << where;
    }
}

// External-index transfers: the word at ext_index + ext_base in either direction, the
// other side a register or RAM A / RAM B only (never external), then ext_index steps by
// the signed 6-bit field.
TEST(TGPx4Transfers, ExternalIndexTransfersBothWaysAndStepTheIndex)
{
    // Bit 26 selects the external-index form and bit 25 its direction. The step is masked to six
    // bits, so 0x3E stands for -2 and 0x20 for -32.
    auto t1 = [](bool from_external, u64 step, u64 sel, u64 mode = 0) {
        return 1ull << 61 | alu2_idle() | 1ull << 26 | u64(from_external) << 25 | (step & 63) << 19 | sel << 12 | mode;
    };
    // The type 5 form carries the same fields twelve bits higher, which leaves the low 24 bits
    // free for an immediate.
    auto t5 = [](bool from_external, u64 step, u64 sel, u64 low24 = 0) {
        return 5ull << 61 | alu1_idle() | 1ull << 38 | u64(from_external) << 37 | (step & 63) << 31 | sel << 24 | (low24 & 0xFFFFFF);
    };
    struct Case {
        const char* name;
        u64 word;
        // Every row lists all the places a transfer could write, so a word landing on the wrong
        // side fails as well as one that is missing.
        uint32_t aa1, shared5, ram_a10, ram_b10, index;
    };
    const uint32_t E = 0xE5E5, A = 0xA10, Bv = 0xB10;  // shared[5], RAM A[0x10], RAM B[0x10] before
    // The step comes after the transfer: with index 5 and step -2 the word still goes through
    // shared[5], and the index ends at 3. Stepping below zero wraps as unsigned, so 5 - 32 is
    // compared as a uint32_t.
    const Case cases[] = {
        {"type 1 into a register, step -2", t1(true, 0x3E, 0x08 + 1), E, E, A, Bv, 3},
        {"type 1 from a register, step +1", t1(false, 1, 0x08 + 2), 0x111, 0x222, A, Bv, 6},
        {"type 1 into RAM A only (0x410 is not external)", t1(true, 0, mem(false, 1)), 0x111, E, E, Bv, 5},
        {"type 1 into RAM B", t1(true, 0, mem(true, 1)), 0x111, E, A, E, 5},
        {"type 1 from RAM A only", t1(false, 31, mem(false, 1)), 0x111, A, A, Bv, 36},
        {"type 5 into a register, step -32", t5(true, 0x20, 0x08 + 1), E, E, A, Bv, uint32_t(5 - 32)},
        {"type 5 from the immediate", t5(false, 0, 0x58, 0x123456), 0x111, 0x123456, A, Bv, 5},
    };
    for (const Case& k : cases) {
        TGPx4Board b;
        b.load({k.word, nop()});
        m2_tgpx4_reset(b.x);
        mb86235_core& c = b.core();
        c.ext_base = 0x400000;
        c.ext_index = 5;
        // As a RAM address 0x410 wraps to word 0x10, which is where the expected values are
        // placed. This proves that the other side of the transfer stays in internal RAM.
        c.ar[1] = 0x410;
        c.aa()[1] = 0x111;
        c.aa()[2] = 0x222;
        b.shared[5] = E;
        b.dev().ram_a()[0x10] = A;
        b.dev().ram_b()[0x10] = Bv;
        m2_tgpx4_run(b.x, 1);
        ASSERT_EQ(m2_tgpx4_error(b.x), nullptr) << k.name << ": " << m2_tgpx4_error(b.x);
        EXPECT_EQ(c.aa()[1], k.aa1) << k.name;
        EXPECT_EQ(b.shared[5], k.shared5) << k.name;
        EXPECT_EQ(b.dev().ram_a()[0x10], k.ram_a10) << k.name;
        EXPECT_EQ(b.dev().ram_b()[0x10], k.ram_b10) << k.name;
        EXPECT_EQ(c.ext_index, k.index) << k.name;
    }
}

// Operations 5, 8-15, 21-23 and 28-31 never read their second source: its field is a
// number there, so a queue selector steps nothing and a refused one stops nothing.
TEST(TGPx4Alu, OnlyTheOperationsThatUseItReadTheSecondSource)
{
    // Operation 7 counts as a reader although it stores nothing and leaves status alone: its
    // second source is still fetched, with the side effects of fetching.
    auto reads_s2 = [](u64 op) {
        return !(op == 5 || (op >= 8 && op <= 15) || (op >= 21 && op <= 23) || op >= 28);
    };
    for (u64 op = 0; op < 32; ++op)
        for (u64 sel : {17u, 20u}) {
            TGPx4Board b;
            b.load({control(0, 0, 0, alu1(op, 0, sel, 16 + 2)), nop()});
            m2_tgpx4_reset(b.x);
            // Selector 17 reads through prp and steps it, so prp moving from 4 to 5 is the
            // evidence that the second source was fetched.
            b.core().prp = 4;
            b.core().aa()[0] = fbits(2.0f);
            m2_tgpx4_run(b.x, 1);
            const bool refused = m2_tgpx4_error(b.x) != nullptr;
            if (sel == 17) {
                EXPECT_FALSE(refused) << op;
                EXPECT_EQ(b.core().prp, reads_s2(op) ? 5u : 4u) << "operation " << op;
            } else {
                // Selector 20 is an error only when it is actually fetched. For shifts such as 28
                // the same 20 is simply a count, and the operation completes.
                EXPECT_EQ(refused, reads_s2(op)) << "operation " << op << " with selector 20";
            }
        }
}
