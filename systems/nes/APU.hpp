#pragma once
// The 2A03's sound generator: two pulse channels with envelopes and sweeps, the
// triangle with its linear counter, noise, the delta-modulation channel (whose bytes
// the CPU's DMA fetches), the frame counter with its interrupt, and the non-linear
// mixer. The machine steps it once per CPU cycle inside the bus access; output level
// changes become band-limited steps, filtered and handed out at 48 kHz per frame.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "emukit/AudioAccumulator.hpp"
#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/nes/NESRegion.hpp"

namespace vantile::nes {

// What the audio unit needs of the machine: the sample fetch goes through the CPU's
// DMA, which reads the byte later and hands it back with APU::dmcFill.
class APUHost {
public:
    virtual void requestDMCFetch(int64_t firstCycle) = 0;
    // A request the channel drops again after one halt cycle (no fetch), and never makes
    // if the CPU is writing at `firstCycle`.
    virtual void requestAbortedDMCFetch(int64_t /*firstCycle*/) {}

protected:
    ~APUHost() = default;
};

class APU {
public:
    struct Pulse {
        int duty = 0;
        bool halt = false;
        bool constant = false;
        int volume = 0;
        bool envelopeStart = false;
        int envelopeDivider = 0;
        int envelopeDecay = 0;
        bool sweepEnabled = false;
        int sweepPeriod = 0;
        bool sweepNegate = false;
        int sweepShift = 0;
        bool sweepReload = false;
        int sweepDivider = 0;
        int timer = 0;
        int counter = 0;
        int step = 0;
        int length = 0;
        bool enabled = false;
        bool onesComplement = false;

        int targetPeriod() const;
        int output() const;
    };

    static constexpr int sampleRate = 48000;
    // The longest audio frame the band-limited buffer holds; longer frames are cut here.
    static constexpr int64_t maxFrameClocks = 40000;

    APU(NESRegion region, double cpuClock);
    APU(const APU&) = delete;
    APU& operator=(const APU&) = delete;

    void powerOn();
    // The console's reset line, asserted before the CPU's reset sequence starts at
    // `cycle` + 1: every channel is disabled ($4015 = 0), the frame interrupt is
    // cleared and the last value written to $4017 is written again (as if at `cycle`
    // - 2), as power-on writes 0.
    void reset(int64_t cycle);
    void write(int address, uint8_t value, int64_t cycle);
    // Reading clears the frame interrupt (read at `cycle`: a get cycle's read clears it
    // a cycle later); bit 5 is the machine's open bus.
    uint8_t readStatus(int64_t cycle = 0);

    // One CPU cycle; `cycle` is the machine's new cycle count.
    void step(int64_t cycle) {
        halfFrameThisCycle = false;
        if (frameIRQClearAt == cycle) [[unlikely]] frameFlag = false;
        if (fcResetAt == cycle) [[unlikely]] {
            resetFrameCounter();
        } else {
            int64_t n = ++fcCycle;
            if (n >= fcNextEvent) [[unlikely]] frameCounterStep(n);
        }

        if (triCounter == 0) {
            triCounter = triTimer;
            if (triLength >= 1 && triLinear >= 1) {
                triStep = (triStep + 1) & 31;
                mixDirty = true;
            }
        } else {
            --triCounter;
        }

        if (cycle & 1) {
            clockPulseTimer(pulse1);
            clockPulseTimer(pulse2);
            if (noiseCounter == 0) {
                int feedback = (noiseShift ^ (noiseShift >> (noiseMode ? 6 : 1))) & 1;
                noiseShift = (noiseShift >> 1) | (feedback << 14);
                noiseCounter = noisePeriod / 2 - 1;
                if (noiseLength >= 1) mixDirty = true;
            } else {
                --noiseCounter;
            }
            if (dmcCounter == 0) {
                dmcCounter = dmcPeriod / 2 - 1;
                dmcClock(cycle);
            } else {
                --dmcCounter;
            }
        }

        if (frameCycles >= maxFrameClocks) [[unlikely]] flushFrame();
        // The mix is looked up only when an input may have changed.
        if (mixDirty || expansionLevel != mixedExpansion) {
            mixDirty = false;
            float mix = currentMix();
            if (mix != lastMix) {
                blip.addDelta(frameCycles, mix - lastMix);
                lastMix = mix;
            }
        }
        ++frameCycles;
    }

    // The first cycle after `cycle` at which step() does more than run the channel
    // timers: a frame-counter point or reset, a DMC bit, a full sound buffer.
    int64_t nextEventCycle(int64_t cycle) const {
        int64_t e = cycle + std::max<int64_t>(1, fcNextEvent - fcCycle);
        if (fcResetAt > cycle) e = std::min(e, fcResetAt);
        if (frameIRQClearAt > cycle) e = std::min(e, frameIRQClearAt);
        e = std::min(e, ((cycle + 1) | 1) + 2 * int64_t(dmcCounter));  // DMC timer: odd cycles
        return std::min(e, cycle + 1 + std::max<int64_t>(0, maxFrameClocks - frameCycles));
    }
    // step() for every cycle in (from, to]: the spans between events go at once, a
    // channel at a time, stopping only where an audible channel changes the mix.
    void runCycles(int64_t from, int64_t to);

    void quarterFrame();
    void halfFrame();
    void dmcClock(int64_t cycle);

    // The DMA's side of a sample fetch.
    bool dmcWantsFetch() const { return !dmcBufferFull && dmcRemaining >= 1; }
    void dmcFill(uint8_t byte, int64_t cycle = 0);

    // Closes the audio frame: filtered 16-bit samples go to `out`. `scratch` holds
    // `capacity` floats. A frame that runs past maxFrameClocks was already closed
    // early into the same output.
    void endFrame(AudioAccumulator& out, float* scratch, int capacity);

    void save(StateWriter& w) const;
    // Refuses (reader.fail(), nothing changed) a state with out-of-range values.
    // `version` is the machine state's: version 1 has no deferred length write.
    void load(StateReader& r, int version = 3);

    APUHost* host = nullptr;
    NESRegion region;
    std::array<int, 16> noisePeriods{};
    std::array<int, 16> dmcPeriods{};
    int64_t fcStep1, fcStep2, fcStep3, fcStep4, fcStep5;

    Pulse pulse1, pulse2;

    bool triControl = false;
    int triLinearReload = 0;
    int triLinear = 0;
    bool triLinearReloadFlag = false;
    int triTimer = 0;
    int triCounter = 0;
    int triStep = 15;
    int triLength = 0;
    bool triEnabled = false;

    bool noiseHalt = false;
    bool noiseConstant = false;
    int noiseVolume = 0;
    bool noiseEnvelopeStart = false;
    int noiseEnvelopeDivider = 0;
    int noiseEnvelopeDecay = 0;
    bool noiseMode = false;
    int noisePeriod = 4;
    int noiseCounter = 0;
    int noiseShift = 1;
    int noiseLength = 0;
    bool noiseEnabled = false;

    bool dmcIRQEnabled = false;
    bool dmcLoop = false;
    int dmcPeriod = 428;
    int dmcCounter = 0;
    int dmcLevel = 0;
    int dmcSampleAddress = 0xC000;
    int dmcSampleLength = 1;
    int dmcAddress = 0xC000;
    int dmcRemaining = 0;
    uint8_t dmcBuffer = 0;
    bool dmcBufferFull = false;
    uint8_t dmcShift = 0;
    int dmcBits = 8;
    bool dmcSilence = true;
    bool dmcIRQ = false;

    bool fcMode5 = false;
    bool fcInhibit = false;
    int64_t fcCycle = 0;
    // The cycle the sample ran out or $4015 stopped it: a buffer emptied into the
    // shifter within two cycles after still raises the request, cut after its halt.
    int64_t dmcEndedAt = -100;
    // A $4015 write that starts the channel takes effect 3 or 4 cycles later: a buffer
    // emptied before then asks for its byte no sooner.
    int64_t dmcEnableAt = -100;
    bool frameIRQ = false;   // the frame counter's interrupt line
    bool frameFlag = false;  // $4015's bit 6
    int64_t frameIRQClearAt = -1;  // a $4015 read's clear of bit 6 waiting for the end of a put cycle
    int64_t fcResetAt = -1;
    uint8_t fcPendingValue = 0;
    bool halfFrameThisCycle = false;
    // A halt flag or length load written in the cycle before a half-frame clock takes
    // effect after that clock: the register write held until then (address 0: none).
    int deferredAddress = 0;
    uint8_t deferredValue = 0;

    // Added to the mix by expansion sound (the Disk System's wavetable).
    float expansionLevel = 0;

    BlipBuffer blip;
    float lastMix = 0;
    int64_t frameCycles = 0;
    float hp90Prev = 0, hp90Out = 0, hp440Prev = 0, hp440Out = 0, lp14k = 0;
    static constexpr float hp90 = 0.9980404f;
    static constexpr float lpCoefficient = 0.64696693f;

private:
    // The mixer's output for the channels' present levels.
    float currentMix() {
        mixedExpansion = expansionLevel;
        int t = triangleTable[triStep];
        int n = (noiseLength >= 1 && !(noiseShift & 1)) ? (noiseConstant ? noiseVolume : noiseEnvelopeDecay) : 0;
        return pulseMix[pulse1.output() + pulse2.output()] + tndMix[t * 2048 + n * 128 + dmcLevel] + expansionLevel;
    }

    static const std::array<uint8_t, 32> triangleTable;
    void clockPulseTimer(Pulse& p) {
        if (p.counter == 0) {
            p.counter = p.timer;
            p.step = (p.step - 1) & 7;
            // A muted pulse (silent length, ultrasonic period) steps without effect.
            if (p.length != 0 && p.timer >= 8) mixDirty = true;
        } else {
            --p.counter;
        }
    }
    void resetFrameCounter();
    void runTimers(int64_t from, int64_t to);
    void frameCounterStep(int64_t n);
    // The first frame-counter count after `n` at which something happens.
    int64_t nextFrameEvent(int64_t n) const;
    // The last three counts of the 4-step sequence: $4015's bit 6 is set on the first two
    // even with the interrupt inhibited, and on the third follows the inhibit flag; the
    // interrupt line is raised only while not inhibited.
    void setFrameIRQ(bool last) {
        frameFlag = !last || !fcInhibit;
        if (!fcInhibit) frameIRQ = true;
    }
    // Whether the next cycle's step clocks the length counters.
    bool halfFrameNext(int64_t cycle) const {
        if (fcResetAt == cycle + 1) return fcPendingValue & 0x80;
        const int64_t n = fcCycle + 1;
        return n == fcStep2 || n == (fcMode5 ? fcStep5 : fcStep4);
    }
    void loadLength(int& length, bool enabled, uint8_t value);
    void applyLengthWrite(int address, uint8_t value);
    void restartSample();
    void flushFrame();
    void drain(AudioAccumulator* out, float* scratch, int capacity);
    // Reads and range-checks every field; false when the state must be refused.
    bool readFields(StateReader& r, int version);

    std::array<float, 31> pulseMix{};
    std::vector<float> tndMix;
    AudioAccumulator* lastOutput = nullptr;
    // Set by anything that may change a channel's output; derived, not saved.
    bool mixDirty = true;
    int64_t fcNextEvent = 0;
    float mixedExpansion = 0;
    std::vector<float> flushScratch;
};

}  // namespace vantile::nes
