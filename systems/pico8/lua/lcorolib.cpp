// The coroutine library.
#include "systems/pico8/lua/lauxlib.hpp"

namespace vantile::p8::lua {

namespace {
lua_State* getco(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co != nullptr, 1, "coroutine expected");
    return co;
}

// Returns how many results were moved to L, or -1 with one error value on top of L; both callers
// build on this.
int auxresume(lua_State* L, lua_State* co, int narg) {
    if (!lua_checkstack(co, narg)) {
        lua_pushstring(L, "too many arguments to resume");
        return -1;
    }
    // A coroutine that has not started still holds its function, so an empty stack with LUA_OK
    // means it has finished.
    if (lua_status(co) == LUA_OK && lua_gettop(co) == 0) {
        lua_pushstring(L, "cannot resume dead coroutine");
        return -1;
    }
    lua_xmove(L, co, narg);
    int status = lua_resume(co, L, narg);
    if (status == LUA_OK || status == LUA_YIELD) {
        int nres = lua_gettop(co);
        // The extra slot is for the boolean that luaB_coresume adds. If there is no room, the
        // results are removed from the coroutine.
        if (!lua_checkstack(L, nres + 1)) {
            lua_pop(co, nres);
            lua_pushstring(L, "too many results to resume");
            return -1;
        }
        lua_xmove(co, L, nres);
        return nres;
    }
    lua_xmove(co, L, 1);
    return -1;
}

int luaB_coresume(lua_State* L) {
    lua_State* co = getco(L);
    int r = auxresume(L, co, lua_gettop(L) - 1);
    if (r < 0) {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    // Puts true below the results: with two results it is inserted at -3 and three values are
    // returned.
    lua_insert(L, -(r + 1));
    return r + 1;
}

int luaB_auxwrap(lua_State* L) {
    lua_State* co = lua_tothread(L, lua_upvalueindex(1));
    int r = auxresume(L, co, lua_gettop(L));
    if (r < 0) {
        // A position is added to string messages, numbers included; other error values are raised
        // unchanged.
        if (lua_isstring(L, -1)) {
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        return lua_error(L);
    }
    return r;
}

int luaB_cocreate(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_State* NL = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, NL, 1);
    return 1;
}

// The thread becomes the closure's upvalue, so luaB_auxwrap can pass its whole stack as arguments,
// where luaB_coresume subtracts one.
int luaB_cowrap(lua_State* L) {
    luaB_cocreate(L);
    lua_pushcclosure(L, luaB_auxwrap, 1);
    return 1;
}

int luaB_yield(lua_State* L) { return lua_yield(L, lua_gettop(L)); }

int luaB_costatus(lua_State* L) {
    lua_State* co = getco(L);
    if (L == co) lua_pushstring(L, "running");
    else {
        switch (lua_status(co)) {
        case LUA_YIELD: lua_pushstring(L, "suspended"); break;
        // LUA_OK covers three cases: with an active frame the coroutine has resumed another, with
        // an empty stack it has ended, and otherwise its function is still waiting to start.
        case LUA_OK: {
            lua_Debug ar;
            if (lua_getstack(co, 0, &ar) > 0) lua_pushstring(L, "normal");
            else if (lua_gettop(co) == 0) lua_pushstring(L, "dead");
            else lua_pushstring(L, "suspended");
            break;
        }
        default: lua_pushstring(L, "dead"); break;
        }
    }
    return 1;
}

int luaB_corunning(lua_State* L) {
    int ismain = lua_pushthread(L);
    lua_pushboolean(L, ismain);
    return 2;
}

const luaL_Reg co_funcs[] = {{"create", luaB_cocreate}, {"resume", luaB_coresume}, {"running", luaB_corunning},
                             {"status", luaB_costatus}, {"wrap", luaB_cowrap},     {"yield", luaB_yield},
                             {nullptr, nullptr}};
}  // namespace

lua_CFunction luaB_auxwrapfunction() { return luaB_auxwrap; }

int luaopen_coroutine(lua_State* L) {
    luaL_newlib(L, co_funcs);
    return 1;
}

}  // namespace vantile::p8::lua
