// Formatted messages, chunk names, number conversions and the PICO-8 string functions
// at their edges.
#include "systems/pico8/lua/tests/LuaTestSupport.hpp"
#include "systems/pico8/lua/lobject.hpp"
#include "systems/pico8/lua/llex.hpp"
#include <gtest/gtest.h>
#include <cstring>
#include <cmath>
using namespace vantile::p8;
using namespace vantile::p8::lua;
using namespace vantile::p8::lua::testing;
namespace {
TEST(Messages, DirectivesChunkNamesAndConversions) {
    Interp in;
    lua_State* L = in.L;
    // %d goes through the 16-bit integer range: 40000 - 65536 = -25536.
    EXPECT_STREQ(lua_pushfstring(L, "a%db", 40000), "a-25536b");
    EXPECT_STREQ(lua_pushfstring(L, "%s|%c|%%", (const char*)nullptr, 'x'), "(null)|x|%");
    // %f expects the raw 16.16 bits as an integer argument, not a double.
    EXPECT_STREQ(lua_pushfstring(L, "%f", fix32::fromdouble(2.5).bits()), "2.5");
    lua_settop(L, 0);
    // The bad directive raises a Lua error, so it is triggered inside a C function under
    // lua_pcall, which leaves the message on top of the stack.
    lua_pushcfunction(L, [](lua_State* S) -> int {
        lua_pushfstring(S, "%q");
        return 0;
    });
    EXPECT_NE(lua_pcall(L, 0, 0, 0), LUA_OK);
    EXPECT_STREQ(lua_tostring(L, -1), "invalid option '%q' to 'lua_pushfstring'");
    lua_settop(L, 0);
    char b[LUA_IDSIZE];
    luaO_chunkid(b, "=cart", sizeof b); EXPECT_STREQ(b, "cart");
    // A name without a leading '=' or '@' is source text: it is cut at the first line break, and
    // the dots appear only when something was cut.
    luaO_chunkid(b, "x = 1\ny", sizeof b); EXPECT_STREQ(b, "[string \"x = 1...\"]");
    luaO_chunkid(b, "x = 1", sizeof b); EXPECT_STREQ(b, "[string \"x = 1\"]");
    // A file name too long for the buffer loses its beginning, since the end tells more; the final
    // 'z' proves that the tail survived.
    std::string longat = "@" + std::string(100, 'a') + "z";
    luaO_chunkid(b, longat.c_str(), sizeof b); EXPECT_EQ(std::string(b).substr(0, 3), "...");
    EXPECT_EQ(std::string(b).back(), 'z');
    EXPECT_EQ(fix32::fromdouble(std::nan("")).bits(), 0);
    // Infinity saturates as an unsigned pattern: plus infinity becomes all ones, which reads as
    // -1/65536 when signed, and minus infinity becomes 0, as does NaN.
    EXPECT_EQ(fix32::fromdouble(HUGE_VAL).ubits(), 0xFFFFFFFFu);
    EXPECT_EQ(fix32::fromdouble(-HUGE_VAL).ubits(), 0u);
    lua_pushinteger(L, lua_Integer(int16_t(-32768)));
    EXPECT_EQ(lua_tonumber(L, -1), fix32(-32768));
}
TEST(Pico8Library, ConversionsAndSplitAtTheirEdges) {
    Interp in;
    // Each pair is a script and its exact output. A numeric separator makes split cut by length,
    // so 'abcde' with '2' gives ab, cd, e. In tonum with flag 1, a byte that is no hex digit
    // counts as zero: f, 0x80, f reads as 0xf0f = 3855. Counting with select('#') tells "no value
    // returned" from nil, which a plain print of the result could not show as clearly.
    const char* cases[][2] = {
        {"print(tostr(setmetatable({}, {__tostring=function() return 5 end})))", "5\n"},
        {"n=0 local t=setmetatable({}, {__tostring=function() n=n+1 return 'k' end}) print(tostr(t), n)", "k\t1\n"},
        {"print(string.sub(tostr({}, 1), 1, 6))", "table:\n"},
        {"print(tostr(0x0.0001), tostr(-0x0.0001))", "0\t-0\n"},
        {"print(ord(123, 2))", "50\n"},
        {"print(pcall(split, true))", "false\tbad argument #1 to 'split' (string expected, got boolean)\n"},
        {"local t=split('abcde', '2') print(#t, t[1])", "3\tab\n"},
        {"local t=split('a b', ' ') print(#t, t[2])", "2\tb\n"},
        {"print(tonum('  12  '), tonum(' 0x10 '))", "12\t16\n"},
        {"print(tostr(12, 1), tostr('x', 1))", "0x000c.0000\tx\n"},
        {"print(chr(-1) == '\\255', chr(256) == '\\0')", "true\ttrue\n"},
        {"print(tonum('1f', '1'), tonum('12', {}))", "31\t12\n"},
        {"print(tostr(nil, 1), tostr(1.5, true))", "[nil]\t0x0001.8000\n"},
        {"print(max('5', 2), min(nil, -1))", "5\t-1\n"},
        {"print(ceil(-0.5), flr(0.5))", "0\t0\n"},
        {"print(tostr(1.5, '3'), tostr(coroutine.create(print)), tostr(2, 0))", "0x00018000\t[thread]\t2\n"},
        {"print(string.sub(tostr(print, 1), 1, 9))", "function:\n"},
        {"print(tonum('f\200f', 1), tonum('1.5', 0), tonum('0x10', 1), tonum('65536', 3))", "3855\t1.5\t16\t6\n"},
        {"print(select('#', tonum(nil)), select('#', tonum({})), select('#', tonum()))", "0\t0\t0\n"},
        {"print(1 / 3)", "0.3333\n"},
    };
    // One interpreter serves the whole table, so globals set by a case remain visible to the later
    // ones.
    for (auto& c : cases) EXPECT_EQ(in.run(c[0]), c[1]) << c[0];
}
}

namespace {
// Returns the message of a failed load, or an empty string if the source compiles. The text is
// copied into a std::string before lua_close frees the Lua string it came from. Passing the size
// lets control bytes through unchanged.
std::string loadError(const std::string& src) {
    lua_State* L = luaL_newstate();
    std::string e;
    if (luaL_loadbufferx(L, src.data(), src.size(), "=c", "t") != LUA_OK) e = lua_tostring(L, -1);
    lua_close(L);
    return e;
}

TEST(Lexer, CodesEscapesLinesAndTokenNames) {
    // Token codes are pinned by number, so inserting or moving an entry in the enumeration shifts
    // the later codes and fails here.
    EXPECT_EQ(int(TK_NE2), 285);
    EXPECT_EQ(int(TK_EOS), 287);
    EXPECT_EQ(int(TK_PRINT), 291);
    EXPECT_EQ(int(TK_EOL), 292);
    EXPECT_EQ(int(TK_CONCATEQ), 314);
    Interp in;
    EXPECT_EQ(in.run("local s = '\\#\\*\\-\\|\\+\\^' print(string.byte(s, 1, -1))"), "2\t1\t3\t4\t5\t6\n");
    // A CR LF pair counts as one line; a long string stores every break as a line feed.
    EXPECT_EQ(in.run("x = 1\r\n\r\nerror('e')"), "error: test:3: e");
    // The break right after the opening brackets is dropped. What remains is a, LF, b, LF, c: five
    // bytes, with 10 at positions 2 and 4, whether the source break was CR LF or a lone CR.
    EXPECT_EQ(in.run("local s = [[\r\na\r\nb\rc]] print(#s, string.byte(s, 2), string.byte(s, 4))"), "5\t10\t10\n");
    EXPECT_EQ(in.run("local s = 'a\\z  \n  b' print(s)"), "ab\n");
    // The next messages fix how the offending token is shown: end of input and '^^' stand bare,
    // '=' and '==' are quoted, and a control byte is given by its code.
    EXPECT_EQ(loadError("x = [==[ open"), "c:1: unfinished long string near <eof>");
    EXPECT_EQ(loadError("x = = 1"), "c:1: unexpected symbol near '='");
    EXPECT_EQ(loadError("x ^^ 1"), "c:1: syntax error near ^^");
    EXPECT_EQ(loadError("x += 1 +"), "c:1: unexpected symbol near <eof>");
    EXPECT_EQ(loadError("x = 1 == == 2"), "c:1: unexpected symbol near '=='");
    EXPECT_EQ(loadError("x = \x01"), "c:1: unexpected symbol near char(1)");
}
}  // namespace

namespace {
TEST(Parser, ShorthandCompoundAndPriorities) {
    Interp in;
    // '?' calls whatever print is in scope, here the local one, with all three values. A compound
    // assignment evaluates its whole right side first, so 2 *= 2 + 3 gives 10, not 7, and
    // evaluates the index once, so n ends at 1. In 1 | 2 ^^ 3 the '^^' binds tighter: 2 ^^ 3 is 1,
    // and 1 | 1 is 1; the other grouping would give 0.
    const char* cases[][2] = {
        {"local print = function(...) io_seen = select('#', ...) end ?1, 2, 3\n_G.print(io_seen)", "3\n"},
        {"a = 2 a *= 2 + 3 print(a)", "10\n"},
        {"n = 0 t = {5} function f() n += 1 return 1 end t[f()] += 1 print(t[1], n)", "6\t1\n"},
        {"s = 'a' s ..= 'x' print(s)", "ax\n"},
        {"print(-2^2, 1 + 2 << 1, 1 | 2 ^^ 3, 1 != 2, 1 ~= 1)", "-4\t6\t1\ttrue\tfalse\n"},
        {"print(@0 == nil, 7 % 4, 2 \\ 1)", "false\t3\t2\n"},
        {"a = true b = true if (a) if (b) c = 1\nd = 2\nprint(c, d)", "1\t2\n"},
        {"for i = 1, 2 do x = i end print(x)", "2\n"},
    };
    for (auto& c : cases) EXPECT_EQ(in.run(c[0]), c[1]) << c[0];
    EXPECT_EQ(loadError("x = 1\ny = 2\n? 1 2"), "c:3: <eol> expected near '2'");
    // A line break ends the '?' statement even inside open parentheses, so the parser meets <eol>
    // where it wants an argument.
    EXPECT_EQ(loadError("? f(1,\n2)"), "c:2: unexpected symbol near <eol>");
    EXPECT_EQ(loadError("x = 1\n? [[a\nb]] 3"), "c:3: <eol> expected (to close '?' at line 2) near '3'");
    EXPECT_EQ(loadError("f(\n1"), "c:2: ')' expected (to close '(' at line 1) near <eof>");
}
}  // namespace

namespace {
TEST(VirtualMachine, StringsLoopsPeeksAndMetamethods) {
    Interp in;
    // Static storage keeps 64 KiB off the stack and outlives the interpreter that is handed the
    // pointer.
    static uint8_t ram[65536];
    // Adding the page number makes bytes 256 addresses apart differ, so a peek that loses the high
    // address byte is noticed.
    for (int i = 0; i < 65536; i++) ram[i] = uint8_t(i * 7 + (i >> 8));
    lua_setpico8memory(in.L, ram);
    lua_newtable(in.L);
    lua_pushnumber(in.L, fix32(9));
    lua_setfield(in.L, -2, "builtin_x");
    // The table can be popped afterwards because the state holds on to it: the second case still
    // reads 9 from it, until an assignment to the same name takes precedence.
    lua_setpico8builtins(in.L, -1);
    lua_pop(in.L, 1);
    // Loops must stop at the limit although the next step would wrap: 0 to 32767 runs 32768 times,
    // which a 16-bit count shows as -32768. The full downward range runs 65536 times, and that
    // many steps of 0x0.0001 add up to exactly 1. Metamethod names are matched literally: '\\'
    // looks up _idiv and ignores __idiv, and '>><' looks up rotr. An __index chain of 98 links
    // resolves, while 100 links raise the loop error.
    const char* cases[][2] = {
        {"local s = 'abc' print(s[1], s[-1], s[2.7], s[0], s[4], s[-4])", "a\tc\tb\tnil\tnil\tnil\n"},
        {"print(builtin_x) builtin_x = 3 print(builtin_x)", "9\n3\n"},
        {"local n = 0 for i = 0, 32767 do n += 1 end print(n)", "-32768\n"},
        {"local n = 0 for i = 32767, -32768, -1 do n += 0x0.0001 end print(tostr(n, 3))", "0x00010000\n"},
        {"local s = '' for i = 0, 32767, 16384 do s ..= i .. ' ' end print(s)", "0 16384 \n"},
        {"local n = 0 for i = -32768, -32768, -1 do n += 1 end print(n)", "1\n"},
        {"print(pcall(function() for i = 'x', 2 do end end))", "false\ttest:1: 'for' initial value must be a number\n"},
        {"print(pcall(function() for i = 1, {} do end end))", "false\ttest:1: 'for' limit must be a number\n"},
        {"local t = setmetatable({}, {_idiv = function() return 'hit' end}) print(t \\ 1)", "hit\n"},
        {"local t = setmetatable({}, {__idiv = function() return 'hit' end}) print(pcall(function() return t \\ 1 end))",
         "false\ttest:1: attempt to perform arithmetic on upvalue 't' (a table value)\n"},
        {"local t = setmetatable({}, {rotr = function() return 'r' end, __not = function() return 'n' end}) print(t >>< 1, ~t)",
         "r\tn\n"},
        {"local s = string.rep('a', 20000) print(#(s .. s), '10' + 1)", "-25536\t11\n"},
        {"print(pcall(function() return 'abc' + 1 end))",
         "false\ttest:1: attempt to perform arithmetic on a string value\n"},
        {"local t = {} for i = 1, 98 do t = setmetatable({}, {__index = t}) end print(t.k)", "nil\n"},
        {"local t = {} for i = 1, 100 do t = setmetatable({}, {__index = t}) end print(pcall(function() return t.k end))",
         "false\ttest:1: loop in gettable\n"},
    };
    for (auto& c : cases) EXPECT_EQ(in.run(c[0]), c[1]) << c[0];
    // Flag 3 prints all 32 raw bits, so the fraction takes part in the comparison.
    auto peek = [&](const char* e) { return in.run(std::string("print(tostr(") + e + ", 3))"); };
    auto hex = [](uint32_t v) { char b[16]; snprintf(b, sizeof b, "0x%08x\n", v); return std::string(b); };
    EXPECT_EQ(in.run("print(@'1' == @1)"), "true\n");
    // Two bytes, low one first, fill the integer half. The read crosses 0x8000, where a signed
    // address would turn negative.
    EXPECT_EQ(peek("%0x7fff"), hex((uint32_t(ram[0x7fff]) | uint32_t(ram[0x8000]) << 8) << 16));
    // Address -1 is 0xffff and the following bytes wrap to 0, 1 and 2. Four bytes fill the whole
    // number, the first being the lowest bits of the fraction.
    EXPECT_EQ(peek("$-1"), hex(ram[0xffff] | ram[0] << 8 | ram[1] << 16 | uint32_t(ram[2]) << 24));
    // A value of 0x60 at 0x5f54 redirects reads at 0 to 0x6000. The fill pattern has left 0xb2 at
    // 0x5f55, which does not redirect 0x6000 any further.
    ram[0x5f54] = 0x60;
    EXPECT_EQ(peek("@0"), hex(uint32_t(ram[0x6000]) << 16));
    ram[0x5f54] = 0;
    ram[0x5f55] = 0;
    EXPECT_EQ(peek("@0x6000"), hex(uint32_t(ram[0]) << 16));
    // With both registers set the redirections chain: 0 leads to 0x6000 and from there back to 0.
    // Stopping after one step would read ram[0x6000], which is 0x60, instead of ram[0], which is
    // 0.
    ram[0x5f54] = 0x60;
    EXPECT_EQ(peek("@0"), hex(uint32_t(ram[0]) << 16));
    // Without memory attached, peeks yield 0 instead of reading through the null pointer.
    lua_setpico8memory(in.L, nullptr);
    EXPECT_EQ(in.run("print(@5, $5)"), "0\t0\n");
}
}  // namespace

namespace {
TEST(Tables, KeysBordersAndTraversal) {
    Interp in;
    // 1.0 and 1 are the same key, while 1.5, 0 and -1 are separate ones that do not disturb the
    // sequence. Filling downward from 32767 must find the same border as filling upward. Setting
    // existing fields to nil during pairs is allowed, so all four keys are still visited.
    const char* cases[][2] = {
        {"local t = {} t[1] = 'a' t[1.5] = 'b' t[0] = 'z' t[-1] = 'm' print(t[1.0], t[1.5], t[2], t[0], t[-1])",
         "a\tb\tnil\tz\tm\n"},
        {"local t = {} for i = 1, 100 do t[i] = i end print(#t)", "100\n"},
        {"local t = {} t[1] = 1 t[2] = 2 t[3] = 3 t[5] = 5 print(#t)", "3\n"},
        {"local t = {} for i = 1, 32767 do t[i] = true end print(#t)", "32767\n"},
        {"local t = {} for i = 32767, 1, -1 do t[i] = true end print(#t)", "32767\n"},
        {"print(pcall(next, {}, 'nokey'))", "false\tinvalid key to 'next'\n"},
        {"local t = {a=1, b=2, c=3, d=4} local n = 0 for k in pairs(t) do t[k] = nil n += 1 end print(n, next(t))",
         "4\tnil\n"},
        {"local t = {} print(pcall(function() t[nil] = 1 end)) print(t[nil])",
         "false\ttest:1: table index is nil\nnil\n"},
    };
    for (auto& c : cases) EXPECT_EQ(in.run(c[0]), c[1]) << c[0];
}

TEST(Libraries, StringAndTableEdges) {
    Interp in;
    // Integer directives round down: -3.7 prints as -4. table.insert accepts positions 1 to length
    // + 1, so in a one-element table both 0 and 3 are refused. In gmatch '^' is an ordinary
    // character, hence two matches in '^a^a'.
    const char* cases[][2] = {
        {"print(string.format('%d %d %x [%5.1f]', 3.7, -3.7, 255.5, 2.5))", "3 -4 ff [  2.5]\n"},
        {"print(string.format('%x', -1))", "ffffffffffffffff\n"},
        {"print(pcall(string.format, '%a', 1))", "false\tinvalid option '%a' to 'format'\n"},
        {"print(pcall(string.format, '%123d', 1))", "false\tinvalid format (width or precision too long)\n"},
        {"print(pcall(string.format, '%------d', 1))", "false\tinvalid format (repeated flags)\n"},
        {"print(string.format('%q', 'a\"\\n\\0001'))", "\"a\\\"\\\n\\0001\"\n"},
        {"print(string.sub('hello', 2, -2), string.byte('A'))", "ell\t65\n"},
        {"print(pcall(string.char, 256)) print(pcall(string.char, -1))",
         "false\tbad argument #1 to 'string.char' (value out of range)\nfalse\tbad argument #1 to 'string.char' (value out of range)\n"},
        {"print(table.concat({1, 2.5, 'x'}, ','))", "1,2.5,x\n"},
        {"print(pcall(table.concat, {1, {}}))", "false\tinvalid value (table) at index 2 in table for 'concat'\n"},
        {"print(pcall(table.insert, {1}, 0, 1)) print(pcall(table.insert, {1}, 3, 1)) print(pcall(table.insert, {}, 1, 2, 3))",
         "false\tbad argument #2 to 'table.insert' (position out of bounds)\nfalse\tbad argument #2 to 'table.insert' (position out of "
         "bounds)\nfalse\twrong number of arguments to 'insert'\n"},
        {"print(table.pack().n, table.unpack({1, 2, 3}, 2))", "0\t2\t3\n"},
        {"print(pcall(table.sort, {5, 3, 1, 4, 2}, function() return true end))",
         "false\tinvalid order function for sorting\n"},
        {"print(string.rep('ab', 3, ','), string.rep('x', 0) == '')", "ab,ab,ab\ttrue\n"},
        {"local s = string.rep('a', 20000) s = s .. s print(string.len(s))", "-25536\n"},
        {"local n = 0 for c in string.gmatch(string.rep('a', 20000) .. string.rep('a', 20000), 'a') do n += 0x0.0001 end "
         "print(tostr(n, 3))",
         "0x00008000\n"},  // the match at 32767 is the last: its next start wraps negative
        {"print(pcall(string.find, 'a', '%'))", "false\tmalformed pattern (ends with '%')\n"},
        {"print(pcall(string.find, 'a', '[a'))", "false\tmalformed pattern (missing ']')\n"},
        {"print(pcall(string.gsub, 'a', 'a', '%2'))", "false\tinvalid capture index\n"},
        {"print(pcall(string.gsub, 'a', 'a', true))",
         "false\tbad argument #3 to 'string.gsub' (string/function/table expected)\n"},
        {"print(string.find('a.b', '.', 1, true))", "2\t2\n"},
        {"local n = 0 for m in string.gmatch('^a^a', '^a') do n += 1 end print(n)", "2\n"},
        {"print(string.rep('x', -1) == '', string.rep('x', 2, nil))", "true\txx\n"},
        {"print(string.format('%c%s|%5s', 65, 'bc', 'd'))", "Abc|    d\n"},
    };
    for (auto& c : cases) EXPECT_EQ(in.run(c[0]), c[1]) << c[0];
}
}  // namespace

namespace {
TEST(VirtualMachine, ComparisonFallbacksAndYieldingMetamethods) {
    Interp in;
    // Without __le, a <= b is computed as not (b < a). Two tables share __eq only if both hold the
    // same function; equal behaviour is not enough, so a == c is false. A metamethod that yields
    // must have its operation finished on resume: in 'a' .. t .. 'b' the right pair runs first,
    // yields 'c', becomes 'x' on resume, and then joins 'a' to give 'ax'.
    const char* cases[][2] = {
        {"local m = {__lt = function(a, b) return a.v < b.v end} local a, b = setmetatable({v=1}, m), setmetatable({v=2}, m) "
         "print(a <= b, b <= a)",
         "true\tfalse\n"},
        {"local f = function() return true end local a = setmetatable({}, {__eq = f}) local b = setmetatable({}, {__eq = f}) "
         "local c = setmetatable({}, {__eq = function() return true end}) print(a == b, a == c)",
         "true\tfalse\n"},
        {"print(pcall(function() return {} < {} end))", "false\ttest:1: attempt to compare two table values\n"},
        {"print(pcall(function() return 1 < '2' end))", "false\ttest:1: attempt to compare number with string\n"},
        {"local m = {__le = function(a, b) return coroutine.yield('y') end} local a = setmetatable({}, m) "
         "local co = coroutine.wrap(function() return a <= a end) print(co(), co(false))",
         "y\tfalse\n"},
        {"local m = {__index = function(t, k) return coroutine.yield(k) end} local t = setmetatable({}, m) "
         "local co = coroutine.wrap(function() return t.q .. '!' end) print(co(), co('v'))",
         "q\tv!\n"},
        {"local m = {__concat = function(a, b) return coroutine.yield('c') end} local t = setmetatable({}, m) "
         "local co = coroutine.wrap(function() return 'a' .. t .. 'b' end) print(co(), co('x'))",
         "c\tax\n"},
    };
    for (auto& c : cases) EXPECT_EQ(in.run(c[0]), c[1]) << c[0];
}
}  // namespace
