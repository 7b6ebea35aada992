#pragma once
// Jerry's 4 KiB sound-waveform ROM: eight tables of 128 signed 32-bit samples that DSP
// programs read. The console's own ROM is not shipped; these waveforms are computed in
// its place, once per process, and shared by every machine.

#include <array>
#include <cstdint>

namespace vantile::jaguar {

class WaveTable {
public:
    static constexpr int tableCount = 8;
    static constexpr int samplesPerTable = 128;
    static constexpr int sampleCount = tableCount * samplesPerTable;
    static constexpr int byteSize = 4 * sampleCount;

    // Table t at entries 128t .. 128t + 127, each a 16-bit value sign-extended. Built on
    // the first call; safe when several cores start on several threads at once.
    static const std::array<int32_t, sampleCount>& longs();

    // Byte `offset` (taken modulo 4 KiB) of the ROM, samples stored big-endian.
    static uint8_t byte(uint32_t offset) {
        const uint32_t v = static_cast<uint32_t>(longs()[(offset & (byteSize - 1)) >> 2]);
        return static_cast<uint8_t>(v >> (8 * (3 - (offset & 3))));
    }
};

}  // namespace vantile::jaguar
