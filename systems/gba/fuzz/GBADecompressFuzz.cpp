// The decompressing BIOS calls on random memory: LZ77, Huffman, run-length, bit
// unpacking and difference unfiltering, into work RAM and video RAM. Sizes are kept
// below 1 KiB: every output byte costs work under the sanitizers, and larger outputs only
// repeat the same paths.

#include "systems/gba/GBACore.hpp"

#include <algorithm>

using namespace vantile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static gba::GBACore* core = new gba::GBACore(std::vector<uint8_t>(0x400, 0), "fuzz.gba");
    if (size < 2) return 0;
    gba::GBAMachine& m = core->machine();
    std::fill(m.bus.ewram.begin(), m.bus.ewram.begin() + 0x10000, 0);
    std::copy_n(data + 1, std::min<size_t>(size - 1, 0x10000), m.bus.ewram.begin());
    m.bus.ewram[3] = 0;  // header size below 1 KiB
    m.bus.ewram[2] &= 0x03;
    static const uint32_t calls[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x18};
    uint32_t call = calls[data[0] & 7];
    m.cpu.r[0] = 0x02000000;
    m.cpu.r[1] = (data[0] & 8) ? 0x06000000 : 0x02020000;
    m.cpu.r[2] = 0x02000010;
    m.handleSWI(call);
    return 0;
}
