#include "emukit/ROMLoader.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <system_error>
#include <unordered_set>

#include "emukit/EmulatorError.hpp"
#include "emukit/ZipReader.hpp"

namespace vantile {

ROMLoader::SevenZipLoader ROMLoader::sevenZipLoader;

namespace {

constexpr int64_t noLimit = ROMLoader::noLimit;

// A member is named with the archive the user gave, which holds it.
[[noreturn]] void refuseTooLarge(const std::string& name, BuiltInSystem system, const std::string& archive = {}) {
    const std::string file = archive.empty() ? name : name + " in " + archive;
    throw EmulatorError::unsupportedROM(file + " is larger than any " + displayName(system) + " game.");
}

// The zip reader's sentences speak of "the zip file" and no system: the user's own
// sentence names the archive, and the system no game of which can be read from it.
EmulatorError zipRefusal(const std::string& zipName, BuiltInSystem system, const std::string& reason) {
    const std::string lead = "The zip file";
    std::string text;
    if (reason == "Not a zip file.")
        text = zipName + " lacks the directory that ends every zip file";
    else if (reason.rfind(lead, 0) == 0)
        text = zipName + reason.substr(lead.size());
    else {
        // "Couldn't unpack a.nes." reads on after a comma in lower case.
        std::string rest = reason;
        if (rest.rfind("Couldn't", 0) == 0) rest[0] = 'c';
        text = "In " + zipName + ", " + rest;
    }
    while (!text.empty() && text.back() == '.') text.pop_back();
    return EmulatorError::corrupt(text + ", so no " + displayName(system) + " game can be read from it.");
}

[[noreturn]] void refuseNoSetZip(const std::string& name, BuiltInSystem system) {
    throw EmulatorError::unsupportedROM(ROMLoader::fileName(name) + " is not a zip file; " + displayName(system) +
                                        " games are played from their ROM set's zip file.");
}

[[noreturn]] void refuseNoGame(const std::string& zipName, BuiltInSystem system) {
    throw EmulatorError::corrupt(zipName + " holds no " + displayName(system) +
                                 " game: it lacks a file that could be one.");
}

// How many bytes a file's header says the file holds, from its first `bytes` bytes (all
// of a shorter file; `size` is the file's, -1 for a stream); none where the kind has no
// such header or these bytes are not one. A rule may refuse the file from them alone.
struct HeaderRule {
    std::optional<int64_t> (*says)(std::span<const uint8_t> head, int64_t size, const std::string& name,
                                   BuiltInSystem system) = nullptr;
    size_t bytes = 0;
    explicit operator bool() const { return says != nullptr; }
};

// Where the start of a stream (a file of no size: a device) shows how its core judges the
// whole, because no file the core takes starts so, the count of bytes that judgement rests
// on: more of the stream is read only to one byte past them, what the core is handed.
// None where the rest counts. A regular file's size is known, so it is read as it is.
struct StreamRule {
    std::optional<int64_t> (*decidedBy)(std::span<const uint8_t> head) = nullptr;
    size_t bytes = 0;
    explicit operator bool() const { return decidedBy != nullptr; }
};

[[noreturn]] void refuseNotAFile(const std::string& name, std::optional<BuiltInSystem> system, const struct stat& info) {
    // Opening a pipe that has no writer would wait for one for ever.
    const std::string what = S_ISFIFO(info.st_mode) ? "a pipe" : "a socket";
    const std::string game = system ? displayName(*system) + " game" : std::string("game");
    throw EmulatorError::unsupportedROM(name + " is " + what + ", not a file, so no " + game + " can be read from it.");
}

// Reads what a descriptor gives into [into, into + count): fewer at its end.
size_t readUpTo(int fd, uint8_t* into, size_t count, const std::function<std::system_error(int)>& fail) {
    size_t filled = 0;
    while (filled < count) {
        const ssize_t got = ::read(fd, into + filled, count - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw fail(errno);
        }
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    return filled;
}

// Reads a stream after its first bytes `head`, to `count` bytes at most, into the buffer
// handed back: its whole capacity is reserved at the start and backed only as it fills,
// so the bytes are never copied and the buffer never doubles. A device read to its bound
// may give nothing but zeros (/dev/zero): a mebibyte of them is handed back to the system
// once read, since a page it takes back reads as zeros again, so only what is not zero
// stays resident.
std::vector<uint8_t> readStream(int fd, std::vector<uint8_t> head, size_t count,
                                const std::function<std::system_error(int)>& fail) {
    std::vector<uint8_t> data = std::move(head);
    if (data.size() > count) data.resize(count);
    try {
        data.reserve(count);
    } catch (const std::bad_alloc&) {
        throw fail(ENOMEM);
    }
    constexpr size_t step = size_t(1) << 20;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    while (data.size() < count) {
        const size_t at = data.size(), ask = std::min(count - at, step);
        data.resize(at + ask);
        const size_t got = readUpTo(fd, data.data() + at, ask, fail);
        data.resize(at + got);
        // The whole pages of this step that hold only zeros.
        const uintptr_t from = (reinterpret_cast<uintptr_t>(data.data() + at) + page - 1) / page * page;
        const uintptr_t to = reinterpret_cast<uintptr_t>(data.data() + at + got) / page * page;
        if (to > from && std::all_of(reinterpret_cast<const uint8_t*>(from), reinterpret_cast<const uint8_t*>(to),
                                     [](uint8_t b) { return b == 0; }))
            ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
        if (got < ask) break;  // the stream's end
    }
    return data;
}

// Reads a file once into a buffer of its size. A file over `limit` is refused from its
// size alone, before anything is allocated or read. With a header rule, only what the
// header says is read (a file may be longer), and that count is held to the limit. A
// pipe or socket is refused unopened for reading (never waited on); a device or a file
// that reports no size is read to the limit, and refused past it, unless its start
// decides its judgement (the stream rule): then it is read only as far as that needs.
std::vector<uint8_t> readWholeFile(const std::string& path, int64_t limit = noLimit,
                                   std::optional<BuiltInSystem> system = std::nullopt, HeaderRule header = {},
                                   StreamRule stream = {}) {
    const std::string name = ROMLoader::fileName(path);
    const BuiltInSystem named = system.value_or(BuiltInSystem::apple2);
    auto fail = [&](int error) -> std::system_error {
        return std::system_error(error, std::generic_category(), "Couldn't read " + name);
    };
    // Without O_NONBLOCK, opening a pipe waits until something writes to it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw fail(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw fail(errno);
    if (S_ISDIR(info.st_mode)) throw fail(EISDIR);
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) refuseNotAFile(name, system, info);
    // A device is read as it would be opened plainly.
    if (!S_ISREG(info.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const bool sized = S_ISREG(info.st_mode) && info.st_size > 0;
    int64_t size = sized ? static_cast<int64_t>(info.st_size) : 0;
    if (sized && !header && size > limit) refuseTooLarge(name, named);

    // The header first, for a stream too: what it says bounds what is read after it.
    std::vector<uint8_t> head;
    std::optional<int64_t> says;
    if (header) {
        head.resize(sized ? std::min<size_t>(header.bytes, size_t(size)) : header.bytes);
        head.resize(readUpTo(fd, head.data(), head.size(), fail));
        says = header.says(head, sized ? size : -1, name, named);
        if (says && *says < int64_t(head.size())) head.resize(size_t(*says));
    }
    if (sized) {
        if (says) size = std::min(size, *says);
        if (size > limit) refuseTooLarge(name, named);
        std::vector<uint8_t> data;
        try {
            data.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            throw fail(ENOMEM);
        }
        // A regular file is read to the size fstat gave, even if it grows meanwhile.
        const size_t start = std::min(head.size(), data.size());
        std::copy_n(head.begin(), start, data.begin());
        data.resize(start + readUpTo(fd, data.data() + start, data.size() - start, fail));
        return data;
    }
    // A stream: up to one byte past the limit (or what the header says), the byte that
    // shows it is longer. Without a limit, to the ceiling of what any archive unpacks to.
    std::optional<int64_t> decided;
    if (stream && !says) {
        const size_t had = head.size();
        if (had < stream.bytes) {
            head.resize(stream.bytes);
            head.resize(had + readUpTo(fd, head.data() + had, stream.bytes - had, fail));
        }
        decided = stream.decidedBy(head);
    }
    const int64_t bound = std::min({limit, says.value_or(noLimit), ROMLoader::maxContentsTotal});
    const bool judgedByStart = decided && *decided < bound;
    // What a header says is read to its end and no further.
    const size_t wanted = judgedByStart ? size_t(*decided) + 1 : size_t(std::min(says.value_or(noLimit), bound + 1));
    std::vector<uint8_t> data = readStream(fd, std::move(head), wanted, fail);
    if (says) data.resize(std::min<size_t>(data.size(), size_t(*says)));
    if (!judgedByStart && static_cast<int64_t>(data.size()) > bound) {
        if (limit == bound) refuseTooLarge(name, named);
        throw fail(EFBIG);
    }
    return data;
}

// A zip archive mapped read-only: only the directory and the chosen member are paged in,
// so an archive is never copied whole into memory.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        // Never waits on a pipe: what is no regular file is left to readWholeFile to refuse.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void* at = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (at != MAP_FAILED) {
                data_ = static_cast<const uint8_t*>(at);
                size_ = static_cast<size_t>(info.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    bool mapped() const { return data_ != nullptr; }
    std::span<const uint8_t> bytes() const { return {data_, size_}; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

bool isDirectoryName(const std::string& name) { return !name.empty() && name.back() == '/'; }

// An iNES or NES 2.0 file: the header, a trainer, the program and character ROMs, and a
// PlayChoice-10 board's instruction ROM and PROM. A NES 2.0 file with miscellaneous ROMs
// (whose size no field gives) is read whole.
std::optional<int64_t> nesFileSize(std::span<const uint8_t> d) {
    if (d.size() < 16 || std::memcmp(d.data(), "NES\x1A", 4) != 0) return std::nullopt;
    const bool nes2 = (d[7] & 0x0C) == 8;
    // NES 2.0's exponent form (a nibble of $F) gives 2^E × (2M + 1) bytes, past any file at its top.
    auto units = [&](uint8_t lsb, int msb, int64_t unit) -> std::optional<int64_t> {
        if (!nes2) return (lsb == 0 && unit == 16384 ? 256 : lsb) * unit;
        if (msb < 15) return (int64_t(lsb) | int64_t(msb) << 8) * unit;
        if ((lsb >> 2) >= 40) return std::nullopt;
        return (int64_t(1) << (lsb >> 2)) * (1 + (lsb & 3) * 2);
    };
    const auto prg = units(d[4], d[9] & 0x0F, 16384), chr = units(d[5], d[9] >> 4, 8192);
    if (!prg || !chr) return std::nullopt;
    if (nes2 && (d[14] & 3) != 0) return std::nullopt;
    const bool playChoice = nes2 ? (d[7] & 3) == 2 : (d[7] & 2) != 0;
    return 16 + ((d[6] & 4) ? 512 : 0) + *prg + *chr + (playChoice ? 8192 + 32 : 0);
}

std::optional<int64_t> nesRule(std::span<const uint8_t> head, int64_t, const std::string&, BuiltInSystem) {
    return nesFileSize(head);
}

std::optional<int64_t> commodoreTapeRule(std::span<const uint8_t> head, int64_t size, const std::string& name,
                                         BuiltInSystem system) {
    return ROMLoader::commodoreTapeLength(head, size, name, system);
}

HeaderRule headerRule(BuiltInSystem system, const std::string& extension) {
    using S = BuiltInSystem;
    if (system == S::nes && extension != "fds") return {nesRule, 16};
    if ((system == S::c64 || system == S::vic20 || system == S::plus4 || system == S::pet) && extension == "tap")
        return {commodoreTapeRule, ROMLoader::tapeHeadBytes};
    return {};
}

// A NES file that starts as neither an iNES game nor a Disk System disk (with its header or
// the disk's own mark) is refused by its first 16 bytes, whatever follows.
std::optional<int64_t> nesStreamDecidedBy(std::span<const uint8_t> d) {
    auto starts = [&](size_t at, const char* text, size_t n) {
        return d.size() >= at + n && std::memcmp(d.data() + at, text, n) == 0;
    };
    if (d.size() < 16 || starts(0, "NES\x1A", 4) || starts(0, "FDS\x1A", 4) ||
        (d[0] == 1 && starts(1, "*NINTENDO-HVC*", 14)))
        return std::nullopt;
    return 16;
}

// An Amiga file that starts as neither an LHA archive nor a gzip stream is a disk image,
// which the core takes only up to a high-density disk's size: any longer one is refused
// as it would be one byte past that.
std::optional<int64_t> amigaStreamDecidedBy(std::span<const uint8_t> d) {
    if (d.size() < 4 || (d[2] == '-' && d[3] == 'l') || (d[0] == 0x1F && d[1] == 0x8B)) return std::nullopt;
    return 2 * 901120;
}

// A zip starts with its first member's header, or with the end record of an empty one.
// A stream that starts otherwise holds no zip that can be found without holding all of it
// (a zip behind other bytes is read from a file).
std::optional<int64_t> zipStreamDecidedBy(std::span<const uint8_t> d) {
    if (d.size() >= 4 && d[0] == 'P' && d[1] == 'K' && ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6) ||
                                                         (d[2] == 7 && d[3] == 8)))
        return std::nullopt;
    return int64_t(d.size());
}

StreamRule streamRule(BuiltInSystem system, const std::string& extension) {
    using S = BuiltInSystem;
    if (system == S::nes) return {nesStreamDecidedBy, 16};
    // The core takes a file named .lha as an archive whatever it starts with.
    if ((system == S::amiga || system == S::amiga1200) && extension != "lha") return {amigaStreamDecidedBy, 16};
    return {};
}

constexpr StreamRule zipStreamRule{zipStreamDecidedBy, 4};

// A 7z archive's signature, whatever the name it is stored under.
bool isSevenZip(std::span<const uint8_t> bytes) {
    static constexpr uint8_t signature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    return bytes.size() >= 6 && std::memcmp(bytes.data(), signature, 6) == 0;
}

// The longest cassette sold, a C180, runs 90 minutes a side. A Commodore TAP file spends
// a byte on each pulse, two on each when version 2 keeps the half waves; the Datassette
// records no pulse shorter than about 100 µs (the fastest turbo loaders use some 200 µs),
// so a side holds at most 5,400 s × 10,000 pulses × 2 bytes behind the 20-byte header.
constexpr int64_t commodoreTapeBytes = 20 + int64_t(5400) * 10000 * 2;
// The Color Computer and Dragon record bytes, at 1,500 baud (twice that with the
// doubled clock): a 90-minute side holds 5,400 s × 3,000 bits / 8.
constexpr int64_t colorComputerTapeBytes = int64_t(5400) * 3000 / 8;

}  // namespace

bool ROMLoader::centredSamples(std::span<const uint8_t> head) {
    const size_t n = std::min(head.size(), tapeHeadBytes);
    size_t centred = 0;
    for (size_t i = 0; i < n; ++i) centred += (head[i] >= 96 && head[i] <= 160) ? 1 : 0;
    return centred * 2 > n;
}

std::string ROMLoader::notATapeText(const std::string& name, BuiltInSystem system) {
    return name + " is not a tape Vantile's " + displayName(system) + " can read.";
}

std::optional<int64_t> ROMLoader::commodoreTapeLength(std::span<const uint8_t> d, int64_t size, const std::string& name,
                                                      BuiltInSystem system) {
    auto tag = [&](size_t at, const char* text) {
        const size_t n = std::strlen(text);
        return d.size() >= at + n && std::memcmp(d.data() + at, text, n) == 0;
    };
    // A stream's length is known only when its start is shorter than the bytes looked at.
    const int64_t known = size >= 0 ? size : d.size() < tapeHeadBytes ? int64_t(d.size()) : noLimit;
    auto le32 = [&](size_t at) {
        return int64_t(d[at]) | int64_t(d[at + 1]) << 8 | int64_t(d[at + 2]) << 16 | int64_t(d[at + 3]) << 24;
    };
    // A TAP file's 20-byte header ends in the count of pulse bytes after it; a WAV file's
    // RIFF chunk gives its length after its first 8 bytes.
    if (d.size() >= 20 && (tag(0, "C64-TAPE-RAW") || tag(0, "C16-TAPE-RAW"))) return 20 + le32(16);
    if (d.size() >= 45 && tag(0, "RIFF") && tag(8, "WAVE")) return 8 + le32(4);
    // Else a recording of 8-bit samples, longer than any program's header and centred on
    // the middle value, as the Datassette takes it; anything else is refused from its start.
    if (known <= 100000 || !centredSamples(d)) throw EmulatorError::unsupportedROM(notATapeText(name, system));
    return std::nullopt;
}

size_t ROMLoader::headerBytes(BuiltInSystem system, const std::string& name) {
    return headerRule(system, extension(name)).bytes;
}

std::optional<int64_t> ROMLoader::lengthByHeader(BuiltInSystem system, const std::string& name,
                                                 std::span<const uint8_t> head, int64_t size) {
    const HeaderRule rule = headerRule(system, extension(name));
    if (!rule) return std::nullopt;
    return rule.says(head, size, fileName(name), system);
}

std::string ROMLoader::fileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ROMLoader::extension(const std::string& path) {
    const std::string name = fileName(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool ROMLoader::isNotGameExtension(const std::string& ext) {
    static const std::unordered_set<std::string> notGames = {
        "txt", "nfo", "xml", "dat", "diz", "jpg", "jpeg", "png", "gif", "pdf",
        "html", "htm", "url", "sav", "srm", "ips", "bps", "ups", "ini", "cfg",
    };
    return notGames.count(ext) != 0;
}

ROMLoader::Loaded ROMLoader::load(const std::string& path, BuiltInSystem system) {
    if (system == BuiltInSystem::laserdisc) return {{}, fileName(path)};  // the core opens its own files
    const bool isZip = extension(path) == "zip";
    if (opensDiscByPath(system, extension(path))) {
        // Only checked, never read: the core opens the image by its path.
        checkReadable(path, system);
        return {{}, fileName(path)};
    }
    if (keepsZipWhole(system) && isZip) return {readWholeArchive(path, system), fileName(path)};
    if (playsWholeArchive(system)) {
        if (!isZip) refuseNoSetZip(path, system);
        return {readWholeArchive(path, system), fileName(path)};
    }
    if (isZip) return loadZipFile(path, system);
    // A 7z member is held to the largest of its kind by the hook, before it is unpacked;
    // where a system has no largest game, to what an archive may unpack to.
    if (extension(path) == "7z") return loadLimited(path, largestImage(system).value_or(maxContentsTotal), system);
    if (auto limit = largestImage(system, extension(path))) return loadLimited(path, *limit, system);
    return load(path);
}

std::vector<uint8_t> ROMLoader::readFile(const std::string& path, int64_t limit, BuiltInSystem system) {
    return readWholeFile(path, limit, system);
}

void ROMLoader::checkReadable(const std::string& path, std::optional<BuiltInSystem> system) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "Couldn't read " + fileName(path));
    struct stat info {};
    const bool examined = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (examined && S_ISDIR(info.st_mode))
        throw std::system_error(EISDIR, std::generic_category(), "Couldn't read " + fileName(path));
    if (examined && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) refuseNotAFile(fileName(path), system, info);
}

std::optional<int64_t> ROMLoader::largestMember(BuiltInSystem system, const std::string& memberName) {
    using S = BuiltInSystem;
    switch (system) {
    case S::cps1:
    case S::cps2:
    case S::cps3:
    case S::neogeo:
    case S::stv:
    case S::model2:
    case S::namco22:
        // The largest mask ROM on these boards holds 64 Mbit (8 MiB); twice that leaves room.
        return 16 * 1024 * 1024;
    default: break;
    }
    const std::string ext = extension(memberName);
    // An archive inside an archive is only known by the system's largest game, or where
    // a system has none by what any archive may unpack to.
    if (ext == "zip" || ext == "7z") return largestImage(system).value_or(maxContentsTotal);
    return largestImage(system, ext);
}

namespace {

// A zip archive's bytes: mapped where the file can be, else read (an empty file, a pipe)
// up to the ceiling on what an archive unpacks to.
struct ZipBytes {
    std::optional<MappedFile> mapped;
    std::vector<uint8_t> read;
    std::span<const uint8_t> bytes;
};

void openZip(ZipBytes& zip, const std::string& path, BuiltInSystem system) {
    zip.mapped.emplace(path);
    if (zip.mapped->mapped()) {
        zip.bytes = zip.mapped->bytes();
        return;
    }
    zip.read = readWholeFile(path, ROMLoader::maxContentsTotal, system, {}, zipStreamRule);
    zip.bytes = zip.read;
}

// Members that count as files of the game (not folders, not empty).
bool isFileMember(const ZipEntry& entry) { return !isDirectoryName(entry.name) && entry.size > 0; }

// A member's bytes; where its kind's header says how long it is (a tape, an iNES game),
// unpacked only that far, as a plain file is read. A header that shows the member is no
// file of its kind is refused (unsupportedROM) before the rest is unpacked.
std::vector<uint8_t> extractMember(const ZipEntry& entry, std::span<const uint8_t> zip,
                                   std::optional<BuiltInSystem> system) {
    if (system)
        if (const HeaderRule rule = headerRule(*system, ROMLoader::extension(entry.name))) {
            const auto head = ZipReader::extractFirst(entry, zip, int64_t(rule.bytes));
            if (auto says = rule.says(head, entry.size, ZipReader::fileName(entry.name), *system))
                return ZipReader::extractFirst(entry, zip, *says);
        }
    return ZipReader::extract(entry, zip);
}

}  // namespace

ROMLoader::Loaded ROMLoader::loadZipFile(const std::string& path, BuiltInSystem system) {
    ZipBytes zip;
    openZip(zip, path, system);
    return loadGame(zip.bytes, fileName(path), system);
}

ROMLoader::Loaded ROMLoader::loadGame(std::span<const uint8_t> zip, const std::string& zipName, BuiltInSystem system) {
    return loadGame(zip, zipName, system, 0);
}

ROMLoader::Loaded ROMLoader::loadGame(std::span<const uint8_t> zip, const std::string& zipName, BuiltInSystem system,
                                      int depth) {
    std::vector<ZipEntry> entries;
    try {
        entries = ZipReader::entries(zip);
    } catch (const EmulatorError& error) {
        throw zipRefusal(zipName, system, error.description());
    }
    const ZipEntry* best = nullptr;
    for (const ZipEntry& entry : entries) {
        if (!isFileMember(entry) || isNotGameExtension(extension(entry.name))) continue;
        if (!best || entry.size > best->size) best = &entry;
    }
    if (!best) refuseNoGame(zipName, system);
    // The directory's size, checked before anything is unpacked.
    if (auto limit = largestMember(system, best->name))
        refuseLargeMember(best->name, best->size, *limit, system, zipName);
    Loaded member;
    try {
        member = {extractMember(*best, zip, system), ZipReader::fileName(best->name)};
    } catch (const EmulatorError& error) {
        // The zip reader's faults are the archive's; a member's own refusal is named as is.
        if (error.kind() != EmulatorError::Kind::corrupt) throw;
        throw zipRefusal(zipName, system, error.description());
    }
    if (!isArchive(member.name, member.data)) return member;
    if (depth > 0) refuseNested(zipName, member.name, system);
    return loadNested(member.data, zipName, member.name, system);
}

bool ROMLoader::isArchive(const std::string& name, std::span<const uint8_t> bytes) {
    const std::string ext = extension(name);
    if (ext == "zip" || ext == "7z") return true;
    if (isSevenZip(bytes)) return true;
    return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4;
}

ROMLoader::Loaded ROMLoader::loadNested(std::span<const uint8_t> inner, const std::string& outerName,
                                        const std::string& innerName, BuiltInSystem system) {
    if (extension(innerName) == "7z" || isSevenZip(inner))
        throw EmulatorError::unsupportedROM(outerName + " holds " + innerName +
                                            ", an archive Vantile opens only as a file of its own, so no " +
                                            displayName(system) + " game is read from it.");
    // Its refusals name both files.
    return loadGame(inner, innerName + " inside " + outerName, system, 1);
}

void ROMLoader::refuseNested(const std::string& zipName, const std::string& deepest, BuiltInSystem system) {
    throw EmulatorError::unsupportedROM(zipName + " holds another archive, " + deepest + "; no " +
                                        displayName(system) + " game is read from an archive that deep.");
}

std::vector<uint8_t> ROMLoader::readWholeArchive(const std::string& path, BuiltInSystem system) {
    ZipBytes zip;
    openZip(zip, path, system);
    checkWholeArchive(zip.bytes, fileName(path), system);
    if (!zip.read.empty() || zip.bytes.empty()) return std::move(zip.read);
    return {zip.bytes.begin(), zip.bytes.end()};
}

void ROMLoader::checkWholeArchive(std::span<const uint8_t> zip, const std::string& zipName, BuiltInSystem system) {
    if (!ZipReader::isZip(zip)) {
        if (playsWholeArchive(system)) refuseNoSetZip(zipName, system);  // as the boards say it
        throw zipRefusal(zipName, system, "Not a zip file.");
    }
    std::vector<ZipEntry> entries;
    try {
        entries = ZipReader::entries(zip);
    } catch (const EmulatorError& error) {
        throw zipRefusal(zipName, system, error.description());
    }
    int64_t total = 0;
    bool any = false;
    for (const ZipEntry& entry : entries) {
        if (!isFileMember(entry)) continue;
        total += entry.size;
        if (isNotGameExtension(extension(entry.name))) continue;  // notes and pictures
        any = true;
        if (auto limit = largestMember(system, entry.name))
            refuseLargeMember(entry.name, entry.size, *limit, system, zipName);
    }
    // A computer's zip holds its disks and programs; a set's zip may lack every file,
    // and the board names what it is missing.
    if (!any && !playsWholeArchive(system)) refuseNoGame(zipName, system);
    if (total > maxContentsTotal)
        throw EmulatorError::corrupt(zipName + " unpacks to more than 1 GiB, more than any " + displayName(system) +
                                     " game holds.");
}

std::optional<int64_t> ROMLoader::largestImage(BuiltInSystem system) {
    constexpr int64_t KiB = 1024, MiB = 1024 * KiB;
    constexpr int64_t copierHeader = 512;
    using S = BuiltInSystem;
    switch (system) {
    case S::atari2600: return 512 * KiB;                      // 3E and 3F boards
    case S::nes: return 16 + 512 + 64 * MiB;                  // header, trainer, the largest multicarts
    case S::gameboy:
    case S::gameboycolor: return 8 * MiB;                     // the header's largest ROM size
    case S::mastersystem:
    case S::gamegear: return 4 * MiB + copierHeader;
    case S::sg1000: return 64 * KiB + copierHeader;
    case S::pcengine:
    case S::supergrafx:
    case S::pcenginecd: return 4 * MiB + copierHeader;        // HuCards and System Cards
    case S::gba: return 32 * MiB;
    case S::megadrive: return 10 * MiB + copierHeader;        // cartridge space with the SSF2 banks
    case S::sega32x: return 4 * MiB + copierHeader;           // the 32X's cartridge window
    case S::snes: return 16 * MiB + copierHeader;             // ExHiROM's full map
    case S::msx:
    case S::msx2: return 2 * MiB;
    case S::colecovision: return 1 * MiB;                     // the megacart
    case S::atari5200: return 40 * KiB + 16;                  // the largest board, with a CART header
    case S::atari7800: return 256 * KiB + 128;                // with the a78 header
    case S::atari800: return 16 * MiB + 16;                   // the largest ATR disk
    case S::intellivision: return 2 * 128 * KiB + 1;          // twice the 64 Ki-word bus, the most a dump may carry
    case S::x68000: return 256 + 170 * 9 * KiB;               // a DIM image of all 170 tracks of 9 KiB
    case S::archimedes: return 1600 * KiB;                    // the 1.6 MB F-format floppy
    case S::bbcmicro: return 2 * 80 * 2560;                   // a double-sided disc of 80 tracks
    case S::virtualBoy: return 16 * MiB;                      // the cartridge's whole 16 MiB window
    case S::wonderswan:
    case S::wonderswancolor: return 16 * MiB;                 // the 8-bit linear bank's 16 MiB
    case S::apple2: return 4 * MiB;                           // a WOZ disk of 160 quarter tracks with flux timing
    case S::zxspectrum:
    case S::amstradcpc: return 16 * MiB;                      // a TZX or CDT tape of direct recordings; disks and snapshots are far smaller
    case S::gx4000: return 512 * KiB + 4 * KiB;               // 32 banks of 16 KiB in their RIFF chunks
    case S::gameandwatch: return 32 * MiB;                    // a package of scripts, pictures and sounds
    case S::vectrex: return 64 * KiB;                         // the 64 KiB the cartridge port maps
    case S::zcode: return 512 * KiB;                          // a version 8 story's whole memory
    case S::pico8: return 2 * MiB;                            // a text cartridge holds 64 KiB of code, a picture one 160×205 pixels
    case S::ngpc: return 4 * MiB;                             // two 16 Mbit flash chips
    case S::amiga:
    case S::amiga1200: return 64 * MiB;                       // a WHDLoad game for the 50 MB hard disk Vantile builds
    case S::jaguar: return 6 * MiB;                           // the cartridge space
    case S::odyssey2: return 64 * KiB;
    case S::lynx: return 64 + 2 * 256 * 2 * KiB;              // the header, two banks of 256 pages of 2 KiB
    default: return std::nullopt;
    }
}

std::optional<int64_t> ROMLoader::largestImage(BuiltInSystem system, const std::string& extension) {
    using S = BuiltInSystem;
    constexpr int64_t program = 2 + 64 * 1024;                // a load address and 64 KiB
    // Tapes hold recordings of any length; an archive's member is only known inside it.
    const bool unknown = extension == "zip" || extension == "7z";
    switch (system) {
    case S::c64:
    case S::plus4:
    case S::vic20:
    case S::pet:
        if (unknown) return std::nullopt;
        if (extension == "tap") return commodoreTapeBytes;
        if (extension == "t64") return (int64_t(1) << 24) + program;  // 24-bit data offsets, a program after the last
        if (extension == "d64") return 802 * 257;             // 42 tracks with their error bytes
        if (system == S::pet && extension == "d80") return 2083 * 257;  // the 8050's 77 tracks, error bytes
        if (system == S::pet && extension == "d82") return 4166 * 257;  // the 8250's two sides of them
        if (extension == "p00") return 26 + program;          // the PC64 header
        return program;                                       // programs and cartridges: 64 KiB at most
    case S::bbcmicro:
        if (extension == "dsd" || unknown) return largestImage(system);
        return 80 * 2560;                                     // one side of 80 tracks (.ssd, .img)
    case S::amiga:
    case S::amiga1200:
        // A floppy image: the drive's 880 KiB disk, or a high-density one (refused by the
        // core with a sentence of its own); gzip's framing on one stored whole, for .adz.
        if (extension == "adf") return 2 * 901120;
        if (extension == "adz") return 2 * 1024 * 1024;
        return largestImage(system);
    case S::lynx:
        if (extension == "o") return 10 + 64 * 1024;          // a program for the 64 KiB of RAM, behind its header
        return largestImage(system);
    case S::coco:
    case S::dragon32:
        if (unknown) return std::nullopt;
        if (extension == "cas") return colorComputerTapeBytes;
        // A JVC image the drive takes: a header of up to 4 bytes, 42 tracks on 2 sides of
        // at most 10,000 bytes each (DMK images are refused by the core whatever their size).
        if (extension == "dsk" || extension == "jvc" || extension == "os9" || extension == "dmk")
            return 4 + 42 * 2 * 10000;
        return 1024 * 1024;                                   // cartridges: the 1 MiB the core maps
    default: return largestImage(system);
    }
}

ROMLoader::Loaded ROMLoader::loadLimited(const std::string& path, int64_t limit, BuiltInSystem system) {
    const std::string ext = extension(path);
    if (ext == "7z") {
        // The hook checks the member's declared size before unpacking it; what it
        // returns is checked again in case the archive's directory lied.
        Loaded loaded = loadFrom7z(path, limit, system);
        if (static_cast<int64_t>(loaded.data.size()) > limit) refuseTooLarge(loaded.name, system, fileName(path));
        return loaded;
    }
    return {readWholeFile(path, limit, system, headerRule(system, ext), streamRule(system, ext)), fileName(path)};
}

ROMLoader::Loaded ROMLoader::load(const std::string& path) {
    const std::string ext = extension(path);
    if (ext == "zip") {
        ZipBytes zip;
        openZip(zip, path, BuiltInSystem::apple2);
        return loadFromZip(zip.bytes);
    }
    if (ext == "7z") return loadFrom7z(path, noLimit, BuiltInSystem::apple2);
    return {readWholeFile(path), fileName(path)};
}

ROMLoader::Loaded ROMLoader::loadFrom7z(const std::string& path, int64_t limit, BuiltInSystem system) {
    checkReadable(path, system);  // a pipe is refused before the reader would wait on it
    if (!sevenZipLoader) throw EmulatorError::unsupportedROM("7z archives are not read: " + fileName(path) + ".");
    return sevenZipLoader(path, limit, system);
}

void ROMLoader::refuseLargeMember(const std::string& name, int64_t size, int64_t limit, BuiltInSystem system,
                                  const std::string& archive) {
    if (size > limit) refuseTooLarge(fileName(name), system, archive);
}

void ROMLoader::refuseLargerThanItsKind(const std::string& name, size_t size, BuiltInSystem system) {
    if (auto limit = largestImage(system, extension(name)))
        refuseLargeMember(name, static_cast<int64_t>(std::min<size_t>(size, size_t(noLimit))), *limit, system);
}

ROMLoader::Loaded ROMLoader::loadFromZip(std::span<const uint8_t> zip) {
    return loadFromZip(zip, noLimit, BuiltInSystem::apple2);
}

ROMLoader::Loaded ROMLoader::loadFromZip(std::span<const uint8_t> zip, int64_t limit, BuiltInSystem system) {
    const std::vector<ZipEntry> entries = ZipReader::entries(zip);
    const ZipEntry* best = nullptr;
    for (const ZipEntry& entry : entries) {
        if (isDirectoryName(entry.name) || entry.size == 0 || isNotGameExtension(extension(entry.name))) continue;
        if (!best || entry.size > best->size) best = &entry;
    }
    if (!best) throw EmulatorError::corrupt("The zip file contains no game.");
    // The directory's size, checked before anything is unpacked.
    refuseLargeMember(best->name, best->size, limit, system);
    return {ZipReader::extract(*best, zip), ZipReader::fileName(best->name)};
}

std::map<std::string, std::vector<uint8_t>> ROMLoader::setContents(std::span<const uint8_t> zip, const std::string& name,
                                                                   BuiltInSystem system) {
    if (!ZipReader::isZip(zip)) refuseNoSetZip(name, system);
    try {
        return zipContents(zip);
    } catch (const EmulatorError& error) {
        throw zipRefusal(fileName(name), system, error.description());
    }
}

std::map<std::string, std::vector<uint8_t>> ROMLoader::zipContents(std::span<const uint8_t> zip) {
    return zipContents(zip, std::nullopt);
}

ROMLoader::KeptZip ROMLoader::keptZipContents(std::span<const uint8_t> zip, const std::string& zipName,
                                              BuiltInSystem system,
                                              const std::function<bool(const std::string&)>& takes) {
    KeptZip kept{{}, zipName};
    auto contents = [&](std::span<const uint8_t> bytes, const std::string& label) {
        try {
            return zipContents(bytes, system);
        } catch (const EmulatorError& error) {
            if (error.kind() != EmulatorError::Kind::corrupt) throw;
            throw zipRefusal(label, system, error.description());
        }
    };
    kept.files = contents(zip, zipName);
    // A zip of no file the system takes may hold the game's zip: that is opened instead,
    // one level deep, and named with the zip holding it.
    std::string inner;
    for (const auto& [name, bytes] : kept.files) {
        if (takes(name)) return kept;
        if (isArchive(name, bytes) && (inner.empty() || bytes.size() > kept.files[inner].size())) inner = name;
    }
    if (inner.empty()) return kept;
    const std::vector<uint8_t> bytes = std::move(kept.files[inner]);
    if (extension(inner) == "7z" || isSevenZip(bytes) || !ZipReader::isZip(bytes)) loadNested(bytes, zipName, inner, system);
    kept.label = inner + " inside " + zipName;
    checkWholeArchive(bytes, kept.label, system);
    kept.files = contents(bytes, kept.label);
    for (const auto& [name, member] : kept.files)
        if (!takes(name) && isArchive(name, member)) refuseNested(kept.label, name, system);
    return kept;
}

std::map<std::string, std::vector<uint8_t>> ROMLoader::zipContents(std::span<const uint8_t> zip,
                                                                   std::optional<BuiltInSystem> system) {
    const std::vector<ZipEntry> entries = ZipReader::entries(zip);
    std::vector<const ZipEntry*> wanted;
    int64_t total = 0;
    for (const ZipEntry& entry : entries) {
        if (isDirectoryName(entry.name) || entry.size < 1) continue;
        wanted.push_back(&entry);
        total += entry.size;
    }
    if (total > maxContentsTotal)
        throw EmulatorError::corrupt("The zip file unpacks to more than 1 GiB, more than any game set holds.");

    // Members whose data overlap are the mark of a zip bomb: one compressed run
    // counted many times over. Real archives never share bytes between members.
    std::vector<const ZipEntry*> byOffset = wanted;
    std::sort(byOffset.begin(), byOffset.end(),
              [](const ZipEntry* a, const ZipEntry* b) { return a->headerOffset < b->headerOffset; });
    for (size_t i = 1; i < byOffset.size(); ++i) {
        const ZipEntry& before = *byOffset[i - 1];
        if (byOffset[i]->headerOffset < before.headerOffset + 30 + before.compressedSize)
            throw EmulatorError::corrupt("The zip file is damaged: its members overlap.");
    }

    std::map<std::string, std::vector<uint8_t>> contents;
    for (const ZipEntry* entry : wanted) {
        std::string key = ZipReader::fileName(entry->name);
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        try {
            contents[std::move(key)] = extractMember(*entry, zip, system);
        } catch (const EmulatorError& error) {
            // A member whose start shows it is no file of its kind is left out unread, as
            // the core would leave it out read.
            if (error.kind() == EmulatorError::Kind::corrupt) throw;
        }
    }
    return contents;
}

}  // namespace vantile
