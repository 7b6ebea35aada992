// The CD-i video decoder alone: one 768 × 560 frame of a delta-YUV photo on plane A and
// a 7-bit CLUT picture on plane B, mixed by weight under a matte list that cuts a
// window, with the frame and line programs run as the board runs them. Frames per
// second; VANTILE_BENCH_FRAMES fixes the frame count (for instruction counts under
// callgrind).
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "systems/cdi/tests/VideoTestSupport.hpp"

using namespace vantile::cdi;
using namespace vantile::cdi::testing;

namespace {

const bool contextAdded = vantile::bench::addCpuModelContext();

void setUp(VideoRig& rig) {
    std::vector<uint32_t> words;
    for (uint32_t bank = 0; bank < 4; ++bank) {
        words.push_back(load(0xC3, bank));
        for (uint32_t i = 0; i < 64; ++i) {
            const uint32_t c = bank * 64 + i;
            words.push_back(load(0x80 + i, (c * 5 & 0xFF) << 16 | ((c * 3 + 64) & 0xFF) << 8 | (255 - c)));
        }
    }
    words.insert(words.end(), {load(0xC0, 5 | 3 << 8 | 1 << 19), load(0xC1, 3 | 8 << 8), load(0xCA, 0x108080),
                               load(0xDB, 40), load(0xD0, 9u << 20 | 200), load(0xD1, 8u << 20 | 560),
                               load(0xD4, 0), reloadDCP(0x60000), startAt(0x10000)});
    rig.frameList(0, words);
    rig.frameList(1, {load(0xDC, 30), reloadDCP(0x60000), startAt(0x20000)});
    rig.video.dcr[0] = 0x4300;
    rig.video.dcr[1] = 0x0300;
    for (int y = 0; y < 280; ++y) {
        std::vector<std::array<int, 3>> pixels;
        for (int x = 0; x < 384; ++x)
            pixels.push_back(toYUV(int(127 + 100 * std::sin(std::hypot(x - 192, y - 140) / 12)), x * 255 / 384, y * 255 / 280));
        const auto bytes = encodeDYUV(pixels, 0x108080);
        std::copy(bytes.begin(), bytes.end(), rig.bankA.begin() + 0x10000 + y * 384);
        for (int x = 0; x < 384; ++x) rig.bankB[size_t(0x20000 + y * 384 + x)] = uint8_t((x / 4) ^ y);
    }
}

void BM_CDiVideoFrame(benchmark::State& state) {
    VideoRig rig;
    setUp(rig);
    for (auto _ : state) {
        rig.runFrame();
        benchmark::DoNotOptimize(rig.video.screen()[1000]);
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

const bool registered = [] {
    auto* b = benchmark::RegisterBenchmark("BM_CDiVideoFrame", BM_CDiVideoFrame);
    b->Unit(benchmark::kMicrosecond);
    if (const char* frames = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(frames));
    return true;
}();

}  // namespace
