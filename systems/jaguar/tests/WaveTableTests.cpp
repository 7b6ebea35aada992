// The computed waveform ROM: its byte order, the known samples of each table, and a
// first use from two threads at once.
#include "systems/jaguar/WaveTable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace vantile::jaguar;

namespace {

// Each table holds 128 samples, laid end to end, so table 6 sample 63 is long number 6 * 128 + 63
// = 831.
int32_t at(int table, int i) { return WaveTable::longs()[static_cast<size_t>(table * 128 + i)]; }

TEST(WaveTable, FirstSampleIsTheTriangleStartBigEndian) {
    // As 32 bits, -15871 is 0xFFFFC201, which is where the four expected bytes come from, high
    // byte first.
    EXPECT_EQ(at(0, 0), -15871);
    const uint8_t expected[] = {0xFF, 0xFF, 0xC2, 0x01};
    for (uint32_t o = 0; o < 4; ++o) {
        EXPECT_EQ(WaveTable::byte(o), expected[o]) << o;
        EXPECT_EQ(WaveTable::byte(o + 0x1000), expected[o]) << "modulo 4 KiB";
        // Both 0x1000 and 0xF1D000 are multiples of 4096, the size of 8 tables of 128 longs, so
        // only the low 12 bits of an address may matter.
        EXPECT_EQ(WaveTable::byte(o + 0xF1D000), expected[o]) << "bus address";
    }
}

struct KnownSample {
    int table, index;
    int32_t value;
};

class WaveTableSamples : public ::testing::TestWithParam<KnownSample> {};

TEST_P(WaveTableSamples, Match) {
    const auto& c = GetParam();
    EXPECT_EQ(at(c.table, c.index), c.value);
    // Byte reads see the same value, sign extension included.
    const uint32_t o = static_cast<uint32_t>(4 * (c.table * 128 + c.index));
    // The bytes are widened to uint32_t before the shift, because a plain uint8_t becomes a signed
    // int and 0xFF << 24 does not fit in one.
    const uint32_t v = uint32_t(WaveTable::byte(o)) << 24 | uint32_t(WaveTable::byte(o + 1)) << 16 |
                       uint32_t(WaveTable::byte(o + 2)) << 8 | WaveTable::byte(o + 3);
    EXPECT_EQ(static_cast<int32_t>(v), c.value);
}

// The table 6 entries walk over the whole peak: 8191, 16383, 24575 and 32767 going up, then the
// same values coming down.
INSTANTIATE_TEST_SUITE_P(Table, WaveTableSamples,
                         ::testing::Values(KnownSample{0, 63, 16383}, KnownSample{0, 127, -16383},
                                           KnownSample{1, 127, 0}, KnownSample{1, 31, 32767},
                                           KnownSample{6, 59, 0}, KnownSample{6, 60, 8191},
                                           KnownSample{6, 61, 16383}, KnownSample{6, 62, 24575},
                                           KnownSample{6, 63, 32767}, KnownSample{6, 64, 24575},
                                           KnownSample{6, 65, 16383}, KnownSample{6, 66, 8191},
                                           KnownSample{6, 67, 0}));

TEST(WaveTable, SpikeTableIsZeroAwayFromItsPeak) {
    for (int i = 0; i < 128; ++i) {
        // Samples 60 to 66 are left out here because the Match cases check them one by one.
        if (i < 60 || i > 66) {
            EXPECT_EQ(at(6, i), 0) << i;
        }
    }
}

TEST(WaveTable, GrowingSineStaysInsideTheClamp) {
    const auto* t2 = WaveTable::longs().data() + 2 * 128;
    EXPECT_EQ(*std::max_element(t2, t2 + 128), 12144);
    EXPECT_EQ(*std::min_element(t2, t2 + 128), -32137);
}

TEST(WaveTable, EverySampleIsASignExtendedSixteenBitValue) {
    for (int32_t v : WaveTable::longs()) {
        EXPECT_GE(v, -32768);
        EXPECT_LE(v, 32767);
    }
    // The two noise tables differ from each other and from their base.
    EXPECT_NE(at(5, 10), at(0, 10));
    EXPECT_NE(at(7, 10), at(7, 11));
}

TEST(WaveTable, TwoThreadsStartingAtOnceSeeOneTable) {
    // Each thread writes a slot of its own, and both are joined before the slots are read, so the
    // test adds no data race itself.
    const std::array<int32_t, WaveTable::sampleCount>* seen[2] = {};
    std::thread a([&] { seen[0] = &WaveTable::longs(); });
    std::thread b([&] { seen[1] = &WaveTable::longs(); });
    a.join();
    b.join();
    // Comparing addresses, not contents, shows that both threads got the same object and not two
    // equal tables.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0]->at(0), -15871);
}

}  // namespace
