#include "emukit/StateSerializer.hpp"

#include <benchmark/benchmark.h>

// Writing and reading back a state of many small fields, the common shape of a core's state.
static void BM_StateWriteRead(benchmark::State& state) {
    const int fields = 100000;
    for (auto _ : state) {
        vantile::StateWriter w(fields * 4 + 16);
        w.header("BNCH", 1);
        for (int i = 0; i < fields; ++i) w.u32(static_cast<uint32_t>(i));
        vantile::StateReader r(w.data);
        r.header("BNCH", 1);
        uint32_t sum = 0;
        for (int i = 0; i < fields; ++i) sum += r.u32();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * fields * 4);
}
BENCHMARK(BM_StateWriteRead);
