#pragma once
// 7800 cartridges: the image (header removed), its wiring at 0x4000-0xFFFF chosen
// from known images and the size, bank switching, cartridge RAM and the POKEY flag.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "emukit/StateSerializer.hpp"

namespace vantile::atari7800 {

class Cartridge7800 {
public:
    enum class Board { plain, superGame, superGameRAM, superGame9, absolute, activision, mirrorRAM };

    explicit Cartridge7800(const std::vector<uint8_t>& data);
    uint8_t read(int address) const { return board == Board::plain ? romAt(address - baseROM) : readBanked(address); }
    void write(int address, uint8_t value);
    std::optional<uint8_t> ramByte(int offset) const;
    void reset();
    void save(StateWriter& w) const;
    void load(StateReader& r);

    Board board = Board::plain;
    bool hasPokey = false;
    std::vector<uint8_t> rom;
    std::array<uint8_t, 16384> ram{};
    int64_t bank = 0, bankMask = 0, baseROM = 0;

private:
    uint8_t readBanked(int address) const;
    uint8_t romAt(int64_t offset) const {
        return offset >= 0 && offset < static_cast<int64_t>(rom.size()) ? rom[static_cast<size_t>(offset)] : 0xFF;
    }
    uint8_t bankAt(int64_t n, int address) const { return romAt(n * 0x4000 + (address & 0x3FFF)); }
};

const char* boardName(Cartridge7800::Board board);

}  // namespace vantile::atari7800
