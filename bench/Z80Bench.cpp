// Z80 T-states per second: a tight loop and the first group of zexdoc, through the
// virtual bus (`Z80`) and through a final bus class (`BasicZ80<Bus>`, calls inlined).

#include "cpu/z80/Z80.hpp"
#include "cpu/z80/Z80Execute.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace vantile::z80;

// Flat RAM with the CP/M hooks zexdoc needs (BDOS output is dropped).
class BenchBus final : public Z80Bus {
public:
    std::array<uint8_t, 65536> memory{};
    uint8_t fetch(uint16_t address) override { return memory[address]; }
    uint8_t read(uint16_t address) override { return memory[address]; }
    void write(uint16_t address, uint8_t value) override { memory[address] = value; }
    uint8_t portRead(uint16_t) override { return 0xFF; }
    void portWrite(uint16_t, uint8_t) override {}
    void internalCycles(int) override {}
    uint8_t interruptAcknowledge() override { return 0xFF; }
};

// LD HL,0x4000; loop: LD B,0; inner: LD A,(HL); ADD A,B; LD (HL),A; INC HL; RES 7,H;
// DJNZ inner; JR loop
const std::vector<uint8_t> tightLoop = {0x21, 0x00, 0x40, 0x06, 0x00, 0x7E, 0x80, 0x77,
                                        0x23, 0xCB, 0xBC, 0x10, 0xF8, 0x18, 0xF4};

std::vector<uint8_t> zexdoc() {
    const char* shared = std::getenv("VANTILE_SHARED_DIR");
    std::filesystem::path path =
        std::filesystem::path(shared ? shared : VANTILE_SHARED_DIR) / "testroms" / "z80" / "zexdoc.com";
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs 10-million-T-state slices; `restart` (when given) puts the program back at its
// start once `span` T-states have run, outside the timing.
template <class CPU, class Restart>
void runSlices(benchmark::State& state, CPU& cpu, uint64_t span, Restart restart) {
    uint64_t total = 0;
    uint64_t begin = cpu.tStates;
    for (auto _ : state) {
        if (cpu.tStates - begin >= span) {
            state.PauseTiming();
            total += cpu.tStates - begin;
            restart();
            begin = cpu.tStates;
            state.ResumeTiming();
        }
        cpu.run(cpu.tStates + 10'000'000);
    }
    total += cpu.tStates - begin;
    state.counters["T-states/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}

template <class CPU>
void tight(benchmark::State& state) {
    BenchBus bus;
    std::copy(tightLoop.begin(), tightLoop.end(), bus.memory.begin());
    CPU cpu(bus);
    runSlices(state, cpu, UINT64_MAX, [] {});
}

// zexdoc's first group (ADC/SBC HL) runs for about 2.26 billion T-states from the
// start; the program is restarted before it leaves that group.
template <class CPU>
void zexdocFirstGroup(benchmark::State& state) {
    std::vector<uint8_t> program = zexdoc();
    if (program.empty()) {
        state.SkipWithError("zexdoc.com is absent (no ../shared)");
        return;
    }
    BenchBus bus;
    CPU cpu(bus);
    auto restart = [&] {
        bus.memory.fill(0);
        std::copy(program.begin(), program.end(), bus.memory.begin() + 0x100);
        bus.memory[0x0005] = 0xC9;
        bus.memory[0x0006] = 0x00;
        bus.memory[0x0007] = 0xF0;
        cpu.pc = 0x0100;
        cpu.sp = 0xF000;
    };
    restart();
    runSlices(state, cpu, 2'000'000'000, restart);
}

void BM_Z80TightLoop(benchmark::State& state) { tight<Z80>(state); }
void BM_Z80TightLoopFinalBus(benchmark::State& state) { tight<BasicZ80<BenchBus>>(state); }
void BM_Z80ZexdocFirstGroup(benchmark::State& state) { zexdocFirstGroup<Z80>(state); }
void BM_Z80ZexdocFirstGroupFinalBus(benchmark::State& state) { zexdocFirstGroup<BasicZ80<BenchBus>>(state); }

}  // namespace

BENCHMARK(BM_Z80TightLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Z80TightLoopFinalBus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Z80ZexdocFirstGroup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Z80ZexdocFirstGroupFinalBus)->Unit(benchmark::kMillisecond);
