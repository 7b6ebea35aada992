/*
 * Runs a maths coprocessor one whole command at a time. The S-CPU stores operands in the shared
 * RAM, puts a command number at 0x20 and then sets bit 7 of 0x21; write() runs the command inside
 * that very store, so the results are in RAM before the next access. Operands and results are
 * mostly little-endian words at fixed offsets, reached through accessors that wrap within 4 KiB.
 */
#include "systems/snes/coprocessors/ST010.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vantile::snes {

namespace {

int64_t s16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

struct Tables {
    std::array<int64_t, 256> sine{};
    std::array<int64_t, 1024> arctangent{};
    std::array<int64_t, 176> mode7Scale{};
};

const Tables& tables() {
    static const Tables t = [] {
        Tables r;
        const double turn = 6.283185307179586;
        for (int i = 0; i < 256; ++i) r.sine[i] = std::llround(std::sin(turn * 0.00390625 * i) * 32767);
        // The index is p * 32 + q with both in 0-31, and the result counts 256ths of a turn: equal
        // non-zero p and q give 32, an eighth of a turn.
        for (int i = 0; i < 1024; ++i) r.arctangent[i] = std::llround(std::atan2(i >> 5, i & 31) / turn * 256);
        for (int k = 0; k < 176; ++k) r.mode7Scale[k] = (78892 + 5 * k) / (88 + 10 * k);
        return r;
    }();
    return t;
}

}  // namespace

int64_t ST010::sine(int index) { return tables().sine[index & 0xFF]; }

std::optional<uint8_t> ST010::read(uint32_t address) const {
    if ((address & 0x780000) == 0x600000 && (address & 0xFFFF) < 0x4000) return uint8_t{0x80};
    if ((address & 0x780000) == 0x680000 && (address & 0xFFFF) < 0x8000) return ram[address & 0xFFF];
    return std::nullopt;
}

bool ST010::write(uint32_t address, uint8_t value) {
    if ((address & 0x780000) == 0x600000 && (address & 0xFFFF) < 0x4000) {
        started = true;
        return true;
    }
    if ((address & 0x780000) == 0x680000 && (address & 0xFFFF) < 0x8000) {
        const uint32_t at = address & 0xFFF;
        ram[at] = value;
        // The byte is stored before this test, and the command number must already be at 0x20.
        // Until a write to banks 0x60-0x67 has set started, the request just stays in RAM. The
        // cleared bytes afterwards show the S-CPU that the command is done.
        if (at == 0x21 && (value & 0x80) && started) {
            execute(ram[0x20]);
            ram[0x20] = ram[0x21] = 0;
        }
        return true;
    }
    return false;
}

int64_t ST010::word(int at) const { return s16(ram[at & 0xFFF] | (ram[(at + 1) & 0xFFF] << 8)); }

void ST010::setWord(int at, int64_t v) {
    ram[at & 0xFFF] = static_cast<uint8_t>(v);
    ram[(at + 1) & 0xFFF] = static_cast<uint8_t>(v >> 8);
}

int64_t ST010::longAt(int at) const {
    // The low word is masked because word() sign-extends; otherwise a low half of 0x8000 or more
    // would fill the high half with ones.
    return static_cast<int32_t>(static_cast<uint32_t>(word(at) & 0xFFFF) | (static_cast<uint32_t>(word(at + 2)) << 16));
}

void ST010::setLong(int at, int64_t v) {
    setWord(at, v);
    setWord(at + 2, v >> 16);
}

// Turns the vector into a quadrant where p and q can index the arctangent table, with the quadrant
// kept in base as a fraction of 65536. For (100, 0) the base is 0, p shrinks 100, 50, 25, the
// table gives 64, and 0x4000 ^ 0x8000 leaves an angle of -0x4000.
ST010::Heading ST010::heading(int64_t x, int64_t y) {
    x = s16(x);
    y = s16(y);
    int64_t base, p, q;
    if (x <= 0 && y < 0) {
        base = -0x8000;
        p = s16(-x);
        q = s16(-y);
    } else if (x >= 0 && y >= 0) {
        base = 0;
        p = x;
        q = y;
    } else if (x > 0 && y < 0) {
        base = 0x4000;
        p = s16(-y);
        q = x;
    } else {
        base = -0x4000;
        p = y;
        q = s16(-x);
    }
    while (p > 31 || q > 31) {
        if (p > 1) p >>= 1;
        if (q > 1) q >>= 1;
    }
    const int64_t angle = s16(((tables().arctangent[(p & 31) * 32 + (q & 31)] << 8) | (base & 0xFFFF)) ^ 0x8000);
    const int64_t base2 = (y < 0 && x == 0) ? 0x4000 : base;
    return {p, q, base2, angle};
}

// Numbers 9 to 15 repeat commands 1 to 7. x and y are taken before the switch, so a command may
// overwrite their RAM words and still use the original operands.
void ST010::execute(uint8_t command) {
    int n = command & 15;
    if (n >= 9) n -= 8;
    const int64_t x = word(0x00), y = word(0x02);
    switch (n) {
    case 0: setWord(0x10, 0); break;
    case 1: {
        setWord(0x06, y);
        const Heading h = heading(x, y);
        setWord(0x00, h.p);
        setWord(0x02, h.q);
        setWord(0x04, h.base);
        setWord(0x10, h.angle);
        break;
    }
    case 2: sortDrivers(); break;
    case 3: {
        const int64_t s = word(0x04);
        setLong(0x10, x * s * 2);
        setLong(0x14, y * s * 2);
        break;
    }
    case 4: {
        const int64_t ax = s16(std::abs(x)), ay = s16(std::abs(y));
        // Magnitudes compare unsigned, so -32768 counts as the larger.
        const bool xLarger = static_cast<uint16_t>(ax) >= static_cast<uint16_t>(ay);
        const int64_t big = xLarger ? ax : ay, small = xLarger ? ay : ax;
        // Length without a square root, about 0.96 of the larger side plus 0.40 of the smaller,
        // rounded: 300 and 400 give 504, where the true value is 500.
        setWord(0x10, (big * 31472 + small * 13036 + 16384) >> 15);
        break;
    }
    case 5: navigate(); break;
    case 6: setLong(0x10, x * y * 2); break;
    case 7: {
        const int a = ram[0x01];
        const int64_t s = sine(a), c = sine((a + 64) & 0xFF);
        for (int k = 0; k < 176; ++k) {
            const int64_t m = tables().mode7Scale[k];
            const int64_t P = s16((c * m) >> 15), Q = s16((s * m) >> 15);
            setWord(0x00F0 + 2 * k, P);
            setWord(0x0510 + 2 * k, P);
            setWord(0x0250 + 2 * k, Q);
            // ~Q is -Q - 1, so this table is one below the true negative, apart from zero, which
            // stays zero.
            setWord(0x03B0 + 2 * k, Q == 0 ? 0 : ~Q);
        }
        ram[0x00] = ram[0x01];
        ram[0x01] = 0;
        break;
    }
    case 8: {
        const int a = ram[0x05];
        const int64_t s = sine(a), c = sine((a + 64) & 0xFF);
        setWord(0x10, ((s * y) >> 15) + ((c * x) >> 15));
        setWord(0x12, ((c * y) >> 15) - ((s * x) >> 15));
        break;
    }
    default: break;
    }
}

void ST010::sortDrivers() {
    const int64_t n = word(0x24) & 0xFFFF;
    if (n < 2) return;
    // Thirty-two keys starting at 0x40 end where their companion words begin at 0x80, so a larger
    // count would sort companions as keys.
    const int m = static_cast<int>(std::min<int64_t>(n, 32));
    const int64_t passes = std::min<int64_t>(n - 1, 31);
    int span = m - 1;
    for (int64_t pass = 0; pass < passes && span > 0; ++pass, --span) {
        bool swapped = false;
        for (int i = 0; i < span; ++i) {
            const int64_t a = word(0x40 + 2 * i) & 0xFFFF, b = word(0x40 + 2 * (i + 1)) & 0xFFFF;
            if (a < b) {
                const int64_t ca = word(0x80 + 2 * i), cb = word(0x80 + 2 * (i + 1));
                setWord(0x40 + 2 * i, b);
                setWord(0x40 + 2 * (i + 1), a);
                setWord(0x80 + 2 * i, cb);
                setWord(0x80 + 2 * (i + 1), ca);
                swapped = true;
            }
        }
        if (!swapped) break;
    }
}

void ST010::navigate() {
    int64_t targetX = word(0xC0), targetY = word(0xC2);
    // 0xC6 and 0xCA are the upper halves of the 32-bit positions at 0xC4 and 0xC8, so targets
    // compare with whole units and the fraction is left out.
    const int64_t dx = s16(targetX - word(0xC6)), dy = s16(targetY - word(0xCA));
    const int64_t heading0 = word(0xCC);
    const int64_t angle = heading(dx, dy).angle;
    const int64_t diff = s16(angle - heading0);
    int64_t h = heading0;
    if ((diff & 0xFF00) != 0) h = s16(diff >= 0 ? h + 640 : h - 640);
    const int8_t mode = static_cast<int8_t>(ram[0xDB]);
    const bool reached = mode < 0 ? (dx >= -7 && dx <= 7 && dy > -128 && dy < 128)
                                  : (dx >= -127 && dx <= 127 && dy > -8 && dy < 8);
    int64_t flags = word(0xDC);
    uint8_t da = ram[0xDA], db = ram[0xDB];
    if (reached) {
        targetX = s16(ram[0xDE] | (ram[0xDF] << 8));
        targetY = s16(ram[0xE0] | ((ram[0xE1] & 15) << 8));
        da = db = (ram[0xE1] & 0x80) ? 0xFF : 0;
        flags |= 8;
    }
    const int64_t t = static_cast<uint16_t>(s16(std::abs(diff)) >> 4);
    const int64_t speed0 = word(0xD4) & 0xFFFF, accel = word(0xD6) & 0xFFFF, top = word(0xD8) & 0xFFFF;
    // With t below 256, a heading error under 4096, the speed climbs towards top; a larger error
    // brakes by t, so an error of 0x2000 takes off 512, down to zero at the lowest.
    const int64_t speed = t < 256 ? std::min(top, speed0 + accel) : std::max<int64_t>(speed0 - t, 0);
    const int64_t v = (speed >> 8) & 0xFF;
    const int64_t hu = h & 0xFFFF;
    const int64_t s = sine(static_cast<int>(hu >> 8)), c = sine(static_cast<int>(((hu + 0x4000) >> 8) & 0xFF));
    auto move = [&](int at, int64_t by) {
        const uint32_t r = static_cast<uint32_t>(longAt(at) - 2 * (by >> 5) * v) & 0x1FFFFFFF;
        setLong(at, r);
    };
    move(0xC4, s);
    move(0xC8, c);
    setWord(0xC0, targetX);
    setWord(0xC2, targetY);
    setWord(0xCC, h);
    setWord(0xCE, diff);
    setWord(0xD0, dx);
    setWord(0xD2, dy);
    setWord(0xD4, speed);
    ram[0xDA] = da;
    ram[0xDB] = db;
    setWord(0xDC, flags);
}

}  // namespace vantile::snes
