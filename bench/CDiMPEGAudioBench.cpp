// The CD-i cartridge's MPEG audio decoder alone: one layer II stereo frame (48 kHz,
// 192 kbit/s, 1,152 samples per channel) per iteration. Frames per second;
// VANTILE_BENCH_FRAMES fixes the frame count (for instruction counts under callgrind).
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "systems/cdi/mpeg/mpeg_audio.hpp"

using namespace vantile::cdi;

namespace {

const bool contextAdded = vantile::bench::addCpuModelContext();

void BM_CDiMPEGAudioLayer2StereoFrame(benchmark::State& state) {
    const auto data = vantile::bench::readFile(std::string(VANTILE_SOURCE_DIR) + "/systems/cdi/mpeg/tests/data/stereo48.mp2");
    cmpeg_audio_t* audio = cmpeg_audio_create(data.data(), 3, false, 0);
    std::vector<int16_t> out(2304);
    for (auto _ : state) {
        int position = 0, samples = 0, rate = 0, channels = 0;
        if (!cmpeg_audio_decode_buffer(audio, &position, int(data.size()) * 8, out.data(), &samples, &rate, &channels, 0)) {
            state.SkipWithError("stereo48.mp2 did not decode");
            break;
        }
        benchmark::DoNotOptimize(out[1000]);
    }
    cmpeg_audio_destroy(audio);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

const bool registered = [] {
    auto* b = benchmark::RegisterBenchmark("BM_CDiMPEGAudioLayer2StereoFrame", BM_CDiMPEGAudioLayer2StereoFrame);
    b->Unit(benchmark::kMicrosecond);
    if (const char* frames = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(frames));
    return true;
}();

}  // namespace
