/*
 * Holds playback state for two sample units that share one scheme: an engine object owns a raw
 * register array, and its channels look settings up through a pointer when they need them instead
 * of keeping decoded copies. What a channel owns is its running position, its decoder state and,
 * for the single-channel unit, a status word. Saving writes the register bytes first and the
 * channel fields after them, and loading reads in that same order. Pointers, shifts and the host
 * reference stay out of the state, so it is loaded into an engine that is already built.
 */
#pragma once
// The YM2610's two ADPCM units: six fixed-rate ADPCM-A channels (12-bit accumulator)
// and one variable-rate ADPCM-B channel (16-bit accumulator, interpolation, repeat).
// Both read 4-bit sample data from the host's sample memory.

#include "chips/fm/FMEngine.hpp"

namespace vantile::opfm {

class ADPCMAChannel {
public:
    ADPCMAChannel(FMInterface& intf, const uint8_t* regs, uint32_t choffs, uint32_t addrshift)
        : choffs_(choffs), addressShift_(addrshift), regs_(regs), intf_(intf) {}

    void reset();
    void keyonoff(bool on);
    bool clock();  // true when the sample ended
    void output(std::array<int32_t, 2>& output) const;
    // Meant to be asked after load, which stores what it reads unchecked. Step indexes 0 to 48
    // pass and 49 fails; the nibble selector must be 0 or 1.
    bool valid() const { return stepIndex_ <= 48 && curnibble_ <= 1; }

    void save(StateWriter& w) const {
        w.u32(playing_);
        w.u32(curnibble_);
        w.u32(curbyte_);
        w.u32(curaddress_);
        w.i32(accumulator_);
        w.u32(stepIndex_);
    }
    // The stream carries no field tags, so the order and widths here have to mirror save exactly.
    void load(StateReader& r) {
        playing_ = r.u32();
        curnibble_ = r.u32();
        curbyte_ = r.u32();
        curaddress_ = r.u32();
        accumulator_ = r.i32();
        stepIndex_ = r.u32();
    }

    int32_t accumulator() const { return accumulator_; }
    bool playing() const { return playing_ != 0; }

private:
    // Takes an index into the whole register array; choffs_ is not added here, so a per-channel
    // register needs it added by the caller.
    uint32_t reg(uint32_t index) const { return regs_[index]; }

    uint32_t choffs_;
    uint32_t addressShift_;
    uint32_t playing_ = 0;
    uint32_t curnibble_ = 0;
    uint32_t curbyte_ = 0;
    uint32_t curaddress_ = 0;
    int32_t accumulator_ = 0;
    uint32_t stepIndex_ = 0;
    // Borrowed and const: the channel can read the registers but not change them, and the array
    // must outlive it.
    const uint8_t* regs_;
    FMInterface& intf_;
};

class ADPCMAEngine {
public:
    static constexpr int CHANNELS = 6;
    ADPCMAEngine(FMInterface& intf, uint32_t addrshift);

    void reset();
    uint32_t clock(uint32_t chanmask);
    void output(std::array<int32_t, 2>& output, uint32_t chanmask) const;
    void write(uint32_t regnum, uint8_t data);
    bool valid() const;

    void save(StateWriter& w) const {
        w.raw(regdata_.data(), regdata_.size());
        // Channels follow in index order with no count in front, so changing CHANNELS changes the
        // layout of the saved state.
        for (auto& ch : channel_) ch->save(w);
    }
    void load(StateReader& r) {
        r.raw(regdata_.data(), regdata_.size());
        for (auto& ch : channel_) ch->load(r);
    }

    ADPCMAChannel& debugChannel(int index) { return *channel_[index]; }

private:
    std::array<uint8_t, 0x30> regdata_{};
    // A channel holds a reference and has no default constructor, so the array holds pointers that
    // the engine has to fill before save or load dereferences them.
    std::array<std::unique_ptr<ADPCMAChannel>, CHANNELS> channel_;
};

class ADPCMBChannel {
public:
    static constexpr uint8_t STATUS_EOS = 0x01;
    static constexpr uint8_t STATUS_BRDY = 0x02;
    static constexpr uint8_t STATUS_STARTED = 0x04;
    static constexpr uint8_t STATUS_INTERNAL_DRAIN = 0x08;
    static constexpr uint8_t STATUS_PLAYING = 0x10;
    static constexpr uint32_t STEP_MIN = 127;
    static constexpr uint32_t STEP_MAX = 24576;

    ADPCMBChannel(FMInterface& intf, uint8_t* regs, uint32_t addrshift)
        : addressShift_(addrshift), regs_(regs), intf_(intf) {}

    void reset();
    void clock();
    void output(std::array<int32_t, 2>& output, uint32_t rshift) const;
    void controlWrite(uint8_t data);
    uint8_t memoryRead();
    uint32_t status() const { return status_; }
    // The cast widens the flag before it is inverted, giving the mask 0xFFFFFFFE; the other status
    // bits survive.
    void clearEos() { status_ &= ~static_cast<uint32_t>(STATUS_EOS); }
    bool valid() const;

    void save(StateWriter& w) const {
        w.u32(status_);
        w.u32(buffer_);
        w.u32(nibbles_);
        w.u32(position_);
        w.u32(curaddress_);
        w.i32(accumulator_);
        w.i32(current_);
        w.i32(previous_);
        w.u32(adpcmStep_);
    }
    void load(StateReader& r) {
        status_ = r.u32();
        buffer_ = r.u32();
        nibbles_ = r.u32();
        position_ = r.u32();
        curaddress_ = r.u32();
        accumulator_ = r.i32();
        current_ = r.i32();
        previous_ = r.i32();
        adpcmStep_ = r.u32();
    }

private:
    uint32_t reg(uint32_t index) const { return regs_[index]; }
    // The 16-bit registers are stored low byte first: 0x34 at 0x02 and 0x12 at 0x03 give 0x1234.
    uint32_t start() const { return reg(0x02) | (reg(0x03) << 8); }
    uint32_t end() const { return reg(0x04) | (reg(0x05) << 8); }
    uint32_t limit() const { return reg(0x0C) | (reg(0x0D) << 8); }
    uint32_t deltaN() const { return reg(0x09) | (reg(0x0A) << 8); }
    bool repeat() const { return bitfield(reg(0x00), 4); }
    // A unit built without a shift takes it from the memory type bits: 5 when either
    // is set, else 2.
    uint32_t shift() const { return addressShift_ != 0 ? addressShift_ : ((reg(0x01) & 3) ? 5 : 2); }
    bool external() const { return bitfield(reg(0x00), 5); }
    bool fetchData();  // true when the end address was reached
    void appendBufferByte(uint8_t data);

    // Zero is the marker for taking the shift from the registers, so a fixed shift of 0 cannot be
    // asked for.
    uint32_t addressShift_;
    uint32_t status_ = STATUS_BRDY;
    uint32_t buffer_ = 0;
    uint32_t nibbles_ = 0;
    uint32_t position_ = 0;
    uint32_t curaddress_ = 0;
    int32_t accumulator_ = 0;
    int32_t current_ = 0;   // latest decoded output
    int32_t previous_ = 0;  // the one before, for interpolation
    // Starts at the lower bound, not at zero.
    uint32_t adpcmStep_ = STEP_MIN;
    uint8_t* regs_;  // the engine's registers; a fetch stores its byte at 0x08
    FMInterface& intf_;
};

class ADPCMBEngine {
public:
    ADPCMBEngine(FMInterface& intf, uint32_t addrshift);

    void reset();
    void clock() { channel_->clock(); }
    void output(std::array<int32_t, 2>& output, uint32_t rshift) const { channel_->output(output, rshift); }
    void write(uint32_t regnum, uint8_t data);
    uint32_t status() const { return channel_->status(); }
    ADPCMBChannel& channel() { return *channel_; }
    bool valid() const { return channel_->valid(); }

    void save(StateWriter& w) const {
        w.raw(regdata_.data(), regdata_.size());
        channel_->save(w);
    }
    void load(StateReader& r) {
        // The bytes are replaced in place, so pointers into the array stay good across a load.
        r.raw(regdata_.data(), regdata_.size());
        channel_->load(r);
    }

private:
    std::array<uint8_t, 0x11> regdata_{};
    std::unique_ptr<ADPCMBChannel> channel_;
};

}  // namespace vantile::opfm
