#pragma once
// The OBC1 sprite-table helper: a register window at $6000-$7FFF that reads and writes
// 4-byte sprite entries and their packed 2-bit side table in the cartridge RAM.

#include <cstdint>

#include "emukit/StateSerializer.hpp"

namespace vantile::snes {

class OBC1 {
public:
    OBC1(uint8_t* ram, int64_t ramSize) : ram(ram), ramMask((ramSize < 1 ? 1 : ramSize) - 1) {}

    uint8_t* ram;
    int64_t ramMask;
    int64_t address = 0;
    int64_t basePointer = 0x1C00;
    int64_t shift = 0;

    void power();
    uint8_t read(uint32_t address);
    void write(uint32_t address, uint8_t value);
    void saveState(StateWriter& w) const;
    void loadState(StateReader& r);

private:
    uint8_t& at(int64_t index) { return ram[index & 0x1FFF & ramMask]; }
};

}  // namespace vantile::snes
