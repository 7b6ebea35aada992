#pragma once
// Band-limited step synthesis. A sound chip reports every change of its output level
// as an amplitude step (delta) at a clock time within the frame; each step is spread
// over 16 output samples by a windowed-sinc kernel picked by the step's sub-sample
// phase, so any clock rate comes out at the output rate without aliasing. Reading
// integrates the steps back into levels and applies a one-pole high-pass. Mono float
// output in the owner's amplitude units; stereo chips use one buffer per channel.
//
// Per frame: addDelta... then endFrame(clocks), then read() until nothing is left,
// before the next frame's deltas (their positions count from the front of the buffer).

#include "emukit/StateSerializer.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vantile {

class BlipBuffer {
public:
    static constexpr int kernelTaps = 16;
    static_assert(kernelTaps % 4 == 0, "addDelta adds the taps four at a time");
    static constexpr int kernelPhases = 64;

    // highPassHz <= 0 switches the high-pass off; cutoff is a fraction of the output
    // Nyquist frequency (0 < cutoff <= 1; owners pass 0.94 as a rule).
    BlipBuffer(double clockRate, int64_t sampleRate, int64_t maxFrameClocks, double highPassHz, double cutoff);
    BlipBuffer(const BlipBuffer&) = delete;
    BlipBuffer& operator=(const BlipBuffer&) = delete;

    double clockRate() const { return clockRate_; }
    int64_t sampleRate() const { return sampleRate_; }
    int64_t samplesAvailable() const { return available_; }

    // Sizes fixed at construction.
    int64_t bufferSize() const { return bufferSize_; }
    int64_t frameSamples() const { return frameSamples_; }
    uint64_t timeFactor() const { return timeFactor_; }
    float highPassCoefficient() const { return highPassCoefficient_; }

    // A step of `delta` at `clock` clocks after the start of the current frame.
    // Clock times outside what the buffer can hold are clamped (negative to 0, too
    // late to the last position whose kernel still fits) rather than dropped, so the
    // step still happens and the integrated level stays right; nothing is ever
    // written outside the buffer.
    void addDelta(int64_t clock, float delta) {
        uint64_t c = clampClock(clock);
        uint64_t t = offset_ + timeFactor_ * c;
        uint64_t position = t >> 32;
        if (position > lastDeltaPosition_) position = lastDeltaPosition_;
        const float* k = &kernel_[((t >> 26) & (kernelPhases - 1)) * kernelTaps];
        if (int64_t(position) + kernelTaps > used_) used_ = int64_t(position) + kernelTaps;
        addTaps(&buffer_[position], k, delta);
    }

    // A chip adding steps at successive clocks may take their times as timeOf(first)
    // plus timeStep() a clock and add them with addDeltaAt, with the same sums as addDelta,
    // when fitsUnclamped(first, n) says none of clocks first .. first + n - 1 needs
    // addDelta's clamping; noteDeltaAt(t) then follows with the time of the last step.
    bool fitsUnclamped(int64_t first, int64_t n) const {
        if (first < 0 || n <= 0) return false;
        const uint64_t last = static_cast<uint64_t>(first + n - 1);
        return last < clockLimit_ && (timeOf(static_cast<int64_t>(last)) >> 32) <= lastDeltaPosition_;
    }
    uint64_t timeOf(int64_t clock) const { return offset_ + timeFactor_ * static_cast<uint64_t>(clock); }
    uint64_t timeStep() const { return timeFactor_; }
    void addDeltaAt(uint64_t t, float delta) {
        const float* k = &kernel_[((t >> 26) & (kernelPhases - 1)) * kernelTaps];
        addTaps(&buffer_[t >> 32], k, delta);
    }
    void noteDeltaAt(uint64_t t) {
        if (static_cast<int64_t>(t >> 32) + kernelTaps > used_) used_ = static_cast<int64_t>(t >> 32) + kernelTaps;
    }

    void endFrame(int64_t clocks);
    int64_t read(float* into, int64_t count);
    void clear();

    void save(StateWriter& writer) const;
    // Refuses (reader.fail(), buffer unchanged) records that do not fit this buffer.
    void load(StateReader& reader);

private:
    static void addTaps(float* out, const float* k, float delta) {
        // Four taps at a time: each lane does the same two float operations as one tap alone,
        // so the sums are the same to the bit.
        using Four = float __attribute__((vector_size(16)));
        const Four d = {delta, delta, delta, delta};
        for (int i = 0; i < kernelTaps; i += 4) {
            Four sum, tap;
            std::memcpy(&sum, out + i, sizeof sum);
            std::memcpy(&tap, k + i, sizeof tap);
            sum += d * tap;
            std::memcpy(out + i, &sum, sizeof sum);
        }
    }
    uint64_t clampClock(int64_t clock) const {
        if (clock < 0) return 0;
        uint64_t c = static_cast<uint64_t>(clock);
        return c < clockLimit_ ? c : clockLimit_;
    }
    void skip(int64_t n);
    // Moves the cells from n on (the waiting samples and the kernel tail) to the front.
    void shiftOut(int64_t n);

    double clockRate_;
    int64_t sampleRate_;
    std::vector<float> kernel_;
    std::vector<float> buffer_;
    int64_t bufferSize_;
    int64_t frameSamples_;
    uint64_t timeFactor_;
    uint64_t offset_ = 0;
    int64_t available_ = 0;
    float integrator_ = 0;
    float highPass_ = 0;
    float highPassCoefficient_;
    // Clocks beyond this land past the buffer anyway; clamping them first keeps the
    // 64-bit product from overflowing.
    uint64_t clockLimit_;
    uint64_t lastDeltaPosition_;
    // Cells from the front up to the end of the furthest step added: a step may land
    // well past the frame end (a chip run ahead of the frame), and must survive every
    // shift until it is read.
    int64_t used_ = 0;
    int64_t liveCells() const { return std::min(bufferSize_, std::max(available_ + 17, used_)); }
};

}  // namespace vantile
