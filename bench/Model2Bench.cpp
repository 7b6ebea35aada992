// The Model 2B board on its synthetic set, one core, no picture: the i960 feeding the
// SHARC's geometry loop without pause and the SCSP playing its tone; and the 2A set's
// end-to-end scene with its software picture drawn after each frame.
// VANTILE_BENCH_FRAMES fixes the number of frames, so that callgrind's instructions
// divide by it.
#include "bench/BenchSupport.hpp"
#include "systems/model2/core/Model2Core.hpp"
#include "systems/model2/core/tests/Model2PictureScene.hpp"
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
    const bool noVideo = Model2Core::diagnostics().noVideo;
    Model2Core::diagnostics().noVideo = true;
    auto core = makeModel2Core(set.zip(), "synth2b.zip", CoreContext{}, model2_test::tableOf({&set}));
    std::vector<int16_t> audio(8192);
    core->runFrame();  // past the upload and boot
    const uint32_t before = core->board().workRAM.read32(0x424);
    for (auto _ : state) {
        core->runFrame();
        while (core->readAudio(audio.data(), 4096) > 0) {
        }
    }
    Model2Core::diagnostics().noVideo = noVideo;
    if (core->hasFinished()) state.SkipWithError(core->failureMessage()->c_str());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // Commands the SHARC answered, per frame (the busy loop's count).
    state.counters["commands/frame"] =
        double(core->board().workRAM.read32(0x424) - before) / double(std::max<int64_t>(1, state.iterations() - 1));
}
BENCHMARK(BM_Model2BSharcBusy)->Unit(benchmark::kMillisecond)->Apply([](benchmark::internal::Benchmark* b) {
    if (const char* n = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(n));
});

// The whole frame of the 2A set whose i960 writes the picture tests' scene: board, list
// walk and the software picture (four polygons over the tilemap layers).
void BM_Model2PictureFrame(benchmark::State& state)
{
    model2_test::Rig rig;
    model2_test::pictureScene(rig);
    const model2_test::SyntheticSet set = model2_test::set2APicture(model2_test::pictureBlocks(rig));
    auto core = makeModel2Core(set.zip(), "synth2a.zip", CoreContext{}, model2_test::tableOf({&set}));
    std::vector<int16_t> audio(8192);
    for (int f = 0; f < 30 && core->board().workRAM.read32(model2_test::pictureDone - 0x500000) != 1; ++f) core->runFrame();
    for (auto _ : state) {
        core->runFrame();
        while (core->readAudio(audio.data(), 4096) > 0) {
        }
    }
    if (core->hasFinished()) state.SkipWithError(core->failureMessage()->c_str());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Model2PictureFrame)->Unit(benchmark::kMillisecond)->Apply([](benchmark::internal::Benchmark* b) {
    if (const char* n = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(n));
});

}  // namespace
