#include "emukit/CheckpointStore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/StatePacking.hpp"
#include "emukit/StateSerializer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>

#include <signal.h>

#include <fcntl.h>
#include <unistd.h>

namespace vantile {

namespace fs = std::filesystem;

namespace {

// Longest thumbnail a listing reads; real ones are a few kilobytes.
constexpr uint64_t maxThumbnailSize = 16u << 20;
// Largest checkpoint file read back: the largest packed state plus room for the rest.
constexpr uint64_t maxFileSize = StatePacking::maxStateSize + 1 + maxThumbnailSize + 65536;
// What a listing reads first; enough for the header and a usual thumbnail.
constexpr uint64_t listingPrefix = 64 * 1024;
// Times outside about +-3000 years are not ones a checkpoint was taken at.
constexpr double maxAbsoluteTime = 1e11;

// ---- UTF-8 and character classes

// Decodes one code point at `i`; an invalid sequence yields -1 and consumes one byte.
int32_t nextCodePoint(std::string_view s, size_t& i) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (length == 0 || b0 > 0xF4 || i + static_cast<size_t>(length) > s.size()) {
        ++i;
        return -1;
    }
    int32_t cp = b0 & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        const auto b = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr int32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += static_cast<size_t>(length);
    return cp;
}

bool inRanges(int32_t cp, std::initializer_list<std::pair<int32_t, int32_t>> ranges) {
    for (auto [lo, hi] : ranges)
        if (cp >= lo && cp <= hi) return true;
    return false;
}

// Control (Cc) and format (Cf) characters.
bool isControlOrFormat(int32_t cp) {
    return inRanges(cp, {{0x00, 0x1F},       {0x7F, 0x9F},       {0xAD, 0xAD},       {0x600, 0x605},
                         {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},
                         {0x8E2, 0x8E2},     {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
                         {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
                         {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
                         {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}});
}

// Marks that join the character before them, so they do not count as characters of
// their own when a name is cut (an approximation of what the user sees as one).
bool joinsPrevious(int32_t cp) {
    return inRanges(cp, {{0x300, 0x36F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF},
                         {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0x1F3FB, 0x1F3FF}, {0xE0100, 0xE01EF}});
}

// ---- files

std::optional<std::vector<uint8_t>> readPrefix(const fs::path& path, uint64_t maxBytes) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    uint64_t size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min(size, maxBytes)));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<size_t>(in.gcount()) != bytes.size()) return std::nullopt;
    return bytes;
}

// Why a write into a folder failed: a folder the user cannot write to is named as
// read-only, which says what to mend where the system's own words may not.
std::string writeProblem(int failure) {
    if (failure == EACCES || failure == EPERM || failure == EROFS)
        return std::string("the folder is read-only (") + std::strerror(failure) + ")";
    return std::strerror(failure);
}

// Why the checkpoint folder could not be made: the nearest folder that is there is the
// one that refused it (a read-only data folder), so that one is named; a file standing
// where a folder goes is named itself.
std::string unmadeFolder(const fs::path& folder, int failure) {
    std::error_code ec;
    fs::path there = folder;
    while (!there.empty() && !fs::exists(there, ec) && there != there.parent_path()) there = there.parent_path();
    if (there.empty() || !fs::is_directory(there, ec)) {
        fs::path named = there.empty() ? folder : there;
        return named.string() + ": " + std::strerror(failure == 0 ? ENOTDIR : failure);
    }
    return there.string() + ": " + writeProblem(failure);
}

// A temporary file beside the target, flushed, then renamed over it: readers see the
// old file or the new one, never a partial one.
bool writeAtomically(const fs::path& path, std::span<const uint8_t> bytes, int& error) {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    char suffix[32];
    // The writer's process id in the name: a later start can tell a write that will
    // never finish (its process is gone) from one under way.
    std::snprintf(suffix, sizeof suffix, ".tmp-%d-%016llx", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(rng()));
    std::string hidden(".");
    hidden.append(path.filename().string()).append(suffix);
    fs::path temporary = path.parent_path() / hidden;
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    auto check = [&](bool fine) {
        if (ok && !fine) {
            ok = false;
            error = errno;
        }
    };
    if (ok) check(::fsync(fd) == 0);
    check(::close(fd) == 0);
    if (ok) check(::rename(temporary.c_str(), path.c_str()) == 0);
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool endsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

std::chrono::system_clock::time_point dateFromSeconds(double seconds) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds)));
}

double secondsOf(std::chrono::system_clock::time_point date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// Reads the fields before the packed state. When only the thumbnail runs past the end
// of `bytes`, `needed` is set to the length that would hold it.
std::optional<CheckpointStore::FileHeader> parseHeader(StateReader& r, uint64_t* needed) {
    if (!r.header(CheckpointStore::tag, CheckpointStore::version)) return std::nullopt;
    std::vector<uint8_t> system = r.bytes();
    CheckpointStore::FileHeader header;
    header.romCRC = r.u32();
    header.created = r.f64Within(-maxAbsoluteTime, maxAbsoluteTime);
    uint32_t thumbnailLength = r.u32();
    if (r.failed()) return std::nullopt;
    if (r.remaining() < static_cast<int64_t>(thumbnailLength)) {
        if (needed && thumbnailLength <= maxThumbnailSize)
            *needed = static_cast<uint64_t>(r.position()) + thumbnailLength;
        return std::nullopt;
    }
    header.thumbnail.resize(thumbnailLength);
    r.raw(header.thumbnail.data(), thumbnailLength);
    header.system.assign(system.begin(), system.end());
    return header;
}

}  // namespace

CheckpointStore::CheckpointStore(BuiltInSystem system, std::string_view gameName, uint32_t romCRC,
                                 const fs::path& baseDirectory)
    : folder_(baseDirectory / "Checkpoints" / systemFolder(system) / folderName(gameName, romCRC)),
      system_(rawValue(system)),
      romCRC_(romCRC),
      gameName_(gameName),
      checkpoints_(baseDirectory / "Checkpoints") {
    systemFolders_.push_back(systemFolder(system));
    if (system_ != systemFolders_.front()) systemFolders_.push_back(system_);  // earlier versions' name
    alsoRead(romCRC);
}

std::string CheckpointStore::systemFolder(BuiltInSystem system) {
    auto names = vantileSystems(system);
    return names.empty() ? rawValue(system) : names.front();
}

void CheckpointStore::addPlace(const fs::path& folder, uint32_t romCRC) {
    for (const auto& p : places_)
        if (p.folder == folder && p.romCRC == romCRC) return;
    places_.push_back({folder, romCRC});
}

std::vector<CheckpointStore::Place> CheckpointStore::placesNow() const {
    std::vector<Place> out = places_;
    for (const auto& place : places_) {
        if (place.romCRC == 0) continue;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%08X", place.romCRC);
        std::error_code ec;
        for (fs::directory_iterator it(place.folder.parent_path(), ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            fs::path folder = it->path();
            if (!endsWith(folder.filename().string(), suffix)) continue;
            bool known = false;
            for (const auto& p : out) known = known || (p.folder == folder && p.romCRC == place.romCRC);
            if (!known && it->is_directory(ec)) out.push_back({folder, place.romCRC});
        }
    }
    return out;
}

void CheckpointStore::alsoRead(uint32_t earlierCRC) {
    for (const auto& name : systemFolders_) addPlace(checkpoints_ / name / folderName(gameName_, earlierCRC), earlierCRC);
}

int CheckpointStore::removeLeftovers() const {
    int removed = 0;
    for (const auto& place : placesNow()) {
        std::error_code ec;
        std::vector<fs::path> gone;
        for (fs::directory_iterator it(place.folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().string();
            // A progress file whose checkpoint file is gone.
            std::string progressEnd = std::string(fileExtension) + std::string(progressExtension);
            if (endsWith(name, progressEnd)) {
                fs::path owner = place.folder / name.substr(0, name.size() - progressExtension.size());
                std::error_code missing;
                if (!fs::exists(owner, missing) && !missing) gone.push_back(it->path());
                continue;
            }
            // ".<name>.checkpoint.tmp-<pid>-<hex>" (".<name>.checkpoint.progress.tmp-..." for
            // a progress file), or ".<name>.checkpoint.tmp-<hex>" of earlier versions,
            // which no writer running now makes.
            std::string marker = std::string(fileExtension) + ".tmp-";
            std::string progressMarker = progressEnd + ".tmp-";
            size_t at = name.find(marker);
            size_t markerSize = marker.size();
            if (at == std::string::npos) {
                at = name.find(progressMarker);
                markerSize = progressMarker.size();
            }
            if (name.empty() || name[0] != '.' || at == std::string::npos) continue;
            std::string rest = name.substr(at + markerSize);
            size_t dash = rest.find('-');
            if (dash != std::string::npos) {
                int pid = std::atoi(rest.substr(0, dash).c_str());
                if (pid > 0 && (pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM)) continue;
            }
            gone.push_back(it->path());
        }
        for (const auto& path : gone)
            if (fs::remove(path, ec)) ++removed;
    }
    return removed;
}

std::string CheckpointStore::cleanName(std::string_view gameName) {
    constexpr size_t maxCharacters = 80;
    // 255-byte file names, less "-" and eight hex digits.
    constexpr size_t maxBytes = 246;
    std::string out;
    size_t characters = 0;
    for (size_t i = 0; i < gameName.size();) {
        size_t start = i;
        int32_t cp = nextCodePoint(gameName, i);
        bool separator = cp < 0 || cp == '/' || cp == ':' || cp == '\\' || isControlOrFormat(cp);
        std::string_view piece = separator ? std::string_view("-") : gameName.substr(start, i - start);
        bool newCharacter = separator || characters == 0 || !joinsPrevious(cp);
        if (newCharacter && characters == maxCharacters) break;
        if (out.size() + piece.size() > maxBytes) break;
        out += piece;
        if (newCharacter) ++characters;
    }
    return out.empty() ? "game" : out;
}

std::string CheckpointStore::folderName(std::string_view gameName, uint32_t romCRC) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "-%08X", romCRC);
    return cleanName(gameName) + crc;
}

std::string CheckpointStore::fileName(std::chrono::system_clock::time_point date) {
    using namespace std::chrono;
    auto ms = floor<milliseconds>(date.time_since_epoch()).count();
    auto seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
    int millis = static_cast<int>(ms - static_cast<long long>(seconds) * 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char name[64];
    std::snprintf(name, sizeof name, "%04d%02d%02d-%02d%02d%02d-%03d.checkpoint", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
    return name;
}

std::vector<uint8_t> CheckpointStore::encode(std::string_view system, uint32_t romCRC, double created,
                                             std::span<const uint8_t> thumbnailPNG, std::span<const uint8_t> state) {
    std::vector<uint8_t> packed = StatePacking::pack(state);
    // Byte blocks carry a 32-bit length.
    if (packed.size() > UINT32_MAX || thumbnailPNG.size() > UINT32_MAX || system.size() > UINT32_MAX) return {};
    StateWriter w(static_cast<int64_t>(state.size() / 4 + 4096));
    w.header(tag, version);
    w.bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(system.data()), system.size()));
    w.u32(romCRC);
    w.f64(created);
    w.bytes(thumbnailPNG);
    w.bytes(packed);
    return std::move(w.data);
}

std::optional<CheckpointStore::FileHeader> CheckpointStore::readHeader(std::span<const uint8_t> file) {
    StateReader r(file);
    return parseHeader(r, nullptr);
}

std::optional<std::vector<uint8_t>> CheckpointStore::readState(std::span<const uint8_t> file) {
    StateReader r(file);
    if (!r.header(tag, version)) return std::nullopt;
    r.bytes();  // system and CRC are the listing's business
    r.u32();
    r.f64();
    r.bytes();  // the thumbnail
    uint32_t packedLength = r.u32();
    // Nothing may follow the packed state.
    if (r.failed() || r.remaining() != static_cast<int64_t>(packedLength)) return std::nullopt;
    return StatePacking::unpack(file.subspan(static_cast<size_t>(r.position())));
}

std::vector<Checkpoint> CheckpointStore::list() const {
    std::vector<Checkpoint> out;
    for (const auto& place : placesNow()) {
        std::error_code ec;
        fs::directory_iterator it(place.folder, ec);
        if (ec) continue;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            std::string name = it->path().filename().string();
            if (!endsWith(name, fileExtension)) continue;
            auto bytes = readPrefix(it->path(), listingPrefix);
            if (!bytes) continue;
            uint64_t needed = 0;
            StateReader r(*bytes);
            auto header = parseHeader(r, &needed);
            if (!header && needed > bytes->size()) {
                // A thumbnail larger than the first read: read as far as it goes.
                bytes = readPrefix(it->path(), needed);
                if (!bytes || bytes->size() < needed) continue;
                StateReader again(*bytes);
                header = parseHeader(again, nullptr);
            }
            if (!header || header->system != system_ || header->romCRC != place.romCRC) continue;
            Checkpoint c;
            c.id = name;
            c.created = dateFromSeconds(header->created);
            if (!header->thumbnail.empty()) c.thumbnail = StateThumbnail(std::move(header->thumbnail));
            c.url = place.folder / name;
            out.push_back(std::move(c));
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Checkpoint& a, const Checkpoint& b) { return a.created > b.created; });
    return out;
}

fs::path CheckpointStore::progressFile(const fs::path& checkpointFile) {
    fs::path out = checkpointFile;
    out += std::string(progressExtension);
    return out;
}

std::vector<uint8_t> CheckpointStore::encodeProgress(std::span<const uint8_t> checkpointFile,
                                                     std::span<const uint8_t> progress) {
    if (progress.size() > maxProgressSize) return {};
    StateWriter w(static_cast<int64_t>(progress.size() + 64));
    w.header(progressTag, progressVersion);
    w.u32(Checksums::crc32(checkpointFile));
    w.u64(checkpointFile.size());
    w.bytes(progress);
    return std::move(w.data);
}

std::optional<std::vector<uint8_t>> CheckpointStore::readProgress(std::span<const uint8_t> file,
                                                                  std::span<const uint8_t> checkpointFile) {
    StateReader r(file);
    if (!r.header(progressTag, progressVersion)) return std::nullopt;
    uint32_t crc = r.u32();
    uint64_t length = r.u64();
    uint32_t size = r.u32();
    // Nothing may follow the progress.
    if (r.failed() || size > maxProgressSize || r.remaining() != static_cast<int64_t>(size)) return std::nullopt;
    // Another checkpoint's: the file of that name was replaced (by a version that writes
    // no progress) after this progress was kept.
    if (length != checkpointFile.size() || crc != Checksums::crc32(checkpointFile)) return std::nullopt;
    std::vector<uint8_t> progress(size);
    r.raw(progress.data(), size);
    if (r.failed()) return std::nullopt;
    return progress;
}

std::optional<Checkpoint> CheckpointStore::save(std::span<const uint8_t> state,
                                                const std::optional<StateThumbnail>& thumbnail,
                                                std::chrono::system_clock::time_point date,
                                                std::string* error,
                                                const std::optional<std::vector<uint8_t>>& progress) const {
    std::span<const uint8_t> png;
    if (thumbnail) png = thumbnail->png();
    std::vector<uint8_t> file = encode(system_, romCRC_, secondsOf(date), png, state);
    if (file.empty()) return std::nullopt;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec && !fs::is_directory(folder_)) {
        if (error) *error = unmadeFolder(folder_, ec.value());
        return std::nullopt;
    }
    std::string name = fileName(date);
    fs::path url = folder_ / name;
    int failure = 0;
    if (!writeAtomically(url, file, failure)) {
        if (error) *error = folder_.string() + ": " + writeProblem(failure);
        return std::nullopt;
    }
    // Reported as kept only when the folder holds the whole file.
    uint64_t written = fs::file_size(url, ec);
    if (ec || written != file.size()) {
        if (error) *error = folder_.string() + ": the checkpoint file is not in the folder after its write";
        return std::nullopt;
    }
    // After the checkpoint: a progress file is never without its checkpoint.
    fs::path progressURL = progressFile(url);
    if (!progress) {
        fs::remove(progressURL, ec);  // one left by an earlier checkpoint of this name
        return Checkpoint{name, date, thumbnail, url};
    }
    std::vector<uint8_t> kept = encodeProgress(file, *progress);
    std::string why;
    if (kept.empty())
        why = "the achievement progress is too large to keep";
    else if (!writeAtomically(progressURL, kept, failure))
        why = std::strerror(failure);
    if (!why.empty()) {
        // Loaded without its progress, the checkpoint would count the achievements afresh
        // while the player believes it whole: it is not kept.
        fs::remove(url, ec);
        if (error) *error = folder_.string() + ": " + why;
        return std::nullopt;
    }
    return Checkpoint{name, date, thumbnail, url};
}

std::optional<std::vector<uint8_t>> CheckpointStore::state(const Checkpoint& checkpoint) const {
    std::string ignored;
    return state(checkpoint, ignored);
}

std::optional<std::vector<uint8_t>> CheckpointStore::state(const Checkpoint& checkpoint, std::string& error) const {
    auto bytes = readFile(checkpoint, error);
    if (!bytes) return std::nullopt;
    auto result = readState(*bytes);
    if (!result) error = "The checkpoint \"" + checkpoint.url.filename().string() + "\" is damaged.";
    return result;
}

std::optional<CheckpointStore::Contents> CheckpointStore::contents(const Checkpoint& checkpoint,
                                                                   std::string& error) const {
    auto bytes = readFile(checkpoint, error);
    if (!bytes) return std::nullopt;
    auto unpacked = readState(*bytes);
    if (!unpacked) {
        error = "The checkpoint \"" + checkpoint.url.filename().string() + "\" is damaged.";
        return std::nullopt;
    }
    Contents out{std::move(*unpacked), std::nullopt};
    // A damaged or foreign progress file leaves the progress out; the state still loads.
    if (auto kept = readPrefix(progressFile(checkpoint.url), maxProgressSize + 4096))
        out.progress = readProgress(*kept, *bytes);
    return out;
}

std::optional<std::vector<uint8_t>> CheckpointStore::readFile(const Checkpoint& checkpoint, std::string& error) const {
    const std::string name = checkpoint.url.filename().string();
    std::error_code ec;
    uint64_t size = fs::file_size(checkpoint.url, ec);
    if (!ec && size > maxFileSize) {
        error = "The checkpoint \"" + name + "\" is too large to be a checkpoint.";
        return std::nullopt;
    }
    auto bytes = readPrefix(checkpoint.url, maxFileSize);
    if (!bytes) {
        error = "The checkpoint \"" + name + "\" could not be read.";
        return std::nullopt;
    }
    StateReader r(*bytes);
    if (!r.header(tag, version) && bytes->size() >= 4 + tag.size() + 4) {
        error = "The file \"" + name + "\" is not a checkpoint of this version of Vantile.";
        return std::nullopt;
    }
    return bytes;
}

void CheckpointStore::remove(const Checkpoint& checkpoint) const {
    // Only a checkpoint file of this game's folder; a forged Checkpoint cannot name
    // another file.
    bool ours = false;
    for (const auto& place : placesNow()) ours = ours || checkpoint.url.parent_path() == place.folder;
    if (!ours || !endsWith(checkpoint.url.filename().string(), fileExtension)) return;
    std::error_code ec;
    fs::remove(checkpoint.url, ec);
    fs::remove(progressFile(checkpoint.url), ec);
}

}  // namespace vantile
