// The lexer's tokens and the instructions the parser and code generator produce.
#include "systems/pico8/lua/lauxlib.hpp"
#include "systems/pico8/lua/lparser.hpp"
#include "systems/pico8/lua/tests/LuaTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace vantile::p8::lua;

namespace {

// Result of one lexer run. If the lexer fails, tokens keeps what was read before the error and
// error holds the message; otherwise error is empty.
struct Lexed {
    std::vector<int> tokens;
    std::string error;
};

struct StrReader {
    const std::string* s;
    bool done = false;
};

// Delivers the whole source as one block and then null, which the input stream takes as the end.
// An empty source gives null straight away.
const char* readstr(lua_State*, void* ud, size_t* size) {
    auto* r = static_cast<StrReader*>(ud);
    if (r->done || r->s->empty()) return nullptr;
    r->done = true;
    *size = r->s->size();
    return r->s->data();
}

// A protected call passes a single pointer, so the job bundles the input and the output. The
// buffer lives here, outside the protected function, so that it can still be released after an
// error has cut that function short.
struct LexJob {
    const std::string* src;
    std::vector<int>* out;
    Mbuffer buff;
};

void lexall(lua_State* L, void* ud) {
    auto* job = static_cast<LexJob*>(ud);
    Zio z;
    StrReader r{job->src};
    luaZ_init(L, &z, readstr, &r);
    LexState ls;
    ls.buff = &job->buff;
    // The lexer works with one character already read, hence the zgetc here. The name "=lex" is
    // what puts "lex:1:" in front of the messages.
    luaX_setinput(L, &ls, &z, luaS_new(L, "=lex"), zgetc(&z));
    for (;;) {
        luaX_next(&ls);
        // Stored before the end test, so TK_EOS is the last entry of a successful run.
        job->out->push_back(ls.t.token);
        if (ls.t.token == TK_EOS) break;
    }
}

Lexed lex(const std::string& src) {
    lua_State* L = luaL_newstate();
    Lexed r;
    LexJob job{&src, &r.tokens, {}};
    luaZ_initbuffer(&job.buff);
    // The message belongs to the state, so it is copied into the result before the state is
    // closed.
    if (luaD_rawrunprotected(L, lexall, &job) != LUA_OK) r.error = lua_tostring(L, -1);
    // Runs after success and failure alike, and before the close, because the release needs a live
    // state.
    luaZ_freebuffer(L, &job.buff);
    lua_close(L);
    return r;
}

TEST(Lexer, PicoOperatorsAndComments) {
    // The longest operator wins, so "...=" is the dots token followed by '='. There is no exponent
    // form: "1e3" splits into the number 1 and the name e3. After ? the line end becomes a token,
    // but just once: of the two newlines in that row, the second is skipped like any blank.
    struct Case {
        const char* src;
        std::vector<int> tokens;
    } cases[] = {
        {"a!=b", {TK_NAME, TK_NE2, TK_NAME, TK_EOS}},
        {"a~=b", {TK_NAME, TK_NE, TK_NAME, TK_EOS}},
        {"!", {'!', TK_EOS}},
        {"x>>>=1", {TK_NAME, TK_LSHREQ, TK_NUMBER, TK_EOS}},
        {"x>><1", {TK_NAME, TK_ROTR, TK_NUMBER, TK_EOS}},
        {"x<<>=2", {TK_NAME, TK_ROTLEQ, TK_NUMBER, TK_EOS}},
        {"..=", {TK_CONCATEQ, TK_EOS}},
        {"...=", {TK_DOTS, '=', TK_EOS}},
        {"a//b\nc", {TK_NAME, TK_NAME, TK_EOS}},
        {"a--b\nc", {TK_NAME, TK_NAME, TK_EOS}},
        {"1e3", {TK_NUMBER, TK_NAME, TK_EOS}},
        {"0x1f.8 0b101.1", {TK_NUMBER, TK_NUMBER, TK_EOS}},
        {"? x\n\ny", {TK_PRINT, TK_NAME, TK_EOL, TK_NAME, TK_EOS}},
        {"a^^b ^^= \\= &= |= %= ^=", {TK_NAME, TK_BXOR2, TK_NAME, TK_BXOREQ, TK_IDIVEQ, TK_BANDEQ, TK_BOREQ, TK_MODEQ,
                                      TK_POWEQ, TK_EOS}},
        {"\x10\x7f\xff = 1", {TK_NAME, '=', TK_NUMBER, TK_EOS}},
    };
    for (const Case& c : cases) {
        Lexed r = lex(c.src);
        EXPECT_EQ(r.error, "") << c.src;
        EXPECT_EQ(r.tokens, c.tokens) << c.src;
    }
}

TEST(Lexer, Messages) {
    // The text after "near" is what the lexer had gathered when it gave up: '\xg1' stops at the g,
    // so the 1 is absent. Where the input itself ran out, <eof> stands there instead.
    struct Case {
        const char* src;
        const char* error;
    } cases[] = {
        {"0b102", "lex:1: malformed number near '0b102'"},
        {"3..4", "lex:1: malformed number near '3..4'"},
        {"'abc", "lex:1: unfinished string near <eof>"},
        {"'ab\nc'", "lex:1: unfinished string near ''ab'"},
        {"'\\q'", "lex:1: invalid escape sequence near '\\q'"},
        {"'\\xg1'", "lex:1: hexadecimal digit expected near '\\xg'"},
        {"'\\300'", "lex:1: decimal escape too large near '\\300'"},
        {"[==x", "lex:1: invalid long string delimiter near '[=='"},
        {"--[[ never closed", "lex:1: unfinished long comment near <eof>"},
    };
    for (const Case& c : cases) EXPECT_EQ(lex(c.src).error, c.error) << c.src;
}

// Compiles a chunk and returns its main prototype (the state keeps it alive).
class Compiled {
public:
    // Compiles without running. On success the function stays on the stack, and p points into it;
    // on failure p stays null, so callers look at error before they use p.
    explicit Compiled(const std::string& src) {
        L = luaL_newstate();
        status = luaL_loadbufferx(L, src.data(), src.size(), "=c", "t");
        if (status != LUA_OK) error = lua_tostring(L, -1);
        else p = clvalue(L->top - 1)->l.p;
    }
    // Closing the state frees the prototype too, so p must not outlive this object.
    ~Compiled() { lua_close(L); }
    std::vector<OpCode> ops() const {
        std::vector<OpCode> v;
        for (int i = 0; i < p->sizecode; i++) v.push_back(GET_OPCODE(p->code[i]));
        return v;
    }
    bool has(OpCode op) const {
        for (OpCode o : ops())
            if (o == op) return true;
        return false;
    }
    lua_State* L;
    int status;
    std::string error;
    Proto* p = nullptr;
};

TEST(CodeGenerator, OperatorsAndGlobals) {
    struct Case {
        const char* src;
        std::vector<OpCode> ops;
    } cases[] = {
        {"local a,b a=a\\b", {OP_LOADNIL, OP_IDIV, OP_RETURN}},
        {"local a,b a=a&b a=a|b a=a^^b a=a~b", {OP_LOADNIL, OP_BAND, OP_BOR, OP_BXOR, OP_BXOR, OP_RETURN}},
        {"local a,b a=a<<b a=a>>b a=a>>>b a=a<<>b a=a>><b",
         {OP_LOADNIL, OP_SHL, OP_SHR, OP_LSHR, OP_ROTL, OP_ROTR, OP_RETURN}},
        {"local a a=~a a=@a a=%a a=$a", {OP_LOADNIL, OP_BNOT, OP_PEEK, OP_PEEK2, OP_PEEK4, OP_RETURN}},
        {"local a = @0x5f00", {OP_LOADK, OP_PEEK, OP_RETURN}},
        {"local a = x", {OP_GETGLOBALUP, OP_RETURN}},
        {"local a = _ENV.x", {OP_GETTABUP, OP_RETURN}},
        {"local _ENV = {} local a = x", {OP_NEWTABLE, OP_GETGLOBAL, OP_RETURN}},
        {"x = 1", {OP_SETTABUP, OP_RETURN}},
        {"local a = 1 + 2 * 3", {OP_LOADK, OP_RETURN}},
        {"local a = 1 \\ 0", {OP_LOADK, OP_RETURN}},
        {"local a = 1 / 0", {OP_DIV, OP_RETURN}},
        {"local a = 1 % 0", {OP_MOD, OP_RETURN}},
        {"local a = -(-32768)", {OP_LOADK, OP_RETURN}},
        {"local a = 1 < 2", {OP_LT, OP_JMP, OP_LOADBOOL, OP_LOADBOOL, OP_RETURN}},
    };
    for (const Case& c : cases) {
        Compiled k(c.src);
        // Stops the test on a compile error, because ops() would otherwise go through a null
        // prototype.
        ASSERT_EQ(k.error, "") << c.src;
        EXPECT_EQ(k.ops(), c.ops) << c.src;
    }
    // Folded values and the unary operand placement.
    {
        Compiled k("local a = 1 \\ 0 local b = -1 \\ 0 local c = ~0 local d = -(-32768)");
        // -1 \ 0 and -(-32768) fold to the same word and share one constant.
        ASSERT_EQ(k.p->sizek, 3);
        // Whole division by zero yields a limit value: 0x7FFF0000 is 32767 as a 16.16 number, and
        // the negative case gives 0x80000000, which is -32768.
        EXPECT_EQ(k.p->k[0].value_.n, 0x7FFF0000);
        EXPECT_EQ(uint32_t(k.p->k[1].value_.n), 0x80000000u);
        // ~0 sets all 32 bits, so the raw word is -1, a tiny negative fraction and not the number
        // -1.
        EXPECT_EQ(k.p->k[2].value_.n, -1);
    }
    {
        Compiled k("local a a = @a");
        // Instruction 0 loads nil into a; the peek comes next and takes its operand from register
        // 0 in field C, without a constant.
        Instruction i = k.p->code[1];
        EXPECT_EQ(GET_OPCODE(i), OP_PEEK);
        EXPECT_EQ(GETARG_C(i), 0);
        EXPECT_EQ(k.p->sizek, 0);
    }
    {
        Compiled a("local a, b = 1, 2 if a ~= b then a = 3 end");
        Compiled b("local a, b = 1, 2 if a != b then a = 3 end");
        // Equal lengths are required first, so the loop below cannot run past the end of the
        // shorter function.
        ASSERT_EQ(a.p->sizecode, b.p->sizecode);
        for (int i = 0; i < a.p->sizecode; i++) EXPECT_EQ(a.p->code[i], b.p->code[i]);
    }
}

TEST(Parser, PicoStatementsAndMessages) {
    struct Case {
        const char* src;
        const char* error;
    } cases[] = {
        {"f() += 1", "c:1: syntax error near +="},
        {"(a) += 1", "c:1: syntax error near +="},
        {"a, b += 1", "c:1: '=' expected near +="},
        {"local a, b += 1", "c:1: unexpected symbol near +="},
        {"local a += 1", ""},
        {"if (a) and (b) y = 1", "c:1: 'then' expected near 'y'"},
        {"if x y = 1", "c:1: 'then' expected near 'y'"},
        {"while (i < 3)\ni += 1", "c:2: 'do' expected near 'i'"},
        {"end", "c:1: <eof> expected near 'end'"},
        {"?1 2", "c:1: <eol> expected near '2'"},
        {"goto nowhere", "c:1: no visible label 'nowhere' for <goto> at line 1"},
        {"break", "c:1: <break> at line 1 not inside a loop"},
        {"if (x) y = 1 else y = 2", ""},
        {"while (i < 3) i += 1", ""},
        {"local t = {} t.x ..= 'a'", ""},
    };
    for (const Case& c : cases) {
        Compiled k(c.src);
        EXPECT_EQ(k.error, c.error) << c.src;
    }
    // A block of many compound assignments to table slots stays within the locals limit.
    std::string many = "local t = {}\n";
    // If each statement kept even two hidden locals for the table and the key, 150 of them would
    // need 300 and break the limit of 200.
    for (int i = 0; i < 150; i++) many += "t[" + std::to_string(i % 7 + 1) + "] += 1\n";
    Compiled k(many);
    EXPECT_EQ(k.error, "");
    Compiled limit([] {
        std::string s;
        for (int i = 0; i < 201; i++) s += "local v" + std::to_string(i) + "\n";
        return s;
    }());
    EXPECT_EQ(limit.error, "c:202: too many local variables (limit is 200) in main function near <eof>");
}

// Folding works out constant operands at compile time through the same arithmetic the
// interpreter uses, so a folded expression and the same expression on locals agree for
// every operator, also where an operand is 0, negative, fractional or at the range's end.
TEST(CodeGenerator, FoldedConstantsMatchTheInterpreter) {
    const char* ops[] = {"+", "-", "*", "/", "%", "^", "\\", "&", "|", "^^", "<<", ">>", ">>>", "<<>", ">><"};
    // Parentheses are put round these when they are used, so that a leading minus stays with its
    // number next to an operator such as ^ that binds tighter.
    const char* values[] = {"0", "1", "-1", "3", "-3", "0.5", "-0.25", "32767.99998", "-32768", "16", "33", "-17", "0x1234.5678"};
    const size_t n = std::size(values);
    // Two scripts with the same expressions: folded spells out the literals, while runtime reads
    // them from a table, which the compiler cannot work out in advance.
    std::string folded, runtime = "local v = {";
    for (const char* b : values) runtime += std::string(b) + ",";
    runtime += "}\n";
    // One line per operator and left operand, the right operands across it.
    for (const char* op : ops)
        for (size_t j = 0; j < n; ++j) {
            folded += "print(";
            runtime += "print(";
            for (size_t k = 0; k < n; ++k) {
                const char* sep = k ? "," : "";
                folded += std::string(sep) + "(" + values[j] + ")" + op + "(" + values[k] + ")";
                runtime += std::string(sep) + "v[" + std::to_string(j + 1) + "]" + op + "v[" + std::to_string(k + 1) + "]";
            }
            folded += ")\n";
            runtime += ")\n";
        }
    // The two unary operators get one line for each value.
    for (size_t j = 0; j < n; ++j) {
        folded += std::string("print(-(") + values[j] + "), ~(" + values[j] + "))\n";
        runtime += "print(-v[" + std::to_string(j + 1) + "], ~v[" + std::to_string(j + 1) + "])\n";
    }
    vantile::p8::lua::testing::Interp a, b;
    const std::string x = a.run(folded), y = b.run(runtime);
    // Two runs that failed in the same way would also compare equal, so an error is ruled out
    // first.
    ASSERT_EQ(x.find("error"), std::string::npos) << x;
    // Guards against output that breaks off early: 15 operators times 13 left operands, plus 13
    // unary lines, make 208.
    EXPECT_EQ(std::count(x.begin(), x.end(), '\n'), static_cast<std::ptrdiff_t>(std::size(ops) * n + n));
    EXPECT_EQ(x, y);
}

}  // namespace

// Limits of one function: long constructors, many constants, many registers.
TEST(CodeGenerator, LongConstructorsManyConstantsAndTheRegisterLimit) {
    {   // 25600 list items: flushes past batch 511 carry their number in OP_EXTRAARG.
        std::string src = "local t = {";
        // Items are stored 50 at a time, so 25600 of them make 512 batches, exactly one more than
        // the instruction's batch field can hold.
        for (int i = 0; i < 25600; ++i) src += "1,";
        src += "}";
        Compiled k(src);
        ASSERT_EQ(k.error, "");
        int batch = 0, extra = 0;
        for (int i = 0; i < k.p->sizecode; i++) {
            Instruction in = k.p->code[i];
            if (GET_OPCODE(in) != OP_SETLIST) continue;
            ++batch;
            if (batch <= 511) {
                EXPECT_EQ(GETARG_C(in), batch) << batch;
            } else {
                // A zero in the field means that the batch number is in the following instruction.
                EXPECT_EQ(GETARG_C(in), 0) << batch;
                ASSERT_EQ(GET_OPCODE(k.p->code[i + 1]), OP_EXTRAARG);
                EXPECT_EQ(GETARG_Ax(k.p->code[i + 1]), batch);
                ++extra;
            }
        }
        EXPECT_EQ(batch, 512);
        EXPECT_EQ(extra, 1);
    }
    {   // 40000 distinct constants keep distinct indexes past 32767; with more than 255
        // of them nil is loaded into a register, not made a constant.
        std::string src = "local t = {} ";
        for (int i = 0; i < 40000; ++i) src += "t.k" + std::to_string(i) + "=1 ";
        src += "t.z = nil";
        Compiled k(src);
        ASSERT_EQ(k.error, "");
        EXPECT_EQ(k.p->sizek, 40001 + 1);  // the keys, the number 1 and "z"
        lua_State* L = k.L;
        // Running the chunk uses the high constant indexes as well, beyond what the table of
        // constants alone can show.
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << lua_tostring(L, -1);
        bool nil_constant = false;
        for (int i = 0; i < k.p->sizek; i++) nil_constant |= ttisnil(&k.p->k[i]);
        EXPECT_FALSE(nil_constant);
        // A set drops duplicates, so 40001 names prove that no two keys were merged.
        std::set<std::string> names;
        for (int i = 0; i < k.p->sizek; i++)
            if (ttisstring(&k.p->k[i])) names.insert(svalue(&k.p->k[i]));
        EXPECT_EQ(names.size(), 40001u);
    }
    {   // A call with 248 arguments fits in 249 registers; one more reaches 250.
        auto call = [](int n) {
            std::string s = "local x = f(";
            // Taking i modulo 100 keeps the number of constants small, so that registers are the
            // limit being reached.
            for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(i % 100);
            return s + ")";
        };
        EXPECT_EQ(Compiled(call(248)).error, "");
        EXPECT_NE(Compiled(call(249)).error.find("function or expression too complex"), std::string::npos);
    }
    {   // A jump's offset has 18 bits with a bias: an if over 131,071 instructions fits,
        // one instruction more does not; a loop's jump back is held to the same field.
        auto body = [](int n) {
            // Each "a=1 " compiles to one instruction, so n is also the distance the jump has to
            // cover.
            std::string s;
            for (int i = 0; i < n; ++i) s += "a=1 ";
            return s;
        };
        // The edge is 2^17: a body of 131071 instructions fits, and 131072 does not.
        struct Case {
            const char* name;
            std::string src;
            bool fits;
        } cases[] = {
            {"if, longest", "local a if a then " + body(131071) + "end", true},
            {"if, one more", "local a if a then " + body(131072) + "end", false},
            {"while, one more", "local a while a do " + body(131072) + "end", false},
        };
        for (const Case& c : cases) {
            const std::string error = Compiled(c.src).error;
            if (c.fits)
                EXPECT_EQ(error, "") << c.name;
            else
                EXPECT_NE(error.find("control structure too long"), std::string::npos) << c.name << ": " << error;
        }
    }
}
