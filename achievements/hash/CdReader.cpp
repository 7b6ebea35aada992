// The built-in CD reader (cue sheets, GDI sheets, raw tracks), the ISO 9660 lookup and
// the hashing of a file's contents on a disc.
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "achievements/hash/Hash.hpp"

namespace vantile::ach {

namespace {

// Opens one track of a disc image and serves its user data by absolute disc sector number. The
// open functions parse a sheet or inspect a raw file, fill in a CdTrack and pass it out as an
// opaque handle that the read, first-sector and close functions cast back. The sector layout comes
// from the file's own bytes where they can be recognised, and otherwise from the sheet's mode text
// or the file size. The directory lookup and the file hashing at the end go through the iterator's
// callbacks instead of calling the built-in reader, so they work with whichever hooks are
// registered.
struct CdTrack {
    void* file;
    // A copy of the iterator's callbacks, so that reading and closing need only the handle and not
    // the iterator.
    ach_hash_callbacks cb;
    // Byte position in the file where first_sector begins; it is above 0 when earlier tracks share
    // the same file.
    int64_t track_offset;
    int32_t sector_size;
    // Bytes skipped at the start of each stored sector to reach the user data.
    int32_t header_size;
    // User bytes taken from each sector: 2048, or the whole 2352 for audio.
    int32_t data_size;
    // Disc sector number of the byte at track_offset, pregap included. Sector numbers passed to
    // the reader are measured against it.
    int32_t first_sector;
    int32_t pregap;
    int32_t track_number;
};

const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

void trackSeek(CdTrack* t, int64_t offset) { t->cb.seek(t->file, offset, 0); }
size_t trackRead(CdTrack* t, void* buffer, size_t count) { return t->cb.read(t->file, buffer, count); }

// Decodes one packed decimal byte, as used in sector headers: 0x59 gives 5 * 10 + 9 = 59.
int bcd(uint8_t v) { return (v >> 4) * 10 + (v & 0xF); }

// Probes the place where an ISO 9660 volume descriptor would be and derives the layout from what
// it finds. track_offset and pregap must be set first, as they locate the probe. On failure
// sector_size and header_size are left at 0, so the caller has to supply a layout. first_sector is
// replaced only when a sync pattern is found; a plain 2048-byte image keeps the caller's value.
bool determineSectorSize(CdTrack* t)
{
    t->sector_size = 0;
    t->header_size = 0;
    t->data_size = 2048;
    // The volume descriptor is in the 17th sector after the pregap, hence index 16.
    int64_t probe = int64_t(t->pregap) + 16;
    uint8_t header[32];
    bool sync = false;
    for (int32_t size : {2352, 2336}) {
        trackSeek(t, t->track_offset + probe * size);
        if (trackRead(t, header, 32) < 32)
            return false;
        if (std::memcmp(header, kSync, 12) == 0) {
            t->sector_size = size;
            // A descriptor holds a type byte and then "CD001". Finding the text at byte 25 means
            // user data starts at 24, after a 16-byte header and an 8-byte subheader; otherwise
            // the plain 16-byte header is assumed.
            t->header_size = std::memcmp(header + 25, "CD001", 5) == 0 ? 24 : 16;
            sync = true;
            break;
        }
    }
    // Sectors of 2048 bytes carry no sync pattern, so here the descriptor text itself is the only
    // evidence, one byte into the sector.
    if (!sync) {
        trackSeek(t, t->track_offset + probe * 2048);
        if (trackRead(t, header, 32) < 32)
            return false;
        if (std::memcmp(header + 1, "CD001", 5) != 0)
            return false;
        t->sector_size = 2048;
        t->header_size = 0;
        return true;
    }
    // Bytes 12 to 14 hold the sector's address as minute, second and frame. Address 00:02:00 is
    // sector 0, which accounts for 150 of the 166, and the probe's own 16 sectors for the rest. A
    // header reading 00:02:16 with no pregap gives 2 * 75 + 16 - 166 = 0.
    t->first_sector = (bcd(header[12]) * 60 + bcd(header[13])) * 75 + bcd(header[14]) - 166 - t->pregap;
    return true;
}

// Opens the track's file and settles its layout, with detection taking precedence over the mode
// text. On false, t->file tells the caller which step failed: null means the file did not open,
// non-null that no layout was found. Either way the track owns the file and freeTrack closes it.
bool openBin(CdTrack* t, const ach_hash_iterator* it, const char* path, const char* mode)
{
    t->file = ach_file_open(it, path);
    if (!t->file)
        return false;
    if (determineSectorSize(t))
        return true;
    // This point is reached for tracks without a recognisable sync pattern or descriptor, such as
    // audio. first_sector then stays as the sheet gave it.
    if (std::strncmp(mode, "MODE2/2352", 10) == 0) {
        t->sector_size = 2352;
        t->header_size = 24;
    } else if (std::strncmp(mode, "MODE1/2048", 10) == 0) {
        t->sector_size = 2048;
        t->header_size = 0;
    } else if (std::strncmp(mode, "MODE2/2336", 10) == 0) {
        t->sector_size = 2336;
        t->header_size = 8;
    } else if (std::strncmp(mode, "MODE1/2352", 10) == 0) {
        t->sector_size = 2352;
        t->header_size = 16;
    } else if (std::strncmp(mode, "AUDIO", 5) == 0) {
        t->sector_size = 2352;
        t->header_size = 0;
        // Audio sectors have no header or error correction data, so all 2352 bytes count as
        // content.
        t->data_size = 2352;
    } else {
        return false;
    }
    return true;
}

CdTrack* newTrack(const ach_hash_iterator* it)
{
    // The zero fill matters: freeTrack tests file against null, and callers rely on track_offset,
    // first_sector and pregap starting at 0.
    auto* t = static_cast<CdTrack*>(std::calloc(1, sizeof(CdTrack)));
    if (!t) {
        ach_hash_iterator_error_formatted(it, "Failed to allocate %u bytes", unsigned(sizeof(CdTrack)));
        return nullptr;
    }
    t->cb = it->callbacks;
    t->data_size = 2048;
    return t;
}

// Releases the track and the file it owns. It also serves half-built tracks whose file was not
// opened.
void freeTrack(CdTrack* t)
{
    if (t->file)
        t->cb.close(t->file);
    std::free(t);
}

// Compares only the tail of the path, ignoring case; a path shorter than the suffix does not
// match.
bool endsWithNoCase(const char* path, const char* suffix)
{
    size_t n = std::strlen(path), e = std::strlen(suffix);
    return n >= e && strcasecmp(path + n - e, suffix) == 0;
}

// Reads a sheet line by line in windows of up to 1,023 bytes; within a full window only
// lines that start in its first 768 bytes are taken, and the next window starts at the
// first line not taken.
struct SheetLines {
    const ach_hash_iterator* it;
    void* file = nullptr;
    int64_t base = 0;
    char buf[1024];
    size_t len = 0;
    size_t pos = 0;
    // Starts as true with len at 0, so that the first call to next() loads the window at offset 0.
    bool full = true;

    SheetLines(const ach_hash_iterator* iterator, const char* path) : it(iterator)
    {
        file = ach_file_open(it, path);
        buf[0] = '\0';
    }
    ~SheetLines()
    {
        if (file)
            ach_file_close(it, file);
    }
    // Loads the window that starts at byte offset "at". Reading 1,023 bytes leaves room for the
    // terminator, and a shorter read marks this as the last window.
    bool fill(int64_t at)
    {
        ach_file_seek(it, file, at, 0);
        len = ach_file_read(it, file, buf, 1023);
        buf[len] = '\0';
        base = at;
        pos = 0;
        full = len == 1023;
        return len > 0;
    }
    // Yields the next line as a range inside buf, without its newline but with a carriage return
    // if there is one. The pointers are valid only until the next call, which may refill the
    // buffer. Returns false at the end of the sheet or if it could not be opened.
    bool next(const char*& start, const char*& end)
    {
        if (!file)
            return false;
        // In a full window a line starting late may be cut off, so it is loaded again from its own
        // start: a line at position 800 makes the next window begin at base + 800. A window that
        // was not full has no successor.
        if (pos >= len || (full && pos >= 768)) {
            if (!full || !fill(base + int64_t(pos)))
                return false;
        }
        start = buf + pos;
        const char* nl = static_cast<const char*>(std::memchr(start, '\n', len - pos));
        // The last line of a sheet may have no newline; it then ends where the data ends.
        end = nl ? nl : buf + len;
        pos = nl ? size_t(nl - buf) + 1 : len;
        return true;
    }
};

// Size in bytes of a file named in a sheet, or 0 if its name does not resolve or it cannot be
// opened.
int64_t fileSize(const ach_hash_iterator* it, const char* sheet, const char* name)
{
    char* path = ach_hash_resolve_relative(sheet, name, std::strlen(name));
    if (!path)
        return 0;
    void* file = ach_file_open(it, path);
    std::free(path);
    if (!file)
        return 0;
    ach_file_seek(it, file, 0, 2);
    int64_t size = ach_file_tell(it, file);
    ach_file_close(it, file);
    return size;
}

struct CueEntry {
    int32_t number = 0;
    // 0 means that no TRACK line has been seen since the last FILE line; the parser uses this as
    // its "entry is filled" test.
    int32_t sector_size = 0;
    // 0 means not known yet. It is settled by the next track's first INDEX in the same file, or
    // from the file size for the last track in a file.
    int64_t sector_count = 0;
    // Position of the track's first INDEX, counted from the start of its file and not of the disc;
    // -1 until one is seen.
    int64_t first_sector = -1;
    int64_t pregap = -1;
    bool data = false;
    // Bytes in the same file taken up by the tracks before this one.
    int64_t file_offset = 0;
    // Sectors held by all earlier files, which turns positions within this file into disc
    // positions.
    int64_t file_first_sector = 0;
    char mode[17] = {};
    char file[256] = {};
};

const char* skipBlanks(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    return p;
}

// Matches a word regardless of case and moves p past it. On a mismatch p stays put, so the callers
// can test one keyword after another from the same position.
bool keyword(const char*& p, const char* end, const char* word)
{
    size_t n = std::strlen(word);
    if (size_t(end - p) >= n && strncasecmp(p, word, n) == 0) {
        p += n;
        return true;
    }
    return false;
}

// Reads decimal digits and leaves p on the first character not used; returns -1 if there is no
// digit. Reading stops once the value reaches 100,000,000, so a result is at most 999,999,999 and
// fits an int32_t.
long readNumber(const char*& p, const char* end)
{
    long v = 0;
    bool any = false;
    while (p < end && *p >= '0' && *p <= '9' && v < 100000000) {
        v = v * 10 + (*p++ - '0');
        any = true;
    }
    return any ? v : -1;
}

// Gives the last track of a file its length, since no later INDEX marks its end. In a file of
// 2,352,000 bytes with 2352-byte sectors there are 1000 sectors, so a track starting at sector 600
// gets 400. A count that is already known is kept.
void computeCount(CueEntry& e, const ach_hash_iterator* it, const char* sheet)
{
    if (e.sector_count == 0 && e.sector_size > 0) {
        int64_t size = fileSize(it, sheet, e.file);
        e.sector_count = size / e.sector_size - (e.first_sector > 0 ? e.first_sector : 0);
    }
}

// Walks the sheet with a sliding pair of entries: current is being filled, previous is the track
// before it, whose length becomes known only when later lines arrive. largest keeps the longest
// data track so far. The walk stops early at a matching track; a request for the largest or last
// track reads to the end. Returns null if no usable track results.
void* openCue(const char* path, uint32_t track, const ach_hash_iterator* it)
{
    CueEntry current, previous, largest;
    int session = 1;
    bool done = false;
    {
    SheetLines sheet(it, path);
    if (!sheet.file)
        return nullptr;
    const char* p;
    const char* lineEnd;
    while (!done && sheet.next(p, lineEnd)) {
        const char* q = skipBlanks(p, lineEnd);
        if (keyword(q, lineEnd, "TRACK ")) {
            // Only the per-track fields are reset below. The file name, file_offset and
            // file_first_sector carry over, because the new track is in the same file until a FILE
            // line says otherwise.
            if (current.sector_size)
                previous = current;
            q = skipBlanks(q, lineEnd);
            current.number = int32_t(readNumber(q, lineEnd));
            current.first_sector = -1;
            current.pregap = -1;
            current.sector_count = 0;
            q = skipBlanks(q, lineEnd);
            // At most 16 characters are copied into the 17 zeroed bytes, so the text stays
            // terminated.
            size_t n = std::min<size_t>(16, size_t(lineEnd - q));
            std::memset(current.mode, 0, sizeof(current.mode));
            std::memcpy(current.mode, q, n);
            current.data = std::strncmp(current.mode, "MODE", 4) == 0;
            // The size follows the slash: in "MODE1/2352" index 6 is where "2352" starts. A
            // missing or unexpected size becomes 2352.
            current.sector_size = current.data ? std::atoi(current.mode + 6) : 2352;
            if (current.data && current.sector_size != 2048 && current.sector_size != 2336 && current.sector_size != 2352)
                current.sector_size = 2352;
        } else if (keyword(q, lineEnd, "FILE ")) {
            // A new file ends the track before it, so its length is taken from the file size now,
            // while its entry is still in current.
            if (current.sector_size) {
                previous = current;
                computeCount(previous, it, path);
                if (track == ACH_HASH_CDTRACK_LARGEST && previous.data && previous.sector_count > largest.sector_count)
                    largest = previous;
            }
            current = CueEntry();
            // The previous track's start plus its length is the full length of its file. If that
            // track began at sector 600 and has 400 sectors, the new file begins 1000 sectors
            // after the previous one. For the first file all the terms are 0.
            current.file_first_sector = previous.file_first_sector + previous.sector_count +
                                        (previous.first_sector > 0 ? previous.first_sector : 0);
            q = skipBlanks(q, lineEnd);
            const char* nameStart;
            const char* nameEnd;
            if (q < lineEnd && *q == '"') {
                nameStart = ++q;
                while (q < lineEnd && *q != '"')
                    ++q;
                nameEnd = q;
            } else {
                nameStart = q;
                while (q < lineEnd && *q != ' ' && *q != '\t' && *q != '\r')
                    ++q;
                nameEnd = q;
            }
            size_t n = size_t(nameEnd - nameStart);
            if (n < 256) {
                std::memcpy(current.file, nameStart, n);
                current.file[n] = '\0';
            }
        } else if (keyword(q, lineEnd, "REM ")) {
            q = skipBlanks(q, lineEnd);
            if (keyword(q, lineEnd, "SESSION ")) {
                q = skipBlanks(q, lineEnd);
                long s = readNumber(q, lineEnd);
                if (s > 0)
                    session = int(s);
            }
        } else if (keyword(q, lineEnd, "INDEX ")) {
            q = skipBlanks(q, lineEnd);
            long index = readNumber(q, lineEnd);
            q = skipBlanks(q, lineEnd);
            long m = readNumber(q, lineEnd);
            long s = (q < lineEnd && *q == ':') ? (++q, readNumber(q, lineEnd)) : -1;
            long f = (q < lineEnd && *q == ':') ? (++q, readNumber(q, lineEnd)) : -1;
            if (index >= 0 && m >= 0 && s >= 0 && f >= 0 && current.sector_size) {
                // There are 75 sectors to a second, so 01:02:03 becomes 62 * 75 + 3 = 4653.
                int64_t offset = (int64_t(m) * 60 + s) * 75 + f;
                // The first INDEX of a track, be it 00 or 01, marks where the track begins in the
                // file and so where the previous one ends.
                if (current.first_sector == -1) {
                    current.first_sector = offset;
                    if (previous.sector_size && std::strcmp(current.file, previous.file) == 0) {
                        previous.sector_count = offset - previous.first_sector;
                        // file_offset still holds the previous track's start, so adding that
                        // track's bytes gives this one's. If track 1 starts at 0 with 2352-byte
                        // sectors and this track at sector 150, the offset is 352,800. The
                        // previous track's sector size is used, as the two may differ.
                        current.file_offset += previous.sector_count * previous.sector_size;
                    }
                    if (track == ACH_HASH_CDTRACK_LARGEST && previous.data && previous.sector_count > largest.sector_count)
                        largest = previous;
                }
                // INDEX 01 is where the content begins, and anything from the first INDEX up to it
                // is pregap. With INDEX 00 at sector 750 and INDEX 01 at 900 the pregap is 150.
                // Matching waits for this line so that a selected track has its pregap filled in.
                if (index == 1) {
                    current.pregap = offset - current.first_sector;
                    // The copied mode may include a trailing carriage return or further words;
                    // cutting at the first blank keeps them out of the messages.
                    for (char* c = current.mode; *c; ++c)
                        if (*c == ' ' || *c == '\t' || *c == '\r' || *c == '\n') {
                            *c = '\0';
                            break;
                        }
                    ach_hash_iterator_verbose_formatted(it, "Found %s track %d (first sector %d, sector size %d, %d pregap sectors)",
                                                        current.mode, current.number, int(current.first_sector),
                                                        current.sector_size, int(current.pregap));
                    if (uint32_t(current.number) == track || (track == ACH_HASH_CDTRACK_FIRST_DATA && current.data) ||
                        (track == ACH_HASH_CDTRACK_FIRST_OF_SECOND_SESSION && session == 2))
                        done = true;
                }
            }
        }
    }
    }  // the sheet is closed here
    // The sheet's last track was not compared in the loop, because no later line closed it. It
    // gets its length here and wins a tie. If it is not a data track, largest is used, which is
    // still blank when the sheet has no data track; the sector_size check below then returns null.
    if (track == ACH_HASH_CDTRACK_LARGEST) {
        if (current.data && current.sector_size) {
            computeCount(current, it, path);
            if (largest.sector_count > current.sector_count)
                current = largest;
        } else {
            current = largest;
        }
    } else if (!done && track != ACH_HASH_CDTRACK_LAST) {
        // Without an INDEX 01 match, the last entry read is accepted only if its number is the one
        // asked for.
        if (uint32_t(current.number) != track)
            return nullptr;
    }
    if (!current.sector_size || current.first_sector < 0)
        return nullptr;
    CdTrack* t = newTrack(it);
    if (!t)
        return nullptr;
    // The offset and pregap have to be in place before openBin, which uses them to find the volume
    // descriptor. first_sector is only provisional: a sector address found in the file replaces
    // it.
    t->track_offset = current.file_offset;
    t->first_sector = int32_t(current.first_sector + current.file_first_sector);
    t->pregap = int32_t(current.pregap < 0 ? 0 : current.pregap);
    t->track_number = current.number;
    t->sector_size = current.sector_size;
    // the sheet may only name files in its own folder
    char* bin = ach_hash_resolve_relative(path, current.file, std::strlen(current.file));
    if (!bin) {
        ach_hash_iterator_error_formatted(it, "Could not open %s", current.file);
        freeTrack(t);
        return nullptr;
    }
    if (!openBin(t, it, bin, current.mode)) {
        if (t->file)
            ach_hash_iterator_error_formatted(it, "Could not determine sector size for %s track", current.mode);
        else
            ach_hash_iterator_error_formatted(it, "Could not open %s", bin);
        std::free(bin);
        freeTrack(t);
        return nullptr;
    }
    std::free(bin);
    if (t->pregap)
        ach_hash_iterator_verbose_formatted(it, "Opened track %d (sector size %d, %d pregap sectors)", t->track_number,
                                            t->sector_size, t->pregap);
    else
        ach_hash_iterator_verbose_formatted(it, "Opened track %d (sector size %d)", t->track_number, t->sector_size);
    return t;
}

// Picks one line of the sheet and opens the file it names. A line is read as track number, start
// sector, type, sector size and file name, and the first line of the sheet is the track count.
// Returns null if no line fits or the file cannot be used.
void* openGdi(const char* path, uint32_t track, const ach_hash_iterator* it)
{
    long number = -1, lba = 0;
    std::string sizeDigits, name;
    bool found = false, any = false;
    {
        SheetLines sheet(it, path);
        if (!sheet.file)
            return nullptr;
        const char* p;
        const char* lineEnd;
        if (!sheet.next(p, lineEnd))
            return nullptr;
        const char* q = skipBlanks(p, lineEnd);
        long count = readNumber(q, lineEnd);
        // The first line gives the number of tracks, which is also the number of the last one.
        if (track == ACH_HASH_CDTRACK_LAST)
            track = uint32_t(count);
        while (sheet.next(p, lineEnd)) {
            q = skipBlanks(p, lineEnd);
            long n = readNumber(q, lineEnd);
            // When the first data track is wanted, every numbered line is parsed, since its type
            // is known only after reading further.
            if (n < 0 || !(uint32_t(n) == track || track == ACH_HASH_CDTRACK_FIRST_DATA))
                continue;
            q = skipBlanks(q, lineEnd);
            long l = readNumber(q, lineEnd);
            q = skipBlanks(q, lineEnd);
            long ty = readNumber(q, lineEnd);
            q = skipBlanks(q, lineEnd);
            const char* ds = q;
            while (q < lineEnd && *q >= '0' && *q <= '9')
                ++q;
            std::string digits(ds, q);
            q = skipBlanks(q, lineEnd);
            std::string file;
            if (q < lineEnd && *q == '"') {
                const char* s = ++q;
                while (q < lineEnd && *q != '"')
                    ++q;
                if (q >= lineEnd) {
                    // The early returns in this block need no cleanup, because the SheetLines
                    // destructor closes the sheet.
                    ach_hash_iterator_error(it, "Quoted string without closing quote");
                    return nullptr;
                }
                file.assign(s, q);
            } else {
                const char* s = q;
                while (q < lineEnd && *q != ' ' && *q != '\t' && *q != '\r')
                    ++q;
                file.assign(s, q);
            }
            if (file.size() >= 256) {
                ach_hash_iterator_error_formatted(it, "Cannot copy %u byte filename into %u byte buffer",
                                                  unsigned(file.size()), 256u);
                return nullptr;
            }
            // The line is remembered before it is known to match. If a search for the first data
            // track meets no line of type 4, the last line parsed is used.
            number = n;
            lba = l;
            sizeDigits = digits;
            name = file;
            any = true;
            if (uint32_t(n) == track || (track == ACH_HASH_CDTRACK_FIRST_DATA && ty == 4)) {
                found = true;
                break;
            }
        }
    }  // the sheet is closed here
    if (!found && !(track == ACH_HASH_CDTRACK_FIRST_DATA && any))
        return nullptr;
    CdTrack* t = newTrack(it);
    if (!t)
        return nullptr;
    // Builds a cue-style mode such as "MODE1/2352", which openBin consults only if the file's own
    // bytes do not show the layout.
    std::string mode = "MODE1/" + sizeDigits;
    char* bin = ach_hash_resolve_relative(path, name.c_str(), name.size());
    if (!bin) {
        ach_hash_iterator_error_formatted(it, "Could not open %s", name.c_str());
        freeTrack(t);
        return nullptr;
    }
    t->first_sector = int32_t(lba);
    t->pregap = 0;
    t->track_number = int32_t(number);
    if (!openBin(t, it, bin, mode.c_str())) {
        ach_hash_iterator_error_formatted(it, "Could not open %s", bin);
        std::free(bin);
        freeTrack(t);
        return nullptr;
    }
    std::free(bin);
    // Set again because openBin may have replaced it with an address read from a sector header;
    // the sheet's start sector is the one that counts here.
    t->first_sector = int32_t(lba);
    t->pregap = 0;
    ach_hash_iterator_verbose_formatted(it, "Opened track %d (sector size %d)", t->track_number, t->sector_size);
    return t;
}

// Treats the file itself as track 1, with no sheet to describe it. Any other track request is
// refused.
void* openRaw(const char* path, uint32_t track, const ach_hash_iterator* it)
{
    if (track != 1) {
        ach_hash_iterator_verbose(it, "Cannot locate secondary tracks without a cue sheet");
        return nullptr;
    }
    void* file = ach_file_open(it, path);
    if (!file)
        return nullptr;
    CdTrack* t = newTrack(it);
    if (!t) {
        // With no track to own it, the file must be closed by hand; after this point freeTrack
        // does so.
        ach_file_close(it, file);
        return nullptr;
    }
    t->file = file;
    t->track_number = 1;
    if (!determineSectorSize(t)) {
        t->first_sector = 0;
        ach_file_seek(it, file, 0, 2);
        int64_t size = ach_file_tell(it, file);
        // With no descriptor found, the layout is guessed from which sector size divides the file
        // evenly. The order decides when several do, and an empty file passes the first test.
        if (size % 2352 == 0) {
            t->sector_size = 2352;
            t->header_size = 24;
        } else if (size % 2048 == 0) {
            t->sector_size = 2048;
            t->header_size = 0;
        } else if (size % 2336 == 0) {
            t->sector_size = 2336;
            t->header_size = 8;
        } else {
            ach_hash_iterator_verbose(it, "Could not determine sector size");
            freeTrack(t);
            return nullptr;
        }
    }
    return t;
}

}  // namespace

void* ach_cdreader_open_track_iterator(const char* path, uint32_t track, const ach_hash_iterator* it)
{
    // Track 0 is a request for the largest data track.
    if (track == 0)
        track = ACH_HASH_CDTRACK_LARGEST;
    if (endsWithNoCase(path, "cue"))
        return openCue(path, track, it);
    if (endsWithNoCase(path, "gdi"))
        return openGdi(path, track, it);
    return openRaw(path, track, it);
}

// Copies user data starting at a disc sector, not a track-relative one, and returns the number of
// bytes read. A null handle or a sector before the track gives 0. The buffer must have room for
// count bytes.
size_t ach_cdreader_read_sector(void* handle, uint32_t sector, void* buffer, size_t count)
{
    auto* t = static_cast<CdTrack*>(handle);
    if (!t || int64_t(sector) < t->first_sector)
        return 0;
    // With first_sector 45000, track_offset 0, 2352-byte sectors and a 16-byte header, sector
    // 45016 is at 16 * 2352 + 16 = 37,648. The subtraction is done in 64 bits, so large images do
    // not overflow.
    int64_t position = t->track_offset + (int64_t(sector) - t->first_sector) * t->sector_size + t->header_size;
    auto* out = static_cast<uint8_t*>(buffer);
    if (count <= size_t(t->data_size)) {
        trackSeek(t, position);
        return trackRead(t, out, count);
    }
    size_t total = 0;
    // Larger requests go sector by sector, because headers and trailing bytes lie between the
    // pieces of user data. A count of 5000 is read as 2048, 2048 and, after the loop, 904. A short
    // read ends the transfer with what was obtained so far.
    while (count > size_t(t->data_size)) {
        trackSeek(t, position);
        size_t n = trackRead(t, out, size_t(t->data_size));
        total += n;
        if (n < size_t(t->data_size))
            return total;
        out += t->data_size;
        count -= size_t(t->data_size);
        position += t->sector_size;
    }
    trackSeek(t, position);
    return total + trackRead(t, out, count);
}

void ach_cdreader_close_track(void* handle)
{
    if (handle)
        freeTrack(static_cast<CdTrack*>(handle));
}

// Disc sector where the track's content begins, past the pregap; 0 for a null handle.
uint32_t ach_cdreader_first_track_sector(void* handle)
{
    auto* t = static_cast<CdTrack*>(handle);
    return t ? uint32_t(t->first_sector + t->pregap) : 0;
}

// ---- iterator-level wrappers ----

void* ach_cd_open_track(const ach_hash_iterator* it, uint32_t track)
{
    void* t = nullptr;
    const char* path = it->path ? it->path : "";
    // The hook that receives the iterator is preferred, and the plain one is used only when it is
    // absent.
    if (it->callbacks.open_track_iterator)
        t = it->callbacks.open_track_iterator(path, track, it);
    else if (it->callbacks.open_track)
        t = it->callbacks.open_track(path, track);
    else
        ach_hash_iterator_error(it, "no hook registered for cdreader_open_track");
    return t;
}

size_t ach_cd_read_sector(const ach_hash_iterator* it, void* track, uint32_t sector, void* buffer, size_t count)
{
    if (!it->callbacks.read_sector) {
        ach_hash_iterator_error(it, "no hook registered for cdreader_read_sector");
        return 0;
    }
    return it->callbacks.read_sector(track, sector, buffer, count);
}

void ach_cd_close_track(const ach_hash_iterator* it, void* track)
{
    if (!it->callbacks.close_track) {
        ach_hash_iterator_error(it, "no hook registered for cdreader_close_track");
        return;
    }
    it->callbacks.close_track(track);
}

uint32_t ach_cd_first_track_sector(const ach_hash_iterator* it, void* track)
{
    if (!it->callbacks.first_track_sector) {
        ach_hash_iterator_error(it, "no hook registered for cdreader_first_track_sector");
        return 0;
    }
    return it->callbacks.first_track_sector(track);
}

// ---- ISO 9660 ----

uint32_t ach_cd_find_file_sector(const ach_hash_iterator* it, void* track, const char* path, uint32_t* size)
{
    if (!track)
        return 0;
    if (*path == '\\')
        ++path;
    uint8_t buffer[2048];
    uint32_t sector;
    uint32_t sectorsLeft = 1;
    const char* name = path;
    const char* slash = std::strrchr(path, '\\');
    if (slash) {
        std::string dir(path, slash);
        // Each level resolves its parent first: "A\B\C.BIN" looks up "A\B", which looks up "A",
        // which starts from the root. The sector found for a directory is where its records begin.
        sector = ach_cd_find_file_sector(it, track, dir.c_str(), nullptr);
        if (!sector)
            return 0;
        name = slash + 1;
    } else {
        uint32_t first = ach_cd_first_track_sector(it, track);
        if (ach_cd_read_sector(it, track, first + 16, buffer, 256) < 256)
            return 0;
        // The root directory's record begins at byte 156 of the volume descriptor, with its start
        // sector at +2 and its length at +10. The 256 bytes read above cover these fields.
        sector = uint32_t(buffer[158]) | (uint32_t(buffer[159]) << 8) | (uint32_t(buffer[160]) << 16);
        uint32_t length = uint32_t(buffer[166]) | (uint32_t(buffer[167]) << 8) | (uint32_t(buffer[168]) << 16) |
                          (uint32_t(buffer[169]) << 24);
        // The length is turned into a number of blocks: 4096 bytes in 2048-byte blocks makes 2
        // sectors to search. A block size of 0 must not reach the division.
        uint32_t block = uint32_t(buffer[128]) | (uint32_t(buffer[129]) << 8);
        sectorsLeft = block ? length / block : 1;
        if (sectorsLeft == 0)
            sectorsLeft = 1;
        if (sectorsLeft > 4096)
            sectorsLeft = 4096;  // a root directory never needs more; bounds a hostile length
    }
    size_t nameLen = std::strlen(name);
    for (;;) {
        if (ach_cd_read_sector(it, track, sector, buffer, 2048) == 0)
            return 0;
        size_t pos = 0;
        // every record is checked against the sector before its fields are read
        while (pos + 33 <= 2048) {
            uint8_t recordLen = buffer[pos];
            // Records do not cross sector boundaries, so a zero length means that the rest of the
            // sector is padding and the search goes on in the next one. The fixed part of a record
            // is 33 bytes.
            if (recordLen == 0 || pos + recordLen > 2048 || recordLen < 33)
                break;
            uint8_t storedLen = buffer[pos + 32];
            if (33 + size_t(storedLen) > recordLen)
                break;
            const char* stored = reinterpret_cast<const char*>(buffer + pos + 33);
            // Stored names may end in a version suffix, so "FILE.BIN" also matches "FILE.BIN;1".
            // The character after the name must be a semicolon, or a longer name with the same
            // beginning would match.
            bool lengthOk = storedLen == nameLen || (storedLen > nameLen && stored[nameLen] == ';');
            if (lengthOk && strncasecmp(stored, name, nameLen) == 0) {
                uint32_t found = uint32_t(buffer[pos + 2]) | (uint32_t(buffer[pos + 3]) << 8) | (uint32_t(buffer[pos + 4]) << 16);
                if (size)
                    *size = uint32_t(buffer[pos + 10]) | (uint32_t(buffer[pos + 11]) << 8) |
                            (uint32_t(buffer[pos + 12]) << 16) | (uint32_t(buffer[pos + 13]) << 24);
                ach_hash_iterator_verbose_formatted(it, "Found %s at sector %d", name, int(found));
                return found;
            }
            pos += recordLen;
        }
        if (--sectorsLeft == 0)
            return 0;
        ++sector;
    }
}

// Adds up to size bytes of a file's contents to the caller's digest, starting at the given sector;
// it neither starts nor finishes the digest. name changes only the log message, and its characters
// are not hashed here. Failure to read the first sector is an error, but a short read later just
// ends the data and still returns 1.
int ach_hash_cd_file(ach_md5_ctx* md5, const ach_hash_iterator* it, void* track, uint32_t sector, const char* name,
                     uint32_t size, const char* description)
{
    uint8_t buffer[2048];
    size_t got = ach_cd_read_sector(it, track, sector, buffer, sizeof(buffer));
    // A whole sector is demanded even for a file smaller than that, since files occupy whole
    // sectors on the disc.
    if (got < sizeof(buffer))
        return ach_hash_iterator_error_formatted(it, "Could not read %s", description);
    if (size > ACH_HASH_MAX_SIZE)
        size = uint32_t(ACH_HASH_MAX_SIZE);
    if (name)
        ach_hash_iterator_verbose_formatted(it, "Hashing %s title (%u bytes) and contents (%u bytes) ", name,
                                            unsigned(std::strlen(name)), size);
    else
        ach_hash_iterator_verbose_formatted(it, "Hashing %s contents (%u bytes @ sector %u)", description, size, sector);
    // The first sector may hold more than the file does, so only size bytes of it are hashed. This
    // also keeps the subtraction below from wrapping.
    size_t first = size < got ? size : got;
    ach_md5_append(md5, buffer, first);
    uint32_t remaining = size - uint32_t(first);
    while (remaining > 0) {
        ++sector;
        size_t want = remaining < 2048 ? remaining : 2048;
        size_t n = ach_cd_read_sector(it, track, sector, buffer, want);
        if (n == 0)
            break;
        ach_md5_append(md5, buffer, n);
        // Subtracting no more than was asked for keeps the unsigned counter from wrapping if a
        // hook reports a larger count.
        remaining -= uint32_t(n < want ? n : want);
        if (n < want)
            break;
    }
    return 1;
}

}  // namespace vantile::ach
