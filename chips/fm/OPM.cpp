#include "chips/fm/OPM.hpp"

#include <cmath>

namespace vantile::opfm {

namespace {

// Phase steps of the top octave: 12 notes of 64 fractions each, multiples of 32.
struct PhaseTable {
    std::array<uint32_t, 768> step{};
    PhaseTable() {
        static constexpr uint32_t notes[12] = {41568, 44032, 46656, 49440, 52384, 55488,
                                               58784, 62272, 65984, 69920, 74080, 78464};
        static constexpr uint32_t first[16] = {41568, 41600, 41632, 41664, 41696, 41728, 41760, 41792,
                                               41856, 41888, 41920, 41952, 42016, 42048, 42080, 42112};
        for (int i = 0; i < 768; ++i) {
            double exact = 41568.0 * std::exp2(i / 768.0);
            uint32_t v = static_cast<uint32_t>(exact / 32.0) * 32;
            step[i] = std::min<uint32_t>(v, opm_registers::PHASE_STEP_MAX);
        }
        for (int n = 0; n < 12; ++n) step[n * 64] = notes[n];
        for (int i = 0; i < 16; ++i) step[i] = first[i];
        step[767] = opm_registers::PHASE_STEP_MAX;
    }
};
const PhaseTable phaseTable;

}  // namespace

uint32_t opm_key_code_to_phase_step(uint32_t block_freq, int32_t delta) {
    int32_t block = static_cast<int32_t>(bitfield(block_freq, 10, 3));
    uint32_t note = bitfield(block_freq, 6, 4);
    int32_t eff = static_cast<int32_t>(((note - (note >> 2)) << 6) | bitfield(block_freq, 0, 6));
    eff += delta;
    while (eff >= 768) {
        eff -= 768;
        if (++block > 7) return opm_registers::PHASE_STEP_MAX;
    }
    while (eff < 0) {
        if (block == 0) return phaseTable.step[0] >> 7;
        eff += 768;
        --block;
    }
    return phaseTable.step[eff] >> (7 - block);
}

opm_registers::opm_registers() : m_waveform(tables().sine.data()) {
    for (int index = 0; index < 256; ++index) {
        // sawtooth
        m_lfo_waveform[0][index] = static_cast<int16_t>((255 - index) + static_cast<int8_t>(index) * 256);
        // square
        m_lfo_waveform[1][index] = static_cast<int16_t>(index < 128 ? (255 + 127 * 256) : (-128 * 256));
        // triangle
        int am = ((index >= 128) ? index : (255 - index)) * 2 & 0xFF;
        int pm = bitfield(static_cast<uint32_t>(index), 6) ? am : static_cast<int8_t>(~am);
        m_lfo_waveform[2][index] = static_cast<int16_t>(am + static_cast<int8_t>(pm) * 256);
        // noise, filled as it runs
        m_lfo_waveform[3][index] = 0;
    }
}

void opm_registers::reset() {
    m_regdata.fill(0);
    for (int c = 0; c < 8; ++c) m_regdata[0x20 + c] = 0xC0;
}

bool opm_registers::write(uint16_t index, uint8_t data, uint32_t& channel, uint32_t& opmask) {
    index &= 0xFF;
    if (index == 0x1A) return false;  // the PM depth arrives through 0x19
    if (index == 0x19)
        m_regdata[0x19 + (data >> 7)] = data;
    else
        m_regdata[index] = data;
    if (index == 0x08) {
        channel = bitfield(data, 0, 3);
        opmask = bitfield(data, 3, 4);
        return true;
    }
    return false;
}

int32_t opm_registers::clock_noise_and_lfo() {
    uint32_t freq = noise_frequency();
    for (int rep = 0; rep < 2; ++rep) {
        m_noise_lfsr = (m_noise_lfsr << 1) | (bitfield(m_noise_lfsr, 16) ^ bitfield(m_noise_lfsr, 13) ^ 1);
        if (m_noise_counter >= freq) {
            m_noise_counter = 0;
            m_noise_state = static_cast<uint8_t>(bitfield(m_noise_lfsr, 17));
        } else {
            ++m_noise_counter;
        }
    }

    uint32_t rate = lfo_rate();
    if (lfo_reset())
        m_lfo_counter = 0;
    else
        m_lfo_counter += (0x10 | bitfield(rate, 0, 4)) << bitfield(rate, 4, 4);
    uint32_t pos = lfo_position();

    uint32_t noise = bitfield(m_noise_lfsr, 17, 8);
    m_lfo_waveform[3][(pos + 1) & 0xFF] = static_cast<int16_t>(noise | (noise << 8));

    int32_t entry = m_lfo_waveform[lfo_waveform()][pos];
    m_lfo_am = static_cast<uint8_t>(((entry & 0xFF) * lfo_am_depth()) >> 7);
    return ((entry >> 8) * static_cast<int32_t>(lfo_pm_depth())) >> 7;
}

uint32_t opm_registers::lfo_am_offset(uint32_t choffs) const {
    uint32_t am_sens = ch_lfo_am_sens(choffs);
    if (am_sens == 0) return 0;
    return static_cast<uint32_t>(m_lfo_am) << (am_sens - 1);
}

void opm_registers::cache_operator_data(uint32_t choffs, uint32_t opoffs, opdata_cache& cache) const {
    cache.waveform = m_waveform;
    cache.block_freq = ch_block_freq(choffs);
    uint32_t keycode = bitfield(cache.block_freq, 8, 5);

    uint32_t detune = op_detune(opoffs);
    int32_t adj = static_cast<int32_t>(detune_adjustment(detune, keycode));
    cache.detune = bitfield(detune, 2) ? -adj : adj;

    uint32_t multiple = op_multiple(opoffs);
    cache.multiple = ((multiple & 0xF) << 1) | (multiple == 0 ? 1 : 0);

    cache.phase_step = opdata_cache::PHASE_STEP_DYNAMIC;
    if (lfo_pm_depth() == 0 || ch_lfo_pm_sens(choffs) == 0)
        cache.phase_step = compute_phase_step(choffs, opoffs, cache, 0);

    cache.total_level = op_total_level(opoffs) << 3;

    uint32_t sl = op_sustain_level(opoffs);
    cache.eg_sustain = (sl | ((sl + 1) & 0x10)) << 5;

    uint32_t ksrval = keycode >> (op_ksr(opoffs) ^ 3);
    auto rate = [ksrval](uint32_t r) -> uint8_t { return r == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(2 * r + ksrval, 63)); };
    cache.eg_rate[EG_DEPRESS] = 0;
    cache.eg_rate[EG_ATTACK] = rate(op_attack_rate(opoffs));
    cache.eg_rate[EG_DECAY] = rate(op_decay_rate(opoffs));
    cache.eg_rate[EG_SUSTAIN] = rate(op_sustain_rate(opoffs));
    cache.eg_rate[EG_RELEASE] = static_cast<uint8_t>(std::min<uint32_t>(4 * op_release_rate(opoffs) + 2 + ksrval, 63));
    cache.eg_rate[5] = 0;
    cache.eg_shift = 0;
}

uint32_t opm_registers::compute_phase_step(uint32_t choffs, uint32_t opoffs, const opdata_cache& cache,
                                           int32_t lfo_raw_pm) const {
    static constexpr int32_t s_detune2_delta[4] = {0, 384, 500, 608};
    int32_t delta = s_detune2_delta[op_detune2(opoffs)];
    uint32_t pm_sensitivity = ch_lfo_pm_sens(choffs);
    if (pm_sensitivity != 0) {
        if (pm_sensitivity < 6)
            delta += lfo_raw_pm >> (6 - pm_sensitivity);
        else
            delta += lfo_raw_pm * (1 << (pm_sensitivity - 5));
    }
    uint32_t phase_step = opm_key_code_to_phase_step(cache.block_freq, delta);
    return ((phase_step + static_cast<uint32_t>(cache.detune)) * cache.multiple) >> 1;
}

// ---------------------------------------------------------------------------

ym2151::ym2151(opfm_interface& intf, opm_variant variant) : m_variant(variant), m_fm(intf) {}

void ym2151::write_data(uint8_t data) {
    m_fm.write(m_address, data);
    if (m_address == 0x1B) m_fm.intf().opfm_external_write(access_class::io, 0, data >> 6);
    m_fm.intf().opfm_set_busy_end(32 * m_fm.clock_prescale());
}

int32_t opm_dac(int32_t value) {
    if (value < -32768) return -32768;
    if (value > 32767) return 32767;
    uint32_t x = static_cast<uint32_t>(value ^ (value >> 31));
    int exponent = 7 - std::countl_zero(x << 17);
    exponent = std::max(exponent, 1) - 1;
    return value & ~((1 << exponent) - 1);
}

void ym2151::generate(output_data* output, uint32_t numsamples) {
    for (uint32_t s = 0; s < numsamples; ++s, ++output) {
        m_fm.clock(fm_engine::ALL_CHANNELS);
        output_data& out = *output;
        out[0] = out[1] = 0;
        m_fm.output(out, 0, 32767, fm_engine::ALL_CHANNELS);
        out[0] = opm_dac(out[0]);
        out[1] = opm_dac(out[1]);
    }
}

}  // namespace vantile::opfm
