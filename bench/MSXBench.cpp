// Whole-machine speed of the MSX core on C-BIOS running the project's test cartridge:
// frames per second and the multiple of real time, headless, one thread. With
// --frames=N [msx2] it instead runs 200 + N frames and exits (for callgrind).
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "systems/msx/MSX2Core.hpp"
#include "systems/msx/MSXCore.hpp"

using namespace vantile;

namespace {

// Returns null if the executable's path can't be read, the cartridge is missing or empty, or the
// firmware doesn't load; callers must check before use.
std::unique_ptr<EmulatorCore> makeCore(bool msx2) {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return nullptr;
    // Two levels above the executable is the build folder, so the working directory doesn't
    // matter. A file that fails to open yields no bytes and is caught by the empty check below.
    std::ifstream in(exe.parent_path().parent_path() / "systems" / "msx" / "testcarts" / "scc.rom", std::ios::binary);
    std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), {}};
    if (rom.empty()) return nullptr;
    if (msx2) {
        auto firmware = msx::MSX2Core::loadFirmware();
        if (!firmware) return nullptr;
        return std::make_unique<msx::MSX2Core>(rom, "bench.rom", *firmware);
    }
    auto firmware = msx::MSXCore::loadFirmware();
    if (!firmware) return nullptr;
    return std::make_unique<msx::MSXCore>(rom, "bench.rom", *firmware);
}

// Reads until the core has no sound left, so none waits for the next frame. The buffer must hold 2
// * 4096 samples for each request of 4096.
void frame(EmulatorCore& core, std::vector<int16_t>& audio) {
    core.runFrame();
    while (core.readAudio(audio.data(), 4096) > 0) {
    }
}

using vantile::bench::cpuModel;


void runFrames(benchmark::State& state, bool msx2) {
    // A static initialiser runs once, however many times the library calls this function for
    // either machine.
    static const bool printed = [] {
        std::printf("CPU model: %s\n", cpuModel().c_str());
        return true;
    }();
    (void)printed;
    auto core = makeCore(msx2);
    if (!core) {
        state.SkipWithError("test cartridge or C-BIOS not built");
        return;
    }
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < 200; ++i) frame(*core, audio);  // past the C-BIOS logo
    for (auto _ : state) {
        frame(*core, audio);
        benchmark::DoNotOptimize(core->framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Frames divided by the frame rate give emulated seconds, and kIsRate divides those by the
    // measured time: at 60 frames a second, 6000 frames are 100 seconds, so a run of 2 seconds
    // shows 50.
    state.counters["xRealTime"] = benchmark::Counter(static_cast<double>(state.iterations()) / core->frameRate(),
                                                     benchmark::Counter::kIsRate);
}

}  // namespace

// The Konami SCC test cartridge: PSG and SCC tones, frame interrupts.
static void BM_MSXFrameSCCCartridge(benchmark::State& state) { runFrames(state, false); }
BENCHMARK(BM_MSXFrameSCCCartridge)->Unit(benchmark::kMicrosecond);

static void BM_MSX2FrameSCCCartridge(benchmark::State& state) { runFrames(state, true); }
BENCHMARK(BM_MSX2FrameSCCCartridge)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // Handled before the benchmark library sees the arguments. The prefix is 9 characters long, so
    // the number starts at argv[1] + 9.
    if (argc >= 2 && std::strncmp(argv[1], "--frames=", 9) == 0) {
        auto core = makeCore(argc >= 3 && std::strcmp(argv[2], "msx2") == 0);
        if (!core) return 1;
        std::vector<int16_t> audio(2 * 4096);
        // The 200 start-up frames are included: --frames=300 runs 500, and text that isn't a
        // number counts as 0 and runs 200. Subtracting the counts of a --frames=0 run leaves the
        // cost of the N frames alone.
        for (int f = 0, n = 200 + std::atoi(argv[1] + 9); f < n; ++f) frame(*core, audio);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
