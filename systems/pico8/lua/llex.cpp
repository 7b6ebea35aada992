// The lexer. Bytes 16-31 and 127-255 are letters (the PICO-8 glyphs may name things).
#include "systems/pico8/lua/llex.hpp"

#include <clocale>

namespace vantile::p8::lua {

namespace {
// Turns the character stream into tokens, one for each call of luaX_next that finds no stored
// lookahead. ls->current holds the next unread character; llex chooses the token from it, gathers
// the text of names, strings and numerals in ls->buff and leaves their value in the SemInfo.
// Errors end in lexerror, which throws and does not return. luaX_init must have marked the
// keywords first, or they come out as plain names, and luaX_setinput must have prepared the state.
// This table keeps the order of enum RESERVED, because it is indexed by token code minus
// FIRST_RESERVED.
const char* const luaX_tokens[] = {
    "and", "break", "do", "else", "elseif", "end", "false", "for", "function", "goto", "if", "in",
    "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while",
    "..", "...", "==", ">=", "<=", "~=", "!=", "::",
    "<eof>", "<number>", "<name>", "<string>", "?", "<eol>",
    "^^", "<<", ">>", ">>>", "<<>", ">><",
    "+=", "-=", "*=", "/=", "%=", "^=", "\\=", "&=", "|=", "^^=", "<<=", ">>=", ">>>=", "<<>=", ">><=", "..="};

bool lislalpha(int c) {
    return c >= 0 && ((c >= 16 && c <= 31) || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || c >= 127);
}
bool lisdigit(int c) { return c >= '0' && c <= '9'; }
bool lislalnum(int c) { return lislalpha(c) || lisdigit(c); }
// Tab to carriage return is 9 to 13, below the letters that start at 16, so the two classes never
// overlap.
bool lisspace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Setting bit 0x20 folds upper case onto lower: 'A' is 65 and becomes 97, which is 'a'.
bool lisxdigit(int c) { return lisdigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool isprintclass(int c) { return (c >= 16 && c <= 126) || c >= 127; }

void next(LexState* ls) { ls->current = zgetc(ls->z); }
bool currIsNewline(LexState* ls) { return ls->current == '\n' || ls->current == '\r'; }

// Appends one byte and doubles the buffer when it is full, so 32 becomes 64. Doubling needs a size
// above zero to start from, which luaX_setinput provides. The test against MAX_SIZET / 2 keeps the
// doubling from overflowing.
void save(LexState* ls, int c) {
    Mbuffer* b = ls->buff;
    if (b->n + 1 > b->buffsize) {
        if (b->buffsize >= MAX_SIZET / 2) luaX_syntaxerror(ls, "lexical element too long");
        size_t newsize = b->buffsize * 2;
        luaZ_resizebuffer(ls->L, b, newsize);
    }
    b->buffer[b->n++] = static_cast<char>(c);
}
void save_and_next(LexState* ls) {
    save(ls, ls->current);
    next(ls);
}

[[noreturn]] void lexerror(LexState* ls, const char* msg, int token);

// Names, strings and numerals are quoted from the buffer as they were read. The buffer has no
// terminator of its own, so one is saved before it is formatted as a C string.
const char* txtToken(LexState* ls, int token) {
    switch (token) {
    case TK_NAME:
    case TK_STRING:
    case TK_NUMBER:
        save(ls, '\0');
        return luaO_pushfstring(ls->L, "'%s'", ls->buff->buffer);
    default: return luaX_token2str(ls, token);
    }
}

// Builds "chunk:line: message" and, unless token is 0, adds "near" with the token's text. The last
// string pushed is on top of the stack when the throw happens.
void lexerror(LexState* ls, const char* msg, int token) {
    char buff[LUA_IDSIZE];
    luaO_chunkid(buff, getstr(ls->source), LUA_IDSIZE);
    msg = luaO_pushfstring(ls->L, "%s:%d: %s", buff, ls->linenumber, msg);
    if (token) luaO_pushfstring(ls->L, "%s near %s", msg, txtToken(ls, token));
    luaD_throw(ls->L, LUA_ERRSYNTAX);
}

// Must be called with current on a line break. Two different break characters in a row count as
// one line, two equal ones as two: "\r\n" adds 1, "\n\n" adds 2 over two calls.
void inclinenumber(LexState* ls) {
    int old = ls->current;
    next(ls);
    if (currIsNewline(ls) && ls->current != old) next(ls);
    if (++ls->linenumber >= 2147483645) lexerror(ls, "chunk has too many lines", 0);
}

bool check_next(LexState* ls, const char* set) {
    // strchr also finds the terminator of set, so a zero byte in the source would match without
    // the first test.
    if (ls->current == '\0' || !std::strchr(set, ls->current)) return false;
    save_and_next(ls);
    return true;
}

// Unlike check_next, it does not save the character: operators are known by their code alone and
// need no text.
bool check_next1(LexState* ls, int c) {
    if (ls->current != c) return false;
    next(ls);
    return true;
}

void buffreplace(LexState* ls, char from, char to) {
    size_t n = ls->buff->n;
    char* p = ls->buff->buffer;
    while (n--)
        if (p[n] == from) p[n] = to;
}

// Gathers a run of digits and points and leaves it to luaO_str2d to say whether it is a number.
// The prefix 0x or 0b sets kind, but a binary numeral still takes all decimal digits here.
// Exponents are not gathered: 1e5 gives the number 1 and then the name e5.
void read_numeral(LexState* ls, SemInfo* seminfo) {
    int first = ls->current;
    save_and_next(ls);
    int kind = 10;
    if (first == '0' && (ls->current == 'x' || ls->current == 'X')) {
        kind = 16;
        save_and_next(ls);
    } else if (first == '0' && (ls->current == 'b' || ls->current == 'B')) {
        kind = 2;
        save_and_next(ls);
    }
    for (;;) {
        if (ls->current == '.') save_and_next(ls);
        else if (kind == 16 ? lisxdigit(ls->current) : lisdigit(ls->current)) save_and_next(ls);
        else break;
    }
    save(ls, '\0');
    buffreplace(ls, '.', ls->decpoint);
    // The length passed leaves out the terminator saved above. If the conversion fails, the
    // locale's decimal point is fetched and tried once more; it stays in decpoint for later
    // numerals.
    if (!luaO_str2d(ls->buff->buffer, ls->buff->n - 1, &seminfo->r)) {
        char old = ls->decpoint;
        struct lconv* cv = localeconv();
        ls->decpoint = (cv ? cv->decimal_point[0] : '.');
        buffreplace(ls, old, ls->decpoint);
        if (!luaO_str2d(ls->buff->buffer, ls->buff->n - 1, &seminfo->r)) {
            // The point goes back to '.' so that the message shows the numeral as it was written.
            buffreplace(ls, ls->decpoint, '.');
            ls->buff->n--;  // the terminator is saved again by the message
            lexerror(ls, "malformed number", TK_NUMBER);
        }
    }
}

// Reads a bracket and its '=' signs, and leaves the character after them unread. A second bracket
// of the same kind gives the count, anything else gives -count - 1: "[==[" is 2, "[x" is -1 and
// "[=x" is -2.
int skip_sep(LexState* ls) {
    int count = 0;
    int s = ls->current;
    save_and_next(ls);
    while (ls->current == '=') {
        save_and_next(ls);
        count++;
    }
    return (ls->current == s) ? count : (-count) - 1;
}

// Starts on the second opening bracket, with the first one and its '=' signs already saved. A null
// seminfo means a comment, whose text is dropped. A line break straight after the opening is not
// part of the string.
void read_long_string(LexState* ls, SemInfo* seminfo, int sep) {
    save_and_next(ls);
    if (currIsNewline(ls)) inclinenumber(ls);
    for (;;) {
        switch (ls->current) {
        case EOZ: lexerror(ls, seminfo ? "unfinished long string" : "unfinished long comment", TK_EOS);
        case ']':
            // On a mismatch the character after the '=' signs is still unread, so a ']' there can
            // begin the real closer: in "]=]]" with sep 0 the last two brackets close.
            if (skip_sep(ls) == sep) {
                save_and_next(ls);
                goto endloop;
            }
            break;
        case '\n':
        case '\r':
            // Whichever form the line break has in the source, the string gets a single '\n'.
            save(ls, '\n');
            inclinenumber(ls);
            if (!seminfo) ls->buff->n = 0;
            break;
        default:
            if (seminfo) save_and_next(ls);
            else next(ls);
        }
    }
endloop:
    // The buffer still holds both delimiters, each 2 + sep long. For [[hi]] it has 6 bytes, so the
    // string starts at 2 and is 6 - 4 = 2 long.
    if (seminfo)
        seminfo->ts = luaX_newstring(ls, ls->buff->buffer + (2 + sep), ls->buff->n - 2 * size_t(2 + sep));
}

// Replaces the buffer with a backslash and the characters read for the escape, so the message
// shows just the faulty escape and not the whole string.
void escerror(LexState* ls, const int* c, int n, const char* msg) {
    ls->buff->n = 0;
    save(ls, '\\');
    for (int i = 0; i < n && c[i] != EOZ; i++) save(ls, c[i]);
    lexerror(ls, msg, TK_STRING);
}

// Needs exactly two digits and stops with current on the second, which read_save then steps over.
// For \x41, r goes from 4 to 4 * 16 + 1 = 65.
int readhexaesc(LexState* ls) {
    int c[3];
    int r = 0;
    c[0] = 'x';
    int i;
    for (i = 1; i < 3; i++) {
        c[i] = ls->current = zgetc(ls->z);
        if (!lisxdigit(c[i])) escerror(ls, c, i + 1, "hexadecimal digit expected");
        r = (r << 4) + luaO_hexavalue(c[i]);
    }
    return r;
}

// Takes at most three digits and has already moved past the last one, so its caller goes to
// only_save. \0651 gives 65 and then a plain '1'; \300 is refused as above 255.
int readdecesc(LexState* ls) {
    int c[3], r = 0;
    int i;
    for (i = 0; i < 3 && lisdigit(ls->current); i++) {
        c[i] = ls->current;
        r = 10 * r + c[i] - '0';
        next(ls);
    }
    if (r > 255) escerror(ls, c, i, "decimal escape too large");
    return r;
}

// Keeps the opening quote in the buffer while reading, so that error messages show it. Escapes
// leave the inner switch by one of three labels: read_save steps past the current character and
// saves c, only_save just saves c, and no_save adds nothing.
void read_string(LexState* ls, int del, SemInfo* seminfo) {
    save_and_next(ls);
    while (ls->current != del) {
        switch (ls->current) {
        case EOZ: lexerror(ls, "unfinished string", TK_EOS);
        case '\n':
        case '\r': lexerror(ls, "unfinished string", TK_STRING);
        case '\\': {
            int c;
            next(ls);
            switch (ls->current) {
            case 'a': c = '\a'; goto read_save;
            case 'b': c = '\b'; goto read_save;
            case 'f': c = '\f'; goto read_save;
            case 'n': c = '\n'; goto read_save;
            case 'r': c = '\r'; goto read_save;
            case 't': c = '\t'; goto read_save;
            case 'v': c = '\v'; goto read_save;
            case '*': c = 1; goto read_save;
            case '#': c = 2; goto read_save;
            case '-': c = 3; goto read_save;
            case '|': c = 4; goto read_save;
            case '+': c = 5; goto read_save;
            case '^': c = 6; goto read_save;
            case 'x': c = readhexaesc(ls); goto read_save;
            case '\n':
            case '\r':
                inclinenumber(ls);
                c = '\n';
                goto only_save;
            case '\\':
            case '\"':
            case '\'': c = ls->current; goto read_save;
            // The end of input is left in current, so the outer loop meets it next and reports the
            // unfinished string.
            case EOZ: goto no_save;
            // Skips all following white space, line breaks included, and adds nothing to the
            // string; the breaks are still counted as lines.
            case 'z': {
                next(ls);
                while (lisspace(ls->current)) {
                    if (currIsNewline(ls)) inclinenumber(ls);
                    else next(ls);
                }
                goto no_save;
            }
            default: {
                if (!lisdigit(ls->current)) escerror(ls, &ls->current, 1, "invalid escape sequence");
                c = readdecesc(ls);
                goto only_save;
            }
            }
        read_save:
            next(ls);
        only_save:
            save(ls, c);
        no_save:
            break;
        }
        default: save_and_next(ls);
        }
    }
    save_and_next(ls);
    // Cuts off the two quotes: "abc" fills 5 bytes, and 3 are taken from offset 1.
    seminfo->ts = luaX_newstring(ls, ls->buff->buffer + 1, ls->buff->n - 2);
}

// Two-character operators ending in '=' (and their one-character forms).
int withequals(LexState* ls, int single, int witheq) {
    next(ls);
    if (check_next1(ls, '=')) return witheq;
    return single;
}

// White space and comments go round the loop, and a token returns from it. Operators are matched
// longest first, one character at a time, since nothing read can be put back.
int llex(LexState* ls, SemInfo* seminfo) {
    ls->buff->n = 0;
    for (;;) {
        switch (ls->current) {
        case '\n':
        case '\r':
            inclinenumber(ls);
            // A line break is a token only after '?', and only once: the flag is cleared here, so
            // the breaks that follow are white space again.
            if (ls->eolwanted) {
                ls->eolwanted = 0;
                return TK_EOL;
            }
            break;
        case ' ':
        case '\f':
        case '\t':
        case '\v': next(ls); break;
        case '-': {
            next(ls);
            if (check_next1(ls, '=')) return TK_SUBEQ;
            if (ls->current != '-') return '-';
            next(ls);
            if (ls->current == '[') {
                int sep = skip_sep(ls);
                // skip_sep saved the brackets, which must not end up in the text of the next
                // token.
                ls->buff->n = 0;
                if (sep >= 0) {
                    // A long comment is white space: its line breaks end no one-line statement.
                    const int from = ls->linenumber;
                    read_long_string(ls, nullptr, sep);
                    ls->commentbreaks += ls->linenumber - from;
                    ls->buff->n = 0;
                    break;
                }
            }
            while (!currIsNewline(ls) && ls->current != EOZ) next(ls);
            break;
        }
        case '/': {
            next(ls);
            if (check_next1(ls, '=')) return TK_DIVEQ;
            // The comment stops before its line break, which the loop then handles, so the line is
            // counted and a pending TK_EOL is still returned.
            if (ls->current != '/') return '/';
            while (!currIsNewline(ls) && ls->current != EOZ) next(ls);
            break;
        }
        case '[': {
            int sep = skip_sep(ls);
            if (sep >= 0) {
                read_long_string(ls, seminfo, sep);
                return TK_STRING;
            } else if (sep == -1) return '[';
            else lexerror(ls, "invalid long string delimiter", TK_STRING);
        }
        case '=':
            next(ls);
            if (check_next1(ls, '=')) return TK_EQ;
            return '=';
        case '<':
            next(ls);
            if (ls->current == '<') {
                next(ls);
                // The third character separates rotation from shift, so it is tested before the
                // '=': "<<>=" is TK_ROTLEQ and "<<=" is TK_SHLEQ.
                if (ls->current == '>') {
                    next(ls);
                    if (check_next1(ls, '=')) return TK_ROTLEQ;
                    return TK_ROTL;
                }
                if (check_next1(ls, '=')) return TK_SHLEQ;
                return TK_SHL;
            }
            if (check_next1(ls, '=')) return TK_LE;
            return '<';
        case '>':
            next(ls);
            if (ls->current == '>') {
                next(ls);
                if (ls->current == '<') {
                    next(ls);
                    if (check_next1(ls, '=')) return TK_ROTREQ;
                    return TK_ROTR;
                }
                if (ls->current == '>') {
                    next(ls);
                    if (check_next1(ls, '=')) return TK_LSHREQ;
                    return TK_LSHR;
                }
                if (check_next1(ls, '=')) return TK_SHREQ;
                return TK_SHR;
            }
            if (check_next1(ls, '=')) return TK_GE;
            return '>';
        case '!': return withequals(ls, '!', TK_NE2);
        case '%': return withequals(ls, '%', TK_MODEQ);
        case '&': return withequals(ls, '&', TK_BANDEQ);
        case '*': return withequals(ls, '*', TK_MULEQ);
        case '+': return withequals(ls, '+', TK_ADDEQ);
        case '\\': return withequals(ls, '\\', TK_IDIVEQ);
        case '|': return withequals(ls, '|', TK_BOREQ);
        case '~': return withequals(ls, '~', TK_NE);
        case '^':
            next(ls);
            if (ls->current == '^') {
                next(ls);
                if (check_next1(ls, '=')) return TK_BXOREQ;
                return TK_BXOR2;
            }
            if (check_next1(ls, '=')) return TK_POWEQ;
            return '^';
        case ':':
            next(ls);
            if (check_next1(ls, ':')) return TK_DBCOLON;
            return ':';
        case '?':
            next(ls);
            ls->eolwanted = 1;
            return TK_PRINT;
        case '"':
        case '\'': read_string(ls, ls->current, seminfo); return TK_STRING;
        case '.':
            // The point may begin "..", "...", "..=" or a numeral such as .5, or stand alone, so
            // it is saved before the next character decides.
            save_and_next(ls);
            if (check_next(ls, ".")) {
                if (check_next(ls, ".")) return TK_DOTS;
                if (check_next1(ls, '=')) return TK_CONCATEQ;
                return TK_CONCAT;
            }
            if (!lisdigit(ls->current)) return '.';
            ls->buff->n = 0;
            // A numeral starting with its point: read it with the point saved first.
            save(ls, '.');
            for (;;) {
                if (ls->current == '.' || lisdigit(ls->current)) save_and_next(ls);
                else break;
            }
            save(ls, '\0');
            buffreplace(ls, '.', ls->decpoint);
            if (!luaO_str2d(ls->buff->buffer, ls->buff->n - 1, &seminfo->r)) {
                buffreplace(ls, ls->decpoint, '.');
                ls->buff->n--;
                lexerror(ls, "malformed number", TK_NUMBER);
            }
            return TK_NUMBER;
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
            read_numeral(ls, seminfo);
            return TK_NUMBER;
        case EOZ: return TK_EOS;
        default: {
            if (lislalpha(ls->current)) {
                do {
                    save_and_next(ls);
                } while (lislalnum(ls->current));
                TString* ts = luaX_newstring(ls, ls->buff->buffer, ls->buff->n);
                seminfo->ts = ts;
                // Reserved words carry their index plus one in extra. For "break" that is 2, and 2
                // - 1 + 257 is TK_BREAK. Only short strings are asked, as extra has another use in
                // long ones.
                if (ts->h.tt == LUA_TSHRSTR && ts->extra > 0) return ts->extra - 1 + FIRST_RESERVED;
                return TK_NAME;
            }
            int c = ls->current;
            next(ls);
            // After luaX_trackbraces has set 1, nested parentheses move the count up and down, and
            // it is 0 right after the matching ')'. From 0 or below, both kinds lower it, so a
            // later group cannot make it positive again.
            if (c == ')') ls->braces--;
            else if (c == '(') {
                if (ls->braces >= 1) ls->braces++;
                else ls->braces--;
            }
            return c;
        }
        }
    }
}
}  // namespace

// Marks each keyword's interned string, which llex gets back when it reads the same text. Fixing
// the strings keeps the collector from freeing them and losing the marks. Zero means not reserved,
// hence i + 1.
void luaX_init(lua_State* L) {
    for (int i = 0; i < NUM_RESERVED; i++) {
        TString* ts = luaS_new(L, luaX_tokens[i]);
        luaC_fix(obj2gco(ts));
        ts->extra = uint8_t(i + 1);
    }
}

const char* luaX_token2str(LexState* ls, int token) {
    if (token < FIRST_RESERVED) {
        // Bytes below 16 have no readable form and are shown as numbers, for example char(7).
        if (isprintclass(token)) return luaO_pushfstring(ls->L, "'%c'", token);
        return luaO_pushfstring(ls->L, "char(%d)", token);
    }
    const char* s = luaX_tokens[token - FIRST_RESERVED];
    // Keywords and the operators before TK_EOS are quoted; the entries from there on are returned
    // as they stand in the table.
    if (token < TK_EOS) return luaO_pushfstring(ls->L, "'%s'", s);
    return s;
}

void luaX_syntaxerror(LexState* ls, const char* msg) { lexerror(ls, msg, ls->t.token); }

TString* luaX_newstring(LexState* ls, const char* str, size_t l) { return luaS_newlstr(ls->L, str, l); }

// The caller has already read firstchar from z and must have set ls->buff, which is resized here.
// dyd is not touched.
void luaX_setinput(lua_State* L, LexState* ls, Zio* z, TString* source, int firstchar) {
    ls->decpoint = '.';
    ls->L = L;
    ls->current = firstchar;
    ls->lookahead.token = TK_EOS;
    ls->z = z;
    ls->fs = nullptr;
    ls->linenumber = 1;
    ls->lastline = 1;
    ls->eolwanted = 0;
    ls->braces = -1;
    ls->onelinedepth = 0;
    ls->commentbreaks = 0;
    ls->source = source;
    ls->envn = luaS_new(L, "_ENV");
    // Fixed, so the collector keeps the name while the parser refers to it.
    luaC_fix(obj2gco(ls->envn));
    luaZ_resizebuffer(ls->L, ls->buff, 32);
}

// TK_EOS in lookahead means that no token is stored. A real end of input stored there is simply
// lexed again, since current stays at EOZ.
void luaX_next(LexState* ls) {
    ls->lastline = ls->linenumber;
    if (ls->lookahead.token != TK_EOS) {
        ls->t = ls->lookahead;
        ls->lookahead.token = TK_EOS;
    } else ls->t.token = llex(ls, &ls->t.seminfo);
}

// There is room for one token only, so luaX_next must take it before this is called again.
int luaX_lookahead(LexState* ls) {
    ls->lookahead.token = llex(ls, &ls->lookahead.seminfo);
    return ls->lookahead.token;
}

// Call it while the current token is the '(' to follow; with another token the count starts at -1
// and never becomes positive.
void luaX_trackbraces(LexState* ls) { ls->braces = (ls->t.token == '(') ? 1 : -1; }

}  // namespace vantile::p8::lua
