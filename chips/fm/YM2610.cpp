#include "chips/fm/YM2610.hpp"

namespace vantile::opfm {

namespace {
constexpr int32_t s_ssg_amplitudes[32] = {0,    32,   78,   141,  178,  222,  262,   306,   369,   441,  509,
                                          585,  701,  836,  965,  1112, 1334, 1595,  1853,  2146,  2576, 3081,
                                          3576, 4135, 5000, 6006, 7023, 8155, 9963, 11976, 14132, 16382};
}

// ---------------------------------------------------------------------------
// SSG

void ssg_engine::reset() {
    m_regdata.fill(0);
    m_tone_count.fill(0);
    m_tone_state.fill(0);
    m_envelope_count = 0;
    m_envelope_state = 0;
    m_noise_count = 0;
    m_noise_state = 1;
}

void ssg_engine::clock() {
    for (int c = 0; c < 3; ++c) {
        if (++m_tone_count[c] >= tone_period(c)) {
            m_tone_count[c] = 0;
            m_tone_state[c] ^= 1;
        }
    }
    ++m_noise_count;
    if (m_noise_count != 1 && (m_noise_count >> 1) >= (reg(6) & 0x1F)) {
        m_noise_count = 0;
        m_noise_state = (m_noise_state ^ (((m_noise_state & 1) ^ ((m_noise_state >> 3) & 1)) << 17)) >> 1;
    }
    if (++m_envelope_count >= (reg(11) | (reg(12) << 8))) {
        m_envelope_count = 0;
        ++m_envelope_state;
    }
}

void ssg_engine::output(output_data& output) {
    uint32_t shape = reg(13);
    uint32_t hold = bitfield(shape, 0), alternate = bitfield(shape, 1), attack = bitfield(shape, 2),
             cont = bitfield(shape, 3);
    uint32_t envelope_volume;
    if ((cont == 0 || hold) && m_envelope_state >= 32) {
        m_envelope_state = 32;
        envelope_volume = ((attack ^ alternate) & cont) ? 31 : 0;
    } else {
        uint32_t up = attack ^ (alternate & bitfield(m_envelope_state, 5));
        envelope_volume = up ? (m_envelope_state & 31) : (31 - (m_envelope_state & 31));
    }
    uint32_t mixer = reg(7);
    for (int c = 0; c < 3; ++c) {
        uint32_t noise_on = bitfield(mixer, 3 + c) | (m_noise_state & 1);
        uint32_t tone_on = bitfield(mixer, c) | m_tone_state[c];
        uint32_t index = 0;
        if (noise_on & tone_on) {
            uint32_t level = reg(8 + c);
            if (bitfield(level, 4))
                index = envelope_volume;
            else
                index = (level & 15) == 0 ? 0 : 2 * (level & 15) + 1;
        }
        output[c] = s_ssg_amplitudes[index];
    }
}

void ssg_engine::write(uint32_t regnum, uint8_t data) {
    regnum &= 15;
    m_regdata[regnum] = data;
    if (regnum == 13) m_envelope_state = 0;
    if (regnum == 14 && bitfield(reg(7), 6)) m_intf.opfm_external_write(access_class::io, 0, data);
    if (regnum == 15 && bitfield(reg(7), 7)) m_intf.opfm_external_write(access_class::io, 1, data);
}

uint8_t ssg_engine::read(uint32_t regnum) {
    regnum &= 15;
    if (regnum == 14 && !bitfield(reg(7), 6)) return m_intf.opfm_external_read(access_class::io, 0);
    if (regnum == 15 && !bitfield(reg(7), 7)) return m_intf.opfm_external_read(access_class::io, 1);
    return m_regdata[regnum];
}

void ssg_resampler::resample(std::array<int32_t, 3>* output, uint32_t numsamples) {
    switch (m_method) {
    case method::two_nine: resample_2_9(output, numsamples); break;
    case method::n_1: resample_n_1(output, numsamples); break;
    case method::nop: m_sampindex += numsamples; break;
    }
}

void ssg_resampler::resample_2_9(std::array<int32_t, 3>* output, uint32_t numsamples) {
    for (uint32_t i = 0; i < numsamples; ++i) {
        int32_t sum[3] = {0, 0, 0};
        if (m_sampindex & 1)
            for (int c = 0; c < 3; ++c) sum[c] += m_last[c];
        for (int k = 0; k < 4; ++k) {
            clock_and_output();
            for (int c = 0; c < 3; ++c) sum[c] += 2 * m_last[c];
        }
        if (!(m_sampindex & 1)) {
            clock_and_output();
            for (int c = 0; c < 3; ++c) sum[c] += m_last[c];
        }
        output[i][2] = (sum[0] + sum[1] + sum[2]) * 2 / (3 * 9);
        ++m_sampindex;
    }
}

void ssg_resampler::resample_n_1(std::array<int32_t, 3>* output, uint32_t numsamples) {
    for (uint32_t i = 0; i < numsamples; ++i) {
        if (!(m_sampindex & 1)) clock_and_output();
        output[i][2] = (m_last[0] + m_last[1] + m_last[2]) * 2 / 3;
        ++m_sampindex;
    }
}

// ---------------------------------------------------------------------------
// YM2610

ym2610::ym2610(opfm_interface& intf, uint8_t channel_mask)
    : m_fm_mask(channel_mask), m_fm(intf), m_ssg(intf), m_ssg_resampler(m_ssg), m_adpcm_a(intf, 8), m_adpcm_b(intf, 8) {
    update_prescale();
}

void ym2610::update_prescale() {
    if (m_fidelity == 0) {
        m_fm_samples_per_output = 9;
        m_ssg_resampler.set_method(ssg_resampler::method::n_1);
    } else {
        m_fm_samples_per_output = 1;
        m_ssg_resampler.set_method(ssg_resampler::method::two_nine);
    }
}

void ym2610::reset() {
    m_fm.reset();
    m_ssg.reset();
    m_adpcm_a.reset();
    m_adpcm_b.reset();
    m_eos_status = 0;
    m_flag_mask = EOS_FLAGS_MASK;
}

uint8_t ym2610::read(uint32_t offset) {
    switch (offset & 3) {
    case 0: {
        uint8_t result = m_fm.status() & 3;
        if (m_fm.intf().opfm_is_busy()) result |= 0x80;
        return result;
    }
    case 1:
        if (m_address < 0x0E) return m_ssg.read(m_address);
        if (m_address < 0x10) return 0xFF;
        if (m_address == 0xFF) return 1;  // chip identity
        return 0;
    case 2: return m_eos_status & m_flag_mask;
    default: return 0;
    }
}

void ym2610::write(uint32_t offset, uint8_t data) {
    switch (offset & 3) {
    case 0:
        m_address = data;
        break;
    case 1:
        if (bitfield(m_address, 8)) break;
        if (m_address < 0x0E) {
            m_ssg.write(m_address, data);
        } else if (m_address < 0x10) {
            // the SSG's I/O ports are absent
        } else if (m_address < 0x1C) {
            if (m_address == 0x10) data = static_cast<uint8_t>((data | 0x20) & ~0x40);  // external memory, no recording
            m_adpcm_b.write(m_address & 0x0F, data);
        } else if (m_address == 0x1C) {
            m_flag_mask = static_cast<uint8_t>(~data & EOS_FLAGS_MASK);
            m_eos_status &= static_cast<uint8_t>(~(data & EOS_FLAGS_MASK));
            if (bitfield(data, 7)) m_adpcm_b.channel().clear_eos();
        } else {
            m_fm.write(m_address, data);
        }
        m_fm.intf().opfm_set_busy_end(32 * m_fm.clock_prescale());
        break;
    case 2:
        m_address = static_cast<uint16_t>(0x100 | data);
        break;
    case 3:
        if (!bitfield(m_address, 8)) break;
        if (m_address < 0x130)
            m_adpcm_a.write(m_address & 0x3F, data);
        else
            m_fm.write(m_address, data);
        m_fm.intf().opfm_set_busy_end(32 * m_fm.clock_prescale());
        break;
    }
}

void ym2610::clock_fm_and_adpcm() {
    uint32_t env_counter = m_fm.clock(m_fm_mask);
    if (bitfield(env_counter, 0, 2) == 0) m_eos_status |= static_cast<uint8_t>(m_adpcm_a.clock(0x3F));
    m_adpcm_b.clock();
    uint32_t b_end = m_adpcm_b.status() & adpcm_b_channel::STATUS_EOS;
    if (b_end != bitfield(m_eos_status, 6)) m_eos_status = static_cast<uint8_t>((m_eos_status & 0x3F) | (b_end << 6) | (b_end << 7));

    m_last_fm = {0, 0};
    m_fm.output(m_last_fm, 1, 32767, m_fm_mask);
    m_adpcm_a.output(m_last_fm, 0x3F);
    m_adpcm_b.output(m_last_fm, 1);
    m_last_fm[0] = clamp(m_last_fm[0], -32768, 32767);
    m_last_fm[1] = clamp(m_last_fm[1], -32768, 32767);
}

void ym2610::generate(output_data* output, uint32_t numsamples) {
    uint32_t index = m_ssg_resampler.sample_index();
    for (uint32_t s = 0; s < numsamples; ++s) {
        if ((index + s) % m_fm_samples_per_output == 0) clock_fm_and_adpcm();
        output[s][0] = m_last_fm[0];
        output[s][1] = m_last_fm[1];
    }
    m_ssg_resampler.resample(output, numsamples);
}

}  // namespace vantile::opfm
