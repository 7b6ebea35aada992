// Whole-machine speed of the X68000 core: the demo on the stand-in IPL (built into
// <build>/bios/x68000 beside this program's folder), one core, from the picture on.
// Frames per second and the multiple of real time. VANTILE_BENCH_FRAMES fixes the frame
// count, for host instruction counts under callgrind: run it at two counts and divide
// the difference.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "systems/x68000/X68kCore.hpp"

using namespace vantile;
using namespace vantile::x68k;

namespace {

const bool contextAdded = vantile::bench::addCpuModelContext();

std::vector<uint8_t> buildFile(const std::string& relative) {
    const auto build = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    std::ifstream in(build / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_X68000Demo(benchmark::State& state) {
    CoreContext context;
    context.loadBIOS = [](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        auto data = buildFile("bios/x68000/" + names[0]);
        if (data.empty()) return std::nullopt;
        return data;
    };
    X68kSettings::fixedTime = 1700000000;
    std::unique_ptr<X68kCore> core;
    try {
        core = std::make_unique<X68kCore>(buildFile("games/vantile-demo.xdf"), "vantile-demo.xdf", context);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    for (int i = 0; i < 60; ++i) core->runFrame();
    std::vector<int16_t> audio(2 * 4096);
    uint32_t pad = 0;
    for (auto _ : state) {
        pad = (pad + 1) & 0x3F;
        core->setInput(0, (pad & 0x20) ? 1u << 3 : 1u << 1);
        core->runFrame();
        while (core->readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core->framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / core->frameRate(), benchmark::Counter::kIsRate);
}

const bool registered = [] {
    auto* b = benchmark::RegisterBenchmark("BM_X68000Demo", BM_X68000Demo);
    b->Unit(benchmark::kMicrosecond);
    if (const char* frames = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(frames));
    return true;
}();

}  // namespace
