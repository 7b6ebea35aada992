// The virtual machine: Lua 5.2's register machine with 16.16 arithmetic, the PICO-8
// operators, peeks of the console memory, the built-in fallback for global reads,
// string indexing and numeric loops that end on overflow.
#include "systems/pico8/lua/lopcodes.hpp"
#include "systems/pico8/lua/lstate.hpp"
#include "systems/pico8/lua/lzio.hpp"

#include <algorithm>
#include <string>

namespace vantile::p8::lua {

namespace {
// Bounds the walk along __index and __newindex handlers, so tables that name each other as
// handlers end in an error after 100 steps instead of looping forever.
constexpr int MAXTAGLOOP = 100;

// Pushes the handler and its operands above the live stack. With hasres 1, p3 is the slot that
// receives the result and three values are pushed; with hasres 0, p3 is a third argument and four
// are. The function therefore sits at top - (4 - hasres) either way.
void callTM(lua_State* L, const TValue* f, const TValue* p1, const TValue* p2, TValue* p3, int hasres) {
    // Kept as an offset, because the call may reallocate the stack and leave p3 pointing into the
    // old block.
    ptrdiff_t result = savestack(L, p3);
    setobj(L->top++, f);
    setobj(L->top++, p1);
    setobj(L->top++, p2);
    if (!hasres) setobj(L->top++, p3);
    // The last argument allows a yield when the caller is a Lua frame; luaV_finishOp then
    // completes the interrupted instruction on resume.
    luaD_call(L, L->top - (4 - hasres), hasres, isLua(L->ci));
    if (hasres) {
        p3 = restorestack(L, result);
        setobj(p3, --L->top);
    }
}

// The left operand's handler wins over the right's. When neither has one, res is left untouched
// and the caller chooses the fallback or the error.
bool call_binTM(lua_State* L, const TValue* p1, const TValue* p2, StkId res, TMS event) {
    const TValue* tm = luaT_gettmbyobj(L, p1, event);
    if (ttisnil(tm)) tm = luaT_gettmbyobj(L, p2, event);
    if (ttisnil(tm)) return false;
    callTM(L, tm, p1, p2, res, 1);
    return true;
}

// Equality handlers count when both metatables supply the same one; a handler on one side, or two
// different ones, gives nullptr and the values compare as unequal.
const TValue* get_equalTM(lua_State* L, Table* mt1, Table* mt2, TMS event) {
    const TValue* tm1 = fasttm(L, mt1, event);
    if (tm1 == nullptr) return nullptr;
    if (mt1 == mt2) return tm1;
    const TValue* tm2 = fasttm(L, mt2, event);
    if (tm2 == nullptr) return nullptr;
    if (luaV_rawequalobj(tm1, tm2)) return tm1;
    return nullptr;
}

// Three outcomes: -1 for no handler, otherwise 0 or 1 for the truth of its result. That result is
// parked at L->top without raising the top, so it must be read before the next push.
int call_orderTM(lua_State* L, const TValue* p1, const TValue* p2, TMS event) {
    if (!call_binTM(L, p1, p2, L->top, event)) return -1;
    return !l_isfalse(L->top);
}

// strcoll stops at a zero byte, so strings holding zeros are compared piece by piece. For "a\0b"
// and "a\0c" the first pieces tie, both pointers skip two bytes, and "b" against "c" decides.
int l_strcmp(const TString* ls, const TString* rs) {
    const char* l = getstr(ls);
    size_t ll = ls->len;
    const char* r = getstr(rs);
    size_t lr = rs->len;
    for (;;) {
        int temp = std::strcoll(l, r);
        if (temp != 0) return temp;
        size_t len = std::strlen(l);
        // Equal pieces with r used up: the strings are equal if l ends here too, otherwise l is
        // longer and sorts after. "a\0" against "a" has len 1, lr 1 and ll 2, giving 1.
        if (len == lr) return (len == ll) ? 0 : 1;
        if (len == ll) return -1;
        // Steps over the zero byte as well, so the next round starts on fresh text.
        len++;
        l += len;
        ll -= len;
        r += len;
        lr -= len;
    }
}

// Strings indexed by a number give the one-byte string at that position.
void stringindex(lua_State* L, const TValue* t, const TValue* key, StkId val) {
    TString* s = rawtsvalue(t);
    // Positive positions count from 1 and negative ones from the end. For "cart", 1 gives offset 0
    // and "c", -1 gives offset 3 and "t"; 0 gives offset 4 and -5 gives -1, both outside the
    // string and so nil.
    int n = nvalue(key).toint();
    long long len = static_cast<long long>(s->len);
    long long p = n > 0 ? n - 1 : len + n;
    if (p >= 0 && p < len) setsvalue(val, luaS_newlstr(L, getstr(s) + p, 1));
    else setnilvalue(val);
}

// Runs after a global read has stored its result in ra. The lookup is raw, so no handler runs, and
// a global that was assigned nil reads as the builtin of that name again.
void builtinfallback(lua_State* L, StkId ra, const TValue* key) {
    Table* b = G(L)->pico8builtins;
    if (b && ttisnil(ra)) setobj(ra, luaH_get(b, key));
}

// Strings that convert to a number are accepted as loop bounds; on false the caller raises the
// error that names the bad bound.
bool forprep_number(const TValue* o, lua_Number* n) {
    if (ttisnumber(o)) {
        *n = nvalue(o);
        return true;
    }
    if (ttisstring(o)) return luaO_str2d(svalue(o), rawtsvalue(o)->len, n) != 0;
    return false;
}

// Counts a library call's work still owes (luaG_chargework): each runs the hook once more.
bool countowed(const lua_State* L) { return L->basehookcount > 0 && L->hookdebt >= L->basehookcount; }

// Takes the debt left after the whole intervals off the next countdown. With an interval of 1000
// and a debt of 2300, two extra hook runs leave 300 and the countdown starts at 700. The floor of
// 1 matters because luaV_execute decrements before it tests for zero, so a stored 0 would be
// missed.
void settledebt(lua_State* L) {
    if (L->hookdebt <= 0) return;
    L->hookcount = std::max(1, L->hookcount - L->hookdebt);
    L->hookdebt = 0;
}

// Called before an instruction executes but after savedpc has moved past it. If a hook yields,
// savedpc is stepped back and CIST_HOOKYIELD set, so the same instruction is fetched again on
// resume and the flag keeps its hooks from simply running twice.
void traceexec(lua_State* L) {
    CallInfo* ci = L->ci;
    uint8_t mask = L->hookmask;
    bool counthook = (mask & LUA_MASKCOUNT) && L->hookcount == 0;
    if (counthook) L->hookcount = L->basehookcount;
    bool owed = false;
    if (ci->callstatus & CIST_HOOKYIELD) {
        ci->callstatus &= uint8_t(~CIST_HOOKYIELD);
        // Back from a hook that yielded: counts still owed run it again before the instruction.
        if (!counthook || !countowed(L)) {
            if (counthook) settledebt(L);
            return;
        }
        // One more interval is paid for by the hook run that follows.
        L->hookdebt -= L->basehookcount;
        owed = true;
    }
    if (counthook) {
        luaD_hook(L, LUA_HOOKCOUNT, -1);
        // A yield stops the repayment; the remaining debt stays in hookdebt and is picked up on
        // resume.
        while (L->status != LUA_YIELD && countowed(L)) {
            L->hookdebt -= L->basehookcount;
            luaD_hook(L, LUA_HOOKCOUNT, -1);
        }
        if (L->status != LUA_YIELD) settledebt(L);
    }
    // A resumed pass that is still paying off counts skips the line hook, since the pass that
    // yielded has already dealt with it for this instruction.
    if ((mask & LUA_MASKLINE) && !owed) {
        Proto* p = clvalue(ci->func)->l.p;
        // savedpc already points at the next instruction, hence the extra minus one.
        int npc = int(ci->l.savedpc - p->code) - 1;
        int newline = p->lineinfo ? p->lineinfo[npc] : 0;
        // If oldpc lies outside this function's code, the old line becomes -1, so arriving from
        // another function counts as a new line.
        int oldline = (L->oldpc && L->oldpc > p->code && L->oldpc <= p->code + p->sizecode && p->lineinfo)
                          ? p->lineinfo[L->oldpc - p->code - 1]
                          : -1;
        // The line hook fires on function entry, on a backward jump and on a change of line. The
        // backward test makes a loop written on one line report every pass.
        if (npc == 0 || ci->l.savedpc <= L->oldpc || newline != oldline) luaD_hook(L, LUA_HOOKLINE, newline);
    }
    L->oldpc = ci->l.savedpc;
    if (L->status == LUA_YIELD) {
        // The refetch decrements this to 0, so the count branch is entered again on resume and can
        // either run the hooks still owed or settle the rest.
        if (counthook) L->hookcount = 1;
        ci->l.savedpc--;
        ci->callstatus |= CIST_HOOKYIELD;
        // Moves the frame's function slot up to the top of the stack while the coroutine is
        // suspended, which protects the values below it.
        ci->func = L->top - 1;
        luaD_throw(L, LUA_YIELD);
    }
}

// Returns the prototype's last closure if every upvalue would refer to the same variable now,
// otherwise nullptr. Evaluating one function expression twice can thus give the same object; with
// no upvalues a cached closure always matches.
LClosure* getcached(Proto* p, UpVal** encup, StkId base) {
    Closure* c = p->cache;
    if (c != nullptr) {
        int nup = p->sizeupvalues;
        Upvaldesc* uv = p->upvalues;
        for (int i = 0; i < nup; i++) {
            // A captured local is found in the enclosing frame's registers, anything else through
            // the enclosing closure's own upvalues. Comparing addresses tells a closed variable
            // from a new local that reuses its old register.
            TValue* v = uv[i].instack ? base + uv[i].idx : encup[uv[i].idx]->v;
            if (c->l.upvals[i]->v != v) return nullptr;
        }
        return &c->l;
    }
    return nullptr;
}

void pushclosure(lua_State* L, Proto* p, UpVal** encup, StkId base, StkId ra) {
    int nup = p->sizeupvalues;
    Upvaldesc* uv = p->upvalues;
    Closure* ncl = luaF_newLclosure(L, nup);
    ncl->l.p = p;
    // Stored in a register before the upvalues are filled in, so the closure is reachable from the
    // stack while luaF_findupval allocates.
    setclLvalue(ra, &ncl->l);
    for (int i = 0; i < nup; i++) {
        if (uv[i].instack) ncl->l.upvals[i] = luaF_findupval(L, base + uv[i].idx);
        else ncl->l.upvals[i] = encup[uv[i].idx];
    }
    // The newest closure replaces the cached one. The barrier is needed because the prototype may
    // already have been marked by the collector when it gains this reference.
    p->cache = ncl;
    luaC_barrierproto_(L, p, ncl);
}
}  // namespace

// Builds the raw 16.16 bits from one, two or four little-endian bytes. With no memory attached or
// another width, the result is a default number rather than an error.
lua_Number luaV_peek(lua_State* L, lua_Number address, int width) {
    const uint8_t* m = G(L)->pico8memory;
    if (m == nullptr || (width != 1 && width != 2 && width != 4)) return lua_Number();
    int a = address.toint();
    auto byte = [m](int x) -> uint32_t {
        // The two redirections run in this order and can cancel out: with 0x60 at 0x5F54 and 0 at
        // 0x5F55, address 0x0010 becomes 0x6010 and then 0x0010 again.
        if (x >= 0 && x <= 0x1FFF && m[0x5F54] == 0x60) x += 0x6000;
        // As a signed 16-bit value, 0x8000 and above turn negative and so escape the second
        // redirection, which covers 0x6000 to 0x7FFF.
        int16_t sx = int16_t(uint16_t(x));
        if (sx >= 0x6000 && m[0x5F55] == 0) x -= 0x6000;
        // Addresses wrap at 64 KB, so -1 reads 0xFFFF. Since this is done per byte, a wide peek
        // may cross the end of memory or a redirected range.
        return m[unsigned(x) & 0xFFFF];
    };
    // Widths 1 and 2 fill the integer half: a byte 5 gives 5.0, and FF FF gives 0xFFFF0000, which
    // is -1. Width 4 fills the fraction too: 00 80 01 00 gives 0x00018000, which is 1.5.
    uint32_t bits;
    if (width == 1) bits = byte(a) << 16;
    else if (width == 2) bits = (byte(a) << 16) | (byte(a + 1) << 24);
    else bits = byte(a) | (byte(a + 1) << 8) | (byte(a + 2) << 16) | (byte(a + 3) << 24);
    return lua_Number::frombits(int32_t(bits));
}

// Returns obj itself for a number, n filled in for a numeric string, or nullptr. The operand is
// not changed, and the caller's n must outlive the use of the returned pointer.
const TValue* luaV_tonumber(const TValue* obj, TValue* n) {
    if (ttisnumber(obj)) return obj;
    lua_Number num;
    if (ttisstring(obj) && luaO_str2d(svalue(obj), rawtsvalue(obj)->len, &num)) {
        setnvalue(n, num);
        return n;
    }
    return nullptr;
}

// Converts a number in place, so the stack slot changes type. Returns 0 for everything else,
// strings included.
int luaV_tostring(lua_State* L, StkId obj) {
    if (!ttisnumber(obj)) return 0;
    char s[32];
    int l = luaO_num2str(s, nvalue(obj));
    setsvalue(obj, luaS_newlstr(L, s, size_t(l)));
    return 1;
}

// A function handler ends the search with its result; any other handler becomes the next object to
// index. The function receives the object whose handler it is, which after a few steps is no
// longer the one first indexed.
void luaV_gettable(lua_State* L, const TValue* t, TValue* key, StkId val) {
    for (int loop = 0; loop < MAXTAGLOOP; loop++) {
        const TValue* tm;
        if (ttistable(t)) {
            Table* h = hvalue(t);
            const TValue* res = luaH_get(h, key);
            // A present value, or a table without __index, ends the search here; in the second
            // case the nil itself is stored.
            if (!ttisnil(res) || (tm = fasttm(L, h->metatable, TM_INDEX)) == nullptr) {
                setobj(val, res);
                return;
            }
        } else if (ttisstring(t) && ttisnumber(key)) {
            // Numeric keys on strings are answered before the string metatable is consulted, so
            // s[1] does not reach its __index.
            stringindex(L, t, key, val);
            return;
        } else if (ttisnil(tm = luaT_gettmbyobj(L, t, TM_INDEX))) luaG_typeerror(L, t, "index");
        if (ttisfunction(tm)) {
            callTM(L, tm, t, key, val, 1);
            return;
        }
        t = tm;
    }
    luaG_runerror(L, "loop in gettable");
}

void luaV_settable(lua_State* L, const TValue* t, TValue* key, StkId val) {
    for (int loop = 0; loop < MAXTAGLOOP; loop++) {
        const TValue* tm;
        if (ttistable(t)) {
            Table* h = hvalue(t);
            TValue* oldval = const_cast<TValue*>(luaH_get(h, key));
            // A key that already holds a value is overwritten without asking __newindex. With no
            // handler, an existing nil slot is reused, and the shared nil object, which means the
            // key is absent, is replaced by a newly created slot before the write.
            if (!ttisnil(oldval) || ((tm = fasttm(L, h->metatable, TM_NEWINDEX)) == nullptr &&
                                     (oldval != luaO_nilobject() || (oldval = luaH_newkey(L, h, key), true)))) {
                setobj(oldval, val);
                // The flags cache which handlers are absent. This table may itself be a metatable
                // that has just gained one, so the cache is dropped.
                h->flags = 0;
                // The table may already have been marked in this collection cycle and now refers
                // to val, so the collector must visit it again.
                luaC_barrierback(L, h, val);
                return;
            }
        } else if (ttisnil(tm = luaT_gettmbyobj(L, t, TM_NEWINDEX))) luaG_typeerror(L, t, "index");
        if (ttisfunction(tm)) {
            callTM(L, tm, t, key, val, 0);
            return;
        }
        t = tm;
    }
    luaG_runerror(L, "loop in settable");
}

// Numbers and strings are not converted to each other here: a mixed pair goes to __lt and raises
// an error when there is none.
int luaV_lessthan(lua_State* L, const TValue* l, const TValue* r) {
    if (ttisnumber(l) && ttisnumber(r)) return nvalue(l) < nvalue(r);
    if (ttisstring(l) && ttisstring(r)) return l_strcmp(rawtsvalue(l), rawtsvalue(r)) < 0;
    int res = call_orderTM(L, l, r, TM_LT);
    if (res < 0) luaG_ordererror(L, l, r);
    return res;
}

int luaV_lessequal(lua_State* L, const TValue* l, const TValue* r) {
    if (ttisnumber(l) && ttisnumber(r)) return nvalue(l) <= nvalue(r);
    if (ttisstring(l) && ttisstring(r)) return l_strcmp(rawtsvalue(l), rawtsvalue(r)) <= 0;
    int res = call_orderTM(L, l, r, TM_LE);
    if (res >= 0) return res;
    // Without __le, a <= b is answered as not (b < a), hence the swapped operands and the negated
    // return. luaV_finishOp has to repeat that negation when the handler yields.
    res = call_orderTM(L, r, l, TM_LT);
    if (res < 0) luaG_ordererror(L, l, r);
    return !res;
}

// Switches on the type of t1 alone, so the caller must already know that both types match; two
// nils are equal without a look at t2. Passing a null L asks for raw equality, with no handlers
// run.
int luaV_equalobj_(lua_State* L, const TValue* t1, const TValue* t2) {
    const TValue* tm;
    switch (ttype(t1)) {
    case LUA_TNIL: return 1;
    case LUA_TNUMBER: return t1->value_.n == t2->value_.n;
    case LUA_TBOOLEAN: return t1->value_.b == t2->value_.b;
    case LUA_TLIGHTUSERDATA: return t1->value_.p == t2->value_.p;
    case LUA_TLCF: return t1->value_.f == t2->value_.f;
    // Short strings are interned, so the same text means the same object; long strings need their
    // contents compared.
    case LUA_TSHRSTR: return rawtsvalue(t1) == rawtsvalue(t2);
    case LUA_TLNGSTR: return luaS_eqlngstr(rawtsvalue(t1), rawtsvalue(t2));
    case LUA_TUSERDATA:
        if (uvalue(t1) == uvalue(t2)) return 1;
        if (L == nullptr) return 0;
        tm = get_equalTM(L, uvalue(t1)->metatable, uvalue(t2)->metatable, TM_EQ);
        break;
    case LUA_TTABLE:
        if (hvalue(t1) == hvalue(t2)) return 1;
        if (L == nullptr) return 0;
        tm = get_equalTM(L, hvalue(t1)->metatable, hvalue(t2)->metatable, TM_EQ);
        break;
    default: return gcvalue(t1) == gcvalue(t2);
    }
    if (tm == nullptr) return 0;
    callTM(L, tm, t1, t2, L->top, 1);
    return !l_isfalse(L->top);
}

// Joins the top `total` values from the right, which keeps the operator right associative. Each
// round turns n values into one until a single value is left in the lowest slot.
void luaV_concat(lua_State* L, int total) {
    do {
        StkId top = L->top;
        int n = 2;
        // If the last two values cannot both be text, __concat handles just that pair and its
        // result becomes the right operand of the next round.
        if (!(ttisstring(top - 2) || ttisnumber(top - 2)) || !tostring(L, top - 1)) {
            if (!call_binTM(L, top - 2, top - 1, top - 2, TM_CONCAT)) luaG_concaterror(L, top - 2, top - 1);
        } else if (rawtsvalue(top - 1)->len == 0) (void)tostring(L, top - 2);
        else if (ttisstring(top - 2) && rawtsvalue(top - 2)->len == 0) setobj(top - 2, top - 1);
        else {
            // Gathers as many convertible values as possible into one copy. For "a", 1, "b" the
            // scan stops at i = 3 with a length of 3, the pieces are copied from the lowest slot
            // up, and "a1b" replaces all three.
            size_t tl = rawtsvalue(top - 1)->len;
            int i;
            for (i = 1; i < total && tostring(L, top - i - 1); i++) {
                size_t l = rawtsvalue(top - i - 1)->len;
                // Tested before adding, so the sum itself cannot wrap.
                if (l >= MAX_SIZET - sizeof(TString) - tl) luaG_runerror(L, "string length overflow");
                tl += l;
            }
            luaM_reserve(L, tl);
            std::string buffer;
            buffer.resize(tl);
            tl = 0;
            n = i;
            do {
                size_t l = rawtsvalue(top - i)->len;
                std::memcpy(&buffer[tl], svalue(top - i), l);
                tl += l;
            } while (--i > 0);
            setsvalue(top - n, luaS_newlstr(L, buffer.data(), tl));
        }
        // n values became one: after merging three of three, total is 1 and the top drops by two.
        total -= n - 1;
        L->top -= n - 1;
    } while (total > 1);
}

void luaV_objlen(lua_State* L, StkId ra, const TValue* rb) {
    const TValue* tm;
    // ttypenv drops the variant bits, so short and long strings share one case.
    switch (ttypenv(rb)) {
    case LUA_TTABLE: {
        Table* h = hvalue(rb);
        tm = fasttm(L, h->metatable, TM_LEN);
        if (tm) break;
        setnvalue(ra, lua_Number(int(luaH_getn(h))));
        return;
    }
    case LUA_TSTRING: setnvalue(ra, lua_Number(int(rawtsvalue(rb)->len))); return;
    default:
        tm = luaT_gettmbyobj(L, rb, TM_LEN);
        if (ttisnil(tm)) luaG_typeerror(L, rb, "get length of");
        break;
    }
    callTM(L, tm, rb, rb, ra, 1);
}

// The slow path of the arithmetic instructions: numeric strings are converted first and handlers
// tried after that. Unary operators pass their operand twice.
void luaV_arith(lua_State* L, StkId ra, const TValue* rb, const TValue* rc, TMS op) {
    TValue tempb, tempc;
    const TValue *b, *c;
    if ((b = luaV_tonumber(rb, &tempb)) != nullptr && (c = luaV_tonumber(rc, &tempc)) != nullptr) {
        // The operator number is the distance from TM_ADD, so the event list and the operators of
        // luaO_arith must stay in the same order.
        setnvalue(ra, luaO_arith(L, op - TM_ADD, nvalue(b), nvalue(c)));
    } else if (!call_binTM(L, rb, rc, ra, op)) luaG_aritherror(L, rb, rc);
}

// Completes the instruction whose handler yielded, once that handler has returned. savedpc is
// already past the instruction, and the handler's result is the top stack value instead of being
// where the instruction wanted it.
void luaV_finishOp(lua_State* L) {
    CallInfo* ci = L->ci;
    StkId base = ci->l.base;
    Instruction inst = *(ci->l.savedpc - 1);
    OpCode op = GET_OPCODE(inst);
    switch (op) {
    case OP_GETGLOBALUP:
    case OP_GETGLOBAL: {
        StkId ra = base + GETARG_A(inst);
        setobj(ra, --L->top);
        int c = GETARG_C(inst);
        const TValue* key = ISK(c) ? clvalue(ci->func)->l.p->k + INDEXK(c) : base + c;
        // Repeats the step that luaV_execute would have taken after the lookup, so a handler that
        // yields and then returns nil still falls back to the builtins.
        builtinfallback(L, ra, key);
        break;
    }
    case OP_LE:
    case OP_LT:
    case OP_EQ: {
        int res = !l_isfalse(L->top - 1);
        L->top--;
        int b = GETARG_B(inst);
        const TValue* rb = ISK(b) ? clvalue(ci->func)->l.p->k + INDEXK(b) : base + b;
        // With no __le on the left operand, the result is taken to come from __lt with swapped
        // operands and must be inverted.
        if (op == OP_LE && ttisnil(luaT_gettmbyobj(L, rb, TM_LE))) res = !res;
        // A mismatch skips the jump that follows the test; on a match savedpc already points at
        // that jump, which then runs as an ordinary instruction.
        if (res != GETARG_A(inst)) ci->l.savedpc++;
        break;
    }
    case OP_CONCAT: {
        StkId top = L->top - 1;
        int b = GETARG_B(inst);
        // Counts the values from R(B) up to the slot that receives the handler's result. With
        // three operands from base + 0, top is base + 3 and total is 2: the first operand and the
        // joined pair.
        int total = int(top - 1 - (base + b));
        setobj(top - 2, top);
        if (total > 1) {
            L->top = top - 1;
            luaV_concat(L, total);
        }
        // Reads the base afresh, since the concatenation above may have moved the stack.
        setobj(ci->l.base + GETARG_A(inst), L->top - 1);
        L->top = ci->top;
        break;
    }
    case OP_TFORCALL: L->top = ci->top; break;
    case OP_CALL:
        // A fixed result count restores the frame's top; open results leave it marking their end
        // for the next instruction.
        if (GETARG_C(inst) - 1 >= 0) L->top = ci->top;
        break;
    case OP_TAILCALL:
    case OP_SETTABUP:
    case OP_SETTABLE: break;
    default:
        // Indexing, arithmetic, peeks and length: the handler's result goes to R(A).
        if ((op >= OP_GETTABUP && op <= OP_GETTABLE) || op == OP_SELF || (op >= OP_ADD && op <= OP_BNOT) ||
            (op >= OP_PEEK && op <= OP_LEN))
            setobj(base + GETARG_A(inst), --L->top);
        break;
    }
}

// The register macros read the local `base` at the moment of use, so they are valid again once
// Protect has refreshed it. B and C operands may name a constant instead, chosen by ISK.
#define RA(i) (base + GETARG_A(i))
#define RB(i) (base + GETARG_B(i))
#define RC(i) (base + GETARG_C(i))
#define RKB(i) (ISK(GETARG_B(i)) ? k + INDEXK(GETARG_B(i)) : base + GETARG_B(i))
#define RKC(i) (ISK(GETARG_C(i)) ? k + INDEXK(GETARG_C(i)) : base + GETARG_C(i))
// Wrap anything that may move the stack in this. It reloads base but not ra, so a case that needs
// ra afterwards must compute it again.
#define Protect(x) \
    {              \
        { x; }     \
        base = ci->l.base; \
    }
// A nonzero A closes the captured locals from register A - 1 upwards, as when a jump leaves their
// block.
#define dojump(ci, i, e)                                  \
    {                                                     \
        int a = GETARG_A(i);                              \
        if (a > 0) luaF_close(L, ci->l.base + a - 1);     \
        ci->l.savedpc += GETARG_sBx(i) + e;               \
    }
// Performs the jump after a successful test without a separate fetch. savedpc still points at the
// jump itself, hence the extra 1.
#define donextjump(ci) \
    {                  \
        Instruction ni = *ci->l.savedpc; \
        dojump(ci, ni, 1); \
    }
// c marks the end of the live registers while the collector runs, so stale values above it are not
// kept alive. The frame's full top is restored afterwards.
#define checkGC(L, c)                               \
    {                                               \
        if (G(L)->totalbytes >= G(L)->GCthreshold) { \
            L->top = (c);                           \
            Protect(luaC_checkGC(L));               \
            L->top = ci->top;                       \
        }                                           \
    }
// opexpr is written in terms of nb and nc. Two plain numbers are handled inline, and everything
// else goes through luaV_arith, which may call a handler and move the stack.
#define arith_op(opexpr, tm)                                   \
    {                                                          \
        TValue* rb = RKB(i);                                   \
        TValue* rc = RKC(i);                                   \
        if (ttisnumber(rb) && ttisnumber(rc)) {                \
            lua_Number nb = nvalue(rb), nc = nvalue(rc);       \
            setnvalue(ra, (opexpr));                           \
        } else                                                 \
            Protect(luaV_arith(L, ra, rb, rc, tm));            \
    }
#define unary_op(opexpr, tm)                                   \
    {                                                          \
        TValue* rb = RB(i);                                    \
        if (ttisnumber(rb)) {                                  \
            lua_Number nb = nvalue(rb);                        \
            setnvalue(ra, (opexpr));                           \
        } else                                                 \
            Protect(luaV_arith(L, ra, rb, rb, tm));            \
    }

// Runs Lua frames in one C++ call: calling a Lua function jumps to newframe instead of recursing,
// and CIST_REENTRY marks the frames that return into this loop. The program counter lives in ci,
// so hooks, errors and resumes see the current position.
void luaV_execute(lua_State* L) {
    CallInfo* ci = L->ci;
    LClosure* cl;
    TValue* k;
    StkId base;
newframe:
    cl = &clvalue(ci->func)->l;
    k = cl->p->k;
    base = ci->l.base;
    for (;;) {
        Instruction i = *(ci->l.savedpc++);
        StkId ra;
        // The countdown drops once per instruction while a line or count hook is set; a line hook
        // enters traceexec every time.
        if ((L->hookmask & (LUA_MASKLINE | LUA_MASKCOUNT)) && (--L->hookcount == 0 || (L->hookmask & LUA_MASKLINE))) {
            Protect(traceexec(L));
        }
        // Computed after the hook, which may have moved the stack.
        ra = RA(i);
        switch (GET_OPCODE(i)) {
        case OP_MOVE: setobj(ra, RB(i)); break;
        case OP_LOADK: setobj(ra, k + GETARG_Bx(i)); break;
        case OP_LOADKX: {
            // The constant's index sits in the following EXTRAARG, which is consumed here.
            TValue* rb = k + GETARG_Ax(*ci->l.savedpc++);
            setobj(ra, rb);
            break;
        }
        case OP_LOADBOOL:
            setbvalue(ra, GETARG_B(i));
            if (GETARG_C(i)) ci->l.savedpc++;
            break;
        case OP_LOADNIL: {
            // B is the number of registers less one: B = 2 clears three, B = 0 clears one.
            int b = GETARG_B(i);
            do {
                setnilvalue(ra++);
            } while (b--);
            break;
        }
        case OP_GETUPVAL: setobj(ra, cl->upvals[GETARG_B(i)]->v); break;
        case OP_GETTABUP: Protect(luaV_gettable(L, cl->upvals[GETARG_B(i)]->v, RKC(i), ra)); break;
        case OP_GETTABLE: Protect(luaV_gettable(L, RB(i), RKC(i), ra)); break;
        case OP_GETGLOBALUP:
            Protect(luaV_gettable(L, cl->upvals[GETARG_B(i)]->v, RKC(i), ra));
            // The lookup may have run a handler and moved the stack, so the old ra cannot be used
            // for the fallback.
            ra = RA(i);
            builtinfallback(L, ra, RKC(i));
            break;
        case OP_GETGLOBAL:
            Protect(luaV_gettable(L, RB(i), RKC(i), ra));
            ra = RA(i);
            builtinfallback(L, ra, RKC(i));
            break;
        case OP_SETTABUP: Protect(luaV_settable(L, cl->upvals[GETARG_A(i)]->v, RKB(i), RKC(i))); break;
        case OP_SETUPVAL: {
            UpVal* uv = cl->upvals[GETARG_B(i)];
            setobj(uv->v, ra);
            luaC_barrier(L, uv, ra);
            break;
        }
        case OP_SETTABLE: Protect(luaV_settable(L, ra, RKB(i), RKC(i))); break;
        case OP_NEWTABLE: {
            int b = GETARG_B(i);
            int c = GETARG_C(i);
            Table* t = luaH_new(L);
            // Stored before the resize so the new table is reachable from the stack while more
            // memory is allocated.
            sethvalue(ra, t);
            // Only hints: an array part past the 16-bit keys, or a hash part past 65,536
            // slots, is never asked for in advance.
            if (b != 0 || c != 0) {
                int na = luaO_fb2int(b), nh = luaO_fb2int(c);
                luaH_resize(L, t, na > 32767 ? 32767 : na, nh > 65536 ? 65536 : nh);
            }
            checkGC(L, ra + 1);
            break;
        }
        case OP_SELF: {
            StkId rb = RB(i);
            // The object is copied before the lookup writes ra, because B may name the same
            // register as A.
            setobj(ra + 1, rb);
            Protect(luaV_gettable(L, rb, RKC(i), ra));
            break;
        }
        case OP_ADD: arith_op(nb + nc, TM_ADD); break;
        case OP_SUB: arith_op(nb - nc, TM_SUB); break;
        case OP_MUL: arith_op(nb * nc, TM_MUL); break;
        case OP_DIV: arith_op(nb / nc, TM_DIV); break;
        case OP_MOD: arith_op(nb % nc, TM_MOD); break;
        case OP_POW: arith_op(lua_Number::pow(nb, nc), TM_POW); break;
        case OP_IDIV: arith_op(lua_Number::idiv(nb, nc), TM_IDIV); break;
        case OP_BAND: arith_op(nb & nc, TM_BAND); break;
        case OP_BOR: arith_op(nb | nc, TM_BOR); break;
        case OP_BXOR: arith_op(nb ^ nc, TM_BXOR); break;
        case OP_SHL: arith_op(lua_Number::shl(nb, nc), TM_SHL); break;
        case OP_SHR: arith_op(lua_Number::shr(nb, nc), TM_SHR); break;
        case OP_LSHR: arith_op(lua_Number::lshr(nb, nc), TM_LSHR); break;
        case OP_ROTL: arith_op(lua_Number::rotl(nb, nc), TM_ROTL); break;
        case OP_ROTR: arith_op(lua_Number::rotr(nb, nc), TM_ROTR); break;
        case OP_UNM: unary_op(-nb, TM_UNM); break;
        case OP_BNOT: unary_op(~nb, TM_BNOT); break;
        case OP_NOT: {
            int res = l_isfalse(RB(i));
            setbvalue(ra, res);
            break;
        }
        case OP_PEEK: unary_op(luaV_peek(L, nb, 1), TM_PEEK); break;
        case OP_PEEK2: unary_op(luaV_peek(L, nb, 2), TM_PEEK2); break;
        case OP_PEEK4: unary_op(luaV_peek(L, nb, 4), TM_PEEK4); break;
        case OP_LEN: Protect(luaV_objlen(L, ra, RB(i))); break;
        case OP_CONCAT: {
            int b = GETARG_B(i);
            int c = GETARG_C(i);
            L->top = base + c + 1;
            Protect(luaV_concat(L, c - b + 1));
            ra = RA(i);
            StkId rb = b + base;
            setobj(ra, rb);
            // The operands above the result are dead by now; the limit keeps ra, and the registers
            // below rb, alive.
            checkGC(L, (ra >= rb ? ra + 1 : rb));
            L->top = ci->top;
            break;
        }
        case OP_JMP: dojump(ci, i, 0); break;
        case OP_EQ: {
            TValue* rb = RKB(i);
            TValue* rc = RKC(i);
            // A holds the outcome for which the following jump is taken; with the other outcome
            // the jump is skipped.
            Protect(if (equalobj(L, rb, rc) != GETARG_A(i)) ci->l.savedpc++; else donextjump(ci););
            break;
        }
        case OP_LT:
            Protect(if (luaV_lessthan(L, RKB(i), RKC(i)) != GETARG_A(i)) ci->l.savedpc++; else donextjump(ci););
            break;
        case OP_LE:
            Protect(if (luaV_lessequal(L, RKB(i), RKC(i)) != GETARG_A(i)) ci->l.savedpc++; else donextjump(ci););
            break;
        case OP_TEST:
            // The jump is taken when the truth of R(A) agrees with C, and skipped otherwise.
            if (GETARG_C(i) ? l_isfalse(ra) : !l_isfalse(ra)) ci->l.savedpc++;
            else donextjump(ci);
            break;
        case OP_TESTSET: {
            TValue* rb = RB(i);
            if (GETARG_C(i) ? l_isfalse(rb) : !l_isfalse(rb)) ci->l.savedpc++;
            else {
                // The value is copied on the taken branch alone, so `and` and `or` leave the
                // target untouched when evaluation goes on to the other operand.
                setobj(ra, rb);
                donextjump(ci);
            }
            break;
        }
        case OP_CALL: {
            int b = GETARG_B(i);
            int nresults = GETARG_C(i) - 1;
            // With B = 0 the top was already set by the preceding open call or vararg.
            if (b != 0) L->top = ra + b;
            // True means a C function has already run and its results are in place; false means a
            // frame for a Lua function was set up and has to be executed.
            if (luaD_precall(L, ra, nresults)) {
                if (L->status == LUA_YIELD) return;
                if (nresults >= 0) L->top = ci->top;
                base = ci->l.base;
            } else {
                ci = L->ci;
                ci->callstatus |= CIST_REENTRY;
                goto newframe;
            }
            break;
        }
        case OP_TAILCALL: {
            int b = GETARG_B(i);
            if (b != 0) L->top = ra + b;
            if (luaD_precall(L, ra, LUA_MULTRET)) {
                if (L->status == LUA_YIELD) return;
                base = ci->l.base;
            }
            else {
                CallInfo* nci = L->ci;
                CallInfo* oci = nci->previous;
                StkId nfunc = nci->func;
                StkId ofunc = oci->func;
                // Everything from the function up to the last fixed parameter moves down,
                // including extra arguments stored below the base.
                StkId lim = nci->l.base + clvalue(nfunc)->l.p->numparams;
                // Captured locals must be closed before the copy overwrites their registers. A
                // function without nested prototypes has none to close.
                if (cl->p->sizep > 0) luaF_close(L, oci->l.base);
                for (int aux = 0; nfunc + aux < lim; aux++) setobj(ofunc + aux, nfunc + aux);
                // Keeps the distance between function and base, which is what OP_VARARG uses to
                // count the extra arguments.
                oci->l.base = ofunc + (nci->l.base - nfunc);
                oci->top = L->top = ofunc + (L->top - nfunc);
                oci->l.savedpc = nci->l.savedpc;
                oci->callstatus |= CIST_TAIL;
                ci = L->ci = oci;
                goto newframe;
            }
            break;
        }
        case OP_RETURN: {
            int b = GETARG_B(i);
            if (b != 0) L->top = ra + b - 1;
            if (cl->p->sizep > 0) luaF_close(L, base);
            b = luaD_poscall(L, ra);
            // ci is still the finished frame: without the mark it was entered from outside this
            // loop, so control goes back to that C++ caller.
            if (!(ci->callstatus & CIST_REENTRY)) return;
            ci = L->ci;
            if (b) L->top = ci->top;
            goto newframe;
        }
        case OP_FORLOOP: {
            lua_Number step = nvalue(ra + 2);
            lua_Number cur = nvalue(ra);
            lua_Number idx = cur + step;
            lua_Number limit = nvalue(ra + 1);
            // Comparing idx with cur catches wraparound: stepping by 1 from 32767 gives a value
            // below cur, so the loop ends even when the limit is 32767. A zero step takes the
            // second test.
            if (step > lua_Number() ? (cur <= idx && idx <= limit) : (idx <= cur && limit <= idx)) {
                ci->l.savedpc += GETARG_sBx(i);
                setnvalue(ra, idx);
                // The body sees this copy, so assigning to the loop variable does not disturb the
                // counter in ra.
                setnvalue(ra + 3, idx);
            }
            break;
        }
        // When the loop runs, control falls straight into the body; otherwise the jump goes one
        // past its usual target, over the closing FORLOOP.
        case OP_FORPREP: {
            lua_Number init, plimit, pstep;
            if (!forprep_number(ra, &init)) luaG_runerror(L, "'for' initial value must be a number");
            if (!forprep_number(ra + 1, &plimit)) luaG_runerror(L, "'for' limit must be a number");
            if (!forprep_number(ra + 2, &pstep)) luaG_runerror(L, "'for' step must be a number");
            setnvalue(ra + 1, plimit);
            setnvalue(ra + 2, pstep);
            // The first iteration is tested on the initial value itself, so a loop
            // whose initial value minus its step would overflow still runs.
            if (pstep > lua_Number() ? init <= plimit : plimit <= init) {
                setnvalue(ra, init);
                setnvalue(ra + 3, init);
            } else ci->l.savedpc += GETARG_sBx(i) + 1;
            break;
        }
        case OP_TFORCALL: {
            StkId cb = ra + 3;
            // The iterator function, state and control value are copied up, because the call
            // overwrites its own slots with the results and the originals are needed for the next
            // pass.
            setobj(cb + 2, ra + 2);
            setobj(cb + 1, ra + 1);
            setobj(cb, ra);
            L->top = cb + 3;
            Protect(luaD_call(L, cb, GETARG_C(i), 1));
            L->top = ci->top;
            // Takes the TFORLOOP directly, without passing through the hook check at the top of
            // the loop.
            i = *(ci->l.savedpc++);
            ra = RA(i);
            goto l_tforloop;
        }
        case OP_TFORLOOP:
        l_tforloop:
            if (!ttisnil(ra + 1)) {
                // The first result becomes the control value for the next call; a nil there ends
                // the loop by falling through.
                setobj(ra, ra + 1);
                ci->l.savedpc += GETARG_sBx(i);
            }
            break;
        case OP_SETLIST: {
            int n = GETARG_B(i);
            int c = GETARG_C(i);
            if (n == 0) n = int(L->top - ra) - 1;
            if (c == 0) c = GETARG_Ax(*ci->l.savedpc++);
            // Compiled code always has the table there; a hand-made chunk may not.
            if (!ttistable(ra)) luaG_runerror(L, "table expected in list store");
            Table* h = hvalue(ra);
            // c numbers the batches from 1. If a batch held 50 values, c = 2 and n = 3 would give
            // last = 53, and the loop would store keys 53, 52 and 51.
            int last = ((c - 1) * LFIELDS_PER_FLUSH) + n;
            if (last > h->sizearray && h->sizearray < 32767) luaH_resizearray(L, h, last > 32767 ? 32767 : last);
            for (; n > 0; n--) {
                TValue* val = ra + n;
                // Keys past 32767 wrap as 16-bit integers, so position 32768 is stored under
                // -32768.
                int key = last > 32767 ? int(int16_t(uint16_t(last))) : last;
                luaH_setint(L, h, key, val);
                last--;
            }
            L->top = ci->top;
            break;
        }
        case OP_CLOSURE: {
            Proto* p = cl->p->p[GETARG_Bx(i)];
            LClosure* ncl = getcached(p, cl->upvals, base);
            if (ncl == nullptr) pushclosure(L, p, cl->upvals, base, ra);
            else setclLvalue(ra, ncl);
            checkGC(L, ra + 1);
            break;
        }
        case OP_VARARG: {
            int b = GETARG_B(i) - 1;
            // Extra arguments lie just below the base, after the function and its fixed
            // parameters. With base six slots above the function and two parameters, n is 6 - 2 -
            // 1 = 3.
            int n = int(base - ci->func) - cl->p->numparams - 1;
            if (n < 0) n = 0;  // a function without extra arguments has none to copy
            if (b < 0) {
                b = n;
                // Growing the stack may move it, so ra is computed again before the top is set to
                // mark the end of the copied values.
                Protect(luaD_checkstack(L, n));
                ra = RA(i);
                L->top = ra + n;
            }
            for (int j = 0; j < b; j++) {
                // A request for more values than were passed is filled up with nil.
                if (j < n) setobj(ra + j, base - n + j);
                else setnilvalue(ra + j);
            }
            break;
        }
        default: break;  // EXTRAARG and anything above: passed over
        }
    }
}

}  // namespace vantile::p8::lua
