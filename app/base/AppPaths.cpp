#include "app/base/AppPaths.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace vantile::AppPaths {

namespace {
std::filesystem::path home(const char* xdgVariable, const char* fallback) {
    if (const char* xdg = std::getenv(xdgVariable); xdg && *xdg) return std::filesystem::path(xdg) / "vantile";
    if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / fallback / "vantile";
    return std::filesystem::path("vantile-data");
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}
}  // namespace

// Read afresh on each call rather than kept from the first: the variable is how tests and
// portable set-ups point the app elsewhere, and reading it is cheap.
std::filesystem::path documents() {
    if (const char* v = std::getenv("VANTILE_DOCUMENTS"); v && *v) return v;
    return applicationSupport();
}

std::filesystem::path romsFolder() { return documents() / "ROMs"; }
std::filesystem::path biosFolder() { return documents() / "bios"; }

std::filesystem::path documentsFolder(const std::string& name) {
    std::filesystem::path docs = documents();
    std::error_code ec;
    // Listed in name order, so the same entry wins every time when several match.
    std::vector<std::string> names;
    std::filesystem::directory_iterator it(docs, ec);
    if (!ec) {
        for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            names.push_back(it->path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    for (const auto& entry : names)
        if (equalIgnoringCase(entry, name)) return docs / entry;
    std::filesystem::path made = docs / name;
    std::filesystem::create_directories(made, ec);
    return made;
}

std::filesystem::path applicationSupport() { return home("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path caches() { return home("XDG_CACHE_HOME", ".cache"); }

}  // namespace vantile::AppPaths
