/*
 * Combines FM, two ADPCM units and a three-channel square-wave and noise generator (SSG) into
 * three-channel output. Port writes are routed by address to the unit that owns the register, and
 * end-of-sample flags are collected in a status byte of their own. Generation fills slots 0 and 1
 * with the clamped FM and ADPCM mix, and the resampler then fills slot 2 with the SSG. The two run
 * at different rates but share the resampler's sample index, which keeps them aligned across
 * calls.
 */
#include "chips/fm/YM2610.hpp"

namespace vantile::opfm {

namespace {
constexpr int32_t kSsgAmplitudes[32] = {0,    32,   78,   141,  178,  222,  262,   306,   369,   441,  509,
                                          585,  701,  836,  965,  1112, 1334, 1595,  1853,  2146,  2576, 3081,
                                          3576, 4135, 5000, 6006, 7023, 8155, 9963, 11976, 14132, 16382};
}

// ---------------------------------------------------------------------------
// SSG

void SSGEngine::reset() {
    regdata_.fill(0);
    toneCount_.fill(0);
    toneState_.fill(0);
    envelopeCount_ = 0;
    envelopeState_ = 0;
    noiseCount_ = 0;
    // The shift register must not start at zero: its feedback is an XOR of its own bits, so zero
    // would never change.
    noiseState_ = 1;
}

void SSGEngine::clock() {
    for (int c = 0; c < 3; ++c) {
        // The output flips once per period, so a full wave takes two. A period of 0 acts like 1.
        if (++toneCount_[c] >= tonePeriod(c)) {
            toneCount_[c] = 0;
            toneState_[c] ^= 1;
        }
    }
    ++noiseCount_;
    // The noise steps every two clocks per period unit. Excluding a count of 1 makes period 0 step
    // every second clock, the same as period 1.
    if (noiseCount_ != 1 && (noiseCount_ >> 1) >= (reg(6) & 0x1F)) {
        noiseCount_ = 0;
        noiseState_ = (noiseState_ ^ (((noiseState_ & 1) ^ ((noiseState_ >> 3) & 1)) << 17)) >> 1;
    }
    if (++envelopeCount_ >= (reg(11) | (reg(12) << 8))) {
        envelopeCount_ = 0;
        ++envelopeState_;
    }
}

void SSGEngine::output(OutputData& output) {
    uint32_t shape = reg(13);
    uint32_t hold = bitfield(shape, 0), alternate = bitfield(shape, 1), attack = bitfield(shape, 2),
             cont = bitfield(shape, 3);
    uint32_t envelopeVolume;
    // A one-shot envelope is finished after 32 steps. Pinning the state at 32 stops it from
    // counting on, and the final level depends on the shape: 13 holds at 31, while shapes without
    // the continue bit end at 0.
    if ((cont == 0 || hold) && envelopeState_ >= 32) {
        envelopeState_ = 32;
        envelopeVolume = ((attack ^ alternate) & cont) ? 31 : 0;
    } else {
        // Bit 5 of the state tells odd ramps from even ones, so alternating shapes change
        // direction: shape 14 rises for 32 steps, then falls for 32.
        uint32_t up = attack ^ (alternate & bitfield(envelopeState_, 5));
        envelopeVolume = up ? (envelopeState_ & 31) : (31 - (envelopeState_ & 31));
    }
    uint32_t mixer = reg(7);
    for (int c = 0; c < 3; ++c) {
        // Mixer bits are active low: a set bit forces that gate to 1. With tone and noise both
        // disabled the channel outputs its level constantly.
        uint32_t noiseOn = bitfield(mixer, 3 + c) | (noiseState_ & 1);
        uint32_t toneOn = bitfield(mixer, c) | toneState_[c];
        uint32_t index = 0;
        if (noiseOn & toneOn) {
            // Fixed levels use the odd entries of the 32-step table, so 1 maps to 3 and 15 to 31,
            // while 0 is silent.
            uint32_t level = reg(8 + c);
            if (bitfield(level, 4))
                index = envelopeVolume;
            else
                index = (level & 15) == 0 ? 0 : 2 * (level & 15) + 1;
        }
        output[c] = kSsgAmplitudes[index];
    }
}

void SSGEngine::write(uint32_t regnum, uint8_t data) {
    regnum &= 15;
    regdata_[regnum] = data;
    // Any write to the shape register restarts the envelope, even one that repeats the old value.
    if (regnum == 13) envelopeState_ = 0;
    if (regnum == 14 && bitfield(reg(7), 6)) intf_.externalWrite(AccessClass::io, 0, data);
    if (regnum == 15 && bitfield(reg(7), 7)) intf_.externalWrite(AccessClass::io, 1, data);
}

uint8_t SSGEngine::read(uint32_t regnum) {
    regnum &= 15;
    // A port reads from the host only while its direction bit says input; as an output it returns
    // the last byte written.
    if (regnum == 14 && !bitfield(reg(7), 6)) return intf_.externalRead(AccessClass::io, 0);
    if (regnum == 15 && !bitfield(reg(7), 7)) return intf_.externalRead(AccessClass::io, 1);
    return regdata_[regnum];
}

void SSGResampler::resample(std::array<int32_t, 3>* output, uint32_t numsamples) {
    switch (method_) {
    case Method::twoNine: resample2To9(output, numsamples); break;
    case Method::nTo1: resampleNTo1(output, numsamples); break;
    // The index still advances, since YM2610::generate uses it to time the FM clock.
    case Method::nop: sampindex_ += numsamples; break;
    }
}

void SSGResampler::resample2To9(std::array<int32_t, 3>* output, uint32_t numsamples) {
    for (uint32_t i = 0; i < numsamples; ++i) {
        int32_t sum[3] = {0, 0, 0};
        // Two outputs span nine SSG clocks, 4.5 each. The fifth clock is shared: an even sample
        // adds it last at weight 1, and the next odd sample starts with that same value. Whole
        // clocks weigh 2, so the weights add up to 9, which the divisor removes.
        if (sampindex_ & 1)
            for (int c = 0; c < 3; ++c) sum[c] += last_[c];
        for (int k = 0; k < 4; ++k) {
            clockAndOutput();
            for (int c = 0; c < 3; ++c) sum[c] += 2 * last_[c];
        }
        if (!(sampindex_ & 1)) {
            clockAndOutput();
            for (int c = 0; c < 3; ++c) sum[c] += last_[c];
        }
        output[i][2] = (sum[0] + sum[1] + sum[2]) * 2 / (3 * 9);
        ++sampindex_;
    }
}

void SSGResampler::resampleNTo1(std::array<int32_t, 3>* output, uint32_t numsamples) {
    for (uint32_t i = 0; i < numsamples; ++i) {
        // One SSG clock covers two outputs; the odd sample repeats the last values.
        if (!(sampindex_ & 1)) clockAndOutput();
        output[i][2] = (last_[0] + last_[1] + last_[2]) * 2 / 3;
        ++sampindex_;
    }
}

// ---------------------------------------------------------------------------
// YM2610

YM2610::YM2610(FMInterface& intf, uint8_t channelMask)
    : fmMask_(channelMask), fm_(intf), ssg_(intf), ssgResampler_(ssg_), adpcmA_(intf, 8), adpcmB_(intf, 8) {
    updatePrescale();
}

void YM2610::updatePrescale() {
    // Both settings keep 4.5 SSG clocks per FM sample: either nine outputs per FM sample at two
    // per SSG clock, or one output averaging 4.5 clocks.
    if (fidelity_ == 0) {
        fmSamplesPerOutput_ = 9;
        ssgResampler_.setMethod(SSGResampler::Method::nTo1);
    } else {
        fmSamplesPerOutput_ = 1;
        ssgResampler_.setMethod(SSGResampler::Method::twoNine);
    }
}

void YM2610::reset() {
    fm_.reset();
    ssg_.reset();
    adpcmA_.reset();
    adpcmB_.reset();
    eosStatus_ = 0;
    flagMask_ = EOS_FLAGS_MASK;
}

uint8_t YM2610::read(uint32_t offset) {
    switch (offset & 3) {
    case 0: {
        uint8_t result = fm_.status() & 3;
        if (fm_.intf().isBusy()) result |= 0x80;
        return result;
    }
    case 1:
        if (address_ < 0x0E) return ssg_.read(address_);
        if (address_ < 0x10) return 0xFF;
        if (address_ == 0xFF) return 1;  // chip identity
        return 0;
    case 2: return eosStatus_ & flagMask_;
    default: return 0;
    }
}

void YM2610::write(uint32_t offset, uint8_t data) {
    switch (offset & 3) {
    case 0:
        address_ = data;
        break;
    case 1:
        if (bitfield(address_, 8)) break;
        if (address_ < 0x0E) {
            ssg_.write(address_, data);
        } else if (address_ < 0x10) {
            // the SSG's I/O ports are absent
        } else if (address_ < 0x1C) {
            if (address_ == 0x10) data = static_cast<uint8_t>((data | 0x20) & ~0x40);  // external memory, no recording
            adpcmB_.write(address_ & 0x0F, data);
        } else if (address_ == 0x1C) {
            flagMask_ = static_cast<uint8_t>(~data & EOS_FLAGS_MASK);
            // A set bit both hides its flag and clears it, while a zero bit lets later events
            // show.
            eosStatus_ &= static_cast<uint8_t>(~(data & EOS_FLAGS_MASK));
            // The flag must also be cleared in the channel, because clockFmAndAdpcm keeps
            // comparing the status with the channel's own end state.
            if (bitfield(data, 7)) adpcmB_.channel().clearEos();
        } else {
            fm_.write(address_, data);
        }
        fm_.intf().setBusyEnd(32 * fm_.clockPrescale());
        break;
    case 2:
        address_ = static_cast<uint16_t>(0x100 | data);
        break;
    case 3:
        if (!bitfield(address_, 8)) break;
        if (address_ < 0x130)
            adpcmA_.write(address_ & 0x3F, data);
        else
            fm_.write(address_, data);
        fm_.intf().setBusyEnd(32 * fm_.clockPrescale());
        break;
    }
}

void YM2610::clockFmAndAdpcm() {
    uint32_t envCounter = fm_.clock(fmMask_);
    // ADPCM-A advances only when the low two bits of the envelope counter are zero.
    if (bitfield(envCounter, 0, 2) == 0) eosStatus_ |= static_cast<uint8_t>(adpcmA_.clock(0x3F));
    adpcmB_.clock();
    uint32_t bEnd = adpcmB_.status() & ADPCMBChannel::STATUS_EOS;
    // Bit 6 remembers the last ADPCM-B end state, so bit 7 is rewritten only when that state
    // differs.
    if (bEnd != bitfield(eosStatus_, 6)) eosStatus_ = static_cast<uint8_t>((eosStatus_ & 0x3F) | (bEnd << 6) | (bEnd << 7));

    // The sources share this buffer, so it is zeroed first and limited to 16 bits only after the
    // last of them.
    lastFm_ = {0, 0};
    fm_.output(lastFm_, 1, 32767, fmMask_);
    adpcmA_.output(lastFm_, 0x3F);
    adpcmB_.output(lastFm_, 1);
    lastFm_[0] = clamp(lastFm_[0], -32768, 32767);
    lastFm_[1] = clamp(lastFm_[1], -32768, 32767);
}

void YM2610::generate(OutputData* output, uint32_t numsamples) {
    // Read before resample runs, because resample advances the index. Between FM clocks the last
    // mix is repeated, also across separate calls.
    uint32_t index = ssgResampler_.sampleIndex();
    for (uint32_t s = 0; s < numsamples; ++s) {
        if ((index + s) % fmSamplesPerOutput_ == 0) clockFmAndAdpcm();
        output[s][0] = lastFm_[0];
        output[s][1] = lastFm_[1];
    }
    ssgResampler_.resample(output, numsamples);
}

}  // namespace vantile::opfm
