// End-to-end behaviour of the dialect: programs run and compared on what they print.
#include "systems/pico8/lua/tests/LuaTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace vantile::p8::lua;
using vantile::p8::lua::testing::Interp;

namespace {

struct Case {
    const char* code;
    const char* out;
};

void runAll(const Case* cases, size_t n) {
    Interp in;
    for (size_t i = 0; i < n; i++) EXPECT_EQ(in.run(cases[i].code), cases[i].out) << cases[i].code;
}

TEST(Interpreter, BasicsAndNumbers) {
    const Case cases[] = {
        {"print(1+2)", "3\n"},
        {"print(32767+1)", "-32768\n"},
        {"print(1/0, -1/0)", "32768\t-32768\n"},
        {"print(7%-3, -7%3, -7\\2)", "1\t2\t-4\n"},
        {"print(1<<15, 1<<-1, -1>>1, 2>>-1)", "-32768\t0.5\t-0.5\t4\n"},
        {"print(-2^2, 1+2<<1, 1|2^^3)", "-4\t6\t1\n"},
        {"print(0x1f.8, 0b101.1, 1/3)", "31.5\t5.5\t0.3333\n"},
        {"local a = 'x' print(a..1 ..2.5)", "x12.5\n"},
        {"print(\"10\"+1)", "11\n"},
        {"print(#'hello', ('abc')[1], ('abc')[-1], ('abc')[2.7], ('abc')[0], ('abc')[4])", "5\ta\tc\tb\tnil\tnil\n"},
        {"print(('hello'):sub(2,-2))", "ell\n"},
        {"a=1 a+=2 a*=2+3 print(a)", "15\n"},
        {"s='a' s..='b' print(s)", "ab\n"},
        // "local a op= e" is "local a = a op (e)", the right side's a the one before it.
        {"local a = 1 local a += 1 print(a)", "2\n"},
        {"a = 10 local a -= 2 * 3 print(a, _ENV.a)", "4\t10\n"},
        {"local s = 'x' do local s ..= 'y' print(s) end print(s)", "xy\nx\n"},
        {"local a = 6 local a \\= 4 local b = 1 local b <<= 3 print(a, b)", "1\t8\n"},
        {"function f() local n = 1 return function() local n += 1 return n end end print(f()())", "2\n"},
        {"t={1} n=0 function f() n+=1 return 1 end t[f()] += 5 print(t[1], n)", "6\t1\n"},
        {"print(1 != 2, 1 ~= 1)", "true\tfalse\n"},
        {"x=nil print(~0, @0, %0, $0)", "-0\t0\t0\t0\n"},
        {"local t = {} for i=1,100 do t[i]=i end print(#t)", "100\n"},
        {"local n=0 for i=0,32767 do n+=1 end print(n)", "-32768\n"},
        {"local n=0 for i=32767,-32768,-1 do n+=1 end print(n)", "0\n"},
        {"local n=0 for i=-32768,-32768,-1 do n+=1 end print(n)", "1\n"},
        {"local s='' for i=0,32767,16384 do s=s..i..' ' end print(s)", "0 16384 \n"},
        {"local n=0 for i=-32768,-32767 do n+=1 end print(n)", "2\n"},
    };
    runAll(cases, std::size(cases));
}

TEST(Interpreter, OneLineStatementsAndPrintShorthand) {
    const Case cases[] = {
        {"x=true if (x) y = 1\nprint(y)", "1\n"},
        {"x=false if (x) y = 1 else y = 2\nprint(y)", "2\n"},
        {"i=0 while (i < 3) i += 1\nprint(i)", "3\n"},
        {"?1, 2", "1\t2\n"},
        {"?", "\n"},
        {"x=1 if (x) ?'hi'\n?'after'", "hi\nafter\n"},
        {"if x do y = 1 end print('ok')", "ok\n"},
        {"a=true b=false if (a) if (b) c = 1\nprint('next')\nend", "error: [string \"test\"]:3: <eof> expected near 'end'"},
        // Long comments are white space: the body runs to the end of the line its last
        // statement is on, and a long comment opened there is skipped with it.
        {"i=1 n=0 for k=1,2 do if(i==k)--[[then\n]]n+=10 i=0--[[\nend]]\nn+=1 end print(n, i)", "12\t0\n"},
        {"x=false if(x)--[[a\nb\nc]]p=1 q=2\nprint(p, q)", "nil\tnil\n"},
        {"x=true while(x)--[[\n]]x=false\nprint(x)", "false\n"},
        {"x=false if (x) --[[one line]] r=1\nprint(r)", "nil\n"},
        {"x=false if (x) -- a comment to the line's end\nr=1\nprint(r)", "error: 'then' expected"},
    };
    Interp in;
    for (const Case& c : cases) {
        std::string r = in.run(c.code, c.code);
        if (std::string(c.out).rfind("error:", 0) == 0) EXPECT_EQ(r.rfind("error:", 0), 0u) << c.code << " -> " << r;
        else EXPECT_EQ(r, c.out) << c.code;
    }
}

TEST(Interpreter, ClosuresCoroutinesErrors) {
    const Case cases[] = {
        {"local function mk() local n=0 return function() n+=1 return n end, function() return n end end "
         "local inc,get=mk() inc() inc() print(get())",
         "2\n"},
        {"co=coroutine.create(function(a) local b=coroutine.yield(a+1) return b*2 end) "
         "print(coroutine.resume(co,1)) print(coroutine.resume(co,5)) print(coroutine.status(co)) "
         "print(coroutine.resume(co))",
         "true\t2\ntrue\t10\ndead\nfalse\tcannot resume dead coroutine\n"},
        {"print(pcall(error, 'x'))", "false\tx\n"},
        {"print(pcall(error, {}))", "false\ttable: "},
        {"print(select('#', pcall(error)))", "2\n"},
        {"local ok, e = pcall(function() local x = nil; return x.y end) print(e)",
         "test:1: attempt to index local 'x' (a nil value)\n"},
        {"local ok, e = pcall(function() return undefinedglobal + 1 end) print(e)",
         "test:1: attempt to perform arithmetic on global 'undefinedglobal' (a nil value)\n"},
        {"print(xpcall(function() error('boom') end, function(m) return 'handled: '..m end))",
         "false\thandled: test:1: boom\n"},
        {"local t = setmetatable({}, {__index=function(t,k) return k..'!' end}) print(t.a)", "a!\n"},
        {"local v = setmetatable({}, {__add=function(a,b) return 42 end}) print(v+1, 1+v)", "42\t42\n"},
        {"local v = setmetatable({}, {_idiv=function(a,b) return 7 end}) print(v\\1)", "7\n"},
        {"local w = coroutine.wrap(function() for i=1,3 do coroutine.yield(i) end end) print(w(), w(), w())",
         "1\t2\t3\n"},
        {"for k,v in pairs(nil) do print(k) end print('none')", "none\n"},
        {"print(type(), select('#', type()))", "nil\t0\n"},
        {"print(tonumber('ffff',16), tonumber('7fff',16), tonumber(' -z ',36), tonumber('8',8))",
         "-1\t32767\t-35\tnil\n"},
        {"print(_VERSION)", "Lua+Stow 5.2\n"},
        {"print(string.format('%d %d %x %5.1f', 3.7, -3.7, 255.5, 2.5))", "3 -4 ff   2.5\n"},
        {"print(table.concat({1,2.5,'x'}, ','))", "1,2.5,x\n"},
        {"print(string.rep('ab',3,','))", "ab,ab,ab\n"},
        {"print(('hello world'):gsub('o','0'))", "hell0 w0rld\t2\n"},
        {"print(('key=val'):match('(%w+)=(%w+)'))", "key\tval\n"},
        {"local t={5,2,8,1} table.sort(t) print(table.concat(t,' '))", "1 2 5 8\n"},
    };
    Interp in;
    for (const Case& c : cases) {
        std::string r = in.run(c.code);
        EXPECT_EQ(r.substr(0, std::strlen(c.out)), c.out) << c.code;
    }
}

// Endless recursion is an error the script catches: at the stack limit when frames are
// large, at the memory ceiling when small frames exhaust memory first; through native
// calls at the nested-call limit. After each the interpreter runs on.
TEST(Interpreter, EndlessRecursionEndsInACatchableError) {
    const Case cases[] = {
        {"local function r(a, b, c, d, e, f) local x, y, z = 1, 2, 3 return 1 + r() end print(pcall(r))",
         "false\ttest:1: stack overflow\n"},
        {"local function r() return 1 + r() end print(pcall(r))", "false\tnot enough memory\n"},
        {"local t = setmetatable({}, {__index = function(t, k) return t[k] end}) print(pcall(function() return t.x end))",
         "false\ttest:1: C stack overflow\n"},
        {"print(xpcall(function() error('e') end, 5))", "false\terror in error handling\n"},
        {"print(select('#', 1, 2))", "2\n"},
    };
    runAll(cases, sizeof cases / sizeof cases[0]);
}

}  // namespace
