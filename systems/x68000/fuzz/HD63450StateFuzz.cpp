// Saved blocks of the DMA controller. A block that loads must run: a second of timed
// units over a 64 K memory, then a device request on every channel.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/x68000/HD63450.hpp"

#include <vector>

using namespace vantile;
using namespace vantile::x68k;

namespace {
// The callbacks hold a reference to `mem`, which must outlive their use. Masking with 0xFFFF wraps
// every address into the 64 K buffer, so a 16-bit read at 0xFFFF takes its low byte from address
// 0.
void wire(HD63450& dma, std::vector<uint8_t>& mem) {
    dma.read8 = [&mem](uint32_t a) { return mem[a & 0xFFFF]; };
    dma.write8 = [&mem](uint32_t a, uint8_t v) { mem[a & 0xFFFF] = v; };
    dma.read16 = [&mem](uint32_t a) { return static_cast<uint16_t>(mem[a & 0xFFFF] << 8 | mem[(a + 1) & 0xFFFF]); };
    dma.write16 = [&mem](uint32_t a, uint16_t v) { mem[a & 0xFFFF] = static_cast<uint8_t>(v >> 8); };
    dma.deviceRead = [](int) -> std::optional<uint8_t> { return std::nullopt; };
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<uint8_t> mem(0x10000);
        HD63450 dma;
        wire(dma, mem);
        dma.write(96 + 2, 0x8000, 0xFFFF), dma.write(96 + 5, 1000, 0xFFFF), dma.write(96 + 3, 0x0488, 0xFFFF);
        dma.write(0 + 2, 0x8082, 0xFFFF), dma.write(0 + 5, 512, 0xFFFF), dma.write(0 + 3, 0x04C8, 0xFFFF);
        // Saving after some clocks have run, rather than straight after setup, gives the fuzzer a
        // block to mutate that is not just freshly written registers.
        dma.advance(7000);
        StateWriter w(0);
        dma.saveState(w);
        return std::vector<std::vector<uint8_t>>{w.data};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::vector<uint8_t> mem(0x10000);
    HD63450 dma;
    StateReader r(data, size);
    dma.loadState(r);
    if (r.failed()) return 0;
    wire(dma, mem);
    int64_t left = 10'000'000;
    // Bounded both ways: by clocks, and by 5000 steps for blocks whose events lie close together.
    // As `left` is positive here, a step below 1 can only come from clocksToNextEvent, and would
    // mean time no longer moves forward.
    for (int i = 0; i < 5000 && left > 0; ++i) {
        const int64_t step = std::min(left, dma.clocksToNextEvent());
        if (step < 1) __builtin_trap();
        dma.advance(step);
        left -= step;
    }
    for (int ch = 0; ch < 4; ++ch)
        if (dma.takesRequests(ch)) dma.transferUnit(ch);
    return 0;
}
