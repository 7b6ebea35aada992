#pragma once
// The Plus range's custom chip as fitted to the GX4000: the lock opened by a byte
// sequence on the CRTC select port, the second ROM mapping register, the register
// page (16 hardware sprites, a 12-bit palette, raster interrupt, split screen, soft
// scroll, interrupt vector) and three DMA channels feeding the AY once per line.

#include "chips/mc6845/MC6845.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace vantile::cpc {

class ASIC {
public:
    struct Channel {
        int address = 0, prescaler = 0, prescaleCount = 0, pause = 0, loopCount = 0, loopAddress = 0;
    };
    static constexpr std::array<uint8_t, 14> unlockSequence{0xFF, 0x77, 0xB3, 0x51, 0xA8, 0xD4, 0x62,
                                                            0x39, 0x9C, 0x46, 0x2B, 0x15, 0x8A, 0xCD};

    explicit ASIC(chips::MC6845& crtc);

    void reset();
    void lockWrite(uint8_t value);
    uint8_t read(int address) const;
    uint8_t registerValue(int address) const;  // read without the trace
    void write(int address, uint8_t value);
    // The Gate Array's ink write: pen 0-16, hardware colour 0-31.
    void setInk(int pen, int colour);
    void makeSpriteLine(int line);
    // One line of DMA; `load(register, value)` writes an AY register.
    void dmaLine(const uint8_t* ram, const std::function<void(int, uint8_t)>& load);
    uint8_t acknowledge(bool raster);
    void applyToCRTC();

    void save(StateWriter& w) const;
    // Bad palette sizes or lock positions fail the reader; fields are masked to width.
    void load(StateReader& r);

    static bool spriteEnabled(uint8_t magnification) { return (magnification & 0x0C) && (magnification & 0x03); }

    chips::MC6845& crtc;
    bool unlocked = false;
    int lockPosition = 0;
    uint8_t rmr2 = 0;
    std::vector<uint8_t> spritePixels = std::vector<uint8_t>(4096);
    std::array<int, 16> spriteX{}, spriteY{};
    std::array<uint8_t, 16> spriteMagnification{};
    std::vector<uint8_t> spriteLine = std::vector<uint8_t>(1024);
    int spriteLineNumber = -1;
    bool spriteLineUsed = false;
    bool spritesChanged = true;
    std::array<uint8_t, 32> paletteRB{}, paletteG{};
    std::array<uint32_t, 32> palettePixels{};
    uint8_t pri = 0, splitLine = 0;
    int splitAddress = 0;
    uint8_t softScroll = 0, ivr = 1;
    std::array<Channel, 3> channels{};
    uint8_t dcsr = 0;
    // Counts changes of the pen colours (entries 0-15), so drawing can cache them.
    uint64_t penColoursChanged = 0;

private:
    void rebuildColour(int entry);
};

}  // namespace vantile::cpc
