// 65C816 bus cycles per second: a tight 8-bit loop (emulation mode) and a mixed
// 16-bit program (native mode: long-indirect and indexed addressing, JSR/RTS, decimal
// ADC, read-modify-write, a 256-byte MVN), through the virtual bus (`CPU65816`) and
// through a final bus class (`BasicCPU65816<Bus>`, calls inlined). The S-CPU makes at
// most 3.58 M bus cycles per second; "x real time" is against that.

#include "bench/BenchSupport.hpp"
#include "cpu/w65c816/CPU65816.hpp"
#include "cpu/w65c816/CPU65816Execute.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace vantile::w65c816;

class BenchBus final : public CPU65816Bus {
public:
    std::vector<uint8_t> memory = std::vector<uint8_t>(1 << 24, 0);
    uint64_t cycles = 0;
    uint8_t cpuRead(uint32_t address, uint8_t) override {
        ++cycles;
        return memory[address];
    }
    void cpuWrite(uint32_t address, uint8_t value, uint8_t) override {
        ++cycles;
        memory[address] = value;
    }
    void cpuIdle(uint32_t) override { ++cycles; }
    void cpuIdleWrite(uint32_t, uint8_t) override { ++cycles; }
    void cpuIdleLocked(uint32_t) override { ++cycles; }
    void cpuLastCycle() override {}
};

// Assembled with ca65 --cpu 65816, loaded at 00:8000.
// 8000 tight:  LDX #0 / loop: LDA $0200,X / CLC / ADC #1 / STA $0200,X / INX / BNE loop / BRA tight
// 8010 mixed:  CLC / XCE / REP #$30 / pointer $7E:2000 at $10 / LDY #0
//      outer:  LDX #0 / inner: LDA $1000,X / ADC [$10],Y / STA $3000,X / JSR sub / INX / INX /
//              CPX #$200 / BNE inner / LDA #$FF / LDX #$1000 / LDY #$5000 / MVN 0,0 /
//              SEP #$20 / LDA #$12 / XBA / REP #$20 / INY / BRA outer
// 804C sub:    PHA / SED / ADC #$0123 / CLD / STA ($10),Y / PLA / ROL $40 / LSR A / RTS
const std::vector<uint8_t> program = {
    0xA2, 0x00, 0xBD, 0x00, 0x02, 0x18, 0x69, 0x01, 0x9D, 0x00, 0x02, 0xE8, 0xD0, 0xF4, 0x80, 0xF0,
    0x18, 0xFB, 0xC2, 0x30, 0xA9, 0x00, 0x20, 0x85, 0x10, 0xA9, 0x7E, 0x00, 0x85, 0x12, 0xA0, 0x00,
    0x00, 0xA2, 0x00, 0x00, 0xBD, 0x00, 0x10, 0x77, 0x10, 0x9D, 0x00, 0x30, 0x20, 0x4C, 0x80, 0xE8,
    0xE8, 0xE0, 0x00, 0x02, 0xD0, 0xEE, 0xA9, 0xFF, 0x00, 0xA2, 0x00, 0x10, 0xA0, 0x00, 0x50, 0x54,
    0x00, 0x00, 0xE2, 0x20, 0xA9, 0x12, 0xEB, 0xC2, 0x20, 0xC8, 0x80, 0xD5, 0x48, 0xF8, 0x69, 0x23,
    0x01, 0xD8, 0x91, 0x10, 0x68, 0x26, 0x40, 0x4A, 0x60};

using vantile::bench::cpuModel;

const bool contextAdded = vantile::bench::addCpuModelContext();

template <class CPU>
void run(benchmark::State& state, uint16_t start) {
    BenchBus bus;
    std::copy(program.begin(), program.end(), bus.memory.begin() + 0x8000);
    CPU cpu(bus);
    cpu.pc = start;
    cpu.s = 0x01FF;
    for (auto _ : state) {
        for (int k = 0; k < 1'000'000; ++k) cpu.step();
    }
    double cycles = static_cast<double>(bus.cycles);
    state.counters["cycles/s"] = benchmark::Counter(cycles, benchmark::Counter::kIsRate);
    state.counters["x real time"] = benchmark::Counter(cycles / 3'579'545.0, benchmark::Counter::kIsRate);
    state.counters["cycles/step"] = cycles / (static_cast<double>(state.iterations()) * 1e6);
}

void BM_CPU65816TightLoop(benchmark::State& state) { run<CPU65816>(state, 0x8000); }
void BM_CPU65816TightLoopFinalBus(benchmark::State& state) { run<BasicCPU65816<BenchBus>>(state, 0x8000); }
void BM_CPU65816Mixed16(benchmark::State& state) { run<CPU65816>(state, 0x8010); }
void BM_CPU65816Mixed16FinalBus(benchmark::State& state) { run<BasicCPU65816<BenchBus>>(state, 0x8010); }

}  // namespace

BENCHMARK(BM_CPU65816TightLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CPU65816TightLoopFinalBus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CPU65816Mixed16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CPU65816Mixed16FinalBus)->Unit(benchmark::kMillisecond);
