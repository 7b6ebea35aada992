/*
 * Checks the resampler from outside by pushing stereo input, draining it into an accumulator and
 * judging the 16-bit output, the queue length or the read position. Output appears only on a drain
 * and depends on frames queued earlier, so the order of pushes and drains matters. A new resampler
 * already holds half - 1 silent frames, half being taps / 2, and several expected numbers follow
 * from that.
 */
#include "emukit/PCMResampler.hpp"

#include "emukit/testing/Spectrum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vantile;

namespace {

// Sized at two samples per frame. The read has to leave acc empty, because tests pass one
// accumulator through several calls and expect each result to hold only the new output.
std::vector<int16_t> drainAll(PCMResampler& rs, AudioAccumulator& acc) {
    rs.drain(acc);
    std::vector<int16_t> out(static_cast<size_t>(2 * acc.availableFrames()));
    acc.read(out.data(), acc.availableFrames());
    return out;
}

// Left channel of a sine of the given frequency and amplitude, resampled in chunks the
// way a core pushes them per frame.
std::vector<float> resampleSine(double inRate, double outRate, double hz, double amplitude, size_t outSamples) {
    PCMResampler rs(inRate, outRate, 4096);
    AudioAccumulator acc(1 << 20);
    std::vector<float> out;
    int64_t n = 0;
    while (static_cast<size_t>(acc.availableFrames()) < outSamples + 4096) {
        // n runs on across chunks, so the phase has no jump at a chunk border. Draining after each
        // 1000 frames keeps the queue within its 4096 capacity.
        for (int i = 0; i < 1000; ++i, ++n) {
            float s = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / inRate));
            rs.push(s, -s);
        }
        rs.drain(acc);
    }
    std::vector<int16_t> frames(static_cast<size_t>(2 * acc.availableFrames()));
    acc.read(frames.data(), acc.availableFrames());
    // Skip the start, where the filter still sees the silent history.
    for (size_t i = 0; i < outSamples; ++i) out.push_back(frames[2 * (i + 2048)] / 32767.0f);
    return out;
}

// Frequency from the mean spacing of rising zero crossings (interpolated), and peak level from the RMS.
void measureSine(const std::vector<float>& s, double rate, double& hz, double& amplitude) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            // Linear interpolation between the two samples: -0.25 followed by 0.75 gives -0.25 /
            // -1 = 0.25, a quarter of a sample after i - 1.
            double t = static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
            // The first crossing only sets the start, so crossings counts whole periods between
            // first and last. The input needs at least two rising crossings, otherwise the
            // division below has no span.
            if (first < 0) first = t;
            else ++crossings;
            last = t;
        }
    }
    hz = crossings * rate / (last - first);
    double sum = 0;
    for (float v : s) sum += static_cast<double>(v) * v;
    // A sine's mean square is half its squared peak: peak 0.5 gives 0.125, and sqrt(2 * 0.125) is
    // 0.5 again.
    amplitude = std::sqrt(2 * sum / static_cast<double>(s.size()));
}

}  // namespace

TEST(PCMResampler, FilterLengthAndStepFollowTheRatio) {
    struct Case {
        double in, out;
        int64_t taps;
        uint64_t step;
    };
    // The step is input frames per output frame in 32.32 fixed point, rounded to nearest: 1.01 *
    // 2^32 = 4337916968.96 becomes 4337916969. Taps grow with the ratio when the input is faster,
    // 64 * 1.01 = 64.64 going up to the even 66, and stay at 64 when it is slower.
    for (Case c : {Case{48000, 48000, 64, 1ull << 32}, {48480, 48000, 66, 4337916969ull}, {96000, 48000, 128, 2ull << 32},
                   {22050, 48000, 64, 1973000602ull}}) {
        PCMResampler rs(c.in, c.out, 1024);
        EXPECT_EQ(rs.taps(), c.taps) << c.in;
        EXPECT_EQ(rs.step(), c.step) << c.in;
        EXPECT_EQ(rs.capacity(), 1024 + 2 * c.taps);
    }
}

TEST(PCMResampler, FirstOutputAfterHalfTheFilterAndConstantLevel) {
    PCMResampler rs(48000, 48000, 1024);
    AudioAccumulator acc(4096);
    // With 64 taps the queue starts with 31 silent frames, so 32 pushes make 63, one short of a
    // full filter. The 33rd push completes it and yields one stereo frame, hence two samples.
    for (int i = 0; i < 32; ++i) rs.push(0.5f, 0.5f);
    EXPECT_TRUE(drainAll(rs, acc).empty());
    rs.push(0.5f, 0.5f);
    EXPECT_EQ(drainAll(rs, acc).size(), 2u);
    for (int i = 0; i < 200; ++i) rs.push(0.5f, 0.5f);
    auto out = drainAll(rs, acc);
    EXPECT_EQ(out[out.size() - 2], 16383);
    EXPECT_EQ(out.back(), 16383);
    // After compaction the next output sits half - 1 samples into the queue.
    EXPECT_EQ(rs.position() >> 32, static_cast<uint64_t>(rs.taps() / 2 - 1));
}

TEST(PCMResampler, OverfullQueueKeepsTheEarliestFrames) {
    PCMResampler rs(48000, 48000, 100);
    // Capacity is 100 + 2 * 64 = 228 and 31 silent frames are already queued, leaving room for
    // 197. The 50 frames beyond that are negative, so they would show in the output if they
    // displaced earlier ones.
    const int64_t room = rs.capacity() - rs.queuedFrames();
    std::vector<int16_t> frames(static_cast<size_t>(2 * (room + 50)));
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>(i / 2 < static_cast<size_t>(room) ? 16384 : -16384);
    rs.push(frames.data(), room + 50);
    EXPECT_EQ(rs.queuedFrames(), rs.capacity());
    rs.push(1.0f, 1.0f);  // dropped as well
    AudioAccumulator acc(4096);
    for (int16_t v : drainAll(rs, acc)) EXPECT_GE(v, 0);  // only the first (positive) frames made it
}

TEST(PCMResampler, SineKeepsFrequencyAndLevel) {
    struct Case {
        double in, hz;
    };
    for (Case c : {Case{44100, 1000}, {22050, 3000}, {62500, 440}, {37286, 10000}}) {
        auto out = resampleSine(c.in, 48000, c.hz, 0.5, 1 << 15);
        double hz = 0, amplitude = 0;
        measureSine(out, 48000, hz, amplitude);
        EXPECT_NEAR(hz, c.hz, c.hz * 1e-4) << c.in;         // within 0.01 %
        EXPECT_NEAR(amplitude, 0.5, 0.5 * 0.005) << c.in;   // within 0.5 %
        // Nothing but the tone: every other line at least 70 dB down (from 15 Hz up;
        // the lowest bins only see the window's edge).
        auto db = test::spectrumDb(out);
        const double bin = 48000.0 / static_cast<double>(out.size());
        double worst = -300;
        for (size_t i = 10; i < db.size(); ++i)
            if (std::fabs(static_cast<double>(i) * bin - c.hz) > 8 * bin) worst = std::max(worst, db[i]);
        EXPECT_LT(worst, -70) << c.in;
    }
}

TEST(PCMResampler, ToneAboveTheOutputBandIsRemoved) {
    // 30 kHz at 62.5 kHz cannot be represented at 48 kHz; it must not fold back to 18 kHz.
    auto out = resampleSine(62500, 48000, 30000, 0.5, 1 << 14);
    double sum = 0;
    for (float v : out) sum += static_cast<double>(v) * v;
    double level = std::sqrt(2 * sum / static_cast<double>(out.size()));
    // RMS catches leftovers at any frequency, not just at the 18 kHz image. The tiny addend keeps
    // the logarithm finite if the output is entirely silent.
    EXPECT_LT(20 * std::log10(level / 0.5 + 1e-12), -60);
}

TEST(PCMResampler, ClearRestoresTheNewState) {
    PCMResampler used(44100, 48000, 2048), fresh(44100, 48000, 2048);
    AudioAccumulator acc(1 << 16);
    for (int i = 0; i < 1500; ++i) used.push(std::sin(i * 0.1f), 0.25f);
    drainAll(used, acc);
    used.clear();
    for (PCMResampler* rs : {&used, &fresh})
        for (int i = 0; i < 1000; ++i) rs->push(std::cos(i * 0.05f), -0.5f);
    // The comparison is exact, so samples or a fractional position surviving clear() would show
    // up. Each call empties acc, so it makes no difference which argument is evaluated first.
    EXPECT_EQ(drainAll(used, acc), drainAll(fresh, acc));
}

TEST(PCMResampler, StateRoundTripsMidStream) {
    // One output advances the position by 2/3 of an input frame, so mid-stream it can stand
    // between frames. The fraction must be saved along with the queued samples for both to
    // continue identically.
    PCMResampler a(32000, 48000, 2048), b(32000, 48000, 2048);
    AudioAccumulator acc(1 << 16);
    for (int i = 0; i < 777; ++i) a.push(std::sin(i * 0.2f), std::cos(i * 0.3f));
    drainAll(a, acc);
    StateWriter w;
    a.save(w);
    StateReader r(w.data);
    b.load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
    for (PCMResampler* rs : {&a, &b})
        for (int i = 0; i < 500; ++i) rs->push(0.1f * static_cast<float>(i % 7), -0.2f);
    EXPECT_EQ(drainAll(a, acc), drainAll(b, acc));
}

TEST(PCMResampler, LoadRefusesRecordsThatDoNotFit) {
    PCMResampler probe(48000, 48000, 100);
    const int64_t half = probe.taps() / 2;
    struct Case {
        const char* what;
        int64_t count;
        uint64_t whole;
        int64_t present;
    };
    // With half = 32, each row breaks one rule: the lowest accepted whole position is 31, so 30 is
    // refused, and 41 lies past a queue of 40.
    const Case cases[] = {
        {"count beyond capacity", probe.capacity() + 1, static_cast<uint64_t>(half), probe.capacity() + 1},
        {"negative count", -1, static_cast<uint64_t>(half), 0},
        {"position beyond the queue", 40, 41, 40},
        {"position before the filter's history", 40, static_cast<uint64_t>(half - 2), 40},
        {"samples cut short", 40, static_cast<uint64_t>(half), 39},
    };
    for (const Case& c : cases) {
        PCMResampler rs(48000, 48000, 100);
        for (int i = 0; i < 10; ++i) rs.push(0.5f, 0.5f);
        StateWriter w(1 << 12);
        w.integer(c.count);
        w.u64(c.whole << 32);
        std::vector<float> samples(static_cast<size_t>(2 * c.present), 0.25f);
        w.raw(samples.data(), samples.size() * sizeof(float));
        StateReader r(w.data);
        rs.load(r);
        EXPECT_TRUE(r.failed()) << c.what;
        // The queue holds 31 + 10 = 41 frames at position 31. No record has that count or
        // position, so a partly applied load would be noticed.
        EXPECT_EQ(rs.queuedFrames(), half - 1 + 10) << c.what;  // unchanged
        EXPECT_EQ(rs.position() >> 32, static_cast<uint64_t>(half - 1)) << c.what;
    }
}
