// Achievement runtime per frame: 100 achievements of 5 conditions (AddSource and
// AddAddress chains, deltas, hit targets, a ResetIf), a leaderboard and a rich presence
// script over 64 KiB of memory; memref update plus evaluation of everything.

#include "bench/BenchSupport.hpp"
#include "achievements/runtime/Runtime.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace vantile::ach;

std::array<uint8_t, 65536> memory;

// Byte by byte and little-endian, as the client's peek assembles reads.
uint32_t peek(uint32_t address, uint32_t numBytes, void*)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < numBytes; ++i) {
        uint32_t a = address + i;
        if (a >= memory.size())
            return 0;
        value |= uint32_t(memory[a]) << (8 * i);
    }
    return value;
}

using vantile::bench::cpuModel;

void build(ach_runtime_t* rt)
{
    char text[256];
    for (uint32_t i = 0; i < 100; ++i) {
        uint32_t base = 0x100 + i * 0x20;
        switch (i % 4) {
        case 0:  // delta compare, hit target, reset
            snprintf(text, sizeof(text), "0xH%04x=d0xH%04x_0xH%04x>5.100._R:0xH%04x=255_0x %04x!=0_0xX%04x<1000",
                     base, base, base + 1, base + 2, base + 4, base + 8);
            break;
        case 1:  // AddSource chain
            snprintf(text, sizeof(text), "A:0xH%04x_A:0xH%04x*2_B:0xH%04x_0xH%04x=200.10._0xL%04x=3", base, base + 1,
                     base + 2, base + 3, base + 4);
            break;
        case 2:  // pointer chain
            snprintf(text, sizeof(text), "I:0x %04x_0xH0010=7_0xH%04x=1_d0xW%04x<0xW%04x_0xM%04x=1", base,
                     base + 3, base + 4, base + 4, base + 8);
            break;
        default:  // AndNext / AddHits / measured
            snprintf(text, sizeof(text), "N:0xH%04x=1_0xH%04x=2.5._C:0xH%04x=3_0xH%04x=4.20._M:0xH%04x>=50",
                     base, base + 1, base + 2, base + 3, base + 4);
            break;
        }
        if (ach_runtime_activate_achievement(rt, i + 1, text) != 0)
            std::abort();
    }
    if (ach_runtime_activate_lboard(rt, 1000, "STA:0xH20=1::CAN:0xH21=1::SUB:0xH22=1::VAL:0xH23*100_0xH24") != 0)
        std::abort();
    const char* script =
        "Lookup:Stage\n0=Title\n1=Forest\n2=Cave\n3-9=Castle\n*=Unknown\n\n"
        "Display:\n"
        "?0xH30=1?Paused in @Stage(0xH31)\n"
        "@Stage(0xH31), lives @Number(0xH32), score @Score(0xX34), time @Seconds(0x 38)\n";
    if (ach_runtime_activate_richpresence(rt, script) != 0)
        std::abort();
}

void BM_AchievementRuntimeFrame(benchmark::State& state)
{
    for (size_t i = 0; i < memory.size(); ++i)
        memory[i] = uint8_t(i * 31);
    ach_runtime_t rt;
    ach_runtime_init(&rt);
    build(&rt);
    char text[256];
    uint32_t frame = 0;
    for (auto _ : state) {
        // a few bytes change every frame, as a running game's would
        memory[0x100 + (frame % 3200)] ^= 1;
        memory[0x31] = uint8_t(frame >> 6);
        ach_runtime_do_frame(&rt, peek, nullptr);
        ach_runtime_get_richpresence(&rt, text, sizeof(text), peek, nullptr);
        benchmark::DoNotOptimize(text);
        ++frame;
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["memrefs"] = double(ach_memrefs_count_memrefs(rt.memrefs));
    state.counters["modified_memrefs"] = double(ach_memrefs_count_modified_memrefs(rt.memrefs));
    // 60 frames per second is real time
    state.counters["x_real_time"] =
        benchmark::Counter(double(state.iterations()) / 60.0, benchmark::Counter::kIsRate);
    state.SetLabel(cpuModel());
    ach_runtime_destroy(&rt);
}
// VANTILE_BENCH_FRAMES fixes the frame count (for instruction counts under callgrind).
const auto* registered = [] {
    auto* b = benchmark::RegisterBenchmark("BM_AchievementRuntimeFrame", BM_AchievementRuntimeFrame);
    if (const char* frames = std::getenv("VANTILE_BENCH_FRAMES"))
        b->Iterations(std::atoll(frames));
    return b;
}();

}  // namespace
