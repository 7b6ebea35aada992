#include "systems/gameboy/GBAPU.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vantile::gb {

namespace {

// Bits that always read back as 1, per register 0x10-0x2F.
constexpr std::array<uint8_t, 32> readMask{
    0x80, 0x3F, 0x00, 0xFF, 0xBF,  // NR10-NR14
    0xFF, 0x3F, 0x00, 0xFF, 0xBF,  // -, NR21-NR24
    0x7F, 0xFF, 0x9F, 0xFF, 0xBF,  // NR30-NR34
    0xFF, 0xFF, 0x00, 0x00, 0xBF,  // -, NR41-NR44
    0x00, 0x00, 0x70,              // NR50-NR52
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

constexpr std::array<uint8_t, 4> dutyTable{0x01, 0x81, 0x87, 0x7E};

double cutoffFromEnvironment() {
    const char* v = std::getenv("GB_CUTOFF");
    if (!v || !*v) return 0.65;
    char* end = nullptr;
    double d = std::strtod(v, &end);
    if (end == v || !(d > 0) || d > 1) return 0.65;
    return d;
}

int muteFromEnvironment() {
    const char* v = std::getenv("GB_MUTE");
    return v ? std::atoi(v) : 0;
}

}  // namespace

GBAPU::GBAPU(bool cgb) : isCGB(cgb) {
    double cutoff = cutoffFromEnvironment();
    left = std::make_unique<BlipBuffer>(8388608.0, 48000, maxFrameUnits, 0.0, cutoff);
    right = std::make_unique<BlipBuffer>(8388608.0, 48000, maxFrameUnits, 0.0, cutoff);
    scratchLeft.resize(static_cast<size_t>(left->bufferSize()));
    scratchRight.resize(static_cast<size_t>(right->bufferSize()));
    mutedChannels = muteFromEnvironment();
}

void GBAPU::powerOn(bool colourModel, bool superGameBoy, bool colourMode, uint16_t divCounter) {
    regs.fill(0);
    active.fill(false);
    square = {};
    wave = {};
    noise = {};
    sweepCountdown = 0;
    sweepCalculateCountdown = sweepReloadTimer = sweepLengthAddend = 0;
    shadowSweepSampleLength = channel1CompletedAddend = channel1RestartHold = 0;
    unshiftedSweep = sweepInstantCalculationDone = false;
    pendingEnvelopeTick = false;
    lfDiv = 1;
    // The start-up program switched the unit on with the divider where it was then.
    skipDivEvent = (divCounter >> 12 & 1) ? 1 : 0;
    // Frame-sequencer position and square 1's phase where each start-up program ends.
    divDivider = !colourModel ? (superGameBoy ? 210 : 17) : (colourMode ? 56 : 57);
    levels.fill(0);
    power = true;
    static constexpr uint8_t start[] = {0x80, 0xBF, 0xF3, 0xFF, 0xBF, 0xFF, 0x3F, 0x00, 0xFF, 0xBF,
                                        0x7F, 0xFF, 0x9F, 0xFF, 0xBF, 0xFF, 0xFF, 0x00, 0x00, 0xBF,
                                        0x77, 0xF3, 0xF1};
    for (size_t i = 0; i < sizeof start; ++i) regs[i] = start[i];
    regs[0x00] = 0x00;
    regs[0x01] = 0x80;
    regs[0x02] = 0xF3;
    regs[0x03] = 0xC1;
    regs[0x04] = 0x87;
    for (int i = 0; i < 16; ++i) regs[static_cast<size_t>(0x20 + i)] = colourModel ? ((i & 1) ? 0xFF : 0x00) : 0x00;
    // The start-up sound has just played on square 1 (the Super Game Boy's is silent).
    active[0] = !superGameBoy;
    square[0].volume = 0;
    square[0].length = 64;
    square[0].timer = !colourModel ? 12 : colourMode ? 74 : 80;
    updateOutput();
    updateAttention();
}

bool GBAPU::dacOn(int ch) const {
    switch (ch) {
    case 0: return regs[0x02] & 0xF8;
    case 1: return regs[0x07] & 0xF8;
    case 2: return regs[0x0A] & 0x80;
    default: return regs[0x11] & 0xF8;
    }
}

int GBAPU::frequency(int ch) const {
    int base = ch == 0 ? 0x03 : ch == 1 ? 0x08 : 0x0D;
    return regs[static_cast<size_t>(base)] | (regs[static_cast<size_t>(base + 1)] & 7) << 8;
}

int32_t& GBAPU::lengthOf(int ch) {
    switch (ch) {
    case 0: return square[0].length;
    case 1: return square[1].length;
    case 2: return wave.length;
    default: return noise.length;
    }
}

int32_t GBAPU::noisePeriod() const {
    int r = regs[0x12] & 7;
    int s = regs[0x12] >> 4;
    return (r ? r * 8 : 4) << s;
}

void GBAPU::run(int64_t now) {
    if (now <= time) return;
    int64_t units = now - time + leftover;
    time = now;
    int64_t cycles = units >> 2;
    leftover = units & 3;
    if (cycles == 0) return;
    // A stopped monochrome model's sound clock stands still with its divider.
    if (!isCGB && machineStopped && *machineStopped) return;
    const int64_t ticks = (cycles >> 1) + (cycles & lfDiv & 1);
    lfDiv ^= static_cast<uint8_t>(cycles & 1);
    if (sweepReloadTimer | sweepCalculateCountdown) runSweepTimers(ticks);
    if (channel1RestartHold) channel1RestartHold = static_cast<int32_t>(std::max<int64_t>(0, channel1RestartHold - cycles));
    if (!power) {
        wave.sinceRead = static_cast<int32_t>(std::min<int64_t>(wave.sinceRead + cycles, 1000));
        return;
    }
    while (cycles > 0) {
        int32_t chunk = static_cast<int32_t>(std::min<int64_t>(cycles, 1 << 20));
        advance(chunk);
        cycles -= chunk;
    }
}

// Runs the channel timers for `cycles` sound cycles, emitting level changes at their
// exact times. `time` already points past the span; event times are counted back.
void GBAPU::advance(int32_t cycles) {
    int32_t done = 0;
    auto stepTime = [&](int32_t at) { return time - leftover - 4 * static_cast<int64_t>(cycles - at); };
    while (done < cycles) {
        int32_t left = cycles - done;
        int32_t next = left;
        if (active[0]) next = std::min(next, square[0].timer);
        if (active[1]) next = std::min(next, square[1].timer);
        if (active[2]) next = std::min(next, wave.timer);
        bool noiseClocked = active[3] && (regs[0x12] >> 4) < 14;
        if (noiseClocked) next = std::min(next, noise.timer);
        if (next < 1) next = 1;
        for (int i = 0; i < 2; ++i)
            if (active[static_cast<size_t>(i)]) square[static_cast<size_t>(i)].timer -= next;
        if (active[2]) wave.timer -= next;
        wave.sinceRead = std::min(wave.sinceRead + next, 1000);
        if (noiseClocked) noise.timer -= next;
        done += next;
        bool changed = false;
        for (int i = 0; i < 2; ++i) {
            Square& s = square[static_cast<size_t>(i)];
            if (active[static_cast<size_t>(i)] && s.timer <= 0) {
                s.timer += (2048 - frequency(i)) * 2;
                s.dutyPos = (s.dutyPos + 1) & 7;
                changed = true;
            }
        }
        if (active[2] && wave.timer <= 0) {
            wave.timer += 2048 - frequency(2);
            wave.position = (wave.position + 1) & 31;
            wave.sample = regs[static_cast<size_t>(0x20 + (wave.position >> 1))];
            wave.sinceRead = 0;
            changed = true;
        }
        if (noiseClocked && noise.timer <= 0) {
            noise.timer += noisePeriod();
            uint16_t x = (noise.lfsr ^ (noise.lfsr >> 1)) & 1;
            noise.lfsr = static_cast<uint16_t>((noise.lfsr >> 1) | (x << 14));
            if (regs[0x12] & 8) noise.lfsr = static_cast<uint16_t>((noise.lfsr & ~0x40) | (x << 6));
            changed = true;
        }
        if (changed) {
            int64_t saved = time;
            time = stepTime(done);
            updateOutput();
            time = saved;
        }
    }
}

void GBAPU::updateOutput() {
    std::array<int, 4> digital{};
    for (int ch = 0; ch < 4; ++ch) {
        int v = 0;
        if (active[static_cast<size_t>(ch)]) {
            switch (ch) {
            case 0:
            case 1: {
                const Square& s = square[static_cast<size_t>(ch)];
                int duty = regs[static_cast<size_t>(ch == 0 ? 0x01 : 0x06)] >> 6;
                v = (dutyTable[static_cast<size_t>(duty)] >> s.dutyPos) & 1 ? s.volume : 0;
                break;
            }
            case 2: {
                int code = (regs[0x0C] >> 5) & 3;
                int nibble = (wave.position & 1) ? (wave.sample & 15) : (wave.sample >> 4);
                v = code ? nibble >> (code - 1) : 0;
                break;
            }
            default: v = (noise.lfsr & 1) ? 0 : noise.volume; break;
            }
        }
        digital[static_cast<size_t>(ch)] = v;
    }
    int l = 0, r = 0;
    int nr50 = regs[0x14], nr51 = regs[0x15];
    for (int ch = 0; ch < 4; ++ch) {
        if (!power || !dacOn(ch) || (mutedChannels >> ch) & 1) continue;
        int level = 15 - 2 * digital[static_cast<size_t>(ch)];
        if (nr51 & (0x10 << ch)) l += level;
        if (nr51 & (1 << ch)) r += level;
    }
    l *= ((nr50 >> 4) & 7) + 1;
    r *= (nr50 & 7) + 1;
    int64_t t = std::max<int64_t>(0, time);
    if (l != outLeft) left->addDelta(t, static_cast<float>(l - outLeft) / 480.0f);
    if (r != outRight) right->addDelta(t, static_cast<float>(r - outRight) / 480.0f);
    outLeft = l;
    outRight = r;
}

void GBAPU::setSquare1Frequency(int value) {
    regs[0x03] = static_cast<uint8_t>(value);
    regs[0x04] = static_cast<uint8_t>((regs[0x04] & 0xF8) | ((value >> 8) & 7));
}

// Sweep timers over a catch-up of `ticks` half-rate ticks.
void GBAPU::runSweepTimers(int64_t ticks) {
    int64_t rest = 0;
    if (sweepReloadTimer <= ticks) {
        if (sweepReloadTimer != 0 && sweepCalculateCountdown == 0 && sweepInstantCalculationDone) sweepCalculationDone();
        sweepInstantCalculationDone = false;
        rest = ticks - sweepReloadTimer;
        sweepReloadTimer = 0;
    } else {
        sweepReloadTimer -= static_cast<int32_t>(ticks);
    }
    if (sweepCalculateCountdown != 0 && ((regs[0x00] & 7) || unshiftedSweep)) {
        if (sweepCalculateCountdown <= rest) {
            sweepCalculateCountdown = 0;
            sweepCalculationDone();
        } else {
            sweepCalculateCountdown -= static_cast<int32_t>(rest);
        }
    }
}

// A sweep clock: the last calculation's result becomes the frequency, and the next
// calculation starts from it.
void GBAPU::triggerSweepCalculation(bool duringDivWrite) {
    const int period = (regs[0x00] >> 4) & 7;
    if (!period || sweepCountdown != 7) return;
    const int shift = regs[0x00] & 7;
    if (shift) setSquare1Frequency((sweepLengthAddend + shadowSweepSampleLength + ((regs[0x00] & 8) ? 1 : 0)) & 0x7FF);
    if (channel1RestartHold == 0) sweepLengthAddend = frequency(0) >> shift;
    sweepReloadTimer = (!doubleSpeed() && duringDivWrite) ? 1 : lfDiv + 1;
    sweepCalculateCountdown = shift;
    unshiftedSweep = shift == 0;
    sweepCountdown = static_cast<uint8_t>(7 - period);
    if (!shift) sweepInstantCalculationDone = true;
}

void GBAPU::sweepCalculationDone() {
    if (channel1RestartHold == 0) shadowSweepSampleLength = frequency(0);
    if (regs[0x00] & 8) sweepLengthAddend ^= 0x7FF;
    if (!(regs[0x00] & 8) && sweepLengthAddend + shadowSweepSampleLength > 0x7FF && active[0]) {
        active[0] = false;
        updateOutput();
    }
    channel1CompletedAddend = sweepLengthAddend;
}

// A write to NR10 while a calculation runs moves its end (the adder restarts with the
// new shift), and the last completed calculation is checked again for overflow with the
// old direction's carry-in: a negated result overflows once negation is turned off.
void GBAPU::nr10WriteGlitch(uint8_t value) {
    const uint8_t old = regs[0x00];
    if (isCGB) {
        if (sweepReloadTimer == 2) {
            sweepCalculateCountdown = value & 7;
            if (sweepCalculateCountdown == 0) {
                sweepReloadTimer = 0;
                return;
            }
        } else if ((value & 7) == 0) {
            return;
        }
        if ((old & 7) == 0 && lfDiv == 0 && sweepCalculateCountdown >= 2) --sweepCalculateCountdown;
        return;
    }
    if (!(sweepReloadTimer == 0 || (sweepReloadTimer == 1 && lfDiv != 0))) return;
    if (sweepCalculateCountdown != 0 && (old & 7) == 0 && ((lfDiv != 0) != doubleSpeed())) {
        if (--sweepCalculateCountdown < 2) {
            sweepCalculateCountdown = 0;
            sweepCalculationDone();
        }
    }
}

void GBAPU::writeNR10(uint8_t value) {
    if (sweepCalculateCountdown != 0 || sweepReloadTimer != 0) nr10WriteGlitch(value);
    const uint8_t old = regs[0x00];
    regs[0x00] = value;
    const int sum = shadowSweepSampleLength + channel1CompletedAddend;
    const bool overflow = (!isCGB || (old & 8)) ? sum + 1 >= 2048 : sum > 2047;
    if (overflow && !(value & 8)) active[0] = false;
    triggerSweepCalculation();
}

void GBAPU::trigger(int ch) {
    int32_t& length = lengthOf(ch);
    if (length == 0) {
        length = lengthMax(ch);
        // A trigger in the half of the sequencer period that clocks no length loses one.
        bool lengthOn = regs[static_cast<size_t>(ch == 0 ? 0x04 : ch == 1 ? 0x09 : ch == 2 ? 0x0E : 0x13)] & 0x40;
        if (lengthOn && (divDivider & 1)) --length;
    }
    const bool wasActive = active[static_cast<size_t>(ch)];
    active[static_cast<size_t>(ch)] = dacOn(ch);
    switch (ch) {
    case 0:
    case 1: {
        Square& s = square[static_cast<size_t>(ch)];
        uint8_t nrx2 = regs[static_cast<size_t>(ch == 0 ? 0x02 : 0x07)];
        // The first duty step comes a little later than a full period.
        s.timer = (2048 - frequency(ch)) * 2 + 2;
        s.volume = nrx2 >> 4;
        s.volumeCountdown = nrx2 & 7;
        s.envelope.clock = s.envelope.locked = false;
        if (ch == 0) {
            // The trigger starts a calculation of its own (its overflow check turns the
            // channel off again); shadow and addend are held for a few cycles.
            sweepInstantCalculationDone = false;
            shadowSweepSampleLength = 0;
            channel1CompletedAddend = 0;
            const int shift = regs[0x00] & 7;
            if (shift) {
                sweepCalculateCountdown = shift;
                unshiftedSweep = false;
                sweepReloadTimer = (isCGB || ((lfDiv != 0) != doubleSpeed())) ? 2 : 3;
                if (!wasActive) ++sweepReloadTimer;
                sweepLengthAddend = frequency(0) >> shift;
            } else {
                sweepLengthAddend = 0;
            }
            channel1RestartHold = (isCGB ? 4 : 2) - lfDiv;
            sweepCountdown = static_cast<uint8_t>(7 - ((regs[0x00] >> 4) & 7));
        }
        break;
    }
    case 2:
        // Re-triggering while the channel reads corrupts the first bytes of wave RAM.
        if (!isCGB && active[2] && wave.sinceRead == 0) {
            int index = wave.position >> 1;
            if (index < 4) {
                regs[0x20] = regs[static_cast<size_t>(0x20 + index)];
            } else {
                for (int i = 0; i < 4; ++i)
                    regs[static_cast<size_t>(0x20 + i)] = regs[static_cast<size_t>(0x20 + (index & ~3) + i)];
            }
        }
        wave.position = 0;
        wave.timer = 2048 - frequency(2) + 2;
        active[2] = dacOn(2);
        break;
    default: {
        uint8_t nr42 = regs[0x11];
        noise.volume = nr42 >> 4;
        noise.volumeCountdown = nr42 & 7;
        noise.envelope.clock = noise.envelope.locked = false;
        noise.lfsr = 0x7FFF;
        noise.timer = noisePeriod() + 4;
        break;
    }
    }
}

void GBAPU::clockLength() {
    static constexpr int nrx4[4] = {0x04, 0x09, 0x0E, 0x13};
    for (int ch = 0; ch < 4; ++ch) {
        if (!(regs[static_cast<size_t>(nrx4[ch])] & 0x40)) continue;
        int32_t& length = lengthOf(ch);
        if (length > 0 && --length == 0) active[static_cast<size_t>(ch)] = false;
    }
}

void GBAPU::tickEnvelope(int ch) {
    const bool isNoise = ch == 3;
    EnvelopeClock& env = isNoise ? noise.envelope : square[static_cast<size_t>(ch)].envelope;
    uint8_t& volume = isNoise ? noise.volume : square[static_cast<size_t>(ch)].volume;
    const uint8_t nrx2 = regs[static_cast<size_t>(ch == 0 ? 0x02 : ch == 1 ? 0x07 : 0x11)];
    if (!env.clock) return;
    env.clock = false;
    env.locked = env.locked || env.shouldLock;
    if (env.locked || !(nrx2 & 7)) return;
    volume = static_cast<uint8_t>((nrx2 & 8) ? volume + 1 : volume - 1);
}

void GBAPU::envelopeTicks() {
    tickEnvelope(0);
    tickEnvelope(1);
    tickEnvelope(3);
}

// Writing a volume register while the channel plays nudges its volume ("zombie" mode):
// a step where the old period was 0, a mirror when the direction flips. The monochrome
// model passes through 0xFF on the way to the new value.
void GBAPU::envelopeWriteGlitch(uint8_t& volume, uint8_t& countdown, EnvelopeClock& env, uint8_t value, uint8_t old) {
    auto rule = [&](uint8_t v, uint8_t o) {
        const bool locked = env.locked;
        if (env.clock) countdown = v & 7;
        bool tick = ((v & 7) && !(o & 7) && !locked) || ((v & 15) == 8 && (o & 15) == 8 && !locked);
        if ((v ^ o) & 8) {
            if (v & 8) {
                volume = static_cast<uint8_t>((!(o & 7) && !locked) ? volume ^ 15 : (14 - volume) & 15);
                tick = false;
            } else {
                volume = static_cast<uint8_t>((16 - volume) & 15);
            }
        }
        if (tick) {
            volume = static_cast<uint8_t>((v & 8) ? (volume + 1) & 15 : (volume - 1) & 15);
        } else if (!(v & 7) && env.clock) {
            // An armed step with the period now 0 is dropped, locking where it would have.
            env.clock = false;
            env.locked = locked || env.shouldLock;
        }
    };
    if (isCGB) {
        rule(value, old);
    } else {
        rule(0xFF, old);
        rule(value, 0xFF);
    }
}

void GBAPU::sequencerEvent(int64_t now, bool duringDivWrite) {
    run(now);
    if (!power) return;
    if (skipDivEvent == 1) {
        skipDivEvent = 2;
        return;
    }
    if (skipDivEvent == 2) skipDivEvent = 0;
    else ++divDivider;
    if ((divDivider & 7) == 7) {
        // Envelope periods count down here; the step itself is armed half a step later.
        for (Square& sq : square)
            if (!sq.envelope.clock) sq.volumeCountdown = (sq.volumeCountdown - 1) & 7;
        if (!noise.envelope.clock) noise.volumeCountdown = (noise.volumeCountdown - 1) & 7;
    }
    if (isCGB && doubleSpeed()) pendingEnvelopeTick = true;
    else envelopeTicks();
    if (divDivider & 1) clockLength();
    if ((divDivider & 3) == 3) {
        sweepCountdown = (sweepCountdown + 1) & 7;
        triggerSweepCalculation(duringDivWrite);
    }
    updateOutput();
}

void GBAPU::envelopeArmEvent(int64_t now) {
    run(now);
    if (!power) return;
    auto arm = [&](int ch, uint8_t volume, uint8_t& countdown, EnvelopeClock& env) {
        if (!active[static_cast<size_t>(ch)] || countdown != 0) return;
        const uint8_t nrx2 = regs[static_cast<size_t>(ch == 0 ? 0x02 : ch == 1 ? 0x07 : 0x11)];
        const int period = nrx2 & 7;
        countdown = static_cast<uint8_t>(period);
        if ((period != 0) == env.clock) return;
        if (period) {
            env.clock = true;
            env.shouldLock = volume != 0 ? (volume == 15 && (nrx2 & 8)) : !(nrx2 & 8);
        } else {
            env.clock = false;
            env.locked = env.locked || env.shouldLock;
        }
    };
    arm(0, square[0].volume, square[0].volumeCountdown, square[0].envelope);
    arm(1, square[1].volume, square[1].volumeCountdown, square[1].envelope);
    arm(3, noise.volume, noise.volumeCountdown, noise.envelope);
}

void GBAPU::delayedEnvelopeTick(int64_t now) {
    pendingEnvelopeTick = false;
    updateAttention();
    if (!power) return;
    run(now);
    envelopeTicks();
    updateOutput();
}

void GBAPU::writeLengthEnable(int ch, uint8_t value) {
    int reg = ch == 0 ? 0x04 : ch == 1 ? 0x09 : ch == 2 ? 0x0E : 0x13;
    bool was = regs[static_cast<size_t>(reg)] & 0x40;
    // Turning the counter on in the half period that clocks no length clocks it once.
    if (!was && (value & 0x40) && (divDivider & 1)) {
        int32_t& length = lengthOf(ch);
        if (length > 0 && --length == 0 && !(value & 0x80)) active[static_cast<size_t>(ch)] = false;
    }
}

uint8_t GBAPU::read(int reg, int64_t now) {
    run(now);
    int i = reg - 0x10;
    if (reg >= 0x30) {
        // While the wave channel plays, the monochrome model answers only in the cycle
        // after the channel fetched its byte (the processor's read comes a cycle later).
        // The Color model answers with the byte the channel reads at that moment: a fetch
        // in this very cycle has not reached the processor's read yet.
        if (active[2]) {
            if (isCGB) {
                const int position = wave.sinceRead == 0 ? (wave.position - 1) & 31 : wave.position;
                return regs[static_cast<size_t>(0x20 + (position >> 1))];
            }
            if (wave.sinceRead == 1) return regs[static_cast<size_t>(0x20 + (wave.position >> 1))];
            return 0xFF;
        }
        return regs[static_cast<size_t>(i)];
    }
    if (reg == 0x26) {
        uint8_t v = power ? 0xF0 : 0x70;
        for (int ch = 0; ch < 4; ++ch)
            if (active[static_cast<size_t>(ch)]) v |= static_cast<uint8_t>(1 << ch);
        return v;
    }
    return regs[static_cast<size_t>(i)] | readMask[static_cast<size_t>(i)];
}

uint8_t GBAPU::pcm(int which, int64_t now) {
    run(now);
    auto level = [&](int ch) -> int {
        if (!active[static_cast<size_t>(ch)]) return 0;
        switch (ch) {
        case 0:
        case 1: {
            const Square& s = square[static_cast<size_t>(ch)];
            int duty = regs[static_cast<size_t>(ch == 0 ? 0x01 : 0x06)] >> 6;
            return (dutyTable[static_cast<size_t>(duty)] >> s.dutyPos) & 1 ? s.volume : 0;
        }
        case 2: {
            int code = (regs[0x0C] >> 5) & 3;
            int nibble = (wave.position & 1) ? (wave.sample & 15) : (wave.sample >> 4);
            return code ? nibble >> (code - 1) : 0;
        }
        default: return (noise.lfsr & 1) ? 0 : noise.volume;
        }
    };
    int lo = which == 0 ? 0 : 2;
    return static_cast<uint8_t>(level(lo) | level(lo + 1) << 4);
}

void GBAPU::writeRegister(int reg, uint8_t value, int64_t now) {
    run(now);
    int i = reg - 0x10;
    if (reg >= 0x30) {
        // Writes reach the fetched byte for two cycles after the fetch.
        if (active[2]) {
            if (isCGB || (wave.sinceRead >= 1 && wave.sinceRead <= 2)) regs[static_cast<size_t>(0x20 + (wave.position >> 1))] = value;
            return;
        }
        regs[static_cast<size_t>(i)] = value;
        return;
    }
    if (reg == 0x26) {
        bool on = value & 0x80;
        if (power && !on) {
            // Power off clears every register; the monochrome model keeps its length counters.
            for (int r = 0; r < 0x16; ++r) regs[static_cast<size_t>(r)] = 0;
            std::array<int32_t, 4> lengths{square[0].length, square[1].length, wave.length, noise.length};
            active.fill(false);
            square = {};
            sweepCountdown = 0;
            sweepCalculateCountdown = sweepReloadTimer = sweepLengthAddend = 0;
            shadowSweepSampleLength = channel1CompletedAddend = channel1RestartHold = 0;
            unshiftedSweep = sweepInstantCalculationDone = false;
            divDivider = 0;
            skipDivEvent = 0;
            lfDiv = 0;
            pendingEnvelopeTick = false;
            int32_t waveLength = wave.length;
            wave = {};
            noise = {};
            if (!isCGB) {
                square[0].length = lengths[0];
                square[1].length = lengths[1];
                wave.length = waveLength;
                noise.length = lengths[3];
            }
            power = false;
        } else if (!power && on) {
            power = true;
            divDivider = 0;
            skipDivEvent = 0;
            lfDiv = 1;
            // Switched on with the frame sequencer's divider bit high, the first falling
            // edge is lost and the next does not count.
            const int bit = doubleSpeed() ? 13 : 12;
            if (machineDiv && (*machineDiv >> bit & 1)) {
                skipDivEvent = 1;
                divDivider = 1;
            }
            for (auto& s : square) s.dutyPos = 0;
            wave.sample = 0;
        }
        updateOutput();
        return;
    }
    if (!power) {
        // Only the length counters of the monochrome model take writes while off.
        if (!isCGB) {
            if (reg == 0x11) square[0].length = 64 - (value & 63);
            else if (reg == 0x16) square[1].length = 64 - (value & 63);
            else if (reg == 0x1B) wave.length = 256 - value;
            else if (reg == 0x20) noise.length = 64 - (value & 63);
        }
        return;
    }
    switch (reg) {
    case 0x10: writeNR10(value); break;
    case 0x11: square[0].length = 64 - (value & 63); regs[static_cast<size_t>(i)] = value; break;
    case 0x16: square[1].length = 64 - (value & 63); regs[static_cast<size_t>(i)] = value; break;
    case 0x1B: wave.length = 256 - value; regs[static_cast<size_t>(i)] = value; break;
    case 0x20: noise.length = 64 - (value & 63); regs[static_cast<size_t>(i)] = value; break;
    case 0x12: case 0x17: case 0x21: {
        const int ch = reg == 0x12 ? 0 : reg == 0x17 ? 1 : 3;
        if (value >= 8 && active[static_cast<size_t>(ch)]) {
            if (ch == 3) {
                envelopeWriteGlitch(noise.volume, noise.volumeCountdown, noise.envelope, value, regs[static_cast<size_t>(i)]);
            } else {
                Square& sq = square[static_cast<size_t>(ch)];
                envelopeWriteGlitch(sq.volume, sq.volumeCountdown, sq.envelope, value, regs[static_cast<size_t>(i)]);
            }
        }
        regs[static_cast<size_t>(i)] = value;
        if (!(value & 0xF8)) active[static_cast<size_t>(ch)] = false;
        break;
    }
    case 0x1A:
        regs[static_cast<size_t>(i)] = value;
        if (!(value & 0x80)) active[2] = false;
        break;
    case 0x14: case 0x19: case 0x1E: case 0x23: {
        int ch = reg == 0x14 ? 0 : reg == 0x19 ? 1 : reg == 0x1E ? 2 : 3;
        writeLengthEnable(ch, value);
        regs[static_cast<size_t>(i)] = value;
        if (value & 0x80) trigger(ch);
        break;
    }
    default:
        regs[static_cast<size_t>(i)] = value;
        break;
    }
    updateOutput();
}

void GBAPU::endFrame(int64_t units, AudioAccumulator& out) {
    run(units);
    left->endFrame(units);
    right->endFrame(units);
    time = 0;
    int64_t n = left->read(scratchLeft.data(), static_cast<int64_t>(scratchLeft.size()));
    int64_t m = right->read(scratchRight.data(), static_cast<int64_t>(scratchRight.size()));
    n = std::min(n, m);
    // A gentle high-pass takes away the DAC's constant offset.
    constexpr float k = 0.0026f;
    for (int64_t s = 0; s < n; ++s) {
        float l = scratchLeft[static_cast<size_t>(s)];
        float r = scratchRight[static_cast<size_t>(s)];
        highPassLeft += (l - highPassLeft) * k;
        highPassRight += (r - highPassRight) * k;
        out.push(AudioAccumulator::pcm((l - highPassLeft) * 0.5f), AudioAccumulator::pcm((r - highPassRight) * 0.5f));
    }
}

void GBAPU::clearBuffers() {
    left->clear();
    right->clear();
    // The buffers restart from silence: the levels they integrate restart too.
    outLeft = outRight = 0;
    highPassLeft = highPassRight = 0;
    updateOutput();
}

// The block follows the unit's own order: clock, sequencer, channel flags, the two
// square channels, the sweep, wave, noise, output levels and filters, the buffers. The
// registers it keeps itself come first.
void GBAPU::save(StateWriter& w) const {
    w.raw(regs.data(), regs.size());
    w.integer(time);
    w.integer(leftover);
    w.boolean(power);
    w.u8(divDivider);
    w.integer(skipDivEvent);
    w.u8(lfDiv);
    w.u32(4);
    for (bool a : active) w.boolean(a);
    for (const Square& s : square) {
        w.u8(s.volume);
        w.u8(s.volumeCountdown);
        w.u8(s.dutyPos);
        w.integer(s.timer);
        w.integer(s.length);
        w.boolean(s.envelope.clock);
        w.boolean(s.envelope.locked);
        w.boolean(s.envelope.shouldLock);
    }
    w.u8(sweepCountdown);
    w.integer(sweepCalculateCountdown);
    w.integer(sweepReloadTimer);
    w.integer(sweepLengthAddend);
    w.integer(shadowSweepSampleLength);
    w.integer(channel1CompletedAddend);
    w.boolean(unshiftedSweep);
    w.boolean(sweepInstantCalculationDone);
    w.integer(channel1RestartHold);
    w.integer(wave.timer);
    w.u8(wave.position);
    w.u8(wave.sample);
    w.integer(wave.length);
    w.integer(wave.sinceRead);
    w.u8(noise.volume);
    w.u8(noise.volumeCountdown);
    w.boolean(noise.envelope.clock);
    w.boolean(noise.envelope.locked);
    w.boolean(noise.envelope.shouldLock);
    w.u16(noise.lfsr);
    w.integer(noise.timer);
    w.integer(noise.length);
    w.boolean(pendingEnvelopeTick);
    w.integer(outLeft);
    w.integer(outRight);
    w.f32(highPassLeft);
    w.f32(highPassRight);
    w.integer(0);  // reserved
    left->save(w);
    right->save(w);
}

void GBAPU::load(StateReader& r) {
    // Every counter is refused outside what the hardware can hold, so a corrupt state
    // cannot make a catch-up loop run for hours. A refused block marks the reader
    // failed; the core then puts its previous state back.
    bool bad = false;
    auto get = [&](int64_t lo, int64_t hi) {
        const int64_t v = r.integer();
        if (v < lo || v > hi) bad = true;
        return static_cast<int32_t>(std::clamp(v, lo, hi));
    };
    auto byte = [&](int lo, int hi) {
        const uint8_t v = r.u8();
        if (v < lo || v > hi) bad = true;
        return v;
    };
    r.raw(regs.data(), static_cast<int64_t>(regs.size()));
    time = r.integer();
    if (time < 0 || time > maxFrameUnits) bad = true, time = 0;
    leftover = get(0, 3);
    power = r.boolean();
    divDivider = r.u8();
    skipDivEvent = get(0, 2);
    lfDiv = byte(0, 1);
    if (r.u32() != 4) bad = true;
    for (auto& a : active) a = r.boolean();
    for (Square& s : square) {
        s.volume = byte(0, 15);
        s.volumeCountdown = byte(0, 7);
        s.dutyPos = byte(0, 7);
        s.timer = get(-4096, 4200);
        s.length = get(0, 64);
        s.envelope.clock = r.boolean();
        s.envelope.locked = r.boolean();
        s.envelope.shouldLock = r.boolean();
    }
    sweepCountdown = byte(0, 7);
    sweepCalculateCountdown = get(0, 7);
    sweepReloadTimer = get(0, 4);
    sweepLengthAddend = get(0, 0x7FF);
    shadowSweepSampleLength = get(0, 0x7FF);
    channel1CompletedAddend = get(0, 0x7FF);
    unshiftedSweep = r.boolean();
    sweepInstantCalculationDone = r.boolean();
    channel1RestartHold = get(0, 4);
    wave.timer = get(-2048, 2060);
    wave.position = byte(0, 31);
    wave.sample = r.u8();
    wave.length = get(0, 256);
    wave.sinceRead = get(0, 1000);
    noise.volume = byte(0, 15);
    noise.volumeCountdown = byte(0, 7);
    noise.envelope.clock = r.boolean();
    noise.envelope.locked = r.boolean();
    noise.envelope.shouldLock = r.boolean();
    noise.lfsr = r.u16();
    noise.timer = get(-(7 * 8 << 15), (7 * 8 << 15) + 8);
    noise.length = get(0, 64);
    pendingEnvelopeTick = r.boolean();
    outLeft = get(-4 * 15 * 8, 4 * 15 * 8);
    outRight = get(-4 * 15 * 8, 4 * 15 * 8);
    // The high-pass follows samples of -1 to 1 (a step's overshoot past them).
    highPassLeft = r.f32Within(-2.0f, 2.0f);
    highPassRight = r.f32Within(-2.0f, 2.0f);
    r.integer();  // reserved
    left->load(r);
    right->load(r);
    if (bad) r.fail();
    updateAttention();
}

}  // namespace vantile::gb
