/*
 * Loads a whole file from the game's own folder into memory, with absent as the answer to every
 * failure it checks.
 */
#include "emukit/CoreTypes.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace vantile {

std::optional<std::vector<uint8_t>> GameLocation::fileBeside(const std::string& name) {
    if (!path) return std::nullopt;
    const std::filesystem::path file = std::filesystem::path(*path).parent_path() / name;
    std::error_code error;
    // With an error_code this returns false rather than throwing, so a missing file and a folder
    // both end here.
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    // No set or firmware archive holds more than 1 GiB: a larger file is absent, unread.
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > (uintmax_t(1) << 30)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // An empty file skips the read and yields a present, empty vector.
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return std::nullopt;
    return bytes;
}

}  // namespace vantile
