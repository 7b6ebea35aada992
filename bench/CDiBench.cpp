// Speed of the CD-i core on the project's demo disc and stand-in system ROM, one core:
// the disc streaming its XA tune, the two pictures shown, the cursor updated each frame.
// VANTILE_BENCH_FRAMES=N runs N demo frames once and exits, for callgrind (difference of
// two run lengths).
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "emukit/CoreTypes.hpp"
#include "systems/cdi/CDiCore.hpp"

using namespace vantile;

namespace {

using vantile::bench::readFile;

const bool contextAdded = vantile::bench::addCpuModelContext();

// Past the loading of both pictures.
std::unique_ptr<cdi::CDiCore> runningDemo() {
    const std::string build = VANTILE_SOURCE_DIR "/build/release/";
    auto rom = readFile(build + "firmware/cdi/cdi200.rom");
    if (rom.empty() || readFile(build + "games/vantile-demo-cdi.cue").empty()) return nullptr;
    GameLocation::path = build + "games/vantile-demo-cdi.cue";
    CoreContext context;
    context.system = BuiltInSystem::cdi;
    context.loadBIOS = [rom](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& n : names)
            if (n == "cdi200.rom") return rom;
        return std::nullopt;
    };
    auto core = std::make_unique<cdi::CDiCore>("vantile-demo-cdi.cue", context);
    for (int f = 0; f < 150; ++f) core->runFrame();
    return core;
}

const bool framesOnly = [] {
    const char* n = std::getenv("VANTILE_BENCH_FRAMES");
    if (!n) return false;
    auto core = runningDemo();
    if (!core) std::exit(1);
    std::vector<int16_t> audio(2 * 4096);
    for (int f = std::atoi(n); f > 0; --f) {
        core->runFrame();
        while (core->readAudio(audio.data(), 4096) > 0) {
        }
    }
    std::exit(0);
}();

void BM_CDiDemo(benchmark::State& state) {
    auto core = runningDemo();
    if (!core) {
        state.SkipWithError("build the release tree's CD-i programs first");
        return;
    }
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

}  // namespace

BENCHMARK(BM_CDiDemo)->Unit(benchmark::kMillisecond);
