#pragma once
// The catalogue of systems the library can list: which ROM subfolders hold a system's
// games, which extensions count as games, how games are named, and how the system is
// shown and known to the outside services. One fixed table, read by everyone.

#include "emukit/BuiltInSystem.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantile::library {

// How identification names a system's games: cartridges by checksum, arcade games by
// set name, discs by file name.
enum class Media { cartridge, disc, arcade };

struct GameSystem {
    std::string id;
    BuiltInSystem core;
    std::string name;
    std::string shortName;
    std::string maker;
    uint32_t color = 0;  // 0xRRGGBB
    std::vector<std::string> folders;
    std::vector<std::string> extensions;
    std::string thumbnails;
    int screenScraperID = 0;
    int achievementsConsole = 0;
    std::vector<std::string> showcase;
    Media media = Media::cartridge;
    bool namedByFile = false;
    bool picturesInCart = false;
    std::vector<std::string> sharedSets;
    bool diskSets = false;
    bool thumbnailsByTitle = false;
    bool whdload = false;

    bool operator==(const GameSystem&) const = default;

    // The 60 systems in their fixed order; built once, never changed.
    static const std::vector<GameSystem>& all();
    // The entry whose id equals `id` exactly.
    static const GameSystem* named(const std::string& id);
    // The entry one of whose folders equals `folder` lower-cased.
    static const GameSystem* forFolder(const std::string& folder);
};

}  // namespace vantile::library

template <>
struct std::hash<vantile::library::GameSystem> {
    size_t operator()(const vantile::library::GameSystem& s) const noexcept;
};
