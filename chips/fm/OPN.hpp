#pragma once
// The OPN register family in its two-bank form (six channels, 512 registers, LFO,
// SSG-EG, the channel-3 special frequency mode) and the YM2612 with the YM3438 output
// stage (DAC on channel 6, outputs scaled to 16-bit range).

#include "chips/fm/FMEngine.hpp"

namespace vantile::opfm {

template <bool IsOpnA>
class opn_registers_base {
public:
    static constexpr uint32_t OUTPUTS = 2;
    static constexpr uint32_t CHANNELS = 6;
    static constexpr uint32_t ALL_CHANNELS = 0x3F;
    static constexpr uint32_t OPERATORS = 24;
    static constexpr uint32_t DEFAULT_PRESCALE = 6;
    static constexpr uint32_t REG_MODE = 0x27;
    static constexpr uint32_t CSM_TRIGGER_MASK = 1u << 2;
    static constexpr bool EG_HAS_SSG = true;
    static constexpr uint32_t REGISTERS = IsOpnA ? 0x200 : 0x100;

    opn_registers_base() : m_waveform(tables().sine.data()) {}

    static constexpr uint32_t channel_offset(uint32_t chnum) { return (chnum % 3) + 0x100 * (chnum / 3); }
    static constexpr uint32_t operator_offset(uint32_t opnum) {
        return (opnum % 12) + ((opnum % 12) / 3) + 0x100 * (opnum / 12);
    }
    static constexpr std::array<uint32_t, 4> operator_map(uint32_t chnum) {
        uint32_t k = chnum < 3 ? chnum : chnum + 9;
        return {k, k + 6, k + 3, k + 9};
    }

    void reset() {
        m_regdata.fill(0);
        m_regdata[0xB4] = m_regdata[0xB5] = m_regdata[0xB6] = 0xC0;
        if constexpr (IsOpnA) m_regdata[0x1B4] = m_regdata[0x1B5] = m_regdata[0x1B6] = 0xC0;
    }

    bool write(uint16_t index, uint8_t data, uint32_t& channel, uint32_t& opmask) {
        index &= REGISTERS - 1;
        uint32_t low = index & 0xFF;
        if ((low & 0xF0) == 0xA0) {
            if ((low & 3) == 3) return false;
            uint32_t latch = (low & 8) ? 0xB9 : 0xB8;  // shared by both banks
            if (low & 4) {
                m_regdata[latch] = data & 0x3F;
            } else {
                m_regdata[index] = data;
                m_regdata[index + 4] = m_regdata[latch];
            }
            return false;
        }
        if ((low & 0xF8) == 0xB8) return false;
        m_regdata[index] = data;
        if (index == 0x28) {
            if ((data & 3) == 3) return false;
            channel = (data & 3) + 3 * bitfield(data, 2);
            opmask = data >> 4;
            return true;
        }
        return false;
    }

    int32_t clock_noise_and_lfo() {
        if (!lfo_enable()) {
            m_lfo_counter = 0;
            m_lfo_am = 63;
            return 0;
        }
        static constexpr uint8_t s_lfo_max_count[8] = {109, 78, 72, 68, 63, 45, 9, 6};
        uint32_t subcount = m_lfo_counter & 0xFF;
        if (subcount >= s_lfo_max_count[lfo_rate()])
            m_lfo_counter = (m_lfo_counter & ~0xFFu) + 0x102;
        else
            ++m_lfo_counter;
        uint32_t am = bitfield(m_lfo_counter, 8, 6);
        if (bitfield(m_lfo_counter, 14) == 0) am ^= 0x3F;
        m_lfo_am = static_cast<uint8_t>(am);
        int32_t pm = static_cast<int32_t>(bitfield(m_lfo_counter, 10, 3));
        if (bitfield(m_lfo_counter, 13)) pm ^= 7;
        return bitfield(m_lfo_counter, 14) ? -pm : pm;
    }

    uint32_t lfo_am_offset(uint32_t choffs) const {
        uint32_t am_sens = ch_lfo_am_sens(choffs);
        return (static_cast<uint32_t>(m_lfo_am) << 1) >> ((1u << (am_sens ^ 3)) - 1);
    }

    void cache_operator_data(uint32_t choffs, uint32_t opoffs, opdata_cache& cache) const {
        cache.waveform = m_waveform;
        uint32_t block_freq = ch_block_freq(choffs);
        if (choffs == 2 && multi_freq()) {
            // channel 3 special mode: operators 1-3 have frequencies of their own
            uint32_t op = opoffs & 0xFF;
            if (op == 2)
                block_freq = multi_block_freq(1);  // 0xAD/0xA9
            else if (op == 10)
                block_freq = multi_block_freq(2);  // 0xAE/0xAA
            else if (op == 6)
                block_freq = multi_block_freq(0);  // 0xAC/0xA8
        }
        cache.block_freq = block_freq;
        uint32_t keycode = bitfield(block_freq, 10, 4) << 1;
        keycode |= bitfield(0xFE80, static_cast<int>(bitfield(block_freq, 7, 4)));

        uint32_t detune = op_detune(opoffs);
        int32_t adj = static_cast<int32_t>(detune_adjustment(detune, keycode));
        cache.detune = bitfield(detune, 2) ? -adj : adj;

        uint32_t multiple = op_multiple(opoffs);
        cache.multiple = ((multiple & 0xF) << 1) | (multiple == 0 ? 1 : 0);

        cache.phase_step = opdata_cache::PHASE_STEP_DYNAMIC;
        if (!lfo_enable() || ch_lfo_pm_sens(choffs) == 0) cache.phase_step = compute_phase_step(choffs, opoffs, cache, 0);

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

    uint32_t compute_phase_step(uint32_t choffs, uint32_t opoffs, const opdata_cache& cache, int32_t lfo_raw_pm) const {
        uint32_t fnum = bitfield(cache.block_freq, 0, 11) << 1;
        uint32_t block = bitfield(cache.block_freq, 11, 3);
        uint32_t pm_sensitivity = ch_lfo_pm_sens(choffs);
        if (pm_sensitivity != 0 && lfo_raw_pm != 0) {
            static constexpr uint8_t s_lfo_pm_shifts[8][8] = {
                {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77}, {0x77, 0x77, 0x77, 0x77, 0x72, 0x72, 0x72, 0x72},
                {0x77, 0x77, 0x77, 0x72, 0x72, 0x72, 0x17, 0x17}, {0x77, 0x77, 0x72, 0x72, 0x17, 0x17, 0x12, 0x12},
                {0x77, 0x77, 0x72, 0x17, 0x17, 0x17, 0x12, 0x07}, {0x77, 0x77, 0x17, 0x12, 0x07, 0x07, 0x02, 0x01},
                {0x77, 0x77, 0x17, 0x12, 0x07, 0x07, 0x02, 0x01}, {0x77, 0x77, 0x17, 0x12, 0x07, 0x07, 0x02, 0x01},
            };
            uint32_t abs_pm = static_cast<uint32_t>(lfo_raw_pm < 0 ? -lfo_raw_pm : lfo_raw_pm) & 7;
            uint32_t shifts = s_lfo_pm_shifts[pm_sensitivity][abs_pm];
            uint32_t b = bitfield(cache.block_freq, 4, 7);
            int32_t adjust = static_cast<int32_t>((b >> bitfield(shifts, 0, 4)) + (b >> bitfield(shifts, 4, 4)));
            if (pm_sensitivity > 5) adjust <<= pm_sensitivity - 5;
            adjust >>= 2;
            if (lfo_raw_pm < 0) adjust = -adjust;
            fnum = (fnum + static_cast<uint32_t>(adjust)) & 0xFFF;
        }
        uint32_t step = ((static_cast<uint32_t>(cache.detune) + ((fnum << block) >> 2)) & 0x1FFFF) * cache.multiple;
        (void)opoffs;
        return step >> 1;
    }

    bool valid() const { return true; }

    void save(StateWriter& w) const {
        w.u32(m_lfo_counter);
        w.u8(m_lfo_am);
        w.raw(m_regdata.data(), m_regdata.size());
    }
    void load(StateReader& r) {
        m_lfo_counter = r.u32();
        m_lfo_am = r.u8();
        r.raw(m_regdata.data(), m_regdata.size());
    }

    uint32_t byte(uint32_t offset, int start, int count, uint32_t extra = 0) const {
        return bitfield(m_regdata[offset + extra], start, count);
    }
    uint32_t word(uint32_t offset1, int start1, int count1, uint32_t offset2, int start2, int count2, uint32_t extra = 0) const {
        return (byte(offset1, start1, count1, extra) << count2) | byte(offset2, start2, count2, extra);
    }

    // System-wide
    uint32_t lfo_enable() const { return byte(0x22, 3, 1); }
    uint32_t lfo_rate() const { return byte(0x22, 0, 3); }
    uint32_t timer_a_value() const { return word(0x24, 0, 8, 0x25, 0, 2); }
    uint32_t timer_b_value() const { return byte(0x26, 0, 8); }
    uint32_t csm() const { return byte(0x27, 6, 2) == 2 ? 1 : 0; }
    uint32_t multi_freq() const { return byte(0x27, 6, 2) != 0 ? 1 : 0; }
    uint32_t reset_timer_b() const { return byte(0x27, 5, 1); }
    uint32_t reset_timer_a() const { return byte(0x27, 4, 1); }
    uint32_t enable_timer_b() const { return byte(0x27, 3, 1); }
    uint32_t enable_timer_a() const { return byte(0x27, 2, 1); }
    uint32_t load_timer_b() const { return byte(0x27, 1, 1); }
    uint32_t load_timer_a() const { return byte(0x27, 0, 1); }
    uint32_t multi_block_freq(uint32_t num) const { return word(0xAC, 0, 6, 0xA8, 0, 8, num); }
    uint32_t noise_enable() const { return 0; }
    uint32_t noise_state() const { return 0; }

    // Per channel
    uint32_t ch_block_freq(uint32_t c) const { return word(0xA4, 0, 6, 0xA0, 0, 8, c); }
    uint32_t ch_feedback(uint32_t c) const { return byte(0xB0, 3, 3, c); }
    uint32_t ch_algorithm(uint32_t c) const { return byte(0xB0, 0, 3, c); }
    uint32_t ch_output_any(uint32_t c) const { return byte(0xB4, 6, 2, c); }
    uint32_t ch_output_0(uint32_t c) const { return byte(0xB4, 7, 1, c); }
    uint32_t ch_output_1(uint32_t c) const { return byte(0xB4, 6, 1, c); }
    uint32_t ch_lfo_am_sens(uint32_t c) const { return byte(0xB4, 4, 2, c); }
    uint32_t ch_lfo_pm_sens(uint32_t c) const { return byte(0xB4, 0, 3, c); }

    // Per operator
    uint32_t op_detune(uint32_t o) const { return byte(0x30, 4, 3, o); }
    uint32_t op_multiple(uint32_t o) const { return byte(0x30, 0, 4, o); }
    uint32_t op_total_level(uint32_t o) const { return byte(0x40, 0, 7, o); }
    uint32_t op_ksr(uint32_t o) const { return byte(0x50, 6, 2, o); }
    uint32_t op_attack_rate(uint32_t o) const { return byte(0x50, 0, 5, o); }
    uint32_t op_lfo_am_enable(uint32_t o) const { return byte(0x60, 7, 1, o); }
    uint32_t op_decay_rate(uint32_t o) const { return byte(0x60, 0, 5, o); }
    uint32_t op_sustain_rate(uint32_t o) const { return byte(0x70, 0, 5, o); }
    uint32_t op_sustain_level(uint32_t o) const { return byte(0x80, 4, 4, o); }
    uint32_t op_release_rate(uint32_t o) const { return byte(0x80, 0, 4, o); }
    uint32_t op_ssg_eg_enable(uint32_t o) const { return byte(0x90, 3, 1, o); }
    uint32_t op_ssg_eg_mode(uint32_t o) const { return byte(0x90, 0, 3, o); }

private:
    uint32_t m_lfo_counter = 0;
    uint8_t m_lfo_am = 0;
    std::array<uint8_t, REGISTERS> m_regdata{};
    const uint16_t* m_waveform;
};

using opna_registers = opn_registers_base<true>;

class ym2612 {
public:
    using fm_engine = fm_engine_base<opna_registers>;
    static constexpr uint32_t OUTPUTS = 2;
    using output_data = std::array<int32_t, OUTPUTS>;

    explicit ym2612(opfm_interface& intf) : m_fm(intf) {}

    void reset() { m_fm.reset(); }
    uint8_t read(uint32_t offset);
    void write(uint32_t offset, uint8_t data);

    fm_engine& engine() { return m_fm; }

    // For C++ hosts that keep the chip in their own states (the flat functions have no
    // save or load for this chip): the engine, then the address, DAC data and enable.
    void save(StateWriter& w) {
        m_fm.save(w);
        w.u16(m_address);
        w.u16(m_dac_data);
        w.u8(m_dac_enable);
    }
    void load(StateReader& r) {
        m_fm.load(r);
        m_address = r.u16();
        m_dac_data = r.u16();
        m_dac_enable = r.u8();
    }
    bool valid() const { return m_fm.valid() && m_address <= 0x1FF && m_dac_data <= 0x1FF; }

    uint16_t dac_data() const { return m_dac_data; }
    bool dac_enabled() const { return m_dac_enable != 0; }

protected:
    uint16_t m_address = 0;
    uint16_t m_dac_data = 0;
    uint8_t m_dac_enable = 0;
    fm_engine m_fm;
};

// The CMOS output stage: the DAC mixed in, the sum scaled to 16-bit range.
class ym3438 : public ym2612 {
public:
    explicit ym3438(opfm_interface& intf) : ym2612(intf) {}
    void generate(output_data* output, uint32_t numsamples = 1);
};

}  // namespace vantile::opfm
