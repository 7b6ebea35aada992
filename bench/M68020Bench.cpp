// The 68020 interpreter: emulated clocks per second on a tight loop and on a mixed
// program, with the instruction cache enabled and disabled, through a final bus (every
// access inlined) and through the virtual M68020Bus. "xA1200" is the multiple of the
// Amiga 1200's 14.19 MHz 68020.
#include "bench/BenchSupport.hpp"
#include "cpu/m68020/M68020.hpp"
#include "cpu/m68020/M68020Execute.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using vantile::bench::cpuModel;
const bool contextAdded = vantile::bench::addCpuModelContext();

using namespace vantile::m68020;

// 1 MiB of RAM, mirrored.
struct Memory {
    std::vector<uint8_t> ram = std::vector<uint8_t>(1 << 20, 0);
    uint8_t r8(uint32_t a) const { return ram[a & 0xFFFFF]; }
    uint16_t r16(uint32_t a) const { return static_cast<uint16_t>(ram[a & 0xFFFFF] << 8 | ram[(a + 1) & 0xFFFFF]); }
    void w8(uint32_t a, uint8_t v) { ram[a & 0xFFFFF] = v; }
    void w16(uint32_t a, uint16_t v) {
        ram[a & 0xFFFFF] = static_cast<uint8_t>(v >> 8);
        ram[(a + 1) & 0xFFFFF] = static_cast<uint8_t>(v);
    }
};

class FinalBus final : public Memory {
public:
    uint8_t read8(uint32_t a) { return r8(a); }
    uint16_t read16(uint32_t a) { return r16(a); }
    uint32_t read32(uint32_t a) { return static_cast<uint32_t>(r16(a)) << 16 | r16(a + 2); }
    void write8(uint32_t a, uint8_t v) { w8(a, v); }
    void write16(uint32_t a, uint16_t v) { w16(a, v); }
    void write32(uint32_t a, uint32_t v) {
        w16(a, static_cast<uint16_t>(v >> 16));
        w16(a + 2, static_cast<uint16_t>(v));
    }
    int interruptAcknowledge(int level) { return 24 + level; }
    void resetInstruction() {}
};

class VirtualBus final : public M68020Bus, public Memory {
public:
    uint8_t read8(uint32_t a) override { return r8(a); }
    uint16_t read16(uint32_t a) override { return r16(a); }
    void write8(uint32_t a, uint8_t v) override { w8(a, v); }
    void write16(uint32_t a, uint16_t v) override { w16(a, v); }
    int interruptAcknowledge(int level) override { return 24 + level; }
    void resetInstruction() override {}
};

// Tight: subq.l #1,d1; bne.s * - 2 (forever, d1 wraps).
const std::vector<uint16_t> tight = {0x5381, 0x66FC};

// Mixed: moves through memory, arithmetic, a multiply, shifts, a bit field, a
// subroutine call and a scaled index, looping over a 4 KiB buffer at 0x10000.
const std::vector<uint16_t> mixed = {
    0x41F9, 0x0001, 0x0000,  // 0x1000 lea 0x10000,a0
    0x303C, 0x03FF,          //        move.w #1023,d0
    0x2200,                  // loop:  move.l d0,d1
    0xE589,                  //        lsl.l #2,d1
    0x2181, 0x0C00,          //        move.l d1,(0,a0,d0.l*4)
    0xD2B0, 0x0C00,          //        add.l (0,a0,d0.l*4),d1
    0x4C00, 0x1000,          //        mulu.l d0,d1
    0xE9C1, 0x2208,          //        bfextu d1{8:8},d2
    0x6100, 0x0008,          //        bsr.w sub
    0x51C8, 0xFFE6,          //        dbra d0,loop
    0x60DE,                  //        bra.s start + 6 (move.w #1023,d0)
    0xD682,                  // sub:   add.l d2,d3
    0x4E75,                  //        rts
};

template <class Bus>
void runProgram(benchmark::State& state, const std::vector<uint16_t>& program, bool cache) {
    Bus bus;
    bus.w16(0, 0x0000);
    bus.w16(2, 0x8000);
    bus.w16(4, 0x0000);
    bus.w16(6, 0x1000);
    for (size_t i = 0; i < program.size(); ++i) bus.w16(0x1000 + 2 * static_cast<uint32_t>(i), program[i]);
    BasicM68020<Bus> cpu(bus);
    cpu.reset();
    cpu.cacr = cache ? 1 : 0;
    constexpr int64_t slice = 1'419'000;  // a tenth of a second at 14.19 MHz
    int64_t start = cpu.cycles;
    for (auto _ : state) cpu.run(cpu.cycles + slice);
    double clocks = static_cast<double>(cpu.cycles - start);
    state.counters["clocks/s"] = benchmark::Counter(clocks, benchmark::Counter::kIsRate);
    state.counters["xA1200"] = benchmark::Counter(clocks / 14.19e6, benchmark::Counter::kIsRate);
}

void BM_TightFinalCacheOn(benchmark::State& s) { runProgram<FinalBus>(s, tight, true); }
void BM_TightFinalCacheOff(benchmark::State& s) { runProgram<FinalBus>(s, tight, false); }
void BM_MixedFinalCacheOn(benchmark::State& s) { runProgram<FinalBus>(s, mixed, true); }
void BM_MixedFinalCacheOff(benchmark::State& s) { runProgram<FinalBus>(s, mixed, false); }
void BM_TightVirtualCacheOn(benchmark::State& s) { runProgram<VirtualBus>(s, tight, true); }
void BM_MixedVirtualCacheOn(benchmark::State& s) { runProgram<VirtualBus>(s, mixed, true); }
void BM_MixedVirtualCacheOff(benchmark::State& s) { runProgram<VirtualBus>(s, mixed, false); }
BENCHMARK(BM_TightFinalCacheOn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TightFinalCacheOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedFinalCacheOn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedFinalCacheOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TightVirtualCacheOn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedVirtualCacheOn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedVirtualCacheOff)->Unit(benchmark::kMillisecond);

}  // namespace
