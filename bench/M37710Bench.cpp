// M37710 speed: emulated CPU cycles per second of the sound and I/O processor on a
// mixed program (loads, stores, arithmetic, page 0x42 and 0x89 instructions, width
// switches, branches) through the page-table fast path, one core, one thread.
// The real part runs at 8.192 MHz.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include "systems/namco22/m37710/M37710.hpp"

#include <algorithm>
#include <initializer_list>
#include <vector>

using namespace vantile::namco22;

namespace {

using vantile::bench::cpuModel;

const bool contextAdded = vantile::bench::addCpuModelContext();

// RAM on every page but the special-function page, which goes to the core's registers.
class BenchBus final : public ns22_mcu_bus {
public:
    std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 24, 0);
    M37710CPU* cpu = nullptr;
    BenchBus() {
        for (uint32_t p = 1; p < 4096; ++p) read_page[p] = write_page[p] = &mem[p << 12];
    }
    uint8_t slow_r(uint32_t a) override { return a < 0x80 ? cpu->internal_r(a) : mem[a]; }
    void slow_w(uint32_t a, uint8_t v) override {
        if (a < 0x80)
            cpu->internal_w(a, v);
        else
            mem[a] = v;
    }
    uint16_t slow_r16(uint32_t a) override {
        return static_cast<uint16_t>(slow_r(a) | (slow_r((a + 1) & 0xFFFFFF) << 8));
    }
    void slow_w16(uint32_t a, uint16_t v) override {
        slow_w(a, static_cast<uint8_t>(v));
        slow_w((a + 1) & 0xFFFFFF, static_cast<uint8_t>(v >> 8));
    }
};

const std::initializer_list<uint8_t> kProgram = {
    0xA2, 0x00, 0x00,        // 8000 LDX #0
    0xA0, 0x00, 0x01,        // 8003 LDY #$0100
    0xBD, 0x00, 0x20,        // 8006 LDA $2000,X
    0x18,                    //      CLC
    0x69, 0x34, 0x12,        //      ADC #$1234
    0x9D, 0x00, 0x30,        //      STA $3000,X
    0x85, 0x90,              //      STA $90
    0xE6, 0x90,              //      INC $90
    0x42, 0xA5, 0x90,        //      LDB $90
    0x89, 0x09, 0x03, 0x00,  //      MPY #3
    0xE2, 0x20,              //      SEP #$20
    0xA5, 0x92,              //      LDA $92
    0x0A,                    //      ASL A
    0xC2, 0x20,              //      CLP #$20
    0xE8, 0xE8, 0x88,        //      INX, INX, DEY
    0xD0, 0xDF,              //      BNE $8006
    0x80, 0xD7,              //      BRA $8000
};

void BM_M37710MixedProgram(benchmark::State& state) {
    BenchBus bus;
    M37710CPU cpu(16384000, bus, false);
    bus.cpu = &cpu;
    std::copy(kProgram.begin(), kProgram.end(), bus.mem.begin() + 0x8000);
    bus.mem[0xFFFE] = 0x00;
    bus.mem[0xFFFF] = 0x80;
    cpu.deviceStart();
    cpu.save_extra();
    cpu.deviceReset();
    cpu.D = 0x0100;
    int64_t cycles = 0;
    for (auto _ : state) cycles += cpu.run(100000);
    benchmark::DoNotOptimize(cpu.A);
    state.counters["cycles_per_second"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] = benchmark::Counter(static_cast<double>(cycles) / 8192000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_M37710MixedProgram)->Unit(benchmark::kMicrosecond);

}  // namespace
