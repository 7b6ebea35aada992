// Whole-machine speed of the Atari Jaguar core, headless, one core: the bundled demo (when
// built; its GPU has the blitter draw a Gouraud-shaded rectangle each field), the tests'
// cartridge (68000, object list, vertical interrupt) with the DSP playing a sine through
// I2S, and the GPU- and blitter-heavy cartridge (the GPU clearing the background and
// drawing 128 Gouraud rectangles, 128 textured rectangles and 128 lines every field). Frames per second and the multiple of real time (60.05
// fields a second); VANTILE_BENCH_FRAMES fixes the iteration count for callgrind.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "systems/jaguar/JaguarCore.hpp"

using namespace vantile;

namespace {

const bool cpuModelShown = (benchmark::AddCustomContext("cpu_model", vantile::bench::cpuModel()), true);

// <build>/bench/ sits beside <build>/games/ and <build>/systems/.
std::filesystem::path buildFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path().parent_path();
}

void runFrames(benchmark::State& state, const std::vector<uint8_t>& rom, const std::vector<uint8_t>& dsp) {
    if (rom.empty()) {
        state.SkipWithError("cartridge not available");
        return;
    }
    jaguar::JaguarCore core(rom, "bench.jag", jaguar::VideoRegion::ntsc, std::nullopt);
    core.runFrame();
    if (!dsp.empty()) {
        std::copy_n(dsp.begin(), std::min(dsp.size(), core.machine().jerry().dspRam().size()),
                    core.machine().jerry().dspRam().begin());
        core.machine().jerry().dsp().pc = 0xF1B000;
        core.machine().bus().writeLong(0xF1A114, 1);
    }
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < 30; ++i) core.runFrame();  // past start-up
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core.framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 0) state.counters["x_real_time"] = static_cast<double>(state.iterations()) / seconds / core.frameRate();
}

void frames(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond);
    if (const char* n = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(n));
}

void BM_JaguarDemo(benchmark::State& state) {
    runFrames(state, bench::readFile((buildFolder() / "games" / "vantile-demo.jag").string()), {});
}
BENCHMARK(BM_JaguarDemo)->Apply(frames);

void BM_JaguarTestCartridgeWithDSPTune(benchmark::State& state) {
    const auto jag = buildFolder() / "systems" / "jaguar";
    runFrames(state, bench::readFile((jag / "carts" / "frame.jag").string()),
              bench::readFile((jag / "programs" / "i2ssine.bin").string()));
}
BENCHMARK(BM_JaguarTestCartridgeWithDSPTune)->Apply(frames);

void BM_JaguarGPUBlits(benchmark::State& state) {
    runFrames(state, bench::readFile((buildFolder() / "systems" / "jaguar" / "carts" / "blit_heavy.jag").string()), {});
}
BENCHMARK(BM_JaguarGPUBlits)->Apply(frames);

}  // namespace
