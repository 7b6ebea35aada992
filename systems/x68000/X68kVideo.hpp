#pragma once
// The X68000 display: CRTC, video controller, sprite/BG registers, text and graphic
// memories and palettes. Timing runs in 1/65,536 machine clock (three events a line);
// X68kVideoCompose.cpp builds each displayed line from sprites, BGs, graphic pages and
// text planes.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace vantile::x68k {

class X68kVideo {
public:
    static constexpr int maxSize = 1024;

    struct Timing {
        int64_t lineFP = 0x13D0000, hbeginFP = 0, hendFP = 0;
        int64_t vtotal = 568, vbegin = 41, vend = 553;
        bool doubleScan = false, interlace = false;
        int64_t width = 768, height = 512, dotsPerLine = 1104;
    };

    std::vector<uint16_t> tvram = std::vector<uint16_t>(0x40000);
    std::vector<uint16_t> gvram = std::vector<uint16_t>(0x40000);
    std::vector<uint16_t> spriteReg = std::vector<uint16_t>(0x4000);
    std::vector<uint16_t> pcg = std::vector<uint16_t>(0x4000);
    std::array<uint16_t, 256> gfxPalette{}, textPalette{};
    std::array<uint16_t, 24> crtc{};
    uint16_t operation = 0;
    int64_t clearState = 0;
    std::array<uint16_t, 3> vc{};
    std::array<int64_t, 4> gfxPagePriority{0, 1, 2, 3};
    int64_t gfxPriority = 0, textPriority = 0, spritePriority = 0;
    int64_t bgHStart = 0, bgVStart = 0, bgHVRes = 0;
    uint8_t contrast = 0;
    std::function<void(bool)> onVDisp, onHSync, onRaster;
    std::vector<uint32_t> drawing = std::vector<uint32_t>(maxSize * maxSize, 0xFF000000u);  // rows of 1024
    std::vector<uint32_t> output = std::vector<uint32_t>(maxSize * maxSize, 0xFF000000u);   // packed rows
    int64_t outputWidth = 768, outputHeight = 512;
    int64_t frames = 0;
    Timing timing;
    bool timingDirty = true;
    int64_t raster = 0, lineStartFP = 0, linePhase = 0, nextFP = 0;
    bool vdisp = false, hsyncLine = true, rasterLine = true;

    X68kVideo();

    uint16_t readCRTC(int index) const;
    void writeCRTC(int index, uint16_t value, uint16_t mask);
    uint16_t readVC(int index) const;
    void writeVC(int index, uint16_t value, uint16_t mask);
    uint16_t readGVRAM(uint32_t index) const;
    void writeGVRAM(uint32_t index, uint16_t value, uint16_t mask);
    void writeTVRAM(uint32_t index, uint16_t value, uint16_t mask);
    void writeSpriteReg(uint32_t index, uint16_t value, uint16_t mask);

    void reset(int64_t clock);
    void event();
    // Runs the events due up to a machine clock.
    void catchUp(int64_t clock) {
        const int64_t fp = clock << 16;
        while (fp >= nextFP) event();
    }
    int64_t nextEventClock() const { return (nextFP + 65535) >> 16; }
    void computeTiming();
    std::string debugDescription() const;

    void saveState(StateWriter& w) const;
    // `around`: the machine clock now; a line time away from it is refused.
    void loadState(StateReader& r, int64_t around);

    // Composition (X68kVideoCompose.cpp).
    void composeLine(int line, int64_t raster);
    void rasterCopy();
    void fastClear();

private:
    void setRaster(bool level);
    void setHSync(bool level);
    void setVDisp(bool level);
    void endFrame();
    void drawSprites(int64_t raster);
    void drawBG(int layer, bool opaque, int64_t raster, int64_t xOff, int64_t yOff);
    void drawGraphics(int line);

    std::array<uint16_t, maxSize> pcgLine{};
    std::array<uint8_t, maxSize> pcgPri{};
    std::array<uint8_t, maxSize> spriteMask{};
    std::array<uint16_t, maxSize> backdrop{};
    std::array<uint16_t, maxSize> gfxLine{};
    std::array<uint16_t, maxSize> special{};
    std::array<uint8_t, maxSize> textLine{};
    std::array<uint8_t, maxSize + 32> textWords{};  // whole words of text dots before the scroll
    std::array<uint16_t, maxSize + 32> bgWords{};   // whole tiles of a BG row before the scroll
    int bgWordsLayer = -1;                          // the layer and row in bgWords, for reuse
    int64_t bgWordsRaster = 0;
    bool bgWordsShow = true;                        // bgWords holds a dot other than 0
    bool bgWordsNonzero = true;                     // bgWords holds a value other than 0
    // Whether this line's layers hold anything but 0 (false: every dot is 0), so that
    // the plain composition can take runs of empty dots eight at a time or whole.
    bool textNonzero = true, pcgNonzero = true, backdropNonzero = true, gfxNonzero = true;
    // Both palettes as colours dimmed by the contrast (0 for black), remade when the
    // palettes or the contrast differ from the ones they were made from.
    std::array<uint32_t, 256> textRGB{}, gfxRGB{};
    std::array<uint16_t, 512> paletteSeen{};
    uint8_t contrastSeen = 0xFF;
    std::array<uint32_t, maxSize> gfxDots{};
    bool gfxColours = false;
    // What each row of `drawing` was last composed from by the plain composition: the
    // same layers, palettes and rules again leave its dots as they are. Any other
    // writer of `drawing` forgets them (forgetDrawnLines).
    struct DrawnLine {
        bool valid = false;
        uint32_t rules = 0;
        size_t width = 0;
        uint64_t palettes = 0;
        std::vector<uint8_t> layers;  // the layers holding dots other than 0, one after another
    };
    std::vector<DrawnLine> drawnLines = std::vector<DrawnLine>(maxSize);
    uint64_t paletteVersion = 0;  // counts the remakes of textRGB and gfxRGB
    bool sameAsDrawn(int line, uint32_t rules, size_t width, std::initializer_list<std::pair<const void*, size_t>> layers);
    void forgetDrawnLines();
    bool vdLog = false;
};

}  // namespace vantile::x68k
