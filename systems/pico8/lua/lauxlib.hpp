// The auxiliary library: argument checks, messages, buffers and chunk loading.
#pragma once

#include "systems/pico8/lua/lua.hpp"

#include <cstdio>

namespace vantile::p8::lua {

struct luaL_Reg {
    const char* name;
    lua_CFunction func;
};

constexpr int LUAL_BUFFERSIZE = 1024;
constexpr int LUA_NOREF = -2, LUA_REFNIL = -1;

struct luaL_Buffer {
    char* b;
    size_t size;
    size_t n;
    lua_State* L;
    char initb[LUAL_BUFFERSIZE];
};

void luaL_checkversion_(lua_State* L, lua_Number ver);
int luaL_getmetafield(lua_State* L, int obj, const char* e);
int luaL_callmeta(lua_State* L, int obj, const char* e);
const char* luaL_tolstring(lua_State* L, int idx, size_t* len);
[[noreturn]] int luaL_argerror(lua_State* L, int numarg, const char* extramsg);
const char* luaL_checklstring(lua_State* L, int numArg, size_t* l);
const char* luaL_optlstring(lua_State* L, int numArg, const char* def, size_t* l);
lua_Number luaL_checknumber(lua_State* L, int numArg);
lua_Number luaL_optnumber(lua_State* L, int nArg, lua_Number def);
lua_Integer luaL_checkinteger(lua_State* L, int numArg);
lua_Integer luaL_optinteger(lua_State* L, int nArg, lua_Integer def);
lua_Unsigned luaL_checkunsigned(lua_State* L, int numArg);
lua_Unsigned luaL_optunsigned(lua_State* L, int numArg, lua_Unsigned def);
void luaL_checkstack(lua_State* L, int sz, const char* msg);
void luaL_checktype(lua_State* L, int narg, int t);
void luaL_checkany(lua_State* L, int narg);
int luaL_newmetatable(lua_State* L, const char* tname);
void luaL_setmetatable(lua_State* L, const char* tname);
void* luaL_testudata(lua_State* L, int ud, const char* tname);
void* luaL_checkudata(lua_State* L, int ud, const char* tname);
void luaL_where(lua_State* L, int lvl);
[[noreturn]] int luaL_error(lua_State* L, const char* fmt, ...);
int luaL_checkoption(lua_State* L, int narg, const char* def, const char* const lst[]);
int luaL_loadfilex(lua_State* L, const char* filename, const char* mode);
int luaL_loadbufferx(lua_State* L, const char* buff, size_t sz, const char* name, const char* mode);
int luaL_loadstring(lua_State* L, const char* s);
lua_State* luaL_newstate();
int luaL_len(lua_State* L, int idx);
void luaL_setfuncs(lua_State* L, const luaL_Reg* l, int nup);
int luaL_getsubtable(lua_State* L, int idx, const char* fname);
void luaL_traceback(lua_State* L, lua_State* L1, const char* msg, int level);
void luaL_requiref(lua_State* L, const char* modname, lua_CFunction openf, int glb);
[[noreturn]] int luaL_typeerror(lua_State* L, int narg, const char* tname);

void luaL_buffinit(lua_State* L, luaL_Buffer* B);
char* luaL_prepbuffsize(luaL_Buffer* B, size_t sz);
void luaL_addlstring(luaL_Buffer* B, const char* s, size_t l);
void luaL_addstring(luaL_Buffer* B, const char* s);
void luaL_addvalue(luaL_Buffer* B);
void luaL_pushresult(luaL_Buffer* B);
void luaL_pushresultsize(luaL_Buffer* B, size_t sz);
char* luaL_buffinitsize(lua_State* L, luaL_Buffer* B, size_t sz);
inline void luaL_addchar(luaL_Buffer* B, char c) {
    if (B->n >= B->size) luaL_prepbuffsize(B, 1);
    B->b[B->n++] = c;
}
inline void luaL_addsize(luaL_Buffer* B, size_t s) { B->n += s; }
inline char* luaL_prepbuffer(luaL_Buffer* B) { return luaL_prepbuffsize(B, LUAL_BUFFERSIZE); }

inline void luaL_checkversion(lua_State* L) { luaL_checkversion_(L, lua_Number(LUA_VERSION_NUM)); }
inline void luaL_argcheck(lua_State* L, bool cond, int numarg, const char* extramsg) {
    if (!cond) luaL_argerror(L, numarg, extramsg);
}
inline const char* luaL_checkstring(lua_State* L, int n) { return luaL_checklstring(L, n, nullptr); }
inline const char* luaL_optstring(lua_State* L, int n, const char* d) { return luaL_optlstring(L, n, d, nullptr); }
inline int luaL_checkint(lua_State* L, int n) { return luaL_checkinteger(L, n); }
inline int luaL_optint(lua_State* L, int n, int d) { return luaL_optinteger(L, n, lua_Integer(d)); }
inline const char* luaL_typename(lua_State* L, int i) { return lua_typename(L, lua_type(L, i)); }
inline int luaL_dostring(lua_State* L, const char* s) {
    return luaL_loadstring(L, s) || lua_pcall(L, 0, LUA_MULTRET, 0);
}
inline void luaL_getmetatable(lua_State* L, const char* n) { lua_getfield(L, LUA_REGISTRYINDEX, n); }
inline int luaL_loadbuffer(lua_State* L, const char* s, size_t sz, const char* n) {
    return luaL_loadbufferx(L, s, sz, n, nullptr);
}
inline int luaL_loadfile(lua_State* L, const char* f) { return luaL_loadfilex(L, f, nullptr); }
inline void luaL_newlibtable(lua_State* L, const luaL_Reg* l) {
    int n = 0;
    while (l[n].name) n++;
    lua_createtable(L, 0, n);
}
inline void luaL_newlib(lua_State* L, const luaL_Reg* l) {
    luaL_newlibtable(L, l);
    luaL_setfuncs(L, l, 0);
}

// Library openers.
int luaopen_base(lua_State* L);
int luaopen_coroutine(lua_State* L);
int luaopen_table(lua_State* L);
int luaopen_string(lua_State* L);
int luaopen_debug(lua_State* L);
int luaopen_pico8(lua_State* L);
int luaopen_stow(lua_State* L);
// With the "spio" setting, a persistence function gets (object, writer, data): calling the
// lua_Writer `writer` with `data` adds raw bytes, placed after its restore function; the
// restore function then gets the reader, from which stow_readraw takes those bytes back
// (raising "could not read data" when the stream ends first).
void stow_readraw(void* reader, void* dst, size_t n);
void luaL_openlibs(lua_State* L);

}  // namespace vantile::p8::lua
