// Model 2 processors through their flat functions, one core each, in board-sized run
// slices. Counters give emulated cycles per second; VANTILE_BENCH_FRAMES fixes the
// number of 1/60 s frames so that callgrind's host instructions divide by a known
// number of emulated cycles (cycles per frame are printed as a counter).
#include "bench/BenchSupport.hpp"
#include "systems/model2/cpu/Model2FlatInterface.hpp"
#include "systems/model2/cpu/tests/I960TestKit.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace vantile::model2;

[[maybe_unused]] const bool kCpuModel = vantile::bench::addCpuModelContext();

void frames(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond);
    if (const char* n = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(n));
}

// ---- i960 ---------------------------------------------------------------------------

constexpr uint32_t kI960CyclesPerFrame = 25000000 / 60;
constexpr uint32_t kI960Slice = 256;  // about a tenth of a scan line

void BM_I960IntegerFPLoop(benchmark::State& state)
{
    i960_test::Board board;
    vantile_i960* cpu = m2_i960_create(&board, i960_test::Board::read, i960_test::Board::write);
    m2_i960_map(cpu, 0, 0x3FFFF, board.ram.data(), 0xFFFF, 1, 1);
    board.boot_layout();
    board.put(0x1000, i960_test::integer_fp_loop());
    m2_i960_reset(cpu);
    uint64_t cycles = 0;
    for (auto _ : state) {
        for (uint32_t done = 0; done < kI960CyclesPerFrame;) {
            uint32_t used = m2_i960_run(cpu, kI960Slice);
            if (!used) {
                state.SkipWithError(m2_i960_error(cpu) ? m2_i960_error(cpu) : "stopped");
                break;
            }
            done += used;
            cycles += used;
        }
    }
    state.counters["cycles/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    state.counters["cycles/frame"] = double(cycles) / double(state.iterations());
    m2_i960_destroy(cpu);
}
BENCHMARK(BM_I960IntegerFPLoop)->Apply(frames);

// ---- end of the i960 part; the geometry processors and the 315-5881 follow ---------

}  // namespace
