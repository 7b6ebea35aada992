/*
 * Turns register writes into samples in two stages. Writes only change registers and key bits and
 * mark channels as modified; the next clock then runs a prepare pass, which refreshes each
 * operator's cached values and acts on key changes, before envelopes and phases advance. Output
 * reads that state and adds each active channel into the caller's buffer. Channels and operators
 * share the engine's one register object by reference. Mode writes, timers and interrupts travel
 * through the host interface, which calls back into the engine, so a host can decide when they
 * happen.
 */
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

enum class AccessClass : uint32_t { io = 0, adpcmA = 1, adpcmB = 2 };

// A face of the engine without template parameters, so the host interface can call back without
// knowing the register family.
class EngineCallbacks {
public:
    virtual ~EngineCallbacks() = default;
    virtual void engineTimerExpired(uint32_t timer) = 0;
    virtual void engineCheckInterrupts() = 0;
    virtual void engineModeWrite(uint8_t data) = 0;
};

// What an engine needs of its host: timers, the interrupt line, busy time and sample
// memory. The base answers with nothing (no timers, no IRQ, reads of 0).
class FMInterface {
public:
    virtual ~FMInterface() = default;
    // Acts at once by default; an override can delay the call to keep it in step with other work.
    // engine_ is used unchecked, so attach must have run.
    virtual void syncModeWrite(uint8_t data) { engine_->engineModeWrite(data); }
    virtual void syncCheckInterrupts() { engine_->engineCheckInterrupts(); }
    // A negative duration means stop: updateTimer passes -1 when a timer is disabled.
    virtual void setTimer(uint32_t timer, int32_t durationInClocks) {}
    virtual void setBusyEnd(uint32_t clocks) {}
    virtual bool isBusy() { return false; }
    virtual void updateIrq(bool asserted) {}
    virtual uint8_t externalRead(AccessClass type, uint32_t address) { return 0; }
    virtual void externalWrite(AccessClass type, uint32_t address, uint8_t data) {}

    // Keeps a plain pointer without owning it, and a second call replaces the first engine.
    void attach(EngineCallbacks* engine) { engine_ = engine; }
    EngineCallbacks* engine() const { return engine_; }

protected:
    EngineCallbacks* engine_ = nullptr;
};

// ---------------------------------------------------------------------------
// Shared tables and helpers

inline constexpr uint32_t bitfield(uint32_t value, int start, int length = 1) {
    // The length must stay below 32, since a shift by the full width is undefined. For example,
    // bitfield(0x2C0, 6, 4) is 11.
    return (value >> start) & ((1u << length) - 1);
}
inline constexpr int32_t clamp(int32_t value, int32_t minval, int32_t maxval) {
    return value < minval ? minval : (value > maxval ? maxval : value);
}

struct FMTables {
    std::array<uint16_t, 256> sinAttenuation{};  // quarter wave, 4.8 attenuation
    std::array<uint16_t, 256> power{};            // attenuation to volume
    std::array<uint32_t, 64> increments{};        // envelope steps, 4 bits per index
    std::array<uint8_t, 32 * 4> detune{};
    std::array<uint16_t, 1024> sine{};            // full wave with sign in bit 15
};
// Built during static initialisation; nothing generates sound before main.
extern const FMTables fmTables;
inline const FMTables& tables() { return fmTables; }

inline uint32_t attenuationToVolume(uint32_t input) {
    // Attenuation is logarithmic: the low 8 bits pick a fraction and each further 256 halves the
    // volume. Input 0 gives 8168 and input 256 gives 4084.
    return tables().power[input & 0xFF] >> (input >> 8);
}
inline uint32_t attenuationIncrement(uint32_t rate, uint32_t index) {
    // The index runs from 0 to 7, one 4-bit step each, which fills the 32-bit word.
    return bitfield(tables().increments[rate], static_cast<int>(4 * index), 4);
}
inline uint32_t detuneAdjustment(uint32_t detune, uint32_t keycode) {
    // Only the magnitude is looked up; bit 2 of the detune value is masked off here and the
    // register family applies it as the sign.
    return tables().detune[keycode * 4 + (detune & 3)];
}

// Out of a maximum of 0x3FF. Above this an operator outputs 0, and from here on a released
// operator no longer keeps its channel active.
inline constexpr uint32_t EG_QUIET = 0x380;

enum EnvelopeState : uint32_t {
    EG_DEPRESS = 0,  // never entered by these chips
    EG_ATTACK = 1,
    EG_DECAY = 2,
    EG_SUSTAIN = 3,
    EG_RELEASE = 4,
    EG_STATES = 6
};

struct OperatorCache {
    // Marks a step that must be recomputed on each clock because the LFO moves the pitch. A real
    // step that happens to be 1 is merely recomputed too.
    static constexpr uint32_t PHASE_STEP_DYNAMIC = 1;
    const uint16_t* waveform = nullptr;
    uint32_t phaseStep = 0;
    uint32_t totalLevel = 0;
    uint32_t blockFreq = 0;
    int32_t detune = 0;
    uint32_t multiple = 0;
    uint32_t egSustain = 0;
    // Indexed by EnvelopeState, which is why a loaded state must be checked before it is used.
    uint8_t egRate[EG_STATES] = {};
    uint8_t egShift = 0;
};

template <class RegisterType> class FMEngineBase;

// ---------------------------------------------------------------------------
// Operator

template <class RegisterType>
class FMOperator {
public:
    FMOperator(FMEngineBase<RegisterType>& owner, uint32_t opoffs) : opoffs_(opoffs), regs_(owner.regs()) {}

    // Release at full attenuation makes the next prepare report the operator as inactive. The
    // cache is left stale and is refilled by that same prepare.
    void reset() {
        phase_ = 0;
        envAttenuation_ = 0x3FF;
        envState_ = EG_RELEASE;
        ssgInverted_ = 0;
        keyState_ = 0;
        keyonLive_ = 0;
    }

    uint32_t opoffs() const { return opoffs_; }
    void setChoffs(uint32_t choffs) { choffs_ = choffs; }

    bool prepare() {
        // Must come before the key edge below, because startAttack reads the attack rate from the
        // cache.
        regs_.cacheOperatorData(choffs_, opoffs_, cache_);
        // Each bit of keyonLive_ is one key source: 0 for register writes, 2 for CSM. The key
        // counts as down while either is set, and only a change starts an attack or a release.
        uint32_t keystate = keyonLive_ != 0 ? 1 : 0;
        if (keyState_ != keystate) {
            keyState_ = static_cast<uint8_t>(keystate);
            if (keystate)
                startAttack();
            else
                startRelease();
        }
        keyonLive_ &= ~(1u << 2);  // a CSM key-on lasts until the next prepare
        // An attack also begins near full attenuation, so quietness alone is not enough: the
        // operator has to be in release as well.
        return !(envState_ == EG_RELEASE && envAttenuation_ >= EG_QUIET);
    }

    void clock(uint32_t envCounter, int32_t lfoRawPm) {
        if constexpr (RegisterType::EG_HAS_SSG) {
            if (regs_.opSsgEgEnable(opoffs_))
                clockSsgEgState();
            else
                ssgInverted_ = 0;
        }
        // The engine skips counter values ending in binary 11, so the low two bits cycle through
        // 0, 1, 2 and the envelope moves on one clock in three.
        if (bitfield(envCounter, 0, 2) == 0) clockEnvelope(envCounter >> 2);
        uint32_t step = cache_.phaseStep;
        if (step == OperatorCache::PHASE_STEP_DYNAMIC)
            step = regs_.computePhaseStep(choffs_, opoffs_, cache_, lfoRawPm);
        // Wraps freely at 32 bits. The low 10 bits are a fraction, and the waveform lookup uses
        // the 10 bits above them.
        phase_ += step;
    }

    uint32_t phase() const { return phase_ >> 10; }

    int32_t computeVolume(uint32_t phase, uint32_t amOffset) const {
        if (envAttenuation_ > EG_QUIET) return 0;
        uint32_t sinAttenuation = cache_.waveform[phase & 0x3FF];
        // Envelope units are four times coarser than the sine table's, hence the shift: 64
        // envelope steps become 256, which is one halving of the volume.
        uint32_t envAttenuation = envelopeAttenuation(amOffset) << 2;
        int32_t result = static_cast<int32_t>(attenuationToVolume((sinAttenuation & 0x7FFF) + envAttenuation));
        return bitfield(sinAttenuation, 15) ? -result : result;
    }

    // The OPM noise replaces operator 4 with a level taken straight from its envelope.
    int32_t computeNoiseVolume(uint32_t noiseState, uint32_t amOffset) const {
        // Inverting the ten bits turns attenuation into a linear level: 0 gives 2046 and 0x3FF
        // gives 0.
        int32_t result = static_cast<int32_t>((envelopeAttenuation(amOffset) ^ 0x3FF) << 1);
        return noiseState ? -result : result;
    }

    void keyonoff(uint32_t on, uint32_t type) {
        // Replaces just the bit of this source. Nothing starts here; the edge is found in prepare,
        // so an on and an off between two prepares cancel out.
        keyonLive_ = (keyonLive_ & ~(1u << type)) | (bitfield(on, 0) << type);
    }

    // Load checks: the envelope state indexes the cached rates.
    bool valid() const { return envState_ >= EG_ATTACK && envState_ <= EG_RELEASE && envAttenuation_ <= 0x3FF; }

    // The cache is not written, because the engine marks all channels modified on load and the
    // next prepare rebuilds it.
    void save(StateWriter& w) const {
        w.u32(phase_);
        w.u16(envAttenuation_);
        w.u8(envState_);
        w.u8(ssgInverted_);
        w.u8(keyState_);
        w.u8(keyonLive_);
    }
    void load(StateReader& r) {
        phase_ = r.u32();
        envAttenuation_ = r.u16();
        envState_ = r.u8();
        ssgInverted_ = r.u8();
        keyState_ = r.u8();
        keyonLive_ = r.u8();
    }

    // Inspection for tests.
    uint32_t envAttenuation() const { return envAttenuation_; }
    uint32_t envState() const { return envState_; }
    const OperatorCache& cache() const { return cache_; }

private:
    uint32_t envelopeAttenuation(uint32_t amOffset) const {
        uint32_t result = envAttenuation_ >> cache_.egShift;
        // Mirrors the level around 0x100, so 0x080 becomes 0x180. This precedes tremolo and total
        // level, which must not be mirrored.
        if (ssgInverted_) result = (0x200 - result) & 0x3FF;
        if (regs_.opLfoAmEnable(opoffs_)) result += amOffset;
        result += cache_.totalLevel;
        return std::min<uint32_t>(result, 0x3FF);
    }

    void startAttack() {
        // A key-on during an attack leaves the phase and the level running.
        if (envState_ == EG_ATTACK) return;
        envState_ = EG_ATTACK;
        if constexpr (RegisterType::EG_HAS_SSG)
            ssgInverted_ = (regs_.opSsgEgEnable(opoffs_) && bitfield(regs_.opSsgEgMode(opoffs_), 2)) ? 1 : 0;
        phase_ = 0;
        // The two fastest rates finish here, since clockEnvelope makes no attack step for them.
        if (cache_.egRate[EG_ATTACK] >= 62) envAttenuation_ = 0;
    }

    void startRelease() {
        if (envState_ >= EG_RELEASE) return;
        envState_ = EG_RELEASE;
        if constexpr (RegisterType::EG_HAS_SSG) {
            if (ssgInverted_) {
                // Folds the mirrored level into the stored one as the flag is cleared, so with no
                // egShift the audible level does not jump: a stored 0x080 heard as 0x180 becomes
                // 0x180.
                envAttenuation_ = static_cast<uint16_t>((0x200 - envAttenuation_) & 0x3FF);
                ssgInverted_ = 0;
            }
        }
    }

    // Runs on each clock but acts only once the level has reached 0x200, the point where
    // clockEnvelope stops raising it in this mode.
    void clockSsgEgState() {
        if (envAttenuation_ < 0x200) return;
        uint32_t mode = regs_.opSsgEgMode(opoffs_);
        if (bitfield(mode, 0)) {
            // hold modes
            ssgInverted_ = static_cast<uint8_t>(bitfield(mode, 2) ^ bitfield(mode, 1));
            // An inverted 0x200 reads back as 0, full volume, so the hold is either fully loud or
            // fully quiet. A running attack is left to finish.
            if (envState_ != EG_ATTACK) envAttenuation_ = ssgInverted_ ? 0x200 : 0x3FF;
        } else {
            // repeat modes
            if (bitfield(mode, 1)) ssgInverted_ ^= 1;
            // Starts the next cycle without a new key-on. Bit 1 of the mode makes alternate cycles
            // run mirrored; without it the phase restarts instead.
            if (envState_ == EG_DECAY || envState_ == EG_SUSTAIN) {
                envState_ = EG_ATTACK;
                if (cache_.egRate[EG_ATTACK] >= 62) envAttenuation_ = 0;
            }
            if (bitfield(mode, 1) == 0) phase_ = 0;
        }
        if (envState_ == EG_RELEASE) envAttenuation_ = 0x3FF;
    }

    void clockEnvelope(uint32_t envCounter) {
        // Both transitions can happen in one tick, and they come before the rate is picked: at
        // attenuation 0 with a sustain level of 0, attack passes straight to sustain.
        if (envState_ == EG_ATTACK && envAttenuation_ == 0) envState_ = EG_DECAY;
        if (envState_ == EG_DECAY && envAttenuation_ >= cache_.egSustain) envState_ = EG_SUSTAIN;

        uint32_t rate = cache_.egRate[envState_];
        uint32_t rateShift = rate >> 2;
        // The shift sets the pace, since the envelope moves only when the low 11 bits come out
        // zero. Rate 4 shifts by 1 and acts every 1024 ticks; rate 40 shifts by 10 and acts every
        // second tick; from rate 44 it acts on each tick.
        envCounter <<= rateShift;
        if (bitfield(envCounter, 0, 11) != 0) return;
        // Above a shift of 11 the counter's own lowest bit sits at rateShift, so the step index is
        // read from there and still walks through all eight entries.
        uint32_t relevantBit = (rateShift <= 11) ? 11 : rateShift;
        uint32_t increment = attenuationIncrement(rate, bitfield(envCounter, static_cast<int>(relevantBit), 3));

        if (envState_ == EG_ATTACK) {
            // exponential approach to 0; rates 62 and 63 act at key-on instead
            if (rate < 62) {
                int32_t att = envAttenuation_;
                // Here ~att is -(att + 1), so a step is larger the quieter the level: 1023 with
                // increment 1 drops by 64 to 959. The arithmetic shift rounds down, so even 1
                // moves to 0 and the attack completes.
                att += (~att * static_cast<int32_t>(increment)) >> 4;
                envAttenuation_ = static_cast<uint16_t>(att);
            }
        } else {
            if (RegisterType::EG_HAS_SSG && regs_.opSsgEgEnable(opoffs_)) {
                // Four times as fast as the normal slope, and frozen from 0x200 on so that
                // clockSsgEgState decides what follows.
                if (envAttenuation_ < 0x200) envAttenuation_ = static_cast<uint16_t>(envAttenuation_ + 4 * increment);
            } else {
                envAttenuation_ = static_cast<uint16_t>(envAttenuation_ + increment);
            }
            if (envAttenuation_ >= 0x400) envAttenuation_ = 0x3FF;
        }
    }

    uint32_t choffs_ = 0;
    uint32_t opoffs_;
    uint32_t phase_ = 0;
    // Zero is loudest and 0x3FF quietest; values stay within ten bits.
    uint16_t envAttenuation_ = 0x3FF;
    uint8_t envState_ = EG_RELEASE;
    uint8_t ssgInverted_ = 0;
    uint8_t keyState_ = 0;
    uint8_t keyonLive_ = 0;
    OperatorCache cache_;
    RegisterType& regs_;
};

// ---------------------------------------------------------------------------
// Channel

template <class RegisterType>
class FMChannel {
public:
    using OutputData = std::array<int32_t, RegisterType::OUTPUTS>;

    FMChannel(FMEngineBase<RegisterType>& owner, uint32_t choffs) : choffs_(choffs), regs_(owner.regs()) {}

    void reset() { feedback_[0] = feedback_[1] = feedbackIn_ = 0; }
    uint32_t choffs() const { return choffs_; }

    // Also tells the operator which channel's registers to use. Empty slots are tolerated
    // elsewhere, but output4Op needs all four filled.
    void assign(uint32_t index, FMOperator<RegisterType>* op) {
        op_[index] = op;
        if (op) op->setChoffs(choffs_);
    }

    bool prepare() {
        bool active = false;
        // There is no early exit: each operator's prepare also refreshes its cache and handles its
        // key edge, so none may be skipped.
        for (auto* op : op_)
            if (op && op->prepare()) active = true;
        return active;
    }

    void clock(uint32_t envCounter, int32_t lfoRawPm) {
        // Moves the last output of operator 1 into a two-entry history. Feedback uses the sum of
        // both entries, so the sample now being computed never feeds itself.
        feedback_[0] = feedback_[1];
        feedback_[1] = feedbackIn_;
        for (auto* op : op_)
            if (op) op->clock(envCounter, lfoRawPm);
    }

    void keyonoff(uint32_t states, uint32_t type) {
        for (uint32_t i = 0; i < 4; ++i)
            if (op_[i]) op_[i]->keyonoff(bitfield(states, static_cast<int>(i)), type);
    }

    void output4Op(OutputData& output, uint32_t rshift, int32_t clipmax) {
        // Bit 0 selects the modulator of operator 2, bits 1-3 that of operator 3 and bits 4-6 that
        // of operator 4, each as an index into opout. Bits 7-9 add operators 1 to 3 to the output.
        // 0x035 gives indexes 1, 2 and 3, a single chain; 0x380 gives no modulation and sums all
        // four.
        static constexpr uint16_t kAlgorithmOps[8] = {0x035, 0x03A, 0x064, 0x071, 0x131, 0x313, 0x301, 0x380};

        uint32_t amOffset = regs_.lfoAmOffset(choffs_);
        int32_t opmod = 0;
        uint32_t feedback = regs_.chFeedback(choffs_);
        // Feedback 1 shifts by 9 and feedback 7 by 3, so each level doubles the depth; 0 has to be
        // handled apart because it means none at all.
        if (feedback != 0) opmod = (feedback_[0] + feedback_[1]) >> (10 - feedback);

        int32_t opout[8];
        opout[0] = 0;
        opout[1] = op_[0]->computeVolume(op_[0]->phase() + static_cast<uint32_t>(opmod), amOffset);
        // Stored before the output test below, so feedback keeps evolving while a channel is
        // routed nowhere.
        feedbackIn_ = static_cast<int16_t>(opout[1]);

        if (!regs_.chOutputAny(choffs_)) return;

        uint32_t algorithmOps = kAlgorithmOps[regs_.chAlgorithm(choffs_)];
        // Halving the modulator sets the depth: the peak of 8168 becomes 4084, almost four turns
        // of the 1024-step wave.
        opout[2] = op_[1]->computeVolume(op_[1]->phase() + static_cast<uint32_t>(opout[bitfield(algorithmOps, 0, 1)] >> 1), amOffset);
        // Slots 5 to 7 hold sums of two operators for the algorithms that mix modulators. Slot 4
        // is never filled, so no algorithm word may select it.
        opout[5] = opout[1] + opout[2];
        opout[3] = op_[2]->computeVolume(op_[2]->phase() + static_cast<uint32_t>(opout[bitfield(algorithmOps, 1, 3)] >> 1), amOffset);
        opout[6] = opout[1] + opout[3];
        opout[7] = opout[2] + opout[3];

        int32_t result;
        if (regs_.noiseEnable() && choffs_ == 7)
            result = op_[3]->computeNoiseVolume(regs_.noiseState(), amOffset);
        else
            result = op_[3]->computeVolume(op_[3]->phase() + static_cast<uint32_t>(opout[bitfield(algorithmOps, 4, 3)] >> 1), amOffset);
        result >>= rshift;

        int32_t clipmin = -clipmax - 1;
        // Clamps after each addition, not once at the end, so the order of the carriers matters
        // when the sum overflows.
        for (int index = 0; index < 3; ++index)
            if (bitfield(algorithmOps, 7 + index, 1))
                result = clamp(result + (opout[index + 1] >> rshift), clipmin, clipmax);

        // Adds to what is there, which is how channels mix; the caller has to zero the buffer
        // first.
        if (regs_.chOutput0(choffs_)) output[0] += result;
        if (regs_.chOutput1(choffs_)) output[1] += result;
    }

    void save(StateWriter& w) const {
        w.i16(feedback_[0]);
        w.i16(feedback_[1]);
        w.i16(feedbackIn_);
    }
    void load(StateReader& r) {
        feedback_[0] = r.i16();
        feedback_[1] = r.i16();
        feedbackIn_ = r.i16();
    }

private:
    uint32_t choffs_;
    int16_t feedback_[2] = {0, 0};
    int16_t feedbackIn_ = 0;
    FMOperator<RegisterType>* op_[4] = {nullptr, nullptr, nullptr, nullptr};
    RegisterType& regs_;
};

// ---------------------------------------------------------------------------
// Engine

template <class RegisterType>
class FMEngineBase : public EngineCallbacks {
public:
    static constexpr uint32_t CHANNELS = RegisterType::CHANNELS;
    static constexpr uint32_t ALL_CHANNELS = RegisterType::ALL_CHANNELS;
    static constexpr uint32_t OPERATORS = RegisterType::OPERATORS;
    static constexpr uint8_t STATUS_TIMERA = 0x01;
    static constexpr uint8_t STATUS_TIMERB = 0x02;
    static constexpr uint8_t STATUS_BUSY = 0x80;
    using OutputData = std::array<int32_t, RegisterType::OUTPUTS>;

    explicit FMEngineBase(FMInterface& intf) : intf_(intf) {
        intf_.attach(this);
        for (uint32_t c = 0; c < CHANNELS; ++c)
            channel_[c] = std::make_unique<FMChannel<RegisterType>>(*this, RegisterType::channelOffset(c));
        for (uint32_t o = 0; o < OPERATORS; ++o)
            operator_[o] = std::make_unique<FMOperator<RegisterType>>(*this, RegisterType::operatorOffset(o));
        for (uint32_t c = 0; c < CHANNELS; ++c) {
            auto map = RegisterType::operatorMap(c);
            for (uint32_t i = 0; i < 4; ++i) channel_[c]->assign(i, operator_[map[i]].get());
        }
    }
    // Channels and operators refer to this object's regs_, and the host holds its address, so a
    // copy would point back into the original.
    FMEngineBase(const FMEngineBase&) = delete;
    FMEngineBase& operator=(const FMEngineBase&) = delete;

    RegisterType& regs() { return regs_; }
    const RegisterType& regs() const { return regs_; }
    FMInterface& intf() { return intf_; }

    void reset() {
        // Clears the status first so that a raised interrupt is dropped; the zero mode byte sent
        // after the register reset then goes by the same path as a normal mode write.
        setResetStatus(0, 0xFF);
        regs_.reset();
        intf_.syncModeWrite(0);
        for (auto& chan : channel_) chan->reset();
        for (auto& op : operator_) op->reset();
    }

    uint32_t clock(uint32_t chanmask) {
        ++totalClocks_;
        // Besides following writes, prepare runs after 4096 unmodified clocks at the latest, so
        // channels that have faded out leave activeChannels_ with no further write.
        if (modifiedChannels_ != 0 || prepareCount_++ >= 4096) {
            activeChannels_ = 0;
            for (uint32_t c = 0; c < CHANNELS; ++c)
                if (bitfield(chanmask, static_cast<int>(c)) && channel_[c]->prepare()) activeChannels_ |= 1u << c;
            modifiedChannels_ = 0;
            prepareCount_ = 0;
        }
        envCounter_ += 1;
        // Steps over values ending in 3: the counter runs 1, 2, 4, 5, 6, 8.
        if (bitfield(envCounter_, 0, 2) == 3) envCounter_ += 1;

        // Advanced once before the channels, so they all see the same LFO value for this sample.
        int32_t lfoRawPm = regs_.clockNoiseAndLfo();
        for (uint32_t c = 0; c < CHANNELS; ++c)
            if (bitfield(chanmask, static_cast<int>(c))) channel_[c]->clock(envCounter_, lfoRawPm);
        return envCounter_;
    }

    void output(OutputData& output, uint32_t rshift, int32_t clipmax, uint32_t chanmask) {
        // Inactive channels are left out of the mix only; clock still advances them.
        chanmask &= activeChannels_;
        for (uint32_t c = 0; c < CHANNELS; ++c)
            if (bitfield(chanmask, static_cast<int>(c))) channel_[c]->output4Op(output, rshift, clipmax);
    }

    void write(uint16_t regnum, uint8_t data) {
        if (regnum == RegisterType::REG_MODE) {
            intf_.syncModeWrite(data);
            return;
        }
        // A register may affect more than one channel, so the whole set is marked rather than
        // working out which one.
        modifiedChannels_ = ALL_CHANNELS;
        uint32_t keyonChannel = 0, keyonOpmask = 0;
        if (regs_.write(regnum, data, keyonChannel, keyonOpmask) && keyonChannel < CHANNELS)
            channel_[keyonChannel]->keyonoff(keyonOpmask, 0);
    }

    uint8_t status() const { return status_; }
    uint32_t clockPrescale() const { return clockPrescale_; }
    void setClockPrescale(uint32_t prescale) { clockPrescale_ = static_cast<uint8_t>(prescale); }
    bool irqState() const { return irqState_ != 0; }

    uint8_t setResetStatus(uint8_t set, uint8_t reset) {
        // Reset is applied after set and wins when both name a bit. The busy bit is masked out
        // too, so it is never held here.
        status_ = static_cast<uint8_t>((status_ | set) & ~(reset | STATUS_BUSY));
        intf_.syncCheckInterrupts();
        return status_;
    }

    void engineTimerExpired(uint32_t tnum) override {
        if (tnum == 0 && regs_.enableTimerA())
            setResetStatus(STATUS_TIMERA, 0);
        else if (tnum == 1 && regs_.enableTimerB())
            setResetStatus(STATUS_TIMERB, 0);
        if (tnum == 0 && regs_.csm()) {
            for (uint32_t c = 0; c < CHANNELS; ++c)
                if (bitfield(RegisterType::CSM_TRIGGER_MASK, static_cast<int>(c))) {
                    // Uses its own key source, so a note held through register writes is not
                    // released when this one ends.
                    channel_[c]->keyonoff(0xF, 2);
                    modifiedChannels_ |= 1u << c;
                }
        }
        // updateTimer ignores a timer that is marked as running, so the mark must go first. The
        // new period then uses the current register values.
        timerRunning_[tnum] = 0;
        updateTimer(tnum, 1, 0);
    }

    void engineCheckInterrupts() override {
        uint8_t oldState = irqState_;
        irqState_ = (status_ & irqMask_) != 0 ? 1 : 0;
        // Reports changes only, so the host sees one call per edge of the line.
        if (oldState != irqState_) intf_.updateIrq(irqState_ != 0);
    }

    void engineModeWrite(uint8_t data) override {
        modifiedChannels_ = ALL_CHANNELS;
        uint32_t dummy1 = 0, dummy2 = 0;
        regs_.write(RegisterType::REG_MODE, data, dummy1, dummy2);
        uint8_t resetMask = 0;
        if (regs_.resetTimerB()) resetMask |= STATUS_TIMERB;
        if (regs_.resetTimerA()) resetMask |= STATUS_TIMERA;
        setResetStatus(0, resetMask);
        // Timer B counts in units of 16 clocks from a free-running divider. Loaded 5 clocks into a
        // unit, its first period is 5 clocks shorter; reloads on expiry pass 0.
        updateTimer(1, regs_.loadTimerB(), -static_cast<int32_t>(totalClocks_ & 15));
        updateTimer(0, regs_.loadTimerA(), 0);
    }

    // Load checks beyond the size: the fields that index tables or scale time.
    bool valid() const {
        if (clockPrescale_ != RegisterType::DEFAULT_PRESCALE) return false;
        for (auto& op : operator_)
            if (!op->valid()) return false;
        return regs_.valid();
    }

    // Saving marks every channel for a fresh prepare, as loading does: the prepare
    // countdown is not in the state, so the saved chip and one loaded from its bytes
    // clock on alike.
    void save(StateWriter& w) {
        w.u32(envCounter_);
        w.u8(status_);
        w.u8(clockPrescale_);
        w.u8(irqMask_);
        w.u8(irqState_);
        w.u8(timerRunning_[0]);
        w.u8(timerRunning_[1]);
        w.u8(totalClocks_);
        regs_.save(w);
        for (auto& chan : channel_) chan->save(w);
        for (auto& op : operator_) op->save(w);
        modifiedChannels_ = ALL_CHANNELS;
    }
    // Calls no host method: running marks and the interrupt state are restored as stored, while
    // the host's own timers and line are not touched.
    void load(StateReader& r) {
        envCounter_ = r.u32();
        status_ = r.u8();
        clockPrescale_ = r.u8();
        irqMask_ = r.u8();
        irqState_ = r.u8();
        timerRunning_[0] = r.u8();
        timerRunning_[1] = r.u8();
        totalClocks_ = r.u8();
        regs_.load(r);
        for (auto& chan : channel_) chan->load(r);
        for (auto& op : operator_) op->load(r);
        modifiedChannels_ = ALL_CHANNELS;
    }

    // Inspection for tests.
    FMOperator<RegisterType>& debugOperator(uint32_t index) { return *operator_[index]; }
    uint32_t activeChannels() const { return activeChannels_; }

private:
    void updateTimer(uint32_t tnum, uint32_t enable, int32_t deltaClocks) {
        if (!enable) {
            intf_.setTimer(tnum, -1);
            timerRunning_[tnum] = 0;
        } else if (!timerRunning_[tnum]) {
            // Registers count upward to overflow, so larger values mean shorter periods: 1023
            // gives one unit for timer A, and 255 gives 16 for timer B. With at most 15 taken off,
            // timer B still keeps at least 1.
            int32_t period = (tnum == 0) ? static_cast<int32_t>(1024 - regs_.timerAValue())
                                         : static_cast<int32_t>(16 * (256 - regs_.timerBValue()));
            period += deltaClocks;
            intf_.setTimer(tnum, period * static_cast<int32_t>(OPERATORS) * clockPrescale_);
            timerRunning_[tnum] = 1;
        }
    }

    uint32_t envCounter_ = 0;
    uint8_t status_ = 0;
    uint8_t clockPrescale_ = RegisterType::DEFAULT_PRESCALE;
    uint8_t irqMask_ = STATUS_TIMERA | STATUS_TIMERB;
    uint8_t irqState_ = 0;
    uint8_t timerRunning_[2] = {0, 0};
    // Only the low four bits are used, so wrapping at 256 does no harm.
    uint8_t totalClocks_ = 0;
    uint32_t activeChannels_ = ALL_CHANNELS;
    uint32_t modifiedChannels_ = ALL_CHANNELS;
    uint32_t prepareCount_ = 0;
    FMInterface& intf_;
    RegisterType regs_;
    // The channels hold plain pointers to the operators that the next array owns.
    std::array<std::unique_ptr<FMChannel<RegisterType>>, CHANNELS> channel_;
    std::array<std::unique_ptr<FMOperator<RegisterType>>, OPERATORS> operator_;
};

}  // namespace vantile::opfm
