// Prototypes, closures and upvalues.
#include "systems/pico8/lua/lstate.hpp"

namespace vantile::p8::lua {

// Creates and frees closures, upvalues and prototypes, and moves upvalues between two states. An
// open upvalue points at a stack slot and sits on its thread's list, highest slot first; a closed
// one points at its own value. luaF_findupval keeps that order, and luaF_close relies on it to
// stop at the first slot below its level.
Closure* luaF_newCclosure(lua_State* L, int n) {
    Closure* c = gco2<Closure>(luaC_newobj(L, LUA_TCCL, sizeCclosure(n), nullptr, 0));
    // The value slots are not set here: the caller must fill them before the collector can trace
    // the closure.
    c->c.nupvalues = uint8_t(n);
    return c;
}

Closure* luaF_newLclosure(lua_State* L, int n) {
    Closure* c = gco2<Closure>(luaC_newobj(L, LUA_TLCL, sizeLclosure(n), nullptr, 0));
    // Null fields are skipped by the collector, so a half-built closure can be traced.
    c->l.p = nullptr;
    c->l.nupvalues = uint8_t(n);
    while (n--) c->l.upvals[n] = nullptr;
    return c;
}

UpVal* luaF_newupval(lua_State* L) {
    UpVal* uv = gco2<UpVal>(luaC_newobj(L, LUA_TUPVAL, sizeof(UpVal), nullptr, 0));
    // Starts closed and nil, on no thread's list.
    uv->v = &uv->value;
    setnilvalue(uv->v);
    uv->nextopen = nullptr;
    uv->owner = nullptr;
    return uv;
}

UpVal* luaF_findupval(lua_State* L, StkId level) {
    global_State* g = G(L);
    UpVal** pp = &L->openupval;
    UpVal* p;
    // With slots 9, 6 and 2 open, level 6 returns the existing entry, so closures share it; level
    // 5 stops at 2 and links in between 6 and 2.
    while ((p = *pp) != nullptr && p->v >= level) {
        if (p->v == level) {
            // Dead but not yet swept: it is wanted again.
            if (isdead(g, obj2gco(p))) changewhite(obj2gco(p));
            return p;
        }
        pp = &p->nextopen;
    }
    UpVal* uv = luaF_newupval(L);
    uv->v = level;
    uv->owner = L;
    uv->nextopen = *pp;
    *pp = uv;
    return uv;
}

// Closes the open upvalues at or above a level: each copies its slot's value. A dead
// one is left for the sweep to free.
void luaF_close(lua_State* L, StkId level) {
    global_State* g = G(L);
    UpVal* uv;
    while ((uv = L->openupval) != nullptr && uv->v >= level) {
        L->openupval = uv->nextopen;
        // The copy must come before v is redirected, or the slot's value would be lost.
        setobj(&uv->value, uv->v);
        uv->v = &uv->value;
        uv->nextopen = nullptr;
        uv->owner = nullptr;
        // An open upvalue stays gray when marked, so closing it has to settle its colour.
        if (!isdead(g, obj2gco(uv))) luaC_checkupvalcolor(g, uv);
    }
}

void luaF_freeupval(lua_State* L, UpVal* uv) {
    if (uv->v != &uv->value && uv->owner) {
        // Still open on a living thread: unlink it first.
        UpVal** pp = &uv->owner->openupval;
        while (*pp && *pp != uv) pp = &(*pp)->nextopen;
        if (*pp) *pp = uv->nextopen;
    }
    luaM_realloc_(L, uv, sizeof(UpVal), 0);
}

Proto* luaF_newproto(lua_State* L) {
    Proto* f = gco2<Proto>(luaC_newobj(L, LUA_TPROTO, sizeof(Proto), nullptr, 0));
    // Empty arrays with zero sizes let the prototype be traced or freed at any stage of its
    // building.
    f->k = nullptr;
    f->sizek = 0;
    f->p = nullptr;
    f->sizep = 0;
    f->code = nullptr;
    f->cache = nullptr;
    f->sizecode = 0;
    f->lineinfo = nullptr;
    f->sizelineinfo = 0;
    f->upvalues = nullptr;
    f->sizeupvalues = 0;
    f->numparams = 0;
    f->is_vararg = 0;
    f->maxstacksize = 0;
    f->locvars = nullptr;
    f->sizelocvars = 0;
    f->linedefined = 0;
    f->lastlinedefined = 0;
    f->source = nullptr;
    f->gclist = nullptr;
    return f;
}

void luaF_freeproto(lua_State* L, Proto* f) {
    // Each size must match the allocated length. The strings, nested prototypes and cached closure
    // are separate collectable objects and are not freed here.
    luaM_freearray(L, f->code, size_t(f->sizecode));
    luaM_freearray(L, f->p, size_t(f->sizep));
    luaM_freearray(L, f->k, size_t(f->sizek));
    luaM_freearray(L, f->lineinfo, size_t(f->sizelineinfo));
    luaM_freearray(L, f->locvars, size_t(f->sizelocvars));
    luaM_freearray(L, f->upvalues, size_t(f->sizeupvalues));
    luaM_realloc_(L, f, sizeof(Proto), 0);
}

const char* luaF_getlocalname(const Proto* f, int local_number, int pc) {
    // Relies on locvars being sorted by startpc. Ranges exclude endpc: with a at 0 to 10 and b at
    // 2 to 5, local 2 is b at pc 3 and null at pc 5.
    for (int i = 0; i < f->sizelocvars && f->locvars[i].startpc <= pc; i++) {
        if (pc < f->locvars[i].endpc) {
            local_number--;
            if (local_number == 0) return f->locvars[i].varname ? getstr(f->locvars[i].varname) : "?";
        }
    }
    return nullptr;
}

}  // namespace vantile::p8::lua
