/*
 * Reads the YM2151's registers as named bit fields for the FM engine template and puts the chip's
 * two write ports in front of that engine. The register class keeps the raw bytes beside the
 * running LFO and noise state, and its accessors extract fields from the bytes on demand instead
 * of storing them decoded. The chip class latches an address from an even port for data arriving
 * at an odd port, so the address has to be written first. Saving goes through the engine first and
 * the address latch second, and loading follows the same order.
 */
#pragma once
// The YM2151 (OPM): its register family for the FM engine (eight channels, 256
// registers, a four-waveform LFO and a noise generator on channel 7) and the chip with
// its address latch and floating-point DAC.

#include "chips/fm/FMEngine.hpp"

namespace vantile::opfm {

class OPMRegisters {
public:
    static constexpr uint32_t OUTPUTS = 2;
    static constexpr uint32_t CHANNELS = 8;
    static constexpr uint32_t ALL_CHANNELS = 0xFF;
    static constexpr uint32_t OPERATORS = 32;
    static constexpr uint32_t DEFAULT_PRESCALE = 2;
    // The register holding the timer load, enable and reset bits and the CSM bit, read by the
    // accessors at 0x14 below.
    static constexpr uint32_t REG_MODE = 0x14;
    static constexpr uint32_t CSM_TRIGGER_MASK = ALL_CHANNELS;
    static constexpr bool EG_HAS_SSG = false;
    static constexpr uint32_t REGISTERS = 0x100;
    static constexpr uint32_t PHASE_STEP_MAX = 82976;

    OPMRegisters();

    static constexpr uint32_t channelOffset(uint32_t chnum) { return chnum; }
    static constexpr uint32_t operatorOffset(uint32_t opnum) { return opnum; }
    // Operator registers lie in four rows of eight, one column per channel. The middle two entries
    // are swapped against row order: channel 0 gets 0, 16, 8, 24.
    static constexpr std::array<uint32_t, 4> operatorMap(uint32_t chnum) {
        return {chnum, chnum + 16, chnum + 8, chnum + 24};
    }

    void reset();
    bool write(uint16_t index, uint8_t data, uint32_t& channel, uint32_t& opmask);
    int32_t clockNoiseAndLfo();
    uint32_t lfoAmOffset(uint32_t choffs) const;
    void cacheOperatorData(uint32_t choffs, uint32_t opoffs, OperatorCache& cache) const;
    uint32_t computePhaseStep(uint32_t choffs, uint32_t opoffs, const OperatorCache& cache, int32_t lfoRawPm) const;
    bool valid() const { return true; }

    // The order and widths here are the state format, so load has to mirror them exactly. The
    // waveform tables and pointer are left out; load keeps those the object already has.
    void save(StateWriter& w) const {
        w.u32(lfoCounter_);
        w.u8(lfoAm_);
        w.u32(noiseLfsr_);
        w.u8(noiseCounter_);
        w.u8(noiseState_);
        w.u8(noiseLfo_);
        w.raw(regdata_.data(), regdata_.size());
    }
    void load(StateReader& r) {
        lfoCounter_ = r.u32();
        lfoAm_ = r.u8();
        noiseLfsr_ = r.u32();
        noiseCounter_ = r.u8();
        noiseState_ = r.u8();
        noiseLfo_ = r.u8();
        r.raw(regdata_.data(), regdata_.size());
    }

    // The extra argument is the channel or operator offset. Nothing checks the range: the sum must
    // stay below 256, as in the highest case, 0xE0 + 31 = 0xFF.
    uint32_t byte(uint32_t offset, int start, int count, uint32_t extra = 0) const {
        return bitfield(regdata_[offset + extra], start, count);
    }

    // System-wide
    uint32_t test() const { return byte(0x01, 0, 8); }
    // This is bit 1 of the same byte that test() returns whole.
    uint32_t lfoReset() const { return byte(0x01, 1, 1); }
    // The XOR inverts the five bits, so a register value of 0 gives 31 and 31 gives 0.
    uint32_t noiseFrequency() const { return byte(0x0F, 0, 5) ^ 0x1F; }
    uint32_t noiseEnable() const { return byte(0x0F, 7, 1); }
    uint32_t noiseState() const { return noiseState_; }
    // Ten bits from two registers: 0xFF and 3 give 255 * 4 + 3 = 1023.
    uint32_t timerAValue() const { return byte(0x10, 0, 8) * 4 + byte(0x11, 0, 2); }
    uint32_t timerBValue() const { return byte(0x12, 0, 8); }
    uint32_t csm() const { return byte(0x14, 7, 1); }
    uint32_t resetTimerB() const { return byte(0x14, 5, 1); }
    uint32_t resetTimerA() const { return byte(0x14, 4, 1); }
    uint32_t enableTimerB() const { return byte(0x14, 3, 1); }
    uint32_t enableTimerA() const { return byte(0x14, 2, 1); }
    uint32_t loadTimerB() const { return byte(0x14, 1, 1); }
    uint32_t loadTimerA() const { return byte(0x14, 0, 1); }
    uint32_t lfoRate() const { return byte(0x18, 0, 8); }
    uint32_t lfoAmDepth() const { return byte(0x19, 0, 7); }
    uint32_t lfoPmDepth() const { return byte(0x1A, 0, 7); }
    uint32_t lfoWaveform() const { return byte(0x1B, 0, 2); }

    // Per channel
    uint32_t chOutputAny(uint32_t c) const { return byte(0x20, 6, 2, c); }
    // Output 0 is the lower bit of the pair here, the reverse of the OPN registers, where output 0
    // is bit 7.
    uint32_t chOutput0(uint32_t c) const { return byte(0x20, 6, 1, c); }
    uint32_t chOutput1(uint32_t c) const { return byte(0x20, 7, 1, c); }
    uint32_t chFeedback(uint32_t c) const { return byte(0x20, 3, 3, c); }
    uint32_t chAlgorithm(uint32_t c) const { return byte(0x20, 0, 3, c); }
    // Packs 13 bits: three of block, four of key code, six of fraction. With 0x4A in the first
    // register and 0xFC in the second, the result is 0x1280 | 0x3F = 0x12BF.
    uint32_t chBlockFreq(uint32_t c) const { return byte(0x28, 0, 7, c) << 6 | byte(0x30, 2, 6, c); }
    uint32_t chLfoPmSens(uint32_t c) const { return byte(0x38, 4, 3, c); }
    uint32_t chLfoAmSens(uint32_t c) const { return byte(0x38, 0, 2, c); }

    // Per operator
    uint32_t opDetune(uint32_t o) const { return byte(0x40, 4, 3, o); }
    uint32_t opMultiple(uint32_t o) const { return byte(0x40, 0, 4, o); }
    uint32_t opTotalLevel(uint32_t o) const { return byte(0x60, 0, 7, o); }
    uint32_t opKsr(uint32_t o) const { return byte(0x80, 6, 2, o); }
    uint32_t opAttackRate(uint32_t o) const { return byte(0x80, 0, 5, o); }
    uint32_t opLfoAmEnable(uint32_t o) const { return byte(0xA0, 7, 1, o); }
    uint32_t opDecayRate(uint32_t o) const { return byte(0xA0, 0, 5, o); }
    uint32_t opDetune2(uint32_t o) const { return byte(0xC0, 6, 2, o); }
    uint32_t opSustainRate(uint32_t o) const { return byte(0xC0, 0, 5, o); }
    uint32_t opSustainLevel(uint32_t o) const { return byte(0xE0, 4, 4, o); }
    uint32_t opReleaseRate(uint32_t o) const { return byte(0xE0, 0, 4, o); }
    // Constant zero, in line with EG_HAS_SSG being false, so that this family offers the same
    // accessors as the OPN one.
    uint32_t opSsgEgEnable(uint32_t) const { return 0; }
    uint32_t opSsgEgMode(uint32_t) const { return 0; }

    // The lower 22 bits are the fraction of a step; a counter of 0x400000 is position 1.
    uint32_t lfoPosition() const { return bitfield(lfoCounter_, 22, 8); }

private:
    uint32_t lfoCounter_ = 0;
    uint32_t noiseLfsr_ = 1;
    uint8_t noiseCounter_ = 0;
    uint8_t noiseState_ = 0;
    uint8_t noiseLfo_ = 0;
    uint8_t lfoAm_ = 0;
    std::array<uint8_t, REGISTERS> regdata_{};
    std::array<std::array<int16_t, 256>, 4> lfoWaveform_{};
    // Not part of the saved state, since an address has no meaning in another run.
    const uint16_t* waveform_;
};

// The top-octave phase step for a block/frequency value and a delta in 1/64 semitones.
uint32_t opmKeyCodeToPhaseStep(uint32_t blockFreq, int32_t delta);

enum class OPMVariant : uint8_t { YM2151 = 0 };

class YM2151 {
public:
    using FMEngine = FMEngineBase<OPMRegisters>;
    static constexpr uint32_t OUTPUTS = 2;
    using OutputData = std::array<int32_t, OUTPUTS>;

    explicit YM2151(FMInterface& intf, OPMVariant variant = OPMVariant::YM2151);

    void reset() { fm_.reset(); }
    void writeAddress(uint8_t data) { address_ = data; }
    void writeData(uint8_t data);
    // Bit 0 alone picks the port, so higher offsets mirror the first two.
    void write(uint32_t offset, uint8_t data) {
        if (offset & 1)
            writeData(data);
        else
            writeAddress(data);
    }
    uint8_t readStatus() { return fm_.status(); }
    void generate(OutputData* output, uint32_t numsamples = 1);

    void save(StateWriter& w) {
        fm_.save(w);
        w.u8(address_);
    }
    void load(StateReader& r) {
        fm_.load(r);
        address_ = r.u8();
    }
    // An 8-bit address can reach just the 256 registers that exist, so the latch needs no check of
    // its own.
    bool valid() const { return fm_.valid(); }

    FMEngine& engine() { return fm_; }

private:
    [[maybe_unused]] OPMVariant variant_;
    uint8_t address_ = 0;
    FMEngine fm_;
};

// The DAC's floating-point step: large values lose low bits.
int32_t opmDac(int32_t value);

}  // namespace vantile::opfm
