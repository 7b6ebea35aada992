// The PICO-8 library, tables with fixed-point keys, hooks that end a time slice, and
// the library set a cartridge state opens.
#include "systems/pico8/lua/lstate.hpp"
#include "systems/pico8/lua/tests/LuaTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace vantile::p8::lua;
using vantile::p8::lua::testing::Interp;

namespace {

struct LibraryCase {  // its own name: test files are built together
    const char* code;
    const char* out;
};

TEST(Pico8Library, MathsBitsAndStrings) {
    const LibraryCase cases[] = {
        {"print(max(3), min(3), mid(5,1,3), mid(7))", "3\t0\t3\t0\n"},
        {"print(flr(-0.5), ceil(1.25), ceil(32767.5))", "-1\t2\t-32768\n"},
        {"print(sin(0), sin(0.25), sin(0.75), cos(0.25), cos(0), cos(0.5))", "0\t-1\t1\t0\t1\t-1\n"},
        {"print(atan2(0,0), atan2(1,1), atan2(1,-1), atan2(1,0), atan2(0,-1), atan2(-1,0), atan2(0,1))",
         "0.25\t0.875\t0.125\t0\t0.25\t0.5\t0.75\n"},
        {"print(sqrt(-4), sqrt(0), tostr(sqrt(2),3))", "0\t0\t0x00016a09\n"},
        {"print(tostr(abs(-32768),3), sgn(0), sgn(-2))", "0x7fffffff\t1\t-1\n"},
        {"print(shl(1,32), tostr(shr(-1,40),3), tostr(lshr(-1,16),3), shl(8,-1))", "0\t0xffffffff\t0x0000ffff\t4\n"},
        {"print(tostr(rotr(1,16),3), rotr(1,-1) == rotl(1,1), band(12,10), bor(12,10), bxor(12,10), tostr(bnot(0),3))",
         "0x00000001\ttrue\t8\t14\t6\t0xffffffff\n"},
        {"print(tostr(), tostr(nil), tostr(1.5,3), tostr(true,true), tostr(1,2), tostr(-1,1))",
         "\t[nil]\t0x00018000\ttrue\t65536\t0xffff.0000\n"},
        {"print(tostr({}), tostr(print))", "[table]\t[function]\n"},
        {"print(select('#', tonum('abc')), tonum('12'), tonum(true), tonum('ff', 3), tonum('ff', 1), tonum('0x1f', 1))",
         "0\t12\t1\t0\t255\t31\n"},
        {"print(tonum('65536', 2), tonum('98304', 2), tonum('0123456789abcdef0123', 1))", "1\t1\t291\n"},
        {"print(chr() == '', chr(65.9, 66), #chr(table.unpack((function() local t={} for i=1,300 do t[i]=65 end return t end)())))",
         "true\tAB\t248\n"},
        {"print(ord('abc', 2, 5)) print(select('#', ord('abc', 0)), select('#', ord('abc', 4)), select('#', ord('abc', 1, nil)))",
         "98\t99\n0\t0\t0\n"},
        {"local t=split('a,b,') print(#t, t[1], t[2], t[3]=='')", "3\ta\tb\ttrue\n"},
        {"local t=split('1,x') print(type(t[1]), t[2])", "number\tx\n"},
        {"local t=split('1,x', ',', false) print(type(t[1]))", "string\n"},
        {"local t=split('abcde', 2) print(#t, t[1], t[2], t[3])", "3\tab\tcd\te\n"},
        {"local t=split('abc', '') print(#t, t[3])", "3\tc\n"},
        {"print(#split('', 2), #split(''), select('#', split(nil)))", "0\t1\t0\n"},
        {"print(select('#', ord('x', 1, 32767)))", "1\n"},
    };
    Interp in;
    for (const LibraryCase& c : cases) EXPECT_EQ(in.run(c.code), c.out) << c.code;
    // A count past the stack's room fails cleanly instead of writing past the stack.
    EXPECT_EQ(in.run("local s = string.rep('a', 32767) print(pcall(ord, s, 1, 32767))").substr(0, 5), "true\t");
}

TEST(Tables, FixedPointKeys) {
    const LibraryCase cases[] = {
        {"local t={} t[1]=1 t[1.0]=2 t[1.5]=3 t[2]=4 print(t[1], t[1.5], t[2])", "2\t3\t4\n"},
        {"local t={} t[0]='z' t[-1]='m' print(t[0], t[-1], #t)", "z\tm\t0\n"},
        {"local t={} t[1]=1 t[2]=2 t[3]=3 t[5]=5 print(#t)", "3\n"},
        {"local t={} for i=1,32767 do t[i]=true end print(#t)", "32767\n"},
        {"local t={} for i=-32768,32767 do t[i]=true end print(#t)", "32767\n"},
        {"print(pcall(next, {}, 'x'))", "false\tinvalid key to 'next'\n"},
        {"local t={1,2,3,4,5} for k in pairs(t) do t[k]=nil end print(next(t))", "nil\n"},
        {"local t={} print(t[nil], pcall(rawset, t, nil, 1))", "nil\tfalse\ttable index is nil\n"},
        {"local s=string.rep('x', 20000)..string.rep('x', 20000) print(#s, s:len())", "-25536\t-25536\n"},
        {"local a, b = string.rep('y', 40), string.rep('y', 40) print(rawequal(a, b))", "true\n"},
        {"local a, b = string.rep('y', 41), string.rep('y', 41) print(a == b)", "true\n"},
    };
    Interp in;
    for (const LibraryCase& c : cases) EXPECT_EQ(in.run(c.code), c.out) << c.code;
}

int sliceHook(lua_State* L, int*) { return 0; }

TEST(Hooks, CountHookYieldSuspendsALoopWithoutCalls) {
    Interp in;
    lua_State* L = in.L;
    ASSERT_EQ(luaL_loadstring(L, "n = 0 while n < 10000 do n = n + 1 end return 'done'"), LUA_OK);
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, -2);
    lua_xmove(L, co, 1);
    lua_sethook(co, [](lua_State* L, lua_Debug*) { lua_yield(L, 0); }, LUA_MASKCOUNT, 1000);
    int slices = 0, st;
    while ((st = lua_resume(co, L, 0)) == LUA_YIELD) {
        slices++;
        lua_getglobal(L, "n");
        EXPECT_GT(lua_tointeger(L, -1), 0);
        lua_pop(L, 1);
        ASSERT_LT(slices, 1000);
    }
    ASSERT_EQ(st, LUA_OK);
    EXPECT_STREQ(lua_tostring(co, -1), "done");
    EXPECT_GE(slices, 30);  // about 4 instructions per iteration
    (void)sliceHook;
}

TEST(Hooks, PatternMatchingWorkIsBoundedAndCountedAgainstTheHook) {
    Interp in;
    lua_State* L = in.L;
    // Patterns whose backtracking is exponential fail with an error in every matching function.
    const std::string pattern("\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0", 43),
        subject("\xe0\xe0\xe0\xe0\xe0\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x2b\x5e\x5e\x25\x73\x3f\x25\x30", 38);
    lua_pushlstring(L, pattern.data(), pattern.size());
    lua_setglobal(L, "p");
    lua_pushlstring(L, subject.data(), subject.size());
    lua_setglobal(L, "s");
    const char* error = "false\ttest:1: pattern too complex (too much backtracking)\n";
    for (const char* call : {"string.find(s, p)", "string.match(s, p)", "string.gsub(s, p, '%0%0')",
                             "string.gsub(s, p, function(...) return ... end)", "string.gmatch(s, p)()"}) {
        EXPECT_EQ(in.run(std::string("print(pcall(function() return ") + call + " end))"), error) << call;
        EXPECT_EQ(in.run(std::string("local s, p = string.rep('a', 40), string.rep('a*', 30) .. 'b' print(pcall(function() return ") +
                         call + " end))"),
                  error)
            << call;
    }
    // Long subjects with ordinary patterns stay within what a call may do.
    EXPECT_EQ(in.run("local s = string.rep('ab ', 10000) print(select(2, s:gsub('%a+', '%0'))) print(#s:match('.*'))"),
              "10000\n30000\n");
    // Work done inside a call counts as instructions: ten slow searches (each about 2 million
    // steps over a 2,000-character subject) end many time slices, where their few
    // instructions alone would end none.
    ASSERT_EQ(luaL_loadstring(L, "local s = string.rep('a', 2000) for i = 1, 10 do assert(not s:find('.-x')) end return 'done'"),
              LUA_OK);
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, -2);
    lua_xmove(L, co, 1);
    lua_sethook(co, [](lua_State* L, lua_Debug*) { lua_yield(L, 0); }, LUA_MASKCOUNT, 1000);
    int slices = 0, st;
    while ((st = lua_resume(co, L, 0)) == LUA_YIELD) ASSERT_LT(++slices, 100000);
    ASSERT_EQ(st, LUA_OK) << lua_tostring(co, -1);
    EXPECT_STREQ(lua_tostring(co, -1), "done");
    EXPECT_GE(slices, 1000);
    EXPECT_LE(slices, 2000);
}

TEST(Hooks, ScriptHookMayYieldItsCoroutine) {
    Interp in;
    EXPECT_EQ(in.run("local co = coroutine.create(function() local a = 1\n a = a + 1\n a = a + 1\n return a end)\n"
                     "debug.sethook(co, function() return true end, 'ly')\n"
                     "local r = {} repeat local ok, v = coroutine.resume(co) r[#r+1] = tostring(v) until coroutine.status(co) == 'dead'\n"
                     "print(table.concat(r, ','))"),
              "nil,nil,nil,nil,3\n");
    EXPECT_EQ(in.run("debug.sethook(function() return true end, 'ly') local x = 1\nx = 2"),
              "error: test:2: attempt to yield from outside a coroutine");
    lua_sethook(in.L, nullptr, 0, 0);
    EXPECT_EQ(in.run("debug.sethook() local f = function() end debug.sethook(f, 'yrlc', 10) print(select(2, debug.gethook())) debug.sethook()"),
              "crly\t10\n");
}

TEST(Libraries, CartridgeStateOpensNoHostLibraries) {
    Interp in;
    EXPECT_EQ(in.run("print(package, io, os, math, loadstring, unpack, type(stow), type(debug), type(string), type(sub))"),
              "nil\tnil\tnil\tnil\tnil\tnil\ttable\ttable\ttable\tnil\n");
}

TEST(Libraries, LoadedTableNamesEachLibraryAndAnEmptyPreloadExists) {
    Interp in;
    EXPECT_EQ(in.run("local r = debug.getregistry() local n = 0 for k in pairs(r._LOADED) do n = n + 1 end "
                     "print(n, r._LOADED._G == _G, r._LOADED.pico8, r._LOADED.stow == stow, "
                     "type(r._PRELOAD), next(r._PRELOAD or {}), _G == _ENV, type(flr))"),
              "6\ttrue\tnil\ttrue\ttable\tnil\ttrue\tfunction\n");
}

}  // namespace

// What the debug library and the error builders tell a script, case by case.
TEST(Debug, NamesMessagesAndArgumentErrors) {
    Interp in;
    const struct {
        const char* code;
        const char* out;
    } cases[] = {
        {"print(select(2, pcall(function() return nope + 1 end)))",
         "test:1: attempt to perform arithmetic on global 'nope' (a nil value)\n"},
        {"print(select(2, pcall(function() local t = {} return t.f + 1 end)))",
         "test:1: attempt to perform arithmetic on field 'f' (a nil value)\n"},
        {"local u print(select(2, pcall(function() return u + 1 end)))",
         "test:1: attempt to perform arithmetic on upvalue 'u' (a nil value)\n"},
        {"print(select(2, pcall(function() local l return l + 1 end)))",
         "test:1: attempt to perform arithmetic on local 'l' (a nil value)\n"},
        {"print(select(2, pcall(function() return ('s')() end)))", "test:1: attempt to call constant 's' (a string value)\n"},
        {"print(select(2, pcall(function() local t = {} t:m() end)))", "test:1: attempt to call method 'm' (a nil value)\n"},
        {"print(select(2, pcall(function() return {} .. 'x' end)))", "test:1: attempt to concatenate a table value\n"},
        // Metamethods are named as the event table registers them.
        {"local v = setmetatable({}, {_idiv = function() local i = debug.getinfo(1, 'n') return i.name .. ' ' .. i.namewhat end}) "
         "print(v \\ 1)",
         "_idiv metamethod\n"},
        {"local v = setmetatable({}, {__peek = function() local i = debug.getinfo(1, 'n') return i.name .. ' ' .. i.namewhat end}) "
         "print(@v)",
         "__peek metamethod\n"},
        {"for k, v in function(s, c) if not c then return debug.getinfo(1, 'n').namewhat end end do print(k) end",
         "for iterator\n"},
        // Argument errors.
        {"print(select(2, pcall(debug.getinfo, 'x')))",
         "bad argument #1 to 'debug.getinfo' (function or level expected)\n"},
        {"print(select(2, pcall(debug.getinfo, 1, '!')))", "bad argument #2 to 'debug.getinfo' (invalid option)\n"},
        {"print(select(2, pcall(debug.getlocal, 50, 1)))", "bad argument #1 to 'debug.getlocal' (level out of range)\n"},
        {"print(select(2, pcall(debug.upvaluejoin, function() return nope end, 5, print, 1)))",
         "bad argument #2 to 'debug.upvaluejoin' (invalid upvalue index)\n"},
        {"local a local f = function() return a end print(select(2, pcall(debug.upvaluejoin, f, 1, print, 1)))",
         "bad argument #3 to 'debug.upvaluejoin' (Lua function expected)\n"},
        {"print(select(2, pcall(debug.setmetatable, {}, 1)))", "bad argument #2 to 'debug.setmetatable' (nil or table expected)\n"},
        {"print(debug.getinfo(100), debug.getuservalue({}), debug.getupvalue(function() end, 1))", "nil\tnil\n"},
        // A traceback's message that is no string comes back untouched.
        {"local t = {} print(debug.traceback(t) == t)", "true\n"},
        {"print(debug.traceback('m'):sub(1, 18))", "m\nstack traceback:\n"},
        {"print(debug.getinfo(print).what, debug.getinfo(print).short_src, debug.getinfo(1, 'S').what)", "C\t[C]\tmain\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(in.run(c.code), c.out) << c.code;
}

// Line numbers reach a script hook as 16-bit integers.
TEST(Debug, HookLinesPastTheIntegerRangeWrap) {
    Interp in;
    std::string code = "local seen debug.sethook(function(e, l) seen = seen or l end, 'l')";
    code += std::string(39999, '\n');
    code += "local x = 1 debug.sethook() print(seen)";
    EXPECT_EQ(in.run(code), "-25536\n");
}
