// Shared video display processors, one thread, frames per second and the multiple of
// real time (60 frames a second): TMS9918A in Graphics II with 4 sprites on every line;
// V9938 in Graphic 4 with 8 mode-2 sprites on 128 of the 192 lines; V9938 in Graphic 7
// with an LMMM copy always running. The chips are advanced 4 cycles at a time, as a
// host does on each bus access, with some data port traffic. For instruction counts
// run under callgrind with --toggle-collect='*runFrame*' and divide by "frames".
#include "bench/BenchSupport.hpp"
#include "chips/tms9918a/TMS9918A.hpp"
#include "chips/v9938/V9938.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

using vantile::chips::TMS9918A;
using vantile::chips::V9938;

using vantile::bench::cpuModel;

// Printed in the header of the run.
const bool cpuModelAdded = (benchmark::AddCustomContext("cpu_model", cpuModel()), true);

void report(benchmark::State& state) {
    state.counters["frames"] = static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 60.0, benchmark::Counter::kIsRate);
}

template <class VDP>
void reg(VDP& vdp, int r, int v) {
    vdp.writeControl(static_cast<uint8_t>(v));
    vdp.writeControl(static_cast<uint8_t>(0x80 | r));
}

template <class VDP>
__attribute__((noinline)) void runFrame(VDP& vdp) {
    constexpr int64_t cycles = 228 * 262;
    for (int64_t c = 0; c < cycles; c += 4) {
        vdp.run(4);
        if ((c & 0xFF) == 0) {
            vdp.readData();
            if (vdp.irqChanged) {
                vdp.irqChanged = false;
                if (vdp.interruptLine()) vdp.readStatus();
            }
        }
    }
}

void TMS9918AGraphics2Sprites(benchmark::State& state) {
    TMS9918A vdp;
    uint32_t seed = 1;
    for (auto& b : vdp.vram()) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    const int regs[8] = {0x02, 0xE3, 0x0E, 0xFF, 0x03, 0x76, 0x03, 0x04};
    for (int r = 0; r < 8; ++r) reg(vdp, r, regs[r]);
    // 16 × 16 magnified sprites, 32 lines tall: 8 bands of 4 cover every line.
    for (int n = 0; n < 32; ++n) {
        auto* a = &vdp.vram()[0x3B00 + static_cast<size_t>(n) * 4];
        a[0] = static_cast<uint8_t>((n / 4) * 32 - 1);
        a[1] = static_cast<uint8_t>((n % 4) * 50 + n);
        a[2] = static_cast<uint8_t>(n * 4);
        a[3] = static_cast<uint8_t>(1 + n % 15);
    }
    for (auto _ : state) runFrame(vdp);
    report(state);
}

void setupV9938(V9938& vdp, int r0) {
    uint32_t seed = 3;
    for (size_t i = 0; i < 0x20000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        vdp.vram()[i] = static_cast<uint8_t>(seed >> 24);
    }
    reg(vdp, 0, r0);
    reg(vdp, 1, 0x63);  // display, frame interrupt, 16 × 16 magnified sprites
    reg(vdp, 2, 0x1F);
    reg(vdp, 5, 0xEF);  // attributes at 0x7600, colours at 0x7400
    reg(vdp, 6, 0x0F);  // patterns at 0x7800
    reg(vdp, 7, 0x04);
    auto put = [&](size_t a, uint8_t v) {
        if (r0 == 0x0E) a = (a & 1) << 16 | (a >> 1);
        vdp.vram()[a] = v;
    };
    // Four bands of 8 sprites, each 32 lines tall.
    for (int n = 0; n < 32; ++n) {
        put(0x7600 + static_cast<size_t>(n) * 4, static_cast<uint8_t>((n / 8) * 48));
        put(0x7601 + static_cast<size_t>(n) * 4, static_cast<uint8_t>((n % 8) * 30));
        put(0x7602 + static_cast<size_t>(n) * 4, static_cast<uint8_t>(n * 4));
        for (size_t row = 0; row < 16; ++row)
            put(0x7400 + static_cast<size_t>(n) * 16 + row, static_cast<uint8_t>((n % 8 == 3 ? 0x40 : 0) | (1 + (n + row) % 15)));
    }
}

void V9938Graphic4Sprites(benchmark::State& state) {
    V9938 vdp;
    setupV9938(vdp, 0x06);
    for (auto _ : state) runFrame(vdp);
    report(state);
}

void V9938Graphic7LMMM(benchmark::State& state) {
    V9938 vdp;
    setupV9938(vdp, 0x0E);
    auto start = [&] {
        reg(vdp, 32, 0), reg(vdp, 33, 0), reg(vdp, 34, 0), reg(vdp, 35, 0);
        reg(vdp, 36, 7), reg(vdp, 37, 0), reg(vdp, 38, 10), reg(vdp, 39, 0);
        reg(vdp, 40, 0), reg(vdp, 41, 1), reg(vdp, 42, 200), reg(vdp, 43, 0), reg(vdp, 45, 0);
        reg(vdp, 46, 0x93);  // LMMM, EOR
    };
    start();
    for (auto _ : state) {
        runFrame(vdp);
        if (vdp.engine() == V9938::Engine::none) start();
    }
    report(state);
}

BENCHMARK(TMS9918AGraphics2Sprites);
BENCHMARK(V9938Graphic4Sprites);
BENCHMARK(V9938Graphic7LMMM);

}  // namespace
