// Whole-machine speed of the Game Boy core: frames per second and the multiple of real
// time (59.7275 frames per second), headless, one thread, one core per benchmark.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "systems/gameboy/GBCore.hpp"

using namespace vantile;
using namespace vantile::gb;

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using vantile::bench::cpuModel;

// The processor model goes into the report's context.
const bool contextAdded = vantile::bench::addCpuModelContext();

void runFrames(benchmark::State& state, const std::vector<uint8_t>& rom, GBModel model) {
    if (rom.empty()) {
        state.SkipWithError("program not available");
        return;
    }
    GBCore core(rom, "bench.gb", model == GBModel::cgb ? BuiltInSystem::gameboycolor : BuiltInSystem::gameboy,
                     model);
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < 120; ++i) core.runFrame();  // past start-up and the border transfer
    for (auto _ : state) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core.framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 59.72750056960583, benchmark::Counter::kIsRate);
}

// The demo is built into <build>/games/ next to <build>/bench/.
std::vector<uint8_t> demoProgram() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return readFile(exe.parent_path().parent_path() / "games" / "vantile-demo.gb");
}

}  // namespace

static void BM_GameBoyDemoDMG(benchmark::State& state) { runFrames(state, demoProgram(), GBModel::dmg); }
BENCHMARK(BM_GameBoyDemoDMG)->Unit(benchmark::kMicrosecond);

static void BM_GameBoyDemoCGB(benchmark::State& state) { runFrames(state, demoProgram(), GBModel::cgb); }
BENCHMARK(BM_GameBoyDemoCGB)->Unit(benchmark::kMicrosecond);

static void BM_GameBoyDemoSGB(benchmark::State& state) { runFrames(state, demoProgram(), GBModel::sgb); }
BENCHMARK(BM_GameBoyDemoSGB)->Unit(benchmark::kMicrosecond);

// The processor test suite: instruction-heavy, display on.
static void BM_GameBoyCPUInstrs(benchmark::State& state) {
    runFrames(state, readFile(std::filesystem::path(VANTILE_SHARED_DIR) / "testroms/gb/cpu_instrs/cpu_instrs.gb"),
              GBModel::dmg);
}
BENCHMARK(BM_GameBoyCPUInstrs)->Unit(benchmark::kMicrosecond);
