/*
 * Checks the conversion of disk images into the byte streams that the drive reads, and of changed
 * streams into save data and back. FDSDisk::raw lays out one side with marks, CRCs and gaps, and
 * load splits an image into sides and holds each as such a stream. encodeSave and decodeSave work
 * on those streams, and decoding needs the loaded ones to judge whether a save fits. Each test
 * builds its own input with the fixture's makeSide and makeImage, so the tests share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "emukit/EmulatorError.hpp"
#include "systems/nes/FDSDisk.hpp"
#include "FDSFixture.hpp"

using namespace vantile;
using namespace vantile::nes;
using namespace vantile::nes::testing;

namespace {

// Stream length for a side without blocks: 65500 side bytes after a lead-in of 3537 zeros. Each
// block found adds 125 bytes: one mark, two CRC bytes and 122 gap bytes.
constexpr size_t kStreamBase = 65500 + 3537;

std::vector<uint8_t> twoFileSide(uint8_t disk = 0, uint8_t side = 0) {
    return makeSide(disk, side, {{1, 0x6000, 0, std::vector<uint8_t>(300, 0xAA)}, {2, 0x0000, 1, {1, 2, 3}}});
}

}  // namespace

TEST(FDSDisk, CRCOfTheGapEndMarkIsTheDriveStartValue) {
    const uint8_t mark = 0x80;
    // In a CRC that shifts right from a start of 0 with polynomial $8408, the byte $80 becomes 1
    // after seven shifts, and the eighth turns it into $8408.
    EXPECT_EQ(FDSDisk::crc16({&mark, 1}), 0x8408);
}

TEST(FDSDisk, StreamHasLeadInMarksBlocksCRCsAndGaps) {
    const auto side = twoFileSide(0, 0);
    const auto stream = FDSDisk::raw(side);
    // Blocks: info, amount, 2 x (header, data).
    ASSERT_EQ(stream.size(), kStreamBase + 125 * 6);
    for (size_t i = 0; i < 3537; ++i) ASSERT_EQ(stream[i], 0) << i;

    // Walk the blocks: each starts with $80, and its CRC (low first) leaves a zero residue.
    const std::vector<size_t> lengths = {56, 2, 16, 301, 16, 4};
    // pos walks the stream and data walks the original side. They drift apart by 125 with each
    // block, because marks, CRCs and gaps exist only in the stream.
    size_t pos = 3537, data = 0;
    for (size_t length : lengths) {
        ASSERT_EQ(stream[pos], 0x80) << pos;
        EXPECT_TRUE(std::equal(stream.begin() + pos + 1, stream.begin() + pos + 1 + length, side.begin() + data));
        // The three extra bytes are the mark in front of the block and the two CRC bytes behind
        // it.
        std::span<const uint8_t> withCRC(stream.data() + pos, length + 3);
        EXPECT_EQ(FDSDisk::crc16(withCRC), 0) << "block at " << pos;
        for (size_t g = 0; g < 122; ++g) ASSERT_EQ(stream[pos + length + 3 + g], 0);
        pos += length + 125;
        data += length;
    }
    // The unscanned rest of the side is zeros.
    EXPECT_EQ(stream.size() - pos, 65500 - data);
}

TEST(FDSDisk, ScanStopsAtUnknownCodesAndBlocksRunningPastTheSide) {
    std::vector<uint8_t> zeros(65500, 0);
    // Code 0 starts no block, so the scan ends at once and the stream holds neither marks nor
    // CRCs.
    EXPECT_EQ(FDSDisk::raw(zeros), std::vector<uint8_t>(kStreamBase, 0));

    // A file header promising more data than the side holds: the data block is dropped.
    auto side = makeSide(0, 0, {{1, 0x6000, 0, {}}});
    // The file header follows the 56-byte information block and the 2-byte amount block, at offset
    // 58. Its bytes 13 and 14 hold the file size, here 65535, more than the whole side. Byte 16 is
    // the code of the data block, set to 4 so that the length alone causes the drop.
    const size_t header = 56 + 2;
    side[header + 13] = 0xFF;
    side[header + 14] = 0xFF;
    side[header + 16] = 4;
    side.resize(65500);
    const auto stream = FDSDisk::raw(side);
    EXPECT_EQ(stream.size(), kStreamBase + 125 * 3);

    // A side whose last bytes are cut (shorter input) reads as zero-padded.
    EXPECT_EQ(FDSDisk::raw(std::span<const uint8_t>(side).first(58)).size(), kStreamBase + 125 * 2);
}

TEST(FDSDisk, LoadsSidesWithAndWithoutHeader) {
    const auto a = twoFileSide(0, 0), b = twoFileSide(0, 1);
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        size_t sides;
    };
    // Appends extra filler bytes; with 1000 of them a bare image ends in an incomplete third side.
    auto cut = [](std::vector<uint8_t> v, size_t extra) {
        v.resize(v.size() + extra, 0x55);
        return v;
    };
    // The header's count can only lower the number of sides: a claim of 4 with 2 present gives 2,
    // and a claim of 1 gives 1. A side that is not complete is left out.
    const Case cases[] = {
        {"headered", makeImage({a, b}), 2},
        {"header claims 4, holds 2", makeImage({a, b}, true, 4), 2},
        {"header claims 1, holds 2", makeImage({a, b}, true, 1), 1},
        {"header count 0 means all", makeImage({a, b}, true, 0), 2},
        {"bare", makeImage({a, b}, false), 2},
        {"bare with a partial third side", cut(makeImage({a, b}, false), 1000), 2},
        {"headered with a truncated second side", makeImage({a, std::vector<uint8_t>(b.begin(), b.begin() + 500)}), 1},
    };
    for (const auto& c : cases) {
        const FDSDisk disk = FDSDisk::load(c.image);
        ASSERT_EQ(disk.sides.size(), c.sides) << c.name;
        EXPECT_EQ(disk.sideIDs[0], std::make_pair(uint8_t{0}, uint8_t{0})) << c.name;
        if (c.sides == 2) {
            EXPECT_EQ(disk.sideIDs[1], std::make_pair(uint8_t{0}, uint8_t{1})) << c.name;
        }
        EXPECT_EQ(disk.sides[0], FDSDisk::raw(a)) << c.name;
    }
    // A side without a disk-information block has no identity.
    EXPECT_EQ(FDSDisk::load(makeImage({std::vector<uint8_t>(65500, 0)})).sideIDs[0],
              std::make_pair(uint8_t{0xFF}, uint8_t{0xFF}));
}

TEST(FDSDisk, RefusesImagesWithoutACompleteSide) {
    const auto a = twoFileSide();
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {'F', 'D', 'S', 0x1A, 1},
        makeImage({std::vector<uint8_t>(a.begin(), a.begin() + 65499)}),
        std::vector<uint8_t>(a.begin(), a.begin() + 65499),
        std::vector<uint8_t>(15, 1),
    };
    for (const auto& image : bad) {
        try {
            (void)FDSDisk::load(image);
            ADD_FAILURE() << "accepted " << image.size() << " bytes";
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), EmulatorError::Kind::corrupt);
            EXPECT_EQ(e.description(), "The disk image has no complete side.");
        }
    }
}

TEST(FDSDisk, RecognisesImages) {
    const auto a = twoFileSide();
    EXPECT_TRUE(FDSDisk::isImage(makeImage({a})));
    EXPECT_TRUE(FDSDisk::isImage(makeImage({a}, false)));
    EXPECT_FALSE(FDSDisk::isImage(std::vector<uint8_t>{'F', 'D', 'S', 0x1A}));  // header needs 16 bytes
    EXPECT_FALSE(FDSDisk::isImage(std::vector<uint8_t>(a.begin(), a.begin() + 65499)));
    // Only one character of the identification text changes. The length stays right, so the
    // refusal must come from the content.
    auto notInfo = a;
    notInfo[3] = 'x';
    EXPECT_FALSE(FDSDisk::isImage(notInfo));
    std::vector<uint8_t> ines = {'N', 'E', 'S', 0x1A};
    // Padding to a full side keeps the length from being the reason for the refusal.
    ines.resize(65500);
    EXPECT_FALSE(FDSDisk::isImage(ines));
}

TEST(FDSDisk, WriteBackRoundTripAndRefusals) {
    const FDSDisk disk = FDSDisk::load(makeImage({twoFileSide(0, 0), twoFileSide(0, 1)}));
    auto sides = disk.sides;
    sides[1][5000] = 0x42;
    const auto saved = FDSDisk::encodeSave(sides);
    ASSERT_EQ(std::string(saved.begin(), saved.begin() + 6), "VTFDS1");
    // Each stream is 65500 + 3537 + 6 x 125 = 69787 bytes, so two of them and the 18 bytes around
    // them make 139592.
    EXPECT_EQ(saved.size(), 10 + 8 + sides[0].size() + sides[1].size());

    auto decoded = FDSDisk::decodeSave(saved, disk.sides);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, sides);
    auto trailing = saved;
    // Bytes after the record have to be accepted, because the board stores records of other images
    // behind its own.
    trailing.push_back(7);
    EXPECT_TRUE(FDSDisk::decodeSave(trailing, disk.sides));

    auto otherLength = sides;
    otherLength[1].push_back(0);
    auto wrongTag = saved;
    wrongTag[5] = '2';
    // In order: empty, shorter than the fixed 10-byte start, another tag, one side instead of two,
    // a stream one byte longer than the disk's, and data cut by one byte.
    const std::vector<std::vector<uint8_t>> refused = {
        {},
        std::vector<uint8_t>(saved.begin(), saved.begin() + 9),
        wrongTag,
        FDSDisk::encodeSave({sides[0]}),
        FDSDisk::encodeSave(otherLength),
        std::vector<uint8_t>(saved.begin(), saved.end() - 1),
    };
    for (size_t i = 0; i < refused.size(); ++i) EXPECT_FALSE(FDSDisk::decodeSave(refused[i], disk.sides)) << i;
    // No sides at all is a valid save: the result holds an empty list, which differs from a
    // refusal.
    EXPECT_EQ(FDSDisk::decodeSave(FDSDisk::encodeSave({}), {})->size(), 0u);
}
