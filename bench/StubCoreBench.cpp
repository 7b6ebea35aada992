// Stub core frames per second: picture, input cells and tone of one frame, with the
// sound drained as the play loop does.

#include <benchmark/benchmark.h>

#include "emukit/StubCore.hpp"

using namespace vantile;

static void BM_StubCoreFrame(benchmark::State& state) {
    StubCore core(BuiltInSystem::nes, "Stub", static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 60.0,
                  1.0);
    core.setInput(0, 0x11);
    int16_t audio[2 * 4096];
    for (auto _ : state) {
        core.runFrame();
        while (core.readAudio(audio, 4096) > 0) {
        }
        benchmark::DoNotOptimize(core.framebuffer()[0]);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StubCoreFrame)->Args({256, 240})->Args({320, 240})->Args({640, 480});
