#pragma once
// The picture processing unit (2C02/2C07), dot by dot: the background fetch pipeline,
// sprite evaluation into secondary OAM, the eight sprite units (drawn through a per-line
// buffer derived from them), the registers with their timing quirks and the NMI output. The machine ticks it whenever its master
// clock passes `nextDotTime` and passes the master-clock time of every register access.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "emukit/StateSerializer.hpp"
#include "systems/nes/NESRegion.hpp"

namespace vantile::nes {

struct PPUMap;
class Mapper;

class PPU {
public:
    static constexpr int width = 256;
    static constexpr int height = 240;
    static constexpr int dotsPerLine = 341;

    // `mapper` may be null when `watched` stays false (no board sees the fetches).
    PPU(NESRegion region, PPUMap& map, Mapper* mapper, std::span<const uint32_t> palette);

    void powerOn();
    // What the console's reset line clears (the CPU side stays with the machine).
    void softReset();
    // One dot.
    void tick();
    // The machine's catch-up: every dot whose time is not after `time`.
    void catchUp(int64_t time) {
        if (time >= nextDotTime) runTo(time);
    }
    // The master-clock time of the next dot that can change the NMI output or end the
    // frame by itself (start of vertical blank, the pre-render line's first dot), or a
    // little earlier, never later.
    int64_t nextEventTime() const;
    uint8_t readRegister(int address, int64_t time);
    void writeRegister(int address, uint8_t value, int64_t time);

    // The NMI output as it was at master-clock time `time` (from the change history).
    bool nmiLevelAt(int64_t time) const {
        int newest = (nmiHistoryNext + 3) & 3;
        if (time >= nmiHistoryTime[newest]) return nmiOutput;
        for (int k = 1; k < 4; ++k) {
            int i = (newest - k) & 3;
            if (nmiHistoryTime[i] <= time) return nmiHistoryValue[i];
        }
        return !nmiHistoryValue[(nmiHistoryNext) & 3];
    }

    // After a tick-up to `masterClock` the next dot lies within one dot length of it.
    bool timeConsistent(int64_t masterClock) const {
        return nextDotTime > masterClock && nextDotTime <= masterClock + dotLength;
    }

    void save(StateWriter& w) const;
    // Refuses (reader.fail(), nothing changed) a state with out-of-range values.
    // `version`: the machine state's (before 3 there is no pending OAM corruption; before
    // 4 the state holds the line's sprite pixels in place of the units' counting state).
    void load(StateReader& r, int version = 4);

    // Configuration.
    NESRegion region;
    int preRenderLine;
    int vblankLine;
    bool skipsOddDot;
    bool palEmphasis;
    PPUMap* map;
    Mapper* mapper;
    bool watched = false;
    // The board only acts when PPU A12 changes level between fetches: a fetch at the
    // level it last saw goes straight to the tables. -1: level not known to match.
    bool a12Filter = false;
    int reportedA12 = -1;
    // The watching board takes time-stamped A12 reports (a12Filter too) and the picture
    // unit runs behind the CPU: whole spans run with the reports made as they go.
    bool watchedSpans = false;

    // A time not after the n-th future A12 rise that can clock a board's counter (with
    // the layout and rendering as they are now; a register write may change it).
    int64_t a12RiseBound(int n) const;

    // Timing.
    int64_t nextDotTime = 1;
    int64_t dotLength;
    int scanline = 0;
    int dot = 0;
    bool oddFrame = false;
    int64_t frameCount = 0;
    bool frameReady = false;

    // Registers.
    uint8_t ctrl = 0;
    uint8_t mask = 0;
    uint16_t v = 0;
    uint16_t t = 0;
    uint8_t fineX = 0;
    bool w = false;
    uint8_t readBuffer = 0;
    // The last $2007 read's time and value (derived: two reads in a row never straddle
    // an instruction, so a state need not hold them).
    static constexpr int64_t noDataRead = INT64_MIN / 2;
    int64_t dataReadTime = noDataRead;
    uint8_t dataReadValue = 0;
    int64_t cpuCycleClocks = 12;
    uint8_t oamAddr = 0;

    // Status.
    bool vblank = false;
    bool sprite0Hit = false;
    bool spriteOverflow = false;
    bool suppressVBL = false;
    bool resetLatch = true;

    // The data-bus latch that the write-only registers read back; its bits fade.
    uint8_t ioLatch = 0;
    std::array<int64_t, 8> ioRefresh{};
    int64_t ioDecayDots;

    bool rendering = false;
    bool renderingPending = false;
    int renderingDelay = 0;
    // Dots from a $2001 write to the rendering pipeline (fetches, shifters, evaluation).
    static constexpr int kRenderingDelay = 4;
    // A second $2006 write's copy of t to v (-1: none): it lands as the dot pendingVDelay
    // dots after the one the write ends in begins.
    int pendingV = -1;
    int pendingVDelay = 0;
    // A $2007 read while rendering fills the read buffer dots after it ends, from the
    // fetch the address bus carries then (dataFillDots: dots run since, -1: none; not
    // saved, it lasts a few dots of a rendering line).
    int dataFillDots = -1;
    int dataFillAddress = 0;
    uint8_t dataFillPrevious = 0;
    uint8_t dataFillIdle = 0;  // the byte at the read's address, for a bus no fetch uses
    int dataPatchDot = -1;
    uint8_t dataPatchValue = 0;

    std::array<uint8_t, 256> oam{};
    std::array<uint8_t, 32> secondaryOAM{};
    std::array<uint8_t, 32> palette{};

    // Background pipeline.
    uint8_t ntLatch = 0;
    uint8_t atLatch = 0;
    uint16_t patternAddress = 0;
    uint8_t patLowLatch = 0;
    uint8_t patHighLatch = 0;
    // The four 16-bit background shift registers (pattern low/high, attribute
    // low/high) kept as 16 four-bit pixels: nibble j holds bit j of each register.
    uint64_t bgPixels = 0;

    // Sprite evaluation.
    int evalSecIndex = 0;
    int evalCopying = 0;
    int evalFound = 0;
    bool evalDone = false;
    bool evalFirst = false;
    bool evalOverflowDone = false;
    uint8_t oamLatch = 0;
    bool sprite0Next = false;

    // Sprite fetch.
    int spritesNext = 0;
    uint8_t fetchY = 0, fetchTile = 0, fetchAttr = 0, fetchX = 0, fetchLow = 0;
    // The eight sprite units, loaded at dots 257-320 while rendering: the attribute
    // latch, the X down-counter and the two pattern shifters (flipped as loaded, the
    // next pixel in bit 7). At each pixel of a visible line a counting unit whose counter
    // is 0 stops counting (from then on its shifters shift out pixels), else its counter
    // steps down, rendering or not; the shifters shift only while rendering. Dot 339
    // with rendering on sets every unit counting. They stand as of pixel `unitsPixel` of
    // the line (256: the line's pixels are done).
    std::array<uint8_t, 8> spriteUnitAttr{}, spriteUnitX{}, spriteUnitLow{}, spriteUnitHigh{};
    uint8_t unitCounting = 0;  // bit i: unit i counting
    bool unitSprite0 = false;  // unit 0 holds sprite 0
    int unitsPixel = 0;

    // The line's sprite pixels as the units will shift them out while rendering stays on
    // (derived, rebuilt where rendering starts): 0 none, else colour (bits 0-1), palette
    // (2-3), behind background (4), sprite 0 (5). All 0 unless spriteLineHasAny.
    std::array<uint8_t, 256> spriteLine{};
    bool spriteLineHasAny = false;

    std::vector<uint32_t> framebuffer;
    std::array<uint32_t, 512> rgb{};

    bool nmiOutput = false;
    std::array<int64_t, 4> nmiHistoryTime{};
    std::array<bool, 4> nmiHistoryValue{};
    int nmiHistoryNext = 0;
    bool skipArmed = false;
    // Rendering switched off on a rendering line leaves the secondary OAM address of that
    // dot as a row of OAM that row 0 overwrites at the first rendering dot after it is
    // switched back on (-1: none).
    int oamCorruptRow = -1;

private:
    [[gnu::always_inline]] inline void step();
    void runTo(int64_t time);
    void renderLineSpan();
    template <bool kSprites, bool kWatched>
    void renderGroup();
    template <bool kSprites, bool kWatched>
    void renderBackgroundSpan();
    void noteA12(int address, int kind, int64_t time);
    template <bool kWatched>
    void renderLineTail();
    template <bool kWatched>
    [[gnu::always_inline]] inline void fetchSpriteSlot(int n, int64_t time);
    void runDelayedWork();
    void switchedOnLine(bool on);
    void corruptOAM();
    void endOfLine();
    [[gnu::always_inline]] inline void visibleDot();
    [[gnu::always_inline]] inline void renderingDot(int d);
    void preRenderDot();
    void backgroundDot(int d);
    [[gnu::always_inline]] inline void outputPixel(int x);
    // The pattern planes shift in 0 (low) and 1 (high), the attribute planes their latch,
    // which the newest nibble holds: seen only where rendering skips a reload.
    void shiftBackground() {
        bgPixels = bgPixels << 4 | 2 | (bgPixels & 0xC);
    }
    // The low seven nibbles as a fast path's seven shifts since its reload would have left them.
    static uint64_t serialFill(uint64_t bits) {
        return (bits & ~0x0FFFFFFFull) | (0x2222222ull | (((bits >> 28) & 0xC) * 0x1111111ull));
    }
    void reloadShifters();
    [[gnu::always_inline]] inline void fetchStep(int d);
    void evaluateSprites(int d);
    [[gnu::always_inline]] inline void evaluationStep();
    void fetchSprites(int line, int d, bool preRender);
    [[gnu::always_inline]] inline int spritePatternAddress(int line, bool preRender, bool& inRange) const;
    // A CPU access starting at `time` ends (M2 falls) 15/8 of a dot later.
    int64_t accessEnd(int64_t time) const { return time + dotLength * 15 / 8; }
    int busAddressAt(int d, uint16_t addr) const;
    void readHalf(int ale, uint8_t value);
    void addressChangedMidFetch(uint16_t before);
    uint8_t busRead(int address) const;
    void dataFillStep();
    bool startDataFill(int addr, int64_t time);
    void loadSpriteUnit(int n, uint8_t attr, uint8_t x, uint8_t low, uint8_t high);
    void syncSpriteUnits(int to, bool on);
    void buildSpriteLine(int from);
    void startSpriteLine();
    void endOfFrame();
    void incrementX();
    void incrementY();
    void advanceAfterData();
    void setNMI(bool level, int64_t time);
    int64_t stamp() const;
    void decayLatch();
    void refreshLatch(uint8_t bits);
    [[gnu::always_inline]] inline uint8_t fetch(int address, int kind);
    uint8_t backdropIndex() const;
    uint32_t colour(uint8_t paletteValue) const;
    void updateColourMode();
    bool renderingLine() const { return scanline < 240 || scanline == preRenderLine; }
    // Every field but the picture, which load() reads last.
    void readFields(StateReader& r, int version);
    bool fieldsValid() const;

    // Derived from `mask` (not saved): the emphasis row of `rgb` and the greyscale mask.
    int emphasisBase = 0;
    // The 32 palette entries as frame pixels under the current emphasis and greyscale.
    std::array<uint32_t, 32> paletteColours{};
    // A pending address or rendering-enable change waits for the next dots.
    bool delayedWork = false;
    uint8_t colourMask = 0x3F;
    // The master-clock time of the access in progress, handed to a watching board.
    int64_t fetchTime = 0;
};

}  // namespace vantile::nes
