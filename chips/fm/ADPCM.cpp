#include "chips/fm/ADPCM.hpp"

namespace vantile::opfm {

namespace {

constexpr int16_t s_adpcm_a_steps[49] = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,  45,  50,  55,  60,  66,  73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
constexpr int8_t s_adpcm_a_index_adjust[8] = {-1, -1, -1, -1, 2, 5, 7, 9};
constexpr uint32_t s_adpcm_b_step_scale[8] = {57, 57, 57, 57, 77, 102, 128, 153};

}  // namespace

// ---------------------------------------------------------------------------
// ADPCM-A

void adpcm_a_channel::reset() {
    m_playing = 0;
    m_curnibble = 0;
    m_curbyte = 0;
    m_curaddress = 0;
    m_accumulator = 0;
    m_step_index = 0;
}

void adpcm_a_channel::keyonoff(bool on) {
    m_playing = on ? 1 : 0;
    if (on) {
        m_curaddress = ((reg(0x18 + m_choffs) << 8) | reg(0x10 + m_choffs)) << m_address_shift;
        m_curnibble = 0;
        m_curbyte = 0;
        m_accumulator = 0;
        m_step_index = 0;
    }
}

bool adpcm_a_channel::clock() {
    if (!m_playing) {
        m_accumulator = 0;
        return false;
    }
    uint32_t nibble;
    if (m_curnibble == 0) {
        // the end address is inclusive: stop on reaching the unit after it
        uint32_t end = (((reg(0x28 + m_choffs) << 8) | reg(0x20 + m_choffs)) + 1) << m_address_shift;
        if (((m_curaddress ^ end) & 0xFFFFF) == 0) {
            m_playing = 0;
            m_accumulator = 0;
            return true;
        }
        m_curbyte = m_intf.opfm_external_read(access_class::adpcm_a, m_curaddress++);
        nibble = (m_curbyte >> 4) & 0xF;
        m_curnibble = 1;
    } else {
        nibble = m_curbyte & 0xF;
        m_curnibble = 0;
    }
    uint32_t index = std::min<uint32_t>(m_step_index, 48);
    int32_t delta = (2 * static_cast<int32_t>(nibble & 7) + 1) * s_adpcm_a_steps[index] / 8;
    if (nibble & 8) delta = -delta;
    // 12 bits that wrap rather than clip
    m_accumulator = static_cast<int32_t>((static_cast<uint32_t>(m_accumulator) + static_cast<uint32_t>(delta)) & 0xFFF);
    m_step_index = static_cast<uint32_t>(clamp(static_cast<int32_t>(index) + s_adpcm_a_index_adjust[nibble & 7], 0, 48));
    return false;
}

void adpcm_a_channel::output(std::array<int32_t, 2>& output) const {
    uint32_t vol = (reg(0x01) & 0x3F) ^ 0x3F;
    vol += (reg(0x08 + m_choffs) & 0x1F) ^ 0x1F;
    if (vol >= 63) return;
    int32_t value = static_cast<int32_t>(static_cast<uint32_t>(m_accumulator) << 20) >> 20;
    value = ((value * 16) * static_cast<int32_t>(15 - (vol & 7))) >> (5 + (vol >> 3));
    value = static_cast<int16_t>(value & ~3);
    if (bitfield(reg(0x08 + m_choffs), 7)) output[0] += value;
    if (bitfield(reg(0x08 + m_choffs), 6)) output[1] += value;
}

adpcm_a_engine::adpcm_a_engine(opfm_interface& intf, uint32_t addrshift) {
    for (int c = 0; c < CHANNELS; ++c)
        m_channel[c] = std::make_unique<adpcm_a_channel>(intf, m_regdata.data(), c, addrshift);
}

void adpcm_a_engine::reset() {
    m_regdata.fill(0);
    for (int c = 0; c < CHANNELS; ++c) m_regdata[0x08 + c] = 0xDF;
    for (auto& ch : m_channel) ch->reset();
}

uint32_t adpcm_a_engine::clock(uint32_t chanmask) {
    uint32_t ended = 0;
    for (int c = 0; c < CHANNELS; ++c)
        if (bitfield(chanmask, c) && m_channel[c]->clock()) ended |= 1u << c;
    return ended;
}

void adpcm_a_engine::output(std::array<int32_t, 2>& output, uint32_t chanmask) const {
    for (int c = 0; c < CHANNELS; ++c)
        if (bitfield(chanmask, c)) m_channel[c]->output(output);
}

void adpcm_a_engine::write(uint32_t regnum, uint8_t data) {
    regnum &= 0x3F;
    if (regnum >= m_regdata.size()) return;
    m_regdata[regnum] = data;
    if (regnum == 0x00)
        for (int c = 0; c < CHANNELS; ++c)
            if (bitfield(data, c)) m_channel[c]->keyonoff(bitfield(data, 7) == 0);
}

bool adpcm_a_engine::valid() const {
    for (auto& ch : m_channel)
        if (!ch->valid()) return false;
    return true;
}

// ---------------------------------------------------------------------------
// ADPCM-B

void adpcm_b_channel::reset() {
    m_status = STATUS_BRDY;
    m_buffer = 0;
    m_nibbles = 0;
    m_position = 0;
    m_curaddress = 0;
    m_accumulator = 0;
    m_current = 0;
    m_previous = 0;
    m_adpcm_step = STEP_MIN;
}

bool adpcm_b_channel::valid() const {
    // The nibble count positions bytes in a 32-bit buffer; the step and the outputs
    // are multiplied in 32 bits.
    return m_nibbles <= 6 && m_adpcm_step >= STEP_MIN && m_adpcm_step <= STEP_MAX && m_position <= 0xFFFF &&
           m_accumulator >= -32768 && m_accumulator <= 32767 && m_current >= -32768 && m_current <= 32767 &&
           m_previous >= -32768 && m_previous <= 32767;
}

void adpcm_b_channel::append_buffer_byte(uint8_t data) {
    if (m_nibbles > 6) return;
    m_buffer |= static_cast<uint32_t>(data) << (24 - 4 * m_nibbles);
    m_nibbles += 2;
}

bool adpcm_b_channel::fetch_data() {
    if (m_curaddress == 0xFFFFFFFF) m_curaddress = external() ? (start() << m_address_shift) : 0;
    if (!external()) {
        if (!(m_status & STATUS_BRDY)) {
            append_buffer_byte(static_cast<uint8_t>(reg(0x08)));
            m_status |= STATUS_BRDY;
        }
        return false;
    }
    uint8_t data = m_intf.opfm_external_read(access_class::adpcm_b, m_curaddress);
    append_buffer_byte(data);
    m_regs[0x08] = data;
    uint32_t lowmask = (1u << m_address_shift) - 1;
    if ((m_curaddress & lowmask) == lowmask) {
        uint32_t unit = m_curaddress >> m_address_shift;
        if (unit == end()) return true;
        if (unit == limit())
            m_curaddress = 0;
        else
            m_curaddress = (m_curaddress + 1) & 0xFFFFFF;
    } else {
        m_curaddress = (m_curaddress + 1) & 0xFFFFFF;
    }
    return false;
}

void adpcm_b_channel::clock() {
    uint32_t control = reg(0x00);
    if (bitfield(control, 7) && !bitfield(control, 6) && (m_status & STATUS_PLAYING)) {
        m_position += delta_n();
        if (m_position >= 0x10000) {
            m_position &= 0xFFFF;
            if (m_nibbles > 0) {
                uint32_t nibble = m_buffer >> 28;
                m_buffer <<= 4;
                --m_nibbles;
                int32_t delta = static_cast<int32_t>(((nibble & 7) * 2 + 1) * m_adpcm_step) >> 3;
                if (nibble & 8) delta = -delta;
                m_accumulator = clamp(m_accumulator + delta, -32768, 32767);
                m_previous = m_current;
                m_current = m_accumulator;
                m_adpcm_step = std::clamp<uint32_t>(m_adpcm_step * s_adpcm_b_step_scale[nibble & 7] / 64, STEP_MIN, STEP_MAX);
                if (m_nibbles == 0) {
                    m_accumulator = 0;
                    m_adpcm_step = STEP_MIN;
                    m_status |= STATUS_EOS;
                    if (!repeat()) m_status &= ~static_cast<uint32_t>(STATUS_PLAYING);
                }
            }
            while ((m_status & STATUS_PLAYING) && m_nibbles < 3) {
                uint32_t before = m_nibbles;
                bool ended = fetch_data();
                // Without external memory a fetch adds nothing while ready is set
                // (a loaded state can hold that on the YM2610): wait for the next sample.
                if (!ended && m_nibbles == before) break;
                if (ended) {
                    // only the low half of the last byte is left to play
                    m_nibbles = m_nibbles > 3 ? m_nibbles - 3 : 0;
                    m_buffer <<= 12;
                    if (repeat()) m_curaddress = start() << m_address_shift;
                    // Without a break the end byte would be fetched again and again
                    // while the buffer never fills.
                    break;
                }
            }
        }
    } else {
        m_previous = m_current;
        m_position = 0;
        m_status &= ~static_cast<uint32_t>(STATUS_PLAYING);
    }
}

void adpcm_b_channel::output(std::array<int32_t, 2>& output, uint32_t rshift) const {
    int64_t s = (static_cast<int64_t>(m_previous) * (0x10000 - m_position) + static_cast<int64_t>(m_current) * m_position) >> 16;
    int32_t value = static_cast<int32_t>((s * static_cast<int64_t>(reg(0x0B))) >> (8 + rshift));
    if (bitfield(reg(0x01), 7)) output[0] += value;
    if (bitfield(reg(0x01), 6)) output[1] += value;
}

void adpcm_b_channel::control_write(uint8_t data) {
    if (bitfield(data, 0)) {
        bool was_playing = (m_status & STATUS_PLAYING) != 0;
        m_status &= ~static_cast<uint32_t>(STATUS_PLAYING | STATUS_EOS);
        if (was_playing) m_status |= STATUS_EOS;
        m_status |= STATUS_BRDY;
        return;
    }
    m_status &= ~0x3Eu;
    m_status |= STATUS_BRDY;
    m_curaddress = 0xFFFFFFFF;
    if (bitfield(data, 7)) {
        m_buffer = 0;
        m_nibbles = 0;
        m_position = 0;
        m_accumulator = 0;
        m_current = 0;
        m_adpcm_step = STEP_MIN;
        m_status = STATUS_STARTED | STATUS_PLAYING | STATUS_BRDY;
    }
}

uint8_t adpcm_b_channel::memory_read() {
    if (m_curaddress == 0xFFFFFFFF) {
        m_status &= ~static_cast<uint32_t>(STATUS_INTERNAL_DRAIN);
        if (m_nibbles < 4) {
            bool twice = m_nibbles < 2;
            append_buffer_byte(static_cast<uint8_t>(reg(0x08)));
            if (twice) append_buffer_byte(static_cast<uint8_t>(reg(0x08)));
        }
    }
    uint8_t result = static_cast<uint8_t>(m_buffer >> 24);
    m_buffer <<= 8;
    m_nibbles = m_nibbles >= 2 ? m_nibbles - 2 : 0;
    m_status |= STATUS_BRDY;
    if (!(m_status & STATUS_INTERNAL_DRAIN)) {
        if (fetch_data()) m_status |= STATUS_INTERNAL_DRAIN;
    } else if (m_nibbles < 3) {
        m_status = (m_status | STATUS_EOS | STATUS_BRDY) & ~static_cast<uint32_t>(STATUS_INTERNAL_DRAIN);
        if (repeat()) {
            append_buffer_byte(static_cast<uint8_t>(reg(0x08)));
            m_curaddress = start() << m_address_shift;
            fetch_data();
        } else {
            m_curaddress = 0xFFFFFFFF;
        }
    }
    return result;
}

adpcm_b_engine::adpcm_b_engine(opfm_interface& intf, uint32_t addrshift)
    : m_channel(std::make_unique<adpcm_b_channel>(intf, m_regdata.data(), addrshift)) {}

void adpcm_b_engine::reset() {
    m_regdata.fill(0);
    m_regdata[0x0C] = m_regdata[0x0D] = 0xFF;  // limit address
    m_channel->reset();
}

void adpcm_b_engine::write(uint32_t regnum, uint8_t data) {
    if (regnum >= m_regdata.size()) return;
    m_regdata[regnum] = data;
    if (regnum == 0x00)
        m_channel->control_write(data);
    else if (regnum == 0x08 && !bitfield(m_regdata[0x00], 7) && !bitfield(m_regdata[0x00], 6))
        m_channel->memory_read();
}

}  // namespace vantile::opfm
