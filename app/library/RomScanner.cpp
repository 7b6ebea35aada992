/*
 * Walks the games folder one system at a time and turns what it finds into Game records. scan
 * lists the root, matches its folders against the catalogue and lets a Collector gather the
 * entries below each match. The playlists and cue sheets among those entries are read next, and
 * only then are records made, because a sheet may sort after the files it names. A folder below
 * the root that cannot be listed is reported in the result and does not end the scan.
 */
#include "app/library/RomScanner.hpp"

#include "app/library/Collation.hpp"
#include "app/library/GameSystem.hpp"
#include "emukit/Text.hpp"
#include "emukit/UTF8.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace vantile::library::RomScanner {

std::function<bool(const std::filesystem::path&)> refuseListingForTesting;

namespace {
namespace fs = std::filesystem;

// Playlists and cue sheets are a few lines; anything larger is no such file.
constexpr off_t kMaxSheetBytes = 4 << 20;

// Children of kind other stay in the list, but neither collect nor scan acts on them.
enum class Kind { folder, file, other };

struct Child {
    std::string name;
    Kind kind;
};

// The folder's visible children sorted by name (so a scan's order does not depend on the file
// system), each classified after following links: only regular files are files; what cannot be
// examined (a dangling link) or is no file (a pipe, a device) is neither, as reading one could
// block the scan or yield a game that can never be opened.
std::optional<std::vector<Child>> list(const fs::path& folder) {
    // A refused folder gives nullopt, just as a failed opendir does; an empty list would mean a
    // readable folder with nothing in it.
    if (refuseListingForTesting && refuseListingForTesting(folder)) return std::nullopt;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::vector<Child> out;
    // Belongs to dir and is closed with it, so it must not be closed separately.
    int fd = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        Kind kind = Kind::other;
        unsigned char type = e->d_type;
        if (type == DT_DIR) {
            kind = Kind::folder;
        } else if (type == DT_REG) {
            kind = Kind::file;
        } else if (type == DT_LNK || type == DT_UNKNOWN) {
            // Some file systems report DT_UNKNOWN for everything, so those entries need the stat
            // as much as links do. The flag 0 makes fstatat follow links.
            struct stat st;
            if (::fstatat(fd, e->d_name, &st, 0) == 0) {
                if (S_ISDIR(st.st_mode)) kind = Kind::folder;
                else if (S_ISREG(st.st_mode)) kind = Kind::file;
            }
        }
        out.push_back({e->d_name, kind});
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const Child& a, const Child& b) { return a.name < b.name; });
    return out;
}

// For "NES/Sub/a.nes", relative is that whole path, starting with the system's folder, and name is
// "a.nes" in its original case.
struct Entry {
    std::string relative;
    std::string name;
};

// Compared with lower-cased names, so "Media" is skipped too, at every level below the system's
// folder.
const std::array<std::string_view, 5> kSkippedFolders{"media", "images", "manuals", "downloaded_media", "gamelists"};

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A folder's real path, links resolved; empty when it has none.
fs::path realFolder(const fs::path& folder) {
    // With the error_code overload a vanished folder or a link loop does not throw; isWithin
    // treats the resulting empty path as inside nothing.
    std::error_code ec;
    fs::path real = fs::canonical(folder, ec);
    return ec ? fs::path() : real;
}

// Compares whole components, so "/roms/NES2" is not within "/roms/NES", while a folder is within
// itself. Both paths must already be resolved, since ".." would count as an ordinary name. Without
// the empty check, an empty folder would contain everything.
bool isWithin(const fs::path& path, const fs::path& folder) {
    if (path.empty() || folder.empty()) return false;
    auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// Made anew for each system folder. The pointers are borrowed; unreadable and systemFolders must
// be set before collect runs, gameFolders may stay null.
struct Collector {
    const std::set<std::string>* gameFolders = nullptr;  // extensions that make a folder a game
    std::vector<Entry> entries;
    std::vector<std::string>* unreadable = nullptr;
    // Every folder entered, by device and inode: a link back to a folder above (a loop)
    // or a second link to one already listed is followed no further.
    std::set<std::pair<dev_t, ino_t>> entered;
    // Where a linked folder may lead: into this system's own folder, or elsewhere in the
    // games folder but not into another system's, whose games are listed under it.
    fs::path own, games;
    const std::vector<fs::path>* systemFolders = nullptr;

    // The own folder is tested first because it is itself in systemFolders. From "NES", a link
    // into "SNES" is refused, one to a folder the catalogue does not know is followed, and one out
    // of the games folder is refused.
    bool mayEnter(const fs::path& folder) const {
        const fs::path real = realFolder(folder);
        if (isWithin(real, own)) return true;
        if (!isWithin(real, games)) return false;
        for (const auto& other : *systemFolders)
            if (isWithin(real, other)) return false;
        return true;
    }

    // Depth 0 is the system's folder, so "NES/a/b/c/x.nes" is found and anything in a folder below
    // "c" is not.
    void collect(const fs::path& folder, const std::string& relative, int depth) {
        if (depth > 3) return;
        // The system's folder is exempt, so it may itself be a link leading out of the games
        // folder.
        if (depth > 0 && !mayEnter(folder)) return;
        struct stat st;
        if (::stat(folder.c_str(), &st) == 0 && !entered.insert({st.st_dev, st.st_ino}).second) return;
        auto children = list(folder);
        if (!children) {
            unreadable->push_back(relative);
            return;
        }
        for (const auto& child : *children) {
            // This text becomes Game::path and part of Game::id, so a change to its form changes
            // the ids.
            std::string path = relative + "/" + child.name;
            if (child.kind == Kind::folder) {
                std::string lower = collation::lowercased(child.name);
                if (std::find(kSkippedFolders.begin(), kSkippedFolders.end(), lower) != kSkippedFolders.end())
                    continue;
                // A laserdisc game is a folder ("lair.laserdisc") holding the disc's files.
                if (gameFolders && matchingExtension(lower, *gameFolders)) {
                    // Recorded without being entered, so the disc's files do not become games of
                    // their own.
                    entries.push_back({path, child.name});
                    continue;
                }
                collect(folder / child.name, path, depth + 1);
            } else if (child.kind == Kind::file) {
                entries.push_back({path, child.name});
            }
        }
    }
};

// Absent when the sheet cannot be opened, is no regular file, exceeds the size limit or is not
// valid UTF-8. Such a sheet hides no files.
std::optional<std::string> readSheet(const fs::path& path) {
    // Without O_NONBLOCK, opening a pipe would wait for a writer. The type is checked on the open
    // descriptor, so the file examined is the file read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxSheetBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    // read may deliver less than asked for. If the file ends early, the resize below keeps only
    // the bytes that arrived.
    while (done < text.size()) {
        ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(done);
    if (UTF8::repaired(text) != text) return std::nullopt;
    return text;
}

std::string lastComponent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

// With "zip" and "nes.zip" in the set, "a.nes.zip" gives "nes.zip", without the leading dot.
std::optional<std::string> matchingExtension(const std::string& name, const std::set<std::string>& extensions) {
    const std::string* best = nullptr;
    for (const auto& e : extensions) {
        // Keeps the index of the dot from wrapping below zero on short names.
        if (e.empty() || name.size() < e.size() + 1) continue;
        if (name[name.size() - e.size() - 1] != '.' || !endsWith(name, e)) continue;
        if (!best || e.size() > best->size()) best = &e;
    }
    if (!best) return std::nullopt;
    return *best;
}

// The playlist line "discs/Game 1.cue" adds "game 1.cue"; the cue line FILE "Game.bin" BINARY adds
// "game.bin". Folders are dropped, so a reference matches by name anywhere below the system's
// folder.
void addReferences(const std::string& text, bool cueSheet, std::unordered_set<std::string>& into) {
    for (const auto& raw : vantile::text::lines(text)) {
        std::string line = vantile::text::trimmed(raw);
        if (line.empty()) continue;
        if (!cueSheet) {
            if (line[0] == '#') continue;
            into.insert(collation::lowercased(lastComponent(line)));
            continue;
        }
        if (line.size() < 5) continue;
        std::string keyword = line.substr(0, 5);
        for (auto& c : keyword)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (keyword != "FILE ") continue;
        size_t first = line.find('"');
        size_t last = line.rfind('"');
        // With a single quote, first equals last and the line names nothing.
        if (first == std::string::npos || first >= last) continue;
        into.insert(collation::lowercased(lastComponent(line.substr(first + 1, last - first - 1))));
    }
}

Result scan(const fs::path& root, const std::function<void(const std::string&)>& progress) {
    Result result;
    auto children = list(root);
    if (!children) return result;
    // The catalogue must keep an entry with this id, as its extensions are read below even when no
    // such folder exists.
    const GameSystem* laserdisc = GameSystem::named("laserdisc");
    const fs::path games = realFolder(root);
    // Filled completely before the first walk, because mayEnter has to know the folders of later
    // systems too.
    std::vector<fs::path> systemFolders;
    for (const auto& child : *children)
        if (child.kind == Kind::folder && GameSystem::forFolder(child.name))
            systemFolders.push_back(realFolder(root / child.name));
    std::set<std::string> laserdiscExtensions(laserdisc->extensions.begin(), laserdisc->extensions.end());
    for (const auto& child : *children) {
        if (child.kind != Kind::folder) continue;
        const GameSystem* system = GameSystem::forFolder(child.name);
        if (!system) continue;
        if (progress) progress(system->name);

        Collector collector;
        collector.unreadable = &result.unreadable;
        collector.own = realFolder(root / child.name);
        collector.games = games;
        collector.systemFolders = &systemFolders;
        if (system->id == "laserdisc") collector.gameFolders = &laserdiscExtensions;
        collector.collect(root / child.name, child.name, 0);

        std::unordered_set<std::string> referenced;
        // Every sheet is read, even one that another sheet names: a playlist hides its cue sheets
        // while those still hide their own tracks.
        for (bool cue : {false, true}) {
            for (const auto& e : collector.entries) {
                if (!endsWith(collation::lowercased(e.name), cue ? ".cue" : ".m3u")) continue;
                if (auto text = readSheet(root / e.relative)) addReferences(*text, cue, referenced);
            }
        }

        std::set<std::string> accepted(system->extensions.begin(), system->extensions.end());
        if (accepted.count("zip")) accepted.insert("7z");
        // What may stand before an archive's extension. In a system that accepts "nes",
        // "Mario.nes.zip" gets the title "Mario", while "Game.v1.zip" becomes "Game.v1" unless
        // "v1" is accepted.
        std::set<std::string> inner = accepted;
        inner.erase("zip");
        inner.erase("7z");

        // Creates the key even when no game follows; another folder of the same system would
        // append to the same list.
        auto& games = result.games[system->id];
        for (const auto& e : collector.entries) {
            std::string lower = collation::lowercased(e.name);
            // A playlist stays even when another playlist, or the list itself, names it.
            if (!referenced.empty() && referenced.count(lower) && !endsWith(lower, ".m3u")) continue;
            auto ext = matchingExtension(lower, accepted);
            // The extension was matched on the lower-cased name but is cut from the original, so
            // its length is checked against the latter before subtracting.
            if (!ext || ext->size() + 1 > e.name.size()) continue;
            std::string title = e.name.substr(0, e.name.size() - ext->size() - 1);
            if (*ext == "zip" || *ext == "7z") {
                auto in = matchingExtension(collation::lowercased(title), inner);
                if (in && in->size() + 1 <= title.size())
                    title = title.substr(0, title.size() - in->size() - 1);
            }
            Game g;
            // Built from the path, so a renamed or moved file gets a new id.
            g.id = system->id + "/" + e.relative;
            g.systemID = system->id;
            g.path = e.relative;
            g.title = std::move(title);
            games.push_back(std::move(g));
        }
    }
    for (auto& [id, games] : result.games) sortBySortKey(games);
    return result;
}

}  // namespace vantile::library::RomScanner
