#pragma once
// The Game Boy sound unit: two square channels (the first with a sweep), the wave
// channel and the noise channel. It runs lazily: the machine tells it the time (in
// machine units, 8,388,608 per second, counted from the start of the frame) whenever
// a register is touched, the divider clocks the frame sequencer, or the frame ends;
// level changes become band-limited steps in two BlipBuffers.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "emukit/AudioAccumulator.hpp"
#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"

namespace vantile::gb {

class GBAPU {
public:
    // The longest frame the buffers take: four frames and a unit, plus the longest
    // single step that can end one (a 2 KiB general HDMA).
    static constexpr int64_t maxFrameUnits = 4 * 140448 + 1 + 16384;

    explicit GBAPU(bool isCGB);

    // The machine's divider, speed, STOP state and program counter, which some register
    // side effects read. Left unset (tests of the unit alone) they read as 0 / false.
    void attach(const uint16_t* divCounter, const bool* doubleSpeed, const bool* stopped, const uint16_t* pc = nullptr) {
        machineDiv = divCounter, machineDoubleSpeed = doubleSpeed, machineStopped = stopped, machinePC = pc;
    }

    // Registers 0x10-0x3F (index = low address byte), timed at `now` units.
    uint8_t read(int reg, int64_t now);
    void write(int reg, uint8_t value, int64_t now) {
        writeRegister(reg, value, now);
        updateAttention();
    }
    // PCM12 / PCM34 of the Color model.
    uint8_t pcm(int which, int64_t now);
    // The frame sequencer: the falling edge of divider bit 12 (13 at double speed), and
    // the rising edge, where the envelopes reload.
    void divEvent(int64_t now) {
        sequencerEvent(now);
        updateAttention();
    }
    void divSecondaryEvent(int64_t now) {
        envelopeArmEvent(now);
        updateAttention();
    }
    // Color model at double speed: the envelope steps of a frame-sequencer event come one
    // divider step (4 cycles) later.
    void delayedEnvelopeTick(int64_t now);
    bool envelopeTickPending() const { return pendingEnvelopeTick; }
    // Nonzero while the machine has to look at the unit every advance: bit 0 a timed
    // catch-up (needsCatchUp), bit 1 a delayed envelope step. Kept in one byte so the
    // common path tests it once.
    uint8_t attention = 0;
    // A sweep calculation or the hold after a square-1 trigger is running: its end has
    // to be seen within the machine cycle, so the machine catches the unit up each advance.
    bool needsCatchUp() const { return (sweepCalculateCountdown | sweepReloadTimer | channel1RestartHold) != 0; }
    void catchUp(int64_t now) {
        run(now);
        updateAttention();
    }
    // Closes the frame after `units` and moves its sound into `out`.
    void endFrame(int64_t units, AudioAccumulator& out);
    // The output stage of one side: a high-pass that takes away the DAC's constant offset
    // (`state` follows the input's slow level), then the level as a 16-bit sample.
    static int16_t outputSample(float x, float& state) {
        constexpr float keep = 0.99633664f;  // the float 0x3F7F0FEB
        const float y = x - state;
        state = x - keep * y;
        const float s = y * 0.36f * 32767.0f;
        if (s >= 32767.0f) return 32767;
        if (s <= -32768.0f) return -32768;
        if (s != s) return 0;
        return static_cast<int16_t>(s);  // toward zero
    }
    void clearBuffers();
    // The state the start-up program leaves: `superGameBoy` and `colourMode` choose the
    // model's row; `divCounter` is the divider the machine starts with.
    void powerOn(bool colourModel, bool superGameBoy = false, bool colourMode = true, uint16_t divCounter = 0);

    void save(StateWriter& w) const;
    void load(StateReader& r);

    // Per-channel output levels for tests (0-15 each), and the on/off state.
    bool channelActive(int ch) const { return active[static_cast<size_t>(ch)]; }
    uint8_t registerByte(int reg) const { return regs[static_cast<size_t>(reg - 0x10)]; }
    bool enabled() const { return power; }
    uint8_t envelopeVolume(int ch) const { return ch == 3 ? noise.volume : square[static_cast<size_t>(ch & 1)].volume; }

private:
    // An envelope step is armed (`clock`) at the rising divider edge after its period
    // ran out and taken at the next frame-sequencer event; a step that would leave 0-15
    // locks the envelope instead (`shouldLock` decided when armed).
    struct EnvelopeClock {
        bool clock = false;
        bool locked = false;
        bool shouldLock = false;
    };
    // Counts are sound cycles (2,097,152 per second). A countdown of n steps after n + 1
    // cycles (the squares and the wave), the noise prescaler's after n.
    struct Square {
        uint8_t volume = 0;
        uint8_t volumeCountdown = 0;  // envelope period counter (3 bits)
        uint8_t dutyPos = 0;
        bool sampleSuppressed = false;  // output held from the trigger to the first duty step
        int32_t timer = 0;              // to the next duty step
        int32_t sampleLength = 0;       // the 11-bit frequency the timer reloads from
        int32_t length = 0;
        bool lengthEnabled = false;
        EnvelopeClock envelope;
        int32_t delay = 0;        // start-up delay left of the last trigger
        bool didTick = false;     // a duty step since the trigger
        bool justReloaded = false;  // the last catch-up ended on a duty step
    };
    struct Wave {
        bool enable = false;  // the DAC (NR30 bit 7)
        bool pulsed = false;  // triggered since the DAC was last switched off
        uint8_t shift = 4;    // volume code as a right shift (4 mutes)
        int32_t timer = 0;
        int32_t sampleLength = 0;
        uint8_t position = 0;  // nibble 0-31
        uint8_t sample = 0;    // the wave RAM byte last fetched
        int32_t length = 0;
        bool lengthEnabled = false;
        bool justRead = false;  // a byte was fetched in the last cycle caught up
    };
    struct Noise {
        uint8_t volume = 0;
        uint8_t volumeCountdown = 0;
        EnvelopeClock envelope;
        uint16_t lfsr = 0;  // kept inverted: 0 after a trigger, the output is bit 0
        bool narrow = false;
        uint16_t counter = 0;          // 14-bit prescaler counter; its selected bit's rise steps the LFSR
        int32_t counterCountdown = 0;  // to the next prescaler step
        int64_t alignment = 0;         // sound cycles run (the low 2 bits are the prescaler's phase)
        bool countdownReloaded = false;
        bool didStepCounter = false;
        bool currentLFSRSample = false;
        int32_t length = 0;
        bool lengthEnabled = false;
        bool counterActive = false;            // the prescaler runs for the channel
        bool backgroundCounterActive = false;  // and on after its DAC went off
    };

    void run(int64_t now);
    void runCycles(int32_t cycles);
    void runNoise(int32_t cycles);
    int64_t stamp(int32_t offset) const { return std::max<int64_t>(0, time - leftover - 4 * static_cast<int64_t>(spanCycles - offset)); }
    bool dacOn(int ch) const;
    void updateSample(int ch, uint8_t value, int32_t offset);
    std::pair<int, int> mix(int ch) const;
    void refreshOutput(int ch, int32_t offset);
    void refreshAll();
    void updateSquareSample(int i, int32_t offset);
    void updateWaveSample(int32_t offset);
    void turnOff(int ch, int32_t offset = 0);
    void stepLFSR(int32_t offset);
    void writeRegister(int reg, uint8_t value, int64_t now);
    void applyWrite(int reg, uint8_t value);
    void writeSquareControl(int i, uint8_t value);
    void writeWaveControl(uint8_t value);
    void writeNoiseControl(uint8_t value);
    void prepareNoiseStart();
    void extraLengthClock(int ch, uint8_t value);
    void powerOnInit();
    void resetChannelsForPowerOff();
    void sequencerEvent(int64_t now);
    void envelopeArmEvent(int64_t now);
    void clockLength();
    void envelopeTicks();
    void tickEnvelope(int ch);
    void runSweepTimers(int64_t ticks, int32_t cycles);
    void triggerSweepCalculation();
    void sweepCalculationDone(int32_t cycles);
    void writeNR10(uint8_t value);
    void nr10WriteGlitch(uint8_t value);
    void envelopeWriteGlitch(uint8_t& volume, uint8_t& countdown, EnvelopeClock& env, uint8_t value, uint8_t old);
    bool doubleSpeed() const { return machineDoubleSpeed && *machineDoubleSpeed; }
    void updateAttention() { attention = static_cast<uint8_t>((needsCatchUp() ? 1 : 0) | (pendingEnvelopeTick ? 2 : 0)); }
    int32_t& lengthOf(int ch);
    bool& lengthEnabledOf(int ch);
    uint8_t& nrx2(int ch) { return regs[static_cast<size_t>(ch == 0 ? 0x02 : ch == 1 ? 0x07 : 0x11)]; }

    bool isCGB;
    bool power = false;
    std::array<uint8_t, 48> regs{};  // 0xFF10-0xFF3F as written (wave RAM at 0x20..0x2F)
    std::array<bool, 4> active{};
    std::array<uint8_t, 4> samples{};  // each channel's current 4-bit output, what PCM12/PCM34 show
    std::array<Square, 2> square{};
    Wave wave;
    Noise noise;
    uint8_t divDivider = 0;    // frame-sequencer steps (wraps at 256): odd after a length step
    int32_t skipDivEvent = 0;  // 1: the next event is skipped; 2: the one after does not count
    uint8_t lfDiv = 1;         // half-rate phase: a sweep tick on each change from 1 to 0
    bool pendingEnvelopeTick = false;
    // Frequency sweep of square 1. A calculation starts at a sweep clock (or a trigger),
    // waits `sweepReloadTimer` half-rate ticks, then takes `shift` more; its result is
    // checked for overflow when it completes and written at the next sweep clock.
    uint8_t sweepCountdown = 0;           // sweep clocks, counts up to 7
    int32_t sweepCalculateCountdown = 0;  // half-rate ticks to the end of the calculation
    int32_t sweepReloadTimer = 0;         // half-rate ticks before it starts counting
    int32_t sweepLengthAddend = 0;        // shifted frequency (complemented when negating)
    int32_t shadowSweepSampleLength = 0;
    int32_t channel1CompletedAddend = 0;  // addend of the last completed calculation
    bool unshiftedSweep = false;
    bool sweepInstantCalculationDone = false;
    int32_t channel1RestartHold = 0;      // sound cycles after a trigger holding shadow and addend for a sweep clock
    bool sweepFromTrigger = false;        // the calculation running (or last run) is the trigger's
    int64_t time = 0;      // machine units of the frame already run
    int64_t leftover = 0;  // units not yet making a whole sound cycle
    int32_t spanCycles = 0;  // length of the catch-up running (0 outside one): output stamps count back from its end
    std::array<int, 4> channelLeft{}, channelRight{};  // each channel's share of the mix last emitted
    int mutedChannels = 0;
    float highPassLeft = 0, highPassRight = 0;  // the output stage's states (outputSample)
    const uint16_t* machineDiv = nullptr;
    const bool* machineDoubleSpeed = nullptr;
    const bool* machineStopped = nullptr;
    const uint16_t* machinePC = nullptr;

    std::unique_ptr<BlipBuffer> left, right;
    std::vector<float> scratchLeft, scratchRight;
};

}  // namespace vantile::gb
