#pragma once
// A cartridge of the 400/800/XL/XE: a ROM and a board that decides what shows in the
// windows 0x8000-0x9FFF (RD4) and 0xA000-0xBFFF (RD5) and how accesses to the control
// page 0xD500-0xD5FF switch banks or turn the windows off.

#include <cstdint>
#include <optional>
#include <vector>

#include "emukit/StateSerializer.hpp"

namespace vantile::atari800 {

class AtariCartridge {
public:
    enum class Board : uint8_t { std8, std16, right8, oss034m, oss043m, oss091m, williams, express, diamond, xegs };

    // A raw 8 or 16 KB image or a CART file of a known type; none otherwise.
    static std::optional<AtariCartridge> make(const std::vector<uint8_t>& file);

    std::optional<uint8_t> read(int address) const;
    // The 256 bytes of the page at `address` when the window shows it straight from
    // the ROM, else null (a window that is off, or a mix of banks).
    const uint8_t* page(int address) const;
    // An access to 0xD500 + address; data is the written value, none for a read.
    void control(int address, std::optional<uint8_t> data);
    void reset();
    void save(StateWriter& w) const;
    void load(StateReader& r);

    Board board = Board::std8;
    std::vector<uint8_t> rom;
    int bank = 0;
    bool rd4 = false, rd5 = true;
    int bankMask = 0;
    int ossBank = 0;

private:
    uint8_t window(int a) const;
    uint8_t at(size_t offset) const { return rom[offset % rom.size()]; }
};

}  // namespace vantile::atari800
