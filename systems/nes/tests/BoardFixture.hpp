#pragma once
// Synthetic cartridges whose bytes tell where they came from: every program ROM byte
// holds its 8 KB bank number, every character ROM byte its 1 KB bank number.

#include <memory>
#include <vector>

#include "systems/nes/Cartridge.hpp"
#include "systems/nes/Mapper.hpp"

namespace vantile::nes::testing {

inline std::vector<uint8_t> makeROM(int mapper, int prg16K, int chr8K, uint8_t flags6 = 0, uint8_t flags7 = 0) {
    std::vector<uint8_t> rom(16, 0);
    rom[0] = 'N';
    rom[1] = 'E';
    rom[2] = 'S';
    rom[3] = 0x1A;
    rom[4] = static_cast<uint8_t>(prg16K);
    rom[5] = static_cast<uint8_t>(chr8K);
    rom[6] = static_cast<uint8_t>(flags6 | ((mapper & 15) << 4));
    rom[7] = static_cast<uint8_t>(flags7 | (mapper & 0xF0));
    for (int i = 0; i < prg16K * 16384; ++i) rom.push_back(static_cast<uint8_t>(i / 8192));
    for (int i = 0; i < chr8K * 8192; ++i) rom.push_back(static_cast<uint8_t>(i / 1024));
    return rom;
}

struct FakeHost : BoardHost {
    int64_t cycles = 0;
    uint8_t ctrl = 0;
    int64_t cpuCycleCount() const override { return cycles; }
    uint8_t ppuControl() const override { return ctrl; }
};

// A cartridge plugged into bare page tables, no CPU or picture unit.
struct Board {
    explicit Board(std::vector<uint8_t> bytes)
        : rom(std::move(bytes)), cart(makeCartridge(NESHeader::parse(rom), rom, "test.nes")) {
        mapper = makeMapper(cart, cpu, ppu);
        mapper->core = &host;
        mapper->powerOn();
    }
    uint8_t read(int address) const { return cpu.pages[address >> 12][address & 0xFFF]; }
    bool readable(int address) const { return cpu.readable & (1u << (address >> 12)); }
    void write(int address, uint8_t value) {
        mapper->cpuWrite(address, value);
        host.cycles += 2;  // never back-to-back unless a test says so
    }
    uint8_t chr(int address) const { return ppu.chr[address >> 10][address & 0x3FF]; }
    // Which ciram page (0/1) a nametable shows, or -1 for other memory.
    int ntPage(int index) const {
        if (ppu.nt[index] == ppu.ciram) return 0;
        if (ppu.nt[index] == ppu.ciram + 1024) return 1;
        return -1;
    }
    // Drives PPU A12 low for `lowCycles` CPU cycles, then high (one filtered clock).
    void a12Rise(int lowCycles = 4) {
        mapper->ppuFetch(0x0000, 2);
        host.cycles += lowCycles;
        mapper->ppuFetch(0x1000, 5);
    }

    std::vector<uint8_t> rom;
    Cartridge cart;
    CPUMap cpu;
    PPUMap ppu;
    FakeHost host;
    std::unique_ptr<Mapper> mapper;
};

}  // namespace vantile::nes::testing
