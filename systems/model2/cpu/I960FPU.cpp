// The 80960KB floating-point instructions, computed in host doubles with the host's
// maths library. Real operands come from general registers (a single in one register,
// a long real in an even-odd pair, low word first), from fp0-fp3, or from the two
// literal constants; conversions to integers saturate and give 0 for NaN, so no
// conversion ever leaves the host's defined range.
#include "systems/model2/cpu/I960CPU.hpp"

#include <cmath>
#include <limits>

namespace vantile::model2 {

namespace {

double literal_real(uint32_t value, const double* fp)
{
    if (value < 4) return fp[value];
    return value == 22 ? 1.0 : 0.0;
}

double single_bits(uint32_t bits) { return double(std::bit_cast<float>(bits)); }

double long_bits(uint32_t lo, uint32_t hi) { return std::bit_cast<double>(uint64_t(hi) << 32 | lo); }

int32_t to_i32(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483649.0) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

int64_t to_i64(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(v);
}

uint32_t compare_cc(double a, double b)
{
    if (a < b) return 4;
    if (a == b) return 2;
    if (a > b) return 1;
    return 0;  // unordered
}

// 80-bit extended real (words 0-1 the significand with its integer bit, word 2's low
// 16 bits sign and exponent) to and from the doubles the fp registers hold.
double from_extended(uint32_t w0, uint32_t w1, uint32_t w2)
{
    uint64_t mant = uint64_t(w1) << 32 | w0;
    int exp = w2 & 0x7FFF;
    bool negative = w2 & 0x8000;
    double v;
    if (exp == 0x7FFF) v = (mant << 1) ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    else v = std::ldexp(double(mant), exp - 16383 - 63);
    return negative ? -v : v;
}

void to_extended(double v, uint32_t out[3])
{
    uint32_t sign = std::signbit(v) ? 0x8000 : 0;
    uint64_t mant = 0;
    uint32_t exp = 0;
    if (std::isnan(v)) {
        exp = 0x7FFF;
        mant = 0xC000000000000000ull;
    } else if (std::isinf(v)) {
        exp = 0x7FFF;
        mant = 0x8000000000000000ull;
    } else if (v != 0) {
        int e = 0;
        double m = std::frexp(std::fabs(v), &e);  // [0.5, 1)
        mant = uint64_t(std::ldexp(m, 64));
        exp = uint32_t(e - 1 + 16383);
    }
    out[0] = uint32_t(mant);
    out[1] = uint32_t(mant >> 32);
    out[2] = sign | exp;
}

}  // namespace

double I960CPU::get_1_rif(uint32_t op) const
{
    uint32_t s = op & 0x1F;
    return (op & 0x800) ? literal_real(s, m_fp) : single_bits(m_r[s]);
}

double I960CPU::get_2_rif(uint32_t op) const
{
    uint32_t s = (op >> 14) & 0x1F;
    return (op & 0x1000) ? literal_real(s, m_fp) : single_bits(m_r[s]);
}

double I960CPU::get_1_rifl(uint32_t op) const
{
    uint32_t s = op & 0x1F;
    return (op & 0x800) ? literal_real(s, m_fp) : long_bits(m_r[s & 30], m_r[(s & 30) + 1]);
}

double I960CPU::get_2_rifl(uint32_t op) const
{
    uint32_t s = (op >> 14) & 0x1F;
    return (op & 0x1000) ? literal_real(s, m_fp) : long_bits(m_r[s & 30], m_r[(s & 30) + 1]);
}

void I960CPU::set_rif(uint32_t op, double v)
{
    int d = dst_of(op);
    if (op & 0x2000) {
        if (d >= 4) literal_fatal("set_rif");
        m_fp[d] = v;
        return;
    }
    m_r[d] = std::bit_cast<uint32_t>(float(v));
}

void I960CPU::set_rifl(uint32_t op, double v)
{
    int d = dst_of(op);
    if (op & 0x2000) {
        if (d >= 4) literal_fatal("set_rifl");
        m_fp[d] = v;
        return;
    }
    uint64_t bits = std::bit_cast<uint64_t>(v);
    m_r[d & 30] = uint32_t(bits);
    m_r[(d & 30) + 1] = uint32_t(bits >> 32);
}

// AC bits 30-31: to nearest with halves away from zero, down, up, toward zero.
double I960CPU::round_to_int(double v) const
{
    switch (m_AC >> 30) {
    case 0: return std::round(v);
    case 1: return std::floor(v);
    case 2: return std::ceil(v);
    default: return std::trunc(v);
    }
}

void I960CPU::execute_fp(uint32_t op)
{
    uint32_t minor = (op >> 7) & 0xF;
    switch ((op >> 24) << 4 | minor) {
    case 0x674: m_icount -= 30; set_rif(op, double(int32_t(src1(op)))); return;
    case 0x675: m_icount -= 30; set_rifl(op, double(int32_t(src1(op)))); return;
    case 0x676: m_icount -= 30; set_rifl(op, std::ldexp(get_2_rifl(op), int32_t(src1(op)))); return;
    case 0x677: m_icount -= 30; set_rif(op, std::ldexp(get_2_rif(op), int32_t(src1(op)))); return;

    case 0x680: m_icount -= 267; set_rif(op, std::atan2(get_2_rif(op), get_1_rif(op))); return;
    case 0x681: m_icount -= 400; set_rif(op, get_2_rif(op) * std::log2(get_1_rif(op) + 1.0)); return;
    case 0x682: m_icount -= 438; set_rif(op, get_2_rif(op) * std::log2(get_1_rif(op))); return;
    case 0x683: m_icount -= 67; set_rif(op, std::fmod(get_2_rif(op), get_1_rif(op))); return;
    case 0x685: m_icount -= 10; set_cc(compare_cc(get_1_rif(op), get_2_rif(op))); return;
    case 0x688: m_icount -= 104; set_rif(op, std::sqrt(get_1_rif(op))); return;
    case 0x689: m_icount -= 334; set_rif(op, std::exp2(get_1_rif(op)) - 1.0); return;
    case 0x68A: m_icount -= 37; set_rif(op, std::logb(get_1_rif(op))); return;
    case 0x68B: m_icount -= 69; set_rif(op, round_to_int(get_1_rif(op))); return;
    case 0x68C: m_icount -= 406; set_rif(op, std::sin(get_1_rif(op))); return;
    case 0x68D: m_icount -= 406; set_rif(op, std::cos(get_1_rif(op))); return;
    case 0x68E: m_icount -= 293; set_rif(op, std::tan(get_1_rif(op))); return;

    case 0x690: m_icount -= 350; set_rifl(op, std::atan2(get_2_rifl(op), get_1_rifl(op))); return;
    case 0x692: m_icount -= 438; set_rifl(op, get_2_rifl(op) * std::log2(get_1_rifl(op))); return;
    case 0x695: m_icount -= 12; set_cc(compare_cc(get_1_rifl(op), get_2_rifl(op))); return;
    case 0x698: m_icount -= 104; set_rifl(op, std::sqrt(get_1_rifl(op))); return;
    case 0x699: m_icount -= 334; set_rifl(op, std::exp2(get_1_rifl(op)) - 1.0); return;
    case 0x69A: m_icount -= 37; set_rifl(op, std::logb(get_1_rifl(op))); return;
    case 0x69B: m_icount -= 70; set_rifl(op, round_to_int(get_1_rifl(op))); return;
    case 0x69C: m_icount -= 441; set_rifl(op, std::sin(get_1_rifl(op))); return;
    case 0x69D: m_icount -= 441; set_rifl(op, std::cos(get_1_rifl(op))); return;
    case 0x69E: m_icount -= 323; set_rifl(op, std::tan(get_1_rifl(op))); return;

    case 0x6C0: m_icount -= 33; set_ri(op, uint32_t(to_i32(round_to_int(get_1_rif(op))))); return;
    case 0x6C1: m_icount -= 35; set_ri64(op, uint64_t(to_i64(round_to_int(get_1_rif(op))))); return;
    case 0x6C2: m_icount -= 43; set_ri(op, uint32_t(to_i32(std::trunc(get_1_rif(op))))); return;
    case 0x6C3: m_icount -= 44; set_ri64(op, uint64_t(to_i64(std::trunc(get_1_rif(op))))); return;
    case 0x6C9: m_icount -= 5; set_rif(op, get_1_rif(op)); return;
    case 0x6D9: m_icount -= 6; set_rifl(op, get_1_rifl(op)); return;

    case 0x6E1: {
        // Three words as an extended real; fp registers and literals convert through
        // their double value.
        m_icount -= 8;
        uint32_t w[3];
        uint32_t s = op & 0x1F;
        if (op & 0x800) {
            to_extended(literal_real(s, m_fp), w);
        } else {
            for (uint32_t k = 0; k < 3; ++k) w[k] = m_r[((s & 30) + k) & 31];
        }
        w[2] &= 0xFFFF;
        int d = dst_of(op);
        if (op & 0x2000) {
            m_fp[d & 3] = from_extended(w[0], w[1], w[2]);
        } else {
            for (int k = 0; k < 3; ++k) m_r[((d & 30) + k) & 31] = w[k];
        }
        return;
    }
    case 0x6E2: {
        m_icount -= 8;
        double a = std::fabs(get_1_rifl(op));
        double b = get_2_rifl(op);
        set_rifl(op, b >= 0 ? a : -a);
        return;
    }

    case 0x78B: m_icount -= 35; set_rif(op, get_2_rif(op) / get_1_rif(op)); return;
    case 0x78C: m_icount -= 18; set_rif(op, get_1_rif(op) * get_2_rif(op)); return;
    case 0x78D: m_icount -= 10; set_rif(op, get_2_rif(op) - get_1_rif(op)); return;
    case 0x78F: m_icount -= 10; set_rif(op, get_1_rif(op) + get_2_rif(op)); return;
    case 0x79B: m_icount -= 77; set_rifl(op, get_2_rifl(op) / get_1_rifl(op)); return;
    case 0x79C: m_icount -= 36; set_rifl(op, get_1_rifl(op) * get_2_rifl(op)); return;
    case 0x79D: m_icount -= 13; set_rifl(op, get_2_rifl(op) - get_1_rifl(op)); return;
    case 0x79F: m_icount -= 13; set_rifl(op, get_1_rifl(op) + get_2_rifl(op)); return;
    default:
        unhandled_minor(op);
    }
}

}  // namespace vantile::model2
