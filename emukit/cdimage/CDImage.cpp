/*
 * Turns a disc image into a list of tracks addressed by LBA and serves raw sectors and Q
 * subchannel data from it. The file's extension picks the reader that builds the list; afterwards
 * a read finds the track for the LBA, fetches the bytes from that track's source (plain file, CHD
 * or PBP) and rebuilds whatever sync, header, EDC or parity the source leaves out. Opening reports
 * trouble by throwing CDImageError, while reading returns false. The text and file helpers here
 * also serve the sheet handling, which needs names matched in any letter case and text of unknown
 * encoding.
 */
#include "emukit/cdimage/CDImage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "emukit/cdimage/CHDFile.hpp"
#include "emukit/cdimage/CloneCD.hpp"
#include "emukit/cdimage/CueSheet.hpp"
#include "emukit/cdimage/PBPFile.hpp"

namespace vantile::cdimage {

namespace {

constexpr uint8_t syncPattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Far beyond any disc; keeps address arithmetic on caller-given LBAs from overflowing.
int64_t clampLBA(int64_t lba) { return std::clamp<int64_t>(lba, -(int64_t(1) << 40), int64_t(1) << 40); }

// Two decimal digits, one in each nibble: 59 becomes 0x59. Hundreds are dropped, so 100 gives
// 0x00.
uint8_t bcd(int64_t value) { return static_cast<uint8_t>(((value / 10) % 10) << 4 | (value % 10)); }

// Tables are function statics: C++ initialises them once even when threads race.
const std::array<uint32_t, 256>& edcTable() {
    // Entry i is the remainder left by byte i after eight shifts, low bit first, which lets edc()
    // take a whole byte at a time. For i = 128, seven shifts leave 1 and the eighth gives
    // 0xD8018001.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t v = i;
            for (int k = 0; k < 8; ++k) v = (v >> 1) ^ ((v & 1) ? 0xD8018001u : 0);
            t[i] = v;
        }
        return t;
    }();
    return table;
}

// Arithmetic in the 256-element field that the parity uses. `low` multiplies by 2, folding an
// overflow back with 0x11D (0x80 gives 0x1D); `high` undoes a multiplication by 3, since i ^
// low[i] is 3 * i. That product differs for each i, so the loop fills the whole of `high`.
struct ECCTables {
    std::array<uint8_t, 256> low{};
    std::array<uint8_t, 256> high{};
};

const ECCTables& eccTables() {
    static const ECCTables tables = [] {
        ECCTables t;
        for (int i = 0; i < 256; ++i) {
            int doubled = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            t.low[i] = static_cast<uint8_t>(doubled);
            t.high[i ^ t.low[i]] = static_cast<uint8_t>(i);
        }
        return t;
    }();
    return tables;
}

// One pass of the product code: `major` parity bytes, each over `minor` bytes of the
// region stepping by `step` and wrapping at `wrap`.
void eccPass(const uint8_t* region, int major, int minor, int majorMult, int step, int wrap, uint8_t* out) {
    const ECCTables& t = eccTables();
    for (int m = 0; m < major; ++m) {
        // Codewords start in pairs, one for each byte of a 16-bit word. With majorMult 86, m = 3
        // starts at 1 * 86 + 1 = 87; with majorMult 2 the start is simply m.
        int index = (m >> 1) * majorMult + (m & 1);
        uint8_t a = 0, b = 0;
        for (int n = 0; n < minor; ++n) {
            uint8_t value = region[index];
            index += step;
            // One subtraction is enough because `step` is smaller than `wrap` in both passes.
            if (index >= wrap) index -= wrap;
            a ^= value;
            b ^= value;
            a = t.low[a];
        }
        // a holds sum(v * 2^k) in the order taken; solve for the two parity bytes.
        a = t.high[t.low[a] ^ b];
        // The pair makes the whole codeword XOR to zero, both plainly and with weights that double
        // from the last byte backwards. So p ^ q = b and 2a ^ 2p ^ q = 0, which gives p = (2a ^ b)
        // / 3, the lookup above, and then q = p ^ b.
        out[m] = a;
        out[m + major] = a ^ b;
    }
}

}  // namespace

// ---- helpers ----

std::string sheetBeside(const std::string& path, bool cloneCDFirst) {
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    // A dot before the last slash belongs to a folder: "/discs.old/game" has no extension and
    // comes back unchanged.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    const std::string ext = lowercased(path.substr(dot + 1));
    if (ext != "bin" && ext != "img" && ext != "sub") return path;
    const std::string base = path.substr(0, dot);
    const char* order[2] = {".cue", ".ccd"};
    if (cloneCDFirst) std::swap(order[0], order[1]);
    // The first sheet that exists wins, so "game.bin" gives "game.cue" even with a "game.ccd"
    // beside it, unless cloneCDFirst is set. With neither there, the path itself is returned.
    for (const char* sheet : order) {
        std::error_code error;
        if (std::filesystem::is_regular_file(base + sheet, error)) return base + sheet;
    }
    return path;
}

std::string fileName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Changes ASCII letters alone, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through whole.
std::string lowercased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string uppercased(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Length of the valid UTF-8 sequence at b[i], or 0 when it is not one.
static size_t sequenceAt(const std::vector<uint8_t>& b, size_t i) {
    uint8_t c = b[i];
    if (c < 0x80) return 1;
    size_t extra;
    uint32_t min;
    // `min` is the smallest code point that needs this length; it exposes overlong forms such as
    // C0 80, which would decode to 0.
    if ((c & 0xE0) == 0xC0) { extra = 1; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; min = 0x10000; }
    else return 0;
    if (i + extra >= b.size()) return 0;
    // The shift leaves just the payload bits of the lead byte. E2 82 AC has extra = 2, starts from
    // 0x02 and ends as 0x20AC, length 3.
    uint32_t cp = c & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        if ((b[i + k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    // Besides overlong forms, this refuses surrogates and anything above the last Unicode code
    // point.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return extra + 1;
}

static bool validUTF8(const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < b.size();) {
        size_t n = sequenceAt(b, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string decodeUTF8Replacing(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        size_t n = sequenceAt(bytes, i);
        if (n == 0) {
            // One mark for each bad byte, moving on by one, so a good sequence right after the
            // damage is still found. A cut-off E2 82 therefore gives two marks.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), n);
            i += n;
        }
    }
    return out;
}

std::string decodeText(const std::vector<uint8_t>& bytes) {
    // All or nothing: a single ill-formed sequence makes the whole text count as Latin-1. There
    // each byte is its own code point, so E9 becomes C3 A9, and no byte grows beyond two, which is
    // what the reservation allows for.
    if (validUTF8(bytes)) return std::string(bytes.begin(), bytes.end());
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::optional<std::vector<uint8_t>> readSmallFile(const std::string& path, uint64_t limit, bool* tooLarge) {
    // Set first, so that the caller's flag has a value on each way out, a failed open included.
    if (tooLarge) *tooLarge = false;
    // Never waits on a pipe: only a regular file is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // The type and size come from the open descriptor, not the path, so they describe the very
    // file that is read below. A file of exactly `limit` bytes is accepted.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > limit) {
        if (tooLarge) *tooLarge = S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > limit;
        ::close(fd);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // A file that shrank after fstat, or a read error, gives nothing at all instead of a partial
    // text.
    if (got != bytes.size()) return std::nullopt;
    return bytes;
}

// ---- SectorFile ----

SectorFile::SectorFile(const std::string& path) : path_(path) {
    // Opened without waiting: a track that is a pipe (or a folder) is no track.
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    bool pipe = false;
    if (descriptor_ >= 0 && fstat(descriptor_, &st) == 0 &&
        (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        // Only noted here and thrown further down, after the close: a constructor that throws
        // never runs its destructor, so the descriptor would leak. A folder leaves `pipe` false
        // and gets the general message.
        pipe = !S_ISDIR(st.st_mode);
        ::close(descriptor_);
        descriptor_ = -1;
    }
    if (pipe) throw CDImageError::unreadable(fileName(path) + " is a pipe, not a file.");
    if (descriptor_ < 0) throw CDImageError::unreadable("Couldn't open " + fileName(path) + ".");
    size_ = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

SectorFile::~SectorFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

// Fills all `count` bytes whenever count is positive: what the file can't supply becomes zeros,
// and the result is then false. pread takes its own offset, so tracks that share one SectorFile
// don't disturb each other's position.
bool SectorFile::read(uint64_t offset, int64_t count, uint8_t* into) const {
    if (count == 0) return true;
    if (count < 0) return false;
    int64_t got = 0;
    while (got < count) {
        uint64_t at = offset + static_cast<uint64_t>(got);
        // An offset beyond off_t would turn negative in the cast; it is treated like the end of
        // the file.
        if (at > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) break;
        ssize_t n = ::pread(descriptor_, into + got, static_cast<size_t>(count - got), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    if (got < count) {
        std::memset(into + got, 0, static_cast<size_t>(count - got));
        return false;
    }
    return true;
}

std::optional<std::string> SectorFile::find(const std::string& name, const std::string& besides) {
    // A sheet may only name files in its own folder (or below it).
    if (name.empty() || name[0] == '/') return std::nullopt;
    for (const auto& part : std::filesystem::path(name)) {
        if (part == "..") return std::nullopt;
    }
    size_t slash = besides.find_last_of('/');
    // Keeps its trailing slash so that names can simply be appended. It stays empty when the
    // sheet's path has no folder, which means the current one.
    std::string directory = slash == std::string::npos ? std::string() : besides.substr(0, slash + 1);
    std::string joined = directory + name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(joined, ec)) return joined;

    // Same name in other letter case, in the folder the name points into.
    std::string sub = directory;
    std::string leaf = name;
    size_t nameSlash = name.find_last_of('/');
    if (nameSlash != std::string::npos) {
        sub += name.substr(0, nameSlash + 1);
        leaf = name.substr(nameSlash + 1);
    }
    std::filesystem::directory_iterator it(sub.empty() ? std::string(".") : sub, ec);
    if (ec) return std::nullopt;
    // Only the last component is matched loosely; folders inside `name` must be spelled as on
    // disk. If several entries differ just by case, the first one the directory lists is taken.
    std::string wanted = lowercased(leaf);
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        std::string entry = it->path().filename().string();
        if (lowercased(entry) == wanted) return sub + entry;
    }
    return std::nullopt;
}

// ---- CDImage ----

CDImage::CDImage(std::vector<Track> tracks, int64_t leadOut, std::string path, std::optional<std::string> discID)
    : tracks_(std::move(tracks)), leadOut_(leadOut), path_(std::move(path)), discID_(std::move(discID)) {}

// `disc` matters to .pbp files alone. No sheet is looked for here: a .bin is opened as one bare
// track, and a .sub, which sheetBeside() accepts, is refused.
std::shared_ptr<CDImage> CDImage::open(const std::string& path, int disc) {
    std::string name = fileName(path);
    size_t dot = name.find_last_of('.');
    std::string ext = dot == std::string::npos ? std::string() : lowercased(name.substr(dot + 1));
    if (ext == "cue") return CueSheet::open(path);
    if (ext == "ccd") return CloneCD::open(path);
    if (ext == "chd") return CHDFile::openDisc(path);
    if (ext == "pbp") return openPBP(path, disc);
    if (ext == "iso" || ext == "bin" || ext == "img") return openRaw(path);
    throw CDImageError::unsupported(name + " is not a disc image Vantile reads (.cue, .ccd, .chd, .pbp or .iso).");
}

std::shared_ptr<CDImage> CDImage::openRaw(const std::string& path) {
    auto file = std::make_shared<SectorFile>(path);
    uint8_t head[16];
    // The result can be ignored: a short read leaves zeros, which don't match the sync pattern,
    // and the size check below turns such a file away.
    file->read(0, 16, head);
    uint64_t size = file->size();
    // Size alone can't decide: 301,056 bytes is both 128 sectors of 2,352 and 147 of 2,048. The
    // sync pattern settles it.
    int sectorSize = (size % 2352 == 0 && std::memcmp(head, syncPattern, 12) == 0) ? 2352 : 2048;
    if (size < static_cast<uint64_t>(sectorSize) * 16)
        throw CDImageError::unreadable(fileName(path) + " is too small to be a disc image.");
    // Byte 15 is the mode byte of a raw sector's header. A 2,048-byte sector has no header, so it
    // is taken as mode 1.
    Mode mode = (sectorSize == 2352 && head[15] == 2) ? Mode::mode2 : Mode::mode1;
    int64_t count = static_cast<int64_t>(size / static_cast<uint64_t>(sectorSize));
    Track track;
    track.number = 1;
    track.mode = mode;
    track.pregap = 0;
    track.start = 0;
    track.end = count;
    track.source = FileSource{file, 0, sectorSize};
    track.storedFrom = 0;
    track.storedCount = count;
    return std::make_shared<CDImage>(std::vector<Track>{track}, count, path);
}

std::optional<std::string> CDImage::fileWithPartSector() const {
    for (size_t i = 0; i < tracks_.size(); ++i) {
        const auto* source = std::get_if<FileSource>(&tracks_[i].source);
        if (!source || source->sectorSize <= 0) continue;
        // Only the file's last track runs to its end.
        if (i + 1 < tracks_.size())
            if (const auto* next = std::get_if<FileSource>(&tracks_[i + 1].source); next && next->file == source->file)
                continue;
        const uint64_t size = source->file->size();
        // The first comparison keeps the unsigned subtraction from wrapping when a track starts
        // past the end of its file. With offset 0 and sectors of 2,352, a size of 4,800 leaves 96
        // bytes over and names the file.
        if (size >= source->offset && (size - source->offset) % static_cast<uint64_t>(source->sectorSize) != 0)
            return fileName(source->file->path());
    }
    return std::nullopt;
}

std::optional<int> CDImage::repeatedTrackNumber() const {
    for (size_t i = 0; i < tracks_.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (tracks_[j].number == tracks_[i].number) return tracks_[i].number;
    return std::nullopt;
}

std::optional<std::string> CDImage::wholeDiscFault() const {
    if (auto file = fileWithPartSector()) return *file + " ends in part of a sector.";
    if (auto number = repeatedTrackNumber()) return "it lists track " + std::to_string(*number) + " twice.";
    // Equal numbers were reported just above, so only a step backwards is left to find here.
    for (size_t i = 1; i < tracks_.size(); ++i)
        if (tracks_[i].number < tracks_[i - 1].number)
            return "it lists track " + std::to_string(tracks_[i].number) + " after track " +
                   std::to_string(tracks_[i - 1].number) + ".";
    static constexpr uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (const Track& track : tracks_) {
        const std::string number = std::to_string(track.number);
        if (track.start >= track.end)
            return "its track " + number +
                   " holds no sectors (its sheet starts it past the end of its file or of the track after it).";
        const auto* source = std::get_if<FileSource>(&track.source);
        // Audio has no sync pattern to look for, and sectors already described as full size are
        // expected to hold one.
        if (track.isAudio() || !source || source->sectorSize == sectorBytes) continue;
        uint8_t start[12] = {};
        // A track that starts before its stored part is probed at the first stored sector, since
        // the clamp keeps the distance from going negative.
        const uint64_t at = source->offset + uint64_t(std::max<int64_t>(track.start - track.storedFrom, 0)) *
                                                 uint64_t(source->sectorSize);
        if (source->file->read(at, 12, start) && std::equal(std::begin(sync), std::end(sync), start)) {
            // Puts in the thousands comma by hand: 2048 splits into 2 and "48", which is padded to
            // give "2,048".
            const std::string units = std::to_string(source->sectorSize % 1000);
            return "its sheet gives track " + number + " sectors of " + std::to_string(source->sectorSize / 1000) + "," +
                   std::string(3 - units.size(), '0') + units + " bytes, but it holds raw sectors of 2,352.";
        }
    }
    return std::nullopt;
}

int CDImage::firstTrack() const { return tracks_.empty() ? 1 : tracks_.front().number; }
int CDImage::lastTrack() const { return tracks_.empty() ? 1 : tracks_.back().number; }

std::optional<size_t> CDImage::trackIndex(int64_t lba) const {
    // Reads tend to run on within one track, so the last hit is tried before the search.
    if (lastTrackIndex_ < tracks_.size()) {
        const Track& t = tracks_[lastTrackIndex_];
        if (t.pregap <= lba && lba < t.end) return lastTrackIndex_;
    }
    for (size_t i = 0; i < tracks_.size(); ++i) {
        if (tracks_[i].pregap <= lba && lba < tracks_[i].end) {
            lastTrackIndex_ = i;
            return i;
        }
    }
    // Sectors between LBA 0 and the first track's pregap count as that track's. Other addresses
    // outside the tracks have no index.
    if (!tracks_.empty() && lba >= 0 && lba < tracks_.front().pregap) return 0;
    return std::nullopt;
}

std::optional<CDImage::Track> CDImage::track(int number) const {
    for (const Track& t : tracks_)
        if (t.number == number) return t;
    return std::nullopt;
}

bool CDImage::readSector(int64_t lba, uint8_t* into) const {
    auto index = trackIndex(lba);
    if (!index) {
        std::memset(into, 0, sectorBytes);
        return false;
    }
    const Track& t = tracks_[*index];
    // storedFrom + storedCount may exceed the int64 range when the count is "all".
    bool stored = lba >= t.storedFrom && (lba - t.storedFrom) < t.storedCount;
    // Part of the track but not in the image, such as a pregap that the sheet only describes.
    // Audio reads as silence and data as a sync and header over zeros, and that counts as a good
    // read.
    if (!stored) {
        std::memset(into, 0, sectorBytes);
        if (!t.isAudio()) makeHeader(lba, t.mode, into);
        return true;
    }
    int64_t k = lba - t.storedFrom;

    if (const auto* pbp = std::get_if<PBPSource>(&t.source)) return pbp->pbp->readSector(pbp->sector + k, into);

    if (const auto* chd = std::get_if<CHDSource>(&t.source)) {
        bool ok = chd->chd->readFrame(chd->frame + k, into);
        if (t.isAudio()) {
            // A CHD keeps CD audio with the high byte first; callers get the low byte first, as in
            // raw image files.
            for (int i = 0; i < sectorBytes; i += 2) std::swap(into[i], into[i + 1]);
        } else if (chd->sectorSize == 2048 && t.mode == Mode::mode2) {
            // The frame was read to the start of the buffer, so the data must move up before
            // makeHeader() overwrites the first 16 bytes. Source and target overlap, hence
            // memmove.
            std::memmove(into + 24, into, 2048);
            makeHeader(lba, Mode::mode2, into);
            static constexpr uint8_t subheader[8] = {0, 0, 8, 0, 0, 0, 8, 0};
            std::memcpy(into + 16, subheader, 8);
            // Clears what the frame read left behind the data, which ends at 24 + 2,048 = 2,072.
            std::memset(into + 2072, 0, sectorBytes - 2072);
        } else if (chd->sectorSize == 2048) {
            std::memmove(into + 16, into, 2048);
            makeHeader(lba, t.mode, into);
            // This order matters: the EDC covers the header, and the parity covers the EDC and the
            // eight zero bytes after it. Stale bytes at 2,068 to 2,075 would give wrong parity.
            std::memset(into + 2064, 0, sectorBytes - 2064);
            generateEDC(into);
            generateECC(into);
        } else if (chd->sectorSize == 2336) {
            // Only sync and header are missing here: 16 + 2,336 fills the sector to 2,352, with
            // any EDC and parity kept as stored.
            std::memmove(into + 16, into, 2336);
            makeHeader(lba, t.mode, into);
        }
        return ok;
    }

    const auto& file = std::get<FileSource>(t.source);
    uint64_t size = static_cast<uint64_t>(std::max(file.sectorSize, 0));
    uint64_t at = file.offset + static_cast<uint64_t>(k) * size;
    if (file.sectorSize == 2352) return file.file->read(at, sectorBytes, into);
    // Clearing first leaves zeros in the places that the shorter reads below don't reach, which
    // the parity relies on.
    std::memset(into, 0, sectorBytes);
    if (file.sectorSize == 2336) {
        bool ok = file.file->read(at, 2336, into + 16);
        makeHeader(lba, t.mode, into);
        return ok;
    }
    // Takes at most the 2,048 data bytes; `at` still steps by the full stored size, so anything
    // beyond them in a sector is skipped.
    bool ok = file.file->read(at, std::min(file.sectorSize, 2048), into + 16);
    makeHeader(lba, t.mode, into);
    generateEDC(into);
    generateECC(into);
    return ok;
}

std::array<uint8_t, 12> CDImage::subchannelQ(int64_t lba) const {
    lba = clampLBA(lba);
    std::array<uint8_t, 12> q{};
    // Writes a frame count as minutes, seconds and frames in BCD, at 75 frames a second: 5,000
    // becomes 01 06 50. Negative counts become zero.
    auto put = [&](int at, int64_t frames) {
        frames = std::max<int64_t>(frames, 0);
        q[at] = bcd(frames / 4500);
        q[at + 1] = bcd((frames / 75) % 60);
        q[at + 2] = bcd(frames % 75);
    };
    auto index = trackIndex(lba);
    if (index) {
        const Track& t = tracks_[*index];
        q[0] = t.isAudio() ? 0x01 : 0x41;
        q[1] = bcd(t.number);
        // Index 0 is the pregap, where the relative time counts down: ten sectors before the start
        // it reads 00:00:10. From the start on, it counts up under index 1.
        q[2] = lba >= t.start ? 1 : 0;
        put(3, lba >= t.start ? lba - t.start : t.start - lba);
    } else {
        // An address without a track is reported as lead-out, track number AA. If it lies before
        // leadOut_, its relative time is held at zero.
        q[0] = (!tracks_.empty() && !tracks_.back().isAudio()) ? 0x41 : 0x01;
        q[1] = 0xAA;
        q[2] = 1;
        put(3, lba - leadOut_);
    }
    q[6] = 0;
    put(7, lba + 150);
    // CRC-16 over the ten bytes before it, so it comes last: polynomial 0x1021, starting from 0,
    // stored inverted with the high byte first.
    uint16_t crc = 0;
    for (int i = 0; i < 10; ++i) {
        crc ^= static_cast<uint16_t>(q[i] << 8);
        for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    crc = static_cast<uint16_t>(~crc);
    q[10] = static_cast<uint8_t>(crc >> 8);
    q[11] = static_cast<uint8_t>(crc);
    return q;
}

// Converts a plain count and adds no offset, whereas lba() takes off the 150 sectors before LBA 0.
// To undo lba(), pass the address plus 150.
CDImage::MSF CDImage::msf(int64_t count) {
    count = std::max<int64_t>(count, 0);
    return MSF{static_cast<int>(count / 4500), static_cast<int>((count / 75) % 60), static_cast<int>(count % 75)};
}

// 00:02:00 gives 0, and 00:00:00 gives -150.
int64_t CDImage::lba(int minute, int second, int frame) {
    return (static_cast<int64_t>(minute) * 60 + second) * 75 + frame - 150;
}

// Writes bytes 0 to 15 and nothing else. LBA 16 is 166 frames from the start of disc time, so its
// address reads 00 02 16; anything below -150 reads 00 00 00.
void CDImage::makeHeader(int64_t lba, Mode mode, uint8_t* into) {
    std::memcpy(into, syncPattern, 12);
    int64_t a = std::max<int64_t>(clampLBA(lba) + 150, 0);
    into[12] = bcd(a / 4500);
    into[13] = bcd((a / 75) % 60);
    into[14] = bcd(a % 75);
    into[15] = mode == Mode::mode2 ? 2 : 1;
}

// Starts from zero with no final inversion, so a run of zero bytes has an EDC of zero.
uint32_t CDImage::edc(const uint8_t* bytes, int64_t count) {
    const auto& table = edcTable();
    uint32_t r = 0;
    for (int64_t i = 0; i < count; ++i) r = table[(r ^ bytes[i]) & 0xFF] ^ (r >> 8);
    return r;
}

// Covers sync, header and data, bytes 0 to 2,063, and so must run after makeHeader(). The result
// is stored low byte first.
void CDImage::generateEDC(uint8_t* sector) {
    uint32_t e = edc(sector, 2064);
    for (int i = 0; i < 4; ++i) sector[2064 + i] = static_cast<uint8_t>(e >> (8 * i));
}

void CDImage::generateECC(uint8_t* sector) {
    // Mode 2 sectors compute parity as if the header were zero.
    uint8_t header[4] = {};
    bool zeroHeader = sector[15] == 2;
    if (zeroHeader) {
        std::memcpy(header, sector + 12, 4);
        std::memset(sector + 12, 0, 4);
    }
    // The first pass covers 86 * 24 = 2,064 bytes and writes 172 parity bytes. The second covers
    // 52 * 43 = 2,236 bytes, those 172 included, so the two can't be swapped. Its 104 bytes end
    // the sector at 2,352.
    eccPass(sector + 12, 86, 24, 2, 86, 2064, sector + 2076);
    eccPass(sector + 12, 52, 43, 86, 88, 2236, sector + 2248);
    if (zeroHeader) std::memcpy(sector + 12, header, 4);
}

// Expects the layout that generateEDC() writes, with the EDC at 2,064. The two results are
// independent of each other.
CDImage::CheckResult CDImage::check(const uint8_t* sector) {
    CheckResult result;
    uint32_t stored = static_cast<uint32_t>(sector[2064]) | static_cast<uint32_t>(sector[2065]) << 8 |
                      static_cast<uint32_t>(sector[2066]) << 16 | static_cast<uint32_t>(sector[2067]) << 24;
    result.edc = edc(sector, 2064) == stored;
    std::array<uint8_t, sectorBytes> copy;
    std::memcpy(copy.data(), sector, sectorBytes);
    // Works on a copy to leave the caller's sector alone. Only parity bytes can change in it, as
    // the header is put back, so comparing whole sectors compares the parity.
    generateECC(copy.data());
    result.ecc = std::memcmp(copy.data(), sector, sectorBytes) == 0;
    return result;
}

}  // namespace vantile::cdimage
