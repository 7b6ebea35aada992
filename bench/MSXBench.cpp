// Whole-machine speed of the MSX core on C-BIOS running the project's test cartridge:
// frames per second and the multiple of real time, headless, one thread. With
// --frames=N it instead runs 200 + N frames and exits (for callgrind).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "systems/msx/MSXCore.hpp"

using namespace vantile;

namespace {

std::unique_ptr<msx::MSXCore> makeCore() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return nullptr;
    std::ifstream in(exe.parent_path().parent_path() / "systems" / "msx" / "testcarts" / "plain.rom", std::ios::binary);
    std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), {}};
    auto firmware = msx::MSXCore::loadFirmware();
    if (rom.empty() || !firmware) return nullptr;
    return std::make_unique<msx::MSXCore>(rom, "bench.rom", *firmware);
}

void frame(EmulatorCore& core, std::vector<int16_t>& audio) {
    core.runFrame();
    while (core.readAudio(audio.data(), 4096) > 0) {
    }
}

std::string cpuModel() {
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line))
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

}  // namespace

static void BM_MSXFrameTestCartridge(benchmark::State& state) {
    std::printf("CPU model: %s\n", cpuModel().c_str());
    auto core = makeCore();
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
    state.counters["xRealTime"] = benchmark::Counter(static_cast<double>(state.iterations()) / core->frameRate(),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MSXFrameTestCartridge)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (argc >= 2 && std::strncmp(argv[1], "--frames=", 9) == 0) {
        auto core = makeCore();
        if (!core) return 1;
        std::vector<int16_t> audio(2 * 4096);
        for (int f = 0, n = 200 + std::atoi(argv[1] + 9); f < n; ++f) frame(*core, audio);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
