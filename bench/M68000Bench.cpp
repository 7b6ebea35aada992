// 68000 emulated cycles per second: a tight loop and a mixed program, through the
// virtual bus (`M68000`) and a final bus class (`BasicM68000<Bus>`, calls inlined),
// on the mc68000 model and (virtual bus) on the scc68070 model. Prints the host CPU
// model and the multiple of the Mega Drive's 7.67 MHz.

#include "bench/BenchSupport.hpp"
#include "cpu/m68000/M68000.hpp"
#include "cpu/m68000/M68000Execute.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace vantile::m68000;

class BenchBus final : public M68000Bus {
public:
    std::array<uint8_t, 65536> memory{};
    uint8_t read8(uint32_t a) override { return memory[a & 0xFFFF]; }
    uint16_t read16(uint32_t a) override {
        a &= 0xFFFE;
        return static_cast<uint16_t>(memory[a] << 8 | memory[a + 1]);
    }
    void write8(uint32_t a, uint8_t v) override { memory[a & 0xFFFF] = v; }
    void write16(uint32_t a, uint16_t v) override {
        a &= 0xFFFE;
        memory[a] = static_cast<uint8_t>(v >> 8);
        memory[a + 1] = static_cast<uint8_t>(v);
    }
    uint8_t tas(uint32_t a) override {
        uint8_t v = memory[a & 0xFFFF];
        memory[a & 0xFFFF] = v | 0x80;
        return v;
    }
    int interruptAcknowledge(int level) override { return 24 + level; }
    void resetInstruction() override {}
};

// start: moveq #0,d0; moveq #1,d1; lea $2000,a0; move.w #255,d2
// loop: add.l d1,d0; move.w d0,(a0)+; dbf d2,loop; bra.s start
const std::vector<uint8_t> tightLoop = {0x70, 0x00, 0x72, 0x01, 0x41, 0xf8, 0x20, 0x00, 0x34, 0x3c, 0x00,
                                        0xff, 0xd0, 0x81, 0x30, 0xc0, 0x51, 0xca, 0xff, 0xfa, 0x60, 0xea};

// A loop of moves, arithmetic, MULU/DIVU, shifts, MOVEM, BSR/RTS, bit tests and
// branches over a 4 KiB buffer (assembled with m68k-linux-gnu-as -mcpu=68000).
const std::vector<uint8_t> mixedProgram = {
    0x4f, 0xf8, 0x40, 0x00, 0x41, 0xf8, 0x20, 0x00, 0x70, 0x00, 0x22, 0x3c, 0x12, 0x34, 0x56, 0x78, 0x3e, 0x3c,
    0x00, 0x3f, 0x20, 0xc1, 0xd0, 0x50, 0xc2, 0xfc, 0x04, 0xd2, 0x82, 0xfc, 0x00, 0x07, 0x02, 0x81, 0x00, 0x00,
    0xff, 0xff, 0xe7, 0x89, 0xea, 0x58, 0x48, 0xe7, 0xf0, 0xc0, 0x61, 0x26, 0x4c, 0xdf, 0x03, 0x0f, 0x08, 0x00,
    0x00, 0x03, 0x67, 0x02, 0x46, 0x00, 0xb1, 0xfc, 0x00, 0x00, 0x30, 0x00, 0x6d, 0x04, 0x41, 0xf8, 0x20, 0x00,
    0x16, 0x38, 0x21, 0x00, 0x48, 0x83, 0x4a, 0x43, 0x51, 0xcf, 0xff, 0xc2, 0x60, 0xaa, 0x48, 0x41, 0x52, 0x81,
    0xb1, 0x81, 0x4e, 0x75};

using vantile::bench::cpuModel;

void printCPUModelOnce() {
    static const bool printed = [] {
        std::printf("CPU model: %s\n", cpuModel().c_str());
        return true;
    }();
    (void)printed;
}

template <class CPU>
void runProgram(benchmark::State& state, const std::vector<uint8_t>& program, M68000Model model) {
    printCPUModelOnce();
    BenchBus bus;
    // Reset vectors: SSP 0x8000, PC 0x0400.
    bus.write16(0, 0);
    bus.write16(2, 0x8000);
    bus.write16(4, 0);
    bus.write16(6, 0x0400);
    std::copy(program.begin(), program.end(), bus.memory.begin() + 0x400);
    CPU cpu(bus);
    cpu.setModel(model);
    cpu.reset();
    int64_t begin = cpu.cycles;
    for (auto _ : state) cpu.run(cpu.cycles + 10'000'000);
    const double total = static_cast<double>(cpu.cycles - begin);
    state.counters["cycles/s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
    state.counters["x MegaDrive"] = benchmark::Counter(total / 7'670'453.0, benchmark::Counter::kIsRate);
}

void BM_M68000TightLoop(benchmark::State& s) { runProgram<M68000>(s, tightLoop, M68000Model::mc68000); }
void BM_M68000TightLoopFinalBus(benchmark::State& s) {
    runProgram<BasicM68000<BenchBus>>(s, tightLoop, M68000Model::mc68000);
}
void BM_M68000Mixed(benchmark::State& s) { runProgram<M68000>(s, mixedProgram, M68000Model::mc68000); }
void BM_M68000MixedFinalBus(benchmark::State& s) {
    runProgram<BasicM68000<BenchBus>>(s, mixedProgram, M68000Model::mc68000);
}
void BM_SCC68070TightLoop(benchmark::State& s) { runProgram<M68000>(s, tightLoop, M68000Model::scc68070); }
void BM_SCC68070Mixed(benchmark::State& s) { runProgram<M68000>(s, mixedProgram, M68000Model::scc68070); }

}  // namespace

BENCHMARK(BM_M68000TightLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_M68000TightLoopFinalBus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_M68000Mixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_M68000MixedFinalBus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SCC68070TightLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SCC68070Mixed)->Unit(benchmark::kMillisecond);
