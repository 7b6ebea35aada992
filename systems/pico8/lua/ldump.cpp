// Writing a function as a binary chunk (numbers as their 4 raw bytes).
#include "systems/pico8/lua/lstate.hpp"

namespace vantile::p8::lua {

// Serialises a prototype and everything nested in it by walking the tree depth first and handing
// small pieces to the caller's writer. All output passes through dumpblock, whose shared DumpState
// keeps the first nonzero writer status, and luaU_dump returns it. Each array follows its count,
// so the order of the calls is the format itself and a reader has to follow it exactly.
void luaU_header(uint8_t* h);

namespace {
struct DumpState {
    lua_State* L;
    lua_Writer writer;
    void* data;
    int strip;
    int status;
};

void dumpblock(const void* b, size_t size, DumpState* D) {
    // After a failure the walk still runs to its end, but the writer is not called again.
    if (D->status == 0) D->status = (*D->writer)(D->L, b, size, D->data);
}
void dumpchar(int y, DumpState* D) {
    char x = char(y);
    dumpblock(&x, 1, D);
}
void dumpint(int x, DumpState* D) {
    // Lowest byte first on any host: 0x01020304 goes out as 04 03 02 01.
    uint8_t b[4] = {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)};
    dumpblock(b, 4, D);
}
void dumpsize(uint64_t x, DumpState* D) {
    uint8_t b[8];
    for (int i = 0; i < 8; i++) b[i] = uint8_t(x >> (8 * i));
    dumpblock(b, 8, D);
}
void dumpstring(const TString* s, DumpState* D) {
    // Size 0 means no string. An empty string has size 1 for its terminator, so the two stay
    // distinct; "abc" is size 4 and four bytes.
    if (s == nullptr) dumpsize(0, D);
    else {
        dumpsize(s->len + 1, D);
        dumpblock(getstr(s), s->len + 1, D);
    }
}

void dumpfunction(const Proto* f, DumpState* D);

void dumpconstants(const Proto* f, DumpState* D) {
    dumpint(f->sizek, D);
    for (int i = 0; i < f->sizek; i++) {
        const TValue* o = &f->k[i];
        // The tag tells the reader which payload follows; nil is the tag alone.
        dumpchar(ttypenv(o), D);
        switch (ttypenv(o)) {
        case LUA_TBOOLEAN: dumpchar(o->value_.b, D); break;
        case LUA_TNUMBER: dumpint(o->value_.n, D); break;
        case LUA_TSTRING: dumpstring(rawtsvalue(o), D); break;
        default: break;
        }
    }
    dumpint(f->sizep, D);
    for (int i = 0; i < f->sizep; i++) dumpfunction(f->p[i], D);
}

void dumpupvalues(const Proto* f, DumpState* D) {
    dumpint(f->sizeupvalues, D);
    for (int i = 0; i < f->sizeupvalues; i++) {
        dumpchar(f->upvalues[i].instack, D);
        dumpchar(f->upvalues[i].idx, D);
    }
}

void dumpdebug(const Proto* f, DumpState* D) {
    // Stripping writes a null source and zero counts rather than leaving fields out, so the layout
    // stays the same.
    dumpstring(D->strip ? nullptr : f->source, D);
    int n = D->strip ? 0 : f->sizelineinfo;
    dumpint(n, D);
    for (int i = 0; i < n; i++) dumpint(f->lineinfo[i], D);
    n = D->strip ? 0 : f->sizelocvars;
    dumpint(n, D);
    for (int i = 0; i < n; i++) {
        dumpstring(f->locvars[i].varname, D);
        dumpint(f->locvars[i].startpc, D);
        dumpint(f->locvars[i].endpc, D);
    }
    n = D->strip ? 0 : f->sizeupvalues;
    dumpint(n, D);
    for (int i = 0; i < n; i++) dumpstring(f->upvalues[i].name, D);
}

void dumpfunction(const Proto* f, DumpState* D) {
    dumpint(f->linedefined, D);
    dumpint(f->lastlinedefined, D);
    dumpchar(f->numparams, D);
    dumpchar(f->is_vararg, D);
    dumpchar(f->maxstacksize, D);
    dumpint(f->sizecode, D);
    for (int i = 0; i < f->sizecode; i++) dumpint(int(f->code[i]), D);
    // Nested prototypes are written in here, ahead of this function's own upvalues and debug data.
    dumpconstants(f, D);
    dumpupvalues(f, D);
    dumpdebug(f, D);
}
}  // namespace

int luaU_dump(lua_State* L, const Proto* f, lua_Writer w, void* data, int strip) {
    DumpState D{L, w, data, strip, 0};
    uint8_t h[18];
    luaU_header(h);
    dumpblock(h, 18, &D);
    dumpfunction(f, &D);
    return D.status;
}

}  // namespace vantile::p8::lua
