// Whole-machine speed of the NES core: frames per second, headless, one thread, with
// the multiple of real time and the CPU model the figures were taken on.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "systems/nes/NESCore.hpp"
#include "systems/nes/tests/CoreFixture.hpp"

using namespace vantile;
using namespace vantile::nes;

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using vantile::bench::cpuModel;

// Printed in the context block at the top of the run.
const bool cpuModelShown = (benchmark::AddCustomContext("cpu_model", cpuModel()), true);

void runFrames(benchmark::State& state, const std::vector<uint8_t>& rom) {
    if (rom.empty()) {
        state.SkipWithError("program not available");
        return;
    }
    NESCore core(rom, "bench.nes", BuiltInSystem::nes);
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
    // Frames per second over the machine's own frame rate.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 0)
        state.counters["x_real_time"] = static_cast<double>(state.iterations()) / seconds / core.frameRate();
}

// The demo is assembled into <build>/games/ next to <build>/bench/.
std::vector<uint8_t> demoProgram() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return readFile(exe.parent_path().parent_path() / "games" / "vantile-demo.nes");
}

}  // namespace

// The bundled demo program: scrolling picture, sprites moved by the controller, music.
static void BM_NESFrameDemo(benchmark::State& state) { runFrames(state, demoProgram()); }
BENCHMARK(BM_NESFrameDemo)->Unit(benchmark::kMicrosecond);

// A small program with rendering, NMI and a pulse tone running.
static void BM_NESFrameSmallProgram(benchmark::State& state) { runFrames(state, testing::demoCartridge()); }
BENCHMARK(BM_NESFrameSmallProgram)->Unit(benchmark::kMicrosecond);

// A CPU-heavy test program (every instruction, MMC1 board).
static void BM_NESFrameAllInstructions(benchmark::State& state) {
    runFrames(state, readFile(std::filesystem::path(VANTILE_SHARED_DIR) / "testroms/nes/instr_test-v5/all_instrs.nes"));
}
BENCHMARK(BM_NESFrameAllInstructions)->Unit(benchmark::kMicrosecond);

// Rendering with an MMC3 scanline counter told of every PPU A12 edge.
static void BM_NESFrameMMC3(benchmark::State& state) {
    runFrames(state,
              readFile(std::filesystem::path(VANTILE_SHARED_DIR) / "testroms/nes/mmc3_test_2/rom_singles/5-MMC3.nes"));
}
BENCHMARK(BM_NESFrameMMC3)->Unit(benchmark::kMicrosecond);
