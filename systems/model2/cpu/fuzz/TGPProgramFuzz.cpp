// Random TGP programs and FIFO data, run for a bounded number of cycles against the
// stand-in holder: every run ends in results, never a crash.
//   byte 0  bit 0: I/O reads take the input FIFO too; bits 1-2: the slices run, 1-4 of
//           2000 cycles each (a slice under the sanitizers costs about half a
//           millisecond, so the fuzzer chooses which inputs pay for the longer runs)
//   rest    program words from word 0 (little-endian); the last 64 also fill the FIFO
#include "systems/model2/cpu/tests/TGPTestKit.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace tgp_test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TGPBoard b;
    if (size < 2) return 0;
    b.io_pops_fifo = data[0] & 1;
    size_t words = (size - 1) / 4;
    if (words > 4096) words = 4096;
    for (size_t k = 0; k < words; ++k) std::memcpy(&b.program[k], data + 1 + 4 * k, 4);
    for (size_t k = 0; k < 64 && k < words; ++k) b.in.push_back(b.program[words - 1 - k]);
    for (uint32_t k = 0; k < 256; ++k) b.ram_a[k] = k * 0x01010101u;
    const int slices = 1 + ((data[0] >> 1) & 3);
    for (int slice = 0; slice < slices; ++slice) {
        m2_tgp_gpio0(b.tgp, slice & 1);
        m2_tgp_run(b.tgp, 2000);
        if (b.out.size() > 4096) b.out.clear();
        if (b.in.empty()) b.in.push_back(uint32_t(slice) * 0x3F800000u);
    }
    return 0;
}
