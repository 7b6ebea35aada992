#pragma once
// The whole decimal number an Amiga switch holds: none when unset, empty or not wholly a
// number; held within ±10^9 so callers may narrow it to int.

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace vantile::amiga {

inline std::optional<long> envNumber(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (*end) return std::nullopt;
    return std::clamp(n, -1000000000L, 1000000000L);
}

}  // namespace vantile::amiga
