// TLCS-900/H speed, one core: emulated clocks per second on a mixed program and on a
// tight loop, memory through callbacks over 4 KiB page tables as the Neo Geo Pocket
// machine reaches it. xRealTime is the multiple of the console's 6.144 MHz.
#include "bench/BenchSupport.hpp"
#include "bench/TLCS900BenchPrograms.hpp"
#include <benchmark/benchmark.h>

#include "cpu/tlcs900/tlcs900.h"

namespace {

using vantile::bench::cpuModel;
using vantile::bench::tlcs900::PagedMemory;
using vantile::bench::tlcs900::frameClocks;

const bool contextAdded = vantile::bench::addCpuModelContext();

void run(benchmark::State& state, const std::initializer_list<uint8_t>& program, bool peripherals = false) {
    PagedMemory mem;
    mem.load(program);
    if (peripherals) mem.startPeripherals();
    vt_tlcs900* cpu = vt_tlcs900_create(&mem, PagedMemory::read, PagedMemory::write);
    vt_tlcs900_reset(cpu);
    int64_t clocks = 0;
    for (auto _ : state) clocks += vt_tlcs900_run(cpu, frameClocks);
    state.counters["clocks"] = static_cast<double>(clocks);  // for callgrind: Ir per emulated clock
    state.counters["clocks/s"] = benchmark::Counter(static_cast<double>(clocks), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(clocks) / 6144000.0, benchmark::Counter::kIsRate);
    vt_tlcs900_destroy(cpu);
}

void BM_TLCS900Mixed(benchmark::State& state) {
    run(state, vantile::bench::tlcs900::mixedProgram);
}
BENCHMARK(BM_TLCS900Mixed)->Unit(benchmark::kMicrosecond);

// The same with the timers running and a micro-DMA channel armed, as on the console.
void BM_TLCS900MixedConsole(benchmark::State& state) {
    run(state, vantile::bench::tlcs900::mixedProgram, true);
}
BENCHMARK(BM_TLCS900MixedConsole)->Unit(benchmark::kMicrosecond);

void BM_TLCS900TightLoop(benchmark::State& state) {
    run(state, vantile::bench::tlcs900::tightLoopProgram);
}
BENCHMARK(BM_TLCS900TightLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
