// SHARC DSP throughput on a geometry-like loop: multi-function compute with dual data
// moves inside a DO loop, results to the output queue. Counts emulated instructions
// (one per cycle); VANTILE_BENCH_FRAMES sets the number of 1/60 s slices for callgrind.
#include "systems/model2/sharc/tests/SharcTestProgram.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace sharc_test;

namespace {

constexpr int kCyclesPerFrame = 32000000 / 60;

struct Rig {
    ADSP21062 dsp{Model2MachineConfig{}, "copro_adsp", nullptr, 32000000};
    StandInBus bus;
    uint32_t seed = 1;
    Rig()
    {
        bus.dsp = &dsp;
        dsp.deviceStart();
        dsp.setExternal(&bus, StandInBus::read, StandInBus::write);
        dsp.deviceReset();
        upload_image(dsp, geometry_program());
        geometry_tables(dsp);
        bus.flags();
    }
    // One 1/60 s of DSP time in board-sized slices, keeping the input queue fed.
    uint64_t frame()
    {
        uint64_t ran = 0;
        for (int done = 0; done < kCyclesPerFrame; done += 64) {
            if (bus.input.size() < 4) {
                for (int k = 0; k < 64; ++k) {
                    seed = seed * 1103515245u + 12345u;
                    bus.input.push_back(fbits(float(seed >> 16) / 65536.0f));
                }
                bus.flags();
            }
            ran += dsp.run(64);
            if (bus.output.size() >= 16) {
                bus.output.clear();
                bus.flags();
            }
        }
        return ran;
    }
};

void BM_SHARCGeometryLoop(benchmark::State& state)
{
    Rig rig;
    uint64_t instructions = 0;
    for (auto _ : state) instructions += rig.frame();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["instructions/s"] = benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
}

void frames(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond);
    if (const char* n = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(n));
}

}  // namespace

BENCHMARK(BM_SHARCGeometryLoop)->Apply(frames);
