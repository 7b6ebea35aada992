// The Model 2B board on its synthetic set, one core, no picture: the i960 feeding the
// SHARC's geometry loop without pause and the SCSP playing its tone. VANTILE_BENCH_FRAMES
// fixes the number of frames, so that callgrind's instructions divide by it.
// VANTILE_BENCH_HASH=N runs N frames instead and prints, every 50 frames, hashes of the
// work RAM, backup RAM and sound and the board's clock: a speed change must leave them
// as they were.
#include "bench/BenchSupport.hpp"
#include "systems/model2/core/Model2Core.hpp"
#include "systems/model2/core/tests/Model2SyntheticSets.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace vantile;
using namespace vantile::model2;

[[maybe_unused]] const bool kCpuModel = vantile::bench::addCpuModelContext();

uint32_t fnv(const std::vector<uint8_t>& bytes)
{
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

// The fingerprint run of VANTILE_BENCH_HASH.
void printHashes(const model2_test::SyntheticSet& set, int frames)
{
    auto core = makeModel2Core(set.zip(), "synth2b.zip", CoreContext{}, model2_test::tableOf({&set}));
    std::vector<int16_t> audio(8192);
    uint32_t sound = 2166136261u;
    for (int f = 1; f <= frames; ++f) {
        core->runFrame();
        for (int n; (n = core->readAudio(audio.data(), 4096)) > 0;)
            for (int i = 0; i < 2 * n; ++i) sound = (sound ^ uint16_t(audio[size_t(i)])) * 16777619u;
        if (f % 50 == 0 || f == frames)
            std::printf("frame %d work %08X backup %08X sound %08X clock %lld\n", f, fnv(core->board().workRAM.bytes),
                        fnv(core->board().backupRAM.bytes), sound, static_cast<long long>(core->board().now));
    }
    std::fflush(stdout);
}

void BM_Model2BSharcBusy(benchmark::State& state)
{
    const model2_test::SyntheticSet set = model2_test::set2B(true);
    if (const char* n = std::getenv("VANTILE_BENCH_HASH")) {
        printHashes(set, std::atoi(n));
        for (auto _ : state) {
        }
        return;
    }
    auto core = makeModel2Core(set.zip(), "synth2b.zip", CoreContext{}, model2_test::tableOf({&set}));
    std::vector<int16_t> audio(8192);
    core->runFrame();  // past the upload and boot
    const uint32_t before = core->board().workRAM.read32(0x424);
    for (auto _ : state) {
        core->runFrame();
        while (core->readAudio(audio.data(), 4096) > 0) {
        }
    }
    if (core->hasFinished()) state.SkipWithError(core->failureMessage()->c_str());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // Commands the SHARC answered, per frame (the busy loop's count).
    state.counters["commands/frame"] =
        double(core->board().workRAM.read32(0x424) - before) / double(std::max<int64_t>(1, state.iterations() - 1));
}
BENCHMARK(BM_Model2BSharcBusy)->Unit(benchmark::kMillisecond)->Apply([](benchmark::internal::Benchmark* b) {
    if (std::getenv("VANTILE_BENCH_HASH"))
        b->Iterations(1);
    else if (const char* n = std::getenv("VANTILE_BENCH_FRAMES"))
        b->Iterations(std::atoi(n));
});

}  // namespace
