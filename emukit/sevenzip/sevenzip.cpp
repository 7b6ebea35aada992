#include "emukit/sevenzip/sevenzip.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "emukit/UTF8.hpp"
#include "emukit/sevenzip/SevenZipHeader.hpp"

namespace {

// Ceilings against hostile archives, besides those of the header check (member size,
// coder memory, file count): reaching a member of a solid block means decoding
// everything before it, so the members ahead of the one asked for may not add up to
// more than 4 GiB; a name longer than 4 KiB is not a game's.
constexpr uint64_t maxSkippedBytes = uint64_t(4) << 30;
constexpr size_t maxNameLength = 4096;
using vantile::sevenzip::limits;
constexpr size_t readBlockSize = 0x40000;

struct Member {
    std::string name;
    bool directory = false;
    uint64_t size = 0;
    std::optional<uint32_t> crc;
};

// libarchive turns the archive's UTF-16 names into the thread's locale charset; a
// program that never called setlocale runs in "C", which can't hold them. Running the
// archive calls under a UTF-8 locale keeps every name intact.
class UTF8Locale {
public:
    UTF8Locale() {
        static const locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
        if (utf8) previous_ = uselocale(utf8);
    }
    ~UTF8Locale() {
        if (previous_) uselocale(previous_);
    }
    UTF8Locale(const UTF8Locale&) = delete;
    UTF8Locale& operator=(const UTF8Locale&) = delete;

private:
    locale_t previous_ = nullptr;
};

}  // namespace

struct sevenzip_archive {
    std::string path;
    std::vector<uint8_t> memory;  // the archive itself when opened from memory
    bool inMemory = false;
    std::vector<Member> members;

    // The streaming reader and the index of the header it last returned (-1 before the
    // first). Moving forward continues; going back reopens.
    archive* reader = nullptr;
    int64_t position = -1;
    bool dataRead = false;

    // The last member unpacked; extracting it again hands out the same bytes.
    std::vector<uint8_t> cache;
    uint32_t cachedIndex = 0xFFFFFFFF;

    ~sevenzip_archive() { closeReader(); }

    void closeReader() {
        if (reader) archive_read_free(reader);
        reader = nullptr;
        position = -1;
        dataRead = false;
    }

    bool openReader() {
        closeReader();
        reader = archive_read_new();
        if (!reader) return false;
        archive_read_support_format_7zip(reader);
        const int result = inMemory ? archive_read_open_memory(reader, memory.data(), memory.size())
                                    : archive_read_open_filename(reader, path.c_str(), readBlockSize);
        if (result != ARCHIVE_OK) {
            closeReader();
            return false;
        }
        return true;
    }

    // Steps to the next header; false at the end or on damage.
    bool next(archive_entry** entry) {
        const int result = archive_read_next_header(reader, entry);
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN) return false;
        ++position;
        dataRead = false;
        return true;
    }

    // Our own look at the header database first: it refuses what would make the
    // decoder allocate past the ceilings, and it has the CRCs the decoder keeps to itself.
    std::optional<vantile::sevenzip::HeaderInfo> checkHeader() {
        if (inMemory) {
            return vantile::sevenzip::readHeader(
                [this](uint64_t offset, size_t size, uint8_t* out) {
                    if (offset > memory.size() || size > memory.size() - offset) return false;
                    std::copy_n(memory.data() + offset, size, out);
                    return true;
                },
                memory.size());
        }
        // Never waits on a pipe: only a regular file is read.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return std::nullopt;
        struct stat info {};
        std::optional<vantile::sevenzip::HeaderInfo> header;
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            const uint64_t fileSize = uint64_t(info.st_size);
            header = vantile::sevenzip::readHeader(
                [fd, fileSize](uint64_t offset, size_t size, uint8_t* out) {
                    if (offset > fileSize || size > fileSize - offset) return false;
                    while (size > 0) {
                        const ssize_t got = ::pread(fd, out, size, off_t(offset));
                        if (got < 0 && errno == EINTR) continue;
                        if (got <= 0) return false;
                        out += got;
                        size -= size_t(got);
                        offset += uint64_t(got);
                    }
                    return true;
                },
                fileSize);
        }
        ::close(fd);
        return header;
    }

    bool list() {
        const auto header = checkHeader();
        if (!header) return false;
        if (!openReader()) return false;
        archive_entry* entry = nullptr;
        for (;;) {
            const int result = archive_read_next_header(reader, &entry);
            if (result == ARCHIVE_EOF) break;
            if (result != ARCHIVE_OK && result != ARCHIVE_WARN) return false;
            if (members.size() >= limits().maxFiles) return false;
            ++position;
            Member member;
            const char* name = archive_entry_pathname_utf8(entry);
            std::string_view stored;
            if (name) {
                stored = std::string_view(name, strnlen(name, maxNameLength + 1));
            } else if (members.size() < header->names.size()) {
                // A name the decoder cannot convert (a lone UTF-16 surrogate): our own
                // reading of it, with U+FFFD in the bad place, so the game still plays.
                stored = header->names[members.size()];
            } else {
                return false;
            }
            if (stored.size() > maxNameLength) return false;
            member.name = vantile::UTF8::repaired(stored);
            member.directory = archive_entry_filetype(entry) == AE_IFDIR;
            const la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
            if (size < 0) return false;
            member.size = member.directory ? 0 : uint64_t(size);
            members.push_back(std::move(member));
        }
        closeReader();  // at the end now; the first extraction starts afresh
        if (header->crcs.size() == members.size()) {
            for (size_t i = 0; i < members.size(); ++i) members[i].crc = header->crcs[i];
        }
        return true;
    }

    int extract(uint32_t index, const uint8_t** data, size_t* size, uint64_t first = UINT64_MAX) {
        if (index >= members.size() || members[index].directory) return 1;
        const Member& member = members[index];
        if (member.size > limits().maxMemberSize) return 1;
        // Only the member's start: never kept as the member's bytes.
        if (first < member.size) {
            cache.clear();
            cachedIndex = 0xFFFFFFFF;
            if (!readMember(index, first)) {
                cache.clear();
                cache.shrink_to_fit();
                closeReader();
                return 1;
            }
            *data = cache.empty() ? nullptr : cache.data();
            *size = cache.size();
            return 0;
        }
        if (index != cachedIndex) {
            cache.clear();
            cachedIndex = 0xFFFFFFFF;
            if (!readMember(index)) {
                cache.clear();
                cache.shrink_to_fit();
                closeReader();
                return 1;
            }
            cachedIndex = index;
        }
        *data = cache.empty() ? nullptr : cache.data();
        *size = cache.size();
        return 0;
    }

    // The member's bytes, or its first `first` bytes when it holds more.
    bool readMember(uint32_t index, uint64_t first = UINT64_MAX) {
        const bool reopen = !reader || position > int64_t(index) || (position == int64_t(index) && dataRead);
        const int64_t from = reopen || position < 0 ? 0 : position + (dataRead ? 1 : 0);
        uint64_t skipped = 0;
        for (int64_t i = from; i < int64_t(index); ++i) skipped += members[i].size;
        if (skipped > maxSkippedBytes) return false;

        if (reopen && !openReader()) return false;
        archive_entry* entry = nullptr;
        while (position < int64_t(index)) {
            if (!next(&entry)) return false;
        }
        dataRead = true;

        const uint64_t expected = members[index].size;
        const uint64_t wanted = std::min(first, expected);
        // The size is under the ceiling; reserving it spares the copies of growing, and
        // pages a lying header never fills are never touched.
        cache.reserve(static_cast<size_t>(wanted));
        while (cache.size() < wanted || wanted == expected) {
            const void* block = nullptr;
            size_t length = 0;
            la_int64_t offset = 0;
            const int result = archive_read_data_block(reader, &block, &length, &offset);
            if (result == ARCHIVE_EOF) break;
            // A checksum mismatch arrives as a warning at the end of the member.
            if (result != ARCHIVE_OK) return false;
            if (offset < 0 || uint64_t(offset) != cache.size()) {
                // Sparse gaps are not part of 7z members as we read them.
                if (offset < 0 || uint64_t(offset) < cache.size() || uint64_t(offset) > expected) return false;
                cache.resize(static_cast<size_t>(offset), 0);
            }
            if (length > expected - cache.size()) return false;  // more than the directory said
            const uint8_t* bytes = static_cast<const uint8_t*>(block);
            cache.insert(cache.end(), bytes, bytes + std::min<uint64_t>(length, wanted - cache.size()));
        }
        return cache.size() == wanted;
    }
};

extern "C" {

static sevenzip_archive* finishOpen(sevenzip_archive* archive) {
    UTF8Locale locale;
    if (!archive->list()) {
        delete archive;
        return nullptr;
    }
    return archive;
}

sevenzip_archive* sevenzip_open(const char* path) {
    if (!path) return nullptr;
    auto* archive = new (std::nothrow) sevenzip_archive;
    if (!archive) return nullptr;
    try {
        archive->path = path;
    } catch (...) {
        delete archive;
        return nullptr;
    }
    return finishOpen(archive);
}

sevenzip_archive* sevenzip_open_memory(const uint8_t* bytes, size_t size) {
    if (!bytes && size) return nullptr;
    auto* archive = new (std::nothrow) sevenzip_archive;
    if (!archive) return nullptr;
    try {
        archive->memory.assign(bytes, bytes + size);
        archive->inMemory = true;
        return finishOpen(archive);
    } catch (...) {
        delete archive;
        return nullptr;
    }
}

void sevenzip_close(sevenzip_archive* archive) { delete archive; }

uint32_t sevenzip_count(const sevenzip_archive* archive) {
    return archive ? uint32_t(archive->members.size()) : 0;
}

int sevenzip_is_directory(const sevenzip_archive* archive, uint32_t index) {
    return archive && index < archive->members.size() && archive->members[index].directory ? 1 : 0;
}

uint64_t sevenzip_size(const sevenzip_archive* archive, uint32_t index) {
    return archive && index < archive->members.size() ? archive->members[index].size : 0;
}

uint32_t sevenzip_crc(const sevenzip_archive* archive, uint32_t index, int32_t* has_crc) {
    if (has_crc) *has_crc = 0;
    if (!archive || index >= archive->members.size() || !archive->members[index].crc) return 0;
    if (has_crc) *has_crc = 1;
    return *archive->members[index].crc;
}

size_t sevenzip_name(const sevenzip_archive* archive, uint32_t index, char* out, size_t capacity) {
    if (!archive || index >= archive->members.size()) return 0;
    const std::string& name = archive->members[index].name;
    if (out && capacity > 0) {
        if (name.size() < capacity) {
            std::memcpy(out, name.c_str(), name.size() + 1);
        } else {
            // Whole characters only, and no NUL when the name doesn't fit.
            size_t fit = capacity - 1;
            while (fit > 0 && (static_cast<uint8_t>(name[fit]) & 0xC0) == 0x80) --fit;
            std::memcpy(out, name.data(), fit);
        }
    }
    return name.size() + 1;
}

int sevenzip_extract(sevenzip_archive* archive, uint32_t index, const uint8_t** data, size_t* size) {
    return sevenzip_extract_first(archive, index, UINT64_MAX, data, size);
}

int sevenzip_extract_first(sevenzip_archive* archive, uint32_t index, uint64_t first, const uint8_t** data,
                           size_t* size) {
    if (!archive || !data || !size) return 1;
    *data = nullptr;
    *size = 0;
    UTF8Locale locale;
    try {
        return archive->extract(index, data, size, first);
    } catch (...) {  // out of memory
        archive->cache.clear();
        archive->cachedIndex = 0xFFFFFFFF;
        archive->closeReader();
        return 1;
    }
}

}  // extern "C"
