#pragma once
// The SA-1: a second 65C816 at twice the S-CPU's top speed with its own bus to the
// cartridge ROM (four 1 MiB bank slots), 2 KiB of internal RAM, the battery RAM as
// BW-RAM (also seen as packed pixels), message and interrupt registers between the two
// processors, an H/V timer, and its data engines: DMA, character conversion, a
// multiplier/divider and a variable-length bit reader. It runs on the master clock and
// catches up with the S-CPU lazily; every SA-1 bus cycle costs at least 2 clocks.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "cpu/w65c816/CPU65816Bus.hpp"
#include "emukit/StateSerializer.hpp"

namespace vantile::snes {

class SNESMachine;

class SA1 final {
public:
    SA1(SNESMachine* machine, const uint8_t* rom, int64_t romSize, uint8_t* bwram, int64_t bwramSize);
    ~SA1();
    SA1(const SA1&) = delete;
    SA1& operator=(const SA1&) = delete;

    SNESMachine* machine;
    const uint8_t* rom;
    int64_t romSize;
    uint8_t* bwram;
    int64_t bwramSize, bwramMask;
    std::vector<uint8_t> iram = std::vector<uint8_t>(2048, 0);
    int64_t time = 0;
    bool sCPUIRQLine = false;
    uint8_t mdr = 0;
    int64_t hcounter = 0, vcounter = 0;
    int64_t scanlines = 262;
    bool hardwareInterruptPending = false;
    uint16_t pendingVector = 0;
    bool vectorLatched = false;
    uint16_t latchedVector = 0;
    bool bwramDMA = false;
    int64_t dmaLine = 0;
    bool sa1IRQ = false, sa1RDYB = false, sa1RESB = true, sa1NMI = false;
    uint8_t smeg = 0;
    bool cpuIRQEnable = false, chdmaIRQEnable = false, cpuIRQClear = false, chdmaIRQClear = false;
    uint16_t crv = 0, cnv = 0, civ = 0;
    bool cpuIRQ = false, cpuIVSW = false, cpuNVSW = false;
    uint8_t cmeg = 0;
    bool sa1IRQEnable = false, timerIRQEnable = false, dmaIRQEnable = false, sa1NMIEnable = false;
    bool sa1IRQClear = true, timerIRQClear = true, dmaIRQClear = true, sa1NMIClear = true;
    uint16_t snv = 0, siv = 0;
    bool hvselb = false, ven = false, hen = false;
    int64_t hcnt = 0, vcnt = 0;
    std::array<bool, 4> bankMode{};
    std::array<int64_t, 4> bank{0, 1, 2, 3};
    int64_t sbm = 0;
    bool sw46 = false;
    int64_t cbm = 0;
    bool swen = false, cwen = false;
    int64_t bwp = 15;
    uint8_t siwp = 0, ciwp = 0;
    bool dmaEnable = false, dmaPriority = false, cden = false, cdsel = false;
    int64_t dmaDestination = 0, dmaSource = 0;
    bool chdend = false;
    int64_t dmaSize = 0, dmaCB = 0, dsa = 0, dda = 0, dtc = 0;
    bool bbf = false;
    std::array<uint8_t, 16> brf{};
    bool acm = false, md = false;
    uint16_t ma = 0, mb = 0;
    bool hl = false;
    int64_t vb = 16, va = 0, vbit = 0;
    bool cpuIRQFlag = false, chdmaIRQFlag = false;
    bool sa1IRQFlag = false, timerIRQFlag = false, dmaIRQFlag = false, sa1NMIFlag = false;
    int64_t hcr = 0, vcr = 0;
    uint64_t mr = 0;
    bool overflow = false;
    int64_t logged = 0;
    // ROM through the bank slots, one pointer per 4 KiB page of the 24-bit space; rebuilt
    // whenever a bank register changes. Empty when the ROM size is not whole pages.
    std::vector<const uint8_t*> romPages;
    void rebuildROMPages();

    // The SA-1's 65C816, reached through `cpu()`; declared once this class is complete.
    struct CPUUnit;
    std::unique_ptr<CPUUnit> cpuUnit;
    inline auto& cpu();

    void power();
    void run(int64_t until);
    // For an S-CPU idling in a loop that only the IRQ line can end: runs instructions as
    // run() would in slices up to `until`, but stops after one that raises the S-CPU's IRQ
    // line or leaves this processor waiting, stopped or held, and answers that
    // instruction's start time; -1 when it reached `until`. Only when canRunAhead().
    bool canRunAhead();
    int64_t runAhead(int64_t until);

    // The S-CPU's side. readFromSCPU answers 256 for addresses that are not the SA-1's.
    uint16_t readFromSCPU(uint32_t address);
    bool writeFromSCPU(uint32_t address, uint8_t value);
    uint8_t romReadSCPU(uint32_t address);
    // ROM offset of a ROM address through the bank slots (system-bank $8000-$FFFF or
    // banks $C0-$FF), folded into the ROM size.
    int64_t romOffset(uint32_t address) const;

    // The SA-1's bus.
    // Reads from the 2 KiB block of ROM or I-RAM read last (one block for the program
    // stream, one for data), while the S-CPU's bus address (and with it the conflict wait)
    // is unchanged, skip the decoding.
    uint8_t cpuRead(uint32_t address, uint8_t signal) {
        const ReadBlock& b = readBlocks[signal & w65c816::CPUSignal::vpa ? 0 : 1];
        if (((address & 0xFFFFFF) >> 11) == b.block && *sCPUBus == b.bus && !(signal & w65c816::CPUSignal::vpb)) {
            charge(b.clocks);
            return mdr = b.base[address & 0x7FF];
        }
        return cpuReadSlow(address, signal);
    }
    uint8_t cpuReadSlow(uint32_t address, uint8_t signal);
    // Forgets the block above: bank registers, state load and power change what it holds.
    void forgetReadBlock() { readBlocks[0].block = readBlocks[1].block = ~uint32_t{0}; }
    void cpuWrite(uint32_t address, uint8_t value, uint8_t signal);
    void cpuIdle(uint32_t) { tick(); }
    void cpuIdleWrite(uint32_t, uint8_t) { tick(); }
    void cpuIdleLocked(uint32_t) { tick(); }
    void cpuLastCycle();

    // Side-effect-free view used by the variable-length reader (and tests).
    uint8_t peek(uint32_t address) const;

    void saveState(StateWriter& w);
    void loadState(StateReader& r, int64_t machineClock);

private:
    enum class Region : uint8_t { io, rom, bwram, iram, none };

    struct ReadBlock {
        uint32_t block = ~uint32_t{0}, bus = 0;
        const uint8_t* base = nullptr;
        int64_t clocks = 2;
    };
    std::array<ReadBlock, 2> readBlocks{};
    const uint32_t noBus = 0;
    const uint32_t* sCPUBus = &noBus;

    // The H/V counters lag behind `time` while the timer is off: they are brought up to
    // date (syncHV) before anything reads them or changes how they count, and at the end
    // of every run. With the timer on they count at every 2-clock step.
    [[gnu::always_inline]] void tick() {
        time += 2;
        if (hen | ven) {
            syncHV();
            timerMatch();
        }
    }
    // `clocks` (even) of bus time at once; tick by tick only while the timer can match.
    [[gnu::always_inline]] void charge(int64_t clocks) {
        if (hen | ven) {
            for (; clocks > 0; clocks -= 2) tick();
            return;
        }
        time += clocks;
    }
    // Counts the clocks since the last sync as the 2-clock steps would have, one line
    // wrap at a time.
    void syncHV();
    int64_t hvSyncedAt = 0;
    void timerMatch();
    void idle(int64_t until);
    static Region regionOf(uint32_t address);
    static Region sCPURegionOf(uint32_t address);
    bool conflict(Region region) const;
    uint8_t romByte(uint32_t address) const {
        if (!romPages.empty()) return romPages[(address >> 12) & 0xFFF][address & 0xFFF];
        return romSize >= 1 ? rom[romOffset(address)] : 0;
    }
    uint8_t bwramByte(int64_t offset) const;
    void bwramWrite(int64_t offset, uint8_t value);
    uint8_t bitmapRead(int64_t p) const;
    void bitmapWrite(int64_t p, uint8_t value);
    uint8_t readIO(uint32_t address);
    void writeIO(uint32_t address, uint8_t value);
    uint8_t readSCPUIO(uint32_t address);
    void writeSCPUIO(uint32_t address, uint8_t value);
    void writeShared(uint32_t address, uint8_t value);
    uint8_t sCPUBWRAMRead(int64_t offset);
    void log(const char* who, uint32_t address, uint8_t value);

    // Data engines.
    void normalDMA();
    uint8_t characterConversion1(int64_t offset);
    void characterConversion2();
    void arithmetic();
    void advanceBits(int64_t bits);
    uint32_t bitWindow() const;
};

}  // namespace vantile::snes

#include "cpu/w65c816/CPU65816.hpp"

namespace vantile::snes {

struct SA1::CPUUnit {
    explicit CPUUnit(SA1& sa1) : cpu(sa1) {}
    w65c816::BasicCPU65816<SA1> cpu;
};

inline auto& SA1::cpu() { return cpuUnit->cpu; }

}  // namespace vantile::snes

extern template class vantile::w65c816::BasicCPU65816<vantile::snes::SA1>;
