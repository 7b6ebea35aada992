#pragma once
// The YM2610's two ADPCM units: six fixed-rate ADPCM-A channels (12-bit accumulator)
// and one variable-rate ADPCM-B channel (16-bit accumulator, interpolation, repeat).
// Both read 4-bit sample data from the host's sample memory.

#include "chips/fm/FMEngine.hpp"

namespace vantile::opfm {

class adpcm_a_channel {
public:
    adpcm_a_channel(opfm_interface& intf, const uint8_t* regs, uint32_t choffs, uint32_t addrshift)
        : m_choffs(choffs), m_address_shift(addrshift), m_regs(regs), m_intf(intf) {}

    void reset();
    void keyonoff(bool on);
    bool clock();  // true when the sample ended
    void output(std::array<int32_t, 2>& output) const;
    bool valid() const { return m_step_index <= 48 && m_curnibble <= 1; }

    void save(StateWriter& w) const {
        w.u32(m_playing);
        w.u32(m_curnibble);
        w.u32(m_curbyte);
        w.u32(m_curaddress);
        w.i32(m_accumulator);
        w.u32(m_step_index);
    }
    void load(StateReader& r) {
        m_playing = r.u32();
        m_curnibble = r.u32();
        m_curbyte = r.u32();
        m_curaddress = r.u32();
        m_accumulator = r.i32();
        m_step_index = r.u32();
    }

    int32_t accumulator() const { return m_accumulator; }
    bool playing() const { return m_playing != 0; }

private:
    uint32_t reg(uint32_t index) const { return m_regs[index]; }

    uint32_t m_choffs;
    uint32_t m_address_shift;
    uint32_t m_playing = 0;
    uint32_t m_curnibble = 0;
    uint32_t m_curbyte = 0;
    uint32_t m_curaddress = 0;
    int32_t m_accumulator = 0;
    uint32_t m_step_index = 0;
    const uint8_t* m_regs;
    opfm_interface& m_intf;
};

class adpcm_a_engine {
public:
    static constexpr int CHANNELS = 6;
    adpcm_a_engine(opfm_interface& intf, uint32_t addrshift);

    void reset();
    uint32_t clock(uint32_t chanmask);
    void output(std::array<int32_t, 2>& output, uint32_t chanmask) const;
    void write(uint32_t regnum, uint8_t data);
    bool valid() const;

    void save(StateWriter& w) const {
        w.raw(m_regdata.data(), m_regdata.size());
        for (auto& ch : m_channel) ch->save(w);
    }
    void load(StateReader& r) {
        r.raw(m_regdata.data(), m_regdata.size());
        for (auto& ch : m_channel) ch->load(r);
    }

    adpcm_a_channel& debug_channel(int index) { return *m_channel[index]; }

private:
    std::array<uint8_t, 0x30> m_regdata{};
    std::array<std::unique_ptr<adpcm_a_channel>, CHANNELS> m_channel;
};

class adpcm_b_channel {
public:
    static constexpr uint8_t STATUS_EOS = 0x01;
    static constexpr uint8_t STATUS_BRDY = 0x02;
    static constexpr uint8_t STATUS_STARTED = 0x04;
    static constexpr uint8_t STATUS_INTERNAL_DRAIN = 0x08;
    static constexpr uint8_t STATUS_PLAYING = 0x10;
    static constexpr uint32_t STEP_MIN = 127;
    static constexpr uint32_t STEP_MAX = 24576;

    adpcm_b_channel(opfm_interface& intf, uint8_t* regs, uint32_t addrshift)
        : m_address_shift(addrshift), m_regs(regs), m_intf(intf) {}

    void reset();
    void clock();
    void output(std::array<int32_t, 2>& output, uint32_t rshift) const;
    void control_write(uint8_t data);
    uint8_t memory_read();
    uint32_t status() const { return m_status; }
    void clear_eos() { m_status &= ~static_cast<uint32_t>(STATUS_EOS); }
    bool valid() const;

    void save(StateWriter& w) const {
        w.u32(m_status);
        w.u32(m_buffer);
        w.u32(m_nibbles);
        w.u32(m_position);
        w.u32(m_curaddress);
        w.i32(m_accumulator);
        w.i32(m_current);
        w.i32(m_previous);
        w.u32(m_adpcm_step);
    }
    void load(StateReader& r) {
        m_status = r.u32();
        m_buffer = r.u32();
        m_nibbles = r.u32();
        m_position = r.u32();
        m_curaddress = r.u32();
        m_accumulator = r.i32();
        m_current = r.i32();
        m_previous = r.i32();
        m_adpcm_step = r.u32();
    }

private:
    uint32_t reg(uint32_t index) const { return m_regs[index]; }
    uint32_t start() const { return reg(0x02) | (reg(0x03) << 8); }
    uint32_t end() const { return reg(0x04) | (reg(0x05) << 8); }
    uint32_t limit() const { return reg(0x0C) | (reg(0x0D) << 8); }
    uint32_t delta_n() const { return reg(0x09) | (reg(0x0A) << 8); }
    bool repeat() const { return bitfield(reg(0x00), 4); }
    bool external() const { return bitfield(reg(0x00), 5); }
    bool fetch_data();  // true when the end address was reached
    void append_buffer_byte(uint8_t data);

    uint32_t m_address_shift;
    uint32_t m_status = STATUS_BRDY;
    uint32_t m_buffer = 0;
    uint32_t m_nibbles = 0;
    uint32_t m_position = 0;
    uint32_t m_curaddress = 0;
    int32_t m_accumulator = 0;
    int32_t m_current = 0;   // latest decoded output
    int32_t m_previous = 0;  // the one before, for interpolation
    uint32_t m_adpcm_step = STEP_MIN;
    uint8_t* m_regs;  // the engine's registers; a fetch stores its byte at 0x08
    opfm_interface& m_intf;
};

class adpcm_b_engine {
public:
    adpcm_b_engine(opfm_interface& intf, uint32_t addrshift);

    void reset();
    void clock() { m_channel->clock(); }
    void output(std::array<int32_t, 2>& output, uint32_t rshift) const { m_channel->output(output, rshift); }
    void write(uint32_t regnum, uint8_t data);
    uint32_t status() const { return m_channel->status(); }
    adpcm_b_channel& channel() { return *m_channel; }
    bool valid() const { return m_channel->valid(); }

    void save(StateWriter& w) const {
        w.raw(m_regdata.data(), m_regdata.size());
        m_channel->save(w);
    }
    void load(StateReader& r) {
        r.raw(m_regdata.data(), m_regdata.size());
        m_channel->load(r);
    }

private:
    std::array<uint8_t, 0x11> m_regdata{};
    std::unique_ptr<adpcm_b_channel> m_channel;
};

}  // namespace vantile::opfm
