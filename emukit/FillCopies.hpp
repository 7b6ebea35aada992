#pragma once
// A buffer set to one value: the first few elements by hand, the rest by copies of what
// is filled, with std::fill's result. A plain loop is checked element by element
// under the sanitizers and traced by the fuzz build's coverage hooks, on every machine
// built and every picture cleared; a copy is checked once.

#include "emukit/Coverage.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace vantile {

template <class T>
VANTILE_NO_COVERAGE void fillByCopies(T* p, size_t count, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    size_t filled = std::min<size_t>(count, 64);
    for (size_t i = 0; i < filled; ++i) p[i] = value;
    // Doubling up to a block of 4 KiB, then that block again and again: its source stays
    // in the nearest cache, where copies from the start of a picture of megabytes would not.
    const size_t block = std::max<size_t>(1, 4096 / sizeof(T));
    while (filled < count) {
        const size_t n = std::min({filled, block, count - filled});
        std::memcpy(p + filled, p, n * sizeof(T));
        filled += n;
    }
}

}  // namespace vantile
