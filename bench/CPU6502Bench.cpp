#include "cpu/mos6502/CPU6502Execute.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

using namespace vantile::mos6502;

namespace {

// Plain RAM through the virtual interface, as most machines will use it.
struct RAMBus : CPU6502Bus {
    uint8_t memory[65536] = {};
    uint8_t read(uint16_t address) override { return memory[address]; }
    void write(uint16_t address, uint8_t value) override { memory[address] = value; }
};

// The same RAM as a final class for the direct-call instantiation.
struct FinalRAMBus final : CPU6502Bus {
    uint8_t memory[65536] = {};
    uint8_t read(uint16_t address) override { return memory[address]; }
    void write(uint16_t address, uint8_t value) override { memory[address] = value; }
};

// A loop of common instructions: loads, stores, indexed access, arithmetic, branches.
const uint8_t kLoop[] = {
    0xA2, 0x00,        // LDX #0
    0xBD, 0x00, 0x30,  // loop: LDA $3000,X
    0x69, 0x03,        // ADC #3
    0x9D, 0x00, 0x31,  // STA $3100,X
    0xE6, 0x40,        // INC $40
    0xB1, 0x42,        // LDA ($42),Y
    0x85, 0x41,        // STA $41
    0xE8,              // INX
    0xD0, 0xEF,        // BNE loop
    0x4C, 0x00, 0x02,  // JMP start
};

// CPU6502 is the library's instantiation: every access goes through the vtable.
// BasicCPU6502<FinalRAMBus> calls the final class directly.
template <class Bus, class CPU>
void tightLoop(benchmark::State& state) {
    auto bus = std::make_unique<Bus>();
    std::copy(std::begin(kLoop), std::end(kLoop), bus->memory + 0x0200);
    bus->memory[0x42] = 0x00;
    bus->memory[0x43] = 0x32;
    CPU cpu(*bus);
    cpu.pc = 0x0200;
    uint64_t start = cpu.cycles();
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) cpu.step();
    }
    state.counters["cycles/s"] = benchmark::Counter(double(cpu.cycles() - start), benchmark::Counter::kIsRate);
    state.counters["instructions/s"] = benchmark::Counter(double(state.iterations()) * 10000, benchmark::Counter::kIsRate);
}

std::vector<uint8_t> functionalImage() {
    const char* env = std::getenv("VANTILE_SHARED_DIR");
    std::ifstream in(std::string(env ? env : VANTILE_SHARED_DIR) + "/testroms/6502/6502_functional_test.bin", std::ios::binary);
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

template <class Bus, class CPU>
void functionalTest(benchmark::State& state) {
    auto image = functionalImage();
    if (image.size() != 65536) {
        state.SkipWithError("6502_functional_test.bin not found (../shared)");
        return;
    }
    auto bus = std::make_unique<Bus>();
    uint64_t cycles = 0, instructions = 0;
    for (auto _ : state) {
        std::copy(image.begin(), image.end(), bus->memory);
        CPU cpu(*bus);
        cpu.pc = 0x0400;
        uint16_t last;
        do {
            last = cpu.pc;
            cpu.step();
            ++instructions;
        } while (cpu.pc != last);
        if (last != 0x3469) state.SkipWithError("functional test failed");
        cycles += cpu.cycles();
    }
    state.counters["cycles/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    state.counters["instructions/s"] = benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_TEMPLATE(tightLoop, RAMBus, CPU6502)->Name("CPU6502/TightLoop/VirtualBus");
BENCHMARK_TEMPLATE(tightLoop, FinalRAMBus, BasicCPU6502<FinalRAMBus>)->Name("CPU6502/TightLoop/FinalBus");
BENCHMARK_TEMPLATE(functionalTest, RAMBus, CPU6502)->Name("CPU6502/FunctionalTest/VirtualBus")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(functionalTest, FinalRAMBus, BasicCPU6502<FinalRAMBus>)->Name("CPU6502/FunctionalTest/FinalBus")->Unit(benchmark::kMillisecond);
