#include "app/library/BIOSLibrary.hpp"

#include "app/shell/AppPaths.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace vantile {

namespace {
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
// Firmware files are small; anything this large is not one.
constexpr std::uintmax_t kMaxFirmwareBytes = 256u << 20;
}  // namespace

BIOSLibrary& BIOSLibrary::shared() {
    static BIOSLibrary library(AppPaths::biosFolder());
    return library;
}

std::optional<std::vector<uint8_t>> BIOSLibrary::load(const std::vector<std::string>& candidates) const {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder_, ec)) return std::nullopt;
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::recursive_directory_iterator(
             folder_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) files.push_back(it->path());
    }
    // Files directly in the bios folder come before those of subfolders.
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return std::distance(a.begin(), a.end()) < std::distance(b.begin(), b.end());
    });
    for (const auto& name : candidates) {
        std::string wanted = lower(name);
        for (const auto& file : files) {
            if (lower(file.filename().string()) != wanted) continue;
            auto size = std::filesystem::file_size(file, ec);
            if (ec || size > kMaxFirmwareBytes) continue;
            std::ifstream in(file, std::ios::binary);
            std::vector<uint8_t> bytes(size);
            if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) continue;
            return bytes;
        }
    }
    return std::nullopt;
}

}  // namespace vantile
