// Disc hash methods of the CD-based consoles.
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "achievements/hash/Hash.hpp"

namespace vantile::ach {

namespace {

// Replaces a null path with a valid C string, so callers can pass the result to strlen or build a
// std::string without their own check.
const char* pathOf(const ach_hash_iterator* it) { return it->path ? it->path : ""; }

// Compares the tail of the path without regard to case. The length test comes first because path +
// n - e would point before the string when the suffix is longer. The suffix is matched as given,
// so "pbp" without a dot also matches a path that merely ends in those letters.
bool endsWithNoCase(const char* path, const char* suffix)
{
    size_t n = std::strlen(path), e = std::strlen(suffix);
    return n >= e && strcasecmp(path + n - e, suffix) == 0;
}

// Reports the failure itself, so callers simply return 0 on null. A non-null track belongs to the
// caller, who has to close it on each way out.
void* openTrack(const ach_hash_iterator* it, uint32_t track)
{
    void* t = ach_cd_open_track(it, track);
    if (!t)
        ach_hash_iterator_error(it, "Could not open track");
    return t;
}

// Reads three bytes, most significant first: 01 02 03 gives 0x010203. The fourth byte is left
// alone, which matters in pceTrack, where it holds a separate count.
uint32_t be24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
// Same width with the least significant byte first: 01 02 03 gives 0x030201.
uint32_t le24(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }

// Adds `count` sectors from `sector`, only the bytes actually read.
void addSectors(ach_md5_ctx* md5, const ach_hash_iterator* it, void* track, uint32_t sector, uint32_t count)
{
    uint8_t buffer[2048];
    for (uint32_t i = 0; i < count; ++i) {
        // A short or empty read does not end the loop; the sectors after it are still requested
        // and added.
        size_t n = ach_cd_read_sector(it, track, sector + i, buffer, sizeof(buffer));
        ach_md5_append(md5, buffer, n);
    }
}

// Ends the life of an initialised context: a failed hash releases it, a successful one is
// finalised into the text digest. Callers must not touch md5 afterwards, and must not have
// released it before.
int finishWith(int ok, ach_md5_ctx* md5, const ach_hash_iterator* it, char hash[33])
{
    if (!ok) {
        ach_md5_release(md5);
        return 0;
    }
    return ach_hash_finalize(it, md5, hash);
}

}  // namespace

// Scans SYSTEM.CNF line by line for "key = prefix\name;version", copies the bare name into name
// and returns the sector of that file, or 0. For example, key "BOOT" and prefix "cdrom:" turn
// "BOOT = cdrom:\ABCD_123.45;1" into "ABCD_123.45". name is written only once a matching line is
// found, so callers may rely on it only when the result is non-zero or they fill it themselves.
uint32_t ach_hash_find_playstation_executable(const ach_hash_iterator* it, void* track, const char* key,
                                              const char* prefix, char name[64], uint32_t* size)
{
    uint32_t cnfSize = 0;
    uint32_t sector = ach_cd_find_file_sector(it, track, "SYSTEM.CNF", &cnfSize);
    if (!sector)
        return 0;
    char text[2048];
    // One byte is held back so the terminator on the next line fits even after a full read. The
    // parsing below depends on it, and text past the first 2047 bytes is not looked at.
    size_t n = ach_cd_read_sector(it, track, sector, text, sizeof(text) - 1);
    text[n] = '\0';
    if (!text[0])
        return 0;
    size_t keyLen = std::strlen(key), prefixLen = std::strlen(prefix);
    for (const char* line = text; *line;) {
        const char* p = line;
        if (std::strncmp(p, key, keyLen) == 0) {
            p += keyLen;
            while (*p == ' ' || *p == '\t')
                ++p;
            // Requiring '=' after optional blanks keeps a key from matching a longer one: with key
            // "BOOT", the line "BOOT2 = ..." stops at '2' and the scan moves on to the next line.
            if (*p == '=') {
                ++p;
                while (*p == ' ' || *p == '\t')
                    ++p;
                // The prefix is optional and case-sensitive; a value without it is taken from its
                // first character. Leading backslashes are dropped next, so the name is relative
                // to the root.
                if (std::strncmp(p, prefix, prefixLen) == 0)
                    p += prefixLen;
                while (*p == '\\')
                    ++p;
                size_t len = 0;
                // The name ends at the version separator, a blank or a line end. The limit of 63
                // leaves room for the terminator in the 64-byte array.
                while (p[len] && p[len] != ';' && p[len] != ' ' && p[len] != '\t' && p[len] != '\r' && p[len] != '\n' &&
                       len < 63)
                    ++len;
                std::memcpy(name, p, len);
                name[len] = '\0';
                ach_hash_iterator_verbose_formatted(it, "Looking for boot executable: %s", name);
                // The first matching line decides the result: if its file is absent this returns 0
                // without trying later lines.
                return ach_cd_find_file_sector(it, track, name, size);
            }
        }
        const char* nl = std::strchr(line, '\n');
        if (!nl)
            break;
        line = nl + 1;
    }
    return 0;
}

// The digest covers the executable's name followed by its contents, so equal programs stored under
// different names hash differently.
int ach_hash_psx(char hash[33], const ach_hash_iterator* it)
{
    void* track = openTrack(it, 1);
    if (!track)
        return 0;
    char name[64];
    uint32_t size = 0;
    uint32_t sector = ach_hash_find_playstation_executable(it, track, "BOOT", "cdrom:", name, &size);
    if (!sector) {
        // Discs without a usable BOOT line fall back to a fixed file name. name has to be set here
        // as well, since it goes into the digest and may be unset or hold the name that was not
        // found.
        sector = ach_cd_find_file_sector(it, track, "PSX.EXE", &size);
        if (sector)
            std::strcpy(name, "PSX.EXE");
    }
    int ok = 0;
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    uint8_t head[32];
    if (!sector) {
        ach_hash_iterator_error(it, "Could not locate primary executable");
    } else if (ach_cd_read_sector(it, track, sector, head, 32) < 32) {
        ach_hash_iterator_error(it, "Could not read primary executable");
    } else {
        // With the marker present, the size from the directory is replaced by the little-endian
        // length at offset 28 plus the 2048-byte header. Bytes 00 80 01 00 give 98304, so 100352
        // bytes are requested. Without the marker the directory size stays and hashing continues
        // with only a verbose message.
        if (std::memcmp(head, "PS-X EX", 7) == 0)
            size = (uint32_t(head[28]) | (uint32_t(head[29]) << 8) | (uint32_t(head[30]) << 16) | (uint32_t(head[31]) << 24)) + 2048;
        else
            ach_hash_iterator_verbose_formatted(it, "%s did not contain PS-X EXE marker", name);
        ach_md5_append(&md5, name, std::strlen(name));
        ok = ach_hash_cd_file(&md5, it, track, sector, name, size, "primary executable");
    }
    ach_cd_close_track(it, track);
    return finishWith(ok, &md5, it, hash);
}

// Follows the same steps as the PlayStation method with the BOOT2 key and cdrom0: prefix, but has
// no fallback file name. The ELF check affects only the verbose output, and the size comes from
// the directory.
int ach_hash_ps2(char hash[33], const ach_hash_iterator* it)
{
    void* track = openTrack(it, 1);
    if (!track)
        return 0;
    char name[64];
    uint32_t size = 0;
    uint32_t sector = ach_hash_find_playstation_executable(it, track, "BOOT2", "cdrom0:", name, &size);
    int ok = 0;
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    uint8_t head[4];
    if (!sector) {
        ach_hash_iterator_error(it, "Could not locate primary executable");
    } else if (ach_cd_read_sector(it, track, sector, head, 4) < 4) {
        ach_hash_iterator_error(it, "Could not read primary executable");
    } else {
        if (std::memcmp(head, "\x7F" "ELF", 4) != 0)
            ach_hash_iterator_verbose_formatted(it, "%s did not contain ELF marker", name);
        ach_md5_append(&md5, name, std::strlen(name));
        ok = ach_hash_cd_file(&md5, it, track, sector, name, size, "primary executable");
    }
    ach_cd_close_track(it, track);
    return finishWith(ok, &md5, it, hash);
}

int ach_hash_psp(char hash[33], const ach_hash_iterator* it)
{
    if (endsWithNoCase(pathOf(it), "pbp"))
        return ach_hash_whole_file(hash, it);
    void* track = openTrack(it, 1);
    if (!track)
        return 0;
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    int ok = 0;
    uint32_t size = 0;
    uint32_t sector = ach_cd_find_file_sector(it, track, "PSP_GAME\\PARAM.SFO", &size);
    if (!sector) {
        ach_hash_iterator_error(it, "Not a PSP game disc");
    } else if (ach_hash_cd_file(&md5, it, track, sector, nullptr, size, "PSP_GAME\\PARAM.SFO")) {
        sector = ach_cd_find_file_sector(it, track, "PSP_GAME\\SYSDIR\\EBOOT.BIN", &size);
        if (!sector)
            ach_hash_iterator_error(it, "Could not find primary executable");
        else
            ok = ach_hash_cd_file(&md5, it, track, sector, nullptr, size, "PSP_GAME\\SYSDIR\\EBOOT.BIN");
    }
    ach_cd_close_track(it, track);
    return finishWith(ok, &md5, it, hash);
}

namespace {

// Appends a file to a context the caller owns, which lets ach_hash_ps3 chain two files into one
// digest. False means only that the file could not be opened; an empty file adds nothing and still
// returns true.
bool hashWholeFileInto(ach_md5_ctx* md5, const ach_hash_iterator* it, const char* path)
{
    void* file = ach_file_open(it, path);
    if (!file)
        return false;
    uint8_t buffer[4096];
    size_t n;
    ach_file_seek(it, file, 0, 0);
    size_t total = 0;
    // The total is tested after the read, so once the limit is reached the chunk just read is
    // dropped. The last chunk accepted below the limit is added whole.
    while ((n = ach_file_read(it, file, buffer, sizeof(buffer))) > 0 && total < ACH_HASH_MAX_SIZE) {
        ach_md5_append(md5, buffer, n);
        total += n;
    }
    ach_file_close(it, file);
    return true;
}

}  // namespace

// Handles either a disc image or an extracted folder, chosen by the end of the path. Both routes
// feed PARAM.SFO first and the executable second. In the folder case the executable is the file at
// the given path, whatever its name.
int ach_hash_ps3(char hash[33], const ach_hash_iterator* it)
{
    const char* path = pathOf(it);
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    int ok = 0;
    if (endsWithNoCase(path, "iso") || endsWithNoCase(path, "chd")) {
        void* track = openTrack(it, 1);
        if (!track) {
            // The context was initialised before the branch, so this early return has to release
            // it.
            ach_md5_release(&md5);
            return 0;
        }
        uint32_t size = 0;
        uint32_t sector = ach_cd_find_file_sector(it, track, "PS3_GAME\\PARAM.SFO", &size);
        if (!sector) {
            ach_hash_iterator_error(it, "Not a PS3 game disc");
        } else if (ach_hash_cd_file(&md5, it, track, sector, nullptr, size, "PS3_GAME\\PARAM.SFO")) {
            sector = ach_cd_find_file_sector(it, track, "PS3_GAME\\USRDIR\\EBOOT.BIN", &size);
            if (!sector)
                ach_hash_iterator_error(it, "Could not find primary executable");
            else
                ok = ach_hash_cd_file(&md5, it, track, sector, nullptr, size, "PS3_GAME\\USRDIR\\EBOOT.BIN");
        }
        ach_cd_close_track(it, track);
        return finishWith(ok, &md5, it, hash);
    }
    std::string p = path, folder;
    size_t at;
    // Finds the folder that holds PARAM.SFO, including its trailing separator. "PS3_GAME/" has
    // nine characters, so "x/PS3_GAME/USRDIR/EBOOT.BIN" matches at 2 and yields "x/PS3_GAME/". The
    // longer pattern is tried first; with just "d/USRDIR/EBOOT.BIN" the text before USRDIR is
    // kept, "d/". Otherwise the executable's own folder is used.
    if ((at = p.find("PS3_GAME/USRDIR/")) != std::string::npos || (at = p.find("PS3_GAME\\USRDIR\\")) != std::string::npos)
        folder = p.substr(0, at + 9);
    else if ((at = p.find("USRDIR/")) != std::string::npos || (at = p.find("USRDIR\\")) != std::string::npos)
        folder = p.substr(0, at);
    else
        folder = p.substr(0, size_t(ach_path_get_filename(path) - path));
    std::string sfo = folder + "PARAM.SFO";
    if (!hashWholeFileInto(&md5, it, sfo.c_str()))
        ach_hash_iterator_error(it, "Not a PS3 game folder");
    else if (!hashWholeFileInto(&md5, it, path))
        ach_hash_iterator_error(it, "Could not open primary executable");
    else
        ok = 1;
    return finishWith(ok, &md5, it, hash);
}

// Only the first 512 bytes of sector 0 make up the digest, and no file on the disc is consulted.
// The Saturn signature is accepted too, so both disc types share this method. The track can be
// closed before hashing because the data is already in the buffer.
int ach_hash_sega_cd(char hash[33], const ach_hash_iterator* it)
{
    void* track = openTrack(it, 1);
    if (!track)
        return 0;
    uint8_t buffer[512];
    size_t n = ach_cd_read_sector(it, track, 0, buffer, sizeof(buffer));
    ach_cd_close_track(it, track);
    if (n < 512 || (std::memcmp(buffer, "SEGADISCSYSTEM  ", 16) != 0 && std::memcmp(buffer, "SEGA SEGASATURN ", 16) != 0))
        return ach_hash_iterator_error(it, "Not a Sega CD");
    return ach_hash_buffer(hash, buffer, sizeof(buffer), it);
}

namespace {

// Adds the identifying data of an open track to md5 and leaves both the track and the context to
// the caller. The header is sought in the track's second sector; if its signature is absent, a
// BOOT.BIN file is tried instead.
int pceTrack(ach_md5_ctx* md5, void* track, const ach_hash_iterator* it)
{
    uint8_t buffer[128];
    uint32_t first = ach_cd_first_track_sector(it, track);
    if (ach_cd_read_sector(it, track, first + 1, buffer, 128) < 128)
        return ach_hash_iterator_error(it, "Not a PC Engine CD");
    if (std::memcmp(buffer + 32, "PC Engine CD-ROM SYSTEM", 23) == 0) {
        // The title fills the final 22 of the 128 bytes read, 106 to 127. It has no terminator,
        // hence the precision in the message below.
        ach_md5_append(md5, buffer + 106, 22);
        ach_hash_iterator_verbose_formatted(it, "Found PC Engine CD, title=%.22s", reinterpret_cast<char*>(buffer + 106));
        // The first three header bytes are the boot sector relative to the track start, and the
        // fourth is the sector count. With 00 00 02 10 and a track starting at sector 150, 16
        // sectors from 152 are added.
        uint32_t boot = be24(buffer);
        uint32_t count = buffer[3];
        ach_hash_iterator_verbose_formatted(it, "Hashing %d sectors starting at sector %d", int(count), int(boot));
        addSectors(md5, it, track, first + boot, count);
        return 1;
    }
    uint32_t size = 0;
    uint32_t sector = ach_cd_find_file_sector(it, track, "BOOT.BIN", &size);
    // A BOOT.BIN at or above the limit is refused rather than cut short, unlike the executables of
    // the 3DO and Jaguar methods.
    if (!sector || size >= ACH_HASH_MAX_SIZE)
        return ach_hash_iterator_error(it, "Not a PC Engine CD");
    uint8_t data[2048];
    while (size > 0) {
        size_t want = size < 2048 ? size : 2048;
        size_t n = ach_cd_read_sector(it, track, sector++, data, want);
        ach_md5_append(md5, data, n);
        if (n < want)
            break;
        size -= uint32_t(want);
    }
    return 1;
}

}  // namespace

// Hashes a track that is already open and does not close it. This lets ach_hash_pcfx_cd reuse it
// on its own track.
int ach_hash_pce_track(char hash[33], void* track, const ach_hash_iterator* it)
{
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    return finishWith(pceTrack(&md5, track, it), &md5, it, hash);
}

int ach_hash_pce_cd(char hash[33], const ach_hash_iterator* it)
{
    void* track = openTrack(it, ACH_HASH_CDTRACK_FIRST_DATA);
    if (!track)
        return 0;
    int ok = ach_hash_pce_track(hash, track, it);
    ach_cd_close_track(it, track);
    return ok;
}

int ach_hash_pcfx_cd(char hash[33], const ach_hash_iterator* it)
{
    void* track = openTrack(it, ACH_HASH_CDTRACK_LARGEST);
    if (!track)
        return 0;
    uint8_t buffer[128];
    uint32_t first = ach_cd_first_track_sector(it, track);
    size_t n = ach_cd_read_sector(it, track, first, buffer, 32);
    // The largest track is only a first guess. When its signature is missing, that track is closed
    // before track 2 is opened, and first and n are refreshed so that the checks below refer to
    // the new track.
    if (n < 32 || std::memcmp(buffer, "PC-FX:Hu_CD-ROM", 15) != 0) {
        ach_cd_close_track(it, track);
        track = openTrack(it, 2);
        if (!track)
            return 0;
        first = ach_cd_first_track_sector(it, track);
        n = ach_cd_read_sector(it, track, first, buffer, 32);
    }
    int ok;
    if (n >= 32 && std::memcmp(buffer, "PC-FX:Hu_CD-ROM", 15) == 0) {
        ach_md5_ctx md5;
        ach_md5_init(&md5);
        if (ach_cd_read_sector(it, track, first + 1, buffer, 128) < 128) {
            ach_md5_release(&md5);
            ach_cd_close_track(it, track);
            return ach_hash_iterator_error(it, "Not a PC-FX CD");
        }
        // All 128 bytes are added, so the start and count fields count towards the digest along
        // with the title.
        ach_md5_append(&md5, buffer, 128);
        ach_hash_iterator_verbose_formatted(it, "Found PC-FX CD, title=%.32s", reinterpret_cast<char*>(buffer));
        uint32_t start = le24(buffer + 32), count = le24(buffer + 36);
        ach_hash_iterator_verbose_formatted(it, "Hashing %d sectors starting at sector %d", int(count), int(start));
        // Caps a count taken from the disc so that at most ACH_HASH_MAX_SIZE bytes are read. The
        // message above still shows the uncapped number.
        if (count > ACH_HASH_MAX_SIZE / 2048)
            count = ACH_HASH_MAX_SIZE / 2048;
        addSectors(&md5, it, track, first + start, count);
        ok = ach_hash_finalize(it, &md5, hash);
    } else {
        ok = 0;
        // Without the PC-FX signature, the disc may still carry a PC Engine header in the second
        // sector of the track now open, in which case it is hashed by that method.
        if (ach_cd_read_sector(it, track, first + 1, buffer, 128) == 128 &&
            std::memcmp(buffer + 32, "PC Engine CD-ROM SYSTEM", 23) == 0)
            ok = ach_hash_pce_track(hash, track, it);
        else
            ach_hash_iterator_error(it, "Not a PC-FX CD");
    }
    ach_cd_close_track(it, track);
    return ok;
}

int ach_hash_3do(char hash[33], const ach_hash_iterator* it)
{
    void* track = openTrack(it, 1);
    if (!track)
        return 0;
    static const uint8_t marker[] = {0x01, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x01};
    uint8_t buffer[2048];
    if (ach_cd_read_sector(it, track, 0, buffer, 132) < 132 || std::memcmp(buffer, marker, 7) != 0) {
        ach_cd_close_track(it, track);
        return ach_hash_iterator_error(it, "Not a 3DO CD");
    }
    ach_hash_iterator_verbose_formatted(it, "Found 3DO CD, title=%.32s", reinterpret_cast<char*>(buffer + 40));
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    // The header must be hashed and its fields read before the directory walk, because the walk
    // reuses the same buffer.
    ach_md5_append(&md5, buffer, 132);
    uint32_t blockSize = be24(buffer + 77);
    // The root directory position is a block number times the block size from the header. Block 5
    // with 2048-byte blocks gives byte offset 10240, which the loop reads as sector 5. The product
    // is 64-bit because two 24-bit values can exceed 32 bits.
    uint64_t rootOffset = uint64_t(be24(buffer + 101)) * blockSize;
    uint64_t offset = rootOffset;
    uint32_t fileBlock = 0, fileBlockSize = 0, fileSize = 0;
    // The bound ends the walk even if the directory blocks link back to each other.
    for (int guard = 0; guard < 4096 && !fileSize; ++guard) {
        if (ach_cd_read_sector(it, track, uint32_t(offset / 2048), buffer, 2048) < 2048)
            break;
        // Bytes 18 and 19 give the offset of the first entry and bytes 13 to 15 the end of the
        // used part, which is clamped to the buffer.
        uint32_t pos = (uint32_t(buffer[18]) << 8) | buffer[19];
        uint32_t end = be24(buffer + 13);
        if (end > 2048)
            end = 2048;
        // every entry is checked against the block before its fields are read
        while (pos + 72 <= end) {
            const uint8_t* e = buffer + pos;
            size_t nameMax = 32;
            char name[33];
            std::memcpy(name, e + 32, nameMax);
            name[32] = '\0';
            if (e[3] == 2 && strcasecmp(name, "LaunchMe") == 0) {
                uint32_t size = be24(e + 17);
                ach_hash_iterator_verbose_formatted(it, "Hashing header (%u bytes) and %.32s (%u bytes) ", 132u, name, size);
                // A LaunchMe entry of size zero is passed over, because fileSize also serves as
                // the "found" flag.
                if (size) {
                    fileBlockSize = be24(e + 13);
                    fileBlock = be24(e + 69);
                    fileSize = size;
                    break;
                }
            }
            // An entry has 72 fixed bytes plus four for each unit in byte 67: a value of 1
            // advances by 76. Even a value of zero moves forward, so the inner loop ends.
            pos += uint32_t(e[67]) * 4 + 72;
        }
        if (fileSize)
            break;
        // The link to the next block counts from the root directory, not from the current block,
        // and 0xFFFF marks the last one.
        uint32_t next = (uint32_t(buffer[2]) << 8) | buffer[3];
        if (next == 0xFFFF)
            break;
        offset = rootOffset + uint64_t(next) * blockSize;
    }
    if (!fileSize) {
        ach_cd_close_track(it, track);
        ach_md5_release(&md5);
        return ach_hash_iterator_error(it, "Could not find LaunchMe");
    }
    // Multiplies in 64 bits before dividing, since blocks need not be 2048 bytes: block 10 of 1024
    // bytes starts in sector 5.
    uint32_t sector = uint32_t(uint64_t(fileBlock) * fileBlockSize / 2048);
    uint32_t remaining = fileSize > ACH_HASH_MAX_SIZE ? uint32_t(ACH_HASH_MAX_SIZE) : fileSize;
    while (remaining > 0) {
        size_t want = remaining > 2048 ? 2048 : remaining;
        size_t n = ach_cd_read_sector(it, track, sector++, buffer, want);
        ach_md5_append(&md5, buffer, n);
        if (n < want)
            break;
        remaining -= uint32_t(want);
    }
    ach_cd_close_track(it, track);
    return ach_hash_finalize(it, &md5, hash);
}

int ach_hash_dreamcast(char hash[33], const ach_hash_iterator* it)
{
    uint8_t buffer[256];
    // Track 3 is tried with the plain open call, so its absence is not reported as an error. If it
    // is missing or lacks the signature, the first data track gets the same check, and only then
    // does the method fail.
    void* track = ach_cd_open_track(it, 3);
    bool found = false;
    if (track) {
        size_t n = ach_cd_read_sector(it, track, ach_cd_first_track_sector(it, track), buffer, 256);
        found = n == 256 && std::memcmp(buffer, "SEGA SEGAKATANA ", 16) == 0;
        if (!found)
            ach_cd_close_track(it, track);
    }
    if (!found) {
        track = openTrack(it, ACH_HASH_CDTRACK_FIRST_DATA);
        if (!track)
            return 0;
        size_t n = ach_cd_read_sector(it, track, ach_cd_first_track_sector(it, track), buffer, 256);
        if (n < 256 || std::memcmp(buffer, "SEGA SEGAKATANA ", 16) != 0) {
            ach_cd_close_track(it, track);
            return ach_hash_iterator_error(it, "Not a Dreamcast CD");
        }
    }
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    ach_md5_append(&md5, buffer, 256);
    if (it->callbacks.verbose_message) {
        int titleLen = 128;
        // Trims the space padding from the 128-byte title, for the message only; the digest above
        // used the untrimmed bytes.
        while (titleLen > 0 && buffer[128 + titleLen - 1] == ' ')
            --titleLen;
        ach_hash_iterator_verbose_formatted(it, "Found Dreamcast CD: %.*s (%.16s)", titleLen,
                                            reinterpret_cast<char*>(buffer + 128), reinterpret_cast<char*>(buffer + 64));
    }
    char exe[17];
    size_t len = 0;
    // The boot file name sits at offset 96, at most 16 bytes long, and ends at a space or NUL. The
    // array has a seventeenth byte for the terminator.
    while (len < 16 && buffer[96 + len] != ' ' && buffer[96 + len] != '\0')
        ++len;
    std::memcpy(exe, buffer + 96, len);
    exe[len] = '\0';
    if (!len) {
        ach_cd_close_track(it, track);
        ach_md5_release(&md5);
        return ach_hash_iterator_error(it, "Boot executable not specified on IP.BIN");
    }
    uint32_t size = 0;
    uint32_t sector = ach_cd_find_file_sector(it, track, exe, &size);
    if (!sector) {
        ach_cd_close_track(it, track);
        ach_md5_release(&md5);
        return ach_hash_iterator_error(it, "Could not locate boot executable");
    }
    uint8_t probe;
    // The directory may name a sector that the current track cannot supply. A one-byte read tests
    // this, and on failure the last track is opened and used with the same sector number.
    if (ach_cd_read_sector(it, track, sector, &probe, 1) == 0) {
        ach_cd_close_track(it, track);
        track = ach_cd_open_track(it, ACH_HASH_CDTRACK_LAST);
        if (!track) {
            ach_md5_release(&md5);
            return ach_hash_iterator_error(it, "Could not open track");
        }
    }
    int ok = ach_hash_cd_file(&md5, it, track, sector, nullptr, size, "boot executable");
    ach_cd_close_track(it, track);
    return finishWith(ok, &md5, it, hash);
}

// Uses IPL.TXT as a list of files and adds the contents of the .PRG entries in listed order, so
// that order affects the digest. One program that cannot be found or hashed fails the whole disc.
int ach_hash_neogeo_cd(char hash[33], const ach_hash_iterator* it)
{
    void* track = openTrack(it, 1);
    if (!track)
        return 0;
    uint32_t size = 0;
    uint32_t sector = ach_cd_find_file_sector(it, track, "IPL.TXT", &size);
    if (!sector) {
        ach_cd_close_track(it, track);
        return ach_hash_iterator_error(it, "Not a NeoGeo CD game disc");
    }
    char text[1025];
    size_t n = ach_cd_read_sector(it, track, sector, text, 1024);
    if (n == 0) {
        ach_cd_close_track(it, track);
        return 0;
    }
    text[n] = '\0';
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    int ok = 1;
    // The text ends at the terminator or at 0x1A, the old DOS end-of-file character.
    for (const char* line = text; *line && *line != 0x1A;) {
        const char* dot = std::strchr(line, '.');
        if (dot && strncasecmp(dot, ".PRG", 4) == 0) {
            // Keeps the name up to and including the extension: for "PROG.PRG,0,0" the dot is at
            // 4, so eight characters are copied and the load parameters are left out.
            std::string file(line, size_t(dot + 4 - line));
            uint32_t fsize = 0;
            uint32_t fsector = ach_cd_find_file_sector(it, track, file.c_str(), &fsize);
            if (!fsector || !ach_hash_cd_file(&md5, it, track, fsector, nullptr, fsize, file.c_str())) {
                ach_hash_iterator_error_formatted(it, "Could not read %.16s", file.c_str());
                ok = 0;
                break;
            }
        }
        const char* nl = std::strchr(line, '\n');
        if (!nl)
            break;
        line = nl + 1;
    }
    ach_cd_close_track(it, track);
    return finishWith(ok, &md5, it, hash);
}

namespace {

const char kJaguarPlain[] = "ATARI APPROVED DATA HEADER ATRI ";
// The same text with each pair of bytes exchanged, as it appears when the track data is stored in
// the other 16-bit order.
const char kJaguarSwapped[] = "TARA IPARPVODED TA AEHDAREA RT I";

// Hashes size bytes beginning at start within a first sector the caller has already read and, if
// needed, swapped. Later sectors are read and swapped here. With start 104 and size 5000, it adds
// 2248, 2352 and then 400 bytes.
int hashJaguarBoot(ach_md5_ctx* md5, const ach_hash_iterator* it, void* track, uint32_t sector, const uint8_t* first,
                   uint32_t start, uint32_t size, bool swapped)
{
    ach_hash_iterator_verbose_formatted(it, "Hashing boot executable (%u bytes starting at %u bytes into sector %u)", size,
                                        start, sector);
    if (size > ACH_HASH_MAX_SIZE)
        size = uint32_t(ACH_HASH_MAX_SIZE);
    uint32_t take = 2352 - start < size ? 2352 - start : size;
    ach_md5_append(md5, first + start, take);
    size -= take;
    uint8_t buffer[2352];
    while (size > 0) {
        ++sector;
        // A full sector is demanded even when only part of it will be hashed; a short read fails
        // the method instead of shortening the digest.
        if (ach_cd_read_sector(it, track, sector, buffer, 2352) < 2352)
            return ach_hash_iterator_error(it, "Not enough data");
        if (swapped)
            ach_hash_byteswap16(buffer, buffer + 2352);
        take = size < 2352 ? size : 2352;
        ach_md5_append(md5, buffer, take);
        size -= take;
    }
    return 1;
}

}  // namespace

int ach_hash_jaguar_cd(char hash[33], const ach_hash_iterator* it)
{
    void* track = openTrack(it, ACH_HASH_CDTRACK_FIRST_OF_SECOND_SESSION);
    if (!track)
        return 0;
    uint32_t sector = ach_cd_first_track_sector(it, track);
    uint8_t buffer[2352];
    if (ach_cd_read_sector(it, track, sector, buffer, 2352) < 2352) {
        ach_cd_close_track(it, track);
        return ach_hash_iterator_error(it, "Not a Jaguar CD");
    }
    int found = -1;
    bool swapped = false;
    // The header may begin at any byte of the sector, so each position is tried in both byte
    // orders. The upper bound leaves room for the 104 bytes up to the start of the program.
    for (int pos = 0; pos <= 2243 && found < 0; ++pos) {
        if (pos + 64 + 32 > 2352)
            break;
        if (std::memcmp(buffer + pos + 64, kJaguarPlain, 32) == 0)
            found = pos;
        else if (std::memcmp(buffer + pos + 64, kJaguarSwapped, 32) == 0) {
            found = pos;
            swapped = true;
        }
    }
    uint32_t size = 0;
    if (found >= 0 && found + 104 <= 2352) {
        const uint8_t* p = buffer + found + 100;
        // The buffer is still in disc order here, so the swapped case exchanges the bytes while
        // assembling the length: raw 01 00 02 00 is read as 00 01 00 02, or 65538.
        size = swapped ? (uint32_t(p[1]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[3]) << 8) | p[2]
                       : (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    if (found < 0 || size == 0) {
        ach_cd_close_track(it, track);
        return ach_hash_iterator_error(it, "Not a Jaguar CD");
    }
    // Must come after the length is read, which expects raw order, and before hashJaguarBoot,
    // which expects its first sector already converted.
    if (swapped)
        ach_hash_byteswap16(buffer, buffer + 2352);
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    int ok = hashJaguarBoot(&md5, it, track, sector, buffer, uint32_t(found + 104), size, swapped);
    ach_cd_close_track(it, track);
    if (!ok) {
        ach_md5_release(&md5);
        return 0;
    }
    ach_hash_finalize(it, &md5, hash);
    // The first digest is normally the answer. Only a byte-swapped disc with this particular value
    // goes on to hash the program in track 2. From here on hash already holds the first digest, so
    // callers must go by the return value.
    if (!swapped || std::strcmp(hash, "254487b59ab21bc005338e85cbf9fd2f") != 0)
        return 1;
    ach_hash_iterator_verbose_formatted(it, "Potential homebrew at sector %u, checking for KART data in track 2", sector);
    track = openTrack(it, 2);
    if (!track)
        return 0;
    sector = ach_cd_first_track_sector(it, track);
    if (ach_cd_read_sector(it, track, sector, buffer, 2352) < 2352) {
        ach_cd_close_track(it, track);
        return ach_hash_iterator_error(it, "Homebrew executable not found in track 2");
    }
    // The marker is compared in its swapped form because the sector is converted only afterwards.
    // The length at 166 and the program start at 170 are offsets into the converted data.
    if (std::memcmp(buffer + 94, "RT!IRTKA", 8) != 0) {
        ach_cd_close_track(it, track);
        return ach_hash_iterator_error(it, "Homebrew executable not found in track 2");
    }
    ach_hash_byteswap16(buffer, buffer + 2352);
    ach_hash_iterator_verbose(it, "Found KART data in track 2");
    size = (uint32_t(buffer[166]) << 24) | (uint32_t(buffer[167]) << 16) | (uint32_t(buffer[168]) << 8) | buffer[169];
    // The context was finalised above and has to be initialised again, so the new digest covers
    // only the program from track 2.
    ach_md5_init(&md5);
    ok = hashJaguarBoot(&md5, it, track, sector, buffer, 170, size, true);
    ach_cd_close_track(it, track);
    return finishWith(ok, &md5, it, hash);
}

}  // namespace vantile::ach
