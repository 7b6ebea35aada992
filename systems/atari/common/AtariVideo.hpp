#pragma once
// ANTIC and GTIA of the Atari 5200 and the 400/800/XL/XE computers in one class.
// ANTIC runs the display list one scan line at a time (startLine/endLine), marks the
// processor cycles its DMA takes in dmaCycles and leaves the line's playfield in
// pf/hires; GTIA turns that playfield, the players and missiles into pixels up to the
// colour clock of each register write (render), with priorities and collisions.
// Pixels go straight into the row of `screen` (colour clocks 32..223 of lines 8..247);
// clocks and lines outside it are never shown and are not drawn.
// The host owns the processor, the line counter and the NMI pulse.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "emukit/StateSerializer.hpp"

namespace vantile::atari {

class AtariVideo {
public:
    static constexpr int lineCycles = 114, lineClocks = 228;
    static constexpr int firstVisibleLine = 8, lastVisibleLine = 247, vblankLine = 248;
    static constexpr int screenWidth = 384, screenHeight = 240;
    // Colour clocks of a line that are shown: two pixels each, 384 in all.
    static constexpr int shownFrom = 32, shownTo = 224;

    AtariVideo();
    void reset();

    void startLine(int line);
    void endLine();

    uint8_t readANTIC(int reg, int line, int cycle) const;
    void writeANTIC(int reg, uint8_t value);
    uint8_t readGTIA(int reg) const;
    void writeGTIA(int reg, uint8_t value, int clock);
    void render(int upTo);

    void save(StateWriter& w) const;
    // Refuses (reader.fail()) positions above 255 and rows outside a mode line.
    void load(StateReader& r);

    static const std::array<uint32_t, 256>& palette();
    static const std::array<uint32_t, 256>& palPalette();

    std::function<uint8_t(uint16_t)> dmaRead = [](uint16_t) -> uint8_t { return 0; };
    // Optional shortcut the host may set: per 256-byte page, the bytes ANTIC sees there,
    // or null where dmaRead must answer. The host keeps it current.
    const std::array<const uint8_t*, 256>* dmaPages = nullptr;
    bool pal = false;

    // ANTIC
    uint8_t dmactl = 0, chactl = 0;
    uint16_t dlist = 0;
    uint8_t hscrol = 0, vscrol = 0, pmbase = 0, chbase = 0, nmien = 0, nmist = 0x1F;
    uint8_t instruction = 0;
    int mode = 0;
    uint16_t msc = 0;
    int row = 0, lastRow = -1;
    bool previousVScroll = false, waitingForVBlank = false, dliThisLine = false;
    std::array<uint8_t, 64> lineData{};
    int lineDataCount = 0;

    // GTIA
    std::array<uint8_t, 4> hposp{}, hposm{}, sizep{};
    uint8_t sizem = 0;
    std::array<uint8_t, 4> grafp{};
    uint8_t grafm = 0;
    std::array<uint8_t, 4> colpm{}, colpf{};
    uint8_t colbk = 0, prior = 0, vdelay = 0, gractl = 0, consol = 0;
    std::array<uint8_t, 4> mpf{}, ppf{}, mpl{}, ppl{};
    std::array<bool, 4> triggers{}, triggerLatch{};

    // Line state
    std::array<uint8_t, 232> pf{}, hires{};
    bool lineIsHires = false;
    int renderedTo = 0;
    int line = 0;
    std::vector<uint32_t> screen = std::vector<uint32_t>(screenWidth * screenHeight, 0xFF000000u);
    std::array<bool, lineCycles> dmaCycles{};
    int64_t traceFrameCount = 0;

private:
    // A scratch copy for load: the registers only, without a picture of its own.
    struct Registers {};
    explicit AtariVideo(Registers) : screen() {}

    void playerMissileDMA(int line);
    void displayList(int line);
    void fetchModeLine();
    void drawPlayfield(bool firstLine);
    uint8_t characterData(uint8_t code, int mode) const;
    uint8_t fetch(uint16_t address) const {
        if (dmaPages)
            if (const uint8_t* page = (*dmaPages)[address >> 8]) return page[address & 0xFF];
        return dmaRead(address);
    }
    void mark(int cycle) {
        if (cycle >= 0 && cycle < lineCycles) dmaCycles[static_cast<size_t>(cycle)] = true;
    }
    int fetchWidth() const;
    void renderRange(int from, int to);
};

}  // namespace vantile::atari
