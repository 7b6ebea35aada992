// Buffered input streams.
#include "systems/pico8/lua/lzio.hpp"

namespace vantile::p8::lua {

// Asks the reader for the next block and hands back its first byte at once, so n is stored as size
// - 1: a 5-byte block leaves 4. A null or empty block gives EOZ.
int luaZ_fill(Zio* z) {
    size_t size;
    const char* buff = z->reader(z->L, z->data, &size);
    if (buff == nullptr || size == 0) return EOZ;
    z->n = size - 1;
    z->p = buff;
    return static_cast<unsigned char>(*(z->p++));
}

void luaZ_init(lua_State* L, Zio* z, lua_Reader reader, void* data) {
    z->L = L;
    z->reader = reader;
    z->data = data;
    z->n = 0;
    z->p = nullptr;
}

size_t luaZ_read(Zio* z, void* b, size_t n) {
    while (n) {
        if (z->n == 0) {
            if (luaZ_fill(z) == EOZ) return n;
            // The fill already took one byte, so it is put back for the memcpy. If input ends, the
            // result is the count still missing.
            z->n++;
            z->p--;
        }
        size_t m = n <= z->n ? n : z->n;
        std::memcpy(b, z->p, m);
        z->n -= m;
        z->p += m;
        b = static_cast<char*>(b) + m;
        n -= m;
    }
    return 0;
}

char* luaZ_openspace(lua_State* L, Mbuffer* buff, size_t n) {
    if (n > buff->buffsize) {
        if (n < 32) n = 32;
        luaZ_resizebuffer(L, buff, n);
    }
    return buff->buffer;
}

}  // namespace vantile::p8::lua
