// Whole-machine speed of the Amiga on the test Kickstart's bench scene: four low-
// resolution bitplanes, three sprites, a copper gradient, a blit started every frame
// and four audio channels, on the A500 (68000, OCS) and the A1200 (68020, AGA); and the
// demo disk through the core, loading its tracks by disk DMA and running from chip memory.
// Frames per second and the multiple of real time; VANTILE_BENCH_FRAMES fixes the
// frame count (for instruction counts under callgrind).
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "systems/amiga/core/AmigaCore.hpp"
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

void runDemo(benchmark::State& state, BuiltInSystem system, const char* romName) {
    const std::string build = VANTILE_SOURCE_DIR "/build/release/";
    auto rom = readFile(build + "systems/amiga/kickstart/" + romName);
    auto disk = readFile(build + "games/vantile-demo.adf");
    if (rom.size() != 262144 || disk.size() != 901120) {
        state.SkipWithError("build the release tree's test Kickstart and demo disk first");
        return;
    }
    CoreContext context;
    context.system = system;
    context.loadBIOS = [rom](const std::vector<std::string>&) -> std::optional<std::vector<uint8_t>> { return rom; };
    amiga::AmigaCore core(disk, "vantile-demo.adf", context);
    std::vector<int16_t> audio(2 * 4096);
    // Frames 30 on: the boot block's track loader is still reading the program.
    for (int f = 0; f < 30; ++f) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096)) {}
    }
    for (auto _ : state) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096)) {}
        benchmark::DoNotOptimize(core.machine().frame.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_AmigaA500Scene(benchmark::State& state) { runScene(state, amiga::AmigaModel::a500, "testkick.rom"); }
void BM_AmigaA1200Scene(benchmark::State& state) { runScene(state, amiga::AmigaModel::a1200, "testkick020.rom"); }
void BM_AmigaA500Demo(benchmark::State& state) { runDemo(state, BuiltInSystem::amiga, "testkick.rom"); }
void BM_AmigaA1200Demo(benchmark::State& state) { runDemo(state, BuiltInSystem::amiga1200, "testkick020.rom"); }

void frames(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond);
    if (const char* n = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(n));
}

}  // namespace

BENCHMARK(BM_AmigaA500Scene)->Apply(frames);
BENCHMARK(BM_AmigaA1200Scene)->Apply(frames);
BENCHMARK(BM_AmigaA500Demo)->Apply(frames);
BENCHMARK(BM_AmigaA1200Demo)->Apply(frames);
