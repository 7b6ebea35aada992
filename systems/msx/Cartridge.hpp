#pragma once
// The game cartridge in primary slot 1 of both MSX machines: the ROM behind one of eight
// bank schemes, with battery SRAM on the ASCII SRAM boards and the SCC on Konami's SCC
// boards. Which scheme an image uses is looked up or guessed from its code.

#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/msx/SCC.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantile::msx {

enum class CartridgeMapper : uint8_t {
    plain = 0,
    konami = 1,
    konamiSCC = 2,
    ascii8 = 3,
    ascii16 = 4,
    ascii8SRAM = 5,
    ascii16SRAM = 6,
    superLodeRunner = 7,
    generic16 = 8,  // 16 KB banks, each page's register anywhere in that page
};

class Cartridge {
public:
    // Without a mapper the scheme is guessed from the image.
    Cartridge(const std::vector<uint8_t>& rom, BlipBuffer& audio, std::optional<CartridgeMapper> mapper, int sramSize);

    void reset();
    // A CPU write to slot 1; `time` is the frame clock for the SCC.
    void write(int address, uint8_t value, int64_t time);
    // A CPU read of slot 1.
    uint8_t read(int address, int64_t time);
    // The MSX2 machine's write to address 0x0000 on a Super Lode Runner cartridge.
    void writeSuperLodeRunner(uint8_t value);
    // Battery data of exactly the SRAM's size; other sizes are ignored.
    void restoreSRAM(const std::vector<uint8_t>& data);

    static CartridgeMapper guessMapper(const std::vector<uint8_t>& bytes);
    // Images whose scheme the code scan gets wrong, by CRC-32.
    static const std::unordered_map<uint32_t, CartridgeMapper>& known();
    // The fixed 64 KB memory image of a plain cartridge.
    static void layOut(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& image);

    void save(StateWriter& w) const;
    // Marks the reader failed on a state that does not fit this cartridge.
    void load(StateReader& r);

    CartridgeMapper mapper;
    std::vector<uint8_t> rom;
    int64_t bankMask;
    std::optional<std::vector<uint8_t>> plain;
    std::array<int64_t, 4> banks{};
    std::unique_ptr<SCC> scc;
    std::vector<uint8_t> sram;
    std::array<int64_t, 4> sramPage{-1, -1, -1, -1};
    int64_t sramSelect = 0;
    bool sramWritten = false;

private:
    bool sccVisible() const { return scc && (banks[2] & 0x3F) == 0x3F; }
    int64_t sramPages() const { return std::max<int64_t>(1, static_cast<int64_t>(sram.size()) / 8192); }
};

// Known MSX2 cartridges by CRC-32: bank scheme and SRAM size.
namespace CartridgeDatabase {
const std::unordered_map<uint32_t, std::pair<CartridgeMapper, int>>& msx2();
}

}  // namespace vantile::msx
