#pragma once
// The Ricoh RF5C164: eight channels of 8-bit sign-magnitude samples from 64 KB of wave
// memory, each with its own rate, volume, pan and loop point, summed into one stereo
// sample per call.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace vantile::md {

class RF5C164 {
public:
    struct Channel {
        bool enabled = false;
        uint8_t envelope = 0;
        uint8_t pan = 0;
        uint8_t start = 0;
        uint32_t address = 0;  // 11 fraction bits
        uint16_t step = 0;     // 11 fraction bits
        uint16_t loop = 0;
    };

    RF5C164() : ram(65536, 0) {}

    void write(int r, uint8_t v);
    std::pair<int32_t, int32_t> sample();
    // Power-on of the board: channels cleared, wave memory kept.
    void resetChannels();

    uint8_t& wave(uint32_t offset) { return ram[static_cast<uint32_t>(waveBank) | (offset & 0xFFF)]; }
    uint8_t positionByte(int offset) const {
        const Channel& c = channels[(offset >> 1) & 7];
        return static_cast<uint8_t>((offset & 1) ? (c.address >> 19) : (c.address >> 11));
    }

    void save(StateWriter& w) const;
    void load(StateReader& r);

    std::vector<uint8_t> ram;
    std::array<Channel, 8> channels{};
    bool enabled = false;
    int channelBank = 0;
    int waveBank = 0;
};

}  // namespace vantile::md
