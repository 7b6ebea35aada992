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
    // Each sentence names the archive as the user gave it and the system.
    // Without a limit no system was named (the loader's reads of companion files).
    const std::string name = ROMLoader::fileName(path);
    const std::string games = limit == ROMLoader::noLimit ? "game" : vantile::displayName(system) + " game";
    auto archive = SevenZipArchive::open(path);
    if (!archive)
        throw EmulatorError::corrupt(name + " is not a 7z archive Vantile can read, so no " + games + " can be read from it.");
    const SevenZipArchive::Entry* chosen = choose(archive->entries());
    if (!chosen) throw EmulatorError::corrupt(name + " holds no " + games + ": it lacks a file that could be one.");
    // The directory's size, checked before anything is unpacked: for a system's load also
    // against the largest of the member's kind, as a zip's member is.
    if (limit != ROMLoader::noLimit)
        if (auto kind = ROMLoader::largestMember(system, chosen->name)) limit = std::min(limit, *kind);
    ROMLoader::refuseLargeMember(chosen->name, chosen->size, limit, system, name);
    // The member as stored, folders included: two members of one name in different
    // folders stay told apart.
    const auto unpackFailed = [&] {
        return EmulatorError::corrupt("In " + name + ", " + chosen->name + " couldn't be unpacked, so no " + games +
                                      " can be read from it.");
    };
    // A member whose header says how long it is (a tape) is unpacked only that far.
    uint64_t first = UINT64_MAX;
    if (limit != ROMLoader::noLimit)
        if (const size_t headBytes = ROMLoader::headerBytes(system, chosen->name)) {
            auto head = archive->extract(*chosen, headBytes);
            if (!head) throw unpackFailed();
            if (auto says = ROMLoader::lengthByHeader(system, chosen->name, *head, chosen->size))
                first = uint64_t(std::max<int64_t>(*says, 0));
        }
    auto data = archive->extract(*chosen, first);
    if (!data || data->empty()) throw unpackFailed();
    const std::string member = ROMLoader::fileName(chosen->name);
    // An archive inside is opened as one (a zip) or refused, never handed to a core.
    if (ROMLoader::isArchive(member, *data)) return ROMLoader::loadNested(*data, name, member, system);
    return {std::move(*data), member};
}

}  // namespace vantile::library::SevenZipGames
