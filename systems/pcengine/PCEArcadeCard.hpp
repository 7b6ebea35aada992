#pragma once
// The Arcade Card: 2 MB of DRAM reached through four access pages (base, offset and an
// automatic increment each), a 32-bit shift and rotate unit and identification bytes,
// at I/O $1A00-$1AFF; banks $40-$43 are the data ports of pages 0-3.

#include "emukit/StateSerializer.hpp"
#include "emukit/StateMemories.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantile::pce {

class PCEArcadeCard {
public:
    struct Page {
        uint8_t control = 0;
        int64_t base = 0, offset = 0, adjust = 0;
    };

    std::vector<uint8_t> dram = std::vector<uint8_t>(2 * 1024 * 1024, 0);
    std::array<Page, 4> pages{};
    uint32_t aluValue = 0;
    uint8_t aluShift = 0, aluRotate = 0;

    // The DRAM index of page p's next data access; applies the page's increment.
    size_t address(int p) {
        Page& page = pages[size_t(p & 3)];
        int64_t a = page.base;
        if (page.control & 2) a = page.base + page.offset + ((page.control & 8) ? 0xFF0000 : 0);
        if (page.control & 1) {
            if (page.control & 0x10) page.base = (page.base + page.adjust) & 0xFFFFFF;
            else page.offset = (page.offset + page.adjust) & 0xFFFF;
        }
        return size_t(a & 0x1FFFFF);
    }

    std::optional<uint8_t> read(uint16_t offset);
    void write(uint16_t offset, uint8_t value);
    // Power-on: the pages and the shift unit clear; the DRAM keeps its contents.
    void powerOn() {
        pages = {};
        aluValue = 0;
        aluShift = aluRotate = 0;
    }

    // Diagnostics (PCE_ARCADE_LOG; set by the machine, not part of the state).
    bool logging = false;
    std::function<std::string()> debugLocation;

    // `memories` false leaves the large memories out (StateMemories); a load notes
    // where they lie in `memories`, which copies them later.
    void save(StateWriter& w, bool memories = true) const;
    void load(StateReader& r, StateMemories& memories);

private:
    void addOffset(Page& page) {
        page.base = (page.base + page.offset + ((page.control & 8) ? 0xFF0000 : 0)) & 0xFFFFFF;
    }
};

}  // namespace vantile::pce
