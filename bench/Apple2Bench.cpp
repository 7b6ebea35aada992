// Whole-machine speed of the Apple IIe core on the project's demo disk and stand-in
// firmware, one core: the frames while the boot sector loads the program (the drive's
// motor on, its sequencer running two ticks a cycle), then the demo itself. Frames per
// second and the multiple of real time.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "systems/apple2/cards/a2e_cards.hpp"
#include "systems/apple2/core/Apple2Core.hpp"

using namespace vantile;
using namespace vantile::apple2;

namespace {

using vantile::bench::readFile;

const bool contextAdded = vantile::bench::addCpuModelContext();

std::unique_ptr<Apple2Core> demoCore() {
    const std::string dir = VANTILE_SOURCE_DIR "/build/release/firmware/apple2";
    auto demo = readFile(VANTILE_SOURCE_DIR "/build/release/games/vantile-demo.dsk");
    Apple2Firmware fw{readFile(dir + "/iiee.rom"), readFile(dir + "/iiee_video.rom"), readFile(dir + "/disk2_p5.rom")};
    if (demo.empty() || fw.rom.empty()) return nullptr;
    return std::make_unique<Apple2Core>(std::vector<Apple2Core::Disk>{{"vantile-demo.dsk", demo, demo}}, 0, std::move(fw));
}

// A Mockingboard in slot 4 playing: both generators on three tones, one channel each
// on the envelope, noise on another.
void playMockingboard(a2e_t* m) {
    a2e_slot_drv_register(m, 4, "mockingboard");
    const a2e_page_hook_t h = m->card_hook[4];
    auto put = [&](uint16_t addr, uint8_t v) { h.fn(m, h.parameter, addr, &v, true); };
    for (uint16_t base : {0xC400, 0xC480}) {
        put(base + 3, 0xFF), put(base + 2, 0x07);
        const uint8_t regs[][2] = {{0, 0x80}, {2, 0x40}, {3, 0x01}, {4, 0xC0}, {6, 0x0F}, {7, 0x30},
                                   {8, 0x0F}, {9, 0x10}, {10, 0x0C}, {11, 0x00}, {12, 0x10}, {13, 0x0E}};
        for (const auto& r : regs) {
            put(base + 1, r[0]), put(base, 0x07), put(base, 0x04);
            put(base + 1, r[1]), put(base, 0x06), put(base, 0x04);
        }
    }
}

void run(benchmark::State& state, bool motorOn, bool mockingboard = false) {
    auto core = demoCore();
    if (!core) {
        state.SkipWithError("build the release tree's Apple IIe programs first");
        return;
    }
    if (mockingboard) playMockingboard(&core->machine());
    if (!motorOn) for (int f = 0; f < 200; ++f) core->runFrame();
    std::vector<int16_t> audio(2 * 4096);
    int frames = 0;
    for (auto _ : state) {
        if (motorOn && ++frames == 90) {  // stay within the loading
            state.PauseTiming();
            core->reset();
            frames = 0;
            state.ResumeTiming();
        }
        core->runFrame();
        while (core->readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core->framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / core->frameRate(), benchmark::Counter::kIsRate);
}

void BM_Apple2DemoLoading(benchmark::State& state) { run(state, true); }
void BM_Apple2Demo(benchmark::State& state) { run(state, false); }
void BM_Apple2DemoMockingboard(benchmark::State& state) { run(state, false, true); }

}  // namespace

// VANTILE_BENCH_FRAMES fixes the frame count (instruction counts under callgrind).
const bool registered = [] {
    const std::pair<const char*, void (*)(benchmark::State&)> all[] = {
        {"BM_Apple2DemoLoading", BM_Apple2DemoLoading}, {"BM_Apple2Demo", BM_Apple2Demo},
        {"BM_Apple2DemoMockingboard", BM_Apple2DemoMockingboard}};
    for (const auto& [name, fn] : all) {
        auto* b = benchmark::RegisterBenchmark(name, fn);
        b->Unit(benchmark::kMillisecond);
        if (const char* frames = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(frames));
    }
    return true;
}();
