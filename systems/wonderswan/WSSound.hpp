#pragma once
// The WonderSwan sound unit: four channels of 32-step 4-bit waves in RAM, channel 2's
// voice (an 8-bit sample written to its volume port), channel 3's sweep and channel 4's
// noise. Its registers are the machine's port bytes; every 128 cycles it mixes, filters
// out the constant level and appends two identical stereo frames (48000 a second).

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace vantile::ws {

class WSMachine;

class WSSound {
public:
    explicit WSSound(WSMachine& machine) : machine(machine) {}

    WSMachine& machine;
    std::array<int64_t, 4> counter{};  // cycles towards each channel's next wave step
    std::array<int64_t, 4> index{};    // position in the wave, 0-31
    uint16_t lfsr = 0;                 // noise register, 15 bits
    int64_t sweepCycles = 0;
    int sweepDone = 0;  // cycles of the current line the sweep has run (0 between lines)
    int64_t sampleCycles = 0;
    int64_t noiseBit = 0;
    double lastLeft = 0, lastRight = 0;  // last unfiltered mix
    double outLeft = 0, outRight = 0;    // last filtered output
    std::vector<float> samples;          // interleaved left, right, -1...1

    void reset();
    void run(int cycles);
    // Runs the sweep up to `cycle` of the current line: a program can read the frequency
    // mid-line, and with the sound test bit the sweep steps many times a line.
    void sweepTo(int cycle);
    void mix(const uint8_t* io, uint8_t control);

    void save(StateWriter& w) const;
    // Fails the reader for a wave position outside 0-31 or a counter beyond its period.
    void load(StateReader& r);

private:
    int waveSample(const uint8_t* io, int channel) const;
    void noiseStep(const uint8_t* io);
    void sweep(uint8_t* io, int cycles);
};

}  // namespace vantile::ws
