// Random TGPx4 programs and FIFO data, run for a bounded number of cycles against the
// stand-in holder: every run ends in results or a stored fatal message, never a crash.
//   byte 0  bits 0-1: the slices run, 1-4 of 2000 cycles each (a slice under the
//           sanitizers costs about half a millisecond, so the fuzzer chooses which
//           inputs pay for the longer runs)
//   rest    program words from word 0 (8 bytes each, little-endian); the last 16 also
//           fill the FIFO
#include "systems/model2/cpu/tests/TGPTestKit.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace tgp_test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    TGPx4Board b;
    const int slices = 1 + (data[0] & 3);
    ++data, --size;
    size_t words = size / 8;
    if (words > 4096) words = 4096;
    for (size_t k = 0; k < words; ++k) std::memcpy(&b.program[k], data + 8 * k, 8);
    for (size_t k = 0; k < 16 && k < words; ++k) b.in.push_back(uint32_t(b.program[words - 1 - k] >> 7));
    for (int slice = 0; slice < slices; ++slice) {
        m2_tgpx4_run(b.x, 2000);
        if (m2_tgpx4_error(b.x)) {
            // A refusal: the device is stopped; reset it and carry on from word 0.
            if (m2_tgpx4_run(b.x, 10) != 0) __builtin_trap();
            m2_tgpx4_reset(b.x);
        }
        while (!b.out.empty()) b.take();
        if (b.popped.size() > 4096) b.popped.clear();
        if (b.in.empty()) b.in.push_back(uint32_t(slice) * 0x3F800000u);
    }
    return 0;
}
