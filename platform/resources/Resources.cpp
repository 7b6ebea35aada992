/*
 * Finds the resource folder afresh on each call and reads whole files from it into memory.
 */
#include "platform/resources/Resources.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vantile::Resources {

namespace fs = std::filesystem;

std::string folder() {
    // An empty variable counts as unset; any other value is returned without a check that the
    // folder exists.
    if (const char* env = std::getenv("VANTILE_RESOURCES"); env && *env) return env;
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        fs::path dir = exe.parent_path();
        // For /a/b/c/d/prog this tries /a/b/c/d first and /a last. The count also ends the loop at
        // the root, whose parent is itself.
        for (int up = 0; up < 4 && !dir.empty(); ++up, dir = dir.parent_path())
            if (fs::is_directory(dir / "resources", error)) return (dir / "resources").string();
    }
    return VANTILE_BUILD_RESOURCES;
}

std::optional<std::vector<uint8_t>> load(const std::string& bundle, const std::string& subfolder,
                                         const std::string& name, const std::string& extension) {
    fs::path path = fs::path(folder()) / bundle / subfolder / (name + "." + extension);
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // An empty file gives an empty vector, not none.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace vantile::Resources
