// The table library.
#include "systems/pico8/lua/lauxlib.hpp"

namespace vantile::p8::lua {

namespace {
// Works on table elements through raw integer reads and writes, so no element access runs a
// metamethod, while the length comes from luaL_len. The stack carries the data: lua_rawgeti pushes
// an element and lua_rawseti pops one, and the shifts and swaps depend on that order. The sort is
// a quicksort in place, with sort_comp making its comparisons and set2 its writes.
int aux_getn(lua_State* L, int n) {
    luaL_checktype(L, n, LUA_TTABLE);
    return luaL_len(L, n);
}

int tinsert(lua_State* L) {
    int e = aux_getn(L, 1) + 1;
    int pos;
    switch (lua_gettop(L)) {
    case 2: pos = e; break;
    case 3: {
        pos = luaL_checkint(L, 2);
        luaL_argcheck(L, 1 <= pos && pos <= e, 2, "position out of bounds");
        // Runs from the end down so nothing is overwritten before it is copied: inserting at 2 in
        // a table of 3 copies 3 to 4, then 2 to 3.
        for (int i = e; i > pos; i--) {
            lua_rawgeti(L, 1, i - 1);
            lua_rawseti(L, 1, i);
        }
        break;
    }
    default: return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_rawseti(L, 1, pos);
    return 0;
}

int tremove(lua_State* L) {
    int size = aux_getn(L, 1);
    int pos = luaL_optint(L, 2, size);
    // The default position skips the check, so an empty table raises no error: with size 0, slot 0
    // is read, cleared and returned.
    if (pos != size) luaL_argcheck(L, 1 <= pos && pos <= size + 1, 1, "position out of bounds");
    lua_rawgeti(L, 1, pos);
    for (; pos < size; pos++) {
        lua_rawgeti(L, 1, pos + 1);
        lua_rawseti(L, 1, pos);
    }
    lua_pushnil(L);
    lua_rawseti(L, 1, pos);
    return 1;
}

void addfield(lua_State* L, luaL_Buffer* b, int i) {
    lua_rawgeti(L, 1, i);
    if (!lua_isstring(L, -1))
        luaL_error(L, "invalid value (%s) at index %d in table for 'concat'", luaL_typename(L, -1), i);
    luaL_addvalue(b);
}

int tconcat(lua_State* L) {
    luaL_Buffer b;
    size_t lsep;
    const char* sep = luaL_optlstring(L, 2, "", &lsep);
    luaL_checktype(L, 1, LUA_TTABLE);
    int i = luaL_optint(L, 3, 1);
    int last = lua_isnoneornil(L, 4) ? luaL_len(L, 1) : luaL_checkint(L, 4);
    luaL_buffinit(L, &b);
    for (; i < last; i++) {
        addfield(L, &b, i);
        luaL_addlstring(&b, sep, lsep);
    }
    // The last element is added apart, as no separator follows it; with i past last the result is
    // an empty string.
    if (i == last) addfield(L, &b, i);
    luaL_pushresult(&b);
    return 1;
}

int pack(lua_State* L) {
    int n = lua_gettop(L);
    lua_createtable(L, n, 1);
    lua_pushinteger(L, lua_Integer(n));
    lua_setfield(L, -2, "n");
    if (n > 0) {
        lua_pushvalue(L, 1);
        lua_rawseti(L, -2, 1);
        // Argument 1 is already stored, so the table can take its slot; arguments 2 to n are then
        // on top, ready to be popped from the last down.
        lua_replace(L, 1);
        for (int i = n; i >= 2; i--) lua_rawseti(L, 1, i);
    }
    return 1;
}

int unpack(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int i = luaL_optint(L, 2, 1);
    int e = lua_isnoneornil(L, 3) ? luaL_len(L, 1) : luaL_checkint(L, 3);
    if (i > e) return 0;
    int n = e - i + 1;
    if (n <= 0 || n >= 1000000 || !lua_checkstack(L, n)) return luaL_error(L, "too many results to unpack");
    lua_rawgeti(L, 1, i);
    while (i++ < e) lua_rawgeti(L, 1, i);
    return n;
}

// Stores the top value at i and the one below it at j, so elements pushed from i and then j end up
// swapped.
void set2(lua_State* L, int i, int j) {
    lua_rawseti(L, 1, i);
    lua_rawseti(L, 1, j);
}

int sort_comp(lua_State* L, int a, int b) {
    if (!lua_isnil(L, 2)) {
        lua_pushvalue(L, 2);
        // The offsets make up for the values pushed since, so a and b must be negative indices: -1
        // and -2 become -2 and -4.
        lua_pushvalue(L, a - 1);
        lua_pushvalue(L, b - 2);
        lua_call(L, 2, 1);
        int res = lua_toboolean(L, -1);
        lua_pop(L, 1);
        return res;
    }
    return lua_compare(L, a, b, LUA_OPLT);
}

void auxsort(lua_State* L, int l, int u) {
    while (l < u) {
        lua_rawgeti(L, 1, l);
        lua_rawgeti(L, 1, u);
        if (sort_comp(L, -1, -2)) set2(L, l, u);
        else lua_pop(L, 2);
        if (u - l == 1) break;
        int i = (l + u) / 2;
        lua_rawgeti(L, 1, i);
        lua_rawgeti(L, 1, l);
        if (sort_comp(L, -2, -1)) set2(L, i, l);
        else {
            lua_pop(L, 1);
            lua_rawgeti(L, 1, u);
            if (sort_comp(L, -1, -2)) set2(L, i, u);
            else lua_pop(L, 2);
        }
        if (u - l == 2) break;
        // t[l], t[i] and t[u] are in order now, and the middle one becomes the pivot. A copy stays
        // on the stack for the scans, and the element itself swaps places with t[u - 1].
        lua_rawgeti(L, 1, i);
        lua_pushvalue(L, -1);
        lua_rawgeti(L, 1, u - 1);
        set2(L, i, u - 1);
        i = l;
        int j = u - 1;
        for (;;) {
            while (lua_rawgeti(L, 1, ++i), sort_comp(L, -1, -2)) {
                if (i >= u) luaL_error(L, "invalid order function for sorting");
                lua_pop(L, 1);
            }
            while (lua_rawgeti(L, 1, --j), sort_comp(L, -3, -1)) {
                if (j <= l) luaL_error(L, "invalid order function for sorting");
                lua_pop(L, 1);
            }
            if (j < i) {
                lua_pop(L, 3);
                break;
            }
            set2(L, i, j);
        }
        lua_rawgeti(L, 1, u - 1);
        lua_rawgeti(L, 1, i);
        set2(L, u - 1, i);
        // Recurses into the shorter side and loops on the longer, which keeps the recursion
        // shallow. With l = 1, u = 10 and i = 4 it recurses on 1..3 and goes on with 5..10.
        if (i - l < u - i) {
            j = l;
            i = i - 1;
            l = i + 2;
        } else {
            j = i + 1;
            i = u;
            u = j - 2;
        }
        auxsort(L, j, i);
    }
}

int sort(lua_State* L) {
    int n = aux_getn(L, 1);
    luaL_checkstack(L, 40, "");
    if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    // Makes index 2 either the function or nil, which is what sort_comp tests.
    lua_settop(L, 2);
    auxsort(L, 1, n);
    return 0;
}

const luaL_Reg tab_funcs[] = {{"concat", tconcat}, {"insert", tinsert}, {"pack", pack}, {"unpack", unpack},
                              {"remove", tremove}, {"sort", sort},     {nullptr, nullptr}};
}  // namespace

int luaopen_table(lua_State* L) {
    luaL_newlib(L, tab_funcs);
    return 1;
}

}  // namespace vantile::p8::lua
