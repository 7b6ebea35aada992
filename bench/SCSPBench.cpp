// The SCSP with all 32 slots playing (16-bit, 8-bit and noise, LFOs on, loops) and a
// 128-step DSP program with memory traffic, its sound CPU held or running a polling
// loop. "xRealTime" is emulated seconds per second on one core.
#include "bench/BenchSupport.hpp"
#include "chips/scsp/SCSPSound.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using vantile::bench::cpuModel;
const bool contextAdded = vantile::bench::addCpuModelContext();

using namespace vantile::chips;

struct Host : SCSPHost {
    double soundLinesPerSecond() const override { return 15734.26; }
    void soundInterrupt() override {}
    int64_t debugFrame() const override { return 0; }
    int64_t debugLine() const override { return 0; }
};

void setUp(SCSPSound& chip) {
    chip.registerWrite16(0x400, 0x000F);
    chip.registerWrite16(0x402, 0x0081);
    for (int i = 0; i < 0x8000; ++i) chip.ramWrite16(0x10000 + 2 * i, static_cast<uint16_t>(i * 2654435761u >> 16));
    for (int n = 0; n < 32; ++n) {
        int base = n * 32;
        chip.registerWrite16(base + 2, 0x0000);
        chip.registerWrite16(base + 4, 100);
        chip.registerWrite16(base + 6, 8000);
        chip.registerWrite16(base + 8, 0x001F);
        chip.registerWrite16(base + 10, 0x3C00);
        chip.registerWrite16(base + 14, n % 4 == 1 ? 0x8042 : 0);
        chip.registerWrite16(base + 16, static_cast<uint16_t>(((n % 5) << 11) | (n * 29)));
        chip.registerWrite16(base + 18, static_cast<uint16_t>(0x5000 | (n & 3) << 8 | 0x40 | (n & 3) << 3 | 2));
        chip.registerWrite16(base + 20, static_cast<uint16_t>((n & 15) << 3 | 4));
        chip.registerWrite16(base + 22, static_cast<uint16_t>(0xC000 | ((n & 31) << 8) | 0xA0 | (n & 31)));
        uint16_t pcm8 = n % 3 == 0 ? 0x10 : 0;
        uint16_t noise = n == 31 ? 0x80 : 0;
        chip.registerWrite16(base, static_cast<uint16_t>(0x1821 | pcm8 | noise | (n % 2 ? 0x40 : 0)));
    }
    // 128 steps: mixes, temporaries, coefficients and ring-buffer reads and writes
    for (int s = 0; s < 128; ++s) {
        chip.registerWrite16(0x700 + 2 * (s & 63), static_cast<uint16_t>(0x0800 + s * 37));
        chip.registerWrite16(0x800 + 8 * s, static_cast<uint16_t>(((s & 0x7F) << 8) | 0x80 | ((s * 3) & 0x7F)));
        chip.registerWrite16(0x802 + 8 * s, static_cast<uint16_t>(0x8000 | 0x2000 | ((0x20 + (s & 15)) << 6)));
        chip.registerWrite16(0x804 + 8 * s, static_cast<uint16_t>((s & 1 ? 0x6000 : 0) | 0x1000 | ((s & 15) << 8) | 0x40 | 0x01));
        chip.registerWrite16(0x806 + 8 * s, static_cast<uint16_t>(((s & 63) << 9) | ((s & 31) << 2) | (s & 1)));
    }
    chip.registerWrite16(0xBF0, chip.registerRead16(0xBF0) | 1);
}

// A driver's idle loop: reads a register, stores it to RAM, counts; never stops.
void startPollingLoop(SCSPSound& chip) {
    static constexpr uint16_t words[] = {
        0x41F9, 0x0010, 0x0400,  // lea 0x100400,a0
        0x43F9, 0x0000, 0x3000,  // lea 0x3000,a1
        0x3028, 0x0008,          // loop: move.w 8(a0),d0
        0x3280,                  // move.w d0,(a1)
        0x5241,                  // addq.w #1,d1
        0x60F6,                  // bra.s loop
    };
    chip.ramWrite16(0, 0x0007);
    chip.ramWrite16(2, 0xF000);
    chip.ramWrite16(4, 0x0000);
    chip.ramWrite16(6, 0x0400);
    for (size_t i = 0; i < std::size(words); ++i) chip.ramWrite16(0x400 + 2 * static_cast<int64_t>(i), words[i]);
    chip.setReset(false);
}

void run(benchmark::State& state, SCSPSound& chip) {
    constexpr int lines = 1573;  // about a tenth of a second
    int64_t rendered = 0;
    for (auto _ : state) {
        for (int i = 0; i < lines; ++i) chip.runLine(i);
        rendered += static_cast<int64_t>(chip.samples.size());
        chip.takeSamples([](float, float) {});
    }
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(rendered), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] = benchmark::Counter(static_cast<double>(rendered) / 44100.0, benchmark::Counter::kIsRate);
    state.counters["dspSteps"] = static_cast<double>(chip.dsp.lastStep);
}

void BM_SCSP32SlotsAndDSP(benchmark::State& state) {
    Host host;
    SCSPSound chip(host);
    setUp(chip);
    run(state, chip);
}
BENCHMARK(BM_SCSP32SlotsAndDSP)->Unit(benchmark::kMillisecond);

void BM_SCSP32SlotsDSPAnd68000(benchmark::State& state) {
    Host host;
    SCSPSound chip(host);
    setUp(chip);
    startPollingLoop(chip);
    run(state, chip);
    state.counters["cpuCycles"] = static_cast<double>(chip.cpu.cycles);
}
BENCHMARK(BM_SCSP32SlotsDSPAnd68000)->Unit(benchmark::kMillisecond);

}  // namespace
