// One System 22 core on the synthetic ridgerac set: the whole frame (68020, both DSPs, the
// sound and I/O board with its C352, the 48 kHz resampler) with the software picture, and
// the same at scale 2 on the GPU (llvmpipe here; frames per second only).
// VANTILE_BENCH_FRAMES fixes the number of frames, so that callgrind's instructions divide
// by it: run twice with different counts and take the difference per frame.
// VANTILE_BENCH_HASH=N prints hashes of main RAM, shared RAM, the picture and the sound
// every 50 of N frames instead of measuring, so a speed change can be checked to leave
// the run bit-identical.
#include "bench/BenchSupport.hpp"
#include "emukit/SystemSettings.hpp"
#include "systems/namco22/core/Namco22Core.hpp"
#include "systems/namco22/core/tests/Namco22SyntheticSets.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace vantile;
using namespace vantile::namco22;

[[maybe_unused]] const bool kCpuModel = vantile::bench::addCpuModelContext();

uint32_t fnv(const uint8_t* p, size_t n, uint32_t h = 2166136261u) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

std::unique_ptr<Namco22Core> ridgerac(int scale) {
    const int saved = Namco22Settings::enhancedScale;
    const auto savedOverride = Namco22Core::diagnostics().scale;
    Namco22Settings::enhancedScale = scale;
    Namco22Core::diagnostics().scale.reset();
    auto core = makeNamco22Core(synthetic::archiveOf("ridgerac", true, true, synthetic::builtPrograms()), "ridgerac.zip", CoreContext{}, nullptr);
    Namco22Settings::enhancedScale = saved;
    Namco22Core::diagnostics().scale = savedOverride;
    return core;
}

void printHashes(int frames) {
    auto core = ridgerac(1);
    std::vector<int16_t> audio(8192);
    uint32_t sound = 2166136261u;
    for (int f = 1; f <= frames; ++f) {
        core->runFrame();
        for (int n; (n = core->readAudio(audio.data(), 4096)) > 0;)
            sound = fnv(reinterpret_cast<const uint8_t*>(audio.data()), size_t(n) * 4, sound);
        if (f % 50 == 0 || f == frames) {
            const auto& b = core->board();
            std::printf("frame %d ram %08X shared %08X picture %08X sound %08X cycles %lld\n", f, fnv(b.ram.data(), b.ram.size()),
                        fnv(reinterpret_cast<const uint8_t*>(b.shared.data()), b.shared.size() * 2),
                        fnv(reinterpret_cast<const uint8_t*>(core->framebuffer()), size_t(core->videoWidth()) * core->videoHeight() * 4),
                        sound, static_cast<long long>(b.cpu().cycles));
        }
    }
    std::fflush(stdout);
}

void frames(benchmark::State& state, Namco22Core& core) {
    if (!synthetic::builtPrograms()) {
        state.SkipWithError("the synthetic set's programs were not assembled");
        return;
    }
    std::vector<int16_t> audio(8192);
    core.runFrame();  // past the boot
    for (auto _ : state) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Namco22Frame(benchmark::State& state) {
    if (const char* n = std::getenv("VANTILE_BENCH_HASH")) {
        printHashes(std::atoi(n));
        for (auto _ : state) {
        }
        return;
    }
    auto core = ridgerac(1);
    frames(state, *core);
}
BENCHMARK(BM_Namco22Frame)->Unit(benchmark::kMillisecond)->Apply([](benchmark::internal::Benchmark* b) {
    if (std::getenv("VANTILE_BENCH_HASH"))
        b->Iterations(1);
    else if (const char* n = std::getenv("VANTILE_BENCH_FRAMES"))
        b->Iterations(std::atoi(n));
});

// The same frames drawn by the GPU renderer at 1280 x 960.
void BM_Namco22FrameGPUScale2(benchmark::State& state) {
    if (std::getenv("VANTILE_BENCH_HASH")) {
        for (auto _ : state) {
        }
        return;
    }
    setenv("EGL_PLATFORM", "surfaceless", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    auto core = ridgerac(2);
    if (!core->enhanced()) {
        state.SkipWithError(("no GPU renderer: " + core->fallbackReason()).c_str());
        return;
    }
    frames(state, *core);
}
// llvmpipe draws on threads of its own: the figure is per wall-clock second.
BENCHMARK(BM_Namco22FrameGPUScale2)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply([](benchmark::internal::Benchmark* b) {
    if (std::getenv("VANTILE_BENCH_HASH"))
        b->Iterations(1);
    else if (const char* n = std::getenv("VANTILE_BENCH_FRAMES"))
        b->Iterations(std::atoi(n));
});

}  // namespace
