/*
 * Loads the name tables of a system from disk and finds the listed name that best fits a file
 * title. Control starts in forSystem, which settles the folder, reads and parses up to two text
 * files and keeps the result, even a null one, in a cache shared by the process. One mutex covers
 * that cache and the folder. A finished table is handed out as const, and its title index is built
 * by the first call to name.
 */
#include "app/library/NameTable.hpp"

#include "app/library/Titles.hpp"
#include "emukit/UTF8.hpp"

#include <array>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_set>

namespace vantile::library {

namespace {
std::mutex lock;
std::unordered_map<std::string, std::shared_ptr<const NameTable>> cache;
std::optional<std::filesystem::path> folderOverride;

// Tries "names" beside the executable, then the installed layout: a program in /usr/bin leads to
// /usr/bin/../share/vantile/names. The error_code overloads make a failed lookup move on to the
// fallback instead of throwing.
std::filesystem::path defaultFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (auto candidate : {exe.parent_path() / "names", exe.parent_path() / ".." / "share" / "vantile" / "names"})
            if (std::filesystem::is_directory(candidate, ec)) return candidate;
    }
#ifdef VANTILE_LIBRARY_NAMES_DIR
    return VANTILE_LIBRARY_NAMES_DIR;
#else
    return "names";
#endif
}

// The resource's text, or absent when missing, unreadable or not UTF-8.
std::optional<std::string> readText(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // One invalid sequence rejects the whole file, so the parsers see only valid UTF-8.
    if (UTF8::repaired(text) != text) return std::nullopt;
    return text;
}

template <typename Line>
void forEachLine(std::string_view text, Line&& line) {
    size_t at = 0;
    // The last line counts even without a final LF. Empty lines are skipped, and a CR before the
    // LF would stay part of the line.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) line(text.substr(at, end - at));
        at = end + 1;
    }
}

// Either case of digit is accepted: "0000001F" and "0000001f" both give 31. The length is left to
// the caller, which passes exactly eight characters, as many as 32 bits hold.
std::optional<uint32_t> hex8(std::string_view s) {
    uint32_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    return v;
}
}  // namespace

void NameTable::setResourceFolder(std::filesystem::path folder) {
    std::lock_guard<std::mutex> guard(lock);
    folderOverride = std::move(folder);
    // Tables already handed out stay valid, since their holders share ownership; only later
    // forSystem calls read the new folder.
    cache.clear();
}

std::filesystem::path NameTable::resourceFolder() {
    std::lock_guard<std::mutex> guard(lock);
    if (!folderOverride) folderOverride = defaultFolder();
    return *folderOverride;
}

void NameTable::parseChecksums(std::string_view text, std::unordered_map<uint32_t, std::string>& into,
                               std::vector<std::string>* namesInOrder) {
    // These views point into `text`, which outlives the call, so looking for repeats copies no
    // strings.
    std::unordered_set<std::string_view> seen;
    forEachLine(text, [&](std::string_view line) {
        // Ten characters is the shortest useful line: eight digits, the tab and one character of
        // name.
        if (line.size() < 10 || line[8] != '\t') return;
        auto crc = hex8(line.substr(0, 8));
        if (!crc) return;
        std::string name(line.substr(9));
        if (namesInOrder && !seen.count(line.substr(9))) {
            seen.insert(line.substr(9));
            namesInOrder->push_back(name);
        }
        // Overwriting lets the later line win, but the replaced name stays in namesInOrder; name()
        // filters it out.
        into[*crc] = std::move(name);
    });
}

void NameTable::parseSets(std::string_view text, std::unordered_map<std::string, std::string>& into) {
    forEachLine(text, [&](std::string_view line) {
        size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return;
        into[std::string(line.substr(0, tab))] = std::string(line.substr(tab + 1));
    });
}

NameTable::NameTable(std::unordered_map<uint32_t, std::string> crcs, std::unordered_map<std::string, std::string> sets,
                     std::vector<std::string> namesInOrder)
    : byCRC(std::move(crcs)), bySet(std::move(sets)), namesInOrder_(std::move(namesInOrder)) {}

std::shared_ptr<const NameTable> NameTable::forSystem(const std::string& id) {
    // Held through the file reading too, so two threads asking for the same system load it once.
    // The mutex is not recursive, which is why the default folder is settled here and not through
    // resourceFolder().
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = cache.find(id); it != cache.end()) return it->second;
    if (!folderOverride) folderOverride = defaultFolder();
    std::shared_ptr<const NameTable> table;
    // A system id never names anything outside the folder.
    if (!id.empty() && id.find('/') == std::string::npos && id != "." && id != "..") {
        std::unordered_map<uint32_t, std::string> crcs;
        std::unordered_map<std::string, std::string> sets;
        std::vector<std::string> names;
        crcs.reserve(16384);
        if (auto text = readText(*folderOverride / (id + ".tsv"))) parseChecksums(*text, crcs, &names);
        if (auto text = readText(*folderOverride / (id + ".sets.tsv"))) parseSets(*text, sets);
        if (!crcs.empty() || !sets.empty())
            table = std::make_shared<NameTable>(std::move(crcs), std::move(sets), std::move(names));
    }
    // A null result is stored as well, so a system without tables costs no further file access
    // until the folder changes.
    cache[id] = table;
    return table;
}

// The region gives 0 to 4, an unfinished or unofficial release adds 10 and a revision adds 1. "X
// (USA) (Rev 1)" scores 1, "X (Japan)" 3 and "X (Europe) (Beta)" 12, so any region without a tag
// beats a tagged release.
int NameTable::regionScore(const std::string& name) {
    int score = 4;
    if (name.find("USA") != std::string::npos) score = 0;
    else if (name.find("(World") != std::string::npos) score = 1;
    else if (name.find("Europe") != std::string::npos) score = 2;
    else if (name.find("Japan") != std::string::npos) score = 3;
    static const std::array<std::string_view, 8> tags{"Beta", "Proto", "Sample", "Demo", "Pirate", "Unl",
                                                      "Virtual Console", "Aftermarket"};
    // Looks right after each opening parenthesis, so a title that merely contains "Demo" is not
    // penalised. The break keeps the penalty at 10 however many tags there are.
    for (size_t open = name.find('('); open != std::string::npos; open = name.find('(', open + 1)) {
        std::string_view rest = std::string_view(name).substr(open + 1);
        bool tagged = false;
        for (auto tag : tags)
            if (rest.substr(0, tag.size()) == tag) tagged = true;
        if (tagged) {
            score += 10;
            break;
        }
    }
    if (name.find("(Rev") != std::string::npos) score += 1;
    return score;
}

std::optional<std::string> NameTable::name(const std::string& fileTitle) const {
    // The index is built through mutable members with no lock, so two threads must not make the
    // first call on one table together. It stores pointers to the strings in namesInOrder_, which
    // must not change afterwards.
    if (!titlesBuilt_) {
        // Only names that are still values of byCRC (a later line may have replaced one).
        std::unordered_set<std::string_view> live;
        for (const auto& [crc, n] : byCRC) live.insert(n);
        for (const auto& n : namesInOrder_)
            if (live.count(n)) byTitle_[Titles::titleKey(n)].push_back(&n);
        titlesBuilt_ = true;
    }
    auto it = byTitle_.find(Titles::titleKey(fileTitle));
    if (it == byTitle_.end() || it->second.empty()) return std::nullopt;
    const std::string* best = nullptr;
    int bestScore = 0;
    for (const auto* n : it->second) {
        int score = regionScore(*n);
        // The strict comparison keeps the earliest name in file order when scores are equal.
        if (!best || score < bestScore) {
            best = n;
            bestScore = score;
        }
    }
    return *best;
}

}  // namespace vantile::library
