#pragma once
// A flat 16 MiB machine for the unit tests that records every bus call in order.

#include "cpu/w65c816/CPU65816.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantile::w65c816::testing {

enum class Call : uint8_t { read, write, idle, idleWrite, idleLocked, poll };

struct BusCall {
    Call kind;
    uint32_t address = 0;
    uint8_t value = 0;
    uint8_t signal = 0;
    bool operator==(const BusCall&) const = default;
};

class RecordingBus final : public CPU65816Bus {
public:
    std::vector<uint8_t> memory = std::vector<uint8_t>(1 << 24, 0);
    std::vector<BusCall> calls;
    bool recording = true;
    // Runs inside cpuLastCycle(), where a real owner latches its interrupt lines.
    std::function<void()> onPoll;

    uint8_t cpuRead(uint32_t address, uint8_t signal) override {
        uint8_t v = memory[address & 0xFFFFFF];
        if (recording) calls.push_back({Call::read, address, v, signal});
        return v;
    }
    void cpuWrite(uint32_t address, uint8_t value, uint8_t signal) override {
        memory[address & 0xFFFFFF] = value;
        if (recording) calls.push_back({Call::write, address, value, signal});
    }
    void cpuIdle(uint32_t address) override {
        if (recording) calls.push_back({Call::idle, address});
    }
    void cpuIdleWrite(uint32_t address, uint8_t value) override {
        if (recording) calls.push_back({Call::idleWrite, address, value});
    }
    void cpuIdleLocked(uint32_t address) override {
        if (recording) calls.push_back({Call::idleLocked, address});
    }
    void cpuLastCycle() override {
        if (recording) calls.push_back({Call::poll});
        if (onPoll) onPoll();
    }

    // Bus cycles recorded (the poll is not one).
    int cycles() const {
        int n = 0;
        for (const BusCall& c : calls) n += c.kind != Call::poll;
        return n;
    }
    void load(uint32_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) memory[address++ & 0xFFFFFF] = b;
    }
};

// "R 00:01FF d" style text of a call list, for readable failure messages.
inline std::string describe(const std::vector<BusCall>& calls) {
    std::string out;
    char text[40];
    for (const BusCall& c : calls) {
        const char* k = "RWIDLP";
        if (c.kind == Call::poll) {
            out += "P ";
            continue;
        }
        std::snprintf(text, sizeof text, "%c%02X:%04X ", k[static_cast<int>(c.kind)], c.address >> 16,
                      c.address & 0xFFFF);
        out += text;
    }
    return out;
}

}  // namespace vantile::w65c816::testing
