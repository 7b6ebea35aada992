// The V810 on random code and data: the input fills the start of the cartridge image
// (where the reset entry jumps), the exception and interrupt vectors and work RAM; the
// machine runs, drawing enabled, a bounded number of slices with interrupt levels offered
// now and then. One machine serves every input, put back first to the state it had when
// built (its own save), so an input runs as on a machine built for it.
#include "emukit/StateSerializer.hpp"
#include "systems/virtualboy/VirtualBoyMachine.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace vantile;
using namespace vantile::vb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static VirtualBoyMachine m(std::vector<uint8_t>(0x10000, 0));
    static const std::vector<uint8_t> built = [] {
        StateWriter w;
        m.save(w);
        return std::move(w.data);
    }();
    StateReader r(built);
    m.load(r);
    if (!r.ok()) __builtin_trap();

    std::vector<uint8_t>& rom = m.rom;
    std::memset(rom.data(), 0, rom.size());
    for (size_t i = 0; i < size && i < 8192; ++i) {
        rom[i] = data[i];
        rom[0xFE00 + (i & 0x1EF)] ^= data[i];  // vectors, not the reset entry
    }
    // Reset entry: JR -0xFFF0, to offset 0.
    rom[0xFFF0] = 0xFF;
    rom[0xFFF1] = 0xAB;
    rom[0xFFF2] = 0x10;
    rom[0xFFF3] = 0x00;
    for (size_t i = 0; i < size && i < 4096; ++i) m.wram[i] = data[size - 1 - i];
    // Worlds, objects and drawing registers from the input too, so drawing runs on them.
    m.vip.writeRegister(0x42, 0x0002);
    for (size_t i = 0; i + 1 < size && i < 4096; i += 2) {
        const uint16_t v = static_cast<uint16_t>(data[i] | data[i + 1] << 8);
        m.vip.vram[0x1EC00 + (i / 2) % 0x200] ^= v;
        m.vip.vram[0x1F000 + (i / 2) % 0x1000] ^= static_cast<uint16_t>(v * 0x9E37u);
        if (i < 64) m.vip.writeRegister(0x48 + static_cast<uint32_t>(i % 0x30), v);
    }
    // 160,000 cycles: past the display's first two events of a frame, and little enough
    // that running is not every input's whole cost.
    constexpr int64_t slice = 4000;
    for (int n = 0; n < 40; ++n) {
        if (n % 8 == 3) m.cpu.irqLevel = static_cast<int>(n & 15);
        const int64_t before = m.cpu.cycles;
        m.runUntil(before + slice);
        if (m.cpu.cycles < before + slice || m.cpu.cycles > before + slice + 20000) __builtin_trap();
    }
    return 0;
}
