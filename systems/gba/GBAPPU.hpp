#pragma once
// The picture unit: its registers, video RAM, palette and object memory, and a line
// renderer that draws each visible line whole at its horizontal blank (text, affine and
// bitmap backgrounds, objects, windows and colour effects).

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vantile::gba {

class GBAPPU {
public:
    static constexpr int width = 240, height = 160;

    GBAPPU();

    std::vector<uint8_t> vram = std::vector<uint8_t>(0x18000);
    std::array<uint16_t, 512> palette{};
    std::array<uint16_t, 512> oam{};
    std::array<uint16_t, 0x2C> regs{};  // 0x000-0x057 as written
    std::array<int32_t, 2> refX{}, refY{}, curX{}, curY{};  // BG2, BG3 reference points
    std::vector<uint32_t> screen = std::vector<uint32_t>(width * height, 0xFF000000);
    int layerMask = 31;                  // developer switch: BG0-BG3 (bits 0-3), objects (bit 4)
    int traceLine = -1;                  // developer switch: line whose registers are printed

    uint16_t dispcnt() const { return regs[0]; }
    uint16_t dispstat() const { return regs[2]; }
    void setDispcnt(uint16_t v) { regs[0] = v; }

    void power();
    void writeRegister16(uint32_t offset, uint16_t value);
    // The bits a 16-bit write keeps at that offset (0: the offset keeps nothing).
    static uint16_t storedBits(uint32_t offset);
    uint16_t storedRegister(uint32_t offset) const { return offset <= 0x54 ? regs[offset >> 1] : 0; }
    uint8_t readPalette8(uint32_t offset) const { return static_cast<uint8_t>(palette[(offset >> 1) & 0x1FF] >> (8 * (offset & 1))); }
    uint8_t readOAM8(uint32_t offset) const { return static_cast<uint8_t>(oam[(offset >> 1) & 0x1FF] >> (8 * (offset & 1))); }
    void hblankStart(int line);
    // DISPCNT's background and object enables (bits 8-12) switch on two lines late and
    // off at once: a line draws a layer that DISPCNT enables now and enabled as the line
    // two before it began. Forced blank comes at once and goes a line late (a line is
    // blank if DISPCNT had it as the line before began). The mode and the window enables
    // act at once (hw-test's dispcnt-latch and its picture). `lineStarted` moves the latches on; a picture unit the machine does
    // not drive (`latching` off) draws with DISPCNT as it stands.
    bool latching = false;
    std::array<uint16_t, 3> enableLatch{};
    // GREENSWAP (0x04000002, bit 0): each pair of pixels swaps its green components. It
    // acts as each pair is fetched (pixel x at cycle 32 + 4x of the line), so the writes of
    // the line being drawn are kept with their cycles (hw-test's greenswap: a transfer
    // holds it at 1 from each H-blank into the next line's drawing).
    uint8_t greenSwap = 0, greenSwapAtStart = 0;
    int greenSwapLine = -1;
    std::vector<std::pair<int, uint8_t>> greenSwapChanges;
    void writeGreenSwap(int line, int into, uint8_t value) {
        if (line != greenSwapLine) {
            greenSwapAtStart = greenSwap;
            greenSwapLine = line;
            greenSwapChanges.clear();
        }
        if (greenSwapChanges.size() < 2048) greenSwapChanges.emplace_back(into, value);
        greenSwap = value;
    }
    void applyGreenSwap(int line, uint32_t* dst);
    // The reference points written since the last line began (bits: BG2 X, BG2 Y, BG3
    // X, BG3 Y): the running points take them as the next line begins, so a write during
    // a line's drawing leaves that line alone (hw-test's bgx).
    uint8_t referenceWritten = 0;
    // Set where the machine moved the points on for a line end it had not reached yet
    // (a transfer held the bus over it and wrote a point): the line start then leaves them.
    bool lineEndSeen = false;
    void takeReferencePoints() {
        for (int bg = 0; bg < 2; ++bg) {
            if (referenceWritten >> (2 * bg) & 1) curX[bg] = refX[bg];
            if (referenceWritten >> (2 * bg) & 2) curY[bg] = refY[bg];
        }
        referenceWritten = 0;
    }
    void lineStarted() {
        enableLatch[2] = enableLatch[1];
        enableLatch[1] = enableLatch[0];
        enableLatch[0] = regs[0];
        if (referenceWritten && !lineEndSeen) [[unlikely]]
            takeReferencePoints();
        lineEndSeen = false;
    }
    // At each line end of lines 0-159, and at the frame's wrap.
    void advanceAffine();
    void reloadAffine();
    std::string describe() const;

    void save(StateWriter& w) const;
    void load(StateReader& r);

private:
    void renderLine(int line);
    void renderText(int bg, int line, uint16_t* out);
    void renderAffine(int bg, int line, uint16_t* out);
    void renderBitmap(int mode, uint16_t* out, int line);
    void renderObjects(int line);
    uint16_t vram16(uint32_t o) const { return static_cast<uint16_t>(vram[o] | vram[o + 1] << 8); }

    static constexpr uint16_t transparent = 0x8000;
    std::array<std::array<uint16_t, width>, 4> bgLine{};
    std::array<uint16_t, width> objColor{};
    std::array<uint8_t, width> objPriority{};
    std::array<uint8_t, width> objSemi{};
    std::array<uint8_t, width> objWindow{};
    // Object line pixels from a mosaic sprite, and the gaps (transparent pixels) of one
    // where no sprite drew, with that sprite's priority.
    std::array<uint8_t, width> objMosaicPixel{};
    void keepMosaicGap(int x, int priority) {
        if (objColor[x] != transparent) return;
        objMosaicPixel[x] = 1;
        if (priority < objPriority[x]) objPriority[x] = static_cast<uint8_t>(priority);
    }
};

}  // namespace vantile::gba
