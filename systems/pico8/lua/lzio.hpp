// Buffered input for the lexer and the chunk loader.
#pragma once

#include "systems/pico8/lua/lstate.hpp"

namespace vantile::p8::lua {

// Negative, so it cannot be mistaken for a byte, which is returned as an unsigned char, 0 to 255.
constexpr int EOZ = -1;

struct Mbuffer {
    char* buffer;
    size_t n;
    size_t buffsize;
};

struct Zio {
    // Bytes left to read at p.
    size_t n;
    const char* p;
    lua_Reader reader;
    void* data;
    lua_State* L;
};

void luaZ_init(lua_State* L, Zio* z, lua_Reader reader, void* data);
int luaZ_fill(Zio* z);
size_t luaZ_read(Zio* z, void* b, size_t n);
char* luaZ_openspace(lua_State* L, Mbuffer* buff, size_t n);
inline int zgetc(Zio* z) { return (z->n--) > 0 ? static_cast<unsigned char>(*z->p++) : luaZ_fill(z); }
inline void luaZ_initbuffer(Mbuffer* b) {
    b->buffer = nullptr;
    b->n = 0;
    b->buffsize = 0;
}
inline void luaZ_resizebuffer(lua_State* L, Mbuffer* b, size_t size) {
    // The reallocation needs the old size, and buffsize changes after it, so a raised error leaves
    // both fields describing the same block.
    b->buffer = luaM_reallocvector<char>(L, b->buffer, b->buffsize, size);
    b->buffsize = size;
}
inline void luaZ_freebuffer(lua_State* L, Mbuffer* b) { luaZ_resizebuffer(L, b, 0); }

}  // namespace vantile::p8::lua
