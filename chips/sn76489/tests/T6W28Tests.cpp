#include "chips/sn76489/T6W28.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using vantile::StateReader;
using vantile::StateWriter;
using vantile::chips::T6W28;

constexpr int64_t frame = 102485;

std::unique_ptr<T6W28> makeChip() {
    auto chip = std::make_unique<T6W28>(6144000.0, 32, 209066, 0.103f);
    chip->setEnabled(true);
    chip->refresh(0);
    return chip;
}

// Tone channel `ch` through one port: latch (low 4 bits), data (high 6 bits), volume.
void tone(T6W28& chip, int side, int ch, int period, int attenuation, int64_t clock = 0) {
    chip.write(side, static_cast<uint8_t>(0x80 | ch << 5 | (period & 15)), clock);
    chip.write(side, static_cast<uint8_t>((period >> 4) & 0x3F), clock);
    chip.write(side, static_cast<uint8_t>(0x90 | ch << 5 | attenuation), clock);
}

std::vector<float> drain(vantile::BlipBuffer& b) {
    std::vector<float> out, block(4096);
    int64_t n;
    while ((n = b.read(block.data(), 4096)) > 0) out.insert(out.end(), block.begin(), block.begin() + n);
    return out;
}

TEST(T6W28, UltrasonicTonesHoldHalfLevelAndPeriodFourToggles) {
    struct Case {
        int period;
        bool constant;
    };
    for (Case c : {Case{0, true}, Case{1, true}, Case{3, true}, Case{4, false}, Case{100, false}}) {
        SCOPED_TRACE(c.period);
        auto chip = makeChip();
        tone(*chip, T6W28::left, 0, c.period, 0);
        tone(*chip, T6W28::right, 0, 0, 0);  // right volume only; the period comes from the left port
        float full = chip->volumeLevel(0);
        if (c.constant) {
            EXPECT_FLOAT_EQ(chip->level(T6W28::left), full * 0.5f);
            chip->run(frame);
            EXPECT_FLOAT_EQ(chip->level(T6W28::left), full * 0.5f);
            EXPECT_FLOAT_EQ(chip->level(T6W28::right), full * 0.5f);
        } else {
            int flips = 0;
            float was = chip->level(T6W28::left);
            for (int64_t clk = 32; clk < 32 * 400; clk += 32) {
                chip->run(clk);
                if (chip->level(T6W28::left) != was) ++flips;
                was = chip->level(T6W28::left);
            }
            EXPECT_GT(flips, 2);
        }
    }
}

TEST(T6W28, SidesHaveTheirOwnVolumes) {
    auto chip = makeChip();
    tone(*chip, T6W28::left, 1, 0, 2);  // ultrasonic: a steady half level
    EXPECT_FLOAT_EQ(chip->level(T6W28::left), chip->volumeLevel(2) * 0.5f);
    EXPECT_FLOAT_EQ(chip->level(T6W28::right), 0.0f);  // right volume still 15
    chip->write(T6W28::right, 0xB0 | 5, 0);
    EXPECT_FLOAT_EQ(chip->level(T6W28::right), chip->volumeLevel(5) * 0.5f);
    chip->write(T6W28::left, 0xBF, 0);
    EXPECT_FLOAT_EQ(chip->level(T6W28::left), 0.0f);
    chip->setEnabled(false);
    EXPECT_FLOAT_EQ(chip->level(T6W28::right), 0.0f);
}

TEST(T6W28, NoisePortsAndPeriods) {
    auto chip = makeChip();
    chip->write(T6W28::right, 0xE4, 0);  // white noise, rate 0
    chip->run(32 * 40);
    int64_t shifted = chip->shiftRegister();
    EXPECT_NE(shifted, 0x8000);
    // A noise-control write through the left port is stored only.
    chip->write(T6W28::left, 0xE3, 32 * 40);
    EXPECT_EQ(chip->noiseControl(T6W28::left), 3);
    EXPECT_EQ(chip->noiseControl(T6W28::right), 4);
    EXPECT_EQ(chip->shiftRegister(), shifted);
    // Channel 2 period: the left port drives tone 2, the right port the noise in mode 3.
    chip->write(T6W28::left, 0xC5, 0);
    EXPECT_EQ(chip->period(T6W28::left, 2), 5);
    EXPECT_EQ(chip->period(T6W28::right, 2), 0);
    chip->write(T6W28::right, 0xC9, 0);
    EXPECT_EQ(chip->period(T6W28::right, 2), 9);
    EXPECT_EQ(chip->period(T6W28::left, 2), 5);
}

TEST(T6W28, FirstNoiseShiftAtTick16ThenEvery32) {
    auto chip = makeChip();
    chip->write(T6W28::right, 0xE0, 0);  // periodic noise, rate 0
    std::vector<int64_t> shifts;
    int64_t was = chip->shiftRegister();
    for (int tick = 1; tick <= 90; ++tick) {
        chip->run(int64_t(tick) * 32 - 31);  // just past the tick's clock
        if (chip->shiftRegister() != was) shifts.push_back(tick);
        was = chip->shiftRegister();
    }
    ASSERT_GE(shifts.size(), 3u);
    EXPECT_EQ(shifts[0], 16);
    EXPECT_EQ(shifts[1], 48);
    EXPECT_EQ(shifts[2], 80);
}

TEST(T6W28, EarlyStampedWriteStepsAtItsClock) {
    auto chip = makeChip();
    chip->run(3200);
    int64_t next = chip->nextTick();
    tone(*chip, T6W28::left, 0, 1, 0, 100);  // earlier than nextTick: no ticks run
    EXPECT_EQ(chip->nextTick(), next);
    EXPECT_FLOAT_EQ(chip->level(T6W28::left), chip->volumeLevel(0) * 0.5f);
    chip->endFrame(frame);
    auto samples = drain(chip->leftBuffer());
    ASSERT_GT(samples.size(), 100u);
    EXPECT_GT(samples[20], chip->volumeLevel(0) * 0.3f);  // the step at clock 100 is ~1 sample in
}

TEST(T6W28, StateRoundTripAndHostileValuesRefused) {
    auto chip = makeChip();
    tone(*chip, T6W28::left, 0, 300, 3);
    chip->write(T6W28::right, 0xE5, 0);
    chip->write(T6W28::right, 0xF4, 0);
    chip->run(frame / 2);
    StateWriter w;
    chip->save(w);
    auto copy = makeChip();
    StateReader r(w.data);
    copy->load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
    StateWriter again;
    copy->save(again);
    EXPECT_EQ(again.data, w.data);

    // The save with `width` bytes at `at` set to `value`: refused, the chip as it was.
    auto expectRefused = [&](size_t at, uint64_t value, int width) {
        auto bad = w.data;
        for (int i = 0; i < width; ++i) bad[at + size_t(i)] = static_cast<uint8_t>(value >> (8 * i));
        StateReader br(bad);
        copy->load(br);
        EXPECT_TRUE(br.failed());
        StateWriter after;
        copy->save(after);
        EXPECT_EQ(after.data, w.data);
    };
    // Field offsets: 2 sides × 9 values, enabled byte, 6 tone values, then noise values.
    const size_t noiseCounter = 8 * 18 + 1 + 8 * 6;
    const size_t nextTick = noiseCounter + 8 * 4, lastClock = nextTick + 8;
    struct Case {
        size_t at;
        int64_t value;
    };
    for (Case c : {Case{noiseCounter, 0}, Case{noiseCounter, 1025}, Case{8 * 18 + 1, 0},
                   Case{nextTick, int64_t(1) << 50}, Case{nextTick, -1000000}, Case{lastClock, -1},
                   Case{lastClock, 300000}}) {
        SCOPED_TRACE(c.at);
        expectRefused(c.at, uint64_t(c.value), 8);
    }
    // Levels past what the channels sum to (finite, so not caught as NaN): the delta to
    // the next real level put sums into the buffers that their next save's load refused.
    const size_t levels = lastClock + 8;
    for (uint32_t bits : {0xFEFF0001u, 0x40A00000u /* 5 */, 0x7F800000u /* infinity */}) {
        for (size_t side : {size_t(0), size_t(4)}) {
            SCOPED_TRACE(::testing::Message() << std::hex << bits << " at " << side);
            expectRefused(levels + side, bits, 4);
        }
    }
}

}  // namespace
