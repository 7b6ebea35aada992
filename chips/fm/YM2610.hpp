/*
 * Registers, audio and saved state for the chip all pass through YM2610, which owns the FM, SSG
 * and ADPCM engines and forwards save, load and valid to them. The SSG path is a pull:
 * SSGResampler steps the SSGEngine it refers to and puts the result into the third value of each
 * sample. Loading only fills fields, so valid() has to be asked afterwards.
 */
#pragma once
// The YM2610 (OPNB): four FM channels of the OPN engine, the SSG square-wave unit with
// its 2:9 resampler, six ADPCM-A channels and one ADPCM-B channel behind one set of
// ports, mixed into a stereo pair (16-bit) plus the SSG as a third, mono output.

#include "chips/fm/ADPCM.hpp"
#include "chips/fm/OPN.hpp"

namespace vantile::opfm {

// Keeps the interface by reference, so the FMInterface must outlive the engine.
class SSGEngine {
public:
    static constexpr uint32_t OUTPUTS = 3;
    using OutputData = std::array<int32_t, OUTPUTS>;

    explicit SSGEngine(FMInterface& intf) : intf_(intf) {}

    void reset();
    void clock();
    void output(OutputData& output);
    void write(uint32_t regnum, uint8_t data);
    uint8_t read(uint32_t regnum);

    // Writes the sixteen register bytes, then ten 32-bit values. load() must read in exactly this
    // order, since nothing here marks where a field begins.
    void save(StateWriter& w) const {
        w.raw(regdata_.data(), regdata_.size());
        for (auto v : toneCount_) w.u32(v);
        for (auto v : toneState_) w.u32(v);
        w.u32(envelopeCount_);
        w.u32(envelopeState_);
        w.u32(noiseCount_);
        w.u32(noiseState_);
    }
    void load(StateReader& r) {
        r.raw(regdata_.data(), regdata_.size());
        for (auto& v : toneCount_) v = r.u32();
        for (auto& v : toneState_) v = r.u32();
        envelopeCount_ = r.u32();
        envelopeState_ = r.u32();
        noiseCount_ = r.u32();
        noiseState_ = r.u32();
    }

private:
    uint32_t reg(uint32_t index) const { return regdata_[index]; }
    // Joins the low byte from register 2c with the low nibble of the next register; the upper
    // nibble is dropped. For c = 1, register 2 = 0x34 and register 3 = 0xF2 give 0x234, or 564.
    // The range is 0 to 4095, and 0 is returned as it is.
    uint32_t tonePeriod(int c) const { return reg(2 * c) | ((reg(2 * c + 1) & 0x0F) << 8); }

    std::array<uint32_t, 3> toneCount_{};
    std::array<uint32_t, 3> toneState_{};
    uint32_t envelopeCount_ = 0;
    uint32_t envelopeState_ = 0;
    uint32_t noiseCount_ = 0;
    uint32_t noiseState_ = 1;
    std::array<uint8_t, 16> regdata_{};
    FMInterface& intf_;
};

class SSGResampler {
public:
    enum class Method : uint8_t { nop, nTo1, twoNine };
    explicit SSGResampler(SSGEngine& ssg) : ssg_(ssg) {}

    void setMethod(Method m) { method_ = m; }
    // Load check: the last outputs are amplitude-table values, summed in 32 bits.
    bool valid() const {
        for (int32_t v : last_)
            if (v < 0 || v > 32767) return false;
        return true;
    }
    uint32_t sampleIndex() const { return sampindex_; }
    // Output 2 of each three-value sample receives the mixed SSG.
    void resample(std::array<int32_t, 3>* output, uint32_t numsamples);

    // The method is not part of the state, so a restored resampler goes on with the one it already
    // has.
    void save(StateWriter& w) const {
        w.u32(sampindex_);
        for (auto v : last_) w.i32(v);
    }
    void load(StateReader& r) {
        sampindex_ = r.u32();
        for (auto& v : last_) v = r.i32();
    }

private:
    void resample2To9(std::array<int32_t, 3>* output, uint32_t numsamples);
    void resampleNTo1(std::array<int32_t, 3>* output, uint32_t numsamples);
    // Clocks first, so last_ holds the levels after the step. They stay in a member, and in the
    // saved state, beyond the call.
    void clockAndOutput() {
        ssg_.clock();
        ssg_.output(last_);
    }

    SSGEngine& ssg_;
    uint32_t sampindex_ = 0;
    Method method_ = Method::twoNine;
    SSGEngine::OutputData last_{};
};

class YM2610 {
public:
    using FMEngine = FMEngineBase<OPNARegisters>;
    static constexpr uint32_t OUTPUTS = 3;
    using OutputData = std::array<int32_t, OUTPUTS>;
    // Every bit except bit 6.
    static constexpr uint8_t EOS_FLAGS_MASK = 0xBF;

    // The default 0x36 is binary 110110: bits 1, 2, 4 and 5, one for each of the four FM channels.
    explicit YM2610(FMInterface& intf, uint8_t channelMask = 0x36);

    // Only stores the value; call updatePrescale() afterwards, as makeOPNB does.
    void setFidelity(uint8_t fidelity) { fidelity_ = fidelity; }
    void updatePrescale();
    void reset();
    uint8_t read(uint32_t offset);
    void write(uint32_t offset, uint8_t data);
    void generate(OutputData* output, uint32_t numsamples = 1);

    // fidelity_ and fmMask_ are not written, so a restored chip keeps its own settings.
    void save(StateWriter& w) {
        w.u16(address_);
        w.u8(eosStatus_);
        w.u8(flagMask_);
        fm_.save(w);
        ssg_.save(w);
        ssgResampler_.save(w);
        adpcmA_.save(w);
        adpcmB_.save(w);
    }
    void load(StateReader& r) {
        address_ = r.u16();
        eosStatus_ = r.u8();
        flagMask_ = r.u8();
        fm_.load(r);
        ssg_.load(r);
        ssgResampler_.load(r);
        adpcmA_.load(r);
        adpcmB_.load(r);
    }
    // address_ has nine bits: eight for the register number and one for the bank.
    bool valid() const {
        return address_ <= 0x1FF && fm_.valid() && ssgResampler_.valid() && adpcmA_.valid() && adpcmB_.valid();
    }

    FMEngine& engine() { return fm_; }
    ADPCMAEngine& adpcmA() { return adpcmA_; }
    ADPCMBEngine& adpcmB() { return adpcmB_; }
    uint8_t eosStatus() const { return eosStatus_; }

private:
    void clockFmAndAdpcm();

    uint8_t fidelity_ = 0;
    uint16_t address_ = 0;
    uint8_t fmMask_;
    uint8_t fmSamplesPerOutput_ = 1;
    uint8_t eosStatus_ = 0;
    uint8_t flagMask_ = EOS_FLAGS_MASK;
    std::array<int32_t, 2> lastFm_{};
    FMEngine fm_;
    // Must stay declared before ssgResampler_, because members are built in declaration order and
    // the resampler takes a reference to an SSGEngine.
    SSGEngine ssg_;
    SSGResampler ssgResampler_;
    ADPCMAEngine adpcmA_;
    ADPCMBEngine adpcmB_;
};

}  // namespace vantile::opfm
