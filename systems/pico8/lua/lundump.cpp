// Loading binary chunks. Every count and length is checked against the bytes the
// stream still has before anything is allocated; a string constant may not be absent.
#include "systems/pico8/lua/lzio.hpp"

namespace vantile::p8::lua {

void luaU_header(uint8_t* h) {
    const uint8_t header[18] = {0x1B, 'L', 'u', 'a', 0x52, 0x00, 0x01, 0x04, 0x08, 0x04, 0x04, 0x00,
                                0x19, 0x93, 0x0D, 0x0A, 0x1A, 0x0A};
    std::memcpy(h, header, 18);
}

namespace {
struct LoadState {
    lua_State* L;
    Zio* Z;
    Mbuffer* b;
    const char* name;
};

[[noreturn]] void error(LoadState* S, const char* why) {
    luaO_pushfstring(S->L, "%s: %s precompiled chunk", S->name, why);
    luaD_throw(S->L, LUA_ERRSYNTAX);
}

void loadblock(LoadState* S, void* b, size_t size) {
    if (luaZ_read(S->Z, b, size) != 0) error(S, "truncated");
}

int loadchar(LoadState* S) {
    uint8_t x;
    loadblock(S, &x, 1);
    return x;
}

int loadint(LoadState* S) {
    uint8_t b[4];
    loadblock(S, b, 4);
    return int(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
}

// The stream never says how long it is; a count is refused when it exceeds what an
// honest chunk could still hold (each element needs at least `unit` bytes), checked
// by reading those bytes lazily: a vector grows only as its elements arrive.
int loadcount(LoadState* S) {
    int n = loadint(S);
    if (n < 0) error(S, "corrupted");
    return n;
}

uint64_t loadsize(LoadState* S) {
    uint8_t b[8];
    loadblock(S, b, 8);
    uint64_t x = 0;
    for (int i = 7; i >= 0; i--) x = (x << 8) | b[i];
    return x;
}

TString* loadstring(LoadState* S) {
    uint64_t size = loadsize(S);
    if (size == 0) return nullptr;
    if (size > (uint64_t(1) << 31)) error(S, "corrupted");
    // Read in pieces so a false length fails as "truncated" before a large allocation.
    std::vector<char> buf;
    uint64_t left = size;
    while (left > 0) {
        size_t chunk = left > 65536 ? 65536 : size_t(left);
        size_t old = buf.size();
        luaM_reserve(S->L, old + chunk);
        buf.resize(old + chunk);
        loadblock(S, buf.data() + old, chunk);
        left -= chunk;
    }
    return luaS_newlstr(S->L, buf.data(), size_t(size - 1));
}

template <class T, class F>
void loadvector(LoadState* S, T*& v, int& sizev, int n, F&& each) {
    // Grow as elements arrive instead of trusting n up front.
    int cap = 0;
    v = nullptr;
    sizev = 0;
    for (int i = 0; i < n; i++) {
        if (i == cap) {
            int ncap = cap == 0 ? (n < 16 ? n : 16) : (cap * 2 < n ? cap * 2 : n);
            v = luaM_reallocvector<T>(S->L, v, size_t(cap), size_t(ncap));
            for (int j = cap; j < ncap; j++) new (&v[j]) T{};
            cap = ncap;
            sizev = cap;
        }
        each(v[i]);
    }
}

Proto* loadfunction(LoadState* S, int depth);

void loadconstants(LoadState* S, Proto* f, int depth) {
    int n = loadcount(S);
    loadvector(S, f->k, f->sizek, n, [S](TValue& o) {
        setnilvalue(&o);
        int t = loadchar(S);
        switch (t) {
        case LUA_TNIL: break;
        case LUA_TBOOLEAN: setbvalue(&o, loadchar(S) != 0); break;
        case LUA_TNUMBER: setnvalue(&o, lua_Number::frombits(int32_t(loadint(S)))); break;
        case LUA_TSTRING: {
            TString* s = loadstring(S);
            if (s == nullptr) error(S, "corrupted");
            setsvalue(&o, s);
            break;
        }
        // An unknown type byte (and a missing string) is refused rather than read as
        // nil: only a damaged or forged chunk holds one.
        default: error(S, "corrupted");
        }
    });
    n = loadcount(S);
    loadvector(S, f->p, f->sizep, n, [S, depth](Proto*& p) {
        p = nullptr;
        p = loadfunction(S, depth + 1);
    });
}

void loadupvalues(LoadState* S, Proto* f) {
    int n = loadcount(S);
    if (n > 255) error(S, "corrupted");
    loadvector(S, f->upvalues, f->sizeupvalues, n, [S](Upvaldesc& u) {
        u.name = nullptr;
        u.instack = uint8_t(loadchar(S));
        u.idx = uint8_t(loadchar(S));
    });
}

void loaddebug(LoadState* S, Proto* f) {
    f->source = loadstring(S);
    int n = loadcount(S);
    loadvector(S, f->lineinfo, f->sizelineinfo, n, [S](int& l) { l = loadint(S); });
    n = loadcount(S);
    loadvector(S, f->locvars, f->sizelocvars, n, [S](LocVar& v) {
        v.varname = loadstring(S);
        v.startpc = loadint(S);
        v.endpc = loadint(S);
    });
    n = loadcount(S);
    if (n > f->sizeupvalues) error(S, "corrupted");
    for (int i = 0; i < n; i++) f->upvalues[i].name = loadstring(S);
}

// The instructions are checked so that no operand reaches outside the function's
// registers, constants, upvalues or prototypes, and no jump leaves its code.
bool checkcodeok(const Proto* f);

// Nesting is bounded so a forged chunk cannot exhaust the C stack.
Proto* loadfunction(LoadState* S, int depth) {
    if (depth > 200) error(S, "corrupted");
    Proto* f = luaF_newproto(S->L);
    f->linedefined = loadint(S);
    f->lastlinedefined = loadint(S);
    f->numparams = uint8_t(loadchar(S));
    f->is_vararg = uint8_t(loadchar(S));
    f->maxstacksize = uint8_t(loadchar(S));
    int n = loadcount(S);
    loadvector(S, f->code, f->sizecode, n, [S](Instruction& i) { i = Instruction(loadint(S)); });
    loadconstants(S, f, depth);
    loadupvalues(S, f);
    loaddebug(S, f);
    if (f->sizelineinfo != 0 && f->sizelineinfo != f->sizecode) error(S, "corrupted");
    if (!checkcodeok(f)) error(S, "corrupted");
    return f;
}
}  // namespace
}  // namespace vantile::p8::lua

#include "systems/pico8/lua/lopcodes.hpp"

namespace vantile::p8::lua {
namespace {
struct BadCode {};

void checkcode(const Proto* f) {
    int maxreg = f->maxstacksize;
    if (f->numparams > maxreg || f->sizecode == 0 || maxreg > 250) throw BadCode{};
    if (GET_OPCODE(f->code[f->sizecode - 1]) != OP_RETURN) throw BadCode{};
    auto reg = [&](int r) {
        if (r >= maxreg) throw BadCode{};
    };
    auto rk = [&](int x) {
        if (ISK(x)) {
            if (INDEXK(x) >= f->sizek) throw BadCode{};
        } else reg(x);
    };
    for (int pc = 0; pc < f->sizecode; pc++) {
        Instruction i = f->code[pc];
        int op = GET_OPCODE(i);
        if (op >= NUM_OPCODES) throw BadCode{};
        int a = GETARG_A(i), b = GETARG_B(i), c = GETARG_C(i);
        switch (op) {
        case OP_LOADK:
            reg(a);
            if (GETARG_Bx(i) >= f->sizek) throw BadCode{};
            break;
        case OP_LOADKX:
            reg(a);
            if (pc + 1 >= f->sizecode || GET_OPCODE(f->code[pc + 1]) != OP_EXTRAARG ||
                GETARG_Ax(f->code[pc + 1]) >= f->sizek)
                throw BadCode{};
            break;
        case OP_EXTRAARG: break;
        case OP_JMP:
        case OP_FORLOOP:
        case OP_FORPREP:
        case OP_TFORLOOP: {
            int dest = pc + 1 + GETARG_sBx(i) + (op == OP_FORPREP ? 1 : 0);
            if (dest < 0 || dest >= f->sizecode) throw BadCode{};
            if (op != OP_JMP && a + 3 >= maxreg) throw BadCode{};
            if (op == OP_JMP && a > maxreg) throw BadCode{};
            break;
        }
        case OP_GETUPVAL:
        case OP_SETUPVAL:
            reg(a);
            if (b >= f->sizeupvalues) throw BadCode{};
            break;
        case OP_GETTABUP:
        case OP_GETGLOBALUP:
            reg(a);
            if (b >= f->sizeupvalues) throw BadCode{};
            rk(c);
            break;
        case OP_SETTABUP:
            if (a >= f->sizeupvalues) throw BadCode{};
            rk(b);
            rk(c);
            break;
        case OP_CLOSURE:
            reg(a);
            if (GETARG_Bx(i) >= f->sizep) throw BadCode{};
            break;
        case OP_LOADNIL:
            if (a + b >= maxreg) throw BadCode{};
            break;
        case OP_CALL:
        case OP_TAILCALL:
        case OP_RETURN:
        case OP_VARARG:
        case OP_SETLIST:
            reg(a);
            if (b > 0 && a + b - 1 > maxreg) throw BadCode{};
            if ((op == OP_CALL) && c > 0 && a + c - 2 >= maxreg) throw BadCode{};
            if (op == OP_SETLIST && c == 0 && (pc + 1 >= f->sizecode || GET_OPCODE(f->code[pc + 1]) != OP_EXTRAARG))
                throw BadCode{};
            // Only a function taking extra arguments has any to copy.
            if (op == OP_VARARG && !f->is_vararg) throw BadCode{};
            // Values left open up to the stack top are taken at once by the instruction after,
            // from a register at or below the first of them; any other instruction would run
            // (or raise an error) with the top somewhere its frame never set.
            if ((op == OP_VARARG && b == 0) || (op == OP_CALL && c == 0) || op == OP_TAILCALL) {
                if (pc + 1 >= f->sizecode) throw BadCode{};
                Instruction next = f->code[pc + 1];
                int nop = GET_OPCODE(next), na = GETARG_A(next);
                bool takes = GETARG_B(next) == 0 &&
                             (nop == OP_RETURN ? na <= a
                                               : (nop == OP_CALL || nop == OP_TAILCALL || nop == OP_SETLIST) && na < a);
                if (!takes) throw BadCode{};
            }
            break;
        case OP_TFORCALL:
            // The loop's step runs straight on into the TFORLOOP that must follow.
            if (a + 3 + c > maxreg) throw BadCode{};
            if (pc + 1 >= f->sizecode || GET_OPCODE(f->code[pc + 1]) != OP_TFORLOOP) throw BadCode{};
            break;
        case OP_CONCAT:
            reg(a);
            reg(b);
            reg(c);
            if (b >= c) throw BadCode{};
            break;
        case OP_SELF:
            if (a + 1 >= maxreg) throw BadCode{};
            reg(b);
            rk(c);
            break;
        case OP_SETTABLE:  // A is the table: read, not written, so the mode table does not list it
            reg(a);
            rk(b);
            rk(c);
            break;
        case OP_LOADBOOL:
            reg(a);
            if (c != 0 && pc + 2 >= f->sizecode) throw BadCode{};  // it skips the next instruction
            break;
        case OP_TEST:
            // Like the other tests it takes or skips the jump that must follow it.
            reg(a);
            if (pc + 1 >= f->sizecode || GET_OPCODE(f->code[pc + 1]) != OP_JMP) throw BadCode{};
            break;
        case OP_NEWTABLE: reg(a); break;
        default: {
            if (testAMode(op)) reg(a);
            OpArgMask bm = getBMode(op), cm = getCMode(op);
            if (bm == OpArgR) reg(b);
            else if (bm == OpArgK) rk(b);
            if (cm == OpArgR) reg(c);
            else if (cm == OpArgK) rk(c);
            if (testTMode(op) && (pc + 1 >= f->sizecode || GET_OPCODE(f->code[pc + 1]) != OP_JMP))
                throw BadCode{};
            break;
        }
        }
    }
    // Nested prototypes take their upvalues from this function's registers or upvalues.
    for (int k = 0; k < f->sizep; k++) {
        Proto* p = f->p[k];
        for (int u = 0; u < p->sizeupvalues; u++) {
            if (p->upvalues[u].instack ? p->upvalues[u].idx >= maxreg : p->upvalues[u].idx >= f->sizeupvalues)
                throw BadCode{};
        }
    }
}

}  // namespace

bool luaU_checkcode(const Proto* f) {
    try {
        checkcode(f);
    } catch (const BadCode&) {
        return false;
    }
    return true;
}

namespace {
bool checkcodeok(const Proto* f) { return luaU_checkcode(f); }

void checkHeader(LoadState* S) {
    uint8_t h[18], s[18];
    luaU_header(h);
    s[0] = 0x1B;
    loadblock(S, s + 1, 17);
    if (std::memcmp(h, s, 4) != 0) error(S, "not a");
    if (std::memcmp(h + 4, s + 4, 2) != 0) error(S, "version mismatch in");
    if (std::memcmp(h + 6, s + 6, 6) != 0) error(S, "incompatible");
    if (std::memcmp(h, s, 18) != 0) error(S, "corrupted");
}
}  // namespace

Closure* luaU_undump(lua_State* L, Zio* Z, Mbuffer* buff, const char* name) {
    LoadState S;
    if (*name == '@' || *name == '=') S.name = name + 1;
    else if (*name == 0x1B) S.name = "binary string";
    else S.name = name;
    S.L = L;
    S.Z = Z;
    S.b = buff;
    checkHeader(&S);
    Closure* cl = luaF_newLclosure(L, 1);
    setclLvalue(L->top, &cl->l);
    incr_top(L);
    cl->l.p = loadfunction(&S, 0);
    if (cl->l.p->sizeupvalues != 1) {
        Proto* p = cl->l.p;
        cl = luaF_newLclosure(L, p->sizeupvalues);
        cl->l.p = p;
        setclLvalue(L->top - 1, &cl->l);
    }
    return cl;
}

}  // namespace vantile::p8::lua
