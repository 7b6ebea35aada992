// The cartridge's MPEG-1 video decoder alone: one 352 × 240 clip of I, P and B pictures
// (checked in with the decoder's tests) decoded per iteration, as the video chip calls
// it. Pictures per second; VANTILE_BENCH_FRAMES fixes the iteration count, so callgrind
// instruction counts of two runs give the cost of one picture.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "systems/cdi/mpeg/mpeg_video.hpp"

using namespace vantile::cdi;

namespace {

const bool contextAdded = vantile::bench::addCpuModelContext();

std::vector<uint8_t> clip() {
    std::ifstream in(std::string(VANTILE_SOURCE_DIR) + "/systems/cdi/mpeg/tests/data/ibp.m1v", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Decodes the whole clip; returns the number of pictures.
int decodeClip(cmpeg_video_handle* h, const std::vector<uint8_t>& data, std::vector<uint8_t> (&stores)[3]) {
    cmpeg_video_reset_input(h);
    int pictures = 0, current = 0, older = 1, newer = 2;
    cmpeg_video_areas areas;
    auto area = [&](int i) { return cmpeg_video_area{stores[i].data(), uint32_t(stores[i].size())}; };
    size_t at = 0;
    while (at < data.size()) {
        size_t used = 0;
        const int r = cmpeg_video_decode(h, data.data() + at, data.size() - at, &used, areas, nullptr);
        at += used;
        if (r == cmpeg_video_picture_header) {
            areas = {area(current), area(newer), {}};
            if (cmpeg_video_coding_type(h) == 3) areas = {area(current), area(older), area(newer)};
        } else if (r == cmpeg_video_picture_done) {
            ++pictures;
            if (cmpeg_video_coding_type(h) != 3) {
                const int freed = older;
                older = newer;
                newer = current;
                current = freed;
            }
        } else if (r == cmpeg_video_need_data || r == cmpeg_video_stream_error) {
            if (used == 0) break;
        }
    }
    return pictures;
}

void BM_CDiMPEGVideoClip(benchmark::State& state) {
    const auto data = clip();
    cmpeg_video_handle* h = cmpeg_video_create(768, 576);
    std::vector<uint8_t> stores[3];
    for (auto& s : stores) s.assign(0xA2000, 0);
    int64_t pictures = 0;
    for (auto _ : state) {
        pictures += decodeClip(h, data, stores);
        benchmark::DoNotOptimize(stores[0][1000]);
    }
    cmpeg_video_destroy(h);
    state.counters["pictures/s"] = benchmark::Counter(double(pictures), benchmark::Counter::kIsRate);
}

const bool registered = [] {
    auto* b = benchmark::RegisterBenchmark("BM_CDiMPEGVideoClip", BM_CDiMPEGVideoClip);
    b->Unit(benchmark::kMillisecond);
    if (const char* frames = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(frames));
    return true;
}();

}  // namespace
