// The collector as scripts see it: steps that end a cycle, objects stored into tables,
// upvalues, metatables and coroutines between steps staying alive (whatever the
// collector's pacing, these must hold), counts, the stopped collector, and finaliser
// errors.
#include "systems/pico8/lua/tests/LuaTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace vantile::p8::lua;
using vantile::p8::lua::testing::Interp;

namespace {

// Runs steps until one reports the end of a cycle; at most `limit` steps.
const char* kPrelude = R"(
function cycle(limit)
  local n = 0
  repeat n = n + 1 until collectgarbage("step", 0) or n >= (limit or 10000)
  return n
end
freed = {}
function tracked(name) return setmetatable({name = name}, {__gc = function() freed[name] = true end}) end
)";

TEST(Collector, StepsEndACycleAndReclaimGarbage) {
    Interp in;
    ASSERT_EQ(in.run(kPrelude), "");
    EXPECT_EQ(in.run("collectgarbage() local w = setmetatable({}, {__mode = 'v'}) w[1] = {} "
                     "print(cycle() < 10000) print(cycle() < 10000, w[1])"),
              "true\ntrue\tnil\n");
    EXPECT_EQ(in.run("do tracked('g') end print(cycle() < 10000, cycle() < 10000, freed.g)"), "true\ttrue\ttrue\n");
}

// Each case builds an old object, lets the collector run some steps, then stores a
// fresh object into it, and runs whole cycles: the fresh object must survive them.
TEST(Collector, ObjectsStoredBetweenStepsStayAlive) {
    Interp in;
    ASSERT_EQ(in.run(kPrelude), "");
    struct {
        const char* store;  // stores tracked('x') somewhere reachable from `old`
        const char* check;  // reads it back
    } cases[] = {
        {"old.f = tracked('x')", "old.f.name"},
        {"rawset(old, 'f', tracked('x'))", "old.f.name"},
        {"old[#old + 1] = tracked('x')", "old[#old].name"},
        {"table.insert(old, 1, tracked('x'))", "old[1].name"},
        {"old.k[tracked('x')] = true", "(next(old.k)).name"},
        {"setmetatable(old, {__index = tracked('x')})", "getmetatable(old).__index.name"},
        {"old.set(tracked('x'))", "old.get().name"},
        {"old.co = coroutine.create(function(v) coroutine.yield() return v.name end) coroutine.resume(old.co, tracked('x'))",
         "select(2, coroutine.resume(old.co))"},
        {"local v = tracked('x') old.fn = function() return v.name end", "old.fn()"},
    };
    for (const auto& c : cases) {
        std::string code = std::string("collectgarbage() collectgarbage() freed = {} local up "
                                       "old = {k = {}, get = function() return up end, set = function(v) up = v end} "
                                       "for i = 1, 50 do old[i] = {i} end "
                                       "for i = 1, 5 do collectgarbage('step', 0) end ") +
                           c.store + " for i = 1, 3 do cycle() end for i = 1, 200 do local junk = {i} end cycle() print(freed.x, " +
                           c.check + ") old = nil";
        EXPECT_EQ(in.run(code), "nil\tx\n") << c.store;
    }
}

TEST(Collector, CountsAndControls) {
    Interp in;
    EXPECT_EQ(in.run("collectgarbage() local a = collectgarbage('count') local t = {} for i = 1, 2000 do t[i] = {i} end "
                     "local b = collectgarbage('count') t = nil collectgarbage() local c = collectgarbage('count') "
                     "print(b - a > 40, b - c > 40, a > 0, select('#', collectgarbage('count')))"),
              "true\ttrue\ttrue\t2\n");
    // The count in kilobytes carries the remainder in bytes as its fraction, as lua_gc gives them.
    EXPECT_EQ(in.run("local k, b = collectgarbage('count') print(flr(k) + b / 1024 == k, b >= 0 and b < 1024)"),
              "true\ttrue\n");
    lua_State* L = in.L;
    int kb = lua_gc(L, LUA_GCCOUNT, 0);
    EXPECT_GT(kb, 0);
    EXPECT_LT(lua_gc(L, LUA_GCCOUNTB, 0), 1024);
    EXPECT_EQ(in.run("print(collectgarbage('setpause', 150), collectgarbage('setpause', 200), "
                     "collectgarbage('setstepmul', 300), collectgarbage('setstepmul', 200))"),
              "200\t150\t200\t300\n");
    // Stopped, nothing is collected however much is allocated; restarted, it is.
    EXPECT_EQ(in.run(std::string(kPrelude) +
                     "collectgarbage('stop') do tracked('s') end for i = 1, 5000 do local t = {i} end "
                     "print(collectgarbage('isrunning'), freed.s) collectgarbage('restart') collectgarbage() print(freed.s)"),
              "false\tnil\ntrue\n");
    // Switching modes keeps weak tables and finalisers working.
    EXPECT_EQ(in.run(std::string(kPrelude) +
                     "collectgarbage('generational') local w = setmetatable({}, {__mode = 'k'}) w[{}] = 1 do tracked('m') end "
                     "collectgarbage() collectgarbage('incremental') collectgarbage() print(next(w), freed.m)"),
              "nil\ttrue\n");
}

TEST(Collector, FinaliserRules) {
    Interp in;
    // A __gc field added after setmetatable does not make the object finalisable.
    EXPECT_EQ(in.run("local hit = false do local mt = {} setmetatable({}, mt) mt.__gc = function() hit = true end end "
                     "collectgarbage() collectgarbage() print(hit)"),
              "false\n");
    // An error in a finaliser run by a collection that an allocation started.
    lua_State* L = in.L;
    ASSERT_EQ(luaL_loadstring(L, "do setmetatable({}, {__gc = function() error('boom', 0) end}) end "
                                 "local t = {} for i = 1, 100 do for j = 1, 1000 do t[j % 64] = {j} end end"),
              LUA_OK);
    int st = lua_pcall(L, 0, 0, 0);
    EXPECT_EQ(st, LUA_ERRGCMM);
    EXPECT_STREQ(lua_tostring(L, -1), "error in __gc metamethod (boom)");
    lua_pop(L, 1);
    EXPECT_EQ(in.run("print(select(2, pcall(function() do setmetatable({}, {__gc = function() error({}) end}) end collectgarbage() end)))"),
              "error in __gc metamethod (no message)\n");
}

}  // namespace
