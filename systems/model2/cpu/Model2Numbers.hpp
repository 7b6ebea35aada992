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

// Sums and products with the NaN they give fixed: the first operand's NaN (quieted),
// else the second's, else the default NaN. The host picks by its own operand order,
// which the compiler may swap for these two operations, so the payload would follow
// the code generation.
inline bool m2_is_nan(uint32_t bits) { return (bits & 0x7FFFFFFFu) > 0x7F800000u; }
inline uint32_t m2_nan_result(uint32_t a, uint32_t b)
{
    if (m2_is_nan(a)) return a | 0x00400000u;
    if (m2_is_nan(b)) return b | 0x00400000u;
    return 0xFFC00000u;
}
inline uint32_t m2_fadd(uint32_t a, uint32_t b)
{
    float r = m2_f(a) + m2_f(b);
    return r == r ? m2_u(r) : m2_nan_result(a, b);
}
inline uint32_t m2_fmul(uint32_t a, uint32_t b)
{
    float r = m2_f(a) * m2_f(b);
    return r == r ? m2_u(r) : m2_nan_result(a, b);
}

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
