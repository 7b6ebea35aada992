#pragma once
// The four-operator FM synthesiser shared by the YM2151 (OPM) and the OPN chips
// (YM2610, YM2612/YM3438). The engine is generic over a register family that knows the
// register map and the chip-specific arithmetic; the engine owns the channels and the
// operators and does key-on, envelopes, phase, waveform lookup, the eight connection
// algorithms, timers and status. One `clock` followed by one `output` is one sample.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "emukit/StateSerializer.hpp"

namespace vantile::opfm {

// ---------------------------------------------------------------------------
// Host side

enum class access_class : uint32_t { io = 0, adpcm_a = 1, adpcm_b = 2 };

class opfm_engine_callbacks {
public:
    virtual ~opfm_engine_callbacks() = default;
    virtual void engine_timer_expired(uint32_t timer) = 0;
    virtual void engine_check_interrupts() = 0;
    virtual void engine_mode_write(uint8_t data) = 0;
};

// What an engine needs of its host: timers, the interrupt line, busy time and sample
// memory. The base answers with nothing (no timers, no IRQ, reads of 0).
class opfm_interface {
public:
    virtual ~opfm_interface() = default;
    virtual void opfm_sync_mode_write(uint8_t data) { m_engine->engine_mode_write(data); }
    virtual void opfm_sync_check_interrupts() { m_engine->engine_check_interrupts(); }
    virtual void opfm_set_timer(uint32_t timer, int32_t duration_in_clocks) {}
    virtual void opfm_set_busy_end(uint32_t clocks) {}
    virtual bool opfm_is_busy() { return false; }
    virtual void opfm_update_irq(bool asserted) {}
    virtual uint8_t opfm_external_read(access_class type, uint32_t address) { return 0; }
    virtual void opfm_external_write(access_class type, uint32_t address, uint8_t data) {}

    void attach(opfm_engine_callbacks* engine) { m_engine = engine; }
    opfm_engine_callbacks* engine() const { return m_engine; }

protected:
    opfm_engine_callbacks* m_engine = nullptr;
};

// ---------------------------------------------------------------------------
// Shared tables and helpers

inline constexpr uint32_t bitfield(uint32_t value, int start, int length = 1) {
    return (value >> start) & ((1u << length) - 1);
}
inline constexpr int32_t clamp(int32_t value, int32_t minval, int32_t maxval) {
    return value < minval ? minval : (value > maxval ? maxval : value);
}

struct fm_tables {
    std::array<uint16_t, 256> sin_attenuation{};  // quarter wave, 4.8 attenuation
    std::array<uint16_t, 256> power{};            // attenuation to volume
    std::array<uint32_t, 64> increments{};        // envelope steps, 4 bits per index
    std::array<uint8_t, 32 * 4> detune{};
    std::array<uint16_t, 1024> sine{};            // full wave with sign in bit 15
};
// Built during static initialisation; nothing generates sound before main.
extern const fm_tables g_fm_tables;
inline const fm_tables& tables() { return g_fm_tables; }

inline uint32_t attenuation_to_volume(uint32_t input) {
    return tables().power[input & 0xFF] >> (input >> 8);
}
inline uint32_t attenuation_increment(uint32_t rate, uint32_t index) {
    return bitfield(tables().increments[rate], static_cast<int>(4 * index), 4);
}
inline uint32_t detune_adjustment(uint32_t detune, uint32_t keycode) {
    return tables().detune[keycode * 4 + (detune & 3)];
}

inline constexpr uint32_t EG_QUIET = 0x380;

enum envelope_state : uint32_t {
    EG_DEPRESS = 0,  // never entered by these chips
    EG_ATTACK = 1,
    EG_DECAY = 2,
    EG_SUSTAIN = 3,
    EG_RELEASE = 4,
    EG_STATES = 6
};

struct opdata_cache {
    static constexpr uint32_t PHASE_STEP_DYNAMIC = 1;
    const uint16_t* waveform = nullptr;
    uint32_t phase_step = 0;
    uint32_t total_level = 0;
    uint32_t block_freq = 0;
    int32_t detune = 0;
    uint32_t multiple = 0;
    uint32_t eg_sustain = 0;
    uint8_t eg_rate[EG_STATES] = {};
    uint8_t eg_shift = 0;
};

template <class RegisterType> class fm_engine_base;

// ---------------------------------------------------------------------------
// Operator

template <class RegisterType>
class fm_operator {
public:
    fm_operator(fm_engine_base<RegisterType>& owner, uint32_t opoffs) : m_opoffs(opoffs), m_regs(owner.regs()) {}

    void reset() {
        m_phase = 0;
        m_env_attenuation = 0x3FF;
        m_env_state = EG_RELEASE;
        m_ssg_inverted = 0;
        m_key_state = 0;
        m_keyon_live = 0;
    }

    uint32_t opoffs() const { return m_opoffs; }
    void set_choffs(uint32_t choffs) { m_choffs = choffs; }

    bool prepare() {
        m_regs.cache_operator_data(m_choffs, m_opoffs, m_cache);
        uint32_t keystate = m_keyon_live != 0 ? 1 : 0;
        if (m_key_state != keystate) {
            m_key_state = static_cast<uint8_t>(keystate);
            if (keystate)
                start_attack();
            else
                start_release();
        }
        m_keyon_live &= ~(1u << 2);  // a CSM key-on lasts until the next prepare
        return !(m_env_state == EG_RELEASE && m_env_attenuation >= EG_QUIET);
    }

    void clock(uint32_t env_counter, int32_t lfo_raw_pm) {
        if constexpr (RegisterType::EG_HAS_SSG) {
            if (m_regs.op_ssg_eg_enable(m_opoffs))
                clock_ssg_eg_state();
            else
                m_ssg_inverted = 0;
        }
        if (bitfield(env_counter, 0, 2) == 0) clock_envelope(env_counter >> 2);
        uint32_t step = m_cache.phase_step;
        if (step == opdata_cache::PHASE_STEP_DYNAMIC)
            step = m_regs.compute_phase_step(m_choffs, m_opoffs, m_cache, lfo_raw_pm);
        m_phase += step;
    }

    uint32_t phase() const { return m_phase >> 10; }

    int32_t compute_volume(uint32_t phase, uint32_t am_offset) const {
        if (m_env_attenuation > EG_QUIET) return 0;
        uint32_t sin_attenuation = m_cache.waveform[phase & 0x3FF];
        uint32_t env_attenuation = envelope_attenuation(am_offset) << 2;
        int32_t result = static_cast<int32_t>(attenuation_to_volume((sin_attenuation & 0x7FFF) + env_attenuation));
        return bitfield(sin_attenuation, 15) ? -result : result;
    }

    // The OPM noise replaces operator 4 with a level taken straight from its envelope.
    int32_t compute_noise_volume(uint32_t noise_state, uint32_t am_offset) const {
        int32_t result = static_cast<int32_t>((envelope_attenuation(am_offset) ^ 0x3FF) << 1);
        return noise_state ? -result : result;
    }

    void keyonoff(uint32_t on, uint32_t type) {
        m_keyon_live = (m_keyon_live & ~(1u << type)) | (bitfield(on, 0) << type);
    }

    // Load checks: the envelope state indexes the cached rates.
    bool valid() const { return m_env_state >= EG_ATTACK && m_env_state <= EG_RELEASE && m_env_attenuation <= 0x3FF; }

    void save(StateWriter& w) const {
        w.u32(m_phase);
        w.u16(m_env_attenuation);
        w.u8(m_env_state);
        w.u8(m_ssg_inverted);
        w.u8(m_key_state);
        w.u8(m_keyon_live);
    }
    void load(StateReader& r) {
        m_phase = r.u32();
        m_env_attenuation = r.u16();
        m_env_state = r.u8();
        m_ssg_inverted = r.u8();
        m_key_state = r.u8();
        m_keyon_live = r.u8();
    }

    // Inspection for tests.
    uint32_t env_attenuation() const { return m_env_attenuation; }
    uint32_t env_state() const { return m_env_state; }
    const opdata_cache& cache() const { return m_cache; }

private:
    uint32_t envelope_attenuation(uint32_t am_offset) const {
        uint32_t result = m_env_attenuation >> m_cache.eg_shift;
        if (m_ssg_inverted) result = (0x200 - result) & 0x3FF;
        if (m_regs.op_lfo_am_enable(m_opoffs)) result += am_offset;
        result += m_cache.total_level;
        return std::min<uint32_t>(result, 0x3FF);
    }

    void start_attack() {
        if (m_env_state == EG_ATTACK) return;
        m_env_state = EG_ATTACK;
        if constexpr (RegisterType::EG_HAS_SSG)
            m_ssg_inverted = (m_regs.op_ssg_eg_enable(m_opoffs) && bitfield(m_regs.op_ssg_eg_mode(m_opoffs), 2)) ? 1 : 0;
        m_phase = 0;
        if (m_cache.eg_rate[EG_ATTACK] >= 62) m_env_attenuation = 0;
    }

    void start_release() {
        if (m_env_state >= EG_RELEASE) return;
        m_env_state = EG_RELEASE;
        if constexpr (RegisterType::EG_HAS_SSG) {
            if (m_ssg_inverted) {
                m_env_attenuation = static_cast<uint16_t>((0x200 - m_env_attenuation) & 0x3FF);
                m_ssg_inverted = 0;
            }
        }
    }

    void clock_ssg_eg_state() {
        if (m_env_attenuation < 0x200) return;
        uint32_t mode = m_regs.op_ssg_eg_mode(m_opoffs);
        if (bitfield(mode, 0)) {
            // hold modes
            m_ssg_inverted = static_cast<uint8_t>(bitfield(mode, 2) ^ bitfield(mode, 1));
            if (m_env_state != EG_ATTACK) m_env_attenuation = m_ssg_inverted ? 0x200 : 0x3FF;
        } else {
            // repeat modes
            if (bitfield(mode, 1)) m_ssg_inverted ^= 1;
            if (m_env_state == EG_DECAY || m_env_state == EG_SUSTAIN) {
                m_env_state = EG_ATTACK;
                if (m_cache.eg_rate[EG_ATTACK] >= 62) m_env_attenuation = 0;
            }
            if (bitfield(mode, 1) == 0) m_phase = 0;
        }
        if (m_env_state == EG_RELEASE) m_env_attenuation = 0x3FF;
    }

    void clock_envelope(uint32_t env_counter) {
        if (m_env_state == EG_ATTACK && m_env_attenuation == 0) m_env_state = EG_DECAY;
        if (m_env_state == EG_DECAY && m_env_attenuation >= m_cache.eg_sustain) m_env_state = EG_SUSTAIN;

        uint32_t rate = m_cache.eg_rate[m_env_state];
        uint32_t rate_shift = rate >> 2;
        env_counter <<= rate_shift;
        if (bitfield(env_counter, 0, 11) != 0) return;
        uint32_t relevant_bit = (rate_shift <= 11) ? 11 : rate_shift;
        uint32_t increment = attenuation_increment(rate, bitfield(env_counter, static_cast<int>(relevant_bit), 3));

        if (m_env_state == EG_ATTACK) {
            // exponential approach to 0; rates 62 and 63 act at key-on instead
            if (rate < 62) {
                int32_t att = m_env_attenuation;
                att += (~att * static_cast<int32_t>(increment)) >> 4;
                m_env_attenuation = static_cast<uint16_t>(att);
            }
        } else {
            if (RegisterType::EG_HAS_SSG && m_regs.op_ssg_eg_enable(m_opoffs)) {
                if (m_env_attenuation < 0x200) m_env_attenuation = static_cast<uint16_t>(m_env_attenuation + 4 * increment);
            } else {
                m_env_attenuation = static_cast<uint16_t>(m_env_attenuation + increment);
            }
            if (m_env_attenuation >= 0x400) m_env_attenuation = 0x3FF;
        }
    }

    uint32_t m_choffs = 0;
    uint32_t m_opoffs;
    uint32_t m_phase = 0;
    uint16_t m_env_attenuation = 0x3FF;
    uint8_t m_env_state = EG_RELEASE;
    uint8_t m_ssg_inverted = 0;
    uint8_t m_key_state = 0;
    uint8_t m_keyon_live = 0;
    opdata_cache m_cache;
    RegisterType& m_regs;
};

// ---------------------------------------------------------------------------
// Channel

template <class RegisterType>
class fm_channel {
public:
    using output_data = std::array<int32_t, RegisterType::OUTPUTS>;

    fm_channel(fm_engine_base<RegisterType>& owner, uint32_t choffs) : m_choffs(choffs), m_regs(owner.regs()) {}

    void reset() { m_feedback[0] = m_feedback[1] = m_feedback_in = 0; }
    uint32_t choffs() const { return m_choffs; }

    void assign(uint32_t index, fm_operator<RegisterType>* op) {
        m_op[index] = op;
        if (op) op->set_choffs(m_choffs);
    }

    bool prepare() {
        bool active = false;
        for (auto* op : m_op)
            if (op && op->prepare()) active = true;
        return active;
    }

    void clock(uint32_t env_counter, int32_t lfo_raw_pm) {
        m_feedback[0] = m_feedback[1];
        m_feedback[1] = m_feedback_in;
        for (auto* op : m_op)
            if (op) op->clock(env_counter, lfo_raw_pm);
    }

    void keyonoff(uint32_t states, uint32_t type) {
        for (uint32_t i = 0; i < 4; ++i)
            if (m_op[i]) m_op[i]->keyonoff(bitfield(states, static_cast<int>(i)), type);
    }

    void output_4op(output_data& output, uint32_t rshift, int32_t clipmax) {
        static constexpr uint16_t s_algorithm_ops[8] = {0x035, 0x03A, 0x064, 0x071, 0x131, 0x313, 0x301, 0x380};

        uint32_t am_offset = m_regs.lfo_am_offset(m_choffs);
        int32_t opmod = 0;
        uint32_t feedback = m_regs.ch_feedback(m_choffs);
        if (feedback != 0) opmod = (m_feedback[0] + m_feedback[1]) >> (10 - feedback);

        int32_t opout[8];
        opout[0] = 0;
        opout[1] = m_op[0]->compute_volume(m_op[0]->phase() + static_cast<uint32_t>(opmod), am_offset);
        m_feedback_in = static_cast<int16_t>(opout[1]);

        if (!m_regs.ch_output_any(m_choffs)) return;

        uint32_t algorithm_ops = s_algorithm_ops[m_regs.ch_algorithm(m_choffs)];
        opout[2] = m_op[1]->compute_volume(m_op[1]->phase() + static_cast<uint32_t>(opout[bitfield(algorithm_ops, 0, 1)] >> 1), am_offset);
        opout[5] = opout[1] + opout[2];
        opout[3] = m_op[2]->compute_volume(m_op[2]->phase() + static_cast<uint32_t>(opout[bitfield(algorithm_ops, 1, 3)] >> 1), am_offset);
        opout[6] = opout[1] + opout[3];
        opout[7] = opout[2] + opout[3];

        int32_t result;
        if (m_regs.noise_enable() && m_choffs == 7)
            result = m_op[3]->compute_noise_volume(m_regs.noise_state(), am_offset);
        else
            result = m_op[3]->compute_volume(m_op[3]->phase() + static_cast<uint32_t>(opout[bitfield(algorithm_ops, 4, 3)] >> 1), am_offset);
        result >>= rshift;

        int32_t clipmin = -clipmax - 1;
        for (int index = 0; index < 3; ++index)
            if (bitfield(algorithm_ops, 7 + index, 1))
                result = clamp(result + (opout[index + 1] >> rshift), clipmin, clipmax);

        if (m_regs.ch_output_0(m_choffs)) output[0] += result;
        if (m_regs.ch_output_1(m_choffs)) output[1] += result;
    }

    void save(StateWriter& w) const {
        w.i16(m_feedback[0]);
        w.i16(m_feedback[1]);
        w.i16(m_feedback_in);
    }
    void load(StateReader& r) {
        m_feedback[0] = r.i16();
        m_feedback[1] = r.i16();
        m_feedback_in = r.i16();
    }

private:
    uint32_t m_choffs;
    int16_t m_feedback[2] = {0, 0};
    int16_t m_feedback_in = 0;
    fm_operator<RegisterType>* m_op[4] = {nullptr, nullptr, nullptr, nullptr};
    RegisterType& m_regs;
};

// ---------------------------------------------------------------------------
// Engine

template <class RegisterType>
class fm_engine_base : public opfm_engine_callbacks {
public:
    static constexpr uint32_t CHANNELS = RegisterType::CHANNELS;
    static constexpr uint32_t ALL_CHANNELS = RegisterType::ALL_CHANNELS;
    static constexpr uint32_t OPERATORS = RegisterType::OPERATORS;
    static constexpr uint8_t STATUS_TIMERA = 0x01;
    static constexpr uint8_t STATUS_TIMERB = 0x02;
    static constexpr uint8_t STATUS_BUSY = 0x80;
    using output_data = std::array<int32_t, RegisterType::OUTPUTS>;

    explicit fm_engine_base(opfm_interface& intf) : m_intf(intf) {
        m_intf.attach(this);
        for (uint32_t c = 0; c < CHANNELS; ++c)
            m_channel[c] = std::make_unique<fm_channel<RegisterType>>(*this, RegisterType::channel_offset(c));
        for (uint32_t o = 0; o < OPERATORS; ++o)
            m_operator[o] = std::make_unique<fm_operator<RegisterType>>(*this, RegisterType::operator_offset(o));
        for (uint32_t c = 0; c < CHANNELS; ++c) {
            auto map = RegisterType::operator_map(c);
            for (uint32_t i = 0; i < 4; ++i) m_channel[c]->assign(i, m_operator[map[i]].get());
        }
    }
    fm_engine_base(const fm_engine_base&) = delete;
    fm_engine_base& operator=(const fm_engine_base&) = delete;

    RegisterType& regs() { return m_regs; }
    const RegisterType& regs() const { return m_regs; }
    opfm_interface& intf() { return m_intf; }

    void reset() {
        set_reset_status(0, 0xFF);
        m_regs.reset();
        m_intf.opfm_sync_mode_write(0);
        for (auto& chan : m_channel) chan->reset();
        for (auto& op : m_operator) op->reset();
    }

    uint32_t clock(uint32_t chanmask) {
        ++m_total_clocks;
        if (m_modified_channels != 0 || m_prepare_count++ >= 4096) {
            m_active_channels = 0;
            for (uint32_t c = 0; c < CHANNELS; ++c)
                if (bitfield(chanmask, static_cast<int>(c)) && m_channel[c]->prepare()) m_active_channels |= 1u << c;
            m_modified_channels = 0;
            m_prepare_count = 0;
        }
        m_env_counter += 1;
        if (bitfield(m_env_counter, 0, 2) == 3) m_env_counter += 1;

        int32_t lfo_raw_pm = m_regs.clock_noise_and_lfo();
        for (uint32_t c = 0; c < CHANNELS; ++c)
            if (bitfield(chanmask, static_cast<int>(c))) m_channel[c]->clock(m_env_counter, lfo_raw_pm);
        return m_env_counter;
    }

    void output(output_data& output, uint32_t rshift, int32_t clipmax, uint32_t chanmask) {
        chanmask &= m_active_channels;
        for (uint32_t c = 0; c < CHANNELS; ++c)
            if (bitfield(chanmask, static_cast<int>(c))) m_channel[c]->output_4op(output, rshift, clipmax);
    }

    void write(uint16_t regnum, uint8_t data) {
        if (regnum == RegisterType::REG_MODE) {
            m_intf.opfm_sync_mode_write(data);
            return;
        }
        m_modified_channels = ALL_CHANNELS;
        uint32_t keyon_channel = 0, keyon_opmask = 0;
        if (m_regs.write(regnum, data, keyon_channel, keyon_opmask) && keyon_channel < CHANNELS)
            m_channel[keyon_channel]->keyonoff(keyon_opmask, 0);
    }

    uint8_t status() const { return m_status; }
    uint32_t clock_prescale() const { return m_clock_prescale; }
    void set_clock_prescale(uint32_t prescale) { m_clock_prescale = static_cast<uint8_t>(prescale); }
    bool irq_state() const { return m_irq_state != 0; }

    uint8_t set_reset_status(uint8_t set, uint8_t reset) {
        m_status = static_cast<uint8_t>((m_status | set) & ~(reset | STATUS_BUSY));
        m_intf.opfm_sync_check_interrupts();
        return m_status;
    }

    void engine_timer_expired(uint32_t tnum) override {
        if (tnum == 0 && m_regs.enable_timer_a())
            set_reset_status(STATUS_TIMERA, 0);
        else if (tnum == 1 && m_regs.enable_timer_b())
            set_reset_status(STATUS_TIMERB, 0);
        if (tnum == 0 && m_regs.csm()) {
            for (uint32_t c = 0; c < CHANNELS; ++c)
                if (bitfield(RegisterType::CSM_TRIGGER_MASK, static_cast<int>(c))) {
                    m_channel[c]->keyonoff(0xF, 2);
                    m_modified_channels |= 1u << c;
                }
        }
        m_timer_running[tnum] = 0;
        update_timer(tnum, 1, 0);
    }

    void engine_check_interrupts() override {
        uint8_t old_state = m_irq_state;
        m_irq_state = (m_status & m_irq_mask) != 0 ? 1 : 0;
        if (old_state != m_irq_state) m_intf.opfm_update_irq(m_irq_state != 0);
    }

    void engine_mode_write(uint8_t data) override {
        m_modified_channels = ALL_CHANNELS;
        uint32_t dummy1 = 0, dummy2 = 0;
        m_regs.write(RegisterType::REG_MODE, data, dummy1, dummy2);
        uint8_t reset_mask = 0;
        if (m_regs.reset_timer_b()) reset_mask |= STATUS_TIMERB;
        if (m_regs.reset_timer_a()) reset_mask |= STATUS_TIMERA;
        set_reset_status(0, reset_mask);
        update_timer(1, m_regs.load_timer_b(), -static_cast<int32_t>(m_total_clocks & 15));
        update_timer(0, m_regs.load_timer_a(), 0);
    }

    // Load checks beyond the size: the fields that index tables or scale time.
    bool valid() const {
        if (m_clock_prescale != RegisterType::DEFAULT_PRESCALE) return false;
        for (auto& op : m_operator)
            if (!op->valid()) return false;
        return m_regs.valid();
    }

    // Saving marks every channel for a fresh prepare, as loading does: the prepare
    // countdown is not in the state, so the saved chip and one loaded from its bytes
    // clock on alike.
    void save(StateWriter& w) {
        w.u32(m_env_counter);
        w.u8(m_status);
        w.u8(m_clock_prescale);
        w.u8(m_irq_mask);
        w.u8(m_irq_state);
        w.u8(m_timer_running[0]);
        w.u8(m_timer_running[1]);
        w.u8(m_total_clocks);
        m_regs.save(w);
        for (auto& chan : m_channel) chan->save(w);
        for (auto& op : m_operator) op->save(w);
        m_modified_channels = ALL_CHANNELS;
    }
    void load(StateReader& r) {
        m_env_counter = r.u32();
        m_status = r.u8();
        m_clock_prescale = r.u8();
        m_irq_mask = r.u8();
        m_irq_state = r.u8();
        m_timer_running[0] = r.u8();
        m_timer_running[1] = r.u8();
        m_total_clocks = r.u8();
        m_regs.load(r);
        for (auto& chan : m_channel) chan->load(r);
        for (auto& op : m_operator) op->load(r);
        m_modified_channels = ALL_CHANNELS;
    }

    // Inspection for tests.
    fm_operator<RegisterType>& debug_operator(uint32_t index) { return *m_operator[index]; }
    uint32_t active_channels() const { return m_active_channels; }

private:
    void update_timer(uint32_t tnum, uint32_t enable, int32_t delta_clocks) {
        if (!enable) {
            m_intf.opfm_set_timer(tnum, -1);
            m_timer_running[tnum] = 0;
        } else if (!m_timer_running[tnum]) {
            int32_t period = (tnum == 0) ? static_cast<int32_t>(1024 - m_regs.timer_a_value())
                                         : static_cast<int32_t>(16 * (256 - m_regs.timer_b_value()));
            period += delta_clocks;
            m_intf.opfm_set_timer(tnum, period * static_cast<int32_t>(OPERATORS) * m_clock_prescale);
            m_timer_running[tnum] = 1;
        }
    }

    uint32_t m_env_counter = 0;
    uint8_t m_status = 0;
    uint8_t m_clock_prescale = RegisterType::DEFAULT_PRESCALE;
    uint8_t m_irq_mask = STATUS_TIMERA | STATUS_TIMERB;
    uint8_t m_irq_state = 0;
    uint8_t m_timer_running[2] = {0, 0};
    uint8_t m_total_clocks = 0;
    uint32_t m_active_channels = ALL_CHANNELS;
    uint32_t m_modified_channels = ALL_CHANNELS;
    uint32_t m_prepare_count = 0;
    opfm_interface& m_intf;
    RegisterType m_regs;
    std::array<std::unique_ptr<fm_channel<RegisterType>>, CHANNELS> m_channel;
    std::array<std::unique_ptr<fm_operator<RegisterType>>, OPERATORS> m_operator;
};

}  // namespace vantile::opfm
