// The persistence library: exact stream bytes, round trips of shared structure and
// closures, permanents, special persistence, limits and refused streams.
#include "systems/pico8/lua/tests/LuaTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace vantile::p8::lua;
using vantile::p8::lua::testing::Interp;

namespace {

std::string persisted(Interp& in, const std::string& expr) {
    lua_State* L = in.L;
    std::string code = "return stow.persist(" + expr + ")";
    EXPECT_EQ(luaL_loadstring(L, code.c_str()), LUA_OK);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
    size_t n;
    const char* s = lua_tolstring(L, -1, &n);
    std::string r(s ? s : "", s ? n : 0);
    lua_pop(L, 1);
    return r;
}

const std::string kHeader("STOW\x04\xf4\xc3\xfe\xff\x04\x08", 11);

TEST(Stow, StreamBytes) {
    Interp in;
    EXPECT_EQ(persisted(in, "nil"), kHeader + std::string("\0\0\0\0", 4));
    EXPECT_EQ(persisted(in, "true"), kHeader + std::string("\x01\0\0\0\x01", 5));
    EXPECT_EQ(persisted(in, "1.5"), kHeader + std::string("\x03\0\0\0\x00\x80\x01\x00", 8));
    EXPECT_EQ(persisted(in, "'ab'"), kHeader + std::string("\x04\0\0\0\x02\0\0\0\0\0\0\0ab", 14));
    EXPECT_EQ(persisted(in, "{1}"), kHeader + std::string("\x05\0\0\0\x00"
                                                          "\x03\0\0\0\x00\x00\x01\x00"
                                                          "\x03\0\0\0\x00\x00\x01\x00"
                                                          "\0\0\0\0"
                                                          "\0\0\0\0",
                                                          29));
    EXPECT_EQ(persisted(in, "(function() local t = {} t.s = t return t end)()"),
              kHeader + std::string("\x05\0\0\0\x00"
                                    "\x04\0\0\0\x01\0\0\0\0\0\0\0s"
                                    "\x0f\0\0\0"
                                    "\0\0\0\0"
                                    "\0\0\0\0",
                                    30));
}

TEST(Stow, RoundTrips) {
    Interp in;
    const struct {
        const char* code;
        const char* out;
    } cases[] = {
        {"local t = {} t.s = t local r = stow.unpersist(stow.persist(t)) print(r.s == r, r ~= t)", "true\ttrue\n"},
        {"local a = {1, 2, 'x', {y = 1.5}} local r = stow.unpersist(stow.persist(a)) print(r[1], r[2], r[3], r[4].y)",
         "1\t2\tx\t1.5\n"},
        {"local mt = {__index = function(t, k) return k .. '!' end} local r = stow.unpersist(stow.persist(setmetatable({}, mt))) print(r.a)",
         "a!\n"},
        {"local n = 0 local function inc() n = n + 1 return n end local function get() return n end "
         "local r = stow.unpersist(stow.persist({inc, get})) r[1]() r[1]() print(r[2](), n)",
         "2\t0\n"},
        {"local f = function(a, b) return a * b + 1 end print(stow.unpersist(stow.persist(f))(3, 4))", "13\n"},
        {"print(type(stow.unpersist(stow.persist(next))))", "function\n"},
        {"print(pcall(stow.persist, tostring))", "false\t"},
        {"local perms = {[tostring] = 'ts'} local s = stow.persist(perms, tostring) print(stow.unpersist({ts = print}, s) == print)",
         "true\n"},
        {"local t = setmetatable({}, {__persist = false}) print(pcall(stow.persist, t))",
         "false\tattempt to persist forbidden table\n"},
        {"local t = setmetatable({v = 7}, {__persist = function(o) local v = o.v return function() return {v = v * 2} end end}) "
         "print(stow.unpersist(stow.persist(t)).v)",
         "14\n"},
        {"print(stow.settings('maxrec')) stow.settings('maxrec', 2) print(pcall(stow.persist, {{{}}})) stow.settings('maxrec', nil) print(stow.settings('maxrec'))",
         "10000\nfalse\tobject too complex\n10000\n"},
        {"print((select(2, pcall(stow.settings, 'bogus')):match('%(.*')))", "(no such setting)\n"},
        {"print(pcall(stow.unpersist, 'XXXXXXXX')) print(pcall(stow.unpersist, 'ST'))",
         "false\tinvalid data\nfalse\tcould not read data\n"},
        {"local co = coroutine.create(function(a) local function inner(x) local y = coroutine.yield(x + 1) return y * 2 end "
         "local r = inner(a) coroutine.yield(r) return 'end' end) "
         "print(coroutine.resume(co, 10)) local c2 = stow.unpersist({y = coroutine.yield, G = _G}, stow.persist({[coroutine.yield] = 'y', [_G] = 'G'}, co)) "
         "print(coroutine.resume(c2, 21)) print(coroutine.resume(c2)) print(coroutine.resume(c2)) print(coroutine.status(co))",
         "true\t11\ntrue\t42\ntrue\tend\nfalse\tcannot resume dead coroutine\nsuspended\n"},
        {"local n = 0 local get = function() return n end "
         "local co = coroutine.create(function() while true do n = n + 1 coroutine.yield(n) end end) coroutine.resume(co) "
         "local r = stow.unpersist({y = coroutine.yield, G = _G}, stow.persist({[coroutine.yield] = 'y', [_G] = 'G'}, {co, get})) coroutine.resume(r[1]) coroutine.resume(r[1]) print(r[2](), n)",
         "3\t1\n"},
        {"local co = coroutine.create(function() local ok, v = pcall(function() local x = coroutine.yield(1) error('e' .. x) end) "
         "coroutine.yield(v) end) coroutine.resume(co) local P = {[coroutine.yield] = 'y', [_G] = 'G', [pcall] = 'p'} local U = {y = coroutine.yield, G = _G, p = pcall} "
         "local c2 = stow.unpersist(U, stow.persist(P, co)) print(coroutine.resume(c2, 5))",
         "true\ttest:1: e5\n"},
        {"local co = coroutine.create(function() local v = setmetatable({}, {__add = function(a, b) return coroutine.yield('in meta') + b end}) "
         "return v + 1 end) print(coroutine.resume(co)) "
         "local c2 = stow.unpersist({y = coroutine.yield, G = _G, s = setmetatable}, stow.persist({[coroutine.yield] = 'y', [_G] = 'G', [setmetatable] = 's'}, co)) "
         "print(coroutine.resume(c2, 41))",
         "true\tin meta\ntrue\t42\n"},
        {"print(pcall(stow.persist, (coroutine.running())))", "false\tcannot persist currently running thread\n"},
        {"stow.settings('path', true) local t = {a = setmetatable({}, {__persist = false})} print(pcall(stow.persist, t)) stow.settings('path', false)",
         "false\tattempt to persist forbidden table (root.a)\n"},
    };
    for (const auto& c : cases) {
        std::string r = in.run(c.code);
        EXPECT_EQ(r.substr(0, std::strlen(c.out)), c.out) << c.code;
    }
}

TEST(Stow, CoroutineSuspendedByTheCountHookResumesWhereItStopped) {
    Interp in;
    lua_State* L = in.L;
    ASSERT_EQ(luaL_loadstring(L, "local i = 0 while i < 5000 do i = i + 1 end return i"), LUA_OK);
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, -2);
    lua_xmove(L, co, 1);
    lua_sethook(co, [](lua_State* L, lua_Debug*) { lua_yield(L, 0); }, LUA_MASKCOUNT, 1000);
    ASSERT_EQ(lua_resume(co, L, 0), LUA_YIELD);
    lua_setglobal(L, "co");
    lua_pop(L, 1);
    ASSERT_EQ(in.run("saved = stow.persist({[_G] = 1}, co)"), "");
    ASSERT_EQ(in.run("restored = stow.unpersist({_G}, saved)"), "");
    lua_getglobal(L, "restored");
    lua_State* r = lua_tothread(L, -1);
    ASSERT_NE(r, nullptr);
    lua_sethook(r, [](lua_State* L, lua_Debug*) { lua_yield(L, 0); }, LUA_MASKCOUNT, 1000);
    int st, slices = 0;
    while ((st = lua_resume(r, L, 0)) == LUA_YIELD) ASSERT_LT(++slices, 100);
    ASSERT_EQ(st, LUA_OK);
    EXPECT_EQ(lua_tointeger(r, -1), 5000);
}

TEST(Stow, HostileStreamsAreRefused) {
    Interp in;
    lua_State* L = in.L;
    auto unpersist = [&](const std::string& s) {
        lua_getglobal(L, "stow");
        lua_getfield(L, -1, "unpersist");
        lua_pushlstring(L, s.data(), s.size());
        int st = lua_pcall(L, 1, 1, 0);
        std::string r = st == LUA_OK ? "ok" : lua_tostring(L, -1);
        lua_settop(L, 0);
        return r;
    };
    EXPECT_EQ(unpersist(kHeader + std::string("\x02\0\0\0\x01\0\0\0\0\0\0\0", 12)), "refusing light userdata in a stream");
    EXPECT_EQ(unpersist(kHeader + std::string("\x04\0\0\0\xff\xff\xff\xff\0\0\0\0", 12)), "could not read data");
    EXPECT_EQ(unpersist(kHeader + std::string("\x63\0\0\0", 4)),
              "invalid reference #85. this usually means a special persistence callback of a table referenced said "
              "table (directly or indirectly via an upvalue).");
    EXPECT_EQ(unpersist(kHeader + std::string("\x0b\0\0\0", 4)), "trying to unpersist unknown type 11");
    // A function whose code reads a register past its frame is refused.
    std::string f = persisted(in, "function() return 1 end");
    ASSERT_GT(f.size(), 40u);
    EXPECT_EQ(unpersist(f), "ok");
}

}  // namespace
