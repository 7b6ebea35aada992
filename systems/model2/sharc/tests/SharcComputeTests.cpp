/*
 * Hands encoded compute fields straight to executeCompute and compares registers and ASTAT and
 * STKY bits with expected values, without loading a program. Single operations are driven by a
 * table that resets the mode and flags for each row. The dual add/subtract and multi-function
 * tests set registers by hand and carry MODE1 from one step to the next, so the order of their
 * steps matters. Encodings the core does not support must throw m2_fatal with an exact text. The
 * closing test needs no device: it compares the bit-level normal-number check with the host's
 * classification.
 */
#include "SharcTestKit.hpp"

#include <cmath>
#include <limits>

using namespace sharc_test;
using A = ADSP21062;

namespace {

// Rows are filled by position, so the field order is part of the table's format. An encoding must
// name R3 as its destination, because that is the register the loop reads back.
struct ComputeCase {
    const char* name;
    uint32_t compute;
    uint32_t x, y;       // into R1 and R2 (multi-function cases set their own)
    uint32_t mode1;
    uint32_t result;     // expected R3
    // Compared for equality after masking: a bit inside the mask but not listed here must be
    // clear, and a bit outside the mask would make the row fail whatever the core does.
    uint32_t astat_set;  // ASTAT bits that must be set (within the checked mask)
    uint32_t astat_mask;
    // The exact value of STKY's low ten bits, so 0 means the operation must raise no sticky bit
    // there.
    uint32_t stky_set;
};

// AF is left out, so a row that wants it checked adds it to its own mask, as "fadd" does.
constexpr uint32_t ALU_FLAGS = A::AZ | A::AV | A::AN | A::AC | A::AS | A::AI;
constexpr uint32_t MUL_FLAGS = A::MN | A::MV | A::MU | A::MI;
constexpr uint32_t SH_FLAGS = A::SV | A::SZ;
// The NaN operand differs from 0xFFFFFFFF, the result expected of invalid operations, so passing
// the operand through unchanged would be noticed.
const uint32_t INF = 0x7F800000, NINF = 0xFF800000, QNAN = 0x7FC00000;

class ComputeTable : public SharcFixture {};

}  // namespace

TEST_F(ComputeTable, FixedFloatMultiplierAndShifterCases)
{
    using namespace enc;
    // Normal in itself, but its square is about 1.0e-40, below the smallest normal float of about
    // 1.18e-38.
    const uint32_t tiny = fbits(1.0e-20f);
    // Flags follow the final result: 0x7FFFFFFF + 1 gives 0x80000000 with AV and AN, but under
    // ALUSAT it gives 0x7FFFFFFF with AV alone. After a subtraction AC means no borrow, so 5 - 3
    // sets it and 3 - 5 does not. Single-function FIX under TRUNC rounds downwards, -2.5 to -3.
    // Overflow under TRUNC stops at 0x7F7FFFFF for an addition but still gives infinity for SCALB.
    // Field extracts pack position and length as 4 | 8 << 6: 0xABCD1234 shifted right by 4 and cut
    // to 8 bits is 0x23.
    const ComputeCase cases[] = {
        {"add overflow", alu(0x01, 3, 1, 2), 0x7FFFFFFF, 1, 0, 0x80000000, A::AV | A::AN, ALU_FLAGS, A::AOS},
        {"add saturates", alu(0x01, 3, 1, 2), 0x7FFFFFFF, 1, A::ALUSAT, 0x7FFFFFFF, A::AV, ALU_FLAGS, A::AOS},
        {"add carry", alu(0x01, 3, 1, 2), 0xFFFFFFFF, 1, 0, 0, A::AZ | A::AC, ALU_FLAGS, 0},
        {"sub no borrow", alu(0x02, 3, 1, 2), 5, 3, 0, 2, A::AC, ALU_FLAGS, 0},
        {"sub borrow", alu(0x02, 3, 1, 2), 3, 5, 0, 0xFFFFFFFE, A::AN, ALU_FLAGS, 0},
        {"inc saturates", alu(0x29, 3, 1, 0), 0x7FFFFFFF, 0, A::ALUSAT, 0x7FFFFFFF, A::AV, ALU_FLAGS, A::AOS},
        {"neg saturates", alu(0x22, 3, 1, 0), 0x80000000, 0, A::ALUSAT, 0x7FFFFFFF, A::AV, ALU_FLAGS, A::AOS},
        {"dec saturates", alu(0x2A, 3, 1, 0), 0x80000000, 0, A::ALUSAT, 0x80000000, A::AV | A::AN | A::AC, ALU_FLAGS, A::AOS},
        {"neg zero carries", alu(0x22, 3, 1, 0), 0, 0, 0, 0, A::AZ | A::AC, ALU_FLAGS, 0},
        {"abs min stays", alu(0x30, 3, 1, 0), 0x80000000, 0, 0, 0x80000000, A::AS, ALU_FLAGS, 0},
        {"and", alu(0x40, 3, 1, 2), 0xF0F0, 0x0FF0, 0, 0x00F0, 0, ALU_FLAGS, 0},
        {"or", alu(0x41, 3, 1, 2), 0xF000, 0x000F, 0, 0xF00F, 0, ALU_FLAGS, 0},
        {"xor zero", alu(0x42, 3, 1, 2), 7, 7, 0, 0, A::AZ, ALU_FLAGS, 0},
        {"not", alu(0x43, 3, 1, 0), 0, 0, 0, 0xFFFFFFFF, A::AN, ALU_FLAGS, 0},
        {"min signed", alu(0x61, 3, 1, 2), 0xFFFFFFFF, 1, 0, 0xFFFFFFFF, A::AN, ALU_FLAGS, 0},
        {"max signed", alu(0x62, 3, 1, 2), 0xFFFFFFFF, 1, 0, 1, 0, ALU_FLAGS, 0},
        {"clip", alu(0x63, 3, 1, 2), uint32_t(-50), uint32_t(-20), 0, uint32_t(-20), A::AN, ALU_FLAGS, 0},
        {"pass", alu(0x21, 3, 1, 0), 0, 0, 0, 0, A::AZ, ALU_FLAGS, 0},
        {"fadd", alu(0x81, 3, 1, 2), fbits(1.5f), fbits(2.25f), 0, fbits(3.75f), A::AF, ALU_FLAGS | A::AF, 0},
        {"fadd inf-inf", alu(0x81, 3, 1, 2), INF, NINF, 0, 0xFFFFFFFF, A::AI, ALU_FLAGS, A::AIS},
        {"fsub inf-inf", alu(0x82, 3, 1, 2), INF, INF, 0, 0xFFFFFFFF, A::AI, ALU_FLAGS, A::AIS},
        {"fadd nan", alu(0x81, 3, 1, 2), QNAN, 0, 0, 0xFFFFFFFF, A::AI, ALU_FLAGS, A::AIS},
        {"fadd overflow", alu(0x81, 3, 1, 2), 0x7F7FFFFF, 0x7F7FFFFF, 0, INF, A::AV, ALU_FLAGS, A::AVS},
        {"fadd overflow trunc", alu(0x81, 3, 1, 2), 0x7F7FFFFF, 0x7F7FFFFF, A::TRUNC, 0x7F7FFFFF, A::AV, ALU_FLAGS,
         A::AVS},
        {"fadd denormal result", alu(0x82, 3, 1, 2), 0x00800001, 0x00800000, 0, 0, A::AZ, ALU_FLAGS, A::AUS},
        {"fadd denormal operand", alu(0x81, 3, 1, 2), 0x00000005, 0x80000000, 0, 0, A::AZ, ALU_FLAGS, 0},
        {"favg", alu(0x89, 3, 1, 2), fbits(3.0f), fbits(4.0f), 0, fbits(3.5f), 0, ALU_FLAGS, 0},
        {"fabs sum", alu(0x91, 3, 1, 2), fbits(-3.0f), fbits(1.0f), 0, fbits(2.0f), 0, ALU_FLAGS, 0},
        {"fpass neg", alu(0xA1, 3, 1, 0), fbits(-2.0f), 0, 0, fbits(-2.0f), A::AN, ALU_FLAGS, 0},
        {"fneg denormal", alu(0xA2, 3, 1, 0), 0x00000003, 0, 0, 0x80000000, A::AZ | A::AN, ALU_FLAGS, 0},
        {"fabs", alu(0xB0, 3, 1, 0), fbits(-2.0f), 0, 0, fbits(2.0f), A::AS, ALU_FLAGS, 0},
        {"fix nearest even", alu(0xC9, 3, 1, 0), fbits(2.5f), 0, 0, 2, 0, ALU_FLAGS, 0},
        {"fix trunc", alu(0xC9, 3, 1, 0), fbits(2.5f), 0, A::TRUNC, 2, 0, ALU_FLAGS, 0},
        {"fix -2.5 nearest", alu(0xC9, 3, 1, 0), fbits(-2.5f), 0, 0, uint32_t(-2), A::AN, ALU_FLAGS, 0},
        {"fix -2.5 trunc", alu(0xC9, 3, 1, 0), fbits(-2.5f), 0, A::TRUNC, uint32_t(-3), A::AN, ALU_FLAGS, 0},
        {"fix 3e9 saturates", alu(0xC9, 3, 1, 0), fbits(3.0e9f), 0, 0, 0x7FFFFFFF, 0, ALU_FLAGS, 0},
        {"fix -3e9 saturates", alu(0xC9, 3, 1, 0), fbits(-3.0e9f), 0, 0, 0x80000000, A::AN, ALU_FLAGS, 0},
        {"fix nan", alu(0xC9, 3, 1, 0), QNAN, 0, 0, 0, A::AI | A::AZ, ALU_FLAGS, 0},
        {"fix by -2.5 trunc", alu(0xD9, 3, 1, 2), fbits(-2.5f), 0, A::TRUNC, uint32_t(-3), A::AN, ALU_FLAGS, 0},
        {"fix by 4", alu(0xD9, 3, 1, 2), fbits(1.5f), 4, 0, 24, 0, ALU_FLAGS, 0},
        {"float", alu(0xCA, 3, 1, 0), uint32_t(-7), 0, 0, fbits(-7.0f), A::AN, ALU_FLAGS, 0},
        {"float 0 by 1", alu(0xDA, 3, 1, 2), 0, 1, 0, 0x00800000, 0, ALU_FLAGS, 0},
        {"logb 1", alu(0xC1, 3, 1, 0), fbits(1.0f), 0, 0, 0, A::AZ, ALU_FLAGS, 0},
        {"logb 0", alu(0xC1, 3, 1, 0), 0, 0, 0, 0xFF800000, A::AV, ALU_FLAGS, 0},
        {"logb inf", alu(0xC1, 3, 1, 0), INF, 0, 0, 0x7F800000, A::AV, ALU_FLAGS, 0},
        {"logb 0.25", alu(0xC1, 3, 1, 0), fbits(0.25f), 0, 0, uint32_t(-2), A::AN, ALU_FLAGS, 0},
        {"scalb overflow trunc", alu(0xBD, 3, 1, 2), fbits(1.0f), 200, A::TRUNC, INF, A::AV, ALU_FLAGS, 0},
        {"scalb", alu(0xBD, 3, 1, 2), fbits(1.5f), uint32_t(-3), 0, fbits(0.1875f), 0, ALU_FLAGS, 0},
        {"scalb underflow", alu(0xBD, 3, 1, 2), fbits(-1.0f), uint32_t(-200), 0, 0x80000000, A::AZ | A::AN, ALU_FLAGS,
         0},
        {"recips 1", alu(0xC4, 3, 1, 0), 0x3F800000, 0, 0, 126u << 23 | 0xFFu * 0x8000, 0, ALU_FLAGS, 0},
        {"recips 0", alu(0xC4, 3, 1, 0), 0x80000000, 0, 0, NINF, A::AV | A::AN, ALU_FLAGS, 0},
        {"recips huge", alu(0xC4, 3, 1, 0), 0x7E800000, 0, 0, 0, A::AZ, ALU_FLAGS, 0},
        {"rsqrts 1", alu(0xC5, 3, 1, 0), 0x3F800000, 0, 0, 126u << 23 | 0xFFu * 0x8000, 0, ALU_FLAGS, 0},
        {"rsqrts 2", alu(0xC5, 3, 1, 0), fbits(2.0f), 0, 0, 126u << 23 | 0x6Au * 0x8000, 0, ALU_FLAGS, 0},
        {"rsqrts negative", alu(0xC5, 3, 1, 0), fbits(-4.0f), 0, 0, 0xFFFFFFFF, A::AI, ALU_FLAGS, A::AIS},
        {"copysign", alu(0xE0, 3, 1, 2), fbits(2.0f), fbits(-1.0f), 0, fbits(-2.0f), A::AN, ALU_FLAGS, 0},
        {"fmin", alu(0xE1, 3, 1, 2), fbits(2.0f), fbits(-1.0f), 0, fbits(-1.0f), A::AN, ALU_FLAGS, 0},
        {"fmax", alu(0xE2, 3, 1, 2), fbits(2.0f), fbits(-1.0f), 0, fbits(2.0f), 0, ALU_FLAGS, 0},
        {"fclip", alu(0xE3, 3, 1, 2), fbits(-5.0f), fbits(2.0f), 0, fbits(-2.0f), A::AN, ALU_FLAGS, 0},
        {"fmul", mul(0x30, 3, 1, 2), fbits(1.5f), fbits(-2.0f), 0, fbits(-3.0f), A::MN, MUL_FLAGS, 0},
        {"fmul keeps denormal", mul(0x30, 3, 1, 2), tiny, tiny, 0, fbits(1.0e-20f * 1.0e-20f), A::MU, MUL_FLAGS,
         A::MUS},
        {"fmul inf*0", mul(0x30, 3, 1, 2), INF, 0, 0, 0xFFFFFFFF, A::MI, MUL_FLAGS, A::MIS},
        {"fmul overflow", mul(0x30, 3, 1, 2), 0x7F000000, 0x7F000000, 0, INF, A::MV, MUL_FLAGS, A::MVS},
        {"mul unsigned", mul(0x40, 3, 1, 2), 0x10000, 0x10000, 0, 0, A::MV, MUL_FLAGS, 0},
        {"mul signed small", mul(0x70, 3, 1, 2), uint32_t(-3), 5, 0, uint32_t(-15), A::MN, MUL_FLAGS, 0},
        {"mul unsigned mu", mul(0x40, 3, 1, 2), 3, 5, 0, 15, A::MU, MUL_FLAGS, 0},
        {"lshift left", shf(0x00, 3, 1, 2), 1, 4, 0, 16, A::SV, SH_FLAGS, 0},
        {"lshift right", shf(0x00, 3, 1, 2), 0x80000000, uint32_t(-31), 0, 1, 0, SH_FLAGS, 0},
        {"lshift far", shf(0x00, 3, 1, 2), 0xFF, 32, 0, 0, A::SV | A::SZ, SH_FLAGS, 0},
        {"rot", shf(0x02, 3, 1, 2), 0x80000001, 1, 0, 3, A::SV, SH_FLAGS, 0},
        {"fext", shf(0x10, 3, 1, 2), 0xABCD1234, 4 | 8 << 6, 0, 0x23, 0, SH_FLAGS, 0},
        {"fext se", shf(0x12, 3, 1, 2), 0x000000F0, 4 | 4 << 6, 0, 0xFFFFFFFF, 0, SH_FLAGS, 0},
        {"bset", shf(0x30, 3, 1, 2), 0, 5, 0, 32, 0, SH_FLAGS, 0},
        {"bclr", shf(0x31, 3, 1, 2), 0xFF, 0, 0, 0xFE, 0, SH_FLAGS, 0},
        {"bset too far", shf(0x30, 3, 1, 2), 7, 40, 0, 7, A::SV, SH_FLAGS, 0},
    };
    for (const ComputeCase& k : cases) {
        SCOPED_TRACE(k.name);
        auto& c = dsp.core();
        // Set for every row, so ALUSAT or TRUNC from one row cannot change the next.
        c.mode1 = k.mode1;
        c.astat = 0;
        // Sticky bits outlast the operation that raised them; without this an AOS from an overflow
        // row would fail the following rows.
        c.stky = 0;
        R(1) = k.x;
        R(2) = k.y;
        // No row expects this pattern, so an operation that leaves R3 unwritten is caught.
        R(3) = 0x5A5A5A5A;
        dsp.executeCompute(k.compute);
        EXPECT_EQ(R(3), k.result) << std::hex << R(3);
        EXPECT_EQ(c.astat & k.astat_mask, k.astat_set) << std::hex << c.astat;
        EXPECT_EQ(c.stky & 0x3FF, k.stky_set) << std::hex << c.stky;
    }
}

TEST_F(ComputeTable, DenormalProductsSurviveTheBuild)
{
    // The host keeps denormals (no flush-to-zero in this build).
    volatile float tiny = 1.0e-20f;
    // The volatile operand keeps this multiplication at run time, where the host's floating-point
    // mode applies, instead of letting it be folded to a constant.
    float product = tiny * tiny;
    EXPECT_NE(product, 0.0f);
    EXPECT_EQ(std::fpclassify(product), FP_SUBNORMAL);
    // The same tiny value from an addition is flushed by the ALU, kept by the multiplier.
    R(1) = R(2) = fbits(1.0e-20f);
    dsp.executeCompute(enc::mul(0x30, 3, 1, 2));
    EXPECT_EQ(std::fpclassify(fval(R(3))), FP_SUBNORMAL);
    // Adding zero would hand the denormal back unchanged if the ALU kept it, so a zero in R4
    // together with AZ shows the flush.
    R(1) = R(3);
    R(2) = 0;
    dsp.executeCompute(enc::alu(0x81, 4, 1, 2));
    EXPECT_EQ(R(4), 0u);
    EXPECT_TRUE(astat() & A::AZ);
}

TEST_F(ComputeTable, DualAddSubtractFixedAndFloat)
{
    // Fixed: Rn = Rx + Ry, Ra = Rx - Ry (Ra in bits 12-15).
    R(1) = 10;
    R(2) = 3;
    // The low four bits of the operation carry Ra, which is why 5 is shifted by the same 12 bits
    // as the opcode; Rn, Rx and Ry follow in the lower nibbles.
    dsp.executeCompute(0x70 << 12 | 5 << 12 | 4 << 8 | 1 << 4 | 2);  // op 0x75: Ra = R5
    EXPECT_EQ(R(4), 13u);
    EXPECT_EQ(R(5), 7u);
    // 10 + 3 carries nothing out, so this AC comes from the subtraction half, where 10 - 3 needs
    // no borrow.
    EXPECT_TRUE(astat() & A::AC);
    // Float with infinities: the sum is invalid, the difference +inf (or the limit).
    R(1) = INF;
    R(2) = NINF;
    dsp.executeCompute(0xF0 << 12 | 6 << 12 | 4 << 8 | 1 << 4 | 2);
    EXPECT_EQ(R(4), 0xFFFFFFFFu);
    EXPECT_EQ(R(6), INF);
    EXPECT_TRUE(astat() & A::AI);
    // The infinities are still in R1 and R2, since the results went to R4 and R6. Under TRUNC even
    // their exact infinite difference is given as the largest finite value.
    dsp.core().mode1 = A::TRUNC;
    dsp.executeCompute(0xF0 << 12 | 6 << 12 | 4 << 8 | 1 << 4 | 2);
    EXPECT_EQ(R(6), 0x7F7FFFFFu);
}

TEST_F(ComputeTable, MultiFunctionPairs)
{
    using namespace enc;
    R(0) = fbits(2.0f);
    R(4) = fbits(3.0f);
    R(8) = fbits(1.0f);
    R(12) = fbits(0.5f);
    // The arguments after the opcode are the multiplier's and the ALU's destinations, then the
    // multiplier's two sources and the ALU's two.
    dsp.executeCompute(multi(24, 1, 2, 0, 4, 8, 12));  // F1 = F0*F4, F2 = F8+F12
    EXPECT_EQ(fval(R(1)), 6.0f);
    EXPECT_EQ(fval(R(2)), 1.5f);
    // In this form the low four bits of the opcode name the register for the difference, so 48 | 9
    // writes 1.0 - 0.5 to F9 beside the product and the sum.
    dsp.executeCompute(multi(48 | 9, 1, 2, 0, 4, 8, 12));  // F9 = F8-F12 as well
    EXPECT_EQ(fval(R(2)), 1.5f);
    EXPECT_EQ(fval(R(9)), 0.5f);
    // FIX ... BY as multi-function 27 truncates toward zero under TRUNC.
    dsp.core().mode1 = A::TRUNC;
    // The single-function FIX gives -3 for this same input and mode, so the two paths cannot share
    // one rounding rule.
    R(8) = fbits(-2.5f);
    R(12) = 0;
    dsp.executeCompute(multi(27, 1, 3, 0, 4, 8, 12));
    EXPECT_EQ(R(3), uint32_t(-2));
    // Signed fractional multiply with fixed add.
    dsp.core().mode1 = 0;
    // As fractions the product is 0.25: 2^30 times 2^30 is 2^60, doubled to 2^61 for the repeated
    // sign bit, and its upper word is 0x20000000.
    R(0) = 0x40000000;  // 0.5
    R(4) = 0x40000000;
    R(8) = 5;
    R(12) = 7;
    dsp.executeCompute(multi(4, 1, 2, 0, 4, 8, 12));
    EXPECT_EQ(R(1), 0x20000000u);
    EXPECT_EQ(R(2), 12u);
    // MR transfers.
    dsp.core().mrf = 0x1122334455667788ull;
    // Selector 1 reads the upper half of MRF, bits 32 to 63.
    dsp.executeCompute(multi(0, 1, 3, 0, 4, 8, 12));
    EXPECT_EQ(R(3), 0x11223344u);
    R(3) = 0xAABBCCDD;
    // Selector 4 addresses the low half of MRB; the check covers all 64 bits, so the upper half
    // must be zero as well.
    dsp.executeCompute(multi(1, 4, 3, 0, 4, 8, 12));
    EXPECT_EQ(dsp.core().mrb, 0xAABBCCDDull);
}

TEST_F(ComputeTable, RefusedOperationsStopWithTheirTexts)
{
    using namespace enc;
    struct Refusal {
        uint32_t compute;
        const char* text;
    };
    // The second number in the longer texts is the compute word itself. Bits 20 and 21 choose the
    // unit: 0 ALU, 1 multiplier, 2 shifter, and 3 is refused. ALU and multiplier opcodes start at
    // bit 12 but shifter opcodes at bit 14, so shift 0x11 on R3, R1 and R2 reads 00244312.
    const Refusal refusals[] = {
        {shf(0x01, 3, 1, 2), "device: compute: shift operation 01 not implemented ! (00020004, 00204312)"},
        {shf(0x11, 3, 1, 2), "device: compute: shift operation 11 not implemented ! (00020004, 00244312)"},
        {shf(0x13, 3, 1, 2), "device: compute: shift operation 13 not implemented ! (00020004, 0024C312)"},
        {shf(0x32, 3, 1, 2), "device: compute: shift operation 32 not implemented ! (00020004, 002C8312)"},
        {alu(0x07, 3, 1, 2), "device: compute: unimplemented ALU operation 07 (00020004, 00007312)"},
        {mul(0x50, 3, 1, 2), "device: compute: multiplier operation 50 not implemented ! (00020004, 00150312)"},
        {3u << 20, "device: compute: invalid single-function operation 03"},
        {multi(0, 2, 3, 0, 4, 8, 12), "SHARC: tried to load MR2F\n"},
        {multi(1, 6, 3, 0, 4, 8, 12), "SHARC: tried to write MR2B\n"},
        {multi(2, 1, 3, 0, 4, 8, 12), "device: compute: multi-function opcode 02 not implemented ! (00020004, 00421300)"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.text);
        try {
            dsp.executeCompute(r.compute);
            // Reached when nothing was thrown; it records the failure without throwing, so the
            // remaining rows still run.
            ADD_FAILURE() << "not refused";
        } catch (const m2_fatal& e) {
            EXPECT_STREQ(e.what(), r.text);
        }
    }
}

// The short paths' normal-number test, over every exponent with both signs and the
// mantissa's ends, against the float library's own classification.
TEST(SharcCompute, NormalTestMatchesTheFloatClassification)
{
    // 256 exponents, four mantissas and two signs make 2048 patterns. Exponents 1 to 254 must
    // count as normal; 0 covers zeros and denormals, and 255 covers infinities and NaNs.
    for (uint32_t e = 0; e < 256; ++e)
        for (uint32_t m : {0u, 1u, 0x400000u, 0x7FFFFFu})
            for (uint32_t s : {0u, 0x80000000u}) {
                const uint32_t bits = s | e << 23 | m;
                EXPECT_EQ(std::fpclassify(vantile::model2::sharc_float(bits)) == FP_NORMAL, vantile::model2::sharc_normal(bits)) << std::hex << bits;
            }
}
