// Whole-machine speed of the Neo Geo Pocket Color core: frames per second, headless, one
// thread, on the bundled demo (the processor halts between frames) and on a program that
// never halts (arithmetic, RAM and video memory traffic in a loop), with the multiple of
// real time and the CPU model the figures were taken on.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cpu/tlcs900/tests/TLCS900TestSupport.hpp"
#include "systems/ngp/NGPCore.hpp"

using namespace vantile;
using namespace vantile::tlcs900::testing;

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const bool cpuModelShown = (benchmark::AddCustomContext("cpu_model", vantile::bench::cpuModel()), true);

std::filesystem::path buildFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path().parent_path();
}

// A cartridge whose program loops forever over registers, RAM and K2GE memory.
std::vector<uint8_t> processorLoop() {
    Asm a(0x200100);
    a.ld(A, 160).stAbs(0x8004, A).ld(A, 152).stAbs(0x8005, A);
    uint32_t top = a.here();
    a.ld(B, 200);
    uint32_t inner = a.here();
    a.alu(ADD, A, B).alui(XOR, A, 0x5A).stAbs(0x4800, A).ldAbs(C, 0x4800).stAbs(0x9000, C);
    a.alui(ADD, XWA, 0x01020304u).shift(RLC, XWA, 3).mul(WA, C);
    a.djnz(B, inner);
    a.jrl(T, top);
    std::vector<uint8_t> rom(0x10000, 0xFF);
    for (int i = 0; i < 4; ++i) rom[0x1C + static_cast<size_t>(i)] = static_cast<uint8_t>(a.org >> (8 * i));
    rom[0x23] = 0x10;
    std::copy(a.bytes.begin(), a.bytes.end(), rom.begin() + 0x100);
    return rom;
}

void runFrames(benchmark::State& state, const std::vector<uint8_t>& rom) {
    if (rom.empty()) {
        state.SkipWithError("program not available");
        return;
    }
    setenv("NGP_FIXED_TIME", "0", 1);
    ngp::NGPCore core(rom, "bench.ngc");
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < 60; ++i) core.runFrame();  // past start-up
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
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

void BM_NeoGeoPocketDemo(benchmark::State& state) { runFrames(state, readFile(buildFolder() / "games" / "vantile-demo.ngc")); }
BENCHMARK(BM_NeoGeoPocketDemo)->Unit(benchmark::kMicrosecond);

void BM_NeoGeoPocketProcessorLoop(benchmark::State& state) { runFrames(state, processorLoop()); }
BENCHMARK(BM_NeoGeoPocketProcessorLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
