// TLCS-900/H speed, one core: emulated clocks per second on a mixed program and on a
// tight loop, memory through callbacks over 4 KiB page tables as the Neo Geo Pocket
// machine reaches it. xRealTime is the multiple of the console's 6.144 MHz.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include "cpu/tlcs900/tlcs900.h"

#include <array>
#include <vector>

namespace {

using vantile::bench::cpuModel;

const bool contextAdded = [] {
    benchmark::AddCustomContext("cpu_model", cpuModel());
    return true;
}();

// RAM at 0x004000-0x006FFF, program ROM at 0x200000-0x3FFFFF, the vectors at 0xFF0000.
struct PagedMemory {
    std::array<uint8_t*, 4096> readPages{};
    std::array<uint8_t*, 4096> writePages{};
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x3000);
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x200000);
    std::vector<uint8_t> top = std::vector<uint8_t>(0x10000);

    PagedMemory() {
        for (uint32_t p = 0; p < 3; ++p) readPages[4 + p] = writePages[4 + p] = &ram[p * 0x1000];
        for (uint32_t p = 0; p < 0x200; ++p) readPages[0x200 + p] = &rom[p * 0x1000];
        for (uint32_t p = 0; p < 0x10; ++p) readPages[0xFF0 + p] = &top[p * 0x1000];
    }
    static uint8_t read(void* c, uint32_t a) {
        uint8_t* page = static_cast<PagedMemory*>(c)->readPages[a >> 12];
        return page ? page[a & 0xFFF] : 0xFF;
    }
    static void write(void* c, uint32_t a, uint8_t v) {
        uint8_t* page = static_cast<PagedMemory*>(c)->writePages[a >> 12];
        if (page) page[a & 0xFFF] = v;
    }
    void put(uint32_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) rom[(at++) - 0x200000] = b;
    }
};

void run(benchmark::State& state, const std::initializer_list<uint8_t>& program) {
    PagedMemory mem;
    mem.put(0x200000, program);
    // Reset vector 0x200000; a subroutine at 0x201000: LD (XIX+),A / RET.
    mem.top[0xFF00] = 0x00;
    mem.top[0xFF01] = 0x00;
    mem.top[0xFF02] = 0x20;
    mem.put(0x201000, {0xF5, 0xF0, 0x41, 0x0E});
    vt_tlcs900* cpu = vt_tlcs900_create(&mem, PagedMemory::read, PagedMemory::write);
    vt_tlcs900_reset(cpu);
    int64_t clocks = 0;
    for (auto _ : state) clocks += vt_tlcs900_run(cpu, 102485);  // one console frame
    state.counters["clocks"] = static_cast<double>(clocks);  // for callgrind: Ir per emulated clock
    state.counters["clocks/s"] = benchmark::Counter(static_cast<double>(clocks), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(clocks) / 6144000.0, benchmark::Counter::kIsRate);
    vt_tlcs900_destroy(cpu);
}

void BM_TLCS900Mixed(benchmark::State& state) {
    run(state, {
                   0x47, 0x00, 0x70, 0x00, 0x00,  // LD XSP,0x7000
                   0x44, 0x00, 0x40, 0x00, 0x00,  // loop: LD XIX,0x4000
                   0x35, 0x00, 0x40,              // LD IY,0x4000 (word form)
                   0x22, 0x40,                    // LD B,64
                   0x21, 0x01,                    // inner: LD A,1
                   0xCA, 0x81,                    // ADD A,B
                   0xC9, 0xC8, 0x05,              // ADD A,5
                   0xC9, 0xE8, 0x03,              // RLC 3,A
                   0x1D, 0x00, 0x10, 0x20,        // CALL 0x201000
                   0xC1, 0x00, 0x40, 0x23,        // LD C,(0x4000)
                   0xC8, 0x40,                    // MUL WA,W
                   0xD9, 0x3A, 0xFF, 0x00,        // MINC4 0xFF,BC
                   0xCA, 0x1C, 0xE5,              // DJNZ B,inner
                   0x33, 0x00, 0x40,              // LD HL,0x4000
                   0x32, 0x00, 0x50,              // LD DE,0x5000
                   0x31, 0x20, 0x00,              // LD BC,32
                   0x83, 0x11,                    // LDIR (XDE+),(XHL+)
                   0x1B, 0x05, 0x00, 0x20,        // JP loop
               });
}
BENCHMARK(BM_TLCS900Mixed)->Unit(benchmark::kMicrosecond);

void BM_TLCS900TightLoop(benchmark::State& state) {
    run(state, {
                   0x31, 0x00, 0x00,  // LD BC,0 (65536 rounds)
                   0xD9, 0x1C, 0xFD,  // DJNZ BC,$
                   0x68, 0xF8,        // JR T,start
               });
}
BENCHMARK(BM_TLCS900TightLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
