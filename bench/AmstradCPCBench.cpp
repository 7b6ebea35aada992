// Whole-machine speed of the Amstrad cores: frames per second, headless, one core, on
// the bundled demos (the GX4000 cartridge: sprite, split screen, DMA tune; the CPC 6128
// disc on the stand-in firmware, once it has loaded), with the multiple of real time
// (50.08 frames a second) and the CPU model the figures were taken on.
// VANTILE_BENCH_FRAMES fixes the frame count, for host instruction counts under
// callgrind: run it at two counts and divide the difference.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "systems/amstradcpc/CPCCore.hpp"
#include "systems/amstradcpc/GX4000Core.hpp"
#include "systems/amstradcpc/programs/Programs.hpp"

using namespace vantile;

namespace {

const bool cpuModelShown = (benchmark::AddCustomContext("cpu_model", vantile::bench::cpuModel()), true);

void BM_GX4000Demo(benchmark::State& state) {
    cpc::GX4000Core core(cpc::programs::demoCartridge(), "vantile-demo.cpr");
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < 60; ++i) core.runFrame();  // past the screen fill
    core.setInput(0, 0x08);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core.framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 0)
        state.counters["x_real_time"] = static_cast<double>(state.iterations()) / seconds / core.frameRate();
}
benchmark::internal::Benchmark* frames(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond);
    if (const char* n = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(n));
    return b;
}
const bool gx4000Registered = (frames(benchmark::RegisterBenchmark("BM_GX4000Demo", BM_GX4000Demo)), true);

void BM_CPCDemoDisc(benchmark::State& state) {
    cpc::CPCCore core(cpc::programs::demoDisc(), "vantile-demo-cpc.dsk", {}, cpc::programs::cpc6128Standin(),
                      cpc::programs::amsdosStandin());
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < 300; ++i) {  // typed at frame 60, loaded and running well before 300
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
    }
    core.setInput(0, 0x08);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core.framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 0)
        state.counters["x_real_time"] = static_cast<double>(state.iterations()) / seconds / core.frameRate();
}
const bool cpcRegistered = (frames(benchmark::RegisterBenchmark("BM_CPCDemoDisc", BM_CPCDemoDisc)), true);

}  // namespace
