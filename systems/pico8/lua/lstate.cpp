// Creating and closing interpreter states and their threads.
#include "systems/pico8/lua/llex.hpp"
#include "systems/pico8/lua/lstate.hpp"

namespace vantile::p8::lua {

namespace {
// The main thread and the global state share one allocation. l must stay the first member, because
// close_state casts the thread's pointer back to the whole block.
struct LG {
    lua_State l;
    global_State g;
};

const lua_Number versionnumber = lua_Number(LUA_VERSION_NUM);

// L pays for the memory and L1 receives the stack. Slots are set to nil so that none holds
// garbage, and EXTRA_STACK slots are kept beyond stack_last as a reserve.
void stack_init(lua_State* L1, lua_State* L) {
    L1->stack = luaM_newvector<TValue>(L, BASIC_STACK_SIZE);
    L1->stacksize = BASIC_STACK_SIZE;
    for (int i = 0; i < BASIC_STACK_SIZE; i++) setnilvalue(L1->stack + i);
    L1->top = L1->stack;
    L1->stack_last = L1->stack + L1->stacksize - EXTRA_STACK;
    CallInfo* ci = &L1->base_ci;
    ci->next = ci->previous = nullptr;
    ci->callstatus = 0;
    ci->func = L1->top;
    // A nil stands in the function slot of the base call record, which no real function occupies.
    setnilvalue(L1->top++);
    ci->top = L1->top + LUA_MINSTACK;
    L1->ci = ci;
}

void freestack(lua_State* L) {
    if (L->stack == nullptr) return;
    // Going back to the embedded base record makes luaE_freeCI release every record chained after
    // it.
    L->ci = &L->base_ci;
    luaE_freeCI(L);
    luaM_freearray(L, L->stack, size_t(L->stacksize));
}

void init_registry(lua_State* L, global_State* g) {
    Table* registry = luaH_new(L);
    // Anchored before the allocations that follow, so the table is reachable from the global
    // state.
    sethvalue(&g->l_registry, registry);
    luaH_resize(L, registry, LUA_RIDX_GLOBALS, 0);
    TValue mt;
    setthvalue(&mt, L);
    luaH_setint(L, registry, LUA_RIDX_MAINTHREAD, &mt);
    sethvalue(&mt, luaH_new(L));
    luaH_setint(L, registry, LUA_RIDX_GLOBALS, &mt);
}

// Holds the part of the set-up that allocates, and runs in protected mode so that a failure
// returns to lua_newstate.
void f_luaopen(lua_State* L, void*) {
    global_State* g = G(L);
    stack_init(L, L);
    init_registry(L, g);
    luaS_resize(L, MINSTRTABSIZE);
    luaT_init(L);
    luaX_init(L);
    g->memerrmsg = luaS_new(L, "not enough memory");
    // The message is made in advance and kept for good, because it is needed when nothing more can
    // be allocated.
    luaC_fix(obj2gco(g->memerrmsg));
    g->gcrunning = true;
    g->version = lua_version(nullptr);
}

// Allocates nothing, so it cannot fail. The null stack it leaves tells the freeing functions that
// stack_init has not completed.
void preinit_state(lua_State* L, global_State* g) {
    L->l_G = g;
    L->stack = nullptr;
    L->ci = nullptr;
    L->stacksize = 0;
    L->errfunc = 0;
    L->nny = 1;
    L->nCcalls = 0;
    L->baseCcalls = 0xFFFF;
    L->hook = nullptr;
    L->hookmask = 0;
    L->basehookcount = 0;
    L->allowhook = 1;
    L->hookcount = 0;
    L->hookdebt = 0;
    L->openupval = nullptr;
    L->status = LUA_OK;
    L->oldpc = nullptr;
    L->gclist = nullptr;
    L->nprotected = 0;
    L->top = nullptr;
    L->stack_last = nullptr;
}

// Also handles a half-built state. Objects go first, while the string table and work lists still
// exist; pooled blocks are released after the last ordinary frees, and the block holding L and g
// goes last, straight through the allocator.
void close_state(lua_State* L) {
    global_State* g = G(L);
    if (L->stack) luaF_close(L, L->stack);
    luaC_freeallobjects(L);
    luaM_freearray(L, g->strt.hash, size_t(g->strt.size));
    freestack(L);
    delete g->gcl;
    luaM_releasepools(g);
    g->frealloc(g->ud, reinterpret_cast<LG*>(L), sizeof(LG), 0);
}
}  // namespace

const lua_Number* lua_version(lua_State* L) { return L == nullptr ? &versionnumber : G(L)->version; }

// Overwrites L->ci->next, so it may be called only when that is null, as next_ci ensures.
CallInfo* luaE_extendCI(lua_State* L) {
    CallInfo* ci = static_cast<CallInfo*>(luaM_realloc_(L, nullptr, 0, sizeof(CallInfo)));
    L->ci->next = ci;
    ci->previous = L->ci;
    ci->next = nullptr;
    return ci;
}

// Frees the records after the current one and keeps the current one. Each link is read before its
// record is freed.
void luaE_freeCI(lua_State* L) {
    CallInfo* ci = L->ci;
    CallInfo* next = ci->next;
    ci->next = nullptr;
    while ((ci = next) != nullptr) {
        next = ci->next;
        luaM_realloc_(L, ci, sizeof(CallInfo), 0);
    }
}

lua_State* lua_newthread(lua_State* L) {
    // Collects before the new thread exists. It is then pushed to stay reachable, and
    // preinitialised before stack_init allocates.
    luaC_checkGC(L);
    lua_State* L1 = gco2<lua_State>(luaC_newobj(L, LUA_TTHREAD, sizeof(lua_State), nullptr, 0));
    setthvalue(L->top, L1);
    incr_top(L);
    preinit_state(L1, G(L));
    L1->hookmask = L->hookmask;
    L1->basehookcount = L->basehookcount;
    L1->hook = L->hook;
    // The new thread inherits the hook but starts a full count of its own.
    L1->hookcount = L1->basehookcount;
    stack_init(L1, L);
    return L1;
}

void luaE_freethread(lua_State* L, lua_State* L1) {
    // Closing detaches the open upvalues, which may outlive the thread.
    if (L1->stack) luaF_close(L1, L1->stack);
    if (L1->stack) {
        L1->ci = &L1->base_ci;
        luaE_freeCI(L1);
        luaM_freearray(L, L1->stack, size_t(L1->stacksize));
    }
    // Charged through L, since L1 is the block being released.
    luaM_realloc_(L, L1, sizeof(lua_State), 0);
}

lua_State* lua_newstate(lua_Alloc f, void* ud) {
    // With no old block, the old-size argument tells the allocator what kind of object is being
    // created.
    void* l = f(ud, nullptr, LUA_TTHREAD, sizeof(LG));
    if (l == nullptr) return nullptr;
    LG* lg = static_cast<LG*>(l);
    lua_State* L = &lg->l;
    global_State* g = &lg->g;
    L->h.next = nullptr;
    L->h.tt = LUA_TTHREAD;
    // The fixed bit keeps isdead false for the main thread, which is part of this block and must
    // not be swept.
    L->h.marked = WHITE0 | FIXED;
    preinit_state(L, g);
    g->frealloc = f;
    g->ud = ud;
    g->mainthread = L;
    g->seed = 0x2545F491u;
    // Stays off until f_luaopen has built the registry and the basic strings.
    g->gcrunning = false;
    g->gcblocked = 0;
    g->GCestimate = 0;
    g->strt.size = 0;
    g->strt.nuse = 0;
    g->strt.hash = nullptr;
    setnilvalue(&g->l_registry);
    g->panic = nullptr;
    g->version = nullptr;
    g->allgc = g->finobj = g->tobefnz = nullptr;
    // Comes from C++ new rather than the allocator, hence the plain delete in close_state.
    g->gcl = new GCLists();
    g->currentwhite = WHITE0;
    g->gcstate = GCSpause;
    g->gckind = KGC_NORMAL;
    g->gcstress = luaC_defaultstress();
    g->sweepgc = g->sweepfin = nullptr;
    g->sweepstrgc = 0;
    g->GCmemtrav = 0;
    // The block was obtained directly from f, so its size is entered by hand.
    g->totalbytes = sizeof(LG);
    // The first collection step falls due at 1 MiB.
    g->GCthreshold = size_t(1) << 20;
    g->gcpause = 200;
    g->gcmajorinc = 200;
    g->gcstepmul = 200;
    g->gcinfinalizer = false;
    g->pico8memory = nullptr;
    g->pico8builtins = nullptr;
    g->memerrmsg = nullptr;
    g->memlimit = LUAI_MEMLIMIT;
    for (void*& b : g->pool) b = nullptr;
    for (int i = 0; i < LUA_NUMTAGS; i++) g->mt[i] = nullptr;
    for (int i = 0; i < TM_N; i++) g->tmname[i] = nullptr;
    if (luaD_rawrunprotected(L, f_luaopen, nullptr) != LUA_OK) {
        close_state(L);
        return nullptr;
    }
    if (g->gcstress == 3) luaC_changemode(L, KGC_GEN);
    // A zero threshold makes each luaC_checkGC call run a step.
    if (g->gcstress) g->GCthreshold = 0;
    return L;
}

void lua_close(lua_State* L) {
    // Any thread of the state may be passed; only the main one lies at the start of the block that
    // close_state frees.
    L = G(L)->mainthread;
    close_state(L);
}

}  // namespace vantile::p8::lua
