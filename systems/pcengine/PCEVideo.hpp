#pragma once
// One HuC6270 video display controller together with the HuC6260 colour encoder.
// The unit is run forward to master-clock targets by the machine; inside each scan
// line (1,365 master clocks) it handles five events (row latch, display start, raster
// compare, display end, end of line), renders a displayed line once at display start
// into colour-table indices and turns them into pixels lazily, up to the beam, so a
// colour change in mid-line shows from the beam position on. The picture is 1,056
// pixels (one per master clock of the line) by 263 rows.

#include "emukit/StateSerializer.hpp"
#include "emukit/StateMemories.hpp"
#include "systems/pcengine/PCEVPC.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantile::pce {

class PCEMachine;

enum class VState : int { sync = 0, displayStart = 1, display = 2, displayEnd = 3 };

class PCEVideo {
public:
    static constexpr int screenWidth = 1056;
    static constexpr int screenHeight = 263;
    static constexpr int64_t lineClocks = 1365;
    static constexpr int64_t noEvent = std::numeric_limits<int64_t>::min();

    struct Slot {
        int64_t x = 0, y = 0, height = 0, width = 0, pattern = 0, palette = 0;
        bool priority = false, hflip = false, vflip = false, characterMode = false, first = false;
    };

    PCEVideo();
    // A unit built on existing memory and picture buffers (power() clears both).
    PCEVideo(std::vector<uint16_t> vram, std::vector<uint32_t> screen);
    // Back to a newly built unit's state, wired to the same machine and keeping its buffers.
    void renew();

    PCEMachine* machine = nullptr;
    PCEVideo* secondary = nullptr;
    const PCEVPC* vpc = nullptr;  // the SuperGrafx mix, on the first unit only
    bool drawsPicture = true;

    void power();
    void run(int64_t until) {
        if (nextEvent <= until) runEvents(until);
        if (secondary) secondary->run(until);
        catchUpDMA(until);
    }
    void writeVDC(int address, uint8_t value);
    uint8_t readVDC(int address);
    void writeVCE(int address, uint8_t value);
    uint8_t readVCE(int address);
    void flushWindow();

    // `memories` false leaves the large memories out (StateMemories); a load notes
    // where they lie in `memories`, which copies them later.
    void save(StateWriter& w, bool memories = true) const;
    void load(StateReader& r, StateMemories& memories);

    // Memories
    std::vector<uint16_t> vram;
    std::array<uint16_t, 256> satb{};
    std::array<uint16_t, 512> cram{};
    std::array<uint32_t, 512> colours{};
    std::vector<uint32_t> screen;
    // The rows of `screen` that may hold other than black since power on cleared it
    // (drawn or loaded): power on clears only those, where a card change in a fuzz
    // program that ran a few lines would clear a megabyte.
    int64_t dirtyFrom = 0, dirtyTo = screenHeight;
    void rowDrawn(int64_t row) {
        dirtyFrom = std::min(dirtyFrom, row);
        dirtyTo = std::max(dirtyTo, row + 1);
    }
    std::array<uint16_t, 1024> windowIndices{};

    // VDC registers
    int64_t registerIndex = 0, vramWriteAddress = 0, vramReadAddress = 0;
    uint16_t dataWrite = 0, dataRead = 0;
    int64_t addressIncrement = 1;
    bool collisionEnable = false, overflowEnable = false, coincidenceEnable = false, vblankEnable = false;
    bool spriteEnable = false, backgroundEnable = false;
    int64_t externalSync = 0, displayOutput = 0;
    bool dramRefresh = false;
    int64_t rasterCompare = 0, backgroundHScroll = 0, backgroundVScroll = 0, backgroundVCounter = 0;
    int64_t backgroundVRAMMode = 0, spriteVRAMMode = 0, latchedBackgroundVRAMMode = 0, latchedSpriteVRAMMode = 0;
    int64_t backgroundWidth = 32, backgroundHeight = 32;
    bool characterMode = false, latchedCharacterMode = false;
    int64_t hsw = 2, hds = 2, hdw = 31, hde = 4, vsw = 2, vds = 15, vdw = 239, vcr = 4;
    bool dmaSourceIncrementDown = false, dmaTargetIncrementDown = false, satbRepeat = false;
    bool transferVRAMEnable = false, transferSATBEnable = false;
    int64_t dmaSource = 0, dmaTarget = 0, dmaLength = 0, satbSource = 0;

    bool collisionPending = false, overflowPending = false, coincidencePending = false, vblankPending = false;
    bool transferVRAMPending = false, transferSATBPending = false;
    bool irqLine = false;

    // Colour encoder
    int64_t dotClock = 4;
    bool extraLine = false, grayscale = false;
    int64_t cramAddress = 0;

    // Timing
    int64_t line = 0, lineStart = 0, linePhase = 0;
    bool rowLatched = false;
    int64_t nextEvent = noEvent;
    int64_t lineClock = 4, lineHDS = 24, lineHDW = 256, lineHDE = 40, lineHSW = 24;
    VState vstate = VState::sync;
    int64_t voffset = 0;
    int64_t latchedVSW = 3, latchedVDS = 17, latchedVDW = 240, latchedVCR = 4;
    bool latchedBurst = true;
    int64_t rasterCounter = 64, latchedRow = 0;

    // DMA
    bool vramDMAActive = false, satbDMAActive = false, satbPending = false;
    int64_t satbOffset = 0, dmaClock = 0, dmaAccumulated = 0;

    // Output
    bool pictureDone = false;
    int64_t shownFirstLine = 0, shownLines = 0, lastShownLines = 0;

    // Line state
    std::array<Slot, 16> slots{};
    int64_t slotCount = 0;
    int64_t windowWritten = 0;
    bool windowActive = false;

    // Diagnostics (set by the machine; not part of the state).
    bool traceTiming = false;
    std::optional<std::pair<int64_t, int64_t>> watchCRAM, traceVDC;
    int64_t traceFrame = 0, traceRasterIRQs = 0;

    // Master clocks per DMA word at this moment.
    int64_t dmaWordClocks() const { return vstate == VState::display && !latchedBurst ? 4 * dotClock : dotClock; }

private:
    int64_t clockNow() const;
    void runEvents(int64_t target);
    void catchUpDMA(int64_t t) {
        if (vramDMAActive || satbDMAActive) transferDMA(t);
        else if (t > dmaClock) dmaClock = t;
    }
    void lineBegin();
    void timingReport() const;
    void traceLine(const std::string& message) const;
    void cramWatch(int64_t index) const;
    void frameStart();
    void advanceVertical();
    void raiseCoincidence();
    void raiseVBlank();
    void transferDMA(int64_t target);
    void buildSpriteSlots(int64_t displayLine);
    void renderLine(int64_t row, int64_t spriteLine);
    void flushWindow(int64_t upTo);
    void finishRow();
    void updateColour(int index);
    void recomputeColours();
    void recomputeIRQ();
    void prefetch();
    uint16_t vramRead(int64_t address) const { return (address & 0x8000) ? 0 : vram[size_t(address & 0x7FFF)]; }

    std::array<uint8_t, 1024> bgColour{}, spColour{}, spPalette{}, spPriority{}, spFirst{};
};

}  // namespace vantile::pce
