// 32X frames per second, headless, one core on the stand-in firmware: the master plays
// a PWM tone through the FIFO, the slave keeps DMA going, the frame buffer is composed
// over every line (direct colour). Prints the host CPU model and the multiple of real
// time. Per-frame callgrind counts: run with --benchmark_min_time=50x and =150x and
// divide the difference by 100.

#include "systems/megadrive/32x/tests/MarsFixture.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace vantile;

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

void BM_Mars32XBothProcessorsBusy(benchmark::State& state) {
    marstest::Rig rig;
    marstest::startTonePrograms(rig);
    rig.mars->mainWrite(0xA15180, 0x0002, 0x00FF);
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < 10; ++i) rig.core->runFrame();
    int64_t frames = 0;
    for (auto _ : state) {
        rig.core->runFrame();
        rig.core->readAudio(audio.data(), 4096);
        ++frames;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["x realtime"] = benchmark::Counter(double(frames) / rig.core->frameRate(), benchmark::Counter::kIsRate);
}

const bool contextAdded = [] {
    benchmark::AddCustomContext("cpu_model", cpuModel());
    return true;
}();

}  // namespace

BENCHMARK(BM_Mars32XBothProcessorsBusy)->Unit(benchmark::kMillisecond);
