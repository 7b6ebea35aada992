#pragma once
// The picture processor as far as the machine needs it before its backgrounds are
// drawn: 512 KiB of VRAM, 4 KiB of colour RAM, the 144 registers, the status bits and
// counters that programs poll (TVSTAT, HCNT, VCNT), and an output buffer of 704 x 512
// pixels. A frame shows 320 x 224 (PAL 320 x 256 is the video side's); a line is drawn
// in the back-screen colour only while the display is on (TVMD bit 15), black otherwise.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace vantile::saturn {

class VDP2 {
public:
    static constexpr uint32_t vramSize = 0x80000, cramSize = 0x1000;
    static constexpr int registerCount = 144;
    static constexpr int outputWidth = 704, outputHeight = 512;

    enum : uint32_t { TVMD = 0x000, EXTEN = 0x002, TVSTAT = 0x004, HCNT = 0x008, VCNT = 0x00A, BKTAU = 0x0AC,
                      BKTAL = 0x0AE };

    VDP2();
    void reset();  // registers to zero

    uint16_t readRegister(uint32_t offset) const;
    void writeRegister(uint32_t offset, uint16_t value, uint16_t mask);
    void latchCounters(int h, int v);

    // Start of a frame: the number of visible lines.
    int beginFrame();
    void drawPictureLine(int line);

    void setBlanks(bool vblank, bool hblank, bool odd) {
        vblank_ = vblank;
        hblank_ = hblank;
        odd_ = odd;
    }
    void setPAL(bool pal) { pal_ = pal; }

    int width() const { return width_; }
    int height() const { return height_; }
    const uint32_t* output() const { return out.data(); }
    uint16_t reg(uint32_t offset) const { return regs[(offset >> 1) % registerCount]; }

    void saveState(StateWriter& w) const;
    bool loadState(StateReader& r);

    std::vector<uint8_t> vram = std::vector<uint8_t>(vramSize);
    std::vector<uint8_t> cram = std::vector<uint8_t>(cramSize);
    std::array<uint16_t, registerCount> regs{};
    std::vector<uint32_t> out = std::vector<uint32_t>(size_t(outputWidth) * outputHeight, 0xFF000000u);

private:
    uint32_t backColour() const;
    uint16_t hcnt_ = 0, vcnt_ = 0;
    bool vblank_ = false, hblank_ = false, odd_ = false, pal_ = false;
    int width_ = 320, height_ = 224;
};

}  // namespace vantile::saturn
