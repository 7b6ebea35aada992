#pragma once
// The stereo sample queue between a core's sound hardware and the play session: a
// fixed ring of interleaved signed 16-bit frames. When it is full the newest frame
// overwrites the oldest, so a session that falls behind loses old sound, not new.

#include <cstdint>
#include <memory>
#include <vector>

#include "emukit/SpareBuffers.hpp"

namespace vantile {

class BlipBuffer;

class AudioAccumulator {
public:
    // Cores use 32768 frames as a rule; a capacity below 1 is taken as 1.
    explicit AudioAccumulator(int64_t capacityFrames);
    AudioAccumulator(const AudioAccumulator&) = delete;
    AudioAccumulator& operator=(const AudioAccumulator&) = delete;

    int64_t capacity() const { return capacity_; }
    int64_t availableFrames() const { return stored_; }

    void push(int16_t left, int16_t right) {
        samples_[2 * writePosition_] = left;
        samples_[2 * writePosition_ + 1] = right;
        if (++writePosition_ == capacity_) writePosition_ = 0;
        if (stored_ < capacity_) {
            ++stored_;
        } else if (++readPosition_ == capacity_) {
            readPosition_ = 0;
        }
    }
    void push(int16_t mono) { push(mono, mono); }

    // Float sample (nominally -1..1) to 16 bits: x 32767, clamped, truncated toward
    // zero; NaN gives 0.
    static int16_t pcm(float sample) {
        float v = sample * 32767.0f;
        if (v >= 32767.0f) return 32767;
        if (v <= -32768.0f) return -32768;
        if (v != v) return 0;
        return static_cast<int16_t>(v);
    }

    // Copies up to maxFrames frames, oldest first, as left/right pairs; returns the count.
    int64_t read(int16_t* into, int64_t maxFrames);
    void clear() { readPosition_ = writePosition_ = stored_ = 0; }

private:
    // Raw storage, given back when the queue goes and taken again by the next of its
    // size (SpareBlocks, SpareBuffers.hpp): a vector's element by element clearing was
    // most of a core's start in the fuzz programs' build, and a fresh block of 128 KiB is
    // a new mapping under the sanitizers, paid for each input by a fuzz program that
    // builds a core per input.
    int64_t capacity_;
    SpareBlocks::Array<int16_t> samples_;
    int64_t readPosition_ = 0;
    int64_t writePosition_ = 0;
    int64_t stored_ = 0;
};

// All the sound a mono chip's `blip` holds, pushed to both channels of `into` (pcm):
// read through `scratch`, whose size is the most one read takes.
void drainMono(BlipBuffer& blip, std::vector<float>& scratch, AudioAccumulator& into);

}  // namespace vantile
