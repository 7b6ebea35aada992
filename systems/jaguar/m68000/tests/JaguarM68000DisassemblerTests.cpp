// The developer's disassembler: one row per listed form, lengths, read failures and
// runs of several instructions.

#include "systems/jaguar/m68000/Disassembler.hpp"
#include "systems/jaguar/m68000/tests/FlatBus.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace {

using namespace vantile::jaguar;
using vantile::jaguar::testing::FlatBus;

TEST(JaguarM68000Disassembler, Rows) {
    // Branch and PC-relative targets count from the word after the opcode. BRA with 0xFFFE at
    // 0x2000 gives 0x2002 - 2 = 0x2000, LEA at 0x3000 gives 0x3002 + 0x10 = 0x3012, and DBF at
    // 0x1000 gives 0x1002 - 4 = 0xFFE. A short absolute address prints as a signed number, so
    // 0x9000 shows as -7000.
    struct Row {
        uint32_t at;
        std::initializer_list<uint16_t> words;
        const char* text;
        int length;
    } rows[] = {
        {0x1000, {0x4E75}, "RTS", 2},
        {0x1000, {0x4E72, 0x2700}, "DC.W $4E72", 2},
        {0x2000, {0x6000, 0xFFFE}, "BRA $2000", 4},
        {0x2000, {0x60FE}, "BRA $2000", 2},
        {0x2000, {0x6604}, "BNE $2006", 2},
        {0x1000, {0x7080}, "MOVEQ #$-80,D0", 2},
        {0x1000, {0x5088}, "ADDQ.L #8,A0", 2},
        {0x1000, {0x4AFC}, "TAS/ILLEGAL $4AFC", 2},
        {0x1000, {0xA123}, "TRAP #$A123 (A-line)", 2},
        {0x3000, {0x41FA, 0x0010}, "LEA $3012(PC),A0", 4},
        {0x1000, {0x48E7, 0xFFFE}, "MOVEM.L #$FFFE,-(A7)", 4},
        {0x1000, {0x4CDF, 0x7FFF}, "MOVEM.L (A7)+,#$7FFF", 4},
        {0x1000, {0x0C40, 0x1234}, "CMPI.W #$1234,D0", 4},
        {0x1000, {0x027C, 0xF8FF}, "ANDI.W #$F8FF,SR", 4},
        {0x1000, {0x0A3C, 0x0010}, "EORI.B #$10,CCR", 4},
        {0x1000, {0x23F9, 0x0012, 0x3456, 0x0000, 0x9000}, "MOVE.L $123456.L,$9000.L", 10},
        {0x1000, {0x3070, 0x9805}, "MOVEA.W $5(A0,A1.L),A0", 4},
        {0x1000, {0x3038, 0x9000}, "MOVE.W $-7000.W,D0", 4},
        {0x1000, {0x51C8, 0xFFFC}, "DBF D0,$FFE", 4},
        {0x1000, {0x57C1}, "SEQ D1", 2},
        {0x1000, {0xE348}, "LSL.W #1,D0", 2},
        {0x1000, {0xE2A1}, "ASR.L D1,D1", 2},
        {0x1000, {0xE0D0}, "DC.W $E0D0", 2},
        {0x1000, {0x0801, 0x0003}, "BTST #$3,D1", 4},
        {0x1000, {0x03D0}, "BSET D1,(A0)", 2},
        {0x1000, {0x01C8, 0x0010}, "MOVEP.L D0,$10(A0)", 4},
        {0x1000, {0xC1FC, 0x0010}, "MULS.W #$10,D0", 4},
        {0x1000, {0x83C1}, "DIVS.W D1,D1", 2},
        {0x1000, {0xC189}, "EXG.L D0,A1", 2},
        {0x1000, {0xC109}, "ABCD -(A1),-(A0)", 2},
        {0x1000, {0xD3C0}, "ADDA.L D0,A1", 2},
        {0x1000, {0xB308}, "CMPM.B (A0)+,(A1)+", 2},
        {0x1000, {0xB340}, "EOR.W D1,D0", 2},
        {0x1000, {0x9380}, "SUBX.L D0,D1", 2},
        {0x1000, {0xD150}, "ADD.W D0,(A0)", 2},
        {0x1000, {0x4E56, 0xFFF8}, "LINK A6,#-8", 4},
        {0x1000, {0x4EB9, 0x0080, 0x0000}, "JSR $800000.L", 6},
        {0x1000, {0x4E7B, 0x0801}, "MOVEC (illegal)", 2},
        {0x1000, {0x4BFF}, "LEA ?,A5", 2},
    };
    for (const Row& row : rows) {
        // A new zeroed memory for each row keeps words of an earlier, longer row from being read
        // as extension words.
        auto bus = std::make_unique<FlatBus>();
        uint32_t at = row.at;
        for (uint16_t w : row.words) {
            bus->pokeWord(at, w);
            at += 2;
        }
        const DisassembledInstruction d = Disassembler::disassemble(*bus, row.at);
        EXPECT_EQ(d.text, row.text);
        // The length can be smaller than the words supplied: the rejected STOP and MOVEC rows
        // report 2, the opcode alone, although an extension word follows.
        EXPECT_EQ(d.length, row.length) << row.text;
        EXPECT_EQ(d.address, row.at);
    }
}

TEST(JaguarM68000Disassembler, ReadFailuresAndRuns) {
    auto bus = std::make_unique<FlatBus>();
    bus->faultBase = 0x5000;
    bus->faultEnd = 0x5010;
    const DisassembledInstruction failed = Disassembler::disassemble(*bus, 0x5000);
    // Both the opcode at 0x5000 and the immediate at 0x5002 lie in the faulting window. The bus
    // errors don't reach the caller; each failed read counts as 0, and the length still covers
    // both words.
    EXPECT_EQ(failed.text, "ORI.B #$0,D0");  // opcode 0 with a zero immediate
    EXPECT_EQ(failed.length, 4);

    bus->pokeWord(0x1000, 0x4E71);
    bus->pokeWord(0x1002, 0x4E71);
    bus->pokeWord(0x1004, 0x4E75);
    const auto run = Disassembler::disassemble(*bus, 0x1000, 3);
    // The size is asserted, not just expected, because run[2] below would read past the end of a
    // shorter result.
    ASSERT_EQ(run.size(), 3u);
    // Each instruction starts where the one before it ended: 0x1000, 0x1002, 0x1004.
    EXPECT_EQ(run[2].address, 0x1004u);
    EXPECT_EQ(run[2].text, "RTS");
    // A count of zero gives an empty list, not one instruction.
    EXPECT_TRUE(Disassembler::disassemble(*bus, 0x1000, 0).empty());
}

}  // namespace
