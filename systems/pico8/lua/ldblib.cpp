// The debug library.
#include "systems/pico8/lua/lauxlib.hpp"

#include <cstdio>
#include <cstring>

namespace vantile::p8::lua {

namespace {
// Its address is the registry key for the hook table; the character is not read.
const char HOOKKEY = 'h';

int db_getregistry(lua_State* L) {
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    return 1;
}

// Reads the metatable directly, without regard to a __metatable field, and gives nil if there is
// none.
int db_getmetatable(lua_State* L) {
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) lua_pushnil(L);
    return 1;
}

int db_setmetatable(lua_State* L) {
    int t = lua_type(L, 2);
    luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
    // Cuts the stack to the value and its new metatable. lua_setmetatable pops the second, which
    // leaves the first argument as the result.
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

int db_getuservalue(lua_State* L) {
    if (lua_type(L, 1) != LUA_TUSERDATA) lua_pushnil(L);
    else lua_getuservalue(L, 1);
    return 1;
}

int db_setuservalue(lua_State* L) {
    // Tested ahead of the general type check to give light userdata a more precise message.
    if (lua_type(L, 1) == LUA_TLIGHTUSERDATA) luaL_argerror(L, 1, "full userdata expected, got light userdata");
    luaL_checktype(L, 1, LUA_TUSERDATA);
    if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
    // Turns a missing second argument into nil, so there is a value on top to be set.
    lua_settop(L, 2);
    lua_setuservalue(L, 1);
    return 1;
}

// Accepts an optional thread as first argument. The offset in arg is 1 or 0, and callers add it to
// the index of their other arguments; without a thread, the current one is inspected.
lua_State* getthread(lua_State* L, int* arg) {
    if (lua_isthread(L, 1)) {
        *arg = 1;
        return lua_tothread(L, 1);
    }
    *arg = 0;
    return L;
}

void settabss(lua_State* L, const char* i, const char* v) {
    lua_pushstring(L, v);
    lua_setfield(L, -2, i);
}
void settabsi(lua_State* L, const char* i, int v) {
    lua_pushinteger(L, lua_Integer(v));
    lua_setfield(L, -2, i);
}
void settabsb(lua_State* L, const char* i, int v) {
    lua_pushboolean(L, v);
    lua_setfield(L, -2, i);
}

void checkstack(lua_State* L, lua_State* L1, int n) {
    if (L != L1 && !lua_checkstack(L1, n)) luaL_error(L, "stack overflow");
}

// Stores under fname a value that lua_getinfo left on the stack of L1. For the same thread that
// value lies below the new table, so the two are swapped first; otherwise it is moved over from
// the other stack.
void treatstackoption(lua_State* L, lua_State* L1, const char* fname) {
    if (L == L1) {
        lua_pushvalue(L, -2);
        lua_remove(L, -3);
    } else lua_xmove(L1, L, 1);
    lua_setfield(L, -2, fname);
}

int db_getinfo(lua_State* L) {
    lua_Debug ar;
    int arg;
    lua_State* L1 = getthread(L, &arg);
    const char* options = luaL_optstring(L, arg + 2, "flnStu");
    checkstack(L, L1, 3);
    if (lua_isnumber(L, arg + 1)) {
        // A level beyond the stack gives nil and not an error, so a script can count upwards until
        // it gets nil.
        if (!lua_getstack(L1, lua_tointeger(L, arg + 1), &ar)) {
            lua_pushnil(L);
            return 1;
        }
    } else if (lua_isfunction(L, arg + 1)) {
        // The '>' tells lua_getinfo to take the function from the top of L1, which is why it is
        // moved there. The formatted string stays on L and keeps the options pointer valid.
        lua_pushfstring(L, ">%s", options);
        options = lua_tostring(L, -1);
        lua_pushvalue(L, arg + 1);
        lua_xmove(L, L1, 1);
    } else return luaL_argerror(L, arg + 1, "function or level expected");
    if (!lua_getinfo(L1, options, &ar)) return luaL_argerror(L, arg + 2, "invalid option");
    lua_createtable(L, 0, 2);
    if (std::strchr(options, 'S')) {
        settabss(L, "source", ar.source);
        settabss(L, "short_src", ar.short_src);
        settabsi(L, "linedefined", ar.linedefined);
        settabsi(L, "lastlinedefined", ar.lastlinedefined);
        settabss(L, "what", ar.what);
    }
    if (std::strchr(options, 'l')) settabsi(L, "currentline", ar.currentline);
    if (std::strchr(options, 'u')) {
        settabsi(L, "nups", ar.nups);
        settabsi(L, "nparams", ar.nparams);
        settabsb(L, "isvararg", ar.isvararg);
    }
    if (std::strchr(options, 'n')) {
        settabss(L, "name", ar.name);
        settabss(L, "namewhat", ar.namewhat);
    }
    if (std::strchr(options, 't')) settabsb(L, "istailcall", ar.istailcall);
    // lua_getinfo pushes the function before the line table, so the line table is on top and has
    // to be taken first.
    if (std::strchr(options, 'L')) treatstackoption(L, L1, "activelines");
    if (std::strchr(options, 'f')) treatstackoption(L, L1, "func");
    return 1;
}

int db_getlocal(lua_State* L) {
    int arg;
    lua_State* L1 = getthread(L, &arg);
    lua_Debug ar;
    int nvar = luaL_checkint(L, arg + 2);
    // A function that is not running has no values to show, so only the parameter's name is
    // returned; if there is none, lua_pushstring turns the null into nil.
    if (lua_isfunction(L, arg + 1)) {
        lua_pushvalue(L, arg + 1);
        lua_pushstring(L, lua_getlocal(L, nullptr, nvar));
        return 1;
    }
    if (!lua_getstack(L1, luaL_checkint(L, arg + 1), &ar)) return luaL_argerror(L, arg + 1, "level out of range");
    checkstack(L, L1, 1);
    const char* name = lua_getlocal(L1, &ar, nvar);
    if (name) {
        // The stack becomes value, name, value, and the top two are returned as name and value.
        lua_xmove(L1, L, 1);
        lua_pushstring(L, name);
        lua_pushvalue(L, -2);
        return 2;
    }
    lua_pushnil(L);
    return 1;
}

int db_setlocal(lua_State* L) {
    int arg;
    lua_State* L1 = getthread(L, &arg);
    lua_Debug ar;
    if (!lua_getstack(L1, luaL_checkint(L, arg + 1), &ar)) return luaL_argerror(L, arg + 1, "level out of range");
    luaL_checkany(L, arg + 3);
    // Drops surplus arguments so that the new value is on top, which is the one lua_xmove hands to
    // the other thread.
    lua_settop(L, arg + 3);
    checkstack(L, L1, 1);
    lua_xmove(L, L1, 1);
    lua_pushstring(L, lua_setlocal(L1, &ar, luaL_checkint(L, arg + 2)));
    return 1;
}

// Besides choosing the operation, get is the number of results beyond the name. Reading inserts
// the name below the value and returns two; writing returns the name alone. An index with no
// upvalue returns nothing.
int auxupvalue(lua_State* L, int get) {
    int n = luaL_checkint(L, 2);
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const char* name = get ? lua_getupvalue(L, 1, n) : lua_setupvalue(L, 1, n);
    if (name == nullptr) return 0;
    lua_pushstring(L, name);
    lua_insert(L, -(get + 1));
    return get + 1;
}

int db_getupvalue(lua_State* L) { return auxupvalue(L, 1); }
int db_setupvalue(lua_State* L) {
    luaL_checkany(L, 3);
    return auxupvalue(L, 0);
}

// Asks for the upvalue count through a copy of the function that lua_getinfo pops again. A
// function with two upvalues accepts 1 and 2 and rejects 0 and 3.
int checkupval(lua_State* L, int argf, int argnup) {
    lua_Debug ar;
    int nup = luaL_checkint(L, argnup);
    luaL_checktype(L, argf, LUA_TFUNCTION);
    lua_pushvalue(L, argf);
    lua_getinfo(L, ">u", &ar);
    luaL_argcheck(L, 1 <= nup && nup <= ar.nups, argnup, "invalid upvalue index");
    return nup;
}

// The ids are equal when two closures share an upvalue, so scripts can compare them.
int db_upvalueid(lua_State* L) {
    int n = checkupval(L, 1, 2);
    lua_pushlightuserdata(L, lua_upvalueid(L, 1, n));
    return 1;
}

int db_upvaluejoin(lua_State* L) {
    int n1 = checkupval(L, 1, 2);
    int n2 = checkupval(L, 3, 4);
    // Joining needs upvalues that closures can share, and C functions do not have these. Both
    // functions are checked before anything is changed.
    luaL_argcheck(L, !lua_iscfunction(L, 1), 1, "Lua function expected");
    luaL_argcheck(L, !lua_iscfunction(L, 3), 3, "Lua function expected");
    lua_upvaluejoin(L, 1, n1, 3, n2);
    return 0;
}

// Leaves the table that maps threads to their hook functions on top of the stack, creating it on
// first use.
void gethooktable(lua_State* L) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &HOOKKEY);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 1);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &HOOKKEY);
        // The table is its own metatable and has weak keys, so an entry does not keep its thread
        // alive.
        lua_pushstring(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_pushvalue(L, -1);
        lua_setmetatable(L, -2);
    }
}

// One C hook serves every thread set through db_sethook: it looks up the running thread in the
// hook table and calls the Lua function stored there.
void hookf(lua_State* L, lua_Debug* ar) {
    static const char* const hooknames[] = {"call", "return", "line", "count", "tail call"};
    gethooktable(L);
    lua_pushthread(L);
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1)) {
        // The names are indexed by event number, so their order must match the LUA_HOOK constants.
        lua_pushstring(L, hooknames[ar->event]);
        if (ar->currentline >= 0) lua_pushinteger(L, lua_Integer(ar->currentline));
        else lua_pushnil(L);
        // Yielding must be asked for in the mask and is limited to line and count events.
        bool mayyield = (lua_gethookmask(L) & LUA_MASKYIELD) && (ar->event == LUA_HOOKLINE || ar->event == LUA_HOOKCOUNT);
        if (mayyield) {
            lua_call(L, 2, 1);
            bool yield = lua_toboolean(L, -1);
            // Removes the result and the hook table before the yield, which passes no values.
            lua_pop(L, 2);
            if (yield) lua_yield(L, 0);
            return;
        }
        lua_call(L, 2, 0);
    }
    lua_pop(L, 1);
}

// Letters may come in any order and unknown ones are ignored. Count events have no letter and
// depend on a positive count.
int makemask(const char* smask, int count) {
    int mask = 0;
    if (std::strchr(smask, 'c')) mask |= LUA_MASKCALL;
    if (std::strchr(smask, 'r')) mask |= LUA_MASKRET;
    if (std::strchr(smask, 'l')) mask |= LUA_MASKLINE;
    if (std::strchr(smask, 'y')) mask |= LUA_MASKYIELD;
    if (count > 0) mask |= LUA_MASKCOUNT;
    return mask;
}

// The buffer needs five bytes: up to four letters and the terminator. The count is not shown here,
// so db_gethook returns it separately.
char* unmakemask(int mask, char* smask) {
    int i = 0;
    if (mask & LUA_MASKCALL) smask[i++] = 'c';
    if (mask & LUA_MASKRET) smask[i++] = 'r';
    if (mask & LUA_MASKLINE) smask[i++] = 'l';
    if (mask & LUA_MASKYIELD) smask[i++] = 'y';
    smask[i] = '\0';
    return smask;
}

int db_sethook(lua_State* L) {
    int arg, mask, count;
    lua_Hook func;
    lua_State* L1 = getthread(L, &arg);
    if (lua_isnoneornil(L, arg + 1)) {
        // Makes sure there is a nil in the function's place, so that the store below erases the
        // thread's entry.
        lua_settop(L, arg + 1);
        func = nullptr;
        mask = 0;
        count = 0;
    } else {
        const char* smask = luaL_checkstring(L, arg + 2);
        luaL_checktype(L, arg + 1, LUA_TFUNCTION);
        count = luaL_optint(L, arg + 3, 0);
        func = hookf;
        mask = makemask(smask, count);
    }
    gethooktable(L);
    // The thread itself is the key. It can only push itself on its own stack, hence the move to L.
    lua_pushthread(L1);
    lua_xmove(L1, L, 1);
    lua_pushvalue(L, arg + 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_sethook(L1, func, mask, count);
    return 0;
}

int db_gethook(lua_State* L) {
    int arg;
    lua_State* L1 = getthread(L, &arg);
    char buff[5];
    int mask = lua_gethookmask(L1);
    lua_Hook hook = lua_gethook(L1);
    // A hook installed by other C code has no Lua function to return, so a fixed text takes its
    // place; mask and count are still reported.
    if (hook != nullptr && hook != hookf) lua_pushstring(L, "external hook");
    else {
        gethooktable(L);
        lua_pushthread(L1);
        lua_xmove(L1, L, 1);
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    lua_pushstring(L, unmakemask(mask, buff));
    lua_pushinteger(L, lua_Integer(lua_gethookcount(L1)));
    return 3;
}

int db_debug(lua_State* L) {
    for (;;) {
        char buffer[250];
        std::fprintf(stderr, "%s", "lua_debug> ");
        std::fflush(stderr);
        // Ends at end of input or at a line that is exactly "cont".
        if (std::fgets(buffer, sizeof(buffer), stdin) == nullptr || std::strcmp(buffer, "cont\n") == 0) return 0;
        // A line that fails to compile is not run. Either failure leaves its message on top for
        // printing. Each line is a chunk of its own, so locals do not last to the next.
        if (luaL_loadbuffer(L, buffer, std::strlen(buffer), "=(debug command)") || lua_pcall(L, 0, 0, 0)) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            std::fflush(stderr);
        }
        lua_settop(L, 0);
    }
}

int db_traceback(lua_State* L) {
    int arg;
    lua_State* L1 = getthread(L, &arg);
    const char* msg = lua_tostring(L, arg + 1);
    // A message that is neither a string, a number nor nil is returned as it is, without a
    // traceback.
    if (msg == nullptr && !lua_isnoneornil(L, arg + 1)) lua_pushvalue(L, arg + 1);
    else {
        // In the current thread level 0 is this function itself, so the trace starts at its
        // caller; another thread is shown from level 0.
        int level = luaL_optint(L, arg + 2, (L == L1) ? 1 : 0);
        luaL_traceback(L, L1, msg, level);
    }
    return 1;
}

const luaL_Reg dblib[] = {{"debug", db_debug},           {"getuservalue", db_getuservalue},
                          {"gethook", db_gethook},       {"getinfo", db_getinfo},
                          {"getlocal", db_getlocal},     {"getregistry", db_getregistry},
                          {"getmetatable", db_getmetatable}, {"getupvalue", db_getupvalue},
                          {"upvaluejoin", db_upvaluejoin}, {"upvalueid", db_upvalueid},
                          {"setuservalue", db_setuservalue}, {"sethook", db_sethook},
                          {"setlocal", db_setlocal},     {"setmetatable", db_setmetatable},
                          {"setupvalue", db_setupvalue}, {"traceback", db_traceback},
                          {nullptr, nullptr}};
}  // namespace

int luaopen_debug(lua_State* L) {
    luaL_newlib(L, dblib);
    return 1;
}

}  // namespace vantile::p8::lua
