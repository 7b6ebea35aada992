// The GPU/DSP interpreter alone, on DRAM as a plain block: an arithmetic loop the loop
// shortcut cannot skip (it reads its counter) and a checksum over a DRAM table. One
// iteration is 100 slices of 845 cycles, a halfline's share each; VANTILE_BENCH_FRAMES
// fixes the iteration count (for instruction counts under callgrind).
#include <benchmark/benchmark.h>

#include "systems/jaguar/RiscBus.hpp"
#include "systems/jaguar/RiscCore.hpp"
#include "systems/jaguar/tools/JRiscAssembler.hpp"

#include <cstdlib>
#include <string>
#include <vector>

using namespace vantile::jaguar;

namespace {

struct DramBus final : RiscBus {
    DramBus() : dram(0x200000, 0) {
        dramPtr = dram.data();
        dramCount = dramWindow = uint32_t(dram.size());
    }
    bool tryRead32(uint32_t, uint32_t& v) override { v = 0; return true; }
    bool tryRead16(uint32_t, uint16_t& v) override { v = 0; return true; }
    bool tryRead8(uint32_t, uint8_t& v) override { v = 0; return true; }
    bool tryWrite32(uint32_t, uint32_t) override { return true; }
    bool tryWrite16(uint32_t, uint16_t) override { return true; }
    bool tryWrite8(uint32_t, uint8_t) override { return true; }
    std::vector<uint8_t> dram;
};

// Runs `source` on a GPU; `instructionsPerCycle` turns cycles into instructions.
void runProgram(benchmark::State& state, const std::string& source, double instructionsPerCycle) {
    DramBus bus;
    for (uint32_t i = 0; i < 0x4000; i += 4) {
        const uint32_t v = i * 0x9E3779B9u;
        for (int k = 0; k < 4; ++k) bus.dram[0x10000 + i + uint32_t(k)] = uint8_t(v >> (24 - 8 * k));
    }
    std::vector<uint8_t> ram(0x1000, 0);
    auto program = assembleJRisc(".org $F03000\n" + source);
    if (!program.ok) {
        state.SkipWithError(program.error.c_str());
        return;
    }
    std::copy(program.bytes.begin(), program.bytes.end(), ram.begin());
    RiscCore core;
    core.setLocalRam(0xF03000, 0xF04000, ram.data());
    core.flagsRegisterAddress = 0xF02100;
    core.bus = &bus;
    core.pc = 0xF03000;
    core.ctrl = 1;
    int64_t cycles = 0;
    for (auto _ : state) {
        for (int slice = 0; slice < 100; ++slice) {
            core.beginSlice();
            core.run(845);
            cycles += core.cyclesUsed;
        }
    }
    benchmark::DoNotOptimize(core.readRegister(3));
    state.counters["RISC instructions/s"] =
        benchmark::Counter(double(cycles) * instructionsPerCycle, benchmark::Counter::kIsRate);
    state.counters["RISC instructions"] = double(cycles) * instructionsPerCycle;
}

void BM_JaguarRiscArithmetic(benchmark::State& state) {
    // 8 instructions, 8 cycles per iteration (jr 2, its delay slot 0).
    runProgram(state,
               "      movei #$7FFFFFFF, r6\n"
               "loop: add r1, r2\n"
               "      xor r2, r3\n"
               "      addq #3, r1\n"
               "      sub r3, r4\n"
               "      imult r1, r5\n"
               "      subq #1, r6\n"
               "      jr ne, loop\n"
               "      or r5, r7\n",
               1.0);
}

void BM_JaguarRiscChecksum(benchmark::State& state) {
    // Inner loop: 5 instructions in 6 cycles; the outer loop adds well under 1%.
    runProgram(state,
               "      movei #outer, r9\n"
               "outer: movei #$10000, r1\n"
               "      movei #4096, r2\n"
               "      moveq #0, r3\n"
               "loop: load (r1), r4\n"
               "      addqt #4, r1\n"
               "      subq #1, r2\n"
               "      jr ne, loop\n"
               "      add r4, r3\n"
               "      movei #$20000, r5\n"
               "      store r3, (r5)\n"
               "      jump t, (r9)\n"
               "      nop\n",
               5.0 / 6.0);
}

void frames(benchmark::internal::Benchmark* b) {
    if (const char* n = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(n));
}

}  // namespace

BENCHMARK(BM_JaguarRiscArithmetic)->Apply(frames);
BENCHMARK(BM_JaguarRiscChecksum)->Apply(frames);
