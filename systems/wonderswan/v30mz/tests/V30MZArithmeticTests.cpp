// Results and flags of the arithmetic, shift, decimal and condition rules.
#include "systems/wonderswan/v30mz/tests/V30MZTestBus.hpp"

#include <gtest/gtest.h>

namespace vantile::ws {
namespace {

using namespace v30;
using testing::Rig;

// Table values use just these six bits, so masking with this drops the fixed bits and control
// flags such as TF, IF and DF before comparing.
constexpr uint16_t arith = CF | PF | AF | ZF | SF | OF;

struct AluCase {
    const char* name;
    // The rows number these as the x86 opcode field does: 0 ADD, 1 OR, 2 ADC, 3 SBB, 4 AND, 5 SUB,
    // 6 XOR, 7 CMP.
    int op;      // ALU operation number
    bool word;
    uint16_t a, b;
    // CF before the operation. ADC and SBB use it as an input; the AND, OR and XOR rows set it to
    // show that it ends up clear.
    bool carryIn;
    uint16_t result;
    // The exact outcome: a flag left out here must be clear, not merely ignored.
    uint16_t flagsSet;  // of CF PF AF ZF SF OF
};

// The word rows pin down that PF looks at the low byte alone: 0100+0002 gives 0102, whose low byte
// 02 has one set bit, so PF is clear although the whole word has two. SBB 10-0F with a borrow
// gives 00 and still sets AF, since the low digit 0-F-1 borrows.
TEST(V30MZArithmetic, AluResultsAndFlags) {
    const AluCase cases[] = {
        {"ADD FF+01", 0, false, 0xFF, 0x01, false, 0x00, CF | ZF | AF | PF},
        {"ADD 7F+01", 0, false, 0x7F, 0x01, false, 0x80, OF | SF | AF},
        {"SUB 00-01", 5, false, 0x00, 0x01, false, 0xFF, CF | SF | AF | PF},
        {"ADC FFFF+0+C", 2, true, 0xFFFF, 0x0000, true, 0x0000, CF | ZF | AF | PF},
        {"ADC word PF from low byte", 2, true, 0x0100, 0x0002, false, 0x0102, 0},
        {"SBB with borrow", 3, false, 0x10, 0x0F, true, 0x00, ZF | PF | AF},
        {"AND clears C O A", 4, false, 0xF0, 0x3C, true, 0x30, PF},
        {"OR", 1, false, 0x80, 0x01, true, 0x81, SF | PF},
        {"XOR to zero", 6, true, 0x1234, 0x1234, true, 0x0000, ZF | PF},
        {"CMP keeps operand", 7, false, 0x05, 0x07, false, 0x05, CF | SF | AF},
        {"SUB word overflow", 5, true, 0x8000, 0x0001, false, 0x7FFF, OF | AF | PF},
    };
    for (const auto& c : cases) {
        Rig rig;
        // The logical operations start with OF and AF set, so a row that expects them clear proves
        // they were cleared and not just left alone.
        rig.cpu.flags = static_cast<uint16_t>(fixedOnes | (c.carryIn ? CF : 0) | (c.op == 4 || c.op == 1 || c.op == 6 ? OF | AF : 0));
        uint16_t result = c.word ? rig.cpu.alu16(c.op, c.a, c.b) : rig.cpu.alu8(c.op, static_cast<uint8_t>(c.a), static_cast<uint8_t>(c.b));
        // For CMP this is the first operand, not the difference: 05 against 07 must return 05.
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(rig.cpu.flags & arith, c.flagsSet) << c.name;
    }
}

// FF+1 wraps to 00 and sets ZF, yet CF stays clear, where an ADD of 1 would set it. In the other
// direction, a CF that was set is still set after 0000 is decremented to FFFF.
TEST(V30MZArithmetic, IncrementKeepsCarry) {
    Rig rig;
    rig.cpu.flags = fixedOnes;
    EXPECT_EQ(rig.cpu.inc8(0xFF), 0x00);
    EXPECT_EQ(rig.cpu.flags & (ZF | CF), ZF);
    rig.cpu.flags = fixedOnes | CF;
    EXPECT_EQ(rig.cpu.dec16(0x0000), 0xFFFF);
    EXPECT_EQ(rig.cpu.flags & (CF | SF), CF | SF);
}

struct ShiftCase {
    const char* name;
    // Numbered as the reg field of the shift opcodes: 0 ROL, 1 ROR, 2 RCL, 4 SHL, 5 SHR, 7 SAR,
    // with 6 acting as a second SHL.
    int op;
    bool word;
    uint16_t value;
    // Passed unreduced; the processor takes it modulo 32, so 33 shifts by 1.
    int count;
    // Matters for the rotates, which leave ZF, SF, PF and AF as they were, and for RCL, which also
    // takes CF in as a data bit.
    uint16_t flagsBefore;
    uint16_t result;
    uint16_t flagsAfter;  // of CF PF AF ZF SF OF
};

// OF follows the finished value even for counts above 1. ROL of 1234 by 4 gives 2341: the last bit
// moved round is 1, so CF is set, and the top bit 0 differs from it, so OF is set. RCL of a byte
// turns a ring of nine bits, eight and CF, so a count of 9 brings both back.
TEST(V30MZArithmetic, ShiftsAndRotates) {
    const uint16_t all = arith;
    const ShiftCase cases[] = {
        // By 0 the value and CF stay; OF, ZF, SF, PF come from the value, AF clears.
        {"SHL by 0 sets flags from the value", 4, false, 0x81, 0, all, 0x81, CF | SF | PF},
        {"SHL by 32 is by 0", 4, false, 0x81, 32, 0, 0x81, OF | SF | PF},
        {"SHR by 0 takes OF from the top two bits", 5, false, 0x40, 0, 0, 0x40, OF},
        {"ROR by 0 takes OF from the top two bits", 1, false, 0x80, 0, ZF, 0x80, ZF | OF},
        {"RCL by 0 takes OF from the top bit and CF", 2, false, 0x00, 0, CF, 0x00, CF | OF},
        {"SHL by 33 is by 1", 4, false, 0x81, 33, 0, 0x02, CF | OF},
        {"SHR 80 by 1 sets OF", 5, false, 0x80, 1, 0, 0x40, OF},
        {"SHR 80 by 2 clears OF", 5, false, 0x80, 2, OF, 0x20, 0},
        {"ROR 01 by 1", 1, false, 0x01, 1, ZF | PF | AF, 0x80, CF | OF | ZF | PF | AF},
        {"RCL byte by 9 restores", 2, false, 0x5A, 9, CF, 0x5A, CF | OF},
        {"SAR keeps sign", 7, false, 0x81, 1, 0, 0xC0, CF | SF | PF},
        {"SHL word by 16", 4, true, 0x0001, 16, 0, 0x0000, CF | ZF | PF | OF},
        {"ROL word by 4", 0, true, 0x1234, 4, 0, 0x2341, CF | OF},
        {"SHL 6 is SHL", 6, false, 0x40, 1, 0, 0x80, SF | OF},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.cpu.flags = static_cast<uint16_t>(fixedOnes | c.flagsBefore);
        uint16_t result = c.word ? rig.cpu.shift16(c.op, c.value, c.count)
                                 : rig.cpu.shift8(c.op, static_cast<uint8_t>(c.value), c.count);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(rig.cpu.flags & arith, c.flagsAfter) << c.name;
    }
}

// A count of 0 by CL (0, 32, 64, ...) moves no bit and keeps CF, but still sets OF as
// the instruction's rule gives it for the unmoved value (the top bit against CF for the
// left ones, the top two bits for the right ones), and the shifts set ZF, SF and PF from
// the value and clear AF.
TEST(V30MZArithmetic, ShiftByCLOfZero) {
    struct {
        const char* name;
        std::initializer_list<uint8_t> code;  // the instruction on AL or AX
        uint8_t cl;
        // Whole flag words, compared without a mask, so the fixed and control bits must survive
        // too. In FAD6 to F2D6 just OF (0800) drops, because the top bit of 00 equals the clear
        // CF.
        uint16_t value, flagsBefore, flagsAfter;
    } cases[] = {
        {"ROL AL,CL", {0xD2, 0xC0}, 0x20, 0x00, 0xFAD6, 0xF2D6},
        {"ROL AL,CL with CF", {0xD2, 0xC0}, 0x40, 0x00, 0xF2D7, 0xFAD7},
        {"ROR AL,CL", {0xD2, 0xC8}, 0x00, 0x00, 0xFAD7, 0xF2D7},
        {"ROR AL,CL of 40", {0xD2, 0xC8}, 0x20, 0x40, 0xF202, 0xFA02},
        {"RCL AL,CL", {0xD2, 0xD0}, 0x00, 0x00, 0xFAD6, 0xF2D6},
        {"RCL AL,CL with CF", {0xD2, 0xD0}, 0x20, 0x00, 0xF2D7, 0xFAD7},
        {"RCR AL,CL", {0xD2, 0xD8}, 0x00, 0x00, 0xFAD7, 0xF2D7},
        {"RCR AX,CL", {0xD3, 0xD8}, 0x60, 0x0000, 0xFAD7, 0xF2D7},
        {"ROL AL,CL of 81", {0xD2, 0xC0}, 0x20, 0x81, 0xF202, 0xFA02},
        {"SAR AL,CL of 0", {0xD2, 0xF8}, 0x20, 0x00, 0xF202, 0xF246},
        {"SAR AL,CL of 80", {0xD2, 0xF8}, 0x00, 0x80, 0xFA13, 0xFA83},
        {"SAR AX,CL of 0", {0xD3, 0xF8}, 0x20, 0x0000, 0xF202, 0xF246},
        {"SHL AL,CL of 0", {0xD2, 0xE0}, 0x00, 0x00, 0xF202, 0xF246},
        {"SHR AL,CL of 0", {0xD2, 0xE8}, 0x20, 0x00, 0xFAD7, 0xF247},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.cpu.r[V30MZ::AX] = c.value;
        rig.cpu.r[V30MZ::CX] = c.cl;
        rig.cpu.flags = c.flagsBefore;
        rig.code(c.code);
        // The cost is the same for byte and word forms and whether CL is 0 or a multiple of 32.
        EXPECT_EQ(rig.cpu.step(), 3) << c.name;
        EXPECT_EQ(rig.cpu.r[V30MZ::AX], c.value) << c.name;
        EXPECT_EQ(rig.cpu.flags, c.flagsAfter) << c.name << std::hex << " got " << rig.cpu.flags;
    }
}

struct DecimalCase {
    const char* name;
    int which;  // 0 DAA, 1 DAS, 2 AAA, 3 AAS, 4 AAM 10 (as an instruction)
    uint16_t ax;
    uint16_t flagsBefore;
    uint16_t axAfter;
    // Flags outside flagsMask are not compared, so each row checks just the ones it names.
    uint16_t flagsMask, flagsAfter;
};

// DAA of 9A adds 66 and wraps to 00 with CF set. AAA and AAS keep the carry or borrow of AL out of
// AH: 01FA becomes 0200, as FA+6 leaves 00 in AL and AH goes up by one alone.
TEST(V30MZArithmetic, DecimalAdjustments) {
    const DecimalCase cases[] = {
        {"DAA 9A", 0, 0x009A, 0, 0x0000, CF | AF | ZF | PF, CF | AF | ZF | PF},
        {"DAA 15+AF", 0, 0x0015, AF, 0x001B, CF | AF, AF},
        {"DAS 9A", 1, 0x009A, 0, 0x0034, CF | AF, CF | AF},
        {"DAS 03+AF borrows but keeps CF", 1, 0x0003, AF, 0x00FD, CF | AF, AF},
        {"DAA 7A sets OF", 0, 0x007A, 0, 0x0080, OF | SF | AF, OF | SF | AF},
        {"DAS 80+AF sets OF", 1, 0x0080, AF, 0x007A, OF | AF, OF | AF},
        {"AAA sets ZF and PF when adjusting", 2, 0x00FF, SF, 0x0105, CF | AF | ZF | PF | SF | OF, CF | AF | ZF | PF},
        {"AAS sets SF and PF when not", 3, 0x0203, CF | ZF | OF, 0x0203, CF | AF | ZF | PF | SF | OF, SF | PF},
        {"AAA 01FA", 2, 0x01FA, 0, 0x0200, CF | AF, CF | AF},
        {"AAA 0105", 2, 0x0105, CF, 0x0105, CF | AF, 0},
        {"AAS 0200+AF", 3, 0x0200, AF, 0x010A, CF | AF, CF | AF},
        {"AAM 3F", 4, 0x003F, 0, 0x0603, ZF | SF, 0},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.cpu.flags = static_cast<uint16_t>(fixedOnes | c.flagsBefore);
        rig.cpu.r[V30MZ::AX] = c.ax;
        switch (c.which) {
        case 0: rig.cpu.daa(); break;
        case 1: rig.cpu.das(); break;
        case 2: rig.cpu.aaa(); break;
        case 3: rig.cpu.aas(); break;
        default:
            // AAM runs as an instruction with its base 0A as the immediate, which lets its cost be
            // checked as well: 3F is 63, so AH gets 6 and AL 3.
            rig.code({0xD4, 0x0A});
            EXPECT_EQ(rig.cpu.step(), 16);
        }
        EXPECT_EQ(rig.cpu.r[V30MZ::AX], c.axAfter) << c.name;
        EXPECT_EQ(rig.cpu.flags & c.flagsMask, c.flagsAfter) << c.name;
    }
}

TEST(V30MZArithmetic, Conditions) {
    Rig rig;
    struct {
        uint16_t flags;
        // Conditions come in pairs, the odd one negating the even one below it, so exactly one bit
        // of each pair is set. For ZF, 6A5A has bits 4 (Z), 6 (C or Z) and 14 (Z or S!=O) set in
        // place of 5, 7 and 15.
        uint16_t trueSet;  // bit n: condition n holds
    } cases[] = {
        {0, 0xAAAA},  // not O, not C, not Z, not (C|Z), not S, not P, S==O, !Z && S==O
        {ZF, 0x6A5A},
        {SF, 0x59AA},
        {OF | SF, 0xA9A9},
        {CF | PF, 0xA666},
    };
    for (const auto& c : cases) {
        rig.cpu.flags = static_cast<uint16_t>(fixedOnes | c.flags);
        uint16_t got = 0;
        // Gathers all sixteen answers into one word, so a mismatch shows which conditions differ.
        for (int n = 0; n < 16; ++n) got |= static_cast<uint16_t>(rig.cpu.condition(n) ? 1 << n : 0);
        EXPECT_EQ(got, c.trueSet) << std::hex << c.flags;
    }
}

}  // namespace
}  // namespace vantile::ws
