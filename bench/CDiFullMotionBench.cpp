// Speed of the CD-i core playing full motion: the stand-in system and cartridge ROMs on
// the full-motion test disc, the clip's video decoded and shown as external video and its
// layer II sound mixed in. Each timed stretch starts 30 frames in, with the clip playing.
// VANTILE_BENCH_FRAMES=N runs N such frames once and exits, for callgrind (difference of
// two run lengths).
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "emukit/CoreTypes.hpp"
#include "systems/cdi/CDiCore.hpp"

using namespace vantile;

namespace {

using vantile::bench::readFile;

const bool contextAdded = vantile::bench::addCpuModelContext();

std::unique_ptr<cdi::CDiCore> playingClip() {
    const std::string build = VANTILE_SOURCE_DIR "/build/release/";
    const std::string disc = build + "systems/cdi/fmv/vantile-fmv-cdi.cue";
    auto rom = readFile(build + "firmware/cdi/cdi200.rom");
    auto cartridge = readFile(build + "firmware/cdi/dvc.rom");
    if (rom.empty() || cartridge.empty() || readFile(disc).empty()) return nullptr;
    GameLocation::path = disc;
    CoreContext context;
    context.system = BuiltInSystem::cdi;
    context.loadBIOS = [rom](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& n : names)
            if (n == "cdi200.rom") return rom;
        return std::nullopt;
    };
    auto core = std::make_unique<cdi::CDiCore>("vantile-fmv-cdi.cue", context, cartridge);
    for (int f = 0; f < 30; ++f) core->runFrame();
    return core;
}

void frame(cdi::CDiCore& core, std::vector<int16_t>& audio) {
    core.runFrame();
    while (core.readAudio(audio.data(), 4096) > 0) {
    }
}

const bool framesOnly = [] {
    const char* n = std::getenv("VANTILE_BENCH_FRAMES");
    if (!n) return false;
    auto core = playingClip();
    if (!core) std::exit(1);
    std::vector<int16_t> audio(2 * 4096);
    for (int f = std::atoi(n); f > 0; --f) frame(*core, audio);
    std::exit(0);
}();

void BM_CDiFullMotion(benchmark::State& state) {
    auto core = playingClip();
    if (!core) {
        state.SkipWithError("build the release tree's CD-i programs first");
        return;
    }
    // The clip ends after 400 frames: every 300 frames play resumes from the start point.
    const auto start = *core->saveState();
    std::vector<int16_t> audio(2 * 4096);
    int played = 0;
    for (auto _ : state) {
        if (++played == 300) {
            state.PauseTiming();
            core->loadState(start);
            played = 0;
            state.ResumeTiming();
        }
        frame(*core, audio);
        benchmark::DoNotOptimize(core->framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / core->frameRate(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_CDiFullMotion)->Unit(benchmark::kMillisecond);
