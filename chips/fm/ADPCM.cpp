/*
 * Decodes two kinds of 4-bit ADPCM samples and mixes them into a pair of outputs. The first engine
 * runs a set of channels that play from external memory; the second has one channel that can also
 * take its bytes from a register, and lets the host read sample memory back. Each engine owns a
 * register array that its channels read directly, so most settings act at once, while start
 * addresses are latched when playback begins. The caller clocks an engine to advance decoding,
 * then calls output, which adds to the totals it is given instead of replacing them.
 */
#include "chips/fm/ADPCM.hpp"

namespace vantile::opfm {

namespace {

constexpr int16_t kAdpcmASteps[49] = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,  45,  50,  55,  60,  66,  73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
// Indexed by the low three bits of a nibble: small magnitudes move the step index down by one,
// large ones up by as much as 9.
constexpr int8_t kAdpcmAIndexAdjust[8] = {-1, -1, -1, -1, 2, 5, 7, 9};
// Factors in 64ths: 57 shrinks the step and 153 more than doubles it, so a step of 1000 becomes
// 890 or 2390.
constexpr uint32_t kAdpcmBStepScale[8] = {57, 57, 57, 57, 77, 102, 128, 153};

}  // namespace

// ---------------------------------------------------------------------------
// ADPCM-A

void ADPCMAChannel::reset() {
    playing_ = 0;
    curnibble_ = 0;
    curbyte_ = 0;
    curaddress_ = 0;
    accumulator_ = 0;
    stepIndex_ = 0;
}

// Key-on restarts the sample even if it is already playing, and latches the start address; the end
// address is read live in clock. Key-off only clears the flag, and the next clock zeroes the
// accumulator.
void ADPCMAChannel::keyonoff(bool on) {
    playing_ = on ? 1 : 0;
    if (on) {
        curaddress_ = ((reg(0x18 + choffs_) << 8) | reg(0x10 + choffs_)) << addressShift_;
        curnibble_ = 0;
        curbyte_ = 0;
        accumulator_ = 0;
        stepIndex_ = 0;
    }
}

// Decodes one nibble per call, high half of a byte first, and returns true only on the call that
// reaches the end address.
bool ADPCMAChannel::clock() {
    if (!playing_) {
        accumulator_ = 0;
        return false;
    }
    uint32_t nibble;
    if (curnibble_ == 0) {
        // the end address is inclusive: stop on reaching the unit after it
        uint32_t end = (((reg(0x28 + choffs_) << 8) | reg(0x20 + choffs_)) + 1) << addressShift_;
        // Only the low 20 bits are compared, so address bits above them do not affect where the
        // sample stops. The test is for equality: a start beyond the end plays on until those bits
        // match.
        if (((curaddress_ ^ end) & 0xFFFFF) == 0) {
            playing_ = 0;
            accumulator_ = 0;
            return true;
        }
        curbyte_ = intf_.externalRead(AccessClass::adpcmA, curaddress_++);
        nibble = (curbyte_ >> 4) & 0xF;
        curnibble_ = 1;
    } else {
        nibble = curbyte_ & 0xF;
        curnibble_ = 0;
    }
    // Keeps the table lookup in range whatever stepIndex_ holds.
    uint32_t index = std::min<uint32_t>(stepIndex_, 48);
    // Nibble 7 at step 16 gives 15 * 16 / 8 = 30, and the index then moves from 0 to 9.
    int32_t delta = (2 * static_cast<int32_t>(nibble & 7) + 1) * kAdpcmASteps[index] / 8;
    if (nibble & 8) delta = -delta;
    // 12 bits that wrap rather than clip
    accumulator_ = static_cast<int32_t>((static_cast<uint32_t>(accumulator_) + static_cast<uint32_t>(delta)) & 0xFFF);
    stepIndex_ = static_cast<uint32_t>(clamp(static_cast<int32_t>(index) + kAdpcmAIndexAdjust[nibble & 7], 0, 48));
    return false;
}

void ADPCMAChannel::output(std::array<int32_t, 2>& output) const {
    // Register volumes count up with loudness, so they are inverted into attenuations and added. A
    // total of 63 or more is silent and leaves the output untouched.
    uint32_t vol = (reg(0x01) & 0x3F) ^ 0x3F;
    vol += (reg(0x08 + choffs_) & 0x1F) ^ 0x1F;
    if (vol >= 63) return;
    // Sign-extends the 12-bit accumulator: 0x81D becomes -2019.
    int32_t value = static_cast<int32_t>(static_cast<uint32_t>(accumulator_) << 20) >> 20;
    // The low three bits of the attenuation scale by 15 down to 8, and each further 8 steps halve
    // the result. A sample of 2047 gives 15352 at attenuation 0 and 7676 at 8.
    value = ((value * 16) * static_cast<int32_t>(15 - (vol & 7))) >> (5 + (vol >> 3));
    value = static_cast<int16_t>(value & ~3);
    if (bitfield(reg(0x08 + choffs_), 7)) output[0] += value;
    if (bitfield(reg(0x08 + choffs_), 6)) output[1] += value;
}

ADPCMAEngine::ADPCMAEngine(FMInterface& intf, uint32_t addrshift) {
    // The channels read registers through the engine's own array, so that array has to stay in
    // place for as long as they live.
    for (int c = 0; c < CHANNELS; ++c)
        channel_[c] = std::make_unique<ADPCMAChannel>(intf, regdata_.data(), c, addrshift);
}

void ADPCMAEngine::reset() {
    regdata_.fill(0);
    // 0xDF turns both outputs on at full channel volume. The total level in register 0x01 is still
    // 0, an attenuation of 63, so nothing sounds until it is raised.
    for (int c = 0; c < CHANNELS; ++c) regdata_[0x08 + c] = 0xDF;
    for (auto& ch : channel_) ch->reset();
}

uint32_t ADPCMAEngine::clock(uint32_t chanmask) {
    uint32_t ended = 0;
    // A channel outside the mask is not clocked at all and keeps its place in the sample.
    for (int c = 0; c < CHANNELS; ++c)
        if (bitfield(chanmask, c) && channel_[c]->clock()) ended |= 1u << c;
    return ended;
}

void ADPCMAEngine::output(std::array<int32_t, 2>& output, uint32_t chanmask) const {
    for (int c = 0; c < CHANNELS; ++c)
        if (bitfield(chanmask, c)) channel_[c]->output(output);
}

void ADPCMAEngine::write(uint32_t regnum, uint8_t data) {
    regnum &= 0x3F;
    if (regnum >= regdata_.size()) return;
    regdata_[regnum] = data;
    // Bit 7 chooses the action for the channels in the low bits: 0x03 starts channels 0 and 1,
    // 0x83 stops them. Their start addresses must be written first.
    if (regnum == 0x00)
        for (int c = 0; c < CHANNELS; ++c)
            if (bitfield(data, c)) channel_[c]->keyonoff(bitfield(data, 7) == 0);
}

bool ADPCMAEngine::valid() const {
    for (auto& ch : channel_)
        if (!ch->valid()) return false;
    return true;
}

// ---------------------------------------------------------------------------
// ADPCM-B

void ADPCMBChannel::reset() {
    status_ = STATUS_BRDY;
    buffer_ = 0;
    nibbles_ = 0;
    position_ = 0;
    curaddress_ = 0;
    accumulator_ = 0;
    current_ = 0;
    previous_ = 0;
    adpcmStep_ = STEP_MIN;
}

bool ADPCMBChannel::valid() const {
    // The nibble count positions bytes in a 32-bit buffer; the step and the outputs
    // are multiplied in 32 bits.
    return nibbles_ <= 6 && adpcmStep_ >= STEP_MIN && adpcmStep_ <= STEP_MAX && position_ <= 0xFFFF &&
           accumulator_ >= -32768 && accumulator_ <= 32767 && current_ >= -32768 && current_ <= 32767 &&
           previous_ >= -32768 && previous_ <= 32767;
}

// The buffer is filled from the top, so the next nibble to play is in bits 28 to 31. With 2
// nibbles held the new byte is shifted by 16; with more than 6 there is no room and the byte is
// dropped.
void ADPCMBChannel::appendBufferByte(uint8_t data) {
    if (nibbles_ > 6) return;
    buffer_ |= static_cast<uint32_t>(data) << (24 - 4 * nibbles_);
    nibbles_ += 2;
}

bool ADPCMBChannel::fetchData() {
    const uint32_t addressShift = shift();
    // 0xFFFFFFFF marks an address not yet latched. It is set by a control write and resolved here,
    // so the start registers are read at the first fetch.
    if (curaddress_ == 0xFFFFFFFF) curaddress_ = external() ? (start() << addressShift) : 0;
    if (!external()) {
        if (!(status_ & STATUS_BRDY)) {
            appendBufferByte(static_cast<uint8_t>(reg(0x08)));
            status_ |= STATUS_BRDY;
        }
        return false;
    }
    uint8_t data = intf_.externalRead(AccessClass::adpcmB, curaddress_);
    appendBufferByte(data);
    regs_[0x08] = data;
    uint32_t lowmask = (1u << addressShift) - 1;
    // End and limit are compared only at the last byte of an address unit. The end is tested first
    // and leaves the address where it is, so the caller decides where to go next; the limit wraps
    // to 0.
    if ((curaddress_ & lowmask) == lowmask) {
        uint32_t unit = curaddress_ >> addressShift;
        if (unit == end()) return true;
        if (unit == limit())
            curaddress_ = 0;
        else
            curaddress_ = (curaddress_ + 1) & 0xFFFFFF;
    } else {
        curaddress_ = (curaddress_ + 1) & 0xFFFFFF;
    }
    return false;
}

void ADPCMBChannel::clock() {
    uint32_t control = reg(0x00);
    if (bitfield(control, 7) && !bitfield(control, 6) && (status_ & STATUS_PLAYING)) {
        position_ += deltaN();
        // The position is a 16-bit fraction, and a new nibble is due each time it overflows. A
        // deltaN of 0x8000 gives one nibble every two clocks.
        if (position_ >= 0x10000) {
            position_ &= 0xFFFF;
            if (nibbles_ > 0) {
                uint32_t nibble = buffer_ >> 28;
                buffer_ <<= 4;
                --nibbles_;
                // Nibble 0xB at step 1000 gives 7 * 1000 / 8 = 875, negated by bit 3, and the step
                // then drops to 890.
                int32_t delta = static_cast<int32_t>(((nibble & 7) * 2 + 1) * adpcmStep_) >> 3;
                if (nibble & 8) delta = -delta;
                accumulator_ = clamp(accumulator_ + delta, -32768, 32767);
                previous_ = current_;
                current_ = accumulator_;
                adpcmStep_ = std::clamp<uint32_t>(adpcmStep_ * kAdpcmBStepScale[nibble & 7] / 64, STEP_MIN, STEP_MAX);
                // The buffer runs dry only at the end of the data or when no byte arrived in time.
                // The decoder restarts from zero, while current_ keeps the last sample for
                // interpolation.
                if (nibbles_ == 0) {
                    accumulator_ = 0;
                    adpcmStep_ = STEP_MIN;
                    status_ |= STATUS_EOS;
                    if (!repeat()) status_ &= ~static_cast<uint32_t>(STATUS_PLAYING);
                }
            }
            while ((status_ & STATUS_PLAYING) && nibbles_ < 3) {
                uint32_t before = nibbles_;
                bool ended = fetchData();
                // Without external memory a fetch adds nothing while ready is set
                // (a loaded state can hold that on the YM2610): wait for the next sample.
                if (!ended && nibbles_ == before) break;
                if (ended) {
                    // only the low half of the last byte is left to play
                    nibbles_ = nibbles_ > 3 ? nibbles_ - 3 : 0;
                    buffer_ <<= 12;
                    if (repeat()) curaddress_ = start() << shift();
                    // Without a break the end byte would be fetched again and again
                    // while the buffer never fills. With repeat on, the fetch from the
                    // start waits for the next sample too: the remaining nibble then
                    // plays out and the end flag rises on every pass, which refilling
                    // here would prevent.
                    break;
                }
            }
        }
    } else {
        // Makes both interpolation points equal, so the output holds the last sample steadily
        // while stopped.
        previous_ = current_;
        position_ = 0;
        status_ &= ~static_cast<uint32_t>(STATUS_PLAYING);
    }
}

void ADPCMBChannel::output(std::array<int32_t, 2>& output, uint32_t rshift) const {
    // Linear interpolation between the last two samples: from 0 to 1000 at position 0x4000 gives
    // 250. The products are taken in 64 bits because a full-scale sample times 0x10000 reaches the
    // limit of 32.
    int64_t s = (static_cast<int64_t>(previous_) * (0x10000 - position_) + static_cast<int64_t>(current_) * position_) >> 16;
    int32_t value = static_cast<int32_t>((s * static_cast<int64_t>(reg(0x0B))) >> (8 + rshift));
    if (bitfield(reg(0x01), 7)) output[0] += value;
    if (bitfield(reg(0x01), 6)) output[1] += value;
}

void ADPCMBChannel::controlWrite(uint8_t data) {
    // Bit 0 stops playback and returns before the other bits are looked at. The end flag is raised
    // only if something was playing.
    if (bitfield(data, 0)) {
        bool wasPlaying = (status_ & STATUS_PLAYING) != 0;
        status_ &= ~static_cast<uint32_t>(STATUS_PLAYING | STATUS_EOS);
        if (wasPlaying) status_ |= STATUS_EOS;
        status_ |= STATUS_BRDY;
        return;
    }
    status_ &= ~0x3Eu;
    status_ |= STATUS_BRDY;
    // Any other control write makes the next fetch start again from the start address.
    curaddress_ = 0xFFFFFFFF;
    if (bitfield(data, 7)) {
        buffer_ = 0;
        nibbles_ = 0;
        position_ = 0;
        accumulator_ = 0;
        current_ = 0;
        adpcmStep_ = STEP_MIN;
        status_ = STATUS_STARTED | STATUS_PLAYING | STATUS_BRDY;
    }
}

uint8_t ADPCMBChannel::memoryRead() {
    if (curaddress_ == 0xFFFFFFFF) {
        status_ &= ~static_cast<uint32_t>(STATUS_INTERNAL_DRAIN);
        // The first read after a control write tops the buffer up to 4 nibbles from register 0x08.
        // From an empty buffer, the first two reads therefore return that filler and the third
        // returns the first byte of memory.
        if (nibbles_ < 4) {
            bool twice = nibbles_ < 2;
            appendBufferByte(static_cast<uint8_t>(reg(0x08)));
            if (twice) appendBufferByte(static_cast<uint8_t>(reg(0x08)));
        }
    }
    uint8_t result = static_cast<uint8_t>(buffer_ >> 24);
    buffer_ <<= 8;
    nibbles_ = nibbles_ >= 2 ? nibbles_ - 2 : 0;
    status_ |= STATUS_BRDY;
    if (!(status_ & STATUS_INTERNAL_DRAIN)) {
        // Once the end byte is fetched, later reads drain the buffer without fetching. With 4
        // nibbles held, the next read leaves 2 and raises the end flag while the last byte is
        // still waiting.
        if (fetchData()) status_ |= STATUS_INTERNAL_DRAIN;
    } else if (nibbles_ < 3) {
        status_ = (status_ | STATUS_EOS | STATUS_BRDY) & ~static_cast<uint32_t>(STATUS_INTERNAL_DRAIN);
        if (repeat()) {
            appendBufferByte(static_cast<uint8_t>(reg(0x08)));
            curaddress_ = start() << shift();
            fetchData();
        } else {
            curaddress_ = 0xFFFFFFFF;
        }
    }
    return result;
}

ADPCMBEngine::ADPCMBEngine(FMInterface& intf, uint32_t addrshift)
    : channel_(std::make_unique<ADPCMBChannel>(intf, regdata_.data(), addrshift)) {}

void ADPCMBEngine::reset() {
    // The registers are filled directly, not through write, so no control action runs before the
    // channel is reset.
    regdata_.fill(0);
    regdata_[0x0C] = regdata_[0x0D] = 0xFF;  // limit address
    channel_->reset();
}

void ADPCMBEngine::write(uint32_t regnum, uint8_t data) {
    if (regnum >= regdata_.size()) return;
    regdata_[regnum] = data;
    if (regnum == 0x00)
        channel_->controlWrite(data);
    else if (regnum == 0x08 && !bitfield(regdata_[0x00], 7) && !bitfield(regdata_[0x00], 6))
        channel_->memoryRead();
}

}  // namespace vantile::opfm
