#pragma once
// Small cartridge images built in the tests: ARM code placed at 0x08000000.

#include "systems/gba/GBAMachine.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vantile::gba::testing {

inline std::vector<uint8_t> romWithCode(std::initializer_list<uint32_t> words, size_t size = 0x400,
                                        const std::string& marker = "") {
    std::vector<uint8_t> rom(size, 0);
    size_t o = 0;
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i) rom[o + i] = static_cast<uint8_t>(w >> (8 * i));
        o += 4;
    }
    if (!marker.empty()) std::copy(marker.begin(), marker.end(), rom.begin() + 0x200);
    return rom;
}

// b . (a loop that never ends)
inline constexpr uint32_t spin = 0xEAFFFFFE;


// An immediate transfer started by a write takes the bus two cycles later, at the
// processor's next access: runs it as that access would.
inline void letTransfersStart(GBAMachine& m) {
    if (m.dma.immediate) m.bus.cycles = std::max(m.bus.cycles, m.dma.immediateDue());
    m.bus.dmaDue();
}

}  // namespace vantile::gba::testing
