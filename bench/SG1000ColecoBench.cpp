// Whole-machine speed of the SG-1000 and ColecoVision cores on the project's own test
// programs: frames per second and the multiple of real time, headless, one thread.
// With --frames=N sg|coleco it instead runs 60 + N frames and exits (for callgrind).
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "systems/colecovision/ColecoVisionCore.hpp"
#include "systems/sg1000/SG1000Core.hpp"

using namespace vantile;

namespace {

// Runs a whole SG-1000 or ColecoVision core frame by frame on test programs found in the build
// folder. makeCore reads the files and builds the chosen core, and frame advances it and empties
// its audio. Both the timed benchmarks and the --frames mode use these two, with the same held
// input and 60 frames of start-up.
std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// For <build>/bench/program this gives <build>. If the link cannot be read the path is empty, and
// the files are then sought relative to the working directory.
std::filesystem::path buildFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path().parent_path();
}

std::unique_ptr<EmulatorCore> makeCore(bool coleco) {
    auto build = buildFolder();
    if (coleco) {
        auto folder = build / "systems" / "colecovision" / "testbios";
        auto rom = readFile(folder / "normal.bin"), bios = readFile(folder / "bios.bin");
        // A file that cannot be opened reads as empty, so this also covers programs that were
        // never built. The ColecoVision needs both its files.
        if (rom.empty() || bios.empty()) return nullptr;
        return std::make_unique<coleco::ColecoVisionCore>(rom, "bench.col", bios);
    }
    auto rom = readFile(build / "games" / "vantile-test.sg");
    if (rom.empty()) return nullptr;
    return std::make_unique<sg1000::SG1000Core>(rom, "bench.sg");
}

using vantile::bench::cpuModel;

void frame(EmulatorCore& core, std::vector<int16_t>& audio) {
    core.runFrame();
    // Reads until nothing is left, so audio does not build up from frame to frame. The caller's
    // buffer must hold 2 * 4096 values.
    while (core.readAudio(audio.data(), 4096) > 0) {
    }
}

void runFrames(benchmark::State& state, bool coleco) {
    // A static initializer runs once, so the model is printed a single time however often the
    // benchmarks are entered.
    static const bool printed = [] {
        std::printf("CPU model: %s\n", cpuModel().c_str());
        return true;
    }();
    (void)printed;
    auto core = makeCore(coleco);
    if (!core) {
        state.SkipWithError("test program not built");
        return;
    }
    std::vector<int16_t> audio(2 * 4096);
    core->setInput(0, 8);
    for (int i = 0; i < 60; ++i) frame(*core, audio);
    for (auto _ : state) {
        frame(*core, audio);
        benchmark::DoNotOptimize(core->framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Frames divided by the frame rate are emulated seconds, and the rate flag divides them by the
    // measured time: 6000 frames at 60 per second in 2 s give 50.
    state.counters["xRealTime"] = benchmark::Counter(static_cast<double>(state.iterations()) / core->frameRate(),
                                                     benchmark::Counter::kIsRate);
}

}  // namespace

static void BM_SG1000FrameTestProgram(benchmark::State& state) { runFrames(state, false); }
BENCHMARK(BM_SG1000FrameTestProgram)->Unit(benchmark::kMicrosecond);

static void BM_ColecoVisionFrameTestProgram(benchmark::State& state) { runFrames(state, true); }
BENCHMARK(BM_ColecoVisionFrameTestProgram)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (argc >= 3 && std::strncmp(argv[1], "--frames=", 9) == 0) {
        auto core = makeCore(std::strcmp(argv[2], "coleco") == 0);
        if (!core) return 1;
        std::vector<int16_t> audio(2 * 4096);
        core->setInput(0, 8);
        // The number starts after the nine characters of "--frames=", so "--frames=100" runs 160
        // frames.
        for (int f = 0, n = 60 + std::atoi(argv[1] + 9); f < n; ++f) frame(*core, audio);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
