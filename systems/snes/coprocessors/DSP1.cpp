/*
 * Takes command and parameter bytes one at a time, computes when the last parameter byte arrives,
 * and returns the answer as 16-bit words, low byte first. writeData collects bytes, execute picks
 * the formula, and answer fills the output that readData drains. Fractions use 32768 as one and
 * are often split into a coefficient and a power-of-two exponent so small values keep their
 * precision. Command 0x02 stores a view through parameter, which raster, target and project read,
 * so it has to come first; the matrix commands 0x01, 0x11 and 0x21 likewise precede the products
 * that use them.
 */
#include "systems/snes/coprocessors/DSP1.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace vantile::snes {

namespace {

// Wraps to the low 16 bits read as signed, so 40000 becomes -25536. The 64-bit intermediates go
// through it where a result has to behave as a 16-bit value.
int64_t s16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }
int64_t s32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v & 0xFFFFFFFF)); }
// Multiplies two fractions with 15 fractional bits. The shift rounds toward minus infinity:
// m15(-1, 1) is -1, not 0, so moving a negation in or out of a product changes results.
int64_t m15(int64_t a, int64_t b) { return (a * b) >> 15; }

// sine covers a full turn in 256 steps, reciprocal covers mantissas from 16384 up in steps of 128,
// and root holds the square roots of 16/64 to 64/64.
struct Tables {
    std::array<int64_t, 256> sine{};
    std::array<int64_t, 128> reciprocal{};
    std::array<int64_t, 49> root{};
};

const Tables& tables() {
    static const Tables t = [] {
        Tables r;
        const double pi = 3.14159265358979323846;
        for (int i = 0; i < 256; ++i) {
            const double s = std::sin(i * pi * 0.0078125);
            // The peak at entry 64 would be 32768, which does not fit in 16 signed bits, hence the
            // clamp to 32767.
            const int64_t m = std::min<int64_t>(static_cast<int64_t>(std::floor(std::fabs(s) * 32768)), 32767);
            r.sine[i] = s < 0 ? -m : m;
        }
        for (int i = 0; i < 128; ++i)
            r.reciprocal[i] = std::min<int64_t>(std::llround(536870912.0 / (16384 + 128 * i)), 32767);
        // The 49th entry is there because distance reads root[i - 15] with i up to 63. The 0.0001
        // protects a whole result from being floored one too low by rounding error.
        for (int j = 0; j < 49; ++j)
            r.root[j] = static_cast<int64_t>(std::floor(std::sqrt((16 + j) * 0.015625) * 32767 + 0.0001));
        return r;
    }();
    return t;
}

// Indexed by the normalizing shift of the height, 0 to 15. The smaller the height, the closer to a
// quarter turn (16384) the angle may come before parameter clamps it.
constexpr int64_t angleLimits[16] = {14516, 14519, 14522, 14526, 14528, 14532, 14535, 14538,
                                     14542, 14544, 14548, 14551, 14554, 14557, 14560, 14564};

// Leading bits equal to the sign bit, the sign bit included (1-16).
int64_t leadingSign(int64_t x) {
    const uint16_t v = static_cast<uint16_t>(x);
    const int sign = v >> 15;
    int64_t n = 0;
    for (int bit = 15; bit >= 0 && ((v >> bit) & 1) == sign; --bit) ++n;
    return n;
}

// Moves x up until bit 14 differs from the sign bit, so that x is coefficient / 2^shift. For 3 the
// shift is 13 and the coefficient 24576; 0 gives coefficient 0 and shift 15, the largest possible.
void norm(int64_t x, int64_t& coefficient, int64_t& shift) {
    shift = leadingSign(x) - 1;
    coefficient = s16(s16(x) << shift);
}

// Applies a separate exponent, giving c * 2^d. From d = 1 up the result saturates to 32767 or
// -32767 whatever the size of c, which is why callers pass a normalized c.
int64_t lim(int64_t c, int64_t d) {
    if (d >= 1) return c > 0 ? 32767 : (c < 0 ? -32767 : 0);
    if (d == 0) return c;
    if (d >= -15) return c >> -d;
    return 0;
}

}  // namespace

int64_t DSP1::versionFor(const std::string& title) {
    if (const char* env = std::getenv("SNES_DSP1_VERSION"); env && *env) {
        char* end = nullptr;
        const long long v = std::strtoll(env, &end, 16);
        // The whole string must parse as hexadecimal: "100" selects 0x100, while trailing
        // characters make the title decide instead.
        if (end && *end == '\0') return v;
    }
    std::string upper = title;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* name : {"PILOTWINGS", "LOCK ON", "SUPER AIR DIVER", "SUPER BASES LOADED 2", "SUPER 3D BASEBALL",
                             "SUZUKA 8HOURS", "FINAL STRETCH", "AIM FOR THE ACE"}) {
        const std::string n = name;
        // A title matches when it equals a name or continues after it with a space, so a longer
        // word that starts the same way does not count.
        if (upper == n || upper.rfind(n + " ", 0) == 0) return 0x100;
    }
    return 0x101;
}

int64_t DSP1::sine(int64_t a) {
    a = s16(a);
    // Negating -32768 and wrapping it gives -32768 again, so without this line the next one would
    // recurse forever.
    if (a == -32768) return 0;
    if (a < 0) return -sine(-a);
    const auto& t = tables().sine;
    const int64_t i = a >> 8;
    // The low byte of the angle becomes radians (25736 is pi * 8192) for a first-order step, sin(x
    // + d) = sin x + d * cos x. Angle 128 gives i = 0, d = 402 and a result of 401.
    const int64_t d = ((a & 0xFF) * 4 * 25736) >> 15;
    return std::min<int64_t>(t[i] + ((t[i + 64] * d) >> 15), 32767);
}

int64_t DSP1::cosine(int64_t a) {
    a = s16(a);
    if (a == -32768) return -32768;
    a = std::abs(a);
    const auto& t = tables().sine;
    const int64_t i = a >> 8;
    const int64_t d = ((a & 0xFF) * 102944) >> 15;
    const int64_t r = t[i + 64] - ((t[i] * d) >> 15);
    // Close to half a turn the first-order step overshoots: angle 32767 gives -32758 - 19 =
    // -32777, which is returned as -32767.
    return r < -32768 ? -32767 : r;
}

// Finds the reciprocal of c * 2^e as a coefficient and exponent. With c = 24576 (0.75) and e = 0
// it returns 21846 and 1, that is 0.6667 * 2. Zero yields 32767 with exponent 47, large enough to
// make the later lim calls saturate in parameter.
void DSP1::inverse(int64_t c, int64_t e, int64_t& coefficient, int64_t& exponent) {
    c = s16(c);
    if (c == 0) {
        coefficient = 32767;
        exponent = 47;
        return;
    }
    int64_t m = std::abs(c);
    if (c == -32768) {
        m = 32767;
    } else {
        while (m < 16384) {
            m *= 2;
            --e;
        }
        // An exact power of two skips the table, since its half-range reciprocal would be 32768.
        // The negative case returns -16384 with one more in the exponent, so -16384 (-0.5) gives
        // -0.5 * 4 = -2.
        if (m == 16384) {
            coefficient = c > 0 ? 32767 : -16384;
            exponent = c > 0 ? 1 - e : 2 - e;
            return;
        }
    }
    int64_t r = tables().reciprocal[(m >> 7) & 127];
    // Two Newton steps refine the table value toward r * m = 2^29. For m = 24576 the table gives
    // 21845 and the steps settle on 21846.
    for (int k = 0; k < 2; ++k) r = s16(2 * (r + ((-(r * ((r * m) >> 15))) >> 15)));
    coefficient = c < 0 ? s16(-r) : r;
    exponent = 1 - e;
}

// Reduces a 32-bit value to a 16-bit coefficient with p close to coefficient * 2^(15 - exponent).
// For 100000, hi is 3 and lo is 1696, which gives 24576 + 424 = 25000 and exponent 13, and 25000 *
// 4 is 100000 again.
void DSP1::normalizeDouble(int64_t p, int64_t& coefficient, int64_t& exponent) {
    p = s32(p);
    const int64_t lo = p & 0x7FFF;
    const int64_t hi = s16(p >> 15);
    if (hi == 0 || hi == -1) {
        // The upper half holds nothing but sign here, so the leading bits are searched in lo,
        // inverted for negative values so that the same search for a set bit works for both signs.
        const int64_t m = hi == 0 ? lo : (lo ^ 0x7FFF);
        if (m == 0) {
            coefficient = s16(lo << 15);
            exponent = 30;
        } else if (m & 0x4000) {
            coefficient = hi == -1 ? s16(lo | 0x8000) : lo;
            exponent = 15;
        } else {
            int64_t z = 0;
            while (z < 16 && !((m << z) & 0x8000)) ++z;
            coefficient = s16(lo << (z - 1));
            exponent = z + 14;
        }
        return;
    }
    const int64_t n = leadingSign(hi);
    if (n == 1) {
        coefficient = hi;
        exponent = 0;
    } else if (n == 5) {
        // With exactly five sign bits the coefficient comes from hi alone and its low four bits
        // stay zero.
        coefficient = s16(hi << 4);
        exponent = 4;
    } else {
        coefficient = s16((hi << (n - 1)) + (lo >> (16 - n)));
        exponent = n - 1;
    }
}

// Folds alias bytes onto the code that execute handles, so 0x35 runs as 0x01. Codes without an
// alias entry pass through unchanged.
int64_t DSP1::servedCommand(uint8_t b) {
    switch (b) {
    case 0x05: case 0x31: case 0x35: return 0x01;
    case 0x12: case 0x22: case 0x32: return 0x02;
    case 0x33: return 0x03;
    case 0x24: return 0x04;
    case 0x16: case 0x26: case 0x36: return 0x06;
    case 0x07: return 0x0F;
    case 0x09: case 0x39: case 0x3D: return 0x0D;
    case 0x2A: case 0x3A: return 0x1A;
    case 0x3B: return 0x0B;
    case 0x2C: return 0x0C;
    case 0x1E: case 0x2E: case 0x3E: return 0x0E;
    case 0x30: return 0x10;
    case 0x15: return 0x11;
    case 0x34: return 0x14;
    case 0x17: case 0x37: case 0x3F: return 0x1F;
    case 0x19: return 0x1D;
    case 0x3C: return 0x1C;
    case 0x25: return 0x21;
    case 0x27: return 0x2F;
    case 0x29: return 0x2D;
    default: return b;
    }
}

// Counts 16-bit words for codes already folded by servedCommand. Each such code below 0x40 has a
// nonzero count, so a command starts computing only after parameters arrive. The largest is 7
// words, or 14 bytes, a limit loadState relies on.
int64_t DSP1::inputWords(int64_t c) {
    switch (c) {
    case 0x00: case 0x20: case 0x10: case 0x04: case 0x0E: return 2;
    case 0x08: case 0x28: case 0x0C: case 0x06: return 3;
    case 0x0D: case 0x1D: case 0x2D: case 0x03: case 0x13: case 0x23: case 0x0B: case 0x1B: case 0x2B: return 3;
    case 0x18: case 0x38: case 0x01: case 0x11: case 0x21: return 4;
    case 0x1C: case 0x14: return 6;
    case 0x02: return 7;
    case 0x0A: case 0x1A: case 0x0F: case 0x1F: case 0x2F: return 1;
    default: return 0;
    }
}

bool DSP1::isServed(int64_t c) { return c >= 0 && c < 0x40 && servedCommand(static_cast<uint8_t>(c)) == c; }

// Resets the byte protocol only; the stored view and the matrices keep their values.
void DSP1::power() {
    command = -1;
    parameters.clear();
    output.clear();
    parametersWanted = outputIndex = rasterLine = 0;
}

void DSP1::answer(const std::vector<int64_t>& words) {
    output.clear();
    for (int64_t w : words) {
        output.push_back(static_cast<uint8_t>(w));
        output.push_back(static_cast<uint8_t>(w >> 8));
    }
    outputIndex = 0;
}

int64_t DSP1::word(size_t i) const {
    if (2 * i + 1 >= parameters.size()) return 0;
    return s16(parameters[2 * i] | (parameters[2 * i + 1] << 8));
}

uint8_t DSP1::readData() {
    if (outputIndex >= static_cast<int64_t>(output.size())) return 0x80;
    const uint8_t v = output[static_cast<size_t>(outputIndex++)];
    // Raster commands stream without end: taking the last byte of a line at once computes the next
    // one, so outputIndex is back at 0 before the following read.
    if (outputIndex == static_cast<int64_t>(output.size()) && (command == 0x0A || command == 0x1A)) {
        answer(raster(rasterLine));
        rasterLine = s16(rasterLine + 1);
    }
    return v;
}

void DSP1::writeData(uint8_t b) {
    // While raster output is pending, a write discards one output byte instead of starting a
    // command. Skipping does not refill the line, so after the remaining bytes, at most 8, the
    // next write is taken as a command.
    if ((command == 0x0A || command == 0x1A) && outputIndex < static_cast<int64_t>(output.size())) {
        ++outputIndex;
        return;
    }
    if (parametersWanted > 0) {
        parameters.push_back(b);
        if (static_cast<int64_t>(parameters.size()) >= parametersWanted) {
            // Cleared before execute so that the byte after the last parameter is read as a new
            // command.
            parametersWanted = 0;
            execute();
        }
        return;
    }
    if (b >= 0x40) return;
    command = servedCommand(b);
    parameters.clear();
    output.clear();
    outputIndex = 0;
    parametersWanted = 2 * inputWords(command);
}

// Takes a square root by table. For 3, 4, 0 the sum 25 normalizes to 25600 with exponent 25; the
// odd exponent halves it to 12800, i is 25, root gives 20479, and the shift by 12 leaves 4.
int64_t DSP1::distance(int64_t x, int64_t y, int64_t z) const {
    const int64_t q = x * x + y * y + z * z;
    if ((q & 0xFFFFFFFF) == 0) return 0;
    int64_t c, e;
    normalizeDouble(q, c, e);
    if (e & 1) c >>= 1;
    const int64_t i = std::clamp<int64_t>((c * 64) >> 15, 16, 63);
    const auto& root = tables().root;
    int64_t r = root[i - 16];
    // Version 0x100 replaces odd entries with a value extrapolated from the entry itself and the
    // one above it.
    if (version == 0x100 && (i & 1)) r = 2 * root[i - 16] - root[i - 15];
    return r >> (e >> 1);
}

// Sets up the view used by raster, target and project. It builds the direction n from the two
// angles, steps lfe along it to the centre and les back from there to g, then derives the secants
// and vOffset that the other methods scale by.
std::vector<int64_t> DSP1::parameter(int64_t fx, int64_t fy, int64_t fz, int64_t lfe, int64_t lesIn, int64_t aas,
                                     int64_t azs) {
    sinAas = sine(aas);
    cosAas = cosine(aas);
    sinAzs = sine(azs);
    cosAzs = cosine(azs);
    nx = s16(-m15(sinAzs, sinAas));
    ny = s16(m15(sinAzs, cosAas));
    nz = s16(m15(cosAzs, 32767));
    centreX = s16(fx + m15(nx, lfe));
    centreY = s16(fy + m15(ny, lfe));
    const int64_t cz = fz + m15(nz, lfe);
    gx = s16(centreX - m15(nx, lesIn));
    gy = s16(centreY - m15(ny, lesIn));
    gz = s16(cz - m15(nz, lesIn));
    les = lesIn;
    int64_t c, k;
    norm(lesIn, c, k);
    lesCoefficient = c;
    lesExponent = -k;
    norm(s16(cz), c, k);
    heightCoefficient = c;
    heightExponent = -k;
    // One shift serves twice: negated as the exponent of the height and here as the table index,
    // which norm keeps within 0 to 15.
    const int64_t limit = angleLimits[k];
    const int64_t a2 = azs >= 0 ? std::min(azs, limit) : std::max(azs, 1 - limit);
    const int64_t bound = azs >= 0 ? limit : -limit;
    const int64_t s = sine(a2);
    int64_t cs = cosine(a2);
    inverse(cs, 0, secant1, secant1Exponent);
    int64_t C, k2;
    norm(s16(m15(secant1, heightCoefficient)), C, k2);
    // w is sine times secant times height, so the tangent of the clamped angle times the height.
    // The centre moves by it in the direction given by aas.
    const int64_t w = s16(m15(s, lim(C, heightExponent + secant1Exponent - k2)));
    centreX = s16(centreX + m15(w, sinAas));
    centreY = s16(centreY - m15(cosAas, w));
    int64_t vof = 0;
    // Applies once azs reaches or passes the limit. g holds about four times the excess angle,
    // negated, and the constants are series terms (25736 is pi/4 * 32768): vof follows lesIn times
    // the tangent of the excess, and cs is multiplied by its secant.
    if (!(azs == a2 && azs != bound)) {
        const int64_t D = (azs == -32768 ? 32769 : azs) - bound;
        const int64_t g = s16((((D & 0x8000) == 0 ? 1 : 0) - D) * 4 - 1);
        const int64_t w2 = m15(g, g);
        const int64_t inner = s16(25736 + m15((g * 10584) >> 16, g));
        vof = s16(-m15(lesIn, m15(g, inner)));
        cs = s16(cs + m15(m15(w2, 10106 + m15(w2, 2598)), cs));
    }
    vOffset = s16(m15(lesIn, cs));
    int64_t iS, eS, C1, s1, C2, s2;
    inverse(s, 0, iS, eS);
    norm(vOffset, C1, s1);
    norm(s16(m15(C1, iS)), C2, s2);
    // -C2 would be 32768 for this value and not fit in 16 bits, so 16384 is used with the exponent
    // raised by one, which is the same number.
    const int64_t f = C2 == -32768 ? 1 : 0;
    const int64_t vva = lim(f ? 0x4000 : -C2, eS - s1 - s2 + f);
    // Inverts the cosine after the correction above. raster scales by this value, while target
    // uses secant1, which comes from the clamped angle alone.
    inverse(cs, 0, secant2, secant2Exponent);
    return {vof, vva, centreX, centreY};
}

// Divides the height by vOffset + sinAzs * y to get the scale of line y, then turns it by aas into
// the four matrix words. A is the plain scale and B the one stretched by secant2.
std::vector<int64_t> DSP1::raster(int64_t y) const {
    int64_t c, e, C1, s1, C2, s2;
    inverse(s16(vOffset + m15(sinAzs, y)), 7, c, e);
    const int64_t eH = e + heightExponent;
    const int64_t x = s16(m15(c, heightCoefficient));
    norm(x, C1, s1);
    const int64_t A = lim(C1, eH - s1);
    norm(s16(m15(secant2, x)), C2, s2);
    const int64_t B = lim(C2, eH + secant2Exponent - s2);
    // The second word is negated before the shift, which rounds differently from negating m15: a
    // product of 1 gives -1 here instead of 0.
    return {m15(A, cosAas), (-(sinAas * B)) >> 15, m15(A, sinAas), m15(cosAas, B)};
}

// Runs the same division as raster for line v, but with secant1, and applies the resulting scales
// to h and v to find the point relative to the stored centre.
std::vector<int64_t> DSP1::target(int64_t h, int64_t v) const {
    int64_t c, e, C1, s1, C2, s2;
    inverse(s16(vOffset + m15(sinAzs, v)), 8, c, e);
    const int64_t eH = e + heightExponent;
    const int64_t x = s16(m15(c, heightCoefficient));
    norm(x, C1, s1);
    const int64_t A = lim(C1, eH - s1);
    norm(s16(m15(secant1, x)), C2, s2);
    const int64_t B = lim(C2, eH + secant1Exponent - s2);
    const int64_t X1 = m15(s16(h << 8), A);
    const int64_t Y1 = m15(s16(v << 8), B);
    return {centreX + m15(X1, cosAas) + ((-(sinAas * Y1)) >> 15), centreY - m15(sinAas, X1) + m15(Y1, cosAas)};
}

// Measures the point from g, finds its depth along n, and scales the sideways and vertical parts
// by les / depth. Returns both positions and the scale M, where a ratio of one is about 256.
std::vector<int64_t> DSP1::project(int64_t x, int64_t y, int64_t z) const {
    int64_t c[3], e[3];
    const int64_t d[3] = {x - gx, y - gy, z - gz};
    for (int i = 0; i < 3; ++i) {
        normalizeDouble(d[i], c[i], e[i]);
        c[i] >>= 1;
        e[i] -= 1;
    }
    // The smallest exponent belongs to the largest component, and the others shift down to match
    // it. Offsets 256, 0 and 64 get exponents 20, 29 and 22, so a becomes 8191, 0 and 2048.
    const int64_t E = std::min({e[0], e[1], e[2]});
    int64_t a[3];
    for (int i = 0; i < 3; ++i) {
        const int64_t k = e[i] - E;
        if (k == 0) a[i] = m15(c[i], 32767);
        else if (k == 11 || k == 15) a[i] = c[i] >> 15;
        else if (k <= 14) a[i] = c[i] >> k;
        else a[i] = 0;
    }
    const int64_t ax = a[0], ay = a[1], az = a[2];
    const int64_t aux = s16(-(m15(ax, nx) + m15(ay, ny) + m15(az, nz)));
    const int64_t t = 16 - E >= 0 ? s32(aux << (16 - E)) : aux >> (E - 16);
    const int64_t w = t == -1 ? 0 : t >> 1;
    int64_t C, eC, iC, iE;
    // The depth is les minus the offset's component along n; w already carries the minus sign from
    // aux.
    normalizeDouble((les & 0xFFFF) + w, C, eC);
    inverse(C, 0, iC, iE);
    const int64_t R = s16(m15(lesCoefficient, iC));
    const int64_t h0 = s16(m15(m15(sinAas, 32767), ay) + m15(m15(cosAas, 32767), ax));
    int64_t Ch, sh, Cv, sv, Cm, sm;
    norm(s16(m15(h0, R)), Ch, sh);
    // The 16 - E is 15 - E plus the 1 that inverse returns as exponent for an ordinary normalized
    // C. M below adds iE itself.
    const int64_t H = lim(Ch, (eC - 15) + (16 - E) + lesExponent - sh);
    const int64_t q0 = s16(m15((-(sinAas * cosAzs)) >> 15, ax) + m15(m15(cosAzs, cosAas), ay) +
                           m15((-(sinAzs * 32767)) >> 15, az));
    norm(s16(m15(q0, R)), Cv, sv);
    const int64_t V = lim(Cv, (eC - 15) + (16 - E) + lesExponent - sv);
    norm(R, Cm, sm);
    const int64_t M = lim(Cm, (eC - 15) + iE + lesExponent - sm - 7);
    return {H, V, M};
}

void DSP1::execute() {
    auto w = [&](size_t i) { return word(i); };
    // Bits 4 and 5 choose the matrix, so 0x01, 0x11 and 0x21 write slots 0, 1 and 2. Codes that
    // would give slot 3 do not index matrices.
    const int64_t slot = (command >> 4) & 3;
    switch (command) {
    case 0x00: answer({m15(w(0), w(1))}); break;
    case 0x20: answer({m15(w(0), w(1)) + 1}); break;
    case 0x10: {
        int64_t c, e;
        inverse(w(0), w(1), c, e);
        answer({c, e});
        break;
    }
    case 0x04: answer({m15(sine(w(0)), w(1)), m15(cosine(w(0)), w(1))}); break;
    case 0x08: {
        const int64_t q = 2 * (w(0) * w(0) + w(1) * w(1) + w(2) * w(2));
        answer({q & 0xFFFF, (q >> 16) & 0xFFFF});
        break;
    }
    case 0x18: answer({(w(0) * w(0) + w(1) * w(1) + w(2) * w(2) - w(3) * w(3)) >> 15}); break;
    case 0x38: answer({((w(0) * w(0) + w(1) * w(1) + w(2) * w(2) - w(3) * w(3)) >> 15) + 1}); break;
    case 0x28: answer({distance(w(0), w(1), w(2))}); break;
    case 0x0C: {
        // Rotates the pair w(1), w(2) by the angle w(0). A quarter turn, 0x4000, takes (1000, 0)
        // to (0, -999), one short because the sine peaks at 32767.
        const int64_t s = sine(w(0)), c = cosine(w(0));
        answer({m15(s, w(2)) + m15(c, w(1)), m15(c, w(2)) - m15(s, w(1))});
        break;
    }
    case 0x1C: {
        const int64_t X = w(3), Y = w(4), Z = w(5);
        const int64_t s0 = sine(w(0)), c0 = cosine(w(0));
        const int64_t t = m15(c0, Y) - m15(s0, X);
        const int64_t u = m15(s0, Y) + m15(c0, X);
        const int64_t s1 = sine(w(1)), c1 = cosine(w(1));
        const int64_t v = m15(u, s1) + m15(c1, Z);
        const int64_t s2 = sine(w(2)), c2 = cosine(w(2));
        answer({m15(u, c1) - m15(s1, Z), m15(v, s2) + m15(t, c2), m15(v, c2) - m15(t, s2)});
        break;
    }
    case 0x02: answer(parameter(w(0), w(1), w(2), w(3), w(4), w(5), w(6))); break;
    case 0x0A:
    case 0x1A:
        rasterLine = w(0);
        answer(raster(rasterLine));
        rasterLine = s16(rasterLine + 1);
        break;
    case 0x06: answer(project(w(0), w(1), w(2))); break;
    case 0x0E: answer(target(w(0), w(1))); break;
    case 0x01:
    case 0x11:
    case 0x21: {
        const int64_t sZ = sine(w(1)), cZ = cosine(w(1)), sY = sine(w(2)), cY = cosine(w(2));
        const int64_t sX = sine(w(3)), cX = cosine(w(3));
        // The scale is halved first, so the stored matrix carries half the requested size. The
        // command answers nothing, and reads after it return 0x80.
        const int64_t h = w(0) >> 1;
        const int64_t t1 = m15(cZ, h), t2 = m15(sZ, h), t3 = m15(sX, t1), t4 = m15(cX, t2), t5 = m15(cX, t1),
                      t6 = m15(sX, t2);
        auto& m = matrices[slot];
        m = {m15(t1, cY),          -m15(t2, cY),         m15(h, sY),
             t4 + m15(t3, sY),     t5 - m15(t6, sY),     -m15(cY, m15(sX, h)),
             t6 - m15(t5, sY),     t3 + m15(t4, sY),     m15(cY, m15(cX, h))};
        for (auto& v : m) v = s16(v);
        output.clear();
        outputIndex = 0;
        break;
    }
    case 0x0D:
    case 0x1D:
    case 0x2D: {
        const auto& m = matrices[slot];
        std::vector<int64_t> r;
        for (int row = 0; row < 3; ++row)
            r.push_back(m15(m[3 * row], w(0)) + m15(m[3 * row + 1], w(1)) + m15(m[3 * row + 2], w(2)));
        answer(r);
        break;
    }
    case 0x03:
    case 0x13:
    case 0x23: {
        const auto& m = matrices[slot];
        std::vector<int64_t> r;
        // Walks columns where the 0x0D group walks rows, so this multiplies by the transposed
        // matrix.
        for (int col = 0; col < 3; ++col)
            r.push_back(m15(m[col], w(0)) + m15(m[3 + col], w(1)) + m15(m[6 + col], w(2)));
        answer(r);
        break;
    }
    case 0x0B:
    case 0x1B:
    case 0x2B: {
        const auto& m = matrices[slot];
        // Sums the full products and shifts once, so it can differ in the last bits from the first
        // word of the 0x0D group, which shifts each term.
        answer({(m[0] * w(0) + m[1] * w(1) + m[2] * w(2)) >> 15});
        break;
    }
    case 0x14: {
        const int64_t Zr = w(0), Xr = w(1), Yr = w(2), U = w(3), F = w(4), L = w(5);
        int64_t cI, eI;
        // The change of the first angle is divided by the cosine of Xr. At a quarter turn that
        // cosine is 0 and inverse returns exponent 47, so a nonzero change saturates in lim.
        inverse(cosine(Xr), 0, cI, eI);
        const int64_t s = sine(Yr), c = cosine(Yr);
        int64_t n1, e1, C1, s1;
        normalizeDouble(c * U - s * F, n1, e1);
        norm(s16(m15(n1, cI)), C1, s1);
        const int64_t zr = Zr + lim(C1, eI - e1 - s1);
        int64_t n2, e2, S, sS, C2, s2;
        normalizeDouble(c * U + s * F, n2, e2);
        norm(sine(Xr), S, sS);
        const int64_t q = -m15(m15(cI, S), n2);
        norm(s16(q), C2, s2);
        const int64_t yr = Yr + L + lim(C2, eI - (sS + e2 + s2));
        const int64_t xr = Xr + m15(s, U) + m15(c, F);
        answer({zr, xr, yr});
        break;
    }
    case 0x0F: answer({0}); break;
    // 1024 words make 2048 bytes, the largest answer and the bound that loadState accepts for
    // output.
    case 0x1F: answer(std::vector<int64_t>(1024, 0)); break;
    case 0x2F: answer({version}); break;
    default: break;
    }
}

// Values carry no tags, so loadState has to read them in exactly this order.
void DSP1::saveState(StateWriter& w) const {
    for (int64_t v : {command, parametersWanted, outputIndex, rasterLine}) w.integer(v);
    w.integer(static_cast<int64_t>(parameters.size()));
    for (uint8_t b : parameters) w.integer(b);
    w.integer(static_cast<int64_t>(output.size()));
    for (uint8_t b : output) w.integer(b);
    for (int64_t v : {sinAas, cosAas, sinAzs, cosAzs, nx, ny, nz, centreX, centreY, gx, gy, gz, les, lesCoefficient,
                      lesExponent, heightCoefficient, heightExponent, secant1, secant1Exponent, secant2,
                      secant2Exponent, vOffset})
        w.integer(v);
    for (const auto& m : matrices)
        for (int64_t v : m) w.integer(v);
}

void DSP1::loadState(StateReader& r) {
    for (int64_t* v : {&command, &parametersWanted, &outputIndex, &rasterLine}) *v = r.integer();
    const int64_t np = r.integer();
    if (np < 0 || np > 14) {
        r.fail();
        return;
    }
    parameters.assign(static_cast<size_t>(np), 0);
    for (auto& b : parameters) b = static_cast<uint8_t>(r.integer());
    const int64_t no = r.integer();
    if (no < 0 || no > 2048) {
        r.fail();
        return;
    }
    output.assign(static_cast<size_t>(no), 0);
    for (auto& b : output) b = static_cast<uint8_t>(r.integer());
    for (int64_t* v : {&sinAas, &cosAas, &sinAzs, &cosAzs, &nx, &ny, &nz, &centreX, &centreY, &gx, &gy, &gz, &les,
                       &lesCoefficient, &lesExponent, &heightCoefficient, &heightExponent, &secant1,
                       &secant1Exponent, &secant2, &secant2Exponent, &vOffset})
        *v = r.integer();
    for (auto& m : matrices)
        for (int64_t& v : m) v = s16(r.integer());
    // Exponents feed shift counts and the angle-limit table: keep them in their ranges.
    const bool exponentsOK = lesExponent >= -15 && lesExponent <= 0 && heightExponent >= -15 && heightExponent <= 0 &&
                             std::abs(secant1Exponent) <= 64 && std::abs(secant2Exponent) <= 64;
    // The arithmetic expects these values to fit in 16 signed bits, so restored ones are wrapped
    // into that range.
    for (int64_t* v : {&sinAas, &cosAas, &sinAzs, &cosAzs, &nx, &ny, &nz, &centreX, &centreY, &gx, &gy, &gz, &les,
                       &lesCoefficient, &heightCoefficient, &secant1, &secant2, &vOffset, &rasterLine})
        *v = s16(*v);
    // A running command is stored in its folded form, so an alias code such as 0x05 is rejected
    // here. The index may equal the size, which means that the output is fully read.
    if (outputIndex < 0 || outputIndex > no || parametersWanted < 0 || parametersWanted >= 15 ||
        (command != -1 && !isServed(command)) || !exponentsOK)
        r.fail();
}

}  // namespace vantile::snes
