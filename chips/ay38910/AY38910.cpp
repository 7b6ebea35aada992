#include "chips/ay38910/AY38910.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::chips {

namespace {

constexpr uint8_t writeMasks[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                    0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

std::array<float, 16> buildLevels() {
    static constexpr int table[16] = {0,     836,   1212,  1773,  2619,  3875,  5397,  8823,
                                      10392, 16706, 23339, 29292, 36969, 46421, 55195, 65535};
    std::array<float, 16> out{};
    for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(table[i]) / 65535.0f;
    return out;
}

}  // namespace

const std::array<float, 16> AY38910::levels = buildLevels();

AY38910::AY38910(int64_t stepLength, BlipBuffer& audio) : audio_(audio), stepLength_(std::max<int64_t>(stepLength, 1)) {
    reset();
}

void AY38910::reset() {
    regs_.fill(0);
    selected = 0;
    toneCount_.fill(0);
    toneOutput_.fill(false);
    noiseCount_ = 0;
    noisePrescale_ = false;
    shift_ = 1;
    envelopeCount_ = 0;
    envelopeHalf_ = false;
    envelopeStep_ = 0;
    envelopeAttack_ = 0;
    envelopeHold_ = true;
    envelopeAlternate_ = false;
    envelopeHolding_ = true;
    time_ = 0;
    level_ = 0;
}

// Counts restart once they reach their period; compared with >= so that a period
// lowered below a running count restarts it at once instead of letting it run on.
void AY38910::step() {
    for (int i = 0; i < 3; ++i) {
        int64_t period = std::max<int64_t>(regs_[2 * i] | (regs_[2 * i + 1] << 8), 1);
        if (++toneCount_[i] >= period) {
            toneCount_[i] = 0;
            toneOutput_[i] = !toneOutput_[i];
        }
    }
    if (++noiseCount_ >= std::max<int64_t>(regs_[6], 1)) {
        noiseCount_ = 0;
        bool move = noisePrescale_;
        noisePrescale_ = !noisePrescale_;
        if (move) shift_ = (shift_ >> 1) | (((shift_ ^ (shift_ >> 3)) & 1) << 16);
    }
    if (envelopeHolding_) return;
    bool count = envelopeHalf_;
    envelopeHalf_ = !envelopeHalf_;
    if (!count) return;
    if (++envelopeCount_ >= std::max<int64_t>(regs_[11] | (regs_[12] << 8), 1)) {
        envelopeCount_ = 0;
        if (--envelopeStep_ < 0) {
            if (envelopeAlternate_) envelopeAttack_ ^= 15;
            if (envelopeHold_) {
                envelopeStep_ = 0;
                envelopeHolding_ = true;
            } else {
                envelopeStep_ = 15;
            }
        }
    }
}

float AY38910::output() const {
    int64_t e = envelopeStep_ ^ envelopeAttack_;
    uint8_t mixer = regs_[7];
    float sum = 0;
    for (int i = 0; i < 3; ++i) {
        bool tone = toneOutput_[i] || (mixer & (1 << i));
        bool noise = (shift_ & 1) || (mixer & (8 << i));
        if (!tone || !noise) continue;
        uint8_t v = regs_[8 + i];
        int64_t index;
        if (!extendedEnvelope) {
            index = (v & 0x10) ? e : (v & 15);
        } else {
            switch ((v >> 4) & 3) {
            case 0: index = v & 15; break;
            case 1: index = e >> 2; break;
            case 2: index = e >> 1; break;
            default: index = e; break;
            }
        }
        sum += levels[static_cast<size_t>(index & 15)];
    }
    return sum * channelGain;
}

void AY38910::emit(int64_t clock) {
    float out = output();
    if (out != level_) {
        audio_.addDelta(clock, out - level_);
        level_ = out;
    }
}

namespace {
// The step (from 1) on which a counter at `count` first reaches `period` and restarts.
int64_t firstWrap(int64_t period, int64_t count) { return std::max<int64_t>(period - count, 1); }
// Runs a counter `steps` steps on; returns how many times it restarted.
int64_t advanceCounter(int64_t period, int64_t& count, int64_t steps) {
    const int64_t first = firstWrap(period, count);
    if (steps < first) {
        count += steps;
        return 0;
    }
    count = (steps - first) % period;
    return 1 + (steps - first) / period;
}
}  // namespace

// A channel at a fixed volume of 0 adds nothing whatever its tone and noise do, so
// their restarts do not end a quiet run (a silent chip's tones at period 0 would
// otherwise restart on every step).
int64_t AY38910::quietSteps() const {
    const uint8_t mixer = regs_[7];
    int64_t quiet = int64_t(1) << 40;
    bool noiseHeard = false;
    for (size_t i = 0; i < 3; ++i) {
        const uint8_t v = regs_[8 + i];
        const bool silent = extendedEnvelope ? (v & 0x3F) == 0 : (v & 0x1F) == 0;
        if (silent) continue;
        if (!(mixer & (8 << i))) noiseHeard = true;
        if (!(mixer & (1 << i)))
            quiet = std::min(quiet, firstWrap(std::max<int64_t>(regs_[2 * i] | (regs_[2 * i + 1] << 8), 1), toneCount_[i]) - 1);
    }
    if (noiseHeard) quiet = std::min(quiet, firstWrap(std::max<int64_t>(regs_[6], 1), noiseCount_) - 1);
    if (!envelopeHolding_) {
        // The envelope counts on every second step, the first of them now when half is set.
        const int64_t counts =
            std::max<int64_t>(std::max<int64_t>(regs_[11] | (regs_[12] << 8), 1) - envelopeCount_ - 1, 0);
        quiet = std::min(quiet, envelopeHalf_ ? 2 * counts : 2 * counts + 1);
    }
    return std::max<int64_t>(quiet, 0);
}

void AY38910::skipSteps(int64_t steps) {
    for (size_t i = 0; i < 3; ++i) {
        const int64_t period = std::max<int64_t>(regs_[2 * i] | (regs_[2 * i + 1] << 8), 1);
        if (advanceCounter(period, toneCount_[i], steps) & 1) toneOutput_[i] = !toneOutput_[i];
    }
    const int64_t noiseSteps = advanceCounter(std::max<int64_t>(regs_[6], 1), noiseCount_, steps);
    // The shift register moves on every second noise step, the first now if the prescaler is set.
    int64_t moves = noisePrescale_ ? (noiseSteps + 1) / 2 : noiseSteps / 2;
    if (noiseSteps & 1) noisePrescale_ = !noisePrescale_;
    for (; moves > 0; --moves) shift_ = (shift_ >> 1) | (((shift_ ^ (shift_ >> 3)) & 1) << 16);
    if (!envelopeHolding_) {
        envelopeCount_ += envelopeHalf_ ? (steps + 1) / 2 : steps / 2;
        if (steps & 1) envelopeHalf_ = !envelopeHalf_;
    }
    time_ += steps * stepLength_;
}

void AY38910::catchUp(int64_t to) {
    // Where nothing heard changes, steps go in one run: each would emit nothing, as the
    // level already matches the output (checked once; after any step it does). After a
    // run that could not start, a few steps go one by one before the next look; so do
    // the last few of a catch-up.
    bool settled = false;
    int64_t lookIn = 0;
    while (to >= time_ + stepLength_) {
        if (lookIn == 0 && to >= time_ + 4 * stepLength_ && (settled || output() == level_)) {
            settled = true;
            const int64_t quiet = std::min(quietSteps(), (to - time_) / stepLength_);
            if (quiet > 0) {
                skipSteps(quiet);
                if (to < time_ + stepLength_) break;
            } else {
                lookIn = 8;
            }
        }
        if (lookIn > 0) --lookIn;
        time_ += stepLength_;
        step();
        emit(time_);
        settled = true;
    }
}

void AY38910::writeSelected(uint8_t value, int64_t at) {
    if (selected < 0 || selected >= 16) return;
    catchUp(at);
    size_t r = static_cast<size_t>(selected);
    uint8_t mask = (r >= 8 && r <= 10 && extendedEnvelope) ? 0x3F : writeMasks[r];
    regs_[r] = value & mask;
    if (r == 13) {
        bool cont = value & 8;
        envelopeHold_ = cont ? (value & 1) : true;
        envelopeAlternate_ = cont ? (value & 2) : (value & 4);
        envelopeStep_ = 15;
        envelopeAttack_ = (value & 4) ? 15 : 0;
        envelopeCount_ = 0;
        envelopeHalf_ = false;
        envelopeHolding_ = false;
    }
    emit(at);
}

uint8_t AY38910::readSelected(int64_t upTo) {
    if (selected < 0 || selected > 15) return 0;
    catchUp(upTo);
    return peek(selected);
}

uint8_t AY38910::peek(int64_t reg) const {
    size_t r = static_cast<size_t>(reg & 15);
    if (r == 15 && portBInput && !(regs_[7] & 0x80)) return *portBInput;
    if (r == 14 && portAInput && !(regs_[7] & 0x40)) return *portAInput;
    return regs_[r];
}

void AY38910::endFrame(int64_t clocks) {
    catchUp(clocks);
    time_ -= clocks;
}

void AY38910::save(StateWriter& w) const {
    w.raw(regs_.data(), regs_.size());
    w.integer(selected);
    for (int i = 0; i < 3; ++i) {
        w.integer(toneCount_[i]);
        w.boolean(toneOutput_[i]);
    }
    w.integer(noiseCount_);
    w.boolean(noisePrescale_);
    w.integer(shift_);
    w.integer(envelopeCount_);
    w.boolean(envelopeHalf_);
    w.integer(envelopeStep_);
    w.integer(envelopeAttack_);
    w.boolean(envelopeHold_);
    w.boolean(envelopeAlternate_);
    w.boolean(envelopeHolding_);
    w.integer(time_);
    w.f32(level_);
}

void AY38910::load(StateReader& r) {
    std::array<uint8_t, 16> regs{};
    r.raw(regs.data(), static_cast<int64_t>(regs.size()));
    int64_t sel = r.integer();
    std::array<int64_t, 3> toneCount{};
    std::array<bool, 3> toneOutput{};
    for (int i = 0; i < 3; ++i) {
        toneCount[i] = r.integer();
        toneOutput[i] = r.boolean();
    }
    int64_t noiseCount = r.integer();
    bool noisePrescale = r.boolean();
    int64_t shift = r.integer();
    int64_t envelopeCount = r.integer();
    bool envelopeHalf = r.boolean();
    int64_t envelopeStep = r.integer();
    int64_t envelopeAttack = r.integer();
    bool hold = r.boolean();
    bool alternate = r.boolean();
    bool holding = r.boolean();
    int64_t time = r.integer();
    float level = r.f32Within(0.0f, 3 * channelGain);  // three channels at most at full level

    if (static_cast<uint64_t>(sel) > 255 || static_cast<uint64_t>(envelopeStep) > 15) r.fail();
    if (shift <= 0 || shift >= 0x20000) r.fail();
    if (time < -stepLength_ || time > 0) r.fail();
    // The attack selects one of the two directions; any other value would index
    // past the 16 levels.
    if (envelopeAttack != 0 && envelopeAttack != 15) r.fail();
    // Counts above the period restart on the next step; negative ones never would.
    for (auto c : toneCount)
        if (c < 0 || c > 0xFFFF) r.fail();
    if (noiseCount < 0 || noiseCount > 0xFFFF || envelopeCount < 0 || envelopeCount > 0xFFFF) r.fail();
    // A refused state changes nothing, like every other loader here, rather than leaving
    // half-checked values in place for the host to discard.
    if (!r.ok()) return;

    for (size_t i = 0; i < 16; ++i) {
        uint8_t mask = (i >= 8 && i <= 10 && extendedEnvelope) ? 0x3F : writeMasks[i];
        regs_[i] = regs[i] & mask;
    }
    selected = sel;
    toneCount_ = toneCount;
    toneOutput_ = toneOutput;
    noiseCount_ = noiseCount;
    noisePrescale_ = noisePrescale;
    shift_ = shift;
    envelopeCount_ = envelopeCount;
    envelopeHalf_ = envelopeHalf;
    envelopeStep_ = envelopeStep;
    envelopeAttack_ = envelopeAttack;
    envelopeHold_ = hold;
    envelopeAlternate_ = alternate;
    envelopeHolding_ = holding;
    time_ = time;
    level_ = level;
}

}  // namespace vantile::chips
