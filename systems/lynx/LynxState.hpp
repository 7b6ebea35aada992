#pragma once
// The machine's snapshot stream: a position over one caller buffer. A counting-only
// stream copies nothing, so the same writer sizes a snapshot and then fills it.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace vantile::lynx {

struct lynxStateFile {
    uint8_t* memory = nullptr;
    uint32_t position = 0;
    uint32_t limit = 0;
    uint8_t countingOnly = 0;
};

// Bytes written: all of them, or 0 when they do not fit (a snapshot cut at the end of a
// short buffer is a failed save, not a shorter one).
inline uint32_t lss_write(const void* source, uint32_t size, uint32_t count, lynxStateFile* f) {
    const uint32_t n = size * count;
    if (!f->countingOnly) {
        if (f->position > f->limit || n > f->limit - f->position) {
            f->position = f->limit;
            return 0;
        }
        if (n) std::memcpy(f->memory + f->position, source, n);
    }
    f->position += n;
    return n ? n : 1;
}

// Bytes read: all of them, or 0 when the snapshot ends first (a cut snapshot is refused
// rather than read as a shorter item).
inline uint32_t lss_read(void* destination, uint32_t size, uint32_t count, lynxStateFile* f) {
    const uint32_t n = size * count;
    if (f->position > f->limit || n > f->limit - f->position) {
        f->position = f->limit;
        return 0;
    }
    if (n) std::memcpy(destination, f->memory + f->position, n);
    f->position += n;
    return n ? n : 1;
}

inline uint32_t lss_printf(lynxStateFile* f, std::string_view text) {
    return lss_write(text.data(), 1, static_cast<uint32_t>(text.size()), f);
}

// Little-endian words and tags; false when the stream had no room or ran out.
inline bool lssPut(lynxStateFile* f, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return lss_write(b, 1, 4, f) != 0;
}
inline bool lssGet(lynxStateFile* f, uint32_t& v) {
    uint8_t b[4];
    if (!lss_read(b, 1, 4, f)) return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}
inline bool lssGet(lynxStateFile* f, int32_t& v) {
    uint32_t u;
    if (!lssGet(f, u)) return false;
    v = static_cast<int32_t>(u);
    return true;
}
inline bool lssTag(lynxStateFile* f, std::string_view tag) {
    char buf[32] = {};
    if (tag.size() > sizeof buf || !lss_read(buf, 1, static_cast<uint32_t>(tag.size()), f)) return false;
    return std::memcmp(buf, tag.data(), tag.size()) == 0;
}

}  // namespace vantile::lynx
