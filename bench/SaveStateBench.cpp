#include "emukit/RewindBuffer.hpp"
#include "emukit/StatePacking.hpp"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// A state shaped like a core's: mostly zero or repetitive memory with some noisy areas.
std::vector<uint8_t> typicalState(size_t size, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> s(size, 0);
    for (size_t i = 0; i < size; i += 4096) {
        switch (rng() % 4) {
        case 0:  // noise (sound buffers, scrambled RAM)
            for (size_t j = i; j < std::min(size, i + 4096); ++j) s[j] = static_cast<uint8_t>(rng());
            break;
        case 1:  // repeating tiles
            for (size_t j = i; j < std::min(size, i + 4096); ++j) s[j] = static_cast<uint8_t>((j * 13) >> 3);
            break;
        default:  // cleared memory with a few values
            for (int k = 0; k < 40; ++k) s[i + rng() % std::min<size_t>(4096, size - i)] = static_cast<uint8_t>(rng());
        }
    }
    return s;
}

std::vector<uint8_t> randomState(size_t size) {
    std::mt19937 rng(9);
    std::vector<uint8_t> s(size);
    for (auto& b : s) b = static_cast<uint8_t>(rng());
    return s;
}

void packUnpack(benchmark::State& st, const std::vector<uint8_t>& state) {
    size_t packedSize = 0;
    for (auto _ : st) {
        auto packed = vantile::StatePacking::pack(state);
        auto back = vantile::StatePacking::unpack(packed);
        packedSize = packed.size();
        benchmark::DoNotOptimize(back);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * state.size()));
    st.counters["ratio"] = static_cast<double>(packedSize) / static_cast<double>(state.size());
}

void BM_PackUnpackTypical(benchmark::State& st) { packUnpack(st, typicalState(static_cast<size_t>(st.range(0)))); }
BENCHMARK(BM_PackUnpackTypical)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_PackUnpackRandom(benchmark::State& st) { packUnpack(st, randomState(static_cast<size_t>(st.range(0)))); }
BENCHMARK(BM_PackUnpackRandom)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_PackOnly(benchmark::State& st) {
    auto state = typicalState(static_cast<size_t>(st.range(0)));
    for (auto _ : st) benchmark::DoNotOptimize(vantile::StatePacking::pack(state));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * state.size()));
}
BENCHMARK(BM_PackOnly)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// What a snapshot costs the emulation thread: handing over a copy of the state.
void BM_RewindAddOnEmulationThread(benchmark::State& st) {
    vantile::RewindBuffer rewind;
    auto state = typicalState(static_cast<size_t>(st.range(0)));
    double t = 0;
    for (auto _ : st) {
        state[static_cast<size_t>(t) % state.size()] ^= 1;
        rewind.add(t++, state, std::nullopt);
        st.PauseTiming();
        rewind.state(0);  // let the worker finish before the next round
        st.ResumeTiming();
    }
}
BENCHMARK(BM_RewindAddOnEmulationThread)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// The whole cost of a snapshot: hand-over, XOR difference, packing and trimming.
void BM_RewindSnapshotTotal(benchmark::State& st) {
    vantile::RewindBuffer rewind;
    auto state = typicalState(static_cast<size_t>(st.range(0)));
    std::mt19937 rng(5);
    double t = 0;
    for (auto _ : st) {
        for (int k = 0; k < 2000; ++k) state[rng() % state.size()] = static_cast<uint8_t>(rng());
        rewind.add(t++, state, std::nullopt);
        rewind.discard(-1, state);  // waits for the packing; keeps every entry
    }
}
BENCHMARK(BM_RewindSnapshotTotal)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// Rebuilding the state furthest from its key (one key and seven differences).
void BM_RewindRestoreWorstCase(benchmark::State& st) {
    vantile::RewindBuffer rewind;
    auto state = typicalState(static_cast<size_t>(st.range(0)));
    std::mt19937 rng(5);
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 2000; ++k) state[rng() % state.size()] = static_cast<uint8_t>(rng());
        rewind.add(i, state, std::nullopt);
    }
    for (auto _ : st) benchmark::DoNotOptimize(rewind.state(7));
}
BENCHMARK(BM_RewindRestoreWorstCase)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
