// Whole-machine speed of the WonderSwan core: frames per second, headless, one thread, on
// the bundled colour demo and on a processor-heavy loop, with the multiple of real time
// and the CPU model the figures were taken on.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "systems/wonderswan/WSCore.hpp"

using namespace vantile;

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const bool cpuModelShown = (benchmark::AddCustomContext("cpu_model", vantile::bench::cpuModel()), true);

// <build>/bench/ sits beside <build>/games/ and <build>/systems/.
std::filesystem::path buildFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path().parent_path();
}

void runFrames(benchmark::State& state, const std::vector<uint8_t>& rom, bool colour) {
    if (rom.empty()) {
        state.SkipWithError("program not available");
        return;
    }
    ws::WSCore core(rom, "bench.ws", colour);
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

void BM_WonderSwanDemo(benchmark::State& state) {
    runFrames(state, readFile(buildFolder() / "games" / "vantile-demo.wsc"), true);
}
BENCHMARK(BM_WonderSwanDemo)->Unit(benchmark::kMicrosecond);

void BM_WonderSwanProcessorLoop(benchmark::State& state) {
    runFrames(state, readFile(buildFolder() / "systems" / "wonderswan" / "programs" / "cpuloop.ws"), false);
}
BENCHMARK(BM_WonderSwanProcessorLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
