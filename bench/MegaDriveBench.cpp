// Mega Drive frames per second, headless, one core: the bundled demo (FM and PSG
// music, scrolling plane, sprites, a DMA per frame) and a 68000-heavy program (a prime
// sieve with the display on). Prints the host CPU model and the multiple of real time.

#include "bench/BenchSupport.hpp"
#include "systems/megadrive/MegaDriveCore.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace vantile;

using vantile::bench::cpuModel;

// The built games sit beside the bench folder of the build tree.
std::vector<uint8_t> builtFile(const std::string& relative) {
    auto build = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    std::ifstream in(build / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void runGame(benchmark::State& state, const std::string& relative) {
    auto rom = builtFile(relative);
    if (rom.size() < 512) {
        state.SkipWithError(("build " + relative + " first").c_str());
        return;
    }
    md::MegaDriveCore core(rom, "bench.md", BuiltInSystem::megadrive);
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < 10; ++i) core.runFrame();
    int64_t frames = 0;
    for (auto _ : state) {
        core.runFrame();
        core.readAudio(audio.data(), 4096);
        ++frames;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["x realtime"] =
        benchmark::Counter(double(frames) / core.frameRate(), benchmark::Counter::kIsRate);
}

void BM_MegaDriveDemo(benchmark::State& state) { runGame(state, "games/vantile-demo.md"); }
void BM_MegaDriveCPUHeavy(benchmark::State& state) { runGame(state, "systems/megadrive/programs/cpu.md"); }

const bool contextAdded = vantile::bench::addCpuModelContext();

}  // namespace

BENCHMARK(BM_MegaDriveDemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MegaDriveCPUHeavy)->Unit(benchmark::kMillisecond);
