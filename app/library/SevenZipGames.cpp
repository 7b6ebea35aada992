#include "app/library/SevenZipGames.hpp"

#include "emukit/EmulatorError.hpp"

#include <algorithm>

namespace vantile::library::SevenZipGames {

using vantile::EmulatorError;
using vantile::BuiltInSystem;
using vantile::ROMLoader;
using vantile::SevenZipArchive;

namespace {
// 0 for a verified dump "[!]", 2 for other bracketed tags, 1 for the rest; lower wins.
int preference(const std::string& name) {
    if (name.find("[!]") != std::string::npos) return 0;
    if (name.find('[') != std::string::npos) return 2;
    return 1;
}
}  // namespace

void install() {
    ROMLoader::sevenZipLoader = [](const std::string& path, int64_t limit, BuiltInSystem system) {
        return load(path, limit, system);
    };
}

const SevenZipArchive::Entry* choose(const std::vector<SevenZipArchive::Entry>& entries) {
    const SevenZipArchive::Entry* chosen = nullptr;
    for (const auto& entry : entries) {
        if (entry.size <= 0 || ROMLoader::isNotGameExtension(ROMLoader::extension(entry.name))) continue;
        if (!chosen || preference(entry.name) < preference(chosen->name)) chosen = &entry;
    }
    return chosen;
}

ROMLoader::Loaded load(const std::string& path, int64_t limit, BuiltInSystem system) {
    auto archive = SevenZipArchive::open(path);
    if (!archive) throw EmulatorError::corrupt("Couldn't open the 7z archive.");
    const SevenZipArchive::Entry* chosen = choose(archive->entries());
    if (!chosen) throw EmulatorError::corrupt("The 7z archive contains no game.");
    // The directory's size, checked before anything is unpacked: for a system's load also
    // against the largest of the member's kind, as a zip's member is.
    if (limit != ROMLoader::noLimit)
        if (auto kind = ROMLoader::largestMember(system, chosen->name)) limit = std::min(limit, *kind);
    ROMLoader::refuseLargeMember(chosen->name, chosen->size, limit, system);
    auto data = archive->extract(*chosen);
    if (!data || data->empty()) throw EmulatorError::corrupt("Couldn't unpack " + chosen->name + ".");
    const std::string name = ROMLoader::fileName(chosen->name);
    // An archive inside is opened as one (a zip) or refused, never handed to a core.
    if (ROMLoader::isArchive(name, *data)) return ROMLoader::loadNested(*data, ROMLoader::fileName(path), name, system);
    return {std::move(*data), name};
}

}  // namespace vantile::library::SevenZipGames
