/*
 * Assembles short sources and compares the result with words or bytes worked out by hand, so the
 * assembler is never checked against itself. Single instructions go through a helper that joins
 * the output bytes into 16-bit words, while the tests of labels, data and errors look at the
 * result directly. A flag or a directive in the source selects the GPU or the DSP, which share
 * opcode numbers but not all mnemonics.
 */
#include "systems/jaguar/tools/JRiscAssembler.hpp"

#include <gtest/gtest.h>

#include <vector>

using vantile::jaguar::assembleJRisc;

namespace {

// Joins the bytes high byte first. A failed assembly is reported here but does not stop the
// caller, which then works with whatever was produced; a single trailing byte would be dropped.
std::vector<uint16_t> words(const std::string& src, bool dsp = false) {
    auto r = assembleJRisc(src, dsp);
    EXPECT_TRUE(r.ok) << r.error;
    std::vector<uint16_t> w;
    for (size_t i = 0; i + 1 < r.bytes.size(); i += 2) w.push_back(static_cast<uint16_t>(r.bytes[i] << 8 | r.bytes[i + 1]));
    return w;
}

// Six bits of opcode, then two fields of five bits. Nothing is masked, so n and d must be 0 to 31
// or they would spill into the neighbouring field. enc(1, 31, 0) is 0x0400 | 0x03E0 = 0x07E0.
constexpr uint16_t enc(int op, int n, int d) { return static_cast<uint16_t>(op << 10 | n << 5 | d); }

// dsp belongs to the case because one opcode number can stand for different instructions: 32 is
// sat8 on the GPU and subqmod on the DSP.
struct Case {
    const char* source;
    bool dsp;
    uint16_t word;
};

TEST(JRiscAssembler, EncodesEachOperandFormAsHandEncodedWords) {
    // Loads and stores both keep the address register or offset in the middle field and the data
    // register in the low one, so a store's operands appear swapped against its source. Jumps put
    // the condition in the low field, with 0 when none is written. Negative immediates are stored
    // in five-bit two's complement, so -1 becomes 31.
    const Case cases[] = {
        {"add r1, r2", false, 0x0022},           // 000000 00001 00010
        {"addc r31, r0", false, enc(1, 31, 0)},
        {"addq #32, r3", false, enc(2, 0, 3)},   // 32 is stored as 0
        {"addqt #1, r3", false, 0x0C23},
        {"subq #5, r7", false, enc(6, 5, 7)},
        {"neg r4", false, enc(8, 0, 4)},
        {"btst #31, r9", false, enc(13, 31, 9)},
        {"shlq #1, r2", false, enc(24, 31, 2)},  // stored as 32 - count
        {"shlq #32, r2", false, enc(24, 0, 2)},
        {"shrq #32, r2", false, enc(25, 0, 2)},
        {"cmpq #-1, r5", false, enc(31, 31, 5)},
        {"cmpq #15, r5", false, enc(31, 15, 5)},
        {"moveq #31, r6", false, enc(35, 31, 6)},
        {"moveta r1, r2", false, enc(36, 1, 2)},
        {"move pc, r10", false, enc(51, 0, 10)},
        {"load (r3), r4", false, enc(41, 3, 4)},
        {"load (r14+2), r4", false, enc(43, 2, 4)},
        {"load (r15+32), r4", false, enc(44, 0, 4)},
        {"load (r14+r6), r4", false, enc(58, 6, 4)},
        {"load (r15+r6), r4", false, enc(59, 6, 4)},
        {"store r4, (r3)", false, enc(47, 3, 4)},
        {"store r4, (r14+1)", false, enc(49, 1, 4)},
        {"store r4, (r15+r2)", false, enc(61, 2, 4)},
        {"storeb r4, (r3)", false, enc(45, 3, 4)},
        {"loadw (r3), r4", false, enc(40, 3, 4)},
        {"jump (r7)", false, enc(52, 7, 0)},
        {"jump ne, (r7)", false, enc(52, 7, 1)},
        {"jump mi, (r7)", false, enc(52, 7, 24)},
        {"nop", false, enc(57, 0, 0)},
        {"mmult r2, r3", false, enc(54, 2, 3)},
        {"normi r2, r3", false, enc(56, 2, 3)},
        // The opcodes the two processors use differently.
        {"sat8 r1", false, enc(32, 0, 1)},
        {"subqmod #3, r1", true, enc(32, 3, 1)},
        {"sat16 r1", false, enc(33, 0, 1)},
        {"sat16s r1", true, enc(33, 0, 1)},
        {"loadp (r2), r1", false, enc(42, 2, 1)},
        {"sat32s r1", true, enc(42, 0, 1)},
        {"storep r1, (r2)", false, enc(48, 2, 1)},
        {"mirror r1", true, enc(48, 0, 1)},
        {"sat24 r1", false, enc(62, 0, 1)},
        {"pack r1", false, enc(63, 0, 1)},
        {"unpack r1", false, enc(63, 1, 1)},
        {"addqmod #32, r1", true, enc(63, 0, 1)},
    };
    for (const auto& c : cases) {
        auto w = words(c.source, c.dsp);
        // Must stop the test on a mismatch, because w[0] is read next.
        ASSERT_EQ(w.size(), 1u) << c.source;
        EXPECT_EQ(w[0], c.word) << c.source;
    }
}

// The label end is used before it is defined. Each movei takes six bytes, so end lies at $F03000 +
// 12 = $F0300C.
TEST(JRiscAssembler, MoveiStoresLowWordFirstAndLabelsResolveForward) {
    auto r = assembleJRisc(".org $F03000\n"
                           "start: movei #end, r1\n"
                           "       movei #$12345678, r2\n"
                           "end:   .long $DEADBEEF\n"
                           "       .word 1, -1\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.origin, 0xF03000u);
    // Only movei swaps its halves: $12345678 is stored as 56 78 12 34, whereas .long keeps DE AD
    // BE EF in order.
    const std::vector<uint8_t> expect = {
        0x98, 0x01, 0x30, 0x0C, 0x00, 0xF0,  // movei #$F0300C, r1
        0x98, 0x02, 0x56, 0x78, 0x12, 0x34,  // movei #$12345678, r2
        0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01, 0xFF, 0xFF};
    EXPECT_EQ(r.bytes, expect);
}

// The stored offset is (target - (address of jr + 2)) / 2, counted in words.
TEST(JRiscAssembler, JrOffsetsCountFromTheDelaySlot) {
    auto w = words("loop: addq #1, r0\n"
                   "      jr ne, loop\n"   // at 2: delay slot at 4, target 0: -2
                   "      nop\n"
                   "      jr t, skip\n"    // at 6: slot at 8, target 10: +1
                   "      nop\n"
                   "skip: jr *\n");        // to itself: -1
    // Each instruction here is one word, so the jr at address 2 is w[1], the one at 6 is w[3] and
    // the one at 10 is w[5].
    ASSERT_EQ(w.size(), 6u);
    // -2 in five bits is 0x1E. The low field holds the condition, 1 for ne and 0 for t.
    EXPECT_EQ(w[1], enc(53, 0x1E, 1));
    EXPECT_EQ(w[3], enc(53, 1, 0));
    EXPECT_EQ(w[5], enc(53, 31, 0));
}

TEST(JRiscAssembler, RefusesBadSourceWithItsLine) {
    // Most rows sit just past a limit: r31 is the last register and cmpq ends at 15. For the jr,
    // the slot is at 2 and the target at 100, an offset of 49 words, which a signed five-bit field
    // cannot hold.
    const char* bad[] = {
        "add r1, r32",     "addq #0, r1",      "cmpq #16, r1",     "foo r1",
        "jr t, far\n.org 100\nfar: nop", "load (r13+1), r2", "x: nop\nx: nop",
        "movei #missing, r1", "mirror r1",  // a DSP instruction assembled for the GPU
    };
    for (const char* src : bad) {
        auto r = assembleJRisc(src);
        EXPECT_FALSE(r.ok) << src;
        // rfind with start 0 can match only at the beginning, so this is a prefix test.
        EXPECT_EQ(r.error.rfind("line ", 0), 0u) << r.error;
    }
    // The directive switches to the DSP although the call leaves the flag at its default, under
    // which the same instruction was refused above.
    EXPECT_TRUE(assembleJRisc(".dsp\nmirror r1").ok);
    EXPECT_FALSE(assembleJRisc("sat8 r1", true).ok);
}

}  // namespace
