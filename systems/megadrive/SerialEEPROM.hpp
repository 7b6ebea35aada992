#pragma once
// Two-wire serial EEPROM (24Cxx family) some cartridges carry in place of battery
// SRAM: start and stop conditions, device, address and data bytes with their
// acknowledges, page-wrapped writes and sequential reads, on the machine's save buffer.

#include "emukit/StateSerializer.hpp"

#include <cstdint>
#include <vector>

namespace vantile::md {

class SerialEEPROM {
public:
    enum class Phase : int { idle = 0, device, address, write, readPending, read, ignore, addressHigh };

    // `memory` is the machine's save buffer; it must outlive the EEPROM and keep `size` bytes.
    SerialEEPROM(int size, int pageSize, bool wide, std::vector<uint8_t>* memory)
        : size(size), pageSize(pageSize), wide(wide), memory(memory) {}

    void set(bool scl, bool sda);
    bool sdaLevel() const { return sda && !pullingLow; }

    void save(StateWriter& w) const;
    // A bad field (address beyond the memory, counters out of range) fails the reader
    // and leaves the EEPROM unchanged; a phase of 8 or more loads as idle.
    void load(StateReader& r);

    int size;
    int pageSize;
    bool wide;
    std::vector<uint8_t>* memory;
    bool scl = true, sda = true, pullingLow = false;
    Phase phase = Phase::idle;
    int clocks = 0;
    int shift = 0;
    int address = 0;
    bool acknowledged = false;
    bool written = false;

private:
    void fall();
    bool receive(uint8_t b);
    bool bit(int n) const { return ((*memory)[address] >> n) & 1; }
};

}  // namespace vantile::md
