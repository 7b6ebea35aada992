#pragma once
// The whole Game Boy / Game Boy Color: processor, memories, display, timers, DMA,
// serial, joypad, sound and cartridge. The machine is the processor's bus: every
// processor access first runs the rest of the machine up to that moment (the time
// owed is kept in `pendingCycles` and paid at the next access), so nothing runs ahead
// of the processor. Time is counted in units of 1/8,388,608 s: a dot is 2 units, a
// processor T-cycle 2 units at single speed and 1 at double speed.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emukit/StateSerializer.hpp"
#include "systems/gameboy/GBAPU.hpp"
#include "systems/gameboy/GBCartridge.hpp"
#include "cpu/sm83/SM83.hpp"

namespace vantile::gb {

enum class GBModel : uint8_t { dmg, cgb, sgb };
enum class GBColorCorrection : uint8_t { raw, corrected };

class GBSuperGameBoy;

struct WatchRecord {
    int64_t tCycles;
    int line;
    int state;
    bool operator==(const WatchRecord&) const = default;
};

class GBMachine final {
public:
    static constexpr int screenWidth = 160;
    static constexpr int screenHeight = 144;
    static constexpr int64_t frameUnitsLength = 140448;
    static constexpr int lineDots = 456;
    static constexpr int oamScanDots = 80;

    GBMachine(GBModel model, GBCartridge& cart, bool cgbMode);
    ~GBMachine();
    GBMachine(const GBMachine&) = delete;
    GBMachine& operator=(const GBMachine&) = delete;

    void powerOn();
    void step() { cpu.step(); }

    // --- processor bus ---
    uint8_t cycleRead(uint16_t address) {
        if (address == 0xFF0F && !isCGB) [[unlikely]]
            return readIF();
        if (pendingCycles) advance(pendingCycles);
        pendingCycles = 4;
        return read(address);
    }
    // IF is read where the processor samples the interrupt lines, a T-cycle into the M-cycle.
    uint8_t readIF() {
        advance(pendingCycles + 1);
        pendingCycles = 3;
        return interruptFlags();
    }
    void cycleWrite(uint16_t address, uint8_t value) {
        if ((address & 0xFF80) == 0xFF00) {
            writeIOTimed(address & 0x7F, value);
            return;
        }
        if (pendingCycles) advance(pendingCycles);
        pendingCycles = 4;
        write(address, value);
    }
    // A read while the address register steps (LD A,(HL+), (HL-)).
    uint8_t cycleReadStepping(uint16_t address) {
        if (pendingCycles) advance(pendingCycles);
        pendingCycles = 4;
        if (!isCGB && (address >> 8) == 0xFE) oamBugReadStepping();
        return read(address);
    }
    void idleCycle() { pendingCycles += 4; }
    void addressCycle(uint16_t address);
    void sync() {
        if (pendingCycles) advance(pendingCycles);
        pendingCycles = 0;
    }
    uint8_t pendingInterrupts() const { return ie & io[0x0F] & 0x1F; }
    // The monochrome processor samples the interrupt lines a T-cycle into its M-cycle (a
    // running one after its opcode fetch, as it reads IF), and a halted one its wake a
    // T-cycle before the M-cycle ends: a request raised in the 2 T-cycles before a
    // running processor's sample wakes a halted one an M-cycle later. The Color keeps both
    // at the M-cycle's start (see NOTES.md).
    uint8_t interruptsAfterFetch() {
        if (isCGB || !requestCanComeNext()) return pendingInterrupts();
        advance(1);
        pendingCycles -= 1;
        return pendingInterrupts();
    }
    // Whether a request could be raised in the next T-cycle (the display's next event,
    // a timer or serial edge, a TIMA reload or the joypad's delay falls in it).
    bool requestCanComeNext() const {
        return (ie & ~io[0x0F] & 0x1F) &&
               (displayUnits + 2 >= displayDue || ((divCounter + 1u) >> watchedDividerShift) != (uint32_t{divCounter} >> watchedDividerShift) ||
                (timaReloadDelay | timaReloadCycle | joypDelay) != 0);
    }
    uint8_t haltedCycle() {
        advance(isCGB ? 4 : 3);
        const uint8_t pending = pendingInterrupts();
        if (!isCGB) advance(1);
        return pending;
    }
    uint8_t interruptEnable() const { return ie; }
    uint8_t interruptFlags() const { return io[0x0F] | 0xE0; }
    uint8_t pushIntoIF(uint8_t value);
    void acknowledge(int n);
    bool isColour() const { return isCGB; }
    void wake();
    // A wake in mode 0 starts an HBlank block only if the processor halted outside it.
    void haltEntered() { allowHdmaOnWake = mode != 0; }
    void afterOpcodeFetch() {
        if (hdmaDue) runHDMA();
    }
    void lockUp() { ie = 0; }
    void stopInstruction();
    void endSpeedSwitchHalt(int cycles);
    void stoppedSlice();
    int quietCycles() const;

    // The HBlank HDMA block that started meanwhile: the processor waits while it is copied.
    void runStall();

    // Runs the machine for `cycles` processor T-cycles. The common case (no divider bit
    // that matters flips, no display event due) costs a few additions and comparisons.
    void advance(int cycles) {
        if (speedSwitchCountdown | speedSwitchFreeze | dividerDelay) [[unlikely]] {
            advanceSwitching(cycles);
            return;
        }
        advanceRunning(cycles, cycles);
    }
    // `dividerCycles` of the `cycles` count on the divider (fewer right after STOP).
    void advanceRunning(int cycles, int dividerCycles) {
        const int64_t units = doubleSpeed ? cycles : 2 * cycles;
        const uint32_t old = divCounter;
        const uint32_t now = old + static_cast<uint32_t>(dividerCycles);
        if ((now >> watchedDividerShift) != (old >> watchedDividerShift) || (timaReloadDelay | timaReloadCycle) != 0 || apu.attention)
            runTimer(old, now);
        else
            divCounter = static_cast<uint16_t>(now);
        if ((dmaIndex < 160) | (dmaTail > 0) | (joypDelay > 0)) runPeripherals(cycles);
        frameUnits += units;
        totalUnits += units;

        displayUnits += units;
        if (displayUnits >= displayDue) {
            runDisplay();
            if (hdmaStallBlock) runStall();
        }
        if (cart.hasRTC) cart.rtcRun(units);
        if (speedSwitchHaltCountdown) endSpeedSwitchHalt(cycles);
    }

    // Side-effect-free read for achievements and tests.
    uint8_t peek(uint16_t address) const;

    void setKeys(uint8_t pressed);
    // After JOYP or the keys were set from outside.
    void refreshJoypad() {
        if (!joypDelay) joypLines = io[0x00] & 0x30;
        updateJoyp();
    }
    // After the display's registers were set from outside: LY, STAT and the next event.
    void refreshDisplayState();
    void requestInterrupt(int bit) { io[0x0F] |= static_cast<uint8_t>(1 << bit); }

    // The state's layout version: 3 lacks three of the video RAM half latches, 2 also the
    // HBlank HDMA start and wake marks and the row bytes an object fetch has read.
    static constexpr int stateVersion = 4;
    void save(StateWriter& w) const;
    void load(StateReader& r, int version = stateVersion);
    void recomputePalettes();

    // --- configuration ---
    const GBModel model;
    const bool isCGB;
    bool cgbMode;
    GBCartridge& cart;
    GBAPU apu;
    std::unique_ptr<GBSuperGameBoy> sgb;
    GBColorCorrection colorCorrection = GBColorCorrection::corrected;

    BasicSM83<GBMachine> cpu{*this};

    // --- memories ---
    std::array<uint8_t, 32768> wram{};
    std::array<uint8_t, 16384> vram{};
    std::array<uint8_t, 256> oam{};
    std::array<uint8_t, 128> hram{};
    std::array<uint8_t, 128> io{};
    uint8_t ie = 0;
    int wramBank = 1;
    int vramBank = 0;
    std::array<uint8_t, 64> bgPaletteData{};
    std::array<uint8_t, 64> objPaletteData{};

    // --- time ---
    int pendingCycles = 0;
    int64_t frameUnits = 0;
    int64_t totalUnits = 0;
    bool frameReady = false;
    bool doubleSpeed = false;

    // --- timer, serial, joypad ---
    uint16_t divCounter = 0;
    int timaReloadDelay = 0;  // T-cycles until an overflowed TIMA reloads
    int timaReloadCycle = 0;  // T-cycles left of the reload's M-cycle (TIMA takes no writes, TMA's go through)
    int dividerDelay = 0;     // T-cycles the divider still stands before it counts (after STOP)
    // The serial clock is the divider's bit `serialClockBit` (8, or 3 for the Color's fast
    // clock) XOR `serialPhase`: it is toggled by the falling edges of the bit below, which a
    // DIV write can add. Each fall of the clock shifts one bit of an internal-clock transfer.
    int serialBits = 0;       // bits shifted in the current transfer
    int serialClockBit = 8;
    bool serialPhase = false;
    bool serialClock() const { return ((divCounter >> serialClockBit) & 1) != static_cast<int>(serialPhase); }
    bool serialRunning() const { return (io[0x02] & 0x81) == 0x81; }
    uint8_t keys = 0;         // pressed buttons, joypad line order
    // The select lines the buttons are read with (JOYP bits 4-5). On the monochrome models
    // a line that is released takes a moment: meanwhile both the old and the new lines
    // select, while JOYP already shows the new bits.
    uint8_t joypLines = 0;
    uint8_t joypPending = 0;  // the lines once `joypDelay` units have passed
    int joypDelay = 0;

    // --- OAM DMA and HDMA ---
    int dmaIndex = 160;      // next byte to copy, 160 = idle
    int dmaDelay = 0;        // T-cycles before the first byte
    int dmaTail = 0;         // T-cycles object memory stays held after the last byte
    bool dmaRestarted = false;  // started while another ran: object memory stays held through the start
    bool dmaHoldsOAM() const {
        return dmaIndex < 160 ? (dmaIndex > 0 || dmaDelay > 0 || dmaRestarted) : dmaTail > 0;
    }
    int dmaCycles = 0;       // T-cycles into the current byte
    uint16_t dmaSource = 0;
    uint16_t hdmaSource = 0, hdmaDest = 0;
    int hdmaStepsLeft = 0;   // 16-byte blocks left
    bool hdmaHBlank = false; // an HBlank transfer is armed
    // What HDMA does right after the next opcode fetch (one test there for both): a
    // general transfer, or an HBlank block that did not wait for the display (armed in
    // horizontal blank or with the display off, the display switched off outside the
    // blank, or a wake inside it).
    enum : uint8_t { hdmaGeneralDue = 1, hdmaBlockDue = 2 };
    uint8_t hdmaDue = 0;
    bool hdmaGeneral() const { return hdmaDue & hdmaGeneralDue; }
    bool allowHdmaOnWake = false;  // the processor halted or stopped outside mode 0
    bool hdmaStallBlock = false;   // the display's HBlank block, copied while the processor waits (never set between steps)
    // Aligned with the freeze after it, so the halted processor's quiet check tests both at once.
    alignas(8) int speedSwitchCountdown = 0;  // processor cycles until double speed takes effect
    int speedSwitchFreeze = 0;         // processor cycles in which only the divider runs
    void advanceSwitching(int cycles);
    // Takes up to `cycles` from `dividerDelay`; returns how many the divider sits out.
    int holdDivider(int cycles) {
        const int held = dividerDelay < cycles ? dividerDelay : cycles;
        dividerDelay -= held;
        return held;
    }
    int speedSwitchHaltCountdown = 0;  // processor cycles the halt after a speed switch lasts at most
    // Units run with the display on (only the phase in 8 matters), counted at its switches:
    // those before the last switch-off, plus the time since `displayOnSince` while on.
    uint8_t doubleSpeedAlignment = 0;
    int64_t displayOnSince = 0;
    uint8_t displayAlignment() const {
        return static_cast<uint8_t>(doubleSpeedAlignment + ((io[0x40] & 0x80) ? totalUnits - displayOnSince : 0));
    }
    void noteDisplaySwitch(uint8_t lcdc) {
        if (!((io[0x40] ^ lcdc) & 0x80)) return;
        if (lcdc & 0x80) displayOnSince = totalUnits;
        else doubleSpeedAlignment = displayAlignment();
    }

    // --- display ---
    int phase = 5;         // 0 a line's first dot, 1 object scan, 2 drawing, 3 horizontal blank, 4/5 vertical blank
    int dotsLeft = 0;      // dots to the next display event (outside drawing)
    int lineDot = 0;       // dots into the current line
    int hblankStartDot = -1;  // the dot STAT showed mode 0 on this line (the fetcher still drives the bus in it)
    uint8_t cpuVRAMBus = 0;   // the last byte the processor read from video RAM
    int line = 0;          // LY as the display counts it
    int mode = 0;          // STAT mode
    int positionInLine = 240;  // 240..247 fine-scroll discard, 248..255 first tile discard, 0..159 drawn, 160 done
    int windowY = 255;         // window line counter, 255 = not started this frame
    bool wyTriggered = false;  // LY matched WY with the window enabled this frame
    bool statLine = false;
    bool blankSourceLate = false;  // drawing just ended: the blank source not on the interrupt line yet
    // Dots from STAT showing mode 0 to the blank source's request: 2, and 3 on the
    // monochrome line 0 after a switch-on, whose drawing starts at a dot of its own
    // (gbmicrotest's int_hblank_nops/incs_scx*, hblank_int_if_a/b on that line against
    // hblank_int_scx* on line 1).
    int blankSourceDelay() const { return (firstFrameAfterOn && line == 0 && !isCGB) ? 3 : 2; }
    bool lyAhead = false;  // the line's last dots: LY shows the next line, and matches no LYC
    // The Color's line before its LY = LYC comparison (dot 9 of lines 1-143, dot 8 of
    // 144-152; the monochrome models compare at dot 0): STAT keeps the last result, which
    // drives no request. cgb-acid-hell's picture puts it there (its writes, timed from a
    // HALT woken by LY = LYC, land two M-cycles later than with the earlier timing).
    bool lyCompareLate = false;
    static constexpr int cgbCompareLagDots = 8;
    bool firstFrameAfterOn = false;
    static constexpr int blankFrameOnSwitchDots = 4561;
    int dotsSinceHandOff() const;
    int64_t frameRepeatUnits = 0;  // units after a vertical blank line in which a Color model switched on keeps its picture
    int64_t displayUnits = 0;  // units owed to the display
    int64_t displayDue = 0;    // owed units at which the next display event falls
    int watchedDividerShift = 13;  // lowest divider bit (plus one) whose edge does something
    int offDots = 0;  // dots since the last frame hand-off with the display off (kept at switch-on for its first frame)
    std::array<uint32_t, screenWidth * screenHeight> screen{};

    // --- pixel pipeline of the drawing mode ---
    enum PipeState : int { pipeLead, pipeMain, pipeWindowDelay, pipeObjWait, pipeObjStart, pipeObjFetch, pipeStates };
    int pipeState = pipeLead;
    int pipeWait = 0;                 // dots left in the lead-in or the object fetch
    // On the Color STAT's mode lines run ahead of the pixels: drawing starts `pixelLag`
    // after STAT shows mode 3, and STAT shows mode 0 as many dots before the line's last
    // pixel. The monochrome pixels are in step with STAT.
    int pixelLag() const { return isCGB ? 4 : 0; }
    int drawingLead() const { return 4 + pixelLag(); }  // mode 3 to the first fetch
    int line0ScanShortening() const { return isCGB ? 6 : 2; }  // line 0's scan, from its interrupt, against 80 dots
    std::array<uint8_t, 8> bgFIFO{};  // colour index | palette << 2 | priority << 5
    int bgFIFORead = 0, bgFIFOSize = 0;
    std::array<uint8_t, 8> objFIFO{};         // colour index | palette << 2 | behind-background << 5
    std::array<uint8_t, 8> objFIFOPriority{};  // lower wins over an opaque pixel already queued
    int objFIFORead = 0, objFIFOSize = 0;
    int fetcherState = 0;             // 0..5 steps, 6 waiting to push
    uint8_t objectDataLow = 0, objectDataHigh = 0;  // the row an object fetch has read so far
    uint8_t currentTile = 0, currentTileAttributes = 0, currentTileData0 = 0, currentTileData1 = 0;
    uint16_t lastTileIndexAddress = 0, lastTileDataAddress = 0;
    uint8_t fetcherY = 0;
    uint8_t windowTileX = 0;
    bool wxTriggered = false;         // the window is being drawn on this line
    bool windowIsBeingFetched = false;
    bool insertBGPixel = false;
    bool lineHasFractionalScrolling = false;
    bool duringObjectFetch = false;
    bool objectFetchAborted = false;
    bool wxJustChanged = false;
    bool disableWindowPixelInsertionGlitch = false;  // the window was switched off while being fetched
    int lcdX = 0;                     // next screen column to write
    std::array<uint8_t, 10> visibleObjs{}, objectsX{}, objectsY{};  // by X descending; fetched from the end
    int nVisibleObjs = 0;
    int origNVisibleObjs = 0;         // objects the scan found (an overrun line keeps them)
    uint8_t mode2YBus = 0, mode2XBus = 0;  // the Y and X bytes the object scan saw last
    // The dots of this line's object scan during which an OAM DMA held object memory
    // (from, to; -1 none): the scan then sees its last bytes again.
    int dmaScanFrom = -1, dmaScanTo = -1;
    // Entries scanned while the processor was halted under an OAM DMA (bit per entry),
    // with the Y and X bytes each saw.
    uint64_t dmaScanHalted = 0;
    std::array<uint8_t, 80> dmaScanHaltedBytes{};

    // --- display quirks ---
    bool tileSelGlitch = false;        // Color: an LCDC tile-data-select change is landing
    int lcdcAhead = -1;                // monochrome: an LCDC write's value the fetcher already sees (-1 none)
    // The last byte the display read from each 4 KiB half of each video RAM bank (index
    // bank * 2 + address bit 12): a tile-data-select change moving a read into the other
    // half hands the fetcher that half's latch.
    std::array<uint8_t, 4> vramHalfLatch{};
    bool lastTileset = false;          // LCDC bit 4 when the fetcher took its data address
    bool cgbWXGlitch = false;          // Color: WX met the fetch position at a fetcher step
    bool wx166InterruptGlitch = false; // Color: a window started at WX 166 raises the blank source early
    bool delayedGlitchHblankInterrupt = false;  // the blank interrupt an overrun line still owes
    // STOP on the Color model: the display keeps running but reads 0xFF where the
    // processor had access, and draws black while the palettes are cut off.
    bool oamPPUBlocked = false, vramPPUBlocked = false, cgbPalettesPPUBlocked = false;
    bool hdmaInProgress = false;             // an HDMA byte is on the video RAM bus
    uint16_t addrForHdmaConflict = 0xFFFF;   // the fetcher's address during that byte
    bool dmaPPUVramConflict = false;         // Color: OAM DMA from video RAM latched the fetch address
    uint16_t dmaPPUVramConflictAddr = 0;

    std::array<uint32_t, 32> bgColours{};
    std::array<uint32_t, 32> objColours{};

    // --- start-up program (test bench only) ---
    std::vector<uint8_t> bootROM;
    bool bootROMMapped = false;

    // --- diagnostics ---
    bool drawWholeTiles = true;  // off: every drawing dot one by one (tests compare the two)
    bool recordSerial = false;
    std::vector<uint8_t> serialOutput;
    int watchAddress = -1;
    std::vector<WatchRecord> watchLog;

    int64_t displayStateForWatch() const { return mode; }

    // Runs the display up to now while it draws (register writes and tests call it so
    // the picture sees each change at its dot).
    void catchUpDrawing() {
        if (phase == 2 && displayUnits >= 2) runDisplay();
    }
    // Entering (true) and leaving STOP mode: the display's own access blocks.
    void stopDisplayBlocks(bool stopping);
    void stoppedDisplay(int units);

private:
    uint8_t read(uint16_t address);
    void write(uint16_t address, uint8_t value);
    uint8_t readIO(int reg);
    uint8_t readVRAM(uint16_t address);
    void writeIO(int reg, uint8_t value);
    void writeIOTimed(int reg, uint8_t value);
    uint16_t startDivider() const;
    void runTimer(uint32_t old, uint32_t now);
    void runPeripherals(int cycles);
    void noteHeldScan(int to);
    void updateDividerWatch();
    void updateDisplayDue();
    void writeTimer(int reg, uint8_t value);
    void writeDIV();
    void serialShift();
    void writeSC(uint8_t value);
    void reloadTIMA(int late);
    void runDMA(int cycles);
    void runDisplay();
    void displayEvent();
    bool showNextLine();
    bool scanRequestAhead();
    static constexpr int scanRequestDelay = 1;  // monochrome: dots from LY turning to the next line's scan request
    // The monochrome line's last dots after the next line's scan request (see scanRequestAhead).
    bool scanRequested() const { return lyAhead && !isCGB && phase == 3 && lineDot >= lineDots - lyAheadDots() + scanRequestDelay; }
    void setMode(int m);
    void updateStat();
    void updateStatLine(bool scanStarts = false);
    void startLine();
    void blankScreen();
    void startUpVideoRAM();
    void startUpWorkRAM();
    void startLine153();
    // Dots before a line's end at which LY already shows the next line.
    int lyAheadDots() const { return isCGB ? 0 : 4; }
    // The dots of a visible line's last event (see showNextLine).
    int lineEndDots() const { return isCGB ? (line == 143 ? 4 : 0) : 4; }
    // The first line after the display is switched on: its length and its first drawing dot.
    int firstLineDots() const { return isCGB ? 451 : 452; }
    int firstLineDrawingDot() const { return isCGB ? 78 : 79; }
    void startDrawing();
    void endDrawing();
    bool pipelineDot();
    void drawingTail();
    int dotsToLastPixel() const;
    void showBlankMode();
    int64_t drawTilesAtOnce(int64_t dots);
    int64_t startDrawingAtOnce(int64_t dots);
    void fetchAndPushTile(int column);
    // A background queue entry's colour; monochrome models see colour 0 with LCDC bit 0 clear.
    uint32_t backgroundColour(uint8_t bg) const {
        if (cgbMode) return bgColours[static_cast<size_t>((bg >> 2 & 7) * 4 + (bg & 3))];
        const int b = (io[0x40] & 1) ? (bg & 3) : 0;
        return isCGB ? bgColours[static_cast<size_t>((io[0x47] >> (2 * b)) & 3)] : bgColours[static_cast<size_t>(b)];
    }
    bool windowTriggerCheck();
    void startWindow();
    void advanceFetcher();
    void updateWXGlitch();
    void fetcherDataByte(bool high);
    // A picture fetch from video RAM (offset with the bank in bit 13).
    uint8_t fetchVRAM(unsigned offset) {
        uint8_t v;
        if (vramPPUBlocked | hdmaInProgress | (dmaIndex < 160)) [[unlikely]]
            v = fetchVRAMConflict(offset);
        else
            v = vram[offset];
        vramHalfLatch[(offset >> 12) & 3] = v;
        return v;
    }
    uint8_t fetchVRAMConflict(unsigned offset);
    bool vramWritesBlocked() const { return mode == 3 && (io[0x40] & 0x80); }
    // Anything that makes the picture differ from plain whole-tile drawing.
    bool fetchQuirks() const {
        return tileSelGlitch | vramPPUBlocked | cgbPalettesPPUBlocked | hdmaInProgress |
               (dmaIndex < 160 && (dmaSource & 0xE000) == 0x8000);
    }
    void raiseBlankSourceEarly();
    void overrunLine();
    void renderPixel();
    void fetchObject();
    uint8_t objectFlags() const;
    unsigned objectRowAddress() const;
    void wyCheck();
    void writeLCDC(uint8_t value);
    void runHDMA();
    void hblankHDMA();
    bool copyHDMABlock(bool stalled);
    void hdmaEnds() {
        hdmaHBlank = false;
        hdmaDue = 0;
    }
    void runDMAAwake(int cycles);
    // The three buses an OAM DMA and the processor can meet on.
    enum class Bus : uint8_t { vram, wram, cart };
    static Bus busOf(uint16_t a) {
        if (a >= 0x8000 && a < 0xA000) return Bus::vram;
        if (a >= 0xC000) return Bus::wram;
        return Bus::cart;
    }
    bool dmaBlocks(uint16_t address) const;
    uint8_t dmaConflictRead(uint16_t address) const;
    void dmaConflictWrite(uint16_t address, uint8_t value);
    uint8_t updateJoyp();
    void writeJOYP(uint8_t value);
    uint32_t colour(uint16_t rgb15) const;
    void setPaletteColour(bool object, int index);
    void oamBug(uint16_t address);
    void oamBugRead(uint16_t address);
    void oamBugReadStepping();
    void oamBlockedReadCorruption(uint16_t address);
    uint8_t readOAM(uint16_t address);
    void writeOAM(uint16_t address, uint8_t value);
    bool oamReadsBlocked() const;
    bool oamWritesBlocked() const;
    int accessedOAMRow() const;
};

}  // namespace vantile::gb
