// Amiga WHDLoad start-up costs: unpacking an LHA archive (LH5 decoding, in MB/s of
// unpacked bytes, on the largest checked-in test archive) and building the hard disk of
// an 8 MiB game. VANTILE_BENCH_FRAMES fixes the iteration count (for callgrind).
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "systems/amiga/archives/LHA.hpp"
#include "systems/amiga/storage/AmigaHardDisk.hpp"

#include <cstring>

using namespace vantile;

namespace {

using vantile::bench::readFile;

const bool contextAdded = vantile::bench::addCpuModelContext();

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

namespace {

// An 8 MiB game: 64 files of 128 KiB in a game folder, with the WHDLoad folders.
void BM_AmigaHardDiskBuild8MiB(benchmark::State& state) {
    std::vector<amiga::HDFile> files;
    for (const char* d : {"C", "S", "L", "Libs", "Devs", "T", "WHDSaves"}) files.push_back({{d, d + std::strlen(d)}, true, {}, 0});
    for (int i = 0; i < 64; ++i) {
        std::string path = "Game/data/file" + std::to_string(i);
        std::vector<uint8_t> data(128 * 1024);
        for (size_t k = 0; k < data.size(); ++k) data[k] = uint8_t(k * 31 + i);
        files.push_back({{path.begin(), path.end()}, false, std::move(data), 0});
    }
    for (auto _ : state) {
        auto disk = amiga::AmigaHardDisk::build(files, "Game", 8 << 20);
        benchmark::DoNotOptimize(disk->bytes.data());
    }
}

}  // namespace

BENCHMARK(BM_AmigaHardDiskBuild8MiB)->Apply(iterations)->Unit(benchmark::kMillisecond);
