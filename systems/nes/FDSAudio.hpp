#pragma once
// The Disk System's expansion sound: a 64-step wavetable voice with a volume envelope,
// a frequency modulator stepping through a 32-entry table, a master volume and the
// output low-pass filter. Its level is added to the audio unit's mix.

#include <array>
#include <cstdint>

#include "emukit/StateSerializer.hpp"

namespace vantile::nes {

class FDSAudio {
public:
    FDSAudio() { reset(); }
    void reset();
    // Register writes $4040-$408A; ignored unless the adapter's sound I/O is enabled.
    void write(int address, uint8_t value, bool soundEnabled);
    uint8_t read(int address, uint8_t openBus) const;
    // One CPU cycle; the waveform and filter run on every 16th.
    void step();
    void save(StateWriter& w) const;
    void load(StateReader& r);

    // Where the filtered level goes (the audio unit's expansion input); may be null.
    float* output = nullptr;

    std::array<uint8_t, 64> waveTable{};
    std::array<uint8_t, 32> modTable{};
    int64_t volumeSpeed = 0;
    bool volumeIncrease = false, volumeDisabled = true;
    int64_t volumeGain = 0;
    int64_t modSpeed = 0;
    bool modIncrease = false, modDisabled = true;
    int64_t modGain = 0;
    int64_t volumeTimer = 0, modEnvelopeTimer = 0;
    int64_t masterEnvelopeSpeed = 0xE8;
    int64_t pitch = 0;
    bool waveHalt = true, envelopesHalt = false;
    int64_t waveAccumulator = 0;
    int64_t modFrequency = 0;
    bool modHalt = true, modForceCarry = false;
    int64_t modAccumulator = 0;
    int64_t modPosition = 0;
    int64_t modCounter = 0;
    bool waveWrite = false;
    int64_t masterVolume = 0;
    int64_t latchedVolume = 0;
    int64_t heldOutput = 0;
    int64_t tick = 0;
    float level = 0;
    bool levelChanged = false;
    float filtered = 0;

private:
    int64_t envelopePeriod(int64_t speed) const { return 8 * (speed + 1) * (masterEnvelopeSpeed + 1); }
    void clockWave();
};

}  // namespace vantile::nes
