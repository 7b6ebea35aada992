// Whole-machine speed of the Amiga on the test Kickstart's bench scene: four low-
// resolution bitplanes, three sprites, a copper gradient, a blit started every frame
// and four audio channels, on the A500 (68000, OCS) and the A1200 (68020, AGA).
// Frames per second and the multiple of real time; VANTILE_BENCH_FRAMES fixes the
// frame count (for instruction counts under callgrind).
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "systems/amiga/machine/AmigaMachine.hpp"

using namespace vantile;

namespace {

using vantile::bench::readFile;

const bool contextAdded = vantile::bench::addCpuModelContext();

void runScene(benchmark::State& state, amiga::AmigaModel model, const char* romName) {
    auto rom = readFile(std::string(VANTILE_SOURCE_DIR "/build/release/systems/amiga/kickstart/") + romName);
    if (rom.size() != 262144) {
        state.SkipWithError("build the release tree's test Kickstart first");
        return;
    }
    rom[0x13] = 1;  // the bench scene
    auto m = std::make_unique<amiga::AmigaMachine>(rom, 512, 512, 0, false, model);
    m->ecs = model != amiga::AmigaModel::a500;
    for (int f = 0; f < 60; ++f) m->runFrame();
    for (auto _ : state) {
        m->runFrame();
        m->audioSamples.clear();
        benchmark::DoNotOptimize(m->frame.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 50.0, benchmark::Counter::kIsRate);
}

void BM_AmigaA500Scene(benchmark::State& state) { runScene(state, amiga::AmigaModel::a500, "testkick.rom"); }
void BM_AmigaA1200Scene(benchmark::State& state) { runScene(state, amiga::AmigaModel::a1200, "testkick020.rom"); }

void frames(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond);
    if (const char* n = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(n));
}

}  // namespace

BENCHMARK(BM_AmigaA500Scene)->Apply(frames);
BENCHMARK(BM_AmigaA1200Scene)->Apply(frames);
