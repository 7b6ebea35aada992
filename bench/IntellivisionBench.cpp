// Intellivision speed: the whole machine on the bundled demo (which idles in HLT between
// frames) and on the frame-counter test program (which keeps the processor busy), in
// frames per second and the multiple of real time (59.92 frames per second), and the
// CP1610 alone on a flat bus in processor cycles per second. Headless, one thread.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include "systems/intellivision/CP1610.hpp"
#include "systems/intellivision/IntellivisionCore.hpp"
#include "systems/intellivision/programs/Programs.hpp"

#include <array>

using namespace vantile;

namespace {

using vantile::bench::cpuModel;

const bool contextAdded = vantile::bench::addCpuModelContext();

void runCore(benchmark::State& state, const std::vector<uint8_t>& game) {
    intv::IntellivisionCore core(game, "bench.int", intv::programs::exec(), intv::programs::grom());
    std::vector<int16_t> audio(2 * 4096);
    int frame = 0;
    for (auto _ : state) {
        core.setInput(0, (frame / 40) % 2 ? 8 : 4);
        core.runFrame();
        ++frame;
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core.framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / core.frameRate(), benchmark::Counter::kIsRate);
}

void BM_IntellivisionDemo(benchmark::State& state) { runCore(state, intv::programs::demo()); }
BENCHMARK(BM_IntellivisionDemo)->Unit(benchmark::kMicrosecond);

void BM_IntellivisionBusyProgram(benchmark::State& state) { runCore(state, intv::programs::frames()); }
BENCHMARK(BM_IntellivisionBusyProgram)->Unit(benchmark::kMicrosecond);

struct FlatBus final {
    std::array<uint16_t, 65536> words{};
    uint16_t read(uint16_t a) { return words[a]; }
    void write(uint16_t a, uint16_t v) { words[a] = v; }
};

void BM_CP1610Loop(benchmark::State& state) {
    auto bus = std::make_unique<FlatBus>();
    // A mixed loop at $1000: immediate, indirect and stack operands, a shift, a store
    // and a branch back.
    const uint16_t loop[] = {
        0x2BC, 0x0300,  // MVII #$300, R4
        0x2A0,          // MVI@ R4, R0
        0x2F8, 0x0007,  // ADDI #7, R0
        0x270,          // PSHR R0
        0x2B1,          // PULR R1
        0x049,          // SLL R1
        0x260,          // MVO@ R0, R4
        0x1C8,          // XORR R1, R0
        0x220, 0x000B,  // B $1000
    };
    std::copy(std::begin(loop), std::end(loop), bus->words.begin() + 0x1000);
    intv::CP1610<FlatBus> cpu(*bus);
    cpu.reset(0x1000);
    cpu.r[6] = 0x2F0;
    int64_t cycles = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) cycles += cpu.step();
    }
    state.counters["cyclesPerSecond"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CP1610Loop)->Unit(benchmark::kMicrosecond);

}  // namespace
