#pragma once
// The package reader: a version 7 tar archive, stored plain or as one bzip2 stream.
// Entries are handed out in place, as views into the reader's buffer.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vantile::gw {

enum : int {
    GWROM_OK = 0,
    GWROM_INVALID_ROM = -1,
    GWROM_NO_MEMORY = -2,
    GWROM_ENTRY_NOT_FOUND = -3,
};

enum : uint32_t {
    GWROM_COPY_ALWAYS = 1,       // work on a private copy of plain bytes
    GWROM_FREE_DATA = 0x10000,   // the reader owns the buffer
};

// A bzip2 package may not unpack to more than this: a few kilobytes of stream could
// otherwise ask for gigabytes.
inline constexpr size_t GWROM_MAX_UNPACKED = size_t(64) << 20;

struct gwrom_entry {
    const char* name = nullptr;  // the header's name field (at most 100 bytes, maybe unterminated)
    const uint8_t* data = nullptr;
    size_t size = 0;
};

struct gwrom_package;
using gwrom_visitor = std::function<int(const gwrom_entry&)>;  // 0 stops the walk

struct gwrom_package {
    uint8_t* data = nullptr;
    size_t size = 0;
    uint32_t flags = 0;
    void (*destroy)(gwrom_package*) = nullptr;
    int (*find)(gwrom_entry*, const gwrom_package*, const char* name) = nullptr;
    void (*iterate)(const gwrom_package*, const gwrom_visitor&) = nullptr;
};

// maxUnpacked: the most a bzip2 package may unpack to.
int gwrom_init(gwrom_package* package, const void* bytes, size_t size, uint32_t flags,
               size_t maxUnpacked = GWROM_MAX_UNPACKED);
void gwrom_destroy(gwrom_package* package);
const char* gwrom_error_message(int code);

int find_tar_v7(gwrom_entry* entry, const gwrom_package* package, const char* name);
void iterate_tar_v7(const gwrom_package* package, const gwrom_visitor& visitor);
bool identify_tar_v7(const uint8_t* data, size_t size);

}  // namespace vantile::gw
