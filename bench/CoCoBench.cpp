// Whole-machine speed of the Color Computer core: the demo cartridge on the project's
// stand-in BASIC, one core, from the picture on (after the title); and a disk being
// loaded through the WD1773 by the stand-in Disk BASIC, every frame while the controller
// reads (the load starts again from its first sector's state when it ends; frames with
// that reload are counted too). Frames per second and the multiple of real time. VANTILE_BENCH_FRAMES fixes the frame count, for host
// instruction counts under callgrind: run it at two counts and divide the difference.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "systems/coco/CoCoCore.hpp"
#include "systems/coco/programs/Programs.hpp"
#include "systems/coco/tests/CoCoTestSupport.hpp"

using namespace vantile;
using namespace vantile::coco;

namespace {

const bool contextAdded = vantile::bench::addCpuModelContext();

void BM_CoCoDemo(benchmark::State& state) {
    CoreContext context;
    context.loadBIOS = [](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        if (names.size() == 1 && names[0] == "bas12.rom") return programs::colorBASIC();
        if (names.size() == 1 && names[0] == "extbas11.rom") return programs::extendedBASIC();
        return std::nullopt;
    };
    CoCoCore core(BuiltInSystem::coco, programs::demo(), "vantile-demo.ccc", context);
    for (int i = 0; i < 100; ++i) core.runFrame();
    std::vector<int16_t> audio(2 * 4096);
    for (auto _ : state) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core.framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / core.frameRate(), benchmark::Counter::kIsRate);
}

void BM_CoCoDiskLoad(benchmark::State& state) {
    auto code = programs::loaded();
    code.resize(20000, 0x12);  // 79 sectors, below Disk BASIC's buffers at 0x7800
    const auto image = test::diskImage({{"BIG", "BIN", 2, test::machineCode(0x2000, code, 0x2000)}});
    CoCoCore core(BuiltInSystem::coco, image, "Big.dsk", test::standIns());
    core.setFastForwardFrames(0);
    auto& wd = core.machine().fdc->wd;
    for (int i = 0; i < 600 && wd.mainState != 4; ++i) core.runFrame();
    const auto loading = *core.saveState();
    std::vector<int16_t> audio(2 * 4096);
    int64_t reloads = 0;
    for (auto _ : state) {
        if (!(wd.status & 1) && wd.mainState == 0 && core.machine().ram[0x0151] == 'M') {
            core.loadState(loading);
            ++reloads;
        }
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core.framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / core.frameRate(), benchmark::Counter::kIsRate);
    state.counters["reloads"] = static_cast<double>(reloads);
}

const bool registered = [] {
    for (auto* b : {benchmark::RegisterBenchmark("BM_CoCoDemo", BM_CoCoDemo),
                    benchmark::RegisterBenchmark("BM_CoCoDiskLoad", BM_CoCoDiskLoad)}) {
        b->Unit(benchmark::kMicrosecond);
        if (const char* frames = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(frames));
    }
    return true;
}();

}  // namespace
