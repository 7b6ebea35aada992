#pragma once
// Converts the stereo sample stream of a core's sound hardware from its own rate to
// the core's output rate: a polyphase windowed-sinc filter (Kaiser window, beta 7.3)
// with 256 phases per input sample and linear interpolation between adjacent phases.
// The pass band ends at 0.465 x the lower of the two rates.
//
// Per frame: push up to maxInputFrames frames (the excess is dropped), then drain into
// the core's AudioAccumulator.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/StateSerializer.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace vantile {

class PCMResampler {
public:
    static constexpr int phases = 256;

    PCMResampler(double inputRate, double outputRate, int64_t maxInputFrames);
    PCMResampler(const PCMResampler&) = delete;
    PCMResampler& operator=(const PCMResampler&) = delete;

    double inputRate() const { return inputRate_; }
    double outputRate() const { return outputRate_; }
    int64_t taps() const { return taps_; }
    int64_t capacity() const { return capacity_; }
    // Frames queued, including the history the filter still needs.
    int64_t queuedFrames() const { return count_; }
    // Position of the next output in input samples (32.32), counted from the queue's front.
    uint64_t position() const { return position_; }
    uint64_t step() const { return step_; }

    void push(float left, float right) {
        if (count_ < capacity_) {
            left_[count_] = left;
            right_[count_] = right;
            ++count_;
        }
    }
    // Interleaved signed 16-bit stereo; frames beyond the queue's room are dropped.
    void push(const int16_t* interleaved, int64_t frames);

    // Produces every output frame the queued input allows.
    void drain(AudioAccumulator& into);
    void clear();

    void save(StateWriter& writer) const;
    // Refuses (reader.fail(), resampler unchanged) records that do not fit this queue.
    void load(StateReader& reader);

private:
    double inputRate_;
    double outputRate_;
    int64_t taps_;
    int64_t half_;
    // (phases + 1) rows of taps_ coefficients, shared by every resampler of the same two
    // rates (building one is thousands of Bessel sums, and cores build resamplers with
    // each machine).
    std::shared_ptr<const std::vector<float>> table_;
    std::vector<float> left_;
    std::vector<float> right_;
    int64_t capacity_;
    int64_t count_ = 0;
    uint64_t position_ = 0;
    uint64_t step_;
};

}  // namespace vantile
