#pragma once
// Identifying one game: cartridge games by the checksum of their bytes (then by file
// title), arcade games by set name; disc games and systems named by file are only
// marked as done. Runs on the identification task, one game at a time.

#include "app/library/Game.hpp"
#include "app/library/GameSystem.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vantile::library {

struct Identified {
    std::string id;
    std::string system;
    std::optional<std::string> name;
    std::optional<uint32_t> crc;
    std::optional<std::string> entry;
    std::optional<int64_t> size;
    bool operator==(const Identified&) const = default;
};

// Games (or their archive's chosen member) larger than this are not read: disc and
// hard-disk images of cartridge-media systems would otherwise be loaded whole. Their
// size is recorded and the checksum skipped.
inline constexpr int64_t kIdentifyReadCap = int64_t(64) << 20;

Identified identifyGame(const Game& game, const GameSystem& system, const std::filesystem::path& romFolder,
                        int64_t readCap = kIdentifyReadCap);

}  // namespace vantile::library
