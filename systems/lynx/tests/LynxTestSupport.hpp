#pragma once
// Shared pieces of the Lynx tests: the stand-in boot ROM (512 bytes of our own whose CRC-32
// is made to match the real one's), a context serving it, and the test programs built at
// build time with cc65.

#include "emukit/CoreTypes.hpp"
#include "emukit/testing/ForceCRC.hpp"
#include "systems/lynx/LynxCore.hpp"
#include "systems/lynx/LynxSystem.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace vantile::lynx::testing {

// Reset enters a loop at 0xFE00; interrupts return at once from 0xFE02.
inline std::vector<uint8_t> standInBootROM() {
    std::vector<uint8_t> rom(512, 0);
    rom[0] = 0x80, rom[1] = 0xFE;  // BRA *
    rom[2] = 0x40;                  // RTI
    rom[0x1FA] = 0x02, rom[0x1FB] = 0xFE;  // NMI
    rom[0x1FC] = 0x00, rom[0x1FD] = 0xFE;  // reset
    rom[0x1FE] = 0x02, rom[0x1FF] = 0xFE;  // IRQ
    vantile::testing::forceCRC(rom, 0x100, LynxBootROM::expectedCRC);
    return rom;
}

inline CoreContext contextWith(std::map<std::string, std::vector<uint8_t>> files) {
    CoreContext c;
    c.system = BuiltInSystem::lynx;
    c.loadBIOS = [files](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& n : names)
            if (auto it = files.find(n); it != files.end()) return it->second;
        return std::nullopt;
    };
    return c;
}

inline CoreContext bootContext() { return contextWith({{"lynxboot.img", standInBootROM()}}); }

inline std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#ifdef VANTILE_LYNX_PROGRAMS
// A test program assembled from tests/programs/<name>.s.
inline std::vector<uint8_t> program(const std::string& name) {
    return readFile(std::filesystem::path(VANTILE_LYNX_PROGRAMS) / (name + ".o"));
}
#endif

inline std::unique_ptr<LynxCore> coreFor(const std::vector<uint8_t>& rom, const std::string& name = "test.o") {
    return std::make_unique<LynxCore>(rom, name, standInBootROM());
}

}  // namespace vantile::lynx::testing
