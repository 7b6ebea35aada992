#pragma once
// The SPC700 test bench of the per-instruction tests.

#include <array>
#include <vector>

#include "systems/snes/APUCore.hpp"

namespace vantile::snes {

// Drives one SPC700 without a machine: flat logged memory, one instruction a call.
class SPC700TestBench {
public:
    SPC700TestBench();
    APUCore core{VideoStandard::ntsc};

    void setRegisters(int pc, int a, int x, int y, int sp, int psw);
    void poke(int address, uint8_t value) { core.ram[address & 0xFFFF] = value; }
    uint8_t peek(int address) const { return core.ram[address & 0xFFFF]; }
    std::array<int, 6> registers() const { return {core.pc, core.a, core.x, core.y, core.sp, core.psw()}; }
    const std::vector<SPCCycle>& execute(int minimumCycles);
};

}  // namespace vantile::snes
