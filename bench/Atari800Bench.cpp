// Whole-machine speed of the 400/800 core on the project's test cartridge (a text
// display, a player, a POKEY tone, the keyboard interrupt) on the stand-in OS: frames
// per second and the multiple of real time. VANTILE_BENCH_FRAMES fixes the frame count
// (for instruction counts under callgrind).
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "systems/atari/a800/Atari800Core.hpp"
#include "systems/atari/a800/tests/programs/Programs800.hpp"

using namespace vantile;
using namespace vantile::atari800;

namespace {

using vantile::bench::cpuModel;

const bool contextAdded = vantile::bench::addCpuModelContext();

void BM_Atari800TestCartridge(benchmark::State& state) {
    CoreContext context;
    context.loadBIOS = [](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        if (names.front() == "ATARIOSB.ROM") return programs::os800();
        return std::nullopt;
    };
    Atari800Core core(programs::cartridge(), "bench.rom", context);
    for (int f = 0; f < 20; ++f) core.runFrame();  // past the OS's start-up
    std::vector<int16_t> audio(2 * 4096);
    for (auto _ : state) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core.framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / core.frameRate(), benchmark::Counter::kIsRate);
}

const bool registered = [] {
    auto* b = benchmark::RegisterBenchmark("BM_Atari800TestCartridge", BM_Atari800TestCartridge);
    b->Unit(benchmark::kMicrosecond);
    if (const char* frames = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(frames));
    return true;
}();

}  // namespace
