#include "cpu/mc6809/CPU6809Execute.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace vantile::mc6809;

namespace {

struct RAMBus : CPU6809Bus {
    uint8_t memory[65536] = {};
    uint8_t read(uint16_t address) override { return memory[address]; }
    void write(uint16_t address, uint8_t value) override { memory[address] = value; }
    void idle() override {}
};

struct FinalRAMBus final : CPU6809Bus {
    uint8_t memory[65536] = {};
    uint8_t read(uint16_t address) override { return memory[address]; }
    void write(uint16_t address, uint8_t value) override { memory[address] = value; }
    void idle() override {}
};

// A block copy: indexed auto-increment, a counter and a branch.
const std::vector<uint8_t> kTightLoop = {
    0xC6, 0x00,              // LDB #0
    0xA6, 0x80,              // loop: LDA ,X+
    0xA7, 0xA0,              // STA ,Y+
    0x5A,                    // DECB
    0x26, 0xF9,              // BNE loop
    0x8E, 0x20, 0x00,        // LDX #$2000
    0x10, 0x8E, 0x30, 0x00,  // LDY #$3000
    0x20, 0xEE,              // BRA start
};

// A wider mix: 8- and 16-bit arithmetic, extended and indexed modes, MUL, stack, JSR/RTS.
const std::vector<uint8_t> kMixed = {
    0x8E, 0x20, 0x00,        // start: LDX #$2000
    0x10, 0x8E, 0x30, 0x00,  // LDY #$3000
    0xC6, 0x40,              // LDB #$40
    0xA6, 0x80,              // loop: LDA ,X+
    0x8B, 0x03,              // ADDA #3
    0xA7, 0xA0,              // STA ,Y+
    0x5A,                    // DECB
    0x26, 0xF7,              // BNE loop
    0xBD, 0x10, 0x17,        // JSR sub
    0x20, 0xE9,              // BRA start
    0xFC, 0x20, 0x00,        // sub: LDD $2000
    0xC3, 0x01, 0x01,        // ADDD #$0101
    0xFD, 0x20, 0x00,        // STD $2000
    0x3D,                    // MUL
    0x34, 0x16,              // PSHS A,B,X
    0x35, 0x16,              // PULS A,B,X
    0x39,                    // RTS
};

// CPU6809 is the library's instantiation (bus calls through the vtable);
// BasicCPU6809<FinalRAMBus> calls the final class directly.
template <class Bus, class CPU>
void run(benchmark::State& state, const std::vector<uint8_t>& program) {
    auto bus = std::make_unique<Bus>();
    std::copy(program.begin(), program.end(), bus->memory + 0x1000);
    CPU cpu(*bus);
    cpu.pc = 0x1000;
    cpu.s = 0x0800;
    cpu.x = 0x2000;
    cpu.y = 0x3000;
    uint64_t start = cpu.cycles();
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) cpu.step();
    }
    state.counters["cycles/s"] = benchmark::Counter(double(cpu.cycles() - start), benchmark::Counter::kIsRate);
    state.counters["instructions/s"] = benchmark::Counter(double(state.iterations()) * 10000, benchmark::Counter::kIsRate);
}

template <class Bus, class CPU>
void tightLoop(benchmark::State& state) {
    run<Bus, CPU>(state, kTightLoop);
}

template <class Bus, class CPU>
void mixed(benchmark::State& state) {
    run<Bus, CPU>(state, kMixed);
}

}  // namespace

BENCHMARK_TEMPLATE(tightLoop, RAMBus, CPU6809)->Name("CPU6809/TightLoop/VirtualBus");
BENCHMARK_TEMPLATE(tightLoop, FinalRAMBus, BasicCPU6809<FinalRAMBus>)->Name("CPU6809/TightLoop/FinalBus");
BENCHMARK_TEMPLATE(mixed, RAMBus, CPU6809)->Name("CPU6809/Mixed/VirtualBus");
BENCHMARK_TEMPLATE(mixed, FinalRAMBus, BasicCPU6809<FinalRAMBus>)->Name("CPU6809/Mixed/FinalBus");
