#pragma once
// The pieces of the machine's state record, over the emulator's state writer and reader:
// a section opens with its name as text, its words are 32-bit little-endian. Each read
// says whether it was there in full, so a device's reader stops at the first missing piece.

#include "emukit/StateSerializer.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace vantile::lynx {

inline bool putTag(StateWriter& w, std::string_view tag) {
    w.raw(tag.data(), tag.size());
    return true;
}
inline bool putWord(StateWriter& w, uint32_t v) {
    w.u32(v);
    return true;
}
inline bool putBytes(StateWriter& w, const void* bytes, size_t count) {
    w.raw(bytes, count);
    return true;
}

inline bool getTag(StateReader& r, std::string_view tag) {
    char buf[32] = {};
    if (tag.size() > sizeof buf) return false;
    r.raw(buf, int64_t(tag.size()));
    return !r.failed() && std::memcmp(buf, tag.data(), tag.size()) == 0;
}
inline bool getWord(StateReader& r, uint32_t& v) {
    const uint32_t got = r.u32();
    if (r.failed()) return false;
    v = got;
    return true;
}
inline bool getWord(StateReader& r, int32_t& v) {
    const uint32_t got = r.u32();
    if (r.failed()) return false;
    v = static_cast<int32_t>(got);
    return true;
}
inline bool getBytes(StateReader& r, void* into, size_t count) {
    r.raw(into, int64_t(count));
    return !r.failed();
}

}  // namespace vantile::lynx
