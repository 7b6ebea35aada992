/*
 * Gives processor tests a bus whose effects can be inspected afterwards. Reads and writes turn
 * bank and offset into a 21-bit address, touch the memory array and append to one log in call
 * order, while the timing callbacks only update counters. Nothing here resets those records, so a
 * test clears them itself.
 */
#pragma once
// A flat 2 MiB physical memory for processor tests: counts cycles and master clocks,
// records the accesses and video stores.

#include "cpu/huc6280/HuC6280.hpp"

#include <cstdint>
#include <vector>

namespace vantile::huc6280::testing {

struct Access {
    uint32_t address;
    uint8_t value;
    bool write;
};

class FlatBus final : public HuC6280Bus {
public:
    std::vector<uint8_t> memory = std::vector<uint8_t>(1u << 21, 0);
    int cycleCount = 0;
    int64_t masterClocks = 0;
    int lastCycleCalls = 0;
    int cycleAtLastCycle = -1;
    std::vector<Access> accesses;
    std::vector<std::pair<int, uint8_t>> stores;

    // Only the low 13 offset bits count: bank 0xF8 with offset 0x2010 gives 0x1F0010.
    static uint32_t physical(uint8_t bank, uint16_t offset) { return uint32_t(bank) << 13 | (offset & 0x1FFF); }
    uint8_t readPhysical(uint8_t bank, uint16_t offset) override {
        uint8_t v = memory[physical(bank, offset)];
        accesses.push_back({physical(bank, offset), v, false});
        return v;
    }
    void writePhysical(uint8_t bank, uint16_t offset, uint8_t value) override {
        memory[physical(bank, offset)] = value;
        accesses.push_back({physical(bank, offset), value, true});
    }
    void cycle(int clocks) override {
        ++cycleCount;
        masterClocks += clocks;
    }
    void lastCycle() override {
        ++lastCycleCalls;
        // Holds the number of cycles counted before this call.
        cycleAtLastCycle = cycleCount;
    }
    void store(int port, uint8_t value) override { stores.emplace_back(port, value); }
};

}  // namespace vantile::huc6280::testing
