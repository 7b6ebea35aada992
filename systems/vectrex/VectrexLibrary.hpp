#pragma once
// The Vectrex's files that come with the app: overlay pictures in Overlays/ and the
// bundled games in Games/ of share/vantile/Vectrex. Either folder may be missing; then
// there is simply no overlay or no bundled game.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantile::vectrex {

struct VectrexLibrary {
    // Where the files are looked for. `folderOverride` wins when set (tests, or a
    // launcher that knows better); then $VANTILE_SHARE/Vectrex, then
    // share/vantile/Vectrex beside the installed program, then the build tree's layout.
    static inline std::optional<std::filesystem::path> folderOverride;
    static std::filesystem::path folder();

    // The .vec files of Games/, sorted by file name in code-point order.
    static std::vector<std::filesystem::path> bundledGames();

    // The bytes of Overlays/<name>.png, or absent when it is missing, unreadable or
    // larger than maxOverlayBytes.
    static std::optional<std::vector<uint8_t>> overlay(const std::string& name);
    static constexpr uintmax_t maxOverlayBytes = 64u << 20;
};

}  // namespace vantile::vectrex
