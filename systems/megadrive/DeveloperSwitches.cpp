/*
 * Parses developer settings out of environment strings and writes work RAM to disk for the frames
 * they list. The settings are read once and kept for the life of the process, so a later change to
 * the environment has no effect.
 */
#include "systems/megadrive/DeveloperSwitches.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vantile::md::switches {

std::optional<int64_t> decimal(const std::string& s) {
    if (s.empty()) return std::nullopt;
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size()) return std::nullopt;
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
    // strtoll reports overflow through errno and leaves it alone on success, so a stale ERANGE
    // from an earlier call would reject a good number.
    errno = 0;
    long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (errno == ERANGE) return std::nullopt;
    return v;
}

std::vector<int64_t> decimalList(const char* text) {
    std::vector<int64_t> out;
    if (!text) return out;
    std::string s = text;
    size_t i = 0;
    // Empty pieces go through `decimal` too and are dropped there: "60,,x,120" gives 60 and 120.
    while (i <= s.size()) {
        size_t j = s.find(',', i);
        if (j == std::string::npos) j = s.size();
        if (auto v = decimal(s.substr(i, j - i))) out.push_back(*v);
        i = j + 1;
    }
    return out;
}

const MainDumps& mainDumps() {
    static const MainDumps d = [] {
        MainDumps v;
        v.frames = decimalList(std::getenv("SCD_DUMP_MAIN"));
        const char* dir = std::getenv("SCD_DUMP_DIR");
        v.directory = dir && *dir ? dir : ".";
        return v;
    }();
    return d;
}

void serveMainDump(const MainDumps& dumps, int64_t frame, const uint8_t* ram, size_t size) {
    for (int64_t f : dumps.frames) {
        if (f != frame) continue;
        std::ofstream out(std::filesystem::path(dumps.directory) / ("mainram_" + std::to_string(f) + ".bin"),
                          std::ios::binary);
        out.write(reinterpret_cast<const char*>(ram), static_cast<std::streamsize>(size));
    }
}

}  // namespace vantile::md::switches
