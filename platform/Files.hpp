#pragma once
// File helpers the app shares: whole-file reads and atomic replacement.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantile::platform {

std::optional<std::vector<uint8_t>> readFile(const std::filesystem::path& path);

// Writes to a temporary file beside `path`, flushes it to disk and renames it over
// `path`, so a crash leaves either the old or the new file, never a torn one.
// Creates missing parent folders. Returns false (and leaves `path` untouched) on failure.
bool writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);
// The same; on failure `why` names the folder and the system's reason.
bool writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& why);

// The per-user configuration folder of Vantile: $XDG_CONFIG_HOME/vantile, else
// ~/.config/vantile.
std::filesystem::path configFolder();

}  // namespace vantile::platform
