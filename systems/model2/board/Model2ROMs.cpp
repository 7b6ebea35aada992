/*
 * Works out which set of a game's family the supplied files make up and lays those files out as
 * memory regions. The loader gathers the requested set and its relatives, tries them all by
 * checksum, then again with names allowed, and builds the first complete one. Building fills every
 * region, places the files found and only then runs the copies, which read what was placed. When
 * no set is complete, an error names the files missing from the closest one. The log switch is the
 * only state kept between calls.
 */
#include "systems/model2/board/Model2ROMs.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantile::model2 {

namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) s += (i ? ", " : "") + parts[i];
    return s;
}

bool required(const Model2ROM& rom) { return !Model2ROMs::isOptionalRegion(rom.region); }

}  // namespace

// The sentence is built from the member set_, because the parameter has been moved from by the
// time the body runs. The regions are only stored; the text lists files.
Model2Error::Model2Error(Kind kind, std::string set, std::vector<std::string> regions, std::vector<std::string> files)
    : kind_(kind), set_(std::move(set)), regions_(std::move(regions)) {
    switch (kind_) {
    case Kind::unknownSet: text_ = set_ + " is not a Model 2 game Vantile knows."; break;
    case Kind::incomplete: {
        // The files to look for, the first eight of a long list.
        const size_t shown = std::min<size_t>(files.size(), 8);
        std::vector<std::string> first(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(shown));
        text_ = set_ + ".zip is missing ROMs: " + joined(first);
        // Ten missing files give eight names and then " and 2 more".
        if (files.size() > shown) text_ += " and " + std::to_string(files.size() - shown) + " more";
        text_ += ".";
        break;
    }
    case Kind::noROMList: text_ = noROMListMessage(set_); break;
    }
}

Model2Error Model2Error::unknownSet(std::string name) { return {Kind::unknownSet, std::move(name), {}}; }
Model2Error Model2Error::incomplete(std::string set, std::vector<std::string> regions, std::vector<std::string> files) {
    return {Kind::incomplete, std::move(set), std::move(regions), std::move(files)};
}
Model2Error Model2Error::noROMList(std::string name) { return {Kind::noROMList, std::move(name), {}}; }

Model2ROMs::Diagnostics& Model2ROMs::diagnostics() {
    // The lambda runs on the first call only, so a later change of the environment goes unseen,
    // though a caller can still flip log through the returned reference.
    static Diagnostics d = [] {
        Diagnostics v;
        v.log = std::getenv("SM2_LOG") != nullptr;
        return v;
    }();
    return d;
}

bool Model2ROMs::isOptionalRegion(const std::string& region) {
    static const char* const optional[] = {"cpu3", "cpu4", "drivecpu", "drive", "eeprom", "iocpu"};
    return std::any_of(std::begin(optional), std::end(optional), [&](const char* r) { return region == r; });
}

std::vector<const Model2Set*> Model2ROMs::candidates(const std::string& name, const Model2SetTable& table) {
    auto found = table.find(name);
    if (found == table.end()) return {};
    const Model2Set& s = found->second;
    // A family is one level deep: a clone is related to its parent and to the other clones of that
    // parent, a parent to its own clones. The pointers returned point into the table, which must
    // outlive them.
    const std::string root = s.parent ? *s.parent : s.name;
    std::vector<const Model2Set*> relatives;
    for (const auto& [key, t] : table)
        if (t.name != s.name && ((t.parent && *t.parent == root) || t.name == root)) relatives.push_back(&t);
    // Sorting makes the order independent of how the table iterates; it matters because load
    // settles ties in favour of the earlier set.
    std::sort(relatives.begin(), relatives.end(), [](const Model2Set* a, const Model2Set* b) { return a->name < b->name; });
    relatives.insert(relatives.begin(), &s);
    return relatives;
}

const std::vector<uint8_t>* Model2ROMs::find(const Model2ROM& rom, const Model2FilesByCRC& files, const Model2FilesByName& named) {
    return find(rom, files, named, true);
}

const std::vector<uint8_t>* Model2ROMs::find(const Model2ROM& rom, const Model2FilesByCRC& files, const Model2FilesByName& named,
                                             bool log) {
    // A checksum match is taken without a look at the name or length; place later uses no more
    // than the listed size of it.
    if (rom.crc) {
        if (auto f = files.find(*rom.crc); f != files.end()) return &f->second;
    }
    std::string lower = rom.name;
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    auto n = named.find(lower);
    if (n == named.end() || static_cast<int64_t>(n->second.size()) != rom.size) return nullptr;
    if (log && diagnostics().log) {
        if (rom.crc)
            std::printf("SM2: %s has a checksum that is not the listed %08X; used as it is\n", rom.name.c_str(), *rom.crc);
        else
            std::printf("SM2: %s has no listed checksum; used as it is\n", rom.name.c_str());
        std::fflush(stdout);
    }
    return &n->second;
}

// Uses the smaller of the file's length and the listed size. The loop conditions stop writes at
// the region's end and put guards the start. The kinds that move two bytes at a time ignore an odd
// last byte and drop a pair that would straddle the end.
void Model2ROMs::place(std::vector<uint8_t>& r, const std::vector<uint8_t>& data, int64_t size, int64_t o, int kind) {
    const int64_t len = static_cast<int64_t>(r.size());
    const int64_t n = std::min(static_cast<int64_t>(data.size()), size);
    if (n <= 0 || o >= len) return;
    // Bytes that would land before the region's start (a negative offset) are left out
    // like those past its end.
    auto put = [&](int64_t at, uint8_t v) {
        if (at >= 0) r[static_cast<size_t>(at)] = v;
    };
    auto d = [&](int64_t i) { return data[static_cast<size_t>(i)]; };
    switch (kind) {
    // Each pair is exchanged: file bytes A B C D at offset 0 land as B A D C.
    case kindSwapped:
        for (int64_t k = 0; 2 * k + 1 < n && o + 2 * k + 1 < len; ++k) {
            put(o + 2 * k, d(2 * k + 1));
            put(o + 2 * k + 1, d(2 * k));
        }
        break;
    // Two bytes in every four: A B C D at offset 0 go to 0, 1, 4 and 5, leaving 2 and 3 for a file
    // placed at offset 2.
    case kindWordPairs:
        for (int64_t k = 0; 2 * k + 1 < n && o + 4 * k + 1 < len; ++k) {
            put(o + 4 * k, d(2 * k));
            put(o + 4 * k + 1, d(2 * k + 1));
        }
        break;
    // One byte in every four: at offset 1, the first three bytes go to 1, 5 and 9.
    case kindEveryFourth:
        for (int64_t k = 0; k < n && o + 4 * k < len; ++k) put(o + 4 * k, d(k));
        break;
    case kindEveryOther:
        for (int64_t k = 0; k < n && o + 2 * k < len; ++k) put(o + 2 * k, d(k));
        break;
    // The same spacing as kindWordPairs with each pair exchanged: B A go to 0 and 1, D C to 4 and
    // 5.
    case kindSwappedPairs:
        for (int64_t k = 0; 2 * k + 1 < n && o + 4 * k + 1 < len; ++k) {
            put(o + 4 * k, d(2 * k + 1));
            put(o + 4 * k + 1, d(2 * k));
        }
        break;
    default: {
        // Nothing is left when the whole file lies before the region. Otherwise, with n = 100 and
        // o = -30, the first 30 bytes are skipped and up to 70 land from offset 0.
        if (o <= -n) break;
        const int64_t skip = o < 0 ? -o : 0;  // the part before the region's start
        const int64_t m = std::min(n - skip, len - (o + skip));
        if (m > 0) std::memcpy(r.data() + (o + skip), data.data() + skip, static_cast<size_t>(m));
        break;
    }
    }
}

void Model2ROMs::copy(std::map<std::string, std::vector<uint8_t>>& regions, const Model2Copy& c) {
    auto src = regions.find(c.source), dst = regions.find(c.region);
    if (src == regions.end() || dst == regions.end()) return;
    // The bytes i with both from + i and to + i inside their regions form one run; the
    // source is read as it stood before the copy (a move, when the ranges overlap).
    using Wide = __int128;
    const Wide from = c.from, to = c.to;
    // With from = -4, to = 2 and size 10, lo is 4, the first i whose source position isn't
    // negative. A source of 8 bytes and a target of 16 allow i below 12 and 14, so hi stays 10 and
    // six bytes move from 0 to 6. The 128-bit type keeps these negations and differences from
    // overflowing.
    const Wide lo = std::max({Wide(0), -from, -to});
    const Wide hi = std::min({Wide(c.size), Wide(src->second.size()) - from, Wide(dst->second.size()) - to});
    if (hi <= lo) return;
    std::memmove(dst->second.data() + static_cast<size_t>(to + lo), src->second.data() + static_cast<size_t>(from + lo),
                 static_cast<size_t>(hi - lo));
}

Model2ROMs Model2ROMs::build(const Model2Set& set, const Model2FilesByCRC& files, const Model2FilesByName& named) {
    Model2ROMs out;
    out.set = set;
    for (const auto& reg : set.regions) {
        auto& bytes = out.regions[reg.name];
        // Bytes that no file covers keep this fill value, and a negative size gives an empty
        // region.
        bytes.assign(static_cast<size_t>(std::max<int64_t>(reg.size, 0)), reg.fill);
    }
    // Files go in list order, so where two overlap the later one wins. One that isn't found, or
    // whose region the set doesn't define, is passed over.
    for (const auto& rom : set.roms) {
        const auto* data = find(rom, files, named);
        if (!data) continue;
        auto region = out.regions.find(rom.region);
        if (region == out.regions.end()) continue;
        place(region->second, *data, rom.size, rom.offset, rom.kind);
    }
    // Copies also run in list order, so one can pick up what an earlier one wrote.
    for (const auto& c : set.copies) copy(out.regions, c);
    return out;
}

Model2ROMs Model2ROMs::load(const std::string& zip, const Model2FilesByCRC& files, const Model2FilesByName& named,
                            const Model2SetTable& table) {
    const auto list = candidates(zip, table);
    if (list.empty()) throw Model2Error::unknownSet(zip);
    // A set without its file list would count as complete with nothing in it; relatives
    // without one are passed over, and asking for one is refused.
    if (!hasROMList(*list.front())) throw Model2Error::noROMList(zip);

    const Model2Set* best = nullptr;
    std::vector<std::string> bestMissing, bestFiles;
    // The first pass accepts checksums only, and a required ROM with no listed checksum counts as
    // missing. It covers the entire family before names are considered, so a relative that matches
    // by checksum beats a requested set that matches only by name.
    for (const Model2Set* s : list) {
        if (!hasROMList(*s)) continue;
        std::vector<std::string> missing, missingFiles;
        for (const auto& rom : s->roms)
            if (required(rom) && (!rom.crc || !files.count(*rom.crc))) {
                missing.push_back(rom.region);
                missingFiles.push_back(rom.name);
            }
        if (missing.empty()) return build(*s, files, named);
        // The comparison is strict, so on a tie the earlier set stays. The count has one entry per
        // missing ROM, which is why duplicate region names are removed only after both passes.
        if (!best || missing.size() < bestMissing.size()) {
            best = s;
            bestMissing = std::move(missing);
            bestFiles = std::move(missingFiles);
        }
    }
    // The second pass lets a name and exact length stand in for a checksum. Logging is off here,
    // since build looks the files up again and reports them.
    for (const Model2Set* s : list) {
        if (!hasROMList(*s)) continue;
        const bool complete = std::all_of(s->roms.begin(), s->roms.end(),
                                          [&](const Model2ROM& rom) { return !required(rom) || find(rom, files, named, false); });
        if (complete) return build(*s, files, named);
    }
    for (auto* names : {&bestMissing, &bestFiles}) {
        std::sort(names->begin(), names->end());
        names->erase(std::unique(names->begin(), names->end()), names->end());
    }
    // best can't be null: the requested set has a ROM list, so the first pass recorded it or
    // returned. The set named may be a relative with fewer missing files.
    throw Model2Error::incomplete(best->name, std::move(bestMissing), std::move(bestFiles));
}

}  // namespace vantile::model2
