#pragma once
// The Commodore VIC-20 board: 5 KiB of RAM plus the fitted expansions, 4-bit colour RAM,
// BASIC, KERNAL and character ROMs, up to four 8 KiB cartridge blocks, the VIC, two
// 6522s, the keyboard, one joystick and the tape deck. It is the processor's bus: every
// access is one cycle on which the VIC, both adapters and the tape advance first.

#include "emukit/HotInline.hpp"
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "chips/mos6522/MOS6522.hpp"
#include "cpu/mos6502/CPU6502.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/commodore/common/CBMDiagnostics.hpp"
#include "systems/commodore/common/CBMKeyboard.hpp"
#include "systems/commodore/common/Datassette.hpp"
#include "systems/commodore/vic20/MOS656x.hpp"

namespace vantile::vic20 {

// RAM fitted beside the built-in 5 KiB: 3 KiB at $0400 and 8 KiB blocks 1, 2, 3 and 5.
struct Expansion {
    bool ram3K = false, blk1 = false, blk2 = false, blk3 = false, blk5 = false;
    bool operator==(const Expansion&) const = default;
};

class VIC20 final {
public:
    using CPU = mos6502::BasicCPU6502<VIC20>;
    // Every access inlines the chips' clocks, so each opcode is a function of its own.
    static constexpr bool cpuOpcodeFunctions = true;
    using Block = std::array<uint8_t, 8192>;

    VIC20(MOS656x::Model model, const std::vector<uint8_t>& basic, const std::vector<uint8_t>& kernal,
          const std::vector<uint8_t>& characters, Expansion expansion, std::unique_ptr<cbm::Datassette> tape);
    VIC20(const VIC20&) = delete;
    VIC20& operator=(const VIC20&) = delete;

    void powerOn();
    // The VIC, both adapters and the processor reset; memory stays as it is.
    void resetChips();
    void runFrame();

    // The processor's bus. These and the plain memory paths are inlined at each of the
    // processor's accesses; I/O and open bus go through calls.
    VANTILE_HOT uint8_t read(uint16_t address) {
        busCycle();
        return peek(address);
    }
    VANTILE_HOT void write(uint16_t address, uint8_t value) {
        busCycle();
        poke(address, value);
    }
    VANTILE_HOT uint8_t peek(uint16_t address) {
        if (const uint8_t* page = readPages[address >> 8]) return page[address & 0xFF];
        // The VIC's registers, which programs poll for the beam.
        if ((address & 0xFF00) == 0x9000) return vic.read(address);
        return peekOther(address);
    }
    VANTILE_HOT void poke(uint16_t address, uint8_t value) {
        if (uint8_t* page = writePages[address >> 8]) {
            page[address & 0xFF] = value;
            return;
        }
        pokeOther(address, value);
    }
    // Copies a program into RAM; only bytes below $8000 or within $A000-$BFFF land.
    void load(const std::vector<uint8_t>& bytes, uint32_t address);
    // Places a cartridge part's bytes into blocks 1, 2, 3 and 5 from its address on.
    void placeCartridge(uint32_t address, const std::vector<uint8_t>& bytes);
    uint8_t vicRead(uint16_t address) const;

    void save(StateWriter& w) const;
    // Fails the reader on a bad field and then keeps the previous state.
    void load(StateReader& r);

    MOS656x vic;
    chips::MOS6522 via1, via2;
    cbm::CBMKeyboard keyboard{cbm::CBMKeyboard::Layout::vic20c64};
    std::unique_ptr<cbm::Datassette> tape;
    Expansion expansion;
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0);
    std::array<uint8_t, 1024> colourRAM{};
    std::array<uint8_t, 8192> basic{}, kernal{};
    std::array<uint8_t, 4096> characters{};
    std::array<std::unique_ptr<Block>, 8> cartridge;
    uint8_t padJoystick = 0;
    uint64_t cycles = 0;
    int64_t frames = 0;
    CPU cpu;
    // CBM_TRACE, read once.
    const cbm::Diagnostics diagnostics = cbm::Diagnostics::traceFromEnvironment();

private:
    int64_t traced = 0;
    void traceInstruction();  // in VIC20Diagnostics.cpp
    VANTILE_HOT void busCycle() {
        vic.tick();
        via1.tick();
        via2.tick();
        if (tape) tape->clock();
        ++cycles;
    }
    void loadParts(StateReader& r);
    // The pages plain memory answers (RAM, ROM, cartridges), rebuilt when a cartridge is
    // placed; the rest (I/O, open bus, ignored writes) go the long way.
    void mapPages();
    [[gnu::noinline]] uint8_t peekOther(uint16_t address);
    [[gnu::noinline]] void pokeOther(uint16_t address, uint8_t value);
    std::array<const uint8_t*, 256> readPages{};
    std::array<uint8_t*, 256> writePages{};
    uint8_t joystick() const { return static_cast<uint8_t>(keyboard.joystick | padJoystick); }
    uint8_t keyboardRows(uint8_t columns) const;
    uint8_t keyboardColumns(uint8_t rows) const;
    // Blocks 1-3 and 5: a cartridge block, else the block's RAM when fitted.
    bool blockRAM(int block) const;
};

}  // namespace vantile::vic20

// The interpreter is compiled once, in VIC20.cpp (tests that step the processor link it).
namespace vantile::mos6502 {
extern template class BasicCPU6502<vic20::VIC20>;
}
