// Decoding, addressing modes, register codes, instruction families with their states.
#include "cpu/tlcs900/tests/TLCS900TestSupport.hpp"

#include <gtest/gtest.h>

using namespace vantile::tlcs900::testing;

namespace {

// Code sits well above the on-chip window 0x00-0x7F and clear of the data areas at 0x100000 and
// 0x110000, so fetches go to memory and the test data cannot overlap the instructions.
constexpr uint32_t ORG = 0x200000;

// Hand-decoded byte strings of the data book's forms.
TEST(TLCS900Encoder, MatchesHandDecodedForms) {
    struct Row {
        Asm code;
        std::vector<uint8_t> bytes;
    };
    std::vector<Row> rows;
    rows.push_back({Asm(0).ld(A, 0x12), {0x21, 0x12}});
    rows.push_back({Asm(0).ld(XHL, 0x00123456), {0x43, 0x56, 0x34, 0x12, 0x00}});
    rows.push_back({Asm(0).alu(ADD, A, B), {0xCA, 0x81}});
    rows.push_back({Asm(0).ldir(), {0x83, 0x11}});
    rows.push_back({Asm(0).jp(0xFF8000), {0x1B, 0x00, 0x80, 0xFF}});
    rows.push_back({Asm(0).ei(7), {0x06, 0x07}});
    rows.push_back({Asm(0).stAbs(0x6000, A), {0xF1, 0x00, 0x60, 0x41}});
    // The displacement counts from the end of the three-byte instruction: target 0 minus 3 is -3,
    // stored as 0xFD.
    rows.push_back({Asm(0).djnz(B, 0), {0xCA, 0x1C, 0xFD}});
    for (const auto& row : rows) EXPECT_EQ(row.code.bytes, row.bytes);
}

// The cost of one step and the byte LD A,(mem) read, per addressing mode.
TEST(TLCS900Decode, AddressingModesAndTheirStates) {
    struct Row {
        const char* name;
        std::vector<uint8_t> code;  // prefix bytes; 0x21 (LD A,(mem)) follows
        uint32_t address;
        int32_t cycles;
        uint32_t xhlAfter;
    };
    // The expected addresses derive from this value: d8 0xF0 is signed, so it gives hl - 0x10. The
    // PC-relative row counts from the end of its displacement (ORG + 4), before the final opcode
    // byte. The abs8 row uses 0x90 because addresses up to 0x7F are on-chip and would not read
    // from the test memory.
    const uint32_t hl = 0x101000;
    const std::vector<Row> rows = {
        {"(XHL)", {0x83}, hl, 4, hl},
        {"(XHL+d8)", {0x8B, 0xF0}, hl - 0x10, 5, hl},
        {"(abs8)", {0xC0, 0x90}, 0x90, 5, hl},
        {"(abs16)", {0xC1, 0x34, 0x12}, 0x1234, 6, hl},
        {"(abs24)", {0xC2, 0x56, 0x34, 0x12}, 0x123456, 7, hl},
        {"(R) mode 0", {0xC3, 0xEC}, hl, 5, hl},
        {"(R+d16)", {0xC3, 0xED, 0x00, 0x80}, hl - 0x8000, 7, hl},
        {"(R+r8)", {0xC3, 0x03, 0xEC, 0xE0}, hl + 0x05, 7, hl},  // index: A (code E0)
        {"(R+r16)", {0xC3, 0x07, 0xEC, 0xE4}, hl - 2, 7, hl},     // BC = 0xFFFE
        {"(PC+d16)", {0xC3, 0x13, 0x10, 0x00}, ORG + 4 + 0x10, 7, hl},
        {"(-XHL) step 1", {0xC4, 0xEC}, hl - 1, 5, hl - 1},
        {"(-XHL) step 8", {0xC4, 0xEF}, hl - 8, 5, hl - 8},
        {"(XHL+) step 2", {0xC5, 0xED}, hl, 5, hl + 2},
        {"(XHL+) step 4", {0xC5, 0xEE}, hl, 5, hl + 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        Asm a(ORG);
        a.bytes = row.code;
        a.db({0x21});
        m.boot(a);
        m.mem[row.address] = 0xA5;
        // Indices 16 to 19 are XWA, XBC, XDE and XHL of bank 0; bank n starts at 16 + 4 * n.
        m.setReg(19, hl);
        m.setReg(16, 0x05);    // A = 5 for (R+r8)
        m.setReg(17, 0xFFFE);  // BC = -2 for (R+r16)
        EXPECT_EQ(m.step(), row.cycles);
        EXPECT_EQ(m.xwa() & 0xFF, 0xA5u);
        // Predecrement moves XHL before the access and postincrement after it, so the (-XHL) rows
        // read at the new value and the (XHL+) rows at the old one.
        EXPECT_EQ(m.xhl(), row.xhlAfter);
    }
}

// The first load leaves 0x7000 as the last computed address. Mode byte 02 computes none, so the
// second load must read 0x7000 again and bring the same 0x5A into A, while still consuming its
// three bytes.
TEST(TLCS900Decode, InvalidModeByteKeepsThePreviousAddress) {
    Machine m;
    Asm a(ORG);
    a.db({0xC1, 0x00, 0x70, 0x22});  // LD B,(0x7000)
    a.db({0xC3, 0x02, 0x21});        // LD A,(?) with mode byte 02: no address
    m.boot(a);
    m.mem[0x7000] = 0x5A;
    m.step();
    EXPECT_EQ(m.step(), 4);  // no addressing states
    EXPECT_EQ(m.xwa() & 0xFF, 0x5Au);
    EXPECT_EQ(m.reg(0), ORG + 7);
}

// With RFP at 2, code E0 means bank 2 and D0 the bank before it, bank 1. Code 45 names no
// register, yet a write followed by a read through it must return the value, 0x33, without
// disturbing a real register.
TEST(TLCS900Decode, RegisterCodesFollowTheBankAndInvalidOnesReachAScratchRegister) {
    Machine m;
    Asm a(ORG);
    a.ldf(2);
    a.db({0xC7, 0xE0, 0x03, 0x11});  // LD (current bank) A,0x11
    a.db({0xC7, 0xD0, 0x03, 0x22});  // LD (previous bank) A,0x22
    a.db({0xC7, 0x45, 0x03, 0x33});  // invalid code: scratch
    a.db({0xC7, 0x45, 0x89});        // LD A,(scratch byte)
    m.boot(a);
    for (int i = 0; i < 5; ++i) m.step();
    EXPECT_EQ(m.reg(16 + 4 * 2) & 0xFF, 0x33u);  // bank 2 A read the scratch back
    EXPECT_EQ(m.reg(16 + 4 * 1) & 0xFF, 0x22u);
    // A in bank 0 stays untouched, which shows that the codes were resolved against the selected
    // bank and not against fixed registers.
    EXPECT_EQ(m.reg(16) & 0xFF, 0u);
}

// One register-form instruction on A (and B); F starts with bits 5 and 3 set.
struct FlagCase {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t a, b, fIn;
    // fOut leaves out bits 5 and 3, which runFlagCase adds itself. For instructions that do not
    // write A, result repeats the starting value of A.
    uint8_t result, fOut;
};

// The whole F byte is compared, so a flag that an instruction should have left alone fails the
// case just as a wrongly computed one does.
void runFlagCase(const FlagCase& c) {
    SCOPED_TRACE(c.name);
    Machine m;
    Asm a(ORG);
    a.bytes = c.code;
    m.boot(a);
    m.setReg(16, c.a);
    // B is the upper byte of BC, hence the shift by 8.
    m.setReg(17, static_cast<uint32_t>(c.b) << 8);
    // The upper byte 0xF8 keeps IFF at 7 and RFP at 0, so the registers set above are the ones the
    // instruction sees.
    m.setReg(1, 0xF800u | 0x28 | c.fIn);
    m.step();
    EXPECT_EQ(m.xwa() & 0xFF, c.result);
    EXPECT_EQ(m.f(), static_cast<uint8_t>(0x28 | c.fOut));
}

TEST(TLCS900Alu, FlagsOfEachFamilyKeepBits5And3) {
    // V has two meanings in the table: signed overflow after ADD, SUB, INC, DEC and NEG, but
    // parity, set for an even count of ones, after AND, OR, XOR, DAA and the shifts.
    const uint8_t S = 0x80, Zf = 0x40, Hf = 0x10, V = 0x04, N = 0x02, Cf = 0x01;
    // Some rows traced: AND gives 0x03, two ones, so V is set; OR gives 0x07, three ones, so V is
    // clear. DAA turns 0x41 with H set into 0x47 by adding 6, and with N set it subtracts: 0x1F
    // becomes 0x19. RL rotates through carry, a ring of nine bits, so nine steps restore both A
    // and C. SLA by 9 shifts out the eight ones and then a zero, which leaves C clear.
    const std::vector<FlagCase> cases = {
        {"ADD FF+01", {0xCA, 0x81}, 0xFF, 0x01, 0, 0x00, Zf | Hf | Cf},
        {"ADD 7F+01", {0xCA, 0x81}, 0x7F, 0x01, 0, 0x80, S | Hf | V},
        {"ADC c+FF", {0xCA, 0x91}, 0x42, 0xFF, Cf, 0x42, Hf | Cf},
        {"SUB 10-20", {0xCA, 0xA1}, 0x10, 0x20, 0, 0xF0, S | N | Cf},
        {"SBC c 00-FF", {0xCA, 0xB1}, 0x00, 0xFF, Cf, 0x00, Zf | Hf | N | Cf},
        {"CP equal", {0xCA, 0xF1}, 0x33, 0x33, 0, 0x33, Zf | N},
        {"AND 0F,03", {0xCA, 0xC1}, 0x0F, 0x03, Cf, 0x03, Hf | V},
        {"OR to 07", {0xCA, 0xE1}, 0x05, 0x03, 0, 0x07, 0},
        {"XOR to 0", {0xCA, 0xD1}, 0x5A, 0x5A, Cf, 0x00, Zf | V},
        {"INC #0 adds 8, keeps C", {0xC9, 0x60}, 0xF8, 0, Cf, 0x00, Zf | Hf | Cf},
        {"DEC #1", {0xC9, 0x69}, 0x80, 0, 0, 0x7F, Hf | V | N},
        {"NEG 80", {0xC9, 0x07}, 0x80, 0, 0, 0x80, S | V | N | Cf},
        {"NEG 0", {0xC9, 0x07}, 0x00, 0, 0, 0x00, Zf | N},
        {"CP A,#0 compares with 0", {0xC9, 0xD8}, 0x00, 0, 0, 0x00, Zf | N},
        {"DAA 0x41 after 19+28", {0xC9, 0x10}, 0x41, 0, Hf, 0x47, V},
        {"DAA 0x1F after 47-28", {0xC9, 0x10}, 0x1F, 0, N | Hf, 0x19, N},
        {"DAA 0x9A", {0xC9, 0x10}, 0x9A, 0, 0, 0x00, Zf | Hf | V | Cf},
        {"RLC 81 by 1", {0xC9, 0xE8, 0x01}, 0x81, 0, 0, 0x03, V | Cf},
        {"RRC 01 by 1", {0xC9, 0xE9, 0x01}, 0x01, 0, 0, 0x80, S | Cf},
        {"SRA 80 by 3", {0xC9, 0xED, 0x03}, 0x80, 0, 0, 0xF0, S | V},
        {"SRL 80 by 3", {0xC9, 0xEF, 0x03}, 0x80, 0, 0, 0x10, 0},
        {"RL by 9 returns", {0xC9, 0xEA, 0x09}, 0x5C, 0, Cf, 0x5C, V | Cf},
        {"SLA by 9 clears", {0xC9, 0xEC, 0x09}, 0xFF, 0, 0, 0x00, Zf | V},
        {"CPL", {0xC9, 0x06}, 0x0F, 0, 0, 0xF0, Hf | N},
        {"SCF then state", {0x11}, 0x00, 0, Hf | N, 0x00, Cf},
        {"CCF keeps H", {0x12}, 0x00, 0, Hf | Cf, 0x00, Hf},
        {"ZCF", {0x13}, 0x00, 0, Zf | N, 0x00, Zf},
    };
    for (const auto& c : cases) runFlagCase(c);
}

// Mask 0x14 picks H and V. The long ADD must leave both clear and the long AND sets H alone. The
// long shift differs: it does report parity in V, as the last check requires.
TEST(TLCS900Alu, ThirtyTwoBitFormsHaveNoHalfCarryAndNoParity) {
    Machine m;
    Asm a(ORG);
    a.alui(ADD, XWA, 0x0000000F);  // 0x00000001 + 0x0F: a half carry in byte terms
    a.alui(AND, XBC, 0x00000003);  // 0x03 & 0x03: even parity in byte terms
    a.shift(SRL, XDE, 1);          // long 1 >> 1
    m.boot(a);
    m.setReg(16, 1);
    m.setReg(17, 3);
    m.setReg(18, 1);
    m.step();
    EXPECT_EQ(m.f() & 0x14, 0);
    m.step();
    EXPECT_EQ(m.f() & 0x14, 0x10);  // H set, V clear
    m.step();
    EXPECT_EQ(m.xde(), 0u);
    EXPECT_EQ(m.f() & 0x45, 0x45);  // Z, V (zero has even parity), C
}

// MUL and DIV of Toshiba's ranges, including the fixed pattern of a zero divisor.
TEST(TLCS900Alu, MultiplyAndDivide) {
    struct Row {
        const char* name;
        std::vector<uint8_t> code;  // operates on WA with divisor/factor in B
        uint16_t wa;
        uint8_t b;
        // The quotient or the product's low byte lands in A, the remainder in W. DIV 1234/12 gives
        // quotient 0x102 and remainder 0x10; only the low quotient byte is kept, so WA becomes
        // 0x1002 and V is set.
        uint16_t result;
        bool v;
        int32_t cycles;
    };
    // Division by zero moves the old A into W and puts the complement of the old W into A: 0x1234
    // becomes 0x34ED. DIV 0400/2 has a true quotient of 0x200, yet 0x02FF is expected, so a plain
    // divide and mask would fail this row. For DIVS, V stays clear at 200 although that exceeds a
    // signed byte, and is set at 300.
    const std::vector<Row> rows = {
        {"DIV 0100/2", {0xCA, 0x50}, 0x0100, 2, 0x0080, false, 15},
        {"DIV 1234/12", {0xCA, 0x50}, 0x1234, 0x12, 0x1002, true, 15},
        {"DIV 0400/2 special range", {0xCA, 0x50}, 0x0400, 2, 0x02FF, true, 15},
        {"DIV FFFF/1", {0xCA, 0x50}, 0xFFFF, 1, 0xFE01, true, 15},
        {"DIV by 0", {0xCA, 0x50}, 0x1234, 0, 0x34ED, true, 15},
        {"DIVS by 0", {0xCA, 0x58}, 0x8012, 0, 0x127F, true, 18},
        {"DIVS 400/2", {0xCA, 0x58}, 400, 2, 200, false, 18},
        {"DIVS -400/2", {0xCA, 0x58}, static_cast<uint16_t>(-400), 2, 0x0038, false, 18},
        {"DIVS 600/2", {0xCA, 0x58}, 600, 2, 300 & 0xFF, true, 18},
        {"MULS FF*2", {0xCA, 0x48}, 0x00FF, 2, 0xFFFE, false, 9},
        {"MUL FF*2", {0xCA, 0x40}, 0x00FF, 2, 0x01FE, false, 11},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        Asm a(ORG);
        a.bytes = row.code;
        m.boot(a);
        m.setReg(16, row.wa);
        m.setReg(17, static_cast<uint32_t>(row.b) << 8);
        EXPECT_EQ(m.step(), row.cycles);
        EXPECT_EQ(m.xwa() & 0xFFFF, row.result);
        EXPECT_EQ((m.f() & 0x04) != 0, row.v);
    }
}

// In C++ the most negative 32-bit value divided by -1 is undefined and can stop the host program,
// so the core needs to handle this pair separately. Only V is checked; the contents of XWA are
// left open.
TEST(TLCS900Alu, SignedWordDivisionOfTheMostNegativeValueIsDefined) {
    Machine m;
    Asm a(ORG);
    a.db({0xD9, 0x58});  // DIVS XWA,BC
    m.boot(a);
    m.setReg(16, 0x80000000u);
    m.setReg(17, 0xFFFF);
    m.step();
    EXPECT_NE(m.f() & 0x04, 0);  // quotient 2^31 does not fit
}

TEST(TLCS900Shift, CountZeroMeansSixteenAndSmallCountsCostNothingExtra) {
    struct Row {
        uint8_t count;
        int32_t cycles;
        uint32_t result;
    };
    // The expected costs fit 3 + count / 4 rounded down: counts 1 to 3 cost 3, 4 costs 4, and 0,
    // taken as 16, costs 7 and moves bit 0 to bit 16.
    for (const Row& row : {Row{1, 3, 0x00000002u}, Row{2, 3, 0x4u}, Row{3, 3, 0x8u}, Row{4, 4, 0x10u}, Row{0, 7, 0x10000u}}) {
        Machine m;
        Asm a(ORG);
        a.shift(SLA, XWA, row.count);
        m.boot(a);
        m.setReg(16, 1);
        EXPECT_EQ(m.step(), row.cycles) << int(row.count);
        EXPECT_EQ(m.xwa(), row.result);
    }
}

// The steps build on one another. BIT with a number above 7 finds a clear bit in a byte, whereas
// SET wraps the number (9 & 7 = 1) and really changes B.
TEST(TLCS900Bits, NumbersOutOfRange) {
    Machine m;
    Asm a(ORG);
    a.db({0xCA, 0x33, 0x09});  // BIT 9,B: always clear in a byte
    a.db({0xCA, 0x31, 0x09});  // SET 9,B sets bit 1
    a.db({0xD9, 0x33, 0x09});  // BIT 9,BC tests bit 9
    a.db({0xD9, 0x0E});        // BS1F A,BC
    m.boot(a);
    // BC starts as 0xFD00, so B is 0xFD with only bit 1 clear. SET fills it to 0xFF, and BS1F then
    // finds the lowest one in 0xFF00 at bit 8.
    m.setReg(17, 0xFF00 & ~0x0200u);
    m.step();
    EXPECT_NE(m.f() & 0x40, 0);
    m.step();
    EXPECT_EQ((m.xbc() >> 8) & 0xFF, 0xFFu);
    m.step();
    EXPECT_EQ(m.f() & 0x40, 0);  // bit 9 of BC = 0xFF00 is set
    m.step();
    EXPECT_EQ(m.xwa() & 0xFF, 8u);
}

// XSP itself keeps all 32 bits (2 - 4 = 0xFFFFFFFE), while the memory address uses only the low
// 24. The four pushed bytes therefore straddle the top of memory: two at 0xFFFFFE and 0xFFFFFF,
// two at addresses 0 and 1.
TEST(TLCS900Stack, WrapsAtTwentyFourBits) {
    Machine m;
    Asm a(ORG);
    a.push(XWA).pop(XBC);
    m.boot(a);
    m.setReg(5, 0x00000002);
    m.setReg(16, 0x11223344);
    m.step();
    EXPECT_EQ(m.reg(5), 0xFFFFFFFEu);
    EXPECT_EQ(m.mem[0xFFFFFE], 0x44);
    EXPECT_EQ(m.mem[0xFFFFFF], 0x33);
    m.step();
    EXPECT_EQ(m.reg(5), 2u);
    EXPECT_EQ(m.xbc() & 0xFFFF, 0x3344u);  // the upper half lives in on-chip registers 0 and 1
}

TEST(TLCS900Block, LdirCostsEightThenSevenPerElement) {
    for (uint16_t n : {uint16_t(1), uint16_t(5)}) {
        Machine m;
        Asm a(ORG);
        a.ldir().nop();
        m.boot(a);
        for (int i = 0; i < n; ++i) m.mem[0x100000 + i] = static_cast<uint8_t>(0x40 + i);
        // BC holds the element count, XDE the destination and XHL the source.
        m.setReg(17, n);
        m.setReg(18, 0x110000);
        m.setReg(19, 0x100000);
        int32_t total = 0;
        while (m.reg(0) != ORG + 2) total += m.step();
        // The PC stays on the LDIR until BC reaches 0, one element per step. Five elements cost 8
        // + 7 * 4 = 36 states, a single one 8.
        EXPECT_EQ(total, 8 + 7 * (n - 1));
        EXPECT_EQ(m.xbc() & 0xFFFF, 0u);
        // V clear reports that the count has run out.
        EXPECT_EQ(m.f() & 0x04, 0);
        for (int i = 0; i < n; ++i) EXPECT_EQ(m.mem[0x110000 + i], 0x40 + i);
        EXPECT_EQ(m.xhl(), 0x100000u + n);
    }
}

TEST(TLCS900Block, CpirStopsOnAMatch) {
    Machine m;
    Asm a(ORG);
    a.cpir();
    m.boot(a);
    const uint8_t data[] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i) m.mem[0x100000 + i] = data[i];
    m.setReg(16, 3);
    m.setReg(17, 10);
    m.setReg(19, 0x100000);
    while (m.reg(0) != ORG + 2) m.step();
    // The match is on the third byte, and XHL has already moved past it. Three of ten counts are
    // used, leaving 7 in BC, and Z tells a match from a count that ran out.
    EXPECT_EQ(m.xhl(), 0x100003u);
    EXPECT_NE(m.f() & 0x40, 0);
    EXPECT_EQ(m.xbc() & 0xFFFF, 7u);
}

// All the conditions rest on Z being clear at the start and staying so, since nothing here changes
// the flags between the jumps.
TEST(TLCS900Control, JumpsCallsAndReturnsCost) {
    Machine m;
    Asm a(ORG);
    a.jr(Z, ORG + 0x40);       // not taken: 2
    a.jr(NZ, ORG + 0x10);      // taken: 5
    m.boot(a);
    Asm sub(ORG + 0x10);
    sub.callcc(T, ORG + 0x30);  // F2 a24 E8: 3 + 4 + 8
    m.load(sub);
    Asm fn(ORG + 0x30);
    fn.retcc(NZ);  // 4 + 8
    m.load(fn);
    EXPECT_EQ(m.step(), 2);
    EXPECT_EQ(m.step(), 5);
    EXPECT_EQ(m.reg(0), ORG + 0x10);
    EXPECT_EQ(m.step(), 15);
    // The call is five bytes long, so the return address on the stack is ORG + 0x10 + 5.
    EXPECT_EQ(m.dword(m.reg(5)), ORG + 0x15);
    EXPECT_EQ(m.step(), 12);
    EXPECT_EQ(m.reg(0), ORG + 0x15);
}

// RFP has three bits but there are four banks, so its low two bits select: 7 gives bank 3 and 5
// gives bank 1.
TEST(TLCS900Control, BankChangesFollowRfp) {
    Machine m;
    Asm a(ORG);
    a.decf();                // 0 -> 7, bank 3
    a.incf();                // 7 -> 0
    // The stack grows downwards, so the high byte of the SR word goes first and the low byte ends
    // up at the lower address.
    a.db({0x09, 0x05});      // PUSH 05
    a.db({0x09, 0x00});      // PUSH 00: SR word 0x0500
    a.db({0x03});            // POP SR: RFP 5 -> bank 1
    a.ld(A, 0x77);
    m.boot(a);
    m.step();
    EXPECT_EQ((m.reg(1) >> 8) & 7, 7u);
    m.step();
    EXPECT_EQ((m.reg(1) >> 8) & 7, 0u);
    m.step();
    m.step();
    m.step();
    // POP SR replaces the whole word, so IFF drops to 0 along with the bank change.
    EXPECT_EQ(m.reg(1) & 0xFFFF, 0x0500u);
    m.step();
    EXPECT_EQ(m.reg(16 + 4) & 0xFF, 0x77u);
}

// The first refill takes ORG to ORG+3 and the second ORG+4 to ORG+7, because the store needs its
// fifth byte. The NOP at ORG+6 is therefore queued before the store executes.
TEST(TLCS900Control, PrefetchedBytesHideAStoreUntilTheNextRefill) {
    Machine m;
    Asm a(ORG);
    // LD (ORG+6),A overwrites the NOP right after it; the old byte still runs.
    a.db({0xF2}).w24(ORG + 6).db({0x41});  // 5 bytes
    a.nop();                               // ORG+5
    a.nop();                               // ORG+6, becomes 0x21 0x?? (LD A,n) only after a refill
    m.boot(a);
    m.setReg(16, 0x21);
    m.step();
    m.step();
    m.step();
    // Had the new byte been fetched, LD A,n would have taken two bytes and left the PC at ORG + 8.
    EXPECT_EQ(m.reg(0), ORG + 7);  // executed as NOP from the queue
    EXPECT_EQ(m.mem[ORG + 6], 0x21);
}

// A refill reads pc..pc+3 in order; bytes in the on-chip window (0x00-0x7F, also after
// the 24-bit wrap) never reach the read callback.
TEST(TLCS900Control, RefillAtTheEdgesOfTheCallbackRange) {
    struct Logged {
        std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 24);  // all NOP
        std::vector<uint32_t> reads;
    } log;
    vt_tlcs900* cpu = vt_tlcs900_create(
        &log,
        [](void* c, uint32_t a) {
            auto& l = *static_cast<Logged*>(c);
            l.reads.push_back(a);
            return l.mem[a & 0xFFFFFF];
        },
        [](void*, uint32_t, uint8_t) {});
    vt_tlcs900_reset(cpu);
    struct Case {
        uint32_t pc;
        std::vector<uint32_t> first_reads;
    };
    const Case cases[] = {
        {0x80, {0x80, 0x81, 0x82, 0x83}},
        {0x7E, {0x80, 0x81}},
        {0xFFFFFC, {0xFFFFFC, 0xFFFFFD, 0xFFFFFE, 0xFFFFFF}},
        {0xFFFFFE, {0xFFFFFE, 0xFFFFFF}},
    };
    for (const Case& c : cases) {
        // Writing the PC must drop the bytes queued by the previous case, or the log would not
        // begin with reads at the new address.
        vt_tlcs900_set_reg(cpu, 0, c.pc);
        // Clearing comes after the PC is set and before the run, so reads from the reset and
        // earlier cases do not count.
        log.reads.clear();
        vt_tlcs900_run(cpu, 1);
        ASSERT_GE(log.reads.size(), c.first_reads.size()) << std::hex << c.pc;
        // Only the leading reads are compared, since the run may fetch or read further. The size
        // check above keeps the end iterator in range.
        EXPECT_EQ(std::vector<uint32_t>(log.reads.begin(), log.reads.begin() + c.first_reads.size()), c.first_reads)
            << std::hex << c.pc;
    }
    vt_tlcs900_destroy(cpu);
}

TEST(TLCS900Undefined, TrapReceivesTheCodeAndRunsOnWithoutHook) {
    Machine m;
    Asm a(ORG);
    a.trap(0x42).db({0xCA, 0x00});  // 1F, then BR prefix with undefined second byte 00
    m.boot(a);
    // The hook is a plain function pointer, so its lambda cannot capture and needs static storage;
    // the clear keeps repeated runs of the test independent.
    static std::vector<uint8_t> seen;
    seen.clear();
    vt_tlcs900_set_trap(m.cpu, [](void*, uint8_t code) { seen.push_back(code); });
    EXPECT_EQ(m.step(), 1);
    // The trap's operand byte is not consumed and the hook receives 0x1F, not 0x42. The PC is
    // therefore moved by hand to the prefixed instruction, whose hook argument is its second byte.
    EXPECT_EQ(m.reg(0), ORG + 1);
    m.setReg(0, ORG + 2);
    EXPECT_EQ(m.step(), 1);
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x1F, 0x00}));
    vt_tlcs900_set_trap(m.cpu, nullptr);
    // Without a hook the same opcode still costs one state, and the unchanged list shows that the
    // old hook is no longer called.
    m.setReg(0, ORG);
    EXPECT_EQ(m.step(), 1);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(TLCS900Interface, RegisterIndices) {
    Machine m;
    m.setReg(0, 0x01234567);
    // The PC keeps 24 bits, so the top byte 0x01 is dropped.
    EXPECT_EQ(m.reg(0), 0x234567u);
    // Indices without a register ignore writes and read as 0, including a negative one and the
    // first past the end.
    for (int32_t i : {6, 32, -1, 15}) {
        m.setReg(i, 0xDEAD);
        EXPECT_EQ(m.reg(i), 0u);
    }
    for (int32_t i = 16; i < 32; ++i) m.setReg(i, 0x1000u + static_cast<uint32_t>(i));
    EXPECT_EQ(m.reg(28), 0x1000u + 28);
    m.setReg(2, 7);
    m.setReg(5, 9);
    EXPECT_EQ(m.reg(2), 7u);
    EXPECT_EQ(m.reg(5), 9u);
    EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x02), 0);  // on-chip address without a register
    // The state tests patch saved blocks at fixed byte offsets, so a change of layout has to be
    // carried over there as well.
    EXPECT_EQ(vt_tlcs900_state_size(m.cpu), 403u);
}

TEST(TLCS900Interface, ABudgetOfZeroStillRunsOneStep) {
    Machine m;
    Asm a(ORG);
    a.ld(XWA, 1u);
    m.boot(a);
    // A run checks its budget after a step, so even 0 executes one whole instruction and returns
    // its 5 states.
    EXPECT_EQ(vt_tlcs900_run(m.cpu, 0), 5);
    EXPECT_EQ(m.xwa(), 1u);
}

TEST(TLCS900Interface, WordReadAtTheTopWrapsToTheOnChipWindow) {
    Machine m;
    Asm a(ORG);
    a.db({0xD2, 0xFF, 0xFF, 0xFF, 0x20});  // LD WA,(0xFFFFFF)
    m.boot(a);
    m.mem[0xFFFFFF] = 0x12;
    m.mem[0] = 0x99;  // never reached: address 0 is on-chip (no register there)
    m.step();
    // A takes the byte at 0xFFFFFF and W the one at address 0. If the second read had reached
    // memory, WA would be 0x9912.
    EXPECT_EQ(m.xwa() & 0xFFFF, 0x0012u);
}

}  // namespace
