#pragma once
// The Super FX (GSU): a 16-register graphics processor sharing the cartridge ROM and RAM
// with the S-CPU, running from a 512-byte instruction cache and plotting through a
// two-entry pixel cache. Instructions run as transactions while the S-CPU holds a bus,
// so a refused access stalls the chip until the bus is granted.

#include <array>
#include <cstdint>
#include <vector>

#include "emukit/StateSerializer.hpp"

namespace vantile::snes {

class SNESMachine;

class SuperFX final {
public:
    SuperFX(SNESMachine* machine, const uint8_t* rom, int64_t romSize, uint8_t* ram, int64_t ramSize);

    static constexpr uint16_t bitZ = 0x0002, bitCY = 0x0004, bitS = 0x0008, bitOV = 0x0010, bitG = 0x0020,
                              bitR = 0x0040, bitALT1 = 0x0100, bitALT2 = 0x0200, bitB = 0x1000, bitIRQ = 0x8000;

    SNESMachine* machine;
    const uint8_t* rom;
    int64_t romSize, romMask;
    uint8_t* ram;
    int64_t ramSize, ramMask;
    // The ROM of banks $00-$5F by 4 KiB page, already mirrored; empty unless the ROM is whole pages.
    std::vector<const uint8_t*> romPages;
    bool irqLine = false;
    std::array<uint16_t, 16> r{};
    bool r14Modified = false, r15Modified = false;
    uint16_t sfr = 0;
    uint8_t pbr = 0, rombr = 0, rambr = 0;
    uint16_t cbr = 0;
    uint8_t scbr = 0;
    int64_t scmrHeight = 0;
    bool scmrRON = false, scmrRAN = false;
    int64_t scmrMode = 0;
    uint8_t colr = 0;
    bool porObj = false, porFreezeHigh = false, porHighNibble = false, porDither = false, porTransparent = false;
    bool bramr = false;
    uint8_t vcr = 4;
    bool cfgrIRQ = false, cfgrMS0 = false, clsr = false;
    uint8_t pipeline = 0x01;
    uint16_t ramaddr = 0;
    int64_t sreg = 0, dreg = 0;
    int64_t romcl = 0;
    uint8_t romdr = 0;
    int64_t ramcl = 0;
    uint16_t ramar = 0;
    uint8_t ramdr = 0;
    std::array<uint8_t, 512> cacheBuffer{};
    uint32_t cacheValid = 0;
    std::array<uint16_t, 2> pixelOffset{0xFFFF, 0xFFFF};
    std::array<uint8_t, 2> pixelPending{};
    std::array<std::array<uint8_t, 8>, 2> pixelData{};
    int64_t time = 0;
    int64_t masterPerChipClock = 65650;
    bool stalled = false, stalledOnROM = false;
    int64_t stalledAt = 0, stalledEnd = 0, stalledSpent = 0;
    int64_t credit = 0;

    void power();
    void run(int64_t until);
    // For an S-CPU idling in a loop that only the IRQ line can end: runs as run() would in
    // slices up to `until`, but stops before a STOP (the only instruction that can raise
    // the line or end the run) and answers the master clock it would start at (-1 when it
    // reached `until`). Only when canRunAhead().
    bool canRunAhead() const { return (sfr & bitG) && scmrRON && scmrRAN && !stalled && !irqLine; }
    int64_t runAhead(int64_t until);
    uint8_t readIO(uint32_t address);
    void writeIO(uint32_t address, uint8_t value);
    bool ownsROM() const { return (sfr & bitG) && scmrRON; }
    bool ownsRAM() const { return (sfr & bitG) && scmrRAN; }
    // Busy: the S-CPU's ROM reads must not be served from the page table.
    void saveState(StateWriter& w) const;
    void loadState(StateReader& r, int64_t machineClock);

    // Exposed for tests.
    void executeOne();
    void plot(uint8_t x, uint8_t y);
    uint8_t rpix(uint8_t x, uint8_t y);
    uint8_t read(uint32_t address);
    void write(uint32_t address, uint8_t value);

private:
    struct Snapshot {
        uint16_t sfr;
        uint8_t pbr, rombr, rambr;
        uint16_t cbr;
        uint8_t colr;
        bool porObj, porFreezeHigh, porHighNibble, porDither, porTransparent;
        uint8_t pipeline;
        uint16_t ramaddr;
        int64_t sreg, dreg;
        bool r14Modified, r15Modified;
        int64_t romcl, ramcl;
        uint8_t romdr, ramdr;
        uint16_t ramar;
        uint32_t cacheValid;
        uint16_t pixelOffset0, pixelOffset1;
        uint8_t pixelPending0, pixelPending1;
        bool irqLine;
    };

    int64_t fast() const { return clsr ? 5 : 6; }
    int64_t machineTime() const;
    void busChanged();
    // Most cycles pass with no buffer pending and no credit: only the clock moves.
    void charge(int64_t cycles) {
        if ((romcl | ramcl | credit) == 0) time += cycles * masterPerChipClock;
        else chargeBuffers(cycles);
    }
    void chargeBuffers(int64_t cycles);
    void syncROMBuffer();
    void syncRAMBuffer();
    void romBufferDone();
    void ramBufferDone();
    // The cache hit and, with nothing pending, the ROM page straight: the rest out of line.
    uint8_t readOpcode(uint16_t address) {
        const uint16_t offset = static_cast<uint16_t>(address - cbr);
        if (offset < 512) {
            if ((cacheValid >> (offset >> 4)) & 1) {
                charge(clsr ? 1 : 2);
                return cacheBuffer[offset];
            }
        } else if (pbr <= 0x5F && (romcl | ramcl | credit) == 0 && !checking && !romPages.empty()) {
            time += fast() * masterPerChipClock;
            return romPages[static_cast<uint32_t>(pbr) << 4 | address >> 12][address & 0xFFF];
        }
        return readOpcodeSlow(address);
    }
    uint8_t readOpcodeSlow(uint16_t address);
    uint8_t immediate();
    // One instruction with the bus the GSU's, inlined into run's loop.
    void step();
    void executeAsTransaction();
    void instruction(uint8_t op);
    void resetPrefix();
    void stop();
    void setSZ(uint16_t v);
    void setDreg(uint16_t v);
    void setReg(int n, uint16_t v);
    uint16_t loadWord(uint16_t address);
    uint8_t loadByte(uint16_t address);
    void storeByte(uint16_t address, uint8_t v);
    void storeWord(uint16_t address, uint16_t v);
    void setColor(uint8_t v);
    void flushPixelCache(int which);
    uint32_t characterAddress(uint32_t x, uint32_t y, int bitsPerPixel) const;
    bool transparentPixel(uint8_t c) const;

    bool checking = false, refused = false, refusedOnROM = false;
    int64_t refusedAt = 0, refusedSpent = 0, startTime = 0, startCredit = 0;
    Snapshot snapshot{};
    std::array<uint16_t, 16> snapshotRegisters{};
    std::array<std::array<uint8_t, 8>, 2> snapshotPixels{};
    std::array<int64_t, 64> undoAddress{};
    std::array<uint8_t, 64> undoData{};
    int64_t undoCount = 0;
};

}  // namespace vantile::snes
