// Every allocation of the interpreter passes here: counted, and refused past the cap.
#include "systems/pico8/lua/lstate.hpp"

namespace vantile::p8::lua {

void luaM_toobig(lua_State* L) { luaG_runerror(L, "memory allocation error: block too big"); }

namespace {
constexpr size_t kPoolMax = 256;

// Small blocks come from per-size free lists (16-byte classes), so the short-lived
// tables, strings and closures of a frame do not each cost a malloc and a free. A pool
// block may serve objects of any kind in turn, so the allocator is asked for it with an
// old size of 0, not the object's tag (larger new objects still pass their tag).
size_t poolclass(size_t n) { return (n + 15) / 16; }

void* poolget(global_State* g, size_t cls) {
    void* b = g->pool[cls];
    if (b) g->pool[cls] = *static_cast<void**>(b);
    else b = g->frealloc(g->ud, nullptr, 0, cls * 16);
    return b;
}

void poolput(global_State* g, void* b, size_t cls) {
    *static_cast<void**>(b) = g->pool[cls];
    g->pool[cls] = b;
}
}  // namespace

void luaM_releasepools(global_State* g) {
    for (size_t cls = 1; cls <= kPoolMax / 16; cls++) {
        while (void* b = g->pool[cls]) {
            g->pool[cls] = *static_cast<void**>(b);
            g->frealloc(g->ud, b, cls * 16, 0);
        }
    }
}

namespace {
// A growing request that the ceiling or the allocator refuses gets one emergency full
// collection (no finalisers, nothing shrunk) while the collector runs, then one more try.
bool emergencycollect(lua_State* L) {
    global_State* g = G(L);
    if (!g->gcrunning || g->gcblocked || g->gckind == KGC_EMERGENCY) return false;
    luaC_fullgc(L, 1);
    return true;
}

bool overceiling(global_State* g, size_t realosize, size_t nsize) {
    return nsize > realosize && g->totalbytes - realosize + nsize > g->memlimit;
}

void* allocate(lua_State* L, void* block, size_t osize, size_t nsize) {
    global_State* g = G(L);
    void* b = g->frealloc(g->ud, block, osize, nsize);
    if (b == nullptr && nsize > 0 && emergencycollect(L)) b = g->frealloc(g->ud, block, osize, nsize);
    if (b == nullptr && nsize > 0) luaD_throw(L, LUA_ERRMEM);
    return b;
}

void* poolalloc(lua_State* L, size_t cls) {
    global_State* g = G(L);
    void* b = poolget(g, cls);
    if (b == nullptr && emergencycollect(L)) b = poolget(g, cls);
    if (b == nullptr) luaD_throw(L, LUA_ERRMEM);
    return b;
}
}  // namespace

void luaM_reserve(lua_State* L, size_t n) {
    global_State* g = G(L);
    if (overceiling(g, 0, n) && (!emergencycollect(L) || overceiling(g, 0, n))) luaD_throw(L, LUA_ERRMEM);
}

void* luaM_realloc_(lua_State* L, void* block, size_t osize, size_t nsize) {
    global_State* g = G(L);
    size_t realosize = block ? osize : 0;
    if (overceiling(g, realosize, nsize) && (!emergencycollect(L) || overceiling(g, realosize, nsize))) {
        // Still refused: the next collection check (a safe point) collects fully.
        g->GCthreshold = 0;
        luaD_throw(L, LUA_ERRMEM);
    }
    if (g->gcstress == 4 && nsize > realosize) emergencycollect(L);
    void* newblock;
    bool oldpooled = block && realosize > 0 && realosize <= kPoolMax;
    bool newpooled = nsize > 0 && nsize <= kPoolMax;
    if (!oldpooled && !newpooled) {
        newblock = allocate(L, block, osize, nsize);
    } else if (oldpooled && newpooled && poolclass(realosize) == poolclass(nsize)) {
        newblock = block;
    } else {
        if (nsize == 0) newblock = nullptr;
        else {
            newblock = newpooled ? poolalloc(L, poolclass(nsize)) : allocate(L, nullptr, 0, nsize);
            if (block && realosize) std::memcpy(newblock, block, realosize < nsize ? realosize : nsize);
        }
        if (block) {
            if (oldpooled) poolput(g, block, poolclass(realosize));
            else g->frealloc(g->ud, block, osize, 0);
        }
    }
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
