// Values and collectable objects of the interpreter, and the internal functions every
// module shares. One header for the whole runtime keeps the many small modules
// (lstring, ltable, lfunc, lgc, ldo, lvm, ...) in step.
#pragma once

#include "systems/pico8/lua/lua.hpp"

#include <cstring>
#include <vector>

namespace vantile::p8::lua {

using Instruction = uint32_t;

// Tags: low 4 bits the type, bits 4-5 the variant, bit 6 collectable.
constexpr int LUA_TPROTO = 9, LUA_TUPVAL = 10, LUA_TDEADKEY = 11;
// Variants share the low four bits, so ttypenv sees one string type and one function type while
// ttype tells the variants apart.
constexpr int LUA_TSHRSTR = LUA_TSTRING | (0 << 4);
constexpr int LUA_TLNGSTR = LUA_TSTRING | (1 << 4);
constexpr int LUA_TLCL = LUA_TFUNCTION | (0 << 4);
constexpr int LUA_TLCF = LUA_TFUNCTION | (1 << 4);
constexpr int LUA_TCCL = LUA_TFUNCTION | (2 << 4);
constexpr int BIT_ISCOLLECTABLE = 1 << 6;
// Values holding a GCObject carry this bit in their tag. An object's own header holds the tag
// without it, as setsvalue shows by passing h.tt on to setgcovalue.
constexpr int ctb(int t) { return t | BIT_ISCOLLECTABLE; }

struct GCObject;
struct TString;
struct Table;
struct Udata;
struct Proto;
struct UpVal;
struct Closure;
struct global_State;

// The common header of every collectable object.
struct GCHeader {
    // The header has to be the first member of every collectable type: pointers to those types are
    // cast to GCObject* and back without any offset.
    GCObject* next;
    uint8_t tt;
    uint8_t marked;
};

// Only the tag beside it says which member is valid. Numbers sit in n as raw fixed-point bits,
// with 65536 standing for 1.
union Value {
    GCObject* gc;
    void* p;
    int b;
    lua_CFunction f;
    int32_t n;
};

struct TValue {
    Value value_;
    int tt_;
};
using StkId = TValue*;

inline int ttype(const TValue* o) { return o->tt_ & 0x3F; }
inline int ttypenv(const TValue* o) { return o->tt_ & 0x0F; }
inline bool ttisnil(const TValue* o) { return o->tt_ == LUA_TNIL; }
inline bool ttisnumber(const TValue* o) { return o->tt_ == LUA_TNUMBER; }
inline bool ttisboolean(const TValue* o) { return o->tt_ == LUA_TBOOLEAN; }
inline bool ttisstring(const TValue* o) { return ttypenv(o) == LUA_TSTRING; }
inline bool ttisshrstring(const TValue* o) { return o->tt_ == ctb(LUA_TSHRSTR); }
inline bool ttislngstring(const TValue* o) { return o->tt_ == ctb(LUA_TLNGSTR); }
inline bool ttistable(const TValue* o) { return o->tt_ == ctb(LUA_TTABLE); }
inline bool ttisfunction(const TValue* o) { return ttypenv(o) == LUA_TFUNCTION; }
// The mask drops bit 5, so Lua closures (variant 0) and C closures (variant 2) both match, while a
// plain C function (variant 1) does not.
inline bool ttisclosure(const TValue* o) { return (o->tt_ & 0x1F) == LUA_TFUNCTION; }
inline bool ttisLclosure(const TValue* o) { return o->tt_ == ctb(LUA_TLCL); }
inline bool ttisCclosure(const TValue* o) { return o->tt_ == ctb(LUA_TCCL); }
inline bool ttislcf(const TValue* o) { return o->tt_ == LUA_TLCF; }
inline bool ttisuserdata(const TValue* o) { return o->tt_ == ctb(LUA_TUSERDATA); }
inline bool ttisthread(const TValue* o) { return o->tt_ == ctb(LUA_TTHREAD); }
inline bool ttislightuserdata(const TValue* o) { return o->tt_ == LUA_TLIGHTUSERDATA; }
inline bool ttisdeadkey(const TValue* o) { return o->tt_ == LUA_TDEADKEY; }
inline bool iscollectable(const TValue* o) { return (o->tt_ & BIT_ISCOLLECTABLE) != 0; }
// Only nil and false count as false; the number 0 and the empty string are true.
inline bool l_isfalse(const TValue* o) { return ttisnil(o) || (ttisboolean(o) && o->value_.b == 0); }

inline lua_Number nvalue(const TValue* o) { return lua_Number::frombits(o->value_.n); }
// These accessors reinterpret the pointer without looking at the tag, so the matching ttis test
// has to come first.
inline GCObject* gcvalue(const TValue* o) { return o->value_.gc; }
inline TString* rawtsvalue(const TValue* o) { return reinterpret_cast<TString*>(o->value_.gc); }
inline Table* hvalue(const TValue* o) { return reinterpret_cast<Table*>(o->value_.gc); }
inline Udata* uvalue(const TValue* o) { return reinterpret_cast<Udata*>(o->value_.gc); }
inline Closure* clvalue(const TValue* o) { return reinterpret_cast<Closure*>(o->value_.gc); }
inline lua_State* thvalue(const TValue* o) { return reinterpret_cast<lua_State*>(o->value_.gc); }

// Only the tag changes; the old payload stays in value_ and must not be read.
inline void setnilvalue(TValue* o) { o->tt_ = LUA_TNIL; }
inline void setnvalue(TValue* o, lua_Number n) {
    o->value_.n = n.bits();
    o->tt_ = LUA_TNUMBER;
}
inline void setbvalue(TValue* o, int b) {
    o->value_.b = b;
    o->tt_ = LUA_TBOOLEAN;
}
inline void setpvalue(TValue* o, void* p) {
    o->value_.p = p;
    o->tt_ = LUA_TLIGHTUSERDATA;
}
inline void setfvalue(TValue* o, lua_CFunction f) {
    o->value_.f = f;
    o->tt_ = LUA_TLCF;
}
// The tag passed in is the plain one. ctb adds the collectable bit here, so callers must not leave
// it out by writing tt_ themselves.
inline void setgcovalue(TValue* o, GCObject* g, int tt) {
    o->value_.gc = g;
    o->tt_ = ctb(tt);
}
inline void setobj(TValue* d, const TValue* s) { *d = *s; }

// Objects.
struct TString {
    GCHeader h;
    uint8_t extra;  // reserved-word index for short strings; hash computed for long ones
    uint32_t hash;
    size_t len;
    // The characters follow the struct in the same allocation, so a string has to be allocated
    // with its length added and cannot be copied by value.
    char* data() { return reinterpret_cast<char*>(this + 1); }
    const char* data() const { return reinterpret_cast<const char*>(this + 1); }
};
inline const char* getstr(const TString* s) { return s->data(); }
inline const char* svalue(const TValue* o) { return rawtsvalue(o)->data(); }
inline void setsvalue(TValue* o, TString* s) { setgcovalue(o, reinterpret_cast<GCObject*>(s), s->h.tt); }

struct Udata {
    GCHeader h;
    Table* metatable;
    Table* env;
    size_t len;
    void* data() { return reinterpret_cast<char*>(this + 1); }
};

// Tells a new closure where to take an upvalue from: with instack set, idx is a register of the
// enclosing function, otherwise an index into that function's own upvalues.
struct Upvaldesc {
    TString* name;
    uint8_t instack;
    uint8_t idx;
};

// The name covers instructions from startpc up to but not including endpc. The parser sets startpc
// when the variable becomes active and endpc when its block ends.
struct LocVar {
    TString* varname;
    int startpc;
    int endpc;
};

// Each array has its own size field. While a function is being parsed those hold capacities;
// close_func trims the arrays so that they become exact counts.
struct Proto {
    GCHeader h;
    TValue* k;
    Instruction* code;
    Proto** p;
    int* lineinfo;
    LocVar* locvars;
    Upvaldesc* upvalues;
    Closure* cache;
    TString* source;
    int sizeupvalues, sizek, sizecode, sizelineinfo, sizep, sizelocvars;
    // A linedefined of 0 marks the main function, which errorlimit relies on for its message.
    int linedefined, lastlinedefined;
    GCObject* gclist;
    // numparams includes the implicit self of a method.
    uint8_t numparams, is_vararg, maxstacksize;
};

// Code reaches the variable through v in both states, so closing an upvalue means copying the slot
// into value and pointing v there.
struct UpVal {
    GCHeader h;
    TValue* v;       // the stack slot while open, else &value
    TValue value;    // the value once closed
    UpVal* nextopen; // open upvalues of one thread, highest slot first
    lua_State* owner;
};

struct CClosure {
    GCHeader h;
    uint8_t nupvalues;
    lua_CFunction f;
    // Declared with one element but used as a trailing array of nupvalues entries, so the
    // allocation has to be sized for the real count.
    TValue upvalue[1];
};

struct LClosure {
    GCHeader h;
    uint8_t nupvalues;
    Proto* p;
    UpVal* upvals[1];
};

struct Closure {
    // Both members begin with the same header and nupvalues, so these can be read before knowing
    // which kind of closure it is.
    union {
        CClosure c;
        LClosure l;
    };
};

inline void setclLvalue(TValue* o, LClosure* c) { setgcovalue(o, reinterpret_cast<GCObject*>(c), LUA_TLCL); }
inline void setclCvalue(TValue* o, CClosure* c) { setgcovalue(o, reinterpret_cast<GCObject*>(c), LUA_TCCL); }
inline void sethvalue(TValue* o, Table* t) { setgcovalue(o, reinterpret_cast<GCObject*>(t), LUA_TTABLE); }
inline void setuvalue(TValue* o, Udata* u) { setgcovalue(o, reinterpret_cast<GCObject*>(u), LUA_TUSERDATA); }
inline void setthvalue(TValue* o, lua_State* t) { setgcovalue(o, reinterpret_cast<GCObject*>(t), LUA_TTHREAD); }

struct Node {
    TValue i_val;
    TValue i_key;
    Node* next;
};

struct Table {
    GCHeader h;
    uint8_t flags;
    uint8_t lsizenode;
    int sizearray;
    TValue* array;
    Node* node;
    Node* lastfree;
    Table* metatable;
    GCObject* gclist;
};

// The node count is kept as its base-2 logarithm, so it is always a power of two and at least 1.
inline int sizenode(const Table* t) { return 1 << t->lsizenode; }

// Metamethod events, in the order the instructions derive them.
enum TMS {
    TM_INDEX, TM_NEWINDEX, TM_GC, TM_MODE, TM_LEN, TM_EQ,
    TM_ADD, TM_SUB, TM_MUL, TM_DIV, TM_MOD, TM_POW, TM_IDIV, TM_BAND, TM_BOR, TM_BXOR,
    TM_SHL, TM_SHR, TM_LSHR, TM_ROTL, TM_ROTR, TM_UNM, TM_BNOT, TM_PEEK, TM_PEEK2, TM_PEEK4,
    TM_LT, TM_LE, TM_CONCAT, TM_CALL,
    TM_N
};

extern const TValue luaO_nilobject_;
inline const TValue* luaO_nilobject() { return &luaO_nilobject_; }

}  // namespace vantile::p8::lua
