// Parser and code generator interfaces: expression descriptors and function states.
#pragma once

#include "systems/pico8/lua/llex.hpp"
#include "systems/pico8/lua/lopcodes.hpp"

namespace vantile::p8::lua {

// The kind decides which member of expdesc's union u may be read: VKNUM uses nval, VINDEXED uses
// ind, and kinds such as VJMP and VRELOCABLE use info as the position of an instruction.
enum expkind {
    VVOID, VNIL, VTRUE, VFALSE, VK, VKNUM, VNONRELOC, VLOCAL, VUPVAL, VINDEXED, VJMP, VRELOCABLE, VCALL, VVARARG
};

struct expdesc {
    expkind k;
    // The members share storage, so writing one destroys the others; k must change together with
    // the member that is set.
    union {
        struct {
            short idx;
            uint8_t t;
            uint8_t vt;
        } ind;
        int info;
        int32_t nval;
    } u;
    uint8_t isglobal;  // the read of a free name (an index of _ENV by the name)
    // Heads of the lists of pending jumps taken when the expression is true (t) or false (f);
    // NO_JUMP marks an empty list.
    int t;
    int f;
};

struct Vardesc {
    short idx;
};

struct Labeldesc {
    TString* name;
    int pc;
    int line;
    uint8_t nactvar;
};

struct Labellist {
    Labeldesc* arr;
    int n;
    int size;
};

struct Dyndata {
    struct {
        Vardesc* arr;
        int n;
        int size;
    } actvar;
    Labellist gt;
    Labellist label;
};

struct BlockCnt;

// The state of one function being compiled. prev links to the enclosing function, so nested
// functions form a stack while their bodies are parsed.
struct FuncState {
    Proto* f;
    Table* h;
    FuncState* prev;
    LexState* ls;
    BlockCnt* bl;
    int pc;
    // The last position known to be a jump target. Instructions must not be merged across it,
    // since a jump could land between them.
    int lasttarget;
    // Jumps waiting for the next instruction to be emitted, which becomes their target.
    int jpc;
    int nk;
    int np;
    int firstlocal;
    short nlocvars;
    uint8_t nactvar;
    uint8_t nups;
    uint8_t freereg;
};

Closure* luaY_parser(lua_State* L, Zio* z, Mbuffer* buff, Dyndata* dyd, const char* name, int firstchar);

// Code generator.
constexpr int NO_JUMP = -1;
enum BinOpr {
    OPR_ADD, OPR_SUB, OPR_MUL, OPR_DIV, OPR_MOD, OPR_POW, OPR_IDIV, OPR_BAND, OPR_BOR, OPR_BXOR, OPR_SHL,
    OPR_SHR, OPR_LSHR, OPR_ROTL, OPR_ROTR, OPR_CONCAT, OPR_EQ, OPR_LT, OPR_LE, OPR_NE, OPR_GT, OPR_GE,
    OPR_AND, OPR_OR, OPR_NOBINOPR
};
enum UnOpr { OPR_MINUS, OPR_NOT, OPR_BNOT, OPR_PEEK, OPR_PEEK2, OPR_PEEK4, OPR_LEN, OPR_NOUNOPR };

// Returns a reference so that the instruction can be altered in place. It needs a kind whose info
// is a code position, and it must not be held while more code is emitted, because the array may
// move.
inline Instruction& getcode(FuncState* fs, expdesc* e) { return fs->f->code[e->u.info]; }
int luaK_codeABC(FuncState* fs, OpCode o, int a, int b, int c);
int luaK_codeABx(FuncState* fs, OpCode o, int a, unsigned int bx);
// The operand field is unsigned, so the signed value is stored with a bias: -1 goes in as
// MAXARG_sBx - 1.
inline int luaK_codeAsBx(FuncState* fs, OpCode o, int a, int sbx) { return luaK_codeABx(fs, o, a, unsigned(sbx + MAXARG_sBx)); }
void luaK_fixline(FuncState* fs, int line);
void luaK_nil(FuncState* fs, int from, int n);
void luaK_reserveregs(FuncState* fs, int n);
void luaK_checkstack(FuncState* fs, int n);
int luaK_stringK(FuncState* fs, TString* s);
int luaK_numberK(FuncState* fs, lua_Number r);
int luaK_codek(FuncState* fs, int reg, int k);
void luaK_dischargevars(FuncState* fs, expdesc* e);
int luaK_exp2anyreg(FuncState* fs, expdesc* e);
void luaK_exp2anyregup(FuncState* fs, expdesc* e);
void luaK_exp2nextreg(FuncState* fs, expdesc* e);
void luaK_exp2val(FuncState* fs, expdesc* e);
int luaK_exp2RK(FuncState* fs, expdesc* e);
void luaK_self(FuncState* fs, expdesc* e, expdesc* key);
void luaK_indexed(FuncState* fs, expdesc* t, expdesc* k);
void luaK_goiftrue(FuncState* fs, expdesc* e);
void luaK_goiffalse(FuncState* fs, expdesc* e);
void luaK_storevar(FuncState* fs, expdesc* var, expdesc* e);
void luaK_setreturns(FuncState* fs, expdesc* e, int nresults);
void luaK_setoneret(FuncState* fs, expdesc* e);
int luaK_jump(FuncState* fs);
void luaK_ret(FuncState* fs, int first, int nret);
void luaK_patchlist(FuncState* fs, int list, int target);
void luaK_patchtohere(FuncState* fs, int list);
void luaK_patchclose(FuncState* fs, int list, int level);
// Takes the first list by pointer because an empty one is replaced by the second.
void luaK_concat(FuncState* fs, int* l1, int l2);
int luaK_getlabel(FuncState* fs);
void luaK_prefix(FuncState* fs, UnOpr op, expdesc* v, int line);
// Called between the two operands, so that the first is settled, or its jump emitted for "and" and
// "or", before code for the second exists; luaK_posfix completes the operation afterwards.
void luaK_infix(FuncState* fs, BinOpr op, expdesc* v);
void luaK_posfix(FuncState* fs, BinOpr op, expdesc* v1, expdesc* v2, int line);
void luaK_setlist(FuncState* fs, int base, int nelems, int tostore);
inline void luaK_setmultret(FuncState* fs, expdesc* e) { luaK_setreturns(fs, e, LUA_MULTRET); }
// The jump is emitted first; its position then serves as a list of one entry to patch to t.
inline void luaK_jumpto(FuncState* fs, int t) { luaK_patchlist(fs, luaK_jump(fs), t); }

}  // namespace vantile::p8::lua
