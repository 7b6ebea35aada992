// 32X frames per second, headless, one core on the stand-in firmware, with both SH-2s
// busy: the 32X test cartridge once its self-checks are done (the master polls the PWM
// FIFO for its tone, the slave counts into SDRAM, the run-length picture is composed
// over every line), and the stand-in programs (a PWM tone and a DMA kept going).
// Prints the host CPU model and the multiple of real time. Per-frame callgrind counts:
// set VANTILE_BENCH_FRAMES to 20 and then 60 (a fixed number of measured frames) and
// divide the difference by 40.

#include "bench/BenchSupport.hpp"
#include "systems/megadrive/32x/tests/MarsFixture.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace vantile;

using vantile::bench::cpuModel;

void measure(benchmark::State& state, marstest::Rig& rig) {
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < 10; ++i) {
        rig.core->runFrame();
        rig.core->readAudio(audio.data(), 4096);
    }
    int64_t frames = 0;
    for (auto _ : state) {
        rig.core->runFrame();
        rig.core->readAudio(audio.data(), 4096);
        ++frames;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["x realtime"] = benchmark::Counter(double(frames) / rig.core->frameRate(), benchmark::Counter::kIsRate);
}

// The cartridge sits in the build tree beside the bench folder.
void BM_Mars32XTestCartridge(benchmark::State& state) {
    auto build = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    std::ifstream in(build / "systems/megadrive/32x/programs/mars.32x", std::ios::binary);
    std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (rom.size() < 0x4000) {
        state.SkipWithError("build vantile_mars32x_programs first");
        return;
    }
    marstest::Rig rig(rom);
    for (int i = 0; i < 600 && rig.mars->comm[0] != 0x600D; ++i) rig.core->runFrame();
    measure(state, rig);
}

void BM_Mars32XStandInPrograms(benchmark::State& state) {
    marstest::Rig rig;
    marstest::startTonePrograms(rig);
    rig.mars->mainWrite(0xA15180, 0x0002, 0x00FF);
    measure(state, rig);
}

const bool registered = [] {
    benchmark::AddCustomContext("cpu_model", cpuModel());
    const char* frames = std::getenv("VANTILE_BENCH_FRAMES");
    for (auto* b : {benchmark::RegisterBenchmark("BM_Mars32XTestCartridge", BM_Mars32XTestCartridge),
                    benchmark::RegisterBenchmark("BM_Mars32XStandInPrograms", BM_Mars32XStandInPrograms)}) {
        b->Unit(benchmark::kMillisecond);
        if (frames && std::atoi(frames) > 0) b->Iterations(std::atoi(frames));
    }
    return true;
}();

}  // namespace
