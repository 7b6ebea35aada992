/*
 * Works out what to type to start a disc by reading its directory and estimating which file is the
 * starter. commands drives the rest: catalogue picks a format from the sector numbers, reads the
 * directory and gathers file contents, then ranked scores the runnable entries and the best become
 * run commands. Scoring uses titleKeys for names derived from the title and Entry::isNamed for
 * files that another file mentions. Matching is done in upper case, so catalogue upper-cases
 * contents once as it collects them.
 */
#include "systems/amstradcpc/CPCAutoRun.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

namespace vantile::cpc::CPCAutoRun {

namespace {

// Changes ASCII letters alone, so bytes above 0x7F pass through and the result does not depend on
// the locale.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

std::string trim(const std::string& s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    size_t a = 0, b = s.size();
    while (a < b && space(s[a])) ++a;
    while (b > a && space(s[b - 1])) --b;
    return s.substr(a, b - a);
}

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// The formats by the sector numbers on cylinder 0, side 0.
struct Format {
    // Sector 0 of the data area, where the directory begins, is on this cylinder; earlier
    // cylinders are not reachable through Reader.
    int directoryCylinder;
    uint8_t firstSector;
    bool system;
};

struct Reader {
    const DiskImage& disk;
    Format format;
    // Sector k of the data area, nine a track; none when it is not on the disc.
    const DiskSector* sector(int64_t k) const {
        // With the system format {2, 0x41}, k = 10 gives cylinder 2 + 10 / 9 = 3 and sector number
        // 0x41 + 1 = 0x42.
        const int cylinder = format.directoryCylinder + static_cast<int>(k / 9);
        const DiskTrack* t = disk.track(cylinder, 0);
        if (!t) return nullptr;
        const auto r = static_cast<uint8_t>(format.firstSector + k % 9);
        // Sectors are matched by their recorded number because interleaved tracks do not hold them
        // in numerical order.
        for (const DiskSector& s : t->sectors)
            if (s.r == r) return &s;
        return nullptr;
    }
};

// Copies at most limit bytes, cut further to the stored data and the declared size. A negative
// size counts as zero, so the result can be shorter than asked and callers must check its length.
std::vector<uint8_t> head(const DiskSector& s, size_t limit) {
    const size_t n = std::min({limit, s.data.size(), static_cast<size_t>(std::max<int64_t>(s.size, 0))});
    return {s.data.begin(), s.data.begin() + static_cast<std::ptrdiff_t>(n)};
}

// The pattern holds the opening quote but no closing one. A match counts when the name stops
// there, so "GAME matches "GAME" and "GAME,8 but is turned down in "GAME2", after which the search
// goes on for a later occurrence.
bool quotedNameAt(const std::vector<uint8_t>& in, const std::vector<uint8_t>& pattern) {
    for (size_t from = 0;;) {
        const auto at = CPCAutoRun::find(pattern, in, from);
        if (!at) return false;
        const size_t end = *at + pattern.size();
        if (end == in.size()) return true;
        const uint8_t next = in[end];
        if (next == '"' || next == 0 || next == 0x0D || next == ',' || next == ':') return true;
        from = *at + 1;
    }
}

}  // namespace

bool hasHeader(const std::vector<uint8_t>& record) {
    // The checksum's high byte is at index 68, so 69 bytes are the least that can be tested.
    if (record.size() < 69) return false;
    uint32_t sum = 0;
    for (size_t i = 0; i <= 66; ++i) sum += record[i];
    // A record of zeros would match its own zero checksum, hence the test for a non-zero sum. The
    // largest possible sum is 67 * 255 = 17085, which fits the 16 bits stored low byte first.
    return sum != 0 && (sum & 0xFFFF) == static_cast<uint32_t>(record[67] | record[68] << 8);
}

Kind classify(const std::vector<uint8_t>& header) {
    if (hasHeader(header)) {
        // The mask drops bit 0, the protection flag, so types 0 and 1 both count as BASIC. A
        // binary file needs a non-zero entry address in bytes 26-27 to be a program; without one,
        // run has nowhere to jump and the file is data.
        const int type = header[18] & 0x0E;
        if (type == 0) return Kind::basic;
        if (type == 2) return (header[26] | header[27]) != 0 ? Kind::program : Kind::data;
        return Kind::data;
    }
    // Without a header, a file whose first non-space byte is a digit is taken for a BASIC listing
    // saved as text, such as "10 MODE 1". Empty or blank input falls through to data.
    for (uint8_t b : header) {
        if (b == ' ') continue;
        return b >= '0' && b <= '9' ? Kind::basic : Kind::data;
    }
    return Kind::data;
}

std::optional<size_t> find(const std::vector<uint8_t>& pattern, const std::vector<uint8_t>& bytes, size_t start) {
    // The pattern length is compared before the subtraction, which would otherwise wrap round for
    // a pattern longer than the bytes.
    if (pattern.empty() || pattern.size() > bytes.size() || start > bytes.size() - pattern.size()) return std::nullopt;
    const auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end(), pattern.begin(),
                                pattern.end());
    if (it == bytes.end()) return std::nullopt;
    return static_cast<size_t>(it - bytes.begin());
}

// Expects upper-cased contents, as catalogue supplies, since the patterns are built in upper case.
// The full NAME.EXT matches anywhere; the bare quoted name is tried just for BAS, BIN or no
// extension, the ones AMSDOS can fill in by itself.
bool Entry::isNamed(const std::vector<uint8_t>& in) const {
    const std::string n = upper(name), e = upper(ext);
    if (!e.empty()) {
        if (CPCAutoRun::find(bytesOf(n + "." + e), in, 0)) return true;
        if (e != "BAS" && e != "BIN") return false;
    }
    return quotedNameAt(in, bytesOf("\"" + n)) || quotedNameAt(in, bytesOf("\"!" + n));
}

std::optional<Catalogue> catalogue(const DiskImage& disk) {
    const DiskTrack* first = disk.track(0, 0);
    if (!first || first->sectors.empty()) return std::nullopt;
    const auto has = [&](uint8_t r) {
        return std::any_of(first->sectors.begin(), first->sectors.end(), [&](const DiskSector& s) { return s.r == r; });
    };
    Format format{};
    // The first match wins, so a track holding both 0xC1 and 0x41 is read as the first format. The
    // directory cylinder differs by format: 0, 2 or 1.
    if (has(0xC1)) format = {0, 0xC1, false};
    else if (has(0x41)) format = {2, 0x41, true};
    else if (has(0x01)) format = {1, 0x01, false};
    else return std::nullopt;
    const Reader reader{disk, format};

    std::vector<uint8_t> directory;
    // Four sectors of 512 bytes make 2048 bytes, or 64 slots of 32. A missing sector ends the
    // directory there, and the slots already read are still used.
    for (int k = 0; k < 4; ++k) {
        const DiskSector* s = reader.sector(k);
        if (!s) break;
        const auto bytes = head(*s, 512);
        directory.insert(directory.end(), bytes.begin(), bytes.end());
    }
    Catalogue out;
    out.system = format.system;
    for (size_t slot = 0; slot + 32 <= directory.size(); slot += 32) {
        const uint8_t* d = directory.data() + slot;
        // Keeps the first extent of user 0 files. Erased slots carry 0xE5 in the first byte and
        // are dropped by the same test.
        if (d[0] != 0 || d[12] != 0) continue;
        std::string raw;
        bool printable = true;
        for (int i = 1; i <= 11; ++i) {
            // Bit 7 of the name bytes holds attributes, so it is removed before the text is
            // checked; the hidden flag is read from the raw byte 10 further down.
            const char c = static_cast<char>(d[i] & 0x7F);
            if (c < 0x20 || c > 0x7E) printable = false;
            raw += c;
        }
        if (!printable) continue;
        Entry e;
        e.name = trim(raw.substr(0, 8));
        e.ext = trim(raw.substr(8, 3));
        if (e.name.empty()) continue;
        // When two slots carry the same name and extension, the earlier one stays.
        if (std::any_of(out.entries.begin(), out.entries.end(),
                        [&](const Entry& o) { return o.name == e.name && o.ext == e.ext; }))
            continue;
        e.hidden = d[10] & 0x80;
        e.records = d[15];
        if (d[16] != 0) {
            // A block is two 512-byte sectors, so block 5 covers sectors 10 and 11. The header, if
            // there is one, fills the first 128 bytes of the first block.
            const DiskSector* s = reader.sector(2 * int64_t(d[16]));
            if (s && head(*s, 128).size() >= 128) {
                const auto record = head(*s, 128);
                e.kind = classify(record);
                e.isText = e.kind == Kind::data && !hasHeader(record);
            }
        }
        // Up to sixteen block numbers, or 16K, are followed. Zero marks an unused pointer, and
        // sectors that cannot be found are left out, so contents may have gaps and suit name
        // searches rather than loading.
        for (int i = 16; i < 32; ++i) {
            if (d[i] == 0) continue;
            for (int64_t k : {2 * int64_t(d[i]), 2 * int64_t(d[i]) + 1})
                if (const DiskSector* s = reader.sector(k)) {
                    const auto bytes = head(*s, 512);
                    e.contents.insert(e.contents.end(), bytes.begin(), bytes.end());
                }
        }
        for (uint8_t& b : e.contents)
            if (b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 32);
        out.entries.push_back(std::move(e));
    }
    return out;
}

std::vector<std::string> titleKeys(const std::string& title) {
    // Bracketed parts (a year, a publisher) with the white space before them go.
    std::string t;
    // A bracket that never closes is kept as text, and so is white space that leads to no bracket.
    for (size_t i = 0; i < title.size();) {
        size_t j = i;
        while (j < title.size() && (title[j] == ' ' || title[j] == '\t')) ++j;
        if (j < title.size() && title[j] == '(') {
            const size_t close = title.find(')', j);
            if (close != std::string::npos) {
                i = close + 1;
                continue;
            }
        }
        t += title[i];
        ++i;
    }
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(t);
    text.toUpper();
    // The last word is the one being filled. A new one is opened after a separator when that word
    // has text, so runs of separators leave no empty words except possibly the last, which is
    // removed after the loop.
    std::vector<icu::UnicodeString> words(1);
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        const int8_t type = u_charType(c);
        const bool keep = u_isalpha(c) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
                          type == U_OTHER_NUMBER;
        if (keep) words.back().append(c);
        else if (!words.back().isEmpty()) words.emplace_back();
    }
    if (words.back().isEmpty()) words.pop_back();
    // Counts whole code points rather than UTF-16 units, so the cut at eight cannot split a
    // surrogate pair.
    const auto cut = [](const icu::UnicodeString& s) {
        icu::UnicodeString out;
        int32_t count = 0;
        for (int32_t i = 0; i < s.length() && count < 8; ++count) {
            const UChar32 c = s.char32At(i);
            i += U16_LENGTH(c);
            out.append(c);
        }
        std::string utf8;
        out.toUTF8String(utf8);
        return utf8;
    };
    std::vector<std::string> keys;
    if (words.empty()) return keys;
    icu::UnicodeString joined, initials;
    for (const auto& w : words) {
        joined.append(w);
        initials.append(w.char32At(0));
    }
    // "Night Run 2" gives NIGHTRUN, the joined words cut to eight, and then NR2. A title of one
    // word gets no initials key, which would be a single letter.
    keys.push_back(cut(joined));
    if (words.size() >= 2) keys.push_back(cut(initials));
    return keys;
}

std::vector<Entry> ranked(const std::vector<Entry>& entries, const std::string& title) {
    const bool anyRunnable =
        std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.kind != Kind::data; });
    // With nothing recognised as runnable, for instance when the files' sectors are unreadable,
    // the extension alone decides and directory order is kept.
    if (!anyRunnable) {
        std::vector<Entry> out;
        for (const Entry& e : entries) {
            const std::string x = upper(e.ext);
            if (x == "BAS" || x == "BIN" || x.empty()) out.push_back(e);
        }
        return out;
    }
    std::vector<std::string> binNames;
    for (const Entry& e : entries)
        if (upper(e.ext) == "BIN") binNames.push_back(upper(e.name));
    // A file named inside another is probably loaded by it and so is less likely to be the
    // starter. Backups and text files are not accepted as evidence, and a file mentioning itself
    // does not count.
    std::vector<bool> referenced(entries.size(), false);
    for (size_t i = 0; i < entries.size(); ++i)
        for (size_t j = 0; j < entries.size() && !referenced[i]; ++j)
            if (j != i && upper(entries[j].ext) != "BAK" && !entries[j].isText && entries[i].isNamed(entries[j].contents))
                referenced[i] = true;
    const auto keys = titleKeys(title);

    struct Scored {
        int score;
        size_t index;
    };
    std::vector<Scored> candidates;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const std::string n = upper(e.name), x = upper(e.ext);
        if (e.kind == Kind::data || x == "BAK") continue;
        const bool basic = e.kind == Kind::basic;
        // An unreferenced BASIC file DISC.BAS scores 100 + 50 + 20 = 170, or 130 when hidden. One
        // named after the title scores 50 + 20 + 60 = 130.
        int score = 0;
        if (n == "DISC" || n == "DISK") score += 100;
        if (!referenced[i]) score += 50;
        if (x.empty()) {
            // A program without an extension gets the higher score when a BIN file shares its
            // name.
            if (basic) score += 30;
            else score += std::find(binNames.begin(), binNames.end(), n) != binNames.end() ? 30 : 20;
        } else if (x == "BAS" || x == "BIN" || basic) {
            score += 20;
        }
        if (!n.empty() && n[0] == '-' && (x.empty() || x == "BAS" || x == "BIN" || basic)) score += 30;
        if (std::find(keys.begin(), keys.end(), n) != keys.end() && (basic || x == "BAS")) score += 60;
        if (e.hidden) score -= 40;
        candidates.push_back({score, i});
    }
    // Equal scores keep directory order, which a plain sort would not promise.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    std::vector<Entry> out;
    for (const Scored& s : candidates) out.push_back(entries[s.index]);
    return out;
}

std::vector<std::string> commands(const DiskImage& disk, const std::string& title) {
    const auto cat = catalogue(disk);
    // No recognised format means no directory to choose from, so booting the disc is the one thing
    // left to try.
    if (!cat) return {"|cpm\n"};
    std::vector<std::string> out;
    const auto best = ranked(cat->entries, title);
    for (size_t i = 0; i < best.size() && i < 4; ++i) {
        std::string file = best[i].name + (best[i].ext.empty() ? "" : "." + best[i].ext);
        for (char& c : file)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        out.push_back("run\"" + file + "\n");
    }
    // On a system disc the boot command comes after the run commands, as a last resort. A disc
    // with entries but no candidates, and no system format, yields an empty list and nothing is
    // typed.
    if (cat->system || cat->entries.empty()) out.push_back("|cpm\n");
    return out;
}

}  // namespace vantile::cpc::CPCAutoRun
