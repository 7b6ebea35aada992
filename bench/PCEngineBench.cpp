// Whole-machine speed of the PC Engine core: frames per second of the bundled demo,
// headless, one thread, with the multiple of real time and the CPU model.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "emukit/cdimage/testing/ImageWriters.hpp"
#include "systems/pcengine/PCECore.hpp"

using namespace vantile;
using namespace vantile::pce;

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using vantile::bench::cpuModel;

const bool cpuModelShown = (benchmark::AddCustomContext("cpu_model", cpuModel()), true);

// The demo is assembled into <build>/games/ next to <build>/bench/.
std::vector<uint8_t> demoProgram() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return readFile(exe.parent_path().parent_path() / "games" / "vantile-demo.pce");
}

// The CD tests' stand-in System Card and boot program, built beside the tests.
std::filesystem::path programsFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return exe.parent_path().parent_path() / "systems" / "pcengine" / "programs";
}

}  // namespace

// A CD system frame while the ADPCM DMA takes sectors from the drive: the test disc's
// boot program reads 8 sectors into ADPCM RAM from frame 15 to 33; the state of frame
// 16 is loaded again every 16 frames.
static void BM_PCEngineCDFrameADPCMDMA(benchmark::State& state) {
    namespace images = vantile::cdimage::testing;
    const auto card = readFile(programsFolder() / "syscard3.pce");
    const auto boot = readFile(programsFolder() / "boot.bin");
    if (card.empty() || boot.empty()) {
        state.SkipWithError("CD test programs not built");
        return;
    }
    const std::string folder = images::makeTempFolder();
    std::vector<uint8_t> data(20 * 2048, 0x33);
    std::copy(boot.begin(), boot.end(), data.begin());
    images::writeFile(folder + "/data.iso", data);
    const std::string cue = "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
    images::writeFile(folder + "/game.cue", std::vector<uint8_t>(cue.begin(), cue.end()));
    GameLocation::path = folder + "/game.cue";
    CoreContext context;
    context.system = BuiltInSystem::pcenginecd;
    context.loadBIOS = [card](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        if (!names.empty() && names.front() == "syscard3.pce") return card;
        return std::nullopt;
    };
    auto core = makePCECore({}, "game.cue", context);
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < 16; ++i) core->runFrame();
    const auto during = *core->saveState();
    int frame = 0;
    for (auto _ : state) {
        if (++frame % 16 == 0) core->loadState(during);
        core->runFrame();
        while (core->readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core->framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PCEngineCDFrameADPCMDMA)->Unit(benchmark::kMicrosecond);
// Fixed frame counts for callgrind: the difference of the two runs over 48 frames is
// the cost of a frame during the DMA.
BENCHMARK(BM_PCEngineCDFrameADPCMDMA)->Name("BM_PCEngineCDFixed16")->Iterations(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PCEngineCDFrameADPCMDMA)->Name("BM_PCEngineCDFixed64")->Iterations(64)->Unit(benchmark::kMicrosecond);

// The bundled demo: scrolling background, two sprites moved by the pads, PSG tune.
static void BM_PCEngineFrameDemo(benchmark::State& state) {
    const auto rom = demoProgram();
    if (rom.empty()) {
        state.SkipWithError("demo not built");
        return;
    }
    PCECore core(rom, "vantile-demo.pce", false);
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
