/*
 * Packs states, unpacks them again and checks the bytes in between. A packed state starts with a
 * flag byte: 0 means the state follows as it is, 1 that a single zstd frame follows. The tests
 * rely on pack choosing the flag by whether the state compresses, and on unpack returning no value
 * for input that is damaged or declares an implausible size.
 */
#include "emukit/StatePacking.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace vantile;

namespace {
std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}
}  // namespace

TEST(StatePacking, EmptyStatePacksToTheRawFlagAlone) {
    auto packed = StatePacking::pack(std::vector<uint8_t>{});
    EXPECT_EQ(packed, std::vector<uint8_t>{0});
    auto back = StatePacking::unpack(packed);
    // An empty state is a valid result and must stay distinct from the missing value that means
    // failure.
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->empty());
}

TEST(StatePacking, IncompressibleStateStaysRaw) {
    auto state = randomBytes(5000, 1);
    auto packed = StatePacking::pack(state);
    ASSERT_EQ(packed.size(), state.size() + 1);
    EXPECT_EQ(packed[0], 0);
    EXPECT_EQ(StatePacking::unpack(packed), state);
}

TEST(StatePacking, CompressibleStateShrinksAndComesBack) {
    std::vector<uint8_t> zeros(4096, 0);
    auto packed = StatePacking::pack(zeros);
    EXPECT_EQ(packed[0], 1);
    EXPECT_LT(packed.size(), 100u);
    EXPECT_EQ(StatePacking::unpack(packed), zeros);

    // A state shaped like a core's: runs of zeros, counters and some noise.
    std::vector<uint8_t> state(300000, 0);
    auto noise = randomBytes(20000, 2);
    std::copy(noise.begin(), noise.end(), state.begin() + 1000);
    for (size_t i = 100000; i < 200000; ++i) state[i] = static_cast<uint8_t>(i / 7);
    packed = StatePacking::pack(state);
    EXPECT_EQ(packed[0], 1);
    // The 20000 noise bytes hardly compress, so the limit of 75000 leaves about 55000 for the
    // zeros and counters.
    EXPECT_LT(packed.size(), state.size() / 4);
    EXPECT_EQ(StatePacking::unpack(packed), state);
}

TEST(StatePacking, DamagedPayloadsUnpackToNothing) {
    std::vector<uint8_t> state(10000);
    for (size_t i = 0; i < state.size(); ++i) state[i] = static_cast<uint8_t>(i % 251);
    auto good = StatePacking::pack(state);
    // The damage below is done to a compressed frame. Behind flag 0 a changed or added byte would
    // just be read as part of the state.
    ASSERT_EQ(good[0], 1);

    auto flipped = good;
    flipped[flipped.size() / 2] ^= 0x40;
    auto trailing = good;
    trailing.push_back(0);
    auto twoFrames = good;
    // Skips the flag byte of the second copy, so two complete frames stand back to back.
    twoFrames.insert(twoFrames.end(), good.begin() + 1, good.end());

    struct Case {
        const char* what;
        std::vector<uint8_t> packed;
    };
    const Case cases[] = {
        {"empty buffer", {}},
        {"unknown flag", {2, 1, 2, 3}},
        {"flag 255", {255}},
        {"compressed flag with no frame", {1}},
        {"compressed flag over bytes that are no frame", {1, 'n', 'o', 't', ' ', 'z', 's', 't', 'd'}},
        {"truncated frame", std::vector<uint8_t>(good.begin(), good.end() - 5)},
        {"frame cut to its header", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
        {"corrupted byte", flipped},
        {"bytes after the frame", trailing},
        {"two frames", twoFrames},
    };
    for (const Case& c : cases) EXPECT_FALSE(StatePacking::unpack(c.packed).has_value()) << c.what;
}

TEST(StatePacking, FrameDeclaringAHugeStateIsRefusedBeforeAllocating) {
    // A hand-made frame header: magic, descriptor with an 8-byte content size field and
    // single-segment flag, content size 2^40, then one empty last raw block.
    std::vector<uint8_t> packed = {1, 0x28, 0xB5, 0x2F, 0xFD, 0xE0};
    uint64_t size = 1ull << 40;
    // Little-endian, so 2^40 is five zero bytes, a 1 and two zero bytes.
    for (int i = 0; i < 8; ++i) packed.push_back(static_cast<uint8_t>(size >> (8 * i)));
    packed.insert(packed.end(), {0x01, 0x00, 0x00});
    EXPECT_FALSE(StatePacking::unpack(packed).has_value());
    // Within the ceiling but far beyond what a few bytes can expand to.
    size = 100ull << 20;
    // The size field starts at index 6, after the flag, four magic bytes and the descriptor.
    for (int i = 0; i < 8; ++i) packed[6 + i] = static_cast<uint8_t>(size >> (8 * i));
    EXPECT_FALSE(StatePacking::unpack(packed).has_value());
}
