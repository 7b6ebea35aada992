/*
 * Runs one set of generators and mixes it twice, once with each port's volumes, into a left and a
 * right BlipBuffer. A write catches the generators up to its clock under the old registers,
 * changes the register its port has latched, then refreshes both sides. Levels reach the buffers
 * as differences from the last level sent, stamped with the clock of the tick or write that caused
 * them. endFrame closes both buffers and rebases the tick clock, so clocks start again from zero.
 */
#include "chips/sn76489/T6W28.hpp"

#include "chips/sn76489/GeneratorEngine.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::chips {

T6W28::T6W28(double clockRate, int64_t clocksPerTick, int64_t maxFrameClocks, float amplitude)
    : clocksPerTick_(std::max<int64_t>(clocksPerTick, 1)),
      maxFrameClocks_(maxFrameClocks),
      left_(clockRate, 48000, maxFrameClocks, 4.0, 0.94),
      right_(clockRate, 48000, maxFrameClocks, 4.0, 0.94) {
    // Steps of 2 dB: entry 5 is about 0.316 of the amplitude and entry 10 a tenth. Entry 15 is set
    // apart as full silence.
    for (int k = 0; k < 15; ++k) volumeTable_[static_cast<size_t>(k)] = amplitude * std::pow(10.0f, -k / 10.0f);
    volumeTable_[15] = 0;
    // Periods this short toggle above half the output rate: they sound as their average.
    double ratio = clockRate / static_cast<double>(clocksPerTick_) / 48000.0;
    // Gives the largest whole number strictly below the ratio: 4.66 gives 4, and exactly 4 gives
    // 3.
    int64_t u = static_cast<int64_t>(std::ceil(ratio)) - 1;
    ultrasonicPeriod_ = std::max<int64_t>(u, 0);
    reset();
}

void T6W28::reset() {
    for (auto& p : period_) p.fill(0);
    for (auto& v : volume_) v.fill(15);
    noiseControl_.fill(0);
    latch_.fill(0);
    // Matches the reload for period 0, which counts as 1.
    toneCounter_.fill(1);
    toneOutput_.fill(0);
    noiseCounter_ = 16;
    noiseFlip_ = 0;
    lfsr_ = 0x8000;
    noiseOutput_ = 0;
    nextTick_ = 0;
    lastClock_ = 0;
    left_.clear();
    right_.clear();
    // Must go to zero together with the cleared buffers, because later deltas are taken from these
    // levels.
    levelLeft_ = levelRight_ = 0;
    enabled_ = false;
    refresh(lastClock_);
}

// The period test uses the left port's value for either side, since that is what drives the shared
// counters. Only the volumes differ: with left at 0 and right at 10, the right side plays the same
// wave at a tenth of the level. A disabled chip gives 0 here, though its generators still run.
float T6W28::sideLevel(int side) const {
    if (!enabled_) return 0;
    const auto& vol = volume_[static_cast<size_t>(side)];
    float sum = 0;
    for (size_t ch = 0; ch < 3; ++ch) {
        float v = volumeTable_[static_cast<size_t>(vol[ch])];
        if (std::max<int64_t>(period_[left][ch], 1) <= ultrasonicPeriod_) sum += v * 0.5f;
        else if (toneOutput_[ch]) sum += v;
    }
    if (noiseOutput_) sum += volumeTable_[static_cast<size_t>(vol[3])];
    return sum;
}

// Sends a side's buffer a step only when its sum changed, so repeated calls at an unchanged level
// add nothing.
void T6W28::updateLevels(int64_t clock) {
    int64_t at = std::max<int64_t>(clock, 0);
    float l = sideLevel(left), r = sideLevel(right);
    if (l != levelLeft_) {
        left_.addDelta(at, l - levelLeft_);
        levelLeft_ = l;
    }
    if (r != levelRight_) {
        right_.addDelta(at, r - levelRight_);
        levelRight_ = r;
    }
}

void T6W28::refresh(int64_t clock) { updateLevels(clock); }

void T6W28::write(int side, uint8_t value, int64_t clock) {
    run(clock);
    size_t s = static_cast<size_t>(side & 1);
    // Each port has its own latch, so bytes to one port never redirect data bytes on the other.
    // Bits 1-2 of the latch are the channel and bit 0 selects volume: 0xDF latches 5, channel 2's
    // volume, and sets it to 15.
    if (value & 0x80) latch_[s] = (value >> 4) & 7;
    int64_t r = latch_[s];
    size_t channel = static_cast<size_t>(r >> 1);
    if (r & 1) {
        volume_[s][channel] = value & 15;
    } else if (channel < 3) {
        int64_t& p = period_[s][channel];
        // A latch byte replaces the low four bits, a data byte the upper six. 0xA5 then 0x12 sets
        // channel 1 to 0x120 | 5 = 293.
        p = (value & 0x80) ? ((p & 0x3F0) | (value & 15)) : ((p & 15) | (int64_t(value & 0x3F) << 4));
    } else {
        noiseControl_[s] = value & 7;
        // Only the right port's noise control drives the generator, so a write to the left one is
        // stored without restarting the register.
        if (s == right) {
            lfsr_ = 0x8000;
            noiseOutput_ = 0;
        }
    }
    refresh(clock);
}

// Ticks stamped before `target` are run and one exactly on it is left for the next call: with
// 16-clock ticks, 0 to 100 runs 7 ticks (0 to 96) and nextTick_ becomes 112. A target already
// passed changes no generator.
void T6W28::run(int64_t target) {
    const int64_t c = clocksPerTick_;
    if (nextTick_ < target) {
        stepGenerators(
            (target - nextTick_ + c - 1) / c, c, nextTick_, toneCounter_, toneOutput_, noiseCounter_, noiseFlip_,
            ultrasonicPeriod_, [this](size_t ch) { return std::max<int64_t>(period_[left][ch], 1); },
            [this]() -> int64_t {
                switch (noiseControl_[right] & 3) {
                case 0: return 16;
                case 1: return 32;
                case 2: return 64;
                default: return std::max<int64_t>(period_[right][2], 1);
                }
            },
            [this] {
                // White noise taps bits 1 and 2 before the shift. From 0x8000, 13 shifts give
                // 0x0004, whose bit 2 alone is set, so the next value is 0x0002 | 0x8000 = 0x8002.
                // Periodic noise returns bit 0 to bit 15, repeating every 16 shifts.
                int64_t feedback = (noiseControl_[right] & 4) ? ((((lfsr_ >> 1) ^ (lfsr_ >> 2)) & 1) ? 0x8000 : 0)
                                                              : (lfsr_ & 1) << 15;
                // Bit 1 before the shift is bit 0 after it, so this is the new output.
                int64_t out = (lfsr_ >> 1) & 1;
                lfsr_ = (lfsr_ >> 1) | feedback;
                if (out == noiseOutput_) return false;
                noiseOutput_ = out;
                return true;
            },
            [this](int64_t clock) { updateLevels(clock); });
    }
    lastClock_ = std::max(lastClock_, target);
}

void T6W28::endFrame(int64_t clocks) {
    run(clocks);
    left_.endFrame(clocks);
    right_.endFrame(clocks);
    // Keeps the tick phase across frames: a tick due 12 clocks after this frame's end falls at
    // clock 12 of the next.
    nextTick_ -= clocks;
    lastClock_ = 0;
}

// load() reads in this same order. The volume table and ultrasonic limit are left out because the
// constructor derives them.
void T6W28::save(StateWriter& w) const {
    for (size_t s = 0; s < 2; ++s) {
        for (int64_t p : period_[s]) w.i64(p);
        for (int64_t v : volume_[s]) w.i64(v);
        w.i64(noiseControl_[s]);
        w.i64(latch_[s]);
    }
    w.boolean(enabled_);
    for (size_t ch = 0; ch < 3; ++ch) {
        w.i64(toneCounter_[ch]);
        w.i64(toneOutput_[ch]);
    }
    w.i64(noiseCounter_);
    w.i64(noiseFlip_);
    w.i64(lfsr_);
    w.i64(noiseOutput_);
    w.i64(nextTick_);
    w.i64(lastClock_);
    w.f32(levelLeft_);
    w.f32(levelRight_);
    left_.save(w);
    right_.save(w);
}

void T6W28::load(StateReader& r) {
    // Everything is read into locals so that a rejected record does not reach the registers. The
    // masks bound the values later used as array indices.
    std::array<std::array<int64_t, 3>, 2> period{};
    std::array<std::array<int64_t, 4>, 2> volume{};
    std::array<int64_t, 2> noise{}, latch{};
    for (size_t s = 0; s < 2; ++s) {
        for (auto& p : period[s]) p = r.i64() & 0x3FF;
        for (auto& v : volume[s]) v = r.i64() & 15;
        noise[s] = r.i64() & 7;
        latch[s] = r.i64() & 7;
    }
    bool enabled = r.boolean();
    std::array<int64_t, 3> counter{}, output{};
    for (size_t ch = 0; ch < 3; ++ch) {
        counter[ch] = r.i64();
        output[ch] = r.i64() & 1;
    }
    int64_t noiseCounter = r.i64(), flip = r.i64() & 1, lfsr = r.i64() & 0xFFFF, noiseOut = r.i64() & 1;
    int64_t nextTick = r.i64(), lastClock = r.i64();
    float levelLeft = r.f32(), levelRight = r.f32();
    // Reloads lie between 1 and 1023 here; a negative counter would turn the engine's step
    // negative.
    auto inCounter = [](int64_t v) { return v >= 1 && v <= 1024; };
    // A level past what the four channels sum to would put a delta no real run makes into
    // the buffers, whose next save then holds sums no load takes.
    const float most = 4 * volumeTable_[0] * 1.0001f;
    // NaN fails this comparison and is refused too.
    auto inLevel = [&](float v) { return std::abs(v) <= most; };
    // The next tick lies at most one tick before the frame start (carried over) and never
    // past the frame; the last clock is within the frame.
    bool ok = inCounter(noiseCounter) && std::all_of(counter.begin(), counter.end(), inCounter) &&
              nextTick >= -clocksPerTick_ && nextTick <= maxFrameClocks_ && lastClock >= 0 &&
              lastClock <= maxFrameClocks_ && inLevel(levelLeft) && inLevel(levelRight);
    if (!ok) r.fail();
    if (r.failed()) return;
    left_.load(r);
    right_.load(r);
    if (r.failed()) return;
    period_ = period;
    volume_ = volume;
    noiseControl_ = noise;
    latch_ = latch;
    toneCounter_ = counter;
    toneOutput_ = output;
    noiseCounter_ = noiseCounter;
    noiseFlip_ = flip;
    lfsr_ = lfsr;
    noiseOutput_ = noiseOut;
    nextTick_ = nextTick;
    lastClock_ = lastClock;
    levelLeft_ = levelLeft;
    levelRight_ = levelRight;
    enabled_ = enabled;
    // The saved levels are already in the buffers, so this adds a step only where the restored
    // registers mix to something else.
    refresh(lastClock_);
}

}  // namespace vantile::chips
