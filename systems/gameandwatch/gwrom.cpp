#include "systems/gameandwatch/gwrom.hpp"

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace vantile::gw {

namespace {

constexpr size_t kBlock = 512;

// bzip2's large work areas (3.6 MB at block size 9), kept from one package to the next
// rather than freed: under the sanitizers a fresh block this large is a new mapping whose
// pages all fault in as bzip2 fills it, a third of opening a package. bzip2 needs no
// zeroed memory. A few sizes are kept (one per block size in use), the rest freed.
struct KeptArea {
    void* block = nullptr;
    size_t bytes = 0;
    bool inUse = false;
};
constexpr size_t keptLeast = size_t(256) << 10;
// Freed with their thread (a library scan opens packages on threads of its own).
struct KeptAreas : std::array<KeptArea, 3> {
    ~KeptAreas() {
        for (KeptArea& a : *this)
            if (a.block && !a.inUse) std::free(a.block);
    }
};
thread_local KeptAreas keptAreas;

void* bzalloc(void*, int items, int size) {
    const size_t bytes = static_cast<size_t>(items) * static_cast<size_t>(size);
    if (bytes < keptLeast) return std::malloc(bytes);
    for (KeptArea& a : keptAreas)
        if (a.block && !a.inUse && a.bytes == bytes) {
            a.inUse = true;
            return a.block;
        }
    void* block = std::malloc(bytes);
    for (KeptArea& a : keptAreas)
        if (block && !a.block) {
            a = KeptArea{block, bytes, true};
            break;
        }
    return block;
}
void bzfree(void*, void* block) {
    for (KeptArea& a : keptAreas)
        if (a.block == block && a.inUse) {
            a.inUse = false;
            return;
        }
    std::free(block);
}

bool isBzip2(const uint8_t* p, size_t size) {
    return size >= 4 && p[0] == 'B' && p[1] == 'Z' && p[2] == 'h' && p[3] >= '0' && p[3] <= '9';
}

// One pass into a buffer that doubles as it fills, refusing a stream that does not end
// or that would unpack to more than the bound (a second pass to learn the size first
// would unpack everything twice).
int decompressBzip2(gwrom_package* package, const uint8_t* in, size_t size, size_t limit) {
    if (size > 0xFFFFFFFFu) return GWROM_INVALID_ROM;
    bz_stream stream{};
    stream.bzalloc = bzalloc;
    stream.bzfree = bzfree;
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return GWROM_INVALID_ROM;
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    stream.avail_in = static_cast<unsigned>(size);
    // Room for one byte past the bound: a stream still going there is refused.
    const size_t most = std::min<size_t>(limit, 0xFFFFFFFEu) + 1;
    size_t capacity = std::min<size_t>(std::max<size_t>(size_t(64) << 10, size * 8), most);
    auto* out = static_cast<uint8_t*>(std::malloc(capacity));
    if (!out) {
        BZ2_bzDecompressEnd(&stream);
        return GWROM_NO_MEMORY;
    }
    size_t total = 0;
    int result;
    for (;;) {
        stream.next_out = reinterpret_cast<char*>(out + total);
        stream.avail_out = static_cast<unsigned>(std::min<size_t>(capacity - total, 0xFFFFFFFFu));
        result = BZ2_bzDecompress(&stream);
        total = static_cast<size_t>(reinterpret_cast<uint8_t*>(stream.next_out) - out);
        if (result != BZ_OK || total > limit) break;
        if (stream.avail_out > 0) {
            if (stream.avail_in == 0) break;  // the input ended before the stream
            continue;
        }
        if (capacity == most) break;
        const size_t grown = std::min(capacity * 2, most);
        auto* bigger = static_cast<uint8_t*>(std::realloc(out, grown));
        if (!bigger) {
            std::free(out);
            BZ2_bzDecompressEnd(&stream);
            return GWROM_NO_MEMORY;
        }
        out = bigger;
        capacity = grown;
    }
    BZ2_bzDecompressEnd(&stream);
    if (result != BZ_STREAM_END || total > limit) {
        std::free(out);
        return GWROM_INVALID_ROM;
    }
    package->data = out;
    package->size = total;
    package->flags |= GWROM_FREE_DATA;
    return GWROM_OK;
}

// The size field: optional spaces and sign, octal digits, then directly a NUL.
bool readSize(const uint8_t* header, uint64_t* size) {
    const uint8_t* field = header + 124;
    int i = 0;
    while (i < 12 && field[i] == ' ') ++i;
    bool negative = false;
    if (i < 12 && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    uint64_t value = 0;
    while (i < 12 && field[i] >= '0' && field[i] <= '7') {
        value = value * 8 + (field[i] - '0');
        if (value > (uint64_t(1) << 40)) return false;
        ++i;
    }
    if (i >= 12 || field[i] != 0) return false;
    if (negative && value != 0) return false;
    *size = value;
    return true;
}

bool nameIsPrintable(const uint8_t* header) {
    for (int i = 0; i < 100 && header[i] != 0; ++i)
        if (static_cast<int8_t>(header[i]) < 32) return false;
    return true;
}

uint64_t roundUp(uint64_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

void destroyTar(gwrom_package*) {}

}  // namespace

bool identify_tar_v7(const uint8_t* data, size_t size) {
    if (size % kBlock != 0 || size < 2 * kBlock) return false;
    const uint64_t last = size - kBlock;
    uint64_t position = 0;
    while (position <= last && data[position] != 0) {
        const uint8_t* header = data + position;
        uint64_t entrySize;
        if (!readSize(header, &entrySize) || !nameIsPrintable(header)) return false;
        if (entrySize > size) return false;
        position += kBlock + roundUp(entrySize);
    }
    if (position >= last) return false;
    for (uint64_t i = position; i < last; ++i)
        if (data[i] != 0) return false;
    return true;
}

int find_tar_v7(gwrom_entry* entry, const gwrom_package* package, const char* name) {
    const size_t length = std::strlen(name);
    int found = GWROM_ENTRY_NOT_FOUND;
    iterate_tar_v7(package, [&](const gwrom_entry& e) {
        // The field holds at most 100 bytes and needs no terminator when all are used.
        if (length <= 100 && std::memcmp(e.name, name, length) == 0 && (length == 100 || e.name[length] == 0)) {
            *entry = e;
            found = GWROM_OK;
            return 0;
        }
        return 1;
    });
    return found;
}

void iterate_tar_v7(const gwrom_package* package, const gwrom_visitor& visitor) {
    const uint8_t* data = package->data;
    uint64_t position = 0;
    // The archive was checked when opened; the bounds here only guard the walk.
    while (position + kBlock <= package->size && data[position] != 0) {
        uint64_t size = 0;
        if (!readSize(data + position, &size) || position + kBlock + size > package->size) return;
        gwrom_entry entry{reinterpret_cast<const char*>(data + position), data + position + kBlock,
                          static_cast<size_t>(size)};
        if (visitor(entry) == 0) return;
        position += kBlock + roundUp(size);
    }
}

int gwrom_init(gwrom_package* package, const void* bytes, size_t size, uint32_t flags, size_t maxUnpacked) {
    gwrom_package result;
    result.flags = flags;
    const auto* in = static_cast<const uint8_t*>(bytes);
    if (isBzip2(in, size)) {
        if (int r = decompressBzip2(&result, in, size, maxUnpacked); r != GWROM_OK) return r;
    } else if (flags & GWROM_COPY_ALWAYS) {
        result.data = static_cast<uint8_t*>(std::malloc(size ? size : 1));
        if (!result.data) return GWROM_NO_MEMORY;
        if (size) std::memcpy(result.data, in, size);
        result.size = size;
        result.flags |= GWROM_FREE_DATA;
    } else {
        result.data = const_cast<uint8_t*>(in);
        result.size = size;
    }
    if (!identify_tar_v7(result.data, result.size)) {
        if (result.flags & GWROM_FREE_DATA) std::free(result.data);
        return GWROM_INVALID_ROM;
    }
    result.destroy = destroyTar;
    result.find = find_tar_v7;
    result.iterate = iterate_tar_v7;
    *package = result;
    return GWROM_OK;
}

void gwrom_destroy(gwrom_package* package) {
    if (!package) return;
    if (package->destroy) package->destroy(package);
    if (package->flags & GWROM_FREE_DATA) std::free(package->data);
    *package = gwrom_package{};
}

const char* gwrom_error_message(int code) {
    switch (code) {
    case GWROM_OK: return "Ok";
    case GWROM_INVALID_ROM: return "Invalid ROM (corrupted file?)";
    case GWROM_NO_MEMORY: return "Out of memory";
    case GWROM_ENTRY_NOT_FOUND: return "Entry not found";
    default: return "Unknown error";
    }
}

}  // namespace vantile::gw
