/*
 * Produces the stereo sound of six channels: 0 to 4 read 32-entry waves from shared tables, and 5
 * takes its samples from a shift register. Register writes go through catchUp before they change
 * any field, while step moves the active channels on by one sound step, mixes them, filters the
 * sum and pushes it to the resampler. Channel 4 alone has its frequency swept or modulated:
 * startModificationFrame prepares the next value one frame ahead and step applies it. save and
 * load pass through the same fields in the same order, so a change to one needs the same change in
 * the other.
 */
#include "systems/virtualboy/VSU.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vantile::vb {

namespace {
// Indexed by `tap` (0-7): the shift register bit that is combined with bit 7 to make the next
// noise bit. All of them lie within its 15 bits.
constexpr int tapBits[8] = {14, 10, 13, 4, 8, 6, 9, 11};
// In steps of the sound (`stepCycles`, 24 us; NOTES.md has the reasons).
constexpr int64_t intervalSteps = 160;   // the play-length unit: 3.84 ms
constexpr int64_t envelopeSteps = 640;   // the envelope's unit: 15.36 ms
constexpr int64_t modSlowSteps = 320;    // the sweep and modulation unit: 7.68 ms
constexpr int64_t modFastSteps = 40;     // ... or 0.96 ms
constexpr int64_t waveTicks = 120;       // 5 MHz ticks of a wave channel per step
constexpr int64_t noiseTicks = 12;       // 500 kHz ticks of the noise channel per step
constexpr int64_t periodBase = 2048;     // a channel steps every 2048 - frequency ticks
// Given as bit patterns, which fixes both factors exactly, with no rounding of a decimal literal.
const float alpha = std::bit_cast<float>(0x3F7FB896u);
const float outputScale = std::bit_cast<float>(0x3B266666u);
}  // namespace

VSU::VSU() = default;

void VSU::clearFields() {
    channels = {};
    waves = {};
    modulation = {};
    modEnabled = modRepeat = sweepUp = false;
    modFunction = modClock = modInterval = sweepShift = modCounter = modPosition = modNext = 0;
    lfsr = 0;
    tap = 0;
    lastCycle = 0;
    inLeft = inRight = outLeft = outRight = 0;
    lastLeft = lastRight = 0;
}

void VSU::reset() {
    clearFields();
    resampler.clear();
}

// Sets the wait until the next change of channel 4's frequency and works out the value to use
// then. Modulation adds to `written`, so its offsets do not build up; the sweep starts from the
// current `frequency`, so its steps do. Sweeping up from 1024 with shift 3 gives 1152, then 1296.
void VSU::startModificationFrame() {
    Channel& c = channels[4];
    modCounter = modInterval * (modClock ? modSlowSteps : modFastSteps);
    if (modFunction == 1) {
        if (modPosition <= 31) {
            modNext = (c.written + modulation[static_cast<size_t>(modPosition)]) & 0x7FF;
            // Without repeat the position stays at 32, and later frames keep the frequency as it
            // is.
            if (++modPosition == 32 && modRepeat) modPosition = 0;
        } else {
            modNext = c.frequency;
        }
    } else {
        const int64_t d = c.frequency >> sweepShift;
        modNext = sweepUp ? c.frequency + d : c.frequency - d;
        // The overflow silences the channel as soon as it is computed, a frame before the value
        // would be applied.
        if (modNext >= periodBase) c.active = false;
    }
}

void VSU::write(uint32_t address, uint8_t v, int64_t cycle) {
    catchUp(cycle);
    address &= 0x7FF;
    if (address < 0x280) {
        // Wave memory takes writes only while all six channels are off; otherwise the write is
        // dropped. Addresses below 0x280 give indices 0 to 159, five waves of 32 entries.
        if (std::none_of(channels.begin(), channels.end(), [](const Channel& c) { return c.active; }))
            waves[(address >> 2) & 255] = v & 63;
        return;
    }
    if (address < 0x300) {
        if (!channels[4].active) modulation[(address >> 2) & 31] = static_cast<int8_t>(v);
        return;
    }
    if (address == 0x580) {
        if (v & 1)
            for (Channel& c : channels) c.active = false;
        return;
    }
    if (address < 0x400 || address >= 0x580) return;
    // Each channel has 0x40 bytes, with its registers 4 bytes apart: 0x514 is channel 4, register
    // 5.
    const size_t index = (address - 0x400) >> 6;
    Channel& c = channels[index];
    switch ((address >> 2) & 15) {
    // Restarts the channel's timing even when bit 7 turns it off. The envelope's wait starts anew,
    // but its level stays where it was.
    case 0:
        c.active = v & 0x80;
        c.autoStop = v & 0x20;
        c.interval = ((v & 31) + 1) * intervalSteps;
        c.counter = periodBase - c.frequency;
        c.position = 0;
        c.envelopeCounter = envelopeSteps * (c.envelopeInterval + 1);
        if (index == 5) {
            lfsr = 0;
            c.sample = 0;
        }
        if (index == 4) {
            // The position must be cleared first, as the call reads the modulation table there and
            // moves on. `active` is already set by now, so a sweep that overflows at once can
            // switch the channel off again.
            modPosition = 0;
            startModificationFrame();
        }
        break;
    case 1:
        c.left = v >> 4;
        c.right = v & 15;
        break;
    case 2:
        // Both copies take the write: `frequency` is the one sweep and modulation change,
        // `written` the base modulation adds to.
        c.frequency = (c.frequency & 0x700) | v;
        c.written = (c.written & 0x700) | v;
        break;
    case 3:
        c.frequency = (c.frequency & 0xFF) | (v & 7) << 8;
        c.written = (c.written & 0xFF) | (v & 7) << 8;
        break;
    case 4:
        c.envelope = c.envelopeReload = v >> 4;
        c.envelopeGrow = v & 8;
        c.envelopeInterval = v & 7;
        break;
    case 5:
        c.envelopeRepeat = v & 2;
        c.envelopeEnabled = v & 1;
        if (index == 4) {
            modEnabled = v & 0x40;
            modRepeat = v & 0x20;
            modFunction = (v >> 4) & 1;
        }
        if (index == 5) {
            tap = (v >> 4) & 7;
            lfsr = 0;
        }
        break;
    case 6:
        if (index < 5) c.wave = v & 7;
        break;
    case 7:
        if (index == 4) {
            modClock = v >> 7;
            modInterval = (v >> 4) & 7;
            sweepUp = v & 8;
            sweepShift = v & 7;
            const int64_t wait = modInterval * (modClock ? modSlowSteps : modFastSteps);
            // A shorter wait cuts the running one at once, while a longer one counts from the next
            // frame. With 2240 steps left, interval 1 on the fast clock leaves 40.
            if (modInterval != 0 && wait < modCounter) modCounter = wait;
        }
        break;
    default: break;
    }
}

void VSU::step() {
    int64_t sumL = 0, sumR = 0;
    for (size_t i = 0; i < 6; ++i) {
        Channel& c = channels[i];
        if (!c.active) continue;
        // Waves 5 to 7 can be selected but have no table, so they play as 0. The sample is taken
        // before the position moves.
        const int64_t s = i < 5 ? (c.wave < 5 ? waves[static_cast<size_t>(32 * c.wave + c.position)] : 0) : c.sample;
        c.counter -= i < 5 ? waveTicks : noiseTicks;
        // One step can span several periods: at frequency 2000 a period is 48 ticks, so a counter
        // of 48 less 120 is -72, and two turns bring it to 24.
        while (c.counter <= 0) {
            c.counter += periodBase - c.frequency;
            if (i < 5) {
                c.position = (c.position + 1) & 31;
            } else {
                const uint16_t f = static_cast<uint16_t>(((lfsr >> tapBits[tap]) ^ (lfsr >> 7)) & 1);
                // The inverted low bit lets the register leave its starting value of 0: there f is
                // 0, so 1 is shifted in and the sample becomes 63.
                lfsr = static_cast<uint16_t>((((lfsr & 0x3FFF) << 1) | f) ^ 1);
                c.sample = f ? 0 : 63;
            }
        }
        // Kept from before the envelope moves, so a new level is first heard in the next step.
        const int64_t e = c.envelope;
        if (--c.envelopeCounter <= 0) {
            c.envelopeCounter = envelopeSteps * (c.envelopeInterval + 1);
            if (c.envelopeEnabled) {
                if (c.envelopeGrow && c.envelope < 15) ++c.envelope;
                else if (!c.envelopeGrow && c.envelope > 0) --c.envelope;
                else if (c.envelopeRepeat) c.envelope = c.envelopeReload;
            }
        }
        if (c.autoStop && --c.interval <= 0) c.active = false;
        // The added 1 keeps quiet settings audible: 1 * 1 >> 3 would be 0. The largest level is
        // (225 >> 3) + 1 = 29.
        const int64_t ampL = ((c.left * e) >> 3) + (c.left && e ? 1 : 0);
        const int64_t ampR = ((c.right * e) >> 3) + (c.right && e ? 1 : 0);
        sumL += ampL * s;
        sumR += ampR * s;
        if (i == 4 && modInterval != 0 && --modCounter <= 0) {
            if (modEnabled) c.frequency = modNext;
            startModificationFrame();
        }
    }
    lastLeft = sumL;
    lastRight = sumR;
    const float inL = static_cast<float>(sumL >> 4), inR = static_cast<float>(sumR >> 4);
    // A steady input adds no difference, leaving only `alpha` to act on the previous output.
    outLeft = (outLeft + inL - inLeft) * alpha;
    inLeft = inL;
    outRight = (outRight + inR - inRight) * alpha;
    inRight = inR;
    resampler.push(outLeft * outputScale, outRight * outputScale);
}

void VSU::save(StateWriter& w) const {
    for (const Channel& c : channels) {
        w.boolean(c.active);
        w.boolean(c.autoStop);
        for (int64_t v : {c.interval, c.left, c.right, c.frequency, c.written, c.counter, c.position, c.envelope, c.envelopeReload})
            w.integer(v);
        w.boolean(c.envelopeGrow);
        w.boolean(c.envelopeEnabled);
        w.boolean(c.envelopeRepeat);
        for (int64_t v : {c.envelopeInterval, c.envelopeCounter, c.wave, c.sample}) w.integer(v);
    }
    w.array(std::span<const uint8_t>(waves));
    std::array<uint8_t, 32> mod{};
    for (size_t i = 0; i < 32; ++i) mod[i] = static_cast<uint8_t>(modulation[i]);
    w.array(std::span<const uint8_t>(mod));
    w.boolean(modEnabled);
    w.boolean(modRepeat);
    w.integer(modFunction);
    w.integer(modClock);
    w.integer(modInterval);
    w.boolean(sweepUp);
    for (int64_t v : {sweepShift, modCounter, modPosition, modNext}) w.integer(v);
    w.u16(lfsr);
    w.integer(tap);
    w.integer(lastCycle);
    for (float f : {inLeft, inRight, outLeft, outRight}) w.f32(f);
    resampler.save(w);
}

// Reads straight into the live fields, so after a refusal those read so far keep the record's
// values.
void VSU::load(StateReader& r, int64_t now) {
    auto in = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    bool good = true;
    for (Channel& c : channels) {
        c.active = r.boolean();
        c.autoStop = r.boolean();
        for (int64_t* v : {&c.interval, &c.left, &c.right, &c.frequency, &c.written, &c.counter, &c.position, &c.envelope,
                           &c.envelopeReload})
            *v = r.integer();
        c.envelopeGrow = r.boolean();
        c.envelopeEnabled = r.boolean();
        c.envelopeRepeat = r.boolean();
        for (int64_t* v : {&c.envelopeInterval, &c.envelopeCounter, &c.wave, &c.sample}) *v = r.integer();
        // Positions and waves index the tables; the rest bound the step's loops and products.
        good = good && in(c.position, 0, 31) && in(c.wave, 0, 7) && in(c.frequency, 0, 2047) && in(c.written, 0, 2047) &&
               in(c.left, 0, 15) && in(c.right, 0, 15) && in(c.envelope, 0, 15) && in(c.envelopeReload, 0, 15) &&
               in(c.envelopeInterval, 0, 7) && in(c.counter, -periodBase, periodBase) && in(c.sample, 0, 63) &&
               in(c.interval, 0, 32 * intervalSteps) && in(c.envelopeCounter, 0, envelopeSteps * 8);
    }
    const auto w = r.array<uint8_t>();
    const auto m = r.array<uint8_t>();
    // The lengths must be checked before the copies below, which index both arrays up to their
    // full size.
    if (!r.ok() || !good || w.size() != 160 || m.size() != 32) {
        r.fail();
        return;
    }
    for (size_t i = 0; i < 160; ++i) waves[i] = w[i] & 63;
    for (size_t i = 0; i < 32; ++i) modulation[i] = static_cast<int8_t>(m[i]);
    modEnabled = r.boolean();
    modRepeat = r.boolean();
    modFunction = r.integer();
    modClock = r.integer();
    modInterval = r.integer();
    sweepUp = r.boolean();
    for (int64_t* v : {&sweepShift, &modCounter, &modPosition, &modNext}) *v = r.integer();
    lfsr = r.u16() & 0x7FFF;
    tap = r.integer();
    lastCycle = r.integer();
    // Six channels of at most 29 times 63, over 16, into a high-pass that swings twice that.
    for (float* f : {&inLeft, &inRight}) *f = r.f32Within(0.0f, 1024.0f);
    for (float* f : {&outLeft, &outRight}) *f = r.f32Within(-2048.0f, 2048.0f);
    // Position 32 is allowed, as it marks a finished modulation table, and `modNext` may exceed
    // 2047 after a sweep that overflowed.
    if (r.failed() || !in(modFunction, 0, 1) || !in(modClock, 0, 1) || !in(modInterval, 0, 7) || !in(sweepShift, 0, 7) ||
        !in(modCounter, 0, 7 * 320) || !in(modPosition, 0, 32) || !in(modNext, 0, 4095) || !in(tap, 0, 7) ||
        !in(lastCycle, now - 400000, now + 400000)) {
        r.fail();
        return;
    }
    resampler.load(r);
}

}  // namespace vantile::vb
