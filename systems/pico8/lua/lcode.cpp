// The code generator: expression descriptors turned into register-machine code, with
// jump lists threaded through the jumps and 16.16 constant folding.
#include "systems/pico8/lua/lparser.hpp"

namespace vantile::p8::lua {

namespace {
// Exclusive bound: when luaK_checkstack has to raise the frame size, 249 registers pass and 250
// are refused, so the counts fit the uint8_t fields they are cast to.
constexpr int MAXREGS = 250;

bool hasjumps(const expdesc* e) { return e->t != e->f; }
// A literal with pending jumps is not a plain numeral: its result depends on the path taken, so
// folding it would lose the other outcomes.
bool isnumeral(const expdesc* e) { return e->k == VKNUM && e->t == NO_JUMP && e->f == NO_JUMP; }

// Until a jump is patched, its sBx field holds the link to the next jump of its list, and NO_JUMP
// ends the list. Offsets count from the instruction after the jump: at pc 10, an offset of -4
// leads to 7.
int getjump(FuncState* fs, int pc) {
    int offset = GETARG_sBx(fs->f->code[pc]);
    return offset == NO_JUMP ? NO_JUMP : (pc + 1) + offset;
}

// Serves both for linking list entries and for setting final targets. A jump at 10 to 20 stores 9,
// and one at 20 back to 10 stores -11. An offset that does not fit raises a syntax error before
// the instruction is changed.
void fixjump(FuncState* fs, int pc, int dest) {
    Instruction* jmp = &fs->f->code[pc];
    int offset = dest - (pc + 1);
    if (offset > MAXARG_sBx || offset < -MAXARG_sBx) luaX_syntaxerror(fs->ls, "control structure too long");
    SETARG_sBx(*jmp, offset);
}

// Lists store the pc of the jump, but for a conditional jump the condition sits in the test just
// before it. An unconditional jump is its own control. The pc >= 1 check keeps the look-back
// inside the code array.
Instruction* getjumpcontrol(FuncState* fs, int pc) {
    Instruction* pi = &fs->f->code[pc];
    if (pc >= 1 && testTMode(GET_OPCODE(*(pi - 1)))) return pi - 1;
    return pi;
}

// True when some jump in the list carries no value of its own, in which case exp2reg must emit
// instructions that load the boolean. An empty list needs none.
bool need_value(FuncState* fs, int list) {
    for (; list != NO_JUMP; list = getjump(fs, list))
        if (GET_OPCODE(*getjumpcontrol(fs, list)) != OP_TESTSET) return true;
    return false;
}

// Settles the destination of an OP_TESTSET. It copies into reg when that is a real register other
// than the tested one; with NO_REG, or when the value already sits in reg, it is reduced to a
// plain OP_TEST. A false return means the control was something else and is unchanged, and
// patchlistaux picks the jump target from that.
bool patchtestreg(FuncState* fs, int node, int reg) {
    Instruction* i = getjumpcontrol(fs, node);
    if (GET_OPCODE(*i) != OP_TESTSET) return false;
    if (reg != NO_REG && reg != GETARG_B(*i)) SETARG_A(*i, reg);
    else *i = CREATE_ABC(OP_TEST, GETARG_B(*i), 0, GETARG_C(*i));
    return true;
}

void removevalues(FuncState* fs, int list) {
    for (; list != NO_JUMP; list = getjump(fs, list)) patchtestreg(fs, list, NO_REG);
}

// Sends each jump to one of two places: those whose OP_TESTSET delivers the value go to vtarget,
// the rest to dtarget, where the value still has to be produced.
void patchlistaux(FuncState* fs, int list, int vtarget, int reg, int dtarget) {
    while (list != NO_JUMP) {
        // The link must be read first, because fixjump overwrites the field that holds it.
        int next = getjump(fs, list);
        if (patchtestreg(fs, list, reg)) fixjump(fs, list, vtarget);
        else fixjump(fs, list, dtarget);
        list = next;
    }
}

// Jumps to the current position wait in jpc until an instruction is really emitted there. No value
// is wanted from them, so both targets are the same.
void dischargejpc(FuncState* fs) {
    patchlistaux(fs, fs->jpc, fs->pc, NO_REG, fs->pc);
    fs->jpc = NO_JUMP;
}

int luaK_code(FuncState* fs, Instruction i) {
    Proto* f = fs->f;
    // Must run while fs->pc is still the index of the new instruction, since that is where the
    // waiting jumps are sent.
    dischargejpc(fs);
    luaM_growvector(fs->ls->L, f->code, fs->pc, f->sizecode, 2147483645, "opcodes");
    f->code[fs->pc] = i;
    luaM_growvector(fs->ls->L, f->lineinfo, fs->pc, f->sizelineinfo, 2147483645, "opcodes");
    f->lineinfo[fs->pc] = fs->ls->lastline;
    return fs->pc++;
}

// Holds an operand too wide for the instruction before it, so nothing may be emitted between the
// two.
int codeextraarg(FuncState* fs, int a) { return luaK_code(fs, CREATE_Ax(OP_EXTRAARG, a)); }

// Constants and active locals are left alone; just temporaries are given back. The counter merely
// drops by one, so temporaries have to be released from the top down: with freereg at 7, first 6,
// then 5.
void freereg(FuncState* fs, int reg) {
    if (!ISK(reg) && reg >= fs->nactvar) fs->freereg--;
}

void freeexp(FuncState* fs, expdesc* e) {
    if (e->k == VNONRELOC) freereg(fs, e->u.info);
}

// Returns the index of a constant, reusing an equal one if the table fs->h knows it. Key and value
// are separate parameters because nil cannot be a table key.
int addk(FuncState* fs, TValue* key, TValue* v) {
    lua_State* L = fs->ls->L;
    const TValue* idx = luaH_get(fs->h, key);
    Proto* f = fs->f;
    if (ttisnumber(idx)) {
        int k = idx->value_.n;  // the cache holds the plain index in the number's bits
        // A cached index counts only if it is in range and the constant there has the same type
        // tag and raw value; otherwise a new constant is appended.
        if (k < fs->nk && f->k[k].tt_ == v->tt_ && luaV_rawequalobj(&f->k[k], v)) return k;
    }
    // Taken before the array grows, so that the slots added by growth can be set to nil and none
    // is left uninitialized.
    int oldsize = f->sizek;
    int k = fs->nk;
    TValue kv;
    kv.tt_ = LUA_TNUMBER;
    kv.value_.n = k;
    setobj(luaH_set(L, fs->h, key), &kv);
    luaM_growvector(L, f->k, k, f->sizek, MAXARG_Ax, "constants");
    while (oldsize < f->sizek) setnilvalue(&f->k[oldsize++]);
    setobj(&f->k[k], v);
    fs->nk++;
    return k;
}

int boolK(FuncState* fs, int b) {
    TValue o;
    setbvalue(&o, b);
    return addk(fs, &o, &o);
}

// The cache table itself serves as the key for nil, as no other constant can be equal to it.
int nilK(FuncState* fs) {
    TValue k, v;
    setnilvalue(&v);
    sethvalue(&k, fs->h);
    return addk(fs, &k, &v);
}

// The label comes first because these loads are jump targets. A nonzero jump operand makes
// OP_LOADBOOL skip the next instruction.
int code_label(FuncState* fs, int A, int b, int jump) {
    luaK_getlabel(fs);
    return luaK_codeABC(fs, OP_LOADBOOL, A, b, jump);
}

// Puts the value in reg and marks it VNONRELOC. A VJMP has no value yet, so it leaves through the
// default case with its kind unchanged, which exp2reg depends on.
void discharge2reg(FuncState* fs, expdesc* e, int reg) {
    luaK_dischargevars(fs, e);
    switch (e->k) {
    case VNIL: luaK_nil(fs, reg, 1); break;
    case VFALSE:
    case VTRUE: luaK_codeABC(fs, OP_LOADBOOL, reg, e->k == VTRUE, 0); break;
    case VK: luaK_codek(fs, reg, e->u.info); break;
    case VKNUM: luaK_codek(fs, reg, luaK_numberK(fs, lua_Number::frombits(e->u.nval))); break;
    // The instruction was emitted with an open destination; filling it in here saves a move.
    case VRELOCABLE: SETARG_A(getcode(fs, e), reg); break;
    case VNONRELOC:
        if (reg != e->u.info) luaK_codeABC(fs, OP_MOVE, reg, e->u.info, 0);
        break;
    default: return;
    }
    e->u.info = reg;
    e->k = VNONRELOC;
}

void discharge2anyreg(FuncState* fs, expdesc* e) {
    if (e->k != VNONRELOC) {
        luaK_reserveregs(fs, 1);
        discharge2reg(fs, e, fs->freereg - 1);
    }
}

void exp2reg(FuncState* fs, expdesc* e, int reg) {
    discharge2reg(fs, e, reg);
    // The jump of a comparison is taken when the comparison holds, so it joins the exits that mean
    // true.
    if (e->k == VJMP) luaK_concat(fs, &e->t, e->u.info);
    if (hasjumps(e)) {
        int p_f = NO_JUMP, p_t = NO_JUMP;
        if (need_value(fs, e->t) || need_value(fs, e->f)) {
            // An ordinary value must jump over the two boolean loads. A VJMP that falls through
            // means false, so it may run straight into the first load. With the skipping jump at
            // 20, false is loaded at 21, true at 22, and both paths meet at 23.
            int fj = (e->k == VJMP) ? NO_JUMP : luaK_jump(fs);
            p_f = code_label(fs, reg, 0, 1);
            p_t = code_label(fs, reg, 1, 0);
            luaK_patchtohere(fs, fj);
        }
        int final = luaK_getlabel(fs);
        // Jumps that bring their own value go to the end, the others to the matching load. If no
        // loads were emitted, need_value has found no jump that would use the NO_JUMP target.
        patchlistaux(fs, e->f, final, reg, p_f);
        patchlistaux(fs, e->t, final, reg, p_t);
    }
    e->f = e->t = NO_JUMP;
    e->u.info = reg;
    e->k = VNONRELOC;
}

// Works on a comparison jump, where the instruction before it keeps the expected result in A;
// flipping 1 and 0 reverses when the jump is taken.
void invertjump(FuncState* fs, expdesc* e) {
    Instruction* pc = getjumpcontrol(fs, e->u.info);
    SETARG_A(*pc, !(GETARG_A(*pc)));
}

// Returns the pc of the jump, not of the test, since that is what the jump lists link.
int condjump(FuncState* fs, OpCode op, int A, int B, int C) {
    luaK_codeABC(fs, op, A, B, C);
    return luaK_jump(fs);
}

int jumponcond(FuncState* fs, expdesc* e, int cond) {
    if (e->k == VRELOCABLE) {
        Instruction ie = getcode(fs, e);
        if (GET_OPCODE(ie) == OP_NOT) {
            // Drops the OP_NOT, which must be the last instruction emitted, and tests its operand
            // with the opposite condition instead.
            fs->pc--;
            return condjump(fs, OP_TEST, GETARG_B(ie), 0, !cond);
        }
    }
    discharge2anyreg(fs, e);
    freeexp(fs, e);
    // The destination stays NO_REG until patchtestreg learns whether the value is wanted and
    // where.
    return condjump(fs, OP_TESTSET, NO_REG, e->u.info, cond);
}

// Constants are negated without emitting code. Every number counts as true in Lua, zero included,
// so any numeral turns into VFALSE.
void codenot(FuncState* fs, expdesc* e) {
    luaK_dischargevars(fs, e);
    switch (e->k) {
    case VNIL:
    case VFALSE: e->k = VTRUE; break;
    case VK:
    case VKNUM:
    case VTRUE: e->k = VFALSE; break;
    case VJMP: invertjump(fs, e); break;
    case VRELOCABLE:
    case VNONRELOC:
        discharge2anyreg(fs, e);
        freeexp(fs, e);
        e->u.info = luaK_codeABC(fs, OP_NOT, 0, e->u.info, 0);
        e->k = VRELOCABLE;
        break;
    default: break;
    }
    // Negation swaps the meaning of the exits, so the lists trade places. The tested values are no
    // longer the result, so their OP_TESTSETs become plain tests.
    int temp = e->f;
    e->f = e->t;
    e->t = temp;
    removevalues(fs, e->f);
    removevalues(fs, e->t);
}

// On success the result replaces e1 and no code is needed: 3 + 4 becomes the numeral 7. On failure
// both operands are untouched and codearith emits the instruction.
bool constfolding(OpCode op, expdesc* e1, expdesc* e2) {
    if (op < OP_ADD || op > OP_ROTR) return false;
    if (!isnumeral(e1) || !isnumeral(e2)) return false;
    // Division and modulo by a zero literal are left to run time.
    if ((op == OP_DIV || op == OP_MOD) && e2->u.nval == 0) return false;
    // Subtracting OP_ADD turns the opcode into the operator number of luaO_arith, so both must
    // keep the same order.
    lua_Number r = luaO_arith(nullptr, op - OP_ADD, lua_Number::frombits(e1->u.nval), lua_Number::frombits(e2->u.nval));
    e1->u.nval = r.bits();
    return true;
}

bool isunary(OpCode op) {
    return op == OP_UNM || op == OP_BNOT || op == OP_LEN || op == OP_PEEK || op == OP_PEEK2 || op == OP_PEEK4;
}

void codearith(FuncState* fs, OpCode op, expdesc* e1, expdesc* e2, int line) {
    if (constfolding(op, e1, e2)) return;
    int o2 = isunary(op) ? 0 : luaK_exp2RK(fs, e2);
    int o1 = luaK_exp2RK(fs, e1);
    // Frees the higher operand first to respect the order freereg needs. With operands in 5 and 6,
    // register 6 goes before 5; constant operands are not freed at all.
    if (o1 > o2) {
        freeexp(fs, e1);
        freeexp(fs, e2);
    } else {
        freeexp(fs, e2);
        freeexp(fs, e1);
    }
    e1->u.info = luaK_codeABC(fs, op, 0, o1, o2);
    e1->k = VRELOCABLE;
    // The operator's line replaces the last line read, which can be later when the right operand
    // spans lines.
    luaK_fixline(fs, line);
}

void codecomp(FuncState* fs, OpCode op, int cond, expdesc* e1, expdesc* e2) {
    int o1 = luaK_exp2RK(fs, e1);
    int o2 = luaK_exp2RK(fs, e2);
    freeexp(fs, e2);
    freeexp(fs, e1);
    // There is no opcode for greater-than, and cond 0 merely marks it here. a > b becomes b < a
    // and a >= b becomes b <= a, both with cond 1. Inequality keeps OP_EQ with cond 0.
    if (cond == 0 && op != OP_EQ) {
        int temp = o1;
        o1 = o2;
        o2 = temp;
        cond = 1;
    }
    e1->u.info = condjump(fs, op, cond, o1, o2);
    e1->k = VJMP;
}
}  // namespace

void luaK_nil(FuncState* fs, int from, int n) {
    int l = from + n - 1;
    // Merging is allowed only if no jump lands here, as such a jump would bypass the earlier
    // OP_LOADNIL.
    if (fs->pc > fs->lasttarget && fs->pc > 0) {
        Instruction* previous = &fs->f->code[fs->pc - 1];
        if (GET_OPCODE(*previous) == OP_LOADNIL) {
            int pfrom = GETARG_A(*previous);
            int pl = pfrom + GETARG_B(*previous);
            // The ranges must overlap or touch. If the previous instruction clears 2 to 4 and
            // register 5 follows, it is widened to A = 2, B = 3 and nothing is emitted.
            if ((pfrom <= from && from <= pl + 1) || (from <= pfrom && pfrom <= l + 1)) {
                if (pfrom < from) from = pfrom;
                if (pl > l) l = pl;
                SETARG_A(*previous, from);
                SETARG_B(*previous, l - from);
                return;
            }
        }
    }
    luaK_codeABC(fs, OP_LOADNIL, from, n - 1, 0);
}

int luaK_jump(FuncState* fs) {
    // Jumps waiting for this position are taken off jpc before the new jump is emitted and then
    // added to its list, so they go directly to its final target rather than jumping to a jump.
    int jpc = fs->jpc;
    fs->jpc = NO_JUMP;
    int j = luaK_codeAsBx(fs, OP_JMP, 0, NO_JUMP);
    luaK_concat(fs, &j, jpc);
    return j;
}

// The count is stored plus one: two values give 3, and LUA_MULTRET gives 0.
void luaK_ret(FuncState* fs, int first, int nret) { luaK_codeABC(fs, OP_RETURN, first, nret + 1, 0); }

// Recording the position as a jump target stops luaK_nil from merging across it.
int luaK_getlabel(FuncState* fs) {
    fs->lasttarget = fs->pc;
    return fs->pc;
}

// Nothing is emitted at the current pc yet, so jumps there are queued; jumps to another target are
// patched at once, with their values dropped.
void luaK_patchlist(FuncState* fs, int list, int target) {
    if (target == fs->pc) luaK_patchtohere(fs, list);
    else patchlistaux(fs, list, target, NO_REG, target);
}

// The level is stored plus one, so level 0 becomes 1 and an A of 0 keeps meaning that nothing is
// to be closed. The links between the jumps stay intact.
void luaK_patchclose(FuncState* fs, int list, int level) {
    level++;
    while (list != NO_JUMP) {
        int next = getjump(fs, list);
        SETARG_A(fs->f->code[list], level);
        list = next;
    }
}

void luaK_patchtohere(FuncState* fs, int list) {
    luaK_getlabel(fs);
    luaK_concat(fs, &fs->jpc, list);
}

// Appends l2 at the tail of the list in l1, or starts it with l2 if it is empty. The lists must be
// distinct, or the links would form a loop.
void luaK_concat(FuncState* fs, int* l1, int l2) {
    if (l2 == NO_JUMP) return;
    if (*l1 == NO_JUMP) *l1 = l2;
    else {
        int list = *l1;
        int next;
        while ((next = getjump(fs, list)) != NO_JUMP) list = next;
        fixjump(fs, list, l2);
    }
}

int luaK_codeABC(FuncState* fs, OpCode o, int a, int b, int c) { return luaK_code(fs, CREATE_ABC(o, a, b, c)); }

int luaK_codeABx(FuncState* fs, OpCode o, int a, unsigned int bc) { return luaK_code(fs, CREATE_ABx(o, a, int(bc))); }

// An index above MAXARG_Bx goes in a following OP_EXTRAARG. The pc returned is still that of the
// load itself.
int luaK_codek(FuncState* fs, int reg, int k) {
    if (k <= MAXARG_Bx) return luaK_codeABx(fs, OP_LOADK, reg, unsigned(k));
    int p = luaK_codeABx(fs, OP_LOADKX, reg, 0);
    codeextraarg(fs, k);
    return p;
}

// Raises the recorded frame size to the deepest use so far and does not lower it. The limit is
// tested before the value is narrowed to uint8_t.
void luaK_checkstack(FuncState* fs, int n) {
    int newstack = fs->freereg + n;
    if (newstack > fs->f->maxstacksize) {
        if (newstack >= MAXREGS) luaX_syntaxerror(fs->ls, "function or expression too complex");
        fs->f->maxstacksize = uint8_t(newstack);
    }
}

void luaK_reserveregs(FuncState* fs, int n) {
    luaK_checkstack(fs, n);
    fs->freereg = uint8_t(fs->freereg + n);
}

int luaK_stringK(FuncState* fs, TString* s) {
    TValue o;
    setsvalue(&o, s);
    return addk(fs, &o, &o);
}

int luaK_numberK(FuncState* fs, lua_Number r) {
    TValue o;
    setnvalue(&o, r);
    return addk(fs, &o, &o);
}

// Calls keep the result count in C and varargs in B, each plus one. A vararg also needs a
// destination, so it gets the next free register, while a call already has its base.
void luaK_setreturns(FuncState* fs, expdesc* e, int nresults) {
    if (e->k == VCALL) SETARG_C(getcode(fs, e), nresults + 1);
    else if (e->k == VVARARG) {
        SETARG_B(getcode(fs, e), nresults + 1);
        SETARG_A(getcode(fs, e), fs->freereg);
        luaK_reserveregs(fs, 1);
    }
}

// The single result of a call lands in the call's own A register, so its place is fixed. A vararg
// is set to one value, encoded as 2, with its destination still open.
void luaK_setoneret(FuncState* fs, expdesc* e) {
    if (e->k == VCALL) {
        e->k = VNONRELOC;
        e->u.info = GETARG_A(getcode(fs, e));
    } else if (e->k == VVARARG) {
        SETARG_B(getcode(fs, e), 2);
        e->k = VRELOCABLE;
    }
}

void luaK_dischargevars(FuncState* fs, expdesc* e) {
    switch (e->k) {
    // A local already lives in a register, so only the kind changes and no code is emitted.
    case VLOCAL: e->k = VNONRELOC; break;
    case VUPVAL:
        e->u.info = luaK_codeABC(fs, OP_GETUPVAL, 0, e->u.info, 0);
        e->k = VRELOCABLE;
        break;
    case VINDEXED: {
        int idx = e->u.ind.idx, t = e->u.ind.t, vt = e->u.ind.vt;
        OpCode op;
        // The key was allocated after the table, so its register goes back first. A table held in
        // an upvalue has no register to free.
        freereg(fs, idx);
        if (vt == VLOCAL) {
            freereg(fs, t);
            op = e->isglobal ? OP_GETGLOBAL : OP_GETTABLE;
        } else op = e->isglobal ? OP_GETGLOBALUP : OP_GETTABUP;
        e->u.info = luaK_codeABC(fs, op, 0, t, idx);
        e->k = VRELOCABLE;
        e->isglobal = 0;
        break;
    }
    case VVARARG:
    case VCALL: luaK_setoneret(fs, e); break;
    default: break;
    }
}

// Freeing before reserving lets a value in the top temporary stay where it is: with freereg 6 and
// the value in 5, the count drops to 5, returns to 6, and the target is 5 again.
void luaK_exp2nextreg(FuncState* fs, expdesc* e) {
    luaK_dischargevars(fs, e);
    freeexp(fs, e);
    luaK_reserveregs(fs, 1);
    exp2reg(fs, e, fs->freereg - 1);
}

int luaK_exp2anyreg(FuncState* fs, expdesc* e) {
    luaK_dischargevars(fs, e);
    if (e->k == VNONRELOC) {
        if (!hasjumps(e)) return e->u.info;
        // Pending jumps write their result into the register. That is fine for a temporary, but an
        // active local would be overwritten, so its value goes to a new register.
        if (e->u.info >= fs->nactvar) {
            exp2reg(fs, e, e->u.info);
            return e->u.info;
        }
    }
    luaK_exp2nextreg(fs, e);
    return e->u.info;
}

// An upvalue without jumps is left as it is, because luaK_indexed can index it without loading it
// first.
void luaK_exp2anyregup(FuncState* fs, expdesc* e) {
    if (e->k != VUPVAL || hasjumps(e)) luaK_exp2anyreg(fs, e);
}

void luaK_exp2val(FuncState* fs, expdesc* e) {
    if (hasjumps(e)) luaK_exp2anyreg(fs, e);
    else luaK_dischargevars(fs, e);
}

// Returns a constant index marked by RKASK, or a register when the constant's index is above
// MAXINDEXRK.
int luaK_exp2RK(FuncState* fs, expdesc* e) {
    luaK_exp2val(fs, e);
    switch (e->k) {
    case VTRUE:
    case VFALSE:
    case VNIL:
        // Adding the constant may use index nk itself, hence the test on nk before nilK or boolK
        // is called.
        if (fs->nk <= MAXINDEXRK) {
            e->u.info = (e->k == VNIL) ? nilK(fs) : boolK(fs, (e->k == VTRUE));
            e->k = VK;
            return RKASK(e->u.info);
        }
        break;
    case VKNUM:
        e->u.info = luaK_numberK(fs, lua_Number::frombits(e->u.nval));
        e->k = VK;
        [[fallthrough]];
    case VK:
        if (e->u.info <= MAXINDEXRK) return RKASK(e->u.info);
        break;
    default: break;
    }
    return luaK_exp2anyreg(fs, e);
}

void luaK_storevar(FuncState* fs, expdesc* var, expdesc* ex) {
    switch (var->k) {
    case VLOCAL:
        // Released first so that the value is built directly in the local's register. The early
        // return avoids freeing it a second time below.
        freeexp(fs, ex);
        exp2reg(fs, ex, var->u.info);
        return;
    case VUPVAL: {
        int e = luaK_exp2anyreg(fs, ex);
        luaK_codeABC(fs, OP_SETUPVAL, e, var->u.info, 0);
        break;
    }
    case VINDEXED: {
        OpCode op = (var->u.ind.vt == VLOCAL) ? OP_SETTABLE : OP_SETTABUP;
        int e = luaK_exp2RK(fs, ex);
        luaK_codeABC(fs, op, var->u.ind.t, var->u.ind.idx, e);
        break;
    }
    default: break;
    }
    freeexp(fs, ex);
}

void luaK_self(FuncState* fs, expdesc* e, expdesc* key) {
    luaK_exp2anyreg(fs, e);
    int ereg = e->u.info;
    // The object's register is released before two are reserved, so an object in temporary 4 is
    // replaced by the method in 4 and the object again in 5.
    freeexp(fs, e);
    e->u.info = fs->freereg;
    e->k = VNONRELOC;
    luaK_reserveregs(fs, 2);
    luaK_codeABC(fs, OP_SELF, e->u.info, ereg, luaK_exp2RK(fs, key));
    freeexp(fs, key);
}

// Emits code that falls through when the value is true and adds the false exit to e->f. Constants
// known to be true need no jump.
void luaK_goiftrue(FuncState* fs, expdesc* e) {
    int pc;
    luaK_dischargevars(fs, e);
    switch (e->k) {
    case VJMP:
        // A comparison jumps when it holds; here it must jump when it fails.
        invertjump(fs, e);
        pc = e->u.info;
        break;
    case VK:
    case VKNUM:
    case VTRUE: pc = NO_JUMP; break;
    default: pc = jumponcond(fs, e, 0); break;
    }
    luaK_concat(fs, &e->f, pc);
    // Exits already known to be true continue at the code that comes next.
    luaK_patchtohere(fs, e->t);
    e->t = NO_JUMP;
}

// Mirror of luaK_goiftrue: false falls through and true exits collect in e->t, so a comparison
// jump can be used without inversion.
void luaK_goiffalse(FuncState* fs, expdesc* e) {
    int pc;
    luaK_dischargevars(fs, e);
    switch (e->k) {
    case VJMP: pc = e->u.info; break;
    case VNIL:
    case VFALSE: pc = NO_JUMP; break;
    default: pc = jumponcond(fs, e, 1); break;
    }
    luaK_concat(fs, &e->t, pc);
    luaK_patchtohere(fs, e->f);
    e->f = NO_JUMP;
}

void luaK_indexed(FuncState* fs, expdesc* t, expdesc* k) {
    // Both the register and the kind are read before u.ind and the kind are overwritten, since the
    // members of u share storage.
    int tinfo = t->u.info;
    uint8_t vt = uint8_t(t->k == VUPVAL ? VUPVAL : VLOCAL);
    int idx = luaK_exp2RK(fs, k);
    t->u.ind.t = uint8_t(tinfo);
    t->u.ind.idx = short(idx);
    t->u.ind.vt = vt;
    t->k = VINDEXED;
    t->isglobal = 0;
}

void luaK_prefix(FuncState* fs, UnOpr op, expdesc* e, int line) {
    // A dummy second operand for codearith, which encodes 0 in its place for unary operators.
    expdesc e2;
    e2.t = e2.f = NO_JUMP;
    e2.k = VKNUM;
    e2.u.nval = 0;
    e2.isglobal = 0;
    switch (op) {
    case OPR_MINUS:
        if (isnumeral(e)) e->u.nval = (-lua_Number::frombits(e->u.nval)).bits();
        else {
            luaK_exp2anyreg(fs, e);
            codearith(fs, OP_UNM, e, &e2, line);
        }
        break;
    case OPR_BNOT:
        // The complement is taken on the raw 16.16 bits, fraction included, so ~0 has every bit
        // set.
        if (isnumeral(e)) e->u.nval = ~e->u.nval;
        else {
            luaK_exp2anyreg(fs, e);
            codearith(fs, OP_BNOT, e, &e2, line);
        }
        break;
    case OPR_NOT: codenot(fs, e); break;
    case OPR_LEN:
    case OPR_PEEK:
    case OPR_PEEK2:
    case OPR_PEEK4: {
        // Indexed by the distance from OPR_PEEK, so the order must follow the operator enumeration
        // and not the case labels above.
        static const OpCode ops[] = {OP_PEEK, OP_PEEK2, OP_PEEK4, OP_LEN};
        luaK_exp2anyreg(fs, e);
        codearith(fs, ops[op - OPR_PEEK], e, &e2, line);
        break;
    }
    default: break;
    }
}

// Runs between reading the left and the right operand, so the left one must be settled now:
// logical operators emit their exit jump, and concatenation needs its operands in consecutive
// registers.
void luaK_infix(FuncState* fs, BinOpr op, expdesc* v) {
    switch (op) {
    case OPR_AND: luaK_goiftrue(fs, v); break;
    case OPR_OR: luaK_goiffalse(fs, v); break;
    case OPR_CONCAT: luaK_exp2nextreg(fs, v); break;
    default:
        if (op <= OPR_ROTR) {
            // Numerals stay unloaded so that constfolding can still combine them with the right
            // operand.
            if (!isnumeral(v)) luaK_exp2RK(fs, v);
        } else luaK_exp2RK(fs, v);
        break;
    }
}

void luaK_posfix(FuncState* fs, BinOpr op, expdesc* e1, expdesc* e2, int line) {
    switch (op) {
    case OPR_AND:
        luaK_dischargevars(fs, e2);
        // The left operand's false exits join those of the right one, whose value becomes the
        // result when the left is true.
        luaK_concat(fs, &e2->f, e1->f);
        *e1 = *e2;
        break;
    case OPR_OR:
        luaK_dischargevars(fs, e2);
        luaK_concat(fs, &e2->t, e1->t);
        *e1 = *e2;
        break;
    case OPR_CONCAT:
        luaK_exp2val(fs, e2);
        // Concatenation groups to the right, so in a .. b .. c the instruction for b .. c already
        // exists. Moving its first register down to that of a makes one instruction join all
        // three.
        if (e2->k == VRELOCABLE && GET_OPCODE(getcode(fs, e2)) == OP_CONCAT) {
            freeexp(fs, e1);
            SETARG_B(getcode(fs, e2), e1->u.info);
            e1->k = VRELOCABLE;
            e1->u.info = e2->u.info;
        } else {
            luaK_exp2nextreg(fs, e2);
            codearith(fs, OP_CONCAT, e1, e2, line);
        }
        break;
    case OPR_EQ:
    case OPR_LT:
    // Maps operators to opcodes by distance, so equal, less and less-or-equal must be in the same
    // order in both enumerations, as must their three opposites below.
    case OPR_LE: codecomp(fs, static_cast<OpCode>(op - OPR_EQ + OP_EQ), 1, e1, e2); break;
    case OPR_NE:
    case OPR_GT:
    case OPR_GE: codecomp(fs, static_cast<OpCode>(op - OPR_NE + OP_EQ), 0, e1, e2); break;
    default:
        if (op <= OPR_ROTR) codearith(fs, static_cast<OpCode>(op - OPR_ADD + OP_ADD), e1, e2, line);
        break;
    }
}

// Changes the line of the last emitted instruction, so at least one must exist.
void luaK_fixline(FuncState* fs, int line) { fs->f->lineinfo[fs->pc - 1] = line; }

void luaK_setlist(FuncState* fs, int base, int nelems, int tostore) {
    // Batches count from 1: LFIELDS_PER_FLUSH items are batch 1, and one more item starts batch 2.
    int c = (nelems - 1) / LFIELDS_PER_FLUSH + 1;
    int b = (tostore == LUA_MULTRET) ? 0 : tostore;
    if (c <= MAXARG_C) luaK_codeABC(fs, OP_SETLIST, base, b, c);
    else if (c <= MAXARG_Ax) {
        // A zero in C says that the batch number is in the OP_EXTRAARG that follows.
        luaK_codeABC(fs, OP_SETLIST, base, b, 0);
        codeextraarg(fs, c);
    } else luaX_syntaxerror(fs->ls, "constructor too long");
    // The stored items give up their registers and just the table at base stays reserved.
    fs->freereg = uint8_t(base + 1);
}

}  // namespace vantile::p8::lua
