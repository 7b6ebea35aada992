#pragma once
// The picture unit (both picture chips): VRAM, CGRAM and OAM with their ports, the
// register file, the counter latch, sprite evaluation per line and the line renderer
// (modes 0-7, offset-per-tile, hires, interlace, mosaic, windows and colour math).
// Lines are drawn lazily up to the dot the machine has reached.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "emukit/StateMemories.hpp"
#include "emukit/StateSerializer.hpp"

namespace vantile::snes {

class SNESMachine;

// A picture's pixels, left unset when made (the PPU fills them black): a vector's
// clearing of a megabyte, then filled again, is most of building a machine under the
// sanitizers. The storage of a few machines' pictures gone is kept for the next ones: a
// fresh megabyte is a new mapping whose every page faults in when first filled.
class Pixels {
public:
    explicit Pixels(size_t count);
    ~Pixels();
    Pixels(Pixels&&) = delete;
    uint32_t* data() { return pixels_.get(); }
    const uint32_t* data() const { return pixels_.get(); }
    size_t size() const { return count_; }
    uint32_t& operator[](size_t i) { return pixels_[i]; }
    const uint32_t& operator[](size_t i) const { return pixels_[i]; }

private:
    std::unique_ptr<uint32_t[]> pixels_;
    size_t count_;
};

class PPU {
public:
    explicit PPU(bool pal);

    SNESMachine* machine = nullptr;

    std::vector<uint16_t> vram;     // 32,768 words
    std::array<uint16_t, 256> cgram{};
    std::array<uint8_t, 544> oam{};
    Pixels framebuffer;  // 512 x 478
    Pixels work;         // rows of 512
    std::vector<bool> lineIsHires;      // 240
    std::array<uint8_t, 2048> bgColor{};
    std::array<uint8_t, 2048> bgDepth{};
    std::array<uint8_t, 512> bgGroup{};
    std::array<uint8_t, 256> objColor{};
    std::array<uint8_t, 256> objPriority{};

    bool pal;
    bool forcedBlank = true;
    int64_t brightness = 0;
    int64_t objBase = 0, objNameSelect = 0, objSize = 0;
    int64_t oamBaseAddress = 0, oamAddress = 0;
    bool oamPriority = false;
    uint8_t oamLatch = 0;
    int64_t firstSprite = 0, bgMode = 0;
    bool bg3Priority = false;
    std::array<bool, 4> tileSize16{}, mosaicEnable{};
    int64_t mosaicSize = 1, mosaicCounter = 0;
    std::array<int64_t, 4> screenBase{}, screenSize{}, charBase{}, hofs{}, vofs{};
    uint8_t bgofsLatch1 = 0, bgofsLatch2 = 0;
    int64_t m7hofs = 0, m7vofs = 0;
    uint8_t m7Latch = 0;
    bool vramIncrementHigh = false;
    int64_t vramMapping = 0, vramIncrement = 1, vramAddress = 0;
    uint16_t vramLatch = 0;
    int64_t m7Repeat = 0;
    bool m7HFlip = false, m7VFlip = false;
    int64_t m7a = 0, m7b = 0, m7c = 0, m7d = 0, m7x = 0, m7y = 0;
    int64_t cgramAddress = 0;
    bool cgramHigh = false;
    uint8_t cgramLatch = 0;
    int64_t lastCGRAMIndex = 0;
    std::array<uint8_t, 6> windowSelect{};
    std::array<int64_t, 6> windowLogic{};
    int64_t window1Left = 0, window1Right = 0, window2Left = 0, window2Right = 0;
    uint8_t mainEnable = 0, subEnable = 0, mainWindow = 0, subWindow = 0, cgwsel = 0, cgadsub = 0;
    uint16_t fixedColor = 0;
    bool interlace = false, objInterlace = false, overscan = false, pseudoHires = false, extbg = false;
    uint8_t ppu1MDR = 0, ppu2MDR = 0;
    int64_t latchedH = 0, latchedV = 0;
    bool counterLatched = false, hLatchHigh = false, vLatchHigh = false, rangeOver = false, timeOver = false;
    int64_t frameWidth = 256, frameHeight = 224;
    bool frameOverscan = false, frameInterlace = false, field = false;
    int64_t currentLine = 0, renderedX = 256;
    bool lineVisible = false;

    void power();
    uint8_t readRegister(int reg, uint8_t cpuMDR);
    void writeRegister(int reg, uint8_t value);
    void lineStarted(int64_t line);
    void latchCounters();
    void finishFrame();
    // `memories`: with the video memory and the picture (the work rows and the picture
    // shown), as in every save but the snapshot a load takes first, which leaves them
    // out: a load only notes them in `later`, copied once the whole state has read well
    // (a refused state leaves them untouched).
    void saveState(StateWriter& w, bool memories = true) const;
    void loadState(StateReader& r, StateMemories& later);

    static const std::vector<uint32_t>& colorTable();

private:
    bool vramOpen() const;
    bool cgramBusy() const;
    int64_t vramWordAddress() const;
    uint16_t readVRAM() const;
    void catchUp();
    void mosaicLine(int64_t line);
    void evaluateSprites(int64_t line);
    void oamReload();
    void horizontalScroll(int n, uint8_t v);
    void verticalScroll(int n, uint8_t v);
    void renderSegment(int start, int end);
    void renderBackground(int layer, int start, int end, bool hires);
    void renderMode7(int start, int end);
    void offsetPerTile(int column, uint16_t& h, uint16_t& v) const;
    int layerDepth(int layer, int priority) const;
    int objDepth(int priority) const;
};

}  // namespace vantile::snes
