// Whole-machine speed of the C64 core on the project's demo and stand-in ROMs, one
// core: the demo's raster split, scrolling text, sprite and three-voice chord. Frames
// per second and the multiple of real time. VANTILE_BENCH_FRAMES fixes the frame count, for
// host instruction counts under callgrind (difference of two counts).
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "systems/commodore/CommodoreCores.hpp"

using namespace vantile;

namespace {

using vantile::bench::readFile;

const bool contextAdded = vantile::bench::addCpuModelContext();

std::unique_ptr<EmulatorCore> demoCore() {
    const std::string dir = VANTILE_SOURCE_DIR "/build/release/firmware/c64/";
    auto demo = readFile(VANTILE_SOURCE_DIR "/build/release/games/vantile-demo.prg");
    if (demo.empty() || readFile(dir + "c64_kernal.bin").empty()) return nullptr;
    CoreContext context;
    context.system = BuiltInSystem::c64;
    context.loadBIOS = [dir](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        auto bytes = readFile(dir + names.front());
        if (bytes.empty()) return std::nullopt;
        return bytes;
    };
    return c64::makeC64Core(demo, "vantile-demo.prg", context);
}

void BM_C64Demo(benchmark::State& state) {
    auto core = demoCore();
    if (!core) {
        state.SkipWithError("build the release tree's C64 programs first");
        return;
    }
    for (int f = 0; f < 120; ++f) core->runFrame();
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

const bool registered = [] {
    auto* b = benchmark::RegisterBenchmark("BM_C64Demo", BM_C64Demo);
    b->Unit(benchmark::kMillisecond);
    if (const char* frames = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(frames));
    return true;
}();

}  // namespace
