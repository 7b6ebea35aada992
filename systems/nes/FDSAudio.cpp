/*
 * Synthesises the Disk System's sound from register writes and a clock of one step per CPU cycle.
 * Writes set gains, speeds and tables; step runs the two envelopes each cycle and hands over to
 * clockWave every 16th, which moves the modulator, bends the pitch, picks a wave sample and
 * filters it. The result goes out through the output pointer when one is set. Saved states are
 * read into a copy and checked before they replace the live voice.
 */
#include "systems/nes/FDSAudio.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vantile::nes {

namespace {

// Indexed by the two-bit masterVolume, so 0 is the loudest setting and 3 the quietest.
constexpr float kMasterFactor[4] = {1.0f, 2.0f / 3.0f, 0.5f, 0.4f};
// One-pole low-pass at 2 kHz, run at CPU clock / 16 (NTSC).
constexpr float kFilterCoefficient = 0.10625905f;
constexpr float kOutputScale = 0.35850438f;

// The environment is read once, on the first call, so changing the variable later has no effect.
// Muting only holds back the writes to output; the voice keeps running and register reads still
// behave.
bool muted() {
    static const bool mute = std::getenv("NES_FDSMUTE") != nullptr;
    return mute;
}

// Sign-extends the low seven bits: 0x3F gives 63, 0x40 gives -64 and 0x7F gives -1.
int64_t signed7(int64_t v) { return ((v & 0x7F) ^ 0x40) - 0x40; }

}  // namespace

void FDSAudio::reset() {
    waveTable.fill(0);
    modTable.fill(0);
    volumeSpeed = modSpeed = 0;
    volumeIncrease = modIncrease = false;
    volumeDisabled = modDisabled = true;
    volumeGain = modGain = 0;
    volumeTimer = modEnvelopeTimer = 0;
    masterEnvelopeSpeed = 0xE8;
    pitch = 0;
    waveHalt = true;
    envelopesHalt = false;
    waveAccumulator = 0;
    modFrequency = 0;
    modHalt = true;
    modForceCarry = false;
    modAccumulator = modPosition = modCounter = 0;
    waveWrite = false;
    masterVolume = latchedVolume = heldOutput = tick = 0;
    level = filtered = 0;
    levelChanged = true;
    if (output && !muted()) *output = level;
}

void FDSAudio::write(int address, uint8_t v, bool soundEnabled) {
    if (!soundEnabled) return;
    if (address >= 0x4040 && address <= 0x407F) {
        // The wave table takes writes only while waveWrite is set through $4089; otherwise they
        // are dropped.
        if (waveWrite) waveTable[static_cast<size_t>(address - 0x4040)] = v & 0x3F;
        return;
    }
    switch (address) {
        case 0x4080:
            volumeSpeed = v & 0x3F;
            volumeIncrease = v & 0x40;
            volumeDisabled = v & 0x80;
            // The gain can be set directly only with the envelope disabled. This path allows up to
            // 63, above the 32 where the envelope stops rising.
            if (volumeDisabled) volumeGain = v & 0x3F;
            volumeTimer = envelopePeriod(volumeSpeed);
            break;
        case 0x4082: pitch = (pitch & 0xF00) | v; break;
        case 0x4083:
            pitch = (pitch & 0xFF) | (v & 0x0F) << 8;
            waveHalt = v & 0x80;
            envelopesHalt = v & 0x40;
            // Halting puts the wave back at sample 0, so it starts from the beginning when
            // released.
            if (waveHalt) waveAccumulator = 0;
            if (envelopesHalt) {
                volumeTimer = envelopePeriod(volumeSpeed);
                modEnvelopeTimer = envelopePeriod(modSpeed);
            }
            break;
        case 0x4084:
            modSpeed = v & 0x3F;
            modIncrease = v & 0x40;
            modDisabled = v & 0x80;
            if (modDisabled) modGain = v & 0x3F;
            modEnvelopeTimer = envelopePeriod(modSpeed);
            break;
        case 0x4085: modCounter = signed7(v); break;
        case 0x4086: modFrequency = (modFrequency & 0xF00) | v; break;
        case 0x4087:
            modFrequency = (modFrequency & 0xFF) | (v & 0x0F) << 8;
            modHalt = v & 0x80;
            modForceCarry = v & 0x40;
            if (modHalt) modAccumulator = 0;
            break;
        case 0x4088:
            // The table accepts entries only while the modulator is halted. The position counts
            // half entries, so each write moves it by 2, and 32 writes fill the table and return
            // to the start.
            if (modHalt) {
                modTable[static_cast<size_t>((modPosition >> 1) & 31)] = v & 7;
                modPosition = (modPosition + 2) & 63;
            }
            break;
        case 0x4089:
            waveWrite = v & 0x80;
            masterVolume = v & 3;
            break;
        case 0x408A: masterEnvelopeSpeed = v; break;
        default: break;
    }
}

uint8_t FDSAudio::read(int address, uint8_t openBus) const {
    const uint8_t high = openBus & 0xC0;
    if (address >= 0x4040 && address <= 0x407F) {
        // Outside write mode the address is ignored and the sample now being played is returned.
        const size_t index = waveWrite ? static_cast<size_t>(address - 0x4040)
                                       : static_cast<size_t>((waveAccumulator >> 18) & 63);
        return high | waveTable[index];
    }
    if (address == 0x4090) return high | (volumeGain & 0x3F);
    if (address == 0x4092) return high | (modGain & 0x3F);
    return openBus;
}

void FDSAudio::step() {
    levelChanged = false;
    if (!waveHalt && !envelopesHalt && masterEnvelopeSpeed != 0) {
        // A period is 8 * (speed + 1) * (master + 1) cycles: speed 0 with the reset value 0xE8
        // gives 8 * 1 * 233 = 1864 cycles per gain step.
        if (!volumeDisabled && --volumeTimer < 1) {
            volumeTimer = envelopePeriod(volumeSpeed);
            if (volumeIncrease) {
                // A gain written above 32 stays put here, but the falling branch can still bring
                // it down.
                if (volumeGain < 32) ++volumeGain;
            } else if (volumeGain > 0) {
                --volumeGain;
            }
        }
        if (!modDisabled && --modEnvelopeTimer < 1) {
            modEnvelopeTimer = envelopePeriod(modSpeed);
            if (modIncrease) {
                if (modGain < 32) ++modGain;
            } else if (modGain > 0) {
                --modGain;
            }
        }
    }
    tick = (tick + 1) & 15;
    if (tick == 0) clockWave();
}

void FDSAudio::clockWave() {
    if (!modHalt) {
        if (modFrequency != 0 || modForceCarry) modAccumulator += modFrequency;
        // Both terms are at most 4095, so the sum stays below 8192 and one clock yields at most
        // one carry. A forced carry steps the table on each clock, even at frequency 0.
        if (modAccumulator >= 4096 || modForceCarry) {
            modAccumulator &= 0xFFF;
            static constexpr int kSteps[8] = {0, 1, 2, 4, 0, -4, -2, -1};
            const uint8_t entry = modTable[static_cast<size_t>((modPosition >> 1) & 31)];
            // Entry 4 clears the counter instead of adding to it. Other steps wrap within seven
            // bits, so 63 + 1 becomes -64.
            modCounter = entry == 4 ? 0 : signed7(modCounter + kSteps[entry]);
            modPosition = (modPosition + 1) & 63;
        }
    }
    if (!waveHalt) {
        int64_t t = modGain * modCounter;
        // Bit 0x800 serves as the sign while t lies in -2048 to 2047, which a gain of at most 32
        // ensures. Only non-negative products with a remainder are rounded up: gain 10 and counter
        // 5 give 50, then 82, and (82 + 1024) >> 4 is 69.
        if ((t & 0x0F) != 0 && (t & 0x800) == 0) t += 32;
        t = ((t + 1024) >> 4) & 255;
        // With no modulation t is 64. A pitch of 1024 then adds 65536 per clock, and as the sample
        // index is the top six of 24 bits, each sample lasts 4 clocks.
        waveAccumulator = (waveAccumulator + ((t * pitch) & 0xFFFFF)) & 0xFFFFFF;
    }
    const size_t p = static_cast<size_t>((waveAccumulator >> 18) & 63);
    // A new gain takes effect only at sample 0, so the volume doesn't jump in the middle of a
    // wave. A halted wave sits at 0 and follows the gain on every clock.
    if (p == 0) latchedVolume = std::min<int64_t>(volumeGain, 32);
    // While the CPU has the table open for writing, the last sample is held.
    if (!waveWrite) heldOutput = waveTable[p];
    // The largest product is 32 * 63 = 2016, so the division keeps the result within 0 to 1.
    const float out = kMasterFactor[masterVolume & 3] * (static_cast<float>(latchedVolume * heldOutput) / 2016.0f);
    filtered += (out - filtered) * kFilterCoefficient;
    const float next = filtered * kOutputScale;
    if (next != level) {
        level = next;
        levelChanged = true;
    }
    if (levelChanged && output && !muted()) *output = level;
}

// The order here is the format: load must read the same fields in the same sequence.
void FDSAudio::save(StateWriter& w) const {
    w.bytes(std::span<const uint8_t>(waveTable));
    w.bytes(std::span<const uint8_t>(modTable));
    for (int64_t v : {volumeSpeed, volumeGain, modSpeed, modGain, volumeTimer, modEnvelopeTimer,
                      masterEnvelopeSpeed, pitch, waveAccumulator, modFrequency, modAccumulator, modPosition,
                      modCounter, masterVolume, latchedVolume, heldOutput, tick})
        w.integer(v);
    for (bool b : {volumeIncrease, volumeDisabled, modIncrease, modDisabled, waveHalt, envelopesHalt, modHalt,
                   modForceCarry, waveWrite})
        w.boolean(b);
    w.f32(level);
    w.f32(filtered);
}

void FDSAudio::load(StateReader& r) {
    // Everything is read into a copy, so a bad state leaves the playing voice untouched. The copy
    // also carries the output pointer, which therefore survives the final assignment.
    FDSAudio s = *this;
    const auto wave = r.bytes();
    const auto mod = r.bytes();
    // A table of another length keeps the current one.
    if (wave.size() == s.waveTable.size()) std::copy(wave.begin(), wave.end(), s.waveTable.begin());
    if (mod.size() == s.modTable.size()) std::copy(mod.begin(), mod.end(), s.modTable.begin());
    for (int64_t* v : {&s.volumeSpeed, &s.volumeGain, &s.modSpeed, &s.modGain, &s.volumeTimer,
                       &s.modEnvelopeTimer, &s.masterEnvelopeSpeed, &s.pitch, &s.waveAccumulator,
                       &s.modFrequency, &s.modAccumulator, &s.modPosition, &s.modCounter, &s.masterVolume,
                       &s.latchedVolume, &s.heldOutput, &s.tick})
        *v = r.integer();
    for (bool* b : {&s.volumeIncrease, &s.volumeDisabled, &s.modIncrease, &s.modDisabled, &s.waveHalt,
                    &s.envelopesHalt, &s.modHalt, &s.modForceCarry, &s.waveWrite})
        *b = r.boolean();
    // The wave's output is 0 to 1 (its volume times the table over 2,016), filtered and scaled down.
    s.level = r.f32Within(0.0f, 1.0f);
    s.filtered = r.f32Within(0.0f, 1.0f);
    // The timer limit of 8 * 64 * 256 is the longest envelope period, from speed 63 and master
    // speed 255.
    auto within = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    // masterVolume and the table positions index arrays; the rest are register widths.
    const bool valid = within(s.masterVolume, 0, 3) && within(s.modPosition, 0, 63) && within(s.tick, 0, 15) &&
                       within(s.volumeSpeed, 0, 63) && within(s.modSpeed, 0, 63) && within(s.volumeGain, 0, 63) &&
                       within(s.modGain, 0, 63) && within(s.masterEnvelopeSpeed, 0, 255) &&
                       within(s.pitch, 0, 0xFFF) && within(s.modFrequency, 0, 0xFFF) &&
                       within(s.waveAccumulator, 0, 0xFFFFFF) && within(s.modAccumulator, 0, 0xFFF) &&
                       within(s.modCounter, -64, 63) && within(s.latchedVolume, 0, 32) &&
                       within(s.heldOutput, 0, 63) && within(s.volumeTimer, -1, 8 * 64 * 256) &&
                       within(s.modEnvelopeTimer, -1, 8 * 64 * 256);
    if (r.failed() || !valid) {
        r.fail();
        return;
    }
    // Saved table bytes get the same masks as register writes; clockWave uses a modTable entry as
    // an index into eight steps.
    for (auto& e : s.waveTable) e &= 0x3F;
    for (auto& e : s.modTable) e &= 7;
    s.levelChanged = true;
    *this = s;
    if (output && !muted()) *output = level;
}

}  // namespace vantile::nes
