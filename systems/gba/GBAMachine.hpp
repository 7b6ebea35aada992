#pragma once
// The Game Boy Advance console: the ARM7TDMI on its bus (GBABus: memory map, wait states,
// prefetch buffer, the shared cycle timeline), the I/O page, interrupts, timers, DMA, the
// serial port without a partner, the event scheduler, the start-up state and the
// built-in BIOS calls.

#include "emukit/StateSerializer.hpp"
#include "systems/gba/GBAAPU.hpp"
#include "systems/gba/GBABus.hpp"
#include "systems/gba/GBADMA.hpp"
#include "systems/gba/GBADiagnostics.hpp"
#include "systems/gba/GBAPPU.hpp"
#include "systems/gba/GBARTC.hpp"
#include "systems/gba/GBASave.hpp"
#include "systems/gba/GBATimers.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace vantile::gba {

class GBAMachine final {
public:
    static constexpr int64_t cyclesPerLine = 1232;
    static constexpr int64_t hblankCycle = 960;  // the line's drawing ends
    // DISPSTAT's H-blank flag rises here, 47 cycles after the drawing ends; its request
    // shows in IF `requestDelay` cycles after it.
    static constexpr int64_t hblankFlagCycle = 1007;
    // A display request (V-blank, H-blank, VCOUNT match) shows in IF this many cycles
    // after its flag in DISPSTAT rises; the VCOUNT-match flag rises a cycle after the line.
    static constexpr int64_t requestDelay = 2;
    static constexpr int64_t vcountMatchDelay = 1;
    static constexpr int64_t cyclesPerFrame = 280896;
    static constexpr int64_t never = GBABus::never;

    struct BiosJob {
        int64_t kind = 0;
        uint32_t address = 0;
        std::array<uint32_t, 4> args{};
        uint32_t s0 = 0, s1 = 0, s3 = 0;
        int64_t s2 = 0;
    };

    explicit GBAMachine(const std::vector<uint8_t>& romImage);
    // The machine as built above, taking over `storage`'s big memory blocks, which is left
    // to be destroyed: a new cartridge without allocating and clearing them anew.
    GBAMachine(const std::vector<uint8_t>& romImage, GBAMachine&& storage);
    GBAMachine(const GBAMachine&) = delete;
    GBAMachine& operator=(const GBAMachine&) = delete;

    // Start position of the first frame; the developer switches are clamped to a line.
    static int bootLine();
    static int bootCycle();
    // Parses a switch's value ("+159", "-3"): none when empty or not a number; clamped.
    static int parseBootValue(const char* text, int fallback, int highest);
    int startLine = bootLine(), startCycle = bootCycle();  // used by powerOn()

    GBABus bus;
    arm7tdmi::BasicARM7TDMI<GBABus> cpu;
    GBAPPU ppu;
    GBAAPU apu;
    std::vector<uint8_t> io = std::vector<uint8_t>(0x400);
    GBASave cartSave;
    GBARTC rtc;

    uint16_t interruptEnable = 0, interruptFlags = 0, interruptMaster = 0;
    uint8_t postFlag = 1;
    // The processor's interrupt line: up since `irqLineFrom` (the cycle the enabled request
    // last changed), taken `irqDelay` cycles later.
    bool irqLine = false, irqSeen = false;
    // The instruction that ran last began with the I flag clear.
    bool irqUnmaskedBefore = false;
    // When the processor last halted (a state loaded in Halt counts it from the load).
    int64_t haltedAt = 0;
    // POSTFLG and HALTCNT take writes only while the processor runs the BIOS's code (a
    // transfer that code started too); elsewhere they are lost, and POSTFLG, once set, stays
    // set (hw-test's haltcnt: a store to HALTCNT from the game does not halt, a CpuSet from
    // the BIOS onto both halts and leaves POSTFLG 1).
    bool systemWrite() const { return cpu.r[15] < 0x4008; }
    // BY_TRANSFER: halted by a transfer's write, the processor waiting for the bus; the
    // bus passes back to it in its first cycle awake (`handBackOwed`).
    void halt(bool byTransfer = false) {
        if (!cpu.halted) handBackOwed = byTransfer;
        cpu.halted = true;
        haltedAt = bus.cycles;
    }
    bool handBackOwed = false;
    // A write to HALTCNT that is not the processor's own access (its last one ended before
    // the write's cycle) is a transfer's.
    void haltWrite() { halt(bus.busFreeFrom < bus.cycles); }
    int64_t irqLineFrom = 0, irqChangedAt = 0, irqSeenFrom = 0;
    static int irqDelayValue();
    int irqDelay = irqDelayValue();
    // While the processor runs the BIOS's code a request reaches it this many cycles later
    // (a halted processor still wakes `irqDelay` cycles after the request).
    static constexpr int biosIRQLateness = 2;
    // The display's requests of this line still to come (bits as in IF: V-blank, H-blank,
    // VCOUNT match), each at its fixed cycle of the line (`displayRequestAt`).
    uint8_t displayRequests = 0;
    int64_t displayRequestAt(int bit) const {
        return lineStart + (bit == 1 ? hblankFlagCycle : bit == 2 ? vcountMatchDelay : 0) + requestDelay;
    }
    int64_t nextDisplayRequest() const {
        int64_t t = never;
        for (int b = 0; b < 3; ++b)
            if (displayRequests >> b & 1) t = std::min(t, displayRequestAt(b) + 1);
        return t;
    }
    // Puts the requests due by now into IF (before IF, IE or IME is read or written, a
    // transfer's reads too). The H-blank one is made if DISPSTAT enables it then.
    void applyDisplayRequests() {
        if (displayRequests) [[unlikely]]
            for (int b = 0; b < 3; ++b)
                if ((displayRequests >> b & 1) && bus.cycles > displayRequestAt(b)) {
                    displayRequests = static_cast<uint8_t>(displayRequests & ~(1u << b));
                    if (b != 1 || (ppu.dispstat() & 0x10)) raise(b, displayRequestAt(b));
                }
    }
    uint16_t keys = 0x3FF, keyControl = 0;
    int64_t sioCompleteAt = never;
    // A transfer on the internal clock ends its bits' periods and this many cycles after the
    // write that starts it: its start bit clears and its interrupt comes then.
    static constexpr int sioStartDelay = 6;
    // A multi-player transfer with no child answering: the parent's frame (a start bit, 16
    // data bits and a stop bit) at the baud rate SIOCNT's bits 0-1 select, 9,600, 38,400,
    // 57,600 or 115,200 bits a second: 18 x 2^24 / rate cycles.
    static constexpr int64_t multiPlayerCycles[4] = {31457, 7864, 5243, 2621};
    static constexpr int64_t longestSerialTransfer = multiPlayerCycles[0];
    std::vector<BiosJob> biosJobs;
    int line = 0;
    int64_t lineStart = 0;
    bool hblankDone = false, frameDone = false;
    int64_t frameCount = 0;
    GBATimers timers{*this, bus};
    int64_t nextEvent = 0;
    GBADMA dma{*this, bus};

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


    // The software interrupts the machine answers itself (the built-in BIOS calls).
    bool handleSWI(uint32_t comment);

    // I/O page.
    uint32_t readIO8(uint32_t offset);
    uint32_t readIO16Raw(uint32_t offset);
    // The half of the data bus's last value (`GBABus::openBus`) that an I/O offset selects.
    uint32_t openBusHalf(uint32_t offset) const { return bus.openBus >> (16 * (offset >> 1 & 1)) & 0xFFFF; }
    void writeIO8(uint32_t offset, uint8_t value);
    void writeIO16(uint32_t offset, uint16_t value);
    void writeIO32(uint32_t offset, uint32_t value);

    // Timers, DMA, serial, events.
    void latchSeenRequest();
    // The next event's cycle again, after the timers, the display or the serial port moved it.
    void rescheduleEvents();
    void processEvents();
    int64_t nextEventCycle() const;
    // The display's line and the cycle within it at cycle AT: `line` moves on between
    // the processor's instructions, a register read sees the cycle of its own access.
    std::pair<int, int64_t> displayAt(int64_t at) const {
        int64_t into = at - lineStart, n = 0;
        while (into >= cyclesPerLine) into -= cyclesPerLine, ++n;
        while (into < 0) into += cyclesPerLine, --n;
        return {static_cast<int>((line + n % 228 + 228) % 228), into};
    }
    uint32_t executingAddress() const { return cpu.fT ? cpu.r[15] - 4 : cpu.r[15] - 8; }

    // Sets a request flag; `at` is the cycle the request happened (its flag is seen a few
    // cycles later, `irqDelay`).
    void raise(int bit, int64_t at) {
        if (!(interruptFlags >> bit & 1)) irqChangedAt = std::max(irqChangedAt, at);
        interruptFlags = static_cast<uint16_t>(interruptFlags | (1u << bit));
    }
    void raise(int bit) { raise(bit, bus.cycles); }

    void save(StateWriter& w) const;
    void load(StateReader& r);

private:

    enum class SerialMode { normal8, normal32, multiPlayer, uart, generalPurpose, joyBus };
    SerialMode serialMode() const;
    uint32_t readSerial(uint32_t offset);
    void writeSIOControl(uint16_t value);
    void completeSIO();

    // BIOS calls.
    void installBIOS();
    void build();  // the constructors' common part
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
