#pragma once
// The board framework: the CPU and PPU page tables and the base class every cartridge
// board derives from. Boards only re-point pages; the bus reads through the tables.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "emukit/StateSerializer.hpp"
#include "systems/nes/Cartridge.hpp"

namespace vantile::nes {

// 16 pages of 4 KB over the CPU space; the bus uses pages 6-15 ($6000-$FFFF).
struct CPUMap {
    CPUMap();
    uint8_t* pages[16];
    uint16_t readable = 0;
    uint16_t writable = 0;
    uint8_t dummy[4096] = {};
};

// 8 pattern banks of 1 KB and 4 nametables of 1 KB for the picture unit.
struct PPUMap {
    PPUMap();
    uint8_t* chr[8];
    uint8_t chrWritable = 0;
    uint8_t* nt[4];
    uint8_t ntWritable = 0x0F;
    uint8_t ciram[2048] = {};  // the console's own nametable RAM
    uint8_t dummy[1024] = {};
};

// What a board may ask of the machine it is plugged into.
class BoardHost {
public:
    virtual ~BoardHost() = default;
    virtual int64_t cpuCycleCount() const = 0;
    // The CPU cycle during which master-clock time `time` (not in the future) fell.
    virtual int64_t cpuCycleAt(int64_t time) const { return cpuCycleCount(); }
    virtual uint8_t ppuControl() const = 0;
};

class Mapper {
public:
    Mapper(Cartridge& cart, CPUMap& cpuMap, PPUMap& ppuMap) : cart(cart), cpuMap(cpuMap), ppuMap(ppuMap) {}
    virtual ~Mapper() = default;
    Mapper(const Mapper&) = delete;
    Mapper& operator=(const Mapper&) = delete;

    Cartridge& cart;
    CPUMap& cpuMap;
    PPUMap& ppuMap;
    BoardHost* core = nullptr;
    bool irqLine = false;
    bool wantsCPUCycle = false;
    bool watchesPPU = false;
    bool watchesA12Only = false;  // with watchesPPU: fetches matter only where A12 changes level
    bool watchesReads = false;
    // The picture unit may run behind the CPU: the board's IRQ comes only from counting
    // A12 rises, and it says how many more counted rises raise it (clocksUntilIRQ).
    bool countsA12 = false;
    // The master-clock time of the picture-unit access being reported (fetch, address
    // change), and of the last rise of irqLine.
    int64_t ppuTime = 0;
    int64_t irqTime = 0;

    virtual void powerOn();
    virtual void cpuWrite(int address, uint8_t value);
    virtual uint8_t cpuReadLow(int address, uint8_t openBus) { return openBus; }
    virtual uint8_t cpuReadHook(int address, uint8_t value) { return value; }
    virtual void cpuCycle() {}
    virtual uint8_t ppuFetch(int address, int kind) {
        return address < 0x2000 ? ppuMap.chr[address >> 10][address & 0x3FF]
                                : ppuMap.nt[(address >> 10) & 3][address & 0x3FF];
    }
    virtual void ppuAddressChanged(int address) {}
    virtual void ppuWriteNotify(int address, uint8_t value) {}
    virtual void ppuScanlineStart(int line, bool rendering) {}
    // Counted A12 rises until irqLine rises; 0: it will not rise before the CPU writes.
    virtual int clocksUntilIRQ() const { return 0; }
    virtual void saveBoard(StateWriter& w) const {}
    virtual void loadBoard(StateReader& r) {}

    virtual std::optional<std::vector<uint8_t>> batteryRAM() const;
    virtual void setBatteryRAM(const std::optional<std::vector<uint8_t>>& data);

    void saveCartridge(StateWriter& w) const;
    void loadCartridge(StateReader& r);

    // Banking helpers; addresses in bytes, banks in units of `size`.
    void mapCPU(int address, int size, uint8_t* memory, bool writable);
    void unmapCPU(int address, int size);
    void setPRG(int address, int size, int bank);
    void setCHR(int slot, int size, int bank, std::optional<bool> ram = std::nullopt);
    void mapDefaultPRGRAM();
    void setMirroring(Mirroring m);
    void setNametable(int index, int ciramPage);
    void setNametable(int index, uint8_t* memory, bool writable);

protected:
    int64_t cycleCount() const { return core ? core->cpuCycleCount() : 0; }
    int64_t cycleAt(int64_t time) const { return core ? core->cpuCycleAt(time) : 0; }
    int lastPRGBank(int size) const;  // index of the last `size` bank of the program ROM
};

// Picks the board for the header's mapper number; throws unsupportedROM for others.
std::unique_ptr<Mapper> makeMapper(Cartridge& cart, CPUMap& cpuMap, PPUMap& ppuMap);

}  // namespace vantile::nes
