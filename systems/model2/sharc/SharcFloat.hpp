#pragma once
// Bit-pattern views of single floats and the one float-to-integer conversion the DSP
// uses: saturating, NaN giving 0 (a plain cast of NaN or 3.0e9 is undefined).
#include <bit>
#include <cmath>
#include <cstdint>

namespace vantile::model2 {

inline float sharc_float(uint32_t bits) { return std::bit_cast<float>(bits); }
inline uint32_t sharc_bits(float f) { return std::bit_cast<uint32_t>(f); }

// A normal float's bits (exponent neither 0 nor 255): with the sign shifted out, one
// added to the exponent leaves it at 2 or more. Three host instructions.
inline bool sharc_normal(uint32_t bits) { return (bits << 1) + 0x01000000u >= 0x02000000u; }

inline int32_t sharc_saturate_to_int(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0) return INT32_MAX;
    if (v < -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

// Round to the nearest integer, ties to even, whatever the host's rounding mode.
inline double sharc_round_even(double v)
{
    if (!std::isfinite(v)) return v;
    double f = std::floor(v), d = v - f;
    if (d > 0.5 || (d == 0.5 && std::fmod(f, 2.0) != 0.0)) f += 1.0;
    return f;
}

}  // namespace vantile::model2
