#pragma once
// The core on the stand-in ROM and the demo disc, both built by the test build.

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emukit/Checksums.hpp"
#include "emukit/testing/ForceCRC.hpp"
#include "emukit/tests/ZipBuilder.hpp"
#include "emukit/CoreTypes.hpp"
#include "systems/cdi/CDiCore.hpp"

namespace vantile::cdi::testing {

inline std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> standInROM() { return fileBytes(std::string(VANTILE_CDI_FIRMWARE) + "/cdi200.rom"); }

// A firmware lookup serving the named files.
inline BIOSLoader biosOf(std::vector<std::pair<std::string, std::vector<uint8_t>>> files) {
    return [files](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& n : names)
            for (const auto& [name, bytes] : files)
                if (name == n) return bytes;
        return std::nullopt;
    };
}

inline std::unique_ptr<CDiCore> demoCore(const std::string& disc = VANTILE_CDI_DEMO) {
    GameLocation::path = disc;
    CoreContext context;
    context.system = BuiltInSystem::cdi;
    context.loadBIOS = biosOf({{"cdi200.rom", standInROM()}});
    return std::make_unique<CDiCore>("vantile-demo-cdi.cue", context);
}

inline uint16_t ramWord(CDiMachine& m, uint32_t offset) {
    return static_cast<uint16_t>(m.ram5[offset] << 8 | m.ram5[offset + 1]);
}
inline uint32_t ramLong(CDiMachine& m, uint32_t offset) {
    return uint32_t(ramWord(m, offset)) << 16 | ramWord(m, offset + 2);
}

}  // namespace vantile::cdi::testing

namespace vantile::cdi::testing {

// A zip archive of stored members.
inline std::vector<uint8_t> storedZip(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members) {
    std::vector<::vantile::testing::ZipMember> stored;
    for (const auto& [name, data] : members) stored.push_back({name, data, false});
    return ::vantile::testing::buildZip(stored).bytes;
}

// `bytes` with four bytes appended that make its CRC-32 `target`: the known system
// ROMs' checksums on the project's own stand-in.
inline std::vector<uint8_t> withCRC(std::vector<uint8_t> bytes, uint32_t target) {
    bytes.resize(bytes.size() + 4);
    ::vantile::testing::forceCRC(bytes, bytes.size() - 4, target);
    return bytes;
}

}  // namespace vantile::cdi::testing

namespace vantile::cdi::testing {

// The stand-in cartridge ROM (the image as the processor sees it at 0xE40000).
inline std::vector<uint8_t> standInCartridge() { return fileBytes(std::string(VANTILE_CDI_FIRMWARE) + "/dvc.rom"); }

// The core with the stand-in cartridge fitted through the core's own image seam.
inline std::unique_ptr<CDiCore> cartridgeCore(const std::string& disc = VANTILE_CDI_FMV,
                                              std::optional<std::vector<uint8_t>> image = standInCartridge()) {
    GameLocation::path = disc;
    CoreContext context;
    context.system = BuiltInSystem::cdi;
    context.loadBIOS = biosOf({{"cdi200.rom", standInROM()}});
    return std::make_unique<CDiCore>("vantile-fmv-cdi.cue", context, std::move(image));
}

}  // namespace vantile::cdi::testing
