#pragma once
// The DPC coprocessor: a 2 KB display ROM read through eight decrementing data
// fetchers with window flags, three of them also square-wave music voices driven by a
// 20 kHz oscillator (computed lazily from the processor cycle count), and an 8-bit
// random number generator.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "emukit/StateSerializer.hpp"

namespace vantile::atari2600 {

class DPC {
public:
    DPC(const std::vector<uint8_t>& image, double cpuClock, double oscillator);

    uint8_t read(int offset, uint8_t bus);
    void write(int offset, uint8_t value);
    void reset();
    void saveState(StateWriter& w) const;
    void loadState(StateReader& r);

    std::array<uint8_t, 2048> display{};
    std::array<uint8_t, 8> top{}, bottom{};
    std::array<int64_t, 8> counter{};
    std::array<uint8_t, 8> flag{};
    std::array<bool, 3> musicMode{};
    uint8_t random = 1;
    std::function<uint64_t()> cycleCounter = [] { return uint64_t{0}; };
    uint64_t lastCycle = 0;
    double fractionalClocks = 0;
    double oscillatorRatio;

private:
    void updateMusic();
};

}  // namespace vantile::atari2600
