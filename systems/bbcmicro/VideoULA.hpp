#pragma once
// The BBC Micro's video ULA: turns each screen byte into dots through its control
// register and 16-entry palette, or hands it to the SAA5050 in teletext mode, and owns
// the 768 x 544 picture. Dots are placed by counting 16 MHz dots from the last
// horizontal sync and scan lines from the last vertical sync, so the picture follows
// whatever timing a program gives the CRTC.

#include "emukit/StateSerializer.hpp"
#include "systems/bbcmicro/SAA5050.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace vantile::bbc {

class VideoULA {
public:
    static constexpr int width = 768, height = 544;
    static constexpr std::array<uint32_t, 8> colours{0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                                                     0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};

    explicit VideoULA(SAA5050& saa);

    void reset();
    void write(int reg, uint8_t value);
    void character(uint8_t byte, bool de, bool cursor, int ra, bool hsync, bool vsync, bool interlaced,
                   int crtcField);

    void save(StateWriter& w) const;
    // A palette or picture of another size, or counters out of range, fail the reader.
    void load(StateReader& r);

    uint8_t control = 0;
    std::array<uint8_t, 16> palette{};
    std::array<int, 16> lookup{};
    int pixelsPerByte = 8;
    int pixelWidth = 1;
    int cursorWidth = 0;
    int cursorLeft = 0;
    SAA5050& saa;
    std::vector<uint32_t> frame;
    int dotsSinceHsync = 0;
    int lineSinceVsync = 1000;  // nothing is drawn before the first vertical sync
    bool hsyncWas = false, vsyncWas = false;
    int field = 0;
    bool interlacedNow = false;
    bool teletextLineStarted = false;
    uint8_t teletextPending = 0x20;

private:
    void writeControl(uint8_t value);
    int dotsPerByte() const { return (control & 0x10) ? 8 : 16; }
    // Each byte's dots for the current control and palette (rebuilt after a write).
    void buildDotCache();
    std::array<std::array<uint32_t, 16>, 256> dotCache{};
    bool dotCacheValid = false;
    void updateLookup(int i) {
        uint8_t p = palette[static_cast<size_t>(i)];
        lookup[static_cast<size_t>(i)] = ((p & 8) && (control & 1)) ? (p & 7) : (~p & 7);
    }
};

}  // namespace vantile::bbc
