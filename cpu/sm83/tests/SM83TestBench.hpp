#pragma once
// Runs single SM83 steps against a flat 64 KiB memory and hands back every bus cycle,
// for instruction-level tests of the processor. No I/O, no interrupts.

#include <array>
#include <cstdint>
#include <vector>

#include "cpu/sm83/SM83.hpp"

namespace vantile::gb {

struct BusCycle {
    uint16_t address;
    uint8_t value;
    int kind;  // 0 no access, 1 read, 2 write
    bool operator==(const BusCycle&) const = default;
};

class FlatBus final {
public:
    std::array<uint8_t, 0x10000> memory{};
    std::vector<BusCycle> log;
    bool stopHeld = false;

    uint8_t cycleRead(uint16_t address) {
        uint8_t v = memory[address];
        log.push_back({address, v, 1});
        return v;
    }
    void cycleWrite(uint16_t address, uint8_t value) {
        memory[address] = value;
        log.push_back({address, value, 2});
    }
    void idleCycle() { log.push_back({0, 0, 0}); }
    void addressCycle(uint16_t address) { log.push_back({address, 0, 0}); }
    void sync() {}
    void advance(int) {}
    uint8_t pendingInterrupts() const { return 0; }
    uint8_t interruptsAfterFetch() const { return 0; }
    uint8_t haltedCycle() const { return 0; }
    uint8_t interruptEnable() const { return 0; }
    uint8_t interruptFlags() const { return 0; }
    uint8_t pushIntoIF(uint8_t) { return 0; }
    void acknowledge(int) {}
    bool isColour() const { return false; }
    void wake() {}
    void haltEntered() {}
    void afterOpcodeFetch() {}
    void lockUp() {}
    void stopInstruction();
    void stoppedSlice();
    int quietCycles() const { return 0; }

    BasicSM83<FlatBus>* cpu = nullptr;
};

class SM83TestBench {
public:
    struct Registers {
        uint8_t a = 0, f = 0, b = 0, c = 0, d = 0, e = 0, h = 0, l = 0;
        uint16_t sp = 0, pc = 0;
        bool ime = false;
        bool eiPending = false;
        bool operator==(const Registers&) const = default;
    };

    SM83TestBench();
    SM83TestBench(const SM83TestBench&) = delete;
    SM83TestBench& operator=(const SM83TestBench&) = delete;

    Registers registers() const;
    // Also ends any halt, stop or lock-up and drops the time owed.
    void setRegisters(const Registers& r);
    void write(uint16_t address, uint8_t value) { bus.memory[address] = value; }
    uint8_t read(uint16_t address) const { return bus.memory[address]; }
    void clearMemory() { bus.memory.fill(0); }
    // One instruction (or halted/stopped slice); the bus cycles it made, in order.
    const std::vector<BusCycle>& step();

    bool halted() const { return cpu.halted; }
    bool stopped() const { return cpu.stopped; }
    bool locked() const { return cpu.locked; }

private:
    FlatBus bus;
    BasicSM83<FlatBus> cpu{bus};
};

}  // namespace vantile::gb
