// The processor's state block from arbitrary bytes, then arbitrary code. The first byte
// chooses: odd runs the rest as code from reset; even loads bytes 1-403 as a state block
// (a refused block must leave the processor as it was) and runs what follows as code;
// bit 5 gives the processor page tables of the memory (fetches and block moves then read
// and write it directly, as a console's machine has them); bits 6-7 how long it runs: 2,
// 4 or 8 spans of 500 cycles, or with 3 the whole 20 (each span under the sanitizers,
// and the coverage a span of arbitrary code reaches, costs as much as many block loads,
// so the fuzzer chooses which inputs pay for the long run). Whatever runs, the block the
// processor then saves must load again.
#include "cpu/tlcs900/tlcs900.h"
#include "emukit/testing/FuzzSeeds.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// 64 KiB mirrored over the address space: every vector and jump lands in the input.
struct Memory {
    std::array<uint8_t, 0x10000> bytes{};
    // The same 64 KiB as the callbacks give it, page by page over the space.
    std::array<uint8_t*, 4096> pages{};
    Memory() {
        for (size_t p = 0; p < pages.size(); ++p) pages[p] = bytes.data() + (p & 15) * 4096;
    }
};
uint8_t readMem(void* c, uint32_t a) { return static_cast<Memory*>(c)->bytes[a & 0xFFFF]; }
void writeMem(void* c, uint32_t a, uint8_t v) { static_cast<Memory*>(c)->bytes[a & 0xFFFF] = v; }
void trap(void*, uint8_t) {}
void port(void*, int32_t, uint8_t) {}

std::vector<uint8_t> save(vt_tlcs900* cpu) {
    std::vector<uint8_t> block(vt_tlcs900_state_size(cpu));
    vt_tlcs900_save(cpu, block.data());
    return block;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        Memory mem;
        vt_tlcs900* cpu = vt_tlcs900_create(&mem, readMem, writeMem);
        // A little program: timer 0 on, interrupts open, a loop with a block move.
        const std::vector<uint8_t> code = {0x08, 0x22, 0x02, 0x08, 0x24, 0x01, 0x08, 0x73, 0x04, 0x08, 0x20, 0x81,
                                           0x06, 0x00, 0x83, 0x11, 0x68, 0xFC};
        std::memcpy(&mem.bytes[0x100], code.data(), code.size());
        mem.bytes[0xFF00] = 0x00;
        mem.bytes[0xFF01] = 0x01;
        vt_tlcs900_reset(cpu);
        vt_tlcs900_run(cpu, 3000);
        std::vector<uint8_t> seed = {0};
        const auto block = save(cpu);
        seed.insert(seed.end(), block.begin(), block.end());
        seed.insert(seed.end(), code.begin(), code.end());
        std::vector<uint8_t> fromReset = {1};
        fromReset.insert(fromReset.end(), code.begin(), code.end());
        vt_tlcs900_destroy(cpu);
        std::vector<uint8_t> paged = seed;
        paged[0] |= 0x20;
        return std::vector<std::vector<uint8_t>>{seed, fromReset, paged};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static Memory mem;
    std::memset(mem.bytes.data(), 0, mem.bytes.size());
    vt_tlcs900* cpu = vt_tlcs900_create(&mem, readMem, writeMem);
    vt_tlcs900_set_trap(cpu, trap);
    vt_tlcs900_set_port_write(cpu, port);
    if (data[0] & 0x20) vt_tlcs900_set_pages(cpu, mem.pages.data(), mem.pages.data());
    const size_t blockSize = vt_tlcs900_state_size(cpu);
    size_t codeStart = 1;
    vt_tlcs900_reset(cpu);
    if (!(data[0] & 1)) {
        if (size < 1 + blockSize) {
            vt_tlcs900_destroy(cpu);
            return 0;
        }
        const auto before = save(cpu);
        if (!vt_tlcs900_load(cpu, data + 1, blockSize) && save(cpu) != before) std::abort();
        codeStart += blockSize;
    }
    // The code fills memory from 0x0000 repeatedly (the reset vector at 0xFF00 included).
    // One copy of the code, then doubling copies of it: byte by byte, the 64 KiB would
    // pass the coverage hooks once a byte.
    const size_t codeSize = size - codeStart;
    if (codeSize > 0) {
        uint8_t* m = mem.bytes.data();
        const size_t total = mem.bytes.size(), first = std::min(codeSize, total);
        std::memcpy(m, data + codeStart, first);
        for (size_t filled = first; filled < total;) {
            const size_t n = std::min(filled, total - filled);
            std::memcpy(m + filled, m, n);
            filled += n;
        }
    }
    if (data[0] & 1) vt_tlcs900_reset(cpu);
    static const int spans[] = {2, 4, 8, 20};
    for (int i = 0, n = spans[data[0] >> 6]; i < n; ++i) {
        vt_tlcs900_run(cpu, 500);
        vt_tlcs900_set_input(cpu, (data[0] >> 1) & 15, i & 1);
    }
    const auto block = save(cpu);
    if (!vt_tlcs900_load(cpu, block.data(), block.size())) std::abort();
    vt_tlcs900_destroy(cpu);
    return 0;
}
