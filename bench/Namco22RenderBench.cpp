// The System 22 renderer alone on a busy Super System 22 scene: 3,000 textured, shaded,
// depth-cued quads from the display list (about 250,000 pixels, some overlapping),
// 48 sprites and a line of text, through the
// software screen update, and the same frames captured and drawn by Namco22GL at scale 2
// (llvmpipe here). Frames per second; VANTILE_BENCH_FRAMES fixes the frame count (for
// instruction counts under callgrind: run with two counts and take the difference).
// VANTILE_BENCH_HASH=1 prints hashes of the software pictures and priority maps (the
// Super System 22 busy scene and the same on System 22) instead of measuring, so a
// change to the renderer can be checked to leave every pixel as it was.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "systems/namco22/gl/Namco22GL.hpp"
#include "systems/namco22/models/tests/Namco22SceneRig.hpp"

using namespace vantile::namco22;
using vantile::namco22::testing::SceneRig;

namespace {

const bool contextAdded = vantile::bench::addCpuModelContext();

void BM_Namco22SoftwareScreen(benchmark::State& state) {
    SceneRig rig(true);
    rig.busy_scene(3000, 90);
    rig.d->set_beam(1, 480);
    for (auto _ : state) {
        rig.d->scene_ready = 1;
        rig.d->screen_update();
        benchmark::DoNotOptimize(rig.d->picture[1000]);
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Namco22GLScreen(benchmark::State& state) {
    setenv("EGL_PLATFORM", "surfaceless", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    SceneRig rig(true);
    rig.busy_scene(3000, 90);
    rig.d->set_beam(1, 480);
    std::string why;
    auto gl = Namco22GL::create(2, {rig.d->textures.tile_map, rig.d->textures.tile_attr, rig.d->textures.tiles, rig.d->textures.sprites}, &why);
    if (!gl) {
        state.SkipWithError(("no headless OpenGL: " + why).c_str());
        return;
    }
    for (auto _ : state) {
        rig.d->scene_ready = 1;
        Namco22GPUFrame f;
        rig.d->screen_update_gpu(f);
        gl->render(f);
        benchmark::DoNotOptimize(gl->enhancedPicture()[1000]);
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

template <class T>
uint64_t fnv1a(const std::vector<T>& v, uint64_t h = 1469598103934665603ull) {
    const auto* p = reinterpret_cast<const uint8_t*>(v.data());
    for (size_t i = 0; i < v.size() * sizeof(T); ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Two screen updates of each busy scene (the second starts from the first's buffers).
void printHashes() {
    for (bool super : {true, false}) {
        SceneRig rig(super);
        rig.busy_scene(3000, 90);
        rig.d->set_beam(1, 480);
        for (int frame = 0; frame < 2; ++frame) {
            rig.d->scene_ready = 1;
            rig.d->screen_update();
            std::printf("%s frame %d: picture %016llx priority %016llx\n", super ? "super" : "system22", frame,
                        static_cast<unsigned long long>(fnv1a(rig.d->picture)), static_cast<unsigned long long>(fnv1a(rig.d->priority_map)));
        }
    }
}

const bool registered = [] {
    if (const char* hash = std::getenv("VANTILE_BENCH_HASH"); hash && *hash && *hash != '0') {
        printHashes();
        std::exit(0);
    }
    for (auto [name, fn] : {std::pair{"BM_Namco22SoftwareScreen", &BM_Namco22SoftwareScreen}, std::pair{"BM_Namco22GLScreen", &BM_Namco22GLScreen}}) {
        auto* b = benchmark::RegisterBenchmark(name, fn);
        b->Unit(benchmark::kMillisecond)->UseRealTime();
        if (const char* frames = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(frames));
    }
    return true;
}();

}  // namespace
