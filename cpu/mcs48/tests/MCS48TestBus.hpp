#pragma once
// A bus for processor tests: 4 KB of program memory, 256 bytes of external memory, pins
// the test sets, and a log of every call in order.

#include "cpu/mcs48/MCS48.hpp"

#include <array>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

namespace vantile::mcs48::testing {

class TestBus final : public MCS48Bus {
public:
    std::array<uint8_t, 4096> program{};
    std::array<uint8_t, 256> external{};
    uint8_t pins[3] = {0xFF, 0xFF, 0xFF};
    uint8_t bus = 0xFF;
    int t[2] = {1, 1};
    int cycles = 0;
    bool logging = true;
    std::vector<std::string> log;
    // Called after each cycle report: a test drives irqLine or T1 from here.
    std::function<void(int)> onCycles;

    uint8_t programRead(int address) override {
        note("prog " + hex(address));
        return program[address & 0xFFF];
    }
    uint8_t externalRead(int address) override {
        note("xread " + hex(address));
        return external[address & 0xFF];
    }
    void externalWrite(int address, uint8_t value) override {
        note("xwrite " + hex(address) + "=" + hex(value));
        external[address & 0xFF] = value;
    }
    uint8_t portRead(int port) override {
        note("in P" + std::to_string(port));
        return pins[port];
    }
    void portWrite(int port, uint8_t value) override { note("out P" + std::to_string(port) + "=" + hex(value)); }
    uint8_t busRead() override {
        note("in BUS");
        return bus;
    }
    void busWrite(uint8_t value) override { note("out BUS=" + hex(value)); }
    int testRead(int pin) override {
        note(pin ? "T1" : "T0");
        return t[pin & 1];
    }
    void cyclesPassed(int n) override {
        note("cycles " + std::to_string(n));
        cycles += n;
        if (onCycles) onCycles(cycles);
    }

    // Lays bytes into program memory from `at`.
    void load(int at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) program[at++ & 0xFFF] = b;
    }

    static std::string hex(int v) {
        static const char* digits = "0123456789ABCDEF";
        std::string s;
        do {
            s.insert(s.begin(), digits[v & 15]);
            v >>= 4;
        } while (v);
        return s;
    }

private:
    void note(std::string s) {
        if (logging) log.push_back(std::move(s));
    }
};

}  // namespace vantile::mcs48::testing
