// The PICO-8 console's speed. Through the host functions: the demo cartridge with its
// program run by the machine's C++ stand-in, and a drawing-heavy program. Through
// Pico8Core with the cartridge language: the demo itself, a compute-heavy cartridge
// (arithmetic, tables, strings and calls every frame) and the same drawing-heavy
// program. Each frame takes the picture and the frame's samples. For callgrind:
// --count=demo|draw|core|compute|drawcore N runs N frames; the difference between two
// counts, divided by the difference of N, is one frame.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "systems/pico8/Host.hpp"
#include "systems/pico8/NativeDemo.hpp"
#include "systems/pico8/Pico8Core.hpp"

using namespace vantile;

namespace {

std::vector<uint8_t> demo() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return bench::readFile((exe.parent_path().parent_path() / "games" / "vantile-demo.p8").string());
}

// Returns a host the caller must close, or null when the demo cartridge could not be read. The
// script factory is in place just for the open call and cleared straight after, so a later open
// does not pick up this call's heavy flag.
pico8host* open(bool heavy) {
    static const auto bytes = demo();
    if (bytes.empty()) return nullptr;
    p8::pico8host_set_script_factory([heavy](p8::pico8::vm& m) { return std::make_unique<p8::pico8::native_demo>(m, heavy); });
    pico8host* h = pico8host_open(bytes.data(), bytes.size(), 1);
    p8::pico8host_set_script_factory(nullptr);
    return h;
}

// The input follows i, which starts at 0 in each call: a 60-frame call sends 8 for frames 0 to 29
// and 2 for frames 30 to 59, while the one-frame calls of the timed loop send 8. The static
// buffers are overwritten each frame; the picture has room for 128 by 128 pixels.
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

// The index i % 64 + 1 stays within 1 to 64, so the table stops growing after 64 steps and later
// writes replace values. The string loop appends the character codes 98 to 117, "b" to "u", one at
// a time, so w is rebuilt 20 times a frame.
const char* const compute_cart =
    "pico-8 cartridge // http://www.pico-8.com\nversion 41\n__lua__\n"
    "t = {}\n"
    "function _update60()\n"
    " local s = 0\n"
    " for i = 1, 2000 do s += (i * 3) % 7 + sin(i / 100) t[i % 64 + 1] = s end\n"
    " local w = \"\"\n"
    " for i = 1, 20 do w = w .. chr(97 + i % 26) end\n"
    " for k, v in pairs(t) do s += v \\ 1 end\n"
    " score = s\n"
    "end\n"
    "function _draw() cls(0) print(score, 0, 0, 7) end\n";

// The stand-in's drawing-heavy frame in the cartridge language: forty circles,
// rectangles, lines and sprites and eight text lines over the map every frame.
const char* const drawing_cart =
    "pico-8 cartridge // http://www.pico-8.com\nversion 41\n__lua__\n"
    "f = 0\n"
    "function _update60() f += 1 end\n"
    "function _draw()\n"
    " cls(1) map(0, 0, 0, 0, 16, 16)\n"
    " for i = 0, 39 do\n"
    "  local px, py = (i * 37 + f) % 128, (i * 53 + f * 2) % 128\n"
    "  circfill(px, py, 6 + i % 10, i % 16)\n"
    "  rectfill(py, px, py + 20, px + 12, (i + 3) % 16)\n"
    "  line(px, 0, 127 - px, 127, i % 16)\n"
    "  spr(1 + i % 4, px, py, 1, 1, i & 1 == 1, i & 2 == 2)\n"
    " end\n"
    " for i = 0, 7 do print(\"drawing test line\", 0, i * 8, 7) end\n"
    "end\n";

enum class Cart { demo, compute, drawing };

// Null comes back for the demo alone, when its file is missing or empty; the other two cartridges
// are compiled in. The key provider is set before a core is constructed and returns the same 32
// bytes on each call.
std::unique_ptr<p8::Pico8Core> core(Cart cart) {
    p8::setStateKeyProvider([] { return std::optional<std::vector<uint8_t>>(std::vector<uint8_t>(32, 7)); });
    if (cart != Cart::demo) {
        std::string t = cart == Cart::compute ? compute_cart : drawing_cart;
        return std::make_unique<p8::Pico8Core>(std::vector<uint8_t>(t.begin(), t.end()), "bench.p8");
    }
    static const auto bytes = demo();
    if (bytes.empty()) return nullptr;
    return std::make_unique<p8::Pico8Core>(bytes, "vantile-demo.p8");
}

// The buffer holds two values for each of the 2048 sample frames asked for. As in frames, the
// input pattern restarts with every call.
void coreFrames(p8::Pico8Core& c, int n) {
    static int16_t samples[2 * 2048];
    for (int i = 0; i < n; ++i) {
        c.setInput(0, (i / 30) % 2 ? 1u << 3 : 1u << 1);
        c.runFrame();
        c.readAudio(samples, 2048);
    }
}

void runCore(benchmark::State& state, Cart cart) {
    auto c = core(cart);
    if (!c) {
        state.SkipWithError("the demo cartridge is not in <build>/games");
        return;
    }
    // Start-up work falls into these untimed frames and stays out of the measured ones.
    coreFrames(*c, 60);
    for (auto _ : state) coreFrames(*c, 1);
    state.SetLabel(bench::cpuModel());
}

void BM_Pico8CoreDemoFrame(benchmark::State& state) { runCore(state, Cart::demo); }
void BM_Pico8CoreComputeFrame(benchmark::State& state) { runCore(state, Cart::compute); }
void BM_Pico8CoreDrawingFrame(benchmark::State& state) { runCore(state, Cart::drawing); }
BENCHMARK(BM_Pico8CoreDemoFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pico8CoreComputeFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pico8CoreDrawingFrame)->Unit(benchmark::kMicrosecond);

void BM_Pico8DemoFrame(benchmark::State& state) { run(state, false); }
void BM_Pico8DrawingFrame(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_Pico8DemoFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pico8DrawingFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The count modes come before the library's own argument handling and return directly, so a
    // profile holds the setup and the N frames. There is no separate warm-up here: it would be
    // part of the constant that the subtraction removes.
    if (argc >= 3 && (std::strcmp(argv[1], "--count=core") == 0 || std::strcmp(argv[1], "--count=compute") == 0 ||
                      std::strcmp(argv[1], "--count=drawcore") == 0)) {
        auto c = core(std::strcmp(argv[1], "--count=compute") == 0    ? Cart::compute
                      : std::strcmp(argv[1], "--count=drawcore") == 0 ? Cart::drawing
                                                                     : Cart::demo);
        if (!c) return 1;
        coreFrames(*c, std::atoi(argv[2]));
        return 0;
    }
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
