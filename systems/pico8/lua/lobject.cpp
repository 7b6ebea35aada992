// Number arithmetic, numeral reading and printing, formatted messages, chunk names.
#include "systems/pico8/lua/lstate.hpp"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace vantile::p8::lua {

// Does number arithmetic by operator index, reads numerals, prints numbers and builds messages on
// the Lua stack. Reading goes through luaO_str2d, which picks a parser by the letters in the text
// and accepts the result only if the whole text was consumed. Messages are pushed piece by piece
// and joined by luaV_concat, so the returned text belongs to a string on the stack. The nil object
// below is a single shared constant.
const TValue luaO_nilobject_ = {{nullptr}, LUA_TNIL};

// Indexed by type tag plus one, which leaves slot 0 for the absent value: tag 9 (LUA_TPROTO) finds
// "proto" in slot 10.
const char* const luaT_typenames_[] = {"no value", "nil", "boolean", "userdata", "number", "string", "table",
                                       "function", "userdata", "thread", "proto", "upval"};

lua_Number luaV_peek(lua_State* L, lua_Number address, int width);

// The op numbers follow the TMS events from TM_ADD (0) to TM_PEEK4 (19), so a new operator has to
// take the same place in both. Unary operators ignore b, and peeks need a state: with a null L
// they give a default number.
lua_Number luaO_arith(lua_State* L, int op, lua_Number a, lua_Number b) {
    switch (op) {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return a * b;
    case 3: return a / b;
    case 4: return a % b;
    case 5: return lua_Number::pow(a, b);
    case 6: return lua_Number::idiv(a, b);
    case 7: return a & b;
    case 8: return a | b;
    case 9: return a ^ b;
    case 10: return lua_Number::shl(a, b);
    case 11: return lua_Number::shr(a, b);
    case 12: return lua_Number::lshr(a, b);
    case 13: return lua_Number::rotl(a, b);
    case 14: return lua_Number::rotr(a, b);
    case 15: return -a;
    case 16: return ~a;
    case 17: return L ? luaV_peek(L, a, 1) : lua_Number();
    case 18: return L ? luaV_peek(L, a, 2) : lua_Number();
    case 19: return L ? luaV_peek(L, a, 4) : lua_Number();
    default: return lua_Number();
    }
}

// Expects a character that lisxdigit accepts. Setting bit 0x20 folds upper case to lower, so 'F'
// is read as 'f' and gives 15.
int luaO_hexavalue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

static bool lisspace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
static bool lisxdigit(int c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// *endptr stays at the start of the text unless at least one digit was read, which is how
// luaO_str2d tells a failure from a real zero.
lua_Number lua_strany2number(const char* s, const char** endptr, int base) {
    const char* start = s;
    *endptr = s;
    while (lisspace(static_cast<unsigned char>(*s))) s++;
    bool neg = false;
    if (*s == '-') { neg = true; s++; }
    else if (*s == '+') s++;
    if (*s != '0') return lua_Number();
    char p = static_cast<char>(s[1] | 0x20);
    if (!((base == 16 && p == 'x') || (base == 2 && p == 'b'))) return lua_Number();
    s += 2;
    lua_Number acc, fb = lua_Number(base);
    int digits = 0;
    while (lisxdigit(static_cast<unsigned char>(*s)) && luaO_hexavalue(static_cast<unsigned char>(*s)) < base) {
        acc = acc * fb + lua_Number(luaO_hexavalue(static_cast<unsigned char>(*s)));
        s++;
        digits++;
    }
    uint32_t frac = 0;
    int fcount = 0;
    if (*s == '.') {
        s++;
        // The 16 fraction bits hold four hex digits or sixteen binary ones. Further digits are
        // consumed but dropped, so they truncate the value without making the numeral invalid.
        int maxf = base == 16 ? 4 : 16;
        while (lisxdigit(static_cast<unsigned char>(*s)) && luaO_hexavalue(static_cast<unsigned char>(*s)) < base) {
            if (fcount < maxf) {
                frac = frac * unsigned(base) + unsigned(luaO_hexavalue(static_cast<unsigned char>(*s)));
                fcount++;
            }
            s++;
            digits++;
        }
    }
    if (digits == 0) { *endptr = start; return lua_Number(); }
    // The fraction digits read so far, aligned to the 16 fraction bits.
    uint32_t fbits = base == 16 ? (frac << (16 - 4 * fcount)) : (frac << (16 - fcount));
    // For 0x1.8 the fraction 8 is shifted left by 12 to 0x8000 and joined to 0x10000, giving
    // 0x18000, which is 1.5.
    uint32_t bits = (fbits & 0xFFFF) | acc.ubits();
    if (neg) bits = 0u - bits;
    *endptr = s;
    return lua_Number::frombits(int32_t(bits));
}

// Created on the first call and kept from then on. Reading under it keeps '.' as the decimal point
// whatever locale the process has set.
static locale_t clocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

int luaO_str2d(const char* s, size_t len, lua_Number* result) {
    const char* endptr;
    // strtod also reads "nan", "inf" and "infinity". Each contains an n, which no accepted numeral
    // does, so this test rejects them all.
    if (std::memchr(s, 'n', len) || std::memchr(s, 'N', len)) return 0;
    // Hex has to be tested before binary, because b is also a hex digit: "0x1b" contains both
    // letters.
    if (std::memchr(s, 'x', len) || std::memchr(s, 'X', len)) *result = lua_strany2number(s, &endptr, 16);
    else if (std::memchr(s, 'b', len) || std::memchr(s, 'B', len)) *result = lua_strany2number(s, &endptr, 2);
    else {
        char* e;
        double d = strtod_l(s, &e, clocale());
        endptr = e;
        *result = lua_Number::fromdouble(d);
    }
    if (endptr == s) return 0;
    while (lisspace(static_cast<unsigned char>(*endptr))) endptr++;
    return endptr == s + len;
}

// "%1.4f" of bits / 65536 with trailing zeros and a trailing point removed. Done in
// integers (the exact value rounded half to even at four decimals), so no locale applies.
int luaO_num2str(char* buf, lua_Number n) {
    int32_t b = n.bits();
    bool neg = b < 0;
    // Widened before negating, since bits of -2147483648 have no positive 32-bit counterpart.
    uint64_t mag = neg ? uint64_t(-int64_t(b)) : uint64_t(b);
    uint64_t scaled = mag * 625;  // value × 10000 = mag × 625 / 4096
    uint64_t q = scaled / 4096, r = scaled % 4096;
    // The carry may reach the whole part: bits 65535 scale to 40959375, with quotient 9999 and
    // remainder 3471, so q becomes 10000 and the text is "1".
    if (r > 2048 || (r == 2048 && (q & 1))) q++;
    uint64_t ip = q / 10000, fp = q % 10000;
    int len = 0;
    if (neg) buf[len++] = '-';
    char digits[12];
    int nd = 0;
    do {
        digits[nd++] = char('0' + ip % 10);
        ip /= 10;
    } while (ip);
    while (nd) buf[len++] = digits[--nd];
    buf[len] = 0;
    if (fp) {
        char f[5] = {char('0' + fp / 1000), char('0' + fp / 100 % 10), char('0' + fp / 10 % 10), char('0' + fp % 10), 0};
        int fl = 4;
        while (f[fl - 1] == '0') fl--;
        buf[len++] = '.';
        std::memcpy(buf + len, f, size_t(fl));
        len += fl;
        buf[len] = 0;
    }
    return len;
}

// Packs a size as three mantissa bits and an exponent, rounding up. 100 is halved to 50, 25 and 13
// with e = 3, giving (4 << 3) | 5 = 37, which luaO_fb2int reads back as 13 << 3 = 104.
int luaO_int2fb(unsigned int x) {
    int e = 0;
    if (x < 8) return int(x);
    while (x >= 0x10) {
        x = (x + 1) >> 1;
        e++;
    }
    return ((e + 1) << 3) | (int(x) - 8);
}

// Sizes past an int (exponents a hand-made chunk may hold) saturate.
int luaO_fb2int(int x) {
    int e = (x >> 3) & 0x1f;
    if (e == 0) return x;
    // An exponent of 28 gives at most 15 << 27, which fits an int; 29 would start at 8 << 28, one
    // past INT32_MAX.
    if (e > 28) return INT32_MAX;
    return ((x & 7) + 8) << (e - 1);
}

// Counts the bits of x - 1, so 8 gives 3 and 9 gives 4. x must be at least 1, as 0 would wrap
// around.
int luaO_ceillog2(unsigned int x) {
    int l = 0;
    x--;
    while (x >= 256) {
        l += 8;
        x >>= 8;
    }
    while (x) {
        l++;
        x >>= 1;
    }
    return l;
}

static void pushstr(lua_State* L, const char* str, size_t l) {
    setsvalue(L->top, luaS_newlstr(L, str, l));
    incr_top(L);
}

// Each option pushes two values, the text before it and its argument, and the tail adds one, hence
// n + 1 values to join. "%s expected" pushes "", the argument and " expected". The result stays on
// top of the stack, and the returned pointer is good only while that string is kept alive.
const char* luaO_pushvfstring(lua_State* L, const char* fmt, va_list argp) {
    int n = 0;
    for (;;) {
        const char* e = std::strchr(fmt, '%');
        if (e == nullptr) break;
        luaD_checkstack(L, 2);
        pushstr(L, fmt, size_t(e - fmt));
        switch (*(e + 1)) {
        case 's': {
            const char* s = va_arg(argp, char*);
            if (s == nullptr) s = "(null)";
            pushstr(L, s, std::strlen(s));
            break;
        }
        case 'c': {
            char buff = static_cast<char>(va_arg(argp, int));
            pushstr(L, &buff, 1);
            break;
        }
        case 'd':
            setnvalue(L->top, lua_Number(va_arg(argp, int)));
            incr_top(L);
            break;
        case 'f':
            // This option takes the raw 32-bit pattern of a number, not a double: an argument of
            // 98304 stands for 1.5.
            setnvalue(L->top, lua_Number::frombits(va_arg(argp, int32_t)));
            incr_top(L);
            break;
        case 'p': {
            char buff[4 * sizeof(void*) + 8];
            int l = std::snprintf(buff, sizeof buff, "0x%llx",
                                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(va_arg(argp, void*))));
            pushstr(L, buff, size_t(l));
            break;
        }
        case '%': pushstr(L, "%", 1); break;
        default: luaG_runerror(L, "invalid option '%%%c' to 'lua_pushfstring'", *(e + 1));
        }
        n += 2;
        fmt = e + 2;
    }
    luaD_checkstack(L, 1);
    pushstr(L, fmt, std::strlen(fmt));
    if (n > 0) luaV_concat(L, n + 1);
    return svalue(L->top - 1);
}

const char* luaO_pushfstring(lua_State* L, const char* fmt, ...) {
    va_list argp;
    va_start(argp, fmt);
    const char* msg = luaO_pushvfstring(L, fmt, argp);
    va_end(argp);
    return msg;
}

void luaO_chunkid(char* out, const char* source, size_t bufflen) {
    size_t l = std::strlen(source);
    if (*source == '=') {
        if (l <= bufflen) std::memcpy(out, source + 1, l);
        else {
            std::memcpy(out, source + 1, bufflen - 1);
            out[bufflen - 1] = 0;
        }
    } else if (*source == '@') {
        if (l <= bufflen) std::memcpy(out, source + 1, l);
        else {
            std::memcpy(out, "...", 3);
            // A long file name keeps its end: three dots, bufflen - 4 characters and the
            // terminator fill the buffer exactly.
            bufflen -= 4;
            std::memcpy(out + 3, source + 1 + l - 1 - bufflen, bufflen);
            out[3 + bufflen] = 0;
        }
    } else {
        const char* nl = std::strchr(source, '\n');
        std::strcpy(out, "[string \"");
        // Set aside are 9 characters of opening, 3 dots, 2 of closing and the terminator, so
        // bufflen must be at least 15. A 60-byte buffer leaves 45 for the source, which is cut at
        // its first line break.
        size_t room = bufflen - (9 + 3 + 2 + 1);
        if (l < room && nl == nullptr) {
            std::memcpy(out + 9, source, l);
            out[9 + l] = 0;
        } else {
            if (nl != nullptr) l = size_t(nl - source);
            if (l > room) l = room;
            std::memcpy(out + 9, source, l);
            std::strcpy(out + 9 + l, "...");
        }
        std::strcat(out, "\"]");
    }
}

}  // namespace vantile::p8::lua
