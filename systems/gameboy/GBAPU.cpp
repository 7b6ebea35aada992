#include "systems/gameboy/GBAPU.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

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

// The duty waveforms, duty position 0 in bit 7: 12.5 % (high in position 7), 25 %
// (positions 0 and 7), 50 % (0 and 5-7), 75 % (1-6).
constexpr std::array<uint8_t, 4> dutyTable{0x01, 0x81, 0x87, 0x7E};
constexpr bool dutyHigh(int duty, int position) { return (dutyTable[static_cast<size_t>(duty)] >> (7 - position)) & 1; }

// The synthesis band limit, a fraction of the output's Nyquist frequency. A value
// outside (0, 1] is taken as the default too: the band-limited step is only defined
// there (0 or less gives silence or an inverted kernel, above 1 aliasing).
double cutoffFromEnvironment() {
    const char* v = std::getenv("GB_CUTOFF");
    if (!v || !*v) return 0.65;
    char* end = nullptr;
    double d = std::strtod(v, &end);
    if (end == v || !(d > 0) || d > 1) return 0.65;
    return d;
}

// The channel mask, read once for the process on first use, like the other switches.
int muteFromEnvironment() {
    static const int mask = [] {
        const char* v = std::getenv("GB_MUTE");
        return v ? std::atoi(v) : 0;
    }();
    return mask;
}

}  // namespace

GBAPU::GBAPU(bool cgb) : isCGB(cgb) {
    double cutoff = cutoffFromEnvironment();
    left = std::make_unique<BlipBuffer>(8388608.0, 48000, maxFrameUnits, 0.0, cutoff);
    right = std::make_unique<BlipBuffer>(8388608.0, 48000, maxFrameUnits, 0.0, cutoff);
    scratchLeft.resize(4096);
    scratchRight.resize(4096);
    mutedChannels = muteFromEnvironment();
}

void GBAPU::powerOn(bool colourModel, bool superGameBoy, bool colourMode, uint16_t divCounter) {
    // The machine's clock restarts with it.
    time = leftover = 0;
    regs.fill(0);
    resetChannelsForPowerOff();
    power = true;
    powerOnInit();
    // The start-up program switched the unit on with the divider where it was then.
    if (divCounter >> 12 & 1) {
        skipDivEvent = 1;
        divDivider = 1;
    }
    regs[0x00] = 0x00;
    regs[0x01] = 0x80;
    regs[0x02] = 0xF3;
    regs[0x03] = 0xC1;
    regs[0x04] = 0x87;
    regs[0x14] = 0x77;
    regs[0x15] = 0xF3;
    for (int i = 0; i < 16; ++i) regs[static_cast<size_t>(0x20 + i)] = colourModel ? ((i & 1) ? 0xFF : 0x00) : 0x00;
    // Frame-sequencer position and square 1's phase where each start-up program ends; its
    // start-up sound has just played on square 1 (the Super Game Boy's is silent).
    divDivider = !colourModel ? (superGameBoy ? 210 : 17) : (colourMode ? 56 : 57);
    active[0] = !superGameBoy;
    square[0].volume = 0;
    square[0].sampleLength = 0x7C1;
    square[0].length = 64;
    square[0].timer = !colourModel ? 11 : colourMode ? 73 : 79;
    refreshAll();
    updateAttention();
}

// NR52 switched on (and the start-up state): the sequencer restarts, and the squares'
// duty positions with it.
void GBAPU::powerOnInit() {
    spanCycles = 0;
    divDivider = 0;
    skipDivEvent = 0;
    lfDiv = 1;
    wave.shift = 4;
    square = {};
    for (Square& s : square) s.timer = -1;
    // Switched on with the frame sequencer's divider bit high, the first falling edge is
    // lost and the next does not count.
    const int bit = doubleSpeed() ? 13 : 12;
    if (machineDiv && (*machineDiv >> bit & 1)) {
        skipDivEvent = 1;
        divDivider = 1;
    }
}

void GBAPU::resetChannelsForPowerOff() {
    active.fill(false);
    samples.fill(0);
    square = {};
    wave = {};
    wave.shift = 0;
    noise = {};
    divDivider = 0;
    skipDivEvent = 0;
    lfDiv = 0;
    pendingEnvelopeTick = false;
    sweepCountdown = 0;
    sweepCalculateCountdown = sweepReloadTimer = sweepLengthAddend = 0;
    shadowSweepSampleLength = channel1CompletedAddend = channel1RestartHold = 0;
    unshiftedSweep = sweepInstantCalculationDone = sweepFromTrigger = false;
}

bool GBAPU::dacOn(int ch) const {
    switch (ch) {
    case 0: return regs[0x02] & 0xF8;
    case 1: return regs[0x07] & 0xF8;
    case 2: return wave.enable;
    default: return regs[0x11] & 0xF8;
    }
}

int32_t& GBAPU::lengthOf(int ch) {
    switch (ch) {
    case 0: return square[0].length;
    case 1: return square[1].length;
    case 2: return wave.length;
    default: return noise.length;
    }
}

bool& GBAPU::lengthEnabledOf(int ch) {
    switch (ch) {
    case 0: return square[0].lengthEnabled;
    case 1: return square[1].lengthEnabled;
    case 2: return wave.lengthEnabled;
    default: return noise.lengthEnabled;
    }
}

// --- output ---

// A channel whose DAC is off keeps its last sample; a zero that stays zero costs nothing.
void GBAPU::updateSample(int ch, uint8_t value, int32_t offset) {
    if (value == 0 && samples[static_cast<size_t>(ch)] == 0) return;
    if (dacOn(ch)) samples[static_cast<size_t>(ch)] = value;
    refreshOutput(ch, offset);
}

// A channel's share of the left and right mix: its DAC's level by the side's volume.
std::pair<int, int> GBAPU::mix(int ch) const {
    const int level = (power && dacOn(ch) && !((mutedChannels >> ch) & 1)) ? 15 - 2 * samples[static_cast<size_t>(ch)] : 0;
    const int nr50 = regs[0x14], nr51 = regs[0x15];
    return {(nr51 & (0x10 << ch)) ? level * (((nr50 >> 4) & 7) + 1) : 0, (nr51 & (1 << ch)) ? level * ((nr50 & 7) + 1) : 0};
}

void GBAPU::refreshOutput(int ch, int32_t offset) {
    const size_t c = static_cast<size_t>(ch);
    const auto [l, r] = mix(ch);
    if (l == channelLeft[c] && r == channelRight[c]) return;
    const int64_t t = stamp(offset);
    if (l != channelLeft[c]) left->addDelta(t, static_cast<float>(l - channelLeft[c]) / 480.0f);
    if (r != channelRight[c]) right->addDelta(t, static_cast<float>(r - channelRight[c]) / 480.0f);
    channelLeft[c] = l;
    channelRight[c] = r;
}

void GBAPU::refreshAll() {
    for (int ch = 0; ch < 4; ++ch) refreshOutput(ch, spanCycles);
}

void GBAPU::updateSquareSample(int i, int32_t offset) {
    const Square& s = square[static_cast<size_t>(i)];
    if (s.sampleSuppressed) return;
    const int duty = regs[static_cast<size_t>(i == 0 ? 0x01 : 0x06)] >> 6;
    updateSample(i, dutyHigh(duty, s.dutyPos) ? s.volume : 0, offset);
}

void GBAPU::updateWaveSample(int32_t offset) {
    const uint8_t nibble = (wave.position & 1) ? (wave.sample & 15) : (wave.sample >> 4);
    updateSample(2, wave.shift <= 7 ? static_cast<uint8_t>(nibble >> wave.shift) : 0, offset);
}

void GBAPU::turnOff(int ch, int32_t offset) {
    const size_t c = static_cast<size_t>(ch);
    active[c] = false;
    if (samples[c] != 0) {
        if (dacOn(ch)) samples[c] = 0;
        refreshOutput(ch, offset);
    }
}

// --- catch-up ---

void GBAPU::run(int64_t now) {
    if (now <= time) return;
    const int64_t units = now - time + leftover;
    time = now;
    const int64_t cycles = units >> 2;
    leftover = units & 3;
    if (cycles == 0) return;
    // A stopped monochrome model's sound clock stands still with its divider.
    if (!isCGB && machineStopped && *machineStopped) return;
    runCycles(static_cast<int32_t>(std::min<int64_t>(cycles, 1 << 30)));
}

// Runs `c` sound cycles that end at `time`; events inside are stamped by their offset
// from the span's start.
void GBAPU::runCycles(int32_t c) {
    spanCycles = c;
    const int64_t ticks = (c >> 1) + (c & lfDiv & 1);
    lfDiv ^= static_cast<uint8_t>(c & 1);
    noise.alignment += c;
    if (sweepReloadTimer | sweepCalculateCountdown) runSweepTimers(ticks, c);
    if (channel1RestartHold) channel1RestartHold = std::max(0, channel1RestartHold - c);
    for (int i = 0; i < 2; ++i) {
        if (!active[static_cast<size_t>(i)]) continue;
        Square& s = square[static_cast<size_t>(i)];
        s.delay = s.delay < c ? 0 : s.delay - c;
        int32_t left = c;
        while (s.timer < left) {
            left -= s.timer + 1;
            s.timer = (s.sampleLength ^ 0x7FF) * 2 + 1;
            s.dutyPos = (s.dutyPos + 1) & 7;
            s.sampleSuppressed = false;
            s.didTick = true;
            updateSquareSample(i, c - left);
        }
        s.justReloaded = left == 0;
        if (left) s.timer -= left;
    }
    wave.justRead = false;
    if (active[2]) {
        int32_t left = c;
        while (wave.timer < left) {
            left -= wave.timer + 1;
            wave.timer = wave.sampleLength ^ 0x7FF;
            wave.position = (wave.position + 1) & 31;
            wave.sample = regs[static_cast<size_t>(0x20 + wave.position / 2)];
            const uint8_t nibble = (wave.position & 1) ? (wave.sample & 15) : (wave.sample >> 4);
            const uint8_t value = wave.shift <= 7 ? static_cast<uint8_t>(nibble >> wave.shift) : 0;
            if (value != 0 || samples[2] != 0) {
                if (wave.enable) samples[2] = value;
                refreshOutput(2, c - left);
            }
            wave.justRead = true;
        }
        if (left) {
            wave.timer -= left;
            wave.justRead = false;
        }
    }
    if (noise.counterActive || noise.backgroundCounterActive) runNoise(c);
    spanCycles = 0;
}

// The noise prescaler steps every `divisor` cycles; the LFSR steps where the counter bit
// NR43 selects rises. Whole runs of prescaler steps are skipped between those rises.
void GBAPU::runNoise(int32_t c) {
    const int d = regs[0x12] & 7;
    const int32_t divisor = d ? d * 4 : 2;
    if (noise.counterCountdown == 0) noise.counterCountdown = divisor;
    int32_t left = c;
    if (left >= noise.counterCountdown) {
        const int32_t steps = 1 + (left - noise.counterCountdown) / divisor;
        const int32_t first = noise.counterCountdown;  // offset of the first step
        left -= first + (steps - 1) * divisor;
        noise.counterCountdown = divisor;
        noise.didStepCounter = true;
        const int shift = regs[0x12] >> 4;
        const uint32_t old = noise.counter;
        if (shift < 14 && active[3]) {
            const uint32_t bit = 1u << shift, mask = 2 * bit - 1;
            uint32_t k = (bit - (old & mask)) & mask;  // steps to the next rise
            if (k == 0) k = 2 * bit;
            for (; k <= static_cast<uint32_t>(steps); k += 2 * bit) stepLFSR(first + static_cast<int32_t>(k - 1) * divisor);
        }
        noise.counter = static_cast<uint16_t>((old + static_cast<uint32_t>(steps)) & 0x3FFF);
    }
    if (left) noise.counterCountdown -= left;
    noise.countdownReloaded = left == 0;
}

void GBAPU::stepLFSR(int32_t offset) {
    const uint16_t old = noise.lfsr;
    uint16_t v = old >> 1;
    const uint16_t feedback = noise.narrow ? 0x4040 : 0x4000;
    if (((old ^ (old >> 1)) & 1) == 0) v |= feedback;
    else v &= static_cast<uint16_t>(~feedback);
    noise.lfsr = v;
    noise.currentLFSRSample = v & 1;
    if (active[3]) updateSample(3, (v & 1) ? noise.volume : 0, offset);
}

// Sweep timers over a catch-up of `ticks` half-rate ticks.
void GBAPU::runSweepTimers(int64_t ticks, int32_t cycles) {
    int64_t rest = 0;
    if (sweepReloadTimer <= ticks) {
        if (sweepReloadTimer != 0 && sweepCalculateCountdown == 0 && sweepInstantCalculationDone) sweepCalculationDone(cycles);
        sweepInstantCalculationDone = false;
        rest = ticks - sweepReloadTimer;
        sweepReloadTimer = 0;
    } else {
        sweepReloadTimer -= static_cast<int32_t>(ticks);
    }
    if (sweepCalculateCountdown != 0 && ((regs[0x00] & 7) || unshiftedSweep)) {
        if (sweepCalculateCountdown <= rest) {
            sweepCalculateCountdown = 0;
            sweepCalculationDone(cycles);
        } else {
            sweepCalculateCountdown -= static_cast<int32_t>(rest);
        }
    }
}

// A sweep clock: the last calculation's result becomes the frequency, and the next
// calculation starts from it.
void GBAPU::triggerSweepCalculation() {
    const int period = (regs[0x00] >> 4) & 7;
    if (!period || sweepCountdown != 7) return;
    const int shift = regs[0x00] & 7;
    if (shift) {
        // The new frequency reaches the counter as a written one does: at its next
        // reload, or at once in the cycle it reloaded (SameSuite's channel_1_sweep_restart
        // restarts 2 cycles after such a clock; the counter must not step in between).
        Square& s = square[0];
        s.sampleLength = (sweepLengthAddend + shadowSweepSampleLength + ((regs[0x00] & 8) ? 1 : 0)) & 0x7FF;
        if (s.justReloaded) s.timer = (s.sampleLength ^ 0x7FF) * 2 + 1;
    }
    if (channel1RestartHold == 0) sweepLengthAddend = square[0].sampleLength >> shift;
    // At single speed the calculation starts at the first 1 MHz edge after the step
    // (SameSuite's channel_1_sweep: an overflow turns square 1 off 8 M-cycles after the
    // clock, whatever the half-rate phase).
    sweepReloadTimer = !doubleSpeed() ? 1 : lfDiv + 1;
    sweepCalculateCountdown = shift;
    unshiftedSweep = shift == 0;
    sweepCountdown = static_cast<uint8_t>(7 - period);
    sweepFromTrigger = false;
    if (!shift) sweepInstantCalculationDone = true;
}

void GBAPU::sweepCalculationDone(int32_t cycles) {
    // The hold keeps a sweep clock on the state from before the restart; the restart's
    // own calculation always takes the new frequency.
    if (channel1RestartHold == 0 || sweepFromTrigger) shadowSweepSampleLength = square[0].sampleLength;
    if (regs[0x00] & 8) sweepLengthAddend ^= 0x7FF;
    if (!(regs[0x00] & 8) && sweepLengthAddend + shadowSweepSampleLength > 0x7FF && active[0])
        turnOff(0, std::min(std::max(2 * sweepCalculateCountdown - cycles, 0), spanCycles));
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
            sweepCalculationDone(0);
        }
    }
}

void GBAPU::writeNR10(uint8_t value) {
    if (sweepCalculateCountdown != 0 || sweepReloadTimer != 0) nr10WriteGlitch(value);
    const uint8_t old = regs[0x00];
    regs[0x00] = value;
    const int sum = shadowSweepSampleLength + channel1CompletedAddend;
    const bool overflow = (!isCGB || (old & 8)) ? sum + 1 >= 2048 : sum > 2047;
    if (overflow && !(value & 8)) turnOff(0);
    triggerSweepCalculation();
}

// --- frame sequencer ---

void GBAPU::clockLength() {
    for (int ch = 0; ch < 4; ++ch) {
        int32_t& length = lengthOf(ch);
        if (!lengthEnabledOf(ch) || length == 0) continue;
        if (--length == 0) turnOff(ch);
    }
}

void GBAPU::tickEnvelope(int ch) {
    const bool isNoise = ch == 3;
    EnvelopeClock& env = isNoise ? noise.envelope : square[static_cast<size_t>(ch)].envelope;
    uint8_t& volume = isNoise ? noise.volume : square[static_cast<size_t>(ch)].volume;
    const uint8_t nr = nrx2(ch);
    if (!env.clock) return;
    env.clock = false;
    env.locked = env.locked || env.shouldLock;
    if (env.locked || !(nr & 7)) return;
    volume = static_cast<uint8_t>((nr & 8) ? volume + 1 : volume - 1);
    // The new volume shows at once, also in PCM12/PCM34.
    if (!active[static_cast<size_t>(ch)]) return;
    if (isNoise) updateSample(3, (noise.lfsr & 1) ? noise.volume : 0, 0);
    else updateSquareSample(ch, 0);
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

void GBAPU::sequencerEvent(int64_t now) {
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
        triggerSweepCalculation();
    }
}

void GBAPU::envelopeArmEvent(int64_t now) {
    run(now);
    if (!power) return;
    auto arm = [&](int ch, uint8_t volume, uint8_t& countdown, EnvelopeClock& env) {
        if (!active[static_cast<size_t>(ch)] || countdown != 0) return;
        const uint8_t nr = nrx2(ch);
        const int period = nr & 7;
        countdown = static_cast<uint8_t>(period);
        if ((period != 0) == env.clock) return;
        if (period) {
            env.clock = true;
            env.shouldLock = volume != 0 ? (volume == 15 && (nr & 8)) : !(nr & 8);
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
}

// --- registers ---

uint8_t GBAPU::read(int reg, int64_t now) {
    run(now);
    const size_t i = static_cast<size_t>(reg - 0x10);
    if (reg >= 0x30) {
        // While the wave channel plays, the monochrome model answers only in the cycle
        // the channel fetched its byte; the Color model answers with the byte it plays.
        if (active[2]) {
            if (!isCGB && !wave.justRead) return 0xFF;
            return regs[static_cast<size_t>(0x20 + wave.position / 2)];
        }
        return regs[i];
    }
    if (reg == 0x26) {
        uint8_t v = power ? 0xF0 : 0x70;
        for (int ch = 0; ch < 4; ++ch)
            if (active[static_cast<size_t>(ch)]) v |= static_cast<uint8_t>(1 << ch);
        return v;
    }
    return regs[i] | readMask[i];
}

uint8_t GBAPU::pcm(int which, int64_t now) {
    run(now);
    const int lo = which == 0 ? 0 : 2;
    auto out = [&](int ch) { return active[static_cast<size_t>(ch)] ? samples[static_cast<size_t>(ch)] : 0; };
    return static_cast<uint8_t>(out(lo) | out(lo + 1) << 4);
}

void GBAPU::writeRegister(int reg, uint8_t value, int64_t now) {
    run(now);
    applyWrite(reg, value);
}

// A length enable switched on in the half of the sequencer period that clocks no length
// clocks it once; reaching 0 so turns the channel off, unless it is being triggered.
void GBAPU::extraLengthClock(int ch, uint8_t value) {
    int32_t& length = lengthOf(ch);
    if ((value & 0x40) && !lengthEnabledOf(ch) && (divDivider & 1) && length != 0) {
        if (--length == 0) {
            if (value & 0x80) length = (ch == 2 ? 256 : 64) - 1;
            else turnOff(ch);
        }
    }
    lengthEnabledOf(ch) = value & 0x40;
}

void GBAPU::writeSquareControl(int i, uint8_t value) {
    Square& s = square[static_cast<size_t>(i)];
    const size_t reg = i == 0 ? 0x04 : 0x09;
    const bool wasActive = active[static_cast<size_t>(i)];
    // Leaving frequency 0x7xx in the cycle the timer reloaded undoes that duty step.
    if (!(value & 0x80) && wasActive && (regs[reg] & 7) == 7 && (value & 7) != 7 && (isCGB || (s.timer & 1)) && s.didTick &&
        (s.timer >> 1) == (s.sampleLength ^ 0x7FF)) {
        s.dutyPos = (s.dutyPos - 1) & 7;
        s.sampleSuppressed = false;
    }
    const int32_t oldLength = s.sampleLength;
    s.sampleLength = (s.sampleLength & 0xFF) | (value & 7) << 8;
    if (s.justReloaded) s.timer = (s.sampleLength ^ 0x7FF) * 2 + 1;
    if (value & 0x80) {
        s.envelope.clock = false;
        s.envelope.locked = false;
        s.didTick = false;
        bool force = false;
        if (wasActive) {
            int extra = 0;
            if (isCGB) {
                if (!s.justReloaded && !(value & 4)) {
                    if (!(((s.timer - s.delay - 1) / 2) & 0x400)) {
                        s.dutyPos = (s.dutyPos + 1) & 7;
                        s.sampleSuppressed = false;
                    }
                } else if (s.sampleLength == 0x7FF && oldLength != 0x7FF && s.sampleSuppressed) {
                    extra = 2;
                }
            }
            // Already playing, the restart comes two cycles sooner.
            s.delay = extra - lfDiv + 4;
        } else {
            if (isCGB && !(value & 4) && !(((s.timer - s.delay) / 2) & 0x400)) {
                s.dutyPos = (s.dutyPos + 1) & 7;
                force = true;
            }
            s.delay = 6 - lfDiv;
        }
        s.timer = (s.sampleLength ^ 0x7FF) * 2 + s.delay;
        const uint8_t nr = nrx2(i);
        s.volume = nr >> 4;
        if (wasActive) updateSquareSample(i, 0);
        s.volumeCountdown = nr & 7;
        if (dacOn(i) && !wasActive) {
            active[static_cast<size_t>(i)] = true;
            if (samples[static_cast<size_t>(i)] != 0) {
                samples[static_cast<size_t>(i)] = 0;
                refreshOutput(i, 0);
            }
            s.sampleSuppressed = !force;
        }
        if (s.length == 0) {
            s.length = 64;
            s.lengthEnabled = false;
        }
        if (i == 0) {
            // The trigger starts a calculation of its own (its overflow check turns the
            // channel off again) on the new frequency; a sweep clock in the few cycles
            // the trigger takes to reach the sweep unit still works on the shadow and
            // addend from before it.
            sweepInstantCalculationDone = false;
            sweepFromTrigger = true;
            shadowSweepSampleLength = 0;
            channel1CompletedAddend = 0;
            const int shift = regs[0x00] & 7;
            if (shift) {
                sweepCalculateCountdown = shift;
                unshiftedSweep = false;
                sweepReloadTimer = (isCGB || ((lfDiv != 0) != doubleSpeed())) ? 2 : 3;
                if (!wasActive) ++sweepReloadTimer;
                sweepLengthAddend = s.sampleLength >> shift;
            } else {
                sweepLengthAddend = 0;
            }
            // The Color's hold is revision E's: a restart 2 M-cycles before a sweep clock
            // keeps an overflowing square 1 on, 3 before does not (SameSuite's
            // channel_1_sweep_restart_2, which revision D fails). It outlasts the end of a
            // playing channel's calculation at shift 1 (blargg's cgb_sound 05 and 06).
            channel1RestartHold = (isCGB ? 6 : 2) - lfDiv;
            sweepCountdown = static_cast<uint8_t>(7 - ((regs[0x00] >> 4) & 7));
        }
    }
    extraLengthClock(i, value);
    regs[reg] = value;
}

void GBAPU::writeWaveControl(uint8_t value) {
    wave.sampleLength = (wave.sampleLength & 0xFF) | (value & 7) << 8;
    if (value & 0x80) {
        wave.pulsed = true;
        const bool fetching = active[2] && wave.timer == 0;
        // Re-triggering the monochrome model as the channel fetches corrupts the first
        // bytes of wave RAM.
        if (!isCGB && fetching) {
            const int pos = ((wave.position + 1) >> 1) & 15;
            if (pos < 4) {
                regs[0x20] = regs[static_cast<size_t>(0x20 + pos)];
            } else {
                for (int k = 0; k < 4; ++k) regs[static_cast<size_t>(0x20 + k)] = regs[static_cast<size_t>(0x20 + (pos & 12) + k)];
            }
        }
        wave.position = 0;
        if (fetching) wave.sample = regs[0x20];
        if (wave.enable) {
            active[2] = true;
            // The first sample is the high nibble of the byte fetched last, the one the
            // channel still holds.
            updateSample(2, wave.shift <= 7 ? static_cast<uint8_t>((wave.sample >> 4) >> wave.shift) : 0, 0);
        }
        wave.timer = (wave.sampleLength ^ 0x7FF) + 3;
        if (wave.length == 0) {
            wave.length = 256;
            wave.lengthEnabled = false;
        }
    }
    extraLengthClock(2, value);
    regs[0x0E] = value;
}

void GBAPU::prepareNoiseStart() {
    noise.counterActive = dacOn(3);
    noise.backgroundCounterActive = true;
    const int d = regs[0x12] & 7;
    if (d >= 2 && noise.counterCountdown == 1) noise.counter = (noise.counter + 1) & 0x3FFF;
    const int a = static_cast<int>(noise.alignment & 3);
    // The first prescaler step depends on the divisor and on the 4-cycle phase.
    int32_t n = 4 * d + 6;
    if (a & 1) {
        n = d == 0 ? 7 : (a & 2) ? 4 * d + 3 : 4 * d + 5;
    } else if (d != 0 && ((a & 2) || d >= 2)) {
        n = (a & 2) ? 4 * d + 4 : 4 * d + 2;
    }
    noise.counterCountdown = n;
    noise.lfsr = 0;
}

void GBAPU::writeNoiseControl(uint8_t value) {
    if (value & 0x80) {
        noise.envelope.clock = false;
        noise.envelope.locked = false;
        noise.lfsr = 0;
        prepareNoiseStart();
        const uint8_t nr = regs[0x11];
        noise.volume = nr >> 4;
        noise.currentLFSRSample = false;
        noise.volumeCountdown = nr & 7;
        noise.didStepCounter = (noise.alignment & 3) == 2;
        if (dacOn(3)) {
            active[3] = true;
            if (samples[3] != 0) {
                samples[3] = 0;
                refreshOutput(3, 0);
            }
        }
        if (noise.length == 0) {
            noise.length = 64;
            noise.lengthEnabled = false;
        }
    }
    extraLengthClock(3, value);
    regs[0x13] = value;
}

void GBAPU::applyWrite(int reg, uint8_t value) {
    const size_t i = static_cast<size_t>(reg - 0x10);
    if (reg >= 0x30) {
        // While the wave channel plays, writes reach the byte it plays (on the monochrome
        // model only in the cycle it fetched it).
        if (active[2]) {
            if (isCGB || wave.justRead) regs[static_cast<size_t>(0x20 + wave.position / 2)] = value;
            return;
        }
        regs[i] = value;
        return;
    }
    if (reg == 0x26) {
        const bool on = value & 0x80;
        const std::array<int32_t, 4> lengths{square[0].length, square[1].length, wave.length, noise.length};
        if (power && !on) {
            for (int ch = 0; ch < 4; ++ch) turnOff(ch);
            resetChannelsForPowerOff();
            for (int r = 0; r < 0x20; ++r) regs[static_cast<size_t>(r)] = 0;
            power = false;
            refreshAll();
        } else if (!power && on) {
            powerOnInit();
            power = true;
            refreshAll();
        }
        // The monochrome model keeps the length counters written while it was off.
        if (!isCGB && on) {
            square[0].length = lengths[0];
            square[1].length = lengths[1];
            wave.length = lengths[2];
            noise.length = lengths[3];
        }
        regs[i] = value;
        return;
    }
    if (!power) {
        // Only the length counters of the monochrome model take writes while off.
        if (!isCGB) {
            switch (reg) {
            case 0x11: square[0].length = 64 - (value & 63); regs[i] = value & 63; break;
            case 0x16: square[1].length = 64 - (value & 63); regs[i] = value & 63; break;
            case 0x1B: wave.length = 256 - value; regs[i] = value; break;
            case 0x20: noise.length = 64 - (value & 63); regs[i] = value; break;
            default: break;
            }
        }
        return;
    }
    switch (reg) {
    case 0x10: writeNR10(value); break;
    case 0x11: square[0].length = 64 - (value & 63); regs[i] = value; break;
    case 0x16: square[1].length = 64 - (value & 63); regs[i] = value; break;
    case 0x1B: wave.length = 256 - value; regs[i] = value; break;
    case 0x20: noise.length = 64 - (value & 63); regs[i] = value; break;
    case 0x12: case 0x17: case 0x21: {
        const int ch = reg == 0x12 ? 0 : reg == 0x17 ? 1 : 3;
        const size_t c = static_cast<size_t>(ch);
        if (!(value & 0xF8)) {
            // The DAC off. The noise prescaler notices on its way out.
            if (ch == 3 && active[3] && (regs[0x12] & 7)) {
                if (noise.counterCountdown < 3) ++noise.counter;
                noise.backgroundCounterActive = false;
            }
            regs[i] = value;
            turnOff(ch);
            if (ch == 3) noise.counterActive = false;
            refreshOutput(ch, 0);
            break;
        }
        if (active[c]) {
            if (ch == 3) {
                envelopeWriteGlitch(noise.volume, noise.volumeCountdown, noise.envelope, value, regs[i]);
                regs[i] = value;
                updateSample(3, noise.currentLFSRSample ? noise.volume : 0, 0);
            } else {
                Square& sq = square[c];
                envelopeWriteGlitch(sq.volume, sq.volumeCountdown, sq.envelope, value, regs[i]);
                regs[i] = value;
                updateSquareSample(ch, 0);
            }
        } else {
            regs[i] = value;
            refreshOutput(ch, 0);
        }
        break;
    }
    case 0x13: case 0x18: {
        Square& s = square[reg == 0x13 ? 0 : 1];
        s.sampleLength = (s.sampleLength & 0x700) | value;
        // In the cycle the timer reloaded it takes the new frequency at once.
        if (s.justReloaded) s.timer = (s.sampleLength ^ 0x7FF) * 2 + 1;
        regs[i] = value;
        break;
    }
    case 0x14: writeSquareControl(0, value); break;
    case 0x19: writeSquareControl(1, value); break;
    case 0x1A:
        wave.enable = value & 0x80;
        if (!wave.enable) {
            wave.pulsed = false;
            if (active[2]) {
                if (wave.timer == 0) wave.sample = regs[static_cast<size_t>(0x20 + ((machinePC ? *machinePC : 0) & 0x0F))];
                else if (!isCGB && wave.justRead) wave.sample = regs[0x2A];
                turnOff(2);
            }
        }
        regs[i] = value;
        refreshOutput(2, 0);
        break;
    case 0x1C: {
        static constexpr uint8_t shifts[4] = {4, 0, 1, 2};
        wave.shift = shifts[(value >> 5) & 3];
        regs[i] = value;
        if (active[2]) updateWaveSample(0);
        break;
    }
    case 0x1D:
        wave.sampleLength = (wave.sampleLength & 0x700) | value;
        regs[i] = value;
        break;
    case 0x1E: writeWaveControl(value); break;
    case 0x22: {
        if (noise.countdownReloaded) {
            static constexpr int32_t dmgAlign[4] = {2, 1, 4, 3}, cgbAlign[4] = {2, 1, 0, 3};
            const int d = value & 7;
            const size_t a = static_cast<size_t>(noise.alignment & 3);
            noise.counterCountdown = d == 0 ? 2 : 4 * d + (isCGB ? cgbAlign[a] : dmgAlign[a]);
        }
        noise.narrow = value & 8;
        const uint8_t old = regs[i];
        regs[i] = value;
        // Selecting a counter bit that is set where the old one was clear is a rise.
        if ((old ^ value) & 0xF0) {
            const uint32_t counter = noise.counter;
            if (!((counter >> (old >> 4)) & 1) && ((counter >> (value >> 4)) & 1)) stepLFSR(0);
        }
        break;
    }
    case 0x23: writeNoiseControl(value); break;
    case 0x24: case 0x25:
        regs[i] = value;
        refreshAll();
        break;
    default:
        regs[i] = value;
        break;
    }
}
void GBAPU::endFrame(int64_t units, AudioAccumulator& out) {
    run(units);
    left->endFrame(units);
    right->endFrame(units);
    time = 0;
    // Everything the buffers hold, a scratch-full at a time.
    for (;;) {
        const int64_t n = std::min(left->read(scratchLeft.data(), static_cast<int64_t>(scratchLeft.size())),
                                   right->read(scratchRight.data(), static_cast<int64_t>(scratchRight.size())));
        if (n <= 0) break;
        for (int64_t s = 0; s < n; ++s)
            out.push(outputSample(scratchLeft[static_cast<size_t>(s)], highPassLeft),
                     outputSample(scratchRight[static_cast<size_t>(s)], highPassRight));
    }
}

void GBAPU::clearBuffers() {
    left->clear();
    right->clear();
    // The buffers restart from silence: the levels they integrate restart too.
    channelLeft.fill(0);
    channelRight.fill(0);
    highPassLeft = highPassRight = 0;
    refreshAll();
}

// The block keeps the order of its first layout: clock, sequencer, channel flags, the
// two square channels, the sweep, wave, noise, output levels and filters. The fields the
// unit gained since follow in an extension that the slot once reserved announces
// (`extensionVersion`), then the buffers. A block without it (an older state) loads with
// those fields taken from the registers.
namespace {
// 2 added which calculation is running (the trigger's or a sweep clock's); a block of 1
// loads as a sweep clock's.
constexpr int64_t extensionVersion = 2;
}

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
        w.integer(s.timer + 1);  // the first layout counted cycles to the step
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
    w.integer(wave.timer + 1);
    w.u8(wave.position);
    w.u8(wave.sample);
    w.integer(wave.length);
    w.integer(wave.justRead ? 0 : 1000);
    w.u8(noise.volume);
    w.u8(noise.volumeCountdown);
    w.boolean(noise.envelope.clock);
    w.boolean(noise.envelope.locked);
    w.boolean(noise.envelope.shouldLock);
    w.u16(noise.lfsr);
    w.integer(noise.counterCountdown);
    w.integer(noise.length);
    w.boolean(pendingEnvelopeTick);
    int sumLeft = 0, sumRight = 0;
    for (int ch = 0; ch < 4; ++ch) sumLeft += channelLeft[static_cast<size_t>(ch)], sumRight += channelRight[static_cast<size_t>(ch)];
    w.integer(sumLeft);
    w.integer(sumRight);
    w.f32(highPassLeft);
    w.f32(highPassRight);
    w.integer(extensionVersion);
    for (const Square& s : square) {
        w.boolean(s.sampleSuppressed);
        w.integer(s.sampleLength);
        w.boolean(s.lengthEnabled);
        w.integer(s.delay);
        w.boolean(s.didTick);
        w.boolean(s.justReloaded);
    }
    w.u32(4);
    for (uint8_t v : samples) w.u8(v);
    w.u32(4);
    for (int v : channelLeft) w.integer(v);
    w.u32(4);
    for (int v : channelRight) w.integer(v);
    w.boolean(wave.enable);
    w.boolean(wave.pulsed);
    w.u8(wave.shift);
    w.integer(wave.sampleLength);
    w.boolean(wave.lengthEnabled);
    w.boolean(wave.justRead);
    w.boolean(noise.narrow);
    w.u16(noise.counter);
    w.integer(noise.alignment & 3);
    w.boolean(noise.countdownReloaded);
    w.boolean(noise.didStepCounter);
    w.boolean(noise.currentLFSRSample);
    w.boolean(noise.lengthEnabled);
    w.boolean(noise.counterActive);
    w.boolean(noise.backgroundCounterActive);
    w.boolean(sweepFromTrigger);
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
    // Clamped as `get` is: the old layout's conversion below uses them before the refusal.
    auto byte = [&](int lo, int hi) {
        const uint8_t v = r.u8();
        if (v < lo || v > hi) bad = true;
        return static_cast<uint8_t>(std::clamp<int>(v, lo, hi));
    };
    auto count4 = [&] {
        if (r.u32() != 4) bad = true;
    };
    r.raw(regs.data(), static_cast<int64_t>(regs.size()));
    time = r.integer();
    if (time < 0 || time > maxFrameUnits) bad = true, time = 0;
    leftover = get(0, 3);
    power = r.boolean();
    divDivider = r.u8();
    skipDivEvent = get(0, 2);
    lfDiv = byte(0, 1);
    count4();
    for (auto& a : active) a = r.boolean();
    for (Square& s : square) {
        s.volume = byte(0, 15);
        s.volumeCountdown = byte(0, 7);
        s.dutyPos = byte(0, 7);
        s.timer = get(-4096, 4200) - 1;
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
    channel1RestartHold = get(0, 6);
    wave.timer = get(-2048, 2060) - 1;
    wave.position = byte(0, 31);
    wave.sample = r.u8();
    wave.length = get(0, 256);
    const int32_t sinceRead = get(0, 1000);
    noise.volume = byte(0, 15);
    noise.volumeCountdown = byte(0, 7);
    noise.envelope.clock = r.boolean();
    noise.envelope.locked = r.boolean();
    noise.envelope.shouldLock = r.boolean();
    noise.lfsr = r.u16();
    if (noise.lfsr > 0x7FFF) bad = true;
    const int64_t noiseTimer = r.integer();
    noise.length = get(0, 64);
    pendingEnvelopeTick = r.boolean();
    const int32_t sumLeft = get(-4 * 15 * 8, 4 * 15 * 8);
    const int32_t sumRight = get(-4 * 15 * 8, 4 * 15 * 8);
    // The high-pass follows samples of -1 to 1 (a step's overshoot past them).
    highPassLeft = r.f32Within(-2.0f, 2.0f);
    highPassRight = r.f32Within(-2.0f, 2.0f);
    const int64_t version = r.integer();
    sweepFromTrigger = false;
    if (version == 1 || version == extensionVersion) {
        if (noiseTimer < 0 || noiseTimer > 34) bad = true;
        noise.counterCountdown = static_cast<int32_t>(std::clamp<int64_t>(noiseTimer, 0, 34));
        for (Square& s : square) {
            s.sampleSuppressed = r.boolean();
            s.sampleLength = get(0, 0x7FF);
            s.lengthEnabled = r.boolean();
            s.delay = get(0, 8);
            s.didTick = r.boolean();
            s.justReloaded = r.boolean();
        }
        count4();
        for (size_t ch = 0; ch < samples.size(); ++ch) samples[ch] = byte(0, 15);
        count4();
        for (int& v : channelLeft) v = get(-15 * 8, 15 * 8);
        count4();
        for (int& v : channelRight) v = get(-15 * 8, 15 * 8);
        wave.enable = r.boolean();
        wave.pulsed = r.boolean();
        wave.shift = r.u8();
        if (wave.shift > 4 || wave.shift == 3) bad = true;
        wave.sampleLength = get(0, 0x7FF);
        wave.lengthEnabled = r.boolean();
        wave.justRead = r.boolean();
        noise.narrow = r.boolean();
        noise.counter = r.u16();
        if (noise.counter > 0x3FFF) bad = true;
        noise.alignment = get(0, 3);
        noise.countdownReloaded = r.boolean();
        noise.didStepCounter = r.boolean();
        noise.currentLFSRSample = r.boolean();
        noise.lengthEnabled = r.boolean();
        noise.counterActive = r.boolean();
        noise.backgroundCounterActive = r.boolean();
        if (version >= 2) sweepFromTrigger = r.boolean();
    } else if (version == 0) {
        // The first layout: its channels kept their settings in the registers, its noise
        // a plain timer and an LFSR the other way up; the duty and wave steps it had
        // started stay where they were.
        for (int i = 0; i < 2; ++i) {
            Square& s = square[static_cast<size_t>(i)];
            const size_t base = i == 0 ? 0x03 : 0x08;
            s.sampleLength = regs[base] | (regs[base + 1] & 7) << 8;
            s.lengthEnabled = regs[base + 1] & 0x40;
            s.sampleSuppressed = false;
            s.delay = 0;
            s.didTick = true;
            s.justReloaded = false;
        }
        wave.enable = regs[0x0A] & 0x80;
        wave.pulsed = active[2];
        static constexpr uint8_t shifts[4] = {4, 0, 1, 2};
        wave.shift = shifts[(regs[0x0C] >> 5) & 3];
        wave.sampleLength = regs[0x0D] | (regs[0x0E] & 7) << 8;
        wave.lengthEnabled = regs[0x0E] & 0x40;
        wave.justRead = sinceRead == 0;
        noise.narrow = regs[0x12] & 8;
        noise.lfsr = static_cast<uint16_t>(~noise.lfsr & 0x7FFF);
        noise.currentLFSRSample = noise.lfsr & 1;
        noise.counter = 0;
        noise.counterCountdown = 0;
        noise.alignment = 0;
        noise.countdownReloaded = false;
        noise.didStepCounter = false;
        noise.lengthEnabled = regs[0x13] & 0x40;
        noise.counterActive = noise.backgroundCounterActive = active[3];
        for (int ch = 0; ch < 4; ++ch) {
            uint8_t v = 0;
            if (ch < 2) {
                const Square& s = square[static_cast<size_t>(ch)];
                v = dutyHigh(regs[ch == 0 ? 0x01 : 0x06] >> 6, s.dutyPos) ? s.volume : 0;
            } else if (ch == 2) {
                const uint8_t nibble = (wave.position & 1) ? (wave.sample & 15) : (wave.sample >> 4);
                v = wave.shift <= 7 ? static_cast<uint8_t>(nibble >> wave.shift) : 0;
            } else {
                v = (noise.lfsr & 1) ? noise.volume : 0;
            }
            samples[static_cast<size_t>(ch)] = active[static_cast<size_t>(ch)] ? v : 0;
        }
        // The buffers hold the mix the old layout last emitted; the channels take their
        // shares of it (what is left over is a constant the high-pass takes away).
        for (int ch = 0; ch < 4; ++ch) std::tie(channelLeft[static_cast<size_t>(ch)], channelRight[static_cast<size_t>(ch)]) = mix(ch);
        (void)sumLeft, (void)sumRight;
    } else {
        bad = true;
    }
    left->load(r);
    right->load(r);
    if (bad) r.fail();
    spanCycles = 0;
    updateAttention();
}

}  // namespace vantile::gb
