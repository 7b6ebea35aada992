#include "app/library/Identification.hpp"

#include "app/library/Collation.hpp"
#include "app/library/Fingerprints.hpp"
#include "app/library/NameTable.hpp"
#include "app/library/RomScanner.hpp"
#include "app/library/SevenZipGames.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/ZipReader.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>

namespace vantile::library {

namespace {
struct Member {
    std::string name;
    int64_t size = 0;
};

// Opens without blocking and reads only a regular file: the game may have been swapped
// for a pipe since it was examined.
int openRegular(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The zip reader's choice (the largest game member), by the central directory.
std::optional<Member> chooseZipMember(std::span<const uint8_t> zip) {
    std::optional<Member> best;
    try {
        for (const auto& e : ZipReader::entries(zip)) {
            if (e.name.empty() || e.name.back() == '/' || e.size == 0 ||
                ROMLoader::isNotGameExtension(ROMLoader::extension(e.name)))
                continue;
            if (!best || e.size > best->size) best = Member{ZipReader::fileName(e.name), e.size};
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return best;
}

// The same for a zip too large to read whole: only its last bytes, where the central
// directory lies, are read into an otherwise untouched zero mapping of the file's size.
std::optional<Member> chooseZipMemberFromTail(const std::filesystem::path& path, int64_t fileSize) {
    constexpr int64_t kTail = int64_t(8) << 20;
    int fd = openRegular(path);
    if (fd < 0) return std::nullopt;
    auto length = static_cast<size_t>(fileSize);
    void* map = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) {
        ::close(fd);
        return std::nullopt;
    }
    auto* bytes = static_cast<uint8_t*>(map);
    int64_t start = std::max<int64_t>(0, fileSize - kTail);
    int64_t done = 0;
    while (start + done < fileSize) {
        ssize_t n = ::pread(fd, bytes + start + done, static_cast<size_t>(fileSize - start - done), start + done);
        if (n <= 0) break;
        done += n;
    }
    ::close(fd);
    std::optional<Member> member;
    if (start + done == fileSize) member = chooseZipMember(std::span<const uint8_t>(bytes, length));
    ::munmap(map, length);
    return member;
}

std::optional<std::vector<uint8_t>> readWhole(const std::filesystem::path& path, int64_t size) {
    int fd = openRegular(path);
    if (fd < 0) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (done != bytes.size()) return std::nullopt;
    return bytes;
}

struct Loaded {
    std::optional<std::vector<uint8_t>> data;  // absent: not read (too large or unreadable)
    std::optional<std::string> entry;
};

// What ROMLoader::load would return, without reading anything whose game is over the cap.
Loaded load(const std::filesystem::path& file, const std::string& ext, int64_t fileSize, int64_t cap) {
    Loaded out;
    try {
        if (ext == "7z") {
            auto archive = SevenZipArchive::open(file.string());
            const auto* chosen = archive ? SevenZipGames::choose(archive->entries()) : nullptr;
            if (!chosen) return out;
            out.entry = ROMLoader::fileName(chosen->name);
            if (chosen->size > cap) return out;
            out.data = archive->extract(*chosen);
            if (!out.data || out.data->empty()) out = {};
            return out;
        }
        if (ext == "zip") {
            std::optional<std::vector<uint8_t>> zip;
            std::optional<Member> member;
            if (fileSize <= cap) {
                zip = readWhole(file, fileSize);
                if (zip) member = chooseZipMember(*zip);
            } else {
                member = chooseZipMemberFromTail(file, fileSize);
            }
            if (!member) return out;
            out.entry = member->name;
            if (member->size > cap) return out;
            if (!zip) zip = readWhole(file, fileSize);
            if (!zip) return {};
            auto loaded = ROMLoader::loadFromZip(*zip);
            out.data = std::move(loaded.data);
            out.entry = loaded.name;
            return out;
        }
        if (fileSize > cap) return out;
        out.data = readWhole(file, fileSize);
        return out;
    } catch (...) {
        return {};  // a damaged archive: no checksum and no member
    }
}
// A cue sheet's game is the disc it describes: the sheet and the files it names in its
// folder (names matched in any letter case).
int64_t cueSheetDiscSize(const std::filesystem::path& sheet, int64_t sheetSize) {
    constexpr int64_t largestSheet = 1 << 20;
    int64_t total = sheetSize;
    if (sheetSize > largestSheet) return total;
    auto text = readWhole(sheet, sheetSize);
    if (!text) return total;
    std::unordered_set<std::string> names;
    RomScanner::addReferences(std::string(text->begin(), text->end()), true, names);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(sheet.parent_path(), ec)) {
        if (!names.count(collation::lowercased(entry.path().filename().string()))) continue;
        std::error_code sizeError;
        if (!entry.is_regular_file(sizeError)) continue;
        const auto bytes = entry.file_size(sizeError);
        if (!sizeError) total += static_cast<int64_t>(bytes);
    }
    return total;
}
}  // namespace

Identified identifyGame(const Game& game, const GameSystem& system, const std::filesystem::path& romFolder,
                        int64_t readCap) {
    Identified result{game.id, game.systemID, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    std::filesystem::path file = romFolder / game.path;
    std::shared_ptr<const NameTable> table = system.namedByFile ? nullptr : NameTable::forSystem(system.id);

    if (system.media == Media::arcade) {
        if (table) {
            auto it = table->bySet.find(collation::lowercased(game.fileTitle()));
            if (it != table->bySet.end()) result.name = it->second;
        }
        return result;
    }
    if (system.media != Media::cartridge || system.namedByFile) return result;

    struct stat st;
    bool exists = ::stat(file.c_str(), &st) == 0;
    // Only regular files are read: a laserdisc game is a folder, named by its title
    // alone, and anything else (a pipe, a device) could block or never end.
    if (exists && S_ISREG(st.st_mode)) {
        result.size = static_cast<int64_t>(st.st_size);
        std::string ext = ROMLoader::extension(game.path);
        if (ext == "cue") result.size = cueSheetDiscSize(file, static_cast<int64_t>(st.st_size));
        auto loaded = load(file, ext, static_cast<int64_t>(st.st_size), readCap);
        result.entry = loaded.entry;
        if (loaded.data) {
            auto candidates = Fingerprints::candidates(system.id, *loaded.data);
            if (table) {
                for (uint32_t c : candidates) {
                    auto it = table->byCRC.find(c);
                    if (it != table->byCRC.end()) {
                        result.name = it->second;
                        result.crc = c;
                        break;
                    }
                }
            }
            if (!result.crc && !candidates.empty()) result.crc = candidates.front();
        }
    }
    if (!result.name && table) result.name = table->name(game.fileTitle());
    return result;
}

}  // namespace vantile::library
