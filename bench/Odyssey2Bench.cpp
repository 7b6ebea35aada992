// Odyssey 2 speed: the whole machine on the bundled demo (frames per second and the
// multiple of real time, 59.83 frames per second), and the MCS48 alone on a flat bus in
// machine cycles per second. Headless, one thread.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include "cpu/mcs48/MCS48.hpp"
#include "systems/odyssey2/Odyssey2Core.hpp"
#include "systems/odyssey2/demo/Demo.hpp"

#include <array>

using namespace vantile;

namespace {

using vantile::bench::cpuModel;

const bool contextAdded = vantile::bench::addCpuModelContext();

void BM_Odyssey2Demo(benchmark::State& state) {
    odyssey2::Odyssey2Core core(odyssey2::demo::demoCartridge(), "bench.bin", odyssey2::testing::standInBIOS(),
                                odyssey2::testing::standInCharset());
    std::vector<int16_t> audio(2 * 4096);
    int frame = 0;
    for (auto _ : state) {
        core.setInput(0, (frame / 40) % 2 ? 8 : 4);
        core.runFrame();
        ++frame;
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core.framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / core.frameRate(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Odyssey2Demo)->Unit(benchmark::kMicrosecond);

// A bus with nothing behind it but 4 KB of program, inlined into the processor.
struct FlatBus final {
    std::array<uint8_t, 4096> program{};
    std::array<uint8_t, 256> external{};
    int64_t cycles = 0;
    uint8_t programRead(int a) { return program[a & 0xFFF]; }
    uint8_t externalRead(int a) { return external[a & 0xFF]; }
    void externalWrite(int a, uint8_t v) { external[a & 0xFF] = v; }
    uint8_t portRead(int) { return 0xFF; }
    void portWrite(int, uint8_t) {}
    uint8_t busRead() { return 0xFF; }
    void busWrite(uint8_t) {}
    int testRead(int) { return 1; }
    void cyclesPassed(int n) { cycles += n; }
};

void BM_MCS48Loop(benchmark::State& state) {
    FlatBus bus;
    // A mixed loop: arithmetic, RAM, MOVX, a table read and jumps.
    const uint8_t loop[] = {
        0xB8, 0x20,  // MOV R0,#20
        0xB9, 0x10,  // MOV R1,#10
        0xF0,        // MOV A,@R0
        0x03, 0x07,  // ADD A,#7
        0xA0,        // MOV @R0,A
        0x91,        // MOVX @R1,A
        0x81,        // MOVX A,@R1
        0xA3,        // MOVP A,@A
        0x57,        // DA A
        0xE9, 0x04,  // DJNZ R1,04
        0x04, 0x00,  // JMP 000
    };
    std::copy(std::begin(loop), std::end(loop), bus.program.begin());
    mcs48::BasicMCS48<FlatBus> cpu(bus);
    cpu.powerOn();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) cpu.step();
    }
    state.counters["cyclesPerSecond"] = benchmark::Counter(static_cast<double>(bus.cycles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MCS48Loop)->Unit(benchmark::kMicrosecond);

}  // namespace
