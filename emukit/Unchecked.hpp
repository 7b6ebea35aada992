#pragma once

// For loops over a whole picture or image whose every access the sanitizers would check
// (its address, and its pointer's arithmetic and alignment), costing most of an input in
// the sanitized build: the loop goes without the checks, and the whole ranges it reads
// and writes are checked once before it. The loop must stay within those ranges by its
// own bounds, with no undefined step of its own. Every other build is unchanged.
//   VANTILE_UNCHECKED void fill(uint32_t* into, size_t n);  // after checkRange(into, n * 4)

#include <cstddef>

#include "emukit/HotInline.hpp"  // VANTILE_SANITIZED_BUILD

#ifdef VANTILE_SANITIZED_BUILD
#include <sanitizer/asan_interface.h>
#define VANTILE_UNCHECKED __attribute__((no_sanitize("address", "undefined"), noinline))
#else
#define VANTILE_UNCHECKED
#endif

namespace vantile {

// A range the caller may not own (past an allocation, freed) is reported as the bad
// access it is, at its first bad byte.
inline void checkRange([[maybe_unused]] const void* p, [[maybe_unused]] size_t n) {
#ifdef VANTILE_SANITIZED_BUILD
    if (void* bad = __asan_region_is_poisoned(const_cast<void*>(p), n)) (void)*static_cast<volatile char*>(bad);
#endif
}

}  // namespace vantile
