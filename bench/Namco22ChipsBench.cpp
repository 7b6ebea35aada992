// System 22 chips, one core, one thread: the TMS320C25 geometry DSP on a loop of
// repeated multiply-accumulates (input clocks per second against the real 40 MHz), and
// the C352 with all 32 voices playing (output frames against the real 85,333 a second).
// VANTILE_BENCH_FRAMES fixes the iteration count (for instruction counts under callgrind):
// one iteration is 40,000 DSP input clocks or 1,422 C352 frames (about a 60th of a second).
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include "systems/namco22/models/C352.hpp"
#include "systems/namco22/tms320c25/TMS320C25.hpp"

#include <cstdlib>
#include <vector>

using namespace vantile::namco22;

namespace {

const bool contextAdded = vantile::bench::addCpuModelContext();

void fixIterations(benchmark::internal::Benchmark* b) {
    if (const char* n = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(n));
}

// A 3x3 matrix-times-vector style loop: RPTK 15 / MAC over B1 with coefficients in
// program RAM, stores through AR1, a counted BANZ loop.
const std::vector<uint16_t> kProgram = {
    0xD100, 0x0300,  // 40 LRLK AR1, 0x0300
    0xD200, 0x0007,  // 42 LRLK AR2, 7
    0x5589,          // 44 MAR *, AR1
    0xCB0F,          // 45 RPTK 15
    0x5DA0, 0x0800,  // 46 MAC 0x0800, *+
    0xCE15,          // 48 APAC
    0x6960,          // 49 SACH 0x60, 1
    0x558A,          // 4A MAR *, AR2
    0xFB99, 0x0044,  // 4B BANZ 0x0044, *-, AR1
    0xFF80, 0x0040,  // 4D B 0x0040
};

void BM_TMS320C25MacLoop(benchmark::State& state) {
    std::vector<uint16_t> prog(0x10000, 0);
    std::copy(kProgram.begin(), kProgram.end(), prog.begin() + 0x40);
    for (unsigned i = 0; i < 256; ++i) prog[0x800 + i] = static_cast<uint16_t>(i * 977);
    TMS320C25 dsp(40000000);
    for (unsigned pg = 0; pg < 0xFF; ++pg) dsp.program.map(pg, &prog[pg * 256], true);
    dsp.deviceStart();
    dsp.save_extra();
    dsp.deviceReset();
    for (unsigned i = 0; i < 256; ++i) dsp.B1[i] = static_cast<uint16_t>(i * 40503u);
    dsp.PC = 0x40;
    int64_t clocks = 0;
    int32_t carry = 0;
    for (auto _ : state) {
        carry = dsp.run(40000 + carry);
        clocks += 40000;
    }
    benchmark::DoNotOptimize(dsp.ACC);
    state.counters["clocks_per_second"] = benchmark::Counter(static_cast<double>(clocks), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] = benchmark::Counter(static_cast<double>(clocks) / 40e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TMS320C25MacLoop)->Unit(benchmark::kMicrosecond)->Apply(fixIterations);

void BM_C352ThirtyTwoVoices(benchmark::State& state) {
    std::vector<uint8_t> mem(0x10000);
    for (size_t i = 0; i < mem.size(); ++i) mem[i] = static_cast<uint8_t>(i * 37 + (i >> 5));
    C352 chip;
    chip.sample_memory = mem.data();
    chip.sample_size = mem.size();
    chip.deviceStart();
    chip.deviceReset();
    for (unsigned n = 0; n < 32; ++n) {
        const uint16_t flags = static_cast<uint16_t>(C352::kKeyOn | C352::kLoop | ((n & 3) == 1 ? C352::kMulaw : 0) |
                                                     ((n & 7) == 2 ? C352::kReverse : 0));
        const uint16_t regs[8] = {0xFFC0, 0x8040, static_cast<uint16_t>(0x3000 + n * 0x600), flags, 0,
                                  static_cast<uint16_t>(n * 0x100), static_cast<uint16_t>(n * 0x100 + 0x7FF),
                                  static_cast<uint16_t>(n * 0x100 + 0x10)};
        for (unsigned r = 0; r < 8; ++r) chip.write(n * 8 + r, regs[r]);
    }
    chip.write(C352::kKey, 0xFFFF);
    std::vector<int16_t> out(1422 * 4);
    int64_t frames = 0;
    for (auto _ : state) {
        chip.sound_stream_update(1422, out.data());
        frames += 1422;
    }
    benchmark::DoNotOptimize(out.data());
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(frames) / (256000.0 / 3.0), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_C352ThirtyTwoVoices)->Unit(benchmark::kMicrosecond)->Apply(fixIterations);

}  // namespace
