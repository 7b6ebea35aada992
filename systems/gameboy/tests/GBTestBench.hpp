#pragma once
// Runs a whole core on a cartridge image and exposes what test programs report: the
// serial output, the LD B,B marker, registers, memory, and timed reads of one I/O
// register.

#include <cstdint>
#include <string>
#include <vector>

#include "systems/gameboy/GBCore.hpp"

namespace vantile::gb {

class GBTestBench {
public:
    // Throws the core's EmulatorError for an unusable image.
    GBTestBench(const std::vector<uint8_t>& rom, const std::string& name, bool cgb);
    GBTestBench(const std::vector<uint8_t>& rom, const std::string& name, GBModel model);

    void step() { core.machine().step(); }
    void runFrame() { core.runFrame(); }
    const uint32_t* screen() const { return core.machine().screen.data(); }
    std::string serialText() const;
    bool hitLDBB() const { return core.machine().cpu.ldbbHit; }
    void clearLDBB() { core.machine().cpu.ldbbHit = false; }
    uint8_t registerA() const { return core.machine().cpu.a; }
    std::vector<uint8_t> registersBCDEHL() const;
    // High RAM and work RAM bank 0 only; anything else reads 0.
    uint8_t peek(uint16_t address) const;
    void watch(uint16_t address);
    const std::vector<WatchRecord>& watchLog() const { return core.machine().watchLog; }
    // Runs a start-up program from a cleared machine until it unmaps itself (at most
    // 50,000,000 steps) and describes the state it leaves.
    std::string measureBootROM(const std::vector<uint8_t>& bootROM);

    GBCore core;
};

}  // namespace vantile::gb
