#pragma once
// The Virtual Boy's sound unit: five wave channels and a noise channel, with envelopes,
// automatic stop, and channel 5's sweep or frequency modulation. Stepped once every 480
// processor cycles (41,666.67 samples a second); each sample passes a DC-blocking filter
// into a resampler to 48 kHz.

#include "emukit/PCMResampler.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>

namespace vantile::vb {

class VSU {
public:
    static constexpr int64_t stepCycles = 480;
    static constexpr double sampleRate = 20000000.0 / 480.0;

    struct Channel {
        bool active = false, autoStop = false;
        int64_t interval = 0, left = 0, right = 0, frequency = 0, written = 0, counter = 0, position = 0;
        int64_t envelope = 0, envelopeReload = 0;
        bool envelopeGrow = false, envelopeEnabled = false, envelopeRepeat = false;
        int64_t envelopeInterval = 0, envelopeCounter = 0, wave = 0, sample = 0;
    };

    VSU();
    void reset();
    // A register write at processor cycle `cycle`; the unit first catches up to it.
    void write(uint32_t address, uint8_t value, int64_t cycle);
    void catchUp(int64_t cycle) {
        while (cycle >= lastCycle + stepCycles) {
            lastCycle += stepCycles;
            step();
        }
    }
    void step();

    void save(StateWriter& w) const;
    // Refuses tables of the wrong length, positions, waves and taps out of range, and a
    // `lastCycle` more than a frame from `now`.
    void load(StateReader& r, int64_t now);

    std::array<Channel, 6> channels{};
    std::array<uint8_t, 160> waves{};
    std::array<int8_t, 32> modulation{};
    bool modEnabled = false, modRepeat = false;
    int64_t modFunction = 0, modClock = 0, modInterval = 0;
    bool sweepUp = false;
    int64_t sweepShift = 0, modCounter = 0, modPosition = 0, modNext = 0;
    uint16_t lfsr = 0;
    int64_t tap = 0, lastCycle = 0;
    float inLeft = 0, inRight = 0, outLeft = 0, outRight = 0;
    PCMResampler resampler{sampleRate, 48000.0, 4096};

    // Left and right sums of the last step, before the filter (for tests).
    int64_t lastLeft = 0, lastRight = 0;

private:
    void startModificationFrame();
    void clearFields();
};

}  // namespace vantile::vb
