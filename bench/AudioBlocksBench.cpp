#include "emukit/AudioAccumulator.hpp"
#include "emukit/BlipBuffer.hpp"
#include "emukit/PCMResampler.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// A frame of NES-like square-wave output: one step every 40 clocks (a busy channel),
// then the frame is read out. Reports output samples per second.
void BM_BlipBufferSquareFrame(benchmark::State& st) {
    const int64_t frameClocks = 29781;
    vantile::BlipBuffer blip(1789772.5, 48000, frameClocks, 4, 0.94);
    std::vector<float> out(4096);
    float level = 0.25f;
    int64_t samples = 0, deltas = 0;
    for (auto _ : st) {
        for (int64_t c = 0; c < frameClocks; c += 40, ++deltas) {
            blip.addDelta(c, level);
            level = -level;
        }
        blip.endFrame(frameClocks);
        samples += blip.read(out.data(), static_cast<int64_t>(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    st.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
    st.counters["deltas/s"] = benchmark::Counter(static_cast<double>(deltas), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlipBufferSquareFrame);

// Stereo resampling from a chip rate to 48 kHz, 1/60 s per iteration. Reports output
// frames per second; 48000 per second is real time.
void BM_PCMResampler(benchmark::State& st) {
    const double inRate = static_cast<double>(st.range(0));
    vantile::PCMResampler rs(inRate, 48000, 8192);
    vantile::AudioAccumulator acc(32768);
    std::vector<int16_t> sink(2 * 32768);
    const int perFrame = static_cast<int>(inRate / 60);
    std::vector<int16_t> input(static_cast<size_t>(2 * perFrame));
    for (int i = 0; i < perFrame; ++i) {
        input[static_cast<size_t>(2 * i)] = static_cast<int16_t>(10000 * std::sin(i * 0.05));
        input[static_cast<size_t>(2 * i + 1)] = static_cast<int16_t>(8000 * std::cos(i * 0.07));
    }
    int64_t frames = 0;
    for (auto _ : st) {
        rs.push(input.data(), perFrame);
        rs.drain(acc);
        frames += acc.read(sink.data(), 32768);
    }
    st.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    st.counters["x realtime"] = benchmark::Counter(static_cast<double>(frames) / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PCMResampler)->Arg(44100)->Arg(32000)->Arg(62500)->Arg(96000);

}  // namespace
