// The PICO-8 console's speed through the host functions: the demo cartridge (its program
// run by the machine's C++ stand-in until the cartridge language is in) and a
// drawing-heavy program, each frame with the picture and the frame's samples taken.
// For callgrind: --count=demo N or --count=draw N runs N frames; the difference between
// two counts, divided by the difference of N, is the cost of one frame.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "systems/pico8/Host.hpp"
#include "systems/pico8/NativeDemo.hpp"

using namespace vantile;

namespace {

std::vector<uint8_t> demo() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return bench::readFile((exe.parent_path().parent_path() / "games" / "vantile-demo.p8").string());
}

pico8host* open(bool heavy) {
    static const auto bytes = demo();
    if (bytes.empty()) return nullptr;
    p8::pico8host_set_script_factory([heavy](p8::pico8::vm& m) { return std::make_unique<p8::pico8::native_demo>(m, heavy); });
    pico8host* h = pico8host_open(bytes.data(), bytes.size(), 1);
    p8::pico8host_set_script_factory(nullptr);
    return h;
}

void frames(pico8host* h, int n) {
    static uint32_t picture[16384];
    static int16_t samples[400];
    for (int i = 0; i < n; ++i) {
        pico8host_buttons(h, 0, (i / 30) % 2 ? 2 : 8);
        pico8host_tick(h);
        pico8host_render(h, picture);
        pico8host_audio(h, samples, 400);
    }
}

void run(benchmark::State& state, bool heavy) {
    pico8host* h = open(heavy);
    if (!h) {
        state.SkipWithError("the demo cartridge is not in <build>/games");
        return;
    }
    frames(h, 60);
    for (auto _ : state) frames(h, 1);
    state.SetLabel(bench::cpuModel());
    pico8host_close(h);
}

void BM_Pico8DemoFrame(benchmark::State& state) { run(state, false); }
void BM_Pico8DrawingFrame(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_Pico8DemoFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pico8DrawingFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && (std::strcmp(argv[1], "--count=demo") == 0 || std::strcmp(argv[1], "--count=draw") == 0)) {
        pico8host* h = open(std::strcmp(argv[1], "--count=draw") == 0);
        if (!h) return 1;
        frames(h, std::atoi(argv[2]));
        pico8host_close(h);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
