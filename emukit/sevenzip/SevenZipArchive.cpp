/*
 * Wraps the sevenzip C interface in an owning object. Both open overloads pass their handle to
 * adopt, which lists the members once; extract later goes back to the same handle by member index.
 */
#include "emukit/sevenzip/SevenZipArchive.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "emukit/UTF8.hpp"
#include "emukit/sevenzip/sevenzip.h"

namespace vantile {

std::unique_ptr<SevenZipArchive> SevenZipArchive::open(const std::string& path) {
    return adopt(sevenzip_open(path.c_str()));
}

std::unique_ptr<SevenZipArchive> SevenZipArchive::open(std::span<const uint8_t> bytes) {
    return adopt(sevenzip_open_memory(bytes.data(), bytes.size()));
}

// Takes over the handle. Once the object holds it, each early nullptr return closes it through the
// destructor.
std::unique_ptr<SevenZipArchive> SevenZipArchive::adopt(sevenzip_archive* handle) {
    if (!handle) return nullptr;
    std::unique_ptr<SevenZipArchive> archive(new SevenZipArchive(handle));
    const uint32_t count = sevenzip_count(handle);
    for (uint32_t index = 0; index < count; ++index) {
        // Skipped directories still use up an index: with a directory at 0 and a file at 1,
        // entries()[0].index is 1.
        if (sevenzip_is_directory(handle, index)) continue;
        Entry entry;
        entry.index = index;
        int32_t hasCRC = 0;
        const uint32_t crc = sevenzip_crc(handle, index, &hasCRC);
        if (hasCRC == 1) entry.crc = crc;
        // The first call only asks for the length; at least one byte is allocated so the search
        // below has a buffer.
        const size_t needed = sevenzip_name(handle, index, nullptr, 0);
        std::vector<char> name(std::max<size_t>(needed, 1), 0);
        sevenzip_name(handle, index, name.data(), name.size());
        const void* nul = std::memchr(name.data(), 0, name.size());
        if (!nul) return nullptr;  // a name without its end: the archive is not sound
        entry.name = UTF8::repaired(std::string_view(name.data(), static_cast<const char*>(nul) - name.data()));
        const uint64_t size = sevenzip_size(handle, index);
        if (size > uint64_t(std::numeric_limits<int64_t>::max())) return nullptr;
        entry.size = int64_t(size);
        archive->entries_.push_back(std::move(entry));
    }
    return archive;
}

SevenZipArchive::~SevenZipArchive() { sevenzip_close(handle_); }

// Only entry.index selects the member. The bytes are copied out, so the result owns its memory.
std::optional<std::vector<uint8_t>> SevenZipArchive::extract(const Entry& entry, uint64_t first) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (sevenzip_extract_first(handle_, entry.index, first, &data, &size) != 0 || !data) return std::nullopt;
    return std::vector<uint8_t>(data, data + size);
}

}  // namespace vantile
