#pragma once
// The coded script form (".bs"): Lua text as a fixed prefix code of 62 tokens, an end
// symbol and literals, read back one token per call.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct lua_State;

namespace vantile::gw {

struct bs_reader {
    const uint8_t* position;
    const uint8_t* end;  // the entry's end: the stream carries no length of its own
    uint8_t mask;
    bool finished;
    char literal[513];
};

// A reader over size bytes (not copied); none when it cannot be allocated. Release
// with bsfree.
bs_reader* bsnew(const void* bytes, size_t size);
void bsfree(bs_reader* reader);
// The next token's text, or none (size 0) at the end symbol or the entry's end. Shaped
// as a lua_Reader.
const char* bsread(lua_State* L, void* reader, size_t* size);

// The symbol texts and their codes in stream order, for the encoder and the tests.
struct bs_symbol {
    const char* text;  // null for the end symbol and the literal marker
    const char* code;
};
inline constexpr int BS_END = 54;
inline constexpr int BS_LITERAL = 63;
const bs_symbol* bs_symbols();  // 64 entries

// The encoder's side: text cut into the longest tokens, the rest as literals of at
// most 511 characters.
std::string bsencode(std::string_view text);

}  // namespace vantile::gw
