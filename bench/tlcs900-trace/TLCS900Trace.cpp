// Step record of the TLCS-900/H for comparing two builds: one line per frame with the
// cycles run, the CRC of the processor's state block and the CRC of memory. A faster
// core must print the same lines as the one it replaces.
// Usage: tlcs900_trace mixed|tight|mixed-console FRAMES
//                                             the bench's programs, frames of 102,485 clocks
//        tlcs900_trace random FRAMES SEED     random code from reset with the peripherals
//                                             it reaches, frames of 4,000 clocks
// With TLCS900_TRACE_QUIET set it only runs the frames, for counting instructions under
// callgrind (bench/tlcs900-callgrind.sh). TLCS900_TRACE_DUMP=N prints the state block of
// random frame N on stderr, a byte a line, to find the field two builds disagree on.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/TLCS900BenchPrograms.hpp"
#include "cpu/tlcs900/tlcs900.h"
#include "emukit/Checksums.hpp"

namespace {

using vantile::bench::tlcs900::PagedMemory;

uint32_t stateCrc(vt_tlcs900* cpu) {
    std::vector<uint8_t> block(vt_tlcs900_state_size(cpu));
    vt_tlcs900_save(cpu, block.data());
    return vantile::Checksums::crc32(block);
}

int runBench(const std::string& name, int frames, bool quiet) {
    PagedMemory mem;
    mem.load(name == "tight" ? vantile::bench::tlcs900::tightLoopProgram : vantile::bench::tlcs900::mixedProgram);
    if (name == "mixed-console") mem.startPeripherals();
    vt_tlcs900* cpu = vt_tlcs900_create(&mem, PagedMemory::read, PagedMemory::write);
    vt_tlcs900_reset(cpu);
    int64_t clocks = 0;
    for (int f = 0; f < frames; ++f) {
        clocks += vt_tlcs900_run(cpu, vantile::bench::tlcs900::frameClocks);
        if (!quiet)
            std::printf("%d %lld %08x %08x\n", f, static_cast<long long>(clocks), stateCrc(cpu),
                        vantile::Checksums::crc32(mem.ram));
    }
    if (quiet) std::printf("%lld clocks\n", static_cast<long long>(clocks));
    vt_tlcs900_destroy(cpu);
    return 0;
}

// 64 KiB of random bytes seen at every 64 KiB of the space; writes land anywhere in it,
// so the code rewrites itself, its vectors and (through the on-chip window) the timers,
// the converter, the interrupt controller and the micro-DMA channels.
struct RandomMemory {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000);
    uint32_t reads = 0, writes = 0, traps = 0, ports = 0;
    static uint8_t read(void* c, uint32_t a) {
        auto* m = static_cast<RandomMemory*>(c);
        m->reads = m->reads * 31 + a;  // the order of reads is part of the record
        return m->bytes[a & 0xFFFF];
    }
    static void write(void* c, uint32_t a, uint8_t v) {
        auto* m = static_cast<RandomMemory*>(c);
        m->writes = m->writes * 31 + a * 257 + v;
        m->bytes[a & 0xFFFF] = v;
    }
    static void trap(void* c, uint8_t code) {
        auto* m = static_cast<RandomMemory*>(c);
        m->traps = m->traps * 31 + code + 1;
    }
    static void port(void* c, int32_t, uint8_t v) {
        auto* m = static_cast<RandomMemory*>(c);
        m->ports = m->ports * 31 + v + 1;
    }
};

int runRandom(int frames, uint32_t seed, bool quiet) {
    RandomMemory mem;
    uint32_t x = seed * 2654435761u + 1;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (auto& b : mem.bytes) b = static_cast<uint8_t>(next());
    vt_tlcs900* cpu = vt_tlcs900_create(&mem, RandomMemory::read, RandomMemory::write);
    vt_tlcs900_set_trap(cpu, RandomMemory::trap);
    vt_tlcs900_set_port_write(cpu, RandomMemory::port);
    vt_tlcs900_reset(cpu);
    int64_t clocks = 0;
    for (int f = 0; f < frames; ++f) {
        // Now and then an input edge, and an NMI to leave HALT and runaway code.
        const uint32_t r = next();
        const int lines[5] = {0, 2, 7, 8, 15};
        vt_tlcs900_set_input(cpu, lines[r % 5], static_cast<int32_t>((r >> 8) & 1));
        if ((r >> 9) % 8 == 0) vt_tlcs900_set_input(cpu, 0, 0);
        // Random code halts or loops soon: a reset or a jump elsewhere keeps it going.
        if (vt_tlcs900_halted(cpu)) vt_tlcs900_reset(cpu);
        else if ((r >> 12) % 4 == 0) vt_tlcs900_set_reg(cpu, VT_TLCS900_PC, next() & 0xFFFFFF);
        clocks += vt_tlcs900_run(cpu, 4000);
        if (const char* d = std::getenv("TLCS900_TRACE_DUMP"); d && std::atoi(d) == f) {
            std::vector<uint8_t> block(vt_tlcs900_state_size(cpu));
            vt_tlcs900_save(cpu, block.data());
            for (size_t i = 0; i < block.size(); ++i) std::fprintf(stderr, "%zu %02x\n", i, block[i]);
        }
        if (!quiet)
            std::printf("%d %lld %08x %08x %08x %08x %08x %08x\n", f, static_cast<long long>(clocks), stateCrc(cpu),
                        vantile::Checksums::crc32(mem.bytes), mem.reads, mem.writes, mem.traps, mem.ports);
    }
    if (quiet) std::printf("%lld clocks\n", static_cast<long long>(clocks));
    vt_tlcs900_destroy(cpu);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tlcs900_trace mixed|tight|mixed-console FRAMES | random FRAMES SEED\n");
        return 2;
    }
    const std::string name = argv[1];
    const int frames = std::atoi(argv[2]);
    const bool quiet = std::getenv("TLCS900_TRACE_QUIET") != nullptr;
    if (name == "mixed" || name == "tight" || name == "mixed-console") return runBench(name, frames, quiet);
    if (name == "random" && argc >= 4) return runRandom(frames, static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)), quiet);
    std::fprintf(stderr, "unknown run %s\n", name.c_str());
    return 2;
}
