// The parser: Lua 5.2's single-pass recursive descent with the PICO-8 additions
// (print shorthand, compound assignment, one-line if/while, "do" for "then").
#include "systems/pico8/lua/lparser.hpp"

#include <climits>

namespace vantile::p8::lua {

// Parses a chunk in one pass and emits bytecode as it reads, with no syntax tree. Statements call
// expression functions that describe a value in an expdesc, and that value is put in a register
// only when an instruction needs it there. One FuncState per open function forms a chain through
// prev, each with its chain of blocks, and all of them share the active variables, gotos and
// labels in Dyndata. Registers work as a stack: active locals at the bottom, temporaries above,
// released after each statement. Forward jumps are kept in lists and patched once their target is
// known.
struct BlockCnt {
    BlockCnt* previous;
    short firstlabel;
    short firstgoto;
    uint8_t nactvar;
    uint8_t upval;
    uint8_t isloop;
};

namespace {
// Kept under 256 because nactvar is a uint8_t, and under the register limit so that temporaries
// still have room.
constexpr int MAXVARS = 200;
constexpr int MAXUPVAL = 255;

void statement(LexState* ls);
void expr(LexState* ls, expdesc* v);

bool hasmultret(expkind k) { return k == VCALL || k == VVARARG; }
// Depends on the order of expkind: the assignable kinds lie together from VLOCAL to VINDEXED.
bool vkisvar(expkind k) { return VLOCAL <= k && k <= VINDEXED; }

[[noreturn]] void semerror(LexState* ls, const char* msg) {
    ls->t.token = 0;
    luaX_syntaxerror(ls, msg);
}

[[noreturn]] void error_expected(LexState* ls, int token) {
    luaX_syntaxerror(ls, luaO_pushfstring(ls->L, "%s expected", luaX_token2str(ls, token)));
}

[[noreturn]] void errorlimit(FuncState* fs, int limit, const char* what) {
    lua_State* L = fs->ls->L;
    int line = fs->f->linedefined;
    const char* where = (line == 0) ? "main function" : luaO_pushfstring(L, "function at line %d", line);
    const char* msg = luaO_pushfstring(L, "too many %s (limit is %d) in %s", what, limit, where);
    luaX_syntaxerror(fs->ls, msg);
}

void checklimit(FuncState* fs, int v, int l, const char* what) {
    if (v > l) errorlimit(fs, l, what);
}

bool testnext(LexState* ls, int c) {
    if (ls->t.token == c) {
        luaX_next(ls);
        return true;
    }
    return false;
}

void check(LexState* ls, int c) {
    if (ls->t.token != c) error_expected(ls, c);
}

void checknext(LexState* ls, int c) {
    check(ls, c);
    luaX_next(ls);
}

void check_condition(LexState* ls, bool c, const char* msg) {
    if (!c) luaX_syntaxerror(ls, msg);
}

// If the opening token is on the current line, the line number would add nothing, so the short
// message is used.
[[noreturn]] void error_unclosed(LexState* ls, int what, int who, int where) {
    if (where == ls->linenumber) error_expected(ls, what);
    // The print shorthand opens like a keyword: it is named '?' (quoted) here.
    const char* opener = who == TK_PRINT ? "'?'" : luaX_token2str(ls, who);
    luaX_syntaxerror(ls, luaO_pushfstring(ls->L, "%s expected (to close %s at line %d)", luaX_token2str(ls, what),
                                          opener, where));
}

void check_match(LexState* ls, int what, int who, int where) {
    if (!testnext(ls, what)) error_unclosed(ls, what, who, where);
}

// The string has to be taken before luaX_next, which replaces the current token and its value.
TString* str_checkname(LexState* ls) {
    check(ls, TK_NAME);
    TString* ts = ls->t.seminfo.ts;
    luaX_next(ls);
    return ts;
}

void init_exp(expdesc* e, expkind k, int i) {
    e->f = e->t = NO_JUMP;
    e->k = k;
    e->u.info = i;
    e->isglobal = 0;
}

void codestring(LexState* ls, expdesc* e, TString* s) { init_exp(e, VK, luaK_stringK(ls->fs, s)); }

void checkname(LexState* ls, expdesc* e) { codestring(ls, e, str_checkname(ls)); }

// Adds debug information only; the variable has no register or scope yet. The returned index stays
// valid when locvars grows, which a pointer into it would not.
int registerlocalvar(LexState* ls, TString* varname) {
    FuncState* fs = ls->fs;
    Proto* f = fs->f;
    int oldsize = f->sizelocvars;
    luaM_growvector(ls->L, f->locvars, fs->nlocvars, f->sizelocvars, SHRT_MAX, "local variables");
    while (oldsize < f->sizelocvars) f->locvars[oldsize++].varname = nullptr;
    f->locvars[fs->nlocvars].varname = varname;
    return fs->nlocvars++;
}

// Declares a variable without making it visible. Until adjustlocalvars runs, searchvar does not
// find it, which lets "local x = x" read the outer x.
void new_localvar(LexState* ls, TString* name) {
    FuncState* fs = ls->fs;
    Dyndata* dyd = ls->dyd;
    int reg = registerlocalvar(ls, name);
    // actvar is shared by all open functions, so the count for this one starts at firstlocal.
    checklimit(fs, dyd->actvar.n + 1 - fs->firstlocal, MAXVARS, "local variables");
    luaM_growvector(ls->L, dyd->actvar.arr, dyd->actvar.n + 1, dyd->actvar.size, INT_MAX, "local variables");
    dyd->actvar.arr[dyd->actvar.n++].idx = short(reg);
}

void new_localvarliteral(LexState* ls, const char* name) { new_localvar(ls, luaX_newstring(ls, name, std::strlen(name))); }

// Goes from a register-like index to the shared actvar entry, and from there to the debug entry in
// the prototype.
LocVar* getlocvar(FuncState* fs, int i) {
    int idx = fs->ls->dyd->actvar.arr[fs->firstlocal + i].idx;
    return &fs->f->locvars[idx];
}

// Activates the nvars variables declared last. With nactvar going from 2 to 4 the loop visits
// indices 2 and 3 and marks both as starting at the current instruction.
void adjustlocalvars(LexState* ls, int nvars) {
    FuncState* fs = ls->fs;
    fs->nactvar = uint8_t(fs->nactvar + nvars);
    for (; nvars; nvars--) getlocvar(fs, fs->nactvar - nvars)->startpc = fs->pc;
}

void removevars(FuncState* fs, int tolevel) {
    // The shared count has to drop first, since the loop below lowers nactvar, on which the
    // difference depends.
    fs->ls->dyd->actvar.n -= (fs->nactvar - tolevel);
    while (fs->nactvar > tolevel) getlocvar(fs, --fs->nactvar)->endpc = fs->pc;
}

int searchupvalue(FuncState* fs, TString* name) {
    Upvaldesc* up = fs->f->upvalues;
    for (int i = 0; i < fs->nups; i++)
        if (luaS_eqstr(up[i].name, name)) return i;
    return -1;
}

// Records how to capture v when the closure is made: a VLOCAL lies in a register of the enclosing
// function, anything else is already one of its upvalues.
int newupvalue(FuncState* fs, TString* name, expdesc* v) {
    Proto* f = fs->f;
    int oldsize = f->sizeupvalues;
    checklimit(fs, fs->nups + 1, MAXUPVAL, "upvalues");
    luaM_growvector(fs->ls->L, f->upvalues, fs->nups, f->sizeupvalues, MAXUPVAL, "upvalues");
    while (oldsize < f->sizeupvalues) f->upvalues[oldsize++].name = nullptr;
    f->upvalues[fs->nups].instack = (v->k == VLOCAL);
    f->upvalues[fs->nups].idx = uint8_t(v->u.info);
    f->upvalues[fs->nups].name = name;
    return fs->nups++;
}

// Searches from the newest variable down, so an inner declaration hides an outer one of the same
// name.
int searchvar(FuncState* fs, TString* n) {
    for (int i = int(fs->nactvar) - 1; i >= 0; i--)
        if (luaS_eqstr(n, getlocvar(fs, i)->varname)) return i;
    return -1;
}

// A block's nactvar is the number of variables active when it was entered, so the innermost block
// with nactvar <= level is the one that declared the variable. Marking it makes leaveblock emit
// code that closes the upvalue.
void markupval(FuncState* fs, int level) {
    BlockCnt* bl = fs->bl;
    while (bl->nactvar > level) bl = bl->previous;
    bl->upval = 1;
}

// Looks in this function, then in its known upvalues, then in the enclosing functions. On the way
// back each level adds its own upvalue, so a variable two functions out passes through the one
// between. base is 1 only for the function that uses the name, where a local needs no marking as
// captured. VVOID means the name was not found, so it is a global.
expkind singlevaraux(FuncState* fs, TString* n, expdesc* var, int base) {
    if (fs == nullptr) return VVOID;
    int v = searchvar(fs, n);
    if (v >= 0) {
        init_exp(var, VLOCAL, v);
        if (!base) markupval(fs, v);
        return VLOCAL;
    }
    int idx = searchupvalue(fs, n);
    if (idx < 0) {
        if (singlevaraux(fs->prev, n, var, 0) == VVOID) return VVOID;
        idx = newupvalue(fs, n, var);
    }
    init_exp(var, VUPVAL, idx);
    return VUPVAL;
}

void singlevarname(LexState* ls, expdesc* var, TString* varname) {
    FuncState* fs = ls->fs;
    if (singlevaraux(fs, varname, var, 1) == VVOID) {
        expdesc key;
        // A global x is compiled as a field x of the environment variable. mainfunc registers that
        // name as an upvalue of the outermost function, so this second search finds it.
        singlevaraux(fs, ls->envn, var, 1);
        codestring(ls, &key, varname);
        luaK_indexed(fs, var, &key);
        var->isglobal = 1;
    }
}

void singlevar(LexState* ls, expdesc* var) { singlevarname(ls, var, str_checkname(ls)); }

// Makes the values on the stack match the variables. In "local a, b, c = f()" there are 3
// variables and 1 expression, so extra is 2, plus 1 for the call itself: f is asked for 3 results.
// Without a multiple-result expression the missing values are filled with nil.
void adjust_assign(LexState* ls, int nvars, int nexps, expdesc* e) {
    FuncState* fs = ls->fs;
    int extra = nvars - nexps;
    if (hasmultret(e->k)) {
        extra++;
        if (extra < 0) extra = 0;
        luaK_setreturns(fs, e, extra);
        if (extra > 1) luaK_reserveregs(fs, extra - 1);
    } else {
        if (e->k != VVOID) luaK_exp2nextreg(fs, e);
        if (extra > 0) {
            int reg = fs->freereg;
            luaK_reserveregs(fs, extra);
            luaK_nil(fs, reg, extra);
        }
    }
}

// Limits the recursion of the parser itself, so deeply nested source ends in an error instead of
// exhausting the C stack. Each call needs a matching leavelevel on normal return.
void enterlevel(LexState* ls) {
    lua_State* L = ls->L;
    ++L->nCcalls;
    checklimit(ls->fs, L->nCcalls, LUAI_MAXCCALLS, "C levels");
}
void leavelevel(LexState* ls) { ls->L->nCcalls--; }

// Patches a pending goto to its label and removes the entry by shifting the later ones down. Index
// g then holds the next goto, so a loop over the list must not advance after this call.
void closegoto(LexState* ls, int g, Labeldesc* label) {
    FuncState* fs = ls->fs;
    Labellist* gl = &ls->dyd->gt;
    Labeldesc* gt = &gl->arr[g];
    // More variables active at the label than at the goto means the jump would enter a scope and
    // skip the initialisation of a local.
    if (gt->nactvar < label->nactvar) {
        TString* vname = getlocvar(fs, gt->nactvar)->varname;
        const char* msg = luaO_pushfstring(ls->L, "<goto %s> at line %d jumps into the scope of local '%s'",
                                           getstr(gt->name), gt->line, getstr(vname));
        semerror(ls, msg);
    }
    luaK_patchlist(fs, gt->pc, label->pc);
    for (int i = g; i < gl->n - 1; i++) gl->arr[i] = gl->arr[i + 1];
    gl->n--;
}

// Handles backward jumps: only labels already seen in the current block are searched, and a goto
// that finds none stays pending.
bool findlabel(LexState* ls, int g) {
    FuncState* fs = ls->fs;
    BlockCnt* bl = fs->bl;
    Dyndata* dyd = ls->dyd;
    Labeldesc* gt = &dyd->gt.arr[g];
    for (int i = bl->firstlabel; i < dyd->label.n; i++) {
        Labeldesc* lb = &dyd->label.arr[i];
        if (luaS_eqstr(lb->name, gt->name)) {
            // Jumping back out of the scope of locals may leave captured ones open, so the jump
            // itself is made to close them down to the label's level.
            if (gt->nactvar > lb->nactvar && (bl->upval || dyd->label.n > bl->firstlabel))
                luaK_patchclose(fs, gt->pc, lb->nactvar);
            closegoto(ls, g, lb);
            return true;
        }
    }
    return false;
}

int newlabelentry(LexState* ls, Labellist* l, TString* name, int line, int pc) {
    int n = l->n;
    luaM_growvector(ls->L, l->arr, n, l->size, SHRT_MAX, "labels/gotos");
    l->arr[n].name = name;
    l->arr[n].line = line;
    l->arr[n].nactvar = ls->fs->nactvar;
    l->arr[n].pc = pc;
    l->n++;
    return n;
}

// The counterpart of findlabel for forward jumps: a new label resolves the gotos of this block
// that wait for it. closegoto removes the entry, so i moves on only when nothing matched.
void findgotos(LexState* ls, Labeldesc* lb) {
    Labellist* gl = &ls->dyd->gt;
    int i = ls->fs->bl->firstgoto;
    while (i < gl->n) {
        if (luaS_eqstr(gl->arr[i].name, lb->name)) closegoto(ls, i, lb);
        else i++;
    }
}

// Gotos unresolved at the end of a block are handed to the enclosing one. Their variable count is
// lowered to that of the block's start, since the block's locals are gone, and captured ones are
// closed by the jump. Each is then tried against the labels of the outer block, so fs->bl must
// already point there.
void movegotosout(FuncState* fs, BlockCnt* bl) {
    int i = bl->firstgoto;
    Labellist* gl = &fs->ls->dyd->gt;
    while (i < gl->n) {
        Labeldesc* gt = &gl->arr[i];
        if (gt->nactvar > bl->nactvar) {
            if (bl->upval) luaK_patchclose(fs, gt->pc, bl->nactvar);
            gt->nactvar = bl->nactvar;
        }
        if (!findlabel(fs->ls, i)) i++;
    }
}

void enterblock(FuncState* fs, BlockCnt* bl, uint8_t isloop) {
    bl->isloop = isloop;
    bl->nactvar = fs->nactvar;
    bl->firstlabel = short(fs->ls->dyd->label.n);
    bl->firstgoto = short(fs->ls->dyd->gt.n);
    bl->upval = 0;
    bl->previous = fs->bl;
    fs->bl = bl;
}

// A break is a goto to a label named "break". As that is a reserved word, no label written in the
// source can clash with it.
void breaklabel(LexState* ls) {
    TString* n = luaS_new(ls->L, "break");
    int l = newlabelentry(ls, &ls->dyd->label, n, 0, ls->fs->pc);
    findgotos(ls, &ls->dyd->label.arr[l]);
}

[[noreturn]] void undefgoto(LexState* ls, Labeldesc* gt) {
    // A positive extra marks a reserved word, which here can only be "break", so the message
    // speaks of a loop instead of a label.
    const char* msg = (gt->name->h.tt == LUA_TSHRSTR && gt->name->extra > 0)
                          ? "<%s> at line %d not inside a loop"
                          : "no visible label '%s' for <goto> at line %d";
    msg = luaO_pushfstring(ls->L, msg, getstr(gt->name), gt->line);
    semerror(ls, msg);
}

void leaveblock(FuncState* fs) {
    BlockCnt* bl = fs->bl;
    LexState* ls = fs->ls;
    // A jump to the very next instruction serves only to close the block's captured locals. The
    // outermost block of a function does without it, as it ends in a return.
    if (bl->previous && bl->upval) {
        int j = luaK_jump(fs);
        luaK_patchclose(fs, j, bl->nactvar);
        luaK_patchtohere(fs, j);
    }
    // Has to run while fs->bl is still the loop's block, because findgotos takes its first pending
    // goto from there.
    if (bl->isloop) breaklabel(ls);
    fs->bl = bl->previous;
    removevars(fs, bl->nactvar);
    fs->freereg = fs->nactvar;
    ls->dyd->label.n = bl->firstlabel;
    // With no enclosing block left in the function, a goto still pending can never find its label.
    if (bl->previous) movegotosout(fs, bl);
    else if (bl->firstgoto < ls->dyd->gt.n) undefgoto(ls, &ls->dyd->gt.arr[bl->firstgoto]);
}

Proto* addprototype(LexState* ls) {
    lua_State* L = ls->L;
    FuncState* fs = ls->fs;
    Proto* f = fs->f;
    if (fs->np >= f->sizep) {
        int oldsize = f->sizep;
        luaM_growvector(L, f->p, fs->np, f->sizep, MAXARG_Bx, "functions");
        while (oldsize < f->sizep) f->p[oldsize++] = nullptr;
    }
    Proto* clp = luaF_newproto(L);
    f->p[fs->np++] = clp;
    return clp;
}

// Emitted into the enclosing function, whose latest prototype is at np - 1. It runs before
// close_func, while ls->fs is still the inner function and prev leads to the outer one.
void codeclosure(LexState* ls, expdesc* v) {
    FuncState* fs = ls->fs->prev;
    init_exp(v, VRELOCABLE, luaK_codeABx(fs, OP_CLOSURE, 0, unsigned(fs->np - 1)));
    luaK_exp2nextreg(fs, v);
}

// The caller must set fs->f beforehand. firstlocal marks where this function's part of the shared
// variable list begins.
void open_func(LexState* ls, FuncState* fs, BlockCnt* bl) {
    lua_State* L = ls->L;
    fs->prev = ls->fs;
    fs->ls = ls;
    ls->fs = fs;
    fs->pc = 0;
    fs->lasttarget = 0;
    fs->jpc = NO_JUMP;
    fs->freereg = 0;
    fs->nk = 0;
    fs->np = 0;
    fs->nups = 0;
    fs->nlocvars = 0;
    fs->nactvar = 0;
    fs->firstlocal = ls->dyd->actvar.n;
    fs->bl = nullptr;
    Proto* f = fs->f;
    f->source = ls->source;
    f->maxstacksize = 2;
    // The table is put on the stack so that the collector can reach it during parsing; close_func
    // pops it again.
    fs->h = luaH_new(L);
    sethvalue(L->top, fs->h);
    incr_top(L);
    enterblock(fs, bl, 0);
}

void close_func(LexState* ls) {
    lua_State* L = ls->L;
    FuncState* fs = ls->fs;
    Proto* f = fs->f;
    // A final return is added even if the source ends in one, so execution cannot run past the
    // last instruction.
    luaK_ret(fs, 0, 0);
    leaveblock(fs);
    // From here on no code is emitted, so the arrays can be cut from their grown capacity to the
    // used counts. Code and lineinfo get the same length, one line per instruction.
    f->code = luaM_reallocvector<Instruction>(L, f->code, size_t(f->sizecode), size_t(fs->pc));
    f->sizecode = fs->pc;
    f->lineinfo = luaM_reallocvector<int>(L, f->lineinfo, size_t(f->sizelineinfo), size_t(fs->pc));
    f->sizelineinfo = fs->pc;
    f->k = luaM_reallocvector<TValue>(L, f->k, size_t(f->sizek), size_t(fs->nk));
    f->sizek = fs->nk;
    f->p = luaM_reallocvector<Proto*>(L, f->p, size_t(f->sizep), size_t(fs->np));
    f->sizep = fs->np;
    f->locvars = luaM_reallocvector<LocVar>(L, f->locvars, size_t(f->sizelocvars), size_t(fs->nlocvars));
    f->sizelocvars = fs->nlocvars;
    f->upvalues = luaM_reallocvector<Upvaldesc>(L, f->upvalues, size_t(f->sizeupvalues), size_t(fs->nups));
    f->sizeupvalues = fs->nups;
    ls->fs = fs->prev;
    L->top--;
}

// withuntil is false where "until" must not count as the end of a block: its condition still sees
// the locals of the loop body.
bool block_follow(LexState* ls, bool withuntil) {
    switch (ls->t.token) {
    case TK_ELSE:
    case TK_ELSEIF:
    case TK_END:
    case TK_EOS:
    // The end of the line closes the body of a one-line if or while.
    case TK_EOL: return true;
    case TK_UNTIL: return withuntil;
    default: return false;
    }
}

void statlist(LexState* ls) {
    while (!block_follow(ls, true)) {
        if (ls->t.token == TK_RETURN) {
            statement(ls);
            // A return must be the last statement of its block. Stopping here leaves any other
            // token to the caller, whose check for the closing keyword then fails.
            return;
        }
        statement(ls);
    }
}

void fieldsel(LexState* ls, expdesc* v) {
    FuncState* fs = ls->fs;
    expdesc key;
    luaK_exp2anyregup(fs, v);
    luaX_next(ls);
    checkname(ls, &key);
    luaK_indexed(fs, v, &key);
}

void yindex(LexState* ls, expdesc* v) {
    luaX_next(ls);
    expr(ls, v);
    luaK_exp2val(ls->fs, v);
    checknext(ls, ']');
}

// v holds the list item read last, not yet stored; t describes the table. nh and na count record
// and list items, and tostore counts list items since the last flush.
struct ConsControl {
    expdesc v;
    expdesc* t;
    int nh;
    int na;
    int tostore;
};

void recfield(LexState* ls, ConsControl* cc) {
    FuncState* fs = ls->fs;
    int reg = ls->fs->freereg;
    expdesc key, val;
    if (ls->t.token == TK_NAME) {
        checklimit(fs, cc->nh, INT_MAX - 2, "items in a constructor");
        checkname(ls, &key);
    } else yindex(ls, &key);
    cc->nh++;
    checknext(ls, '=');
    int rkkey = luaK_exp2RK(fs, &key);
    expr(ls, &val);
    luaK_codeABC(fs, OP_SETTABLE, cc->t->u.info, rkkey, luaK_exp2RK(fs, &val));
    // Key and value are finished once stored, so their registers are freed. Pending list items
    // below stay in place.
    fs->freereg = uint8_t(reg);
}

// Puts the previous list item in the next register and flushes after 50 items. It runs before each
// new item, which leaves the last one open for lastlistfield.
void closelistfield(FuncState* fs, ConsControl* cc) {
    if (cc->v.k == VVOID) return;
    luaK_exp2nextreg(fs, &cc->v);
    cc->v.k = VVOID;
    if (cc->tostore == LFIELDS_PER_FLUSH) {
        luaK_setlist(fs, cc->t->u.info, cc->na, cc->tostore);
        cc->tostore = 0;
    }
}

void lastlistfield(FuncState* fs, ConsControl* cc) {
    if (cc->tostore == 0) return;
    if (hasmultret(cc->v.k)) {
        luaK_setmultret(fs, &cc->v);
        luaK_setlist(fs, cc->t->u.info, cc->na, LUA_MULTRET);
        // A call or vararg in last place yields an unknown number of items, so it is not counted
        // in the size hint.
        cc->na--;
    } else {
        if (cc->v.k != VVOID) luaK_exp2nextreg(fs, &cc->v);
        luaK_setlist(fs, cc->t->u.info, cc->na, cc->tostore);
    }
}

void listfield(LexState* ls, ConsControl* cc) {
    expr(ls, &cc->v);
    checklimit(ls->fs, cc->na, INT_MAX - 2, "items in a constructor");
    cc->na++;
    cc->tostore++;
}

void field(LexState* ls, ConsControl* cc) {
    switch (ls->t.token) {
    case TK_NAME:
        // A name may begin "x = 1" or an expression such as "x + 1"; only the token after it
        // tells, hence the lookahead.
        if (luaX_lookahead(ls) != '=') listfield(ls, cc);
        else recfield(ls, cc);
        break;
    case '[': recfield(ls, cc); break;
    default: listfield(ls, cc); break;
    }
}

void constructor(LexState* ls, expdesc* t) {
    FuncState* fs = ls->fs;
    int line = ls->linenumber;
    // Emitted with sizes of 0, as the items are not counted yet. The instruction is patched at the
    // end through its index, since the code array may have moved by then.
    int pc = luaK_codeABC(fs, OP_NEWTABLE, 0, 0, 0);
    ConsControl cc;
    cc.na = cc.nh = cc.tostore = 0;
    cc.t = t;
    init_exp(t, VRELOCABLE, pc);
    init_exp(&cc.v, VVOID, 0);
    luaK_exp2nextreg(ls->fs, t);
    checknext(ls, '{');
    do {
        if (ls->t.token == '}') break;
        closelistfield(fs, &cc);
        field(ls, &cc);
    } while (testnext(ls, ',') || testnext(ls, ';'));
    check_match(ls, '}', '{', line);
    lastlistfield(fs, &cc);
    SETARG_B(fs->f->code[pc], luaO_int2fb(unsigned(cc.na)));
    SETARG_C(fs->f->code[pc], luaO_int2fb(unsigned(cc.nh)));
}

void parlist(LexState* ls) {
    FuncState* fs = ls->fs;
    Proto* f = fs->f;
    int nparams = 0;
    f->is_vararg = 0;
    if (ls->t.token != ')') {
        do {
            switch (ls->t.token) {
            case TK_NAME:
                new_localvar(ls, str_checkname(ls));
                nparams++;
                break;
            case TK_DOTS:
                luaX_next(ls);
                f->is_vararg = 1;
                break;
            default: luaX_syntaxerror(ls, "<name> or '...' expected");
            }
        } while (!f->is_vararg && testnext(ls, ','));
    }
    adjustlocalvars(ls, nparams);
    // Taken from nactvar rather than nparams so that self, activated earlier by body, is included.
    f->numparams = fs->nactvar;
    luaK_reserveregs(fs, fs->nactvar);
}

void body(LexState* ls, expdesc* e, bool ismethod, int line) {
    FuncState new_fs;
    BlockCnt bl;
    new_fs.f = addprototype(ls);
    new_fs.f->linedefined = line;
    open_func(ls, &new_fs, &bl);
    checknext(ls, '(');
    if (ismethod) {
        new_localvarliteral(ls, "self");
        adjustlocalvars(ls, 1);
    }
    parlist(ls);
    checknext(ls, ')');
    statlist(ls);
    new_fs.f->lastlinedefined = ls->linenumber;
    check_match(ls, TK_END, TK_FUNCTION, line);
    codeclosure(ls, e);
    close_func(ls);
}

// Leaves the last expression open and puts the earlier ones in consecutive registers, so the
// caller can still decide how many values a final call gives.
int explist(LexState* ls, expdesc* v) {
    int n = 1;
    expr(ls, v);
    while (testnext(ls, ',')) {
        luaK_exp2nextreg(ls->fs, v);
        expr(ls, v);
        n++;
    }
    return n;
}

void funcargs(LexState* ls, expdesc* f, int line) {
    FuncState* fs = ls->fs;
    expdesc args;
    switch (ls->t.token) {
    case '(':
        luaX_next(ls);
        if (ls->t.token == ')') args.k = VVOID;
        else {
            explist(ls, &args);
            luaK_setmultret(fs, &args);
        }
        check_match(ls, ')', '(', line);
        break;
    case '{': constructor(ls, &args); break;
    case TK_STRING:
        codestring(ls, &args, ls->t.seminfo.ts);
        luaX_next(ls);
        break;
    default: luaX_syntaxerror(ls, "function arguments expected");
    }
    // The function is already in register base, and its arguments follow directly: with base 4 and
    // freereg 7 there are 2 arguments.
    int base = f->u.info;
    int nparams;
    if (hasmultret(args.k)) nparams = LUA_MULTRET;
    else {
        if (args.k != VVOID) luaK_exp2nextreg(fs, &args);
        nparams = fs->freereg - (base + 1);
    }
    // B is the argument count plus one, so LUA_MULTRET becomes 0 and means "up to the stack top".
    // C = 2 asks for one result until a later step changes it.
    init_exp(f, VCALL, luaK_codeABC(fs, OP_CALL, base, nparams + 1, 2));
    luaK_fixline(fs, line);
    // The call consumes the function and its arguments and leaves one result in base.
    fs->freereg = uint8_t(base + 1);
}

// The end of a one-line construct: a block keyword stays for the enclosing statement,
// the end of the line (or chunk) is consumed.
void endoneline(LexState* ls, int who, int line) {
    // Balances the increment made when the one-line form was recognised.
    ls->onelinedepth--;
    switch (ls->t.token) {
    case TK_ELSE:
    case TK_ELSEIF:
    case TK_END:
    case TK_UNTIL: ls->eolwanted = 0; break;
    case TK_EOL: luaX_next(ls); break;
    case TK_EOS: break;
    default: error_unclosed(ls, TK_EOL, who, line);
    }
}

// "? a, b" calls print with the rest of the line as its arguments.
void printshorthand(LexState* ls, expdesc* v) {
    FuncState* fs = ls->fs;
    int line = ls->linenumber;
    luaX_next(ls);
    singlevarname(ls, v, luaS_new(ls->L, "print"));
    luaK_exp2nextreg(fs, v);
    int base = v->u.info;
    expdesc args;
    args.k = VVOID;
    if (ls->t.token != TK_EOL && ls->t.token != TK_EOS) explist(ls, &args);
    int nparams;
    if (hasmultret(args.k)) {
        luaK_setmultret(fs, &args);
        nparams = LUA_MULTRET;
    } else {
        if (args.k != VVOID) luaK_exp2nextreg(fs, &args);
        nparams = fs->freereg - (base + 1);
    }
    if (ls->t.token == TK_EOL) {
        // Inside a one-line if or while the line end is left in place, because endoneline still
        // has to see it.
        if (ls->onelinedepth < 1) luaX_next(ls);
    } else if (ls->t.token != TK_EOS) error_unclosed(ls, TK_EOL, TK_PRINT, line);
    init_exp(v, VCALL, luaK_codeABC(fs, OP_CALL, base, nparams + 1, 2));
    luaK_fixline(fs, line);
    fs->freereg = uint8_t(base + 1);
}

void primaryexp(LexState* ls, expdesc* v) {
    switch (ls->t.token) {
    case '(': {
        int line = ls->linenumber;
        luaX_next(ls);
        expr(ls, v);
        check_match(ls, ')', '(', line);
        // The parentheses turn a variable into a plain value and cut a call down to one result, so
        // "(a) = 1" is refused and "(f())" gives exactly one value.
        luaK_dischargevars(ls->fs, v);
        return;
    }
    case TK_NAME: singlevar(ls, v); return;
    case TK_PRINT: printshorthand(ls, v); return;
    default: luaX_syntaxerror(ls, "unexpected symbol");
    }
}

void suffixedexp(LexState* ls, expdesc* v) {
    FuncState* fs = ls->fs;
    int line = ls->linenumber;
    primaryexp(ls, v);
    for (;;) {
        switch (ls->t.token) {
        case '.': fieldsel(ls, v); break;
        case '[': {
            expdesc key;
            // The table has to be in a register or upvalue before the key is parsed, as the key's
            // code uses the registers above.
            luaK_exp2anyregup(fs, v);
            yindex(ls, &key);
            luaK_indexed(fs, v, &key);
            break;
        }
        case ':': {
            expdesc key;
            luaX_next(ls);
            checkname(ls, &key);
            luaK_self(fs, v, &key);
            funcargs(ls, v, line);
            break;
        }
        case '(':
        case TK_STRING:
        case '{':
            luaK_exp2nextreg(fs, v);
            funcargs(ls, v, line);
            break;
        default: return;
        }
    }
}

void simpleexp(LexState* ls, expdesc* v) {
    switch (ls->t.token) {
    case TK_NUMBER:
        init_exp(v, VKNUM, 0);
        // The number is kept as its raw fixed-point bits.
        v->u.nval = ls->t.seminfo.r.bits();
        break;
    case TK_STRING: codestring(ls, v, ls->t.seminfo.ts); break;
    case TK_NIL: init_exp(v, VNIL, 0); break;
    case TK_TRUE: init_exp(v, VTRUE, 0); break;
    case TK_FALSE: init_exp(v, VFALSE, 0); break;
    case TK_DOTS: {
        FuncState* fs = ls->fs;
        check_condition(ls, fs->f->is_vararg, "cannot use '...' outside a vararg function");
        init_exp(v, VVARARG, luaK_codeABC(fs, OP_VARARG, 0, 1, 0));
        break;
    }
    // Constructors, functions and suffixed expressions consume their own tokens and return; the
    // single-token cases above share the luaX_next at the end.
    case '{': constructor(ls, v); return;
    case TK_FUNCTION:
        luaX_next(ls);
        body(ls, v, false, ls->linenumber);
        return;
    default: suffixedexp(ls, v); return;
    }
    luaX_next(ls);
}

// Consulted only where an operand may start, so '%' and '~' can mean something else here than in
// getbinopr: "%a" reads memory while "a % b" is a remainder.
UnOpr getunopr(int op) {
    switch (op) {
    case TK_NOT: return OPR_NOT;
    case '-': return OPR_MINUS;
    case '~': return OPR_BNOT;
    case '@': return OPR_PEEK;
    case '%': return OPR_PEEK2;
    case '$': return OPR_PEEK4;
    case '#': return OPR_LEN;
    default: return OPR_NOUNOPR;
    }
}

BinOpr getbinopr(int op) {
    switch (op) {
    case '+': return OPR_ADD;
    case '-': return OPR_SUB;
    case '*': return OPR_MUL;
    case '/': return OPR_DIV;
    case '%': return OPR_MOD;
    case '^': return OPR_POW;
    case '\\': return OPR_IDIV;
    case '&': return OPR_BAND;
    case '|': return OPR_BOR;
    case '~':
    case TK_BXOR2: return OPR_BXOR;
    case TK_SHL: return OPR_SHL;
    case TK_SHR: return OPR_SHR;
    case TK_LSHR: return OPR_LSHR;
    case TK_ROTL: return OPR_ROTL;
    case TK_ROTR: return OPR_ROTR;
    case TK_CONCAT: return OPR_CONCAT;
    case TK_NE:
    case TK_NE2: return OPR_NE;
    case TK_EQ: return OPR_EQ;
    case '<': return OPR_LT;
    case TK_LE: return OPR_LE;
    case '>': return OPR_GT;
    case TK_GE: return OPR_GE;
    case TK_AND: return OPR_AND;
    case TK_OR: return OPR_OR;
    default: return OPR_NOBINOPR;
    }
}

// Indexed by BinOpr, so entries must keep its order. A left value above the right one makes an
// operator right associative: in "2^3^2" the second ^ has left 13, above the limit 12 set by the
// first, and is parsed first.
const struct {
    uint8_t left;
    uint8_t right;
} priority[] = {
    {10, 10}, {10, 10}, {11, 11}, {11, 11}, {11, 11}, {13, 12}, {11, 11}, {6, 6}, {4, 4}, {5, 5},
    {7, 7}, {7, 7}, {7, 7}, {7, 7}, {7, 7}, {9, 8}, {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3},
    {2, 2}, {1, 1}};
// Lies below the left priority of ^ and above the other operators, so "-x^2" is -(x^2) while
// "-x*2" is (-x)*2.
constexpr int UNARY_PRIORITY = 12;

// Parses an operand and then every operator that binds tighter than limit, and returns the first
// one that does not. In "1+2*3" the right side of + is read with limit 10; * has 11 and is taken
// in. In "1-2-3" the second - has 10, so it goes back to the outer loop.
BinOpr subexpr(LexState* ls, expdesc* v, int limit) {
    enterlevel(ls);
    UnOpr uop = getunopr(ls->t.token);
    if (uop != OPR_NOUNOPR) {
        int line = ls->linenumber;
        luaX_next(ls);
        subexpr(ls, v, UNARY_PRIORITY);
        luaK_prefix(ls->fs, uop, v, line);
    } else simpleexp(ls, v);
    BinOpr op = getbinopr(ls->t.token);
    while (op != OPR_NOBINOPR && priority[op].left > limit) {
        expdesc v2;
        int line = ls->linenumber;
        luaX_next(ls);
        // Prepares the left operand before the right one is parsed, which fixes its register and,
        // for "and" and "or", emits the jump that skips the right side.
        luaK_infix(ls->fs, op, v);
        BinOpr nextop = subexpr(ls, &v2, priority[op].right);
        luaK_posfix(ls->fs, op, v, &v2, line);
        op = nextop;
    }
    leavelevel(ls);
    return op;
}

void expr(LexState* ls, expdesc* v) { subexpr(ls, v, 0); }

void block(LexState* ls) {
    FuncState* fs = ls->fs;
    BlockCnt bl;
    enterblock(fs, &bl, 0);
    statlist(ls);
    leaveblock(fs);
}

// Targets of a multiple assignment, linked from last to first; each lives in the stack frame of
// its recursive assignment call.
struct LHS_assign {
    LHS_assign* prev;
    expdesc v;
};

// Stores run from the last target to the first, so in "t.x, t = 1, 2" the local t is overwritten
// before t.x is stored. Earlier targets that use the variable as table or key are redirected to a
// copy, made in the first free register.
void check_conflict(LexState* ls, LHS_assign* lh, expdesc* v) {
    FuncState* fs = ls->fs;
    int extra = fs->freereg;
    bool conflict = false;
    for (; lh; lh = lh->prev) {
        if (lh->v.k == VINDEXED) {
            if (lh->v.u.ind.vt == v->k && lh->v.u.ind.t == v->u.info) {
                conflict = true;
                lh->v.u.ind.vt = VLOCAL;
                lh->v.u.ind.t = uint8_t(extra);
            }
            if (v->k == VLOCAL && lh->v.u.ind.idx == v->u.info) {
                conflict = true;
                lh->v.u.ind.idx = short(extra);
            }
        }
    }
    if (conflict) {
        OpCode op = (v->k == VLOCAL) ? OP_MOVE : OP_GETUPVAL;
        luaK_codeABC(fs, op, extra, v->u.info, 0);
        luaK_reserveregs(fs, 1);
    }
}

// Recurses once per target, then evaluates the right side at the deepest level. While unwinding,
// each level stores the value in the topmost register, which the store then frees for the next.
void assignment(LexState* ls, LHS_assign* lh, int nvars) {
    expdesc e;
    check_condition(ls, vkisvar(lh->v.k), "syntax error");
    if (testnext(ls, ',')) {
        LHS_assign nv;
        nv.prev = lh;
        suffixedexp(ls, &nv.v);
        if (nv.v.k != VINDEXED) check_conflict(ls, lh, &nv.v);
        checklimit(ls->fs, nvars + ls->L->nCcalls, LUAI_MAXCCALLS, "C levels");
        assignment(ls, &nv, nvars + 1);
    } else {
        checknext(ls, '=');
        int nexps = explist(ls, &e);
        if (nexps != nvars) {
            adjust_assign(ls, nvars, nexps, &e);
            // Surplus values were evaluated for their effects only; dropping their registers puts
            // the last wanted value on top.
            if (nexps > nvars) ls->fs->freereg = uint8_t(ls->fs->freereg - (nexps - nvars));
        } else {
            // With equal counts the last value can go straight to its variable without passing
            // through a new register.
            luaK_setoneret(ls->fs, &e);
            luaK_storevar(ls->fs, &lh->v, &e);
            return;
        }
    }
    init_exp(&e, VNONRELOC, ls->fs->freereg - 1);
    luaK_storevar(ls->fs, &lh->v, &e);
}

// The value of "v op= e" after its operator: v (in `value`) op (e), e read whole.
void compoundvalue(LexState* ls, BinOpr op, expdesc* value) {
    int line = ls->linenumber;
    enterlevel(ls);
    luaK_infix(ls->fs, op, value);
    expdesc rhs;
    expr(ls, &rhs);
    luaK_posfix(ls->fs, op, value, &rhs, line);
    leavelevel(ls);
}

// "t[k] op= e": the registers holding the target's table and key become temporary
// locals for the statement, so the right side cannot reuse them; released at its end.
void compoundassign(LexState* ls, expdesc* target) {
    FuncState* fs = ls->fs;
    // Relies on the compound tokens from TK_ADDEQ to TK_CONCATEQ having the order of the first
    // BinOpr values.
    BinOpr op = static_cast<BinOpr>(ls->t.token - TK_ADDEQ);
    int nactbefore = fs->nactvar;
    // Registers above the active locals belong to the target: "a.b.c += 1" keeps a.b in one, while
    // a plain local needs none.
    int n = fs->freereg - fs->nactvar;
    if (n > 0) {
        for (int i = 0; i < n; i++) new_localvarliteral(ls, "(for compound)");
        adjustlocalvars(ls, n);
    }
    // The copy is turned into the value read, while target keeps the description needed for the
    // store.
    expdesc lhs = *target;
    luaX_next(ls);
    compoundvalue(ls, op, &lhs);
    luaK_exp2nextreg(fs, &lhs);
    luaK_storevar(fs, target, &lhs);
    removevars(fs, nactbefore);
    fs->freereg = fs->nactvar;
}

int cond(LexState* ls) {
    expdesc v;
    expr(ls, &v);
    // nil and false behave alike in a test, so the code generator has to deal with one of them
    // only.
    if (v.k == VNIL) v.k = VFALSE;
    luaK_goiftrue(ls->fs, &v);
    // The list of jumps taken when the condition is false, which the caller patches to its exit.
    return v.f;
}

// pc is a jump already emitted by the caller: an unconditional one, or the conditional jump of an
// if.
void gotostat(LexState* ls, int pc) {
    int line = ls->linenumber;
    TString* label;
    if (testnext(ls, TK_GOTO)) label = str_checkname(ls);
    else {
        luaX_next(ls);
        label = luaS_new(ls->L, "break");
    }
    int g = newlabelentry(ls, &ls->dyd->gt, label, line, pc);
    findlabel(ls, g);
}

void checkrepeated(FuncState* fs, Labellist* ll, TString* label) {
    for (int i = fs->bl->firstlabel; i < ll->n; i++) {
        if (luaS_eqstr(label, ll->arr[i].name)) {
            const char* msg = luaO_pushfstring(fs->ls->L, "label '%s' already defined on line %d", getstr(label),
                                               ll->arr[i].line);
            semerror(fs->ls, msg);
        }
    }
}

void skipnoopstat(LexState* ls) {
    while (ls->t.token == ';' || ls->t.token == TK_DBCOLON) statement(ls);
}

void labelstat(LexState* ls, TString* label, int line) {
    FuncState* fs = ls->fs;
    Labellist* ll = &ls->dyd->label;
    checkrepeated(fs, ll, label);
    checknext(ls, TK_DBCOLON);
    int l = newlabelentry(ls, ll, label, line, fs->pc);
    skipnoopstat(ls);
    // When nothing but empty statements follows, the block's locals count as already out of scope,
    // so "goto continue" may jump over a local to a label at the end of the block.
    if (block_follow(ls, false)) ll->arr[l].nactvar = fs->bl->nactvar;
    findgotos(ls, &ll->arr[l]);
}

// Whether the statement's body starts on the line of its keyword (`line`, when the lexer
// had read `breaks` line breaks of long comments): those comments count as white space.
bool startsoneline(LexState* ls, int line, int breaks) {
    return ls->t.token != TK_EOS && ls->braces == 0 && ls->linenumber - (ls->commentbreaks - breaks) == line;
}

void whilestat(LexState* ls, int line) {
    FuncState* fs = ls->fs;
    BlockCnt bl;
    // Has to be noted before the next token is read, since that may already pass a long comment.
    const int breaks = ls->commentbreaks;
    luaX_next(ls);
    luaX_trackbraces(ls);
    int whileinit = luaK_getlabel(fs);
    int condexit = cond(ls);
    // Entered after the condition, so that a break inside the body leaves through the label made
    // by leaveblock.
    enterblock(fs, &bl, 1);
    bool oneline = false;
    if (testnext(ls, TK_DO)) {
    } else if (startsoneline(ls, line, breaks)) {
        ls->eolwanted = 1;
        ls->onelinedepth++;
        oneline = true;
    } else error_expected(ls, TK_DO);
    block(ls);
    // The jump back re-evaluates the condition, whose false exit is patched last, behind the loop.
    luaK_jumpto(fs, whileinit);
    if (oneline) endoneline(ls, TK_WHILE, line);
    else check_match(ls, TK_END, TK_WHILE, line);
    leaveblock(fs);
    luaK_patchtohere(fs, condexit);
}

void repeatstat(LexState* ls, int line) {
    FuncState* fs = ls->fs;
    int repeat_init = luaK_getlabel(fs);
    BlockCnt bl1, bl2;
    enterblock(fs, &bl1, 1);
    // Two blocks, as the condition can use locals of the body: the inner one holds the scope, the
    // outer one catches breaks. The inner block ends only after the condition is read.
    enterblock(fs, &bl2, 0);
    luaX_next(ls);
    statlist(ls);
    check_match(ls, TK_UNTIL, TK_REPEAT, line);
    int condexit = cond(ls);
    // Locals captured in the body must be closed on the way back too, so that each round gets
    // fresh ones.
    if (bl2.upval) luaK_patchclose(fs, condexit, bl2.nactvar);
    leaveblock(fs);
    luaK_patchlist(fs, condexit, repeat_init);
    leaveblock(fs);
}

void exp1(LexState* ls) {
    expdesc e;
    expr(ls, &e);
    luaK_exp2nextreg(ls->fs, &e);
}

void forbody(LexState* ls, int base, int line, int nvars, bool isnum) {
    BlockCnt bl;
    FuncState* fs = ls->fs;
    // The three hidden control variables become active here, after their expressions were read, so
    // the source cannot see them early.
    adjustlocalvars(ls, 3);
    checknext(ls, TK_DO);
    int prep = isnum ? luaK_codeAsBx(fs, OP_FORPREP, base, NO_JUMP) : luaK_jump(fs);
    enterblock(fs, &bl, 0);
    adjustlocalvars(ls, nvars);
    luaK_reserveregs(fs, nvars);
    block(ls);
    leaveblock(fs);
    // The entry jump goes to the loop instruction at the end, so a loop with no rounds skips its
    // body. That instruction in turn jumps back to prep + 1, the first one of the body.
    luaK_patchtohere(fs, prep);
    int endfor;
    if (isnum) endfor = luaK_codeAsBx(fs, OP_FORLOOP, base, NO_JUMP);
    else {
        luaK_codeABC(fs, OP_TFORCALL, base, 0, nvars);
        // Puts the loop step on the line of the for, so an error in the iterator call is reported
        // there.
        luaK_fixline(fs, line);
        endfor = luaK_codeAsBx(fs, OP_TFORLOOP, base + 2, NO_JUMP);
    }
    luaK_patchlist(fs, endfor, prep + 1);
    luaK_fixline(fs, line);
}

void fornum(LexState* ls, TString* varname, int line) {
    FuncState* fs = ls->fs;
    int base = fs->freereg;
    new_localvarliteral(ls, "(for index)");
    new_localvarliteral(ls, "(for limit)");
    new_localvarliteral(ls, "(for step)");
    new_localvar(ls, varname);
    checknext(ls, '=');
    exp1(ls);
    checknext(ls, ',');
    exp1(ls);
    if (testnext(ls, ',')) exp1(ls);
    else {
        // A missing step is 1, loaded straight into the third control register.
        luaK_codek(fs, fs->freereg, luaK_numberK(fs, lua_Number(1)));
        luaK_reserveregs(fs, 1);
    }
    forbody(ls, base, line, 1, true);
}

void forlist(LexState* ls, TString* indexname) {
    FuncState* fs = ls->fs;
    expdesc e;
    // Counts the three hidden variables and the first named one, hence nvars - 3 for the body.
    int nvars = 4;
    int base = fs->freereg;
    new_localvarliteral(ls, "(for generator)");
    new_localvarliteral(ls, "(for state)");
    new_localvarliteral(ls, "(for control)");
    new_localvar(ls, indexname);
    while (testnext(ls, ',')) {
        new_localvar(ls, str_checkname(ls));
        nvars++;
    }
    checknext(ls, TK_IN);
    int line = ls->linenumber;
    adjust_assign(ls, 3, explist(ls, &e), &e);
    // The generator is called with copies above the control variables, so room for function, state
    // and control is needed.
    luaK_checkstack(fs, 3);
    forbody(ls, base, line, nvars - 3, false);
}

void forstat(LexState* ls, int line) {
    FuncState* fs = ls->fs;
    BlockCnt bl;
    // This outer block owns the hidden variables and receives breaks; forbody opens another for
    // the declared ones, which are fresh in each round.
    enterblock(fs, &bl, 1);
    luaX_next(ls);
    TString* varname = str_checkname(ls);
    switch (ls->t.token) {
    case '=': fornum(ls, varname, line); break;
    case ',':
    case TK_IN: forlist(ls, varname); break;
    default: luaX_syntaxerror(ls, "'=' or 'in' expected");
    }
    check_match(ls, TK_END, TK_FOR, line);
    leaveblock(fs);
}

// Returns true when this "if" turned out to be a one-line statement.
bool test_then_block(LexState* ls, int* escapelist, bool isif, int ifline, int ifbreaks) {
    BlockCnt bl;
    FuncState* fs = ls->fs;
    expdesc v;
    int jf;
    bool oneline = false;
    luaX_next(ls);
    luaX_trackbraces(ls);
    expr(ls, &v);
    if (ls->t.token == TK_THEN || ls->t.token == TK_DO) luaX_next(ls);
    else if (isif && startsoneline(ls, ifline, ifbreaks)) {
        // Tells the lexer that the line end now matters and has to come back as a token.
        ls->eolwanted = 1;
        ls->onelinedepth++;
        oneline = true;
    } else error_expected(ls, TK_THEN);
    if (ls->t.token == TK_GOTO || ls->t.token == TK_BREAK) {
        // For "if c then break end" the conditional jump itself becomes the goto, taken when c is
        // true, so no separate jump is needed.
        luaK_goiffalse(ls->fs, &v);
        enterblock(fs, &bl, 0);
        gotostat(ls, v.t);
        skipnoopstat(ls);
        if (block_follow(ls, false)) {
            leaveblock(fs);
            return oneline;
        }
        // More statements follow the goto, so a false condition needs its own jump over them.
        jf = luaK_jump(fs);
    } else {
        luaK_goiftrue(ls->fs, &v);
        enterblock(fs, &bl, 0);
        jf = v.f;
    }
    statlist(ls);
    leaveblock(fs);
    // Only needed when another branch follows; without one, execution simply falls out at the end
    // of the if.
    if (ls->t.token == TK_ELSE || ls->t.token == TK_ELSEIF) luaK_concat(fs, escapelist, luaK_jump(fs));
    luaK_patchtohere(fs, jf);
    return oneline;
}

void ifstat(LexState* ls, int line) {
    FuncState* fs = ls->fs;
    int escapelist = NO_JUMP;
    const int breaks = ls->commentbreaks;
    bool oneline = test_then_block(ls, &escapelist, true, line, breaks);
    while (ls->t.token == TK_ELSEIF) test_then_block(ls, &escapelist, false, line, breaks);
    if (testnext(ls, TK_ELSE)) block(ls);
    if (oneline) endoneline(ls, TK_IF, line);
    else check_match(ls, TK_END, TK_IF, line);
    luaK_patchtohere(fs, escapelist);
}

void localfunc(LexState* ls) {
    expdesc b;
    FuncState* fs = ls->fs;
    new_localvar(ls, str_checkname(ls));
    // Activated before the body is parsed, so the function can call itself by name.
    adjustlocalvars(ls, 1);
    body(ls, &b, false, ls->linenumber);
    // The name is usable in the body, but the register holds the closure only from here on, so the
    // debug range starts later. The closure landed in the register of the new local, so its number
    // also serves as the variable index.
    getlocvar(fs, b.u.info)->startpc = fs->pc;
}

void localstat(LexState* ls) {
    int nvars = 0;
    int nexps;
    expdesc e;
    TString* name = nullptr;
    do {
        name = str_checkname(ls);
        new_localvar(ls, name);
        nvars++;
    } while (testnext(ls, ','));
    if (testnext(ls, '=')) nexps = explist(ls, &e);
    else if (nvars == 1 && ls->t.token >= TK_ADDEQ && ls->t.token <= TK_CONCATEQ) {
        // "local a op= e" reads as "local a = a op (e)": published carts use it, and the
        // right side's a is the one in scope before this statement (the new local is not
        // active yet), as in "local a = a + e".
        BinOpr op = static_cast<BinOpr>(ls->t.token - TK_ADDEQ);
        luaX_next(ls);
        singlevarname(ls, &e, name);
        compoundvalue(ls, op, &e);
        nexps = 1;
    } else {
        e.k = VVOID;
        nexps = 0;
    }
    adjust_assign(ls, nvars, nexps, &e);
    // Activation comes after the expressions, so they still see outer variables of the same names.
    adjustlocalvars(ls, nvars);
}

// Every part but the last is read from its table; the last one stays a target for funcstat to
// store into. A colon ends the name and makes the function a method.
bool funcname(LexState* ls, expdesc* v) {
    bool ismethod = false;
    singlevar(ls, v);
    while (ls->t.token == '.') fieldsel(ls, v);
    if (ls->t.token == ':') {
        ismethod = true;
        fieldsel(ls, v);
    }
    return ismethod;
}

void funcstat(LexState* ls, int line) {
    expdesc v, b;
    luaX_next(ls);
    bool ismethod = funcname(ls, &v);
    body(ls, &b, ismethod, line);
    luaK_storevar(ls->fs, &v, &b);
    // The store is emitted after the whole body, so its line is set back to that of the
    // definition.
    luaK_fixline(ls->fs, line);
}

void exprstat(LexState* ls) {
    FuncState* fs = ls->fs;
    LHS_assign v;
    suffixedexp(ls, &v.v);
    if (ls->t.token == '=' || ls->t.token == ',') {
        v.prev = nullptr;
        assignment(ls, &v, 1);
    } else if (ls->t.token >= TK_ADDEQ && ls->t.token <= TK_CONCATEQ) {
        check_condition(ls, vkisvar(v.v.k), "syntax error");
        compoundassign(ls, &v.v);
    } else {
        check_condition(ls, v.v.k == VCALL, "syntax error");
        // The call was emitted for one result; C = 1 changes that to none, as a statement discards
        // them.
        SETARG_C(getcode(fs, &v.v), 1);
    }
}

void retstat(LexState* ls) {
    FuncState* fs = ls->fs;
    expdesc e;
    int first, nret;
    if (block_follow(ls, true) || ls->t.token == ';') first = nret = 0;
    else {
        nret = explist(ls, &e);
        if (hasmultret(e.k)) {
            luaK_setmultret(fs, &e);
            // Only a lone call can become a tail call; with values before it, its results have to
            // be joined to them first.
            if (e.k == VCALL && nret == 1) SET_OPCODE(getcode(fs, &e), OP_TAILCALL);
            first = fs->nactvar;
            nret = LUA_MULTRET;
        } else {
            // A single value may be returned from where it is, so "return x" with a local needs no
            // move.
            if (nret == 1) first = luaK_exp2anyreg(fs, &e);
            else {
                luaK_exp2nextreg(fs, &e);
                // The values were put in consecutive registers right above the active locals, so
                // the first lies at nactvar.
                first = fs->nactvar;
            }
        }
    }
    luaK_ret(fs, first, nret);
    testnext(ls, ';');
}

void statement(LexState* ls) {
    int line = ls->linenumber;
    enterlevel(ls);
    switch (ls->t.token) {
    case ';': luaX_next(ls); break;
    case TK_IF: ifstat(ls, line); break;
    case TK_WHILE: whilestat(ls, line); break;
    case TK_DO:
        luaX_next(ls);
        block(ls);
        check_match(ls, TK_END, TK_DO, line);
        break;
    case TK_FOR: forstat(ls, line); break;
    case TK_REPEAT: repeatstat(ls, line); break;
    case TK_FUNCTION: funcstat(ls, line); break;
    case TK_LOCAL:
        luaX_next(ls);
        if (testnext(ls, TK_FUNCTION)) localfunc(ls);
        else localstat(ls);
        break;
    case TK_DBCOLON:
        luaX_next(ls);
        labelstat(ls, str_checkname(ls), line);
        break;
    case TK_RETURN:
        luaX_next(ls);
        retstat(ls);
        break;
    case TK_BREAK:
    case TK_GOTO: gotostat(ls, luaK_jump(ls->fs)); break;
    default: exprstat(ls); break;
    }
    // Releases the temporaries, so each statement begins with the first free register just above
    // the active locals.
    ls->fs->freereg = ls->fs->nactvar;
    leavelevel(ls);
}

void mainfunc(LexState* ls, FuncState* fs) {
    BlockCnt bl;
    expdesc v;
    open_func(ls, fs, &bl);
    fs->f->is_vararg = 1;
    init_exp(&v, VLOCAL, 0);
    // The environment has to be the first upvalue of the main function, matching the one slot
    // luaY_parser gives its closure. The made-up local in register 0 marks it as coming from
    // outside.
    newupvalue(fs, ls->envn, &v);
    luaX_next(ls);
    statlist(ls);
    // Catches a stray "end" or "until", at which statlist stops just as it does at the end of the
    // text.
    check(ls, TK_EOS);
    close_func(ls);
}
}  // namespace

Closure* luaY_parser(lua_State* L, Zio* z, Mbuffer* buff, Dyndata* dyd, const char* name, int firstchar) {
    LexState lexstate;
    FuncState funcstate;
    Closure* cl = luaF_newLclosure(L, 1);
    // Anchored on the stack before anything else is allocated, so that the prototype and strings
    // hanging from the closure stay reachable. It is left there for the caller.
    setclLvalue(L->top, &cl->l);
    incr_top(L);
    funcstate.f = cl->l.p = luaF_newproto(L);
    funcstate.f->source = luaS_new(L, name);
    lexstate.buff = buff;
    lexstate.dyd = dyd;
    // Only the counts are reset; the arrays keep their capacity and belong to the caller.
    dyd->actvar.n = dyd->gt.n = dyd->label.n = 0;
    luaX_setinput(L, &lexstate, z, funcstate.f->source, firstchar);
    mainfunc(&lexstate, &funcstate);
    return cl;
}

}  // namespace vantile::p8::lua
