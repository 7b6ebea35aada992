#pragma once
// Maria, the 7800's graphics chip: once per line it walks the zone's display list,
// fetches object graphics through the machine's DMA reader into one line buffer, and
// shows the buffer filled on the previous line through its palette registers.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "emukit/StateSerializer.hpp"

namespace vantile::atari7800 {

struct Atari7800Palette {
    static const std::array<uint32_t, 256> ntsc;
};

class Maria {
public:
    struct LineResult {
        std::optional<int> cycles;
        bool interrupt;
    };

    Maria() { reset(); }
    void reset();
    // True for the WSYNC register.
    bool write(int reg, uint8_t value);
    LineResult startDMA(int line, int lines, uint32_t* row);
    void save(StateWriter& w) const;
    void load(StateReader& r);

    std::array<uint8_t, 32> palette{};
    std::array<std::array<uint8_t, 160>, 2> lineRAM{};
    int64_t activeBuffer = 0;
    bool writeMode = false;
    uint16_t dll = 0, dl = 0;
    int64_t holey = 0, offset = 0;
    uint8_t vblank = 0x80;
    bool dmaOn = false;
    uint16_t dpp = 0;
    bool colourKill = false, characterWidth = false, kangaroo = false;
    int64_t readMode = 0;
    bool dli = false;
    uint16_t charbase = 0;
    std::function<uint8_t(uint16_t)> readByte = [](uint16_t) { return uint8_t{0}; };

private:
    void fetchZone();
    std::optional<int> drawScanline(uint32_t* row);
    void storeByte(uint8_t byte, int64_t& x, int pal);
    void display(uint32_t* row);
};

}  // namespace vantile::atari7800
