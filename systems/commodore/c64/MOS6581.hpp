#pragma once
// The 6581 SID: three voices (24-bit phase accumulators, four waveforms, ring modulation,
// hard sync, ADSR with the chip's rate counters and exponential decay), a state-variable
// filter and a 4-bit volume with the 6581's DC offset. It runs lazily: every register
// access first catches the chip up to the caller's frame clock; level changes go as steps
// into a band-limited buffer.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"

namespace vantile::c64 {

class MOS6581 {
public:
    struct Voice {
        uint32_t acc = 0;
        uint32_t lfsr = 0x7FFFF8;
        int32_t waveOut = 0;
        uint32_t freq = 0;
        uint32_t pulseWidth = 0;
        uint8_t control = 0, attackDecay = 0, sustainRelease = 0;
        uint8_t envState = 2;  // 0 attack, 1 decay/sustain, 2 release
        int32_t envCounter = 0;
        int32_t rateCounter = 0;
        int32_t ratePeriod = 9;
        int32_t expCounter = 0;
        int32_t expPeriod = 1;
        bool holdZero = true;
    };
    static constexpr std::array<int32_t, 16> rates = {9,   32,  63,   95,   149,  220,   267,   313,
                                                       392, 977, 1954, 3126, 3907, 11720, 19532, 31251};

    // maxFrameClocks bounds the clocks of one frame in the sound buffer.
    MOS6581(double clock, int64_t maxFrameClocks);

    void reset();
    void runTo(int64_t target);
    uint8_t read(int address, int64_t at);
    void write(int address, uint8_t value, int64_t at);
    // Catches up to the frame's length and closes the frame in the sound buffer.
    void endFrame(int64_t clocks);

    void save(StateWriter& w) const;
    // Fails the reader on a bad field and then keeps the previous state.
    void load(StateReader& r);

    // n clocks of a run whose three waveforms are simple kinds known at compile time.
    template <int K0, int K1, int K2>
    void runSimple(int64_t n);

    BlipBuffer audio;
    double clock;
    std::array<uint8_t, 32> regs{};
    uint8_t lastWrite = 0;
    std::array<Voice, 3> voices{};
    float lowPass = 0, bandPass = 0, highPass = 0;
    float w0 = 0, damping = 1.4f;
    uint8_t routing = 0, modeVolume = 0;
    float outputLevel = 0;
    int64_t audioClock = 0, ranTo = 0;

private:
    void recomputeFilter();
    void stepEnvelope(Voice& v);
    // One clock with everything the chip does in it.
    void stepClock(bool filterIdle, bool anySync);
    // n clocks in which no envelope steps, without sync or filter.
    void runPlain(int64_t n);
};

}  // namespace vantile::c64
