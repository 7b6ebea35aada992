// Whole-machine speed of the 2600 core on the bundled demo: frames per second and the
// multiple of real time (59.92 frames per second), headless, one thread.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "systems/atari/a2600/Atari2600Core.hpp"

using namespace vantile;
using namespace vantile::atari2600;

namespace {

using vantile::bench::cpuModel;

const bool contextAdded = vantile::bench::addCpuModelContext();

// The demo is built into <build>/games/ next to <build>/bench/.
std::vector<uint8_t> demoProgram() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    std::ifstream in(exe.parent_path().parent_path() / "games" / "vantile-demo.a26", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void BM_Atari2600Demo(benchmark::State& state) {
    auto rom = demoProgram();
    if (rom.empty()) {
        state.SkipWithError("demo not built");
        return;
    }
    Atari2600Core core(rom, "bench.a26");
    std::vector<int16_t> audio(2 * 4096);
    int frame = 0;
    for (auto _ : state) {
        core.setInput(0, (frame / 40) % 2 ? 8 : 4);
        core.runFrame();
        ++frame;
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core.framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / core.frameRate(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Atari2600Demo)->Unit(benchmark::kMicrosecond);

}  // namespace
