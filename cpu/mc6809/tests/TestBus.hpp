/*
 * Backs a CPU6809 with plain memory and records a Cycle for each read, write or idle call, so a
 * test can compare bus traffic with an expected list. Each call logs first and then runs onCycle;
 * a write reaches memory after both. Set cpu before onCycle, because the hook's argument comes
 * from cpu->cycles().
 */
#pragma once
// A flat 64 KiB bus that logs every cycle with the CPU's noStop flag.

#include "cpu/mc6809/CPU6809.hpp"

#include <array>
#include <functional>
#include <initializer_list>
#include <vector>

namespace vantile::mc6809::testing {

enum class Kind : uint8_t { read, write, idle };

struct Cycle {
    Kind kind;
    uint16_t address;
    uint8_t value;
    bool noStop;
    bool operator==(const Cycle&) const = default;
};

struct TestBus final : CPU6809Bus {
    std::array<uint8_t, 65536> memory{};
    std::vector<Cycle> log;
    std::function<void(uint64_t)> onCycle;  // runs inside the call of that cycle number
    CPU6809* cpu = nullptr;

    uint8_t read(uint16_t address) override {
        log.push_back({Kind::read, address, memory[address], cpu && cpu->noStop()});
        if (onCycle) onCycle(cpu->cycles());
        // Fetched again after the hook, so a byte the hook changes reaches the CPU while the log
        // keeps the earlier value.
        return memory[address];
    }
    void write(uint16_t address, uint8_t value) override {
        log.push_back({Kind::write, address, value, cpu && cpu->noStop()});
        if (onCycle) onCycle(cpu->cycles());
        memory[address] = value;
    }
    void idle() override {
        log.push_back({Kind::idle, 0, 0, cpu && cpu->noStop()});
        if (onCycle) onCycle(cpu->cycles());
    }
    void load(uint16_t at, std::initializer_list<uint8_t> bytes) {
        // The address wraps from 0xFFFF to 0, and nothing is logged.
        for (uint8_t b : bytes) memory[at++] = b;
    }
    std::vector<uint16_t> readAddresses() const {
        std::vector<uint16_t> out;
        for (const auto& c : log)
            if (c.kind == Kind::read) out.push_back(c.address);
        return out;
    }
};

}  // namespace vantile::mc6809::testing
