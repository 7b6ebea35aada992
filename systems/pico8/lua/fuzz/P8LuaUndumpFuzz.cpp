// Arbitrary bytes through the binary-chunk loader; accepted chunks are run briefly.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/pico8/lua/lauxlib.hpp"

#include <string>

using namespace vantile::p8::lua;

namespace {
// Turns a few Lua sources into binary chunks as seeds, then feeds mutated chunks to the loader.
// The writer here gathers the pieces lua_dump hands out into one string, and its 0 tells the dump
// to go on. A chunk that loads runs under a count hook in an interpreter made for that input.
int append(lua_State*, const void* p, size_t n, void* ud) {
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
    return 0;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (const char* src : {"return 1 + 2", "local t = {} for i = 1, 10 do t[i] = i * 0.5 end return #t",
                                "local function f(a, ...) return a, ... end return f('x', true, nil)"}) {
            lua_State* L = luaL_newstate();
            luaL_loadstring(L, src);
            std::string chunk;
            // lua_dump takes the function on top of the stack, where luaL_loadstring left it.
            lua_dump(L, append, &chunk);
            seeds.emplace_back(chunk.begin(), chunk.end());
            lua_close(L);
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // Mode "b" refuses source text, so the parser is not reached.
    if (luaL_loadbufferx(L, reinterpret_cast<const char*>(data), size, "=fuzz", "b") == LUA_OK) {
        lua_sethook(L, [](lua_State* L, lua_Debug*) { luaL_error(L, "budget"); }, LUA_MASKCOUNT, 20000);
        lua_pcall(L, 0, 0, 0);
    }
    lua_close(L);
    return 0;
}
