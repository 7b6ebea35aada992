// Argument conversion and the table of built-in functions.
#include "systems/pico8/Api.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantile::p8::bindings {

// An explicit nil counts as present; a position past the end or one holding the none kind does
// not. The built-ins lean on this to tell "left out" from "given as nil".
bool present(const args& a, size_t i) { return i < a.size() && a[i].k != value::none; }

// Accepts hexadecimal and binary numerals with an optional fraction, which are parsed by hand, and
// leaves decimal ones to strtod. The result is a 16.16 word in raw, which is written only when the
// function returns true.
bool read_number(const std::string& text, int32_t& raw) {
    // strtod would accept "nan", "inf" and "infinity". All of them contain an n and no accepted
    // numeral does, so one search rules them out.
    if (text.find_first_of("nN") != std::string::npos) return false;
    size_t i = 0, n = text.size();
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (i < n && space(text[i])) ++i;
    // Trailing blanks have to go as well: strtod stops in front of them, and the check that it
    // consumed the whole text would then reject "12 ".
    size_t end = n;
    while (end > i && space(text[end - 1])) --end;
    // Empty or all-blank text is not a number. Returning here also guarantees that t has a first
    // character for the sign test.
    if (i >= end) return false;
    std::string t = text.substr(i, end - i);
    bool neg = false;
    size_t p = 0;
    // neg and p serve the prefixed forms only. The decimal path hands t to strtod from its start,
    // sign included.
    if (t[p] == '-' || t[p] == '+') { neg = t[p] == '-'; ++p; }
    if (p + 1 < t.size() && t[p] == '0' && (t[p + 1] == 'x' || t[p + 1] == 'X' || t[p + 1] == 'b' || t[p + 1] == 'B')) {
        int base = (t[p + 1] == 'x' || t[p + 1] == 'X') ? 16 : 2;
        p += 2;
        // Unsigned, so long numerals wrap instead of overflowing. After the shift by 16 below,
        // only the low 16 bits of the integer part remain: "0x12345" reads as 0x2345.
        uint32_t v = 0;
        bool any = false;
        for (; p < t.size() && t[p] != '.'; ++p) {
            // 99 stands for "not a digit" and exceeds both bases, so the next test rejects it
            // together with hex digits in a binary numeral. The | 32 folds upper-case letters to
            // lower case.
            int d = std::isxdigit(uint8_t(t[p])) ? (std::isdigit(uint8_t(t[p])) ? t[p] - '0' : (t[p] | 32) - 'a' + 10) : 99;
            if (d >= base) return false;
            v = v * base + d;
            any = true;
        }
        v <<= 16;
        if (p < t.size() && t[p] == '.') {
            ++p;
            // The fraction has 16 bits: four hex digits or sixteen binary ones. For "0x1.8", v is
            // 0x10000 and the 8 is shifted by 16 - 4 = 12 to 0x8000, giving 0x18000, which is 1.5.
            int bits = base == 16 ? 4 : 1, limit = base == 16 ? 4 : 16, count = 0;
            for (; p < t.size(); ++p, ++count) {
                int d = std::isxdigit(uint8_t(t[p])) ? (std::isdigit(uint8_t(t[p])) ? t[p] - '0' : (t[p] | 32) - 'a' + 10) : 99;
                if (d >= base) return false;
                // Digits beyond the limit are still validated but add nothing; without the test
                // the shift count would turn negative.
                if (count < limit) v |= uint32_t(d) << (16 - bits * (count + 1));
                any = true;
            }
        }
        // Rejects a bare "0x" or "0x.", while "0x.8" and "0x5." pass because one side of the point
        // has a digit.
        if (!any) return false;
        // Negating as unsigned keeps 0x80000000 well defined, where a signed negation would
        // overflow. "-0x1.8" becomes 0xFFFE8000, which is -1.5.
        raw = int32_t(neg ? 0u - v : v);
        return true;
    }
    char* stop = nullptr;
    double d = std::strtod(t.c_str(), &stop);
    // The whole text must be consumed, so "12abc" fails, and so does text with an embedded zero
    // byte, because strtod ends there. A value too large for a double, such as "1e999", comes back
    // infinite and is refused.
    if (stop != t.c_str() + t.size() || !std::isfinite(d)) return false;
    // Cuts toward zero at the last fraction bit: "0.1" scales to 6553.6 and is stored as 6553.
    double scaled = std::trunc(d * 65536.0);
    // Out-of-range decimals wrap like the console's words. fmod comes first because converting a
    // double beyond the int64_t range is undefined. "32768" scales to 2147483648 and becomes
    // -32768; "65537" leaves 65536, which is 1.
    raw = int32_t(uint32_t(int64_t(std::fmod(scaled, 4294967296.0))));
    return true;
}

std::string number_text(int32_t raw) {
    char buf[32];
    // Four decimals are coarser than the 1/65536 step, so distinct raw values can print alike. The
    // output always has a point, which stops the zero stripping below: 10 goes from "10.0000" to
    // "10." to "10" and keeps its own zero.
    std::snprintf(buf, sizeof buf, "%.4f", raw / 65536.0);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// Shared by to_int, to_byte and to_num. Missing arguments, nil, booleans, tables and unreadable
// strings all give 0, so a caller that must notice an absent argument has to ask present or opt
// first.
static int32_t raw_of(const args& a, size_t i) {
    if (!present(a, i)) return 0;
    const value& v = a[i];
    if (v.k == value::number) return v.n;
    int32_t r = 0;
    if (v.k == value::string && read_number(v.s, r)) return r;
    return 0;
}

// The shift rounds toward minus infinity, not toward zero: -1.5 is 0xFFFE8000 and yields -2.
int16_t to_int(const args& a, size_t i) { return int16_t(raw_of(a, i) >> 16); }
// Wraps instead of clamping: 256 gives 0 and -1 gives 255.
uint8_t to_byte(const args& a, size_t i) { return uint8_t(raw_of(a, i) >> 16); }
int32_t to_num(const args& a, size_t i) { return raw_of(a, i); }
// Follows the language's truth rule: nil, false and a missing argument are false, while the number
// 0 and an empty string are true.
bool to_bool(const args& a, size_t i) {
    if (!present(a, i)) return false;
    const value& v = a[i];
    return !(v.k == value::nil || (v.k == value::boolean && !v.b));
}
// Kinds other than string and number become empty text here; to_text names them in brackets
// instead.
std::string to_str(const args& a, size_t i) {
    if (!present(a, i)) return "";
    if (a[i].k == value::string) return a[i].s;
    if (a[i].k == value::number) return number_text(a[i].n);
    return "";
}
std::string to_text(const args& a, size_t i) {
    if (!present(a, i)) return "[no value]";
    const value& v = a[i];
    switch (v.k) {
    case value::nil: return "[nil]";
    case value::string: return v.s;
    case value::number: return number_text(v.n);
    case value::table: return "[table]";
    case value::thread: return "[thread]";
    case value::function: return "[function]";
    // present has already ruled out the none kind, so booleans arrive here.
    default: return to_bool(a, i) ? "true" : "false";
    }
}

}  // namespace vantile::p8::bindings

namespace vantile::p8::pico8::api {

using namespace bindings;

namespace {
// Keeps "not given" apart from zero, which the plain converters merge. An explicit nil still
// yields a value, namely the converter's 0 or false. T must equal the return type of conv exactly.
template <class T>
std::optional<T> opt(const args& a, size_t i, T (*conv)(const args&, size_t)) {
    if (i >= a.size() || a[i].k == value::none) return std::nullopt;
    return conv(a, i);
}
results none() { return {}; }
results one(value v) { return {std::move(v)}; }
results nums(const std::vector<int32_t>& v) {
    results r;
    for (int32_t x : v) r.push_back(value::of_num(x));
    return r;
}
// Collects the values to store from position from onward; the list is empty if there are none.
// With raw set the full 16.16 word is kept, as poke4 needs; otherwise the fraction is dropped
// first, as for poke and poke2.
std::vector<int32_t> rest(const args& a, size_t from, bool raw) {
    std::vector<int32_t> v;
    for (size_t i = from; i < a.size(); ++i) v.push_back(raw ? to_num(a, i) : fix_from_int(to_int(a, i)));
    return v;
}
int16_t I(const args& a, size_t i) { return to_int(a, i); }
int32_t N(const args& a, size_t i) { return to_num(a, i); }
uint8_t B(const args& a, size_t i) { return to_byte(a, i); }
bool Z(const args& a, size_t i) { return to_bool(a, i); }
std::string S(const args& a, size_t i) { return to_str(a, i); }

// A vector rather than a map, because exported_api promises registration order. The lambdas
// capture nothing, which lets them convert to the plain function pointer type.
const std::vector<std::pair<std::string, function>> table = {
    {"run", [](vm& m, const args&) { m.run(); return none(); }},
    {"reload", [](vm& m, const args& a) {
         // For the fourth argument only its presence is passed on, not its value. A false result
         // is raised as api_error so that the calling coroutine sees the failure.
         if (!m.api_reload(I(a, 0), I(a, 1), opt<int16_t>(a, 2, I), present(a, 3))) throw api_error("bad memory access");
         return none();
     }},
    {"cstore", [](vm& m, const args& a) { m.api_cstore(I(a, 0), I(a, 1), opt<int16_t>(a, 2, I), present(a, 3)); return none(); }},
    {"dget", [](vm& m, const args& a) { return one(value::of_num(m.api_dget(N(a, 0)))); }},
    {"dset", [](vm& m, const args& a) { m.api_dset(N(a, 0), N(a, 1)); return none(); }},
    {"peek", [](vm& m, const args& a) { return nums(m.api_peek(1, I(a, 0), opt<int16_t>(a, 1, I))); }},
    {"peek2", [](vm& m, const args& a) { return nums(m.api_peek(2, I(a, 0), opt<int16_t>(a, 1, I))); }},
    {"peek4", [](vm& m, const args& a) { return nums(m.api_peek(4, I(a, 0), opt<int16_t>(a, 1, I))); }},
    {"poke", [](vm& m, const args& a) { m.api_poke(1, I(a, 0), rest(a, 1, false)); return none(); }},
    {"poke2", [](vm& m, const args& a) { m.api_poke(2, I(a, 0), rest(a, 1, false)); return none(); }},
    {"poke4", [](vm& m, const args& a) { m.api_poke(4, I(a, 0), rest(a, 1, true)); return none(); }},
    {"memcpy", [](vm& m, const args& a) { m.api_memcpy(I(a, 0), I(a, 1), I(a, 2)); return none(); }},
    {"memset", [](vm& m, const args& a) { m.api_memset(I(a, 0), B(a, 1), N(a, 2)); return none(); }},
    {"__rnd", [](vm& m, const args& a) { return one(value::of_num(m.api_rnd(opt<int32_t>(a, 0, N)))); }},
    {"srand", [](vm& m, const args& a) { m.api_srand(N(a, 0)); return none(); }},
    {"stat", [](vm& m, const args& a) { return one(m.api_stat(I(a, 0))); }},
    {"printh", [](vm&, const args& a) {
         p8log::info("printh: %s\n", charset::pico8_to_utf8(to_text(a, 0)).c_str());
         return none();
     }},
    {"extcmd", [](vm& m, const args& a) { m.api_extcmd(S(a, 0)); return none(); }},
    {"_map_display", [](vm&, const args&) { return none(); }},
    {"btn", [](vm& m, const args& a) { return one(m.api_btn(opt<int16_t>(a, 0, I), I(a, 1), false)); }},
    {"btnp", [](vm& m, const args& a) { return one(m.api_btn(opt<int16_t>(a, 0, I), I(a, 1), true)); }},
    {"cursor", [](vm& m, const args& a) {
         auto p = m.api_cursor(B(a, 0), B(a, 1), opt<uint8_t>(a, 2, B));
         return results{value::of_int(p[0]), value::of_int(p[1]), value::of_int(p[2])};
     }},
    {"print", [](vm& m, const args& a) {
         std::optional<std::string> s;
         // Presence is tested first because to_text would turn a missing argument into the visible
         // text "[no value]".
         if (present(a, 0)) s = to_text(a, 0);
         auto r = m.api_print(s, opt<int32_t>(a, 1, N), opt<int32_t>(a, 2, N), opt<int32_t>(a, 3, N));
         if (!r) return none();
         return results{value::of_num(r->first), value::of_num(r->second)};
     }},
    {"camera", [](vm& m, const args& a) {
         auto p = m.api_camera(I(a, 0), I(a, 1));
         return results{value::of_int(p.first), value::of_int(p.second)};
     }},
    {"circ", [](vm& m, const args& a) { m.api_circ(I(a, 0), I(a, 1), I(a, 2), opt<int32_t>(a, 3, N), false); return none(); }},
    {"circfill", [](vm& m, const args& a) { m.api_circ(I(a, 0), I(a, 1), I(a, 2), opt<int32_t>(a, 3, N), true); return none(); }},
    {"clip", [](vm& m, const args& a) {
         auto p = m.api_clip(I(a, 0), I(a, 1), I(a, 2), opt<int16_t>(a, 3, I), Z(a, 4));
         return results{value::of_int(p[0]), value::of_int(p[1]), value::of_int(p[2]), value::of_int(p[3])};
     }},
    {"cls", [](vm& m, const args& a) { m.api_cls(B(a, 0)); return none(); }},
    {"color", [](vm& m, const args& a) { return one(value::of_int(m.api_color(opt<uint8_t>(a, 0, B)))); }},
    {"fillp", [](vm& m, const args& a) { return one(value::of_num(m.api_fillp(N(a, 0)))); }},
    {"fget", [](vm& m, const args& a) {
         value v = m.api_fget(opt<int16_t>(a, 0, I), opt<int16_t>(a, 1, I));
         // A none value means the call returns nothing, so it becomes an empty result list instead
         // of being handed to the program as a value.
         return v.k == value::none ? none() : one(v);
     }},
    {"fset", [](vm& m, const args& a) { m.api_fset(opt<int16_t>(a, 0, I), opt<int16_t>(a, 1, I), opt<bool>(a, 2, Z)); return none(); }},
    {"line", [](vm& m, const args& a) {
         m.api_line(opt<int32_t>(a, 0, N), opt<int32_t>(a, 1, N), opt<int32_t>(a, 2, N), opt<int32_t>(a, 3, N), opt<int32_t>(a, 4, N));
         return none();
     }},
    {"map", [](vm& m, const args& a) {
         m.api_map(I(a, 0), I(a, 1), I(a, 2), I(a, 3), opt<int16_t>(a, 4, I), opt<int16_t>(a, 5, I), I(a, 6));
         return none();
     }},
    {"mget", [](vm& m, const args& a) { return one(value::of_int(m.api_mget(I(a, 0), I(a, 1)))); }},
    {"mset", [](vm& m, const args& a) { m.api_mset(I(a, 0), I(a, 1), B(a, 2)); return none(); }},
    {"oval", [](vm& m, const args& a) { m.api_oval(I(a, 0), I(a, 1), I(a, 2), I(a, 3), opt<int32_t>(a, 4, N), false); return none(); }},
    {"ovalfill", [](vm& m, const args& a) { m.api_oval(I(a, 0), I(a, 1), I(a, 2), I(a, 3), opt<int32_t>(a, 4, N), true); return none(); }},
    {"__pal", [](vm& m, const args& a) {
         auto r = m.api_private_pal(opt<uint8_t>(a, 0, B), opt<uint8_t>(a, 1, B), B(a, 2));
         return r ? one(value::of_int(*r)) : none();
     }},
    {"palt", [](vm& m, const args& a) { return one(m.api_palt(opt<int16_t>(a, 0, I), opt<bool>(a, 1, Z))); }},
    {"pget", [](vm& m, const args& a) { return one(value::of_int(m.api_pget(I(a, 0), I(a, 1)))); }},
    {"pset", [](vm& m, const args& a) { m.api_pset(I(a, 0), I(a, 1), opt<int32_t>(a, 2, N)); return none(); }},
    {"rect", [](vm& m, const args& a) { m.api_rect(I(a, 0), I(a, 1), I(a, 2), I(a, 3), opt<int32_t>(a, 4, N), false); return none(); }},
    {"rectfill", [](vm& m, const args& a) { m.api_rect(I(a, 0), I(a, 1), I(a, 2), I(a, 3), opt<int32_t>(a, 4, N), true); return none(); }},
    {"sget", [](vm& m, const args& a) { return one(value::of_int(m.api_sget(I(a, 0), I(a, 1)))); }},
    {"sset", [](vm& m, const args& a) {
         // Built by hand because opt cannot make an optional int out of I, which returns int16_t.
         std::optional<int> c;
         if (present(a, 2)) c = I(a, 2);
         m.api_sset(I(a, 0), I(a, 1), c);
         return none();
     }},
    {"spr", [](vm& m, const args& a) {
         // Positions 3 and 4 stay raw words so that fractions survive: 1.5 arrives as 98304. The
         // two flags follow to_bool, so passing 0 switches them on.
         m.api_spr(I(a, 0), I(a, 1), I(a, 2), opt<int32_t>(a, 3, N), opt<int32_t>(a, 4, N), Z(a, 5), Z(a, 6));
         return none();
     }},
    {"sspr", [](vm& m, const args& a) {
         // Each is filled separately, so a call may give one and leave the other empty.
         std::optional<int> dw, dh;
         if (present(a, 6)) dw = I(a, 6);
         if (present(a, 7)) dh = I(a, 7);
         m.api_sspr(I(a, 0), I(a, 1), I(a, 2), I(a, 3), I(a, 4), I(a, 5), dw, dh, Z(a, 8), Z(a, 9));
         return none();
     }},
    {"tline", [](vm& m, const args& a) {
         m.api_tline(I(a, 0), I(a, 1), I(a, 2), I(a, 3), N(a, 4), N(a, 5), opt<int32_t>(a, 6, N), opt<int32_t>(a, 7, N), I(a, 8));
         return none();
     }},
    {"music", [](vm& m, const args& a) { m.api_music(I(a, 0), I(a, 1), I(a, 2)); return none(); }},
    {"sfx", [](vm& m, const args& a) {
         // The plain conversion would make a missing second argument 0, the same as an explicit 0,
         // so absence is passed as -1.
         m.api_sfx(I(a, 0), present(a, 1) ? I(a, 1) : -1, I(a, 2), I(a, 3));
         return none();
     }},
    {"time", [](vm& m, const args&) { return one(value::of_num(m.api_time())); }},
    {"__buttons", [](vm& m, const args&) { m.api_buttons(); return none(); }},
    {"__mask_buttons", [](vm& m, const args&) { m.api_mask_buttons(); return none(); }},
    {"__set_pause", [](vm& m, const args& a) { m.paused = Z(a, 0); return none(); }},
    {"__end_render", [](vm& m, const args&) { m.private_end_render(); return none(); }},
    {"__cartdata", [](vm& m, const args& a) {
         // Three cases reach api_cartdata: no argument, an argument that is not a string (id
         // empty, flag true), and a string id. Numbers are deliberately not turned into text here.
         std::optional<std::string> id;
         if (present(a, 0) && a[0].k == value::string) id = a[0].s;
         auto r = m.api_cartdata(id, present(a, 0));
         return r ? one(value::of_bool(*r)) : none();
     }},
    // With a true second argument, also the machine's own functions (the boot cartridge's
    // list of permanent values); without, what a sandbox holds.
    {"__is_api", [](vm&, const args& a) {
         return one(value::of_bool(Z(a, 1) ? is_api(S(a, 0)) : in_sandbox(S(a, 0))));
     }},
    {"__init_ram", [](vm& m, const args&) { m.api_init_ram(); return none(); }},
    {"__load", [](vm&, const args&) { return one(value::of_bool(false)); }},
    {"__dir", [](vm&, const args&) { return none(); }},
    {"__stub", [](vm&, const args& a) { p8log::info("p8:stub:%s\n", S(a, 0).c_str()); return none(); }},
};

// Names the boot cartridge and the language's libraries give a cartridge.
const char* const library_names[] = {
    // boot cartridge
    "stop", "assert", "count", "add", "del", "deli", "all", "foreach", "rnd", "pal", "reset", "cartdata",
    "__p8_strlen", "dir", "save", "info", "abort", "folder", "resume", "reboot", "serial", "flip", "holdframe",
    "_set_fps", "load", "menuitem", "t", "mapdraw", "cocreate", "coresume", "costatus", "yield", "trace", "sub",
    "pack", "unpack", "ls",
    // the language's own library
    "tostr", "tonum", "chr", "ord", "split", "min", "max", "mid", "flr", "ceil", "cos", "sin", "atan2", "sqrt",
    "abs", "sgn", "band", "bor", "bxor", "bnot", "shl", "shr", "lshr", "rotl", "rotr", "type", "select",
    "setmetatable", "getmetatable", "rawget", "rawset", "rawequal", "pairs", "ipairs", "next",
    "rawlen", "inext"};

std::map<std::string, function> make_functions() {
    std::map<std::string, function> m;
    for (auto& [name, fn] : table)
        if (!machine_only(name)) m[name] = fn;
    // The null pointer marks a name as known without a function behind it, so users of the map
    // must check before calling. emplace never replaces an entry, so a machine function of the
    // same name would keep its pointer.
    for (const char* n : library_names) m.emplace(n, nullptr);
    return m;
}

}  // namespace

// Must stay below table: objects in one source file are initialized from top to bottom, and
// make_functions reads table, also through machine_only.
const std::map<std::string, function> functions = make_functions();

const std::vector<std::pair<std::string, function>>& exported_api() { return table; }

bool machine_only(const std::string& name) {
    // Every machine function named with two underscores is the boot cartridge's.
    if (name.rfind("__", 0) != 0) return false;
    // The prefix alone is not enough: "__p8_strlen" comes from the library list, not from table,
    // and therefore stays in the sandbox.
    return std::any_of(table.begin(), table.end(), [&](const auto& entry) { return entry.first == name; });
}

bool in_sandbox(const std::string& name) {
    // The casts matter where plain char is signed, since a glyph byte such as 0x80 would then
    // compare as negative.
    if (name.size() == 1 && uint8_t(name[0]) >= 0x80 && uint8_t(name[0]) <= 0x99) return true;
    return functions.count(name) != 0;
}

// Together the two tests cover all of table plus the library names and glyphs: "__buttons" is true
// here but false for in_sandbox.
bool is_api(const std::string& name) { return in_sandbox(name) || machine_only(name); }

}  // namespace vantile::p8::pico8::api
