// Speed of the Archimedes core on the project's demo disc and stand-in RISC OS, one
// core: the demo running (sprite, sound DMA). Also the ARM2 alone on a flat bus, as
// host time per emulated cycle. VANTILE_BENCH_FRAMES=N runs N demo frames once and
// exits, for callgrind (difference of two run lengths).
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "cpu/arm2/ARM2.hpp"
#include "systems/archimedes/ArchimedesCore.hpp"

using namespace vantile;

namespace {

using vantile::bench::readFile;

const bool contextAdded = vantile::bench::addCpuModelContext();

std::unique_ptr<arc::ArchimedesCore> demoCore() {
    const std::string dir = VANTILE_SOURCE_DIR "/build/release/firmware/archimedes/";
    auto demo = readFile(VANTILE_SOURCE_DIR "/build/release/games/vantile-demo-archimedes.adf");
    if (demo.empty() || readFile(dir + "aa310.zip").empty()) return nullptr;
    CoreContext context;
    context.system = BuiltInSystem::archimedes;
    context.loadBIOS = [dir](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& n : names) {
            auto bytes = readFile(dir + n);
            if (!bytes.empty()) return bytes;
        }
        return std::nullopt;
    };
    return std::make_unique<arc::ArchimedesCore>(demo, "vantile-demo.adf", context);
}

// Past the automatic start, the demo running.
std::unique_ptr<arc::ArchimedesCore> runningDemo() {
    auto core = demoCore();
    if (!core) return nullptr;
    for (int f = 0; f < 400; ++f) core->runFrame();
    return core;
}

const bool framesOnly = [] {
    const char* n = std::getenv("VANTILE_BENCH_FRAMES");
    if (!n) return false;
    auto core = runningDemo();
    if (!core) std::exit(1);
    std::vector<int16_t> audio(2 * 4096);
    for (int f = std::atoi(n); f > 0; --f) {
        core->runFrame();
        while (core->readAudio(audio.data(), 4096) > 0) {
        }
    }
    std::exit(0);
}();

void BM_ArchimedesDemo(benchmark::State& state) {
    auto core = runningDemo();
    if (!core) {
        state.SkipWithError("build the release tree's Archimedes programs first");
        return;
    }
    std::vector<int16_t> audio(2 * 4096);
    for (auto _ : state) {
        core->runFrame();
        while (core->readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core->framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / core->frameRate(), benchmark::Counter::kIsRate);
}

// A flat bus charging one cycle per access, running a loop of data processing, loads
// and stores.
class FlatBus final : public arm2::ARM2Bus {
public:
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000);
    int64_t cycles = 0;
    uint32_t read32(uint32_t a, bool) override {
        ++cycles;
        uint32_t v;
        std::memcpy(&v, &memory[a & 0xFFFC], 4);
        return v;
    }
    uint32_t read8(uint32_t a, bool) override { return ++cycles, memory[a & 0xFFFF]; }
    void write32(uint32_t a, uint32_t v, bool) override {
        ++cycles;
        std::memcpy(&memory[a & 0xFFFC], &v, 4);
    }
    void write8(uint32_t a, uint32_t v, bool) override {
        ++cycles;
        memory[a & 0xFFFF] = static_cast<uint8_t>(v);
    }
    void idle(int n) override { cycles += n; }
};

void BM_ARM2Loop(benchmark::State& state) {
    FlatBus bus;
    // mov r1,#0x1000; loop: ldr r0,[r1]; add r0,r0,r2,lsl #1; str r0,[r1],#4; subs r3,r3,#1;
    // mul r4,r0,r2; movs r5,r0,lsr #3; bic r1,r1,#0x800; b loop
    const uint32_t program[] = {0xE3A01A01, 0xE5910000, 0xE0800082, 0xE4810004, 0xE2533001,
                                0xE0040290, 0xE1B051A0, 0xE3C11B02, 0xEAFFFFF7};
    std::memcpy(bus.memory.data(), program, sizeof(program));
    arm2::ARM2 cpu(bus);
    cpu.reset();
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i) cpu.step();
    state.counters["emulatedCyclesPerSecond"] =
        benchmark::Counter(static_cast<double>(bus.cycles), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ArchimedesDemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ARM2Loop)->Unit(benchmark::kMicrosecond);
