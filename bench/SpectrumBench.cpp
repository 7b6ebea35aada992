// Whole-machine speed of the ZX Spectrum core on the project's demo and stand-in ROMs,
// one core per benchmark: the demo tape on the 48K (beeper tune, from the first frame
// after it started) and the demo snapshot on the 128K (AY tune). Frames per second and
// the multiple of real time. VANTILE_BENCH_FRAMES fixes the frame count, for host
// instruction counts under callgrind: run it at two counts and divide the difference.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "systems/zxspectrum/SpectrumCore.hpp"
#include "systems/zxspectrum/programs/Programs.hpp"

using namespace vantile;
using namespace vantile::zx;

namespace {

const bool contextAdded = vantile::bench::addCpuModelContext();

std::unique_ptr<SpectrumCore> demoCore(bool on128) {
    std::unique_ptr<SpectrumCore> core;
    if (on128) {
        core = std::make_unique<SpectrumCore>(programs::demoZ80(), "vantile-demo.z80", programs::zx48(),
                                              programs::zx128());
    } else {
        core = std::make_unique<SpectrumCore>(programs::demoTap(), "vantile-demo.tap", programs::zx48(), std::nullopt);
        // Typed LOAD "" CODE and the trapped load: then the demo runs.
        for (int f = 0; f < 300 && core->machine().cpu().pc < 0xF000; ++f) core->runFrame();
    }
    core->setFastForwardLimit(0);
    return core;
}

void run(benchmark::State& state, bool on128) {
    auto core = demoCore(on128);
    std::vector<int16_t> audio(2 * 4096);
    for (auto _ : state) {
        core->runFrame();
        while (core->readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core->framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / core->frameRate(), benchmark::Counter::kIsRate);
}

void BM_Spectrum48KDemo(benchmark::State& state) { run(state, false); }
void BM_Spectrum128KDemo(benchmark::State& state) { run(state, true); }

const bool registered = [] {
    for (auto [name, function] : {std::pair{"BM_Spectrum48KDemo", &BM_Spectrum48KDemo},
                                  std::pair{"BM_Spectrum128KDemo", &BM_Spectrum128KDemo}}) {
        auto* b = benchmark::RegisterBenchmark(name, function);
        b->Unit(benchmark::kMicrosecond);
        if (const char* frames = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(frames));
    }
    return true;
}();

}  // namespace
