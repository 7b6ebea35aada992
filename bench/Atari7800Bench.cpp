// Whole-machine speed of the 7800 core on a display-list program built here (two
// objects per zone, 16 zones): frames per second and the multiple of real time.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "systems/atari/a7800/Atari7800Core.hpp"
#include "systems/atari/a7800/tests/Programs.hpp"

using namespace vantile;
using namespace vantile::atari7800;

namespace {

using vantile::bench::cpuModel;

const bool contextAdded = vantile::bench::addCpuModelContext();

void BM_Atari7800DisplayList(benchmark::State& state) {
    Atari7800Core core(atari7800::testing::displayListProgram(true), "bench.a78");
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
BENCHMARK(BM_Atari7800DisplayList)->Unit(benchmark::kMicrosecond);

}  // namespace
