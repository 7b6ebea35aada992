#include "emukit/BlipBuffer.hpp"

#include "emukit/testing/Spectrum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantile;

namespace {

constexpr double nesClock = 1789772.5;

std::vector<float> readAll(BlipBuffer& blip) {
    std::vector<float> out(static_cast<size_t>(blip.samplesAvailable()));
    EXPECT_EQ(blip.read(out.data(), static_cast<int64_t>(out.size())), static_cast<int64_t>(out.size()));
    return out;
}

// A square wave of the given half period in clocks, synthesised frame by frame.
std::vector<float> squareWave(BlipBuffer& blip, int64_t halfPeriod, int64_t frameClocks, size_t samples) {
    std::vector<float> out;
    int64_t next = 0;  // clock of the next edge, relative to the frame start
    float level = -0.5f;
    while (out.size() < samples) {
        for (; next < frameClocks; next += halfPeriod) {
            blip.addDelta(next, level > 0 ? -1.0f : 1.0f);
            level = -level;
        }
        next -= frameClocks;
        blip.endFrame(frameClocks);
        auto frame = readAll(blip);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    out.resize(samples);
    return out;
}

// The strongest spectral line that is not within a few bins of one of the square
// wave's own odd harmonics below `top` Hz: anything there is aliasing.
double worstAliasDb(const std::vector<float>& samples, double rate, double fundamental, double top) {
    auto db = test::spectrumDb(samples);
    const double binHz = rate / static_cast<double>(samples.size());
    double worst = -300;
    for (size_t i = 8; i < db.size(); ++i) {
        double f = static_cast<double>(i) * binHz;
        if (f > top) break;
        double k = std::round((f / fundamental - 1) / 2) * 2 + 1;  // nearest odd harmonic
        if (std::fabs(f - k * fundamental) < 8 * binHz) continue;
        worst = std::max(worst, db[i]);
    }
    return worst;
}

}  // namespace

TEST(BlipBuffer, SizesFollowTheRates) {
    BlipBuffer same(48000, 48000, 1000, 0, 0.94);
    EXPECT_EQ(same.timeFactor(), 1ull << 32);

    BlipBuffer nes(nesClock, 48000, 40000, 4, 0.94);
    EXPECT_EQ(nes.frameSamples(), 1074);
    EXPECT_EQ(nes.bufferSize(), 3270);
    EXPECT_EQ(nes.timeFactor(), static_cast<uint64_t>(48000.0 / nesClock * 4294967296.0));
    EXPECT_NEAR(nes.highPassCoefficient(), 0.000523, 0.000001);
}

TEST(BlipBuffer, SingleStepRingsThenSettles) {
    BlipBuffer blip(48000, 48000, 100, 0, 0.94);
    blip.addDelta(0, 2.0f);
    blip.endFrame(32);
    auto out = readAll(blip);
    ASSERT_EQ(out.size(), 32u);
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(out[i], 0.0f, 0.03 * 2) << i;
    EXPECT_NEAR(out[7], 0.97f * 2, 0.05);
    for (int i = 14; i < 32; ++i) EXPECT_FLOAT_EQ(out[i], 2.0f) << i;
    blip.clear();
    float sink;
    EXPECT_EQ(blip.read(&sink, 1), 0);
}

TEST(BlipBuffer, HighPassDecaysAConstantLevel) {
    BlipBuffer blip(48000, 48000, 48000, 10, 0.94);
    blip.addDelta(0, 1.0f);
    blip.endFrame(48000);
    auto out = readAll(blip);
    // Any trimming of a too-long frame would shorten this; 48000 fits.
    ASSERT_EQ(out.size(), 48000u);
    const double c = blip.highPassCoefficient();
    // After the kernel has passed, each sample keeps (1 - c) of the one before.
    EXPECT_NEAR(out[1015] / out[1014], 1 - c, 1e-4);
    EXPECT_NEAR(out[24000], std::pow(1 - c, 24000 - 7), 0.01);
    EXPECT_LT(out.back(), 0.05f);
}

TEST(BlipBuffer, OverlongFrameKeepsTheNewestSamplesAndTheLevel) {
    BlipBuffer blip(48000, 48000, 100, 0, 0.94);
    const int64_t limit = blip.bufferSize() - blip.frameSamples() - 32;
    blip.addDelta(0, 1.0f);
    blip.endFrame(5000);  // far longer than the buffer
    EXPECT_EQ(blip.samplesAvailable(), limit);
    auto out = readAll(blip);
    // The step was among the dropped samples, but the integrator kept it.
    EXPECT_FLOAT_EQ(out.front(), 1.0f);
    EXPECT_FLOAT_EQ(out.back(), 1.0f);
}

// A chip run ahead of the frame adds steps well past its end; they must survive the
// shifts of the frames before them, in a saved record too, and land at their time.
TEST(BlipBuffer, StepsFarPastTheFrameEndSurviveUntilRead) {
    constexpr double clock = 53693175.0;
    const int64_t frame = 262 * 3420;
    BlipBuffer live(clock, 48000, frame + 8192 + 28672 + 512, 0, 0.94);
    BlipBuffer reference(clock, 48000, frame + 8192 + 28672 + 512, 0, 0.94);
    live.addDelta(frame + 20000, 1.0f);
    live.endFrame(frame);
    readAll(live);
    // Through a saved record and into a fresh buffer.
    StateWriter w(1 << 20);
    live.save(w);
    BlipBuffer restored(clock, 48000, frame + 8192 + 28672 + 512, 0, 0.94);
    StateReader r(w.data);
    restored.load(r);
    ASSERT_TRUE(r.ok());
    restored.endFrame(frame);
    auto after = readAll(restored);
    // The reference gets the same step at its place in the second frame.
    reference.endFrame(frame);
    readAll(reference);
    reference.addDelta(20000, 1.0f);
    reference.endFrame(frame);
    auto expected = readAll(reference);
    ASSERT_EQ(after.size(), expected.size());
    for (size_t i = 0; i < after.size(); ++i) ASSERT_NEAR(after[i], expected[i], 1e-5) << i;
    EXPECT_NEAR(after.back(), 1.0f, 1e-5);
}

TEST(BlipBuffer, FractionCarriesIntoTheNextFrame) {
    // Two output samples per three clocks: a 1-clock frame leaves 2/3 of a sample.
    BlipBuffer carried(72000, 48000, 1000, 0, 0.94);
    BlipBuffer direct(72000, 48000, 1000, 0, 0.94);
    carried.endFrame(1);
    EXPECT_EQ(carried.samplesAvailable(), 0);
    carried.addDelta(30, 1.0f);
    carried.endFrame(60);
    direct.addDelta(31, 1.0f);
    direct.endFrame(61);
    auto a = readAll(carried);
    auto b = readAll(direct);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_FLOAT_EQ(a[i], b[i]) << i;
}

TEST(BlipBuffer, PartialReadsContinueWhereTheyStopped) {
    BlipBuffer whole(nesClock, 48000, 30000, 4, 0.94);
    BlipBuffer parts(nesClock, 48000, 30000, 4, 0.94);
    for (BlipBuffer* b : {&whole, &parts}) {
        for (int64_t c = 0; c < 29781; c += 997) b->addDelta(c, (c / 997) % 2 ? -0.3f : 0.3f);
        b->endFrame(29781);
    }
    auto expected = readAll(whole);
    std::vector<float> got(expected.size());
    int64_t done = 0;
    while (int64_t n = parts.read(got.data() + done, 77)) done += n;
    ASSERT_EQ(done, static_cast<int64_t>(expected.size()));
    EXPECT_EQ(got, expected);
}

TEST(BlipBuffer, HostileClockTimesStayInsideTheBuffer) {
    // Under the sanitizer any write past the cells fails the run; the level must still
    // include every step.
    BlipBuffer blip(nesClock, 48000, 30000, 0, 0.94);
    float total = 0;
    for (int64_t clock : {int64_t{-1}, std::numeric_limits<int64_t>::min(), int64_t{30000}, int64_t{10000000},
                          std::numeric_limits<int64_t>::max()}) {
        blip.addDelta(clock, 0.25f);
        total += 0.25f;
    }
    blip.endFrame(std::numeric_limits<int64_t>::max());
    blip.endFrame(-5);
    auto out = readAll(blip);
    ASSERT_FALSE(out.empty());
    EXPECT_FLOAT_EQ(out.back(), total);
}

TEST(BlipBuffer, SquareWaveHasNoAliasing) {
    // An NES-rate square wave of about 1450 Hz whose harmonics run far past Nyquist.
    BlipBuffer blip(nesClock, 48000, 29781, 0, 0.94);
    auto samples = squareWave(blip, 617, 29781, 1 << 16);
    const double f0 = nesClock / (2 * 617);
    // Measured: every line that is not a harmonic stays near -65 dB up to 20 kHz (the
    // floor set by the 64 kernel phases); point-sampling the same wave puts aliases
    // at -27 dB.
    EXPECT_LT(worstAliasDb(samples, 48000, f0, 20000), -60);

    std::vector<float> naive(samples.size());
    for (size_t i = 0; i < naive.size(); ++i) {
        double clock = static_cast<double>(i) * nesClock / 48000;
        naive[i] = std::fmod(clock, 1234.0) < 617 ? 0.5f : -0.5f;
    }
    EXPECT_GT(worstAliasDb(naive, 48000, f0, 20000), -40);
}

TEST(BlipBuffer, StateRoundTripsMidStream) {
    BlipBuffer a(nesClock, 48000, 30000, 4, 0.94);
    BlipBuffer b(nesClock, 48000, 30000, 4, 0.94);
    a.addDelta(100, 1.0f);
    a.addDelta(29000, -0.5f);
    a.endFrame(29500);  // leaves a fraction in the offset and a kernel tail
    std::vector<float> head(300);
    a.read(head.data(), 300);
    StateWriter w;
    a.save(w);
    StateReader r(w.data);
    b.load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
    for (BlipBuffer* x : {&a, &b}) {
        x->addDelta(5, 0.25f);
        x->endFrame(29781);
    }
    EXPECT_EQ(readAll(a), readAll(b));
}

// A record loaded over a buffer holding more cells than it leaves the buffer as a fresh
// one that took it (the cells past the record's are cleared); a reader that skips raw
// blocks gives the cells as zeros.
TEST(BlipBuffer, LoadOverAUsedBufferMatchesAFreshOne) {
    BlipBuffer a(nesClock, 48000, 30000, 4, 0.94);
    a.addDelta(100, 1.0f);
    a.endFrame(2000);
    StateWriter w;
    a.save(w);
    BlipBuffer fresh(nesClock, 48000, 30000, 4, 0.94), used(nesClock, 48000, 30000, 4, 0.94);
    for (int64_t c = 0; c < 29000; c += 700) used.addDelta(c, (c / 700) % 2 ? 0.75f : -0.5f);
    used.endFrame(29500);
    for (BlipBuffer* x : {&fresh, &used}) {
        StateReader r(w.data);
        x->load(r);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.remaining(), 0);
    }
    for (BlipBuffer* x : {&a, &fresh, &used}) {
        x->addDelta(5, 0.25f);
        x->endFrame(29781);
    }
    const auto expected = readAll(a);
    EXPECT_EQ(readAll(fresh), expected);
    EXPECT_EQ(readAll(used), expected);

    // Skipped cells load as zeros: the same as a record whose cells are all zero.
    StateWriter zeros;
    {
        StateReader r(w.data);
        zeros.u64(r.u64());
        zeros.integer(r.integer());
        zeros.f32(r.f32());
        zeros.f32(r.f32());
        const int64_t cells = r.integer();
        zeros.integer(cells);
        const std::vector<float> none(static_cast<size_t>(cells), 0.0f);
        zeros.raw(none.data(), none.size() * sizeof(float));
    }
    BlipBuffer skipped(nesClock, 48000, 30000, 4, 0.94), zeroed(nesClock, 48000, 30000, 4, 0.94);
    for (BlipBuffer* x : {&skipped, &zeroed}) {
        x->addDelta(0, 1.0f);
        x->endFrame(29000);
    }
    StateReader rs(w.data), rz(zeros.data);
    rs.skipRawBlocks();
    skipped.load(rs);
    zeroed.load(rz);
    ASSERT_TRUE(rs.ok() && rz.ok());
    EXPECT_EQ(rs.remaining(), 0);
    for (BlipBuffer* x : {&skipped, &zeroed}) {
        x->addDelta(5, 0.25f);
        x->endFrame(29781);
    }
    EXPECT_EQ(readAll(skipped), readAll(zeroed));
}

TEST(BlipBuffer, LoadRefusesRecordsThatDoNotFit) {
    BlipBuffer probe(nesClock, 48000, 30000, 4, 0.94);
    const int64_t size = probe.bufferSize();
    const int64_t maxAvailable = size - probe.frameSamples() - BlipBuffer::kernelTaps;
    struct Case {
        const char* what;
        uint64_t offset;
        int64_t available;
        float integrator;
        int64_t cells;
        int64_t cellsPresent;
        float cellValue = 0.5f;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"offset with a whole part", 1ull << 32, 10, 0, 27, 27},
        {"negative available", 0, -1, 0, 16, 16},
        {"available beyond its cells", 0, 30, 0, 20, 20},
        {"cells beyond the buffer", 0, 10, 0, size + 1, size + 1},
        {"negative cells", 0, 0, 0, -1, 0},
        {"available leaves no room for a frame", 0, maxAvailable + 1, 0, maxAvailable + 18, maxAvailable + 18},
        {"fewer cells than the waiting samples need", 0, 10, 0, 26, 26},
        {"non-finite level", 0, 10, nan, 27, 27},
        {"level beyond any chip's", 0, 10, 3e38f, 27, 27},
        {"cells that sum to infinity", 0, 10, 0, 27, 27, 3e38f},
        {"cells each in range whose running sum passes the limit", 0, 10, 0, 27, 27, 1e8f},
        {"a level in range that the cells carry past the limit", 0, 10, 9.9e8f, 27, 27, 1e6f},
        {"cells cut short", 0, 10, 0, 27, 26},
    };
    for (const Case& c : cases) {
        BlipBuffer blip(nesClock, 48000, 30000, 4, 0.94);
        blip.addDelta(0, 1.0f);
        blip.endFrame(1000);
        StateWriter w(1 << 16);
        w.u64(c.offset);
        w.integer(c.available);
        w.f32(c.integrator);
        w.f32(0);
        w.integer(c.cells);
        std::vector<float> cells(static_cast<size_t>(c.cellsPresent), c.cellValue);
        w.raw(cells.data(), cells.size() * sizeof(float));
        StateReader r(w.data);
        blip.load(r);
        EXPECT_TRUE(r.failed()) << c.what;
        EXPECT_EQ(blip.samplesAvailable(), 26) << c.what;  // unchanged
    }
    // The largest record the buffer itself can produce is taken.
    BlipBuffer blip(nesClock, 48000, 30000, 4, 0.94);
    StateWriter w(1 << 16);
    w.u64(0xFFFFFFFFull);
    w.integer(maxAvailable);
    w.f32(0);
    w.f32(0);
    w.integer(maxAvailable + 17);
    std::vector<float> cells(static_cast<size_t>(maxAvailable + 17), 0.0f);
    w.raw(cells.data(), cells.size() * sizeof(float));
    StateReader r(w.data);
    blip.load(r);
    EXPECT_TRUE(r.ok());
    blip.addDelta(30000, 1.0f);
    blip.endFrame(30000);
    EXPECT_LE(blip.samplesAvailable(), size - blip.frameSamples() - 32);
}

// Steps at successive clocks through timeOf / addDeltaAt / noteDeltaAt sum exactly as
// addDelta's do, and runs reaching where addDelta would clamp are not offered.
TEST(BlipBuffer, UnclampedRunsMatchAddDelta) {
    BlipBuffer a(nesClock, 48000, 30000, 4, 0.94), b(nesClock, 48000, 30000, 4, 0.94);
    for (BlipBuffer* x : {&a, &b}) {
        x->addDelta(7, 0.5f);
        x->endFrame(29781);  // a fraction left in the offset
        std::vector<float> head(100);
        x->read(head.data(), 100);
    }
    const int64_t first = 1234, n = 20000;
    ASSERT_TRUE(b.fitsUnclamped(first, n));
    uint64_t t = b.timeOf(first), last = 0;
    for (int64_t i = 0; i < n; ++i, t += b.timeStep()) {
        if (i % 7 == 3) continue;
        const float d = static_cast<float>((i * 37) % 101 - 50) * 0.001f;
        a.addDelta(first + i, d);
        b.addDeltaAt(t, d);
        last = t;
    }
    b.noteDeltaAt(last);
    StateWriter wa, wb;
    a.save(wa);
    b.save(wb);
    EXPECT_EQ(wa.data, wb.data);
    for (BlipBuffer* x : {&a, &b}) x->endFrame(29781);
    EXPECT_EQ(readAll(a), readAll(b));

    EXPECT_FALSE(a.fitsUnclamped(-1, 10));
    EXPECT_FALSE(a.fitsUnclamped(0, 0));
    EXPECT_FALSE(a.fitsUnclamped(0, int64_t{1} << 40));
}
