// Cartridge, file, archive, arcade and MS-DOS hash methods.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "achievements/hash/Hash.hpp"

namespace vantile::ach {

namespace {

// The bytes are combined one by one, so the result doesn't depend on the alignment of p or the
// byte order of the host.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened before the shift because a byte of 0x80 or more shifted by 24 would not fit
// in an int. The bytes 50 4B 01 02 give 0x02014B50.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }

// Shared end of the header-skipping methods. The caller must make sure that skip does not exceed
// buffer_size when found is true, because the subtraction is unsigned and would wrap to a huge
// length.
int skipHeader(char hash[33], const ach_hash_iterator* it, bool found, size_t skip, const char* message)
{
    if (found) {
        ach_hash_iterator_verbose(it, message);
        return ach_hash_buffer(hash, it->buffer + skip, it->buffer_size - skip, it);
    }
    return ach_hash_buffer(hash, it->buffer, it->buffer_size, it);
}

// Replaces a null path with an empty string, so string functions can be used on the result without
// a test.
const char* pathOf(const ach_hash_iterator* it) { return it->path ? it->path : ""; }

bool endsWithNoCase(const char* text, size_t n, const char* suffix)
{
    // The length test comes first, since text + n - e would point before the text for a name
    // shorter than the suffix. Names from a ZIP directory have no terminator, hence the explicit
    // n.
    size_t e = std::strlen(suffix);
    return n >= e && strncasecmp(text + n - e, suffix, e) == 0;
}

}  // namespace

int ach_hash_snes(char hash[33], const ach_hash_iterator* it)
{
    size_t n = it->buffer_size;
    // The header is recognised by size alone: 524800 is 64 * 8192 + 512, so 512 bytes are skipped
    // and 524288 are hashed. A remainder of 512 also guarantees that the buffer holds at least
    // those bytes.
    return skipHeader(hash, it, n % 8192 == 512 && uint64_t(n) < (uint64_t(1) << 32), 512, "Ignoring SNES header");
}

int ach_hash_nes(char hash[33], const ach_hash_iterator* it)
{
    const uint8_t* b = it->buffer;
    size_t n = it->buffer_size;
    // Requiring 17 bytes means that at least one byte is left after the 16 byte header. A shorter
    // buffer is hashed whole, even if it starts with the marker.
    if (n >= 17 && std::memcmp(b, "NES\x1A", 4) == 0)
        return skipHeader(hash, it, true, 16, "Ignoring NES header");
    if (n >= 17 && std::memcmp(b, "FDS\x1A", 4) == 0)
        return skipHeader(hash, it, true, 16, "Ignoring FDS header");
    return ach_hash_buffer(hash, b, n, it);
}

int ach_hash_pce(char hash[33], const ach_hash_iterator* it)
{
    // Tests one bit of the size, not a remainder: 262656 is 262144 + 512 and has it set. A size
    // with this bit set is at least 512, so the skip can't pass the end.
    return skipHeader(hash, it, (it->buffer_size & 512) != 0, 512, "Ignoring PCE header");
}

int ach_hash_lynx(char hash[33], const ach_hash_iterator* it)
{
    const uint8_t* b = it->buffer;
    // The fifth byte must be zero as well, so longer text that merely begins with LYNX doesn't
    // count as a header. The size test runs first and covers these reads.
    bool found = it->buffer_size >= 65 && std::memcmp(b, "LYNX", 4) == 0 && b[4] == 0;
    return skipHeader(hash, it, found, 64, "Ignoring LYNX header");
}

int ach_hash_7800(char hash[33], const ach_hash_iterator* it)
{
    // The marker starts at offset 1, after a leading byte that is not checked. The 9 characters
    // end at offset 9, well inside the 129 bytes required.
    bool found = it->buffer_size >= 129 && std::memcmp(it->buffer + 1, "ATARI7800", 9) == 0;
    return skipHeader(hash, it, found, 128, "Ignoring 7800 header");
}

int ach_hash_scv(char hash[33], const ach_hash_iterator* it)
{
    static const uint8_t tag[] = {0x45, 0x6D, 0x75, 0x53, 0x43, 0x56};
    bool found = it->buffer_size >= 33 && std::memcmp(it->buffer, tag, 6) == 0;
    return skipHeader(hash, it, found, 32, "Ignoring SCV header");
}

// Reads from the path even if the iterator has a buffer. The first byte tells the byte order, and
// the data is swapped while it is hashed, so the same ROM gives one hash in each of the three
// orders.
int ach_hash_n64(char hash[33], const ach_hash_iterator* it)
{
    void* file = ach_file_open(it, pathOf(it));
    if (!file)
        return ach_hash_iterator_error(it, "Could not open file");
    auto* buffer = static_cast<uint8_t*>(std::malloc(65536));
    if (!buffer) {
        ach_file_close(it, file);
        return ach_hash_iterator_error(it, "Could not allocate temporary buffer");
    }
    uint8_t first = 0;
    ach_file_seek(it, file, 0, 0);
    // A failed or empty read leaves 0, which matches no case below and so ends as not being a
    // Nintendo 64 ROM.
    if (ach_file_read(it, file, &first, 1) != 1)
        first = 0;
    int mode;  // 0 none, 1 swap 16, 2 swap 32
    switch (first) {
    case 0x80: mode = 0; break;
    case 0x37: mode = 1; ach_hash_iterator_verbose(it, "converting v64 to z64"); break;
    case 0x40: mode = 2; ach_hash_iterator_verbose(it, "converting n64 to z64"); break;
    case 0xE8:
    case 0x22: mode = 0; break;
    default:
        // These early exits come before ach_md5_init, so only the buffer and the file have to be
        // given back.
        std::free(buffer);
        ach_file_close(it, file);
        ach_hash_iterator_verbose(it, "Not a Nintendo 64 ROM");
        return 0;
    }
    ach_file_seek(it, file, 0, 2);
    int64_t size = ach_file_tell(it, file);
    if (size < 0)
        size = 0;
    // Longer files are cut to the limit here, before the size is logged and the loop is set up, so
    // the rest of the file is never read.
    if (uint64_t(size) > ACH_HASH_MAX_SIZE)
        size = int64_t(ACH_HASH_MAX_SIZE);
    ach_hash_iterator_verbose_formatted(it, "Hashing %u bytes", unsigned(size));
    // The size query left the position at the end of the file. Without this seek the loop would
    // read nothing.
    ach_file_seek(it, file, 0, 0);
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    int64_t remaining = size;
    while (remaining > 0) {
        // Full chunks of 65536 bytes are a multiple of 4, so no 2 or 4 byte group is split between
        // two reads. Keep that property if the chunk size changes.
        size_t want = remaining > 65536 ? 65536 : size_t(remaining);
        size_t got = ach_file_read(it, file, buffer, want);
        if (mode == 1)
            ach_hash_byteswap16(buffer, buffer + got);
        else if (mode == 2)
            ach_hash_byteswap32(buffer, buffer + got);
        ach_md5_append(&md5, buffer, got);
        // A short read ends the loop after its bytes have been added. It is not an error: the hash
        // then covers what could be read.
        if (got < want)
            break;
        remaining -= int64_t(got);
    }
    std::free(buffer);
    ach_file_close(it, file);
    return ach_hash_finalize(it, &md5, hash);
}

// Hashes four parts in a fixed order: the first 352 header bytes, the arm9 code, the arm7 code and
// 2560 bytes of icon data. Changing the order or a length changes every hash.
int ach_hash_nintendo_ds(char hash[33], const ach_hash_iterator* it)
{
    void* file = ach_file_open(it, pathOf(it));
    if (!file)
        return ach_hash_iterator_error(it, "Could not open file");
    uint8_t header[512];
    ach_file_seek(it, file, 0, 0);
    if (ach_file_read(it, file, header, 512) != 512) {
        ach_file_close(it, file);
        return ach_hash_iterator_error(it, "Failed to read header");
    }
    int64_t base = 0;
    static const uint8_t sc1[] = {0x2E, 0x00, 0x00, 0xEA}, sc2[] = {0x44, 0x46, 0x96, 0x00};
    // Both byte groups must match before 512 bytes are skipped. The real header is then read over
    // the first one, and base shifts the later seeks, because the offsets stored in the header
    // don't count the extra 512 bytes.
    if (std::memcmp(header, sc1, 4) == 0 && std::memcmp(header + 0xB0, sc2, 4) == 0) {
        ach_hash_iterator_verbose(it, "Ignoring SuperCard header");
        base = 512;
        ach_file_seek(it, file, base, 0);
        if (ach_file_read(it, file, header, 512) != 512) {
            ach_file_close(it, file);
            return ach_hash_iterator_error(it, "Failed to read header");
        }
    }
    uint32_t arm9Offset = le32(header + 0x20), arm9Size = le32(header + 0x2C);
    uint32_t arm7Offset = le32(header + 0x30), arm7Size = le32(header + 0x3C);
    uint32_t iconOffset = le32(header + 0x68);
    // The sum is made in 64 bits, since two large 32-bit sizes could wrap to a small total.
    // Exactly 16 MB is still accepted. The check precedes the allocation, whose size comes from
    // the file.
    if (uint64_t(arm9Size) + arm7Size > 16 * 1024 * 1024) {
        ach_file_close(it, file);
        return ach_hash_iterator_error_formatted(it, "arm9 code size (%u) + arm7 code size (%u) exceeds 16MB", arm9Size,
                                                 arm7Size);
    }
    // One buffer serves the three reads in turn, so it takes the largest of them. With both code
    // sizes zero it still has the 2560 bytes needed for the icon.
    uint32_t workSize = std::max({arm9Size, arm7Size, 2560u});
    auto* work = static_cast<uint8_t*>(std::malloc(workSize));
    if (!work) {
        ach_file_close(it, file);
        return ach_hash_iterator_error_formatted(it, "Failed to allocate %u bytes", workSize);
    }
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    ach_hash_iterator_verbose(it, "Hashing 352 byte header");
    ach_md5_append(&md5, header, 352);
    // a short read adds only the bytes that arrived
    ach_hash_iterator_verbose_formatted(it, "Hashing %u byte arm9 code (at %08X)", arm9Size, arm9Offset);
    ach_file_seek(it, file, base + arm9Offset, 0);
    // The inner read finishes before the append starts, so work is filled by then and the length
    // is the number of bytes that really arrived.
    ach_md5_append(&md5, work, ach_file_read(it, file, work, arm9Size));
    ach_hash_iterator_verbose_formatted(it, "Hashing %u byte arm7 code (at %08X)", arm7Size, arm7Offset);
    ach_file_seek(it, file, base + arm7Offset, 0);
    ach_md5_append(&md5, work, ach_file_read(it, file, work, arm7Size));
    ach_hash_iterator_verbose_formatted(it, "Hashing 2560 byte icon and labels data (at %08X)", iconOffset);
    ach_file_seek(it, file, base + iconOffset, 0);
    size_t got = ach_file_read(it, file, work, 2560);
    if (got < 2560) {
        ach_hash_iterator_verbose_formatted(it, "Warning: only got %u bytes for icon and labels data, 0-padding to 2560 bytes",
                                            unsigned(got));
        // Clears what the arm7 read left in the buffer. The icon part always adds 2560 bytes, so a
        // read of 2000 bytes is followed by 560 zeros.
        std::memset(work + got, 0, 2560 - got);
    }
    ach_md5_append(&md5, work, 2560);
    std::free(work);
    ach_file_close(it, file);
    return ach_hash_finalize(it, &md5, hash);
}

// Checks the same marker for bytes in memory and for a file, then hashes what follows the 4096
// byte header. Only the file form applies ACH_HASH_MAX_SIZE here.
int ach_hash_neogeo_cart(char hash[33], const ach_hash_iterator* it)
{
    static const uint8_t marker[] = {'N', 'E', 'O', 0x01};
    if (it->buffer) {
        if (it->buffer_size >= 4096 && std::memcmp(it->buffer, marker, 4) == 0) {
            ach_hash_iterator_verbose(it, "Ignoring NEO header");
            return ach_hash_buffer(hash, it->buffer + 4096, it->buffer_size - 4096, it);
        }
        return ach_hash_iterator_error(it, "Not a valid .neo file");
    }
    void* file = ach_file_open(it, pathOf(it));
    if (!file)
        return ach_hash_iterator_error(it, "Could not open file");
    uint8_t head[4] = {0, 0, 0, 0};
    ach_file_seek(it, file, 0, 0);
    size_t got = ach_file_read(it, file, head, 4);
    ach_file_seek(it, file, 0, 2);
    int64_t size = ach_file_tell(it, file);
    // The size must exceed 4096 before the subtraction below, which is unsigned and would wrap for
    // a shorter file.
    if (got != 4 || std::memcmp(head, marker, 4) != 0 || size <= 4096) {
        ach_file_close(it, file);
        return ach_hash_iterator_error(it, "Not a valid .neo file");
    }
    uint64_t data = uint64_t(size) - 4096;
    const char* name = ach_path_get_filename(pathOf(it));
    if (data > ACH_HASH_MAX_SIZE) {
        ach_hash_iterator_verbose_formatted(it, "Hashing first %u bytes (of %u bytes) of %s after 4096 byte header",
                                            unsigned(ACH_HASH_MAX_SIZE), unsigned(data), name);
        data = ACH_HASH_MAX_SIZE;
    } else {
        ach_hash_iterator_verbose_formatted(it, "Hashing %s (%u bytes after 4096 byte header)", name, unsigned(data));
    }
    auto* buffer = static_cast<uint8_t*>(std::malloc(65536));
    if (!buffer) {
        ach_file_close(it, file);
        return ach_hash_iterator_error(it, "Could not allocate temporary buffer");
    }
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    // Needed because the size query moved to the end of the file. It also passes over the header,
    // so the loop sees only data.
    ach_file_seek(it, file, 4096, 0);
    while (data > 0) {
        size_t want = data > 65536 ? 65536 : size_t(data);
        size_t n = ach_file_read(it, file, buffer, want);
        ach_md5_append(&md5, buffer, n);
        if (n < want)
            break;
        data -= n;
    }
    std::free(buffer);
    ach_file_close(it, file);
    return ach_hash_finalize(it, &md5, hash);
}

// Hashes a name, not the file's contents: roms/nes/game.zip gives the MD5 of "nes_game", and
// roms/other/game.zip that of "game". Renaming a file therefore changes its hash, and the file is
// not opened.
int ach_hash_arcade(char hash[33], const ach_hash_iterator* it)
{
    const char* path = pathOf(it);
    const char* filename = ach_path_get_filename(path);
    // The last dot counts, so "a.b.zip" keeps "a.b". Without a dot the whole name is used and the
    // folder is not looked at.
    const char* dot = std::strrchr(filename, '.');
    size_t nameLen = dot ? size_t(dot - filename) : std::strlen(filename);
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    // The file name must start at offset 2 or later, which leaves room for at least one folder
    // character and the separator.
    if (dot && filename - path >= 2) {
        const char* folderEnd = filename - 1;
        const char* folder = folderEnd;
        // Walks back to the separator before the folder, or to the start of the path. Both kinds
        // of slash count.
        while (folder > path && folder[-1] != '/' && folder[-1] != '\\')
            --folder;
        size_t folderLen = size_t(folderEnd - folder);
        char lowered[16];
        const char* compare = folder;
        // Only the folder is lowercased: NES/Game.zip gives "nes_Game". Names of 16 or more
        // characters don't fit in lowered, and can't match anyway, as the longest known name has
        // 12.
        if (folderLen < 16) {
            for (size_t i = 0; i < folderLen; ++i)
                lowered[i] = char(folder[i] >= 'A' && folder[i] <= 'Z' ? folder[i] - 'A' + 'a' : folder[i]);
            compare = lowered;
        }
        static const char* const known[] = {"nes", "fds", "sms", "msx", "ngp", "pce", "chf", "sgx", "tg16", "msx1",
                                            "neocd", "coleco", "sg1000", "genesis", "gamegear", "megadriv", "pcengine",
                                            "channelf", "spectrum", "megadrive", "supergrafx", "zxspectrum",
                                            "mastersystem", "colecovision"};
        bool include = false;
        for (const char* k : known)
            if (std::strlen(k) == folderLen && std::memcmp(k, compare, folderLen) == 0)
                include = true;
        // The joined text, folder, underscore and name, must stay under 128 characters. Otherwise
        // the folder is left out and the name is hashed alone.
        if (include && folderLen + 1 + nameLen < 128) {
            ach_md5_append(&md5, compare, folderLen);
            ach_md5_append(&md5, "_", 1);
        }
    }
    ach_md5_append(&md5, filename, nameLen);
    return ach_hash_finalize(it, &md5, hash);
}

// ---- ZIP ----

int ach_hash_zip_file(ach_md5_ctx* md5, void* file, const ach_hash_iterator* it, ach_hash_zip_filter filter,
                      void* filter_context)
{
    // Hashes the central directory rather than the files' data: each accepted entry adds its name,
    // CRC and size in sorted order. Repacking the same files in another order or with other
    // compression thus keeps the hash. The caller owns both file and context, and must release the
    // context if this returns 0.
    ach_file_seek(it, file, 0, 2);
    int64_t fileSize = ach_file_tell(it, file);
    if (fileSize < 22)
        return ach_hash_iterator_error(it, "ZIP is too small");
    uint8_t window[2048];
    int64_t windowStart = fileSize > 2048 ? fileSize - 2048 : 0;
    int64_t eocd = -1;
    for (;;) {
        size_t windowSize = size_t(std::min<int64_t>(2048, fileSize - windowStart));
        ach_file_seek(it, file, windowStart, 0);
        if (ach_file_read(it, file, window, windowSize) != windowSize)
            return ach_hash_iterator_error(it, "ZIP read error");
        // Searches backwards so that the signature nearest the end of the file wins. Starting 4
        // bytes before the window's end keeps the last test inside it.
        for (int64_t i = int64_t(windowSize) - 4; i >= 0; --i) {
            if (window[i] == 0x50 && window[i + 1] == 0x4B && window[i + 2] == 0x05 && window[i + 3] == 0x06) {
                eocd = windowStart + i;
                break;
            }
        }
        if (eocd >= 0)
            break;
        // The end record has 22 bytes and a comment of at most 65535, so it starts within the last
        // 65557 bytes. Once that much has been searched, going further back is pointless.
        if (windowStart == 0 || fileSize - windowStart >= 65557)
            return ach_hash_iterator_error(it, "Failed to find ZIP central directory");
        // Steps back by 2045 rather than 2048, so neighbouring windows share 3 bytes and a 4 byte
        // signature across their border is still seen whole.
        windowStart = std::max<int64_t>(0, windowStart - 2045);
    }
    uint8_t record[22];
    ach_file_seek(it, file, eocd, 0);
    if (ach_file_read(it, file, record, 22) != 22)
        return ach_hash_iterator_error(it, "Failed to read ZIP central directory");
    uint64_t count = le16(record + 10), dirSize = le32(record + 12), dirOffset = le32(record + 16);
    // A field with all bits set says that the real value is in the Zip64 record. That record takes
    // 56 bytes and its locator 20, so an end record before offset 76 has no room for them.
    if ((count == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF) && eocd >= 76) {
        uint8_t locator[20];
        ach_file_seek(it, file, eocd - 20, 0);
        if (ach_file_read(it, file, locator, 20) == 20 && le32(locator) == 0x07064B50) {
            uint64_t recordOffset = le64(locator + 8);
            uint8_t z64[56];
            // Subtracting from the file size avoids adding 56 to an offset read from the file,
            // which could wrap. If a read or signature fails, the 32-bit values stay in use and
            // face the checks below.
            if (fileSize >= 56 && recordOffset <= uint64_t(fileSize) - 56) {
                ach_file_seek(it, file, int64_t(recordOffset), 0);
                if (ach_file_read(it, file, z64, 56) == 56 && le32(z64) == 0x06064B50) {
                    count = le64(z64 + 32);
                    dirSize = le64(z64 + 40);
                    dirOffset = le64(z64 + 48);
                }
            }
        }
    }
    // a directory larger than the cap is refused rather than allocated
    if (dirSize > ACH_HASH_MAX_ZIP_DIRECTORY || dirSize < count * 46 || dirOffset + dirSize > uint64_t(fileSize) ||
        dirOffset + dirSize < dirOffset)
        return ach_hash_iterator_error(it, "Central directory of ZIP file is invalid");
    size_t alignedSize = (size_t(dirSize) + 15) & ~size_t(15);
    auto* directory = static_cast<uint8_t*>(std::malloc(alignedSize + size_t(count) * 16 + 1));
    if (!directory)
        return ach_hash_iterator_error(it, "Could not allocate temporary buffer");
    ach_file_seek(it, file, int64_t(dirOffset), 0);
    if (ach_file_read(it, file, directory, size_t(dirSize)) != dirSize) {
        std::free(directory);
        return ach_hash_iterator_error(it, "Failed to read central directory of ZIP file");
    }
    struct Record {
        size_t length;
        size_t start;
    };
    std::vector<Record> records;
    size_t writePos = 0;
    size_t entry = 0;
    const uint8_t* dirEnd = directory + dirSize;
    for (uint64_t i = 0; i < count; ++i) {
        // An entry needs 46 fixed bytes plus its name and extra field inside the directory. One
        // that doesn't fit, or has another signature, ends the scan, and the records gathered so
        // far are still hashed.
        const uint8_t* e = directory + entry;
        if (entry + 46 > dirSize || le32(e) != 0x02014B50)
            break;
        uint16_t nameLen = le16(e + 28), extraLen = le16(e + 30), commentLen = le16(e + 32);
        uint16_t method = le16(e + 10);
        uint64_t compressed = le32(e + 20), uncompressed = le32(e + 24), localOffset = le32(e + 42);
        uint8_t external = e[38];
        const char* name = reinterpret_cast<const char*>(e + 46);
        if (entry + 46 + nameLen + extraLen > dirSize)
            break;
        size_t next = entry + 46 + size_t(nameLen) + extraLen + commentLen;
        // Folder entries add nothing. They are known by an empty name, a trailing slash of either
        // kind or the directory bit of the DOS attributes.
        bool skip = nameLen == 0 || name[nameLen - 1] == '/' || name[nameLen - 1] == '\\' || (external & 0x10);
        if (!skip) {
            if (uncompressed == 0xFFFFFFFF || compressed == 0xFFFFFFFF || localOffset == 0xFFFFFFFF) {
                const uint8_t* extra = e + 46 + nameLen;
                const uint8_t* extraEnd = extra + extraLen;
                while (extra + 4 <= extraEnd) {
                    uint16_t id = le16(extra), len = le16(extra + 2);
                    if (extra + 4 + len > extraEnd)
                        break;
                    if (id == 1) {
                        const uint8_t* d = extra + 4;
                        const uint8_t* dEnd = d + len;
                        // The extra field stores only the values that were saturated, in this
                        // fixed order. If just localOffset is 0xFFFFFFFF, the first 8 bytes belong
                        // to it, so the list must not be reordered.
                        for (uint64_t* field : {&uncompressed, &compressed, &localOffset}) {
                            if (*field != 0xFFFFFFFF)
                                continue;
                            if (d + 8 > dEnd) {
                                std::free(directory);
                                return ach_hash_iterator_error(it, "Encountered invalid Zip64 file");
                            }
                            *field = le64(d);
                            d += 8;
                        }
                        break;
                    }
                    extra += 4 + len;
                }
            }
            // A stored entry must have equal sizes, and a file with content can't compress to
            // nothing. The 30 is the fixed part of a local header, which must fit into the file
            // together with the data.
            if ((method == 0 && compressed != uncompressed) || (uncompressed != 0 && compressed == 0) ||
                compressed + localOffset + 30 > uint64_t(fileSize) || compressed + localOffset < compressed) {
                std::free(directory);
                return ach_hash_iterator_error(it, "Encountered invalid entry in ZIP central directory");
            }
            // Runs during the scan, before any record of this archive reaches md5. Whatever the
            // filter itself appends, as doszFilter does through a parent archive, therefore comes
            // first in the hash.
            int verdict = filter ? filter(name, nameLen, uncompressed, filter_context) : 0;
            if (verdict < 0) {
                std::free(directory);
                return 0;
            }
            if (verdict == 0) {
                ach_hash_iterator_verbose_formatted(it, "File in ZIP: %.*s (%u bytes, CRC32 = %08X)", int(nameLen), name,
                                                    unsigned(uncompressed), le32(e + 16));
                // the record overwrites bytes already read (it is never longer than its entry)
                uint8_t rec[13 + 65535];
                size_t n = 0;
                for (uint16_t k = 0; k < nameLen; ++k) {
                    char c = name[k];
                    // Slashes are unified and ASCII letters lowered, so DIR\GAME.EXE and
                    // dir/game.exe give the same record. Other bytes stay as they are.
                    c = c == '\\' ? '/' : (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
                    rec[n++] = uint8_t(c);
                }
                rec[n++] = 0;
                std::memcpy(rec + n, e + 16, 4);
                n += 4;
                // Writes the size as 8 bytes, lowest first, whatever the host's byte order, and
                // whether or not the archive used Zip64.
                for (int k = 0; k < 8; ++k)
                    rec[n++] = uint8_t(uncompressed >> (8 * k));
                std::memcpy(directory + writePos, rec, n);
                records.push_back({n, writePos});
                writePos += n;
            }
        }
        if (next + 46 > size_t(dirEnd - directory))
            break;
        entry = next;
    }
    ach_hash_iterator_verbose_formatted(it, "Hashing %u files in ZIP archive", unsigned(records.size()));
    // Compares raw bytes, and puts the shorter record first if one is the start of the other. Only
    // the positions are moved, the record bytes stay in directory, which must live until the
    // appends are done.
    std::sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
        size_t n = std::min(a.length, b.length);
        int c = std::memcmp(directory + a.start, directory + b.start, n);
        return c != 0 ? c < 0 : a.length < b.length;
    });
    for (const Record& r : records)
        ach_md5_append(md5, directory + r.start, r.length);
    std::free(directory);
    return 1;
}

namespace {

int arduboyFilter(const char* name, size_t len, uint64_t, void*)
{
    // Five characters are the least that leaves a name before the 4 character extension, so a file
    // called just ".hex" is skipped.
    if (len < 5)
        return 1;
    return (endsWithNoCase(name, len, ".hex") || endsWithNoCase(name, len, ".bin")) ? 0 : 1;
}

}  // namespace

int ach_hash_arduboyfx(char hash[33], const ach_hash_iterator* it)
{
    void* file = ach_file_open(it, pathOf(it));
    if (!file)
        return ach_hash_iterator_error(it, "Could not open file");
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    int ok = ach_hash_zip_file(&md5, file, it, arduboyFilter, nullptr);
    ach_file_close(it, file);
    if (!ok) {
        // The context was not finalized on this path, so it is released here. ach_hash_zip_file
        // leaves that to its caller.
        ach_md5_release(&md5);
        return 0;
    }
    return ach_hash_finalize(it, &md5, hash);
}

int ach_hash_arduboy(char hash[33], const ach_hash_iterator* it)
{
    const char* path = pathOf(it);
    // Decided before the buffer is looked at, because this kind of file is an archive and has to
    // be read from its path.
    if (ach_path_compare_extension(path, "arduboy"))
        return ach_hash_arduboyfx(hash, it);
    if (!it->buffer)
        return ach_hash_buffered_file(hash, 71, it);
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    const uint8_t* p = it->buffer;
    const uint8_t* end = p + it->buffer_size;
    // Hashes text with line ends made uniform: "AB\r\nCD" and "AB\nCD\n" both add "AB\n" and
    // "CD\n". The body runs at least once, so an empty buffer hashes a single newline.
    do {
        const uint8_t* line = p;
        while (p < end && *p != '\r' && *p != '\n')
            ++p;
        ach_md5_append(&md5, line, size_t(p - line));
        ach_md5_append(&md5, "\n", 1);
        // Takes \r, \n or the pair \r\n as one line end. The order matters: in "\n\r" the \r is
        // left over and counts as an empty line.
        if (p < end && *p == '\r')
            ++p;
        if (p < end && *p == '\n')
            ++p;
    } while (p < end);
    return ach_hash_finalize(it, &md5, hash);
}

// ---- MS-DOS ----

namespace {

// One archive in a chain of parents. The states live on the stack of nested calls and share one
// md5, while path and file are borrowed from the function that opened them.
struct DosState {
    const char* path;
    DosState* child;  // the archive that named this one as parent
    ach_md5_ctx* md5;
    const ach_hash_iterator* it;
    void* file;
    uint32_t parents;
};

int hashDosz(DosState* state);

int dosParent(DosState* state, const char* name, size_t len)
{
    char* parentPath = ach_hash_resolve_relative(state->path, name, len);
    if (!parentPath)
        return ach_hash_iterator_error(state->it, "Could not allocate temporary buffer");
    // Walks from this archive back through those that led to it, and refuses a path already in the
    // chain, which would otherwise recurse without end. Paths are compared as exact text.
    for (DosState* s = state; s; s = s->child) {
        if (std::strcmp(s->path, parentPath) == 0) {
            std::free(parentPath);
            return ach_hash_iterator_error(state->it, "Invalid DOSZ file with recursive parents");
        }
    }
    void* file = ach_file_open(state->it, parentPath);
    if (!file) {
        ach_hash_iterator_error_formatted(state->it, "DOSZ parent file '%s' does not exist", parentPath);
        std::free(parentPath);
        return 0;
    }
    // Links the new state to the current one, so the check above sees the whole chain on the next
    // level. The pointers stay valid because hashDosz returns before either state goes away.
    DosState parent{parentPath, state, state->md5, state->it, file, state->parents};
    int ok = hashDosz(&parent);
    ach_file_close(state->it, file);
    std::free(parentPath);
    return ok;
}

int doszFilter(const char* name, size_t len, uint64_t uncompressed, void* context)
{
    auto* state = static_cast<DosState*>(context);
    // Only an empty entry in the archive's root names a parent. A .parent entry with content or
    // inside a folder is hashed like any other file.
    if (len >= 8 && uncompressed == 0 && endsWithNoCase(name, len, ".parent") &&
        !std::memchr(name, '/', len) && !std::memchr(name, '\\', len)) {
        if (state->parents++ != 0)
            return -1;
        // Cuts off the 7 characters of ".parent", so "base.dosz.parent" leads to "base.dosz". The
        // marker entry itself returns 1 and is not hashed, and a parent that fails ends the whole
        // scan.
        return dosParent(state, name, len - 7) ? 1 : -1;
    }
    return 0;
}

// Adds the archive and then its companion, if there is one. A parent goes through here from within
// the scan, so the order is parent, parent's companion, own entries, own companion.
int hashDosz(DosState* state)
{
    if (!ach_hash_zip_file(state->md5, state->file, state->it, doszFilter, state))
        return 0;
    size_t n = std::strlen(state->path);
    if (n > 0 && (state->path[n - 1] == 'z' || state->path[n - 1] == 'Z')) {
        char* companion = strdup(state->path);
        if (!companion)
            return ach_hash_iterator_error(state->it, "Could not allocate temporary buffer");
        // Changes only the last letter and keeps its case: game.dosz looks for game.dosc, and
        // GAME.DOSZ for GAME.DOSC.
        companion[n - 1] = state->path[n - 1] == 'z' ? 'c' : 'C';
        void* file = ach_file_open(state->it, companion);
        // A companion that can't be opened is no error. One that opens but isn't a valid ZIP fails
        // the hash.
        if (file) {
            // Without a filter, a .parent entry in the companion is hashed as an ordinary file and
            // no parent is followed.
            int ok = ach_hash_zip_file(state->md5, file, state->it, nullptr, nullptr);
            ach_file_close(state->it, file);
            if (!ok) {
                std::free(companion);
                return 0;
            }
        }
        std::free(companion);
    }
    return 1;
}

}  // namespace

int ach_hash_ms_dos(char hash[33], const ach_hash_iterator* it)
{
    void* file = ach_file_open(it, pathOf(it));
    if (!file)
        return ach_hash_iterator_error(it, "Could not open file");
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    // The first state has no child, and this null ends the walk in dosParent.
    DosState state{pathOf(it), nullptr, &md5, it, file, 0};
    int ok = hashDosz(&state);
    ach_file_close(it, file);
    if (!ok) {
        ach_md5_release(&md5);
        return 0;
    }
    return ach_hash_finalize(it, &md5, hash);
}

}  // namespace vantile::ach
