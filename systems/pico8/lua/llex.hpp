// The lexer of the cartridge language: Lua 5.2's tokens plus the PICO-8 operators,
// compound assignments, the print shorthand and the end-of-line token.
#pragma once

#include "systems/pico8/lua/lzio.hpp"

namespace vantile::p8::lua {

// Declares the token codes and the state that the lexer and parser share. A one-character token is
// its own byte value, so named tokens start above 255. The parser reads ls->t, moves on with
// luaX_next and may look one token further with luaX_lookahead.
constexpr int FIRST_RESERVED = 257;

// Keep this in step with luaX_tokens: keywords first, ending at TK_WHILE.
enum RESERVED {
    TK_AND = FIRST_RESERVED, TK_BREAK, TK_DO, TK_ELSE, TK_ELSEIF, TK_END, TK_FALSE, TK_FOR, TK_FUNCTION,
    TK_GOTO, TK_IF, TK_IN, TK_LOCAL, TK_NIL, TK_NOT, TK_OR, TK_REPEAT, TK_RETURN, TK_THEN, TK_TRUE,
    TK_UNTIL, TK_WHILE,
    TK_CONCAT, TK_DOTS, TK_EQ, TK_GE, TK_LE, TK_NE, TK_NE2, TK_DBCOLON,
    TK_EOS, TK_NUMBER, TK_NAME, TK_STRING,
    TK_PRINT, TK_EOL,
    TK_BXOR2, TK_SHL, TK_SHR, TK_LSHR, TK_ROTL, TK_ROTR,
    TK_ADDEQ, TK_SUBEQ, TK_MULEQ, TK_DIVEQ, TK_MODEQ, TK_POWEQ, TK_IDIVEQ, TK_BANDEQ, TK_BOREQ,
    TK_BXOREQ, TK_SHLEQ, TK_SHREQ, TK_LSHREQ, TK_ROTLEQ, TK_ROTREQ, TK_CONCATEQ
};
// 278 - 257 + 1 = 22 keywords.
constexpr int NUM_RESERVED = TK_WHILE - FIRST_RESERVED + 1;

// r is valid for TK_NUMBER, ts for names, keywords and strings.
union SemInfo {
    lua_Number r;
    TString* ts;
    SemInfo() : r() {}
};

struct Token {
    int token;
    SemInfo seminfo;
};

struct FuncState;
struct Dyndata;

struct LexState {
    int current;
    int linenumber;
    // Set by '?', cleared by the next line break outside a comment or string.
    int eolwanted;
    int lastline;
    int braces;
    int onelinedepth;
    int commentbreaks;  // line breaks inside the long comments read so far
    Token t;
    // TK_EOS here means empty.
    Token lookahead;
    FuncState* fs;
    lua_State* L;
    Zio* z;
    Mbuffer* buff;
    Dyndata* dyd;
    TString* source;
    TString* envn;
    char decpoint;
};

void luaX_init(lua_State* L);
void luaX_setinput(lua_State* L, LexState* ls, Zio* z, TString* source, int firstchar);
TString* luaX_newstring(LexState* ls, const char* str, size_t l);
void luaX_next(LexState* ls);
int luaX_lookahead(LexState* ls);
[[noreturn]] void luaX_syntaxerror(LexState* ls, const char* s);
const char* luaX_token2str(LexState* ls, int token);
void luaX_trackbraces(LexState* ls);

}  // namespace vantile::p8::lua
