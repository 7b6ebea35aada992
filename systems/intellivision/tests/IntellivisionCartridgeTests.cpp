/*
 * Checks how a game file's bytes become the cartridge's address map: which words are mapped, what
 * they hold, the layout text and whether there is cartridge RAM. The tests cover the possible
 * outcomes in turn: refusal of a file under one word, layout by size, a segmented image with a
 * header, and a known cartridge recognised by checksums. The helpers build input whose origin can
 * be read back from memory and reduce the 65536 mapped flags to short address runs that a table
 * can hold.
 */
#include "systems/intellivision/tests/IntvTest.hpp"

#include "emukit/EmulatorError.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::intv;
using namespace vantile::intv::testing;

namespace {

// n words numbered 1, 2, 3 ... so where each lands is visible.
std::vector<uint8_t> numbered(size_t words) {
    // Numbers start at 1 so that the first word differs from empty memory. They would repeat
    // beyond 65535 words; the largest file here has 30000.
    std::vector<uint16_t> w(words);
    for (size_t i = 0; i < words; ++i) w[i] = static_cast<uint16_t>(i + 1);
    return bytesOf(w);
}

// The address ranges a cartridge maps, as [first, last] runs.
std::vector<std::pair<int, int>> runs(const IntellivisionCartridge& c) {
    // Both ends are inclusive, and neighbouring blocks merge, so 0x5000-0x6FFF is one run even if
    // it was mapped in pieces. The counter is an int because a 16-bit one would wrap and never
    // reach 65536.
    std::vector<std::pair<int, int>> out;
    for (int a = 0; a < 65536; ++a) {
        if (!c.mapped[static_cast<size_t>(a)]) continue;
        if (!out.empty() && out.back().second == a - 1) {
            out.back().second = a;
        } else {
            out.push_back({a, a});
        }
    }
    return out;
}

// A segment's bytes whose CRC-32 is `crc`.
std::vector<uint8_t> segmentWithCRC(size_t words, uint32_t crc, uint8_t fill) {
    // The last four bytes are spent on reaching the checksum, so a segment needs at least two
    // words, and the words before them keep the fill value.
    std::vector<uint8_t> bytes(2 * words, fill);
    vantile::testing::forceCRC(bytes, bytes.size() - 4, crc);
    return bytes;
}

}  // namespace

TEST(IntellivisionCartridge, UnderOneWordIsRefusedWithTheFileName) {
    for (const auto& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{0x12}}) {
        try {
            IntellivisionCartridge c(bytes, "Tiny.int");
            // Reached when the constructor accepts the file, which would otherwise pass unnoticed.
            ADD_FAILURE();
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
            EXPECT_EQ(e.description(), "Tiny.int is not a Mattel Intellivision cartridge.");
        }
    }
}

TEST(IntellivisionCartridge, DumpsAreLaidOutBySize) {
    struct Case {
        size_t bytes;
        std::vector<std::pair<int, int>> mapped;
        const char* layout;
    };
    // The first 8192 words go to 0x5000. Up to 16384 words, the rest goes to 0xD000 and then
    // 0xF000: of 10000 words, 1808 (0x710) remain and end at 0xD70F. A larger file puts its second
    // 8192 words at 0x9000 first. These ranges hold 24576 words, so 30000 words fill them and the
    // last 5424 are not mapped, although the layout text still counts them.
    const Case cases[] = {
        {2, {{0x5000, 0x5000}}, "by size (1 words)"},
        {3, {{0x5000, 0x5000}}, "by size (1 words)"},  // an odd last byte is ignored
        {8192, {{0x5000, 0x5FFF}}, "by size (4096 words)"},
        {20000, {{0x5000, 0x6FFF}, {0xD000, 0xD70F}}, "by size (10000 words)"},
        {32768, {{0x5000, 0x6FFF}, {0xD000, 0xDFFF}, {0xF000, 0xFFFF}}, "by size (16384 words)"},
        {32770, {{0x5000, 0x6FFF}, {0x9000, 0xAFFF}, {0xD000, 0xD000}}, "by size (16385 words)"},
        {60000, {{0x5000, 0x6FFF}, {0x9000, 0xAFFF}, {0xD000, 0xDFFF}, {0xF000, 0xFFFF}}, "by size (30000 words)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto data = numbered(c.bytes / 2);
        if (c.bytes % 2) data.push_back(0x77);
        IntellivisionCartridge cart(data, "dump.bin");
        EXPECT_EQ(runs(cart), c.mapped);
        EXPECT_EQ(cart.layout, c.layout);
        EXPECT_FALSE(cart.hasRAM);
        EXPECT_EQ(cart.words[0x5000], 1);
        if (c.bytes >= 32768) {
            // The word number tells the two plans apart: 0xD000 follows 8192 words in the smaller
            // plan and 16384 in the larger.
            EXPECT_EQ(cart.words[0xD000], c.bytes > 32768 ? 16385 : 8193);
        }
    }
}

TEST(IntellivisionCartridge, SegmentedImages) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<std::pair<int, int>> mapped;
        const char* layout;
    };
    const auto two = segmented({{0x50, {0x1234}}, {0x10, {0x5678}}});
    auto truncated = two;
    truncated.resize(truncated.size() - 10);  // the second segment's words cut short
    auto backwards = segmented({{0x48, {1}}, {0x50, {2}}});
    // The offset skips the 3 header bytes and the first segment: its 2 address bytes, 256 words in
    // 512 bytes, and 2 bytes after them.
    backwards[3 + 2 + 512 + 2] = 0x50;  // second segment: start $5000, end $4FFF
    backwards[3 + 2 + 512 + 3] = 0x4F;
    // Address bytes are high bytes and the end is inclusive, so one 0x50 block maps 0x5000-0x50FF.
    // Reading stops at the first segment that does not fit, and the segments before it stay
    // mapped. The layout text repeats the header's count, not the number of segments loaded.
    const Case cases[] = {
        {"no segments", {0xA8, 0x00, 0xFF}, {}, "Intellicart, 0 segments"},
        {"two segments", two, {{0x1000, 0x10FF}, {0x5000, 0x50FF}}, "Intellicart, 2 segments"},
        {"a truncated segment ends the image", truncated, {{0x5000, 0x50FF}}, "Intellicart, 2 segments"},
        {"an end before its start ends the image", backwards, {{0x4800, 0x48FF}}, "Intellicart, 2 segments"},
        {"more segments promised than held", {0xA8, 0x05, 0xFA, 0x60}, {}, "Intellicart, 5 segments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IntellivisionCartridge cart(c.bytes, "image.rom");
        EXPECT_EQ(runs(cart), c.mapped);
        EXPECT_EQ(cart.layout, c.layout);
        EXPECT_FALSE(cart.hasRAM);
    }
    // The first segment lies at the higher address, so segments need not come in ascending order.
    IntellivisionCartridge cart(two, "image.rom");
    EXPECT_EQ(cart.words[0x5000], 0x1234);
    EXPECT_EQ(cart.words[0x1000], 0x5678);
    // The header is only a byte pattern: a dump starting A8 n ~n is read as an image.
    IntellivisionCartridge dump({0xA8, 0x01, 0xFE, 0x00}, "dump.bin");
    EXPECT_EQ(dump.layout, "Intellicart, 1 segments");
    EXPECT_TRUE(runs(dump).empty());
}

TEST(IntellivisionCartridge, KnownCartridgesMatchBySizeWindowAndChecksums) {
    // Filler with a forced checksum is enough to match a known row, so no game data is needed
    // here.
    const auto baseball = segmentWithCRC(4096, 0xDAB36628, 0x11);
    const auto testSecond = segmentWithCRC(4096, 0x5F0D7486, 0x22);
    auto padded = [](std::vector<uint8_t> b, size_t size) {
        b.resize(size, 0x5A);
        return b;
    };
    auto both = baseball;
    both.insert(both.end(), testSecond.begin(), testSecond.end());
    const auto chess = segmentWithCRC(8192, 0x752FD927, 0x33);
    auto quest = segmentWithCRC(8192, 0x540281D5, 0x44);
    const auto quest2 = segmentWithCRC(8192, 0x6D5013DF, 0x45);
    const auto quest3 = segmentWithCRC(8192, 0x869CE44F, 0x46);
    quest.insert(quest.end(), quest2.begin(), quest2.end());
    quest.insert(quest.end(), quest3.begin(), quest3.end());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* layout;
        std::vector<std::pair<int, int>> mapped;
        bool ram;
    };
    // A row accepts files up to twice its size plus one byte: for 8192 bytes that is 16385, and
    // 16386 falls back to layout by size. Two rows can share their first block, so order matters:
    // at 16384 bytes the shorter cartridge's row still matches, and two bytes more leave its
    // window and reach the longer one. Cartridge RAM sets hasRAM but is not part of the mapped
    // runs.
    const Case cases[] = {
        {"exact dump", baseball, "Major League Baseball", {{0x5000, 0x5FFF}}, false},
        {"padded to twice its size and a byte", padded(baseball, 16385), "Major League Baseball", {{0x5000, 0x5FFF}}, false},
        {"padded past the window", padded(baseball, 16386), "by size (8193 words)", {{0x5000, 0x6FFF}, {0xD000, 0xD000}}, false},
        {"a longer cartridge sharing the first block: the earlier row wins", both, "Major League Baseball",
         {{0x5000, 0x5FFF}}, false},
        {"the longer one past the first row's window", padded(both, 16386), "MTE-201 Test Cartridge",
         {{0x5000, 0x5FFF}, {0x7000, 0x7FFF}}, false},
        {"cartridge RAM", chess, "USCF Chess", {{0x5000, 0x6FFF}}, true},
        {"over the system's own addresses", quest, "Quest", {{0x0000, 0x1FFF}, {0x5000, 0x6FFF}, {0xD000, 0xEFFF}}, false},
        {"one byte off", padded(std::vector<uint8_t>(baseball.begin(), baseball.end() - 1), 8192), "by size (4096 words)",
         {{0x5000, 0x5FFF}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IntellivisionCartridge cart(c.bytes, "game.bin");
        EXPECT_EQ(cart.layout, c.layout);
        EXPECT_EQ(runs(cart), c.mapped);
        EXPECT_EQ(cart.hasRAM, c.ram);
    }
    // Words land in file order.
    IntellivisionCartridge cart(quest, "quest.bin");
    // Both bytes of a filler word are equal, so these values show the order of the segments but
    // say nothing about byte order.
    EXPECT_EQ(cart.words[0x0000], 0x4444);
    EXPECT_EQ(cart.words[0x5000], 0x4545);
    EXPECT_EQ(cart.words[0xD000], 0x4646);
    // Pins the size of the table, so adding or removing a known cartridge means changing this
    // number.
    EXPECT_EQ(IntellivisionMap::known().size(), 5u);
}
