// Whole-machine speed of the BBC Micro core on the project's demo disc and stand-in
// ROMs, one core: the mode 7 title page (teletext, 1 MHz characters) and the mode 2
// scene (2 MHz characters, the tune playing). Frames per second and the multiple of
// real time.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "systems/bbcmicro/BBCCore.hpp"

using namespace vantile;

namespace {

using vantile::bench::readFile;

const bool contextAdded = vantile::bench::addCpuModelContext();

std::unique_ptr<EmulatorCore> demoCore() {
    const std::string dir = VANTILE_SOURCE_DIR "/build/release/firmware/bbcmicro/";
    auto demo = readFile(VANTILE_SOURCE_DIR "/build/release/games/vantile-demo.ssd");
    if (demo.empty() || readFile(dir + "os12.rom").empty()) return nullptr;
    CoreContext context;
    context.system = BuiltInSystem::bbcmicro;
    context.loadBIOS = [dir](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& n : names) {
            auto bytes = readFile(dir + n);
            if (!bytes.empty()) return bytes;
        }
        return std::nullopt;
    };
    return bbc::makeBBCCore(demo, "vantile-demo.ssd", context);
}

void run(benchmark::State& state, int warmFrames, int window) {
    auto core = demoCore();
    if (!core) {
        state.SkipWithError("build the release tree's BBC Micro programs first");
        return;
    }
    for (int f = 0; f < warmFrames; ++f) core->runFrame();
    auto start = *core->saveState();
    std::vector<int16_t> audio(2 * 4096);
    int frames = 0;
    for (auto _ : state) {
        if (++frames == window) {  // stay within the mode measured
            state.PauseTiming();
            core->loadState(start);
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

void BM_BBCDemoMode7(benchmark::State& state) { run(state, 40, 50); }
void BM_BBCDemoMode2(benchmark::State& state) { run(state, 220, 1000); }

}  // namespace

BENCHMARK(BM_BBCDemoMode7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BBCDemoMode2)->Unit(benchmark::kMillisecond);
