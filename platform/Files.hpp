#pragma once
// File helpers the app shares: whole-file reads and atomic replacement.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantile::platform {

std::optional<std::vector<uint8_t>> readFile(const std::filesystem::path& path);
// The same for a file of at most `limit` bytes, checked from its size before anything is
// read (a file of no size, a pipe or a device, is read in steps and given up past the
// limit); a larger one answers none and sets `tooLarge`.
std::optional<std::vector<uint8_t>> readFile(const std::filesystem::path& path, uint64_t limit, bool* tooLarge);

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
