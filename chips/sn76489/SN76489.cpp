/*
 * Turns register bytes into timed level steps for one or two BlipBuffers. A register write first
 * runs the generators up to its clock with the old settings, then changes the register and mixes
 * the levels again, so clocks must not run backwards within a frame. The generators report audible
 * flips through refreshLevels, which hands a buffer only the difference from the last level it was
 * given. endFrame closes the frame in the buffers and moves the tick clock to the next frame's
 * start, after which read can drain the samples.
 */
#include "chips/sn76489/SN76489.hpp"

#include "chips/sn76489/GeneratorEngine.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vantile::chips {

namespace {

// Leads each saved state; loadState fails the reader when it finds another value there.
constexpr uint32_t stateTag = 0x50534731;

// reset is the register's starting value, a single one at bit topShift, which is also where
// feedback enters. whiteTaps masks the bits whose parity feeds white noise; periodicTapShift picks
// the one bit fed back otherwise.
struct NoiseConstants {
    int64_t reset, topShift, whiteTaps, periodicTapShift;
};

// Indexed by the Variant's numeric value, so the rows must keep the enum's order.
constexpr NoiseConstants noiseConstants[3] = {
    {0x4000, 14, 0x0003, 0},   // Texas Instruments: 15-bit register
    {0x8000, 15, 0x0009, 0},   // Sega: 16-bit register
    {0x10000, 16, 0x000C, 2},  // SN76489A: 17-bit register
};

}  // namespace

SN76489::SN76489(Variant variant, double clockRate, int64_t clocksPerTick, bool stereo, int64_t maxFrameClocks,
                 int64_t sampleRate)
    : variant_(variant),
      stereo_(stereo),
      clocksPerTick_(std::max<int64_t>(clocksPerTick, 1)),
      clockRate_(clockRate),
      maxFrameClocks_(maxFrameClocks),
      left_(clockRate, sampleRate, maxFrameClocks, 4, 0.94) {
    // right_ stays null on a mono chip, and later code tests the pointer before using it.
    if (stereo) right_ = std::make_unique<BlipBuffer>(clockRate, sampleRate, maxFrameClocks, 4, 0.94);
    // The largest whole number below clock ticks per output sample.
    double q = clockRate / static_cast<double>(clocksPerTick_) / static_cast<double>(sampleRate);
    // A tone flips once per period, so a period below q puts its frequency above half the sample
    // rate. The bound is strict: q = 4.66 gives 4, but q = 4 exactly gives 3.
    double whole = std::floor(q);
    ultrasonicPeriod_ = static_cast<int64_t>(whole) - (whole == q ? 1 : 0);
    const NoiseConstants& n = noiseConstants[static_cast<int>(variant) % 3];
    lfsrReset_ = n.reset;
    lfsrTopShift_ = n.topShift;
    whiteTaps_ = n.whiteTaps;
    periodicTapShift_ = n.periodicTapShift;
    // reset() mixes levels at its end, so the volume table, the ultrasonic limit and the noise
    // constants must be in place before it.
    buildVolumeTable();
    reset();
}

// Each attenuation step is 2 dB: entry 10 is a tenth of the amplitude, 0.04 at the default 0.4.
// Entry 15 is true silence rather than the next step down.
void SN76489::buildVolumeTable() {
    for (int i = 0; i < 15; ++i) volumeTable_[i] = amplitude_ * static_cast<float>(std::pow(10.0, -i / 10.0));
    volumeTable_[15] = 0;
}

void SN76489::reset() {
    bool sega = variant_ == Variant::sega;
    // Texas Instruments parts power up at full volume; Sega's silent.
    volume_.fill(sega ? 15 : 0);
    // Decides where a data byte goes if it arrives before any latch byte: channel 1's volume on
    // Sega, the upper bits of channel 0's period on the others.
    latchVolume_ = sega;
    latchChannel_ = sega ? 1 : 0;
    noiseControl_ = 0;
    tonePeriod_.fill(0);
    stereoMask_ = 0xFF;
    toneCounter_.fill(effectivePeriod(0));
    noiseCounter_ = 16;
    toneOutput_.fill(0);
    noiseFlip_ = 0;
    lfsr_ = lfsrReset_;
    noiseOutput_ = 0;
    nextTick_ = 0;
    lastClock_ = 0;
    left_.clear();
    if (right_) right_->clear();
    channelLevel_.fill(0);
    // The buffers were just cleared, so the remembered levels must be zero too; otherwise the next
    // delta would start from a level they no longer hold.
    levelLeft_ = levelRight_ = 0;
    refreshLevels(0);
}

// Any noise write restarts the register, even one that repeats the current value. The noise
// counter keeps its phase.
void SN76489::writeNoise(int64_t value) {
    noiseControl_ = value & 7;
    lfsr_ = lfsrReset_;
    noiseOutput_ = 0;
}

// A byte with bit 7 set selects a register and carries its low four bits; one without it goes to
// the register selected last. For tone 0, 0x8E then 0x0F gives 0x0E | 0xF0 = 254. The counter is
// not reloaded, so a new period starts at the next expiry.
void SN76489::write(uint8_t value, int64_t clock) {
    run(clock);
    if (value & 0x80) {
        int64_t channel = (value >> 5) & 3;
        latchChannel_ = channel;
        latchVolume_ = (value & 0x10) != 0;
        if (latchVolume_) {
            volume_[channel] = value & 15;
        } else if (channel < 3) {
            tonePeriod_[channel] = (tonePeriod_[channel] & 0x3F0) | (value & 15);
        } else {
            writeNoise(value);
        }
    } else if (latchVolume_) {
        volume_[latchChannel_] = value & 15;
    } else if (latchChannel_ < 3) {
        tonePeriod_[latchChannel_] = (tonePeriod_[latchChannel_] & 15) | (int64_t(value & 0x3F) << 4);
    } else {
        writeNoise(value);
    }
    refreshLevels(clock);
}

void SN76489::writeStereo(uint8_t value, int64_t clock) {
    run(clock);
    stereoMask_ = value;
    refreshLevels(clock);
}

// The register shifts at every second expiry, so mode 0 shifts once per 32 ticks. Mode 3 follows
// tone 2's period.
int64_t SN76489::noiseReload() const {
    switch (noiseControl_ & 3) {
    case 0: return 16;
    case 1: return 32;
    case 2: return 64;
    default: return effectivePeriod(tonePeriod_[2]);
    }
}

void SN76489::run(int64_t clock) {
    if (nextTick_ >= clock) {
        lastClock_ = std::max(lastClock_, clock);
        return;
    }
    // Rounds up so that every tick before `clock` is run, while one exactly at `clock` waits until
    // after the write there. With 16 clocks per tick, from 0 to 40 gives 3 ticks (0, 16, 32) and
    // leaves nextTick_ at 48.
    int64_t n = (clock - nextTick_ + clocksPerTick_ - 1) / clocksPerTick_;
    stepGenerators(
        n, clocksPerTick_, nextTick_, toneCounter_, toneOutput_, noiseCounter_, noiseFlip_, ultrasonicPeriod_,
        [this](size_t i) { return effectivePeriod(tonePeriod_[i]); }, [this] { return noiseReload(); },
        [this] {
            // White noise feeds back the parity of the tapped bits. On Sega, 0x8000 reaches 0x0008
            // after 12 shifts; one tapped bit is then set, so the next value is 0x0004 | 0x8000 =
            // 0x8004.
            int64_t feedback = (noiseControl_ & 4) ? (std::popcount(static_cast<uint64_t>(lfsr_ & whiteTaps_)) & 1)
                                                   : ((lfsr_ >> periodicTapShift_) & 1);
            lfsr_ = (lfsr_ >> 1) | (feedback << lfsrTopShift_);
            if ((lfsr_ & 1) == noiseOutput_) return false;
            noiseOutput_ = lfsr_ & 1;
            return true;
        },
        [this](int64_t t) { refreshLevels(t); });
    lastClock_ = std::max(lastClock_, clock);
}

// Outputs swing between 0 and the channel's volume, so an ultrasonic tone averages to half of it,
// whatever its flip state.
void SN76489::computeChannelLevels() {
    for (int i = 0; i < 3; ++i) {
        float v = volumeTable_[volume_[i] & 15];
        if (ultrasonicPeriod_ < effectivePeriod(tonePeriod_[i]))
            channelLevel_[i] = toneOutput_[i] ? v : 0.0f;
        else
            channelLevel_[i] = v * 0.5f;
    }
    channelLevel_[3] = noiseOutput_ ? volumeTable_[volume_[3] & 15] : 0.0f;
}

// Every level change passes through here, so levelLeft_ and levelRight_ stay equal to the sum of
// the deltas sent to the buffers.
void SN76489::refreshLevels(int64_t clock) {
    computeChannelLevels();
    float l = 0, r = 0;
    if (!stereo_) {
        l = r = channelLevel_[0] + channelLevel_[1] + channelLevel_[2] + channelLevel_[3];
    } else {
        for (int i = 0; i < 4; ++i) {
            if (stereoMask_ & (0x10 << i)) l += channelLevel_[i];
            if (stereoMask_ & (0x01 << i)) r += channelLevel_[i];
        }
    }
    int64_t at = std::max<int64_t>(clock, 0);
    if (l != levelLeft_) {
        left_.addDelta(at, l - levelLeft_);
        levelLeft_ = l;
    }
    if (right_ && r != levelRight_) {
        right_->addDelta(at, r - levelRight_);
        levelRight_ = r;
    }
}

void SN76489::endFrame(int64_t clock) {
    run(clock);
    left_.endFrame(clock);
    if (right_) right_->endFrame(clock);
    // run() left nextTick_ at or after `clock`, so the remainder carries the tick phase over: a
    // 1000-clock frame with 16-clock ticks stops at 1008, and the next frame's first tick falls at
    // 8.
    nextTick_ -= clock;
    lastClock_ = 0;
}

int64_t SN76489::read(float* left, float* right, int64_t count) {
    int64_t n = left_.read(left, count);
    if (right_) {
        // Asks for the count the left side delivered, which keeps both buffers in step.
        right_->read(right, n);
    } else if (right != left) {
        std::copy(left, left + n, right);
    }
    return n;
}

int64_t SN76489::read(float* mono, int64_t count) {
    int64_t n = left_.read(mono, count);
    if (right_) {
        if (static_cast<int64_t>(scratch_.size()) < n) scratch_.resize(static_cast<size_t>(n));
        right_->read(scratch_.data(), n);
        for (int64_t i = 0; i < n; ++i) mono[i] = (mono[i] + scratch_[i]) * 0.5f;
    }
    return n;
}

// The new level steps in at the latest clock reached, not back at the frame's start.
void SN76489::setAmplitude(float value) {
    amplitude_ = value;
    buildVolumeTable();
    refreshLevels(lastClock_);
}

// The field order must match loadState. Values derived from the constructor's arguments or the
// amplitude are not written, and the right buffer is present only for a stereo chip.
void SN76489::saveState(StateWriter& w) const {
    w.u32(stateTag);
    for (auto p : tonePeriod_) w.integer(p);
    for (auto v : volume_) w.integer(v);
    w.integer(noiseControl_);
    w.integer(latchChannel_);
    w.boolean(latchVolume_);
    w.u8(stereoMask_);
    for (auto c : toneCounter_) w.integer(c);
    w.integer(noiseCounter_);
    for (auto o : toneOutput_) w.integer(o);
    w.integer(noiseFlip_);
    w.integer(lfsr_);
    w.integer(noiseOutput_);
    w.integer(nextTick_);
    w.integer(lastClock_);
    w.f32(levelLeft_);
    w.f32(levelRight_);
    left_.save(w);
    if (right_) right_->save(w);
}

void SN76489::loadState(StateReader& r) {
    if (r.u32() != stateTag) r.fail();
    // Fields go into locals first and reach the members only once everything has passed. The masks
    // keep channel and volume indices within their arrays.
    std::array<int64_t, 3> periods, counters, outputs;
    std::array<int64_t, 4> volumes;
    for (auto& p : periods) p = r.integer() & 0x3FF;
    for (auto& v : volumes) v = r.integer() & 15;
    int64_t noise = r.integer() & 7;
    int64_t latch = r.integer() & 3;
    bool latchVolume = r.boolean();
    uint8_t mask = r.u8();
    for (auto& c : counters) c = r.integer();
    int64_t noiseCounter = r.integer();
    for (auto& o : outputs) o = r.integer() & 1;
    int64_t flip = r.integer() & 1;
    int64_t lfsr = r.integer();
    int64_t noiseOutput = r.integer() & 1;
    int64_t nextTick = r.integer();
    int64_t lastClock = r.integer();
    float levelLeft = r.f32();
    float levelRight = r.f32();

    // 1024 is the longest reload, used for period 0 on non-Sega parts. A negative counter would
    // make stepGenerators step backwards.
    for (auto c : counters)
        if (c < 1 || c > 1024) r.fail();
    if (noiseCounter < 1 || noiseCounter > 1024) r.fail();
    // A clock far ahead of the frame would make the next catch-up run for ages.
    int64_t clockLimit = maxFrameClocks_ + clocksPerTick_;
    if (nextTick < 0 || nextTick > clockLimit || lastClock < 0 || lastClock > clockLimit) r.fail();
    // No run empties the shift register or sets a bit above its top one.
    if (lfsr <= 0 || lfsr >= (int64_t(2) << lfsrTopShift_)) r.fail();
    // A level past what the four channels sum to would put a delta no real run makes into
    // the buffers, whose next save then holds sums no load takes.
    const float most = 4 * volumeTable_[0] * 1.0001f;
    // Written as a negated comparison so that NaN fails as well.
    if (!(std::abs(levelLeft) <= most) || !(std::abs(levelRight) <= most)) r.fail();
    if (r.ok()) left_.load(r);
    if (r.ok() && right_) right_->load(r);
    // The left buffer may already have been overwritten by now, so only a full reset leaves
    // buffers and registers agreeing.
    if (!r.ok()) {
        reset();
        return;
    }
    tonePeriod_ = periods;
    volume_ = volumes;
    noiseControl_ = noise;
    latchChannel_ = latch;
    latchVolume_ = latchVolume;
    stereoMask_ = mask;
    toneCounter_ = counters;
    noiseCounter_ = noiseCounter;
    toneOutput_ = outputs;
    noiseFlip_ = flip;
    lfsr_ = lfsr;
    noiseOutput_ = noiseOutput;
    nextTick_ = nextTick;
    lastClock_ = lastClock;
    levelLeft_ = levelLeft;
    levelRight_ = levelRight;
    // Rebuilds the per-channel levels without sending deltas, since the loaded buffers already
    // contain the saved levels.
    computeChannelLevels();
}

}  // namespace vantile::chips
