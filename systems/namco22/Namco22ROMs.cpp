/*
 * Turns a zip's files, keyed by CRC and by name, into the filled memory regions of one game set.
 * The requested set and its relatives are candidates; the first one complete by CRC wins, and only
 * if none is complete does a second pass also accept files by name and size. The chosen set's
 * regions are then allocated with their fill bytes and each row's file is laid into them in the
 * byte order its kind asks for. When nothing fits, the error names the closest set and its absent
 * files.
 */
#include "systems/namco22/Namco22ROMs.hpp"
#include "emukit/SpareBuffers.hpp"

#include <algorithm>

namespace vantile::namco22 {

namespace {

std::string sentence(Namco22Error::Kind kind, const std::string& name, const std::vector<std::string>& missing) {
    switch (kind) {
        case Namco22Error::Kind::unknownSet: return name + " is not a Namco System 22 game Vantile knows.";
        case Namco22Error::Kind::noRows:
            return name + " is a Namco System 22 game whose ROM list Vantile doesn't have yet.";
        case Namco22Error::Kind::incomplete: break;
    }
    // The first eight files to look for, as the other arcade boards name them.
    const size_t shown = std::min<size_t>(missing.size(), 8);
    std::string list;
    // With ten names missing, the first eight are listed and "and 2 more" follows.
    for (size_t i = 0; i < shown; ++i) list += (i ? ", " : "") + missing[i];
    if (missing.size() > shown) list += " and " + std::to_string(missing.size() - shown) + " more";
    return name + ".zip is missing Namco System 22 ROMs: " + list + ".";
}

// Only the "eeprom" region may go without its file.
bool optionalRegion(const std::string& region) { return region == "eeprom"; }

// Changes ASCII letters only, whatever the locale. The keys of the by-name map have to be lower
// case already for a lookup to match.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

const Namco22Set* findRecord(const std::string& name) {
    for (const auto& s : namco22SetRecords())
        if (s.name == name) return &s;
    return nullptr;
}

// Works on a copy, so the shared record stays as it is. Built-in rows win over extraRows; with
// neither, the set keeps the rows of its record.
Namco22Set withRows(const Namco22Set& record, const Namco22Rows* extraRows) {
    Namco22Set s = record;
    const auto& builtIn = namco22BuiltInRows();
    if (auto it = builtIn.find(s.name); it != builtIn.end())
        s.roms = it->second;
    else if (extraRows)
        if (auto e = extraRows->find(s.name); e != extraRows->end()) s.roms = e->second;
    return s;
}

// A CRC match is taken without looking at the size. A name match proves less, so it also needs the
// exact size. The result points into the caller's maps, or is null if neither matches.
const std::vector<uint8_t>* fileFor(const Namco22ROM& row, const std::map<uint32_t, std::vector<uint8_t>>& files,
                                    const std::map<std::string, std::vector<uint8_t>>* named) {
    if (auto it = files.find(row.crc); it != files.end()) return &it->second;
    if (named)
        if (auto it = named->find(lower(row.name)); it != named->end() && it->second.size() == row.size)
            return &it->second;
    return nullptr;
}

}  // namespace

// The base class is built first, so the message is composed from n and m before they are moved
// into the members.
Namco22Error::Namco22Error(Kind k, std::string n, std::vector<std::string> m)
    : std::runtime_error(sentence(k, n, m)), kind(k), name(std::move(n)), missing(std::move(m)) {}

std::vector<Namco22Set> Namco22ROMs::candidates(const std::string& name, const Namco22Rows* extraRows) {
    const Namco22Set* asked = findRecord(name);
    if (!asked) return {};
    // A clone leads to its parent and a parent to itself, so either one finds the whole family.
    const std::string root = asked->parent.value_or(asked->name);
    std::vector<const Namco22Set*> family;
    for (const auto& s : namco22SetRecords())
        if (s.name != name && (s.parent == root || s.name == root)) family.push_back(&s);
    std::stable_sort(family.begin(), family.end(), [](auto* a, auto* b) { return a->name < b->name; });
    // The requested set goes first, then its relatives by name; load relies on this order to
    // prefer what was asked for.
    std::vector<Namco22Set> out{withRows(*asked, extraRows)};
    for (auto* s : family) out.push_back(withRows(*s, extraRows));
    return out;
}

// Kind 1 swaps the bytes of each pair, kind 3 writes every fourth byte, and kind 5 writes a
// swapped pair into every four bytes. With kind 5, file bytes 11 22 33 44 at offset 2 put 22 11 at
// 2 and 44 33 at 6; the gaps are left for other rows. Whatever would pass the region's end is
// dropped.
void Namco22ROMs::place(std::vector<uint8_t>& r, std::span<const uint8_t> file, size_t o, int kind) {
    const size_t n = file.size(), size = r.size();
    // Without this check, size - o in the default case would wrap to a huge count.
    if (o >= size) return;
    switch (kind) {
        case 1:
            for (size_t i = 0; i + 1 < n && o + i + 1 < size; i += 2) {
                r[o + i] = file[i + 1];
                r[o + i + 1] = file[i];
            }
            break;
        case 3:
            for (size_t k = 0; k < n && o + 4 * k < size; ++k) r[o + 4 * k] = file[k];
            break;
        case 5:
            for (size_t k = 0; 2 * k + 1 < n && o + 4 * k + 1 < size; ++k) {
                r[o + 4 * k] = file[2 * k + 1];
                r[o + 4 * k + 1] = file[2 * k];
            }
            break;
        default: std::copy_n(file.begin(), std::min(n, size - o), r.begin() + static_cast<ptrdiff_t>(o)); break;
    }
}

// The regions go to the next set assembled: fresh ones this large fault in page by page.
Namco22ROMs::~Namco22ROMs() {
    for (auto& [name, r] : regions) SpareBuffers<uint8_t>::shared().give(std::move(r));
}

std::shared_ptr<Namco22ROMs> Namco22ROMs::load(const std::string& zip,
                                               const std::map<uint32_t, std::vector<uint8_t>>& files,
                                               const std::map<std::string, std::vector<uint8_t>>& named,
                                               const Namco22Rows* extraRows) {
    // chosen and best point into this vector, so it must stay alive and unchanged until the set is
    // copied.
    const auto sets = candidates(zip, extraRows);
    if (sets.empty()) throw Namco22Error(Namco22Error::Kind::unknownSet, zip);

    // A set without rows cannot be checked: it is never chosen.
    auto missingRows = [&](const Namco22Set& s, bool byName) {
        std::vector<std::string> missing;
        for (const auto& row : s.roms)
            if (!optionalRegion(row.region) && !fileFor(row, files, byName ? &named : nullptr))
                missing.push_back(row.name);
        return missing;
    };
    const Namco22Set* chosen = nullptr;
    const Namco22Set* best = nullptr;
    std::vector<std::string> bestMissing;
    for (const auto& s : sets) {
        if (s.roms.empty()) continue;
        auto missing = missingRows(s, false);
        if (missing.empty()) {
            chosen = &s;
            break;
        }
        // Strictly fewer, so on a tie the earlier candidate stays, which favours the requested
        // set.
        if (!best || missing.size() < bestMissing.size()) {
            best = &s;
            bestMissing = std::move(missing);
        }
    }
    if (!chosen)
        for (const auto& s : sets)
            if (!s.roms.empty() && missingRows(s, true).empty()) {
                chosen = &s;
                break;
            }
    if (!chosen) {
        // If the requested set has no rows, that is reported even when a relative could be checked
        // and came close.
        if (sets.front().roms.empty() || !best) throw Namco22Error(Namco22Error::Kind::noRows, zip);
        std::sort(bestMissing.begin(), bestMissing.end());
        // A file used by several rows would be listed more than once; unique only drops
        // neighbours, hence the sort before it.
        bestMissing.erase(std::unique(bestMissing.begin(), bestMissing.end()), bestMissing.end());
        throw Namco22Error(Namco22Error::Kind::incomplete, best->name, bestMissing);
    }

    auto game = std::make_shared<Namco22ROMs>();
    game->set = *chosen;
    for (const auto& reg : chosen->regions) {
        // The fill byte remains wherever no row writes, such as an "eeprom" region without its
        // file.
        SpareBuffers<uint8_t>::fill(game->regions[reg.name], reg.size, reg.fill);
        game->filled[reg.name] = false;
    }
    for (const auto& row : chosen->roms) {
        // Names count here even for a set chosen by CRC, so an "eeprom" file with another CRC is
        // still used if its name and size match.
        const auto* file = fileFor(row, files, &named);
        if (!file) continue;
        auto it = game->regions.find(row.region);
        if (it == game->regions.end()) continue;
        // A file found by CRC had no size check, so it is cut to the row's size.
        const size_t n = std::min(file->size(), row.size);
        place(it->second, std::span<const uint8_t>(file->data(), n), row.offset, row.kind);
        game->filled[row.region] = true;
    }
    // These two are looked up by CRC alone, outside the set's rows; their absence does not stop
    // the load.
    if (auto it = files.find(kC71); it != files.end()) game->c71 = it->second;
    if (auto it = files.find(kC74); it != files.end()) game->c74 = it->second;
    return game;
}

}  // namespace vantile::namco22
