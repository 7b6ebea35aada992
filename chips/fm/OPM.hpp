#pragma once
// The YM2151 (OPM): its register family for the FM engine (eight channels, 256
// registers, a four-waveform LFO and a noise generator on channel 7) and the chip with
// its address latch and floating-point DAC.

#include "chips/fm/FMEngine.hpp"

namespace vantile::opfm {

class opm_registers {
public:
    static constexpr uint32_t OUTPUTS = 2;
    static constexpr uint32_t CHANNELS = 8;
    static constexpr uint32_t ALL_CHANNELS = 0xFF;
    static constexpr uint32_t OPERATORS = 32;
    static constexpr uint32_t DEFAULT_PRESCALE = 2;
    static constexpr uint32_t REG_MODE = 0x14;
    static constexpr uint32_t CSM_TRIGGER_MASK = ALL_CHANNELS;
    static constexpr bool EG_HAS_SSG = false;
    static constexpr uint32_t REGISTERS = 0x100;
    static constexpr uint32_t PHASE_STEP_MAX = 82976;

    opm_registers();

    static constexpr uint32_t channel_offset(uint32_t chnum) { return chnum; }
    static constexpr uint32_t operator_offset(uint32_t opnum) { return opnum; }
    static constexpr std::array<uint32_t, 4> operator_map(uint32_t chnum) {
        return {chnum, chnum + 16, chnum + 8, chnum + 24};
    }

    void reset();
    bool write(uint16_t index, uint8_t data, uint32_t& channel, uint32_t& opmask);
    int32_t clock_noise_and_lfo();
    uint32_t lfo_am_offset(uint32_t choffs) const;
    void cache_operator_data(uint32_t choffs, uint32_t opoffs, opdata_cache& cache) const;
    uint32_t compute_phase_step(uint32_t choffs, uint32_t opoffs, const opdata_cache& cache, int32_t lfo_raw_pm) const;
    bool valid() const { return true; }

    void save(StateWriter& w) const {
        w.u32(m_lfo_counter);
        w.u8(m_lfo_am);
        w.u32(m_noise_lfsr);
        w.u8(m_noise_counter);
        w.u8(m_noise_state);
        w.u8(m_noise_lfo);
        w.raw(m_regdata.data(), m_regdata.size());
    }
    void load(StateReader& r) {
        m_lfo_counter = r.u32();
        m_lfo_am = r.u8();
        m_noise_lfsr = r.u32();
        m_noise_counter = r.u8();
        m_noise_state = r.u8();
        m_noise_lfo = r.u8();
        r.raw(m_regdata.data(), m_regdata.size());
    }

    uint32_t byte(uint32_t offset, int start, int count, uint32_t extra = 0) const {
        return bitfield(m_regdata[offset + extra], start, count);
    }

    // System-wide
    uint32_t test() const { return byte(0x01, 0, 8); }
    uint32_t lfo_reset() const { return byte(0x01, 1, 1); }
    uint32_t noise_frequency() const { return byte(0x0F, 0, 5) ^ 0x1F; }
    uint32_t noise_enable() const { return byte(0x0F, 7, 1); }
    uint32_t noise_state() const { return m_noise_state; }
    uint32_t timer_a_value() const { return byte(0x10, 0, 8) * 4 + byte(0x11, 0, 2); }
    uint32_t timer_b_value() const { return byte(0x12, 0, 8); }
    uint32_t csm() const { return byte(0x14, 7, 1); }
    uint32_t reset_timer_b() const { return byte(0x14, 5, 1); }
    uint32_t reset_timer_a() const { return byte(0x14, 4, 1); }
    uint32_t enable_timer_b() const { return byte(0x14, 3, 1); }
    uint32_t enable_timer_a() const { return byte(0x14, 2, 1); }
    uint32_t load_timer_b() const { return byte(0x14, 1, 1); }
    uint32_t load_timer_a() const { return byte(0x14, 0, 1); }
    uint32_t lfo_rate() const { return byte(0x18, 0, 8); }
    uint32_t lfo_am_depth() const { return byte(0x19, 0, 7); }
    uint32_t lfo_pm_depth() const { return byte(0x1A, 0, 7); }
    uint32_t lfo_waveform() const { return byte(0x1B, 0, 2); }

    // Per channel
    uint32_t ch_output_any(uint32_t c) const { return byte(0x20, 6, 2, c); }
    uint32_t ch_output_0(uint32_t c) const { return byte(0x20, 6, 1, c); }
    uint32_t ch_output_1(uint32_t c) const { return byte(0x20, 7, 1, c); }
    uint32_t ch_feedback(uint32_t c) const { return byte(0x20, 3, 3, c); }
    uint32_t ch_algorithm(uint32_t c) const { return byte(0x20, 0, 3, c); }
    uint32_t ch_block_freq(uint32_t c) const { return byte(0x28, 0, 7, c) << 6 | byte(0x30, 2, 6, c); }
    uint32_t ch_lfo_pm_sens(uint32_t c) const { return byte(0x38, 4, 3, c); }
    uint32_t ch_lfo_am_sens(uint32_t c) const { return byte(0x38, 0, 2, c); }

    // Per operator
    uint32_t op_detune(uint32_t o) const { return byte(0x40, 4, 3, o); }
    uint32_t op_multiple(uint32_t o) const { return byte(0x40, 0, 4, o); }
    uint32_t op_total_level(uint32_t o) const { return byte(0x60, 0, 7, o); }
    uint32_t op_ksr(uint32_t o) const { return byte(0x80, 6, 2, o); }
    uint32_t op_attack_rate(uint32_t o) const { return byte(0x80, 0, 5, o); }
    uint32_t op_lfo_am_enable(uint32_t o) const { return byte(0xA0, 7, 1, o); }
    uint32_t op_decay_rate(uint32_t o) const { return byte(0xA0, 0, 5, o); }
    uint32_t op_detune2(uint32_t o) const { return byte(0xC0, 6, 2, o); }
    uint32_t op_sustain_rate(uint32_t o) const { return byte(0xC0, 0, 5, o); }
    uint32_t op_sustain_level(uint32_t o) const { return byte(0xE0, 4, 4, o); }
    uint32_t op_release_rate(uint32_t o) const { return byte(0xE0, 0, 4, o); }
    uint32_t op_ssg_eg_enable(uint32_t) const { return 0; }
    uint32_t op_ssg_eg_mode(uint32_t) const { return 0; }

    uint32_t lfo_position() const { return bitfield(m_lfo_counter, 22, 8); }

private:
    uint32_t m_lfo_counter = 0;
    uint32_t m_noise_lfsr = 1;
    uint8_t m_noise_counter = 0;
    uint8_t m_noise_state = 0;
    uint8_t m_noise_lfo = 0;
    uint8_t m_lfo_am = 0;
    std::array<uint8_t, REGISTERS> m_regdata{};
    std::array<std::array<int16_t, 256>, 4> m_lfo_waveform{};
    const uint16_t* m_waveform;
};

// The top-octave phase step for a block/frequency value and a delta in 1/64 semitones.
uint32_t opm_key_code_to_phase_step(uint32_t block_freq, int32_t delta);

enum class opm_variant : uint8_t { ym2151 = 0 };

class ym2151 {
public:
    using fm_engine = fm_engine_base<opm_registers>;
    static constexpr uint32_t OUTPUTS = 2;
    using output_data = std::array<int32_t, OUTPUTS>;

    explicit ym2151(opfm_interface& intf, opm_variant variant = opm_variant::ym2151);

    void reset() { m_fm.reset(); }
    void write_address(uint8_t data) { m_address = data; }
    void write_data(uint8_t data);
    void write(uint32_t offset, uint8_t data) {
        if (offset & 1)
            write_data(data);
        else
            write_address(data);
    }
    uint8_t read_status() { return m_fm.status(); }
    void generate(output_data* output, uint32_t numsamples = 1);

    void save(StateWriter& w) {
        m_fm.save(w);
        w.u8(m_address);
    }
    void load(StateReader& r) {
        m_fm.load(r);
        m_address = r.u8();
    }
    bool valid() const { return m_fm.valid(); }

    fm_engine& engine() { return m_fm; }

private:
    [[maybe_unused]] opm_variant m_variant;
    uint8_t m_address = 0;
    fm_engine m_fm;
};

// The DAC's floating-point step: large values lose low bits.
int32_t opm_dac(int32_t value);

}  // namespace vantile::opfm
