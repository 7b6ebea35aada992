#include "chips/fm/OPN.hpp"

namespace vantile::opfm {

template class opn_registers_base<true>;
template class fm_engine_base<opna_registers>;

uint8_t ym2612::read(uint32_t offset) {
    if ((offset & 3) != 0) return 0;
    uint8_t result = m_fm.status() & 0x7F;
    if (m_fm.intf().opfm_is_busy()) result |= 0x80;
    return result;
}

void ym2612::write(uint32_t offset, uint8_t data) {
    switch (offset & 3) {
    case 0:
        m_address = data;
        break;
    case 1:
        if (bitfield(m_address, 8)) break;
        if (m_address == 0x2A) {
            m_dac_data = static_cast<uint16_t>((m_dac_data & ~0x1FEu) | (static_cast<uint32_t>(data ^ 0x80) << 1));
        } else if (m_address == 0x2B) {
            m_dac_enable = static_cast<uint8_t>(bitfield(data, 7));
        } else if (m_address == 0x2C) {
            m_dac_data = static_cast<uint16_t>((m_dac_data & ~1u) | bitfield(data, 3));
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
        m_fm.write(m_address, data);
        m_fm.intf().opfm_set_busy_end(32 * m_fm.clock_prescale());
        break;
    }
}

void ym3438::generate(output_data* output, uint32_t numsamples) {
    for (uint32_t s = 0; s < numsamples; ++s, ++output) {
        m_fm.clock(fm_engine::ALL_CHANNELS);
        output_data& out = *output;
        uint32_t mask = fm_engine::ALL_CHANNELS;
        if (m_dac_enable) {
            // the DAC takes channel 6's place
            int32_t dac = static_cast<int32_t>(static_cast<uint32_t>(m_dac_data) << 23) >> 23;
            out[0] = m_fm.regs().ch_output_0(0x102) ? dac : 0;
            out[1] = m_fm.regs().ch_output_1(0x102) ? dac : 0;
            mask = 0x1F;
        } else {
            out[0] = out[1] = 0;
        }
        m_fm.output(out, 5, 256, mask);
        out[0] = out[0] * 128 / 6;
        out[1] = out[1] * 128 / 6;
    }
}

}  // namespace vantile::opfm
