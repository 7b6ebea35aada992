// Speed of the Vectrex core on the demo cartridge with the project's stand-in system
// ROM and the demo's overlay sheet, the stick held so the square moves to the edge and
// back: the whole core, the machine alone and the screen alone (the paths of recorded
// frames drawn again). Frames per second and the multiple of real time.
// VANTILE_BENCH_FRAMES fixes the frame count, for host instruction counts under
// callgrind: run it at two counts and divide the difference.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "systems/vectrex/VectrexCore.hpp"
#include "systems/vectrex/programs/Programs.hpp"

using namespace vantile;
using namespace vantile::vectrex;

namespace {

const bool contextAdded = vantile::bench::addCpuModelContext();

std::unique_ptr<VectrexCore> demoCore() {
    CoreContext context;
    context.loadBIOS = [](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        if (names.size() == 1 && names[0] == "exec_rom.bin") return programs::execROM();
        return std::nullopt;
    };
    auto core = std::make_unique<VectrexCore>(programs::demo(), "vantile-demo.vec", context);
    for (int i = 0; i < 20; ++i) core->runFrame();
    return core;
}

// The stick swings right and up, then back, every 100 frames.
void steer(VectrexCore& core, int64_t frame) {
    const bool out = (frame / 50) % 2 == 0;
    core.setStick(0, out ? 1.0 : -1.0, out ? -1.0 : 1.0);
}

void counters(benchmark::State& state) {
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 50.0, benchmark::Counter::kIsRate);
}

void BM_VectrexDemo(benchmark::State& state) {
    auto core = demoCore();
    std::vector<int16_t> audio(2 * 4096);
    int64_t frame = 0;
    for (auto _ : state) {
        steer(*core, frame++);
        core->runFrame();
        while (core->readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core->framebuffer());
    }
    counters(state);
}

void BM_VectrexMachine(benchmark::State& state) {
    auto core = demoCore();
    auto& machine = core->machine();
    std::vector<float> samples(8192);
    int64_t frame = 0;
    for (auto _ : state) {
        machine.axes[0] = (frame / 50) % 2 == 0 ? 127 : -127;
        ++frame;
        machine.runFrame();
        machine.completedPaths.clear();
        while (machine.audio.read(samples.data(), 8192) > 0) {
        }
    }
    counters(state);
}

void BM_VectrexScreen(benchmark::State& state) {
    auto core = demoCore();
    std::vector<std::vector<std::vector<BeamPoint>>> frames;
    for (int64_t frame = 0; frame < 100; ++frame) {
        core->machine().axes[0] = frame < 50 ? 127 : -127;
        core->machine().runFrame();
        frames.push_back(core->machine().completedPaths);
        core->machine().completedPaths.clear();
    }
    VectrexScreen screen;
    screen.setOverlay(std::nullopt);
    size_t i = 0;
    for (auto _ : state) {
        screen.draw(frames[i++ % frames.size()]);
        benchmark::DoNotOptimize(screen.output().data());
    }
    counters(state);
}

const bool registered = [] {
    for (auto [name, function] : {std::pair{"BM_VectrexDemo", &BM_VectrexDemo}, std::pair{"BM_VectrexMachine", &BM_VectrexMachine},
                                  std::pair{"BM_VectrexScreen", &BM_VectrexScreen}}) {
        auto* b = benchmark::RegisterBenchmark(name, function);
        b->Unit(benchmark::kMicrosecond);
        if (const char* frames = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(frames));
    }
    return true;
}();

}  // namespace
