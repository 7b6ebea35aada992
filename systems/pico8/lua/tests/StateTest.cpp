// A new state's settings, string interning and its table's growth.
#include "systems/pico8/lua/tests/LuaTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace vantile::p8::lua;

namespace {

TEST(InterpreterState, NewStateSettings) {
    lua_State* L = luaL_newstate();
    global_State* g = G(L);
    EXPECT_EQ(g->seed, 0x2545F491u);
    EXPECT_EQ(g->gcpause, 200);
    EXPECT_EQ(g->gcmajorinc, 200);
    EXPECT_EQ(g->gcstepmul, 200);
    EXPECT_EQ(g->pico8memory, nullptr);
    EXPECT_EQ(g->pico8builtins, nullptr);
    EXPECT_EQ(L->stacksize, 40);
    // Sized 32, then the event names and reserved words doubled it once.
    EXPECT_EQ(g->strt.size, 64);
    lua_close(L);
}

TEST(InterpreterState, RefusedFirstAllocationGivesNoState) {
    auto refuse = [](void*, void* p, size_t, size_t n) -> void* {
        if (n == 0) std::free(p);
        return nullptr;
    };
    EXPECT_EQ(lua_newstate(refuse, nullptr), nullptr);
    // An allocator that gives out the first block only: initialisation fails, nothing leaks.
    static int left;
    left = 1;
    auto once = [](void*, void* p, size_t, size_t n) -> void* {
        if (n == 0) {
            std::free(p);
            return nullptr;
        }
        if (left-- <= 0) return nullptr;
        return std::realloc(p, n);
    };
    EXPECT_EQ(lua_newstate(once, nullptr), nullptr);
}

TEST(InterpreterState, HashAndInterning) {
    // h = seed ^ len; each byte from the end: h ^= (h << 5) + (h >> 2) + byte.
    uint32_t h = 7u ^ 2u;
    for (int i = 1; i >= 0; --i) h ^= (h << 5) + (h >> 2) + uint8_t("ab"[i]);
    EXPECT_EQ(luaS_hash("ab", 2, 7), h);
    lua_State* L = luaL_newstate();
    std::string s40(40, 'q'), s41(41, 'q');
    EXPECT_EQ(luaS_newlstr(L, s40.data(), 40), luaS_newlstr(L, s40.data(), 40));
    TString* a = luaS_newlstr(L, s41.data(), 41);
    lua_pushlstring(L, s41.data(), 41);  // keep the first one alive
    EXPECT_NE(a, luaS_newlstr(L, s41.data(), 41));
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSTOP, 0);
    stringtable& t = G(L)->strt;
    // Long strings never enter the table; a new short one past a full table doubles it.
    int n = 0;
    while (t.nuse < uint32_t(t.size)) lua_pushstring(L, ("fill" + std::to_string(n++)).c_str());
    int size = t.size;
    lua_pushlstring(L, std::string(60, 'z').data(), 60);
    EXPECT_EQ(t.size, size);
    lua_pushstring(L, "one more short string");
    EXPECT_EQ(t.size, size * 2);
    lua_close(L);
}

}  // namespace
