#include "systems/coco/CoCoCassette.hpp"
#include "emukit/Checksums.hpp"
#include "systems/coco/tests/CoCoTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using vantile::coco::CoCoCassette;
namespace test = vantile::coco::test;

namespace {

// The bytes shifted later by `bits` bits in the LSB-first stream.
std::vector<uint8_t> shifted(const std::vector<uint8_t>& in, int bits) {
    std::vector<uint8_t> out(in.size() + 1, 0);
    for (size_t i = 0; i < in.size() * 8; ++i)
        if ((in[i / 8] >> (i % 8)) & 1) {
            size_t j = i + static_cast<size_t>(bits);
            out[j / 8] |= static_cast<uint8_t>(1 << (j % 8));
        }
    return out;
}

}  // namespace

TEST(CoCoCassette, LeaderCountAndGapsBeforeBlocks) {
    auto cas = test::casBlock(0, test::nameData("GAME", 2, 0x3000, 0x3000));
    for (int i = 0; i < 2; ++i) {
        auto data = test::casBlock(1, {1, 2, 3}, 1);
        cas.insert(cas.end(), data.begin(), data.end());
    }
    size_t pos = 0;
    auto first = CoCoCassette::nextBlock(cas, pos, cas.size());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->second, 509);
    auto tape = CoCoCassette::fromCAS(cas);
    ASSERT_TRUE(tape);
    ASSERT_EQ(tape->blockSpans.size(), 3u);
    // One second at the start, one before the name block, then 128 leader bytes of
    // 8 bits (a 0x55 byte lasts 4/2400 + 4/1200 s).
    const double leaderByte = 4.0 / 2400 + 4.0 / 1200;
    EXPECT_NEAR(tape->blockSpans[0].first, 2.0 + 128 * leaderByte, 1e-9);
    ASSERT_EQ(tape->files.size(), 1u);
    EXPECT_EQ(tape->files[0].type, 2);
    EXPECT_EQ(tape->files[0].exec, 0x3000);
    EXPECT_EQ(tape->files[0].size, 6);
    // After a name block: a second of silence and 128 leader bytes, after the 0x55
    // written behind every block.
    EXPECT_NEAR(tape->blockSpans[1].first - tape->blockSpans[0].second, 1.0 + 129 * leaderByte, 1e-9);
    // Back to back data blocks with two 0x55 between them: the 4 * 2 - 3 leader
    // windows counted at bit level, after the one behind the block.
    EXPECT_NEAR(tape->blockSpans[2].first - tape->blockSpans[1].second, 6 * leaderByte, 1e-9);
}

TEST(CoCoCassette, BlocksAreFoundAtAnyBitAlignment) {
    auto cas = test::casFile("GAME", 2, 0x3000, 0x3000, {9, 8, 7});
    for (int bits : {1, 3, 7}) {
        auto tape = CoCoCassette::fromCAS(shifted(cas, bits));
        ASSERT_TRUE(tape);
        EXPECT_EQ(tape->blockSpans.size(), 3u) << bits;
        EXPECT_EQ(tape->files.size(), 1u) << bits;
    }
}

TEST(CoCoCassette, ABadChecksumEndsTheBlockSearch) {
    auto cas = test::casFile("ONE", 2, 0, 0x3000, {1, 2, 3});
    auto bad = test::casBlock(1, {4, 5, 6}, 1);
    bad[bad.size() - 2] ^= 0xFF;  // the checksum
    cas.insert(cas.end(), bad.begin(), bad.end());
    auto two = test::casFile("TWO", 2, 0, 0x3000, {7});
    cas.insert(cas.end(), two.begin(), two.end());
    auto tape = CoCoCassette::fromCAS(cas);
    ASSERT_TRUE(tape);
    EXPECT_EQ(tape->files.size(), 1u);
    EXPECT_EQ(tape->blockSpans.size(), 3u);
    EXPECT_GT(tape->length(), tape->blockSpans.back().second + 0.1);  // the rest plays as raw bytes
}

TEST(CoCoCassette, AFileOfManyTinyBlocksIsRefusedBeforeRendering) {
    // 200,000 empty blocks would each render a second of silence and 128 leader bytes.
    std::vector<uint8_t> cas;
    cas.reserve(200000 * 6);
    for (int i = 0; i < 200000; ++i) {
        const uint8_t block[] = {0x55, 0x3C, 0x00, 0x00, 0x00, 0x55};
        cas.insert(cas.end(), block, block + 6);
    }
    EXPECT_FALSE(CoCoCassette::fromCAS(cas));
    EXPECT_FALSE(CoCoCassette::fromCAS({}));
}

TEST(CoCoCassette, MotorLeaderAndTheEndOfTheTape) {
    auto tape = *CoCoCassette::fromCAS(test::casFile("GAME", 2, 0, 0x3000, {1}));
    tape.setMotor(true, 10.0);
    EXPECT_FALSE(tape.pad);  // at position 0
    tape.setMotor(false, 10.0);
    tape.position = tape.blockSpans[0].first - 0.5;
    tape.setMotor(true, 20.0);
    ASSERT_TRUE(tape.pad);
    const double before = tape.position;
    tape.update(20.5);
    EXPECT_EQ(tape.position, before);  // the leader plays in machine time
    tape.update(21.25);
    EXPECT_NEAR(tape.position, before + 0.25, 1e-9);
    tape.update(1000.0);
    EXPECT_TRUE(tape.stopped);
    EXPECT_EQ(tape.value, 0);
    EXPECT_EQ(tape.position, tape.length());
}

TEST(CoCoCassette, StateRoundTripsAndRefusesPositionsOffTheTape) {
    auto tape = *CoCoCassette::fromCAS(test::casFile("GAME", 2, 0, 0x3000, {1}));
    tape.setMotor(true, 1.0);
    tape.update(2.0);
    vantile::StateWriter w;
    tape.save(w);
    auto copy = *CoCoCassette::fromCAS(test::casFile("GAME", 2, 0, 0x3000, {1}));
    vantile::StateReader r(w.data);
    copy.load(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(copy.position, tape.position);
    auto bad = w.data;
    const double far = 1e9;
    std::memcpy(&bad[2], &far, 8);
    vantile::StateReader rb(bad);
    copy.load(rb);
    EXPECT_FALSE(rb.ok());
}

// The wave a tape plays, sample by sample and where playing jumps ahead: its length and
// the CRC-32 of every value played, for tapes of one and many blocks, two files, bytes
// outside any block and a block at an odd bit alignment.
TEST(CoCoCassette, TheWavePlayedIsTheSameSampleBySampleOrJumpingAhead) {
    auto twoFiles = test::casFile("ONE", 2, 0x3000, 0x3000, {1, 2});
    const auto second = test::casFile("TWO", 1, 0, 0x4000, std::vector<uint8_t>(300, 0xA5));
    twoFiles.insert(twoFiles.end(), second.begin(), second.end());
    auto trailing = test::casFile("GAME", 2, 0, 0x3000, {1});
    trailing.insert(trailing.end(), {0x12, 0x34, 0x56});
    const struct {
        const char* what;
        std::vector<uint8_t> cas;
        int64_t samples;
        uint32_t crc;
    } tapes[] = {
        {"one block of data", test::casFile("GAME", 2, 0, 0x3000, {1}), 432040, 2126666076u},
        {"many blocks", test::casFile("GAME", 2, 0x3000, 0x3000, vantile::coco::programs::loaded()), 520360, 2405355016u},
        {"two files", twoFiles, 916520, 1233252226u},
        {"bytes after the blocks", trailing, 433600, 3078615861u},
        {"shifted by 5 bits", shifted(test::casFile("GAME", 2, 0, 0x3000, {7, 7}), 5), 431600, 3652023826u},
    };
    for (const auto& t : tapes) {
        auto tape = *CoCoCassette::fromCAS(t.cas);
        const int64_t n = static_cast<int64_t>(std::llround(tape.length() * CoCoCassette::sampleRate));
        EXPECT_EQ(n, t.samples) << t.what;
        std::vector<uint8_t> played;
        tape.setMotor(true, 0);
        for (int64_t k = 0; k <= n + 10; ++k) {
            tape.update(static_cast<double>(k) / CoCoCassette::sampleRate);
            played.push_back(static_cast<uint8_t>(tape.value));
        }
        EXPECT_EQ(vantile::Checksums::crc32(played), t.crc) << t.what;
        // A tape played in jumps plays the same samples where it lands.
        auto jumping = *CoCoCassette::fromCAS(t.cas);
        jumping.setMotor(true, 0);
        for (int64_t k = 0; k < n; k += 4999) {
            jumping.update(static_cast<double>(k) / CoCoCassette::sampleRate);
            ASSERT_EQ(jumping.value, static_cast<int8_t>(played[static_cast<size_t>(k)])) << t.what << " " << k;
        }
    }
}

TEST(CoCoCassette, ADataBlockAfterTheEndOfAFileGetsALongGapAndNoSize) {
    auto cas = test::casFile("GAME", 2, 0x3000, 0x3000, {1, 2, 3});  // name, one data block, end of file
    auto stray = test::casBlock(1, {4, 5, 6, 7}, 1);
    cas.insert(cas.end(), stray.begin(), stray.end());
    auto tape = CoCoCassette::fromCAS(cas);
    ASSERT_TRUE(tape);
    ASSERT_EQ(tape->blockSpans.size(), 4u);
    ASSERT_EQ(tape->files.size(), 1u);
    EXPECT_EQ(tape->files[0].size, 3);
    const double leaderByte = 4.0 / 2400 + 4.0 / 1200;
    EXPECT_NEAR(tape->blockSpans[3].first - tape->blockSpans[2].second, 1.0 + 129 * leaderByte, 1e-9);
}
