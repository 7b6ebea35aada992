// The hashing framework: iterator, candidate consoles, dispatch, generic methods,
// memory streams, playlists and messages.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "achievements/hash/Hash.hpp"
#include "achievements/runtime/Runtime.hpp"

namespace vantile::ach {

// ---- MD5 ----

void ach_md5_init(ach_md5_ctx* md5)
{
    // The context lives on the heap from here on, so each init must be paired with ach_md5_finish
    // or ach_md5_release.
    md5->ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md5->ctx, EVP_md5(), nullptr);
}
void ach_md5_append(ach_md5_ctx* md5, const void* data, size_t size)
{
    // An empty append is skipped, so data may be null when size is 0.
    if (size)
        EVP_DigestUpdate(md5->ctx, data, size);
}
// Writes the 16 digest bytes and also frees the context. Nothing can be appended afterwards
// without a new init.
void ach_md5_finish(ach_md5_ctx* md5, uint8_t digest[16])
{
    unsigned int n = 16;
    EVP_DigestFinal_ex(md5->ctx, digest, &n);
    EVP_MD_CTX_free(md5->ctx);
    // The null pointer makes a later ach_md5_release on the same struct do nothing.
    md5->ctx = nullptr;
}
// For paths that give up before finishing. It frees the context without producing a digest.
void ach_md5_release(ach_md5_ctx* md5)
{
    if (md5->ctx)
        EVP_MD_CTX_free(md5->ctx);
    md5->ctx = nullptr;
}

// ---- messages ----

void ach_hash_iterator_verbose(const ach_hash_iterator* it, const char* message)
{
    if (it && it->callbacks.verbose_message)
        it->callbacks.verbose_message(message, it);
}

void ach_hash_iterator_verbose_formatted(const ach_hash_iterator* it, const char* format, ...)
{
    // Checked before formatting, so a quiet iterator costs no vsnprintf call.
    if (!it || !it->callbacks.verbose_message)
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut, and vsnprintf still terminates it.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    it->callbacks.verbose_message(text, it);
}

// Returns 0 in every case, so a hasher can report and fail in one statement: return
// ach_hash_iterator_error(it, ...).
int ach_hash_iterator_error(const ach_hash_iterator* it, const char* message)
{
    if (!it)
        return 0;
    // Without an error callback the message goes to the verbose one, and with neither it is
    // dropped.
    if (it->callbacks.error_message)
        it->callbacks.error_message(message, it);
    else if (it->callbacks.verbose_message)
        it->callbacks.verbose_message(message, it);
    return 0;
}

int ach_hash_iterator_error_formatted(const ach_hash_iterator* it, const char* format, ...)
{
    if (!it || (!it->callbacks.error_message && !it->callbacks.verbose_message))
        return 0;
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return ach_hash_iterator_error(it, text);
}

// ---- paths ----

const char* ach_path_get_filename(const char* path)
{
    // Both slash kinds count as separators on every platform. A path without one is returned
    // whole, and one ending in a separator gives an empty string. The result points into path and
    // must not be freed.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

const char* ach_path_get_extension(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    // With no dot the result points at the terminating zero, so callers get an empty string and
    // never null.
    return dot ? dot + 1 : path + std::strlen(path);
}

bool ach_path_compare_extension(const char* path, const char* ext)
{
    size_t n = std::strlen(path), e = std::strlen(ext);
    // The length test comes first so that the index cannot wrap below zero. For "a.m3u" and "m3u",
    // n is 5 and e is 3, so path[1] must be the dot.
    if (n < e + 1 || path[n - e - 1] != '.')
        return false;
    return strcasecmp(path + n - e, ext) == 0;
}

namespace {

// Looser than ach_path_compare_extension because no dot is needed: "xcue" ends with "cue" here. An
// empty path simply fails the length test.
bool endsWithNoCase(const char* path, const char* suffix)
{
    size_t n = std::strlen(path), e = std::strlen(suffix);
    return n >= e && strcasecmp(path + n - e, suffix) == 0;
}

}  // namespace

// Joins name to the folder part of sheet and returns a malloc'd string the caller must free, or
// null if the name is refused or memory runs out. name needs no terminating zero, since only len
// characters are read.
char* ach_hash_resolve_relative(const char* sheet, const char* name, size_t len)
{
    if (len == 0 || name[0] == '/' || name[0] == '\\')
        return nullptr;
    if (len >= 2 && name[1] == ':')
        return nullptr;  // a drive letter
    for (size_t i = 0; i + 1 < len; ++i)
        if (name[i] == ':' && (name[i + 1] == '/' || name[i + 1] == '\\'))
            return nullptr;
    // no component may climb out of the sheet's folder
    size_t start = 0;
    // The loop runs one step past the end so that the last component is checked too; i == len is
    // tested first, so name[len] is not read. In "a/../b" the second component starts at 2 and
    // ends at 4, both characters are dots, and the name is refused. "..a" is three long and
    // passes.
    for (size_t i = 0; i <= len; ++i) {
        if (i == len || name[i] == '/' || name[i] == '\\') {
            if (i - start == 2 && name[start] == '.' && name[start + 1] == '.')
                return nullptr;
            start = i + 1;
        }
    }
    const char* file = ach_path_get_filename(sheet);
    // The folder part keeps its trailing separator, so the two pieces join directly. "/g/list.m3u"
    // gives dir 3, and with "x.cue" the result is "/g/x.cue" in 3 + 5 + 1 = 9 bytes. A sheet
    // without a folder gives dir 0 and the bare name.
    size_t dir = size_t(file - sheet);
    char* out = static_cast<char*>(std::malloc(dir + len + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, sheet, dir);
    std::memcpy(out + dir, name, len);
    out[dir + len] = '\0';
    return out;
}

// Swaps the bytes in each 16-bit unit, in place and two units per step: 1 2 3 4 becomes 2 1 4 3. A
// tail shorter than four bytes is left as it is.
void ach_hash_byteswap16(uint8_t* buffer, const uint8_t* stop)
{
    for (; buffer + 4 <= stop; buffer += 4) {
        std::swap(buffer[0], buffer[1]);
        std::swap(buffer[2], buffer[3]);
    }
}

// Reverses each 32-bit unit in place: 1 2 3 4 becomes 4 3 2 1. A tail shorter than four bytes is
// left as it is.
void ach_hash_byteswap32(uint8_t* buffer, const uint8_t* stop)
{
    for (; buffer + 4 <= stop; buffer += 4) {
        std::swap(buffer[0], buffer[3]);
        std::swap(buffer[1], buffer[2]);
    }
}

// ---- default file reader ----

namespace {

void* stdioOpen(const char* path) { return std::fopen(path, "rb"); }
void stdioSeek(void* h, int64_t offset, int origin)
{
    // Origins are 0 for start, 1 for current, and any other value means the end. measure relies on
    // 2 meaning the end, so custom seek callbacks have to follow the same numbering.
    fseeko(static_cast<FILE*>(h), off_t(offset), origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
}
int64_t stdioTell(void* h) { return int64_t(ftello(static_cast<FILE*>(h))); }
// The element size is 1, so the result counts bytes and a short read shows exactly how much
// arrived.
size_t stdioRead(void* h, void* buffer, size_t count) { return std::fread(buffer, 1, count, static_cast<FILE*>(h)); }
void stdioClose(void* h) { std::fclose(static_cast<FILE*>(h)); }

// Memory stream: the iterator's buffer read as a file.
struct MemoryStream {
    // pos stays between start and start + size. memSeek clamps to that range and memRead advances
    // by no more than what is left. The bytes are borrowed, so the buffer must outlive the stream.
    const uint8_t* pos;
    const uint8_t* start;
    size_t size;
};

void* memOpen(const char*) { return nullptr; }  // opened through ach_file_open with the iterator's source
void memSeek(void* h, int64_t offset, int origin)
{
    auto* s = static_cast<MemoryStream*>(h);
    // An unknown origin gives -1, which leaves the position unchanged.
    int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(s->pos - s->start) : origin == 2 ? int64_t(s->size) : -1;
    int64_t target = base < 0 ? int64_t(s->pos - s->start) : base + offset;
    // Clamping to the buffer keeps the subtraction in memRead from wrapping. In a 100-byte stream,
    // seeking to the end plus 10 lands on 100, and the next read returns 0.
    if (target < 0)
        target = 0;
    if (target > int64_t(s->size))
        target = int64_t(s->size);
    s->pos = s->start + target;
}
int64_t memTell(void* h)
{
    auto* s = static_cast<MemoryStream*>(h);
    return int64_t(s->pos - s->start);
}
size_t memRead(void* h, void* buffer, size_t count)
{
    auto* s = static_cast<MemoryStream*>(h);
    size_t remaining = s->size - size_t(s->pos - s->start);
    size_t n = count < remaining ? count : remaining;
    // No copy is made for zero bytes, as the source or target pointer may then be null.
    if (n)
        std::memcpy(buffer, s->pos, n);
    s->pos += n;
    return n;
}
// Frees the small stream record only, not the bytes it reads from.
void memClose(void* h) { std::free(h); }

}  // namespace

void* ach_file_open(const ach_hash_iterator* it, const char* path)
{
    void* handle;
    // memOpen serves as a marker here: it receives no iterator and so could not find the buffer
    // itself. Comparing the pointer lets this function build the stream from memory_source.
    if (it->callbacks.open == memOpen) {
        auto* s = static_cast<MemoryStream*>(std::malloc(sizeof(MemoryStream)));
        if (s)
            *s = {it->memory_source.data, it->memory_source.data, it->memory_source.size};
        // If malloc failed this is null, and the caller handles it like any file that would not
        // open.
        handle = s;
    } else if (!it->callbacks.open) {
        ach_hash_iterator_error(it, "No callback registered for opening files");
        return nullptr;
    } else {
        handle = it->callbacks.open(path);
    }
    if (handle)
        ach_hash_iterator_verbose_formatted(it, "Opened %s", ach_path_get_filename(path));
    return handle;
}

void ach_file_seek(const ach_hash_iterator* it, void* h, int64_t offset, int origin)
{
    if (it->callbacks.seek)
        it->callbacks.seek(h, offset, origin);
}
// A missing callback reads as position 0, so measure then reports an empty file.
int64_t ach_file_tell(const ach_hash_iterator* it, void* h) { return it->callbacks.tell ? it->callbacks.tell(h) : 0; }
size_t ach_file_read(const ach_hash_iterator* it, void* h, void* buffer, size_t count)
{
    // With no read callback every read looks like end of file.
    return it->callbacks.read ? it->callbacks.read(h, buffer, count) : 0;
}
void ach_file_close(const ach_hash_iterator* it, void* h)
{
    if (it->callbacks.close)
        it->callbacks.close(h);
}

// ---- iterator ----

void ach_hash_initialize_iterator(ach_hash_iterator* it, const char* path, const uint8_t* buffer, size_t size)
{
    // Zeroing matters beyond tidiness: a 0 in consoles ends the candidate list, and an unset
    // callback must be null to be recognised as absent.
    std::memset(it, 0, sizeof(*it));
    // The buffer is borrowed, not copied, so it must stay valid until the last hash call on this
    // iterator.
    it->buffer = buffer;
    it->buffer_size = size;
    // -1 means the candidate list has not been built yet. ach_hash_iterate builds it on its first
    // call.
    it->index = -1;
    it->callbacks.open = stdioOpen;
    it->callbacks.seek = stdioSeek;
    it->callbacks.tell = stdioTell;
    it->callbacks.read = stdioRead;
    it->callbacks.close = stdioClose;
    it->callbacks.read_sector = ach_cdreader_read_sector;
    it->callbacks.close_track = ach_cdreader_close_track;
    it->callbacks.first_track_sector = ach_cdreader_first_track_sector;
    it->callbacks.open_track_iterator = ach_cdreader_open_track_iterator;
    if (path) {
        // The iterator keeps its own copy, so the caller's string may go away. If strdup fails,
        // path stays null, owns_path stays 0, and pathOf supplies an empty string.
        it->path = strdup(path);
        it->owns_path = it->path != nullptr;
    }
}

// Overlays the caller's callbacks on those already set. Message and key callbacks are taken one by
// one, and a null leaves the present one in place.
void ach_hash_merge_callbacks(ach_hash_iterator* it, const ach_hash_callbacks* cb)
{
    if (cb->verbose_message)
        it->callbacks.verbose_message = cb->verbose_message;
    if (cb->error_message)
        it->callbacks.error_message = cb->error_message;
    // The five file functions are replaced as a set, because a handle from one open must not reach
    // another reader's seek or close. A null seek, tell, read or close in cb therefore replaces
    // the default as well.
    if (cb->open) {
        it->callbacks.open = cb->open;
        it->callbacks.seek = cb->seek;
        it->callbacks.tell = cb->tell;
        it->callbacks.read = cb->read;
        it->callbacks.close = cb->close;
    }
    // The disc functions are also taken as a set, for the same reason, and only when open_track is
    // given.
    if (cb->open_track) {
        it->callbacks.open_track = cb->open_track;
        it->callbacks.read_sector = cb->read_sector;
        it->callbacks.close_track = cb->close_track;
        it->callbacks.first_track_sector = cb->first_track_sector;
        it->callbacks.open_track_iterator = cb->open_track_iterator;
    }
    if (cb->get_cia_normal_key)
        it->callbacks.get_cia_normal_key = cb->get_cia_normal_key;
    if (cb->get_ncch_normal_keys)
        it->callbacks.get_ncch_normal_keys = cb->get_ncch_normal_keys;
}

void ach_hash_destroy_iterator(ach_hash_iterator* it)
{
    // Only a path the iterator allocated is freed. ach_hash_generate_from_file lends the caller's
    // string and relies on this flag staying 0.
    if (it->owns_path)
        std::free(it->path);
    it->path = nullptr;
    // Clearing the path and the flag lets destroy run twice without a double free.
    it->owns_path = 0;
    it->buffer = nullptr;
}

namespace {

const char* pathOf(const ach_hash_iterator* it) { return it->path ? it->path : ""; }

// A copy for a nested call: callbacks, user data and memory source shared; no candidates.
ach_hash_iterator nestedCopy(const ach_hash_iterator* it)
{
    ach_hash_iterator copy = *it;
    std::memset(copy.consoles, 0, sizeof(copy.consoles));
    copy.index = 0;
    // The path pointer is shared with the original, so the copy must not claim it. The original
    // has to outlive the copy.
    copy.owns_path = 0;
    return copy;
}

// Leaves the file positioned at its end, so a caller that wants the contents must seek back to 0
// before reading.
int64_t measure(const ach_hash_iterator* it, void* file)
{
    ach_file_seek(it, file, 0, 2);
    return ach_file_tell(it, file);
}

}  // namespace

int ach_hash_finalize(const ach_hash_iterator* it, ach_md5_ctx* md5, char hash[33])
{
    uint8_t digest[16];
    // This frees the MD5 context, so md5 must not be used or released by the caller as if still
    // open.
    ach_md5_finish(md5, digest);
    ach_format_md5(hash, digest);
    ach_hash_iterator_verbose_formatted(it, "Generated hash %s", hash);
    // Returns 1 in every case so that a hasher can end with return ach_hash_finalize(...). hash
    // needs 33 characters: 32 hex digits and the terminator.
    return 1;
}

int ach_hash_buffer(char hash[33], const uint8_t* data, size_t size, const ach_hash_iterator* it)
{
    // The same cap applies in ach_hash_whole_file, so a large game gives the same hash from memory
    // as from disk.
    if (size > ACH_HASH_MAX_SIZE)
        size = ACH_HASH_MAX_SIZE;
    ach_hash_iterator_verbose_formatted(it, "Hashing %u byte buffer", unsigned(size));
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    ach_md5_append(&md5, data, size);
    return ach_hash_finalize(it, &md5, hash);
}

int ach_hash_whole_file(char hash[33], const ach_hash_iterator* it)
{
    const char* path = pathOf(it);
    void* file = ach_file_open(it, path);
    if (!file)
        return ach_hash_iterator_error(it, "Could not open file");
    int64_t size = measure(it, file);
    // A failed tell counts as size 0, and the result is then the hash of empty input.
    if (size < 0)
        size = 0;
    const char* name = ach_path_get_filename(path);
    if (uint64_t(size) > ACH_HASH_MAX_SIZE) {
        ach_hash_iterator_verbose_formatted(it, "Hashing first %u bytes (of %u bytes) of %s", unsigned(ACH_HASH_MAX_SIZE),
                                            unsigned(size), name);
        size = int64_t(ACH_HASH_MAX_SIZE);
    } else {
        ach_hash_iterator_verbose_formatted(it, "Hashing %s (%u bytes)", name, unsigned(size));
    }
    // The file is read in 64 KiB pieces, so memory use does not grow with its size.
    auto* buffer = static_cast<uint8_t*>(std::malloc(65536));
    if (!buffer) {
        ach_file_close(it, file);
        return 0;
    }
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    // measure left the position at the end. Without this seek the first read would return nothing.
    ach_file_seek(it, file, 0, 0);
    int64_t remaining = size;
    while (remaining > 0) {
        // A file of 100000 bytes takes two rounds, one of 65536 and one of 34464.
        size_t want = remaining > 65536 ? 65536 : size_t(remaining);
        size_t got = ach_file_read(it, file, buffer, want);
        // only the bytes a read actually filled go into the hash
        ach_md5_append(&md5, buffer, got);
        // A short read ends the loop, which also stops it from spinning when a file shrinks or a
        // read fails.
        if (got < want)
            break;
        remaining -= int64_t(got);
    }
    std::free(buffer);
    int result = ach_hash_finalize(it, &md5, hash);
    ach_file_close(it, file);
    return result;
}

// Loads the file, up to the cap, and passes it to ach_hash_from_buffer for consoles whose hashers
// work on the whole image in memory.
int ach_hash_buffered_file(char hash[33], uint32_t console_id, const ach_hash_iterator* it)
{
    const char* path = pathOf(it);
    void* file = ach_file_open(it, path);
    if (!file)
        return ach_hash_iterator_error(it, "Could not open file");
    int64_t size = measure(it, file);
    if (size < 0)
        size = 0;
    const char* name = ach_path_get_filename(path);
    if (uint64_t(size) > ACH_HASH_MAX_SIZE) {
        ach_hash_iterator_verbose_formatted(it, "Buffering first %u bytes (of %d bytes) of %s",
                                            unsigned(ACH_HASH_MAX_SIZE), int(size), name);
        size = int64_t(ACH_HASH_MAX_SIZE);
    } else {
        ach_hash_iterator_verbose_formatted(it, "Buffering %s (%d bytes)", name, int(size));
    }
    // The extra byte keeps the request above zero. malloc(0) may return null, which would make an
    // empty file look like a failed allocation.
    auto* buffer = static_cast<uint8_t*>(std::malloc(size_t(size) + 1));
    if (!buffer) {
        ach_file_close(it, file);
        return 0;
    }
    ach_file_seek(it, file, 0, 0);
    size_t got = ach_file_read(it, file, buffer, size_t(size));
    ach_hash_iterator copy = nestedCopy(it);
    copy.buffer = buffer;
    copy.buffer_size = got;  // a short read hashes only what was read
    // Keeps ach_hash_from_buffer from going back to the path. For console 76 and a path ending in
    // "iso", ach_hash_from_file calls this function, and the default case there would otherwise
    // call ach_hash_from_file again without end.
    copy.from_buffered_file = 1;
    int result = ach_hash_from_buffer(hash, console_id, &copy);
    // Freed only after the hash is done, since the copy points into it.
    std::free(buffer);
    ach_file_close(it, file);
    return result;
}

// ---- playlists ----

char* ach_hash_get_first_item_from_playlist(const ach_hash_iterator* it)
{
    const char* path = pathOf(it);
    void* file = ach_file_open(it, path);
    if (!file) {
        ach_hash_iterator_error(it, "Could not open playlist");
        return nullptr;
    }
    char text[1024];
    // One byte is held back for the terminator, so only the first 1023 bytes of a playlist are
    // searched for an entry.
    size_t n = ach_file_read(it, file, text, sizeof(text) - 1);
    text[n] = '\0';
    ach_file_close(it, file);
    const char* p = text;
    while (*p) {
        const char* line = p;
        const char* end = std::strchr(line, '\n');
        if (!end)
            end = line + std::strlen(line);
        // Moved forward before any continue, so skipped lines cannot stall the loop. At the end of
        // the text p rests on the terminating zero.
        p = *end ? end + 1 : end;
        // Skips comments and empty lines by their first character. With "#EXTM3U\r\ndisc1.cue
        // \r\n" the first line is dropped here and the second is trimmed to "disc1.cue".
        if (*line == '#' || *line == '\r' || *line == '\n')
            continue;
        const char* stop = end;
        while (stop > line && (stop[-1] == ' ' || stop[-1] == '\t' || stop[-1] == '\n' || stop[-1] == '\v' ||
                               stop[-1] == '\f' || stop[-1] == '\r'))
            --stop;
        // A line of nothing but blanks is trimmed to zero length and skipped.
        if (stop == line)
            continue;
        ach_hash_iterator_verbose_formatted(it, "Extracted %.*s from playlist", int(stop - line), line);
        // entries stay inside the playlist's folder (absolute names and ".." are refused):
        // a game file comes from anywhere and must not have other files read and sent on
        char* entry = ach_hash_resolve_relative(path, line, size_t(stop - line));
        if (!entry)
            ach_hash_iterator_error_formatted(it, "Playlist entry outside the playlist's folder: %.*s", int(stop - line),
                                              line);
        // The first real line decides: if it was refused, this is null and later lines are not
        // tried. Otherwise the caller owns the string and frees it.
        return entry;
    }
    return nullptr;
}

int ach_hash_generate_from_playlist(char hash[33], uint32_t console_id, const ach_hash_iterator* it)
{
    ach_hash_iterator_verbose_formatted(it, "Processing playlist: %s", ach_path_get_filename(pathOf(it)));
    char* entry = ach_hash_get_first_item_from_playlist(it);
    if (!entry)
        return ach_hash_iterator_error(it, "Failed to get first item from playlist");
    // one level only: a playlist naming a playlist yields nothing
    if (ach_path_compare_extension(entry, "m3u")) {
        std::free(entry);
        return ach_hash_iterator_error(it, "Failed to get first item from playlist");
    }
    ach_hash_iterator copy = nestedCopy(it);
    // The copy borrows entry and does not own it, so it is freed here once the nested call
    // returns.
    copy.path = entry;
    // Without a buffer, the nested call reads the named file and not the playlist's own bytes.
    copy.buffer = nullptr;
    copy.buffer_size = 0;
    int result = ach_hash_from_file(hash, console_id, &copy);
    std::free(entry);
    return result;
}

// ---- candidates ----

namespace {

struct ExtensionRow {
    // Must be lower case, because the extension is lowered before the comparison.
    const char* key;
    uint8_t console;  // 0: a rule of its own
};

// A new row with console 0 also needs a branch in initializeFromPath, or its files get no
// candidates. Keys are unique, so the order of rows does not matter.
const ExtensionRow kExtensions[] = {
    {"2d", 64},   {"3ds", 62},  {"3dsx", 62}, {"7z", 27},   {"83g", 79},  {"83p", 79},  {"a26", 25},  {"a78", 51},
    {"app", 62},  {"arduboy", 71}, {"axf", 62}, {"bin", 0}, {"bs", 3},    {"cart", 55}, {"cas", 29},  {"cci", 62},
    {"chd", 0},   {"chf", 57},  {"cia", 62},  {"col", 44},  {"csw", 59},  {"cue", 0},   {"cxi", 62},  {"d64", 30},
    {"d88", 0},   {"dosz", 26}, {"dsk", 0},   {"elf", 62},  {"fd", 66},   {"fds", 7},   {"fig", 3},   {"gb", 4},
    {"gba", 5},   {"gbc", 6},   {"gdi", 40},  {"gg", 15},   {"hex", 71},  {"iso", 0},   {"jag", 17},  {"k7", 66},
    {"lnx", 13},  {"m3u", 0},   {"m5", 66},   {"m7", 66},   {"md", 1},    {"min", 24},  {"mx1", 29},  {"mx2", 29},
    {"n64", 2},   {"ndd", 2},   {"nds", 18},  {"neo", 27},  {"nes", 7},   {"ngc", 14},  {"nib", 0},   {"pbp", 41},
    {"pce", 8},   {"pgm", 75},  {"pzx", 59},  {"ri", 29},   {"rom", 0},   {"sap", 66},  {"scl", 59},  {"sfc", 3},
    {"sg", 33},   {"sgx", 8},   {"smc", 3},   {"sms", 11},  {"sv", 63},   {"swc", 3},   {"tap", 0},   {"tic", 65},
    {"trd", 59},  {"tvc", 75},  {"tzx", 59},  {"uze", 80},  {"v64", 2},   {"vb", 28},   {"wad", 19},  {"wasm", 72},
    {"woz", 38},  {"wsc", 53},  {"z64", 2},   {"zip", 27},
};

// Appends a console unless it is already listed, so a rule can put likely ones first and then add
// a full list. Past 11 entries it drops the rest, matching the bound in ach_hash_iterate.
void addConsole(ach_hash_iterator* it, int& count, uint8_t console)
{
    for (int i = 0; i < count; ++i)
        if (it->consoles[i] == console)
            return;
    if (count < 11)
        it->consoles[count++] = console;
}

int64_t measurePath(const ach_hash_iterator* it)
{
    void* file = ach_file_open(it, pathOf(it));
    // -1 keeps a file that would not open apart from an empty one. The size rules then fall
    // through to their general case.
    if (!file)
        return -1;
    int64_t size = measure(it, file);
    ach_file_close(it, file);
    return size;
}

// Builds the candidate list from the file extension, in the order the consoles are to be tried.
// depth is 0 for the caller's path and 1 for a file taken from a playlist.
void initializeFromPath(ach_hash_iterator* it, int depth)
{
    std::memset(it->consoles, 0, sizeof(it->consoles));
    const char* path = pathOf(it);
    const char* ext = ach_path_get_extension(path);
    // Room for seven characters and the terminator, which just fits the longest key, "arduboy".
    char key[8];
    size_t n = 0;
    for (; ext[n] && n < 7; ++n)
        key[n] = char(ext[n] >= 'A' && ext[n] <= 'Z' ? ext[n] - 'A' + 'a' : ext[n]);
    key[n] = '\0';
    const ExtensionRow* row = nullptr;
    for (const ExtensionRow& r : kExtensions)
        if (std::strcmp(r.key, key) == 0)
            row = &r;
    int count = 0;
    if (!row) {
        ach_hash_iterator_error_formatted(it, "No console mapping specified for %s file extension - trying full file hash",
                                          ext);
        // ach_hash_from_file and ach_hash_from_buffer both hash console 4 as plain bytes, which
        // gives the full file hash the message speaks of.
        it->consoles[0] = 4;
        return;
    }
    if (row->console) {
        it->consoles[0] = row->console;
        count = 1;
    } else if (std::strcmp(key, "bin") == 0) {
        // With a buffer the file is not opened and a single candidate is used.
        if (it->buffer) {
            addConsole(it, count, 1);
        } else {
            int64_t size = measurePath(it);
            // The limit is 32 * 1024 * 1024 bytes. A file of exactly that size, or one that could
            // not be opened (-1), takes the small branch.
            if (size > 33554432) {
                for (uint8_t c : {43, 12, 21, 9, 1})
                    addConsole(it, count, c);
            } else {
                addConsole(it, count, 1);
            }
        }
    } else if (std::strcmp(key, "chd") == 0) {
        // Order matters: ach_hash_iterate returns the first console whose hasher succeeds.
        for (uint8_t c : {12, 21, 40, 9, 41, 82, 76, 43, 56, 49})
            addConsole(it, count, c);
    } else if (std::strcmp(key, "cue") == 0) {
        for (uint8_t c : {12, 21, 40, 9, 76, 43, 49, 56, 77})
            addConsole(it, count, c);
    } else if (std::strcmp(key, "d88") == 0) {
        addConsole(it, count, 47);
        addConsole(it, count, 64);
    } else if (std::strcmp(key, "dsk") == 0) {
        int64_t size = it->buffer ? int64_t(it->buffer_size) : measurePath(it);
        if (size == 184320) {
            addConsole(it, count, 29);
            addConsole(it, count, 37);
        } else if (size == 737280 || size == 368640) {
            addConsole(it, count, 29);
        } else if (size == 116480 || size == 143360) {
            addConsole(it, count, 38);
        }
        // Adds the full set after whatever the size put first, and addConsole drops repeats. A
        // size of 143360 puts 38 in front, so the list becomes 38, 29, 37, 59.
        for (uint8_t c : {29, 37, 59, 38})
            addConsole(it, count, c);
    } else if (std::strcmp(key, "iso") == 0) {
        for (uint8_t c : {21, 41, 82, 43, 9, 16, 19})
            addConsole(it, count, c);
    } else if (std::strcmp(key, "m3u") == 0) {
        // one level: a playlist naming a playlist gives no candidates
        char* entry = depth == 0 ? ach_hash_get_first_item_from_playlist(it) : nullptr;
        if (entry) {
            // The old path is freed only now, because reading the playlist and resolving the entry
            // both used it. The iterator takes ownership of entry.
            if (it->owns_path)
                std::free(it->path);
            it->path = entry;
            it->owns_path = 1;
            // The buffer held the playlist text. Dropping it makes ach_hash_iterate hash the
            // listed file from disk.
            it->buffer = nullptr;
            it->buffer_size = 0;
            // The list was cleared on entry, so it stays empty and ach_hash_iterate returns 0.
            if (ach_path_compare_extension(entry, "m3u"))
                count = 0;
            else
                initializeFromPath(it, depth + 1);
            return;
        }
    } else if (std::strcmp(key, "nib") == 0) {
        addConsole(it, count, 38);
        addConsole(it, count, 30);
    } else if (std::strcmp(key, "rom") == 0) {
        addConsole(it, count, 29);
    } else if (std::strcmp(key, "tap") == 0) {
        addConsole(it, count, 30);
    }
    if (it->callbacks.verbose_message) {
        int found = 0;
        // Counts up to the first 0, which is where ach_hash_iterate stops as well.
        while (found < 11 && it->consoles[found])
            ++found;
        ach_hash_iterator_verbose_formatted(it, "Found %d potential consoles for %s file extension", found, ext);
    }
}

}  // namespace

// Tries the candidates in order and returns 1 with the first hash produced. Call it again on the
// same iterator to get the next candidate's hash, until it returns 0.
int ach_hash_iterate(char hash[33], ach_hash_iterator* it)
{
    if (it->index == -1) {
        initializeFromPath(it, 0);
        it->index = 0;
    }
    while (it->index >= 0 && it->index < 11) {
        uint8_t console = it->consoles[it->index];
        // A 0 marks the end of the list. The index is not advanced past it, so further calls keep
        // returning 0.
        if (console == 0)
            break;
        // Advanced before hashing, so that after a success the next call goes on with the
        // following console and does not repeat this one.
        ++it->index;
        ach_hash_iterator_verbose_formatted(it, "Trying console %d", console);
        int ok = it->buffer ? ach_hash_from_buffer(hash, console, it) : ach_hash_from_file(hash, console, it);
        if (ok)
            return 1;
    }
    // An empty string tells the caller there is no hash, even if a failed attempt left something
    // in the array.
    hash[0] = '\0';
    return 0;
}

int ach_hash_generate(char hash[33], uint32_t console_id, ach_hash_iterator* it)
{
    // Marks the candidate list as settled, so a later ach_hash_iterate will not build one from the
    // path.
    if (it->index == -1)
        it->index = 0;
    return it->buffer ? ach_hash_from_buffer(hash, console_id, it) : ach_hash_from_file(hash, console_id, it);
}

int ach_hash_generate_from_buffer(char hash[33], uint32_t console_id, const uint8_t* buffer, size_t size)
{
    // A null buffer is swapped for a pointer to this byte with size 0. Hashers thus get a valid
    // pointer, and the input counts as empty.
    static const uint8_t empty = 0;
    ach_hash_iterator it;
    ach_hash_initialize_iterator(&it, nullptr, buffer ? buffer : &empty, buffer ? size : 0);
    it.index = 0;
    int result = ach_hash_from_buffer(hash, console_id, &it);
    ach_hash_destroy_iterator(&it);
    return result;
}

int ach_hash_generate_from_file(char hash[33], uint32_t console_id, const char* path)
{
    ach_hash_iterator it;
    ach_hash_initialize_iterator(&it, nullptr, nullptr, 0);
    // The caller's string is lent, not copied. owns_path is still 0, so destroy leaves it alone.
    it.path = const_cast<char*>(path);
    it.index = 0;
    int result = ach_hash_from_file(hash, console_id, &it);
    ach_hash_destroy_iterator(&it);
    return result;
}

// ---- dispatch ----

int ach_hash_from_buffer(char hash[33], uint32_t console, const ach_hash_iterator* it)
{
    // Consoles in this first group have no header or layout rule here: the bytes are hashed as
    // they are, up to the cap.
    switch (console) {
    case 1: case 4: case 5: case 6: case 10: case 11: case 14: case 15: case 17: case 23: case 24: case 25:
    case 28: case 29: case 30: case 32: case 33: case 37: case 38: case 44: case 45: case 46: case 47: case 53:
    case 57: case 59: case 63: case 65: case 69: case 72: case 73: case 74: case 75: case 79: case 80:
        return ach_hash_buffer(hash, it->buffer, it->buffer_size, it);
    case 2: case 18: case 62: case 78: {
        ach_hash_iterator copy = nestedCopy(it);
        // The hashers for these consoles read through the file callbacks, so the buffer is
        // presented as a file. memory_source has to be set because ach_file_open builds the stream
        // from it.
        copy.memory_source = {it->buffer, it->buffer_size};
        copy.callbacks.open = memOpen;
        copy.callbacks.seek = memSeek;
        copy.callbacks.tell = memTell;
        copy.callbacks.read = memRead;
        copy.callbacks.close = memClose;
        copy.buffer = nullptr;
        copy.buffer_size = 0;
        // A literal is fine here because nestedCopy cleared owns_path, so it is not freed. It also
        // matches none of the extension tests in ach_hash_from_file.
        copy.path = const_cast<char*>("memory stream");
        return ach_hash_from_file(hash, console, &copy);
    }
    case 3: return ach_hash_snes(hash, it);
    case 7: case 81: return ach_hash_nes(hash, it);
    case 8: return ach_hash_pce(hash, it);
    case 13: return ach_hash_lynx(hash, it);
    case 27: return ach_hash_neogeo_cart(hash, it);
    case 51: return ach_hash_7800(hash, it);
    case 55: return ach_hash_scv(hash, it);
    case 71: return ach_hash_arduboy(hash, it);
    default: {
        const char* path = pathOf(it);
        // A disc image or playlist cannot be handled from a buffer for these consoles, so the file
        // at the path is tried before reporting an error.
        if (!it->from_buffered_file && (endsWithNoCase(path, "cue") || endsWithNoCase(path, "m3u") || endsWithNoCase(path, "iso") ||
            endsWithNoCase(path, "chd"))) {
            ach_hash_iterator copy = *it;
            copy.owns_path = 0;
            copy.buffer = nullptr;
            if (ach_hash_from_file(hash, console, &copy))
                return 1;
        }
        return ach_hash_iterator_error_formatted(it, "Unsupported console for buffer hash: %d", int(console));
    }
    }
}

namespace {

// Tests the ending only, without regard to case or to a dot before it.
bool isPlaylist(const ach_hash_iterator* it) { return endsWithNoCase(pathOf(it), "m3u"); }

int unsupportedFile(const ach_hash_iterator* it, uint32_t console)
{
    return ach_hash_iterator_error_formatted(it, "Unsupported console for file hash: %d", int(console));
}

}  // namespace

int ach_hash_from_file(char hash[33], uint32_t console, const ach_hash_iterator* it)
{
    switch (console) {
    case 4: case 5: case 6: case 10: case 11: case 14: case 15: case 17: case 23: case 24: case 25: case 28:
    case 32: case 33: case 44: case 45: case 46: case 53: case 57: case 59: case 63: case 65: case 69: case 72:
    case 73: case 74: case 75: case 79: case 80:
        return ach_hash_whole_file(hash, it);
    case 1: case 29: case 30: case 37: case 38: case 47:
        // A playlist stands for its first entry: only that file is hashed, and the others listed
        // play no part.
        return isPlaylist(it) ? ach_hash_generate_from_playlist(hash, console, it) : ach_hash_whole_file(hash, it);
    case 2: return ach_hash_n64(hash, it);
    // Read into memory and sent to ach_hash_from_buffer with the same console number, so each
    // number here needs its own case there.
    case 3: case 7: case 8: case 13: case 51: case 55: case 81: return ach_hash_buffered_file(hash, console, it);
    case 18: case 78: return ach_hash_nintendo_ds(hash, it);
    case 26: return ach_hash_ms_dos(hash, it);
    case 27:
        // The ending picks the hasher: "neo" files are read as a cartridge image, and other files,
        // such as the "zip" and "7z" rows of the table, go to the arcade hasher.
        return endsWithNoCase(pathOf(it), "neo") ? ach_hash_neogeo_cart(hash, it) : ach_hash_arcade(hash, it);
    case 71: return ach_hash_arduboy(hash, it);
    case 76:
        // The playlist test comes first, so the entry it names goes through this switch again and
        // is then sorted by its own ending.
        if (endsWithNoCase(pathOf(it), "m3u"))
            return ach_hash_generate_from_playlist(hash, console, it);
        if (endsWithNoCase(pathOf(it), "cue") || endsWithNoCase(pathOf(it), "chd"))
            return ach_hash_pce_cd(hash, it);
        return ach_hash_buffered_file(hash, console, it);
    case 9: case 39: return isPlaylist(it) ? ach_hash_generate_from_playlist(hash, console, it) : ach_hash_sega_cd(hash, it);
    // For "game.m3u" listing "disc1.cue", the playlist branch calls back into this function with
    // the entry, which then reaches ach_hash_psx.
    case 12: return isPlaylist(it) ? ach_hash_generate_from_playlist(hash, console, it) : ach_hash_psx(hash, it);
    case 21: return isPlaylist(it) ? ach_hash_generate_from_playlist(hash, console, it) : ach_hash_ps2(hash, it);
    case 40: return isPlaylist(it) ? ach_hash_generate_from_playlist(hash, console, it) : ach_hash_dreamcast(hash, it);
    case 43: return isPlaylist(it) ? ach_hash_generate_from_playlist(hash, console, it) : ach_hash_3do(hash, it);
    case 49: return isPlaylist(it) ? ach_hash_generate_from_playlist(hash, console, it) : ach_hash_pcfx_cd(hash, it);
    case 82: return isPlaylist(it) ? ach_hash_generate_from_playlist(hash, console, it) : ach_hash_ps3(hash, it);
    // From here to case 62 a playlist gets no special treatment, and the hasher receives the path
    // as given.
    case 41: return ach_hash_psp(hash, it);
    case 56: return ach_hash_neogeo_cd(hash, it);
    case 77: return ach_hash_jaguar_cd(hash, it);
    case 16: return ach_hash_gamecube(hash, it);
    case 19: return ach_hash_wii(hash, it);
    case 62: return ach_hash_nintendo_3ds(hash, it);
    default: return unsupportedFile(it, console);
    }
}

}  // namespace vantile::ach
