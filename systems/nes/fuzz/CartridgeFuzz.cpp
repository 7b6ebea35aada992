// Header parsing, cartridge sizing and board construction on arbitrary files, then a
// few register writes and a state load so the bank arithmetic and the page-table
// restore see hostile values too.
#include <cstddef>
#include <cstdint>

#include "emukit/EmulatorError.hpp"
#include "systems/nes/Mapper.hpp"

using namespace vantile;
using namespace vantile::nes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> rom(data, size);
    try {
        const NESHeader header = NESHeader::parse(rom);
        Cartridge cart = makeCartridge(header, rom, "fuzz.nes");
        CPUMap cpu;
        PPUMap ppu;
        auto board = makeMapper(cart, cpu, ppu);
        board->powerOn();
        // Use the tail of the input as register writes and then as a state.
        const size_t tail = size > 64 ? size - 64 : 0;
        for (size_t i = tail; i + 2 < size; i += 3) {
            const int address = 0x4020 + ((data[i] << 8 | data[i + 1]) % 0xBFE0);
            board->cpuWrite(address, data[i + 2]);
            board->ppuFetch((data[i] << 8 | data[i + 2]) & 0x3FFF, data[i + 1] & 7);
            board->cpuCycle();
        }
        StateReader reader(data + tail, size - tail);
        board->loadCartridge(reader);
        volatile uint8_t sink = 0;
        for (int page = 6; page < 16; ++page) sink = sink + cpu.pages[page][0xFFF];
        for (int bank = 0; bank < 8; ++bank) sink = sink + ppu.chr[bank][0x3FF];
        for (int nt = 0; nt < 4; ++nt) sink = sink + ppu.nt[nt][0x3FF];
    } catch (const EmulatorError&) {
    }
    return 0;
}
