/*
 * Plays sampled voices out of a ROM and mixes them to one stereo pair per call. Register writes
 * first pick a slot and an address, and the data write then changes that slot: choosing a sample
 * copies its ROM header into the slot, and key on restarts its envelope. From there generate
 * advances each playing slot by one output sample, through pitch, interpolation, tremolo, envelope
 * and pan, using tables filled at construction. Saving and loading carry the register and voice
 * state but not the tables, which follow from the clock.
 */
#include "systems/model2/board/Model1PCM.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace vantile::model2 {

namespace {

// Base times of the envelope rates 4-63 in milliseconds.
constexpr std::array<double, 60> baseTimes = {
    6222.95, 4978.37, 4148.66, 3556.01, 3111.47, 2489.21, 2074.33, 1778.0, 1555.74, 1244.63, 1037.19, 889.02,
    777.87,  622.31,  518.59,  444.54,  388.93,  311.16,  259.32,  222.27, 194.47,  155.6,   129.66,  111.16,
    97.23,   77.82,   64.85,   55.6,    48.62,   38.91,   32.43,   27.8,   24.31,   19.46,   16.24,   13.92,
    12.15,   9.75,    8.12,    6.98,    6.08,    4.9,     4.08,    3.49,   3.04,    2.49,    2.13,    1.9,
    1.72,    1.41,    1.18,    1.04,    0.91,    0.73,    0.59,    0.5,    0.45,    0.45,    0.45,    0.45};

// These three are indexed by 3-bit register fields: peak vibrato in cents, deepest tremolo in dB
// and LFO speed in Hz. Entry 0 of the two depth tables means no effect.
constexpr std::array<float, 8> vibratoCents = {0.f, 3.378f, 5.065f, 6.75f, 10.114f, 20.17f, 40.18f, 79.307f};
constexpr std::array<float, 8> tremoloDB = {0.f, 0.4f, 0.8f, 1.5f, 3.0f, 6.0f, 12.0f, 24.0f};
constexpr std::array<float, 8> lfoHz = {0.168f, 2.019f, 3.196f, 4.206f, 5.215f, 5.888f, 6.224f, 7.066f};

// Float to unsigned, towards zero; negative values give 0.
uint32_t trunc(float v) { return v <= 0.f ? 0u : static_cast<uint32_t>(v); }

// Register 1 (value AND 31) to slot: four groups of seven with a gap after each.
int selectSlot(uint8_t value) {
    // Values 7, 15, 23 and 31 are the gaps and give -1. 8 gives 1 * 7 + 0 = slot 7, and 30 gives 3
    // * 7 + 6 = slot 27.
    const int v = value & 31;
    if ((v & 7) == 7) return -1;
    return (v >> 3) * 7 + (v & 7);
}

}  // namespace

// The tables depend on the clock alone: built once for the last clock asked for (a board
// has two chips on one clock, and a fuzz program builds a board per input), then copied.
Model1PCM::Model1PCM(double clock, SampleROM rom) : rate_(static_cast<float>(clock / 224.0)), rom_(rom) {
    static std::mutex mutex;
    static std::unique_ptr<Model1PCM> built;
    // The lock covers the copy as well as the build, since another constructor could otherwise
    // replace the shared object while it is being read. The private constructor called below takes
    // no lock, so building here can't deadlock.
    std::lock_guard lock(mutex);
    if (!built || built->rate_ != rate_) built.reset(new Model1PCM(rate_, TablesOnly{}));
    copyTables(*built);
}

// Takes the rate already divided by 224, so it must not be divided again.
Model1PCM::Model1PCM(float rate, TablesOnly) : rate_(rate) { buildTables(); }

// Copies tables only. The rate is already equal, and the ROM and slots must stay those of the new
// object. A table added to buildTables has to be added here too, or normally constructed chips
// won't get it.
void Model1PCM::copyTables(const Model1PCM& from) {
    leftPan_ = from.leftPan_;
    rightPan_ = from.rightPan_;
    freqStep_ = from.freqStep_;
    attackStep_ = from.attackStep_;
    decayReleaseStep_ = from.decayReleaseStep_;
    linearToExp_ = from.linearToExp_;
    pitchTable_ = from.pitchTable_;
    amplitudeTable_ = from.amplitudeTable_;
    pitchScale_ = from.pitchScale_;
    amplitudeScale_ = from.amplitudeScale_;
}

void Model1PCM::buildTables() {
    for (int p = 0; p < 16; ++p) {
        float left = 1.f, right = 1.f;
        // Pan 0 is full on both sides and 8 is silent. 1 to 6 lower the left by 3 dB a step and 7
        // mutes it; on the right 15 is -3 dB, 10 is -18 dB and 9 mutes.
        if (p == 8) {
            left = right = 0.f;
        } else if (p >= 1 && p <= 7) {
            left = p == 7 ? 0.f : static_cast<float>(std::pow(10.0, -3.0 * p / 20.0));
        } else if (p >= 9) {
            right = p == 9 ? 0.f : static_cast<float>(std::pow(10.0, -3.0 * (16 - p) / 20.0));
        }
        // Each total level step is 0.375 dB, so level 0 is the loudest. The factor 0.25 makes a
        // full entry 1024 and is cancelled by the smaller shift in generate. The index layout must
        // match the one used there.
        for (int t = 0; t < 128; ++t) {
            const float base = 0.25f * std::pow(10.f, static_cast<float>(t) * -0.375f / 20.f);
            const size_t index = static_cast<size_t>(p * 128 + t);
            leftPan_[index] = static_cast<int32_t>(trunc(base * left * 4096.f));
            rightPan_[index] = static_cast<int32_t>(trunc(base * right * 4096.f));
        }
    }
    // Holds the step with 12 fraction bits multiplied by the output rate; updateStep divides the
    // rate out again.
    for (size_t i = 0; i < freqStep_.size(); ++i)
        freqStep_[i] = trunc(static_cast<float>(i + 1024) * rate_ * (1.f / 1024.f) * 4096.f);
    // A step is the 2^26 volume range divided by the number of samples in the base time at 44,100
    // Hz. For k = 4, 6222.95 ms is about 274,432 samples, giving 244 for attack; decay takes
    // 14.32833 times as long, giving 17. The loop doesn't touch entries 0 to 3.
    for (size_t k = 4; k < 64; ++k) {
        const double t = baseTimes[k - 4];
        attackStep_[k] = trunc(67108864.f / static_cast<float>(t * 44100.0 / 1000.0));
        decayReleaseStep_[k] = trunc(67108864.f / static_cast<float>(t * 14.32833 * 44100.0 / 1000.0));
    }
    // The fastest attack covers the whole range in one sample.
    attackStep_[63] = 0x4000000;
    // Maps a linear 10-bit volume onto 96 dB, with 4096 as unity. Index 512 is -48 dB and gives
    // 16; index 0 truncates to 0, which is true silence.
    for (size_t i = 0; i < linearToExp_.size(); ++i) {
        const float db = -(96.f - 96.f * static_cast<float>(i) / 1024.f);
        linearToExp_[i] = static_cast<int32_t>(trunc(std::pow(10.f, db / 20.f) * 4096.f));
    }
    // The pitch wave is a triangle around 128: it starts there, peaks at 255 for i = 64, falls to
    // 1 at i = 192 and climbs back. The amplitude wave falls from 255 to 0 at i = 128 and rises
    // again. Both stay within 0 to 255 because they index the scale tables below.
    for (int i = 0; i < 256; ++i) {
        int p;
        if (i < 64) p = 128 + 2 * i;
        else if (i < 128) p = 383 - 2 * i;
        else if (i < 192) p = 384 - 2 * i;
        else p = 2 * i - 383;
        pitchTable_[static_cast<size_t>(i)] = p;
        amplitudeTable_[static_cast<size_t>(i)] = i < 128 ? 255 - 2 * i : 2 * i - 256;
    }
    for (size_t d = 0; d < 8; ++d) {
        for (int i = 0; i < 256; ++i) {
            // Both scales have 8 fraction bits, so 256 means unchanged. At depth 7 the pitch
            // factor runs from 244 at i = 1 to 267 at i = 255, and the amplitude factor falls from
            // 256 to 16.
            const float cents = vibratoCents[d] * static_cast<float>(i - 128) * (1.f / 128.f) / 1200.f;
            pitchScale_[d][static_cast<size_t>(i)] = static_cast<int32_t>(trunc(std::pow(2.f, cents) * 256.f));
            const float db = -tremoloDB[d] * static_cast<float>(i) / 256.f / 20.f;
            amplitudeScale_[d][static_cast<size_t>(i)] = static_cast<int32_t>(trunc(std::pow(10.f, db) * 256.f));
        }
    }
}

// Slot and address must be set before the data write and stay set for later ones. Data is dropped
// while a gap value is selected, and addresses above 7 are held at 7.
void Model1PCM::write(int reg, uint8_t value) {
    switch (reg) {
    case 0:
        if (curSlot_ >= 0) writeSlot(slots_[static_cast<size_t>(curSlot_)], address_, value);
        break;
    case 1: curSlot_ = selectSlot(value); break;
    case 2: address_ = std::min<int>(value, 7); break;
    default: break;
    }
}

void Model1PCM::stopAll() {
    for (Slot& s : slots_) s.playing = false;
}

// The sample number has nine bits, the top one from bit 0 of register 2: with register 1 = 2 and
// that bit set, the header is at 258 * 12 = 3096. Writing register 2 alone doesn't reload, so that
// bit must be in place before register 1 is written.
void Model1PCM::loadSample(Slot& s) {
    const uint32_t base = (static_cast<uint32_t>(s.regs[1]) + 256u * (s.regs[2] & 1u)) * 12u;
    std::array<uint8_t, 12> h{};
    for (uint32_t i = 0; i < 12; ++i) h[i] = rom_(base + i);
    Sample& m = s.sample;
    m.start = (static_cast<uint32_t>(h[0] & 0x3F) << 16) | (static_cast<uint32_t>(h[1]) << 8) | h[2];
    // Bit 5 of the first byte counts twice: as the top bit of the 22-bit start and as bit 1 of the
    // format.
    m.format = static_cast<uint8_t>((h[0] >> 4) & 0x0E);
    m.loop = (static_cast<uint32_t>(h[3]) << 8) | h[4];
    // The length is stored negated: bytes FF 00 give 0x10000 - 0xFF00 = 256 samples, and 00 00
    // gives the maximum of 65,536.
    m.end = 0x10000u - ((static_cast<uint32_t>(h[5]) << 8) | h[6]);
    m.lfoVibratoReg = h[7];
    m.attackReg = h[8] >> 4;
    m.decay1Reg = h[8] & 0x0F;
    m.decayLevel = h[9] >> 4;
    m.decay2Reg = h[9] & 0x0F;
    m.keyRateScale = h[10] >> 4;
    m.releaseReg = h[10] & 0x0F;
    m.lfoAmplitudeReg = h[11] & 0x0F;
}

void Model1PCM::writeSlot(Slot& s, int reg, uint8_t value) {
    s.regs[static_cast<size_t>(reg)] = value;
    switch (reg) {
    case 0: s.pan = value >> 4; break;
    case 1:
        loadSample(s);
        // The header's LFO settings go through the normal register path and replace whatever
        // registers 6 and 7 held, so a program's own LFO values must be written after the sample
        // number.
        writeSlot(s, 6, s.sample.lfoVibratoReg);
        writeSlot(s, 7, s.sample.lfoAmplitudeReg);
        if (s.playing) retrigger(s);
        break;
    case 2:
    case 3:
        // Either write recomputes the step with the other register's current value. Registers 2 =
        // 0x04 and 3 = 0x12 give octave 1 and pitch 1 + (2 << 6) = 129.
        s.octave = s.regs[3] >> 4;
        s.pitch = static_cast<uint16_t>((s.regs[2] >> 2) | ((s.regs[3] & 0x0F) << 6));
        updateStep(s);
        break;
    case 4:
        // Key on restarts a voice even if it is already playing. Key off with release 15 cuts the
        // voice at once; other values fade it out in generate.
        if (value & 0x80) {
            s.playing = true;
            retrigger(s);
        } else if (s.playing) {
            if (s.sample.releaseReg == 15) s.playing = false;
            else s.state = EGState::release;
        }
        break;
    case 5:
        s.destTotalLevel = value >> 1;
        // Bit 0 jumps to the new level; otherwise generate slides there. The level has 12 fraction
        // bits, so getting louder takes about 27 samples per level step (4096 / 152) and getting
        // quieter about 54.
        if (value & 1) s.totalLevel = s.destTotalLevel << 12;
        else s.totalLevelStep = s.destTotalLevel < (s.totalLevel >> 12) ? -152 : 76;
        break;
    case 6:
    case 7:
        s.lfoFrequency = (s.regs[6] >> 3) & 7;
        s.vibrato = s.regs[6] & 7;
        s.tremolo = s.regs[7] & 7;
        // A zero leaves the old step and scale in place, but the depth field just decoded is then
        // 0, and generate tests that field before using the LFO.
        if (value != 0) {
            // One LFO cycle is 65,536 phase units, whose high byte indexes the waves. At a rate of
            // 44,100, 7.066 Hz gives a step of 10.
            const uint32_t step = trunc(lfoHz[s.lfoFrequency] * 256.f / rate_ * 256.f);
            s.pitchLFO.phaseStep = step;
            s.pitchLFO.amplitude = false;
            s.pitchLFO.scale = s.vibrato;
            s.amplitudeLFO.phaseStep = step;
            s.amplitudeLFO.amplitude = true;
            s.amplitudeLFO.scale = s.tremolo;
        }
        break;
    default: break;
    }
}

// The octave less one is a signed 4-bit shift: octave 1 leaves the value alone, 0 halves it, and 9
// shifts right by 8. Octave 1 with pitch 0 gives 4096, one source sample per output sample.
void Model1PCM::updateStep(Slot& s) {
    const uint32_t oct = static_cast<uint32_t>(s.octave - 1) & 15u;
    uint32_t v = freqStep_[s.pitch & 0x3FFu];
    v = (oct & 8) ? v >> (16 - oct) : v << oct;
    s.step = trunc(static_cast<float>(v) / rate_);
}

// Ends any level slide by jumping to its target. The envelope rates are worked out here alone,
// from the octave and pitch of this moment, so later pitch writes change the step but not the
// rates. LFO phases run on.
void Model1PCM::retrigger(Slot& s) {
    s.offset = 0;
    s.prevSample = 0;
    s.totalLevel = s.destTotalLevel << 12;
    envelopeCalc(s);
    s.volume = 0;
    s.state = EGState::attack;
}

// Values 0 and 15 pick the ends of the table whatever the key scaling. Otherwise each register
// step is worth four rates: value 10 with rc 5 reads entry 45, and the clamp keeps extreme sums
// inside the table.
int32_t Model1PCM::envelopeRate(const std::array<uint32_t, 64>& table, int rc, uint8_t value) const {
    if (value == 0) return static_cast<int32_t>(table[0]);
    if (value == 15) return static_cast<int32_t>(table[63]);
    return static_cast<int32_t>(table[static_cast<size_t>(std::clamp(rc + 4 * value, 0, 63))]);
}

void Model1PCM::envelopeCalc(Slot& s) {
    const Sample& m = s.sample;
    int rc = 0;
    // A scale of 15 turns key scaling off. Otherwise the octave is read as signed: octave 15 is
    // -1, so with scale 3 and pitch 512 rc is 2 * 2 + 1 = 5.
    if (m.keyRateScale != 15) {
        const int o = (s.octave & 8) ? (s.octave & 15) - 16 : (s.octave & 15);
        rc = 2 * (o + m.keyRateScale) + ((s.pitch >> 9) & 1);
    }
    s.attackRate = envelopeRate(attackStep_, rc, m.attackReg);
    s.decay1Rate = envelopeRate(decayReleaseStep_, rc, m.decay1Reg);
    s.decay2Rate = envelopeRate(decayReleaseStep_, rc, m.decay2Reg);
    s.releaseRate = envelopeRate(decayReleaseStep_, rc, m.releaseReg);
    // Inverted so that it compares directly with the top four bits of the falling volume.
    s.decayLevel = 15 - m.decayLevel;
}

std::pair<float, float> Model1PCM::generate() {
    int32_t left = 0, right = 0;
    // The ROM and its bank taken once for all voices, as model1SampleByte reads them.
    const uint8_t* const rom = rom_.bytes->data();
    const uint64_t romSize = rom_.bytes->size();
    // With bank 2, address 0x123456 reads ROM offset 0x223456. For bank 0 the subtraction wraps,
    // and adding the address wraps it back to an offset from 0.
    const uint64_t bankBase = uint64_t{0x100000} * static_cast<uint64_t>(*rom_.bank) - 0x100000;
    const auto romByte = [rom, romSize, bankBase](uint32_t a) -> uint32_t {
        // Addresses from 0x200000 up are given the ROM size as their offset, so they fail the next
        // test and read as 0.
        const uint64_t o = a < 0x100000 ? a : a < 0x200000 ? a + bankBase : romSize;
        return o < romSize ? rom[o] : 0u;
    };
    for (Slot& s : slots_) {
        if (!s.playing) continue;
        const Sample& m = s.sample;
        const uint32_t pos = s.offset >> 12;
        uint16_t raw;
        // Two 12-bit samples share three bytes, left-aligned here to 16 bits. Bytes 12 34 56 (hex)
        // give 0x1240 at the even position and 0x5630 at the odd one.
        if (m.twelveBit()) {
            const uint32_t a = m.start + (pos >> 1) * 3;
            if (pos & 1) raw = static_cast<uint16_t>((romByte(a + 2) << 8) | (romByte(a + 1) & 0xF0));
            else raw = static_cast<uint16_t>((romByte(a) << 8) | ((romByte(a + 1) & 0x0F) << 4));
        } else {
            raw = static_cast<uint16_t>(romByte(m.start + pos) << 8);
        }
        const int32_t sample = static_cast<int16_t>(raw);

        uint32_t inc = s.step;
        if (s.vibrato != 0) {
            s.pitchLFO.phase = static_cast<uint16_t>(s.pitchLFO.phase + s.pitchLFO.phaseStep);
            const int32_t scale = pitchScale_[static_cast<size_t>(s.pitchLFO.scale)][static_cast<size_t>(pitchTable_[s.pitchLFO.phase >> 8])];
            inc = ((inc * static_cast<uint32_t>(scale)) >> 8) & 0xFFFFF;
        }

        // The output uses the position, previous sample and level from before this step, so they
        // are kept before being advanced.
        const uint32_t oldOffset = s.offset;
        const int32_t oldPrev = s.prevSample;
        const uint32_t oldLevel = s.totalLevel;
        s.offset += inc;
        if ((s.offset >> 12) != pos) s.prevSample = sample;
        if (s.offset >= (m.end << 12)) {
            // On at the loop point with the overshoot kept. A step longer than the loop
            // would otherwise leave the loop and run on through the ROM past the end.
            if (m.loop < m.end) s.offset = (m.loop << 12) + (s.offset - (m.end << 12)) % ((m.end - m.loop) << 12);
            else s.offset = m.loop << 12;
        }

        if (s.destTotalLevel != (s.totalLevel >> 12)) s.totalLevel += static_cast<uint32_t>(s.totalLevelStep);

        const int32_t f = static_cast<int32_t>(oldOffset & 0xFFF);
        // Blends from the previous sample to the current one: fraction 0 gives the previous alone,
        // 2048 the mean of both. The voice therefore sounds one source sample late.
        int32_t c = (f * sample + oldPrev * (4096 - f)) >> 12;
        if (s.tremolo != 0) {
            s.amplitudeLFO.phase = static_cast<uint16_t>(s.amplitudeLFO.phase + s.amplitudeLFO.phaseStep);
            c = (c * amplitudeScale_[static_cast<size_t>(s.amplitudeLFO.scale)][static_cast<size_t>(amplitudeTable_[s.amplitudeLFO.phase >> 8])]) >> 8;
        }

        // The envelope moves before the volume is used below, so the fastest attack is at full
        // level in its first sample. Reaching the sample's end only loops; within this function a
        // voice stops only when its release gets to 0.
        switch (s.state) {
        case EGState::attack:
            s.volume += s.attackRate;
            if (s.volume > 0x3FEFFFF) {
                s.volume = attackFull;
                s.state = s.decay1Rate >= 0x4000000 ? EGState::decay2 : EGState::decay1;
            }
            break;
        case EGState::decay1:
            s.volume = std::max(0, s.volume - s.decay1Rate);
            if (s.decayLevel >= (s.volume >> 22)) s.state = EGState::decay2;
            break;
        case EGState::decay2: s.volume = std::max(0, s.volume - s.decay2Rate); break;
        case EGState::release:
            s.volume -= s.releaseRate;
            if (s.volume <= 0) {
                s.volume = 0;
                s.playing = false;
            }
            break;
        }

        // The shift by 10 rather than 12 gives back the factor 4 taken out of the pan tables, so a
        // voice at full volume and level 0 comes out near its own amplitude.
        const int32_t out = (linearToExp_[static_cast<size_t>((s.volume >> 16) & 0x3FF)] * c) >> 10;
        // The mask keeps the index within 16 pans of 128 levels.
        const size_t index = ((s.pan << 7) | (oldLevel >> 12)) & 0x7FF;
        left += (out * leftPan_[index]) >> 12;
        right += (out * rightPan_[index]) >> 12;
    }
    left = std::clamp(left, -32768, 32767);
    right = std::clamp(right, -32768, 32767);
    return {static_cast<float>(left) / 32768.f, static_cast<float>(right) / 32768.f};
}

namespace {

// The amplitude flag isn't written; loadState sets it again from which of the two LFOs is being
// read.
void saveLFO(StateWriter& w, const Model1PCM::LFO& l) {
    w.u16(l.phase);
    w.u32(l.phaseStep);
    w.u8(static_cast<uint8_t>(l.scale));
}

bool loadLFO(StateReader& r, Model1PCM::LFO& l) {
    l.phase = r.u16();
    l.phaseStep = r.u32();
    const uint8_t scale = r.u8();
    l.scale = scale;
    // The scale picks one of eight rows in the scale tables, so a larger value makes the whole
    // load fail.
    return scale < 8;
}

}  // namespace

// The order and widths of these fields are the format, and loadState must read them in step. The
// decoded header is stored as well, so loading needs no ROM access.
void Model1PCM::saveState(StateWriter& w) const {
    w.i8(static_cast<int8_t>(curSlot_));
    w.u8(static_cast<uint8_t>(address_));
    for (const Slot& s : slots_) {
        for (uint8_t v : s.regs) w.u8(v);
        w.boolean(s.playing);
        const Sample& m = s.sample;
        w.u32(m.start);
        w.u32(m.loop);
        w.u32(m.end);
        for (uint8_t v : {m.format, m.lfoVibratoReg, m.attackReg, m.decay1Reg, m.decayLevel, m.decay2Reg, m.keyRateScale, m.releaseReg,
                          m.lfoAmplitudeReg})
            w.u8(v);
        w.u32(s.offset);
        w.u8(s.octave);
        w.u16(s.pitch);
        w.u32(s.step);
        w.u8(static_cast<uint8_t>(s.pan));
        w.u32(s.totalLevel);
        w.u8(static_cast<uint8_t>(s.destTotalLevel));
        w.i32(s.totalLevelStep);
        w.i32(s.prevSample);
        w.i32(s.volume);
        w.u8(static_cast<uint8_t>(s.state));
        for (int32_t v : {s.attackRate, s.decay1Rate, s.decay2Rate, s.releaseRate}) w.i32(v);
        w.u8(static_cast<uint8_t>(s.decayLevel));
        w.u8(s.lfoFrequency);
        saveLFO(w, s.pitchLFO);
        saveLFO(w, s.amplitudeLFO);
        w.u8(s.vibrato);
        w.u8(s.tremolo);
    }
}

bool Model1PCM::loadState(StateReader& r) {
    const int cur = r.i8();
    const uint8_t addr = r.u8();
    bool good = cur >= -1 && cur < slotCount && addr < 8;
    // Everything is read into a local copy and taken over only at the end, so a failed load leaves
    // the playing chip as it was.
    std::array<Slot, slotCount> slots{};
    for (Slot& s : slots) {
        for (uint8_t& v : s.regs) v = r.u8();
        s.playing = r.boolean();
        Sample& m = s.sample;
        m.start = r.u32();
        m.loop = r.u32();
        m.end = r.u32();
        for (uint8_t* v : {&m.format, &m.lfoVibratoReg, &m.attackReg, &m.decay1Reg, &m.decayLevel, &m.decay2Reg, &m.keyRateScale,
                           &m.releaseReg, &m.lfoAmplitudeReg})
            *v = r.u8();
        s.offset = r.u32();
        s.octave = r.u8();
        s.pitch = r.u16();
        s.step = r.u32();
        s.pan = r.u8();
        s.totalLevel = r.u32();
        s.destTotalLevel = r.u8();
        s.totalLevelStep = r.i32();
        s.prevSample = r.i32();
        s.volume = r.i32();
        const uint8_t state = r.u8();
        s.state = static_cast<EGState>(state & 3);
        for (int32_t* v : {&s.attackRate, &s.decay1Rate, &s.decay2Rate, &s.releaseRate}) *v = r.i32();
        s.decayLevel = r.u8();
        s.lfoFrequency = r.u8();
        // The call stands left of the && so its bytes are read even after an earlier error; the
        // other way round, the fields after it would be read from the wrong place.
        good = loadLFO(r, s.pitchLFO) && good;
        good = loadLFO(r, s.amplitudeLFO) && good;
        s.pitchLFO.amplitude = false;
        s.amplitudeLFO.amplitude = true;
        s.vibrato = r.u8();
        s.tremolo = r.u8();
        // Everything the voice loop indexes or multiplies with must be in the range the
        // registers can produce, so a hostile record can't reach outside a table or overflow.
        const auto rateOK = [](int32_t v) { return v >= 0 && v <= 0x4000000; };
        // The level limit matters for the pan index, and the end may be 0x10000 because a zero
        // length field decodes to that. A level step of 0 is accepted besides the two values
        // writeSlot sets.
        good = good && state < 4 && m.start < (1u << 22) && m.loop <= 0xFFFF && m.end <= 0x10000 && (m.format & ~0x0Eu) == 0 &&
               m.attackReg < 16 && m.decay1Reg < 16 && m.decayLevel < 16 && m.decay2Reg < 16 && m.keyRateScale < 16 && m.releaseReg < 16 &&
               m.lfoAmplitudeReg < 16 && s.octave < 16 && s.pitch < 1024 && s.pan < 16 && s.totalLevel < (128u << 12) && s.destTotalLevel < 128 &&
               (s.totalLevelStep == -152 || s.totalLevelStep == 76 || s.totalLevelStep == 0) && s.prevSample >= -32768 && s.prevSample <= 32767 &&
               s.volume >= 0 && s.volume <= attackFull && rateOK(s.attackRate) && rateOK(s.decay1Rate) && rateOK(s.decay2Rate) &&
               rateOK(s.releaseRate) && s.decayLevel < 16 && s.lfoFrequency < 8 && s.vibrato < 8 && s.tremolo < 8;
    }
    if (r.failed() || !good) {
        r.fail();
        return false;
    }
    curSlot_ = cur;
    address_ = addr;
    slots_ = slots;
    return true;
}

}  // namespace vantile::model2
