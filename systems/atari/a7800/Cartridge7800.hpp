#pragma once
// 7800 cartridges: the image (header removed), its wiring at 0x4000-0xFFFF, bank
// switching, cartridge RAM, the POKEY and the controllers. A valid .a78 header declares
// the wiring; images without one are wired from known checksums and the size.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "emukit/StateSerializer.hpp"

namespace vantile::atari7800 {

class Cartridge7800 {
public:
    enum class Board { plain, superGame, superGameRAM, superGame9, absolute, activision, mirrorRAM, plainRAM };
    // The header's controller bytes that change what the ports read (others read as the
    // console's own two-button joystick).
    static constexpr uint8_t kNoController = 0, kProLineJoystick = 1, k2600Joystick = 5;

    explicit Cartridge7800(const std::vector<uint8_t>& data);
    uint8_t read(int address) const { return board == Board::plain ? romAt(address - baseROM) : readBanked(address); }
    void write(int address, uint8_t value);
    std::optional<uint8_t> ramByte(int offset) const;
    void reset();
    void save(StateWriter& w) const;
    void load(StateReader& r);

    Board board = Board::plain;
    bool hasPokey = false;
    int pokeyBase = 0x4000;  // where the POKEY answers: 0x4000 (through 0x7FFF), 0x0450 or 0x0440 (16 registers)
    std::array<uint8_t, 2> controllers{kProLineJoystick, kProLineJoystick};
    bool declared = false;  // wired as the image's header declares
    std::vector<uint8_t> rom;
    std::array<uint8_t, 16384> ram{};
    int64_t bank = 0, bankMask = 0, baseROM = 0;

private:
    // Takes the controllers and the wiring a valid header declares; false when it declares
    // no wiring (or there is no valid header).
    bool takeHeader(const std::vector<uint8_t>& data);
    uint8_t readBanked(int address) const;
    uint8_t romAt(int64_t offset) const {
        return offset >= 0 && offset < static_cast<int64_t>(rom.size()) ? rom[static_cast<size_t>(offset)] : 0xFF;
    }
    uint8_t bankAt(int64_t n, int address) const { return romAt(n * 0x4000 + (address & 0x3FFF)); }
};

const char* boardName(Cartridge7800::Board board);

}  // namespace vantile::atari7800
