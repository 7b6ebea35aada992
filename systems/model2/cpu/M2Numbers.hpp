#pragma once
// Raw-word views of IEEE singles and the geometry processors' float-to-integer rule:
// saturate at the integer limits, NaN gives 0 (no host conversion that is undefined
// for out-of-range values).
#include <bit>
#include <cmath>
#include <cstdint>

namespace vantile::model2 {

inline float m2_f(uint32_t bits) { return std::bit_cast<float>(bits); }
inline uint32_t m2_u(float f) { return std::bit_cast<uint32_t>(f); }

// `value` already rounded to a whole number (or not: the fraction is dropped).
inline int32_t m2_saturate_i32(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0) return INT32_MAX;
    if (value <= -2147483649.0) return INT32_MIN;
    return int32_t(value);
}

inline uint32_t m2_saturate_u32(double value)
{
    if (std::isnan(value) || value <= -1.0) return 0;
    if (value >= 4294967296.0) return UINT32_MAX;
    return uint32_t(value);
}

}  // namespace vantile::model2
