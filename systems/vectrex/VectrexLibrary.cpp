/*
 * Locates the Vectrex folder and reads the bundled games and overlay pictures from it. The folder
 * is worked out afresh on each call, so a changed override or environment variable counts from the
 * next call. A directory or file that cannot be read gives an empty list or no value.
 */
#include "systems/vectrex/VectrexLibrary.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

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
        // Two levels up from the program: /usr/bin/app gives /usr/share/vantile/Vectrex.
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
    // A directory that cannot be opened sets ec, so the loop body never runs and the list stays
    // empty.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() == ".vec" && it->is_regular_file(ec)) games.push_back(p);
    }
    // Code-point order (UTF-8 byte order) of the canonically decomposed names, so an
    // accented letter sorts the same whichever way the file system stored it.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    auto key = [&](const fs::path& p) {
        const std::string name = p.filename().string();
        UErrorCode s = U_ZERO_ERROR;
        // Without a usable normalizer the raw file name is the key.
        if (!nfd || U_FAILURE(status)) return name;
        const icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString::fromUTF8(name), s);
        std::string out;
        if (U_FAILURE(s)) return name;
        return decomposed.toUTF8String(out);
    };
    std::vector<std::pair<std::string, fs::path>> keyed;
    // std::move only casts here; the path is moved after key(p) has returned its string.
    for (auto& p : games) keyed.emplace_back(key(p), std::move(p));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    games.clear();
    for (auto& [k, p] : keyed) games.push_back(std::move(p));
    return games;
}

std::optional<std::vector<uint8_t>> VectrexLibrary::overlay(const std::string& name) {
    const fs::path file = folder() / "Overlays" / (name + ".png");
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // ec is tested first because size means nothing after a failure. The limit is checked before
    // the buffer is allocated; a file of exactly 64 MB passes.
    if (ec || size > maxOverlayBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
    return bytes;
}

}  // namespace vantile::vectrex
