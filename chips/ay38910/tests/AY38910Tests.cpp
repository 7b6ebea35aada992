/*
 * Checks the sound generator against models worked out in the tests: tone frequency, noise
 * sequence, envelope shapes, volumes, ports, timing and saved states. A Rig owns a chip and the
 * buffer it plays into. Register writes reach the chip with clock stamps, steps() advances it by
 * single generator steps, and render() plays whole frames and collects the samples. Some tests
 * read the chip's state after every step, others compare rendered sound or saved bytes. Times
 * count from the start of the frame, so a chip's frame is ended before its buffer's.
 */
#include "chips/ay38910/AY38910.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/testing/Spectrum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using vantile::BlipBuffer;
using vantile::StateReader;
using vantile::StateWriter;
using vantile::chips::AY38910;

constexpr int64_t sampleRate = 48000;

// The chip keeps a reference to the buffer, so audio is declared first: members are destroyed in
// reverse order, and the chip goes before the buffer it refers to.
struct Rig {
    double clock;
    int64_t step;
    int64_t frame;
    std::unique_ptr<BlipBuffer> audio;
    std::unique_ptr<AY38910> chip;

    // The frame is a sixtieth of a second in whole clocks: 3579545 / 60 gives 59659, the fraction
    // dropped.
    Rig(double clockRate = 3579545, int64_t stepLength = 16)
        : clock(clockRate), step(stepLength), frame(static_cast<int64_t>(clockRate / 60)) {
        audio = std::make_unique<BlipBuffer>(clock, sampleRate, frame + 1000, 4, 0.94);
        chip = std::make_unique<AY38910>(step, *audio);
    }
    // The stamp counts from the start of the current frame. Tests that have already stepped the
    // chip pass chip->time(), so the write lands exactly where the chip stands and no step runs
    // before it.
    void write(int reg, int value, int64_t at = 0) {
        chip->selectRegister(static_cast<uint8_t>(reg));
        chip->writeSelected(static_cast<uint8_t>(value), at);
    }
    // The callback runs before the chip's frame ends, so the writes it makes fall inside that
    // frame.
    std::vector<float> render(int frames, const std::function<void(Rig&, int)>& perFrame = nullptr) {
        std::vector<float> out;
        std::vector<float> block(4096);
        for (int f = 0; f < frames; ++f) {
            if (perFrame) perFrame(*this, f);
            // The chip must run to the end of the frame first: its last level steps have to be in
            // the buffer before that frame is closed and read.
            chip->endFrame(frame);
            audio->endFrame(frame);
            int64_t n;
            while ((n = audio->read(block.data(), 4096)) > 0) out.insert(out.end(), block.begin(), block.begin() + n);
        }
        return out;
    }
    // Steps the generators one at a time from the current time.
    void steps(int64_t n) { chip->catchUp(chip->time() + n * step); }
};

// Drops the first samples, where the output is still settling. The vector must hold at least skip
// samples.
std::vector<float> tail(const std::vector<float>& v, size_t skip) { return {v.begin() + static_cast<long>(skip), v.end()}; }

// The mean is taken out first, so a constant offset in the output does not count as loudness. An
// empty vector would divide by zero.
double rms(const std::vector<float>& v) {
    double mean = 0, sum = 0;
    for (float x : v) mean += x;
    mean /= static_cast<double>(v.size());
    for (float x : v) sum += (x - mean) * (x - mean);
    return std::sqrt(sum / static_cast<double>(v.size()));
}

// A tone flips once per period, so a full wave takes two: 3579545 / (2 * 16 * 8) is about 13983
// Hz, while period 4095 gives about 27.3 Hz.
TEST(AY38910Tone, FrequencyIsClockOverTwiceStepLengthTimesPeriod) {
    struct Case {
        double clock;
        int64_t step;
        int period;
    };
    const Case cases[] = {{3579545, 16, 8},   {3579545, 16, 50},   {3579545, 16, 300}, {3579545, 16, 4095},
                          {1500000, 8, 20},   {1500000, 8, 1000},  {2000000, 32, 3}};
    for (const auto& c : cases) {
        Rig rig(c.clock, c.step);
        // A clear mixer bit lets its source through: 0x3E clears bit 0 alone.
        rig.write(7, 0x3E);  // tone A only
        // The 12-bit period is split over two registers, low byte first: 4095 becomes 0xFF and
        // 0x0F.
        rig.write(0, c.period & 0xFF);
        rig.write(1, c.period >> 8);
        rig.write(8, 15);
        // 78 frames are about 1.3 seconds. With the first quarter second dropped, the lowest tone
        // still leaves some 28 waves to measure.
        auto samples = tail(rig.render(78), sampleRate / 4);
        double expected = c.clock / (2.0 * static_cast<double>(c.step * c.period));
        double measured = vantile::test::risingCrossingFrequency(samples, sampleRate);
        EXPECT_NEAR(measured / expected, 1.0, 0.001) << c.clock << " / " << c.step << " period " << c.period;
    }
}

TEST(AY38910Tone, PeriodZeroPlaysAsOne) {
    Rig zero, one;
    for (auto* r : {&zero, &one}) {
        r->write(7, 0x36);  // tone A and noise on
        r->write(8, 15);
        r->write(6, 0);
    }
    one.write(0, 1);
    one.write(6, 1);
    // The samples must match exactly, not nearly: both chips should take the same steps, so any
    // difference in counting shows.
    EXPECT_EQ(zero.render(5), one.render(5));
}

TEST(AY38910Tone, LoweringThePeriodBelowTheRunningCountRestartsAtOnce) {
    Rig rig;
    rig.write(7, 0x3E);
    rig.write(8, 15);
    rig.write(0, 0xE8);
    rig.write(1, 0x03);  // period 1000
    rig.steps(600);
    float before = rig.chip->level();
    // Between these two writes the period is 0x30A, or 778. Both carry the same time, so no step
    // runs with that mixed value.
    rig.write(0, 10, rig.chip->time());
    rig.write(1, 0, rig.chip->time());
    int flips = 0;
    float last = before;
    for (int i = 0; i < 40; ++i) {
        rig.steps(1);
        if (rig.chip->level() != last) ++flips, last = rig.chip->level();
    }
    // The count stands at 600, already past 10, so the tone flips on step 1 and then on steps 11,
    // 21 and 31; the next would be step 41, outside the loop.
    EXPECT_EQ(flips, 4);  // the first at once, then every 10 steps
}

TEST(AY38910Noise, ShiftRegisterMovesEveryTwoPeriodsAndRepeatsAfter131071) {
    for (int period : {0, 1, 3}) {
        Rig rig;
        rig.write(6, period);
        int64_t model = 1;
        int64_t first = rig.chip->noiseShift();
        ASSERT_EQ(first, 1);
        // Period 0 counts as 1, so a shift is due every two steps in both cases.
        int64_t n = period == 0 ? 1 : period;
        int repeat = 0;
        for (int i = 1; i <= 131071 + 5; ++i) {
            rig.steps(2 * n);
            // A 17-bit shift register: bits 0 and 3 are XORed into bit 16 as the rest move down.
            // From 1 the first shift gives 0x10000. It passes through all 2^17 - 1 non-zero values
            // before 1 comes back.
            model = (model >> 1) | (((model ^ (model >> 3)) & 1) << 16);
            ASSERT_EQ(rig.chip->noiseShift(), model) << "shift " << i;
            if (model == first && !repeat) repeat = i;
            // Ending the frame at the chip's own time runs no step and only brings the time back
            // to 0, so the shift count of the loop stays right.
            if (i % 4096 == 0) rig.chip->endFrame(rig.chip->time());
        }
        EXPECT_EQ(repeat, 131071);
    }
}

// The course of the envelope volume for a shape, one entry per envelope level.
int64_t expectedEnvelope(int shape, int64_t j) {
    // seg numbers the 16-level ramps and pos is the place within one. For j = 20 they are 1 and 4:
    // shape 10 is then rising at 4, shape 14 falling at 11.
    int64_t seg = j / 16, pos = j % 16;
    // Shapes 0 to 3 behave as 9 and 4 to 7 as 15: one ramp, then silence. Shapes 11 and 13 stay at
    // 15 after theirs.
    switch (shape) {
    case 0: case 1: case 2: case 3: case 9: return j < 16 ? 15 - j : 0;
    case 4: case 5: case 6: case 7: case 15: return j < 16 ? j : 0;
    case 8: return 15 - pos;
    case 10: return seg % 2 == 0 ? 15 - pos : pos;
    case 11: return j < 16 ? 15 - j : 15;
    case 12: return pos;
    case 13: return j < 16 ? j : 15;
    default: return seg % 2 == 0 ? pos : 15 - pos;  // 14
    }
}

TEST(AY38910Envelope, AllSixteenShapesHoldEachLevelTwiceThePeriod) {
    for (int e : {0, 3, 40}) {
        int64_t held = 2 * (e == 0 ? 1 : e);
        for (int shape = 0; shape < 16; ++shape) {
            Rig rig;
            rig.write(11, e);
            rig.write(12, 0);
            // Stepping first leaves the envelope in mid-count for the longer period, so the check
            // fails unless writing the shape restarts the count as well as the level.
            rig.steps(7);
            rig.write(13, shape, rig.chip->time());
            // Four ramps, enough to see repeating and alternating shapes turn twice and the others
            // hold. The first check comes before any step, as the shape write itself must set the
            // starting level.
            for (int64_t k = 0; k < held * 16 * 4; ++k) {
                ASSERT_EQ(rig.chip->envelopeVolume(), expectedEnvelope(shape, k / held))
                    << "shape " << shape << " period " << e << " step " << k;
                rig.steps(1);
                if (k % 2048 == 2047) rig.chip->endFrame(rig.chip->time());
            }
        }
    }
}

TEST(AY38910Envelope, RewritingTheShapeRestartsIt) {
    Rig rig;
    rig.write(11, 1);
    rig.write(13, 8);
    rig.steps(2 * 5);
    // With period 1 a level lasts two steps, so ten steps fall five levels, from 15 to 10.
    EXPECT_EQ(rig.chip->envelopeVolume(), 10);
    // The value is the same as before: the write itself restarts the envelope, not a change of
    // shape.
    rig.write(13, 8, rig.chip->time());
    EXPECT_EQ(rig.chip->envelopeVolume(), 15);
}

TEST(AY38910Levels, FixedVolumesFollowTheTableAndTheEnvelopeRanges) {
    static constexpr int table[16] = {0,     836,   1212,  1773,  2619,  3875,  5397,  8823,
                                      10392, 16706, 23339, 29292, 36969, 46421, 55195, 65535};
    Rig rig;
    rig.write(7, 0x3F);  // tone and noise off: each channel sounds its volume
    // With the mixer closed to tones and noise the channel is steadily on, so the level can be
    // read right after the write, without stepping.
    for (int v = 0; v < 16; ++v) {
        rig.write(8, v);
        EXPECT_FLOAT_EQ(rig.chip->level(), table[v] / 65535.0f * 0.171f) << v;
    }
    rig.write(8, 15);
    rig.write(9, 15);
    rig.write(10, 15);
    // The three channels add up without scaling, so full volume on all of them is three times the
    // gain of one.
    EXPECT_FLOAT_EQ(rig.chip->level(), 3 * 0.171f);

    // The Intellivision's ranges: bits 4-5 pick e >> 2, e >> 1 or e.
    Rig wide;
    wide.chip->extendedEnvelope = true;
    wide.write(7, 0x3F);
    wide.write(11, 1);
    wide.write(13, 13);  // up to 15 and hold
    // Level 15 is reached after 30 steps. Running 34 goes past the end of the ramp at 32, so the
    // chip must be holding there.
    wide.steps(2 * 16 + 2);
    ASSERT_EQ(wide.chip->envelopeVolume(), 15);
    // With bits 4-5 clear the fixed volume 9 counts; the other settings give 3, 7 and 15 from the
    // envelope.
    const int expected[4] = {9, 15 >> 2, 15 >> 1, 15};
    for (int m = 0; m < 4; ++m) {
        wide.write(8, m << 4 | 9, wide.chip->time());
        EXPECT_FLOAT_EQ(wide.chip->level(), AY38910::levels[expected[m]] * 0.171f) << m;
    }
    // Bit 5 is kept in the extended mode. Without it the same register is cut to 0x1F, as the port
    // test shows.
    EXPECT_EQ(wide.chip->regs()[8], 0x39);

    // Rendered tones scale with the table too.
    double previous = 0;
    for (int v : {15, 14, 12, 9}) {
        Rig r;
        r.write(7, 0x3E);
        r.write(0, 60);
        r.write(8, v);
        // Dividing the loudness by the table entry should leave the same number at every volume,
        // so each is compared with the one before it.
        double level = rms(tail(r.render(20), sampleRate / 4)) / AY38910::levels[static_cast<size_t>(v)];
        if (previous > 0) {
            EXPECT_NEAR(level / previous, 1.0, 0.01) << v;
        }
        previous = level;
    }
}

TEST(AY38910Ports, DirectionBitsChooseInputOrOutput) {
    Rig rig;
    auto& ay = *rig.chip;
    rig.write(14, 0x12);
    rig.write(15, 0x34);
    EXPECT_EQ(ay.peek(14), 0x12);  // no input set yet
    ay.portAInput = 0xAB;
    ay.portBInput = 0xCD;
    EXPECT_EQ(ay.peek(14), 0xAB);
    EXPECT_EQ(ay.peek(15), 0xCD);
    // Mixer bits 6 and 7 set the direction of ports A and B. A set bit makes the port an output,
    // which reads back its own register instead of the outside level.
    rig.write(7, 0x40);
    EXPECT_EQ(ay.peek(14), 0x12);
    EXPECT_EQ(ay.peek(15), 0xCD);
    rig.write(7, 0x80);
    EXPECT_EQ(ay.peek(14), 0xAB);
    EXPECT_EQ(ay.peek(15), 0x34);
    // The registers still hold what was written, whatever the inputs were.
    EXPECT_EQ(ay.portAOutput(), 0x12);
    EXPECT_EQ(ay.portBOutput(), 0x34);
    // Masks, and register numbers past 15.
    rig.write(1, 0xFF);
    rig.write(13, 0xFF);
    EXPECT_EQ(ay.regs()[1], 0x0F);
    EXPECT_EQ(ay.regs()[13], 0x0F);
    // Numbers past 15 have no register: reading gives 0 even after a write.
    ay.selected = 16;
    ay.writeSelected(0x55, 0);
    EXPECT_EQ(ay.readSelected(0), 0);
    ay.selected = 9;
    ay.writeSelected(0xFF, 0);
    EXPECT_EQ(ay.readSelected(0), 0x1F);
}

TEST(AY38910Timing, EndFrameLeavesTimeWithinOneStep) {
    Rig rig;
    // 59659 clocks hold 3728 steps of 16 and leave 11 over, so the time becomes -11. Those clocks
    // count towards the next frame's first step instead of being lost.
    for (int64_t clocks : {59659, 16, 17, 1, 100003}) {
        rig.chip->endFrame(clocks);
        EXPECT_LE(rig.chip->time(), 0);
        EXPECT_GT(rig.chip->time(), -rig.step);
    }
}

// Writes that depend only on the frame number, so a replay can repeat them exactly. Times rise
// within a frame: writes start 7457 clocks apart and shift by under 300. Register numbers stop at
// 13, leaving the ports alone.
void script(Rig& rig, int frame) {
    for (int k = 0; k < 8; ++k) {
        int64_t at = rig.frame * k / 8 + (frame * 31 + k * 7) % 300;
        int reg = (frame * 5 + k * 3) % 14;
        rig.write(reg, (frame * 71 + k * 13) & 0xFF, at);
    }
}

// Hashes the bit patterns of the samples, so equal sums mean identical sound, not merely close
// values.
uint32_t hashOf(const std::vector<float>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 4);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return vantile::Checksums::crc32(bytes);
}

TEST(AY38910State, RoundTripAndDeterminism) {
    Rig rig;
    rig.render(9, script);  // states are taken between frames
    StateWriter a;
    rig.chip->save(a);
    Rig fresh;
    StateReader reader(a.data);
    fresh.chip->load(reader);
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(reader.remaining(), 0);
    StateWriter again;
    fresh.chip->save(again);
    EXPECT_EQ(again.data, a.data);

    // The buffer is the host's: replay from the same point with a fresh one.
    auto play = [&](Rig& r) { return hashOf(r.render(300, [](Rig& x, int f) { script(x, f + 9); })); };
    Rig first, second;
    StateReader r1(a.data), r2(a.data);
    first.chip->load(r1);
    second.chip->load(r2);
    ASSERT_TRUE(r1.ok() && r2.ok());
    // Leaves the second chip in a different state, so the load has to replace all that matters to
    // the sound. The replay then goes on from script frame 9, where the state was taken.
    second.render(40, script);  // something else in between
    StateReader r3(a.data);
    second.chip->load(r3);
    // The state does not cover the buffer, so leftovers of those 40 frames would otherwise colour
    // the replay.
    second.audio->clear();
    EXPECT_EQ(play(first), play(second));
}

TEST(AY38910State, DamagedStatesAreRefusedAndChangeNothing) {
    Rig rig;
    rig.render(3, script);
    StateWriter good;
    rig.chip->save(good);
    // Offsets: 16 register bytes, selected, three (count, flag) pairs.
    const size_t selected = 16, tones = 24, noiseCount = 51, shift = 60, envelopeCount = 68, envelopeStep = 77,
                 attack = 85, time = 96, level = 104;
    // Overwrites one field in a copy of the good state, lowest byte first.
    auto patched = [&](size_t at, int64_t value, int width = 8) {
        auto bytes = good.data;
        for (int i = 0; i < width; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        return bytes;
    };
    // Guards the offsets above: if the saved layout changes in size, the test stops here instead
    // of patching the wrong fields.
    ASSERT_EQ(good.data.size(), level + 4);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Each entry breaks one rule: 0x20000 is a bit above the 17-bit noise register, an attack of 7
    // is neither 0 nor 15, -17 is more than a step of 16 behind, and 0x7F800000 is the bit pattern
    // of infinity. The truncated state ends inside the second tone's count.
    const Case cases[] = {
        {"selected", patched(selected, 256)},
        {"tone count negative", patched(tones, -1)},
        {"noise count", patched(noiseCount, int64_t(1) << 40)},
        {"shift zero", patched(shift, 0)},
        {"shift wide", patched(shift, 0x20000)},
        {"envelope count", patched(envelopeCount, -7)},
        {"envelope step", patched(envelopeStep, 16)},
        {"envelope attack", patched(attack, 7)},
        {"time ahead", patched(time, 1)},
        {"time behind", patched(time, -17)},
        {"level", patched(level, 0x7F800000, 4)},
        {"truncated", std::vector<uint8_t>(good.data.begin(), good.data.begin() + 40)},
    };
    for (const auto& c : cases) {
        Rig target;
        // Two frames instead of three give the target a state of its own, so a partly applied load
        // would show in the comparison.
        target.render(2, script);
        StateWriter before;
        target.chip->save(before);
        StateReader r(c.bytes);
        target.chip->load(r);
        EXPECT_TRUE(r.failed()) << c.what;
        StateWriter after;
        target.chip->save(after);
        EXPECT_EQ(after.data, before.data) << c.what;
    }
}

}  // namespace

// A catch-up over many steps (quiet runs taken in one go) leaves the chip and its sound
// where catching up one step at a time does, silent channels whose tones and noise
// restart on every step among them.
TEST(AY38910Timing, LongCatchUpsMatchSingleSteps) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> writes;
        bool extended;
    };
    const std::vector<Case> cases = {
        {"silent at reset", {}, false},
        {"silent, noise period 0, tones off", {{7, 0x07}}, false},
        {"one channel heard, two silent at period 0", {{0, 40}, {8, 12}, {7, 0x36}}, false},
        {"silent channel beside a heard noise", {{6, 3}, {9, 9}, {7, 0x2F}}, false},
        {"envelope on one channel, the others silent", {{11, 2}, {13, 0x0E}, {10, 0x10}}, false},
        {"extended volume on half the envelope, tones at period 0", {{8, 0x20}, {7, 0x00}}, true},
        {"extended envelope mode, the others silent", {{11, 1}, {13, 0x0A}, {8, 0x20}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig whole, single;
        for (Rig* r : {&whole, &single}) {
            r->chip->extendedEnvelope = c.extended;
            for (auto [reg, value] : c.writes) r->write(reg, value);
        }
        // 3000 steps are 48000 clocks, which stays inside one frame of the buffer.
        const int64_t steps = 3000;
        whole.steps(steps);
        for (int64_t i = 0; i < steps; ++i) single.steps(1);
        StateWriter a, b;
        whole.chip->save(a);
        single.chip->save(b);
        EXPECT_EQ(a.data, b.data);
        auto sound = [](Rig& r) {
            r.audio->endFrame(r.chip->time());
            std::vector<float> out(8192);
            out.resize(static_cast<size_t>(r.audio->read(out.data(), 8192)));
            return out;
        };
        // The saved state shows only where the chips ended; comparing the sound also checks when
        // each level change happened.
        EXPECT_EQ(sound(whole), sound(single));
    }
}
