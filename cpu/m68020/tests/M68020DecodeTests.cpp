// The decode table: class counts and spot checks of the 68020's own encodings.

#include "cpu/m68020/M68020.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace vantile::m68020;

// Checks the opcode classifier twice: by sweeping the 16-bit opcodes and comparing three class
// totals, and by asking for the class of chosen opcodes.
TEST(M68020Decode, ClassCounts) {
    std::map<std::string, int> counts;
    // The counter is an int because a uint16_t would wrap from 65535 to 0 and the loop would not
    // end.
    for (int op = 0; op < 65536; ++op) ++counts[M68020::className(static_cast<uint16_t>(op))];
    // Moving a single opcode into or out of this class changes the total, even if no spot check
    // names it.
    EXPECT_EQ(counts["illegal"], 9969);
    // The opcodes 0xA000 to 0xAFFF, one sixteenth of the space; line F is likewise 0xF000 to
    // 0xFFFF.
    EXPECT_EQ(counts["lineA"], 4096);
    EXPECT_EQ(counts["lineF"], 4096);
}

TEST(M68020Decode, SpotChecks) {
    struct Case {
        uint16_t op;
        const char* name;
    };
    for (Case c : {Case{0x4AFC, "illegal"}, {0x06C0, "illegal"}, {0x4E7C, "illegal"}, {0x7100, "illegal"},
                   {0x4848, "bkpt"}, {0xF200, "lineF"}, {0x49C0, "extbL"}, {0x4808, "linkL"}, {0x4E7A, "movec"},
                   {0x4E7B, "movec"}, {0x0CFC, "cas2"}, {0x0EFC, "cas2"}, {0x0AD0, "cas"}, {0x00D0, "cmp2"},
                   {0x08D0, "bitImm"}, {0x0ED0, "cas"}, {0x0E10, "moves"}, {0x4C00, "mulL"}, {0x4C40, "divL"},
                   {0x50FA, "trapcc"}, {0x50FC, "trapcc"}, {0x50FD, "illegal"}, {0x8140, "pack"},
                   {0x8188, "unpk"}, {0xE8C0, "bitfield"}, {0xEEC0, "bitfield"}, {0xEAFA, "illegal"},
                   {0xE8FA, "bitfield"}, {0x4A08, "illegal"}, {0x4A3C, "tst"}, {0x4A48, "tst"}, {0x5008, "illegal"},
                   {0x5048, "addq"}, {0x0248, "illegal"}, {0x42C0, "moveFromCCR"}, {0x4E74, "rtd"},
                   {0x60FF, "bra"}, {0xC180, "illegal"}, {0x4E98, "illegal"}, {0x56C8, "dbcc"}}) {
        // Compares the text, not the pointers, and prints the opcode in hex on failure.
        EXPECT_STREQ(M68020::className(c.op), c.name) << std::hex << c.op;
    }
}
