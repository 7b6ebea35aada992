// Calls, stack growth, errors as C++ exceptions, hooks, coroutines and protected loading.
#include "systems/pico8/lua/lparser.hpp"

#include <new>

namespace vantile::p8::lua {

namespace {
// The extra slots past the limit give an error handler room to run after a stack overflow.
constexpr int ERRORSTACKSIZE = LUAI_MAXSTACK + 200;

// Rebases every pointer into the stack after it has moved: the top, the open upvalues and the
// frames. A new kind of stored stack pointer must be added here or be kept as an offset with
// savestack. Only Lua frames have a base to adjust.
void correctstack(lua_State* L, TValue* oldstack) {
    L->top = (L->top - oldstack) + L->stack;
    for (UpVal* up = L->openupval; up; up = up->nextopen) up->v = (up->v - oldstack) + L->stack;
    for (CallInfo* ci = L->ci; ci; ci = ci->previous) {
        ci->top = (ci->top - oldstack) + L->stack;
        ci->func = (ci->func - oldstack) + L->stack;
        if (isLua(ci)) ci->l.base = (ci->l.base - oldstack) + L->stack;
    }
}

int stackinuse(lua_State* L) {
    StkId lim = L->top;
    for (CallInfo* ci = L->ci; ci; ci = ci->previous)
        if (lim < ci->top) lim = ci->top;
    return int(lim - L->stack) + 1;
}

// Puts the __call metamethod in front of a value that is not a function, so the value becomes its
// first argument: obj(1, 2) is run as tm(obj, 1, 2).
StkId tryfuncTM(lua_State* L, StkId func) {
    const TValue* tm = luaT_gettmbyobj(L, func, TM_CALL);
    ptrdiff_t funcr = savestack(L, func);
    if (!ttisfunction(tm)) luaG_typeerror(L, func, "call");
    // Shifts from the top down, so that no slot is overwritten before it has been copied.
    for (StkId p = L->top; p > func; p--) setobj(p, p - 1);
    incr_top(L);
    func = restorestack(L, funcr);
    setobj(func, tm);
    return func;
}

// Copies the fixed parameters above all the arguments and starts the frame there, leaving the
// extra ones below base. The old slots are set to nil so that they do not keep the values alive.
// The caller must already have filled in missing parameters.
StkId adjust_varargs(lua_State* L, Proto* p, int actual) {
    int nfixargs = p->numparams;
    luaD_checkstack(L, p->maxstacksize);
    StkId fixed = L->top - actual;
    StkId base = L->top;
    for (int i = 0; i < nfixargs; i++) {
        setobj(L->top++, fixed + i);
        setnilvalue(fixed + i);
    }
    return base;
}

void callhook(lua_State* L, CallInfo* ci) {
    int hook = LUA_HOOKCALL;
    // Hooks read the pc as one past the current instruction. A new frame still points at its first
    // one, so without this step currentpc would give -1.
    ci->l.savedpc++;
    if (isLua(ci->previous) && GET_OPCODE(*(ci->previous->l.savedpc - 1)) == OP_TAILCALL) {
        ci->callstatus |= CIST_TAIL;
        hook = LUA_HOOKTAILCALL;
    }
    luaD_hook(L, hook, -1);
    ci->l.savedpc--;
}

// Completes a C function that was interrupted by a yield or an error: it runs the continuation in
// place of the lost rest of the function, then hands over the results as a normal return would.
void finishCcall(lua_State* L) {
    CallInfo* ci = L->ci;
    if (ci->callstatus & CIST_YPCALL) {
        ci->callstatus &= uint8_t(~CIST_YPCALL);
        L->errfunc = ci->c.old_errfunc;
    }
    if (ci->nresults == LUA_MULTRET && L->ci->top < L->top) L->ci->top = L->top;
    // CIST_STAT means recover has stored an error status for the continuation to read; otherwise
    // the status says that it resumes after a yield.
    if (!(ci->callstatus & CIST_STAT)) ci->c.status = LUA_YIELD;
    ci->callstatus = uint8_t((ci->callstatus & ~(CIST_YPCALL | CIST_STAT)) | CIST_YIELDED);
    int n = (*ci->c.k)(L);
    if (L->status == LUA_YIELD) return;  // the continuation yielded again
    luaD_poscall(L, L->top - n);
}

// Runs the frames left on the coroutine down to the base one. The C++ calls that once drove them
// are gone, so an interrupted Lua instruction is finished first and the frame then continues in
// the interpreter.
void unroll(lua_State* L, void*) {
    for (;;) {
        if (L->ci == &L->base_ci) return;
        if (!isLua(L->ci)) finishCcall(L);
        else {
            luaV_finishOp(L);
            luaV_execute(L);
        }
        if (L->status == LUA_YIELD) return;
    }
}

CallInfo* findpcall(lua_State* L) {
    for (CallInfo* ci = L->ci; ci; ci = ci->previous)
        if (ci->callstatus & CIST_YPCALL) return ci;
    return nullptr;
}

// Plays the part of luaD_pcall for a protected call whose C++ frame was lost in a yield. The state
// saved in its CallInfo is put back and the error object is left at the old top; unroll then runs
// its continuation. Returns false when no such call is pending.
bool recover(lua_State* L, int status) {
    CallInfo* ci = findpcall(L);
    if (ci == nullptr) return false;
    StkId oldtop = restorestack(L, ci->extra);
    luaF_close(L, oldtop);
    luaD_seterrorobj(L, status, oldtop);
    L->ci = ci;
    L->allowhook = ci->c.old_allowhook;
    L->nny = 0;
    luaD_shrinkstack(L);
    L->errfunc = ci->c.old_errfunc;
    ci->callstatus |= CIST_STAT;
    ci->c.status = uint8_t(status);
    return true;
}

[[noreturn]] void resume_error(lua_State* L, const char* msg, StkId firstArg) {
    L->top = firstArg;
    setsvalue(L->top, luaS_new(L, msg));
    incr_top(L);
    luaD_throw(L, -1);
}

void resume(lua_State* L, void* ud) {
    StkId firstArg = static_cast<StkId>(ud);
    CallInfo* ci = L->ci;
    if (L->nCcalls >= LUAI_MAXCCALLS) resume_error(L, "C stack overflow", firstArg);
    if (L->status == LUA_OK) {
        if (ci != &L->base_ci) resume_error(L, "cannot resume non-suspended coroutine", firstArg);
        // On the first resume the function lies just below its arguments. A C function has already
        // run when luaD_precall returns nonzero; a Lua function still has to be executed.
        if (!luaD_precall(L, firstArg - 1, LUA_MULTRET)) luaV_execute(L);
        if (L->status == LUA_YIELD) return;
    } else if (L->status != LUA_YIELD) resume_error(L, "cannot resume dead coroutine", firstArg);
    else {
        L->status = LUA_OK;
        // Undoes the change of func made by lua_yieldk, which moved it to just below the yielded
        // values.
        ci->func = restorestack(L, ci->extra);
        if (isLua(ci)) luaV_execute(L);
        else {
            if (ci->c.k != nullptr) {
                ci->c.status = LUA_YIELD;
                ci->callstatus |= CIST_YIELDED;
                int n = (*ci->c.k)(L);
                if (L->status == LUA_YIELD) return;
                firstArg = L->top - n;
            }
            luaD_poscall(L, firstArg);
        }
        if (L->status == LUA_YIELD) return;
        unroll(L, nullptr);
    }
}

struct SParser {
    Zio* z;
    Mbuffer buff;
    Dyndata dyd;
    const char* mode;
    const char* name;
};

void checkmode(lua_State* L, const char* mode, const char* x) {
    if (mode && std::strchr(mode, x[0]) == nullptr) {
        luaO_pushfstring(L, "attempt to load a %s chunk (mode is '%s')", x, mode);
        luaD_throw(L, LUA_ERRSYNTAX);
    }
}

void f_parser(lua_State* L, void* ud) {
    SParser* p = static_cast<SParser*>(ud);
    int c = zgetc(p->z);
    Closure* cl;
    // Collection is held off while the chunk is built. The count must come down on both ways out,
    // so the catch block lowers it and passes the exception on.
    G(L)->gcblocked++;
    try {
        if (c == 0x1B) {
            checkmode(L, p->mode, "binary");
            cl = luaU_undump(L, p->z, &p->buff, p->name);
        } else {
            checkmode(L, p->mode, "text");
            cl = luaY_parser(L, p->z, &p->buff, &p->dyd, p->name, c);
        }
        // Each upvalue of the new closure gets a fresh object of its own, so none of the slots is
        // left unset.
        for (int i = 0; i < cl->l.nupvalues; i++) cl->l.upvals[i] = luaF_newupval(L);
    } catch (...) {
        G(L)->gcblocked--;
        throw;
    }
    G(L)->gcblocked--;
}
}  // namespace

void luaD_seterrorobj(lua_State* L, int errcode, StkId oldtop) {
    switch (errcode) {
    case LUA_ERRMEM: setsvalue(oldtop, G(L)->memerrmsg); break;
    case LUA_ERRERR: setsvalue(oldtop, luaS_new(L, "error in error handling")); break;
    case -1: setsvalue(oldtop, luaS_new(L, "unknown C++ exception")); break;
    // The message is read from the old top, so it must be copied before top is lowered below.
    default: setobj(oldtop, L->top - 1); break;
    }
    L->top = oldtop + 1;
}

void luaD_throw(lua_State* L, int errcode) {
    if (L->nprotected == 0) {
        // No protected call anywhere on this thread: tell the panic function, then
        // unwind to whoever called the interpreter (never end the process).
        if (G(L)->panic) {
            if (errcode == LUA_ERRMEM && L->top < L->stack_last) {
                setsvalue(L->top, G(L)->memerrmsg);
                L->top++;
            }
            G(L)->panic(L);
        }
    }
    throw LuaError{errcode};
}

// Turns exceptions into status codes: a LuaError gives its own, a failed allocation LUA_ERRMEM,
// anything else -1. The calls that were unwound never lowered nCcalls, so the old count is put
// back. Other state, such as the frame and open upvalues, is left to the caller.
int luaD_rawrunprotected(lua_State* L, Pfunc f, void* ud) {
    unsigned short oldnCcalls = L->nCcalls;
    int status = LUA_OK;
    L->nprotected++;
    try {
        f(L, ud);
    } catch (const LuaError& e) {
        status = e.status;
    } catch (const std::bad_alloc&) {
        status = LUA_ERRMEM;
    } catch (...) {
        status = -1;
    }
    L->nprotected--;
    L->nCcalls = oldnCcalls;
    return status;
}

void luaD_reallocstack(lua_State* L, int newsize) {
    TValue* oldstack = L->stack;
    int lim = L->stacksize;
    int realsize = newsize + EXTRA_STACK;
    L->stack = luaM_reallocvector<TValue>(L, L->stack, size_t(L->stacksize), size_t(realsize));
    for (; lim < realsize; lim++) setnilvalue(L->stack + lim);
    L->stacksize = realsize;
    // stack_last marks the end of the usable part; EXTRA_STACK slots remain beyond it.
    L->stack_last = L->stack + newsize;
    correctstack(L, oldstack);
}

void luaD_growstack(lua_State* L, int n) {
    int size = L->stacksize - EXTRA_STACK;  // the usable part
    // A stack already larger than the limit means that an overflow is being handled, so a second
    // one ends as an error in the error handling.
    if (size > LUAI_MAXSTACK) luaD_throw(L, LUA_ERRERR);
    int needed = int(L->top - L->stack) + n + EXTRA_STACK;
    int newsize = 2 * size;
    if (newsize > LUAI_MAXSTACK) newsize = LUAI_MAXSTACK;
    // Doubling keeps the number of moves low, but a large request wins over it: with 100 usable
    // slots, 90 in use and n = 300, the new size is 390 + EXTRA_STACK.
    if (newsize < needed) newsize = needed;
    if (newsize > LUAI_MAXSTACK) {
        luaD_reallocstack(L, ERRORSTACKSIZE);
        luaG_runerror(L, "stack overflow");
    }
    luaD_reallocstack(L, newsize);
}

void luaD_shrinkstack(lua_State* L) {
    int inuse = stackinuse(L);
    int goodsize = inuse + (inuse / 8) + 2 * EXTRA_STACK;
    if (goodsize > LUAI_MAXSTACK) goodsize = LUAI_MAXSTACK;
    // Skipped while more than the limit is in use, when the enlarged error stack is still needed,
    // and when the result would not be smaller.
    if (inuse <= LUAI_MAXSTACK && goodsize < L->stacksize - EXTRA_STACK) luaD_reallocstack(L, goodsize);
}

void luaD_hook(lua_State* L, int event, int line) {
    lua_Hook hook = L->hook;
    if (hook && L->allowhook) {
        CallInfo* ci = L->ci;
        // Both tops are kept as offsets because the check below or the hook itself may move the
        // stack.
        ptrdiff_t top = savestack(L, L->top);
        ptrdiff_t ci_top = savestack(L, ci->top);
        lua_Debug ar;
        ar.event = event;
        ar.currentline = line;
        ar.i_ci = ci;
        luaD_checkstack(L, LUA_MINSTACK);
        ci->top = L->top + LUA_MINSTACK;
        // Stops the hook from triggering itself. If it throws, the lines after the call do not
        // run, and luaD_pcall or recover restores the flag.
        L->allowhook = 0;
        ci->callstatus |= CIST_HOOKED;
        (*hook)(L, &ar);
        L->allowhook = 1;
        ci->top = restorestack(L, ci_top);
        L->top = restorestack(L, top);
        ci->callstatus &= uint8_t(~CIST_HOOKED);
    }
}

// Prepares a call of func, whose arguments reach up to the top. Returns 1 when a C function was
// run here, and 0 when a Lua frame is ready and the caller must start or continue luaV_execute.
// Pointers into the stack held by the caller may be stale afterwards.
int luaD_precall(lua_State* L, StkId func, int nresults) {
    lua_CFunction f;
    ptrdiff_t funcr = savestack(L, func);
    switch (ttype(func)) {
    case LUA_TLCF: f = func->value_.f; goto Cfunc;
    case LUA_TCCL:
        f = clvalue(func)->c.f;
    Cfunc: {
        luaD_checkstack(L, LUA_MINSTACK);
        CallInfo* ci = next_ci(L);
        ci->nresults = short(nresults);
        ci->func = restorestack(L, funcr);
        ci->top = L->top + LUA_MINSTACK;
        ci->callstatus = 0;
        luaC_checkGC(L);
        if (L->hookmask & LUA_MASKCALL) luaD_hook(L, LUA_HOOKCALL, -1);
        int n = (*f)(L);
        if (L->status == LUA_YIELD) return 1;  // yielded without unwinding: the frame stays
        luaD_poscall(L, L->top - n);
        return 1;
    }
    case LUA_TLCL: {
        StkId base;
        Proto* p = clvalue(func)->l.p;
        int n = int(L->top - func) - 1;
        luaD_checkstack(L, p->maxstacksize);
        // Missing arguments become nil before the frame is set up, so adjust_varargs can rely on
        // having every fixed parameter.
        for (; n < p->numparams; n++) setnilvalue(L->top++);
        if (!p->is_vararg) {
            func = restorestack(L, funcr);
            base = func + 1;
        } else {
            base = adjust_varargs(L, p, n);
            func = restorestack(L, funcr);
        }
        CallInfo* ci = next_ci(L);
        ci->nresults = short(nresults);
        ci->func = func;
        ci->l.base = base;
        ci->top = base + p->maxstacksize;
        ci->l.savedpc = p->code;
        ci->callstatus = CIST_LUA;
        L->top = ci->top;
        luaC_checkGC(L);
        if (L->hookmask & LUA_MASKCALL) callhook(L, ci);
        return 0;
    }
    default:
        func = tryfuncTM(L, func);
        return luaD_precall(L, func, nresults);
    }
}

int luaD_poscall(lua_State* L, StkId firstResult) {
    CallInfo* ci = L->ci;
    if (L->hookmask & (LUA_MASKRET | LUA_MASKLINE)) {
        if (L->hookmask & LUA_MASKRET) {
            ptrdiff_t fr = savestack(L, firstResult);
            luaD_hook(L, LUA_HOOKRET, -1);
            firstResult = restorestack(L, fr);
        }
        L->oldpc = ci->previous->l.savedpc;
    }
    StkId res = ci->func;
    int wanted = ci->nresults;
    L->ci = ci = ci->previous;
    int i;
    // For LUA_MULTRET, i starts at -1 and never meets zero, so all results are copied and no nils
    // are added. With 3 wanted and 1 returned, one is copied and two nils follow.
    for (i = wanted; i != 0 && firstResult < L->top; i--) setobj(res++, firstResult++);
    while (i-- > 0) setnilvalue(res++);
    L->top = res;
    // Zero exactly when the call asked for all its results, in which case top marks where they
    // end.
    return (wanted - LUA_MULTRET);
}

void luaD_call(lua_State* L, StkId func, int nResults, int allowyield) {
    if (++L->nCcalls >= LUAI_MAXCCALLS) {
        // The error is raised only on reaching the limit exactly, which leaves an eighth more for
        // the handler to make calls. With a limit of 200, 200 raises the message and 225 gives up
        // with LUA_ERRERR.
        if (L->nCcalls == LUAI_MAXCCALLS) luaG_runerror(L, "C stack overflow");
        else if (L->nCcalls >= (LUAI_MAXCCALLS + (LUAI_MAXCCALLS >> 3))) luaD_throw(L, LUA_ERRERR);
    }
    if (!allowyield) L->nny++;
    if (!luaD_precall(L, func, nResults)) luaV_execute(L);
    if (!allowyield) L->nny--;
    L->nCcalls--;
}

int luaD_pcall(lua_State* L, Pfunc func, void* u, ptrdiff_t old_top, ptrdiff_t ef) {
    CallInfo* old_ci = L->ci;
    uint8_t old_allowhooks = L->allowhook;
    unsigned short old_nny = L->nny;
    ptrdiff_t old_errfunc = L->errfunc;
    L->errfunc = ef;
    int status = luaD_rawrunprotected(L, func, u);
    if (status != LUA_OK) {
        StkId oldtop = restorestack(L, old_top);
        // Open upvalues must take their values out of the abandoned slots before the error object
        // is written over the first of them.
        luaF_close(L, oldtop);
        luaD_seterrorobj(L, status, oldtop);
        L->ci = old_ci;
        L->allowhook = old_allowhooks;
        L->nny = old_nny;
        luaD_shrinkstack(L);
        // Changed only now, since luaD_seterrorobj needs the -1 to choose its message.
        if (status == -1) status = LUA_ERRRUN;
    }
    L->errfunc = old_errfunc;
    return status;
}

int luaD_protectedparser(lua_State* L, Zio* z, const char* name, const char* mode) {
    SParser p;
    L->nny++;
    p.z = z;
    p.name = name;
    p.mode = mode;
    p.dyd.actvar.arr = nullptr;
    p.dyd.actvar.size = 0;
    p.dyd.gt.arr = nullptr;
    p.dyd.gt.size = 0;
    p.dyd.label.arr = nullptr;
    p.dyd.label.size = 0;
    luaZ_initbuffer(&p.buff);
    // The parser's buffers belong to this function and not to f_parser, so they are freed below
    // even when an error cuts the parse short.
    int status = luaD_pcall(L, f_parser, &p, savestack(L, L->top), L->errfunc);
    luaZ_freebuffer(L, &p.buff);
    luaM_freearray(L, p.dyd.actvar.arr, size_t(p.dyd.actvar.size));
    luaM_freearray(L, p.dyd.gt.arr, size_t(p.dyd.gt.size));
    luaM_freearray(L, p.dyd.label.arr, size_t(p.dyd.label.size));
    L->nny--;
    return status;
}

int lua_resume(lua_State* L, lua_State* from, int nargs) {
    unsigned short oldnny = L->nny;
    L->nCcalls = (from) ? from->nCcalls + 1 : 1;
    unsigned short oldbase = L->baseCcalls;
    // Marks the call depth at which the resume runs, so lua_yieldk can tell whether other C++
    // calls lie in between.
    L->baseCcalls = L->nCcalls;
    L->nny = 0;
    int status = luaD_rawrunprotected(L, resume, L->top - nargs);
    L->baseCcalls = oldbase;
    if (status == LUA_OK && L->status == LUA_YIELD) status = LUA_YIELD;
    // A refused resume arrives as -1 and skips recovery, so the coroutine keeps its status and the
    // message stays on top.
    if (status == -1) status = LUA_ERRRUN;
    else {
        while (status != LUA_OK && status != LUA_YIELD) {
            // Each pending protected call may catch the error and carry on, and the code after it
            // may fail again, hence the loop. When none is left the coroutine is marked with the
            // error status and cannot be resumed.
            if (recover(L, status)) status = luaD_rawrunprotected(L, unroll, nullptr);
            else {
                L->status = uint8_t(status);
                luaD_seterrorobj(L, status, L->top);
                L->ci->top = L->top;
                break;
            }
        }
    }
    L->nny = oldnny;
    L->nCcalls--;
    return status;
}

int lua_yieldk(lua_State* L, int nresults, int ctx, lua_CFunction k) {
    CallInfo* ci = L->ci;
    // nny counts the active calls that cannot be left by a yield, such as luaD_call without
    // allowyield or a running parser.
    if (L->nny > 0) {
        if (L != G(L)->mainthread) luaG_runerror(L, "attempt to yield across a C-call boundary");
        else luaG_runerror(L, "attempt to yield from outside a coroutine");
    }
    L->status = LUA_YIELD;
    ci->extra = savestack(L, ci->func);
    if (isLua(ci)) return 0;  // inside a hook: the interpreter suspends before the instruction
    ci->c.k = k;
    if (k != nullptr) ci->c.ctx = ctx;
    // Hides what lies below the yielded values, so that the resumer sees just these. The real
    // position was saved in extra above.
    ci->func = L->top - nresults - 1;
    // A C function called straight from the interpreter loop that the resume runs
    // needs no unwinding: it returns, and the loop and the resume return after it.
    if (L->nCcalls == L->baseCcalls) return 0;
    luaD_throw(L, LUA_YIELD);
}

}  // namespace vantile::p8::lua
