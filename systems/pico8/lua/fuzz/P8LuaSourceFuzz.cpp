// Arbitrary text through the lexer, parser and code generator (and, when it compiles,
// a bounded run under a count hook): errors are fine, crashes and leaks are not.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/pico8/lua/lauxlib.hpp"

#include <string>

using namespace vantile::p8::lua;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::string> src = {
            "local a = 1 a += 2 ? a, a \\ 2, a >> 1, ~a, @a",
            "if (x) y = 1 else y = 2\nwhile (i < 3) i += 1\n",
            "function f(...) local t = {...} for k, v in pairs(t) do t[k] ..= 'x' end return #t end print(f(1, 2))",
            "local co = coroutine.wrap(function() for i = 1, 3 do coroutine.yield(i) end end) print(co(), co())",
            "goto x do local a end ::x:: repeat local b = 1 until b",
        };
        std::vector<std::vector<uint8_t>> seeds;
        for (auto& s : src) seeds.emplace_back(s.begin(), s.end());
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadbufferx(L, reinterpret_cast<const char*>(data), size, "=fuzz", "t") == LUA_OK) {
        lua_sethook(L, [](lua_State* L, lua_Debug*) { luaL_error(L, "budget"); }, LUA_MASKCOUNT, 20000);
        lua_pcall(L, 0, 0, 0);
    }
    lua_close(L);
    return 0;
}
