// Whole-machine speed of the Virtual Boy core: frames per second, headless, one thread, on
// the test cartridge (processor, timer interrupts, sound) and on a drawing-heavy scene
// (every world a full-screen background, the last one 1,024 objects), with the multiple
// of real time and the CPU model the figures were taken on.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <chrono>

#include "systems/virtualboy/VirtualBoyCore.hpp"
#include "bench/vb-trace/VBHeavyScene.hpp"
#include "systems/virtualboy/tests/VBTestProgram.hpp"

using namespace vantile;

namespace {

const bool cpuModelShown = (benchmark::AddCustomContext("cpu_model", vantile::bench::cpuModel()), true);

void runFrames(benchmark::State& state, bool heavy) {
    vb::VirtualBoyCore core(vb::testing::program(), "bench.vb");
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < 10; ++i) core.runFrame();
    if (heavy) vb::bench::heavyScene(core.machine().vip);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core.framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 0) state.counters["x_real_time"] = static_cast<double>(state.iterations()) / seconds / core.frameRate();
}

void BM_VirtualBoyTestCartridge(benchmark::State& state) { runFrames(state, false); }
BENCHMARK(BM_VirtualBoyTestCartridge)->Unit(benchmark::kMicrosecond);

void BM_VirtualBoyDrawingHeavy(benchmark::State& state) { runFrames(state, true); }
BENCHMARK(BM_VirtualBoyDrawingHeavy)->Unit(benchmark::kMicrosecond);

}  // namespace
