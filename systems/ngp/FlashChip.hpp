#pragma once
// The command interface of a cartridge flash chip (Toshiba-style byte program, block erase,
// identification and block protect). The chip works on its part of the machine's flash
// image; it only tracks where it is in a command sequence.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace vantile::ngp {

struct FlashChip {
    enum class State : uint8_t {
        read = 0, prog1 = 1, prog2 = 2, command = 3, idRead = 4, autoProgram = 5, autoChipErase = 6,
        autoBlockErase = 7, blockProtect = 8
    };
    static constexpr uint32_t window = 0x200000;

    bool present = false;
    uint8_t deviceID = 0;
    State state = State::read;
    uint8_t command = 0;

    // Chip 0 sized by the cartridge; chip 1 only for cartridges past 2 MiB.
    static std::array<FlashChip, 2> chips(size_t romSize);

    uint32_t size() const { return deviceID == 0xAB ? 0x80000 : deviceID == 0x2C ? 0x100000 : 0x200000; }
    uint8_t read(uint32_t offset, const uint8_t* data) const;
    // True when the image changed.
    bool write(uint32_t offset, uint8_t value, uint8_t* data);
    std::pair<uint32_t, uint32_t> block(uint32_t offset) const;
    std::optional<std::pair<uint32_t, uint32_t>> blockNumber(int n) const;
};

}  // namespace vantile::ngp
