#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "systems/nes/FDSAudio.hpp"

using namespace vantile;
using namespace vantile::nes;

namespace {

constexpr double kCPUClock = 21477272.727272727 / 12;

struct Voice {
    FDSAudio audio;
    float out = 0;
    Voice() { audio.output = &out; }
    void write(int address, uint8_t v) { audio.write(address, v, true); }
    // A square wave: 32 entries high, 32 low.
    void loadSquare() {
        write(0x4089, 0x80);
        for (int i = 0; i < 64; ++i) write(0x4040 + i, i < 32 ? 63 : 0);
        write(0x4089, 0x00);
    }
    void play(int pitch, int gain = 32) {
        write(0x4080, static_cast<uint8_t>(0x80 | gain));  // envelope off, gain as written
        write(0x4087, 0x80);                                // modulator halted
        write(0x4082, static_cast<uint8_t>(pitch));
        write(0x4083, static_cast<uint8_t>(pitch >> 8));    // wave running
    }
    // Frequency of the output in Hz, from rising crossings of its mean over `seconds`.
    double measure(double seconds) {
        const auto cycles = static_cast<int64_t>(kCPUClock * seconds);
        std::vector<float> samples(static_cast<size_t>(cycles));
        for (auto& s : samples) {
            audio.step();
            s = out;
        }
        double mean = 0;
        for (float s : samples) mean += s;
        mean /= static_cast<double>(samples.size());
        int64_t first = -1, last = -1, rises = 0;
        for (size_t i = 1; i < samples.size(); ++i) {
            if (samples[i - 1] < mean && samples[i] >= mean) {
                if (first < 0) first = static_cast<int64_t>(i);
                else ++rises;
                last = static_cast<int64_t>(i);
            }
        }
        if (rises == 0) return 0;
        return static_cast<double>(rises) * kCPUClock / static_cast<double>(last - first);
    }
};

}  // namespace

TEST(FDSAudio, WavetableToneMeasuresAtItsPitch) {
    // One waveform cycle is 2^24 accumulator steps, advanced by 64 x pitch every 16
    // CPU cycles: f = CPU clock x pitch / 2^22.
    for (int pitch : {0x100, 0x400, 0x9A0}) {
        Voice v;
        v.loadSquare();
        v.play(pitch);
        const double expected = kCPUClock * pitch / 4194304.0;
        EXPECT_NEAR(v.measure(0.5), expected, expected * 0.002) << "pitch " << pitch;
    }
}

TEST(FDSAudio, ModulatorBendsThePitch) {
    // A steady counter of +16 at gain 16 scales the step by 80/64.
    Voice v;
    v.loadSquare();
    v.play(0x400);
    for (int i = 0; i < 32; ++i) v.write(0x4088, 0);  // table of "+0" steps
    v.write(0x4084, 0x80 | 16);
    v.write(0x4085, 16);
    v.write(0x4086, 0x40);
    v.write(0x4087, 0x00);
    const double base = kCPUClock * 0x400 / 4194304.0;
    EXPECT_NEAR(v.measure(0.5), base * 80 / 64, base * 0.005);
}

TEST(FDSAudio, ModulationTableSteps) {
    Voice v;
    // Entries: +1, +2, +4, reset, -4, -2, -1, +0 (two positions each).
    const uint8_t entries[] = {1, 2, 3, 4, 5, 6, 7, 0};
    for (int i = 0; i < 32; ++i) v.write(0x4088, i < 8 ? entries[i] : 0);  // back at position 0
    v.write(0x4085, 0x3F);  // +63, the top of the range
    v.write(0x4086, 0x00);
    v.write(0x4087, 0x40);  // run with forced carry: one step per 16 cycles
    // Each entry serves two steps; +1 from 63 wraps to -64.
    const int expected[] = {-64, -63, -61, -59, -55, -51, 0, 0, -4, -8, -10, -12, -13, -14, -14, -14};
    for (int e : expected) {
        for (int i = 0; i < 16; ++i) v.audio.step();
        EXPECT_EQ(v.audio.modCounter, e);
    }
    // While the modulator runs its table cannot be written.
    const auto before = v.audio.modTable;
    v.write(0x4088, 7);
    EXPECT_EQ(v.audio.modTable, before);
}

TEST(FDSAudio, VolumeEnvelopeAndItsStops) {
    // Speed 0: one step every 8 x 1 x ($E8 + 1) = 1864 cycles.
    Voice v;
    v.loadSquare();
    v.play(0x100, 0);
    v.write(0x4080, 0x40);  // envelope on, increasing, speed 0
    for (int i = 0; i < 1864 * 10; ++i) v.audio.step();
    EXPECT_EQ(v.audio.read(0x4090, 0xC0), 0xC0 | 10);
    for (int i = 0; i < 1864 * 40; ++i) v.audio.step();
    EXPECT_EQ(v.audio.volumeGain, 32);  // the envelope stops at 32

    v.write(0x4080, 0x00);  // decreasing
    v.write(0x408A, 0);     // master envelope speed 0 stops it
    for (int i = 0; i < 1864 * 4; ++i) v.audio.step();
    EXPECT_EQ(v.audio.volumeGain, 32);
    v.write(0x408A, 0xE8);
    v.write(0x4083, 0x41);  // envelopes halted
    for (int i = 0; i < 1864 * 4; ++i) v.audio.step();
    EXPECT_EQ(v.audio.volumeGain, 32);
    v.write(0x4083, 0x01);
    for (int i = 0; i < 1864 * 4 + 8; ++i) v.audio.step();
    EXPECT_EQ(v.audio.volumeGain, 28);

    // A gain written above 32 is reported as written but plays at 32.
    v.write(0x4080, 0x80 | 50);
    EXPECT_EQ(v.audio.read(0x4090, 0), 50);
    for (int i = 0; i < 20000; ++i) v.audio.step();
    EXPECT_EQ(v.audio.latchedVolume, 32);
}

TEST(FDSAudio, WaveRAMReadsAndHeldOutput) {
    Voice v;
    v.loadSquare();
    v.play(0x400);
    for (int i = 0; i < 5000; ++i) v.audio.step();
    // Playing: reads show the entry under the playing position.
    const int position = static_cast<int>((v.audio.waveAccumulator >> 18) & 63);
    EXPECT_EQ(v.audio.read(0x4045, 0xC0), 0xC0 | (position < 32 ? 63 : 0));
    v.write(0x4089, 0x80);
    EXPECT_EQ(v.audio.read(0x4045, 0x00), 63);
    EXPECT_EQ(v.audio.read(0x4065, 0x00), 0);
    const int64_t held = v.audio.heldOutput;
    for (int i = 0; i < 5000; ++i) v.audio.step();
    EXPECT_EQ(v.audio.heldOutput, held);
    // Sound I/O disabled: writes are ignored.
    v.audio.write(0x4089, 0x00, false);
    EXPECT_TRUE(v.audio.waveWrite);
}

TEST(FDSAudio, StateRoundTripAndRefusedValues) {
    Voice v;
    v.loadSquare();
    v.play(0x321);
    v.write(0x4089, 0x02);
    for (int i = 0; i < 3333; ++i) v.audio.step();
    StateWriter w;
    v.audio.save(w);

    Voice copy;
    StateReader r(w.data);
    copy.audio.load(r);
    ASSERT_FALSE(r.failed());
    EXPECT_EQ(r.remaining(), 0);
    for (int i = 0; i < 1000; ++i) {
        v.audio.step();
        copy.audio.step();
        ASSERT_EQ(v.out, copy.out);
    }

    // masterVolume indexes a 4-entry table: 4 is refused and nothing changes. The field
    // sits after the two tables (4 + 64, 4 + 32) and 13 integers.
    auto bad = w.data;
    const size_t masterVolumeAt = 4 + 64 + 4 + 32 + 13 * 8;
    ASSERT_EQ(bad[masterVolumeAt], 2);
    bad[masterVolumeAt] = 4;
    Voice target;
    StateReader badReader(bad);
    target.audio.load(badReader);
    EXPECT_TRUE(badReader.failed());
    EXPECT_EQ(target.audio.masterVolume, 0);
    EXPECT_EQ(target.audio.pitch, 0);

    // A table of the wrong length keeps the current table.
    StateWriter shortTable;
    shortTable.bytes(std::vector<uint8_t>(10, 5));
    auto rest = w.data;
    rest.erase(rest.begin(), rest.begin() + 4 + 64);
    shortTable.raw(rest.data(), rest.size());
    Voice keeps;
    keeps.loadSquare();
    StateReader shortReader(shortTable.data);
    keeps.audio.load(shortReader);
    ASSERT_FALSE(shortReader.failed());
    EXPECT_EQ(keeps.audio.waveTable[0], 63);
}
