// The C interface.
#include "systems/pico8/lua/lstate.hpp"
#include "systems/pico8/lua/lzio.hpp"

namespace vantile::p8::lua {

namespace {
// Lets C code work on Lua values through stack indexes. Most calls turn an index into a slot
// address with index2addr, work on that slot, and push or pop at L->top; the heavier work goes to
// the luaV, luaH, luaD and luaC functions. An index that names nothing resolves to one shared nil
// constant, recognised by its address. Slot addresses go stale when the stack is reallocated, and
// stores into heap objects have to be reported to the collector through a barrier.
TValue* nonvalid() { return const_cast<TValue*>(luaO_nilobject()); }
// Compares the address, not the type: a stack slot holding nil is valid, which is how lua_type
// tells LUA_TNIL from LUA_TNONE.
bool isvalid(const TValue* o) { return o != luaO_nilobject(); }

// Positive indexes count from the running function's slot, negative ones from the top, and those
// below LUA_REGISTRYINDEX name upvalues of the running C closure. Only positive and upvalue
// indexes are checked against their range; a negative one must stay within the frame.
TValue* index2addr(lua_State* L, int idx) {
    CallInfo* ci = L->ci;
    if (idx > 0) {
        TValue* o = ci->func + idx;
        return o >= L->top ? nonvalid() : o;
    }
    if (idx > LUA_REGISTRYINDEX) return L->top + idx;
    if (idx == LUA_REGISTRYINDEX) return &G(L)->l_registry;
    // Upvalue i is passed as LUA_REGISTRYINDEX - i, so this subtraction gives back the 1-based i.
    idx = LUA_REGISTRYINDEX - idx;
    // A light C function is a bare pointer with no upvalues, so it has nothing to resolve.
    if (ttislcf(ci->func) || !ttisCclosure(ci->func)) return nonvalid();
    CClosure* func = &clvalue(ci->func)->c;
    return (idx <= func->nupvalues) ? &func->upvalue[idx - 1] : nonvalid();
}

void api_incr_top(lua_State* L) { L->top++; }

// With LUA_MULTRET a call can leave more results than the frame reserved; the frame's limit is
// raised to keep L->top within it.
void adjustresults(lua_State* L, int nres) {
    if (nres == LUA_MULTRET && L->ci->top < L->top) L->ci->top = L->top;
}

void growstack(lua_State* L, void* ud) { luaD_growstack(L, *static_cast<int*>(ud)); }

// Finds upvalue n (from 1) for lua_getupvalue and lua_setupvalue. Null means no such upvalue,
// while an empty string means it exists without a name, as in C closures.
const char* aux_upvalue(StkId fi, int n, TValue** val, GCObject** owner) {
    switch (ttype(fi)) {
    case LUA_TCCL: {
        CClosure* f = &clvalue(fi)->c;
        if (!(1 <= n && n <= f->nupvalues)) return nullptr;
        *val = &f->upvalue[n - 1];
        if (owner) *owner = obj2gco(f);
        return "";
    }
    case LUA_TLCL: {
        LClosure* f = &clvalue(fi)->l;
        Proto* p = f->p;
        if (!(1 <= n && n <= p->sizeupvalues)) return nullptr;
        *val = f->upvals[n - 1]->v;
        // A Lua closure reaches its variable through a separate upvalue object, which closures can
        // share, so that object and not the closure is the owner the barrier needs.
        if (owner) *owner = obj2gco(f->upvals[n - 1]);
        TString* name = p->upvalues[n - 1].name;
        return (name == nullptr) ? "" : getstr(name);
    }
    default: return nullptr;
    }
}

struct CallS {
    StkId func;
    int nresults;
};
void f_call(lua_State* L, void* ud) {
    CallS* c = static_cast<CallS*>(ud);
    luaD_call(L, c->func, c->nresults, 0);
}
}  // namespace

// With three values in the frame, L->top - func is 4, so -1 becomes 3. Pseudo-indexes do not
// depend on the top and pass through unchanged.
int lua_absindex(lua_State* L, int idx) {
    return (idx > 0 || idx <= LUA_REGISTRYINDEX) ? idx : int(L->top - L->ci->func) + idx;
}

int lua_gettop(lua_State* L) { return int(L->top - (L->ci->func + 1)); }

void lua_settop(lua_State* L, int idx) {
    StkId func = L->ci->func;
    // Slots gained by growing are set to nil, so old contents do not reappear. A negative index
    // only shrinks: -1 keeps everything, -3 drops two values.
    if (idx >= 0) {
        while (L->top < (func + 1) + idx) setnilvalue(L->top++);
        L->top = (func + 1) + idx;
    } else L->top += idx + 1;
}

void lua_remove(lua_State* L, int idx) {
    StkId p = index2addr(L, idx);
    while (++p < L->top) setobj(p - 1, p);
    L->top--;
}

void lua_insert(lua_State* L, int idx) {
    StkId p = index2addr(L, idx);
    // Uses the free slot at L->top as scratch space: the values from p upward move up one, then
    // the old top value goes into p. Inserting at 1 turns a b c into c a b.
    for (StkId q = L->top; q > p; q--) setobj(q, q - 1);
    setobj(p, L->top);
}

void lua_copy(lua_State* L, int fromidx, int toidx) {
    TValue* fr = index2addr(L, fromidx);
    TValue* to = index2addr(L, toidx);
    setobj(to, fr);
    // Stack slots and the registry need no barrier here, but an upvalue lives in a closure the
    // collector may already have marked.
    if (toidx < LUA_REGISTRYINDEX) luaC_barrier(L, clvalue(L->ci->func), fr);  // an upvalue of the running C closure
}

void lua_replace(lua_State* L, int idx) {
    lua_copy(L, -1, idx);
    L->top--;
}

void lua_pushvalue(lua_State* L, int idx) {
    setobj(L->top, index2addr(L, idx));
    api_incr_top(L);
}

// Makes room for size more values and returns 0 instead of raising an error when that cannot be
// done.
int lua_checkstack(lua_State* L, int size) {
    int res;
    CallInfo* ci = L->ci;
    if (L->stack_last - L->top > size) res = 1;
    else {
        int inuse = int(L->top - L->stack) + EXTRA_STACK;
        if (inuse > LUAI_MAXSTACK - size) res = 0;
        else res = (luaD_rawrunprotected(L, growstack, &size) == LUA_OK);
    }
    // The frame's limit is raised even when the stack was already big enough, because the frame
    // may have reserved less.
    if (res && ci->top < L->top + size) ci->top = L->top + size;
    return res;
}

// Moves the top n values in order. Both threads must share one global state, since object
// references are copied as they are.
void lua_xmove(lua_State* from, lua_State* to, int n) {
    if (from == to) return;
    from->top -= n;
    for (int i = 0; i < n; i++) setobj(to->top++, from->top + i);
}

lua_CFunction lua_atpanic(lua_State* L, lua_CFunction panicf) {
    lua_CFunction old = G(L)->panic;
    G(L)->panic = panicf;
    return old;
}

int lua_type(lua_State* L, int idx) {
    StkId o = index2addr(L, idx);
    return isvalid(o) ? ttypenv(o) : LUA_TNONE;
}

const char* lua_typename(lua_State*, int t) { return ttypename(t); }

int lua_iscfunction(lua_State* L, int idx) {
    StkId o = index2addr(L, idx);
    return ttislcf(o) || ttisCclosure(o);
}

int lua_isnumber(lua_State* L, int idx) {
    TValue n;
    const TValue* o = index2addr(L, idx);
    return tonumber(o, &n);
}

int lua_isstring(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TSTRING || t == LUA_TNUMBER;
}

int lua_isuserdata(lua_State* L, int idx) {
    const TValue* o = index2addr(L, idx);
    return ttisuserdata(o) || ttislightuserdata(o);
}

int lua_rawequal(lua_State* L, int index1, int index2) {
    StkId o1 = index2addr(L, index1);
    StkId o2 = index2addr(L, index2);
    // Two invalid indexes both resolve to the shared nil, yet they compare as unequal.
    return (isvalid(o1) && isvalid(o2)) ? luaV_rawequalobj(o1, o2) : 0;
}

int lua_compare(lua_State* L, int index1, int index2, int op) {
    StkId o1 = index2addr(L, index1);
    StkId o2 = index2addr(L, index2);
    if (!isvalid(o1) || !isvalid(o2)) return 0;
    switch (op) {
    case LUA_OPEQ: return equalobj(L, o1, o2);
    case LUA_OPLT: return luaV_lessthan(L, o1, o2);
    case LUA_OPLE: return luaV_lessequal(L, o1, o2);
    default: return 0;
    }
}

lua_Number lua_tonumberx(lua_State* L, int idx, int* isnum) {
    TValue n;
    const TValue* o = index2addr(L, idx);
    if (tonumber(o, &n)) {
        if (isnum) *isnum = 1;
        return nvalue(o);
    }
    if (isnum) *isnum = 0;
    return lua_Number();
}

lua_Integer lua_tointegerx(lua_State* L, int idx, int* isnum) {
    TValue n;
    const TValue* o = index2addr(L, idx);
    if (tonumber(o, &n)) {
        if (isnum) *isnum = 1;
        // toint rounds down, so 2.75 gives 2 and -1.5 gives -2.
        return nvalue(o).toint();
    }
    if (isnum) *isnum = 0;
    return 0;
}

lua_Unsigned lua_tounsignedx(lua_State* L, int idx, int* isnum) {
    TValue n;
    const TValue* o = index2addr(L, idx);
    if (tonumber(o, &n)) {
        if (isnum) *isnum = 1;
        // The integer part is widened with its sign before it becomes unsigned, so -1 wraps to the
        // top of the unsigned range.
        return lua_Unsigned(int32_t(nvalue(o).toint()));
    }
    if (isnum) *isnum = 0;
    return 0;
}

int lua_toboolean(lua_State* L, int idx) { return !l_isfalse(index2addr(L, idx)); }

const char* lua_tolstring(lua_State* L, int idx, size_t* len) {
    StkId o = index2addr(L, idx);
    if (!ttisstring(o)) {
        // The conversion rewrites the stack slot itself, turning a number into a string. Doing
        // this to a key during lua_next would confuse the traversal.
        if (!luaV_tostring(L, o)) {
            if (len != nullptr) *len = 0;
            return nullptr;
        }
        luaC_checkGC(L);
        // The collector may have moved the stack, so the address is looked up again.
        o = index2addr(L, idx);
    }
    if (len != nullptr) *len = rawtsvalue(o)->len;
    return svalue(o);
}

size_t lua_rawlen(lua_State* L, int idx) {
    StkId o = index2addr(L, idx);
    switch (ttypenv(o)) {
    case LUA_TSTRING: return rawtsvalue(o)->len;
    case LUA_TUSERDATA: return uvalue(o)->len;
    case LUA_TTABLE: return luaH_getn(hvalue(o));
    default: return 0;
    }
}

lua_CFunction lua_tocfunction(lua_State* L, int idx) {
    StkId o = index2addr(L, idx);
    if (ttislcf(o)) return o->value_.f;
    if (ttisCclosure(o)) return clvalue(o)->c.f;
    return nullptr;
}

void* lua_touserdata(lua_State* L, int idx) {
    StkId o = index2addr(L, idx);
    switch (ttypenv(o)) {
    case LUA_TUSERDATA: return uvalue(o)->data();
    case LUA_TLIGHTUSERDATA: return o->value_.p;
    default: return nullptr;
    }
}

lua_State* lua_tothread(lua_State* L, int idx) {
    StkId o = index2addr(L, idx);
    return !ttisthread(o) ? nullptr : thvalue(o);
}

const void* lua_topointer(lua_State* L, int idx) {
    StkId o = index2addr(L, idx);
    switch (ttype(o)) {
    case LUA_TTABLE:
    case LUA_TLCL:
    case LUA_TCCL:
    case LUA_TTHREAD: return gcvalue(o);
    case LUA_TLCF: return reinterpret_cast<const void*>(o->value_.f);
    case LUA_TUSERDATA:
    case LUA_TLIGHTUSERDATA: return lua_touserdata(L, idx);
    default: return nullptr;
    }
}

void lua_pushnil(lua_State* L) {
    setnilvalue(L->top);
    api_incr_top(L);
}

void lua_pushnumber(lua_State* L, lua_Number n) {
    setnvalue(L->top, n);
    api_incr_top(L);
}

void lua_pushinteger(lua_State* L, lua_Integer n) {
    // Only the low 16 bits fit in the integer part of the number: 40000 is stored as -25536 and
    // 65537 as 1.
    setnvalue(L->top, lua_Number(int(n)));
    api_incr_top(L);
}

void lua_pushunsigned(lua_State* L, lua_Unsigned u) {
    setnvalue(L->top, lua_Number::frombits(int32_t(u << 16)));
    api_incr_top(L);
}

const char* lua_pushlstring(lua_State* L, const char* s, size_t len) {
    // The collection step comes before the string is made, because a new string is not reachable
    // until it is in a stack slot.
    luaC_checkGC(L);
    TString* ts = luaS_newlstr(L, s, len);
    setsvalue(L->top, ts);
    api_incr_top(L);
    return getstr(ts);
}

const char* lua_pushstring(lua_State* L, const char* s) {
    if (s == nullptr) {
        lua_pushnil(L);
        return nullptr;
    }
    return lua_pushlstring(L, s, std::strlen(s));
}

const char* lua_pushvfstring(lua_State* L, const char* fmt, va_list argp) {
    luaC_checkGC(L);
    return luaO_pushvfstring(L, fmt, argp);
}

const char* lua_pushfstring(lua_State* L, const char* fmt, ...) {
    luaC_checkGC(L);
    va_list argp;
    va_start(argp, fmt);
    const char* ret = luaO_pushvfstring(L, fmt, argp);
    va_end(argp);
    return ret;
}

void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n) {
    // Without upvalues the function is stored as a plain pointer and nothing is allocated.
    if (n == 0) {
        setfvalue(L->top, fn);
    } else {
        luaC_checkGC(L);
        Closure* cl = luaF_newCclosure(L, n);
        cl->c.f = fn;
        // The n values are popped and become the upvalues in the order they were pushed: a then b
        // gives upvalue 1 = a and 2 = b. The closure takes the slot of the first.
        L->top -= n;
        while (n--) setobj(&cl->c.upvalue[n], L->top + n);
        setclCvalue(L->top, &cl->c);
    }
    api_incr_top(L);
}

void lua_pushboolean(lua_State* L, int b) {
    setbvalue(L->top, (b != 0));
    api_incr_top(L);
}

void lua_pushlightuserdata(lua_State* L, void* p) {
    setpvalue(L->top, p);
    api_incr_top(L);
}

int lua_pushthread(lua_State* L) {
    setthvalue(L->top, L);
    api_incr_top(L);
    return (G(L)->mainthread == L);
}

void lua_getglobal(lua_State* L, const char* var) {
    Table* reg = hvalue(&G(L)->l_registry);
    const TValue* gt = luaH_getint(reg, LUA_RIDX_GLOBALS);
    setsvalue(L->top++, luaS_new(L, var));
    // The result overwrites the key's slot, so the stack grows by one value in total.
    luaV_gettable(L, gt, L->top - 1, L->top - 1);
}

void lua_gettable(lua_State* L, int idx) {
    StkId t = index2addr(L, idx);
    luaV_gettable(L, t, L->top - 1, L->top - 1);
}

void lua_getfield(lua_State* L, int idx, const char* k) {
    // The table's index is resolved before the key is pushed, since a negative index would name
    // another slot afterwards.
    StkId t = index2addr(L, idx);
    setsvalue(L->top, luaS_new(L, k));
    api_incr_top(L);
    luaV_gettable(L, t, L->top - 1, L->top - 1);
}

void lua_rawget(lua_State* L, int idx) {
    StkId t = index2addr(L, idx);
    setobj(L->top - 1, luaH_get(hvalue(t), L->top - 1));
}

void lua_rawgeti(lua_State* L, int idx, int n) {
    StkId t = index2addr(L, idx);
    // The key is cut to 16 signed bits, the range of the number's integer part, so 65537 reads
    // element 1.
    setobj(L->top, luaH_getint(hvalue(t), int(int16_t(uint16_t(n)))));
    api_incr_top(L);
}

void lua_rawgetp(lua_State* L, int idx, const void* p) {
    StkId t = index2addr(L, idx);
    TValue k;
    setpvalue(&k, const_cast<void*>(p));
    setobj(L->top, luaH_get(hvalue(t), &k));
    api_incr_top(L);
}

void lua_createtable(lua_State* L, int narray, int nrec) {
    luaC_checkGC(L);
    Table* t = luaH_new(L);
    sethvalue(L->top, t);
    // The table goes on the stack before luaH_resize allocates for it, so it is already reachable.
    api_incr_top(L);
    if (narray > 0 || nrec > 0) luaH_resize(L, t, narray, nrec);
}

int lua_getmetatable(lua_State* L, int objindex) {
    const TValue* obj = index2addr(L, objindex);
    Table* mt;
    switch (ttypenv(obj)) {
    case LUA_TTABLE: mt = hvalue(obj)->metatable; break;
    case LUA_TUSERDATA: mt = uvalue(obj)->metatable; break;
    // Types other than tables and userdata share one metatable per type, kept in the global state.
    default: mt = isvalid(obj) ? G(L)->mt[ttypenv(obj)] : nullptr; break;
    }
    if (mt == nullptr) return 0;
    sethvalue(L->top, mt);
    api_incr_top(L);
    return 1;
}

void lua_getuservalue(lua_State* L, int idx) {
    StkId o = index2addr(L, idx);
    if (ttisuserdata(o) && uvalue(o)->env) sethvalue(L->top, uvalue(o)->env);
    else setnilvalue(L->top);
    api_incr_top(L);
}

void lua_setglobal(lua_State* L, const char* var) {
    Table* reg = hvalue(&G(L)->l_registry);
    const TValue* gt = luaH_getint(reg, LUA_RIDX_GLOBALS);
    setsvalue(L->top++, luaS_new(L, var));
    luaV_settable(L, gt, L->top - 1, L->top - 2);
    L->top -= 2;
}

void lua_settable(lua_State* L, int idx) {
    StkId t = index2addr(L, idx);
    luaV_settable(L, t, L->top - 2, L->top - 1);
    L->top -= 2;
}

void lua_setfield(lua_State* L, int idx, const char* k) {
    StkId t = index2addr(L, idx);
    setsvalue(L->top++, luaS_new(L, k));
    // The key was pushed above the value, so the operands are the reverse of those in
    // lua_settable.
    luaV_settable(L, t, L->top - 1, L->top - 2);
    L->top -= 2;
}

void lua_rawset(lua_State* L, int idx) {
    StkId t = index2addr(L, idx);
    setobj(luaH_set(L, hvalue(t), L->top - 2), L->top - 1);
    // flags caches which metamethods are absent; a raw store may add one, so the cache is cleared.
    hvalue(t)->flags = 0;
    luaC_barrierback(L, hvalue(t), L->top - 1);
    L->top -= 2;
}

void lua_rawseti(lua_State* L, int idx, int n) {
    StkId t = index2addr(L, idx);
    luaH_setint(L, hvalue(t), int(int16_t(uint16_t(n))), L->top - 1);
    L->top--;
}

void lua_rawsetp(lua_State* L, int idx, const void* p) {
    StkId t = index2addr(L, idx);
    TValue k;
    setpvalue(&k, const_cast<void*>(p));
    setobj(luaH_set(L, hvalue(t), &k), L->top - 1);
    luaC_barrierback(L, hvalue(t), L->top - 1);
    L->top--;
}

int lua_setmetatable(lua_State* L, int objindex) {
    TValue* obj = index2addr(L, objindex);
    // A nil on top removes the metatable; anything else there must be a table.
    Table* mt = ttisnil(L->top - 1) ? nullptr : hvalue(L->top - 1);
    switch (ttypenv(obj)) {
    case LUA_TTABLE:
        hvalue(obj)->metatable = mt;
        if (mt) {
            luaC_objbarrierback(L, hvalue(obj), mt);
            // An object is registered for finalization at this point, so __gc has to be in the
            // metatable before it is set.
            luaC_checkfinalizer(L, gcvalue(obj), mt);
        }
        break;
    case LUA_TUSERDATA:
        uvalue(obj)->metatable = mt;
        if (mt) {
            luaC_objbarrier(L, uvalue(obj), mt);
            luaC_checkfinalizer(L, gcvalue(obj), mt);
        }
        break;
    // This changes the metatable for a whole type, for instance for strings in all threads of the
    // state.
    default: G(L)->mt[ttypenv(obj)] = mt; break;
    }
    L->top--;
    return 1;
}

void lua_setuservalue(lua_State* L, int idx) {
    StkId o = index2addr(L, idx);
    if (ttisnil(L->top - 1)) uvalue(o)->env = nullptr;
    else {
        uvalue(o)->env = hvalue(L->top - 1);
        luaC_objbarrier(L, uvalue(o), hvalue(L->top - 1));
    }
    L->top--;
}

int lua_getctx(lua_State* L, int* ctx) {
    // The saved status and context are given only after a yield; otherwise ctx is left untouched
    // and LUA_OK returned.
    if (L->ci->callstatus & CIST_YIELDED) {
        if (ctx) *ctx = L->ci->c.ctx;
        return L->ci->c.status;
    }
    return LUA_OK;
}

void lua_callk(lua_State* L, int nargs, int nresults, int ctx, lua_CFunction k) {
    StkId func = L->top - (nargs + 1);
    // A continuation is stored only where the thread can yield. Otherwise the call is made with
    // yields disallowed, as this C frame could not be resumed.
    if (k != nullptr && L->nny == 0) {
        L->ci->c.k = k;
        L->ci->c.ctx = ctx;
        luaD_call(L, func, nresults, 1);
    } else luaD_call(L, func, nresults, 0);
    adjustresults(L, nresults);
}

int lua_pcallk(lua_State* L, int nargs, int nresults, int errfunc, int ctx, lua_CFunction k) {
    CallS c;
    int status;
    ptrdiff_t func;
    // Positions are kept as offsets from the stack's base because the call may reallocate it;
    // offset 0 stands for no message handler.
    if (errfunc == 0) func = 0;
    else func = savestack(L, index2addr(L, errfunc));
    c.func = L->top - (nargs + 1);
    if (k == nullptr || L->nny > 0) {
        c.nresults = nresults;
        status = luaD_pcall(L, f_call, &c, savestack(L, c.func), func);
    } else {
        CallInfo* ci = L->ci;
        ci->c.k = k;
        ci->c.ctx = ctx;
        ci->extra = savestack(L, c.func);
        ci->c.old_allowhook = L->allowhook;
        ci->c.old_errfunc = L->errfunc;
        L->errfunc = func;
        // A yield would discard a protected C call, so this branch sets none up. The flag marks
        // the frame as a recovery point, and the state saved above is what an error recovery
        // restores.
        ci->callstatus |= CIST_YPCALL;
        luaD_call(L, c.func, nresults, 1);
        ci->callstatus &= uint8_t(~CIST_YPCALL);
        L->errfunc = ci->c.old_errfunc;
        // An error does not come back through this line, so arriving here means success.
        status = LUA_OK;
    }
    adjustresults(L, nresults);
    return status;
}

int lua_load(lua_State* L, lua_Reader reader, void* data, const char* chunkname, const char* mode) {
    Zio z;
    if (!chunkname) chunkname = "?";
    luaC_makeroom(L);  // compiling cannot collect: make room first
    luaZ_init(L, &z, reader, data);
    int status = luaD_protectedparser(L, &z, chunkname, mode);
    if (status == LUA_OK) {
        LClosure* f = &clvalue(L->top - 1)->l;
        if (f->nupvalues == 1) {
            Table* reg = hvalue(&G(L)->l_registry);
            const TValue* gt = luaH_getint(reg, LUA_RIDX_GLOBALS);
            // A main chunk's single upvalue is its _ENV, so it is given the globals table. A
            // function with another number of upvalues is left as loaded.
            setobj(f->upvals[0]->v, gt);
            luaC_barrier(L, f->upvals[0], gt);
        }
    }
    luaC_checkGC(L);
    return status;
}

int lua_dump(lua_State* L, lua_Writer writer, void* data) {
    TValue* o = L->top - 1;
    if (ttisLclosure(o)) return luaU_dump(L, clvalue(o)->l.p, writer, data, 0);
    return 1;
}

int lua_status(lua_State* L) { return L->status; }

int lua_gc(lua_State* L, int what, int data) {
    global_State* g = G(L);
    switch (what) {
    case LUA_GCSTOP: g->gcrunning = false; return 0;
    case LUA_GCRESTART:
        luaE_setdebt(g, 0);
        g->gcrunning = true;
        return 0;
    case LUA_GCCOLLECT: luaC_fullgc(L, 0); return 0;
    // Whole kilobytes here and the rest from LUA_GCCOUNTB: 5000 bytes give 4 and 904.
    case LUA_GCCOUNT: return int(g->totalbytes >> 10);
    case LUA_GCCOUNTB: return int(g->totalbytes & 0x3ff);
    case LUA_GCSTEP: {
        if (g->gckind == KGC_GEN) {
            int res = g->GCestimate == 0;  // a major collection comes next
            luaC_forcestep(L);
            return res;
        }
        // data kilobytes of allocation are paid for now (0: one indivisible step).
        ptrdiff_t debt = ptrdiff_t(data > 0 ? data : 0) * 1024 - 2400;
        if (g->gcrunning) debt += luaE_getdebt(g);
        luaC_stepdebt(L, debt);
        return g->gcstate == GCSpause;
    }
    case LUA_GCSETPAUSE: {
        int res = g->gcpause;
        g->gcpause = data;
        return res;
    }
    case LUA_GCSETMAJORINC: {
        int res = g->gcmajorinc;
        g->gcmajorinc = data;
        return res;
    }
    case LUA_GCSETSTEPMUL: {
        int res = g->gcstepmul;
        g->gcstepmul = data;
        return res;
    }
    case LUA_GCISRUNNING: return g->gcrunning;
    case LUA_GCGEN: luaC_changemode(L, KGC_GEN); return 0;
    case LUA_GCINC: luaC_changemode(L, KGC_NORMAL); return 0;
    default: return -1;
    }
}

// Raises the value on top of the stack and does not return; the int result lets a C function write
// return lua_error(L).
int lua_error(lua_State* L) { luaG_errormsg(L); }

int lua_next(lua_State* L, int idx) {
    StkId t = index2addr(L, idx);
    int more = luaH_next(L, hvalue(t), L->top - 1);
    // The key on top is replaced by the next key with its value above it. At the end the key is
    // popped and 0 returned, so the stack is one lower.
    if (more) api_incr_top(L);
    else L->top -= 1;
    return more;
}

void lua_concat(lua_State* L, int n) {
    if (n >= 2) {
        luaC_checkGC(L);
        // A single value (n == 1) is left as it is, without conversion to a string.
        luaV_concat(L, n);
    } else if (n == 0) {
        setsvalue(L->top, luaS_newlstr(L, "", 0));
        api_incr_top(L);
    }
}

void lua_len(lua_State* L, int idx) {
    StkId t = index2addr(L, idx);
    luaV_objlen(L, L->top, t);
    api_incr_top(L);
}

void* lua_newuserdata(lua_State* L, size_t size) {
    luaC_checkGC(L);
    Udata* u = luaS_newudata(L, size, nullptr);
    setuvalue(L->top, u);
    api_incr_top(L);
    return u->data();
}

const char* lua_getupvalue(lua_State* L, int funcindex, int n) {
    TValue* val = nullptr;
    const char* name = aux_upvalue(index2addr(L, funcindex), n, &val, nullptr);
    if (name) {
        setobj(L->top, val);
        api_incr_top(L);
    }
    return name;
}

const char* lua_setupvalue(lua_State* L, int funcindex, int n) {
    TValue* val = nullptr;
    StkId fi = index2addr(L, funcindex);
    GCObject* owner = nullptr;
    const char* name = aux_upvalue(fi, n, &val, &owner);
    if (name) {
        // The value is popped only when the upvalue exists; on a null result it stays on the
        // stack.
        L->top--;
        setobj(val, L->top);
        luaC_barrier(L, owner, L->top);
    }
    return name;
}

void* lua_upvalueid(lua_State* L, int fidx, int n) {
    StkId fi = index2addr(L, fidx);
    switch (ttype(fi)) {
    case LUA_TLCL: return clvalue(fi)->l.upvals[n - 1];
    case LUA_TCCL: return &clvalue(fi)->c.upvalue[n - 1];
    default: return nullptr;
    }
}

void lua_upvaluejoin(lua_State* L, int fidx1, int n1, int fidx2, int n2) {
    LClosure* f1 = &clvalue(index2addr(L, fidx1))->l;
    LClosure* f2 = &clvalue(index2addr(L, fidx2))->l;
    // Both closures now refer to the same upvalue object, so an assignment through one is seen by
    // the other. Both indexes must name Lua closures, and n1 and n2 count from 1.
    f1->upvals[n1 - 1] = f2->upvals[n2 - 1];
    luaC_objbarrier(L, f1, f1->upvals[n1 - 1]);
}

// Keeps the pointer without copying, so the memory must outlive its use by the state. It is shared
// by all threads of that state.
void lua_setpico8memory(lua_State* L, const uint8_t* ram) { G(L)->pico8memory = ram; }

void lua_setpico8builtins(lua_State* L, int idx) {
    StkId o = index2addr(L, idx);
    if (!isvalid(o) || !ttistable(o)) return;
    G(L)->pico8builtins = hvalue(o);
    TValue v = *o;
    setobj(L->top++, &v);
    // The registry entry keeps the table alive for the raw pointer stored above, and a later call
    // replaces both together. lua_setfield pops the pushed copy, so the stack ends as it began.
    lua_setfield(L, LUA_REGISTRYINDEX, "vantile.pico8builtins");
}

}  // namespace vantile::p8::lua
