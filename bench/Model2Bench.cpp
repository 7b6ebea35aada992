// The Model 2B board on its synthetic set, one core, no picture: the i960 feeding the
// SHARC's geometry loop without pause and the SCSP playing its tone. VANTILE_BENCH_FRAMES
// fixes the number of frames, so that callgrind's instructions divide by it.
#include "bench/BenchSupport.hpp"
#include "systems/model2/core/Model2Core.hpp"
#include "systems/model2/core/tests/Model2SyntheticSets.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace vantile;
using namespace vantile::model2;

[[maybe_unused]] const bool kCpuModel = vantile::bench::addCpuModelContext();

void BM_Model2BSharcBusy(benchmark::State& state)
{
    const model2_test::SyntheticSet set = model2_test::set2B(true);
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
    if (const char* n = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(n));
});

}  // namespace
