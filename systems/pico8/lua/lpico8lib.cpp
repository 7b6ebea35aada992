// The PICO-8 maths, bit and string functions that need no console hardware.
#include "systems/pico8/lua/lauxlib.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

namespace vantile::p8::lua {

int luaO_str2d(const char* s, size_t len, lua_Number* result);
int luaO_num2str(char* buf, lua_Number n);

namespace {
using fix = lua_Number;

// A missing or non-numeric argument reads as 0, so the functions built on this helper raise no
// error for one.
fix arg(lua_State* L, int i) { return lua_tonumberx(L, i, nullptr); }
// Numbers are 16.16 fixed point: 1.0 has the bits 0x10000 and 1.5 has 0x18000.
int32_t raw(lua_State* L, int i) { return arg(L, i).bits(); }
int push(lua_State* L, int32_t bits) {
    lua_pushnumber(L, fix::frombits(bits));
    return 1;
}

struct Tables {
    uint16_t sine[4097];
    uint16_t atan[2049];
    Tables() {
        for (int i = 0; i <= 4096; i++)
            sine[i] = uint16_t(std::lround(65536.0 * std::sin(M_PI * i / 8192.0)) - 16 * i);
        for (int j = 0; j <= 2048; j++) atan[j] = uint16_t(std::lround(65536.0 * std::atan(j / 2048.0) / (2 * M_PI)));
    }
};
const Tables& tables() {
    // Built on the first call and shared by later ones.
    static const Tables t;
    return t;
}

// Angles are in turns, and only the low 16 bits count, so whole turns drop out. rawv picks the
// table entry, while bits 14 and 15 of a pick the mirroring and the sign. For sin(0.25), r is
// 0x4000: bit 14 inverts it, the index becomes 4096, mag is 65536, and the clear bit 15 gives -1.
// The sine is thus negative in the first half turn.
int sinlike(int32_t rawv, int32_t a) {
    uint32_t r = uint32_t(rawv);
    uint32_t m = (a & 0x4000) ? ~r : r;
    // A quarter turn has 0x4000 units for 4096 steps, four units each; adding 2 rounds to the
    // nearest step.
    int i = int(((m & 0x3FFE) + 2) >> 2);
    int32_t mag = int32_t(tables().sine[i]) + 16 * i;
    return (a & 0x8000) ? mag : -mag;
}

int p_max(lua_State* L) {
    fix a = arg(L, 1), b = arg(L, 2);
    lua_pushnumber(L, b < a ? a : b);
    return 1;
}
int p_min(lua_State* L) {
    fix a = arg(L, 1), b = arg(L, 2);
    lua_pushnumber(L, a < b ? a : b);
    return 1;
}
int p_mid(lua_State* L) {
    fix a = arg(L, 1), b = arg(L, 2), c = arg(L, 3);
    fix mn = a < b ? a : b, mx = b < a ? a : b;
    // Capping c at the larger of a and b, then raising it to the smaller, leaves the middle value:
    // for 7, 2, 5 the bounds are 2 and 7 and the result is 5.
    fix m2 = mx < c ? mx : c;
    lua_pushnumber(L, m2 < mn ? mn : m2);
    return 1;
}
// Clearing the fraction bits of a two's complement value rounds down for negatives too: -1.5 is
// 0xFFFE8000 and becomes 0xFFFE0000, which is -2.
int p_flr(lua_State* L) { return push(L, raw(L, 1) & int32_t(0xFFFF0000)); }
// Computes -flr(-x): 1.5 negates to 0xFFFE8000, is masked to 0xFFFE0000 and negates back to 2.
// Unsigned arithmetic keeps the negation defined for the lowest value.
int p_ceil(lua_State* L) {
    uint32_t n = 0u - uint32_t(raw(L, 1));
    n &= 0xFFFF0000u;
    return push(L, int32_t(0u - n));
}
int p_sin(lua_State* L) {
    int32_t r = raw(L, 1);
    return push(L, sinlike(r, r));
}
int p_cos(lua_State* L) {
    int32_t r = raw(L, 1);
    // Only the quadrant argument moves back a quarter turn. For angle 0 it has bits 14 and 15 set,
    // which gives index 4096 and a positive sign: 1.
    return push(L, sinlike(r, int32_t(uint32_t(r) - 0x4000u)));
}
int p_atan2(lua_State* L) {
    int32_t dx = raw(L, 1), dy = raw(L, 2);
    int32_t base;
    // Avoids the division by zero; atan2(0, 0) therefore gives 0.25.
    if (dx == 0) base = 0x4000;
    else {
        uint32_t ax = dx < 0 ? 0u - uint32_t(dx) : uint32_t(dx);
        uint32_t ay = dy < 0 ? 0u - uint32_t(dy) : uint32_t(dy);
        uint64_t r = (uint64_t(ay) << 16) / ax;
        // Slopes up to 1 index the table directly, 0x10000 >> 5 being its last entry, 2048.
        // Steeper ones look up the reciprocal and subtract from a quarter turn: slope 2 reads
        // entry 1024.
        if (r <= 0x10000) base = tables().atan[r >> 5];
        else base = 0x4000 - tables().atan[((uint64_t(1) << 32) / r) >> 5];
    }
    int32_t angle = dx < 0 ? 0x8000 - base : base;
    // A positive dy turns the angle the other way and wraps it into one turn: atan2(1, 1) has base
    // 0x2000 and yields 0xE000, which is 0.875.
    if (dy > 0 || (dy == INT32_MIN && dx != 0)) angle = (-angle) & 0xFFFF;
    return push(L, angle);
}
int p_sqrt(lua_State* L) {
    int32_t r = raw(L, 1);
    if (r <= 0) return push(L, 0);
    // The extra 16 bits make the integer root come out in 16.16: 4.0 becomes 2^34, whose root 2^17
    // is 2.0.
    uint64_t x = uint64_t(uint32_t(r)) << 16;
    uint64_t res = 0;
    // Finds the root one bit at a time. x stays below 2^47, so 2^46 is the highest power of four
    // needed.
    for (int b = 46; b >= 0; b -= 2) {
        uint64_t bit = uint64_t(1) << b;
        if (x >= res + bit) {
            x -= res + bit;
            res = (res >> 1) + bit;
        } else res >>= 1;
    }
    return push(L, int32_t(uint32_t(res)));
}
int p_abs(lua_State* L) {
    int32_t r = raw(L, 1);
    if (r >= 0) return push(L, r);
    // The lowest value has no positive counterpart, so the result saturates at the largest number.
    if (r == INT32_MIN) return push(L, 0x7FFFFFFF);
    return push(L, -r);
}
// Zero counts as positive and gives 1.
int p_sgn(lua_State* L) { return push(L, raw(L, 1) < 0 ? int32_t(0xFFFF0000) : 0x10000); }
int p_band(lua_State* L) { return push(L, raw(L, 1) & raw(L, 2)); }
int p_bor(lua_State* L) { return push(L, raw(L, 1) | raw(L, 2)); }
int p_bxor(lua_State* L) { return push(L, raw(L, 1) ^ raw(L, 2)); }
int p_bnot(lua_State* L) { return push(L, ~raw(L, 1)); }
int p_shl(lua_State* L) { lua_pushnumber(L, fix::shl(arg(L, 1), arg(L, 2))); return 1; }
int p_lshr(lua_State* L) { lua_pushnumber(L, fix::lshr(arg(L, 1), arg(L, 2))); return 1; }
int p_shr(lua_State* L) {
    fix a = arg(L, 1);
    int n = arg(L, 2).toint();
    // An arithmetic shift, so the sign is kept. Clamping to 31 avoids an undefined shift width and
    // leaves only copies of the sign bit.
    if (n >= 0) lua_pushnumber(L, fix::frombits(a.bits() >> (n > 31 ? 31 : n)));
    else lua_pushnumber(L, -n > 31 ? fix() : fix::frombits(int32_t(a.ubits() << -n)));
    return 1;
}
int p_rotl(lua_State* L) {
    // The whole part of the count is taken modulo 32, so -1 becomes 31, one place the other way. A
    // count of 0 is handled apart because shifting by 32 is undefined.
    uint32_t n = (uint32_t(raw(L, 2)) >> 16) & 31, a = uint32_t(raw(L, 1));
    return push(L, int32_t(n ? (a << n) | (a >> (32 - n)) : a));
}
int p_rotr(lua_State* L) {
    uint32_t n = (uint32_t(raw(L, 2)) >> 16) & 31, a = uint32_t(raw(L, 1));
    return push(L, int32_t(n ? (a >> n) | (a << (32 - n)) : a));
}

int p_tostr(lua_State* L) {
    int flags = 0;
    if (lua_type(L, 2) == LUA_TBOOLEAN) flags = lua_toboolean(L, 2);
    else if (lua_isnumber(L, 2)) flags = lua_tointeger(L, 2);
    char buf[40];
    switch (lua_type(L, 1)) {
    // tostr() gives an empty string, unlike tostr(nil) below.
    case LUA_TNONE: lua_pushstring(L, ""); return 1;
    case LUA_TNIL: lua_pushstring(L, "[nil]"); return 1;
    case LUA_TBOOLEAN: lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false"); return 1;
    case LUA_TSTRING: lua_pushvalue(L, 1); return 1;
    case LUA_TNUMBER: {
        uint32_t r = uint32_t(raw(L, 1));
        // Both bits are tested first, since flag 2 alone would match 3 as well. For 1.5, flags 3
        // give 0x00018000, flags 2 give 98304 and flags 1 give 0x0001.8000.
        if ((flags & 3) == 3) std::snprintf(buf, sizeof buf, "0x%04x%04x", r >> 16, r & 0xFFFF);
        else if (flags & 2) std::snprintf(buf, sizeof buf, "%d", int32_t(r));
        else if (flags) std::snprintf(buf, sizeof buf, "0x%04x.%04x", r >> 16, r & 0xFFFF);
        else luaO_num2str(buf, fix::frombits(int32_t(r)));
        lua_pushstring(L, buf);
        return 1;
    }
    case LUA_TTABLE:
        // The metamethod takes precedence over the flags; a numeric result is turned into a string
        // in place.
        if (luaL_callmeta(L, 1, "__tostring")) {
            if (lua_type(L, -1) == LUA_TNUMBER) lua_tostring(L, -1);
            return 1;
        }
        [[fallthrough]];
    case LUA_TFUNCTION:
        if (flags && lua_type(L, 1) != LUA_TTHREAD && lua_type(L, 1) != LUA_TUSERDATA) {
            luaL_tolstring(L, 1, nullptr);
            return 1;
        }
        [[fallthrough]];
    default: lua_pushfstring(L, "[%s]", luaL_typename(L, 1)); return 1;
    }
}

int p_tonum(lua_State* L) {
    switch (lua_type(L, 1)) {
    case LUA_TBOOLEAN: lua_pushnumber(L, fix(lua_toboolean(L, 1) ? 1 : 0)); return 1;
    case LUA_TNUMBER: lua_pushvalue(L, 1); return 1;
    case LUA_TSTRING: {
        size_t len;
        const char* s = lua_tolstring(L, 1, &len);
        if (lua_gettop(L) >= 2) {
            int flags = lua_isnumber(L, 2) ? lua_tointeger(L, 2) : 0;
            if (flags & 1) {
                // Any length: every byte that is not a hexadecimal digit reads as "0".
                std::string copy(s, len);
                for (char& c : copy)
                    if (!std::isxdigit(static_cast<unsigned char>(c))) c = '0';
                uint64_t v = 0;
                // Setting bit 0x20 lowers the case of a letter. Earlier digits shift out at the
                // top, so only the last eight reach bits; "1g" reads as "10" and gives 16.
                for (char c : copy) v = (v << 4) | uint64_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
                uint32_t bits = uint32_t(v);
                if (flags & 2) bits >>= 16;
                lua_pushnumber(L, fix(int(bits)));
                return 1;
            }
            if (flags & 2) {
                long v = std::strtol(s, nullptr, 10);
                lua_pushnumber(L, fix::frombits(int32_t(uint32_t(uint64_t(v)) & 0xFFFF0000u)));
                return 1;
            }
        }
        fix n;
        if (luaO_str2d(s, std::strlen(s), &n)) {
            lua_pushnumber(L, n);
            return 1;
        }
        return 0;
    }
    default: return 0;
    }
}

int p_chr(lua_State* L) {
    int n = lua_gettop(L);
    // The buffer holds 248 bytes; further arguments are ignored.
    if (n > 248) n = 248;
    char buf[248];
    for (int i = 1; i <= n; i++) buf[i - 1] = char(arg(L, i).toint() & 0xFF);
    lua_pushlstring(L, buf, size_t(n));
    return 1;
}

int p_ord(lua_State* L) {
    int t = lua_type(L, 1);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) return 0;
    size_t len;
    const char* s = lua_tolstring(L, 1, &len);
    int count = 1;
    if (lua_gettop(L) >= 3) {
        if (lua_type(L, 3) != LUA_TNUMBER) return 0;
        count = lua_tointeger(L, 3);
    }
    int index = 1;
    if (lua_gettop(L) >= 2) {
        if (lua_type(L, 2) != LUA_TNUMBER) return 0;
        index = lua_tointeger(L, 2);
        // Must come before the conversion to size_t below, where a negative offset would turn into
        // a huge one.
        if (index < 1) return 0;
    }
    if (size_t(index - 1) >= len || count < 1) return 0;
    // Clips the count at the end of the string: ord("abc", 2, 5) returns two values, 98 and 99.
    int n = int(std::min<size_t>(size_t(count), len - size_t(index) + 1));
    // The count depends on the string's length and can exceed the stack room a C function starts
    // with.
    luaL_checkstack(L, n, "too many results");
    for (int i = 0; i < n; i++) lua_pushnumber(L, fix(int(static_cast<unsigned char>(s[index - 1 + i]))));
    return n;
}

void pushpiece(lua_State* L, const char* p, size_t l, bool convert) {
    fix n;
    // The copy ends where the piece ends, so a conversion cannot run on into the text that follows
    // it.
    std::string piece(p, l);
    if (convert && luaO_str2d(piece.c_str(), l, &n)) lua_pushnumber(L, n);
    else lua_pushlstring(L, p, l);
}

// Cuts in one of three ways: into chunks of size characters when the second argument is numeric,
// even as a string such as "2"; into single characters when sep is 0, which an empty separator
// gives through its terminator; otherwise at each sep.
int p_split(lua_State* L) {
    if (lua_type(L, 1) == LUA_TNIL) return 0;
    size_t len;
    const char* s = luaL_checklstring(L, 1, &len);
    int size = 0;
    int sep = ',';
    if (lua_type(L, 2) == LUA_TNUMBER || (lua_type(L, 2) == LUA_TSTRING && lua_isnumber(L, 2))) {
        size = lua_tointeger(L, 2);
        if (size < 1) size = 1;
    } else if (lua_type(L, 2) == LUA_TSTRING) sep = static_cast<unsigned char>(lua_tostring(L, 2)[0]);
    // Conversion is on only when the argument is absent; an explicit nil turns it off.
    bool convert = lua_isnone(L, 3) ? true : lua_toboolean(L, 3) != 0;
    lua_newtable(L);
    // Empty input gives an empty table here, while separator mode goes on to store one empty
    // piece.
    if (len == 0 && (size > 0 || sep == 0)) return 1;
    int idx = 1;
    size_t pos = 0;
    for (;;) {
        size_t end;
        if (size > 0) end = std::min(len, pos + size_t(size));
        else if (sep == 0) end = std::min(len, pos + 1);
        else {
            end = pos;
            while (end < len && static_cast<unsigned char>(s[end]) != sep) end++;
        }
        pushpiece(L, s + pos, end - pos, convert);
        lua_rawseti(L, -2, idx++);
        if (end >= len) break;
        // A separator is skipped, but chunks adjoin. For "a," this sets pos to 2, the length, and
        // the next round stores an empty last piece.
        pos = (size > 0 || sep == 0) ? end : end + 1;
        if (size > 0 || sep == 0) {
            if (pos >= len) break;
        }
    }
    return 1;
}

const luaL_Reg pico8_funcs[] = {
    {"max", p_max},   {"min", p_min},   {"mid", p_mid},     {"flr", p_flr},   {"ceil", p_ceil},
    {"sin", p_sin},   {"cos", p_cos},   {"atan2", p_atan2}, {"sqrt", p_sqrt}, {"abs", p_abs},
    {"sgn", p_sgn},   {"band", p_band}, {"bor", p_bor},     {"bxor", p_bxor}, {"bnot", p_bnot},
    {"shl", p_shl},   {"shr", p_shr},   {"lshr", p_lshr},   {"rotl", p_rotl}, {"rotr", p_rotr},
    {"tostr", p_tostr}, {"tonum", p_tonum}, {"chr", p_chr}, {"ord", p_ord},   {"split", p_split},
    {nullptr, nullptr}};
}  // namespace

int luaopen_pico8(lua_State* L) {
    lua_pushglobaltable(L);
    // Registers into the globals table on top of the stack, which stays there as the one result.
    luaL_setfuncs(L, pico8_funcs, 0);
    return 1;
}

}  // namespace vantile::p8::lua
