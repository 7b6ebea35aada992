// Whole-machine speed of the Master System and Game Gear core on the bundled demo:
// frames per second and the multiple of real time, headless, one thread. With
// --frames=N it instead runs N frames outside the benchmark loop (for callgrind).
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "systems/mastersystem/SMSCore.hpp"

using namespace vantile;

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The demo is assembled into <build>/games/ next to <build>/bench/.
std::vector<uint8_t> demo(const char* file) {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return readFile(exe.parent_path().parent_path() / "games" / file);
}

using vantile::bench::cpuModel;

void runFrames(benchmark::State& state, const char* file, BuiltInSystem system) {
    static const bool printed = [] {
        std::printf("CPU model: %s\n", cpuModel().c_str());
        return true;
    }();
    (void)printed;
    auto rom = demo(file);
    if (rom.empty()) {
        state.SkipWithError("demo not built");
        return;
    }
    sms::SMSCore core(rom, file, system);
    std::vector<int16_t> audio(2 * 4096);
    core.setInput(0, sms::padRight);
    for (int i = 0; i < 60; ++i) core.runFrame();  // past start-up
    for (auto _ : state) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core.framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] = benchmark::Counter(static_cast<double>(state.iterations()) / core.frameRate(),
                                                     benchmark::Counter::kIsRate);
}

}  // namespace

static void BM_MasterSystemFrameDemo(benchmark::State& state) {
    runFrames(state, "vantile-demo.sms", BuiltInSystem::mastersystem);
}
BENCHMARK(BM_MasterSystemFrameDemo)->Unit(benchmark::kMicrosecond);

static void BM_GameGearFrameDemo(benchmark::State& state) {
    runFrames(state, "vantile-demo.gg", BuiltInSystem::gamegear);
}
BENCHMARK(BM_GameGearFrameDemo)->Unit(benchmark::kMicrosecond);

// --frames=N: run 60 + N frames of the Master System demo and exit (callgrind counts).
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--frames=", 9) == 0) {
            auto rom = demo(i + 1 < argc && std::strcmp(argv[i + 1], "gg") == 0 ? "vantile-demo.gg" : "vantile-demo.sms");
            bool gg = i + 1 < argc && std::strcmp(argv[i + 1], "gg") == 0;
            sms::SMSCore core(rom, gg ? "vantile-demo.gg" : "vantile-demo.sms",
                                       gg ? BuiltInSystem::gamegear : BuiltInSystem::mastersystem);
            int frames = std::atoi(argv[i] + 9);
            std::vector<int16_t> audio(2 * 4096);
            for (int f = 0; f < 60 + frames; ++f) {
                core.runFrame();
                while (core.readAudio(audio.data(), 4096) > 0) {
                }
            }
            return 0;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
