#include "emukit/ZipReader.hpp"

#include <zlib.h>

#include <algorithm>
#include <unordered_set>

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/UTF8.hpp"

namespace vantile::ZipReader {

namespace {

constexpr int64_t endRecordSize = 22;
constexpr int64_t directoryRecordSize = 46;
constexpr int64_t localHeaderSize = 30;
constexpr int64_t maxCommentLength = 65535;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool hasSignature(const uint8_t* p, uint8_t a, uint8_t b) { return p[0] == 0x50 && p[1] == 0x4B && p[2] == a && p[3] == b; }

// A name is unsafe when, taken as a path, it could point outside the archive: empty,
// absolute (either slash, or a drive letter), or with a ".." component. Nothing is
// ever written from these names, but they reach the cores and the user as file names.
bool isUnsafeName(const std::string& name) {
    if (name.empty()) return true;
    if (name[0] == '/' || name[0] == '\\') return true;
    if (name.size() >= 2 && name[1] == ':') return true;
    if (name.find('\0') != std::string::npos) return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

EmulatorError corrupt(std::string text) { return EmulatorError::corrupt(std::move(text)); }

}  // namespace

std::string fileName(const std::string& storedName) {
    const size_t slash = storedName.rfind('/');
    return slash == std::string::npos ? storedName : storedName.substr(slash + 1);
}

namespace {
// The end record's offset, or -1: it sits at most one maximal comment before the end.
int64_t endRecord(std::span<const uint8_t> zip) {
    const int64_t n = static_cast<int64_t>(zip.size());
    if (n < endRecordSize) return -1;
    const int64_t lowest = std::max<int64_t>(0, n - endRecordSize - maxCommentLength);
    for (int64_t p = n - endRecordSize; p >= lowest; --p)
        if (hasSignature(zip.data() + p, 0x05, 0x06)) return p;
    return -1;
}
}  // namespace

bool isZip(std::span<const uint8_t> zip) { return endRecord(zip) >= 0; }

std::vector<ZipEntry> entries(std::span<const uint8_t> zip) {
    const int64_t n = static_cast<int64_t>(zip.size());
    const uint8_t* bytes = zip.data();
    const int64_t end = endRecord(zip);
    if (end < 0) throw corrupt("Not a zip file.");

    const int count = le16(bytes + end + 10);
    int64_t p = le32(bytes + end + 16);
    std::vector<ZipEntry> list;
    if (count == 0) return list;
    // Each record needs at least 46 bytes; a count the file can't hold is damage, and
    // refusing it here keeps the reservation honest.
    if (p > n || (n - p) / directoryRecordSize < count) throw corrupt("The zip file's directory is damaged.");
    list.reserve(count);

    std::unordered_set<std::string> seen;
    for (int i = 0; i < count; ++i) {
        if (p + directoryRecordSize > n || !hasSignature(bytes + p, 0x01, 0x02))
            throw corrupt("The zip file's directory is damaged.");
        const uint8_t* r = bytes + p;
        const int64_t nameLength = le16(r + 28);
        const int64_t extraLength = le16(r + 30);
        const int64_t commentLength = le16(r + 32);
        if (p + directoryRecordSize + nameLength > n) throw corrupt("The zip file's directory is damaged.");

        ZipEntry entry;
        entry.name = UTF8::repaired(std::string_view(reinterpret_cast<const char*>(r + directoryRecordSize), nameLength));
        entry.flags = le16(r + 8);
        entry.method = le16(r + 10);
        entry.crc = le32(r + 16);
        entry.compressedSize = le32(r + 20);
        entry.size = le32(r + 24);
        entry.headerOffset = le32(r + 42);

        if (isUnsafeName(entry.name)) throw corrupt("The zip file holds a member with an unsafe name.");
        // One name with two members is ambiguous (which one is the game depends on the
        // reader) and is how archives hide a member behind another; no tool writes one.
        if (!seen.insert(entry.name).second) throw corrupt("The zip file's directory lists a member twice.");

        list.push_back(std::move(entry));
        p += directoryRecordSize + nameLength + extraLength + commentLength;
    }
    return list;
}

namespace {
// Where the member's data starts, after the checks that come before unpacking any of it.
int64_t checkedDataStart(const ZipEntry& entry, std::span<const uint8_t> zip) {
    const int64_t n = static_cast<int64_t>(zip.size());
    const uint8_t* bytes = zip.data();
    const int64_t header = entry.headerOffset;
    if (header < 0 || header + localHeaderSize > n || !hasSignature(bytes + header, 0x03, 0x04))
        throw corrupt("The zip file is damaged.");

    // The local lengths can differ from the directory's; the data follows the local ones.
    const int64_t dataStart = header + localHeaderSize + le16(bytes + header + 26) + le16(bytes + header + 28);
    if (entry.compressedSize < 0 || entry.size < 0 || dataStart + entry.compressedSize > n ||
        (entry.method == 0 && dataStart + entry.size > n))
        throw corrupt("The zip file is truncated.");

    // Flag bit 0 is read, though nothing else of the flags is: an encrypted member would
    // otherwise fail as "damaged", which sends the player looking for a fault the file
    // does not have.
    if (entry.flags & 1) throw corrupt(entry.name + " is encrypted, and Vantile can't read encrypted zip files.");
    if (entry.method != 0 && entry.method != 8)
        throw corrupt("The zip file uses a compression method Vantile can't read.");

    if (entry.size > maxMemberSize) throw corrupt(entry.name + " is too large to unpack (more than 1 GiB).");
    if (entry.method == 8 && entry.size > entry.compressedSize * maxDeflateRatio)
        throw corrupt("The zip file is damaged: " + entry.name + " claims a size it can't unpack to.");
    return dataStart;
}

// The member's data unpacked into `out` (its size: the whole member, or its start). All
// input and all the output wanted are there, so one call either fills it or shows the data
// damaged or short; a whole member's stream must also end there, not run on.
void inflateInto(const ZipEntry& entry, const uint8_t* data, std::vector<uint8_t>& out, bool whole) {
    uint8_t spare = 0;  // zlib wants a real pointer even for no output
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw corrupt("Couldn't unpack " + entry.name + ".");
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(entry.compressedSize);
    stream.next_out = out.empty() ? &spare : out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = whole ? inflate(&stream, Z_FINISH) : out.empty() ? Z_OK : inflate(&stream, Z_SYNC_FLUSH);
    const uint64_t produced = stream.total_out;
    inflateEnd(&stream);
    const bool done = whole ? result == Z_STREAM_END : result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR;
    if (!done || produced != out.size()) throw corrupt("Couldn't unpack " + entry.name + ".");
}

}  // namespace

std::vector<uint8_t> extractFirst(const ZipEntry& entry, std::span<const uint8_t> zip, int64_t count) {
    if (count >= entry.size) return extract(entry, zip);
    const uint8_t* data = zip.data() + checkedDataStart(entry, zip);
    count = std::max<int64_t>(count, 0);
    if (entry.method == 0) return {data, data + count};
    std::vector<uint8_t> out(static_cast<size_t>(count));
    inflateInto(entry, data, out, false);
    return out;
}

std::vector<uint8_t> extract(const ZipEntry& entry, std::span<const uint8_t> zip) {
    const uint8_t* data = zip.data() + checkedDataStart(entry, zip);
    std::vector<uint8_t> out;
    if (entry.method == 0) {
        out.assign(data, data + entry.size);
    } else {
        out.resize(static_cast<size_t>(entry.size));
        inflateInto(entry, data, out, true);
    }

    if (Checksums::crc32(out) != entry.crc) throw corrupt(entry.name + " is damaged (checksum mismatch).");
    return out;
}

}  // namespace vantile::ZipReader
