// Whole-machine speed of the PC Engine core: frames per second of the bundled demo,
// headless, one thread, with the multiple of real time and the CPU model.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "systems/pcengine/PCEngineCore.hpp"

using namespace vantile;
using namespace vantile::pce;

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
        }
    }
    return "unknown";
}

const bool cpuModelShown = (benchmark::AddCustomContext("cpu_model", cpuModel()), true);

// The demo is assembled into <build>/games/ next to <build>/bench/.
std::vector<uint8_t> demoProgram() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return readFile(exe.parent_path().parent_path() / "games" / "vantile-demo.pce");
}

}  // namespace

// The bundled demo: scrolling background, two sprites moved by the pads, PSG tune.
static void BM_PCEngineFrameDemo(benchmark::State& state) {
    const auto rom = demoProgram();
    if (rom.empty()) {
        state.SkipWithError("demo not built");
        return;
    }
    PCEngineCore core(rom, "vantile-demo.pce", false);
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < 60; ++i) core.runFrame();
    const auto start = std::chrono::steady_clock::now();
    int frame = 0;
    for (auto _ : state) {
        core.setInput(0, (frame++ / 30) % 2 ? 8u : 2u);
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core.framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 0)
        state.counters["x_real_time"] = static_cast<double>(state.iterations()) / seconds / core.frameRate();
}
BENCHMARK(BM_PCEngineFrameDemo)->Unit(benchmark::kMicrosecond);
