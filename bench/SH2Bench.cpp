// SH-2 cycles per second, one core: a mixed loop (stores, post-increment loads, MAC.W,
// DIV1, a subroutine call) on the Saturn test bus with the cache on, so every data
// read goes through the cache lookup. Prints the host CPU model. Instructions per
// emulated cycle under callgrind: set VANTILE_BENCH_ITERATIONS to 20 and then 60 (a
// fixed count of 1,000,000-cycle slices) and divide the difference by 40,000,000.

#include "bench/BenchSupport.hpp"
#include "cpu/sh2/SH2OnChip.hpp"
#include "cpu/sh2/tests/Rig.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>

template class vantile::sh2::BasicSH2<vantile::sh2::test::SaturnTestBus>;

namespace {

using namespace vantile::sh2;
using namespace vantile::sh2::test;

void BM_SH2MixedCached(benchmark::State& state) {
    Rig rig(mixedProgram);
    rig.cpu->write8(0xFFFFFE92, Cache::CE);
    constexpr int slice = 1000000;
    int64_t cycles = 0;
    for (auto _ : state) {
        int64_t before = rig.cpu->totalCycles;
        for (int i = 0; i < slice / 1000; ++i) rig.cpu->run(1000);
        cycles += rig.cpu->totalCycles - before;
    }
    benchmark::DoNotOptimize(rig.cpu->r[6]);
    state.counters["cycles/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
}

const bool registered = [] {
    benchmark::AddCustomContext("cpu_model", vantile::bench::cpuModel());
    auto* b = benchmark::RegisterBenchmark("BM_SH2MixedCached", BM_SH2MixedCached)->Unit(benchmark::kMillisecond);
    if (const char* n = std::getenv("VANTILE_BENCH_ITERATIONS"); n && std::atoi(n) > 0) b->Iterations(std::atoi(n));
    return true;
}();

}  // namespace
