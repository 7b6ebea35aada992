// Arbitrary bytes through stow.unpersist: refused streams fail with an error, accepted
// graphs are walked; nothing may crash, leak or allocate past the input.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/pico8/lua/lauxlib.hpp"

#include <string>

using namespace vantile::p8::lua;

namespace {
// Runs Lua expressions through stow.persist to get seed streams, then gives input bytes to
// stow.unpersist and walks what comes back. Seeding and testing both use interpreters of their
// own, closed before the next one opens. An expression that fails to compile or run yields an
// empty seed.
std::string persistOf(const char* expr) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    std::string code = std::string("return stow.persist(") + expr + ")";
    std::string out;
    if (luaL_loadstring(L, code.c_str()) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK) {
        size_t n;
        const char* s = lua_tolstring(L, -1, &n);
        // The bytes belong to the Lua state, so they are copied out before lua_close frees them.
        out.assign(s, n);
    }
    lua_close(L);
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        // The seeds cover nested tables, a table that contains itself, two closures sharing one
        // upvalue, and a metatable.
        for (const char* e : {"{1, 2.5, 'x', {y = true}}", "(function() local t = {} t.s = t return t end)()",
                              "(function() local n = 0 return {function() n = n + 1 return n end, function() return n end} end)()",
                              "setmetatable({a = 1}, {__index = {b = 2}})"}) {
            std::string s = persistOf(e);
            seeds.emplace_back(s.begin(), s.end());
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // An object is marked in seen before its children are visited, so a cyclic graph ends; depth
    // is cut off past 50.
    static const char* prog =
        "local ok, v = pcall(stow.unpersist, ...) "
        "local seen = {} "
        "local function walk(x, d) if d > 50 or seen[x] then return end "
        "  if type(x) == 'table' then seen[x] = true for k, w in next, x do walk(k, d + 1) walk(w, d + 1) end "
        "  elseif type(x) == 'function' then seen[x] = true pcall(x) end end "
        "if ok then walk(v, 0) end";
    if (luaL_loadstring(L, prog) == LUA_OK) {
        lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
        lua_sethook(L, [](lua_State* L, lua_Debug*) { luaL_error(L, "budget"); }, LUA_MASKCOUNT, 100000);
        lua_pcall(L, 1, 0, 0);
    }
    lua_close(L);
    return 0;
}
