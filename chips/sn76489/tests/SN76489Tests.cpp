/*
 * The tests drive a chip through register writes stamped with clocks, close frames and judge the
 * result from samples, register reads, the noise shift register or saved bytes. A rig holds the
 * variant and timing that the helpers need to build a chip and turn frames into clocks. Clocks
 * count from the start of the current frame, so a test writes first, ends the frame and then reads
 * until no samples are left. The noise tests step a small bitwise model beside the chip, while the
 * state tests compare whole saves and hashes of the output.
 */
#include "chips/sn76489/SN76489.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/testing/Spectrum.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

using vantile::StateReader;
using vantile::StateWriter;
using vantile::chips::SN76489;
using Variant = SN76489::Variant;

constexpr int64_t sampleRate = 48000;

// One tick takes clocksPerTick clocks. The first two rigs tick at the same rate, since 3579545 /
// 16 and 53693175 / 240 both give about 223722 ticks per second; the third gives 250000.
struct Rig {
    Variant variant;
    double clock;
    int64_t clocksPerTick;
};

const Rig ti{Variant::texasInstruments, 3579545, 16};
const Rig sega{Variant::sega, 53693175, 240};
const Rig sn76489a{Variant::sn76489a, 2000000, 8};

// The fraction is dropped: 3579545 / 60 gives 59659 clocks, so 60 frames run a few clocks short of
// one second.
int64_t frameClocks(const Rig& s) { return static_cast<int64_t>(s.clock / 60); }

std::unique_ptr<SN76489> makeChip(const Rig& s, bool stereo = false) {
    return std::make_unique<SN76489>(s.variant, s.clock, s.clocksPerTick, stereo, frameClocks(s) + 1000, sampleRate);
}

// Silences all four channels (attenuation 15).
void silence(SN76489& chip, int64_t clock = 0) {
    // The four bytes are 0x9F, 0xBF, 0xDF and 0xFF: bit 7 latches, bits 5-6 pick the channel and
    // bit 4 picks its attenuator.
    for (int ch = 0; ch < 4; ++ch) chip.write(static_cast<uint8_t>(0x90 | ch << 5 | 15), clock);
}

// The ten-bit period goes out in two bytes, and the second has no channel of its own, so it must
// directly follow its latch byte. Channel 1 with period 300 (0x12C) and attenuation 0 sends 0xAC,
// 0x12 and 0xB0. Attenuation isn't masked, so a value above 15 would spill into the register bits.
void setTone(SN76489& chip, int ch, int period, int attenuation, int64_t clock = 0) {
    chip.write(static_cast<uint8_t>(0x80 | ch << 5 | (period & 15)), clock);
    chip.write(static_cast<uint8_t>((period >> 4) & 0x3F), clock);
    chip.write(static_cast<uint8_t>(0x90 | ch << 5 | attenuation), clock);
}

// Renders whole frames; `perFrame` may write at clocks within the frame.
std::vector<float> render(SN76489& chip, const Rig& s, int frames,
                          const std::function<void(SN76489&, int)>& perFrame = nullptr) {
    std::vector<float> out;
    std::vector<float> block(4096);
    for (int f = 0; f < frames; ++f) {
        // The callback runs before the frame is closed, so its writes land inside the frame that
        // endFrame then finishes.
        if (perFrame) perFrame(chip, f);
        chip.endFrame(frameClocks(s));
        // One read returns at most a block, so reading goes on until it gives 0; samples left
        // behind would turn up in the next frame's output.
        int64_t n;
        while ((n = chip.read(block.data(), static_cast<int64_t>(block.size()))) > 0)
            out.insert(out.end(), block.begin(), block.begin() + n);
    }
    return out;
}

// The skip must not exceed the number of samples, as the start iterator would then pass the end.
std::vector<float> tail(const std::vector<float>& v, size_t skip) { return {v.begin() + static_cast<long>(skip), v.end()}; }

// The mean is taken out first, so a steady offset counts as silence and only movement adds to the
// level. The input must not be empty, because both divisions use its size.
double rms(const std::vector<float>& v) {
    double mean = 0, sum = 0;
    for (float x : v) mean += x;
    mean /= static_cast<double>(v.size());
    for (float x : v) sum += (x - mean) * (x - mean);
    return std::sqrt(sum / static_cast<double>(v.size()));
}

TEST(SN76489Tone, FrequencyPerVariantAndPeriod) {
    struct Case {
        Rig setup;
        int period;
    };
    const Case cases[] = {
        {ti, 0}, {ti, 5}, {ti, 57}, {ti, 254}, {ti, 1023},
        {sega, 5}, {sega, 100}, {sega, 1023},
        {sn76489a, 0}, {sn76489a, 7}, {sn76489a, 300},
    };
    for (const auto& c : cases) {
        auto chip = makeChip(c.setup);
        silence(*chip);
        setTone(*chip, 1, c.period, 0);
        // Period 0 counts as 1024 on the two variants that use it here. Sega has no such case in
        // this list, as it counts 0 as 1.
        int64_t p = c.period == 0 ? 1024 : c.period;
        // At or below this limit the chip holds a flat level, and there would be no crossings to
        // count.
        ASSERT_LT(chip->ultrasonicPeriod(), p);
        // 78 frames are 1.3 seconds. Dropping the first quarter second removes the start-up
        // transient and leaves just over a second to measure.
        auto samples = tail(render(*chip, c.setup, 78), sampleRate / 4);
        // The output flips once per period, so a full wave takes two. For the first rig and period
        // 254 this is 3579545 / (2 × 16 × 254), about 440.4 Hz.
        double expected = c.setup.clock / (2.0 * static_cast<double>(c.setup.clocksPerTick * p));
        double measured = vantile::test::risingCrossingFrequency(samples, sampleRate);
        EXPECT_NEAR(measured / expected, 1.0, 0.001) << "variant " << int(c.setup.variant) << " period " << c.period;
    }
}

TEST(SN76489Tone, PeriodsAtOrBelowTheUltrasonicLimitSitAtHalfLevelWithoutSteps) {
    struct Case {
        Rig setup;
        int period;
    };
    // Sega counts period 0 as 1, which lies below the limit.
    const Case cases[] = {{ti, 1}, {ti, 4}, {sega, 0}, {sega, 4}, {sn76489a, 5}};
    for (const auto& c : cases) {
        auto chip = makeChip(c.setup);
        silence(*chip);
        // An empty frame is played and thrown away first, so that nothing left from power-up and
        // muting can be taken for the peak of the tone.
        chip->endFrame(frameClocks(c.setup));
        std::vector<float> drop(8192);
        while (chip->read(drop.data(), 8192) > 0) {
        }
        int64_t p = c.period == 0 ? 1 : c.period;
        ASSERT_GE(chip->ultrasonicPeriod(), p);
        setTone(*chip, 0, c.period, 0);
        auto samples = render(*chip, c.setup, 30);
        // One step up to half level, then only the slow high-pass decay.
        float peak = 0;
        size_t at = 0;
        // The strict comparison keeps the first sample that reaches the peak, which marks the end
        // of the step.
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i] > peak) peak = samples[i], at = i;
        EXPECT_NEAR(peak, chip->volumeLevel(0) * 0.5f, chip->volumeLevel(0) * 0.02f) << int(c.setup.variant);
        // The first 20 samples after the peak are left out to let the step settle. From there on
        // neighbours may differ only by the slow decay, so a tone that still toggled would fail
        // here.
        for (size_t i = at + 20; i + 1 < samples.size(); ++i)
            ASSERT_LT(std::abs(samples[i + 1] - samples[i]), 2e-4f) << "step at sample " << i;
    }
}

// The noise register written from the constants of each variant.
struct NoiseModel {
    int64_t state, topShift, taps, periodicTap;
    void shift(bool white) {
        int64_t fb = white ? (std::popcount(static_cast<uint64_t>(state & taps)) & 1) : ((state >> periodicTap) & 1);
        state = (state >> 1) | (fb << topShift);
    }
};

TEST(SN76489Noise, ShiftRegisterMatchesTheModelAndRepeats) {
    struct Case {
        Rig setup;
        bool white;
        NoiseModel model;
        int period;
    };
    // Each model lists the start state, topShift, taps and periodicTap, followed by the number of
    // shifts after which the sequence repeats.
    const Case cases[] = {
        {ti, true, {0x4000, 14, 0x0003, 0}, 32767},
        {sega, true, {0x8000, 15, 0x0009, 0}, 57337},
        {sn76489a, true, {0x10000, 16, 0x000C, 2}, 32767},
        {ti, false, {0x4000, 14, 0x0003, 0}, 15},
        {sega, false, {0x8000, 15, 0x0009, 0}, 16},
        {sn76489a, false, {0x10000, 16, 0x000C, 2}, 15},
    };
    for (const auto& c : cases) {
        auto chip = makeChip(c.setup);
        silence(*chip);
        chip->write(c.white ? 0xE4 : 0xE0, 0);  // rate 0: one shift every 32 ticks
        NoiseModel model = c.model;
        ASSERT_EQ(chip->shiftRegister(), model.state);
        // A frame of 32 ticks holds exactly one shift, so chip and model can be compared after
        // each single step.
        const int64_t frame = 32 * c.setup.clocksPerTick;
        std::vector<int64_t> seen;
        std::vector<float> drop(64);
        // The search below tries distances under half of this, up to the expected period plus 99,
        // so the right one is always within reach.
        const int shifts = 2 * c.period + 200;
        for (int i = 0; i < shifts; ++i) {
            chip->endFrame(frame);
            while (chip->read(drop.data(), 64) > 0) {
            }
            model.shift(c.white);
            ASSERT_EQ(chip->shiftRegister(), model.state) << "variant " << int(c.setup.variant) << " shift " << i;
            seen.push_back(model.state);
        }
        // The search goes back from the last state, because the start state need not be part of
        // the cycle. Periodic noise from 0x10000 with tap 2 reaches 0x0004 after 14 shifts and
        // then 0x10002, and from there it repeats every 15 shifts without meeting 0x10000 again.
        // One equal state is enough, as each state alone decides the next.
        int found = 0;
        for (int p = 1; p < shifts / 2 && !found; ++p)
            if (seen.back() == seen[seen.size() - 1 - static_cast<size_t>(p)]) found = p;
        EXPECT_EQ(found, c.period) << "variant " << int(c.setup.variant) << (c.white ? " white" : " periodic");
    }
}

TEST(SN76489Noise, WritingTheNoiseRegisterRestartsTheShiftRegister) {
    auto chip = makeChip(ti);
    chip->write(0xE4, 0);
    // This is 6250 ticks or about 195 shifts, far fewer than the 32767 after which the register
    // would be back at its start value by itself.
    chip->run(100000);
    EXPECT_NE(chip->shiftRegister(), 0x4000);
    chip->write(0xE4, 100000);  // same value by latch
    EXPECT_EQ(chip->shiftRegister(), 0x4000);
    chip->run(200000);
    chip->write(0x04, 200000);  // data byte to the latched noise channel
    EXPECT_EQ(chip->shiftRegister(), 0x4000);
    EXPECT_EQ(chip->registers().noise, 4);
}

// A latch byte replaces only the low four period bits and a data byte the upper six, so 0x8A and
// 0x3F make 0x3FA. For an attenuator the data byte replaces the whole value, which turns 5 into 7.
// In 0xE6, bit 2 selects white noise and the low two bits rate 2.
TEST(SN76489Registers, LatchAndDataBytes) {
    auto chip = makeChip(ti);
    chip->write(0x8A, 0);  // channel 0 period low 0xA
    chip->write(0x3F, 0);  // data: period high 6 bits
    chip->write(0xB5, 0);  // channel 1 attenuation 5
    chip->write(0x07, 0);  // data goes to the latched attenuator
    chip->write(0xC3, 0);  // channel 2 period low 3
    chip->write(0xE6, 0);  // noise periodic... white rate 2
    auto r = chip->registers();
    EXPECT_EQ(r.periods[0], 0x3FA);
    EXPECT_EQ(r.volumes[1], 7);
    EXPECT_EQ(r.periods[2], 3);
    EXPECT_EQ(r.noise, 6);
    EXPECT_EQ(r.volumes[0], 0);  // Texas Instruments parts power up loud
    auto segaChip = makeChip(sega);
    EXPECT_EQ(segaChip->registers().volumes[0], 15);
}

TEST(SN76489Noise, RateThreeFollowsToneChannelTwo) {
    // With rate 3 the register shifts every 2 × period ticks of channel 2.
    auto chip = makeChip(ti);
    silence(*chip);
    setTone(*chip, 2, 8, 15);
    chip->write(0xE7, 0);
    // The extra clock carries the run just past tick 160, so that the tenth shift is included.
    chip->run(ti.clocksPerTick * 16 * 10 + 1);
    // The pending reset count of 16 expires on tick 16, then every 8 ticks; the
    // register shifts on every second expiry: ticks 16, 32, ... 160.
    NoiseModel model{0x4000, 14, 3, 0};
    for (int i = 0; i < 10; ++i) model.shift(true);
    EXPECT_EQ(chip->shiftRegister(), model.state);
    setTone(*chip, 2, 20, 15, ti.clocksPerTick * 161);
    // At period 20 a shift comes every 40 ticks. The run allows 8 ticks for the count still
    // pending from period 8, then 160 ticks for four shifts.
    chip->run(ti.clocksPerTick * (161 + 8 + 40 * 4));
    for (int i = 0; i < 4; ++i) model.shift(true);
    EXPECT_EQ(chip->shiftRegister(), model.state);
}

// Attenuations must go up one by one, since each level is compared with the one before: 10 to the
// power -0.1 is about 0.794, or 2 dB less. Attenuation 15 leaves this scale and has to be silent.
TEST(SN76489Levels, TwoDecibelStepsAndSilenceAt15) {
    double previous = 0;
    for (int v = 0; v <= 15; ++v) {
        auto chip = makeChip(ti);
        silence(*chip);
        setTone(*chip, 0, 64, v);
        double level = rms(tail(render(*chip, ti, 30), sampleRate / 4));
        if (v == 15) {
            EXPECT_LT(level, 1e-6);
        } else if (v > 0) {
            EXPECT_NEAR(level / previous, std::pow(10.0, -0.1), 0.005) << "attenuation " << v;
        } else {
            EXPECT_NEAR(level, 0.4 / 2, 0.01);  // a square of ±amplitude/2 around its mean
        }
        previous = level;
    }
}

TEST(SN76489Stereo, MaskRoutesChannelsAndMonoReadAverages) {
    struct Case {
        uint8_t mask;
        bool left, right;
    };
    // The high four bits route channels to the left and the low four to the right. 0xEE opens both
    // sides for channels 1 to 3 only; these are muted, so both sides stay silent.
    const Case cases[] = {{0x10, true, false}, {0x01, false, true}, {0x11, true, true}, {0x00, false, false},
                          {0xEE, false, false}};
    for (const auto& c : cases) {
        auto chip = makeChip(ti, true);
        // Reading uses samples up, so a twin with the same writes supplies the mono mix of the
        // same signal.
        auto twin = makeChip(ti, true);
        for (auto* ch : {chip.get(), twin.get()}) {
            silence(*ch);
            setTone(*ch, 0, 100, 0);
            ch->writeStereo(c.mask, 10);
        }
        std::vector<float> l, r, mono;
        std::vector<float> bl(4096), br(4096), bm(4096);
        for (int f = 0; f < 20; ++f) {
            chip->endFrame(frameClocks(ti));
            twin->endFrame(frameClocks(ti));
            int64_t n;
            while ((n = chip->read(bl.data(), br.data(), 4096)) > 0) {
                l.insert(l.end(), bl.begin(), bl.begin() + n);
                r.insert(r.end(), br.begin(), br.begin() + n);
            }
            while ((n = twin->read(bm.data(), 4096)) > 0) mono.insert(mono.end(), bm.begin(), bm.begin() + n);
        }
        ASSERT_EQ(mono.size(), l.size());
        EXPECT_EQ(rms(l) > 0.01, c.left) << int(c.mask);
        EXPECT_EQ(rms(r) > 0.01, c.right) << int(c.mask);
        for (size_t i = 0; i < l.size(); ++i) ASSERT_NEAR(mono[i], (l[i] + r[i]) * 0.5f, 1e-6f);
    }
    // A mono chip gives the same samples on both sides.
    auto chip = makeChip(ti);
    setTone(*chip, 0, 100, 0);
    chip->endFrame(frameClocks(ti));
    std::vector<float> l(2000), r(2000);
    int64_t n = chip->read(l.data(), r.data(), 2000);
    // A frame is about 800 samples, so 700 leaves room for some that are still held back.
    ASSERT_GT(n, 700);
    for (int64_t i = 0; i < n; ++i) ASSERT_EQ(l[i], r[i]);
}

TEST(SN76489Levels, AmplitudeChangesTheOutputAtTheLastClock) {
    auto a = makeChip(ti);
    auto b = makeChip(ti);
    for (auto* c : {a.get(), b.get()}) {
        silence(*c);
        setTone(*c, 0, 2, 0);  // ultrasonic: a steady half level
    }
    b->run(30000);
    b->setAmplitude(0.8f);
    auto sa = render(*a, ti, 1);
    auto sb = render(*b, ti, 1);
    // 30000 × 48000 / 3579545 gives sample 402. The checks stay 20 samples away on either side,
    // because the step is spread over several samples.
    size_t at = 30000 * sampleRate / 3579545;
    EXPECT_NEAR(sa[at - 20], sb[at - 20], 1e-5);
    EXPECT_NEAR(sb[at + 20] - sa[at + 20], 0.2f, 0.01f);  // half of the added 0.4
}

// A busy script of writes for the determinism checks.
void script(SN76489& chip, int frame) {
    int64_t fc = frameClocks(ti);
    for (int k = 0; k < 6; ++k) {
        // Clocks depend only on frame and k, so a replay gives the same writes. The added 0 to 499
        // clocks are less than the 9943 between two steps, which keeps the six in rising order and
        // inside the frame.
        int64_t clock = fc * k / 6 + (frame * 37 + k * 11) % 500;
        int ch = (frame + k) % 4;
        if (ch < 3) setTone(chip, ch, (frame * 53 + k * 97) % 1024, (frame + k) % 16, clock);
        else chip.write(static_cast<uint8_t>(0xE0 | ((frame + k) % 8)), clock);
    }
    // This stamp is earlier than those of the last writes above, so the chip is also given a clock
    // that goes back.
    chip.writeStereo(static_cast<uint8_t>(frame * 29), fc / 2);
}

// The hash covers the bit patterns of the floats, so two runs match only if they agree to the last
// bit.
uint32_t hashOf(const std::vector<float>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 4);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return vantile::Checksums::crc32(bytes);
}

TEST(SN76489State, RoundTripAndDeterminism) {
    for (bool stereo : {false, true}) {
        auto chip = makeChip(ti, stereo);
        render(*chip, ti, 7, script);
        StateWriter a;
        chip->saveState(a);
        auto fresh = makeChip(ti, stereo);
        StateReader reader(a.data);
        fresh->loadState(reader);
        ASSERT_TRUE(reader.ok());
        EXPECT_EQ(reader.remaining(), 0);
        StateWriter again;
        fresh->saveState(again);
        EXPECT_EQ(again.data, a.data);

        // The script goes on at frame 7, where the save was made. The second run below uses the
        // same numbers after loading that save into the chip that has since moved on.
        uint32_t first = hashOf(render(*chip, ti, 300, [](SN76489& c, int f) { script(c, f + 7); }));
        StateReader back(a.data);
        chip->loadState(back);
        ASSERT_TRUE(back.ok());
        uint32_t second = hashOf(render(*chip, ti, 300, [](SN76489& c, int f) { script(c, f + 7); }));
        EXPECT_EQ(first, second);
    }
}

TEST(SN76489State, DamagedStatesAreRefusedAndLeaveTheChipReset) {
    auto chip = makeChip(ti);
    render(*chip, ti, 3, script);
    StateWriter good;
    chip->saveState(good);
    // Offsets of 64-bit fields: tag 4, nine integers, two bytes, then the counters.
    const size_t counters = 4 + 9 * 8 + 2;
    const size_t lfsr = counters + 8 * 8;
    const size_t nextTick = counters + 10 * 8;
    const size_t lastClock = counters + 11 * 8;
    const size_t levels = counters + 12 * 8;
    // Patches a copy, low byte first; a negative value fills all eight bytes through its sign.
    auto patched = [&](size_t at, int64_t value, int width = 8) {
        auto bytes = good.data;
        for (int i = 0; i < width; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Several values lie just past a limit: 1025 follows the longest count of 1024, and 0x8000 is
    // one bit above the 15-bit register. The level -1.7e38 is finite, so a test for NaN or
    // infinity alone would let it through.
    const Case cases[] = {
        {"tag", patched(0, 0x12345678, 4)},
        {"tone counter 0", patched(counters, 0)},
        {"tone counter 1025", patched(counters + 8, 1025)},
        {"noise counter", patched(counters + 24, -3)},
        {"lfsr zero", patched(lfsr, 0)},
        {"lfsr too wide", patched(lfsr, 0x8000)},
        {"nextTick far ahead", patched(nextTick, int64_t(1) << 60)},
        {"nextTick negative", patched(nextTick, -5)},
        {"lastClock", patched(lastClock, int64_t(1) << 40)},
        {"level NaN", patched(levels, 0x7FC00000, 4)},
        {"level -1.7e38", patched(levels, 0xFEFF0001, 4)},
        {"right level 5", patched(levels + 4, 0x40A00000, 4)},
        {"truncated", std::vector<uint8_t>(good.data.begin(), good.data.begin() + 50)},
        {"empty", {}},
    };
    // A new chip that was never written to supplies the bytes expected after each refused load.
    auto reference = makeChip(ti);
    StateWriter resetState;
    reference->saveState(resetState);
    for (const auto& c : cases) {
        StateReader r(c.bytes);
        chip->loadState(r);
        EXPECT_TRUE(r.failed()) << c.what;
        StateWriter now;
        chip->saveState(now);
        EXPECT_EQ(now.data, resetState.data) << c.what;
        // Loading the good state again moves the chip away from reset, so the next case can't pass
        // merely because the chip was already there.
        StateReader ok(good.data);
        chip->loadState(ok);
        ASSERT_TRUE(ok.ok());
    }
}

}  // namespace
