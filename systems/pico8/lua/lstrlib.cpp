// The string library: Lua 5.2's functions and pattern matching, with 16-bit integer
// positions and counts.
#include "systems/pico8/lua/lauxlib.hpp"
#include "systems/pico8/lua/lstate.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace vantile::p8::lua {

namespace {
constexpr int L_MAXCAPTURES = 32;
// Both markers are negative and are stored in a capture's len, where a closed text capture has a
// length of zero or more.
constexpr int CAP_UNFINISHED = -1;
constexpr int CAP_POSITION = -2;
constexpr int MAXCCALLS = 200;
constexpr char L_ESC = '%';
// The characters that send find to the matcher. ')' and ']' are absent, so a pattern whose only
// punctuation is one of those is searched for as plain text.
const char* const SPECIALS = "^$*+?.([%-";

// Turns a Lua position into a 1-based offset from the start. With len 5, -2 gives 4, while -6 lies
// before the string and gives 0. Positive positions pass through unclamped, so callers must check
// them against the length themselves.
size_t posrelat(ptrdiff_t pos, size_t len) {
    if (pos >= 0) return size_t(pos);
    if (size_t(0u - pos) > len) return 0;
    return len - size_t(-pos) + 1;
}

int str_len(lua_State* L) {
    size_t l;
    luaL_checklstring(L, 1, &l);
    lua_pushinteger(L, lua_Integer(l));
    return 1;
}

int str_sub(lua_State* L) {
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    size_t start = posrelat(luaL_checkinteger(L, 2), l);
    size_t end = posrelat(luaL_optinteger(L, 3, -1), l);
    // Both ends are clamped before any pointer is formed. For "hello" with 2 and -2, start is 2
    // and end is 4, giving "ell"; a start beyond the end gives the empty string.
    if (start < 1) start = 1;
    if (end > l) end = l;
    if (start <= end) lua_pushlstring(L, s + start - 1, end - start + 1);
    else lua_pushstring(L, "");
    return 1;
}

int str_reverse(lua_State* L) {
    size_t l;
    luaL_Buffer b;
    const char* s = luaL_checklstring(L, 1, &l);
    char* p = luaL_buffinitsize(L, &b, l);
    for (size_t i = 0; i < l; i++) p[i] = s[l - i - 1];
    luaL_pushresultsize(&b, l);
    return 1;
}

int str_lower(lua_State* L) {
    size_t l;
    luaL_Buffer b;
    const char* s = luaL_checklstring(L, 1, &l);
    char* p = luaL_buffinitsize(L, &b, l);
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 may
    // have.
    for (size_t i = 0; i < l; i++) p[i] = char(std::tolower(static_cast<unsigned char>(s[i])));
    luaL_pushresultsize(&b, l);
    return 1;
}

int str_upper(lua_State* L) {
    size_t l;
    luaL_Buffer b;
    const char* s = luaL_checklstring(L, 1, &l);
    char* p = luaL_buffinitsize(L, &b, l);
    for (size_t i = 0; i < l; i++) p[i] = char(std::toupper(static_cast<unsigned char>(s[i])));
    luaL_pushresultsize(&b, l);
    return 1;
}

int str_rep(lua_State* L) {
    size_t l, lsep;
    const char* s = luaL_checklstring(L, 1, &l);
    int n = luaL_checkinteger(L, 2);
    const char* sep = luaL_optlstring(L, 3, "", &lsep);
    // A zero or negative count gives an empty string, which also keeps the division in the next
    // test away from zero.
    if (n <= 0) lua_pushstring(L, "");
    else if (l + lsep < l || l + lsep >= size_t(INT64_MAX) / size_t(n)) return luaL_error(L, "resulting string too large");
    else {
        // There is one separator fewer than there are copies: n = 3, l = 2 and lsep = 1 need 6 + 2
        // = 8 bytes. The loop writes the first n - 1 copies with their separators, and the memcpy
        // after it writes the last copy.
        size_t totallen = size_t(n) * l + size_t(n - 1) * lsep;
        luaL_Buffer b;
        char* p = luaL_buffinitsize(L, &b, totallen);
        while (n-- > 1) {
            std::memcpy(p, s, l);
            p += l;
            if (lsep > 0) {
                std::memcpy(p, sep, lsep);
                p += lsep;
            }
        }
        std::memcpy(p, s, l);
        luaL_pushresultsize(&b, totallen);
    }
    return 1;
}

int str_byte(lua_State* L) {
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    size_t posi = posrelat(luaL_optinteger(L, 2, 1), l);
    // Without a third argument the end equals the start, giving a single byte. It is taken before
    // posi is raised to 1, so a start of 0 leaves the end at 0 and returns nothing.
    size_t pose = posrelat(luaL_optinteger(L, 3, lua_Integer(posi)), l);
    if (posi < 1) posi = 1;
    if (pose > l) pose = l;
    if (posi > pose) return 0;
    int n = int(pose - posi + 1);
    if (posi + size_t(n) <= pose) return luaL_error(L, "string slice too long");
    // One stack slot is needed per byte returned, so room for them is secured before the pushes.
    luaL_checkstack(L, n, "string slice too long");
    for (int i = 0; i < n; i++) lua_pushinteger(L, static_cast<unsigned char>(s[posi + size_t(i) - 1]));
    return n;
}

int str_char(lua_State* L) {
    int n = lua_gettop(L);
    luaL_Buffer b;
    char* p = luaL_buffinitsize(L, &b, size_t(n));
    for (int i = 1; i <= n; i++) {
        int c = luaL_checkint(L, i);
        luaL_argcheck(L, c >= 0 && c <= 255, i, "value out of range");
        p[i - 1] = char(static_cast<unsigned char>(c));
    }
    luaL_pushresultsize(&b, size_t(n));
    return 1;
}

int writer(lua_State* L, const void* b, size_t size, void* B) {
    (void)L;
    luaL_addlstring(static_cast<luaL_Buffer*>(B), static_cast<const char*>(b), size);
    return 0;
}

int str_dump(lua_State* L) {
    luaL_Buffer b;
    luaL_checktype(L, 1, LUA_TFUNCTION);
    // lua_dump works on the function at the top of the stack, so further arguments are dropped
    // first.
    lua_settop(L, 1);
    luaL_buffinit(L, &b);
    if (lua_dump(L, writer, &b) != 0) return luaL_error(L, "unable to dump given function");
    luaL_pushresult(&b);
    return 1;
}

// Matching backtracks, and some patterns take time exponential in their length: one call
// may take this many steps (a match attempt or a character a repetition passes over) plus
// a few for each character of its subject, and then fails with an error. The steps it took
// count against the instruction hook, sixteen to an instruction, so a script calling it
// in a loop is paced like any other.
constexpr size_t kMatchSteps = size_t(1) << 22;
// A 1000-character subject gets 4194304 + 32000 = 4226304 steps.
constexpr size_t kMatchStepsPerChar = 32;
constexpr size_t kMatchStepsPerInstruction = 16;

// The state of one library call, shared by the recursive matching functions. Its step budget
// covers the whole call, including the attempts at different start positions, while callers reset
// level and matchdepth before each attempt. The destructor charges the steps used to the hook;
// copying is disabled because a copy would charge them again.
struct MatchState {
    MatchState(lua_State* L, size_t subject) : L(L), budget(kMatchSteps + kMatchStepsPerChar * subject), steps(budget) {}
    ~MatchState() { luaG_chargework(L, (budget - steps) / kMatchStepsPerInstruction); }
    MatchState(const MatchState&) = delete;
    MatchState& operator=(const MatchState&) = delete;
    void spend(size_t n) {
        if (n > steps) {
            // Zeroed before the error so that budget - steps then counts the entire budget as
            // used.
            steps = 0;
            luaL_error(L, "pattern too complex (too much backtracking)");
        }
        steps -= n;
    }
    lua_State* L;
    // budget must stay declared before steps: members are initialised in declaration order, and
    // steps is copied from budget.
    size_t budget, steps;
    int matchdepth;
    const char* src_init;
    const char* src_end;
    const char* p_end;
    // The number of capture entries in use, open or closed; entries at or above it are stale.
    int level;
    struct {
        const char* init;
        ptrdiff_t len;
    } capture[L_MAXCAPTURES];
};

const char* match(MatchState* ms, const char* s, const char* p);

// Maps the digit of a back reference to an array index, '1' to 0. The digit '0' becomes -1 and is
// rejected, as is a capture that has not been closed yet.
int check_capture(MatchState* ms, int l) {
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == CAP_UNFINISHED)
        return luaL_error(ms->L, "invalid capture index %%%d", l + 1);
    return l;
}

int capture_to_close(MatchState* ms) {
    int level = ms->level;
    // Searching from the newest entry down makes ')' close the innermost open capture.
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == CAP_UNFINISHED) return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the position just past one single-character item, which is where a repetition suffix
// would stand. It checks the form only and compares nothing with the subject.
const char* classEnd(MatchState* ms, const char* p) {
    switch (*p++) {
    case L_ESC:
        if (p == ms->p_end) luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    case '[':
        if (*p == '^') p++;
        // The body runs before ']' is tested, so a ']' directly after '[' or '[^' belongs to the
        // set: "[]]" is a complete set. An escaped character is skipped as a pair, so "%]" does
        // not end the set either.
        do {
            if (p == ms->p_end) luaL_error(ms->L, "malformed pattern (missing ']')");
            if (*(p++) == L_ESC && p < ms->p_end) p++;
        } while (*p != ']');
        return p + 1;
    default: return p;
    }
}

bool match_class(int c, int cl) {
    bool res;
    switch (std::tolower(cl)) {
    case 'a': res = std::isalpha(c); break;
    case 'c': res = std::iscntrl(c); break;
    case 'd': res = std::isdigit(c); break;
    case 'g': res = std::isgraph(c); break;
    case 'l': res = std::islower(c); break;
    case 'p': res = std::ispunct(c); break;
    case 's': res = std::isspace(c); break;
    case 'u': res = std::isupper(c); break;
    case 'w': res = std::isalnum(c); break;
    case 'x': res = std::isxdigit(c); break;
    case 'z': res = (c == 0); break;
    // A character that names no class stands for itself, so "%." matches just a dot.
    default: return (cl == c);
    }
    // An upper-case letter inverts the class: 'D' is looked up as 'd' and the result is negated.
    if (std::islower(cl)) return res;
    return !res;
}

// p points at the opening '[' and ec at the closing ']'. sig is the answer for a character found
// in the set, so '^' turns both outcomes round.
bool matchbracketclass(int c, const char* p, const char* ec) {
    bool sig = true;
    if (*(p + 1) == '^') {
        sig = false;
        p++;
    }
    while (++p < ec) {
        if (*p == L_ESC) {
            p++;
            if (match_class(c, static_cast<unsigned char>(*p))) return sig;
        } else if (*(p + 1) == '-' && (p + 2 < ec)) {
            // A hyphen forms a range only if a character follows it before ec. In "[a-]" nothing
            // does, so 'a' and '-' are both literals.
            p += 2;
            if (static_cast<unsigned char>(*(p - 2)) <= c && c <= static_cast<unsigned char>(*p)) return sig;
        } else if (static_cast<unsigned char>(*p) == c) return sig;
    }
    return !sig;
}

bool singlematch(MatchState* ms, const char* s, const char* p, const char* ep) {
    // Even '.' fails at the end of the subject. max_expand relies on this to stop.
    if (s >= ms->src_end) return false;
    int c = static_cast<unsigned char>(*s);
    switch (*p) {
    case '.': return true;
    case L_ESC: return match_class(c, static_cast<unsigned char>(*(p + 1)));
    case '[': return matchbracketclass(c, p, ep - 1);
    default: return (static_cast<unsigned char>(*p) == c);
    }
}

const char* matchbalance(MatchState* ms, const char* s, const char* p) {
    if (p >= ms->p_end - 1) luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
    if (*s != *p) return nullptr;
    int b = *p;
    int e = *(p + 1);
    int cont = 1;
    const char* from = s;
    while (++s < ms->src_end) {
        // The closing character is tested before the opening one, so with two equal delimiters the
        // next occurrence closes the pair. For "%b()" on "(a(b)c)" cont goes 1, 2, 1, 0 and the
        // result points past the last ')'.
        if (*s == e) {
            if (--cont == 0) {
                ms->spend(size_t(s - from));
                return s + 1;
            }
        } else if (*s == b) cont++;
    }
    ms->spend(size_t(s - from));
    return nullptr;
}

// Greedy repetition: counts the longest run first, then gives back one character at a time until
// the rest of the pattern matches. For "a*a" on "aaa" i starts at 3, the final 'a' fails there,
// and i = 2 succeeds.
const char* max_expand(MatchState* ms, const char* s, const char* p, const char* ep) {
    ptrdiff_t i = 0;
    while (singlematch(ms, s + i, p, ep)) i++;
    // The run is paid for here because singlematch spends nothing; the retries below are paid for
    // inside match.
    ms->spend(size_t(i));
    while (i >= 0) {
        const char* res = match(ms, (s + i), ep + 1);
        if (res) return res;
        i--;
    }
    return nullptr;
}

// Lazy repetition: tries the rest of the pattern first and takes one more character only when that
// fails, so the shortest run wins.
const char* min_expand(MatchState* ms, const char* s, const char* p, const char* ep) {
    for (;;) {
        const char* res = match(ms, s, ep + 1);
        if (res != nullptr) return res;
        else if (singlematch(ms, s, p, ep)) s++;
        else return nullptr;
    }
}

const char* start_capture(MatchState* ms, const char* s, const char* p, int what) {
    int level = ms->level;
    if (level >= L_MAXCAPTURES) luaL_error(ms->L, "too many captures");
    ms->capture[level].init = s;
    // what is a marker, not a length: CAP_POSITION is already final, while CAP_UNFINISHED waits
    // for end_capture.
    ms->capture[level].len = what;
    ms->level = level + 1;
    const char* res;
    // A failed continuation removes the capture again, so the caller can backtrack to another
    // alternative with its captures as they were.
    if ((res = match(ms, s, p)) == nullptr) ms->level--;
    return res;
}

const char* end_capture(MatchState* ms, const char* s, const char* p) {
    int l = capture_to_close(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char* res;
    // Reopens the capture on failure, so that another try at a different length can close it
    // afresh.
    if ((res = match(ms, s, p)) == nullptr) ms->capture[l].len = CAP_UNFINISHED;
    return res;
}

const char* match_capture(MatchState* ms, const char* s, int l) {
    l = check_capture(ms, l);
    // A position capture holds -2 here, which becomes a huge size_t. The length test then fails,
    // so a back reference to it does not match.
    size_t len = size_t(ms->capture[l].len);
    if (size_t(ms->src_end - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0) return s + len;
    return nullptr;
}

// Matches the pattern from p against the subject from s and returns the end of the match, or
// nullptr. Items that need no later retry loop through init; captures, repetitions and '?'
// recurse, so a failure comes back to the point where another choice exists. Reaching p_end means
// success and returns s.
const char* match(MatchState* ms, const char* s, const char* p) {
    // Limits the recursion, and so the use of the C stack. The count is given back at the single
    // exit below; after an error it stays lowered, which is why callers set it afresh.
    if (ms->matchdepth-- == 0) luaL_error(ms->L, "pattern too complex");
    ms->spend(1);
init:
    if (p != ms->p_end) {
        switch (*p) {
        case '(':
            if (*(p + 1) == ')') s = start_capture(ms, s, p + 2, CAP_POSITION);
            else s = start_capture(ms, s, p + 1, CAP_UNFINISHED);
            break;
        case ')': s = end_capture(ms, s, p + 1); break;
        case '$':
            // '$' anchors only as the last character of the pattern; elsewhere it is a literal.
            if ((p + 1) == ms->p_end) {
                s = (s == ms->src_end) ? s : nullptr;
                break;
            }
            goto dflt;
        case L_ESC:
            switch (*(p + 1)) {
            case 'b':
                s = matchbalance(ms, s, p + 2);
                if (s != nullptr) {
                    // Skips four characters: '%', 'b' and the two delimiters.
                    p += 4;
                    goto init;
                }
                break;
            case 'f': {
                p += 2;
                if (*p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                const char* ep = classEnd(ms, p);
                // The frontier test treats the places before the first and after the last
                // character as '\0'. So "%f[%w]" can match at the very start of a word that opens
                // the subject. It consumes no subject text; only p advances.
                int previous = (s == ms->src_init) ? '\0' : static_cast<unsigned char>(*(s - 1));
                int current = (s < ms->src_end) ? static_cast<unsigned char>(*s) : '\0';
                if (!matchbracketclass(previous, p, ep - 1) && matchbracketclass(current, p, ep - 1)) {
                    p = ep;
                    goto init;
                }
                s = nullptr;
                break;
            }
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                s = match_capture(ms, s, static_cast<unsigned char>(*(p + 1)));
                if (s != nullptr) {
                    p += 2;
                    goto init;
                }
                break;
            default: goto dflt;
            }
            break;
        default:
        dflt: {
            const char* ep = classEnd(ms, p);
            if (!singlematch(ms, s, p, ep)) {
                // These three suffixes allow zero occurrences, so a mismatch just skips the item.
                // '+' is absent because it needs at least one.
                if (*ep == '*' || *ep == '?' || *ep == '-') {
                    p = ep + 1;
                    goto init;
                }
                s = nullptr;
            } else {
                switch (*ep) {
                case '?': {
                    const char* res;
                    // Tries with the optional character taken first, and falls back to leaving it
                    // out.
                    if ((res = match(ms, s + 1, ep + 1)) != nullptr) s = res;
                    else {
                        p = ep + 1;
                        goto init;
                    }
                    break;
                }
                // One character has already matched, so the expansion starts after it and may add
                // none.
                case '+': s = max_expand(ms, s + 1, p, ep); break;
                case '*': s = max_expand(ms, s, p, ep); break;
                case '-': s = min_expand(ms, s, p, ep); break;
                default:
                    s++;
                    p = ep;
                    goto init;
                }
            }
            break;
        }
        }
    }
    ms->matchdepth++;
    return s;
}

// Plain search by length, so zero bytes may occur in either string. An empty s2 is found at once
// at s1.
const char* lmemfind(const char* s1, size_t l1, const char* s2, size_t l2) {
    if (l2 == 0) return s1;
    if (l2 > l1) return nullptr;
    const char* init;
    l2--;
    // l1 now counts the possible start positions: a 5-byte text and a 2-byte target leave l2 = 1
    // and l1 = 4. memchr finds the first byte and memcmp checks the remaining l2.
    l1 = l1 - l2;
    while (l1 > 0 && (init = static_cast<const char*>(std::memchr(s1, *s2, l1))) != nullptr) {
        init++;
        if (std::memcmp(init, s2 + 1, l2) == 0) return init - 1;
        l1 -= size_t(init - s1);
        s1 = init;
    }
    return nullptr;
}

// Pushes capture i. When the pattern has no captures, index 0 stands for the whole match from s to
// e.
void push_onecapture(MatchState* ms, int i, const char* s, const char* e) {
    if (i >= ms->level) {
        if (i == 0) lua_pushlstring(ms->L, s, size_t(e - s));
        else luaL_error(ms->L, "invalid capture index");
    } else {
        ptrdiff_t l = ms->capture[i].len;
        if (l == CAP_UNFINISHED) luaL_error(ms->L, "unfinished capture");
        if (l == CAP_POSITION) lua_pushinteger(ms->L, lua_Integer(ms->capture[i].init - ms->src_init + 1));
        else lua_pushlstring(ms->L, ms->capture[i].init, size_t(l));
    }
}

int push_captures(MatchState* ms, const char* s, const char* e) {
    // A null s, as passed by find, suppresses the whole-match value; find returns its bounds
    // instead.
    int nlevels = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, nlevels, "too many captures");
    for (int i = 0; i < nlevels; i++) push_onecapture(ms, i, s, e);
    return nlevels;
}

// strpbrk stops at a zero byte, so the pattern is checked piece by piece. For "a", a zero and "%",
// the first round sees "a", upto becomes 2, and the second finds '%'.
bool nospecials(const char* p, size_t l) {
    size_t upto = 0;
    do {
        if (std::strpbrk(p + upto, SPECIALS)) return false;
        upto += std::strlen(p + upto) + 1;
    } while (upto <= l);
    return true;
}

int str_find_aux(lua_State* L, bool find) {
    size_t ls, lp;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    size_t init = posrelat(luaL_optinteger(L, 3, 1), ls);
    // A start one past the end is still valid: finding "" in "abc" from 4 gives 4 and 3, an empty
    // range. Anything further gives nil.
    if (init < 1) init = 1;
    else if (init > ls + 1) {
        lua_pushnil(L);
        return 1;
    }
    // Plain search bypasses MatchState, so it uses no steps and charges nothing to the hook.
    if (find && (lua_toboolean(L, 4) || nospecials(p, lp))) {
        const char* s2 = lmemfind(s + init - 1, ls - init + 1, p, lp);
        if (s2) {
            lua_pushinteger(L, lua_Integer(s2 - s + 1));
            lua_pushinteger(L, lua_Integer(s2 - s + lp));
            return 2;
        }
    } else {
        MatchState ms(L, ls);
        const char* s1 = s + init - 1;
        // The leading '^' is handled here and removed, because match itself treats '^' as an
        // ordinary character.
        bool anchor = (*p == '^');
        if (anchor) {
            p++;
            lp--;
        }
        ms.matchdepth = MAXCCALLS;
        ms.src_init = s;
        ms.src_end = s + ls;
        ms.p_end = p + lp;
        // The loop also tries s1 equal to src_end, so patterns that match empty text can succeed
        // at the end. An anchored pattern gets one attempt.
        do {
            const char* res;
            ms.level = 0;
            ms.matchdepth = MAXCCALLS;
            if ((res = match(&ms, s1, p)) != nullptr) {
                if (find) {
                    lua_pushinteger(L, lua_Integer(s1 - s + 1));
                    lua_pushinteger(L, lua_Integer(res - s));
                    return push_captures(&ms, nullptr, nullptr) + 2;
                }
                return push_captures(&ms, s1, res);
            }
        } while (s1++ < ms.src_end && !anchor);
    }
    lua_pushnil(L);
    return 1;
}

int str_find(lua_State* L) { return str_find_aux(L, true); }
int str_match(lua_State* L) { return str_find_aux(L, false); }

// The iterator behind gmatch. Its upvalues are the subject, the pattern and the offset to resume
// from. Each call has a step budget of its own. '^' is not removed here, so in gmatch it matches a
// literal '^'.
int gmatch_aux(lua_State* L) {
    size_t ls, lp;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
    MatchState ms(L, ls);
    ms.matchdepth = MAXCCALLS;
    ms.src_init = s;
    ms.src_end = s + ls;
    ms.p_end = p + lp;
    int pos = lua_tointeger(L, lua_upvalueindex(3));
    // A negative offset would put src before the subject; returning no values ends a generic for
    // loop.
    if (pos < 0) return 0;
    for (const char* src = s + pos; src <= ms.src_end; src++) {
        const char* e;
        ms.level = 0;
        ms.matchdepth = MAXCCALLS;
        if ((e = match(&ms, src, p)) != nullptr) {
            int newstart = int(e - s);
            // After an empty match the next search starts one character further on, otherwise the
            // same empty match would be found again without end.
            if (e == src) newstart++;
            lua_pushinteger(L, lua_Integer(newstart));
            lua_replace(L, lua_upvalueindex(3));
            return push_captures(&ms, src, e);
        }
    }
    return 0;
}

int str_gmatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    // Leaves exactly the subject and pattern, so that with the 0 pushed next they become upvalues
    // 1, 2 and 3 in that order.
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, gmatch_aux, 3);
    return 1;
}

// Expands a replacement string: "%0" is the whole match, "%1" to "%9" are captures and "%%" is a
// percent sign. Without captures "%1" also gives the whole match, through push_onecapture.
void add_s(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    size_t l;
    lua_State* L = ms->L;
    const char* news = lua_tolstring(L, 3, &l);
    for (size_t i = 0; i < l; i++) {
        if (news[i] != L_ESC) luaL_addchar(b, news[i]);
        else {
            i++;
            // If '%' is the last character, this reads the terminating zero, which is neither a
            // digit nor '%', and raises the error.
            if (!std::isdigit(static_cast<unsigned char>(news[i]))) {
                if (news[i] != L_ESC) luaL_error(L, "invalid use of '%c' in replacement string", L_ESC);
                luaL_addchar(b, news[i]);
            } else if (news[i] == '0') luaL_addlstring(b, s, size_t(e - s));
            else {
                push_onecapture(ms, news[i] - '1', s, e);
                luaL_addvalue(b);
            }
        }
    }
}

// Appends the replacement for one match. A function receives the captures, a table is indexed by
// the first one, and either yields one value on the stack. Strings and numbers go to add_s.
void add_value(MatchState* ms, luaL_Buffer* b, const char* s, const char* e, int tr) {
    lua_State* L = ms->L;
    switch (tr) {
    case LUA_TFUNCTION: {
        lua_pushvalue(L, 3);
        int n = push_captures(ms, s, e);
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        push_onecapture(ms, 0, s, e);
        lua_gettable(L, 3);
        break;
    default: add_s(ms, b, s, e); return;
    }
    // nil or false keeps the matched text unchanged, though str_gsub still counts the match.
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        lua_pushlstring(L, s, size_t(e - s));
    } else if (!lua_isstring(L, -1)) luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    luaL_addvalue(b);
}

int str_gsub(lua_State* L) {
    size_t srcl, lp;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    int tr = lua_type(L, 3);
    int max_s = luaL_optinteger(L, 4, lua_Integer(srcl + 1));
    bool anchor = (*p == '^');
    int n = 0;
    MatchState ms(L, srcl);
    luaL_Buffer b;
    luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                  "string/function/table expected");
    luaL_buffinit(L, &b);
    if (anchor) {
        p++;
        lp--;
    }
    ms.matchdepth = MAXCCALLS;
    ms.src_init = src;
    ms.src_end = src + srcl;
    ms.p_end = p + lp;
    while (n < max_s) {
        const char* e;
        ms.level = 0;
        ms.matchdepth = MAXCCALLS;
        e = match(&ms, src, p);
        if (e) {
            n++;
            add_value(&ms, &b, src, e, tr);
        }
        // After a non-empty match, continue at its end. After an empty match or none, copy one
        // character so the loop advances. Replacing "" by "-" in "abc" therefore gives "-a-b-c-"
        // with a count of 4.
        if (e && e > src) src = e;
        else if (src < ms.src_end) luaL_addchar(&b, *src++);
        else break;
        if (anchor) break;
    }
    // Copies whatever is left when the limit or an anchor stopped the loop early.
    luaL_addlstring(&b, src, size_t(ms.src_end - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, lua_Integer(n));
    return 2;
}

constexpr int MAX_ITEM = 512;
const char* const FLAGS = "-+ #0";
// Enough for the longest form: '%', 5 flags, 2 width digits, a dot, 2 precision digits, the
// conversion, "ll" and the terminator make 15 characters.
constexpr size_t MAX_FORMAT = 32;

void addquoted(lua_State* L, luaL_Buffer* b, int arg) {
    size_t l;
    const char* s = luaL_checklstring(L, arg, &l);
    luaL_addchar(b, '"');
    while (l--) {
        // A newline is written as a backslash followed by the real newline, which Lua reads back
        // as a newline.
        if (*s == '"' || *s == '\\' || *s == '\n') {
            luaL_addchar(b, '\\');
            luaL_addchar(b, *s);
        } else if (*s == '\0' || std::iscntrl(static_cast<unsigned char>(*s))) {
            char buff[10];
            // An escape takes up to three digits, so a digit that follows could be read as part of
            // it. Byte 1 before '2' becomes "\0012"; before a letter, "\1" is enough.
            if (!std::isdigit(static_cast<unsigned char>(*(s + 1))))
                std::snprintf(buff, sizeof buff, "\\%d", int(static_cast<unsigned char>(*s)));
            else std::snprintf(buff, sizeof buff, "\\%03d", int(static_cast<unsigned char>(*s)));
            luaL_addstring(b, buff);
        } else luaL_addchar(b, *s);
        s++;
    }
    luaL_addchar(b, '"');
}

// Copies one conversion, such as "%5.2f", into form and returns a pointer to its conversion
// character. At most two digits of width and of precision are accepted, which keeps the copy
// within MAX_FORMAT.
const char* scanformat(lua_State* L, const char* strfrmt, char* form) {
    const char* p = strfrmt;
    while (*p != '\0' && std::strchr(FLAGS, *p) != nullptr) p++;
    if (size_t(p - strfrmt) >= std::strlen(FLAGS) + 1) luaL_error(L, "invalid format (repeated flags)");
    if (std::isdigit(static_cast<unsigned char>(*p))) p++;
    if (std::isdigit(static_cast<unsigned char>(*p))) p++;
    if (*p == '.') {
        p++;
        if (std::isdigit(static_cast<unsigned char>(*p))) p++;
        if (std::isdigit(static_cast<unsigned char>(*p))) p++;
    }
    if (std::isdigit(static_cast<unsigned char>(*p))) luaL_error(L, "invalid format (width or precision too long)");
    *(form++) = '%';
    std::memcpy(form, strfrmt, size_t(p - strfrmt + 1));
    form += p - strfrmt + 1;
    *form = '\0';
    return p;
}

// Inserts a length modifier before the conversion character: "%5d" with "ll" becomes "%5lld". form
// must have room for the added characters.
void addlenmod(char* form, const char* lenmod) {
    size_t l = std::strlen(form);
    size_t lm = std::strlen(lenmod);
    char spec = form[l - 1];
    std::strcpy(form + l - 1, lenmod);
    form[l + lm - 1] = spec;
    form[l + lm] = '\0';
}

int str_format(lua_State* L) {
    int top = lua_gettop(L);
    int arg = 1;
    size_t sfl;
    const char* strfrmt = luaL_checklstring(L, arg, &sfl);
    const char* strfrmt_end = strfrmt + sfl;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (strfrmt < strfrmt_end) {
        if (*strfrmt != L_ESC) luaL_addchar(&b, *strfrmt++);
        else if (*++strfrmt == L_ESC) luaL_addchar(&b, *strfrmt++);
        else {
            char form[MAX_FORMAT];
            // Space is reserved before formatting, so snprintf writes straight into the buffer.
            // The text becomes part of the result only at luaL_addsize; cases that append by
            // themselves leave nb at 0.
            char* buff = luaL_prepbuffsize(&b, MAX_ITEM);
            int nb = 0;
            if (++arg > top) luaL_argerror(L, arg, "no value");
            strfrmt = scanformat(L, strfrmt, form);
            switch (*strfrmt++) {
            case 'c': nb = std::snprintf(buff, MAX_ITEM, form, luaL_checkint(L, arg)); break;
            case 'd':
            case 'i':
            case 'o':
            case 'u':
            case 'x':
            case 'X': {
                lua_Number n = luaL_checknumber(L, arg);
                addlenmod(form, "ll");
                // The "ll" modifier and the cast belong together: the argument's type must be the
                // one the format names.
                nb = std::snprintf(buff, MAX_ITEM, form, static_cast<long long>(n.toint()));
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'g':
            case 'G': {
                lua_Number n = luaL_checknumber(L, arg);
                nb = std::snprintf(buff, MAX_ITEM, form, n.todouble());
                break;
            }
            case 'q': addquoted(L, &b, arg); break;
            case 's': {
                size_t l;
                const char* s = luaL_tolstring(L, arg, &l);
                // A long string without a precision is appended whole, avoiding the MAX_ITEM
                // limit. Width can be ignored because it is at most 99. luaL_addvalue pops the
                // converted string; the other branch pops it explicitly.
                if (!std::strchr(form, '.') && l >= 100) luaL_addvalue(&b);
                else {
                    nb = std::snprintf(buff, MAX_ITEM, form, s);
                    lua_pop(L, 1);
                }
                break;
            }
            default: return luaL_error(L, "invalid option '%%%c' to 'format'", *(strfrmt - 1));
            }
            // snprintf returns the length the full text would have had, so the count is cut to
            // what fits before the terminator. A negative result, meaning an error, adds nothing.
            if (nb > MAX_ITEM - 1) nb = MAX_ITEM - 1;
            if (nb < 0) nb = 0;
            luaL_addsize(&b, size_t(nb));
        }
    }
    luaL_pushresult(&b);
    return 1;
}

const luaL_Reg strlib[] = {{"byte", str_byte},     {"char", str_char},   {"dump", str_dump},
                           {"find", str_find},     {"format", str_format}, {"gmatch", str_gmatch},
                           {"gsub", str_gsub},     {"len", str_len},     {"lower", str_lower},
                           {"match", str_match},   {"rep", str_rep},     {"reverse", str_reverse},
                           {"sub", str_sub},       {"upper", str_upper}, {nullptr, nullptr}};
}  // namespace

// gmatch_aux has internal linkage, so other source files can obtain its address only through this
// function.
lua_CFunction luaS_gmatchauxfunction() { return gmatch_aux; }

int luaopen_string(lua_State* L) {
    luaL_newlib(L, strlib);
    lua_createtable(L, 0, 1);
    // All strings share one metatable, so setting it on this one string sets it for every string
    // value.
    lua_pushstring(L, "");
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    lua_pushvalue(L, -2);
    // With the library as __index, s:upper() finds string.upper. The metatable is then popped,
    // leaving the library table as the result.
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    return 1;
}

}  // namespace vantile::p8::lua
