// The zcode core's speed, one core: a busy story (instructions per second and host
// instructions per Z-machine instruction) and a full redraw of 80 x 25 cells with the
// glyphs cached.
// For callgrind: --count=busy N runs N frames of the busy story (100,000 Z-machine
// instructions each) after one warm-up frame, --count=redraw N draws the full screen N
// times after one warm-up draw; the difference between two counts, divided by the
// difference of N, is the cost of one frame or one redraw.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "systems/zmachine/ZMachineCore.hpp"
#include "systems/zmachine/ZRenderer.hpp"

using namespace vantile;
using namespace vantile::zmachine;

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::filesystem::path buildFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path().parent_path();
}

std::unique_ptr<ZMachineCore> busyCore() {
    auto story = readFile(buildFolder() / "systems" / "zmachine" / "stories" / "busy.z5");
    if (story.empty()) return nullptr;
    auto core = std::make_unique<ZMachineCore>(story, "busy.z5");
    core->runFrame();
    return core;
}

// A full screen: every cell a printable character, with bold, italic and reverse rows.
std::vector<ZCell> fullScreen() {
    std::vector<ZCell> cells(80 * 25);
    for (size_t i = 0; i < cells.size(); ++i) {
        const auto row = static_cast<uint8_t>(i / 80);
        cells[i] = ZCell{static_cast<uint32_t>(33 + i % 94), static_cast<uint8_t>(row % 4 == 1 ? 2 : row % 4 == 2 ? 4 : row % 4 == 3 ? 1 : 0),
                         0xE4E4E0, 0x16191F};
    }
    return cells;
}

void BM_ZMachineBusyStory(benchmark::State& state) {
    std::printf("CPU model: %s\n", bench::cpuModel().c_str());
    auto core = busyCore();
    if (!core) {
        state.SkipWithError("busy.z5 not built");
        return;
    }
    std::vector<int16_t> audio(2 * 4096);
    for (auto _ : state) {
        core->runFrame();
        while (core->readAudio(audio.data(), 4096) > 0) {
        }
    }
    state.counters["zInstructions/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * ZMachineCore::maxBatches * ZMachineCore::batchSteps,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZMachineBusyStory)->Unit(benchmark::kMillisecond);

void BM_ZRendererFullRedraw(benchmark::State& state) {
    ZRenderer renderer(80, 25);
    const auto cells = fullScreen();
    renderer.draw(cells, std::pair<int, int>{24, 79}, 0x16191F);
    for (auto _ : state) {
        renderer.draw(cells, std::pair<int, int>{24, 79}, 0x16191F);
        benchmark::DoNotOptimize(renderer.pixels());
    }
}
BENCHMARK(BM_ZRendererFullRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strncmp(argv[1], "--count=", 8) == 0) {
        const int n = std::atoi(argv[2]);
        if (std::strcmp(argv[1] + 8, "busy") == 0) {
            auto core = busyCore();
            if (!core) return 1;
            std::vector<int16_t> audio(2 * 4096);
            for (int i = 0; i < n; ++i) {
                core->runFrame();
                while (core->readAudio(audio.data(), 4096) > 0) {
                }
            }
            return 0;
        }
        ZRenderer renderer(80, 25);
        const auto cells = fullScreen();
        for (int i = 0; i <= n; ++i) renderer.draw(cells, std::pair<int, int>{24, 79}, 0x16191F);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
