#include "emukit/AudioAccumulator.hpp"

#include "emukit/BlipBuffer.hpp"

#include <algorithm>
#include <cstring>

namespace vantile {

AudioAccumulator::AudioAccumulator(int64_t capacityFrames)
    : capacity_(std::max<int64_t>(capacityFrames, 1)),
      // Zeros from calloc, whose pages stay unmapped until frames are pushed (only those
      // are ever read).
      samples_(SpareBlocks::zeroedArray<int16_t>(static_cast<size_t>(2 * capacity_))) {}

int64_t AudioAccumulator::read(int16_t* into, int64_t maxFrames) {
    if (maxFrames <= 0) return 0;
    int64_t n = std::min(stored_, maxFrames);
    // At most two straight copies: up to the end of the ring, then from its start.
    int64_t first = std::min(n, capacity_ - readPosition_);
    std::memcpy(into, &samples_[2 * readPosition_], static_cast<size_t>(first) * 2 * sizeof(int16_t));
    if (n > first) std::memcpy(into + 2 * first, samples_.get(), static_cast<size_t>(n - first) * 2 * sizeof(int16_t));
    readPosition_ = (readPosition_ + n) % capacity_;
    stored_ -= n;
    return n;
}

void drainMono(BlipBuffer& blip, std::vector<float>& scratch, AudioAccumulator& into) {
    while (blip.samplesAvailable() > 0) {
        const int64_t n = blip.read(scratch.data(), static_cast<int64_t>(scratch.size()));
        if (n <= 0) break;
        for (int64_t i = 0; i < n; ++i) into.push(AudioAccumulator::pcm(scratch[static_cast<size_t>(i)]));
    }
}

}  // namespace vantile
