#include "systems/vectrex/VectrexLibrary.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace vantile::vectrex {

namespace fs = std::filesystem;

fs::path VectrexLibrary::folder() {
    if (folderOverride) return *folderOverride;
    if (const char* share = std::getenv("VANTILE_SHARE"); share && *share) return fs::path(share) / "Vectrex";
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto installed = exe.parent_path().parent_path() / "share" / "vantile" / "Vectrex";
        if (fs::is_directory(installed, ec)) return installed;
    }
#ifdef VANTILE_VECTREX_SHARE
    return VANTILE_VECTREX_SHARE;
#else
    return {};
#endif
}

std::vector<fs::path> VectrexLibrary::bundledGames() {
    std::vector<fs::path> games;
    std::error_code ec;
    const fs::path dir = folder() / "Games";
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() == ".vec" && it->is_regular_file(ec)) games.push_back(p);
    }
    // File names are UTF-8: byte order is code-point order.
    std::sort(games.begin(), games.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return games;
}

std::optional<std::vector<uint8_t>> VectrexLibrary::overlay(const std::string& name) {
    const fs::path file = folder() / "Overlays" / (name + ".png");
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size > maxOverlayBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
    return bytes;
}

}  // namespace vantile::vectrex
