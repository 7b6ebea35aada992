#include "app/session/GameAudioOutput.hpp"
#include "app/session/GameSession.hpp"
#include "emukit/StubCore.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

using namespace vantile;
using namespace vantile::session;

// The stub core's frame alone: the baseline the loop's overhead is measured against.
static void BM_StubCoreFrame(benchmark::State& state) {
    StubCore core(BuiltInSystem::nes, "Stub", 256, 240, 60.0988, 8.0 / 7.0);
    std::vector<int16_t> sound(2 * 4096);
    for (auto _ : state) {
        core.runFrame();
        while (core.readAudio(sound.data(), 4096) > 0) {
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StubCoreFrame);

// Whole loop passes of a session on the stub core, unpaced: the core's frame plus the
// loop's input, publishing, sound drain and resampling. The difference from the line
// above is the loop's own cost per frame.
static void BM_SessionLoopStub(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("VANTILE_DOCUMENTS", "/tmp/vantile-bench-documents", 1);
    auto session = std::make_shared<GameSession>(
        std::make_unique<StubCore>(BuiltInSystem::nes, "Stub", 256, 240, 60.0988, 8.0 / 7.0), "Stub", std::nullopt);
    session->pacingClock = {[] { return 1000.0; }, [](double) {}};
    session->post = [](std::function<void()>) {};
    session->start();
    for (auto _ : state) {
        int64_t before = session->emulatedFrames();
        auto t0 = std::chrono::steady_clock::now();
        while (session->emulatedFrames() < before + 600) std::this_thread::yield();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(seconds / (session->emulatedFrames() - before));
    }
    session->stop();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SessionLoopStub)->UseManualTime();

// One second of 48 kHz stereo through the output's resampler at a trimmed ratio.
static void BM_AudioOutputSecond(benchmark::State& state) {
    GameAudioOutput out(48000);
    out.playbackRatio = 1.003;
    std::vector<int16_t> second(2 * 48000);
    for (int i = 0; i < 48000; ++i) second[2 * i] = second[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(i * 0.05));
    std::vector<float> l(48000), r(48000);
    for (auto _ : state) {
        for (int chunk = 0; chunk < 48000; chunk += 800) out.push(second.data() + 2 * chunk, 800);
        out.render(l.data(), r.data(), out.storedFrames());
    }
    state.counters["x realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioOutputSecond);
