// Interpreter and thread states, and the internal functions of every module.
#pragma once

#include "systems/pico8/lua/lobject.hpp"

namespace vantile::p8::lua {

constexpr int EXTRA_STACK = 5;
constexpr int BASIC_STACK_SIZE = 2 * LUA_MINSTACK;
constexpr int LUAI_MAXCCALLS = 200;
constexpr int LUAI_MAXSHORTLEN = 40;
constexpr int MINSTRTABSIZE = 32;
constexpr size_t MAX_SIZET = ~size_t(0) - 2;
// The interpreter's memory ceiling: an allocation beyond it is the memory error.
constexpr size_t LUAI_MEMLIMIT = size_t(64) << 20;

// Call-record status bits.
constexpr int CIST_LUA = 1, CIST_HOOKED = 2, CIST_REENTRY = 4, CIST_YIELDED = 8, CIST_YPCALL = 16,
              CIST_STAT = 32, CIST_TAIL = 64, CIST_HOOKYIELD = 128;

struct CallInfo {
    StkId func;
    StkId top;
    CallInfo* previous;
    CallInfo* next;
    short nresults;
    uint8_t callstatus;
    ptrdiff_t extra;
    struct {
        StkId base;
        const Instruction* savedpc;
    } l;
    struct {
        int ctx;
        lua_CFunction k;
        ptrdiff_t old_errfunc;
        uint8_t old_allowhook;
        uint8_t status;
    } c;
};
inline bool isLua(const CallInfo* ci) { return (ci->callstatus & CIST_LUA) != 0; }

struct stringtable {
    GCObject** hash;
    uint32_t nuse;
    int size;
};

struct lua_State {
    GCHeader h;
    uint8_t status;
    StkId top;
    global_State* l_G;
    CallInfo* ci;
    const Instruction* oldpc;
    StkId stack_last;
    StkId stack;
    int stacksize;
    unsigned short nny;
    unsigned short nCcalls;
    unsigned short baseCcalls;  // nCcalls when the running resume began
    uint8_t hookmask;
    uint8_t allowhook;
    int basehookcount;
    int hookcount;
    int hookdebt;  // work done inside library calls, counted against later instructions
    lua_Hook hook;
    UpVal* openupval;
    GCObject* gclist;
    int nprotected;  // protected calls active on this thread
    ptrdiff_t errfunc;
    CallInfo base_ci;
};

// The collector's work lists (gray objects, tables to revisit, weak tables by kind).
struct GCLists {
    std::vector<GCObject*> gray, grayagain, weak, ephemeron, allweak;
    std::vector<GCObject*> openup;  // open upvalues reached this cycle: their values are marked again atomically
    std::vector<GCObject*> carry;   // generational mode: objects never black (threads, weak tables) revisited each cycle
};

// Collector states, in the order a cycle passes them.
enum : uint8_t { GCSpropagate = 0, GCSatomic, GCSsweepstring, GCSsweepudata, GCSsweep, GCSpause };
// Collection kinds.
enum : uint8_t { KGC_NORMAL = 0, KGC_EMERGENCY = 1, KGC_GEN = 2 };

struct global_State {
    lua_Alloc frealloc;
    void* ud;
    size_t totalbytes;
    size_t GCthreshold;  // the debt is totalbytes - GCthreshold: a step is due once it is positive
    size_t GCestimate;
    size_t GCmemtrav;    // bytes traversed by the current step
    stringtable strt;
    TValue l_registry;
    unsigned int seed;
    uint8_t currentwhite;
    uint8_t gcstate;
    uint8_t gckind;
    bool gcrunning;
    int gcstress;   // test setting (luaC_setdefaultstress): collect at every check; 4 also makes
                    // an emergency collection at every growing allocation
    int gcblocked;  // compilations in progress: no collection while a prototype is half built
    GCObject* allgc;
    GCObject* finobj;
    GCObject* tobefnz;
    GCObject** sweepgc;
    GCObject** sweepfin;
    int sweepstrgc;
    GCLists* gcl;
    int gcpause, gcmajorinc, gcstepmul;
    bool gcinfinalizer;
    lua_CFunction panic;
    const uint8_t* pico8memory;
    Table* pico8builtins;
    lua_State* mainthread;
    const lua_Number* version;
    TString* memerrmsg;
    TString* tmname[TM_N];
    Table* mt[LUA_NUMTAGS];
    size_t memlimit;
    void* pool[17];  // free blocks of 16, 32, ... 256 bytes kept for reuse
};
void luaM_releasepools(global_State* g);

inline global_State* G(lua_State* L) { return L->l_G; }
inline TValue* registry(lua_State* L) { return &G(L)->l_registry; }

// Casts of the object header.
inline GCObject* obj2gco(void* p) { return static_cast<GCObject*>(p); }
template <class T>
inline T* gco2(GCObject* o) { return reinterpret_cast<T*>(o); }
inline GCHeader* gch(GCObject* o) { return reinterpret_cast<GCHeader*>(o); }

// Stack helpers.
inline ptrdiff_t savestack(lua_State* L, const TValue* p) { return reinterpret_cast<const char*>(p) - reinterpret_cast<const char*>(L->stack); }
inline StkId restorestack(lua_State* L, ptrdiff_t n) { return reinterpret_cast<StkId>(reinterpret_cast<char*>(L->stack) + n); }
void luaD_growstack(lua_State* L, int n);
inline void luaD_checkstack(lua_State* L, int n) {
    if (L->stack_last - L->top <= n) luaD_growstack(L, n);
}
inline void incr_top(lua_State* L) {
    L->top++;
    luaD_checkstack(L, 0);
}

// lmem
[[noreturn]] void luaM_toobig(lua_State* L);
void* luaM_realloc_(lua_State* L, void* block, size_t osize, size_t nsize);
// Room for n bytes held outside the allocator (a concatenation's or a loader's buffer), with
// the same emergency collection as an allocation; the memory error when there is none.
void luaM_reserve(lua_State* L, size_t n);
void* luaM_growaux_(lua_State* L, void* block, int* size, size_t size_elem, int limit, const char* what);
template <class T>
T* luaM_newvector(lua_State* L, size_t n) {
    if (n + 1 > MAX_SIZET / sizeof(T)) luaM_toobig(L);
    return static_cast<T*>(luaM_realloc_(L, nullptr, 0, n * sizeof(T)));
}
template <class T>
void luaM_freearray(lua_State* L, T* b, size_t n) { luaM_realloc_(L, b, n * sizeof(T), 0); }
template <class T>
T* luaM_reallocvector(lua_State* L, T* v, size_t oldn, size_t n) {
    if (n + 1 > MAX_SIZET / sizeof(T)) luaM_toobig(L);
    return static_cast<T*>(luaM_realloc_(L, v, oldn * sizeof(T), n * sizeof(T)));
}
template <class T>
void luaM_growvector(lua_State* L, T*& v, int nelems, int& size, int limit, const char* e) {
    if (nelems + 1 > size) v = static_cast<T*>(luaM_growaux_(L, v, &size, sizeof(T), limit, e));
}

// lobject
lua_Number luaO_arith(lua_State* L, int op, lua_Number a, lua_Number b);
int luaO_str2d(const char* s, size_t len, lua_Number* result);
lua_Number lua_strany2number(const char* s, const char** endptr, int base);
int luaO_hexavalue(int c);
int luaO_int2fb(unsigned int x);
int luaO_fb2int(int x);
int luaO_ceillog2(unsigned int x);
int luaO_num2str(char* buf, lua_Number n);  // returns the length; buf needs 32 bytes
const char* luaO_pushvfstring(lua_State* L, const char* fmt, va_list argp);
const char* luaO_pushfstring(lua_State* L, const char* fmt, ...);
void luaO_chunkid(char* out, const char* source, size_t len);
bool luaO_rawequalObj(const TValue* a, const TValue* b);
extern const char* const luaT_typenames_[];
inline const char* ttypename(int x) { return luaT_typenames_[x + 1]; }
inline const char* objtypename(const TValue* o) { return ttypename(ttypenv(o)); }

// lstring
uint32_t luaS_hash(const char* str, size_t l, uint32_t seed);
TString* luaS_newlstr(lua_State* L, const char* str, size_t l);
TString* luaS_new(lua_State* L, const char* str);
void luaS_resize(lua_State* L, int newsize);
bool luaS_eqlngstr(TString* a, TString* b);
bool luaS_eqstr(TString* a, TString* b);
Udata* luaS_newudata(lua_State* L, size_t s, Table* e);
inline bool eqshrstr(TString* a, TString* b) { return a == b; }

// ltable
Table* luaH_new(lua_State* L);
void luaH_free(lua_State* L, Table* t);
const TValue* luaH_getint(Table* t, int key);
void luaH_setint(lua_State* L, Table* t, int key, TValue* value);
const TValue* luaH_getstr(Table* t, TString* key);
const TValue* luaH_get(Table* t, const TValue* key);
TValue* luaH_newkey(lua_State* L, Table* t, const TValue* key);
TValue* luaH_set(lua_State* L, Table* t, const TValue* key);
void luaH_resize(lua_State* L, Table* t, int nasize, int nhsize);
void luaH_resizearray(lua_State* L, Table* t, int nasize);
int luaH_next(lua_State* L, Table* t, StkId key);
unsigned luaH_getn(Table* t);
size_t luaH_memsize(const Table* t);
extern Node luaH_dummynode_;

// ltm
void luaT_init(lua_State* L);
const TValue* luaT_gettm(Table* events, TMS event, TString* ename);
const TValue* luaT_gettmbyobj(lua_State* L, const TValue* o, TMS event);
inline const TValue* gfasttm(global_State* g, Table* et, TMS e) {
    return (et == nullptr) ? nullptr : ((et->flags & (1u << e)) ? nullptr : luaT_gettm(et, e, g->tmname[e]));
}
inline const TValue* fasttm(lua_State* L, Table* et, TMS e) { return gfasttm(G(L), et, e); }
extern const char* const luaT_eventname[];

// lfunc
Proto* luaF_newproto(lua_State* L);
Closure* luaF_newCclosure(lua_State* L, int nelems);
Closure* luaF_newLclosure(lua_State* L, int nelems);
UpVal* luaF_newupval(lua_State* L);
UpVal* luaF_findupval(lua_State* L, StkId level);
void luaF_close(lua_State* L, StkId level);
void luaF_freeproto(lua_State* L, Proto* f);
void luaF_freeupval(lua_State* L, UpVal* uv);
const char* luaF_getlocalname(const Proto* func, int local_number, int pc);
inline size_t sizeCclosure(int n) { return sizeof(CClosure) + sizeof(TValue) * (n > 0 ? n - 1 : 0); }
inline size_t sizeLclosure(int n) { return sizeof(LClosure) + sizeof(UpVal*) * (n > 0 ? n - 1 : 0); }

// lgc
// Mark bits: two whites (the current one flips at each cycle's atomic phase), black,
// finalisation pending, separated (on the finaliser lists), fixed, old (generational).
constexpr uint8_t WHITE0 = 1, WHITE1 = 2, WHITEBITS = WHITE0 | WHITE1, BLACK = 4, FINALIZED = 8, SEPARATED = 16,
                  FIXED = 32, OLD = 64;
inline bool iswhite(GCObject* o) { return (gch(o)->marked & WHITEBITS) != 0; }
inline bool isblack(GCObject* o) { return (gch(o)->marked & BLACK) != 0; }
inline bool isgray(GCObject* o) { return (gch(o)->marked & (WHITEBITS | BLACK)) == 0; }
inline uint8_t luaC_white(const global_State* g) { return uint8_t(g->currentwhite & WHITEBITS); }
inline uint8_t otherwhite(const global_State* g) { return uint8_t(g->currentwhite ^ WHITEBITS); }
// Dead: still carrying the white of the cycle that just ended (only meaningful while sweeping).
inline bool isdead(const global_State* g, GCObject* o) {
    return (gch(o)->marked & (otherwhite(g) | FIXED)) == otherwhite(g);
}
inline void changewhite(GCObject* o) { gch(o)->marked ^= WHITEBITS; }
inline void luaC_fix(GCObject* o) { gch(o)->marked |= FIXED; }
// The invariant "no black object points to a white one" holds while marking and in
// generational mode; while sweeping, a barrier whitens the black object instead.
inline bool keepinvariant(const global_State* g) { return g->gckind == KGC_GEN || g->gcstate <= GCSatomic; }

GCObject* luaC_newobj(lua_State* L, int tt, size_t sz, GCObject** list, int offset);
void luaC_step(lua_State* L);
void luaC_forcestep(lua_State* L);
void luaC_stepdebt(lua_State* L, ptrdiff_t debt);  // a step paying off the given debt
// Before work that holds the collector off (compiling, unpersisting): a collection
// check, and a full collection when memory is near the ceiling.
void luaC_makeroom(lua_State* L);
void luaC_runtilstate(lua_State* L, int statesmask);
void luaC_fullgc(lua_State* L, int isemergency);
void luaC_freeallobjects(lua_State* L);
void luaC_checkfinalizer(lua_State* L, GCObject* o, Table* mt);
void luaC_runpendingfinalizers(lua_State* L);
void luaC_changemode(lua_State* L, int mode);
void luaC_checkupvalcolor(global_State* g, UpVal* uv);
void luaC_barrier_(lua_State* L, GCObject* o, GCObject* v);
void luaC_barrierback_(lua_State* L, GCObject* o);
void luaC_barrierproto_(lua_State* L, Proto* p, Closure* c);
// Stress setting for tests: states created afterwards make one step (1), a full
// collection (2) or, in generational mode, a minor collection (3) at every check.
void luaC_setdefaultstress(int level);
int luaC_defaultstress();
inline ptrdiff_t luaE_getdebt(const global_State* g) { return ptrdiff_t(g->totalbytes) - ptrdiff_t(g->GCthreshold); }
inline void luaE_setdebt(global_State* g, ptrdiff_t debt) {
    ptrdiff_t t = ptrdiff_t(g->totalbytes) - debt;
    g->GCthreshold = t < 0 ? 0 : size_t(t);
}
inline void luaC_checkGC(lua_State* L) {
    if (G(L)->totalbytes >= G(L)->GCthreshold) luaC_step(L);
}
inline void luaC_barrier(lua_State* L, void* p, const TValue* v) {
    if (iscollectable(v) && isblack(obj2gco(p)) && iswhite(gcvalue(v))) luaC_barrier_(L, obj2gco(p), gcvalue(v));
}
inline void luaC_barrierback(lua_State* L, Table* t, const TValue* v) {
    if (iscollectable(v) && isblack(obj2gco(t)) && iswhite(gcvalue(v))) luaC_barrierback_(L, obj2gco(t));
}
inline void luaC_objbarrier(lua_State* L, void* p, void* o) {
    if (isblack(obj2gco(p)) && iswhite(obj2gco(o))) luaC_barrier_(L, obj2gco(p), obj2gco(o));
}
inline void luaC_objbarrierback(lua_State* L, Table* t, void* o) {
    if (isblack(obj2gco(t)) && iswhite(obj2gco(o))) luaC_barrierback_(L, obj2gco(t));
}

// ldo
using Pfunc = void (*)(lua_State* L, void* ud);
[[noreturn]] void luaD_throw(lua_State* L, int errcode);
int luaD_rawrunprotected(lua_State* L, Pfunc f, void* ud);
int luaD_pcall(lua_State* L, Pfunc func, void* u, ptrdiff_t oldtop, ptrdiff_t ef);
void luaD_call(lua_State* L, StkId func, int nresults, int allowyield);
int luaD_precall(lua_State* L, StkId func, int nresults);
int luaD_poscall(lua_State* L, StkId firstResult);
void luaD_reallocstack(lua_State* L, int newsize);
void luaD_shrinkstack(lua_State* L);
void luaD_hook(lua_State* L, int event, int line);
struct Zio;
int luaD_protectedparser(lua_State* L, Zio* z, const char* name, const char* mode);
void luaD_seterrorobj(lua_State* L, int errcode, StkId oldtop);

// lstate
CallInfo* luaE_extendCI(lua_State* L);
void luaE_freeCI(lua_State* L);
void luaE_freethread(lua_State* L, lua_State* L1);
inline CallInfo* next_ci(lua_State* L) { return L->ci = (L->ci->next ? L->ci->next : luaE_extendCI(L)); }

// ldebug
[[noreturn]] void luaG_typeerror(lua_State* L, const TValue* o, const char* opname);
[[noreturn]] void luaG_concaterror(lua_State* L, StkId p1, StkId p2);
[[noreturn]] void luaG_aritherror(lua_State* L, const TValue* p1, const TValue* p2);
[[noreturn]] void luaG_ordererror(lua_State* L, const TValue* p1, const TValue* p2);
[[noreturn]] void luaG_runerror(lua_State* L, const char* fmt, ...);
[[noreturn]] void luaG_errormsg(lua_State* L);
// Counts work a library function did as that many instructions against the count hook,
// which then runs as often as those instructions would have made it run.
void luaG_chargework(lua_State* L, size_t instructions);
int luaG_currentline(CallInfo* ci);

// lvm
int luaV_equalobj_(lua_State* L, const TValue* t1, const TValue* t2);
inline int luaV_rawequalobj(const TValue* a, const TValue* b) { return a->tt_ == b->tt_ && luaV_equalobj_(nullptr, a, b); }
inline int equalobj(lua_State* L, const TValue* a, const TValue* b) { return a->tt_ == b->tt_ && luaV_equalobj_(L, a, b); }
int luaV_lessthan(lua_State* L, const TValue* l, const TValue* r);
int luaV_lessequal(lua_State* L, const TValue* l, const TValue* r);
const TValue* luaV_tonumber(const TValue* obj, TValue* n);
int luaV_tostring(lua_State* L, StkId obj);
void luaV_gettable(lua_State* L, const TValue* t, TValue* key, StkId val);
void luaV_settable(lua_State* L, const TValue* t, TValue* key, StkId val);
void luaV_finishOp(lua_State* L);
void luaV_execute(lua_State* L);
void luaV_concat(lua_State* L, int total);
void luaV_arith(lua_State* L, StkId ra, const TValue* rb, const TValue* rc, TMS op);
void luaV_objlen(lua_State* L, StkId ra, const TValue* rb);
lua_Number luaV_peek(lua_State* L, lua_Number address, int width);
inline bool tonumber(const TValue*& o, TValue* n) { return ttisnumber(o) || (o = luaV_tonumber(o, n)) != nullptr; }
inline bool tostring(lua_State* L, StkId o) { return ttisstring(o) || luaV_tostring(L, o); }

// lundump / ldump
Closure* luaU_undump(lua_State* L, Zio* Z, struct Mbuffer* buff, const char* name);
int luaU_dump(lua_State* L, const Proto* f, lua_Writer w, void* data, int strip);

}  // namespace vantile::p8::lua
