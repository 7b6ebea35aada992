#pragma once
// The core on the stand-in ROM and the demo disc, both built by the test build.

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emukit/Checksums.hpp"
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
    std::vector<uint8_t> out, dir;
    auto put16 = [](std::vector<uint8_t>& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto put32 = [&](std::vector<uint8_t>& b, uint32_t v) {
        put16(b, v & 0xFFFF);
        put16(b, v >> 16);
    };
    for (const auto& [name, data] : members) {
        const uint32_t offset = uint32_t(out.size()), crc = Checksums::crc32(data), size = uint32_t(data.size());
        put32(out, 0x04034B50);
        for (uint32_t v : {20u, 0u, 0u, 0u, 0u}) put16(out, v);
        put32(out, crc);
        put32(out, size);
        put32(out, size);
        put16(out, uint32_t(name.size()));
        put16(out, 0);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), data.begin(), data.end());
        put32(dir, 0x02014B50);
        for (uint32_t v : {20u, 20u, 0u, 0u, 0u, 0u}) put16(dir, v);
        put32(dir, crc);
        put32(dir, size);
        put32(dir, size);
        put16(dir, uint32_t(name.size()));
        for (uint32_t v : {0u, 0u, 0u, 0u}) put16(dir, v);
        put32(dir, 0);
        put32(dir, offset);
        dir.insert(dir.end(), name.begin(), name.end());
    }
    const uint32_t dirOffset = uint32_t(out.size());
    out.insert(out.end(), dir.begin(), dir.end());
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, uint32_t(members.size()));
    put16(out, uint32_t(members.size()));
    put32(out, uint32_t(dir.size()));
    put32(out, dirOffset);
    put16(out, 0);
    return out;
}

// `bytes` with four bytes appended that make its CRC-32 `target`: the known system
// ROMs' checksums on the project's own stand-in.
inline std::vector<uint8_t> withCRC(std::vector<uint8_t> bytes, uint32_t target) {
    uint32_t table[256];
    uint8_t byTop[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
        byTop[c >> 24] = uint8_t(i);
    }
    uint8_t index[4];
    uint32_t want = ~target;
    for (int k = 3; k >= 0; --k) {
        index[k] = byTop[want >> 24];
        want = (want ^ table[index[k]]) << 8;
    }
    uint32_t reg = ~Checksums::crc32(bytes);
    for (int k = 0; k < 4; ++k) {
        bytes.push_back(uint8_t((reg ^ index[k]) & 0xFF));
        reg = (reg >> 8) ^ table[index[k]];
    }
    return bytes;
}

}  // namespace vantile::cdi::testing
