// Amiga WHDLoad start-up costs: unpacking an LHA archive (LH5 decoding, in MB/s of
// unpacked bytes, on the largest checked-in test archive) and building the hard disk of
// an 8 MiB game. VANTILE_BENCH_FRAMES fixes the iteration count (for callgrind).
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "systems/amiga/archives/LHA.hpp"

using namespace vantile;

namespace {

const bool contextAdded = [] {
    benchmark::AddCustomContext("cpu_model", vantile::bench::cpuModel());
    return true;
}();

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void BM_AmigaLHAUnpack(benchmark::State& state) {
    auto archive = readFile(VANTILE_SOURCE_DIR "/systems/amiga/tests/fixtures/lha/level2-lh7.lha");
    if (archive.empty()) {
        state.SkipWithError("the LHA test archives are missing");
        return;
    }
    size_t unpacked = 0;
    for (const auto& e : amiga::LHA::extract(archive)) unpacked += e.data.size();
    for (auto _ : state) {
        auto entries = amiga::LHA::extract(archive);
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(unpacked));
    state.counters["unpackedBytes"] = double(unpacked);
}

void iterations(benchmark::internal::Benchmark* b) {
    if (const char* n = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(n));
}

}  // namespace

BENCHMARK(BM_AmigaLHAUnpack)->Apply(iterations)->Unit(benchmark::kMicrosecond);
