// The layer I/II decoder against mpg123's output of the same streams (decoded once and
// kept beside them), its frame search, refusals and saved state.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "emukit/StateSerializer.hpp"
#include "systems/cdi/mpeg/mpeg_audio.hpp"

using namespace vantile;
using namespace vantile::cdi;

namespace {

std::vector<uint8_t> readData(const std::string& name) {
    std::ifstream in(std::string(VANTILE_SOURCE_DIR) + "/systems/cdi/mpeg/tests/data/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<int16_t> readPCM(const std::string& name) {
    const auto bytes = readData(name);
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return out;
}

struct Decoder {
    explicit Decoder(const uint8_t* base, uint32_t accepted = 3, int align = 0)
        : handle(cmpeg_audio_create(base, accepted, false, align)) {}
    ~Decoder() { cmpeg_audio_destroy(handle); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool decode(int& position, int limit) {
        output.assign(2304, 0x5555);
        return cmpeg_audio_decode_buffer(handle, &position, limit, output.data(), &samples, &rate, &channels, 0);
    }
    std::vector<int16_t> frameSamples() const {
        return {output.begin(), output.begin() + samples * channels};
    }

    cmpeg_audio_t* handle;
    std::vector<int16_t> output;
    int samples = 0, rate = 0, channels = 0;
};

// Every frame of a stream, one call per frame.
struct Decoded {
    std::vector<int16_t> samples;
    int frames = 0, rate = 0, channels = 0, perFrame = 0;
};
Decoded decodeAll(const std::vector<uint8_t>& data, uint32_t accepted = 3) {
    Decoder d(data.data(), accepted);
    Decoded out;
    int position = 0;
    const int limit = int(data.size()) * 8;
    while (d.decode(position, limit)) {
        const auto s = d.frameSamples();
        out.samples.insert(out.samples.end(), s.begin(), s.end());
        ++out.frames;
        out.rate = d.rate;
        out.channels = d.channels;
        out.perFrame = d.samples;
    }
    return out;
}

struct StreamCase {
    const char* name;
    const char* oracle;
    int frames, rate, channels, perFrame;
};

// mpg123 synthesises in its own precision and rounds to nearest, where this decoder
// truncates x + 0.5 (a step toward zero for negative values): samples agree within 2.
constexpr int oracleTolerance = 2;

class OracleTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(OracleTest, MatchesMpg123WithinTwoSteps) {
    const StreamCase& c = GetParam();
    const Decoded got = decodeAll(readData(c.name));
    const auto want = readPCM(c.oracle);
    ASSERT_EQ(got.frames, c.frames);
    EXPECT_EQ(got.rate, c.rate);
    EXPECT_EQ(got.channels, c.channels);
    EXPECT_EQ(got.perFrame, c.perFrame);
    ASSERT_EQ(got.samples.size(), want.size());
    int worst = 0, differing = 0, positive = 0, positiveDiffering = 0;
    double level = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        const int diff = std::abs(got.samples[i] - want[i]);
        worst = std::max(worst, diff);
        differing += diff != 0;
        if (want[i] > 0) {
            ++positive;
            positiveDiffering += diff != 0;
        }
        level = std::max(level, std::fabs(double(want[i])));
    }
    EXPECT_LE(worst, oracleTolerance);
    // Where the two roundings agree (positive values) the samples are nearly all equal.
    EXPECT_LT(positiveDiffering * 100, positive) << positiveDiffering << " of " << positive;
    std::printf("%s: %d of %zu samples differ, by at most %d; %d of %d positive ones\n", c.name, differing,
                want.size(), worst, positiveDiffering, positive);
    EXPECT_GT(level, 3000);  // the comparison is of sound, not silence
}

INSTANTIATE_TEST_SUITE_P(
    Streams, OracleTest,
    ::testing::Values(
        // Layer II: tables B.2c (mono, 48 kbit/s, with CRC), B.2b, B.2a, B.2d (joint), B.2a (joint).
        StreamCase{"mono48.mp2", "mono48.pcm", 5, 48000, 1, 1152},
        StreamCase{"stereo44.mp2", "stereo44.pcm", 4, 44100, 2, 1152},
        StreamCase{"stereo48.mp2", "stereo48.pcm", 5, 48000, 2, 1152},
        StreamCase{"joint32.mp2", "joint32.pcm", 3, 32000, 2, 1152},
        StreamCase{"joint44.mp2", "joint44.pcm", 4, 44100, 2, 1152},
        // Layer I: joint stereo with bound 8, and a single channel with a 15-bit band.
        StreamCase{"layer1-joint48.mp1", "layer1-joint48.pcm", 6, 48000, 2, 384},
        StreamCase{"layer1-mono32.mp1", "layer1-mono32.pcm", 6, 32000, 1, 384}),
    [](const auto& info) {
        std::string n = info.param.name;
        std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return n;
    });

// The samples are a function of the stream alone, not of the compiler or its
// contraction of multiply-adds: every build gives the same samples, pinned here.
TEST(MPEGAudioDecoder, SamplesAreTheSameOnEveryBuild) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char* name : {"mono48.mp2", "stereo44.mp2", "stereo48.mp2", "joint32.mp2", "joint44.mp2",
                             "layer1-joint48.mp1", "layer1-mono32.mp1"})
        for (int16_t v : decodeAll(readData(name)).samples) {
            hash = (hash ^ uint16_t(v)) * 0x100000001b3ull;
        }
    EXPECT_EQ(hash, 3915825521099086323ull);
}

TEST(MPEGAudioDecoder, ShortRangeIsRefusedWithoutReading) {
    Decoder d(nullptr);
    int position = 100;
    EXPECT_FALSE(d.decode(position, 115));
    EXPECT_EQ(position, 100);
    EXPECT_FALSE(d.decode(position, std::numeric_limits<int>::min()));
    position = -1;
    EXPECT_FALSE(d.decode(position, 1000));
    EXPECT_EQ(position, -1);
}

TEST(MPEGAudioDecoder, GarbageBeforeAFrameIsSkippedBitByBit) {
    const auto data = readData("stereo48.mp2");
    Decoder plain(data.data());
    int position = 0;
    ASSERT_TRUE(plain.decode(position, int(data.size()) * 8));
    const int frameEnd = position;
    const auto want = plain.frameSamples();

    // Five garbage bits ending in a zero (so the sync starts after them), then the
    // stream, unaligned.
    std::vector<uint8_t> shifted(data.size() + 2, 0);
    const uint32_t garbage = 0b10110;
    for (size_t bit = 0; bit < data.size() * 8 + 5; ++bit) {
        const uint32_t v = bit < 5 ? (garbage >> (4 - bit)) & 1 : (data[(bit - 5) / 8] >> (7 - (bit - 5) % 8)) & 1;
        shifted[bit / 8] |= uint8_t(v << (7 - bit % 8));
    }
    Decoder d(shifted.data());
    position = 0;
    ASSERT_TRUE(d.decode(position, int(shifted.size()) * 8));
    EXPECT_EQ(position, frameEnd + 5);
    EXPECT_EQ(d.frameSamples(), want);
}

TEST(MPEGAudioDecoder, SingleChannelFillsOnlyItsOwnSamples) {
    const auto data = readData("mono48.mp2");
    Decoder d(data.data());
    int position = 0;
    ASSERT_TRUE(d.decode(position, int(data.size()) * 8));
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.samples, 1152);
    EXPECT_TRUE(std::all_of(d.output.begin() + 1152, d.output.end(), [](int16_t v) { return v == 0x5555; }));
}

TEST(MPEGAudioDecoder, HistoryCarriesOverUntilCleared) {
    const auto data = readData("stereo44.mp2");
    Decoder d(data.data());
    const int limit = int(data.size()) * 8;
    int position = 0;
    ASSERT_TRUE(d.decode(position, limit));
    const int end = position;
    const auto first = d.frameSamples();
    position = 0;
    ASSERT_TRUE(d.decode(position, limit));
    EXPECT_NE(d.frameSamples(), first);
    cmpeg_audio_clear(d.handle);
    position = 0;
    ASSERT_TRUE(d.decode(position, limit));
    EXPECT_EQ(d.frameSamples(), first);
    EXPECT_EQ(position, end);
}

// Bare headers (frames of no allocations): each kind decodes only where accepted.
TEST(MPEGAudioDecoder, AcceptedKindsFilterTheSearch) {
    struct Case {
        std::vector<uint8_t> header;
        uint32_t accepted;
        int samples;  // 0: no frame
    };
    const std::vector<uint8_t> layer1 = {0xFF, 0xFF, 0x64, 0x00}, layer2 = {0xFF, 0xFD, 0xA4, 0x00};
    for (const Case& c : {Case{layer1, 1, 384}, Case{layer1, 3, 384}, Case{layer2, 2, 1152}, Case{layer2, 3, 1152},
                          Case{layer2, 1, 0}}) {
        auto bytes = c.header;
        bytes.resize(64, 0);
        Decoder d(bytes.data(), c.accepted);
        int position = 0;
        EXPECT_EQ(d.decode(position, int(bytes.size()) * 8), c.samples != 0) << c.accepted;
        if (!c.samples) continue;
        EXPECT_EQ(d.samples, c.samples);
        // The header, then both channels' allocations: 4 bits for 32 bands in layer I,
        // table B.2a's 88 bits per channel in layer II.
        EXPECT_EQ(position, 32 + (c.samples == 384 ? 2 * 32 * 4 : 2 * 88));
        EXPECT_TRUE(std::all_of(d.output.begin(), d.output.begin() + 2 * c.samples, [](int16_t v) { return v == 0; }));
    }
}

// Above the joint-stereo bound one allocation serves both channels: a frame of no
// allocations ends after the header and exactly the allocation bits of its bound.
TEST(MPEGAudioDecoder, JointStereoBoundSharesAllocations) {
    // Table B.2a (48 kHz, 192 kbit/s): 4 bits for bands 0-10, 3 for 11-22, 2 for 23-26.
    struct Case {
        uint8_t mode;  // mode << 6 | extension << 4
        int bits;
    };
    for (const Case c : {Case{0x00, 2 * 88}, Case{0x40, 2 * 4 * 4 + 7 * 4 + 36 + 8},
                         Case{0x70, 2 * 44 + 2 * 5 * 3 + 7 * 3 + 8}, Case{0xC0, 88}}) {
        std::vector<uint8_t> bytes = {0xFF, 0xFD, 0xA4, c.mode};
        bytes.resize(64, 0);
        Decoder d(bytes.data());
        int position = 0;
        ASSERT_TRUE(d.decode(position, int(bytes.size()) * 8)) << int(c.mode);
        EXPECT_EQ(position, 32 + c.bits) << int(c.mode);
    }
}

// The same stream with each byte's bits reversed decodes alike when read from the
// least significant end; a layer II frame with the ID bit clear decodes alike when
// such headers are accepted.
TEST(MPEGAudioDecoder, BitOrderAndIdBitVariants) {
    const auto data = readData("stereo44.mp2");
    const auto want = decodeAll(data).samples;
    auto reversed = data;
    for (uint8_t& b : reversed) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i) r = uint8_t(r | ((b >> i) & 1) << (7 - i));
        b = r;
    }
    cmpeg_audio_t* lsb = cmpeg_audio_create(reversed.data(), 3, true, 0);
    std::vector<int16_t> got, out(2304);
    int position = 0, samples = 0, rate = 0, channels = 0;
    while (cmpeg_audio_decode_buffer(lsb, &position, int(reversed.size()) * 8, out.data(), &samples, &rate, &channels, 0))
        got.insert(got.end(), out.begin(), out.begin() + samples * channels);
    cmpeg_audio_destroy(lsb);
    EXPECT_EQ(got, want);

    auto id0 = data;
    id0[1] &= 0xF7;  // ID bit of the first frame
    Decoder plain(data.data()), withId0(id0.data(), 4);
    int a = 0, b = 0;
    ASSERT_TRUE(plain.decode(a, int(data.size()) * 8));
    ASSERT_TRUE(withId0.decode(b, int(id0.size()) * 8));
    EXPECT_EQ(b, a);
    EXPECT_EQ(withId0.frameSamples(), plain.frameSamples());
    EXPECT_EQ(withId0.rate, 44100);
}

TEST(MPEGAudioDecoder, TruncatedFrameFailsAndKeepsThePosition) {
    const auto data = readData("joint44.mp2");
    Decoder d(data.data());
    int position = 0;
    ASSERT_TRUE(d.decode(position, int(data.size()) * 8));
    const int end = position;
    for (int limit : {40, 200, end - 1}) {
        position = 0;
        EXPECT_FALSE(d.decode(position, limit)) << limit;
        EXPECT_EQ(position, 0);
    }
}

TEST(MPEGAudioDecoder, PositionIsRoundedUpToTheAlignment) {
    const auto data = readData("joint32.mp2");
    Decoder plain(data.data()), aligned(data.data(), 3, 64);
    int a = 0, b = 0;
    ASSERT_TRUE(plain.decode(a, int(data.size()) * 8));
    ASSERT_TRUE(aligned.decode(b, int(data.size()) * 8));
    EXPECT_EQ(b, (a + 63) / 64 * 64);
}

// Layer II headers for which no allocation table exists are refused by the decoder.
TEST(MPEGAudioDecoder, LayerTwoHeadersWithoutATableAreRefused) {
    const auto data = readData("stereo48.mp2");
    struct Patch {
        int bitRate, sampleRate, mode;
    };
    for (const Patch p : {Patch{1, 1, 0}, Patch{2, 1, 0}, Patch{3, 1, 2}, Patch{5, 1, 1}, Patch{15, 1, 0},
                          Patch{10, 3, 0}, Patch{11, 1, 3}, Patch{14, 0, 3}}) {
        auto bytes = data;
        bytes[2] = uint8_t(p.bitRate << 4 | p.sampleRate << 2 | (bytes[2] & 3));
        bytes[3] = uint8_t(p.mode << 6 | (bytes[3] & 0x3F));
        Decoder d(bytes.data());
        int position = 0;
        EXPECT_FALSE(d.decode(position, int(bytes.size()) * 8)) << p.bitRate << " " << p.sampleRate << " " << p.mode;
        EXPECT_EQ(position, 0);
    }
    // The same header at a rate the standard allows decodes.
    auto bytes = data;
    bytes[2] = uint8_t(4 << 4 | 1 << 2 | (bytes[2] & 3));
    Decoder d(bytes.data());
    int position = 0;
    EXPECT_TRUE(d.decode(position, int(bytes.size()) * 8));
}

// An AMM header with no steps decodes its allocations and synthesises nothing; one with
// more steps than a frame holds is refused.
TEST(MPEGAudioDecoder, AMMHeaderStepCounts) {
    std::vector<uint8_t> bytes(40, 0);
    bytes[0] = 0xFF;
    bytes[1] = 0xFC;  // sync, ID 1, layer II
    bytes[2] = 0x04;  // size flag 0, count 0, sample rate index 1
    Decoder d(bytes.data(), 16);
    int position = 0;
    ASSERT_TRUE(d.decode(position, int(bytes.size()) * 8));
    EXPECT_EQ(d.samples, 0);
    EXPECT_EQ(d.rate, 48000);
    EXPECT_EQ(position, 32 + 176);  // header and the zero allocations of table B.2a, stereo

    bytes[2] = 0x7F;  // count 15, remainder 3: 48 steps
    position = 0;
    EXPECT_FALSE(d.decode(position, int(bytes.size()) * 8));
}

std::vector<uint8_t> saveState(const Decoder& d) {
    std::vector<uint8_t> s(size_t(cmpeg_audio_state_bytes(d.handle)));
    cmpeg_audio_save(d.handle, s.data());
    return s;
}

TEST(MPEGAudioDecoderState, RoundTripResumesTheSameSamples) {
    const auto data = readData("stereo48.mp2");
    const int limit = int(data.size()) * 8;
    Decoder a(data.data());
    EXPECT_EQ(cmpeg_audio_state_bytes(a.handle), 16392);
    int position = 0;
    ASSERT_TRUE(a.decode(position, limit));
    const auto state = saveState(a);
    const int resume = position;
    ASSERT_TRUE(a.decode(position, limit));
    const auto want = a.frameSamples();

    Decoder b(data.data());
    ASSERT_TRUE(cmpeg_audio_load(b.handle, state.data(), state.size()));
    EXPECT_EQ(saveState(b), state);
    position = resume;
    ASSERT_TRUE(b.decode(position, limit));
    EXPECT_EQ(b.frameSamples(), want);

    // A fresh decoder's state is zeros and positions at 512.
    Decoder c(data.data());
    const auto fresh = saveState(c);
    StateReader r(fresh);
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(r.f64(), 0.0);
    EXPECT_EQ(r.i32(), 512);
    EXPECT_EQ(r.i32(), 512);
}

TEST(MPEGAudioDecoderState, ValuesNoDecoderReachesAreRefused) {
    const auto data = readData("stereo48.mp2");
    Decoder d(data.data());
    int position = 0;
    ASSERT_TRUE(d.decode(position, int(data.size()) * 8));
    const auto good = saveState(d);

    const auto withDouble = [&](int index, double v) {
        StateWriter w;
        StateReader r(good);
        for (int i = 0; i < 2048; ++i) w.f64(i == index ? (r.f64(), v) : r.f64());
        w.i32(r.i32());
        w.i32(r.i32());
        return w.data;
    };
    const auto withPosition = [&](int channel, int32_t p) {
        auto s = good;
        const size_t at = 16384 + 4 * size_t(channel);
        for (int i = 0; i < 4; ++i) s[at + size_t(i)] = uint8_t(uint32_t(p) >> (8 * i));
        return s;
    };
    const std::vector<std::vector<uint8_t>> bad = {
        withDouble(5, std::numeric_limits<double>::quiet_NaN()),
        withDouble(1500, std::numeric_limits<double>::infinity()),
        withDouble(2047, -1e300),
        withPosition(0, 16),
        withPosition(1, 544),
        withPosition(0, -32),
        withPosition(1, 1 << 30),
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_FALSE(cmpeg_audio_load(d.handle, bad[i].data(), bad[i].size())) << i;
        EXPECT_EQ(saveState(d), good) << i;
    }
    EXPECT_FALSE(cmpeg_audio_load(d.handle, good.data(), good.size() - 1));
    EXPECT_TRUE(cmpeg_audio_load(d.handle, withPosition(0, 0).data(), good.size()));
    EXPECT_TRUE(cmpeg_audio_load(d.handle, withPosition(1, 512).data(), good.size()));
}

}  // namespace
