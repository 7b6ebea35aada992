// String interning: short strings (up to 40 bytes) are unique objects in one table.
#include "systems/pico8/lua/lstate.hpp"

namespace vantile::p8::lua {

// Compares by content, with the length test first so memcmp runs only over equal lengths. The
// length, not a terminator, bounds the comparison, so embedded zero bytes count.
bool luaS_eqlngstr(TString* a, TString* b) {
    return a == b || (a->len == b->len && std::memcmp(getstr(a), getstr(b), a->len) == 0);
}

// Short strings with equal content share one object, so comparing pointers settles them. Long ones
// are not interned and need luaS_eqlngstr.
bool luaS_eqstr(TString* a, TString* b) {
    return a->h.tt == b->h.tt && (a->h.tt == LUA_TSHRSTR ? a == b : luaS_eqlngstr(a, b));
}

uint32_t luaS_hash(const char* str, size_t l, uint32_t seed) {
    uint32_t h = seed ^ uint32_t(l);
    // Strings under 32 bytes have every byte hashed. Longer ones are sampled from the end: for l =
    // 40 the step is 2 and 20 bytes are read.
    size_t step = (l >> 5) + 1;
    for (size_t l1 = l; l1 >= step; l1 -= step) h = h ^ ((h << 5) + (h >> 2) + static_cast<uint8_t>(str[l1 - 1]));
    return h;
}

// newsize must be a power of two, because the slot is taken with the mask newsize - 1.
void luaS_resize(lua_State* L, int newsize) {
    stringtable* tb = &G(L)->strt;
    if (newsize > tb->size) {
        tb->hash = luaM_reallocvector<GCObject*>(L, tb->hash, size_t(tb->size), size_t(newsize));
        for (int i = tb->size; i < newsize; i++) tb->hash[i] = nullptr;
    }
    // When growing, an entry stays in slot i or moves past the old size; when shrinking, it stays
    // or drops to a slot already visited. So no entry is relinked twice.
    for (int i = 0; i < tb->size; i++) {
        GCObject* p = tb->hash[i];
        tb->hash[i] = nullptr;
        while (p) {
            GCObject* next = gch(p)->next;
            unsigned h = gco2<TString>(p)->hash & unsigned(newsize - 1);
            gch(p)->next = tb->hash[h];
            tb->hash[h] = p;
            p = next;
        }
    }
    // Shrinking the array must wait until the loop has emptied the upper slots.
    if (newsize < tb->size) tb->hash = luaM_reallocvector<GCObject*>(L, tb->hash, size_t(tb->size), size_t(newsize));
    tb->size = newsize;
}

static TString* createstrobj(lua_State* L, const char* str, size_t l, int tag, uint32_t h, GCObject** list) {
    if (l + 1 > (MAX_SIZET - sizeof(TString))) luaM_toobig(L);
    size_t totalsize = sizeof(TString) + l + 1;
    TString* ts = gco2<TString>(luaC_newobj(L, tag, totalsize, list, 0));
    ts->len = l;
    ts->hash = h;
    ts->extra = 0;
    std::memcpy(ts->data(), str, l);
    ts->data()[l] = 0;
    return ts;
}

static TString* internshrstr(lua_State* L, const char* str, size_t l) {
    global_State* g = G(L);
    uint32_t h = luaS_hash(str, l, g->seed);
    for (GCObject* o = g->strt.hash[h & unsigned(g->strt.size - 1)]; o; o = gch(o)->next) {
        TString* ts = gco2<TString>(o);
        if (h == ts->hash && l == ts->len && std::memcmp(str, getstr(ts), l) == 0) {
            // Dead but not yet swept: it is wanted again.
            if (isdead(g, o)) changewhite(o);
            return ts;
        }
    }
    // The chains are not rearranged while the collector sweeps them.
    if (g->strt.nuse >= uint32_t(g->strt.size) && g->strt.size <= 0x3FFFFFFE && g->gcstate != GCSsweepstring)
        luaS_resize(L, g->strt.size * 2);
    // Computed after the possible resize, which can move the array and changes the mask.
    GCObject** list = &g->strt.hash[h & unsigned(g->strt.size - 1)];
    TString* s = createstrobj(L, str, l, LUA_TSHRSTR, h, list);
    g->strt.nuse++;
    return s;
}

TString* luaS_newlstr(lua_State* L, const char* str, size_t l) {
    if (l <= size_t(LUAI_MAXSHORTLEN)) return internshrstr(L, str, l);
    if (l + 1 > (MAX_SIZET - sizeof(TString))) luaM_toobig(L);
    // Long strings go on no chain, and their hash field holds just the seed, not a hash of the
    // content.
    return createstrobj(L, str, l, LUA_TLNGSTR, G(L)->seed, nullptr);
}

TString* luaS_new(lua_State* L, const char* str) { return luaS_newlstr(L, str, std::strlen(str)); }

Udata* luaS_newudata(lua_State* L, size_t s, Table* e) {
    // Keeps sizeof(Udata) + s from wrapping round to a small allocation.
    if (s > MAX_SIZET - sizeof(Udata)) luaM_toobig(L);
    Udata* u = gco2<Udata>(luaC_newobj(L, LUA_TUSERDATA, sizeof(Udata) + s, nullptr, 0));
    u->len = s;
    u->metatable = nullptr;
    u->env = e;
    return u;
}

}  // namespace vantile::p8::lua
