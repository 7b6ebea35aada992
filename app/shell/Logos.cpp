/*
 * Looks a picture up by name, first in a map and then on disk, and keeps it in the map once it has
 * decoded. One mutex guards both the map and the folder setting, so its functions may be called
 * from different threads.
 */
#include "app/shell/Logos.hpp"

#include "app/shell/Share.hpp"
#include "emukit/PNG.hpp"

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>

namespace vantile::shell::Logos {

namespace {
std::mutex lock;
std::map<std::string, library::PicturePtr> cache;
std::optional<std::filesystem::path> folderOverride;
}  // namespace

void setFolder(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> guard(lock);
    folderOverride = folder;
    // Names already cached would otherwise keep giving pictures from the previous folder.
    cache.clear();
}

size_t cachedCount() {
    std::lock_guard<std::mutex> guard(lock);
    return cache.size();
}

library::PicturePtr image(const std::string& name) {
    // Held through the file read and the decode: a second caller for the same name waits, then
    // finds the finished picture in the map.
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    // Names come from shelf ids: only plain file names are looked up.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return nullptr;
    auto folder = folderOverride.value_or(shareFolder() / "labels");
    std::ifstream in(folder / ("label_" + name + ".png"), std::ios::binary);
    if (!in) return nullptr;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto decoded = PNG::decode(bytes, platform::maxPicturePixels);
    if (!decoded) return nullptr;
    auto picture = std::make_shared<library::Picture>();
    picture->width = decoded->width;
    picture->height = decoded->height;
    picture->rgba = std::move(decoded->rgba);
    cache[name] = picture;
    return picture;
}

}  // namespace vantile::shell::Logos
