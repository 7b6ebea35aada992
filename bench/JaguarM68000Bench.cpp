// The console's own 680x0 interpreter on a flat `final` bus (every access inlined):
// a tight loop and a mixed program on the m68000 model, the mixed one on m68020 as
// well. One iteration runs 1,000,000 emulated cycles; VANTILE_BENCH_FRAMES fixes the
// iteration count (for instructions per cycle under callgrind). Prints the host CPU
// model and the multiple of the console's 13.3 MHz 68000.

#include "bench/BenchSupport.hpp"
#include "systems/jaguar/m68000/M68000.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace vantile::jaguar;

class FlatBus final {
public:
    std::array<uint8_t, 65536> memory{};
    bool overlay = true;
    uint8_t readByte(uint32_t a) { return memory[a & 0xFFFF]; }
    uint16_t readWord(uint32_t a) {
        if (a & 1) [[unlikely]]
            throw BusError(BusError::Kind::addressError, a & 0xFFFFFF, AccessSize::word, false);
        a &= 0xFFFF;
        return uint16_t(memory[a] << 8 | memory[a + 1]);
    }
    uint32_t readLong(uint32_t a) {
        if (a & 1) [[unlikely]]
            throw BusError(BusError::Kind::addressError, a & 0xFFFFFF, AccessSize::longWord, false);
        return uint32_t(readWord(a)) << 16 | readWord(a + 2);
    }
    void writeByte(uint32_t a, uint8_t v) { memory[a & 0xFFFF] = v; }
    void writeWord(uint32_t a, uint16_t v) {
        if (a & 1) [[unlikely]]
            throw BusError(BusError::Kind::addressError, a & 0xFFFFFF, AccessSize::word, true);
        a &= 0xFFFF;
        memory[a] = uint8_t(v >> 8);
        memory[a + 1] = uint8_t(v);
    }
    void writeLong(uint32_t a, uint32_t v) {
        writeWord(a, uint16_t(v >> 16));
        writeWord(a + 2, uint16_t(v));
    }
};

// start: moveq #0,d0; moveq #1,d1; lea $2000,a0; move.w #255,d2
// loop: add.l d1,d0; move.w d0,(a0)+; dbf d2,loop; bra.s start
const std::vector<uint8_t> tightLoop = {0x70, 0x00, 0x72, 0x01, 0x41, 0xf8, 0x20, 0x00, 0x34, 0x3c, 0x00,
                                        0xff, 0xd0, 0x81, 0x30, 0xc0, 0x51, 0xca, 0xff, 0xfa, 0x60, 0xea};

// A loop of moves, arithmetic, MULU/DIVU, shifts, MOVEM, BSR/RTS, bit tests and
// branches over a 4 KiB buffer.
const std::vector<uint8_t> mixedProgram = {
    0x4f, 0xf8, 0x40, 0x00, 0x41, 0xf8, 0x20, 0x00, 0x70, 0x00, 0x22, 0x3c, 0x12, 0x34, 0x56, 0x78, 0x3e, 0x3c,
    0x00, 0x3f, 0x20, 0xc1, 0xd0, 0x50, 0xc2, 0xfc, 0x04, 0xd2, 0x82, 0xfc, 0x00, 0x07, 0x02, 0x81, 0x00, 0x00,
    0xff, 0xff, 0xe7, 0x89, 0xea, 0x58, 0x48, 0xe7, 0xf0, 0xc0, 0x61, 0x26, 0x4c, 0xdf, 0x03, 0x0f, 0x08, 0x00,
    0x00, 0x03, 0x67, 0x02, 0x46, 0x00, 0xb1, 0xfc, 0x00, 0x00, 0x30, 0x00, 0x6d, 0x04, 0x41, 0xf8, 0x20, 0x00,
    0x16, 0x38, 0x21, 0x00, 0x48, 0x83, 0x4a, 0x43, 0x51, 0xcf, 0xff, 0xc2, 0x60, 0xaa, 0x48, 0x41, 0x52, 0x81,
    0xb1, 0x81, 0x4e, 0x75};

void runProgram(benchmark::State& state, const std::vector<uint8_t>& program, CPUModel model) {
    static const bool printed = [] {
        std::printf("CPU model: %s\n", vantile::bench::cpuModel().c_str());
        return true;
    }();
    (void)printed;
    auto bus = std::make_unique<FlatBus>();
    bus->memory[2] = 0x80;  // SSP 0x8000
    bus->memory[6] = 0x04;  // PC 0x0400
    std::copy(program.begin(), program.end(), bus->memory.begin() + 0x400);
    M68000<FlatBus> cpu(*bus, model);
    cpu.reset();
    uint64_t total = 0;
    for (auto _ : state) {
        uint64_t cycles = 0;
        while (cycles < 1'000'000) cycles += uint64_t(cpu.step());
        total += cycles;
    }
    benchmark::DoNotOptimize(cpu.d[0]);
    state.counters["cycles/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    state.counters["x Jaguar"] = benchmark::Counter(double(total) / 13'295'453.0, benchmark::Counter::kIsRate);
    state.counters["cycles"] = double(total);
}

void frames(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond);
    if (const char* n = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(n));
}

void BM_JaguarM68000TightLoop(benchmark::State& s) { runProgram(s, tightLoop, CPUModel::m68000); }
void BM_JaguarM68000Mixed(benchmark::State& s) { runProgram(s, mixedProgram, CPUModel::m68000); }
void BM_JaguarM68020Mixed(benchmark::State& s) { runProgram(s, mixedProgram, CPUModel::m68020); }

}  // namespace

BENCHMARK(BM_JaguarM68000TightLoop)->Apply(frames);
BENCHMARK(BM_JaguarM68000Mixed)->Apply(frames);
BENCHMARK(BM_JaguarM68020Mixed)->Apply(frames);
