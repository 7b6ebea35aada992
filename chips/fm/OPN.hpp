/*
 * Turns writes to a two-bank register array into key-on events and into the per-operator values
 * the FM engine runs on, and holds the YM2612's address and DAC latches around that engine. The
 * write method stores bytes and reports key-ons, the clock method advances the LFO, and
 * cacheOperatorData gathers an operator's fields into a cache that computePhaseStep then reads.
 * Frequency writes pass through a latch kept inside the register array, so the high part must be
 * written before the low part. The YM3438 adds sample generation on top of the shared chip state.
 */
#pragma once
// The OPN register family in its two-bank form (six channels, 512 registers, LFO,
// SSG-EG, the channel-3 special frequency mode) and the YM2612 with the YM3438 output
// stage (DAC on channel 6, outputs scaled to 16-bit range).

#include "chips/fm/FMEngine.hpp"

namespace vantile::opfm {

template <bool IsOpnA>
class OPNRegistersBase {
public:
    static constexpr uint32_t OUTPUTS = 2;
    static constexpr uint32_t CHANNELS = 6;
    static constexpr uint32_t ALL_CHANNELS = 0x3F;
    static constexpr uint32_t OPERATORS = 24;
    static constexpr uint32_t DEFAULT_PRESCALE = 6;
    static constexpr uint32_t REG_MODE = 0x27;
    static constexpr uint32_t CSM_TRIGGER_MASK = 1u << 2;
    static constexpr bool EG_HAS_SSG = true;
    // Has to stay a power of two, because write wraps its index with REGISTERS - 1.
    static constexpr uint32_t REGISTERS = IsOpnA ? 0x200 : 0x100;

    OPNRegistersBase() : waveform_(tables().sine.data()) {}

    // Channels 0 to 2 are in the first bank and 3 to 5 in the second: channel 4 maps to 0x101.
    static constexpr uint32_t channelOffset(uint32_t chnum) { return (chnum % 3) + 0x100 * (chnum / 3); }
    // Each row of three operators is followed by an unused slot, hence the added division by 3:
    // operator 3 maps to 4, operator 5 to 6 and operator 14 to 0x102.
    static constexpr uint32_t operatorOffset(uint32_t opnum) {
        return (opnum % 12) + ((opnum % 12) / 3) + 0x100 * (opnum / 12);
    }
    // The middle two operators are swapped against register order. Channel 0 gets 0, 6, 3, 9;
    // channel 3 starts at operator 12 and gets 12, 18, 15, 21.
    static constexpr std::array<uint32_t, 4> operatorMap(uint32_t chnum) {
        uint32_t k = chnum < 3 ? chnum : chnum + 9;
        return {k, k + 6, k + 3, k + 9};
    }

    void reset() {
        regdata_.fill(0);
        // Both output bits start set, so a channel is routed to both sides before any write to its
        // 0xB4 register. The LFO counter is not touched here, but zeroing 0x22 disables the LFO,
        // so the next clockNoiseAndLfo clears it.
        regdata_[0xB4] = regdata_[0xB5] = regdata_[0xB6] = 0xC0;
        if constexpr (IsOpnA) regdata_[0x1B4] = regdata_[0x1B5] = regdata_[0x1B6] = 0xC0;
    }

    // Returns true just for a key-on write that names a real channel; channel and opmask are left
    // unset in the other cases, so the caller must test the result first.
    bool write(uint16_t index, uint8_t data, uint32_t& channel, uint32_t& opmask) {
        index &= REGISTERS - 1;
        uint32_t low = index & 0xFF;
        if ((low & 0xF0) == 0xA0) {
            // Each bank has three channels, so the fourth column of this block is ignored.
            if ((low & 3) == 3) return false;
            uint32_t latch = (low & 8) ? 0xB9 : 0xB8;  // shared by both banks
            // The high part goes to the latch alone, and the low part commits both. Writing 0x22
            // to 0xA4 and then 0x69 to 0xA0 gives a block/frequency of 0x2269; in the opposite
            // order, the low write would pick up the old latch.
            if (low & 4) {
                regdata_[latch] = data & 0x3F;
            } else {
                regdata_[index] = data;
                regdata_[index + 4] = regdata_[latch];
            }
            return false;
        }
        // Keeps direct writes away from 0xB8 and 0xB9, where the frequency latches live.
        if ((low & 0xF8) == 0xB8) return false;
        regdata_[index] = data;
        // The index still includes the bank, so 0x128 does not key anything. For data 0xF5 the
        // channel is 1 + 3 = 4 and the operator mask 0xF.
        if (index == 0x28) {
            if ((data & 3) == 3) return false;
            channel = (data & 3) + 3 * bitfield(data, 2);
            opmask = data >> 4;
            return true;
        }
        return false;
    }

    // Returns the phase modulation, from -7 to 7, and leaves the amplitude modulation in lfoAm_
    // for lfoAmOffset.
    int32_t clockNoiseAndLfo() {
        if (!lfoEnable()) {
            lfoCounter_ = 0;
            // With the LFO off the amplitude value rests at 63, not 0, so lfoAmOffset still
            // returns up to 126, depending on the channel's sensitivity.
            lfoAm_ = 63;
            return 0;
        }
        static constexpr uint8_t kLfoMaxCount[8] = {109, 78, 72, 68, 63, 45, 9, 6};
        uint32_t subcount = lfoCounter_ & 0xFF;
        // The low byte counts clocks within a step. At the limit, adding 0x102 advances the step
        // and restarts the low byte at 2, so rate 7 runs 2 to 6 and takes five clocks per step.
        if (subcount >= kLfoMaxCount[lfoRate()])
            lfoCounter_ = (lfoCounter_ & ~0xFFu) + 0x102;
        else
            ++lfoCounter_;
        // Six bits of the step, inverted in the first half of the cycle: the value falls from 63
        // to 0, then rises back to 63.
        uint32_t am = bitfield(lfoCounter_, 8, 6);
        if (bitfield(lfoCounter_, 14) == 0) am ^= 0x3F;
        lfoAm_ = static_cast<uint8_t>(am);
        // Bit 13 folds the three-bit value into a triangle and bit 14 negates it, giving 0 to 7, 7
        // to 0, then the same with a minus sign.
        int32_t pm = static_cast<int32_t>(bitfield(lfoCounter_, 10, 3));
        if (bitfield(lfoCounter_, 13)) pm ^= 7;
        return bitfield(lfoCounter_, 14) ? -pm : pm;
    }

    uint32_t lfoAmOffset(uint32_t choffs) const {
        uint32_t amSens = chLfoAmSens(choffs);
        // Sensitivities 0 to 3 shift right by 7, 3, 1 and 0, so the peak of 126 becomes 0, 15, 63
        // or 126.
        return (static_cast<uint32_t>(lfoAm_) << 1) >> ((1u << (amSens ^ 3)) - 1);
    }

    void cacheOperatorData(uint32_t choffs, uint32_t opoffs, OperatorCache& cache) const {
        cache.waveform = waveform_;
        uint32_t blockFreq = chBlockFreq(choffs);
        // This applies to the first bank only, as channel 6 has offset 0x102. The fourth operator,
        // at offset 14, matches none of the cases and keeps the channel's own frequency.
        if (choffs == 2 && multiFreq()) {
            // channel 3 special mode: operators 1-3 have frequencies of their own
            uint32_t op = opoffs & 0xFF;
            if (op == 2)
                blockFreq = multiBlockFreq(1);  // 0xAD/0xA9
            else if (op == 10)
                blockFreq = multiBlockFreq(2);  // 0xAE/0xAA
            else if (op == 6)
                blockFreq = multiBlockFreq(0);  // 0xAC/0xA8
        }
        cache.blockFreq = blockFreq;
        // The five-bit key code is the block, the top frequency bit, and a last bit looked up from
        // the top four frequency bits, set for 7 and for 9 to 15. A value of 0x2269 gives 16.
        uint32_t keycode = bitfield(blockFreq, 10, 4) << 1;
        keycode |= bitfield(0xFE80, static_cast<int>(bitfield(blockFreq, 7, 4)));

        uint32_t detune = opDetune(opoffs);
        int32_t adj = static_cast<int32_t>(detuneAdjustment(detune, keycode));
        // Bit 2 of the detune field is the sign.
        cache.detune = bitfield(detune, 2) ? -adj : adj;

        uint32_t multiple = opMultiple(opoffs);
        // Stored doubled so that register value 0 can mean one half: 0 becomes 1, 1 becomes 2 and
        // 15 becomes 30. computePhaseStep halves the product again.
        cache.multiple = ((multiple & 0xF) << 1) | (multiple == 0 ? 1 : 0);

        cache.phaseStep = OperatorCache::PHASE_STEP_DYNAMIC;
        // Without phase modulation the step is constant and is worked out once here. This must
        // follow the block/frequency, detune and multiple assignments, which computePhaseStep
        // reads from the cache.
        if (!lfoEnable() || chLfoPmSens(choffs) == 0) cache.phaseStep = computePhaseStep(choffs, opoffs, cache, 0);

        cache.totalLevel = opTotalLevel(opoffs) << 3;
        uint32_t sl = opSustainLevel(opoffs);
        // Level 15 is widened to 31 and so becomes 992, while 14 stays 14 and becomes 448.
        cache.egSustain = (sl | ((sl + 1) & 0x10)) << 5;

        // Key scaling shifts the key code right by 3 down to 0 places: key code 16 adds 2 at
        // setting 0 and 16 at setting 3.
        uint32_t ksrval = keycode >> (opKsr(opoffs) ^ 3);
        // A rate of 0 stays 0, so key scaling cannot set a stopped envelope moving; other rates
        // are capped at 63.
        auto rate = [ksrval](uint32_t r) -> uint8_t { return r == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(2 * r + ksrval, 63)); };
        cache.egRate[EG_DEPRESS] = 0;
        cache.egRate[EG_ATTACK] = rate(opAttackRate(opoffs));
        cache.egRate[EG_DECAY] = rate(opDecayRate(opoffs));
        cache.egRate[EG_SUSTAIN] = rate(opSustainRate(opoffs));
        // Release has four bits and is expanded to 4 * r + 2, so even a register value of 0 gives
        // a rate of at least 2.
        cache.egRate[EG_RELEASE] = static_cast<uint8_t>(std::min<uint32_t>(4 * opReleaseRate(opoffs) + 2 + ksrval, 63));
        cache.egRate[5] = 0;
        cache.egShift = 0;
    }

    uint32_t computePhaseStep(uint32_t choffs, uint32_t opoffs, const OperatorCache& cache, int32_t lfoRawPm) const {
        // The frequency number is doubled to leave one fraction bit for the LFO adjustment. For
        // 0x2269 it is 617 * 2 = 1234 with block 4; without modulation or detune, and with a
        // multiple of 1, the step is (1234 << 4) >> 2 = 4936.
        uint32_t fnum = bitfield(cache.blockFreq, 0, 11) << 1;
        uint32_t block = bitfield(cache.blockFreq, 11, 3);
        uint32_t pmSensitivity = chLfoPmSens(choffs);
        if (pmSensitivity != 0 && lfoRawPm != 0) {
            static constexpr uint8_t kLfoPmShifts[8][8] = {
                {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77}, {0x77, 0x77, 0x77, 0x77, 0x72, 0x72, 0x72, 0x72},
                {0x77, 0x77, 0x77, 0x72, 0x72, 0x72, 0x17, 0x17}, {0x77, 0x77, 0x72, 0x72, 0x17, 0x17, 0x12, 0x12},
                {0x77, 0x77, 0x72, 0x17, 0x17, 0x17, 0x12, 0x07}, {0x77, 0x77, 0x17, 0x12, 0x07, 0x07, 0x02, 0x01},
                {0x77, 0x77, 0x17, 0x12, 0x07, 0x07, 0x02, 0x01}, {0x77, 0x77, 0x17, 0x12, 0x07, 0x07, 0x02, 0x01},
            };
            uint32_t absPm = static_cast<uint32_t>(lfoRawPm < 0 ? -lfoRawPm : lfoRawPm) & 7;
            uint32_t shifts = kLfoPmShifts[pmSensitivity][absPm];
            uint32_t b = bitfield(cache.blockFreq, 4, 7);
            // Each nibble is a shift applied to the top seven frequency bits, and a shift of 7
            // contributes nothing. At sensitivity 4 and modulation 2, 0x72 turns 38 into 9 + 0,
            // and the division by 4 below leaves 2.
            int32_t adjust = static_cast<int32_t>((b >> bitfield(shifts, 0, 4)) + (b >> bitfield(shifts, 4, 4)));
            // The last three rows are equal, so sensitivity 6 doubles and 7 quadruples the result
            // of 5.
            if (pmSensitivity > 5) adjust <<= pmSensitivity - 5;
            adjust >>= 2;
            if (lfoRawPm < 0) adjust = -adjust;
            fnum = (fnum + static_cast<uint32_t>(adjust)) & 0xFFF;
        }
        // The 17-bit mask lets a negative detune wrap: -1 on a zero frequency gives 0x1FFFF.
        uint32_t step = ((static_cast<uint32_t>(cache.detune) + ((fnum << block) >> 2)) & 0x1FFFF) * cache.multiple;
        (void)opoffs;
        return step >> 1;
    }

    bool valid() const { return true; }

    void save(StateWriter& w) const {
        w.u32(lfoCounter_);
        w.u8(lfoAm_);
        w.raw(regdata_.data(), regdata_.size());
    }
    void load(StateReader& r) {
        lfoCounter_ = r.u32();
        lfoAm_ = r.u8();
        r.raw(regdata_.data(), regdata_.size());
    }

    uint32_t byte(uint32_t offset, int start, int count, uint32_t extra = 0) const {
        return bitfield(regdata_[offset + extra], start, count);
    }
    uint32_t word(uint32_t offset1, int start1, int count1, uint32_t offset2, int start2, int count2, uint32_t extra = 0) const {
        return (byte(offset1, start1, count1, extra) << count2) | byte(offset2, start2, count2, extra);
    }

    // System-wide
    uint32_t lfoEnable() const { return byte(0x22, 3, 1); }
    uint32_t lfoRate() const { return byte(0x22, 0, 3); }
    uint32_t timerAValue() const { return word(0x24, 0, 8, 0x25, 0, 2); }
    uint32_t timerBValue() const { return byte(0x26, 0, 8); }
    // CSM needs mode value 2 exactly, whereas multiFreq accepts any nonzero mode, so CSM also uses
    // the separate operator frequencies.
    uint32_t csm() const { return byte(0x27, 6, 2) == 2 ? 1 : 0; }
    uint32_t multiFreq() const { return byte(0x27, 6, 2) != 0 ? 1 : 0; }
    uint32_t resetTimerB() const { return byte(0x27, 5, 1); }
    uint32_t resetTimerA() const { return byte(0x27, 4, 1); }
    uint32_t enableTimerB() const { return byte(0x27, 3, 1); }
    uint32_t enableTimerA() const { return byte(0x27, 2, 1); }
    uint32_t loadTimerB() const { return byte(0x27, 1, 1); }
    uint32_t loadTimerA() const { return byte(0x27, 0, 1); }
    uint32_t multiBlockFreq(uint32_t num) const { return word(0xAC, 0, 6, 0xA8, 0, 8, num); }
    uint32_t noiseEnable() const { return 0; }
    uint32_t noiseState() const { return 0; }

    // Per channel
    uint32_t chBlockFreq(uint32_t c) const { return word(0xA4, 0, 6, 0xA0, 0, 8, c); }
    uint32_t chFeedback(uint32_t c) const { return byte(0xB0, 3, 3, c); }
    uint32_t chAlgorithm(uint32_t c) const { return byte(0xB0, 0, 3, c); }
    uint32_t chOutputAny(uint32_t c) const { return byte(0xB4, 6, 2, c); }
    uint32_t chOutput0(uint32_t c) const { return byte(0xB4, 7, 1, c); }
    uint32_t chOutput1(uint32_t c) const { return byte(0xB4, 6, 1, c); }
    uint32_t chLfoAmSens(uint32_t c) const { return byte(0xB4, 4, 2, c); }
    uint32_t chLfoPmSens(uint32_t c) const { return byte(0xB4, 0, 3, c); }

    // Per operator
    uint32_t opDetune(uint32_t o) const { return byte(0x30, 4, 3, o); }
    uint32_t opMultiple(uint32_t o) const { return byte(0x30, 0, 4, o); }
    uint32_t opTotalLevel(uint32_t o) const { return byte(0x40, 0, 7, o); }
    uint32_t opKsr(uint32_t o) const { return byte(0x50, 6, 2, o); }
    uint32_t opAttackRate(uint32_t o) const { return byte(0x50, 0, 5, o); }
    uint32_t opLfoAmEnable(uint32_t o) const { return byte(0x60, 7, 1, o); }
    uint32_t opDecayRate(uint32_t o) const { return byte(0x60, 0, 5, o); }
    uint32_t opSustainRate(uint32_t o) const { return byte(0x70, 0, 5, o); }
    uint32_t opSustainLevel(uint32_t o) const { return byte(0x80, 4, 4, o); }
    uint32_t opReleaseRate(uint32_t o) const { return byte(0x80, 0, 4, o); }
    uint32_t opSsgEgEnable(uint32_t o) const { return byte(0x90, 3, 1, o); }
    uint32_t opSsgEgMode(uint32_t o) const { return byte(0x90, 0, 3, o); }

private:
    uint32_t lfoCounter_ = 0;
    uint8_t lfoAm_ = 0;
    // The frequency latches are stored in here too, so saving the array also preserves a
    // half-finished frequency write.
    std::array<uint8_t, REGISTERS> regdata_{};
    const uint16_t* waveform_;
};

using OPNARegisters = OPNRegistersBase<true>;

class YM2612 {
public:
    using FMEngine = FMEngineBase<OPNARegisters>;
    static constexpr uint32_t OUTPUTS = 2;
    using OutputData = std::array<int32_t, OUTPUTS>;

    explicit YM2612(FMInterface& intf) : fm_(intf) {}

    void reset() { fm_.reset(); }
    uint8_t read(uint32_t offset);
    void write(uint32_t offset, uint8_t data);

    FMEngine& engine() { return fm_; }

    // For C++ hosts that keep the chip in their own states (the flat functions have no
    // save or load for this chip): the engine, then the address, DAC data and enable.
    void save(StateWriter& w) {
        fm_.save(w);
        w.u16(address_);
        w.u16(dacData_);
        w.u8(dacEnable_);
    }
    void load(StateReader& r) {
        fm_.load(r);
        address_ = r.u16();
        dacData_ = r.u16();
        dacEnable_ = r.u8();
    }
    // Both latches hold nine bits, so a loaded value above 0x1FF could not have come from the
    // write ports.
    bool valid() const { return fm_.valid() && address_ <= 0x1FF && dacData_ <= 0x1FF; }

    uint16_t dacData() const { return dacData_; }
    bool dacEnabled() const { return dacEnable_ != 0; }

protected:
    uint16_t address_ = 0;
    // Raw nine-bit two's complement; YM3438::generate sign-extends it when mixing.
    uint16_t dacData_ = 0;
    uint8_t dacEnable_ = 0;
    FMEngine fm_;
};

// The CMOS output stage: the DAC mixed in, the sum scaled to 16-bit range.
class YM3438 : public YM2612 {
public:
    explicit YM3438(FMInterface& intf) : YM2612(intf) {}
    void generate(OutputData* output, uint32_t numsamples = 1);
};

}  // namespace vantile::opfm
