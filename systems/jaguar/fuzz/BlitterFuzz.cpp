// One blit with fuzzed registers over fuzzed DRAM, with the blitter's own window and a
// Tom stand-in attached so blits may write registers: nothing may crash, read or write
// outside the bus's memories or recurse. The count is kept small so each input is quick.
//   bytes 0-155: the register file as longs (big-endian); the rest fills DRAM from 0
#include "systems/jaguar/Blitter.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace vantile::jaguar;

namespace {
struct NoChip final : ChipPort {
    uint8_t readByte(uint32_t) override { return 0xFF; }
    void writeByte(uint32_t, uint8_t) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 0x9C) return 0;
    NoChip tom;
    JaguarBus bus;
    Blitter blitter;
    blitter.bus = &bus;
    bus.tom = &tom;
    bus.blitter = &blitter;
    bool gpu = data[0] & 1;
    blitter.inGPUSlice = &gpu;
    for (size_t i = 0x9C; i < size && i - 0x9C < JaguarBus::dramSize; ++i) bus.writeByte(uint32_t(i - 0x9C), data[i]);
    for (uint32_t o = 0; o < 0x9C; o += 4) {
        uint32_t v = uint32_t(data[o]) << 24 | uint32_t(data[o + 1]) << 16 | uint32_t(data[o + 2]) << 8 | data[o + 3];
        if (o == Blitter::B_CMD) continue;
        if (o == Blitter::B_COUNT) v &= 0x003F003F;  // at most 63 × 63 (0 lines stays 65,536 × 63: kept small below)
        if (o == Blitter::B_COUNT && (v >> 16) == 0) v |= 0x10000;
        blitter.writeLong(o, v);
    }
    const uint32_t cmd = uint32_t(data[0x38]) << 24 | uint32_t(data[0x39]) << 16 | uint32_t(data[0x3A]) << 8 | data[0x3B];
    blitter.writeLong(Blitter::B_CMD, cmd);
    (void)blitter.readLong(Blitter::B_CMD);
    return 0;
}
