// The collector as scripts see it: steps that end a cycle, objects stored into tables,
// upvalues, metatables and coroutines between steps staying alive (whatever the
// collector's pacing, these must hold), counts, the stopped collector, and finaliser
// errors.
#include "systems/pico8/lua/tests/LuaTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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

// Basic steps ("step" with 0) each do a bounded piece of one cycle; a step with a
// large allocation count finishes a cycle in one call; and allocation alone drives
// cycles to their end, keeping memory bounded.
TEST(Collector, ACycleAdvancesInSteps) {
    Interp in;
    ASSERT_EQ(in.run(kPrelude), "");
    EXPECT_EQ(in.run("collectgarbage() keep = {} for i = 1, 300 do keep[i] = {i} end "
                     "local n = cycle() print(n > 50, n < 2000, collectgarbage('step', 0))"),
              "true\ttrue\tfalse\n");
    EXPECT_EQ(in.run("print(collectgarbage('step', 20000)) print(collectgarbage('step', 20000))"), "true\ntrue\n");
    // Garbage made by a loop is reclaimed as it goes: the peak stays near the live
    // size, and a dropped object is finalised without any explicit collection.
    EXPECT_EQ(in.run("collectgarbage() freed = {} do tracked('a') end local base = collectgarbage('count') local peak = 0 "
                     "for i = 1, 20000 do local t = {i, i, i, i} if i % 100 == 0 then peak = max(peak, collectgarbage('count')) end end "
                     "print(freed.a, peak - base < 2000)"),
              "true\ttrue\n");
}

// Stores made at every point of a cycle (marking, the atomic phase, each sweep):
// into a table, a closed upvalue, a metatable, a suspended coroutine's stack, a
// weak-keyed table, and a string interned again after going dead. Each stored object
// must outlive the cycle and the ones after it.
TEST(Collector, ObjectsMadeAtEveryPointOfACycleStayAlive) {
    Interp in;
    ASSERT_EQ(in.run(kPrelude), "");
    std::string code = R"(
collectgarbage()
local len = cycle()
local bad = 0
for k = 0, len + 3 do
  collectgarbage()
  freed = {}
  local old = {list = {}, keys = setmetatable({}, {__mode = 'k'})}
  for i = 1, 40 do old.list[i] = {i} end
  local get, set = (function() local u return function() return u end, function(v) u = v end end)()
  local co = coroutine.create(function() local v = coroutine.yield() coroutine.yield() return v end)
  coroutine.resume(co)
  do local dead = "gone" .. k end
  for i = 1, k do collectgarbage('step', 0) end
  old.t = tracked('t')
  set(tracked('u'))
  setmetatable(old.list, {__index = tracked('m')})
  coroutine.resume(co, tracked('c'))
  local key = tracked('k')
  old.keys[key] = tracked('kv')
  old.s = "gone" .. k
  for i = 1, 3 do cycle() end
  for i = 1, 100 do local junk = {i} end
  cycle()
  local _, cv = coroutine.resume(co)
  local ok = old.t.name == 't' and get().name == 'u' and getmetatable(old.list).__index.name == 'm' and
             cv.name == 'c' and old.keys[key].name == 'kv' and old.s == "gone" .. k and next(freed) == nil
  if not ok then bad = bad + 1 print('step', k, next(freed)) end
end
print(len > 10, bad)
)";
    EXPECT_EQ(in.run(code), "true\t0\n");
}

// Generational mode: a minor collection (a step) frees young garbage but neither old
// objects nor young ones that only old objects reach; a full collection frees old
// garbage too; weak tables lose their young values.
TEST(Collector, GenerationalMinorCollectionsFreeYoungGarbageOnly) {
    Interp in;
    ASSERT_EQ(in.run(kPrelude), "");
    EXPECT_EQ(in.run(R"(
collectgarbage()
collectgarbage('generational')
local old = {list = {}}
for i = 1, 50 do old.list[i] = {i} end
local o = tracked('o')
for i = 1, 3 do collectgarbage('step') end
o = nil
do local y = tracked('y') end
old.new = tracked('n')
old.list[51] = {inner = tracked('deep')}
local w = setmetatable({}, {__mode = 'v'})
w[1] = {}
w[2] = old.list
print(collectgarbage('step'))
print(freed.y, freed.o, freed.n, freed.deep, old.new.name, old.list[51].inner.name, w[1], w[2] == old.list)
for i = 1, 5 do collectgarbage('step') local t = {} for j = 1, 200 do t[j] = {j} end end
print(freed.n, freed.deep, old.new.name, old.list[51].inner.name)
collectgarbage()
print(freed.o, freed.n)
collectgarbage('incremental')
old = nil
collectgarbage()
print(freed.n, freed.deep)
)"),
              "false\ntrue\tnil\tnil\tnil\tn\tdeep\tnil\ttrue\nnil\tnil\tn\tdeep\ntrue\tnil\ntrue\ttrue\n");
}

// Finalisers left pending by steps run first in a full collection; one that switches
// the collector to generational mode there leaves every live object intact.
TEST(Collector, FinaliserSwitchingModesInsideAFullCollection) {
    Interp in;
    EXPECT_EQ(in.run(R"lua(
collectgarbage()
local n = 0
for i = 1, 10 do setmetatable({}, {__gc = function() n = n + 1 if n == 6 then collectgarbage('generational') end end}) end
local keep = {} for i = 1, 200 do keep[i] = {tostring(i)} end
repeat collectgarbage('step', 0) until n > 0
local before = n
collectgarbage()
for i = 1, 4 do collectgarbage() collectgarbage('step') local junk = {} for j = 1, 300 do junk[j] = {j .. ''} end end
local ok = true for i = 1, 200 do if keep[i][1] ~= tostring(i) then ok = false end end
collectgarbage('incremental')
print(before < 10, n, ok)
)lua"),
              "true\t10\ttrue\n");
}

// A test setting makes every collection check collect: the scripts of the differential
// tests print the same whether the collector steps, collects fully or makes minor
// collections at every check.
TEST(Collector, StressAtEveryCheckChangesNoScriptOutput) {
    for (const char* script :
         {"strings.lua", "tables.lua", "functions.lua", "coroutines.lua", "collector.lua", "debug.lua"}) {
        std::string path = std::string(VANTILE_P8LUA_TESTDATA) + "/" + script;
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        std::string code;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) code.append(buf, n);
        std::fclose(f);
        // A recursion to the stack's limit costs a stack's traversal at each check: left out.
        for (size_t at; (at = code.find("local function rec(")) != std::string::npos;) {
            size_t end = code.find("print(ok2", at);
            code.erase(at, code.find('\n', end) + 1 - at);
        }
        std::string name = std::string("@") + script;
        std::string expected = Interp().run(code, name.c_str());
        for (int level : {1, 3, 2}) {
            vantile::p8::lua::testing::CollectorStress stress(level);
            Interp in;
            EXPECT_EQ(in.run(code, name.c_str()), expected) << script << " at stress level " << level;
        }
    }
}

}  // namespace

TEST(Collector, EphemeronsSharedUpvaluesAndTheStoppedCollectorsDebt) {
    Interp in;
    ASSERT_EQ(in.run(kPrelude), "");
    const struct {
        const char* code;
        const char* out;
    } cases[] = {
        // A weak-keyed entry whose value refers back to its key goes with the key.
        {"local w = setmetatable({}, {__mode = 'k'}) do local k = {} w[k] = {k} end collectgarbage() collectgarbage() "
         "print(next(w))",
         "nil\n"},
        // ... and stays while the key is held elsewhere.
        {"local w = setmetatable({}, {__mode = 'k'}) local k = {} w[k] = {k} collectgarbage() print(w[k][1] == k)", "true\n"},
        // A weak-valued entry goes when only the table holds its value.
        {"local w = setmetatable({}, {__mode = 'v'}) w[1] = {} collectgarbage() print(w[1])", "nil\n"},
        // Two closures keep sharing one upvalue after it is closed.
        {"local function make() local n = 0 return function() n = n + 1 end, function() return n end end "
         "local inc, get = make() collectgarbage() inc() inc() print(get())",
         "2\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(in.run(c.code), c.out) << c.code;
    // Stopped, a step only moves the debt back to one step size below the threshold.
    lua_State* L = in.L;
    lua_gc(L, LUA_GCSTOP, 0);
    const int state = G(L)->gcstate;
    int resets = 0;
    ptrdiff_t before = luaE_getdebt(G(L));
    for (int i = 0; i < 20000; ++i) {
        lua_newtable(L);
        lua_pop(L, 1);
        const ptrdiff_t debt = luaE_getdebt(G(L));
        ASSERT_LE(debt, 512) << i;  // the check comes before the allocation
        if (debt < before) ++resets;
        if (resets) ASSERT_GE(debt, -2400) << i;
        before = debt;
    }
    EXPECT_GT(resets, 10);
    EXPECT_EQ(G(L)->gcstate, state);  // no collection work
    lua_gc(L, LUA_GCRESTART, 0);
}

// An allocator of its own that refuses what would pass its budget: a refused growing
// request gets one emergency collection and one more try;
// with the collector stopped, or with nothing to collect, the request ends in the
// memory error, and the state stays usable.
struct BudgetAllocator {
    size_t live = 0, budget = 0, refused = 0;
    static void* alloc(void* ud, void* block, size_t osize, size_t nsize) {
        auto* self = static_cast<BudgetAllocator*>(ud);
        const size_t old = block ? osize : 0;
        if (nsize == 0) {
            std::free(block);
            self->live -= old;
            return nullptr;
        }
        if (self->budget && nsize > old && self->live - old + nsize > self->budget) {
            ++self->refused;
            return nullptr;
        }
        void* b = std::realloc(block, nsize);
        if (b) self->live = self->live - old + nsize;
        return b;
    }
};

TEST(Collector, RefusedAllocationCollectsInAnEmergencyFirst) {
    // With the collector stopped, two 5 MiB strings and about 30 MiB of garbage (ten 1 MiB
    // strings and the buffers that made all of them); then one 10 MiB request with no
    // collection check before it (the concatenation's buffer): under a 45 MiB budget it
    // fits only once the garbage has gone.
    auto script = [](const char* beforeJoin) {
        return std::string("collectgarbage('stop') fin = false do setmetatable({}, {__gc = function() fin = true end}) end "
                           "local k = string.rep('x', 1024) local a, b = string.rep(k, 5120), string.rep(k, 5120) "
                           "local t = {} for i = 1, 10 do t[i] = string.rep(k, 1024) end t = nil ") +
               beforeJoin + " local c = a .. b print(c ~= nil)";
    };
    struct Case {
        const char* name;
        const char* beforeJoin;
        const char* output;
    } cases[] = {
        {"garbage waits", "collectgarbage('restart')", "true\n"},
        {"collector stopped", "", "error: not enough memory"},
    };
    for (const Case& c : cases) {
        BudgetAllocator budget;
        lua_State* L = lua_newstate(&BudgetAllocator::alloc, &budget);
        ASSERT_NE(L, nullptr);
        luaL_openlibs(L);
        lua_register(L, "print", [](lua_State* L) {
            std::string line;
            for (int i = 1; i <= lua_gettop(L); ++i) {
                if (i > 1) line += '\t';
                line += luaL_tolstring(L, i, nullptr);
                lua_pop(L, 1);
            }
            lua_pushstring(L, (line + "\n").c_str());
            lua_setglobal(L, "printed");
            return 0;
        });
        budget.budget = 45u << 20;
        const std::string code = script(c.beforeJoin);
        std::string out;
        int st = luaL_loadbufferx(L, code.data(), code.size(), "=test", "t");
        if (st == LUA_OK) st = lua_pcall(L, 0, 0, 0);
        if (st != LUA_OK) {
            out = std::string("error: ") + lua_tostring(L, -1);
            lua_pop(L, 1);
        } else {
            lua_getglobal(L, "printed");
            out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
            lua_pop(L, 1);
        }
        EXPECT_EQ(out, c.output) << c.name;
        EXPECT_GT(budget.refused, 0u) << c.name;
        // The state still works, and a normal collection runs the waiting finaliser.
        ASSERT_EQ(luaL_dostring(L, "collectgarbage('restart') collectgarbage() collectgarbage() ok = fin"), LUA_OK) << c.name;
        lua_getglobal(L, "ok");
        EXPECT_TRUE(lua_toboolean(L, -1)) << c.name;
        lua_pop(L, 1);
        lua_close(L);
    }
}

// An emergency collection frees garbage but calls no finaliser (it may run inside any
// allocation); the finaliser runs at the next ordinary collection.
TEST(Collector, EmergencyCollectionRunsNoFinaliser) {
    Interp in;
    ASSERT_EQ(in.run("fin = 0 do setmetatable({}, {__gc = function() fin = fin + 1 end}) end "
                     "junk = {} for i = 1, 1000 do junk[i] = {i} end junk = nil"),
              "");
    lua_State* L = in.L;
    const int before = lua_gc(L, LUA_GCCOUNT, 0);
    luaC_fullgc(L, 1);
    EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0), before);
    EXPECT_EQ(in.run("print(fin)"), "0\n");
    EXPECT_EQ(in.run("collectgarbage() print(fin)"), "1\n");
}

// Closing the state finalises every object that has a finaliser, reachable or not.
TEST(Collector, CloseRunsEveryFinaliser) {
    static int hits;
    hits = 0;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "hit", [](lua_State*) {
        ++hits;
        return 0;
    });
    ASSERT_EQ(luaL_dostring(L, "keep = setmetatable({}, {__gc = function() hit() end}) "
                               "do setmetatable({}, {__gc = function() hit() end}) end"),
              LUA_OK);
    EXPECT_EQ(hits, 0);
    lua_close(L);
    EXPECT_EQ(hits, 2);
}
