#pragma once
// Helpers of the Vectrex tests: the stand-in system ROM as a BIOS folder, cores made
// from it, and small cartridges written as bytes.

#include "emukit/CoreTypes.hpp"
#include "systems/vectrex/VectrexCore.hpp"
#include "systems/vectrex/VectrexLibrary.hpp"
#include "systems/vectrex/programs/Programs.hpp"

#include <filesystem>
#include <unistd.h>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace vantile::vectrex::test {

inline CoreContext contextWith(std::map<std::string, std::vector<uint8_t>> files) {
    CoreContext context;
    context.loadBIOS = [files](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& n : names)
            if (auto it = files.find(n); it != files.end()) return it->second;
        return std::nullopt;
    };
    return context;
}

inline CoreContext standIn() { return contextWith({{"exec_rom.bin", programs::execROM()}}); }

inline std::unique_ptr<VectrexCore> makeCore(const std::vector<uint8_t>& cartridge, const std::string& name = "game.vec") {
    return std::make_unique<VectrexCore>(cartridge, name, standIn());
}

// A cartridge whose header the stand-in ROM reads, followed by `code`.
inline std::vector<uint8_t> cartridge(const std::vector<uint8_t>& code) {
    std::vector<uint8_t> c = {'g', ' ', 'G', 'C', 'E', ' ', '2', '0', '2', '6', 0x80, 0x00, 0x00,
                              0xF8, 0x50, 0x20, 0xD0, 'T', 0x80, 0x00};
    c.insert(c.end(), code.begin(), code.end());
    return c;
}

// Points the Vectrex's files at `folder` while it lives (the build tree's layout by
// default); the previous choice comes back after.
class LibraryFolder {
public:
    explicit LibraryFolder(std::filesystem::path folder = VANTILE_VECTREX_SHARE)
        : previous_(VectrexLibrary::folderOverride) {
        VectrexLibrary::folderOverride = std::move(folder);
    }
    ~LibraryFolder() { VectrexLibrary::folderOverride = previous_; }
    LibraryFolder(const LibraryFolder&) = delete;
    LibraryFolder& operator=(const LibraryFolder&) = delete;

private:
    std::optional<std::filesystem::path> previous_;
};

// `data` with four bytes appended that make its CRC-32 `target` (the register is run
// backwards through those bytes), to stand in for a known game's dump.
inline std::vector<uint8_t> withCRC(std::vector<uint8_t> data, uint32_t target) {
    uint32_t table[256];
    uint8_t byTopByte[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
        byTopByte[c >> 24] = static_cast<uint8_t>(i);
    }
    uint32_t reg = 0xFFFFFFFFu;
    for (uint8_t b : data) reg = (reg >> 8) ^ table[(reg ^ b) & 0xFF];
    uint32_t t = target ^ 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) {
        const uint8_t k = byTopByte[t >> 24];
        t = ((t ^ table[k]) << 8) | k;
    }
    const uint32_t tail = t ^ reg;
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(tail >> (8 * i)));
    return data;
}

// A fresh, empty scratch folder of this process (release and sanitizer runs may share
// the temporary folder).
inline std::filesystem::path scratchFolder(const std::string& name) {
    // All inside one folder of this process, removed when it ends: none outlives the tests.
    static const struct Root {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("vectrex-tests-" + std::to_string(::getpid()));
        pid_t owner = ::getpid();
        ~Root() {
            std::error_code ec;
            if (::getpid() == owner) std::filesystem::remove_all(path, ec);
        }
    } root;
    const auto folder = root.path / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// A folder with no overlays and no games.
inline std::filesystem::path emptyFolder() { return std::filesystem::path("/nonexistent/vantile-vectrex-files"); }

// The address where cartridge(code) puts its code.
inline constexpr uint16_t codeStart = 20;

}  // namespace vantile::vectrex::test
