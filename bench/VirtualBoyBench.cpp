// Whole-machine speed of the Virtual Boy core: frames per second, headless, one thread, on
// the test cartridge (processor, timer interrupts, sound) and on a drawing-heavy scene
// (every world a full-screen background, the last one 1,024 objects), with the multiple
// of real time and the CPU model the figures were taken on.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <chrono>

#include "systems/virtualboy/VirtualBoyCore.hpp"
#include "systems/virtualboy/tests/VBTestProgram.hpp"

using namespace vantile;

namespace {

const bool cpuModelShown = (benchmark::AddCustomContext("cpu_model", vantile::bench::cpuModel()), true);

void heavyScene(vb::VIP& vip) {
    vip.writeRegister(0x22, 0x0202);
    vip.writeRegister(0x42, 0x0002);
    vip.writeRegister(0x60, 0xE4);
    vip.writeRegister(0x68, 0xE4);
    for (int i = 0; i < 0x2000; ++i) vip.vram[0x3000 + i] = static_cast<uint16_t>(i * 0x9E37);  // characters
    for (int c = 0; c < 64 * 64; ++c) vip.vram[0x10000 + c] = static_cast<uint16_t>(c & 0x7FF);  // map 0
    for (int w = 1; w < 32; ++w) {
        uint16_t* a = &vip.vram[0x1EC00 + 16 * w];
        a[0] = 0xC000 | (w % 3 == 0 ? 2u << 12 : 0);
        a[1] = static_cast<uint16_t>(w);
        a[4] = static_cast<uint16_t>(w * 5);
        a[7] = 383;
        a[8] = 223;
        a[9] = 0x8000;
    }
    for (int r = 0; r < 224; ++r) {
        uint16_t* p = &vip.vram[0x10000 + 0x8000 + 8 * r];
        p[0] = static_cast<uint16_t>(r * 8);
        p[3] = 0x180;
        p[4] = 0x20;
    }
    vip.vram[0x1EC00] = 0xC000 | 3u << 12;
    vip.writeRegister(0x4E, 1023);
    for (int n = 0; n < 1024; ++n) {
        uint16_t* o = &vip.vram[0x1F000 + 4 * n];
        o[0] = static_cast<uint16_t>((n * 37) % 384);
        o[1] = 0xC000 | 2;
        o[2] = static_cast<uint16_t>((n * 11) % 224);
        o[3] = static_cast<uint16_t>(n & 0x7FF);
    }
}

void runFrames(benchmark::State& state, bool heavy) {
    vb::VirtualBoyCore core(vb::testing::program(), "bench.vb");
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < 10; ++i) core.runFrame();
    if (heavy) heavyScene(core.machine().vip);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core.framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 0) state.counters["x_real_time"] = static_cast<double>(state.iterations()) / seconds / core.frameRate();
}

void BM_VirtualBoyTestCartridge(benchmark::State& state) { runFrames(state, false); }
BENCHMARK(BM_VirtualBoyTestCartridge)->Unit(benchmark::kMicrosecond);

void BM_VirtualBoyDrawingHeavy(benchmark::State& state) { runFrames(state, true); }
BENCHMARK(BM_VirtualBoyDrawingHeavy)->Unit(benchmark::kMicrosecond);

}  // namespace
