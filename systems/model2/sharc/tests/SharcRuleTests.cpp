// The units' rules one case at a time: ALU, multiplier and shifter flags and results,
// multi-function pairs, conditions, interrupts, flag inputs, the stacks kept for a save,
// the sequencer's returns and loops, and the I/O processor's host and DMA paths.
#include "SharcTestKit.hpp"

#include <cmath>

using namespace sharc_test;
using namespace enc;
using A = ADSP21062;

namespace sharc_rules {
// One row is a single compute word with its register inputs and the state it must leave. The flag
// result is masked before the compare but astat_set is not, so a bit in astat_set that is absent
// from astat_mask makes the row fail whatever the device does. stky_set is compared exactly over
// the low ten bits, so 0 there asserts that no sticky flag appears in them.
struct C {
    const char* name;
    uint32_t compute;
    uint32_t rn, x, y;  // R3 (the result register) before, R1, R2
    uint32_t mode1, astat_in;
    uint32_t result, astat_set, astat_mask, stky_set;
};
// AF is part of the mask, so fixed-point rows also assert that it is clear. The row "comp eq"
// starts with AF set and expects AZ alone, which proves that a fixed-point compare clears AF
// rather than leaving it.
constexpr uint32_t P_ALU = A::AZ | A::AV | A::AN | A::AC | A::AS | A::AI | A::AF;
constexpr uint32_t P_MULF = A::MN | A::MV | A::MU | A::MI;
constexpr uint32_t P_SH = A::SV | A::SZ | A::SS;
// A quiet NaN that is not all ones. Rows that expect 0xFFFFFFFF can therefore tell a generated NaN
// from an operand that was merely passed through.
const uint32_t P_QNAN = 0x7FC00000;
class SharcRules : public SharcFixture {};
}  // namespace sharc_rules
using namespace sharc_rules;

TEST_F(SharcRules, SingleFunctionCases)
{
    // Filler for R3. Where a row also expects S back, as the compares and bit tests do, it asserts
    // that the operation does not write its result register. The OR forms give their own starting
    // value instead, because it is merged in: "or fdep" puts the low 4 bits of 0xFF at position 4
    // and ORs in 1, giving 0xF1.
    const uint32_t S = 0x5A5A5A5A;
    // Compares also shift the top byte of ASTAT right and enter the new outcome at bit 31: from
    // 0x80000000, 5 against 3 gives 0xC0000000, and -5 against 3 gives 0x40000000. Scaling works
    // on the raw exponent field even for zero, so "scalb zero up" goes from field 0 to field 10,
    // which is 2^(10-127) = 2^-117. Register shifts use the low byte of R2 as the count: 0x104
    // shifts by 4, and 1 << 4 ORed with the old 1 is 0x11.
    const C cases[] = {
        {"addci carry", alu(0x05, 3, 1, 2), S, 0xFFFFFFFF, 0, 0, A::AC, 0, A::AZ | A::AC, P_ALU, 0},
        {"addci ry all ones", alu(0x05, 3, 1, 2), S, 5, 0xFFFFFFFF, 0, A::AC, 5, A::AC, P_ALU, 0},
        {"subci", alu(0x06, 3, 1, 2), S, 5, 3, 0, 0, 1, A::AC, P_ALU, 0},
        {"subci untested", alu(0x06, 3, 1, 2), S, 5, 0xFFFFFFFF, 0, 0, 5, 0, P_ALU, 0},
        {"comp gt", alu(0x0A, 3, 1, 2), S, 5, 3, 0, 0x80000000u, S, 0xC0000000u, P_ALU | 0xFF000000u, 0},
        {"comp lt", alu(0x0A, 3, 1, 2), S, uint32_t(-5), 3, 0, 0x80000000u, S, 0x40000000u | A::AN, P_ALU | 0xFF000000u, 0},
        {"comp eq", alu(0x0A, 3, 1, 2), S, 3, 3, 0, A::AF, S, A::AZ, P_ALU | 0xFF000000u, 0},
        {"pass ac", alu(0x25, 3, 1, 0), S, 0xFFFFFFFF, 0, 0, A::AC, 0, A::AZ | A::AC, P_ALU, 0},
        {"pass ac-1", alu(0x26, 3, 1, 0), S, 0, 0, 0, 0, 0xFFFFFFFF, A::AN, P_ALU, 0},
        {"dec", alu(0x2A, 3, 1, 0), S, 0, 0, 0, 0, 0xFFFFFFFF, A::AN, P_ALU, 0},
        {"inc carry", alu(0x29, 3, 1, 0), S, 0xFFFFFFFF, 0, 0, 0, 0, A::AZ | A::AC, P_ALU, 0},
        {"abs neg", alu(0x30, 3, 1, 0), S, uint32_t(-7), 0, 0, 0, 7, A::AS, P_ALU, 0},
        {"abs 0", alu(0x30, 3, 1, 0), S, 0, 0, 0, 0, 0, A::AZ, P_ALU, 0},
        {"clip pos", alu(0x63, 3, 1, 2), S, 50, uint32_t(-20), 0, 0, 20, 0, P_ALU, 0},
        {"fcomp nan", alu(0x8A, 3, 1, 2), S, P_QNAN, 0, 0, 0, S, A::AI | A::AF | 0x80000000u, P_ALU | 0xFF000000u, A::AIS},
        {"fcomp lt", alu(0x8A, 3, 1, 2), S, fbits(1), fbits(2), 0, 0x80000000u, S, A::AN | A::AF | 0x40000000u,
         P_ALU | 0xFF000000u, 0},
        {"fsub abs", alu(0x92, 3, 1, 2), S, fbits(1), fbits(3), 0, 0, fbits(2), A::AF, P_ALU, 0},
        {"fadd abs overflow", alu(0x91, 3, 1, 2), S, 0xFF7FFFFF, 0xFF7FFFFF, 0, 0, 0x7F800000, A::AV | A::AF, P_ALU, A::AVS},
        {"favg tiny", alu(0x89, 3, 1, 2), S, 0x00800000, 0, 0, 0, 0, A::AZ | A::AF, P_ALU, A::AUS},
        {"fneg 0", alu(0xA2, 3, 1, 0), S, 0, 0, 0, 0, 0x80000000, A::AZ | A::AN | A::AF, P_ALU, 0},
        {"fpass nan", alu(0xA1, 3, 1, 0), S, P_QNAN, 0, 0, 0, 0xFFFFFFFF, A::AI | A::AF, P_ALU, A::AIS},
        {"fabs -0", alu(0xB0, 3, 1, 0), S, 0x80000005, 0, 0, 0, 0, A::AZ | A::AS | A::AF, P_ALU, 0},
        {"fclip exp0", alu(0xE3, 3, 1, 2), S, 0x80000001, fbits(2), 0, 0, 0x80000000, A::AZ | A::AN | A::AF, P_ALU, 0},
        {"fclip exp0 y", alu(0xE3, 3, 1, 2), S, fbits(5), 0x00000001, 0, 0, 0, A::AZ | A::AF, P_ALU, 0},
        {"fclip nan", alu(0xE3, 3, 1, 2), S, fbits(5), P_QNAN, 0, 0, 0xFFFFFFFF, A::AI | A::AF, P_ALU, A::AIS},
        {"copysign exp0", alu(0xE0, 3, 1, 2), S, 0x00000001, fbits(-1), 0, 0, 0x80000000, A::AZ | A::AN | A::AF, P_ALU, 0},
        {"fmin denormal kept", alu(0xE1, 3, 1, 2), S, 0x00000001, fbits(1), 0, 0, 0x00000001, A::AF, P_ALU, 0},
        {"fmax -0 vs 0", alu(0xE2, 3, 1, 2), S, 0x80000000, fbits(-1), 0, 0, 0x80000000, A::AZ | A::AF, P_ALU, 0},
        {"fix denormal", alu(0xC9, 3, 1, 0), S, 0x00000001, 0, 0, 0, 0, A::AZ | A::AF, P_ALU, A::AUS},
        {"fix 2^31", alu(0xC9, 3, 1, 0), S, fbits(2147483648.0f), 0, 0, 0, 0x7FFFFFFF, A::AF, P_ALU, 0},
        {"fix -2^31", alu(0xC9, 3, 1, 0), S, fbits(-2147483648.0f), 0, 0, 0, 0x80000000, A::AN | A::AF, P_ALU, 0},
        {"fix by overflow drops av", alu(0xD9, 3, 1, 2), S, fbits(1), 200, 0, 0, 0x7FFFFFFF, A::AF, P_ALU, 0},
        // FIX ... BY scales a NaN like any value: its exponent makes it an infinity
        // (or a large or zero value for a negative scale), then it converts.
        {"fix by nan", alu(0xD9, 3, 1, 2), S, P_QNAN, 0, 0, 0, 0x7FFFFFFF, A::AI | A::AF, P_ALU, 0},
        {"fix by negative nan", alu(0xD9, 3, 1, 2), S, 0xFFFFFFFF, 3, 0, 0, 0x80000000, A::AI | A::AN | A::AF, P_ALU, 0},
        {"fix by nan scaled down", alu(0xD9, 3, 1, 2), S, P_QNAN, uint32_t(-300), 0, 0, 0, A::AI | A::AZ | A::AF, P_ALU,
         0},
        {"fix nan unscaled", alu(0xC9, 3, 1, 0), S, P_QNAN, 0, 0, 0, 0, A::AI | A::AZ | A::AF, P_ALU, 0},
        {"float by -200", alu(0xDA, 3, 1, 2), S, 5, uint32_t(-200), 0, 0, 0, A::AZ | A::AF, P_ALU, 0},
        {"float by 200", alu(0xDA, 3, 1, 2), S, uint32_t(-5), 200, 0, 0, 0xFF800000, A::AV | A::AN | A::AF, P_ALU, 0},
        {"float 0", alu(0xCA, 3, 1, 0), S, 0, 0, 0, 0, 0, A::AZ | A::AF, P_ALU, 0},
        {"scalb nan", alu(0xBD, 3, 1, 2), S, P_QNAN, 0, 0, 0, 0xFFFFFFFF, A::AI | A::AF, P_ALU, A::AIS},
        {"scalb zero up", alu(0xBD, 3, 1, 2), S, 0, 10, 0, 0, fbits(std::ldexp(1.0f, -117)),
         A::AF, P_ALU, 0},
        {"logb nan", alu(0xC1, 3, 1, 0), S, P_QNAN, 0, 0, 0, 0xFFFFFFFF, A::AI | A::AF, P_ALU, A::AIS},
        {"logb denormal", alu(0xC1, 3, 1, 0), S, 1, 0, 0, 0, uint32_t(-127), A::AN | A::AF, P_ALU, 0},
        {"recips nan", alu(0xC4, 3, 1, 0), S, P_QNAN, 0, 0, 0, 0xFFFFFFFF, A::AI | A::AF, P_ALU, A::AIS},
        {"recips inf", alu(0xC4, 3, 1, 0), S, 0xFF800000, 0, 0, 0, 0x80000000, A::AZ | A::AN | A::AF, P_ALU, 0},
        {"recips 2", alu(0xC4, 3, 1, 0), S, fbits(2), 0, 0, 0, 125u << 23 | 0xFFu * 0x8000, A::AF, P_ALU, 0},
        {"rsqrts -0", alu(0xC5, 3, 1, 0), S, 0x80000000, 0, 0, 0, 0xDF350000, A::AN | A::AV | A::AI | A::AF, P_ALU, A::AIS},
        {"rsqrts +0", alu(0xC5, 3, 1, 0), S, 0, 0, 0, 0, 0x5F000000u | 0x6Au * 0x8000, A::AV | A::AF, P_ALU, 0},
        {"unsigned zero product", mul(0x40, 3, 1, 2), S, 0, 7, 0, 0, 0, 0, P_MULF, 0},
        {"mul signed mv", mul(0x70, 3, 1, 2), S, 0x80000000, 0x80000000, 0, 0, 0, A::MV, P_MULF, 0},
        {"fmul nan", mul(0x30, 3, 1, 2), S, P_QNAN, fbits(1), 0, 0, 0xFFFFFFFF, A::MI, P_MULF, A::MIS},
        {"fmul inf*denormal", mul(0x30, 3, 1, 2), S, 0x7F800000, 1, 0, 0, 0x7F800000, A::MV, P_MULF, A::MVS},
        // shifter, register form
        {"lshift right -32", shf(0x00, 3, 1, 2), S, 0xFFFFFFFF, uint32_t(-32), 0, 0, 0, A::SZ, P_SH, 0},
        {"rot neg", shf(0x02, 3, 1, 2), S, 1, uint32_t(-1), 0, 0, 0x80000000, 0, P_SH, 0},
        {"or lshift neg arith", shf(0x08, 3, 1, 2), 0, 0x80000000, 0xFC, 0, 0, 0xF8000000, 0, P_SH, 0},
        {"or lshift -40 keeps rn", shf(0x08, 3, 1, 2), 5, 0xFF, 0xD8, 0, 0, 5, 0, P_SH, 0},
        {"or lshift -40 zero rn", shf(0x08, 3, 1, 2), 0, 0xFF, 0xD8, 0, 0, 0, A::SZ, P_SH, 0},
        {"or lshift 40", shf(0x08, 3, 1, 2), 5, 0xFF, 40, 0, 0, 5, A::SV, P_SH, 0},
        {"or lshift low byte", shf(0x08, 3, 1, 2), 1, 1, 0x104, 0, 0, 0x11, A::SV, P_SH, 0},
        {"fext pos+len>32", shf(0x10, 3, 1, 2), S, 0x80000000, 28 | 8 << 6, 0, 0, 0xF8 & 0xFF, A::SV, P_SH, 0},
        {"fext len 0", shf(0x10, 3, 1, 2), S, 0xFFFFFFFF, 4, 0, 0, 0, A::SZ, P_SH, 0},
        {"fext se over", shf(0x12, 3, 1, 2), S, 0x80000000, 28 | 8 << 6, 0, 0, 8, A::SV, P_SH, 0},
        {"or fdep", shf(0x19, 3, 1, 2), 0x1, 0xFF, 4 | 4 << 6, 0, 0, 0xF1, 0, P_SH, 0},
        {"btst far", shf(0x33, 3, 1, 2), S, 0, 40, 0, 0, S, A::SV | A::SZ, P_SH, 0},
        {"btst set", shf(0x33, 3, 1, 2), S, 8, 3, 0, 0, S, 0, P_SH, 0},
        {"btst clear", shf(0x33, 3, 1, 2), S, 8, 2, 0, 0, S, A::SZ, P_SH, 0},
        {"bclr far", shf(0x31, 3, 1, 2), S, 7, 32, 0, 0, 7, A::SV, P_SH, 0},
    };
    for (const C& k : cases) {
        SCOPED_TRACE(k.name);
        auto& c = dsp.core();
        // The compute runs directly on the core, with no program and no reset between rows. Only
        // the fields set here are fresh for each row. Writing mode1 straight into the core also
        // avoids the one-instruction delay that a MODE1 write has inside a program.
        c.mode1 = k.mode1;
        c.astat = k.astat_in;
        // Sticky flags outlive the operation that raised them. Without this line the AIS left by
        // "fcomp nan" would still be set in "fcomp lt", which expects none.
        c.stky = 0;
        R(1) = k.x;
        R(2) = k.y;
        R(3) = k.rn;
        dsp.executeCompute(k.compute);
        EXPECT_EQ(R(3), k.result) << std::hex << R(3);
        EXPECT_EQ(c.astat & k.astat_mask, k.astat_set) << std::hex << c.astat;
        EXPECT_EQ(c.stky & 0x3FF, k.stky_set) << std::hex << c.stky;
    }
}

TEST_F(SharcRules, ImmediateShiftCases)
{
    // data holds either a signed 8-bit shift count (0xFC is -4) or a bit field as position |
    // length << 6. For 4 | 4 << 6, "fdep" moves the low four bits of 0xFF to bit 4 and gives 0xF0,
    // and "fdep se" does the same with 8 and extends its top bit to give 0xFFFFFF80.
    struct I {
        const char* name;
        int op;
        uint32_t data, rn, rx, result, astat;
    };
    // Several rows differ on purpose from the register forms above. OR LSHIFT by -4 fills with
    // zeros here (0x08000000) but with the sign there (0xF8000000). SZ here follows the shifted
    // part alone: by -40 that part is 0, so SZ is set although R3 stays 5, while the register form
    // tests the merged value and leaves SZ clear.
    const I cases[] = {
        {"or lshift -40", 0x08, 0xD8, 5, 0xFF, 5, A::SZ},
        {"or lshift -4 logical", 0x08, 0xFC, 0, 0x80000000, 0x08000000, 0},
        {"or lshift 40", 0x08, 40, 5, 0xFF, 5, A::SV | A::SZ},
        {"ashift -40", 0x01, 0xD8, 0, 0x80000000, 0xFFFFFFFF, 0},
        {"ashift -4", 0x01, 0xFC, 0, 0x80000000, 0xF8000000, 0},
        {"ashift 4", 0x01, 4, 0, 1, 16, A::SV},
        {"rot 1 no sv", 0x02, 1, 0, 0x80000000, 1, 0},
        {"fdep", 0x11, 4 | 4 << 6, 0, 0xFF, 0xF0, 0},
        {"fdep se", 0x13, 4 | 4 << 6, 0, 0x8, 0xFFFFFF80, 0},
        {"fdep over", 0x11, 30 | 4 << 6, 0, 0xF, 0xC0000000, A::SV},
        {"btgl", 0x32, 3, 0, 0xF, 0x7, 0},
        {"lshift imm -31", 0x00, 0xE1, 0, 0x80000000, 1, 0},
        {"lshift imm -32", 0x00, 0xE0, 0, 0x80000000, 0, A::SZ},
    };
    for (const I& k : cases) {
        SCOPED_TRACE(k.name);
        // The previous row left the device in IDLE, where it would not go on to a newly loaded
        // program, so each row starts from reset.
        SetUp();
        load({imm_shift(k.op, 3, 1, k.data), idle()});
        R(1) = k.rx;
        R(3) = k.rn;
        dsp.core().astat = 0;
        // 5 is a limit, not a count: the slice ends early when IDLE is reached.
        dsp.run(5);
        EXPECT_EQ(R(3), k.result) << std::hex << R(3);
        // Only SV and SZ are compared, so these rows say nothing about SS.
        EXPECT_EQ(astat() & (A::SV | A::SZ), k.astat) << std::hex << astat();
    }
    SetUp();
    // The refusal text carries the shift operation in hex and the address of the instruction, here
    // the first one after reset.
    load({imm_shift(0x04, 3, 1, 0), idle()});
    EXPECT_EQ(fatal_of(5), "SHARC: unimplemented shift operation 04 at 00020005");
}

TEST_F(SharcRules, MultiFunctionCases)
{
    auto& c = dsp.core();
    // The multiplier takes R0 and R4 and writes R1, while the ALU takes R8 and R12 and writes R2.
    // In "fixed sub" the product is fractional, 0.5 * 0.5 = 0.25 or 0x20000000, and the ALU gives
    // 3 - 5 = -2.
    struct M {
        const char* name;
        uint32_t compute;
        uint32_t r0, r4, r8, r12;
        uint32_t mode1;
        uint32_t r1, r2, astat, mask;
    };
    const uint32_t ALLF = 0x7FF;
    // The paired forms do not always match the single ones. FIX BY keeps AV on overflow here,
    // while the single form drops it, and the fixed add wraps to 0x80000000 even with ALUSAT set.
    // In the dual row the sum 1 + 2 = 3 lands in R2, yet AN is set because the difference 1 - 2 is
    // negative.
    const M cases[] = {
        {"fixed sub", multi(5, 1, 2, 0, 4, 8, 12), 0x40000000, 0x40000000, 3, 5, 0, 0x20000000, uint32_t(-2), A::AN, ALLF},
        {"fixed add overflow no sat", multi(4, 1, 2, 0, 4, 8, 12), 0, 0, 0x7FFFFFFF, 1, A::ALUSAT, 0, 0x80000000,
         A::AV | A::AN, ALLF},
        {"frac -1*-1", multi(4, 1, 2, 0, 4, 8, 12), 0x80000000, 0x80000000, 0, 0, 0, 0x80000000, 0, A::AZ | A::MN, ALLF},
        {"float by -0", multi(26, 1, 2, 0, 4, 8, 12), fbits(1), fbits(1), uint32_t(-5), uint32_t(-200), 0, fbits(1),
         0x80000000, A::AF | A::AZ, ALLF},
        {"fix by av kept", multi(27, 1, 2, 0, 4, 8, 12), fbits(1), fbits(1), fbits(1), 200, 0, fbits(1), 0x7FFFFFFF,
         A::AV | A::AF, ALLF},
        {"favg", multi(28, 1, 2, 0, 4, 8, 12), fbits(1), fbits(1), fbits(3), fbits(5), 0, fbits(1), fbits(4), A::AF, ALLF},
        {"fabs", multi(29, 1, 2, 0, 4, 8, 12), fbits(1), fbits(-1), fbits(-3), 0, 0, fbits(-1), fbits(3),
         A::AF | A::AS | A::MN, ALLF},
        {"fmax", multi(30, 1, 2, 0, 4, 8, 12), fbits(1), fbits(1), fbits(-3), fbits(2), 0, fbits(1), fbits(2), A::AF, ALLF},
        {"fmin", multi(31, 1, 2, 0, 4, 8, 12), fbits(1), fbits(1), fbits(-3), fbits(2), 0, fbits(1), fbits(-3),
         A::AF | A::AN, ALLF},
        {"fix by of a nan keeps the scaling's overflow", multi(27, 1, 2, 0, 4, 8, 12), fbits(1), fbits(1), P_QNAN, 0, 0,
         fbits(1), 0x7FFFFFFF, A::AV | A::AI | A::AF, ALLF},
        {"dual with invalid product", multi(48 | 9, 1, 2, 0, 4, 8, 12), 0x7F800000, 0, fbits(1), fbits(2), 0, 0xFFFFFFFF,
         fbits(3), A::AF | A::MI | A::AN, ALLF},
    };
    for (const M& k : cases) {
        SCOPED_TRACE(k.name);
        c.mode1 = k.mode1;
        // Flags start set so that a bit missing from the expected value proves the operation
        // cleared it. Starting from 0 could not tell a cleared flag from an untouched one.
        c.astat = 0x3FF;
        R(0) = k.r0;
        R(4) = k.r4;
        R(8) = k.r8;
        R(12) = k.r12;
        dsp.executeCompute(k.compute);
        EXPECT_EQ(R(1), k.r1) << std::hex << R(1);
        EXPECT_EQ(R(2), k.r2) << std::hex << R(2);
        EXPECT_EQ(c.astat & k.mask, k.astat) << std::hex << c.astat;
    }
    // These selectors must be refused in both directions, reading the multiplier result register
    // and writing it. The message prints the selector in decimal and names the direction.
    for (uint32_t ai : {3u, 7u, 8u}) {
        try {
            dsp.executeCompute(multi(0, int(ai), 3, 0, 4, 8, 12));
            // ADD_FAILURE records the miss and goes on, so the remaining selectors are still
            // tried, where FAIL would leave the test at once.
            ADD_FAILURE();
        } catch (const m2_fatal& e) {
            EXPECT_EQ(std::string(e.what()), "SHARC: unknown ai " + std::to_string(ai) + " in mr_to_reg\n");
        }
        try {
            dsp.executeCompute(multi(1, int(ai), 3, 0, 4, 8, 12));
            ADD_FAILURE();
        } catch (const m2_fatal& e) {
            EXPECT_EQ(std::string(e.what()), "SHARC: unknown ai " + std::to_string(ai) + " in reg_to_mr\n");
        }
    }
    // MRF := value zero-extended / upper half
    c.mrf = 0x1111111122222222ull;
    R(3) = 0xABCD;
    // The upper-half write comes first, while the low half still holds 0x22222222 to show that it
    // is kept. The full write after it must then replace both halves.
    dsp.executeCompute(multi(1, 1, 3, 0, 4, 8, 12));
    EXPECT_EQ(c.mrf, 0x0000ABCD22222222ull);
    dsp.executeCompute(multi(1, 0, 3, 0, 4, 8, 12));
    EXPECT_EQ(c.mrf, 0xABCDull);
    // A nonzero start is needed for the clear to show, and the same holds for MRB below.
    c.mrf = 5;
    dsp.executeCompute(mul(0x14, 0, 0, 0));
    EXPECT_EQ(c.mrf, 0u);
    c.mrb = 5;
    dsp.executeCompute(mul(0x16, 0, 0, 0));
    EXPECT_EQ(c.mrb, 0u);
}

TEST_F(SharcRules, ConditionCodes)
{
    // The condition guards an increment of R5, which starts at 0 after reset, so R5 ends as 1 if
    // the condition held and 0 if not.
    struct K {
        const char* name;
        int cond;
        uint32_t astat, mode1;
        bool holds;
    };
    // With AF set, LT needs AN without AZ. Without AF, overflow inverts the sign unless ALUSAT is
    // on: AV with AN is not LT, but AV alone is. Adding 16 to a code gives its complement, as in 1
    // and 17 (LT, GE), 6 and 22 (MS, NOT MS) or 14 and 30 (BM, NBM).
    const K cases[] = {
        {"LT af", 1, A::AF | A::AN | A::AZ, 0, false},
        {"LT af an", 1, A::AF | A::AN, 0, true},
        {"LT av no sat", 1, A::AV | A::AN, 0, false},
        {"LT av no sat !an", 1, A::AV, 0, true},
        {"LT av sat", 1, A::AV | A::AN, A::ALUSAT, true},
        {"LE az", 2, A::AZ, 0, true},
        {"LE af an az", 2, A::AF | A::AN | A::AZ, 0, true},
        {"LE av", 2, A::AV, 0, true},
        {"GE", 17, A::AN, 0, false},
        {"GT az", 18, A::AZ, 0, false},
        {"TF", 13, A::BTF, 0, true},
        {"BM", 14, 0xFFFFFFFF & ~0x780000u, 0, false},
        {"NBM", 30, 0, 0, true},
        {"NOT MS", 22, A::MN, 0, false},
        {"MS", 6, A::MN, 0, true},
    };
    for (const K& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        load({compute(alu(0x29, 5, 5, 0), k.cond), idle()});
        // Flags are placed after loading and before the run. The increment changes ALU flags
        // itself, but its condition is judged on the values set here.
        dsp.core().astat = k.astat;
        dsp.core().mode1 = k.mode1;
        dsp.run(5);
        EXPECT_EQ(R(5), k.holds ? 1u : 0u);
    }
    // NOT LCE with CURLCNTR != 1 (outside loops CURLCNTR is all ones)
    SetUp();
    load({compute(alu(0x29, 5, 5, 0), 15), idle()});
    dsp.run(5);
    EXPECT_EQ(R(5), 1u);
}

TEST_F(SharcRules, InterruptsWaitForASliceStartAndTheOldMask)
{
    // This reference is used again after SetUp, so SetUp has to reset the core in place. Replacing
    // the object would leave c dangling.
    auto& c = dsp.core();
    load({nop(), bitop(0, 0x7B, A::IRPTEN), nop(), nop(), nop(), idle()},
         {{0x20018, ureg_imm(6, 6)}, {0x20019, rti()}, {0x2001C, ureg_imm(7, 7)}, {0x2001D, rti()}});
    c.imask = 0x1C0;
    // Bit n enters at 0x20000 + 4 * n, so bit 6 goes to 0x20018 and bit 7 to 0x2001C.
    c.irq_pending = (1u << 7) | (1u << 6);
    dsp.run(1);
    EXPECT_EQ(c.interrupt_active, 0u);
    // This slice turns IRPTEN on in its first instruction and then runs three more, yet nothing is
    // taken, because the pending bits are not acted on in the middle of it.
    dsp.run(4);
    EXPECT_EQ(c.interrupt_active, 0u);
    EXPECT_EQ(R(6), 0u);
    // Bit 6, the lower one, is taken at the start of this slice and its two-instruction handler
    // uses the slice up. Its RTI lets bit 7 in at once, so the active number is already 7 while R7
    // is still 0.
    dsp.run(2);
    EXPECT_EQ(R(6), 6u);
    EXPECT_EQ(c.active_irq_num, 7u);
    EXPECT_EQ(R(7), 0u);
    dsp.run(1);
    EXPECT_EQ(R(7), 7u);
    SetUp();
    load({ureg_imm(0x7D, 1u << 6), nop(), nop(), idle()}, {{0x20018, ureg_imm(6, 6)}, {0x20019, idle()}});
    c.mode1 = A::IRPTEN;
    c.imask = 0;
    c.irq_pending = 1u << 6;
    // The mask is opened by the first of these three instructions, but the pending bit waits for
    // the next slice, which both enters the handler and runs its first instruction.
    dsp.run(3);
    EXPECT_EQ(c.interrupt_active, 0u);
    dsp.run(1);
    EXPECT_EQ(c.interrupt_active, 1u);
    EXPECT_EQ(R(6), 6u);
}

TEST_F(SharcRules, FlagInputsInterruptLinesAndRefusedIopRegisters)
{
    auto& c = dsp.core();
    c.mode2 = 1u << 16;  // FLAG1 output
    c.astat = 0x780000;  // all four flag bits stored
    dsp.setFlagInput(0, 0);
    dsp.setFlagInput(2, 5);
    dsp.setFlagInput(3, 0);
    // Reading ASTAT takes input flags from the pins and output flags from the stored bits. Flag 1
    // (bit 20) is an output and keeps its stored 1, flag 2 (bit 21) is set by the input value 5,
    // and flags 0 and 3 read 0 although their stored bits are 1.
    EXPECT_EQ(dsp.getUreg(0x7C) & 0x780000, (1u << 20) | (1u << 21));
    try {
        dsp.setFlagInput(1, 1);
        ADD_FAILURE();
    } catch (const m2_fatal& e) {
        EXPECT_STREQ(e.what(), "sharc_set_flag_input: flag 1 is set output!\n");
    }
    dsp.execute_set_input(2, 1);
    EXPECT_EQ(c.irq_pending, 1u << 6);
    dsp.execute_set_input(2, 2);
    EXPECT_EQ(c.irq_pending, 0u);
    dsp.execute_set_input(3, 1);
    EXPECT_EQ(c.irq_pending, 0u);
    // STKY bits 21-26 keep their values
    c.stky = A::PCEM;
    // LSEM in the written value is dropped and PCEM, which the write lacks, survives, while the
    // low bits 3 go through.
    dsp.setUreg(0x7E, A::LSEM | 3);
    EXPECT_EQ(c.stky, A::PCEM | 3);
    // IOP reads
    EXPECT_EQ(dsp.dmRead32(0), 0u);
    try {
        dsp.dmRead32(0x1C);
        ADD_FAILURE();
    } catch (const m2_fatal& e) {
        // No instruction has run, so the reported address is the reset value of the PC, one below
        // the first instruction.
        EXPECT_STREQ(e.what(), "sharc_iop_r: Unimplemented IOP reg 1C at 00020004\n");
    }
    try {
        dsp.dmWrite32(0x30, 1);
        ADD_FAILURE();
    } catch (const m2_fatal& e) {
        EXPECT_STREQ(e.what(), "sharc_iop_w: Unimplemented IOP reg 30, 00000001 at 00020004\n");
    }
}

TEST_F(SharcRules, PreSaveWritesTheTopsBack)
{
    // IDLE at 0x20009 lies inside the ten-instruction loop body, so the run stops with the loop
    // still open and both stacks in use.
    load({push_pop(35), ureg_imm(0x64, 0x123), do_lce(5, 10), ureg_imm(0x68, 77), idle()});
    dsp.run(10);
    auto& c = dsp.core();
    // The live stack tops are kept outside the arrays, and this call copies them in so that a save
    // of the arrays is complete. Entry 0 is the first push, holding the 0x123 written over it, and
    // entry 1 is the loop's first instruction, 0x20008. The running count 5 goes to slot 0, and
    // the 77 written to LCNTR goes to the slot above it.
    dsp.device_pre_save();
    EXPECT_EQ(c.pcstack[0], 0x123u);
    EXPECT_EQ(c.pcstack[1], 0x20008u);
    EXPECT_EQ(c.lcstack[0], 5u);
    // The entry packs the address of the loop's last instruction, 0x20007 + 10, with termination
    // code 15 from bit 24 and the value 3 in the top two bits.
    EXPECT_EQ(c.lastack[0], (0x20007u + 10) | 15u << 24 | 3u << 30);
    EXPECT_EQ(c.lcstack[1], 77u);
}

TEST_F(SharcRules, SequencerAndIopPaths)
{
    auto& c = dsp.core();
    // DMAC6 written by the DSP: busy at the end of that instruction, done one later.
    bus.buffer[3] = 0xBEEF;
    load({ureg_imm(0, 1), ureg_to_dm(0, 0x1C), nop(), nop(), idle()});
    // The channel takes an offset from 0x20000 here, so the word lands in block 0 at 0x700. The
    // external address 0x1400003 selects buffer word 3.
    c.chreg[0][0] = 0x700;
    c.chreg[0][1] = 1;
    c.chreg[0][2] = 1;
    c.chreg[0][5] = 0x1400003;
    c.chreg[0][6] = 1;
    c.chreg[0][7] = 1;
    dsp.run(2);
    EXPECT_EQ(c.dma_status, 0x40u);
    dsp.run(1);
    EXPECT_EQ(c.dma_status, 0u);
    EXPECT_EQ(dsp.block(0)[0x700], 0xBEEFu);
    EXPECT_TRUE(c.irptl & (1u << 16));
    EXPECT_EQ(c.irq_pending, 0u);  // IMASK lacks bit 16
    // Idle woken by a masked pending bit runs IDLE again.
    SetUp();
    load({idle(), ureg_imm(1, 1), idle()});
    dsp.run(5);
    c.irq_pending = 1u << 16;
    c.imask = 0;
    // The return value 1 shows that the device woke, spent one instruction on IDLE and slept
    // again. With nothing pending, an idle device reports the whole slice as used.
    EXPECT_EQ(dsp.run(5), 1u);
    EXPECT_EQ(R(1), 0u);
    // Delayed relative call pushes A + 3.
    SetUp();
    load({rcall(0x10, TRUE_, true), nop(), nop(), idle()}, {{0x20015, idle()}});
    dsp.run(5);
    EXPECT_EQ(c.pcstk, 0x20008u);
    EXPECT_EQ(dsp.pc(), 0x20015u);
    // Counted loop of two, three times: LCNTR 0, LSEM set.
    SetUp();
    load({do_lce(3, 2), compute(alu(0x29, 1, 1, 0)), compute(alu(0x29, 2, 2, 0)), idle()});
    dsp.run(50);
    EXPECT_EQ(R(1), 3u);
    EXPECT_EQ(R(2), 3u);
    EXPECT_EQ(c.lcntr, 0u);
    EXPECT_TRUE(c.stky & A::LSEM);
    EXPECT_EQ(c.pcstkp, 0u);
    // Bit operations on USTAT1.
    SetUp();
    // Operation 2 toggles, 0xF0 ^ 0x11 = 0xE1, and operation 5 then sets BTF because the whole
    // register equals its operand.
    load({ureg_imm(0x70, 0xF0), bitop(2, 0x70, 0x11), bitop(5, 0x70, 0xE1), idle()});
    dsp.run(10);
    EXPECT_EQ(c.ustat1, 0xE1u);
    EXPECT_TRUE(c.astat & A::BTF);
    SetUp();
    // Operation 1 clears bits, 0xF0 without 0x30 = 0xC0. Operation 4 needs all the bits of its
    // operand, and 0xC1 includes bit 0, which is clear.
    load({ureg_imm(0x70, 0xF0), bitop(1, 0x70, 0x30), bitop(4, 0x70, 0xC1), idle()});
    dsp.run(10);
    EXPECT_EQ(c.ustat1, 0xC0u);
    EXPECT_FALSE(c.astat & A::BTF);
    // A test of ASTAT itself keeps the BTF it sets when the value is written back.
    SetUp();
    load({compute(alu(0x21, 0, 0, 0)), bitop(4, 0x7C, A::AZ), idle()});
    dsp.run(5);
    EXPECT_TRUE(c.astat & A::BTF);
    SetUp();
    // The first test sets BTF so that the second has something to clear: ASTAT is no longer 0, so
    // comparing it with 0 fails.
    load({compute(alu(0x21, 0, 0, 0)), bitop(4, 0x7C, A::AZ), bitop(5, 0x7C, 0), idle()});
    dsp.run(5);
    EXPECT_FALSE(c.astat & A::BTF);
    // Host writes with SYSCON bit 4 clear are whole words.
    SetUp();
    c.syscon = 0;
    dsp.externalIopWrite(0x41, 0x12345678);
    EXPECT_EQ(c.chreg[0][1], 0x12345678u);
    dsp.externalIopWrite(0x20010, 0xCAFE);
    EXPECT_EQ(dsp.dmRead32(0x20010), 0xCAFEu);
    dsp.externalIopWrite(0x10000, 0xCAFE);  // dropped
    // Host DMA mode 0: normal word, or the upper slot with bit 5.
    c.dmac[0] = 0x01;
    c.chreg[0][0] = 0x20100;
    c.chreg[0][1] = 1;
    dsp.externalDmaWrite(0, 0x1234);
    EXPECT_EQ(dsp.dmRead32(0x20100), 0x1234u);
    EXPECT_EQ(c.chreg[0][0], 0x20101u);
    c.dmac[0] = 0x21;
    c.chreg[0][0] = 0x20200;
    // The low 16 bits are filled beforehand to show that the host word replaces only the upper 32.
    dsp.pmWrite48(0x20200, 0x00000000ABCDull);
    dsp.externalDmaWrite(0, 0x11223344);
    EXPECT_EQ(dsp.pmRead48(0x20200), 0x11223344ABCDull);
    // EPB0 writes from the DSP fill one instruction 16 bits at a time, as the host does.
    SetUp();
    load({ureg_imm(0, 0x1111), ureg_to_dm(0, 4), ureg_imm(0, 0x2222), ureg_to_dm(0, 4), ureg_imm(0, 0x3333),
          ureg_to_dm(0, 4), idle()});
    c.chreg[0][0] = 0x20300;
    // The first piece lands lowest, and the third completes the instruction word and returns the
    // piece counter to 0.
    dsp.run(10);
    EXPECT_EQ(dsp.pmRead48(0x20300), 0x333322221111ull);
    EXPECT_EQ(c.epb0_piece, 0u);
    // Handshake and single-word interrupt refusals.
    for (uint32_t bit : {0x400u, 0x800u}) {
        SetUp();
        load({ureg_imm(0, 1 | bit), ureg_to_dm(0, 0x1C), idle()});
        EXPECT_EQ(fatal_of(5), bit == 0x400 ? "SHARC: dma_exec: handshake not supported\n"
                                             : "SHARC: dma_exec: single-word interrupt enable not supported\n");
    }
    // Engine packing mode 2 refused at the first step.
    SetUp();
    load({ureg_imm(0, 1 | 2 << 6), ureg_to_dm(0, 0x1C), nop(), idle()});
    // The refusal comes from a transfer step, not from the DMAC write, so the channel gets a
    // nonzero count and the program a NOP after the write.
    c.chreg[0][2] = 4;
    EXPECT_EQ(fatal_of(5), "SHARC: dma_op: unimplemented packing mode 2\n");
}
