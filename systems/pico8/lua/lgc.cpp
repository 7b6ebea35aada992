// The collector: incremental tri-colour mark and sweep, run in small steps paid for by
// allocation, with an optional generational mode (minor collections that keep the
// survivors of earlier ones black and only trace what is new), weak tables,
// ephemerons and finalisers.
//
// Colours: white objects are not yet reached, gray ones are reached but their children
// not yet traced (they sit on a gray list), black ones are done. While marking, no black
// object may point to a white one: stores into black objects go through the barriers.
// Tables are turned gray again (backward barrier, as they change often); other objects
// mark the stored value (forward barrier). Threads, open upvalues and weak tables are
// never black: they are traced again in the atomic phase, which ends marking in one go.
#include "systems/pico8/lua/lstate.hpp"

namespace vantile::p8::lua {

namespace {
constexpr ptrdiff_t GCSTEPSIZE = 2400;  // bytes of allocation between steps
constexpr int GCSWEEPMAX = 85;          // objects (or string chains) swept per step
constexpr size_t GCSWEEPCOST = 7;       // work charged per swept object
constexpr int GCFINALIZENUM = 4;        // finalisers run per step
constexpr ptrdiff_t STEPMULADJ = 200;
constexpr size_t PAUSEADJ = 100;

int gDefaultStress = 0;

inline void white2gray(GCObject* o) { gch(o)->marked &= uint8_t(~WHITEBITS); }
inline void black2gray(GCObject* o) { gch(o)->marked &= uint8_t(~BLACK); }
inline void gray2black(GCObject* o) { gch(o)->marked |= BLACK; }
inline void makewhite(global_State* g, GCObject* o) {
    gch(o)->marked = uint8_t((gch(o)->marked & ~(WHITEBITS | BLACK | OLD)) | luaC_white(g));
}
inline void resetoldbit(GCObject* o) { gch(o)->marked &= uint8_t(~OLD); }
inline bool issweepphase(const global_State* g) { return g->gcstate >= GCSsweepstring && g->gcstate <= GCSsweep; }

size_t stringsize(TString* s) { return sizeof(TString) + s->len + 1; }

void reallymarkobject(global_State* g, GCObject* o);
inline void markobject(global_State* g, GCObject* o) {
    if (o != nullptr && iswhite(o)) reallymarkobject(g, o);
}
inline void markvalue(global_State* g, const TValue* v) {
    if (iscollectable(v) && iswhite(gcvalue(v))) reallymarkobject(g, gcvalue(v));
}

// Strings and userdata have no gray stage; upvalues are traced at once (open ones stay
// gray, their slot is a thread's); the rest wait on the gray list.
void reallymarkobject(global_State* g, GCObject* o) {
    white2gray(o);
    switch (gch(o)->tt) {
    case LUA_TSHRSTR:
    case LUA_TLNGSTR:
        gray2black(o);
        g->GCmemtrav += stringsize(gco2<TString>(o));
        return;
    case LUA_TUSERDATA: {
        Udata* u = gco2<Udata>(o);
        if (u->metatable) markobject(g, obj2gco(u->metatable));
        if (u->env) markobject(g, obj2gco(u->env));
        gray2black(o);
        g->GCmemtrav += sizeof(Udata) + u->len;
        return;
    }
    case LUA_TUPVAL: {
        UpVal* uv = gco2<UpVal>(o);
        markvalue(g, uv->v);
        if (uv->v == &uv->value) gray2black(o);
        else g->gcl->openup.push_back(o);
        return;
    }
    default: g->gcl->gray.push_back(o); return;
    }
}

void markmt(global_State* g) {
    for (int i = 0; i < LUA_NUMTAGS; i++)
        if (g->mt[i]) markobject(g, obj2gco(g->mt[i]));
    if (g->pico8builtins) markobject(g, obj2gco(g->pico8builtins));
}

// Objects waiting for their finalisers stay alive, and so does what they reach.
void markbeingfnz(global_State* g) {
    for (GCObject* o = g->tobefnz; o; o = gch(o)->next) {
        makewhite(g, o);
        reallymarkobject(g, o);
    }
}

// Open upvalues reached this cycle: their slots may have changed since they were traced
// (a thread nothing else reaches is never traced again).
void remarkupvals(global_State* g) {
    for (GCObject* o : g->gcl->openup) {
        UpVal* uv = gco2<UpVal>(o);
        if (!iswhite(o) && uv->v != &uv->value) markvalue(g, uv->v);
    }
}

void restartcollection(global_State* g) {
    GCLists& l = *g->gcl;
    l.gray.clear();
    l.grayagain.clear();
    l.weak.clear();
    l.ephemeron.clear();
    l.allweak.clear();
    l.openup.clear();
    if (g->gckind == KGC_GEN) {
        // What stays gray across minor collections is traced again by each of them.
        for (GCObject* o : l.carry) {
            if (gch(o)->tt != LUA_TUPVAL) l.gray.push_back(o);
            else if (gco2<UpVal>(o)->v != &gco2<UpVal>(o)->value) {
                l.openup.push_back(o);
                markvalue(g, gco2<UpVal>(o)->v);
            }
        }
    }
    l.carry.clear();
    lua_State* mt = g->mainthread;
    if (iswhite(obj2gco(mt))) markobject(g, obj2gco(mt));
    markvalue(g, &g->l_registry);
    markmt(g);
    markbeingfnz(g);
}

// --- Traversal --------------------------------------------------------------------

inline void removeentry(Node* n) {
    if (iscollectable(&n->i_key)) n->i_key.tt_ = LUA_TDEADKEY;
}

// Whether a weak entry's referent is gone. Strings are values, never weak: they are
// marked wherever they appear.
bool iscleared(global_State* g, const TValue* o) {
    if (!iscollectable(o)) return false;
    if (ttisstring(o)) {
        markobject(g, gcvalue(o));
        return false;
    }
    return iswhite(gcvalue(o));
}

size_t tablesize(const Table* h) { return luaH_memsize(h); }

void traversestrongtable(global_State* g, Table* h) {
    for (int i = 0; i < h->sizearray; i++) markvalue(g, &h->array[i]);
    for (Node *n = h->node, *limit = h->node + sizenode(h); n < limit; n++) {
        if (ttisnil(&n->i_val)) removeentry(n);
        else {
            markvalue(g, &n->i_key);
            markvalue(g, &n->i_val);
        }
    }
}

void traverseweakvalue(global_State* g, Table* h) {
    for (Node *n = h->node, *limit = h->node + sizenode(h); n < limit; n++) {
        if (ttisnil(&n->i_val)) removeentry(n);
        else markvalue(g, &n->i_key);
    }
}

// Marks the values whose keys are marked (array keys are numbers, always marked);
// true when it marked anything.
bool traverseephemeron(global_State* g, Table* h) {
    bool marked = false;
    for (int i = 0; i < h->sizearray; i++) {
        if (iscollectable(&h->array[i]) && iswhite(gcvalue(&h->array[i]))) {
            marked = true;
            reallymarkobject(g, gcvalue(&h->array[i]));
        }
    }
    for (Node *n = h->node, *limit = h->node + sizenode(h); n < limit; n++) {
        if (ttisnil(&n->i_val)) removeentry(n);
        else if (!iscleared(g, &n->i_key) && iscollectable(&n->i_val) && iswhite(gcvalue(&n->i_val))) {
            marked = true;
            reallymarkobject(g, gcvalue(&n->i_val));
        }
    }
    return marked;
}

void traverseallweak(Table* h) {
    for (Node *n = h->node, *limit = h->node + sizenode(h); n < limit; n++)
        if (ttisnil(&n->i_val)) removeentry(n);
}

size_t traversetable(global_State* g, Table* h) {
    if (h->metatable) markobject(g, obj2gco(h->metatable));
    const TValue* mode = gfasttm(g, h->metatable, TM_MODE);
    bool wk = false, wv = false;
    if (mode && ttisstring(mode)) {
        wk = std::strchr(svalue(mode), 'k') != nullptr;
        wv = std::strchr(svalue(mode), 'v') != nullptr;
    }
    GCObject* o = obj2gco(h);
    if (!wk && !wv) {
        traversestrongtable(g, h);
        gray2black(o);
    } else {
        // Weak tables stay gray: while propagating they are traced again atomically,
        // in the atomic phase they go on the list their entries are cleared from.
        GCLists& l = *g->gcl;
        bool atomic = g->gcstate == GCSatomic;
        if (!wk) {
            traverseweakvalue(g, h);
            (atomic ? l.weak : l.grayagain).push_back(o);
        } else if (!wv) {
            traverseephemeron(g, h);
            (atomic ? l.ephemeron : l.grayagain).push_back(o);
        } else {
            traverseallweak(h);
            (atomic ? l.allweak : l.grayagain).push_back(o);
        }
    }
    return tablesize(h);
}

size_t traverseproto(global_State* g, Proto* f) {
    // The closure cache is weak: a closure nothing else keeps may go.
    if (f->cache && iswhite(obj2gco(f->cache))) f->cache = nullptr;
    if (f->source) markobject(g, obj2gco(f->source));
    for (int i = 0; i < f->sizek; i++) markvalue(g, &f->k[i]);
    for (int i = 0; i < f->sizeupvalues; i++)
        if (f->upvalues[i].name) markobject(g, obj2gco(f->upvalues[i].name));
    for (int i = 0; i < f->sizep; i++)
        if (f->p[i]) markobject(g, obj2gco(f->p[i]));
    for (int i = 0; i < f->sizelocvars; i++)
        if (f->locvars[i].varname) markobject(g, obj2gco(f->locvars[i].varname));
    return sizeof(Proto) + sizeof(Instruction) * size_t(f->sizecode) + sizeof(Proto*) * size_t(f->sizep) +
           sizeof(TValue) * size_t(f->sizek) + sizeof(int) * size_t(f->sizelineinfo) +
           sizeof(LocVar) * size_t(f->sizelocvars) + sizeof(Upvaldesc) * size_t(f->sizeupvalues);
}

size_t traversethread(global_State* g, lua_State* th) {
    if (th->stack == nullptr) return sizeof(lua_State);  // still being built
    StkId o = th->stack;
    for (; o < th->top; o++) markvalue(g, o);
    // Slots above the top are dead: cleared (once marking ends) so that stale
    // references never outlive the objects they name.
    if (g->gcstate == GCSatomic)
        for (StkId lim = th->stack + th->stacksize; o < lim; o++) setnilvalue(o);
    for (UpVal* uv = th->openupval; uv; uv = uv->nextopen) markobject(g, obj2gco(uv));
    // The call records count towards the live size, or a deep recursion would look
    // like garbage to the pause and start cycle after cycle.
    size_t nci = 0;
    for (CallInfo* ci = th->base_ci.next; ci; ci = ci->next) nci++;
    return sizeof(lua_State) + sizeof(TValue) * size_t(th->stacksize) + sizeof(CallInfo) * nci;
}

// Traces one gray object; returns the bytes it covered.
size_t propagatemark(global_State* g) {
    GCLists& l = *g->gcl;
    GCObject* o = l.gray.back();
    l.gray.pop_back();
    switch (gch(o)->tt) {
    case LUA_TTABLE: return traversetable(g, gco2<Table>(o));
    case LUA_TLCL: {
        gray2black(o);
        LClosure* cl = &gco2<Closure>(o)->l;
        if (cl->p) markobject(g, obj2gco(cl->p));
        for (int i = 0; i < cl->nupvalues; i++)
            if (cl->upvals[i]) markobject(g, obj2gco(cl->upvals[i]));
        return sizeLclosure(cl->nupvalues);
    }
    case LUA_TCCL: {
        gray2black(o);
        CClosure* cl = &gco2<Closure>(o)->c;
        for (int i = 0; i < cl->nupvalues; i++) markvalue(g, &cl->upvalue[i]);
        return sizeCclosure(cl->nupvalues);
    }
    case LUA_TTHREAD:
        // Stacks change without barriers: a thread is traced again atomically.
        l.grayagain.push_back(o);
        return traversethread(g, gco2<lua_State>(o));
    case LUA_TPROTO: gray2black(o); return traverseproto(g, gco2<Proto>(o));
    default: gray2black(o); return 0;
    }
}

void propagateall(global_State* g) {
    while (!g->gcl->gray.empty()) g->GCmemtrav += propagatemark(g);
}

void retraversegrays(global_State* g) {
    GCLists& l = *g->gcl;
    std::vector<GCObject*> again;
    again.swap(l.grayagain);
    for (GCObject* o : again) l.gray.push_back(o);
    propagateall(g);
}

void convergeephemerons(global_State* g) {
    bool changed;
    do {
        changed = false;
        std::vector<GCObject*>& eph = g->gcl->ephemeron;
        for (size_t i = 0; i < eph.size(); i++) {
            if (traverseephemeron(g, gco2<Table>(eph[i]))) {
                propagateall(g);
                changed = true;
            }
        }
    } while (changed);
}

// --- Clearing weak tables ---------------------------------------------------------

void clearkeys(global_State* g, const std::vector<GCObject*>& l) {
    for (GCObject* o : l) {
        Table* h = gco2<Table>(o);
        for (Node *n = h->node, *limit = h->node + sizenode(h); n < limit; n++)
            if (!ttisnil(&n->i_val) && iscleared(g, &n->i_key)) {
                setnilvalue(&n->i_val);
                removeentry(n);
            }
    }
}

void clearvalues(global_State* g, const std::vector<GCObject*>& l, size_t from) {
    for (size_t k = from; k < l.size(); k++) {
        Table* h = gco2<Table>(l[k]);
        for (int i = 0; i < h->sizearray; i++)
            if (iscleared(g, &h->array[i])) setnilvalue(&h->array[i]);
        for (Node *n = h->node, *limit = h->node + sizenode(h); n < limit; n++)
            if (!ttisnil(&n->i_val) && iscleared(g, &n->i_val)) {
                setnilvalue(&n->i_val);
                removeentry(n);
            }
    }
}

// --- Sweeping ---------------------------------------------------------------------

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
        luaM_realloc_(L, o, stringsize(gco2<TString>(o)), 0);
        break;
    case LUA_TLNGSTR: luaM_realloc_(L, o, stringsize(gco2<TString>(o)), 0); break;
    default: break;
    }
}

// A living thread gives back the stack a deep recursion left it.
void sweepthread(lua_State* L, lua_State* th) {
    if (th->stack != nullptr && G(L)->gckind != KGC_EMERGENCY) luaD_shrinkstack(th);
}

// Sweeps up to `count` objects of a list from `p`: frees the dead ones and makes the
// others the current white (or, in generational mode, old, keeping their colour, and
// stopping at the first object already old). Returns where to go on, or null at the end.
GCObject** sweeplist(lua_State* L, GCObject** p, size_t count, bool mayStop = true) {
    global_State* g = G(L);
    uint8_t ow = otherwhite(g);
    bool gen = g->gckind == KGC_GEN;
    uint8_t toclear = gen ? uint8_t(0xFF) : uint8_t(~(WHITEBITS | BLACK | OLD));
    uint8_t toset = gen ? OLD : luaC_white(g);
    uint8_t tostop = (gen && mayStop) ? OLD : 0;
    GCObject* curr;
    while ((curr = *p) != nullptr && count-- > 0) {
        uint8_t marked = gch(curr)->marked;
        if ((marked & (ow | FIXED)) == ow) {
            *p = gch(curr)->next;
            freeobj(L, curr);
        } else {
            if (marked & tostop) return nullptr;
            if (gch(curr)->tt == LUA_TTHREAD) sweepthread(L, gco2<lua_State>(curr));
            gch(curr)->marked = uint8_t((marked & toclear) | toset);
            p = &gch(curr)->next;
        }
    }
    return *p == nullptr ? nullptr : p;
}

void sweepwholelist(lua_State* L, GCObject** p, bool mayStop) {
    while (p) p = sweeplist(L, p, ~size_t(0), mayStop);
}

// Sweeps from p to its first live object, so that the position is never the head of
// the list (where new objects go); counts the objects swept.
GCObject** sweeptolive(lua_State* L, GCObject** p, int* n) {
    GCObject** old = p;
    int i = 0;
    do {
        i++;
        old = p;
        p = sweeplist(L, p, 1);
    } while (p == old);
    if (n) *n += i;
    return p;
}

int entersweep(lua_State* L) {
    global_State* g = G(L);
    int n = 0;
    g->gcstate = GCSsweepstring;
    g->sweepstrgc = 0;
    g->sweepfin = sweeptolive(L, &g->finobj, &n);
    g->sweepgc = sweeptolive(L, &g->allgc, &n);
    return n;
}

void checkSizes(lua_State* L) {
    global_State* g = G(L);
    if (g->gckind == KGC_EMERGENCY) return;
    if (g->strt.nuse < uint32_t(g->strt.size / 4) && g->strt.size > MINSTRTABSIZE * 2) luaS_resize(L, g->strt.size / 2);
}

// --- Finalisers -------------------------------------------------------------------

// Moves the objects with finalisers that nothing reaches (all of them, at state closing)
// to the end of the to-be-finalised list, in the order of the finaliser list.
void separatetobefnz(global_State* g, bool all) {
    GCObject** lastnext = &g->tobefnz;
    while (*lastnext) lastnext = &gch(*lastnext)->next;
    GCObject** p = &g->finobj;
    GCObject* curr;
    while ((curr = *p) != nullptr) {
        if (!(iswhite(curr) || all)) p = &gch(curr)->next;
        else {
            gch(curr)->marked |= FINALIZED;
            *p = gch(curr)->next;
            gch(curr)->next = nullptr;
            *lastnext = curr;
            lastnext = &gch(curr)->next;
        }
    }
}

void dothecall(lua_State* L, void*) { luaD_call(L, L->top - 2, 0, 0); }

void GCTM(lua_State* L, bool propagateerrors) {
    global_State* g = G(L);
    GCObject* o = g->tobefnz;
    g->tobefnz = gch(o)->next;
    gch(o)->next = g->allgc;
    g->allgc = o;
    gch(o)->marked &= uint8_t(~SEPARATED);
    resetoldbit(o);
    if (g->gcstate > GCSatomic) makewhite(g, o);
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

// Runs finalisers one at a time; a finaliser's own collection checks run none.
void callfinalizers(lua_State* L, int limit) {
    global_State* g = G(L);
    if (g->gcinfinalizer) return;
    g->gcinfinalizer = true;
    try {
        for (int i = 0; g->tobefnz && (limit < 0 || i < limit || g->gcstate == GCSpause); i++) GCTM(L, true);
    } catch (...) {
        g->gcinfinalizer = false;
        throw;
    }
    g->gcinfinalizer = false;
}

// --- The cycle --------------------------------------------------------------------

size_t atomic(lua_State* L) {
    global_State* g = G(L);
    GCLists& l = *g->gcl;
    size_t before = g->GCmemtrav;
    g->gcstate = GCSatomic;
    markobject(g, obj2gco(L));  // the running thread
    // The registry and the basic metatables change without barriers.
    markvalue(g, &g->l_registry);
    markmt(g);
    remarkupvals(g);
    propagateall(g);
    retraversegrays(g);
    convergeephemerons(g);
    // Weak values can be cleared now; weak keys only after resurrection.
    clearvalues(g, l.weak, 0);
    clearvalues(g, l.allweak, 0);
    size_t origweak = l.weak.size(), origall = l.allweak.size();
    separatetobefnz(g, false);
    markbeingfnz(g);
    propagateall(g);
    convergeephemerons(g);
    clearkeys(g, l.ephemeron);
    clearkeys(g, l.allweak);
    // Resurrected objects may sit in weak tables met only now.
    clearvalues(g, l.weak, origweak);
    clearvalues(g, l.allweak, origall);
    if (g->gckind == KGC_GEN) {
        // What stays gray (threads, weak tables, open upvalues) is traced again by
        // the next minor collection: old objects are not.
        for (GCObject* o : l.grayagain) l.carry.push_back(o);
        for (auto* list : {&l.weak, &l.ephemeron, &l.allweak})
            for (GCObject* o : *list) l.carry.push_back(o);
        for (GCObject* o : l.openup)
            if (gco2<UpVal>(o)->v != &gco2<UpVal>(o)->value) l.carry.push_back(o);
    }
    g->currentwhite = otherwhite(g);
    return g->GCmemtrav - before;
}

size_t singlestep(lua_State* L) {
    global_State* g = G(L);
    switch (g->gcstate) {
    case GCSpause:
        g->GCmemtrav = size_t(g->strt.size) * sizeof(GCObject*);
        restartcollection(g);
        g->gcstate = GCSpropagate;
        return g->GCmemtrav;
    case GCSpropagate:
        if (!g->gcl->gray.empty()) {
            size_t before = g->GCmemtrav;
            g->GCmemtrav += propagatemark(g);
            return g->GCmemtrav - before;
        } else {
            g->GCestimate = g->GCmemtrav;
            size_t work = atomic(L);
            g->GCestimate += work;
            int sw = entersweep(L);
            return work + size_t(sw) * GCSWEEPCOST;
        }
    case GCSsweepstring: {
        int i = 0;
        for (; i < GCSWEEPMAX && g->sweepstrgc + i < g->strt.size; i++)
            sweepwholelist(L, &g->strt.hash[g->sweepstrgc + i], false);
        g->sweepstrgc += i;
        if (g->sweepstrgc >= g->strt.size) g->gcstate = GCSsweepudata;
        return size_t(i) * GCSWEEPCOST;
    }
    case GCSsweepudata:
        if (g->sweepfin) {
            g->sweepfin = sweeplist(L, g->sweepfin, GCSWEEPMAX);
            return GCSWEEPMAX * GCSWEEPCOST;
        }
        g->gcstate = GCSsweep;
        return 0;
    case GCSsweep:
        if (g->sweepgc) {
            g->sweepgc = sweeplist(L, g->sweepgc, GCSWEEPMAX);
            return GCSWEEPMAX * GCSWEEPCOST;
        } else {
            // The main thread lives outside the lists.
            GCObject* mt = obj2gco(g->mainthread);
            sweepthread(L, g->mainthread);
            if (g->gckind == KGC_GEN) gch(mt)->marked |= OLD;
            else makewhite(g, mt);
            checkSizes(L);
            g->gcstate = GCSpause;
            return GCSWEEPCOST;
        }
    default: return 0;
    }
}

// Near the memory ceiling a step collects fully, so that garbage never ends a script
// with the memory error.
size_t highwater(const global_State* g) { return g->memlimit - g->memlimit / 16; }

// The next cycle starts once the total reaches the estimate times the pause; kept
// under the memory ceiling so that garbage is found before the ceiling is reached.
void setpause(global_State* g, size_t estimate) {
    estimate /= PAUSEADJ;
    size_t threshold = size_t(g->gcpause) < ~size_t(0) / (estimate + 1) ? estimate * size_t(g->gcpause) : ~size_t(0);
    size_t high = highwater(g);
    if (threshold > high) threshold = high > g->totalbytes + 65536 ? high : g->totalbytes + 65536;
    g->GCthreshold = threshold;
}

void incstep(lua_State* L, ptrdiff_t debt) {
    global_State* g = G(L);
    ptrdiff_t stepmul = g->gcstepmul < 40 ? 40 : g->gcstepmul;
    debt = debt / STEPMULADJ + 1;
    constexpr ptrdiff_t kMax = PTRDIFF_MAX / 2;
    debt = debt < kMax / stepmul ? debt * stepmul : kMax;
    do {
        debt -= ptrdiff_t(singlestep(L));
    } while (debt > -GCSTEPSIZE && g->gcstate != GCSpause);
    if (g->gcstate == GCSpause) setpause(g, g->GCestimate);
    else {
        luaE_setdebt(g, (debt / stepmul) * STEPMULADJ);
        if (g->GCthreshold > highwater(g)) g->GCthreshold = highwater(g);
    }
}

void generationalcollection(lua_State* L) {
    global_State* g = G(L);
    if (g->GCestimate == 0) {
        // A major collection: everything is traced again.
        luaC_fullgc(L, 0);
        g->GCestimate = g->totalbytes;
    } else {
        size_t estimate = g->GCestimate;
        luaC_runtilstate(L, 1 << GCSpause);
        luaC_runtilstate(L, ~(1 << GCSpause));
        // Grown past the major increment since the last major collection: the next
        // step makes one. Otherwise the estimate stays that of the last major one.
        g->GCestimate = g->totalbytes > (estimate / 100) * size_t(g->gcmajorinc) ? 0 : estimate;
    }
    setpause(g, g->totalbytes);
}

void stressstep(lua_State* L) {
    global_State* g = G(L);
    if (g->gcstress == 2) luaC_fullgc(L, 0);
    else {
        if (g->gckind == KGC_GEN) generationalcollection(L);
        else {
            singlestep(L);
            if (g->gcstate == GCSpause) singlestep(L);
        }
        callfinalizers(L, GCFINALIZENUM);
    }
    g->GCthreshold = 0;
}
}  // namespace

void luaC_setdefaultstress(int level) { gDefaultStress = level; }
int luaC_defaultstress() { return gDefaultStress; }

GCObject* luaC_newobj(lua_State* L, int tt, size_t sz, GCObject** list, int) {
    global_State* g = G(L);
    GCObject* o = static_cast<GCObject*>(luaM_realloc_(L, nullptr, size_t(tt), sz));
    if (list == nullptr) list = &g->allgc;
    gch(o)->marked = luaC_white(g);
    gch(o)->tt = uint8_t(tt);
    gch(o)->next = *list;
    *list = o;
    return o;
}

void luaC_barrier_(lua_State* L, GCObject* o, GCObject* v) {
    global_State* g = G(L);
    if (keepinvariant(g)) reallymarkobject(g, v);
    else makewhite(g, o);  // sweeping: o is simply not black any more
}

void luaC_barrierback_(lua_State* L, GCObject* o) {
    global_State* g = G(L);
    black2gray(o);
    g->gcl->grayagain.push_back(o);
}

void luaC_barrierproto_(lua_State* L, Proto* p, Closure* c) { luaC_objbarrier(L, p, c); }

// A closed upvalue joins the colours of ordinary objects: one reached while marking
// becomes black (its value marked), one reached before a sweep becomes white.
void luaC_checkupvalcolor(global_State* g, UpVal* uv) {
    GCObject* o = obj2gco(uv);
    if (isgray(o)) {
        if (keepinvariant(g)) {
            resetoldbit(o);
            gray2black(o);
            markvalue(g, uv->v);
        } else makewhite(g, o);
    }
}

void luaC_checkfinalizer(lua_State* L, GCObject* o, Table* mt) {
    global_State* g = G(L);
    if ((gch(o)->marked & (SEPARATED | FINALIZED)) || gfasttm(g, mt, TM_GC) == nullptr) return;
    GCObject** p;
    for (p = &g->allgc; *p != o; p = &gch(*p)->next)
        if (*p == nullptr) return;
    *p = gch(o)->next;
    // The sweep may be about to visit what follows o.
    if (g->sweepgc == &gch(o)->next) g->sweepgc = p;
    gch(o)->next = g->finobj;
    g->finobj = o;
    gch(o)->marked |= SEPARATED;
    if (!keepinvariant(g)) makewhite(g, o);  // swept now: the finaliser-list sweep may be past it
    else resetoldbit(o);
}

void luaC_runpendingfinalizers(lua_State* L) { callfinalizers(L, -1); }

void luaC_runtilstate(lua_State* L, int statesmask) {
    global_State* g = G(L);
    while (!((1 << g->gcstate) & statesmask)) singlestep(L);
}

void luaC_makeroom(lua_State* L) {
    global_State* g = G(L);
    if (g->gcblocked || !g->gcrunning) return;
    if (g->totalbytes >= highwater(g)) luaC_fullgc(L, 0);
    else luaC_checkGC(L);
}

void luaC_forcestep(lua_State* L) { luaC_stepdebt(L, luaE_getdebt(G(L))); }

void luaC_stepdebt(lua_State* L, ptrdiff_t debt) {
    global_State* g = G(L);
    if (g->gcblocked) return;
    if (g->gcstress) {
        stressstep(L);
        return;
    }
    if (g->totalbytes >= highwater(g)) {
        luaC_fullgc(L, 0);
        return;
    }
    if (g->gckind == KGC_GEN) generationalcollection(L);
    else incstep(L, debt);
    callfinalizers(L, GCFINALIZENUM);
}

void luaC_step(lua_State* L) {
    global_State* g = G(L);
    if (g->gcblocked) return;
    if (g->gcrunning) luaC_forcestep(L);
    else luaE_setdebt(g, -GCSTEPSIZE);
}

void luaC_fullgc(lua_State* L, int isemergency) {
    global_State* g = G(L);
    if (g->gcblocked) return;
    // Pending finalisers run first (one of them may even change the mode).
    if (!isemergency) luaC_runpendingfinalizers(L);
    uint8_t origkind = g->gckind;
    g->gckind = isemergency ? KGC_EMERGENCY : KGC_NORMAL;
    // Still marking: sweep first, so that every black object is white again.
    if (g->gcstate <= GCSatomic) entersweep(L);
    luaC_runtilstate(L, 1 << GCSpause);
    luaC_runtilstate(L, ~(1 << GCSpause));  // a new cycle
    luaC_runtilstate(L, 1 << GCSpause);
    if (origkind == KGC_GEN) luaC_runtilstate(L, 1 << GCSpropagate);
    g->gckind = origkind;
    setpause(g, g->totalbytes);
    if (!isemergency) luaC_runpendingfinalizers(L);
}

void luaC_changemode(lua_State* L, int mode) {
    global_State* g = G(L);
    // Held off (compiling, persisting): objects being built are not yet reachable.
    if (mode == g->gckind || g->gcblocked) return;
    if (mode == KGC_GEN) {
        luaC_runtilstate(L, 1 << GCSpropagate);
        g->GCestimate = g->totalbytes;
        g->gckind = KGC_GEN;
    } else {
        g->gckind = KGC_NORMAL;
        g->gcl->carry.clear();
        entersweep(L);
        luaC_runtilstate(L, 1 << GCSpause);
    }
}

void luaC_freeallobjects(lua_State* L) {
    global_State* g = G(L);
    separatetobefnz(g, true);
    g->gcrunning = false;
    g->gcinfinalizer = true;
    while (g->tobefnz) GCTM(L, false);
    g->gcinfinalizer = false;
    for (GCObject* o = g->allgc; o; o = gch(o)->next)
        if (gch(o)->tt == LUA_TTHREAD && gco2<lua_State>(o)->stack) luaF_close(gco2<lua_State>(o), gco2<lua_State>(o)->stack);
    // Both whites: every object looks dead.
    g->currentwhite = WHITEBITS;
    g->gckind = KGC_NORMAL;
    auto freeall = [L](GCObject** p) {
        while (GCObject* curr = *p) {
            *p = gch(curr)->next;
            freeobj(L, curr);
        }
    };
    freeall(&g->finobj);
    freeall(&g->allgc);
    for (int i = 0; i < g->strt.size; i++) freeall(&g->strt.hash[i]);
}

}  // namespace vantile::p8::lua
