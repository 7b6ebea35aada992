/*
 * Decodes and encodes Lua source stored as a bit stream of prefix codes, one per token, with other
 * text spelled out in literals. bsread() is shaped as a Lua reader callback: each call walks the
 * code tree bit by bit and returns one piece of text, until the end code or the last byte.
 * bsencode() does the reverse from the same kSymbols table, so both directions change together.
 * Literal length and bit alignment are agreed between the two and must stay equal.
 */
#include "systems/gameandwatch/bsreader.hpp"

#include <cstdlib>
#include <cstring>

namespace vantile::gw {

namespace {

// A row's index is its symbol number, so the order must fit BS_END and BS_LITERAL. No code begins
// another, and together the 64 codes leave no bit pattern unused, so a walk from the root always
// reaches a leaf if the bits last.
const bs_symbol kSymbols[64] = {
    {" ", "0"}, {".", "100"}, {"=", "1010"}, {"end", "1011000"}, {"if", "10110010"}, {"==", "10110011"},
    {"function", "101101000"}, {"local", "101101001"}, {"<=", "1011010100"}, {"while", "1011010101"},
    {":", "10110101100"}, {"<", "10110101101"}, {"-", "10110101110"}, {"for", "10110101111"},
    {"then", "10110110"}, {"and", "1011011100"}, {">=", "10110111010"}, {">", "10110111011"},
    {"elseif", "1011011110"}, {"else", "10110111110"}, {"%", "101101111110"}, {"nil", "101101111111"},
    {"self", "10111"}, {"\n", "1100"}, {"true", "11010000"}, {",", "11010001"}, {"[", "1101001"},
    {")", "110101"}, {"(", "110110"}, {"]", "1101110"}, {"false", "11011110"}, {"{", "11011111000"},
    {"}", "11011111001"}, {"do", "1101111101"}, {"+", "1101111110"}, {"~=", "1101111111000"},
    {"return", "11011111110010"}, {"/", "1101111111001100"}, {"^", "1101111111001101"},
    {"#", "110111111100111"}, {"or", "110111111101"}, {"not", "110111111110"}, {"//", "1101111111110"},
    {"in", "110111111111100"}, {"*", "110111111111101"}, {"until", "11011111111111000"},
    {"|", "1101111111111100100000"}, {"goto", "1101111111111100100001"}, {"break", "1101111111111100100010"},
    {">>", "11011111111111001000110"}, {"\t", "11011111111111001000111"}, {"~", "11011111111111001001000"},
    {"::", "11011111111111001001001"}, {";", "11011111111111001001010"}, {nullptr, "11011111111111001001011"},
    {"<<", "11011111111111001001100"}, {"\v", "11011111111111001001101"}, {"\r", "11011111111111001001110"},
    {"\f", "11011111111111001001111"}, {"...", "1101111111111100101"}, {"repeat", "110111111111110011"},
    {"&", "1101111111111101"}, {"..", "110111111111111"}, {nullptr, "111"},
};

// The code tree: inner nodes hold the indices of their two children, leaves -1 - symbol.
struct Tree {
    // The 64 leaves need 63 inner nodes, well inside 128. A 0 marks an empty slot, which works
    // because the root is never a child; leaves start at -1 so that symbol 0 differs from it.
    int child[128][2];
    Tree() {
        std::memset(child, 0, sizeof child);
        int nodes = 1;
        for (int s = 0; s < 64; ++s) {
            int node = 0;
            const char* code = kSymbols[s].code;
            for (size_t i = 0; code[i]; ++i) {
                int bit = code[i] - '0';
                // The last bit of a code stores the leaf; earlier bits follow or create inner
                // nodes. "100" makes two nodes and puts its leaf under the second one's 0.
                if (!code[i + 1]) {
                    child[node][bit] = -1 - s;
                } else {
                    if (child[node][bit] == 0) child[node][bit] = nodes++;
                    node = child[node][bit];
                }
            }
        }
    }
};

const Tree& tree() {
    static const Tree t;
    return t;
}

// One bit, or -1 past the entry's end.
int readBit(bs_reader* r) {
    if (r->position >= r->end) return -1;
    int bit = (*r->position & r->mask) != 0;
    if (r->mask == 1) {
        r->mask = 0x80;
        ++r->position;
    } else {
        r->mask >>= 1;
    }
    return bit;
}

}  // namespace

const bs_symbol* bs_symbols() { return kSymbols; }

// The bytes are not copied, so they must outlive the reader. Returns null when memory runs out;
// the result is released with bsfree().
bs_reader* bsnew(const void* bytes, size_t size) {
    auto* r = static_cast<bs_reader*>(std::malloc(sizeof(bs_reader)));
    if (!r) return nullptr;
    r->position = static_cast<const uint8_t*>(bytes);
    r->end = r->position + size;
    r->mask = 0x80;
    r->finished = false;
    r->literal[0] = 0;
    return r;
}

void bsfree(bs_reader* reader) { std::free(reader); }

const char* bsread(lua_State*, void* data, size_t* size) {
    auto* r = static_cast<bs_reader*>(data);
    *size = 0;
    // Once finished, each further call reports the end again with size 0 and reads no bits.
    if (r->finished) return nullptr;
    const Tree& t = tree();
    int node = 0;
    for (;;) {
        int bit = readBit(r);
        if (bit < 0) {
            r->finished = true;  // a stream cut short ends where its bytes end
            return nullptr;
        }
        node = t.child[node][bit];
        if (node < 0) break;
    }
    const int symbol = -1 - node;
    if (symbol == BS_END) {
        r->finished = true;
        return nullptr;
    }
    if (symbol != BS_LITERAL) {
        *size = std::strlen(kSymbols[symbol].text);
        return kSymbols[symbol].text;
    }
    // A literal whose code ended on a byte boundary skips the next byte's top bit.
    if (r->mask == 0x80) r->mask = 0x40;
    size_t count = 0;
    for (; count < 512; ++count) {
        // Literal characters are eight raw bits, highest first, and need not line up with the
        // bytes of the stream.
        int c = 0;
        for (int i = 0; i < 8; ++i) {
            int bit = readBit(r);
            if (bit < 0) {
                // A stream that ends inside a literal drops the characters of that literal read so
                // far.
                r->finished = true;
                return nullptr;
            }
            c = c << 1 | bit;
        }
        r->literal[count] = static_cast<char>(c);
        if (c == 0) break;
    }
    // A zero byte ends the literal and isn't counted. If 512 characters arrive without one, the
    // last is replaced by the terminator and 511 are returned. The buffer is reused, so a
    // literal's text holds only until the next one is read.
    r->literal[count < 512 ? count : 511] = 0;
    *size = count < 512 ? count : 511;
    return r->literal;
}

namespace {

struct BitWriter {
    std::string bytes;
    // Starting at 8 makes the first bit append a byte. The bits 1, 0, 0 then leave 0x80 with used
    // at 3.
    int used = 8;  // bits used in the last byte
    void bit(int b) {
        if (used == 8) {
            bytes.push_back(0);
            used = 0;
        }
        if (b) bytes.back() = static_cast<char>(bytes.back() | (0x80 >> used));
        ++used;
    }
    void code(const char* c) {
        for (; *c; ++c) bit(*c - '0');
    }
};

// Longest token matching at the text's position, or -1.
int tokenAt(std::string_view text, size_t at) {
    int best = -1;
    size_t bestLength = 0;
    for (int s = 0; s < 64; ++s) {
        const char* t = kSymbols[s].text;
        if (!t) continue;
        size_t n = std::strlen(t);
        // Only a longer match replaces the best one, so "==" wins over "=" whatever the table
        // order. Near the end of the text substr() is shorter than the token and can't match.
        if (n > bestLength && text.substr(at, n) == t) {
            // Words only where the text holds the whole word.
            bool word = (t[0] >= 'a' && t[0] <= 'z');
            auto isName = [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            };
            // A name character on either side rules a word out: "for" isn't taken from "format",
            // nor "end" from "send".
            if (word && ((at > 0 && isName(text[at - 1])) || (at + n < text.size() && isName(text[at + n]))))
                continue;
            best = s;
            bestLength = n;
        }
    }
    return best;
}

}  // namespace

// Characters that start no token collect in literal, which is flushed before the next token to
// keep the text's order. For "x" the bits are 111, then 01111000, then eight zeros, so the output
// begins 0xEF 0x00.
std::string bsencode(std::string_view text) {
    BitWriter w;
    std::string literal;
    auto flush = [&] {
        // Long runs are split to fit the reader's buffer: 600 characters become literals of 511
        // and 89, each with its own code and terminator.
        for (size_t start = 0; start < literal.size(); start += 511) {
            w.code(kSymbols[BS_LITERAL].code);
            if (w.used == 8) w.bit(0);  // the reader skips this bit
            std::string_view piece = std::string_view(literal).substr(start, 511);
            for (char c : piece)
                for (int i = 7; i >= 0; --i) w.bit((static_cast<uint8_t>(c) >> i) & 1);
            // A terminating zero, also after 511 characters, so the reader never reaches
            // the 512th.
            for (int i = 0; i < 8; ++i) w.bit(0);
        }
        literal.clear();
    };
    size_t i = 0;
    while (i < text.size()) {
        int s = tokenAt(text, i);
        if (s < 0) {
            literal.push_back(text[i++]);
            continue;
        }
        flush();
        w.code(kSymbols[s].code);
        i += std::strlen(kSymbols[s].text);
    }
    flush();
    // The end code is needed because unused bits of the last byte are 0, and a single 0 is the
    // code for a space.
    w.code(kSymbols[BS_END].code);
    return w.bytes;
}

}  // namespace vantile::gw
