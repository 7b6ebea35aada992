#pragma once
// A flat 64 KiB bus that logs every access and can run a hook on a chosen cycle.

#include "cpu/mos6502/CPU6502.hpp"

#include <array>
#include <functional>
#include <initializer_list>
#include <vector>

namespace vantile::mos6502::testing {

struct Access {
    bool write;
    uint16_t address;
    uint8_t value;
    bool operator==(const Access&) const = default;
};

inline Access R(uint16_t address) { return {false, address, 0}; }
inline Access W(uint16_t address, uint8_t value) { return {true, address, value}; }

struct TestBus final : CPU6502Bus {
    std::array<uint8_t, 65536> memory{};
    std::vector<Access> log;
    // Runs during the bus call of the given cycle number (cycles() already counts it).
    std::function<void(uint64_t)> onCycle;
    CPU6502* cpu = nullptr;

    uint8_t read(uint16_t address) override {
        log.push_back({false, address, 0});
        if (onCycle) onCycle(cpu->cycles());
        return memory[address];
    }
    void write(uint16_t address, uint8_t value) override {
        log.push_back({true, address, value});
        if (onCycle) onCycle(cpu->cycles());
        memory[address] = value;
    }
    void load(uint16_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) memory[at++] = b;
    }
    // Address-only view of the log (read values are not logged).
    std::vector<Access> accesses() const { return log; }
};

}  // namespace vantile::mos6502::testing
