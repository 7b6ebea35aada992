/*
 * Gives processor tests a bus with flat memory and a fixed port input, plus a rig that starts the
 * processor from known segments. A test pokes bytes in, runs the processor, then checks memory and
 * the recorded outputs.
 */
#pragma once
// A megabyte of memory and a port log behind the processor, for instruction tests.

#include "systems/wonderswan/v30mz/V30MZ.hpp"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace vantile::ws::testing {

class TestBus final : public V30MZBus {
public:
    std::vector<uint8_t> memory = std::vector<uint8_t>(1 << 20, 0);
    std::vector<std::pair<uint16_t, uint16_t>> outputs;  // port, value
    uint8_t portValue = 0x5A;

    uint8_t read8(uint32_t address) override { return memory[address & 0xFFFFF]; }
    void write8(uint32_t address, uint8_t value) override { memory[address & 0xFFFFF] = value; }
    uint8_t portIn8(uint16_t) override { return portValue; }
    void portOut8(uint16_t port, uint8_t value) override { outputs.emplace_back(port, value); }
    // The same byte fills both halves, so the default portValue reads as 0x5A5A.
    uint16_t portIn16(uint16_t) override { return static_cast<uint16_t>(portValue | portValue << 8); }
    void portOut16(uint16_t port, uint16_t value) override { outputs.emplace_back(port, value); }

    void load(uint32_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) memory[address++ & 0xFFFFF] = b;
    }
    uint16_t word(uint32_t address) const {
        return static_cast<uint16_t>(memory[address & 0xFFFFF] | memory[(address + 1) & 0xFFFFF] << 8);
    }
};

// A processor at 1000:0000 with SS:SP = 2000:0100 and DS = ES = 3000.
struct Rig {
    // Must stay declared before cpu, which is constructed with a reference to it.
    TestBus bus;
    V30MZ cpu{bus};
    Rig() {
        cpu.reset();
        cpu.s = {0x3000, 0x1000, 0x2000, 0x3000};
        cpu.ip = 0;
        cpu.r[V30MZ::SP] = 0x0100;
    }
    // 0x10000 is code segment 0x1000 times 16. ip does not move, so a second call before execution
    // overwrites the first.
    void code(std::initializer_list<uint8_t> bytes) { bus.load(0x10000 + cpu.ip, bytes); }
    static constexpr uint32_t data = 0x30000;
    static constexpr uint32_t stack = 0x20000;
};

}  // namespace vantile::ws::testing
