// The Game & Watch core's speed, one core on the bundled demo: frames per second with
// the picture copy and the resampled sound drained each frame.
// For callgrind: --count=demo N runs N frames; the difference between two counts,
// divided by the difference of N, is the cost of one frame (bench/callgrind-frames.sh
// does the same through vantile-run).
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "systems/gameandwatch/GameAndWatchCore.hpp"

using namespace vantile;

namespace {

std::vector<uint8_t> demo() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    std::ifstream in(exe.parent_path().parent_path() / "games" / "vantile-demo.mgw", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void frames(gw::GameAndWatchCore& core, int n) {
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < n; ++i) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
    }
}

void BM_GameAndWatchDemoFrame(benchmark::State& state) {
    const auto bytes = demo();
    if (bytes.empty()) {
        state.SkipWithError("the demo package is not built");
        return;
    }
    gw::GameAndWatchCore core(bytes, "vantile-demo.mgw");
    frames(core, 60);
    for (auto _ : state) frames(core, 1);
    state.SetLabel(bench::cpuModel());
}
BENCHMARK(BM_GameAndWatchDemoFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--count=demo") == 0) {
        const auto bytes = demo();
        if (bytes.empty()) return 1;
        gw::GameAndWatchCore core(bytes, "vantile-demo.mgw");
        frames(core, std::atoi(argv[2]));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
