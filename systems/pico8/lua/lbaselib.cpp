// The base library.
#include "systems/pico8/lua/lauxlib.hpp"
#include "systems/pico8/lua/lobject.hpp"

#include <cctype>
#include <cstring>

namespace vantile::p8::lua {

int luaO_str2d(const char* s, size_t len, lua_Number* result);

namespace {
int luaB_print(lua_State* L) {
    int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; i++) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t l;
        const char* s = lua_tolstring(L, -1, &l);
        if (s == nullptr) luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1) std::fputc('\t', stdout);
        std::fwrite(s, 1, l, stdout);
        lua_pop(L, 1);
    }
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return 0;
}

bool isspace_c(int c) { return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\v'; }

int luaB_tonumber(lua_State* L) {
    if (lua_isnoneornil(L, 2)) {
        int isnum;
        lua_Number n = lua_tonumberx(L, 1, &isnum);
        if (isnum) {
            lua_pushnumber(L, n);
            return 1;
        }
        luaL_checkany(L, 1);
    } else {
        size_t l;
        const char* s = luaL_checklstring(L, 1, &l);
        const char* e = s + l;
        int base = luaL_checkint(L, 2);
        bool neg = false;
        luaL_argcheck(L, 2 <= base && base <= 36, 2, "base out of range");
        while (s < e && isspace_c(static_cast<unsigned char>(*s))) s++;
        if (s < e && *s == '-') {
            s++;
            neg = true;
        } else if (s < e && *s == '+') s++;
        if (s < e && std::isalnum(static_cast<unsigned char>(*s))) {
            uint32_t n = 0;
            do {
                int c = static_cast<unsigned char>(*s);
                int digit = std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10;
                if (digit >= base) break;
                n = n * uint32_t(base) + uint32_t(digit) * 65536u;
                s++;
            } while (s < e && std::isalnum(static_cast<unsigned char>(*s)));
            while (s < e && isspace_c(static_cast<unsigned char>(*s))) s++;
            if (s == e) {
                if (neg) n = 0u - n;
                lua_pushnumber(L, lua_Number::frombits(int32_t(n)));
                return 1;
            }
        }
    }
    lua_pushnil(L);
    return 1;
}

int luaB_error(lua_State* L) {
    int level = luaL_optint(L, 2, 1);
    lua_settop(L, 1);
    if (lua_isstring(L, 1) && level > 0) {
        luaL_where(L, level);
        lua_pushvalue(L, 1);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

int luaB_getmetatable(lua_State* L) {
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    luaL_getmetafield(L, 1, "__metatable");
    return 1;
}

int luaB_setmetatable(lua_State* L) {
    int t = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
    if (luaL_getmetafield(L, 1, "__metatable")) luaL_error(L, "cannot change a protected metatable");
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

int luaB_rawequal(lua_State* L) {
    luaL_checkany(L, 1);
    luaL_checkany(L, 2);
    lua_pushboolean(L, lua_rawequal(L, 1, 2));
    return 1;
}

int luaB_rawlen(lua_State* L) {
    int t = lua_type(L, 1);
    luaL_argcheck(L, t == LUA_TTABLE || t == LUA_TSTRING, 1, "table or string expected");
    lua_pushinteger(L, lua_Integer(lua_rawlen(L, 1)));
    return 1;
}

int luaB_rawget(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_rawget(L, 1);
    return 1;
}

int luaB_rawset(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    luaL_checkany(L, 3);
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 1;
}

int luaB_collectgarbage(lua_State* L) {
    static const char* const opts[] = {"stop", "restart", "collect", "count", "step", "setpause", "setstepmul",
                                       "setmajorinc", "isrunning", "generational", "incremental", nullptr};
    static const int optsnum[] = {LUA_GCSTOP, LUA_GCRESTART, LUA_GCCOLLECT, LUA_GCCOUNT, LUA_GCSTEP, LUA_GCSETPAUSE,
                                  LUA_GCSETSTEPMUL, LUA_GCSETMAJORINC, LUA_GCISRUNNING, LUA_GCGEN, LUA_GCINC};
    int o = optsnum[luaL_checkoption(L, 1, "collect", opts)];
    int ex = luaL_optint(L, 2, 0);
    int res = lua_gc(L, o, ex);
    switch (o) {
    case LUA_GCCOUNT: {
        int b = lua_gc(L, LUA_GCCOUNTB, 0);
        lua_pushnumber(L, lua_Number(res) + lua_Number::frombits(b << 6));
        lua_pushinteger(L, lua_Integer(b));
        return 2;
    }
    case LUA_GCSTEP:
    case LUA_GCISRUNNING: lua_pushboolean(L, res); return 1;
    default: lua_pushinteger(L, lua_Integer(res)); return 1;
    }
}

int luaB_type(lua_State* L) {
    if (lua_gettop(L) == 0) return 0;
    lua_pushstring(L, luaL_typename(L, 1));
    return 1;
}

int emptyiter(lua_State*) { return 0; }

int pairsmeta(lua_State* L, const char* method, bool iszero, lua_CFunction iter) {
    if (lua_gettop(L) >= 1 && lua_isnil(L, 1)) {
        lua_pushcfunction(L, emptyiter);
        return 1;
    }
    if (!luaL_getmetafield(L, 1, method)) {
        luaL_checktype(L, 1, LUA_TTABLE);
        lua_pushcfunction(L, iter);
        lua_pushvalue(L, 1);
        if (iszero) lua_pushinteger(L, 0);
        else lua_pushnil(L);
    } else {
        lua_pushvalue(L, 1);
        lua_call(L, 1, 3);
    }
    return 3;
}

int luaB_next(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2);
    if (lua_next(L, 1)) return 2;
    lua_pushnil(L);
    return 1;
}

int luaB_pairs(lua_State* L) { return pairsmeta(L, "__pairs", false, luaB_next); }

int ipairsaux(lua_State* L) {
    int i = luaL_checkint(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    i++;
    lua_pushinteger(L, lua_Integer(i));
    lua_rawgeti(L, 1, i);
    return lua_isnil(L, -1) ? 1 : 2;
}

int luaB_inext(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int i = luaL_optint(L, 2, 0) + 1;
    lua_rawgeti(L, 1, i);
    if (lua_isnil(L, -1)) return 1;
    lua_pushinteger(L, lua_Integer(i));
    lua_insert(L, -2);
    return 2;
}

int luaB_ipairs(lua_State* L) { return pairsmeta(L, "__ipairs", true, ipairsaux); }

int load_aux(lua_State* L, int status, int envidx) {
    if (status == LUA_OK) {
        if (envidx != 0) {
            lua_pushvalue(L, envidx);
            if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
        }
        return 1;
    }
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int luaB_loadfile(lua_State* L) {
    const char* fname = luaL_optstring(L, 1, nullptr);
    const char* mode = luaL_optstring(L, 2, nullptr);
    int env = !lua_isnone(L, 3) ? 3 : 0;
    int status = luaL_loadfilex(L, fname, mode);
    return load_aux(L, status, env);
}

constexpr int RESERVEDSLOT = 5;

const char* generic_reader(lua_State* L, void*, size_t* size) {
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        *size = 0;
        return nullptr;
    } else if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
    lua_replace(L, RESERVEDSLOT);
    return lua_tolstring(L, RESERVEDSLOT, size);
}

int luaB_load(lua_State* L) {
    int status;
    size_t l;
    const char* s = lua_tolstring(L, 1, &l);
    // Cartridge code reaches this function: it loads source text only, whatever mode
    // it asks for, so no script can hand the undumper bytes of its own.
    (void)luaL_optstring(L, 3, "t");
    const char* mode = "t";
    int env = !lua_isnone(L, 4) ? 4 : 0;
    if (s != nullptr) {
        const char* chunkname = luaL_optstring(L, 2, s);
        status = luaL_loadbufferx(L, s, l, chunkname, mode);
    } else {
        const char* chunkname = luaL_optstring(L, 2, "=(load)");
        luaL_checktype(L, 1, LUA_TFUNCTION);
        lua_settop(L, RESERVEDSLOT);
        status = lua_load(L, generic_reader, nullptr, chunkname, mode);
    }
    return load_aux(L, status, env);
}

int dofilecont(lua_State* L) { return lua_gettop(L) - 1; }

int luaB_dofile(lua_State* L) {
    const char* fname = luaL_optstring(L, 1, nullptr);
    lua_settop(L, 1);
    if (luaL_loadfile(L, fname) != LUA_OK) return lua_error(L);
    lua_callk(L, 0, LUA_MULTRET, 0, dofilecont);
    return dofilecont(L);
}

int luaB_assert(lua_State* L) {
    if (!lua_toboolean(L, 1)) return luaL_error(L, "%s", luaL_optstring(L, 2, "assertion failed!"));
    return lua_gettop(L);
}

int luaB_select(lua_State* L) {
    int n = lua_gettop(L);
    if (lua_type(L, 1) == LUA_TSTRING && *lua_tostring(L, 1) == '#') {
        lua_pushinteger(L, lua_Integer(n - 1));
        return 1;
    }
    int i = luaL_checkint(L, 1);
    if (i < 0) i = n + i;
    else if (i > n) i = n;
    luaL_argcheck(L, 1 <= i, 1, "index out of range");
    return n - i;
}

int finishpcall(lua_State* L, int status) {
    if (!lua_checkstack(L, 1)) {
        lua_settop(L, 0);
        lua_pushboolean(L, 0);
        lua_pushstring(L, "stack overflow");
        return 2;
    }
    lua_pushboolean(L, status);
    lua_replace(L, 1);
    return lua_gettop(L);
}

int pcallcont(lua_State* L) {
    int status = lua_getctx(L, nullptr);
    return finishpcall(L, (status == LUA_YIELD));
}

int luaB_pcall(lua_State* L) {
    luaL_checkany(L, 1);
    lua_pushnil(L);
    lua_insert(L, 1);
    int status = lua_pcallk(L, lua_gettop(L) - 2, LUA_MULTRET, 0, 0, pcallcont);
    return finishpcall(L, (status == LUA_OK));
}

int luaB_xpcall(lua_State* L) {
    int n = lua_gettop(L);
    luaL_argcheck(L, n >= 2, 2, "value expected");
    lua_pushvalue(L, 1);
    lua_copy(L, 2, 1);
    lua_replace(L, 2);
    int status = lua_pcallk(L, n - 2, LUA_MULTRET, 1, 0, pcallcont);
    return finishpcall(L, (status == LUA_OK));
}

int luaB_tostring(lua_State* L) {
    luaL_checkany(L, 1);
    luaL_tolstring(L, 1, nullptr);
    return 1;
}

const luaL_Reg base_funcs[] = {{"assert", luaB_assert},
                               {"collectgarbage", luaB_collectgarbage},
                               {"dofile", luaB_dofile},
                               {"error", luaB_error},
                               {"getmetatable", luaB_getmetatable},
                               {"ipairs", luaB_ipairs},
                               {"inext", luaB_inext},
                               {"loadfile", luaB_loadfile},
                               {"load", luaB_load},
                               {"next", luaB_next},
                               {"pairs", luaB_pairs},
                               {"pcall", luaB_pcall},
                               {"print", luaB_print},
                               {"rawequal", luaB_rawequal},
                               {"rawlen", luaB_rawlen},
                               {"rawget", luaB_rawget},
                               {"rawset", luaB_rawset},
                               {"select", luaB_select},
                               {"setmetatable", luaB_setmetatable},
                               {"tonumber", luaB_tonumber},
                               {"tostring", luaB_tostring},
                               {"type", luaB_type},
                               {"xpcall", luaB_xpcall},
                               {nullptr, nullptr}};
}  // namespace

// The C functions that closures and suspended frames hold, for the persistence library.
lua_CFunction luaB_nextfunction() { return luaB_next; }
lua_CFunction luaB_ipairsauxfunction() { return ipairsaux; }
lua_CFunction luaB_pcallcontfunction() { return pcallcont; }

int luaopen_base(lua_State* L) {
    lua_pushglobaltable(L);
    lua_pushglobaltable(L);
    lua_setfield(L, -2, "_G");
    luaL_setfuncs(L, base_funcs, 0);
    lua_pushstring(L, "Lua+Stow 5.2");
    lua_setfield(L, -2, "_VERSION");
    return 1;
}

}  // namespace vantile::p8::lua
