// Whole-machine speed of the Atari Lynx core: frames per second, headless, one core, on the
// bundled demo and on a sprite-heavy program, with the multiple of real time (75 frames a
// second) and the CPU model the figures were taken on. The boot ROM is the tests' stand-in.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "systems/lynx/LynxCore.hpp"
#include "systems/lynx/tests/LynxTestSupport.hpp"

using namespace vantile;

namespace {

const bool cpuModelShown = (benchmark::AddCustomContext("cpu_model", vantile::bench::cpuModel()), true);

// <build>/bench/ sits beside <build>/games/ and <build>/systems/.
std::filesystem::path buildFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path().parent_path();
}

void runFrames(benchmark::State& state, const std::vector<uint8_t>& rom) {
    if (rom.empty()) {
        state.SkipWithError("program not available");
        return;
    }
    lynx::LynxCore core(rom, "bench.o", lynx::testing::standInBootROM());
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < 60; ++i) core.runFrame();  // past start-up
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core.framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 0)
        state.counters["x_real_time"] = static_cast<double>(state.iterations()) / seconds / core.frameRate();
}

void BM_LynxDemo(benchmark::State& state) {
    runFrames(state, lynx::testing::readFile(buildFolder() / "games" / "vantile-demo.o"));
}
BENCHMARK(BM_LynxDemo)->Unit(benchmark::kMicrosecond);

void BM_LynxSprites(benchmark::State& state) {
    runFrames(state, lynx::testing::readFile(buildFolder() / "systems" / "lynx" / "programs" / "spritebench.o"));
}
BENCHMARK(BM_LynxSprites)->Unit(benchmark::kMicrosecond);

}  // namespace
