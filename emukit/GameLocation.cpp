#include "emukit/CoreTypes.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace vantile {

std::optional<std::vector<uint8_t>> GameLocation::fileBeside(const std::string& name) {
    if (!path) return std::nullopt;
    const std::filesystem::path file = std::filesystem::path(*path).parent_path() / name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace vantile
