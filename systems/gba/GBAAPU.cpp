/*
 * Emulates the sound unit on its own clock, time, which is brought forward on demand: register
 * accesses and timer overflows first call run() to play the pending channel and sequencer events
 * in order, then act on the state. Events refresh cached channel outputs; updateOutput() mixes
 * these with the two FIFO samples and records a step in the left and right buffers when a level
 * changes. State that affects sound must therefore change only after run() has caught up, or the
 * change would apply to time already gone by. save() and load() have to keep the same field order.
 */
#include "systems/gba/GBAAPU.hpp"

#include "systems/gba/GBAMachine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vantile::gba {

namespace {
constexpr uint8_t duties[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 0}};
constexpr int64_t frameCycles = 280896;
constexpr int64_t maxFrameClocks = 297280;
}  // namespace

GBAAudioSettings GBAAudioSettings::parse(const char* quantise, const char* cutoff) {
    GBAAudioSettings s;
    s.quantise = !(quantise && std::strcmp(quantise, "0") == 0);
    if (cutoff && *cutoff) {
        char* end = nullptr;
        // end shows where parsing stopped: "0.5" is taken, "0.5x" leaves an x and is ignored, and
        // "2" is capped at 0.94. Rejected text keeps the default cutoff.
        double v = std::strtod(cutoff, &end);
        // Only a whole decimal number counts; the buffer needs a positive cutoff.
        if (end && *end == '\0' && std::isfinite(v) && v > 0) s.cutoff = std::min(v, 0.94);
    }
    return s;
}

const GBAAudioSettings& GBAAudioSettings::fromEnvironment() {
    // Read once, on the first call; changing the variables later in the process has no effect. The
    // constructor and updateOutput() thus see the same settings.
    static const GBAAudioSettings s = parse(std::getenv("GBA_QUANTISE"), std::getenv("GBA_CUTOFF"));
    return s;
}

GBAAPU::GBAAPU()
    : left(16777216.0, 48000, maxFrameClocks, 4.0, GBAAudioSettings::fromEnvironment().cutoff),
      right(16777216.0, 48000, maxFrameClocks, 4.0, GBAAudioSettings::fromEnvironment().cutoff) {
    reset();
}

void GBAAPU::reset() {
    squares = {};
    waveEnabled = waveDAC = waveLengthEnabled = waveForce75 = waveDimension = false;
    waveLength = waveFrequency = wavePosition = waveNextStep = waveVolumeCode = waveBank = waveSample = waveOutput = 0;
    waveRAM.fill(0);
    noiseEnabled = noiseDAC = noiseLengthEnabled = noiseEnvelopeIncrease = noiseWidth7 = false;
    noiseLength = noiseVolume = noiseEnvelopePeriod = noiseEnvelopeTimer = noiseClockShift = noiseDivisor = 0;
    // All ones, never zero: with an XOR feedback a register of zeros would stay zero forever.
    noiseLFSR = 0x7FFF;
    noiseNextStep = noiseOutput = 0;
    masterVolumeLeft = masterVolumeRight = panning = 0;
    soundControlHigh = 0;
    masterEnable = false;
    bias = 0x200;
    sequencerNext = 0;
    sequencerStep = 0;
    registers.fill(0);
    fifos = {};
    fifoWord = {};
}

void GBAAPU::power(int64_t now) {
    reset();
    sequencerNext = now + sequencerPeriod;
    time = frameOrigin = now;
    // The buffers take changes and not levels, so clearing them requires the remembered levels to
    // be zero too. That matches the silent mix of 512 that reset() leaves.
    levelLeft = levelRight = 0;
    left.clear();
    right.clear();
}

int64_t GBAAPU::noisePeriod() const {
    // In CPU clocks. Divisor 0 counts as half of divisor 1: divisor 1 with shift 2 gives (16 << 2)
    // * 4 = 256, divisor 0 with shift 0 gives 32. The result is never 0, so the noise events in
    // run() always move on.
    return ((noiseDivisor == 0 ? int64_t(8) : 16 * noiseDivisor) << noiseClockShift) * 4;
}

// mix() reads this cached value, so it has to be refreshed after a change. A volume or duty
// written while the channel plays is heard at the next refresh, for instance the next duty step.
void GBAAPU::squareOutput(int k) {
    Square& s = squares[k];
    s.output = s.enabled && duties[s.duty & 3][s.position & 7] ? s.volume : 0;
}

void GBAAPU::waveUpdate() {
    if (!waveEnabled) {
        waveOutput = 0;
        return;
    }
    // With waveDimension set, positions 0 to 63 run through both banks; otherwise 32 samples come
    // from waveBank. Bytes hold two samples, high half first: position 5 of bank 1 is index 37,
    // the low half of byte 18.
    int64_t index = waveDimension ? wavePosition : wavePosition + 32 * waveBank;
    uint8_t b = waveRAM[(index >> 1) & 31];
    waveSample = (index & 1) ? (b & 15) : (b >> 4);
    // The forced setting overrides the volume code: 15 becomes 45 >> 2 = 11. Otherwise code 1 is
    // full, 2 half and 3 a quarter, while 0 is mute and has to be caught before the shift count
    // would become -1.
    if (waveForce75)
        waveOutput = waveSample * 3 >> 2;
    else
        waveOutput = waveVolumeCode == 0 ? 0 : waveSample >> (waveVolumeCode - 1);
}

std::array<int, 2> GBAAPU::mix() const {
    int bl = bias & 0x3FE;
    if (!masterEnable) return {bl, bl};
    int64_t outs[4] = {squares[0].output, squares[1].output, waveOutput, noiseOutput};
    int64_t sumL = 0, sumR = 0;
    for (int n = 0; n < 4; ++n) {
        if (panning & (0x10 << n)) sumL += outs[n];
        if (panning & (0x01 << n)) sumR += outs[n];
    }
    int ratio = soundControlHigh & 3;
    // Ratios 0, 1 and 2 give shifts of 4, 3 and 2, each twice as loud as the one before; 3 is
    // treated as 2. Both squares at 15, left volume 7 and ratio 2 add (30 * 8) >> 2 = 60 to the
    // bias.
    int shift = ratio == 3 ? 2 : 4 - ratio;
    int a = fifos[0].sample * 4, b = fifos[1].sample * 4;
    if (!(soundControlHigh & 0x4)) a >>= 1;
    if (!(soundControlHigh & 0x8)) b >>= 1;
    int64_t l = bl + ((sumL * (1 + masterVolumeLeft)) >> shift);
    int64_t r = bl + ((sumR * (1 + masterVolumeRight)) >> shift);
    if (soundControlHigh & 0x200) l += a;
    if (soundControlHigh & 0x2000) l += b;
    if (soundControlHigh & 0x100) r += a;
    if (soundControlHigh & 0x1000) r += b;
    return {static_cast<int>(std::clamp<int64_t>(l, 0, 1023)), static_cast<int>(std::clamp<int64_t>(r, 0, 1023))};
}

void GBAAPU::updateOutput() {
    auto [l, r] = mix();
    float newLeft = static_cast<float>(l - 512) * levelScale;
    float newRight = static_cast<float>(r - 512) * levelScale;
    if (newLeft == levelLeft && newRight == levelRight) return;
    // The top two bits of bias choose the output step: 512, 256, 128 or 64 clocks, that is 32,768
    // Hz up to 262,144 Hz. Changes are moved up to the next multiple: time 1000 with q = 512 lands
    // on 1024, and a time already on a multiple stays.
    int64_t q = GBAAudioSettings::fromEnvironment().quantise ? int64_t(512) >> (bias >> 14) : 1;
    int64_t at = (time + q - 1) / q * q;
    int64_t clock = std::max<int64_t>(0, at - frameOrigin);
    if (newLeft != levelLeft) left.addDelta(clock, newLeft - levelLeft);
    if (newRight != levelRight) right.addDelta(clock, newRight - levelRight);
    levelLeft = newLeft;
    levelRight = newRight;
}

void GBAAPU::run(int64_t target) {
    if (time >= target) return;
    // With the unit off no events run and only the clock advances. setMaster() sets the sequencer
    // afresh when it comes back on, so sequencerNext may fall behind meanwhile.
    if (!masterEnable) {
        time = target;
        return;
    }
    for (;;) {
        // Earliest event strictly before the target; ties go to the first in this order.
        int which = -1;
        // An event exactly at target is left for the next call. A register write at that clock
        // therefore takes effect before the event does.
        int64_t at = target;
        if (sequencerNext < at) at = sequencerNext, which = 0;
        for (int k = 0; k < 2; ++k)
            if (squares[k].enabled && squares[k].nextStep < at) at = squares[k].nextStep, which = 1 + k;
        if (waveEnabled && waveNextStep < at) at = waveNextStep, which = 3;
        if (noiseEnabled && noiseNextStep < at) at = noiseNextStep, which = 4;
        if (which < 0) break;
        time = std::max(time, at);
        switch (which) {
        case 0:
            sequencerNext += sequencerPeriod;
            sequencerStepRun();
            break;
        case 1: case 2: {
            Square& s = squares[which - 1];
            s.position = (s.position + 1) & 7;
            // Added to the due time and not to time, so no drift builds up; a new frequency counts
            // from the next step. Frequency 1024 gives 16,384 clocks a step and 131,072 for all
            // eight, a 128 Hz tone.
            s.nextStep += (2048 - s.frequency) * 16;
            squareOutput(which - 1);
            updateOutput();
            break;
        }
        case 3:
            waveNextStep += (2048 - waveFrequency) * 8;
            wavePosition = (wavePosition + 1) & (waveDimension ? 63 : 31);
            waveUpdate();
            updateOutput();
            break;
        default: {
            // The XOR of the two lowest bits enters at bit 14, and in the short mode at bit 6 too.
            // The output follows the inverse of bit 0: from 0x7FFF in the long mode, the first 14
            // shifts stay silent and the 15th gives 0x4000, the first that lets the volume
            // through.
            int64_t feedback = (noiseLFSR ^ (noiseLFSR >> 1)) & 1;
            noiseLFSR = (noiseLFSR >> 1) | feedback << 14;
            if (noiseWidth7) noiseLFSR = (noiseLFSR & ~int64_t(0x40)) | feedback << 6;
            noiseNextStep += noisePeriod();
            noiseOutput = (noiseLFSR & 1) ? 0 : noiseVolume;
            updateOutput();
            break;
        }
        }
    }
    time = std::max(time, target);
}

int64_t GBAAPU::sweepCalculation() const {
    // Works from shadow without changing anything, so it also serves as a mere overflow test.
    // Shadow 1000 with shift 2 gives 1250 going up or 750 going down.
    const Square& s = squares[0];
    int64_t delta = s.shadow >> s.sweepShift;
    return s.sweepDecrease ? s.shadow - delta : s.shadow + delta;
}

void GBAAPU::sequencerStepRun() {
    int64_t step = sequencerStep;
    sequencerStep = (step + 1) & 7;
    // Lengths count on steps 0, 2, 4 and 6, the sweep on 2 and 6, the envelopes on 7. A length
    // already at 0 is not counted further, so it is the change from 1 to 0 that stops a channel.
    if ((step & 1) == 0) {
        for (int k = 0; k < 2; ++k) {
            Square& s = squares[k];
            if (s.lengthEnabled && s.length >= 1 && --s.length == 0) {
                s.enabled = false;
                s.output = 0;
            }
        }
        if (waveLengthEnabled && waveLength >= 1 && --waveLength == 0) {
            waveEnabled = false;
            waveOutput = 0;
        }
        if (noiseLengthEnabled && noiseLength >= 1 && --noiseLength == 0) {
            noiseEnabled = false;
            noiseOutput = 0;
        }
    }
    if (step == 2 || step == 6) {
        Square& s = squares[0];
        if (s.sweepTimer > 0) --s.sweepTimer;
        if (s.sweepTimer <= 0) {
            s.sweepTimer = s.sweepPeriod ? s.sweepPeriod : 8;
            if (s.sweepEnabled && s.sweepPeriod) {
                int64_t f = sweepCalculation();
                if (f >= 2048) {
                    s.enabled = false;
                } else if (s.sweepShift) {
                    s.frequency = s.shadow = f;
                    // The new frequency is stored first and the following one is only tested:
                    // shadow 1000 with shift 1 going up sets 1500, but the next would be 2250, so
                    // the channel is stopped at once.
                    if (sweepCalculation() >= 2048) s.enabled = false;
                }
            }
        }
        squareOutput(0);
    }
    if (step == 7) {
        auto envelope = [](int64_t& volume, int64_t& timer, int64_t period, bool increase) {
            if (--timer > 0) return;
            timer = period;
            if (increase && volume < 15) ++volume;
            if (!increase && volume > 0) --volume;
        };
        for (int k = 0; k < 2; ++k) {
            Square& s = squares[k];
            if (!s.enabled || s.envelopePeriod == 0) continue;
            envelope(s.volume, s.envelopeTimer, s.envelopePeriod, s.envelopeIncrease);
            squareOutput(k);
        }
        if (noiseEnabled && noiseEnvelopePeriod != 0) {
            envelope(noiseVolume, noiseEnvelopeTimer, noiseEnvelopePeriod, noiseEnvelopeIncrease);
            noiseOutput = (noiseLFSR & 1) ? 0 : noiseVolume;
        }
    }
    updateOutput();
}

void GBAAPU::trigger(int channel) {
    if (channel < 2) {
        Square& s = squares[channel];
        s.enabled = s.dacEnabled;
        // A length that is still running is kept; only an expired one is refilled to the maximum.
        // The duty position is not restarted either.
        if (s.length == 0) s.length = 64;
        s.nextStep = time + (2048 - s.frequency) * 16;
        s.envelopeTimer = s.envelopePeriod ? s.envelopePeriod : 8;
        // The envelope may have changed volume since, so the starting value is taken again from
        // the stored register byte; index 0x03 is offset 0x63 and 0x09 is 0x69.
        s.volume = registers[channel == 0 ? 0x03 : 0x09] >> 4;
        if (channel == 0) {
            s.sweepTimer = s.sweepPeriod ? s.sweepPeriod : 8;
            s.sweepEnabled = s.sweepPeriod != 0 || s.sweepShift != 0;
            s.shadow = s.frequency;
            if (s.sweepShift && sweepCalculation() >= 2048) s.enabled = false;
        }
        squareOutput(channel);
    } else if (channel == 2) {
        waveEnabled = waveDAC;
        if (waveLength == 0) waveLength = 256;
        wavePosition = 0;
        // The first step comes 24 clocks later than the normal spacing; until then the output
        // comes from position 0.
        waveNextStep = time + (2048 - waveFrequency) * 8 + 24;
        waveUpdate();
    } else {
        noiseEnabled = noiseDAC;
        if (noiseLength == 0) noiseLength = 64;
        noiseLFSR = 0x7FFF;
        noiseEnvelopeTimer = noiseEnvelopePeriod ? noiseEnvelopePeriod : 8;
        noiseVolume = registers[0x19] >> 4;
        noiseNextStep = time + noisePeriod();
        noiseOutput = 0;
    }
    updateOutput();
}

// Wave RAM, the mix control, the bias and the FIFOs are not touched. setMaster() clears
// masterEnable before the call, so the update at the end moves the output to the bare bias.
void GBAAPU::powerOffChannels() {
    squares = {};
    waveEnabled = waveDAC = waveLengthEnabled = waveForce75 = waveDimension = false;
    waveLength = waveFrequency = waveVolumeCode = waveBank = 0;
    noiseEnabled = noiseDAC = noiseLengthEnabled = noiseEnvelopeIncrease = noiseWidth7 = false;
    noiseLength = noiseVolume = noiseEnvelopePeriod = noiseClockShift = noiseDivisor = 0;
    masterVolumeLeft = masterVolumeRight = panning = 0;
    registers.fill(0);
    updateOutput();
}

void GBAAPU::setMaster(bool on) {
    if (on == masterEnable) return;
    masterEnable = on;
    if (on) {
        // Aligned to the clock in blocks of 32,768, not to the moment of switching on: at time
        // 100,000 the count starts from 98,304.
        sequencerNext = (time & ~int64_t(0x7FFF)) + sequencerPeriod;
        sequencerStep = 0;
        updateOutput();
    } else {
        // Switching the sound off empties the FIFOs too: the timing suite's fifo_2 turns it
        // off and on between its checks and sees a transfer at the first overflow each time.
        powerOffChannels();
        for (FIFO& f : fifos) f.head = f.count = 0;
    }
}

// The channel registers ignore writes while the unit is off, so it is switched off to clear the
// channels, on to accept the zeros, and off again at the end. setMaster() does not call run()
// itself, hence the catch-up before each switch.
void GBAAPU::biosReset() {
    auto catchUp = [&] {
        if (machine) run(machine->bus.cycles);
    };
    catchUp();
    setMaster(false);
    writeRegister8(0x85, 0);
    catchUp();
    setMaster(true);
    writeRegister8(0x85, 0);
    bias = 0x0200;
    for (uint32_t o = 0x60; o <= 0x83; ++o) writeRegister8(o, 0);
    catchUp();
    setMaster(false);
    writeRegister8(0x85, 0);
}

void GBAAPU::writeRegister8(uint32_t offset, uint8_t value) {
    if (offset < 0x60 || offset >= 0xB0) return;
    if (machine) run(machine->bus.cycles);
    if (offset <= 0x81) {
        // With the unit off, 0x60 to 0x81 are ignored, but control writes from 0x82 still work;
        // 0x84 must, to switch the unit on again.
        if (!masterEnable) return;
        registers[offset - 0x60] = value;
    }
    auto envelopeByte = [&](Square& s, int k) {
        s.envelopeIncrease = value & 8;
        s.volume = value >> 4;
        s.envelopePeriod = value & 7;
        // Volume 0 with a rising envelope (0x08) keeps the DAC on; 0x00 to 0x07 turn it off, which
        // stops the channel.
        s.dacEnabled = (value & 0xF8) != 0;
        if (!s.dacEnabled) {
            s.enabled = false;
            squareOutput(k);
            updateOutput();
        }
    };
    auto frequencyHigh = [&](int64_t& frequency, bool& lengthEnabled) {
        frequency = (frequency & 0xFF) | int64_t(value & 7) << 8;
        lengthEnabled = value & 0x40;
    };
    switch (offset) {
    case 0x60:
        squares[0].sweepShift = value & 7;
        squares[0].sweepDecrease = value & 8;
        squares[0].sweepPeriod = value >> 4 & 7;
        break;
    case 0x62: case 0x68: {
        Square& s = squares[offset == 0x68];
        s.length = 64 - (value & 63);
        s.duty = value >> 6;
        break;
    }
    case 0x63: envelopeByte(squares[0], 0); break;
    case 0x69: envelopeByte(squares[1], 1); break;
    case 0x64: case 0x6C: {
        Square& s = squares[offset == 0x6C];
        s.frequency = (s.frequency & 0x700) | value;
        break;
    }
    case 0x65: case 0x6D: {
        int k = offset == 0x6D;
        // The upper frequency bits must be in place before trigger(), which schedules the first
        // step from them and copies the frequency for the sweep.
        frequencyHigh(squares[k].frequency, squares[k].lengthEnabled);
        if (value & 0x80) trigger(k);
        break;
    }
    case 0x70:
        waveDimension = value & 0x20;
        waveBank = value >> 6 & 1;
        waveDAC = value & 0x80;
        if (!waveDAC) {
            waveEnabled = false;
            waveUpdate();
            updateOutput();
        }
        break;
    case 0x72: waveLength = 256 - value; break;
    case 0x73:
        waveVolumeCode = value >> 5 & 3;
        waveForce75 = value & 0x80;
        if (waveEnabled) {
            waveOutput = waveForce75 ? waveSample * 3 >> 2 : waveVolumeCode == 0 ? 0 : waveSample >> (waveVolumeCode - 1);
        }
        updateOutput();
        break;
    case 0x74: waveFrequency = (waveFrequency & 0x700) | value; break;
    case 0x75:
        frequencyHigh(waveFrequency, waveLengthEnabled);
        if (value & 0x80) trigger(2);
        break;
    case 0x78: noiseLength = 64 - (value & 63); break;
    case 0x79:
        noiseEnvelopeIncrease = value & 8;
        noiseVolume = value >> 4;
        noiseEnvelopePeriod = value & 7;
        noiseDAC = value > 7;
        if (!noiseDAC) {
            noiseEnabled = false;
            noiseOutput = 0;
            updateOutput();
        }
        break;
    case 0x7C:
        noiseDivisor = value & 7;
        noiseWidth7 = value & 8;
        noiseClockShift = value >> 4;
        break;
    case 0x7D:
        noiseLengthEnabled = value & 0x40;
        if (value & 0x80) trigger(3);
        break;
    case 0x80:
        masterVolumeRight = value & 7;
        masterVolumeLeft = value >> 4 & 7;
        updateOutput();
        break;
    case 0x81:
        panning = value;
        updateOutput();
        break;
    case 0x82:
        soundControlHigh = static_cast<uint16_t>((soundControlHigh & 0xFF00) | (value & 0x0F));
        updateOutput();
        break;
    case 0x83:
        // Bits 3 and 7 of the byte empty a FIFO when written and are not stored, hence the mask
        // 0x77. Unlike setMaster(), this also zeroes the sample being played.
        soundControlHigh = static_cast<uint16_t>((soundControlHigh & 0x00FF) | (value & 0x77) << 8);
        if (value & 0x08) fifos[0].head = fifos[0].count = fifos[0].sample = 0;
        if (value & 0x80) fifos[1].head = fifos[1].count = fifos[1].sample = 0;
        updateOutput();
        break;
    case 0x84: setMaster(value & 0x80); updateOutput(); break;
    case 0x88: bias = static_cast<uint16_t>((bias & 0xFF00) | (value & 0xFE)); break;
    case 0x89: bias = static_cast<uint16_t>((bias & 0x00FF) | (value & 0xC3) << 8); break;
    default:
        // With waveBank 0, offset 0x90 gives 0 ^ 16 = 16, the first byte of bank 1; with waveBank
        // 1 it gives 0.
        if (offset >= 0x90 && offset < 0xA0) {
            // The CPU reaches the bank that is not selected for playback.
            waveRAM[((offset - 0x90) + 16 * waveBank) ^ 16] = value;
        } else if (offset >= 0xA0 && offset < 0xA8) {
            int n = offset >= 0xA4;
            int shift = 8 * (offset & 3);
            fifoWord[n] = (fifoWord[n] & ~(0xFFu << shift)) | uint32_t(value) << shift;
            // The four bytes are collected and pushed as a word when the highest one arrives, so
            // that one has to be written last.
            if ((offset & 3) == 3) writeFIFO(n, fifoWord[n]);
        }
        break;
    }
}

uint8_t GBAAPU::readByte(uint32_t offset) {
    // Catches up first because the channel bits of 0x84 change as lengths run out. The masks below
    // leave out bits that are not read back, and unlisted offsets such as 0x64 read 0.
    if (machine) run(machine->bus.cycles);
    auto reg = [&](uint32_t o) { return registers[o - 0x60]; };
    switch (offset) {
    case 0x60: return reg(0x60) & 0x7F;
    case 0x62: case 0x68: return reg(offset) & 0xC0;
    case 0x63: case 0x69: case 0x79: case 0x7C: case 0x81: return reg(offset);
    case 0x80: return reg(0x80) & 0x77;  // bits 3 and 7 of SOUNDCNT_L do not exist
    case 0x65: case 0x6D: case 0x75: case 0x7D: return reg(offset) & 0x40;
    case 0x70: case 0x73: return reg(offset) & 0xE0;
    case 0x82: return soundControlHigh & 0x0F;
    case 0x83: return (soundControlHigh >> 8) & 0x77;
    case 0x84:
        return static_cast<uint8_t>((masterEnable ? 0x80 : 0) | (squares[0].enabled ? 1 : 0) |
                                    (squares[1].enabled ? 2 : 0) | (waveEnabled ? 4 : 0) | (noiseEnabled ? 8 : 0));
    case 0x88: return bias & 0xFF;
    case 0x89: return (bias >> 8) & 0xC3;
    default:
        if (offset >= 0x90 && offset < 0xA0) return waveRAM[((offset - 0x90) + 16 * waveBank) ^ 16];
        return 0;
    }
}

void GBAAPU::writeFIFO(int fifo, uint32_t word) {
    if (!masterEnable) return;
    FIFO& f = fifos[fifo & 1];
    // The count has five bits: the word that fills the FIFO leaves it looking empty.
    for (int i = 0; i < 4; ++i) {
        // The lowest byte goes in first and is played first; the index wraps, so head 30 with
        // count 4 writes slot 2.
        f.data[(f.head + f.count) & 31] = static_cast<int8_t>(word >> (8 * i));
        f.count = (f.count + 1) & 31;
    }
}

void GBAAPU::timerOverflow(int timer, int64_t at) {
    if (timer > 1) return;
    run(at);
    bool changed = false;
    for (int n = 0; n < 2; ++n) {
        if (((soundControlHigh >> (10 + 4 * n)) & 1) != timer) continue;
        FIFO& f = fifos[n];
        // Both are taken before the sample is removed: a FIFO holding 16 does not yet count as
        // wanting more, but does at the next overflow, when it holds 15. An empty one keeps
        // repeating its last sample.
        const bool wasEmpty = f.count == 0, wantsMore = f.count < 16;
        if (!wasEmpty) {
            int8_t s = f.data[f.head];
            f.head = (f.head + 1) & 31;
            --f.count;
            changed |= s != f.sample;
            f.sample = s;
        }
        if (machine && (wantsMore || machine->dma.fifoUnitsLeft[n])) machine->dma.requestFIFO(n, at);
    }
    if (changed) updateOutput();
}

void GBAAPU::save(StateWriter& w) const {
    for (const Square& s : squares) {
        w.boolean(s.enabled);
        w.boolean(s.dacEnabled);
        w.integer(s.length);
        w.boolean(s.lengthEnabled);
        for (int64_t v : {s.duty, s.position, s.frequency, s.nextStep, s.volume, s.envelopePeriod, s.envelopeTimer})
            w.integer(v);
        w.boolean(s.envelopeIncrease);
        for (int64_t v : {s.output, s.sweepPeriod, s.sweepShift}) w.integer(v);
        w.boolean(s.sweepDecrease);
        w.integer(s.sweepTimer);
        w.boolean(s.sweepEnabled);
        w.integer(s.shadow);
    }
    w.boolean(waveEnabled);
    w.boolean(waveDAC);
    w.integer(waveLength);
    w.boolean(waveLengthEnabled);
    for (int64_t v : {waveFrequency, wavePosition, waveNextStep, waveVolumeCode}) w.integer(v);
    w.boolean(waveForce75);
    w.boolean(waveDimension);
    for (int64_t v : {waveBank, waveSample, waveOutput}) w.integer(v);
    w.raw(waveRAM.data(), waveRAM.size());
    w.boolean(noiseEnabled);
    w.boolean(noiseDAC);
    w.integer(noiseLength);
    w.boolean(noiseLengthEnabled);
    for (int64_t v : {noiseVolume, noiseEnvelopePeriod, noiseEnvelopeTimer}) w.integer(v);
    w.boolean(noiseEnvelopeIncrease);
    w.integer(noiseClockShift);
    w.boolean(noiseWidth7);
    for (int64_t v : {noiseDivisor, noiseLFSR, noiseNextStep, noiseOutput}) w.integer(v);
    for (int64_t v : {masterVolumeLeft, masterVolumeRight, panning}) w.integer(v);
    w.u16(soundControlHigh);
    w.boolean(masterEnable);
    w.u16(bias);
    w.integer(sequencerNext);
    w.integer(sequencerStep);
    w.bytes(std::span<const uint8_t>(registers));
    for (int n = 0; n < 2; ++n) {
        const FIFO& f = fifos[n];
        w.bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(f.data.data()), f.data.size()));
        w.integer(f.head);
        w.integer(f.count);
        w.i8(f.sample);
        w.u32(fifoWord[n]);
    }
    w.f32(levelLeft);
    w.f32(levelRight);
    w.integer(frameOrigin);
    w.integer(time);
    left.save(w);
    right.save(w);
}

void GBAAPU::load(StateReader& r, int64_t now) {
    // Every time the unit schedules by must lie within a frame of the machine's clock, or
    // the next frame would step through hours of events.
    auto near = [&](int64_t t) { return t >= now - frameCycles && t <= now + frameCycles; };
    // Envelope and sweep timers run 0-8: a period of 0 reloads them with 8.
    auto timer = [&] {
        int64_t t = r.integer();
        if (t < 0 || t > 8) r.fail();
        return std::clamp<int64_t>(t, 0, 8);
    };
    for (Square& s : squares) {
        s.enabled = r.boolean();
        s.dacEnabled = r.boolean();
        s.length = r.integer();
        s.lengthEnabled = r.boolean();
        // Masking brings the value into the range the code relies on, here a row of the duty
        // table; the fields below are treated alike.
        s.duty = r.integer() & 3;
        s.position = r.integer() & 7;
        s.frequency = r.integer() & 0x7FF;
        s.nextStep = r.integer();
        s.volume = r.integer() & 15;
        s.envelopePeriod = r.integer() & 7;
        s.envelopeTimer = timer();
        s.envelopeIncrease = r.boolean();
        s.output = r.integer() & 15;
        s.sweepPeriod = r.integer() & 7;
        s.sweepShift = r.integer() & 7;
        s.sweepDecrease = r.boolean();
        s.sweepTimer = timer();
        s.sweepEnabled = r.boolean();
        s.shadow = r.integer() & 0x7FF;
        // The nextStep of a stopped channel is not checked, as run() ignores it and trigger() sets
        // it anew.
        if (s.length < 0 || s.length > 64 || (s.enabled && !near(s.nextStep))) r.fail();
    }
    waveEnabled = r.boolean();
    waveDAC = r.boolean();
    waveLength = r.integer();
    waveLengthEnabled = r.boolean();
    waveFrequency = r.integer() & 0x7FF;
    wavePosition = r.integer() & 63;
    waveNextStep = r.integer();
    waveVolumeCode = r.integer() & 3;
    waveForce75 = r.boolean();
    waveDimension = r.boolean();
    waveBank = r.integer() & 1;
    waveSample = r.integer() & 15;
    waveOutput = r.integer() & 15;
    r.raw(waveRAM.data(), static_cast<int64_t>(waveRAM.size()));
    if (waveLength < 0 || waveLength > 256 || (waveEnabled && !near(waveNextStep))) r.fail();
    noiseEnabled = r.boolean();
    noiseDAC = r.boolean();
    noiseLength = r.integer();
    noiseLengthEnabled = r.boolean();
    noiseVolume = r.integer() & 15;
    noiseEnvelopePeriod = r.integer() & 7;
    noiseEnvelopeTimer = timer();
    noiseEnvelopeIncrease = r.boolean();
    noiseClockShift = r.integer() & 15;
    noiseWidth7 = r.boolean();
    noiseDivisor = r.integer() & 7;
    noiseLFSR = r.integer() & 0x7FFF;
    noiseNextStep = r.integer();
    noiseOutput = r.integer() & 15;
    if (noiseLength < 0 || noiseLength > 64 || (noiseEnabled && !near(noiseNextStep))) r.fail();
    masterVolumeLeft = r.integer() & 7;
    masterVolumeRight = r.integer() & 7;
    panning = r.integer() & 255;
    soundControlHigh = r.u16() & 0x770F;
    masterEnable = r.boolean();
    bias = r.u16() & 0xC3FE;
    sequencerNext = r.integer();
    sequencerStep = r.integer() & 7;
    if (masterEnable && !near(sequencerNext)) r.fail();
    std::vector<uint8_t> regs = r.bytes();
    if (regs.size() == registers.size())
        std::copy(regs.begin(), regs.end(), registers.begin());
    else
        r.fail();
    for (int n = 0; n < 2; ++n) {
        FIFO& f = fifos[n];
        std::vector<uint8_t> data = r.bytes();
        if (data.size() == f.data.size())
            std::memcpy(f.data.data(), data.data(), data.size());
        else
            r.fail();
        f.head = r.integer() & 31;
        f.count = std::clamp<int64_t>(r.integer(), 0, 32);
        f.sample = static_cast<int8_t>(r.u8());
        fifoWord[n] = r.u32();
    }
    // Later changes are measured from these, so they must belong to the buffers loaded below. The
    // test is written as a negated <= because a comparison with NaN is false, which makes NaN fail
    // too.
    levelLeft = r.f32();
    levelRight = r.f32();
    // A level the mixer cannot produce (or not a number) would poison the buffers.
    for (float level : {levelLeft, levelRight})
        if (!(std::fabs(level) <= 1024 * levelScale)) r.fail();
    frameOrigin = r.integer();
    time = r.integer();
    // updateOutput() subtracts frameOrigin from the clock to get a buffer position, so an origin
    // ahead of time is refused.
    if (!near(time) || !near(frameOrigin) || frameOrigin > time) r.fail();
    left.load(r);
    right.load(r);
}

}  // namespace vantile::gba
