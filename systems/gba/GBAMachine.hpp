#pragma once
// The Game Boy Advance console: the ARM7TDMI's bus (memory map, wait states, cartridge
// prefetch buffer), the I/O page, interrupts, timers, DMA, the serial port without a
// partner, the event scheduler, the start-up state and the built-in BIOS calls.

#include "cpu/arm7tdmi/ARM7TDMI.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/gba/GBAAPU.hpp"
#include "systems/gba/GBADiagnostics.hpp"
#include "systems/gba/GBAPPU.hpp"
#include "systems/gba/GBARTC.hpp"
#include "systems/gba/GBASave.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace vantile::gba {

class GBAMachine final {
public:
    static constexpr int64_t cyclesPerLine = 1232;
    static constexpr int64_t hblankCycle = 960;
    static constexpr int64_t cyclesPerFrame = 280896;
    static constexpr int64_t never = std::numeric_limits<int64_t>::max();

    struct Timer {
        uint16_t counter = 0, reload = 0, control = 0;
        int64_t lastUpdate = 0;
        bool enabled = false, cascade = false, irq = false;
        bool reloadPending = false;  // started: the reload replaces the count at `lastUpdate`
        int prescaleShift = 0;
        static constexpr int prescaleShifts[4] = {0, 6, 8, 10};  // the input clock / 1, 64, 256, 1024
    };
    struct DMAChannel {
        uint32_t source = 0, target = 0, length = 0;
        uint16_t control = 0;
        bool enabled = false;
        uint32_t internalSource = 0, internalTarget = 0, internalLength = 0;
    };
    struct BiosJob {
        int64_t kind = 0;
        uint32_t address = 0;
        std::array<uint32_t, 4> args{};
        uint32_t s0 = 0, s1 = 0, s3 = 0;
        int64_t s2 = 0;
    };

    explicit GBAMachine(const std::vector<uint8_t>& romImage);
    GBAMachine(const GBAMachine&) = delete;
    GBAMachine& operator=(const GBAMachine&) = delete;

    // Start position of the first frame; the developer switches are clamped to a line.
    static int bootLine();
    static int bootCycle();
    // Parses a switch's value ("+159", "-3"): none when empty or not a number; clamped.
    static int parseBootValue(const char* text, int fallback, int highest);
    int startLine = bootLine(), startCycle = bootCycle();  // used by powerOn()

    arm7tdmi::BasicARM7TDMI<GBAMachine> cpu;
    GBAPPU ppu;
    GBAAPU apu;
    std::vector<uint8_t> bios = std::vector<uint8_t>(0x4000);
    std::vector<uint8_t> ewram = std::vector<uint8_t>(0x40000);
    std::vector<uint8_t> iwram = std::vector<uint8_t>(0x8000);
    std::vector<uint8_t> io = std::vector<uint8_t>(0x400);
    std::vector<uint8_t> rom;
    uint32_t romSize = 0;
    GBASave cartSave;
    GBARTC rtc;
    int64_t cycles = 0;
    // The end of the last bus access: the processor's internal cycles after it leave the bus
    // free, and a sound FIFO transfer may take it then, the processor running on beside it.
    int64_t busFreeFrom = 0;

    std::array<int, 6> romWait{5, 5, 5, 5, 5, 5};
    int sramWait = 5;
    uint32_t memoryControl = 0x0D000020;
    int ewramHalf = 3;
    bool prefetchEnabled = false;
    uint16_t interruptEnable = 0, interruptFlags = 0, interruptMaster = 0, waitControl = 0;
    uint8_t postFlag = 1;
    // The processor's interrupt line: up since `irqLineFrom` (the cycle the enabled request
    // last changed), taken `irqDelay` cycles later.
    bool irqLine = false, irqSeen = false;
    // The instruction that ran last began with the I flag clear.
    bool irqUnmaskedBefore = false;
    // The interrupt pipeline stalls while the processor waits for the bus (a transfer
    // holding it when the processor wants it), not in its internal cycles nor in Halt:
    // the last two such waits, [from, to).
    std::array<int64_t, 2> stallFrom{}, stallTo{};
    void noteStall(int64_t from, int64_t to) {
        if (to <= from) return;
        if (from <= stallTo[1]) {
            stallTo[1] = std::max(stallTo[1], to);
            return;
        }
        stallFrom[0] = stallFrom[1];
        stallTo[0] = stallTo[1];
        stallFrom[1] = from;
        stallTo[1] = to;
    }
    int64_t stalledSince(int64_t from) const {
        int64_t n = 0;
        for (int i = 0; i < 2; ++i) n += std::max<int64_t>(0, std::min(stallTo[i], cycles) - std::max(stallFrom[i], from));
        return n;
    }
    // The processor's access a transfer held up is still waiting in its wait states: the
    // stall lasts to its last cycle (Interactions' Internal_Cycle_DMA_IRQ, _ST and _ST_p3,
    // in ROM code; in IWRAM the access has none).
    bool stallOpen = false;
    void accessEnded() {
        busFreeFrom = cycles;
        if (stallOpen) [[unlikely]] {
            stallOpen = false;
            if (stallTo[1] < cycles - 1) stallTo[1] = cycles - 1;
        }
    }
    // When the processor last halted (a state loaded in Halt counts it from the load).
    int64_t haltedAt = 0;
    void halt() {
        cpu.halted = true;
        haltedAt = cycles;
    }
    // A request that happened at `from` has come `delay` pipeline cycles on.
    bool irqArrived(int64_t from, int delay) const { return cycles - from >= delay && cycles - from - stalledSince(from) >= delay; }
    int64_t irqLineFrom = 0, irqChangedAt = 0, irqSeenFrom = 0;
    static int irqDelayValue();
    int irqDelay = irqDelayValue();
    // While the processor runs the BIOS's code a request reaches it this many cycles later
    // (a halted processor still wakes `irqDelay` cycles after the request).
    static constexpr int biosIRQLateness = 2;
    // The VBlank request comes this many cycles after VCOUNT reaches 160.
    static constexpr int64_t vblankRequestDelay = 11;
    // The timers' prescaler runs freely from power-on: at the game's first cycle its count
    // stands where the BIOS's start-up leaves it (1024 - 9 cycles past a step here).
    static constexpr int64_t prescalerPhase = 9;
    uint16_t keys = 0x3FF, keyControl = 0;
    int64_t sioCompleteAt = never;
    // A transfer on the internal clock ends its bits' periods and this many cycles after the
    // write that starts it: its start bit clears and its interrupt comes then.
    static constexpr int sioStartDelay = 6;
    bool intrWaitResume = false;
    uint32_t intrWaitAddress = 0, intrWaitSavedR12 = 0;
    std::vector<BiosJob> biosJobs;
    int line = 0;
    int64_t lineStart = 0;
    bool hblankDone = false, frameDone = false;
    int64_t frameCount = 0;
    std::array<Timer, 4> timers{};
    int64_t nextTimerEvent = never, nextEvent = 0;
    std::array<DMAChannel, 4> dma{};
    uint32_t lastBIOSRead = 0xE129F000, openBus = 0;
    uint32_t pfAddr = 0, pfLoad = 0;
    int pfWait = 1;
    bool pfStopped = true, pfAhead = false, pfFull = false;
    int64_t pfLastCycle = 0;
    bool pfWordMode = false;  // the last fetch through the prefetcher was a word (ARM state)

    // Developer switches, copied from the environment at construction (tests set them).
    GBADiagnostics diagnostics = GBADiagnostics::fromEnvironment();
    bool watching = diagnostics.watch.has_value();
    bool ioTracing = diagnostics.ioTrace.has_value();
    bool tracing = diagnostics.steps.has_value();
    int ioTraceCount = 0;
    int64_t stepsTraced = 0;
    std::vector<int> unknownSWIsLogged;
    void setDiagnostics(const GBADiagnostics& d);
    void watchWrite(int bits, uint32_t address, uint32_t value);
    void traceIO(const char* kind, uint32_t offset, uint32_t value);
    void traceStep();
    void logSWI(uint32_t number);

    void powerOn();
    void runFrame();
    void step();
    void setKeys(uint16_t pressed);

    // Processor bus.
    uint32_t fetch16(uint32_t a, bool s);
    uint32_t fetch32(uint32_t a, bool s);
    uint32_t read8(uint32_t a, bool s) {
        dmaDue();
        dataCost(a, false, s);
        return readMemory8(a);
    }
    uint32_t read16(uint32_t a, bool s) {
        dmaDue();
        dataCost(a, false, s);
        return readMemory16(a, false);
    }
    uint32_t read32(uint32_t a, bool s) {
        dmaDue();
        dataCost(a, true, s);
        return readMemory32(a, false);
    }
    void write8(uint32_t a, uint32_t v, bool s) {
        dmaDue();
        dataCost(a, false, s);
        writeMemory8(a, static_cast<uint8_t>(v));
    }
    void write16(uint32_t a, uint32_t v, bool s) {
        dmaDue();
        dataCost(a, false, s);
        writeMemory16(a, static_cast<uint16_t>(v));
    }
    void write32(uint32_t a, uint32_t v, bool s) {
        dmaDue();
        dataCost(a, true, s);
        writeMemory32(a, v);
    }
    bool handleSWI(uint32_t comment);

    // Raw access, no cycles.
    uint32_t readMemory8(uint32_t a);
    uint32_t readMemory16(uint32_t a, bool fetch);
    uint32_t readMemory32(uint32_t a, bool fetch);
    void writeMemory8(uint32_t a, uint8_t v);
    void writeMemory16(uint32_t a, uint16_t v);
    void writeMemory32(uint32_t a, uint32_t v);
    void applyWaitControl(bool resetPrefetch);
    int accessCost(uint32_t a, bool word, bool sequential) const;
    void stopPrefetch();
    // An opcode word from the game pak's 16-bit bus is two halfword reads; a transfer falling
    // due during the first takes the bus between them, the second staying sequential.
    void cartWord(uint32_t a, bool s);

    // I/O page.
    uint32_t readIO8(uint32_t offset);
    uint32_t readIO16Raw(uint32_t offset);
    void writeIO8(uint32_t offset, uint8_t value);
    void writeIO16(uint32_t offset, uint16_t value);
    void writeIO32(uint32_t offset, uint32_t value);

    // Timers, DMA, serial, events.
    void advanceTimer(int t, int64_t now);
    void updateTimers();
    void seeRequests();
    void latchSeenRequest();
    void recomputeTimerEvent();
    void runDMA(int c, bool follows = false);
    void runImmediateDMA();
    int64_t immediateDue() const;  // the first cycle a started immediate transfer falls due
    bool cartNonSequential = false;  // a transfer left the next code fetch from the cartridge non-sequential
    // The cycle an immediate transfer gave the bus back (-1: none since); a non-sequential
    // game-pak fetch going to the bus then overlaps that cycle (one the prefetch buffer
    // answers does not).
    int64_t immediateEndedAt = -1;
    void overlapTail(uint32_t r, bool s) {
        if (!s && r >= 8 && r <= 13 && cycles == immediateEndedAt) [[unlikely]]
            cycles -= 1;
    }
    unsigned dmaImmediate = 0;  // started immediate transfers not yet under way
    std::array<int64_t, 4> dmaImmediateAt{};  // when each falls due
    int64_t dmaLastAccessEnd = 0;  // the end of the last transfer's last access, before its closing cycle
    // An immediate transfer takes the bus two cycles after its start; each transfer ends with
    // a cycle in which the bus passes back.
    static constexpr int dmaLatency = 2, dmaTail = 1;
    // Runs the transfers whose start has come, before the processor's next access.
    void dmaDue() {
        if (cycles >= dmaCheckAt) [[unlikely]]
            dmaArrive();
    }
    // The first cycle a transfer may want the bus (`never` when none can): an immediate
    // one's start, or `fifoLatency` cycles after a timer's overflow while a sound FIFO's
    // channel is armed. The transfer takes the bus at the processor's next access from then.
    int64_t dmaCheckAt = never;
    static constexpr int fifoLatency = 3;
    // A FIFO transfer ends with two cycles more than its accesses (the bus passing to it and back).
    static constexpr int fifoTail = 2;
    int64_t fifoRequestAt = -1;  // the overflow behind the FIFO transfer starting (-1: none)
    // Requests whose `fifoLatency` has not yet passed (-1: none); one due between the two
    // halves of an ARM opcode word from the game pak waits for the second.
    std::array<int64_t, 2> fifoPendingAt{-1, -1};
    bool inOpcodeWord = false;
    // When the last ARM opcode word from the game pak ended: a transfer due in the internal
    // cycles after it takes the bus a cycle later than after other accesses
    // (Internal_Cycle_DMA_Mul, the one program that shows it).
    int64_t cartWordEndedAt = -1;
    int64_t busTakenFrom() const { return busFreeFrom + (busFreeFrom == cartWordEndedAt ? 2 : 1); }
    // Units a FIFO's channel still owes from a request that came during its transfer; it
    // moves them at the FIFO's next overflow, whatever the FIFO then holds.
    std::array<uint32_t, 2> fifoUnitsLeft{};
    // A FIFO transfer that took on a request arriving during it hands the bus back a cycle
    // after its added units.
    static constexpr int fifoJoinedTail = 1;
    void runPendingFIFO();
    // Horizontal-blank transfers asked for and not yet under way; they reach the DMA unit
    // `hblankDMADelay` cycles into the blank, pausing a lower channel's transfer between
    // two of its accesses from then, and take the processor's bus a cycle later
    // (`hblankBusAt`): in its internal cycles from the cycle after its last access, the
    // processor running on beside the transfer. `hblankDMAFor` is the line (its start)
    // whose requests are made.
    unsigned dmaHBlank = 0;
    int64_t hblankDMAFor = -1;
    static constexpr int hblankDMADelay = 22;
    int64_t hblankDMAAt() const { return lineStart + hblankCycle + hblankDMADelay; }
    int64_t hblankBusAt() const { return hblankDMAAt() + 1; }
    int64_t dmaStartAt = -1;  // where a transfer due in the processor's internal cycles took the bus (-1: none)
    void requestHBlankDMA();
    void runHBlankDMA(int below);
    void dmaArrive();
    void updateDMACheck();
    // A sound FIFO's request at cycle `at`; one coming while that FIFO's previous transfer
    // still held the bus joins it instead of queueing another.
    void requestFIFO(int fifo, int64_t at);
    std::array<int64_t, 2> fifoBusyUntil{};
    void processEvents();
    int64_t nextEventCycle() const;
    uint32_t executingAddress() const { return cpu.fT ? cpu.r[15] - 4 : cpu.r[15] - 8; }

    void save(StateWriter& w) const;
    void load(StateReader& r);

private:
    void dataCost(uint32_t a, bool word, bool s) {
        if ((a >> 24 & 15) >= 8) stopPrefetch();
        cycles += accessCost(a, word, s);
        accessEnded();
    }
    void prefetchFetch(uint32_t a, bool word, bool s);
    void prefetchEngine(int64_t budget);
    int nextWait(uint32_t x) const;
    bool eepromWindow(uint32_t a) const {
        return (a >> 24) == 0x0D && cartSave.kind == GBASave::Kind::eeprom && (romSize <= 0x1000000 || a >= 0x0DFFFF00);
    }
    uint32_t readCart(uint32_t a, int width);
    void writeCartPort(uint32_t a, uint32_t value, int width);
    void writeBackup(uint32_t a, uint8_t byte);
    uint16_t readTimer16(uint32_t offset);
    void writeTimer16(uint32_t offset, uint16_t value);
    void overflow(int t, int64_t at);
    void writeDMA16(uint32_t offset, uint16_t value);
    void writeDMAControl(int c, uint16_t value);
    void writeSIOControl(uint16_t value);
    void completeSIO();
    // Sets a request flag; `at` is the cycle the request happened (its flag is seen a few
    // cycles later, `irqDelay`).
    void raise(int bit, int64_t at) {
        if (!(interruptFlags >> bit & 1)) irqChangedAt = std::max(irqChangedAt, at);
        interruptFlags = static_cast<uint16_t>(interruptFlags | (1u << bit));
    }
    void raise(int bit) { raise(bit, cycles); }

    // BIOS calls.
    void installBIOS();
    void intrWait(bool discard, uint16_t mask);
    void cpuSet(bool fast);
    void lz77(bool vram);
    void runLength(bool vram);
    void huffman();
    void bitUnPack();
    void bgAffineSet();
    void objAffineSet();
    void registerRamReset(uint32_t flags);
    void differenceUnfilter(bool bytes, bool vram = false);
};

}  // namespace vantile::gba
