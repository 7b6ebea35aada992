// Random TGP programs and FIFO data, run for a bounded number of cycles against the
// stand-in holder: every run ends in results, never a crash.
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
    for (int slice = 0; slice < 16; ++slice) {
        m2_tgp_gpio0(b.tgp, slice & 1);
        m2_tgp_run(b.tgp, 2000);
        if (b.out.size() > 4096) b.out.clear();
        if (b.in.empty()) b.in.push_back(uint32_t(slice) * 0x3F800000u);
    }
    return 0;
}
