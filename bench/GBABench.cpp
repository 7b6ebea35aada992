// Whole-machine speed of the Game Boy Advance core: frames per second, headless, one
// core, and the multiple of real time (59.7275 frames per second).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "systems/gba/GBACore.hpp"

using namespace vantile;

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::filesystem::path buildDir() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path().parent_path();
}

const bool cpuNoted = [] {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) {
            benchmark::AddCustomContext("cpu_model", line.substr(line.find(':') + 2));
            break;
        }
    return true;
}();

void runFrames(benchmark::State& state, const std::vector<uint8_t>& rom, bool pressStart) {
    if (rom.empty()) {
        state.SkipWithError("program not available");
        return;
    }
    gba::GBACore core(rom, "bench.gba");
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < 60; ++i) core.runFrame();  // past start-up
    if (pressStart) {
        core.setInput(0, 1u << 7);
        core.runFrame();
        core.setInput(0, 0);
    }
    for (auto _ : state) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core.framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) / core.frameRate(),
                                                    benchmark::Counter::kIsRate);
}

}  // namespace

// The bundled demo: tile background, sprites, two square channels and a DMA-fed FIFO.
static void BM_GBAFrameDemo(benchmark::State& state) {
    runFrames(state, readFile(buildDir() / "games" / "vantile-demo.gba"), false);
}
BENCHMARK(BM_GBAFrameDemo)->Unit(benchmark::kMicrosecond);

// A program that computes without pause in ARM and Thumb state, from the cartridge.
static void BM_GBAFrameBusy(benchmark::State& state) {
    runFrames(state, readFile(buildDir() / "systems" / "gba" / "gbaprog" / "b_busy.gba"), false);
}
BENCHMARK(BM_GBAFrameBusy)->Unit(benchmark::kMicrosecond);
