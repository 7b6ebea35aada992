#pragma once
// The YM2610 (OPNB): four FM channels of the OPN engine, the SSG square-wave unit with
// its 2:9 resampler, six ADPCM-A channels and one ADPCM-B channel behind one set of
// ports, mixed into a stereo pair (16-bit) plus the SSG as a third, mono output.

#include "chips/fm/ADPCM.hpp"
#include "chips/fm/OPN.hpp"

namespace vantile::opfm {

class ssg_engine {
public:
    static constexpr uint32_t OUTPUTS = 3;
    using output_data = std::array<int32_t, OUTPUTS>;

    explicit ssg_engine(opfm_interface& intf) : m_intf(intf) {}

    void reset();
    void clock();
    void output(output_data& output);
    void write(uint32_t regnum, uint8_t data);
    uint8_t read(uint32_t regnum);

    void save(StateWriter& w) const {
        w.raw(m_regdata.data(), m_regdata.size());
        for (auto v : m_tone_count) w.u32(v);
        for (auto v : m_tone_state) w.u32(v);
        w.u32(m_envelope_count);
        w.u32(m_envelope_state);
        w.u32(m_noise_count);
        w.u32(m_noise_state);
    }
    void load(StateReader& r) {
        r.raw(m_regdata.data(), m_regdata.size());
        for (auto& v : m_tone_count) v = r.u32();
        for (auto& v : m_tone_state) v = r.u32();
        m_envelope_count = r.u32();
        m_envelope_state = r.u32();
        m_noise_count = r.u32();
        m_noise_state = r.u32();
    }

private:
    uint32_t reg(uint32_t index) const { return m_regdata[index]; }
    uint32_t tone_period(int c) const { return reg(2 * c) | ((reg(2 * c + 1) & 0x0F) << 8); }

    std::array<uint32_t, 3> m_tone_count{};
    std::array<uint32_t, 3> m_tone_state{};
    uint32_t m_envelope_count = 0;
    uint32_t m_envelope_state = 0;
    uint32_t m_noise_count = 0;
    uint32_t m_noise_state = 1;
    std::array<uint8_t, 16> m_regdata{};
    opfm_interface& m_intf;
};

class ssg_resampler {
public:
    enum class method : uint8_t { nop, n_1, two_nine };
    explicit ssg_resampler(ssg_engine& ssg) : m_ssg(ssg) {}

    void set_method(method m) { m_method = m; }
    // Load check: the last outputs are amplitude-table values, summed in 32 bits.
    bool valid() const {
        for (int32_t v : m_last)
            if (v < 0 || v > 32767) return false;
        return true;
    }
    uint32_t sample_index() const { return m_sampindex; }
    // Output 2 of each three-value sample receives the mixed SSG.
    void resample(std::array<int32_t, 3>* output, uint32_t numsamples);

    void save(StateWriter& w) const {
        w.u32(m_sampindex);
        for (auto v : m_last) w.i32(v);
    }
    void load(StateReader& r) {
        m_sampindex = r.u32();
        for (auto& v : m_last) v = r.i32();
    }

private:
    void resample_2_9(std::array<int32_t, 3>* output, uint32_t numsamples);
    void resample_n_1(std::array<int32_t, 3>* output, uint32_t numsamples);
    void clock_and_output() {
        m_ssg.clock();
        m_ssg.output(m_last);
    }

    ssg_engine& m_ssg;
    uint32_t m_sampindex = 0;
    method m_method = method::two_nine;
    ssg_engine::output_data m_last{};
};

class ym2610 {
public:
    using fm_engine = fm_engine_base<opna_registers>;
    static constexpr uint32_t OUTPUTS = 3;
    using output_data = std::array<int32_t, OUTPUTS>;
    static constexpr uint8_t EOS_FLAGS_MASK = 0xBF;

    explicit ym2610(opfm_interface& intf, uint8_t channel_mask = 0x36);

    void set_fidelity(uint8_t fidelity) { m_fidelity = fidelity; }
    void update_prescale();
    void reset();
    uint8_t read(uint32_t offset);
    void write(uint32_t offset, uint8_t data);
    void generate(output_data* output, uint32_t numsamples = 1);

    void save(StateWriter& w) {
        w.u16(m_address);
        w.u8(m_eos_status);
        w.u8(m_flag_mask);
        m_fm.save(w);
        m_ssg.save(w);
        m_ssg_resampler.save(w);
        m_adpcm_a.save(w);
        m_adpcm_b.save(w);
    }
    void load(StateReader& r) {
        m_address = r.u16();
        m_eos_status = r.u8();
        m_flag_mask = r.u8();
        m_fm.load(r);
        m_ssg.load(r);
        m_ssg_resampler.load(r);
        m_adpcm_a.load(r);
        m_adpcm_b.load(r);
    }
    bool valid() const {
        return m_address <= 0x1FF && m_fm.valid() && m_ssg_resampler.valid() && m_adpcm_a.valid() && m_adpcm_b.valid();
    }

    fm_engine& engine() { return m_fm; }
    adpcm_a_engine& adpcm_a() { return m_adpcm_a; }
    adpcm_b_engine& adpcm_b() { return m_adpcm_b; }
    uint8_t eos_status() const { return m_eos_status; }

private:
    void clock_fm_and_adpcm();

    uint8_t m_fidelity = 0;
    uint16_t m_address = 0;
    uint8_t m_fm_mask;
    uint8_t m_fm_samples_per_output = 1;
    uint8_t m_eos_status = 0;
    uint8_t m_flag_mask = EOS_FLAGS_MASK;
    std::array<int32_t, 2> m_last_fm{};
    fm_engine m_fm;
    ssg_engine m_ssg;
    ssg_resampler m_ssg_resampler;
    adpcm_a_engine m_adpcm_a;
    adpcm_b_engine m_adpcm_b;
};

}  // namespace vantile::opfm
