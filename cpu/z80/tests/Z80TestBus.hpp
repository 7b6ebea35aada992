/*
 * Each bus call records itself before it touches memory, a port or the clock, so the log keeps
 * call order and the times keep cycle starts. `logging` turns on the log and a non-null `cpu` the
 * times, independently. Both strings only grow, so a test that measures twice on one bus must
 * clear them itself.
 */
#pragma once
// A flat 64 KiB machine for the unit tests that can log every bus call.

#include "cpu/z80/Z80.hpp"

#include <array>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace vantile::z80::testing {

class TestBus final : public Z80Bus {
public:
    std::array<uint8_t, 65536> memory{};
    uint8_t portValue = 0xFF;
    uint8_t vector = 0xFF;
    bool logging = false;
    std::string log;            // "F1000 R1001 I5 W4000 ..."
    Z80* cpu = nullptr;         // when set, each call also notes the T-state it starts at
    std::string times;          // "0 4 7 ..." relative to timeBase
    uint64_t timeBase = 0;
    int waitStatesPerRead = 0;  // added by the bus itself during each read

    uint8_t fetch(uint16_t address) override {
        note('F', address);
        return memory[address];
    }
    uint8_t read(uint16_t address) override {
        note('R', address);
        // Added after note() has stamped this read, so only later stamps move: with 2 per read, a
        // 3 T-state read stamped 4 puts the next stamp at 9.
        if (cpu) cpu->tStates += static_cast<uint64_t>(waitStatesPerRead);
        return memory[address];
    }
    void write(uint16_t address, uint8_t value) override {
        note('W', address);
        memory[address] = value;
    }
    uint8_t portRead(uint16_t port) override {
        note('N', port);
        lastPort = port;
        return portValue;
    }
    void portWrite(uint16_t port, uint8_t value) override {
        note('O', port);
        lastPort = port;
        lastOut = value;
    }
    void internalCycles(int count) override {
        if (logging) {
            char text[16];
            std::snprintf(text, sizeof text, "I%d", count);
            add(text);
        }
        stamp();
    }
    uint8_t interruptAcknowledge() override {
        if (logging) add("A");
        stamp();
        return vector;
    }

    void load(uint16_t address, std::initializer_list<uint8_t> bytes) {
        // The 16-bit address wraps, so bytes past 0xFFFF continue at 0x0000.
        for (uint8_t v : bytes) memory[address++] = v;
    }

    // Set by port reads and writes alike, while lastOut changes on writes only.
    uint16_t lastPort = 0;
    uint8_t lastOut = 0;

private:
    void add(const std::string& entry) {
        if (!log.empty()) log += ' ';
        log += entry;
    }
    void note(char kind, uint16_t address) {
        if (logging) {
            char text[8];
            std::snprintf(text, sizeof text, "%c%04X", kind, address);
            add(text);
        }
        stamp();
    }
    void stamp() {
        if (!cpu) return;
        if (!times.empty()) times += ' ';
        // The subtraction is unsigned, so timeBase must not be later than tStates.
        times += std::to_string(cpu->tStates - timeBase);
    }
};

}  // namespace vantile::z80::testing
