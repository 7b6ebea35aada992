// Whole-machine speed of the PET, Plus/4 and VIC-20 cores on the project's demos and
// stand-in ROMs, one core each. Frames per second and the multiple of real time;
// VANTILE_BENCH_FRAMES fixes the frame count (for instruction counts under callgrind).
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "systems/commodore/CommodoreCores.hpp"

using namespace vantile;

namespace {

using vantile::bench::readFile;

// The value is never read; initialising the constant makes the call run during static
// initialisation, before main starts the benchmarks.
const bool contextAdded = vantile::bench::addCpuModelContext();

using Factory = std::function<std::unique_ptr<EmulatorCore>(const std::vector<uint8_t>&, const std::string&,
                                                            const CoreContext&)>;

// Returns null when the demo reads back empty, and runDemo turns that into a skipped benchmark.
// Both paths are under the source tree's release build, whichever build this program comes from.
std::unique_ptr<EmulatorCore> demoCore(BuiltInSystem system, const std::string& firmware, const std::string& demoName,
                                       const Factory& make) {
    const std::string dir = VANTILE_SOURCE_DIR "/build/release/firmware/" + firmware + "/";
    auto demo = readFile(VANTILE_SOURCE_DIR "/build/release/games/" + demoName);
    if (demo.empty()) return nullptr;
    CoreContext context;
    context.system = system;
    // Only the first name asked for is tried, so the list must not be empty and the firmware file
    // must carry that name. The folder is captured by value because the loader can outlive this
    // function's local string.
    context.loadBIOS = [dir](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        auto bytes = readFile(dir + names.front());
        if (bytes.empty()) return std::nullopt;
        return bytes;
    };
    return make(demo, demoName, context);
}

void runDemo(benchmark::State& state, std::unique_ptr<EmulatorCore> core) {
    if (!core) {
        state.SkipWithError("build the release tree's Commodore programs first");
        return;
    }
    // These frames run before the timed loop, which keeps start-up out of the result.
    for (int f = 0; f < 120; ++f) core->runFrame();
    std::vector<int16_t> audio(2 * 4096);
    for (auto _ : state) {
        core->runFrame();
        // Draining until nothing is left keeps sound from piling up between frames; its cost is
        // part of the timed work.
        while (core->readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core->framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Frames divided by the frame rate are emulated seconds, and kIsRate divides those by the
    // measured time: 600 frames at 60 per second are 10 emulated seconds, so 2 measured seconds
    // give 5.
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / core->frameRate(), benchmark::Counter::kIsRate);
}

void BM_PETDemo(benchmark::State& state) {
    runDemo(state, demoCore(BuiltInSystem::pet, "pet", "vantile-demo-pet.prg", pet::makePETCore));
}

void BM_Plus4Demo(benchmark::State& state) {
    runDemo(state, demoCore(BuiltInSystem::plus4, "plus4", "vantile-demo-plus4.prg", plus4::makePlus4Core));
}

void BM_VIC20Demo(benchmark::State& state) {
    runDemo(state, demoCore(BuiltInSystem::vic20, "vic20", "vantile-demo-vic20.prg", vic20::makeVIC20Core));
}

void frames(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond);
    // Without the variable the library picks the iteration count itself.
    if (const char* n = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(n));
}

}  // namespace

BENCHMARK(BM_PETDemo)->Apply(frames);
BENCHMARK(BM_Plus4Demo)->Apply(frames);
BENCHMARK(BM_VIC20Demo)->Apply(frames);
