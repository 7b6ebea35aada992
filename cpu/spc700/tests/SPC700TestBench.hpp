#pragma once
// The SPC700 test bench of the per-instruction tests.

#include <array>
#include <cstdint>
#include <vector>

#include "cpu/spc700/SPC700.hpp"

namespace vantile::spc700 {

struct SPCCycle {
    int64_t address;
    int64_t value;
    uint8_t kind;  // 0 read, 1 write, 2 internal
};

// Flat 64 KB memory that logs every bus cycle.
class FlatLoggedBus final {
public:
    std::array<uint8_t, 0x10000> ram{};
    std::vector<SPCCycle> log;

    uint8_t read(uint16_t address) {
        uint8_t v = ram[address];
        log.push_back({address, v, 0});
        return v;
    }
    void write(uint16_t address, uint8_t value) {
        ram[address] = value;
        log.push_back({address, value, 1});
    }
    void idle() { log.push_back({-1, -1, 2}); }
};

// Drives one SPC700 without a machine: flat logged memory, one instruction a call.
class SPC700TestBench {
public:
    SPC700TestBench() = default;
    SPC700TestBench(const SPC700TestBench&) = delete;
    SPC700TestBench& operator=(const SPC700TestBench&) = delete;

    void setRegisters(int pc, int a, int x, int y, int sp, int psw);
    void poke(int address, uint8_t value) { bus.ram[address & 0xFFFF] = value; }
    uint8_t peek(int address) const { return bus.ram[address & 0xFFFF]; }
    std::array<int, 6> registers() const { return {cpu.pc, cpu.a, cpu.x, cpu.y, cpu.sp, cpu.psw()}; }
    const std::vector<SPCCycle>& execute(int minimumCycles);

private:
    FlatLoggedBus bus;
    SPC700<FlatLoggedBus> cpu{bus};
};

}  // namespace vantile::spc700
