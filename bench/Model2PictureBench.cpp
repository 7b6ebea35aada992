// The Model 2 picture on its own: 2,000 textured triangles in strips over four tilemap
// layers, walked from the display list and drawn by the software rasteriser, and the
// same frame on the GL renderer at scale 2 (llvmpipe here). VANTILE_BENCH_FRAMES fixes
// the frame count, so callgrind's total over two counts gives instructions per frame.
#include "bench/BenchSupport.hpp"
#include "systems/model2/video/gl/Model2GL.hpp"
#include "systems/model2/video/testing/Model2SceneRig.hpp"

#include <cstdlib>
#include <memory>

using namespace vantile::model2;
using vantile::model2::testing::fbits;
using vantile::model2::testing::Rig;

namespace {

void frames(benchmark::internal::Benchmark* b) {
    if (const char* n = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(n));
}

// Four layers: 3 and 2 backdrops split by the pair's mask, 1 patches, 0 text in front.
void layers(Rig& r) {
    for (int i = 0; i < 4096; ++i) r.palette[size_t(i)] = uint16_t(i * 7);
    for (uint32_t ch = 1; ch < 0x4000; ++ch)  // character 0 stays blank, as games keep it
        for (int k = 0; k < 16; ++k) r.chars[ch * 16 + uint32_t(k)] = uint16_t((ch * 0x9E37u + uint32_t(k) * 0x1235u) & 0x7777u);
    for (int p = 0; p < 4; ++p)
        for (int t = 0; t < 4096; ++t) {
            uint16_t tile = uint16_t((t * 13 + p * 101) & 0x3FFF);
            if (p == 0) tile = (t % 5 == 0) ? uint16_t(0x8000 | tile) : 0;  // sparse text, in front
            if (p == 1 && t % 3) tile = 0;
            r.tiles[size_t(0x1000 * p + t)] = tile;
        }
    for (int y = 0; y < 384; ++y)
        for (int k = 0; k < 4; ++k) {
            r.tiles[size_t(0xC000 / 2 + y * 4 + k)] = 0x00FF;
            r.tiles[size_t(0xD000 / 2 + y * 4 + k)] = 0x0F0F;
        }
    r.tiles[0xA000 / 2 + 1] = 3;
    r.tiles[0xA008 / 2 + 2] = 5;
}

// 20 strips of 100 triangles, 8 pixels tall (about 40 % of the picture), textured from a
// 64 x 64 texture magnified at level 0.
void scene(Rig& r) {
    r.frame();
    layers(r);
    testing::checkerTexture(r, r.tex0, 64, 32, 64, 64, 8);
    for (int n = 0; n < 32; ++n) r.palette[size_t(0x1000 + n)] = Rig::rgb(n, 31 - n, 16);
    r.fullWindow();
    r.zAdjust(1.0f);
    std::vector<uint32_t> headers;
    for (int k = 0; k < 20; ++k) headers.push_back(r.header(Rig::texHeader0(1, 1, 2, 0xC0), 0, uint16_t(2 | 1 << 6), uint16_t(k << 6)));
    // Texture coordinates for every triangle: 6 entries each, one command.
    std::vector<uint16_t> uv;
    for (int t = 0; t < 2000; ++t)
        for (int k = 0; k < 3; ++k) {
            // About 1.5 screen pixels per texel: the strips run across the texture.
            const int across = (t + (k == 2 ? 1 : 0)) * 3 % 64, down = (k == 1) == !(t & 1) ? 5 : 0;
            uv.push_back(uint16_t(down * 8));
            uv.push_back(uint16_t(across * 8));
        }
    const uint32_t coords = r.texAt;
    r.textureData(coords, uv);
    r.texAt += uint32_t(uv.size());
    for (int row = 0; row < 20; ++row) {
        const float top = float(row) * 19.2f + 2.0f, bottom = top + 8.0f, z = 1.0f;
        auto eye = [&](float sx, float sy) {
            r.word(fbits(sx * z));
            r.word(fbits(-sy * z));
            r.word(fbits(z));
        };
        r.command(2);
        r.word((coords + uint32_t(row * 600)) | 0x800000);
        r.word(headers[size_t(row)]);
        eye(2, top);     // P0
        eye(2, bottom);  // P1
        for (int t = 0; t < 100; ++t) {
            const float x = 2.0f + 4.9f * float(t + 1);
            // Alternate link 3 (P0 = new) and link 1 (P1 = new): a zigzag strip.
            r.word(2 | ((t & 1) ? 0x100u : 0x300u) | 0x400 | 0x20000);
            r.word(255u << 23);
            r.word(fbits(2.0f));  // detail base 128 above depth 1: level 0, magnified
            eye(x, (t & 1) ? bottom : top);
        }
        r.word(0);
    }
    r.end();
}

void BM_Model2SoftwarePicture(benchmark::State& state) {
    auto r = std::make_unique<Rig>();
    scene(*r);
    std::vector<uint32_t> out(496 * 384);
    r->video->attach(r->memory());
    for (auto _ : state) {
        r->geo->parseDisplayList();
        r->video->render(out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["polygons"] = double(r->geo->polyCount);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(vantile::bench::cpuModel());
}
BENCHMARK(BM_Model2SoftwarePicture)->Apply(frames)->Unit(benchmark::kMillisecond);

void BM_Model2GLPictureScale2(benchmark::State& state) {
    std::string why;
    auto gl = Model2GL::create(2, &why);
    if (!gl) {
        state.SkipWithError(("no headless OpenGL: " + why).c_str());
        return;
    }
    auto r = std::make_unique<Rig>();
    scene(*r);
    std::vector<uint32_t> low(496 * 384), high(496 * 384), out(size_t(gl->width()) * size_t(gl->height()));
    const Model2PictureMemory m = r->memory();
    for (auto _ : state) {
        r->geo->parseDisplayList();
        gl->render(*r->geo, *r->video, m, low.data(), high.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(vantile::bench::cpuModel());
}
BENCHMARK(BM_Model2GLPictureScale2)->Apply(frames)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool cpuContext = vantile::bench::addCpuModelContext();

}  // namespace
