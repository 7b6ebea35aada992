// The collector: a stop-the-world mark and sweep run at the interpreter's safe points
// (when the allocated total passes the threshold), with weak tables, ephemerons and
// finalisers. Each collection is complete, so no write barriers are needed.
#include "systems/pico8/lua/lstate.hpp"

namespace vantile::p8::lua {

namespace {
constexpr uint8_t MARKBIT = 1, SEPARATED = 2, FIXEDBIT = 0x80;

bool ismarked(GCObject* o) { return (gch(o)->marked & (MARKBIT | FIXEDBIT)) != 0; }

struct Collector {
    global_State* g;
    lua_State* L;
    std::vector<GCObject*>& gray;
    std::vector<Table*> weak, ephemeron, allweak;

    void markobject(GCObject* o) {
        if (o == nullptr || (gch(o)->marked & MARKBIT)) return;
        gch(o)->marked |= MARKBIT;
        switch (gch(o)->tt) {
        case LUA_TSHRSTR:
        case LUA_TLNGSTR: return;
        case LUA_TUSERDATA: {
            Udata* u = gco2<Udata>(o);
            if (u->metatable) markobject(obj2gco(u->metatable));
            if (u->env) markobject(obj2gco(u->env));
            return;
        }
        default: gray.push_back(o);
        }
    }
    void markvalue(const TValue* v) {
        if (iscollectable(v)) markobject(gcvalue(v));
    }
    // Strings are values, never weak: they are marked wherever they appear.
    bool iscleared(const TValue* o) {
        if (!iscollectable(o)) return false;
        if (ttisstring(o)) {
            markobject(gcvalue(o));
            return false;
        }
        return !ismarked(gcvalue(o));
    }
    static void removeentry(Node* n) {
        if (iscollectable(&n->i_key)) n->i_key.tt_ = LUA_TDEADKEY;
    }

    void traversestrong(Table* h) {
        for (int i = 0; i < h->sizearray; i++) markvalue(&h->array[i]);
        for (Node* n = h->node, *limit = h->node + sizenode(h); n < limit; n++) {
            if (ttisnil(&n->i_val)) removeentry(n);
            else {
                markvalue(&n->i_key);
                markvalue(&n->i_val);
            }
        }
    }
    void traverseweakvalue(Table* h) {
        for (Node* n = h->node, *limit = h->node + sizenode(h); n < limit; n++) {
            if (ttisnil(&n->i_val)) removeentry(n);
            else markvalue(&n->i_key);
        }
        weak.push_back(h);
    }
    // Marks the values whose keys are marked; true when it marked anything.
    bool traverseephemeron(Table* h) {
        bool marked = false;
        for (int i = 0; i < h->sizearray; i++) {
            if (iscollectable(&h->array[i]) && !ismarked(gcvalue(&h->array[i]))) {
                marked = true;
                markvalue(&h->array[i]);
            }
        }
        for (Node* n = h->node, *limit = h->node + sizenode(h); n < limit; n++) {
            if (ttisnil(&n->i_val)) removeentry(n);
            else if (!iscleared(&n->i_key) && iscollectable(&n->i_val) && !ismarked(gcvalue(&n->i_val))) {
                marked = true;
                markvalue(&n->i_val);
            }
        }
        return marked;
    }
    void traversetable(Table* h) {
        if (h->metatable) markobject(obj2gco(h->metatable));
        const TValue* mode = gfasttm(g, h->metatable, TM_MODE);
        bool wk = false, wv = false;
        if (mode && ttisstring(mode)) {
            wk = std::strchr(svalue(mode), 'k') != nullptr;
            wv = std::strchr(svalue(mode), 'v') != nullptr;
        }
        if (!wk && !wv) traversestrong(h);
        else if (!wk) traverseweakvalue(h);
        else if (!wv) {
            traverseephemeron(h);
            ephemeron.push_back(h);
        } else {
            for (Node* n = h->node, *limit = h->node + sizenode(h); n < limit; n++)
                if (ttisnil(&n->i_val)) removeentry(n);
            allweak.push_back(h);
        }
    }
    void traverseproto(Proto* f) {
        if (f->source) markobject(obj2gco(f->source));
        for (int i = 0; i < f->sizek; i++) markvalue(&f->k[i]);
        for (int i = 0; i < f->sizeupvalues; i++)
            if (f->upvalues[i].name) markobject(obj2gco(f->upvalues[i].name));
        for (int i = 0; i < f->sizep; i++)
            if (f->p[i]) markobject(obj2gco(f->p[i]));
        for (int i = 0; i < f->sizelocvars; i++)
            if (f->locvars[i].varname) markobject(obj2gco(f->locvars[i].varname));
    }
    void traversethread(lua_State* th) {
        if (th->stack == nullptr) return;
        StkId o = th->stack;
        for (; o < th->top; o++) markvalue(o);
        for (StkId lim = th->stack + th->stacksize; o < lim; o++) setnilvalue(o);
        for (UpVal* uv = th->openupval; uv; uv = uv->nextopen) markobject(obj2gco(uv));
    }
    void propagate() {
        while (!gray.empty()) {
            GCObject* o = gray.back();
            gray.pop_back();
            switch (gch(o)->tt) {
            case LUA_TTABLE: traversetable(gco2<Table>(o)); break;
            case LUA_TLCL: {
                LClosure* cl = &gco2<Closure>(o)->l;
                if (cl->p) markobject(obj2gco(cl->p));
                for (int i = 0; i < cl->nupvalues; i++)
                    if (cl->upvals[i]) markobject(obj2gco(cl->upvals[i]));
                break;
            }
            case LUA_TCCL: {
                CClosure* cl = &gco2<Closure>(o)->c;
                for (int i = 0; i < cl->nupvalues; i++) markvalue(&cl->upvalue[i]);
                break;
            }
            case LUA_TTHREAD: traversethread(gco2<lua_State>(o)); break;
            case LUA_TPROTO: traverseproto(gco2<Proto>(o)); break;
            case LUA_TUPVAL: markvalue(gco2<UpVal>(o)->v); break;
            default: break;
            }
        }
    }
    void convergeephemerons() {
        bool changed;
        do {
            changed = false;
            for (size_t i = 0; i < ephemeron.size(); i++) {
                if (traverseephemeron(ephemeron[i])) {
                    propagate();
                    changed = true;
                }
            }
        } while (changed);
    }
    void clearkeys(std::vector<Table*>& l) {
        for (Table* h : l)
            for (Node* n = h->node, *limit = h->node + sizenode(h); n < limit; n++)
                if (!ttisnil(&n->i_val) && iscleared(&n->i_key)) {
                    setnilvalue(&n->i_val);
                    removeentry(n);
                }
    }
    void clearvalues(std::vector<Table*>& l, size_t from) {
        for (size_t k = from; k < l.size(); k++) {
            Table* h = l[k];
            for (int i = 0; i < h->sizearray; i++)
                if (iscleared(&h->array[i])) setnilvalue(&h->array[i]);
            for (Node* n = h->node, *limit = h->node + sizenode(h); n < limit; n++)
                if (!ttisnil(&n->i_val) && iscleared(&n->i_val)) {
                    setnilvalue(&n->i_val);
                    removeentry(n);
                }
        }
    }
};

void freeobj(lua_State* L, GCObject* o) {
    switch (gch(o)->tt) {
    case LUA_TPROTO: luaF_freeproto(L, gco2<Proto>(o)); break;
    case LUA_TLCL: luaM_realloc_(L, o, sizeLclosure(gco2<Closure>(o)->l.nupvalues), 0); break;
    case LUA_TCCL: luaM_realloc_(L, o, sizeCclosure(gco2<Closure>(o)->c.nupvalues), 0); break;
    case LUA_TUPVAL: luaF_freeupval(L, gco2<UpVal>(o)); break;
    case LUA_TTABLE: luaH_free(L, gco2<Table>(o)); break;
    case LUA_TTHREAD: luaE_freethread(L, gco2<lua_State>(o)); break;
    case LUA_TUSERDATA: luaM_realloc_(L, o, sizeof(Udata) + gco2<Udata>(o)->len, 0); break;
    case LUA_TSHRSTR:
        G(L)->strt.nuse--;
        luaM_realloc_(L, o, sizeof(TString) + gco2<TString>(o)->len + 1, 0);
        break;
    case LUA_TLNGSTR: luaM_realloc_(L, o, sizeof(TString) + gco2<TString>(o)->len + 1, 0); break;
    default: break;
    }
}

// Frees the unmarked objects of a list and clears the marks of the others.
void sweeplist(lua_State* L, GCObject** p, bool all) {
    GCObject* curr;
    while ((curr = *p) != nullptr) {
        if (all || !ismarked(curr)) {
            *p = gch(curr)->next;
            freeobj(L, curr);
        } else {
            gch(curr)->marked &= uint8_t(~MARKBIT);
            p = &gch(curr)->next;
        }
    }
}

// Before anything is freed: dead threads close their upvalues (live closures may hold
// them), and prototypes forget closures that are about to go.
void presweep(lua_State* L, GCObject* list) {
    for (GCObject* o = list; o; o = gch(o)->next) {
        if (gch(o)->tt == LUA_TTHREAD && !ismarked(o)) {
            lua_State* th = gco2<lua_State>(o);
            if (th->stack) luaF_close(th, th->stack);
        } else if (gch(o)->tt == LUA_TPROTO && ismarked(o)) {
            Proto* p = gco2<Proto>(o);
            if (p->cache && !ismarked(obj2gco(p->cache))) p->cache = nullptr;
        }
    }
}

void setthreshold(global_State* g) {
    size_t est = g->totalbytes;
    g->GCestimate = est;
    size_t t = est / 100 * size_t(g->gcpause);
    if (t < est + 4096) t = est + 4096;
    size_t high = g->memlimit - g->memlimit / 16;
    if (t > high) t = est + 65536 > high ? est + 65536 : high;
    g->GCthreshold = t;
}

// Moves the objects with finalisers that nothing reaches (or all, at close) to the
// list of pending finalisers, keeping their order (newest first).
void separatetobefnz(global_State* g, bool all) {
    GCObject** lastnext = &g->tobefnz;
    while (*lastnext) lastnext = &gch(*lastnext)->next;
    GCObject** p = &g->finobj;
    GCObject* curr;
    while ((curr = *p) != nullptr) {
        if (!(all || !ismarked(curr))) p = &gch(curr)->next;
        else {
            *p = gch(curr)->next;
            gch(curr)->next = nullptr;
            *lastnext = curr;
            lastnext = &gch(curr)->next;
        }
    }
}

void collect(lua_State* L) {
    global_State* g = G(L);
    Collector c{g, L, *g->gray, {}, {}, {}};
    c.gray.clear();
    // The main thread lives outside the swept lists, so its mark is cleared here.
    gch(obj2gco(g->mainthread))->marked &= uint8_t(~MARKBIT);
    c.markobject(obj2gco(g->mainthread));
    c.markvalue(&g->l_registry);
    for (int i = 0; i < LUA_NUMTAGS; i++)
        if (g->mt[i]) c.markobject(obj2gco(g->mt[i]));
    if (g->pico8builtins) c.markobject(obj2gco(g->pico8builtins));
    for (GCObject* o = g->tobefnz; o; o = gch(o)->next) c.markobject(o);
    c.propagate();
    c.convergeephemerons();
    c.clearvalues(c.weak, 0);
    c.clearvalues(c.allweak, 0);
    size_t origweak = c.weak.size(), origall = c.allweak.size();
    GCObject* oldtobefnz = g->tobefnz;
    separatetobefnz(g, false);
    for (GCObject* o = g->tobefnz; o; o = gch(o)->next) c.markobject(o);
    (void)oldtobefnz;
    c.propagate();
    c.convergeephemerons();
    c.clearkeys(c.ephemeron);
    c.clearkeys(c.allweak);
    c.clearvalues(c.weak, origweak);
    c.clearvalues(c.allweak, origall);
    presweep(L, g->allgc);
    for (int i = 0; i < g->strt.size; i++) sweeplist(L, &g->strt.hash[i], false);
    sweeplist(L, &g->allgc, false);
    sweeplist(L, &g->finobj, false);
    sweeplist(L, &g->tobefnz, false);
    // Threads swept above no longer have stacks to mark; shrink the living ones.
    if (g->strt.nuse < uint32_t(g->strt.size / 4) && g->strt.size > MINSTRTABSIZE * 2) luaS_resize(L, g->strt.size / 2);
    setthreshold(g);
}

void dothecall(lua_State* L, void*) { luaD_call(L, L->top - 2, 0, 0); }

void GCTM(lua_State* L, bool propagateerrors) {
    global_State* g = G(L);
    GCObject* o = g->tobefnz;
    g->tobefnz = gch(o)->next;
    gch(o)->next = g->allgc;
    g->allgc = o;
    gch(o)->marked &= uint8_t(~SEPARATED);
    TValue v;
    setgcovalue(&v, o, gch(o)->tt);
    const TValue* tm = luaT_gettmbyobj(L, &v, TM_GC);
    if (tm != nullptr && ttisfunction(tm)) {
        uint8_t oldah = L->allowhook;
        bool running = g->gcrunning;
        // The count hook stays on: the console's instruction budget must be able to
        // stop a finaliser that never returns.
        g->gcrunning = false;
        luaD_checkstack(L, 2);
        setobj(L->top, tm);
        setobj(L->top + 1, &v);
        L->top += 2;
        int status = luaD_pcall(L, dothecall, nullptr, savestack(L, L->top - 2), 0);
        L->allowhook = oldah;
        g->gcrunning = running;
        if (status != LUA_OK && propagateerrors) {
            if (status == LUA_ERRRUN) {
                const char* msg = ttisstring(L->top - 1) ? svalue(L->top - 1) : "no message";
                luaO_pushfstring(L, "error in __gc metamethod (%s)", msg);
                status = LUA_ERRGCMM;
            }
            luaD_throw(L, status);
        }
    }
}
}  // namespace

GCObject* luaC_newobj(lua_State* L, int tt, size_t sz, GCObject** list, int) {
    global_State* g = G(L);
    GCObject* o = static_cast<GCObject*>(luaM_realloc_(L, nullptr, size_t(tt), sz));
    if (list == nullptr) list = &g->allgc;
    gch(o)->marked = 0;
    gch(o)->tt = uint8_t(tt);
    gch(o)->next = *list;
    *list = o;
    return o;
}

void luaC_checkfinalizer(lua_State* L, GCObject* o, Table* mt) {
    global_State* g = G(L);
    if ((gch(o)->marked & SEPARATED) || gfasttm(g, mt, TM_GC) == nullptr) return;
    GCObject** p;
    for (p = &g->allgc; *p != o; p = &gch(*p)->next)
        if (*p == nullptr) return;
    *p = gch(o)->next;
    gch(o)->next = g->finobj;
    g->finobj = o;
    gch(o)->marked |= SEPARATED;
}

void luaC_runpendingfinalizers(lua_State* L) {
    global_State* g = G(L);
    if (g->gcinfinalizer) return;
    g->gcinfinalizer = true;
    try {
        while (g->tobefnz) GCTM(L, true);
    } catch (...) {
        g->gcinfinalizer = false;
        throw;
    }
    g->gcinfinalizer = false;
}

void luaC_fullgc(lua_State* L, int isemergency) {
    global_State* g = G(L);
    if (g->gcblocked) return;
    collect(L);
    if (!isemergency) luaC_runpendingfinalizers(L);
}

void luaC_checkGC(lua_State* L) {
    global_State* g = G(L);
    if (g->totalbytes >= g->GCthreshold) {
        if (!g->gcrunning || g->gcblocked) return;
        luaC_fullgc(L, 0);
    }
}

void luaC_freeallobjects(lua_State* L) {
    global_State* g = G(L);
    separatetobefnz(g, true);
    g->gcrunning = false;
    while (g->tobefnz) GCTM(L, false);
    for (GCObject* o = g->allgc; o; o = gch(o)->next)
        if (gch(o)->tt == LUA_TTHREAD && gco2<lua_State>(o)->stack) luaF_close(gco2<lua_State>(o), gco2<lua_State>(o)->stack);
    sweeplist(L, &g->finobj, true);
    sweeplist(L, &g->allgc, true);
    for (int i = 0; i < g->strt.size; i++) sweeplist(L, &g->strt.hash[i], true);
}

}  // namespace vantile::p8::lua
