#pragma once
// iNES / NES 2.0 header parsing and the cartridge's memories.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "systems/nes/NESRegion.hpp"

namespace vantile::nes {

enum class Mirroring { horizontal = 0, vertical = 1, singleLow = 2, singleHigh = 3, fourScreen = 4 };

struct NESHeader {
    int mapper = 0;
    int submapper = 0;
    bool isNES2 = false;
    int64_t prgROMSize = 0;
    int64_t chrROMSize = 0;
    int64_t prgRAMSize = 0;
    int64_t prgNVRAMSize = 0;
    int64_t chrRAMSize = 0;
    int64_t chrNVRAMSize = 0;
    Mirroring mirroring = Mirroring::horizontal;
    bool hasBattery = false;
    bool hasTrainer = false;
    std::optional<NESRegion> region;
    int consoleType = 0;

    // Throws EmulatorError for anything that is not a usable iNES / NES 2.0 header.
    // Refusals name the file as `name`.
    static NESHeader parse(std::span<const uint8_t> data, const std::string& name = "The file");
};

// The region a dump's file name claims, e.g. "Game (Europe).nes" is PAL.
std::optional<NESRegion> regionFromName(const std::string& name);

class Cartridge {
public:
    Cartridge(const NESHeader& header, std::span<const uint8_t> data, std::string name,
              int64_t prgRAMSize, int64_t batterySize, int64_t chrRAMSize);

    NESHeader header;
    std::string name;
    std::vector<uint8_t> prg;
    int64_t prgSize = 0;  // program ROM bytes actually present in the file
    std::vector<uint8_t> chr;
    int64_t chrSize = 0;
    std::vector<uint8_t> chrRAM;
    int64_t chrRAMSize = 0;
    std::vector<uint8_t> prgRAM;
    int64_t prgRAMSize = 0;
    int64_t batterySize = 0;  // leading bytes of prgRAM kept by the battery
    std::vector<uint8_t> fourScreenRAM;
    uint32_t crc = 0;
    int64_t prgAlloc = 0, chrAlloc = 0, chrRAMAlloc = 0, prgRAMAlloc = 0;
};

bool isMMC6(const NESHeader& header, std::span<const uint8_t> rom);

// Sizes the cartridge memories the way the header (or, for old headers, the board) needs.
Cartridge makeCartridge(const NESHeader& header, std::span<const uint8_t> rom, const std::string& name);

}  // namespace vantile::nes
