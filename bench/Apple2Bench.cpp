// Whole-machine speed of the Apple IIe core on the project's demo disk and stand-in
// firmware, one core: the frames while the boot sector loads the program (the drive's
// motor on, its sequencer running two ticks a cycle), then the demo itself. Frames per
// second and the multiple of real time.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "systems/apple2/core/Apple2Core.hpp"

using namespace vantile;
using namespace vantile::apple2;

namespace {

const bool contextAdded = [] {
    benchmark::AddCustomContext("cpu_model", vantile::bench::cpuModel());
    return true;
}();

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::unique_ptr<Apple2Core> demoCore() {
    const std::string dir = VANTILE_SOURCE_DIR "/build/release/firmware/apple2";
    auto demo = readFile(VANTILE_SOURCE_DIR "/build/release/games/vantile-demo.dsk");
    Apple2Firmware fw{readFile(dir + "/iiee.rom"), readFile(dir + "/iiee_video.rom"), readFile(dir + "/disk2_p5.rom")};
    if (demo.empty() || fw.rom.empty()) return nullptr;
    return std::make_unique<Apple2Core>(std::vector<Apple2Core::Disk>{{"vantile-demo.dsk", demo, demo}}, 0, std::move(fw));
}

void run(benchmark::State& state, bool motorOn) {
    auto core = demoCore();
    if (!core) {
        state.SkipWithError("build the release tree's Apple IIe programs first");
        return;
    }
    if (!motorOn) for (int f = 0; f < 200; ++f) core->runFrame();
    std::vector<int16_t> audio(2 * 4096);
    int frames = 0;
    for (auto _ : state) {
        if (motorOn && ++frames == 90) {  // stay within the loading
            state.PauseTiming();
            core->reset();
            frames = 0;
            state.ResumeTiming();
        }
        core->runFrame();
        while (core->readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core->framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / core->frameRate(), benchmark::Counter::kIsRate);
}

void BM_Apple2DemoLoading(benchmark::State& state) { run(state, true); }
void BM_Apple2Demo(benchmark::State& state) { run(state, false); }

}  // namespace

BENCHMARK(BM_Apple2DemoLoading)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Apple2Demo)->Unit(benchmark::kMillisecond);
