// Whole-machine speed of the 5200 core on the project's test cartridge (every ANTIC
// mode, players and missiles, a display-list interrupt, a POKEY tone) on the stand-in
// BIOS: frames per second and the multiple of real time. VANTILE_BENCH_FRAMES fixes
// the frame count (for instruction counts under callgrind).
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "systems/atari/a5200/Atari5200Core.hpp"
#include "systems/atari/a5200/tests/programs/Programs5200.hpp"

using namespace vantile;
using namespace vantile::atari5200;

namespace {

using vantile::bench::cpuModel;

const bool contextAdded = vantile::bench::addCpuModelContext();

void BM_Atari5200TestCartridge(benchmark::State& state) {
    Atari5200Core core(programs::cartridge(), programs::bios(), "bench.a52");
    for (int f = 0; f < 10; ++f) core.runFrame();  // past the BIOS's start-up
    std::vector<int16_t> audio(2 * 4096);
    for (auto _ : state) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core.framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / core.frameRate(), benchmark::Counter::kIsRate);
}
const bool registered = [] {
    auto* b = benchmark::RegisterBenchmark("BM_Atari5200TestCartridge", BM_Atari5200TestCartridge);
    b->Unit(benchmark::kMicrosecond);
    if (const char* frames = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(frames));
    return true;
}();

}  // namespace
