// Formatted messages, chunk names, number conversions and the PICO-8 string functions
// at their edges.
#include "systems/pico8/lua/tests/LuaTestSupport.hpp"
#include "systems/pico8/lua/lobject.hpp"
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
    EXPECT_STREQ(lua_pushfstring(L, "a%db", 40000), "a-25536b");
    EXPECT_STREQ(lua_pushfstring(L, "%s|%c|%%", (const char*)nullptr, 'x'), "(null)|x|%");
    EXPECT_STREQ(lua_pushfstring(L, "%f", fix32::fromdouble(2.5).bits()), "2.5");
    lua_settop(L, 0);
    lua_pushcfunction(L, [](lua_State* S) -> int {
        lua_pushfstring(S, "%q");
        return 0;
    });
    EXPECT_NE(lua_pcall(L, 0, 0, 0), LUA_OK);
    EXPECT_STREQ(lua_tostring(L, -1), "invalid option '%q' to 'lua_pushfstring'");
    lua_settop(L, 0);
    char b[LUA_IDSIZE];
    luaO_chunkid(b, "=cart", sizeof b); EXPECT_STREQ(b, "cart");
    luaO_chunkid(b, "x = 1\ny", sizeof b); EXPECT_STREQ(b, "[string \"x = 1...\"]");
    luaO_chunkid(b, "x = 1", sizeof b); EXPECT_STREQ(b, "[string \"x = 1\"]");
    std::string longat = "@" + std::string(100, 'a') + "z";
    luaO_chunkid(b, longat.c_str(), sizeof b); EXPECT_EQ(std::string(b).substr(0, 3), "...");
    EXPECT_EQ(std::string(b).back(), 'z');
    EXPECT_EQ(fix32::fromdouble(std::nan("")).bits(), 0);
    EXPECT_EQ(fix32::fromdouble(HUGE_VAL).ubits(), 0xFFFFFFFFu);
    EXPECT_EQ(fix32::fromdouble(-HUGE_VAL).ubits(), 0u);
    lua_pushinteger(L, lua_Integer(int16_t(-32768)));
    EXPECT_EQ(lua_tonumber(L, -1), fix32(-32768));
}
TEST(Pico8Library, ConversionsAndSplitAtTheirEdges) {
    Interp in;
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
        {"print(1 / 3)", "0.3333\n"},
    };
    for (auto& c : cases) EXPECT_EQ(in.run(c[0]), c[1]) << c[0];
}
}
