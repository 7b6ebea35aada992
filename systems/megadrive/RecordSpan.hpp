#pragma once
// The stretch of a state record a load copies of the machine's memories. A whole load
// copies every memory block; a load over the state the machine already holds (the fuzz
// programs' loadStateOver: an edit of that state, or that state again after it) copies
// only the block bytes inside the record's stretch the edit changed (where they differ).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantile::md {

struct RecordSpan {
    const uint8_t* from = nullptr;  // none (from == to): no byte copied
    const uint8_t* to = nullptr;
};

// Copies the record's `size` bytes at `read` into `into`: all of them, or only those
// inside `within`.
inline void takeBlock(uint8_t* into, const uint8_t* read, size_t size, const RecordSpan* within) {
    if (!within) {
        std::memcpy(into, read, size);
        return;
    }
    const auto at = reinterpret_cast<uintptr_t>(read);
    const uintptr_t lo = std::clamp(reinterpret_cast<uintptr_t>(within->from), at, at + size);
    const uintptr_t hi = std::clamp(reinterpret_cast<uintptr_t>(within->to), lo, at + size);
    // In stretches, each copied only where it differs: the memories mostly hold the bytes
    // already, and a fuzz program's memory watch then sees only the pages that changed.
    constexpr size_t stretch = 4096;
    for (size_t from = lo - at, end = hi - at; from < end; from += stretch) {
        const size_t n = std::min(stretch, end - from);
        if (std::memcmp(into + from, read + from, n) != 0) std::memcpy(into + from, read + from, n);
    }
}

}  // namespace vantile::md
