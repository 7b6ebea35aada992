// Every allocation of the interpreter passes here: counted, and refused past the cap.
#include "systems/pico8/lua/lstate.hpp"

namespace vantile::p8::lua {

void luaM_toobig(lua_State* L) { luaG_runerror(L, "memory allocation error: block too big"); }

void* luaM_realloc_(lua_State* L, void* block, size_t osize, size_t nsize) {
    global_State* g = G(L);
    size_t realosize = block ? osize : 0;
    if (nsize > realosize && g->totalbytes - realosize + nsize > g->memlimit) luaD_throw(L, LUA_ERRMEM);
    void* newblock = g->frealloc(g->ud, block, osize, nsize);
    if (newblock == nullptr && nsize > 0) luaD_throw(L, LUA_ERRMEM);
    g->totalbytes = g->totalbytes - realosize + nsize;
    return newblock;
}

void* luaM_growaux_(lua_State* L, void* block, int* size, size_t size_elems, int limit, const char* what) {
    int newsize;
    if (*size >= limit / 2) {
        if (*size >= limit) luaG_runerror(L, "too many %s (limit is %d)", what, limit);
        newsize = limit;
    } else {
        newsize = (*size) * 2;
        if (newsize < 4) newsize = 4;
    }
    if (size_t(newsize) + 1 > MAX_SIZET / size_elems) luaM_toobig(L);
    void* newblock = luaM_realloc_(L, block, size_t(*size) * size_elems, size_t(newsize) * size_elems);
    *size = newsize;
    return newblock;
}

}  // namespace vantile::p8::lua
