#pragma once
// One emulated Amiga: processor, memories, Kickstart with its start-up overlay, the
// custom chip set (state held here, code split by chip), two 8520s and four drives.
// The machine is the processor's final bus: every access is decoded by its 24-bit
// address and charged the time the real bus would take. Chip-bus accesses catch the
// chip set up and wait for a slot it grants; fast memory and ROM are served at once, so
// code running there lets the chip set fall behind until the next chip access or the
// end of the instruction. Inside the lazy window (no copper, blit, wanted DMA slot,
// timer underflow or event due) the beam only moves, and the clocks' bitplane fetches,
// sound and timer counts are settled when anything looks at the chip set.

#include "systems/amiga/chipset/CIA8520.hpp"
#include "systems/amiga/storage/AmigaDiskImage.hpp"

#include "emukit/HotInline.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::cdimage {
class CDImage;
}

namespace vantile::amiga {

enum class AmigaModel : uint8_t { a500, a600, a1200, cd32, cdtv };

class GayleIDE;
class Akiko;
class CDTVHardware;
class CDBus;

// What the machine needs of either processor; bus accesses never go through it.
class AmigaCPU {
public:
    struct DebugState {
        bool supervisor;
        int mask;
        bool halted;
        bool stopped;
        uint32_t otherSP;
    };
    virtual ~AmigaCPU() = default;
    virtual int64_t& cycles() = 0;
    virtual const uint32_t* regs() const = 0;
    virtual uint32_t debugPC() const = 0;
    virtual DebugState debugState() const = 0;
    virtual void step() = 0;
    // Instructions, each followed by the chip set's catch-up, until the frame is done.
    virtual void runFrame() = 0;
    // The same until the frame is done or the chip set reaches colour clock end (the fuzz
    // programs' slices of a frame).
    virtual void runUntil(int64_t end) = 0;
    virtual void reset() = 0;
    virtual void setIRQ(int level) = 0;
    virtual void addWaitStates(int n) = 0;
    // Calls hook with each instruction's address before it runs (diagnostics only).
    virtual void installTrace(std::function<void(uint32_t)> hook) = 0;
};

struct DeniseState {
    int x = 0;
    bool paletteDirty = true;
    int hamR = 0, hamG = 0, hamB = 0;
    bool hamStarted = false;
    bool hdiw = false;
    // A BPL1DAT register write (not a fetch) since the frame began: the display is on
    // for lines without a bitplane fetch, showing the shifter's loads and sprites.
    bool loadedByWrite = false;
    // Per plane parity, the load of the line being shifted out (1 + its index; 0 none).
    int loadCursor[2] = {};
};

class AmigaMachine final {
public:
    AmigaMachine(const std::vector<uint8_t>& rom, int chipKB, int slowKB, int fastKB, bool ntsc, AmigaModel model);
    ~AmigaMachine();
    AmigaMachine(const AmigaMachine&) = delete;
    AmigaMachine& operator=(const AmigaMachine&) = delete;

    // ---- Configuration
    bool ntsc = false;
    int linesPerFrameBase = 312;
    int64_t cckHz = 3546895;
    AmigaModel model = AmigaModel::a500;
    bool aga = false;
    bool ecs = false;
    int clocksPerCCK = 2;
    int cpuShift = 1;

    std::unique_ptr<AmigaCPU> cpu;
    int64_t* cpuCycles = nullptr;  // the processor's clock counter, read on every chip access

    // ---- Memory
    std::vector<uint8_t> chip;
    uint32_t chipSize = 0, chipMask = 0;
    std::vector<uint8_t> slow;
    uint32_t slowSize = 0;
    std::vector<uint8_t> fast;
    uint32_t fastSize = 0;
    std::vector<uint8_t> rom;
    uint32_t romSize = 0, romMask = 0;
    bool overlay = true;
    uint32_t fastBase = 0;
    bool fastConfigured = false, fastShutup = false;
    int acHigh = 0, acLow = 0;
    bool acHaveHigh = false, acHaveLow = false;

    // ---- Interface chips and drives
    CIA8520 ciaA, ciaB;
    std::array<AmigaDrive, 4> drives;
    uint8_t prbOut = 0xFF;
    int driveSide = 0;
    uint16_t intena = 0, intreq = 0;
    int ipl = 0;

    // ---- Input and keyboard
    uint8_t joy0Dir = 0, joy1Dir = 0;
    bool joy0Fire = false, joy1Fire = false, joy1Fire2 = false;
    uint8_t joy0Buttons = 0;
    int mouseX = 0, mouseY = 0;
    std::deque<uint8_t> keyQueue;
    int64_t keyReadyClock = 0;
    bool keyWaitingAck = false;
    int64_t handshakeStart = -1;
    int64_t keySentClock = 0;

    // CD32 pad
    uint16_t potgoValue = 0;
    int padShifter[2] = {8, 8};
    uint8_t padOldFire[2] = {0, 0};
    uint8_t padButtons[2] = {0, 0};

    // ---- Beam and time base
    int vpos = 0, hpos = 0;
    int64_t ccks = 0;
    int64_t lineStartCCK = 0;  // ccks at the line's first clock: ccks - hpos
    bool lof = true, interlaced = false, frameDone = false;
    int lineCCKs = 227, linesPerFrame = 312;
    int eCount = 0;
    int frameLinesDone = 0;

    // ---- DMA control and slot plan
    uint16_t dmacon = 0;
    std::array<uint8_t, 256> plan{};
    std::array<uint8_t, 257> nextSlot{};
    std::array<uint8_t, 256> planWord{};
    // For the fast bus path: the first even clock at or after each one whose slot the
    // processor may take (0x7FFF past the line).
    std::array<uint16_t, 257> grantAt{};
    // The line's bitplane fetches in slot order (ended by clock 255), and the first of
    // them at or after each clock.
    struct PlannedFetch {
        uint8_t clock, plane, word;
    };
    std::array<PlannedFetch, 257> plannedFetches{};
    std::array<uint8_t, 257> fetchesFrom{};
    // One-word fetches: each plane's fetches before each clock, which is also the word
    // index of its next one.
    std::array<std::array<uint8_t, 257>, 8> planeFetchesBefore{};
    int plannedPlanes = 0;
    std::array<int, 8> planKey{-1};
    int fetchStartCCK = -1, fetchEndCCK = -1, fetchGroupLen = 8, fetchGroups = 0, fetchWidth = 1, fetchWords = 0,
        fetchLatency = 8;
    std::array<uint16_t, 512> lineWords{};
    // The shifter loads of this line made by BPL1DAT register writes, in beam order: the
    // high-resolution position of the load's first pixel and the data registers then.
    struct PlaneLoad {
        int x;
        uint16_t words[8];
    };
    static constexpr int maxPlaneLoads = 128;
    std::array<PlaneLoad, maxPlaneLoads> planeLoads{};
    int planeLoadCount = 0;

    // ---- Display registers
    uint32_t bplpt[8] = {};
    int bplmod1 = 0, bplmod2 = 0;
    uint16_t ddfstrt = 0, ddfstop = 0, diwstrt = 0, diwstop = 0, diwhigh = 0;
    bool diwhighWritten = false;
    uint16_t bplcon0 = 0, bplcon1 = 0, bplcon2 = 0, bplcon3 = 0, bplcon4 = 0x0011;
    uint16_t bpldat[8] = {};
    uint16_t fmode = 0, clxcon = 0, clxcon2 = 0, clxdat = 0, ersyFrozen = 0;

    // ---- Sprites
    uint32_t sprpt[8] = {};
    uint16_t sprpos[8] = {}, sprctl[8] = {};
    uint64_t sprdata[8] = {}, sprdatb[8] = {};
    bool sprArmed[8] = {}, sprDMAActive[8] = {}, sprArmedByDMA[8] = {};
    int sprVStart[8] = {}, sprVStop[8] = {};

    // ---- Picture
    uint16_t palette[256] = {}, paletteLo[256] = {};
    std::array<uint32_t, 320> rgb{};
    // Chip sets before AGA: a low-resolution pixel pair's colours by plane value (0-63),
    // for one playfield, then with extra half-bright.
    std::array<uint64_t, 128> pixelPairs{};
    DeniseState denise;
    // The spare line: lines the frame does not show, and runs reaching past its edges.
    std::array<uint32_t, 1024> lineBuffer{};
    static constexpr int frameWidth = 720, frameHeight = 574;
    std::vector<uint32_t> frame;
    // The rows of the frame drawn so far (an empty range for none): only they are put back
    // to black when the picture is kept for the next machine built.
    int drawnRowsFrom = frameHeight, drawnRowsTo = 0;

    // ---- Copper
    uint32_t cop1lc = 0, cop2lc = 0, copPC = 0;
    uint16_t copIR1 = 0, copIR2 = 0;
    int copState = 3;
    int64_t copWakeAt = 0, copWaitEvalAt = 0;
    bool copDanger = false, copSkipNext = false;
    int copWaitVP = 0, copWaitHP = 0, copWaitVM = 255, copWaitHM = 127;
    bool copWaitBFD = false, copRestartPending = false;

    // ---- Blitter
    uint16_t bltcon0 = 0, bltcon1 = 0, bltafwm = 0xFFFF, bltalwm = 0xFFFF;
    uint32_t bltpt[4] = {};  // C, B, A, D
    int bltmod[4] = {};
    uint16_t bltdat[3] = {};  // C, B, A
    uint16_t bltsize = 0;
    int bltsizeV = 0;
    bool blitBusy = false, blitZero = true;
    int64_t blitCyclesLeft = 0;
    int blitStreak = 0;
    bool bltpri = false;

    // ---- Disk DMA
    uint32_t dskpt = 0;
    uint16_t dsklen = 0, dsksync = 0x4489, dskdatr = 0;
    bool dskLenArmed = false, dskActive = false, dskWrite = false, dskSyncFound = false, dskByteReady = false;
    int dskWordsLeft = 0;
    int64_t dskLastIndex = -1;
    int dskByteIndexSeen = -1;
    bool dskByteHalfSeen = false;
    std::vector<uint16_t> dskWriteBuffer;
    int64_t dskWriteDone = 0;

    // ---- Audio
    uint16_t adkcon = 0;
    uint32_t audLC[4] = {}, audPtr[4] = {};
    int audLen[4] = {}, audPer[4] = {}, audVol[4] = {}, audLeft[4] = {}, audCount[4] = {}, audState[4] = {},
        audSampleIndex[4] = {}, audOutput[4] = {};
    uint16_t audDat[4] = {}, audNext[4] = {};
    bool audWordRequest[4] = {}, audWordValid[4] = {};
    int audMixL = 0, audMixR = 0;
    int64_t audioAccL = 0, audioAccR = 0;
    int audioAccCount = 0;
    int64_t audioPhase = 0;
    int64_t audioSkipped = 0, audioNextEvent = INT64_MAX, audioMixCCKs = 0;
    std::vector<int16_t> audioSamples;
    bool ledFilter = true;
    double filterL = 0, filterR = 0;

    // ---- Serial port and pots
    uint16_t serper = 0, serdatr = 0x3000, potgo = 0;

    bool takeoverSeen = false;
    int64_t frameCounter = 0;
    // The core's count of runFrame() calls, for the line dump.
    int64_t hostFrame = 0;

    // ---- Gayle IDE (A600, A1200), attached by the core before the first frame
    std::unique_ptr<GayleIDE> gayle;
    void attachGayle(std::unique_ptr<GayleIDE> ide);
    // Gayle's IDE interrupt is pending and enabled: its level holds INTREQ's PORTS bit.
    bool gaylePending() const;
    uint8_t gayleRead8(uint32_t address);
    uint16_t gayleRead16(uint32_t address);
    void gayleWrite8(uint32_t address, uint8_t value);
    void gayleWrite16(uint32_t address, uint16_t value);
    uint8_t gayleIDRead8(uint32_t address);
    void gayleIDWrite();

    // ---- CD32 Akiko with its extended ROM, or the CDTV's CD hardware (cd/MachineCD.cpp),
    // attached by the core before the first frame. Their events run when ccks reaches
    // cdNext, the earlier of the two due times.
    std::unique_ptr<CDBus> akikoBus, cdtvBus;
    std::unique_ptr<Akiko> akiko;
    std::unique_ptr<CDTVHardware> cdtv;
    int64_t akikoNext = INT64_MAX, cdtvNext = INT64_MAX, cdNext = INT64_MAX;
    std::vector<uint8_t> extRom;
    uint32_t extRomSize = 0;
    void attachCD32(const std::vector<uint8_t>& extendedROM, std::shared_ptr<const cdimage::CDImage> disc);
    void attachCDTV(const std::vector<uint8_t>& extendedROM, std::shared_ptr<const cdimage::CDImage> disc);
    void cdEvents();
    bool cdPortsPending() const;
    bool cdMapped(uint32_t a) const {
        if (!akiko && !cdtv) return false;
        if ((a & 0xFFFFC0) == 0xB80000) return akiko != nullptr;
        if ((a & 0xFF8000) == 0xDC8000) return cdtv != nullptr;
        return a >= 0xE00000 && a < 0xF80000;
    }
    uint16_t cdRead16(uint32_t a);
    uint8_t cdRead8(uint32_t a);
    void cdWrite16(uint32_t a, uint16_t value);
    void cdWrite8(uint32_t a, uint8_t value);
    bool cdAudioSample(double& left, double& right);
    uint32_t akikoRead32(uint32_t a);
    void cdPowerOn();
    void cdBoardsReset();
    void cdMute(bool on);
    uint16_t cdtvAutoconfigRead(uint32_t address) const;
    void cdtvShutUp();
    void cdtvConfigure(uint32_t base);
    void traceAutoconfig(uint32_t a, int value) const;
    void akikoWrite32(uint32_t a, uint32_t value);
    void dmaWrite8(uint32_t address, uint8_t value);
    uint8_t dmaRead8(uint32_t address) const;

    // ---- Diagnostics (AMIGA_RING and its break point and program-counter log)
    std::vector<uint32_t> pcRing;  // 65,536 entries once the ring is on
    int64_t pcRingPos = 0;
    std::vector<uint32_t> pcLog;
    int64_t pcLogFrom = INT_MAX, pcLogTo = INT_MAX;
    uint32_t breakAt = 0xFFFFFFFF;
    int64_t copTraceFrom = INT_MAX;
    int breakHits = 0;
    std::array<uint32_t, 2> ioAddresses{};  // DoIO and SendIO, looked up once
    bool ioAddressesRead = false;
    uint32_t changeWatchValue = 0;
    bool changeWatchValid = false;
    // Fetch-window keys (resolution, start, stop, width) the plan traces have printed.
    std::vector<std::array<int, 4>> planKeysLogged;
    std::array<int, 4> lastPlanKey{-1, -1, -1, -1};
    void traceInstruction(uint32_t pc);
    void watchWrite(uint32_t address, uint32_t value, bool word);
    void watchWrite32(uint32_t address, uint32_t value);
    void dumpLine() const;
    void watchDMAWrite(uint32_t address, uint16_t value);
    void traceTrap(uint32_t address);
    void tracePlan(bool hires, int start, int stop, int width, int unit, int groupsNew, int groupsOld);

    // ---- Operations
    void powerOn();
    void runFrame();
    void resetInstruction();

    uint8_t read8(uint32_t address);
    // Kickstart words, and chip words and custom registers in the lazy window here; the
    // rest in read16Bus.
    VANTILE_HOT uint16_t read16(uint32_t address) {
        uint32_t a = address & 0xFFFFFE;
        // Chip memory first: programs run there, polling the beam.
        if (a < 0x200000 && a >= lazyChipFrom && lazyAccess()) return chipWord(a);
        if (a >= 0xF80000) return static_cast<uint16_t>(rom[a & romMask] << 8 | rom[(a & romMask) + 1]);
        // The custom registers (nothing else is mapped from DF0000 to DFFFFF).
        if (a >= 0xDF0000 && a < 0xE00000) return read16Custom(a);
        return read16Bus(a);
    }
    uint16_t read16Bus(uint32_t address);
    [[gnu::noinline]] uint16_t read16Custom(uint32_t a) {
        if (!lazyAccess()) return read16Bus(a);
        const int reg = static_cast<int>(a & 0x1FE);
        // VPOSR and VHPOSR, read by every beam wait, as customRead gives them.
        if (reg == 0x004) return vposr();
        if (reg == 0x006 && !(bplcon0 & 2)) return static_cast<uint16_t>((hpos & 0xFF) | (vpos << 8));
        return customRead(reg);
    }
    uint16_t vposr() const {
        const uint16_t id = aga ? (ntsc ? 0x3300 : 0x2300) : ecs ? (ntsc ? 0x3000 : 0x2000) : 0;
        return static_cast<uint16_t>(id | (lof ? 0x8000 : 0) | ((vpos >> 8) & 1));
    }
    // Vector reads below this address are traced (AMIGA_TRAPS), so they take read16Bus.
    uint32_t trapWatchEnd = 0;
    // The first chip address read16 serves itself: trapWatchEnd, or past chip memory
    // while the overlay maps the Kickstart there. An overlay cleared without
    // setOverlay only leaves chip reads to read16Bus, which serves them alike.
    uint32_t lazyChipFrom = 0x200000;
    void setOverlay(bool on) {
        overlay = on;
        lazyChipFrom = on ? 0x200000 : trapWatchEnd;
    }
    void write8(uint32_t address, uint8_t value);
    void write16(uint32_t address, uint16_t value);
    uint8_t tas(uint32_t address) {
        uint8_t v = read8(address);
        write8(address, v | 0x80);
        return v;
    }
    int interruptAcknowledge(int level) { return 24 + level; }
    uint16_t readProgram16(uint32_t address) { return read16(address); }
    uint16_t fetchProgram16(uint32_t address) { return read16(address); }
    // 68020 only
    uint32_t read32(uint32_t address);
    void write32(uint32_t address, uint32_t value);
    uint16_t fetch16(uint32_t address);
    void chargeFetch(uint32_t address);

    uint8_t peek8(uint32_t address) const;
    std::string peekString(uint32_t address) const;

    // Register file
    void customWrite(int reg, uint16_t value, bool fromCopper);
    uint16_t customRead(int reg);
    void dmaconWrite(uint16_t value);
    static uint16_t joyWord(uint8_t directions);

    // CIAs, keyboard, interrupts
    uint8_t ciaRead(uint32_t address);
    void ciaWrite(uint32_t address, uint8_t value);
    void keyEvent(int code, bool down);
    void updateIPL();

    // Expansion and clock
    uint16_t autoconfigRead(uint32_t address) const;
    void autoconfigWrite(uint32_t address, uint8_t value);
    uint16_t rtcRead(uint32_t address) const;

    // Slot plan and stepping
    bool stepCCK(bool cpuWants);
    void buildPlan();
    void buildPlanSlots();
    int numberOfPlanes() const;
    int verticalStart() const;
    int verticalStop() const;
    void spriteComparatorsMoved(int n);
    VANTILE_HOT void catchUp() { catchUpTo(*cpuCycles >> cpuShift); }
    // The same with the processor's clock in colour clocks (target) from the caller.
    VANTILE_HOT void catchUpTo(int64_t target) {
        if (ccks >= target) return;
        if (!quietValid) quietBounds();
        if (target < lazyEnd) {
            hpos = static_cast<int>(target - lineStartCCK);
            ccks = target;
            return;
        }
        // Most gaps after an instruction are a few clocks: those skip the span's set-up.
        while (ccks < target)
            if (!(target - ccks <= 4 && quietClock() != 0) && !quietSpan(target)) stepCCK(false);
    }
    // The processor's chip-bus access inside the lazy window: moves the beam to its slot
    // and leaves the clocks passed to settle(). False (nothing done) when the slot is not
    // in the window.
    // It calls nothing, so the inline bus path needs no stack frame; chipAccessWait sets
    // the window up when it is stale.
    VANTILE_HOT bool lazyAccess() {
        // A stale window has lazyEnd at INT64_MIN (dropQuiet), so it needs no test of its own.
        int64_t& cycles = *cpuCycles;
        const int64_t now = cycles;
        const int shift = cpuShift;  // clocksPerCCK is 1 << cpuShift
        const int64_t start = std::max(now >> shift, ccks);
        if (start >= lazyEnd) return false;
        const int h = grantAt[start - lineStartCCK];
        const int64_t granted = lineStartCCK + h;
        if (granted >= lazyEnd) return false;
        hpos = h + 1;
        ccks = granted + 1;
        blitStreak = 0;
        if ((granted << shift) > now) cycles = granted << shift;
        return true;
    }
    // The colour clock up to which bitplane fetches, sound and timer counts are done:
    // the beam may pass it inside the lazy window, and everything that looks at or
    // changes the chip set's state settles the clocks between first. The clock-by-clock
    // paths keep it at ccks.
    int64_t settledAt = 0;
    // The colour clock (absolute) before which lazy clocks may run: the quiet window,
    // shortened to the next slot whose owner may want it, none while a blit counts.
    int64_t lazyEnd = INT64_MIN;
    // The lazy window may pass the line's audio slots: settling fetches their words.
    bool audioSlotsLazy = false;
    VANTILE_HOT void settle() {
        if (ccks != settledAt) settleClocks();
    }
    void settleClocks();
    bool quietSpan(int64_t target);
    void quietBounds();
    void quietWindow();
    // One clock inside the quiet window, when no blit counts and the clock is not the
    // fetch's last: 0 when it needs the full step (nothing done), else it ran with its
    // slot free (1) or taken by refresh or a bitplane fetch (2). The window stays valid.
    int quietClock() {
        settle();
        if (!quietValid) quietBounds();
        if (ccks >= quietEndDMA || hpos == fetchEndCCK || (blitBusy && (dmacon & 0x240) == 0x240)) return 0;
        int result = 1;
        if (uint8_t code = plan[hpos]) {
            if (code >= 32) {
                fetchPlane(code - 32, planWord[hpos]);
                result = 2;
            } else if (code == 1) {
                result = 2;
            } else if (code == 2) {
                if (dskActive && (dmacon & 0x210) == 0x210) return 0;
            } else if (code <= 6) {
                if (audWordRequest[code - 3]) return 0;
            } else {
                int n = (code - 16) >> 1;
                if (vpos >= firstSpriteLine() && (vpos == firstSpriteLine() || vpos == sprVStop[n] || sprDMAActive[n]))
                    return 0;
            }
        }
        if (audioNextEvent - audioSkipped > 1) audioAdvance(1);
        else audioTick();  // a channel event on this clock
        if (++eCount == 5) {
            eCount = 0;
            ciaA.skipTicks(1);
            ciaB.skipTicks(1);
        }
        ++hpos;
        ++ccks;
        settledAt = ccks;
        return result;
    }
    void fetchPlane(int p, int i) {
        for (int k = 0; k < fetchWidth; ++k, ++i) {
            uint16_t w = chipWord(bplpt[p]);
            bplpt[p] += 2;
            if (i < 64) lineWords[p * 64 + i] = w;
            bpldat[p] = w;
        }
    }
    // The colour clock (absolute) before which quietSpan needs no fresh check; anything
    // that may change the chip set's plans clears quietValid.
    int64_t quietEnd = 0;
    bool quietValid = false;
    void dropQuiet() {
        quietValid = false;
        lazyEnd = INT64_MIN;
    }
    // The quiet window's end if channel events did not end it.
    int64_t quietEndPastAudio = 0;
    // The end for single quiet clocks, which take channel events at their clock: past
    // them while every playing channel is fed by DMA (its events raise no interrupt).
    int64_t quietEndDMA = 0;

    // Copper, blitter, Denise, Paula
    void copperCycle();
    void copperWatch();
    bool copperWakeNow() const;
    void copperFrameRestart();
    void startBlit();
    void renderTo(int hires);
    void finishLine();
    void updatePalette();
    void updateColour(int i);
    void audioWrite(int reg, uint16_t value);
    void audioStart(int channel);
    bool audioSlot(int channel);
    void audioTick() {
        if (++audioSkipped >= audioNextEvent) audioChannels();
        ++audioMixCCKs;
        ++audioAccCount;
        audioPhase += 48000;
        if (audioPhase >= cckHz) audioOutput();
    }
    void audioAdvance(int64_t n) {
        audioSkipped += n;
        if (audioPhase + 48000 * n < cckHz) {
            audioMixCCKs += n;
            audioAccCount += static_cast<int>(n);
            audioPhase += 48000 * n;
            return;
        }
        audioAdvanceOutputs(n);
    }
    void audioAdvanceOutputs(int64_t n);
    void audioAdvanceEvents(int64_t n);
    // The CIAs count E clocks, one every five colour clocks: n clocks passed at once.
    void skipEClocks(int n) {
        const int e = eCount + n;
        if (e >= 5) {
            ciaA.skipTicks(e / 5);
            ciaB.skipTicks(e / 5);
        }
        eCount = e % 5;
    }
    void audioChannels();
    void audioOutput();
    void audioCatchUp();
    void audioPlan();
    // The mix is summed lazily: the colour clocks since its last change are added
    // before it changes and when an output sample is taken.
    void flushMix() {
        audioAccL += int64_t(audMixL) * audioMixCCKs;
        audioAccR += int64_t(audMixR) * audioMixCCKs;
        audioMixCCKs = 0;
    }
    void recomputeMix() {
        flushMix();
        audMixL = audVol[0] * audOutput[0] + audVol[3] * audOutput[3];
        audMixR = audVol[1] * audOutput[1] + audVol[2] * audOutput[2];
    }

    // Disk DMA
    void dskLenWritten(uint16_t value);
    bool diskSlot();
    uint16_t dskbytr();
    AmigaDrive* activeDrive();

    // CD32 pad
    void cd32PotgoWritten(uint16_t value);
    void cd32FireLinesWritten(uint8_t pra, uint8_t ddr);
    uint16_t cd32Potgor();

    // Switches read once per process; tests may set them before building a machine.
    struct Switches {
        uint16_t openBus16 = 0;
        uint8_t openBus8 = 0;
        bool resetBoards = true;
        bool sprRegComparators = true;
        bool copjmpRead = true;
        int copReload = 1;
        int copStartDelay = 4;
        bool fetchOld = false;
        bool descAdds = false;
        bool audioNoStop = false;
        bool noSprites = false;
        // Traces (standard output)
        bool debugBus = false;
        bool traceRegs = false;
        bool traceDMACON = false;
        bool resetLog = false;
        bool ringTrace = false;
        bool breakAll = false;
        bool traceDisk = false;
        bool traceCopper = false;
        bool traceBlits = false;
        bool traceBlitStacks = false;
        uint32_t watch = 0;
        bool traceTraps = false;
        uint32_t changeWatch = 0;
        bool ioLog = false;
        bool planLog = false;
        int64_t planLogFrame = -1;
        int64_t lineDumpFrame = -1;  // AMIGA_LINEDUMP frame:line (host frames)
        int lineDumpLine = -1;
    };
    static Switches& switches();
    static void reloadSwitches();

private:
    void wireCIAs();
    uint8_t ciaAPins();
    void diskControl();
    void keyboardHandshake(uint8_t before, uint8_t after);
    void keyboardDelivery();
    void chipAccessWait();
    void ciaWait();
    void startLine();
    void startFrame();
    void spritesStartLine();
    bool spriteSlot(int code);
    void blitArea(int width, int height);
    void blitLine(int length);
    uint16_t chipWord(uint32_t a) const {
        a &= chipMask & ~1u;
        uint16_t w;
        std::memcpy(&w, chip.data() + a, 2);
        if constexpr (std::endian::native == std::endian::little) w = static_cast<uint16_t>(w << 8 | w >> 8);
        return w;
    }
    // n consecutive chip words from a, as n fetches read them: at once where they do not
    // wrap past the end of chip memory.
    void chipWords(uint32_t a, uint16_t* out, int n) const {
        const uint32_t from = a & chipMask & ~1u;
        if (from + 2u * unsigned(n) <= chipSize) {
            const uint8_t* src = chip.data() + from;
            for (int i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(src[2 * i] << 8 | src[2 * i + 1]);
            return;
        }
        for (int i = 0; i < n; ++i, a += 2) out[i] = chipWord(a);
    }
    void setChipWord(uint32_t a, uint16_t v) {
        a &= chipMask & ~1u;
        chip[a] = static_cast<uint8_t>(v >> 8);
        chip[a + 1] = static_cast<uint8_t>(v);
    }
    bool inFast(uint32_t a) const { return fastBase != 0 && a >= fastBase && a < fastBase + fastSize; }
    bool inSlow(uint32_t a) const { return a >= 0xC00000 && a < 0xC00000 + slowSize; }
    int firstSpriteLine() const { return ntsc ? 20 : 25; }
    // The frame row the current line is drawn into (from its pixel 218), or the spare
    // line buffer for lines the frame does not show.
    uint32_t* shownRow() {
        const int r = (vpos - 26) * 2 + ((interlaced && !lof) ? 1 : 0);
        if (vpos < 26 || vpos > 312 || r >= frameHeight) return lineBuffer.data() + 218;
        drawnRowsFrom = std::min(drawnRowsFrom, r);
        drawnRowsTo = std::max(drawnRowsTo, r + 1);
        return frame.data() + size_t(r) * frameWidth;
    }
    void setIntreq(uint16_t bits) {
        intreq |= bits;
        updateIPL();
    }
};

}  // namespace vantile::amiga
