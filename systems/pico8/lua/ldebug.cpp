// Debug interface: call levels, names of variables in error messages, hooks.
#include "systems/pico8/lua/lopcodes.hpp"
#include "systems/pico8/lua/lstate.hpp"

#include <algorithm>
#include <climits>

namespace vantile::p8::lua {

namespace {
Proto* ci_proto(CallInfo* ci) { return clvalue(ci->func)->l.p; }
// The saved pc already points past the instruction being run, so one is taken off: a savedpc of
// code + 5 means instruction 4.
int pcRel(const Instruction* pc, const Proto* p) { return int(pc - p->code) - 1; }
int currentpc(CallInfo* ci) { return pcRel(ci->l.savedpc, ci_proto(ci)); }

const char* upvalname(Proto* p, int uv) {
    TString* s = p->upvalues[uv].name;
    return s == nullptr ? "?" : getstr(s);
}

void kname(Proto* p, int pc, int c, const char** name);

// Scans the code before lastpc for the instruction that last set reg, and returns its index, or -1
// if there is none or it may have been skipped. Call instructions need cases of their own because
// they overwrite a whole run of registers, not just A.
int findsetreg(Proto* p, int lastpc, int reg) {
    int setreg = -1;
    int jmptarget = 0;
    for (int pc = 0; pc < lastpc; pc++) {
        Instruction i = p->code[pc];
        OpCode op = GET_OPCODE(i);
        int a = GETARG_A(i);
        switch (op) {
        case OP_LOADNIL: {
            int b = GETARG_B(i);
            // Code before jmptarget may have been jumped over, so a write there proves nothing and
            // clears the answer. With a jump at 3 to 8, a write at 5 gives -1, while a write at 8
            // gives 8.
            if (a <= reg && reg <= a + b) setreg = (pc < jmptarget) ? -1 : pc;
            break;
        }
        case OP_TFORCALL:
            if (reg >= a + 2) setreg = (pc < jmptarget) ? -1 : pc;
            break;
        case OP_CALL:
        case OP_TAILCALL:
            if (reg >= a) setreg = (pc < jmptarget) ? -1 : pc;
            break;
        case OP_JMP: {
            int b = GETARG_sBx(i);
            int dest = pc + 1 + b;
            // Only forward jumps that land at or before lastpc matter. One that goes beyond lastpc
            // cannot have been taken on the way to it, and the largest target covers nested jumps.
            if (pc < dest && dest <= lastpc && dest > jmptarget) jmptarget = dest;
            break;
        }
        case OP_TEST:
            // A test counts as a change of its register. getobjname has no case for it, so a
            // register last touched by a test gets no name.
            if (reg == a) setreg = (pc < jmptarget) ? -1 : pc;
            break;
        default:
            if (testAMode(op) && reg == a) setreg = (pc < jmptarget) ? -1 : pc;
            break;
        }
    }
    return setreg;
}

// Explains where the value in reg came from, as seen at instruction lastpc. It tries an active
// local first, then decodes the instruction that loaded the register. The result is the kind of
// name, with the name itself in *name, or null when nothing useful is known.
const char* getobjname(Proto* p, int lastpc, int reg, const char** name) {
    *name = luaF_getlocalname(p, reg + 1, lastpc);
    if (*name) return "local";
    int pc = findsetreg(p, lastpc, reg);
    if (pc != -1) {
        Instruction i = p->code[pc];
        OpCode op = GET_OPCODE(i);
        switch (op) {
        case OP_MOVE: {
            int b = GETARG_B(i);
            // Follows a copy back to its source, as the source stood at the time of the move. Both
            // the register and the pc get smaller with each step, so the recursion ends.
            if (b < GETARG_A(i)) return getobjname(p, pc, b, name);
            break;
        }
        case OP_GETTABUP:
        case OP_GETTABLE:
        case OP_GETGLOBALUP:
        case OP_GETGLOBAL: {
            int kk = GETARG_C(i);
            int t = GETARG_B(i);
            // B is a register for OP_GETTABLE and OP_GETGLOBAL but an upvalue index for the other
            // two. The table's own name decides the kind: an access through something called _ENV
            // is reported as a global.
            const char* vn = (op == OP_GETTABLE || op == OP_GETGLOBAL) ? luaF_getlocalname(p, t + 1, pc) : upvalname(p, t);
            kname(p, pc, kk, name);
            return (vn && std::strcmp(vn, "_ENV") == 0) ? "global" : "field";
        }
        case OP_GETUPVAL:
            *name = upvalname(p, GETARG_B(i));
            return "upvalue";
        case OP_LOADK:
        case OP_LOADKX: {
            // OP_LOADKX has its constant index in the Ax field of the instruction that follows it.
            int b = (op == OP_LOADK) ? GETARG_Bx(i) : GETARG_Ax(p->code[pc + 1]);
            if (ttisstring(&p->k[b])) {
                *name = svalue(&p->k[b]);
                return "constant";
            }
            break;
        }
        case OP_SELF:
            kname(p, pc, GETARG_C(i), name);
            return "method";
        default: break;
        }
    }
    return nullptr;
}

// Names the key operand c of a table access, which is either a constant or a register. Anything
// but a string known at this point becomes "?", so *name is set on every path.
void kname(Proto* p, int pc, int c, const char** name) {
    if (ISK(c)) {
        if (ttisstring(&p->k[INDEXK(c)])) {
            *name = svalue(&p->k[INDEXK(c)]);
            return;
        }
    } else {
        const char* what = getobjname(p, pc, c, name);
        // Of the kinds getobjname returns, only "constant" starts with 'c'. For a key held in a
        // local or a field, the name found is that of the variable and not of the key, so it is
        // replaced by "?" below.
        if (what && *what == 'c') return;
    }
    *name = "?";
}

// Works out a name for the function that ci is calling, from the instruction ci has stopped at. A
// plain call is named after the register holding the function; other instructions can only have
// called a metamethod, which is named after its event.
const char* getfuncname(lua_State* L, CallInfo* ci, const char** name) {
    TMS tm;
    Proto* p = ci_proto(ci);
    int pc = currentpc(ci);
    Instruction i = p->code[pc];
    switch (GET_OPCODE(i)) {
    case OP_CALL:
    case OP_TAILCALL: return getobjname(p, pc, GETARG_A(i), name);
    case OP_TFORCALL:
        *name = "for iterator";
        return "for iterator";
    case OP_SELF:
    case OP_GETTABUP:
    case OP_GETTABLE:
    case OP_GETGLOBALUP:
    case OP_GETGLOBAL: tm = TM_INDEX; break;
    case OP_SETTABUP:
    case OP_SETTABLE: tm = TM_NEWINDEX; break;
    case OP_EQ: tm = TM_EQ; break;
    case OP_LT: tm = TM_LT; break;
    case OP_LE: tm = TM_LE; break;
    case OP_LEN: tm = TM_LEN; break;
    case OP_CONCAT: tm = TM_CONCAT; break;
    case OP_PEEK: tm = TM_PEEK; break;
    case OP_PEEK2: tm = TM_PEEK2; break;
    case OP_PEEK4: tm = TM_PEEK4; break;
    default: {
        OpCode op = GET_OPCODE(i);
        if (op >= OP_ADD && op <= OP_BNOT) {
            // This needs the opcodes from OP_ADD to OP_BNOT to stand in the same order as the
            // events from TM_ADD on. An operator inserted in one enum must go into the same place
            // in the other.
            tm = static_cast<TMS>(op - OP_ADD + TM_ADD);
            break;
        }
        return nullptr;
    }
    }
    *name = getstr(G(L)->tmname[tm]);
    return "metamethod";
}

// Compares slot by slot for equality, since o may point outside the stack, to a constant for
// example, and ordering unrelated pointers gives no dependable answer. luaG_typeerror needs this
// check before it subtracts base from o.
bool isinstack(CallInfo* ci, const TValue* o) {
    for (StkId p = ci->l.base; p < ci->top; p++)
        if (o == p) return true;
    return false;
}

// Finds an upvalue by the address of its value, not by its contents, so o must be the very pointer
// the interpreter used for the operand.
const char* getupvalname(CallInfo* ci, const TValue* o, const char** name) {
    LClosure* c = &clvalue(ci->func)->l;
    for (int i = 0; i < c->nupvalues; i++) {
        if (c->upvals[i]->v == o) {
            *name = upvalname(c->p, i);
            return "upvalue";
        }
    }
    return nullptr;
}

// Pushes a copy of msg with "source:line:" in front, which becomes the new top of the stack. When
// a C function is running nothing is pushed, and the plain message stays on top.
void addinfo(lua_State* L, const char* msg) {
    CallInfo* ci = L->ci;
    if (isLua(ci)) {
        char buff[LUA_IDSIZE];
        int line = luaG_currentline(ci);
        TString* src = ci_proto(ci)->source;
        if (src) luaO_chunkid(buff, getstr(src), LUA_IDSIZE);
        else {
            buff[0] = '?';
            buff[1] = '\0';
        }
        luaO_pushfstring(L, "%s:%d: %s", buff, line, msg);
    }
}

CallInfo* ci_of(const lua_Debug* ar) { return ar->i_ci; }

void funcinfo(lua_Debug* ar, Closure* cl, bool isC) {
    if (cl == nullptr || isC) {
        ar->source = "=[C]";
        ar->linedefined = -1;
        ar->lastlinedefined = -1;
        ar->what = "C";
    } else {
        Proto* p = cl->l.p;
        ar->source = p->source ? getstr(p->source) : "=?";
        ar->linedefined = p->linedefined;
        ar->lastlinedefined = p->lastlinedefined;
        ar->what = (ar->linedefined == 0) ? "main" : "Lua";
    }
    luaO_chunkid(ar->short_src, ar->source, LUA_IDSIZE);
}

// Pushes exactly one value: nil for anything but a Lua function, otherwise a table whose keys are
// the lines that have code. Lines that occur several times fall together as one key.
void collectvalidlines(lua_State* L, Closure* f, bool isLuaF) {
    if (f == nullptr || !isLuaF) {
        setnilvalue(L->top);
        incr_top(L);
    } else {
        int* lineinfo = f->l.p->lineinfo;
        Table* t = luaH_new(L);
        // The table goes on the stack before it is filled, so that it is reachable if the inserts
        // allocate memory.
        sethvalue(L->top, t);
        incr_top(L);
        TValue v;
        setbvalue(&v, 1);
        for (int i = 0; i < f->l.p->sizelineinfo; i++) luaH_setint(L, t, lineinfo[i], &v);
    }
}

int auxgetinfo(lua_State* L, const char* what, lua_Debug* ar, Closure* f, bool isLuaF, CallInfo* ci) {
    int status = 1;
    for (; *what; what++) {
        switch (*what) {
        case 'S': funcinfo(ar, f, !isLuaF); break;
        case 'l': ar->currentline = (ci && isLua(ci)) ? luaG_currentline(ci) : -1; break;
        case 'u':
            ar->nups = (f == nullptr) ? 0 : (isLuaF ? f->l.nupvalues : f->c.nupvalues);
            if (!isLuaF) {
                ar->isvararg = 1;
                ar->nparams = 0;
            } else {
                ar->isvararg = char(f->l.p->is_vararg);
                ar->nparams = f->l.p->numparams;
            }
            break;
        case 't': ar->istailcall = (ci) ? char(ci->callstatus & CIST_TAIL) : 0; break;
        case 'n':
            // The name comes from the caller's current instruction. After a tail call the frame
            // below is not the one that made the call, so no name is looked up.
            if (ci != nullptr && !(ci->callstatus & CIST_TAIL) && ci->previous && isLua(ci->previous))
                ar->namewhat = getfuncname(L, ci->previous, &ar->name);
            else ar->namewhat = nullptr;
            if (ar->namewhat == nullptr) {
                ar->namewhat = "";
                ar->name = nullptr;
            }
            break;
        case 'L':
        // These two push values and are carried out by lua_getinfo after this loop; they are
        // listed here so that they do not count as unknown letters. An unknown letter clears
        // status but the rest are still processed.
        case 'f': break;
        default: status = 0;
        }
    }
    return status;
}

const char* findvararg(CallInfo* ci, int n, StkId* pos) {
    int nparams = clvalue(ci->func)->l.p->numparams;
    // The extra arguments lie between the fixed parameter slots and base. With one parameter and
    // the arguments 10, 20, 30, base is func + 4: n = 1 gives func + 2, which holds 20, and n = 3
    // meets the limit 4 - 1 and is refused.
    if (n >= ci->l.base - ci->func - nparams) return nullptr;
    *pos = ci->func + nparams + n;
    return "(*vararg)";
}

const char* findlocal(lua_State* L, CallInfo* ci, int n, StkId* pos) {
    const char* name = nullptr;
    StkId base;
    if (isLua(ci)) {
        if (n < 0) return findvararg(ci, -n, pos);
        base = ci->l.base;
        name = luaF_getlocalname(ci_proto(ci), n, currentpc(ci));
    } else base = ci->func + 1;
    if (name == nullptr) {
        // A slot without a name is still valid if it lies inside the frame, which ends at the top
        // of the stack or at the next frame's function. With base at 10 and the limit at 13, n = 3
        // is a temporary in slot 12 and n = 4 does not exist.
        StkId limit = (ci == L->ci) ? L->top : ci->next->func;
        if (limit - base >= n && n > 0) name = "(*temporary)";
        else return nullptr;
    }
    *pos = base + (n - 1);
    return name;
}
}  // namespace

int luaG_currentline(CallInfo* ci) {
    Proto* p = ci_proto(ci);
    return p->lineinfo ? p->lineinfo[currentpc(ci)] : 0;
}

void luaG_typeerror(lua_State* L, const TValue* o, const char* op) {
    CallInfo* ci = L->ci;
    const char* name = nullptr;
    const char* t = objtypename(o);
    const char* kind = nullptr;
    if (isLua(ci)) {
        kind = getupvalname(ci, o, &name);
        // Upvalues are tried first, as their values may live outside this frame. Only an operand
        // in the frame itself can be turned into a register number for getobjname.
        if (!kind && isinstack(ci, o)) kind = getobjname(ci_proto(ci), currentpc(ci), int(o - ci->l.base), &name);
    }
    if (kind) luaG_runerror(L, "attempt to %s %s '%s' (a %s value)", op, kind, name, t);
    luaG_runerror(L, "attempt to %s a %s value", op, t);
}

void luaG_concaterror(lua_State* L, StkId p1, StkId p2) {
    // Strings and numbers can be concatenated, so if the first operand is one of them the second
    // must be at fault.
    if (ttisstring(p1) || ttisnumber(p1)) p1 = p2;
    luaG_typeerror(L, p1, "concatenate");
}

void luaG_aritherror(lua_State* L, const TValue* p1, const TValue* p2) {
    TValue temp;
    if (luaV_tonumber(p1, &temp) == nullptr) p2 = p1;
    luaG_typeerror(L, p2, "perform arithmetic on");
}

void luaG_ordererror(lua_State* L, const TValue* p1, const TValue* p2) {
    const char* t1 = objtypename(p1);
    const char* t2 = objtypename(p2);
    if (t1 == t2 || std::strcmp(t1, t2) == 0) luaG_runerror(L, "attempt to compare two %s values", t1);
    luaG_runerror(L, "attempt to compare %s with %s", t1, t2);
}

void luaG_errormsg(lua_State* L) {
    if (L->errfunc != 0) {
        // The handler is kept as an offset from the stack base, because the stack may have moved
        // since it was set; zero stands for no handler.
        StkId errfunc = restorestack(L, L->errfunc);
        if (!ttisfunction(errfunc)) luaD_throw(L, LUA_ERRERR);
        // Moves the message up one slot and puts the handler below it, the layout luaD_call
        // expects for a call with one argument. The single result takes the place of the message
        // and is what gets thrown.
        setobj(L->top, L->top - 1);
        setobj(L->top - 1, errfunc);
        incr_top(L);
        luaD_call(L, L->top - 2, 1, 0);
    }
    luaD_throw(L, LUA_ERRRUN);
}

void luaG_runerror(lua_State* L, const char* fmt, ...) {
    va_list argp;
    va_start(argp, fmt);
    const char* msg = luaO_pushvfstring(L, fmt, argp);
    va_end(argp);
    addinfo(L, msg);
    luaG_errormsg(L);
}

// Counts work done inside one instruction as if it were that many instructions, for the count
// hook. With hookcount at 100, a charge of 30 leaves 70; a charge of 250 sets hookcount to 1 and
// keeps 250 - 99 = 151 as debt.
void luaG_chargework(lua_State* L, size_t instructions) {
    if (!(L->hookmask & LUA_MASKCOUNT) || instructions == 0 || L->hookcount <= 0 || L->basehookcount <= 0) return;
    size_t owed = size_t(L->hookdebt) + instructions;
    if (owed < size_t(L->hookcount)) {
        L->hookcount -= int(owed);
        L->hookdebt = 0;
        return;
    }
    // The hook runs at the next instruction, then once more for each whole count left.
    owed -= size_t(L->hookcount - 1);
    L->hookcount = 1;
    // The cap leaves room in an int and keeps a huge charge from turning negative.
    L->hookdebt = int(std::min<size_t>(owed, size_t(INT_MAX) / 2));
}

int lua_sethook(lua_State* L, lua_Hook func, int mask, int count) {
    // A null function and an empty mask both mean no hook, and either one clears both fields so
    // that they never disagree.
    if (func == nullptr || mask == 0) {
        mask = 0;
        func = nullptr;
    }
    if (isLua(L->ci)) L->oldpc = L->ci->l.savedpc;
    L->hook = func;
    L->basehookcount = count;
    L->hookcount = count;
    L->hookdebt = 0;
    L->hookmask = uint8_t(mask);
    return 1;
}

lua_Hook lua_gethook(lua_State* L) { return L->hook; }
int lua_gethookmask(lua_State* L) { return L->hookmask; }
int lua_gethookcount(lua_State* L) { return L->basehookcount; }

int lua_getstack(lua_State* L, int level, lua_Debug* ar) {
    if (level < 0) return 0;
    CallInfo* ci;
    // Level 0 is the running function, 1 its caller, and so on. The base frame is not a function
    // call, so reaching it means the level does not exist.
    for (ci = L->ci; level > 0 && ci != &L->base_ci; ci = ci->previous) level--;
    if (level == 0 && ci != &L->base_ci) {
        ar->i_ci = ci;
        return 1;
    }
    return 0;
}

int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar) {
    CallInfo* ci;
    StkId func;
    if (*what == '>') {
        ci = nullptr;
        func = L->top - 1;
        what++;
        L->top--;
    } else {
        ci = ar->i_ci;
        func = ci->func;
    }
    // A copy is taken because with '>' the function has just been popped, and later pushes may
    // overwrite its slot.
    TValue fv = *func;
    Closure* cl = ttisclosure(&fv) ? clvalue(&fv) : nullptr;
    bool isLuaF = ttisLclosure(&fv);
    int status = auxgetinfo(L, what, ar, cl, isLuaF, ci);
    // The function is pushed before the line table, whatever the order of the letters in what, so
    // callers that ask for both find the table on top.
    if (std::strchr(what, 'f')) {
        setobj(L->top, &fv);
        incr_top(L);
    }
    if (std::strchr(what, 'L')) collectvalidlines(L, cl, isLuaF);
    return status;
}

const char* lua_getlocal(lua_State* L, const lua_Debug* ar, int n) {
    const char* name;
    if (ar == nullptr) {
        // Without a frame, the function on top of the stack is examined at pc 0, where only its
        // parameters are active. It is left on the stack.
        if (!ttisLclosure(L->top - 1)) name = nullptr;
        else name = luaF_getlocalname(clvalue(L->top - 1)->l.p, n, 0);
    } else {
        StkId pos = nullptr;
        name = findlocal(L, ci_of(ar), n, &pos);
        if (name) {
            setobj(L->top, pos);
            incr_top(L);
        }
    }
    return name;
}

const char* lua_setlocal(lua_State* L, const lua_Debug* ar, int n) {
    StkId pos = nullptr;
    const char* name = findlocal(L, ci_of(ar), n, &pos);
    if (name) setobj(pos, L->top - 1);
    // The new value is popped even when no such local exists, so the stack balance does not depend
    // on the result.
    L->top--;
    return name;
}

}  // namespace vantile::p8::lua
