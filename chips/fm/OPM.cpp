/*
 * Implements the YM2151 register family and the chip around it. A data write lands in the register
 * array and reports key-on requests to the shared engine, which later asks for cached operator
 * values, phase steps and LFO output. Pitch goes from key code to a table of one octave, shifted
 * down for lower ones. For each sample the chip clocks the engine, mixes all channels and rounds
 * both sides as the floating-point converter does.
 */
#include "chips/fm/OPM.hpp"

#include <cmath>

namespace vantile::opfm {

namespace {

// Phase steps of the top octave: 12 notes of 64 fractions each, multiples of 32. Only
// the note entries, the first sixteen and the last (the largest step) are known
// exactly; the others are the exponential rounded down to a multiple of 32.
struct PhaseTable {
    std::array<uint32_t, 768> step{};
    PhaseTable() {
        static constexpr uint32_t notes[12] = {41568, 44032, 46656, 49440, 52384, 55488,
                                               58784, 62272, 65984, 69920, 74080, 78464};
        static constexpr uint32_t first[16] = {41568, 41600, 41632, 41664, 41696, 41728, 41760, 41792,
                                               41856, 41888, 41920, 41952, 42016, 42048, 42080, 42112};
        // The formula fills the whole octave first, and the exact entries then overwrite it, so
        // this loop has to run before the ones below.
        for (int i = 0; i < 768; ++i) {
            double exact = 41568.0 * std::exp2(i / 768.0);
            uint32_t v = static_cast<uint32_t>(exact / 32.0) * 32;
            step[i] = std::min<uint32_t>(v, OPMRegisters::PHASE_STEP_MAX);
        }
        for (int n = 0; n < 12; ++n) step[n * 64] = notes[n];
        for (int i = 0; i < 16; ++i) step[i] = first[i];
        step[767] = OPMRegisters::PHASE_STEP_MAX;
    }
};
const PhaseTable phaseTable;

}  // namespace

uint32_t opmKeyCodeToPhaseStep(uint32_t blockFreq, int32_t delta) {
    int32_t block = static_cast<int32_t>(bitfield(blockFreq, 10, 3));
    uint32_t note = bitfield(blockFreq, 6, 4);
    // Note codes leave out every fourth value, so 4 maps to semitone 3 and 14 to 11. Code 15 maps
    // to 12, which the loop below carries into the next octave.
    int32_t eff = static_cast<int32_t>(((note - (note >> 2)) << 6) | bitfield(blockFreq, 0, 6));
    eff += delta;
    while (eff >= 768) {
        eff -= 768;
        // Pitches above the top octave stick at the largest step; those below octave 0 stick at
        // 41568 >> 7, which is 324.
        if (++block > 7) return OPMRegisters::PHASE_STEP_MAX;
    }
    while (eff < 0) {
        if (block == 0) return phaseTable.step[0] >> 7;
        eff += 768;
        --block;
    }
    return phaseTable.step[eff] >> (7 - block);
}

OPMRegisters::OPMRegisters() : waveform_(tables().sine.data()) {
    // Each entry packs two waveforms: the low byte is the unsigned tremolo level, the high byte
    // the signed vibrato level. The square is 255 and 127 in its first half, then 0 and -128.
    for (int index = 0; index < 256; ++index) {
        // sawtooth
        lfoWaveform_[0][index] = static_cast<int16_t>((255 - index) + static_cast<int8_t>(index) * 256);
        // square
        lfoWaveform_[1][index] = static_cast<int16_t>(index < 128 ? (255 + 127 * 256) : (-128 * 256));
        // triangle
        int am = ((index >= 128) ? index : (255 - index)) * 2 & 0xFF;
        int pm = bitfield(static_cast<uint32_t>(index), 6) ? am : static_cast<int8_t>(~am);
        lfoWaveform_[2][index] = static_cast<int16_t>(am + static_cast<int8_t>(pm) * 256);
        // noise, filled as it runs
        lfoWaveform_[3][index] = 0;
    }
}

// Only the register bytes are reset; the noise shift register and the LFO counter run on from
// where they were.
void OPMRegisters::reset() {
    regdata_.fill(0);
    for (int c = 0; c < 8; ++c) regdata_[0x20 + c] = 0xC0;
}

bool OPMRegisters::write(uint16_t index, uint8_t data, uint32_t& channel, uint32_t& opmask) {
    index &= 0xFF;
    if (index == 0x1A) return false;  // the PM depth arrives through 0x19
    // One address serves two depths, told apart by bit 7: 0x85 is stored at 0x1A with that bit
    // still set, and 0x05 at 0x19.
    if (index == 0x19)
        regdata_[0x19 + (data >> 7)] = data;
    else
        regdata_[index] = data;
    // The byte is still stored as well. For example, 0x7A gives channel 2 with operator mask 15.
    if (index == 0x08) {
        channel = bitfield(data, 0, 3);
        opmask = bitfield(data, 3, 4);
        return true;
    }
    return false;
}

int32_t OPMRegisters::clockNoiseAndLfo() {
    uint32_t freq = noiseFrequency();
    for (int rep = 0; rep < 2; ++rep) {
        // The final inversion lets the register start from zero: with all taps at 0 the bit
        // shifted in is 1.
        noiseLfsr_ = (noiseLfsr_ << 1) | (bitfield(noiseLfsr_, 16) ^ bitfield(noiseLfsr_, 13) ^ 1);
        // Noise state is sampled every freq + 1 steps, with two steps per output sample.
        if (noiseCounter_ >= freq) {
            noiseCounter_ = 0;
            noiseState_ = static_cast<uint8_t>(bitfield(noiseLfsr_, 17));
        } else {
            ++noiseCounter_;
        }
    }

    // The rate works like a small float: 0x35 adds 0x15 << 3, or 168, per sample.
    uint32_t rate = lfoRate();
    if (lfoReset())
        lfoCounter_ = 0;
    else
        lfoCounter_ += (0x10 | bitfield(rate, 0, 4)) << bitfield(rate, 4, 4);
    uint32_t pos = lfoPosition();

    uint32_t noise = bitfield(noiseLfsr_, 17, 8);
    // Writes one position ahead of the one being read, so a noise value is in place before the LFO
    // reaches it.
    lfoWaveform_[3][(pos + 1) & 0xFF] = static_cast<int16_t>(noise | (noise << 8));

    int32_t entry = lfoWaveform_[lfoWaveform()][pos];
    lfoAm_ = static_cast<uint8_t>(((entry & 0xFF) * lfoAmDepth()) >> 7);
    // The shift keeps the sign of the high byte, so vibrato swings both ways, while the tremolo
    // above uses only the unsigned low byte.
    return ((entry >> 8) * static_cast<int32_t>(lfoPmDepth())) >> 7;
}

uint32_t OPMRegisters::lfoAmOffset(uint32_t choffs) const {
    uint32_t amSens = chLfoAmSens(choffs);
    // Zero must leave early, because the shift by amSens - 1 would otherwise wrap to a huge count.
    if (amSens == 0) return 0;
    return static_cast<uint32_t>(lfoAm_) << (amSens - 1);
}

void OPMRegisters::cacheOperatorData(uint32_t choffs, uint32_t opoffs, OperatorCache& cache) const {
    cache.waveform = waveform_;
    cache.blockFreq = chBlockFreq(choffs);
    uint32_t keycode = bitfield(cache.blockFreq, 8, 5);

    uint32_t detune = opDetune(opoffs);
    int32_t adj = static_cast<int32_t>(detuneAdjustment(detune, keycode));
    cache.detune = bitfield(detune, 2) ? -adj : adj;

    uint32_t multiple = opMultiple(opoffs);
    // Held in halves so that 0 can mean one half: 0 gives 1, 1 gives 2 and 15 gives 30.
    // computePhaseStep halves the product again.
    cache.multiple = ((multiple & 0xF) << 1) | (multiple == 0 ? 1 : 0);

    cache.phaseStep = OperatorCache::PHASE_STEP_DYNAMIC;
    // With no vibrato the step is constant and worth caching. It comes after the pitch, detune and
    // multiple lines because computePhaseStep reads those from the cache.
    if (lfoPmDepth() == 0 || chLfoPmSens(choffs) == 0)
        cache.phaseStep = computePhaseStep(choffs, opoffs, cache, 0);

    cache.totalLevel = opTotalLevel(opoffs) << 3;

    uint32_t sl = opSustainLevel(opoffs);
    // The top level jumps: 14 gives 448, but 15 gains an extra bit and gives 992.
    cache.egSustain = (sl | ((sl + 1) & 0x10)) << 5;

    // A key-scale setting of 0 shifts the key code by 3 and a setting of 3 by 0, so higher
    // settings speed up high notes more.
    uint32_t ksrval = keycode >> (opKsr(opoffs) ^ 3);
    // Rate 0 stays 0 whatever the key scaling, so that stage never moves. Release below adds 2
    // instead and is therefore never fully stopped.
    auto rate = [ksrval](uint32_t r) -> uint8_t { return r == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(2 * r + ksrval, 63)); };
    cache.egRate[EG_DEPRESS] = 0;
    cache.egRate[EG_ATTACK] = rate(opAttackRate(opoffs));
    cache.egRate[EG_DECAY] = rate(opDecayRate(opoffs));
    cache.egRate[EG_SUSTAIN] = rate(opSustainRate(opoffs));
    cache.egRate[EG_RELEASE] = static_cast<uint8_t>(std::min<uint32_t>(4 * opReleaseRate(opoffs) + 2 + ksrval, 63));
    cache.egRate[5] = 0;
    cache.egShift = 0;
}

uint32_t OPMRegisters::computePhaseStep(uint32_t choffs, uint32_t opoffs, const OperatorCache& cache,
                                           int32_t lfoRawPm) const {
    static constexpr int32_t kDetune2Delta[4] = {0, 384, 500, 608};
    int32_t delta = kDetune2Delta[opDetune2(opoffs)];
    uint32_t pmSensitivity = chLfoPmSens(choffs);
    if (pmSensitivity != 0) {
        // Sensitivity 5 halves the LFO value, 6 doubles it and 7 multiplies it by 4; deltas are in
        // 64ths of a semitone.
        if (pmSensitivity < 6)
            delta += lfoRawPm >> (6 - pmSensitivity);
        else
            delta += lfoRawPm * (1 << (pmSensitivity - 5));
    }
    uint32_t phaseStep = opmKeyCodeToPhaseStep(cache.blockFreq, delta);
    // Casting a negative detune wraps, and the unsigned sum wraps back. The smallest step is 324
    // and the largest detune 22, so the result stays positive.
    return ((phaseStep + static_cast<uint32_t>(cache.detune)) * cache.multiple) >> 1;
}

// ---------------------------------------------------------------------------

YM2151::YM2151(FMInterface& intf, OPMVariant variant) : variant_(variant), fm_(intf) {}

void YM2151::writeData(uint8_t data) {
    fm_.write(address_, data);
    // The top two bits of this register are also passed to the host as an output port.
    if (address_ == 0x1B) fm_.intf().externalWrite(AccessClass::io, 0, data >> 6);
    fm_.intf().setBusyEnd(32 * fm_.clockPrescale());
}

int32_t opmDac(int32_t value) {
    if (value < -32768) return -32768;
    if (value > 32767) return 32767;
    // Folds negative values onto their complement, so one leading-zero count measures both signs.
    uint32_t x = static_cast<uint32_t>(value ^ (value >> 31));
    int exponent = 7 - std::countl_zero(x << 17);
    exponent = std::max(exponent, 1) - 1;
    // Louder samples lose more low bits, as in a float with a short mantissa: 20000 clears six
    // bits and becomes 19968, while values from -512 to 511 pass unchanged.
    return value & ~((1 << exponent) - 1);
}

void YM2151::generate(OutputData* output, uint32_t numsamples) {
    for (uint32_t s = 0; s < numsamples; ++s, ++output) {
        fm_.clock(FMEngine::ALL_CHANNELS);
        OutputData& out = *output;
        // The engine adds into the buffer, so each sample starts from zero, and rounding waits
        // until all channels are summed.
        out[0] = out[1] = 0;
        fm_.output(out, 0, 32767, FMEngine::ALL_CHANNELS);
        out[0] = opmDac(out[0]);
        out[1] = opmDac(out[1]);
    }
}

}  // namespace vantile::opfm
