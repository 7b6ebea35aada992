// Whole-machine speed of the Super NES core: frames per second, headless, one thread.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "systems/snes/SNESCore.hpp"

using namespace vantile;
using namespace vantile::snes;

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using vantile::bench::cpuModel;

// <build>/bench/bench_SNESBench → <build>.
std::filesystem::path buildDir() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path().parent_path();
}

void runFrames(benchmark::State& state, const std::vector<uint8_t>& rom) {
    if (rom.empty()) {
        state.SkipWithError("program not available");
        return;
    }
    static bool printed = false;
    if (!printed) {
        std::printf("CPU: %s\n", cpuModel().c_str());
        printed = true;
    }
    SNESCore core(rom, "bench.sfc");
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < 60; ++i) core.runFrame();  // past start-up and the sound upload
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

}  // namespace

// The bundled demo: two backgrounds, a sprite, the SPC700 tune with echo.
static void BM_SNESFrameDemo(benchmark::State& state) { runFrames(state, readFile(buildDir() / "games" / "vantile-demo.sfc")); }
BENCHMARK(BM_SNESFrameDemo)->Unit(benchmark::kMicrosecond);

// Three HDMA channels on every line and a 4 KB DMA each vertical blank.
static void BM_SNESFrameDMAHeavy(benchmark::State& state) {
    runFrames(state, readFile(buildDir() / "systems" / "snes" / "programs" / "hdmaheavy.sfc"));
}
BENCHMARK(BM_SNESFrameDMAHeavy)->Unit(benchmark::kMicrosecond);
