#pragma once
// 32 kHz to 48 kHz stereo: a fixed 3-phase, 64-tap polyphase FIR (three output frames
// for every two input frames), and the queue of 48 kHz frames the core drains.

#include <array>
#include <cstdint>
#include <vector>

#include "emukit/StateSerializer.hpp"

namespace vantile::snes {

class SampleFIFO {
public:
    explicit SampleFIFO(int64_t capacity) : capacity(capacity), storage(static_cast<size_t>(capacity) * 2, 0) {}

    int64_t capacity;
    std::vector<int16_t> storage;
    int64_t readPosition = 0;
    int64_t count = 0;

    void push(int16_t left, int16_t right) {
        int64_t slot = (readPosition + count) % capacity;
        storage[static_cast<size_t>(slot) * 2] = left;
        storage[static_cast<size_t>(slot) * 2 + 1] = right;
        if (count == capacity) readPosition = (readPosition + 1) % capacity;
        else ++count;
    }
    int64_t read(int16_t* into, int64_t maxFrames);
    void clear() { readPosition = count = 0; }
    void save(StateWriter& w) const;
    void load(StateReader& r);
};

class Resampler32to48 {
public:
    Resampler32to48();

    std::array<float, 192> coefficients{};
    std::array<float, 256> history{};
    int64_t historyPosition = 0;
    int64_t pending = 0;

    void process(const int16_t* input, int64_t frames, SampleFIFO& into);
    void clear() {
        history.fill(0);
        historyPosition = pending = 0;
    }
    void save(StateWriter& w) const;
    void load(StateReader& r);
};

}  // namespace vantile::snes
