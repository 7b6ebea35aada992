/*
 * Builds a table of cycle costs for the 65536 opcode words from a text of instruction patterns.
 * Each usable row is expanded into handlers, one per addressing mode or condition, and the
 * handlers are sorted so that more specific patterns are written over general ones. The result is
 * made once, on first use, and kept for the life of the program, so the pointers handed out stay
 * valid. A second table gives costs by exception vector, and a comparison reports where the cost
 * table and the processor's decode table disagree on which opcodes exist.
 */
#include "cpu/m68000/M68070Timing.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <map>
#include <memory>
#include <string>

namespace vantile::m68000 {

std::string_view m68070TimingText();  // M68070TimingText.cpp

namespace {

// An addressing mode as a pattern on the low six opcode bits, with its added cost. cost is indexed
// by operand size: 0 for unsized, 1 for byte or word, 2 for long.
struct Mode {
    const char* name;
    uint16_t mask;
    uint16_t value;
    int cost[3];
};

// In the order in which rows expand.
constexpr Mode eaModes[] = {
    {"ai", 0x0038, 0x0010, {0, 4, 8}},    {"pi", 0x0038, 0x0018, {0, 4, 8}},
    {"pi7", 0x003F, 0x001F, {0, 4, 8}},   {"pd", 0x0038, 0x0020, {0, 6, 10}},
    {"pd7", 0x003F, 0x0027, {0, 6, 10}},  {"di", 0x0038, 0x0028, {0, 8, 12}},
    {"ix", 0x0038, 0x0030, {0, 10, 14}},  {"aw", 0x003F, 0x0038, {0, 8, 12}},
    {"al", 0x003F, 0x0039, {0, 12, 16}},  {"pcdi", 0x003F, 0x003A, {0, 8, 12}},
    {"pcix", 0x003F, 0x003B, {0, 10, 14}}, {"i", 0x003F, 0x003C, {0, 4, 8}},
};

// These instructions compute an address without the usual operand read, so their mode costs come
// from separate maps. A name that is not matched falls through to the movem map, so callers test
// mapped first; a mode that is missing from the map adds 0.
int mapCost(std::string_view mnemonic, std::string_view mode) {
    static const std::map<std::string_view, int> jmpJsr = {{"ai", 4}, {"di", 6}, {"ix", 10}, {"aw", 6},
                                                           {"al", 8}, {"pcdi", 6}, {"pcix", 10}};
    static const std::map<std::string_view, int> lea = {{"ai", 4}, {"di", 8}, {"ix", 12}, {"aw", 8},
                                                        {"al", 12}, {"pcdi", 8}, {"pcix", 12}};
    static const std::map<std::string_view, int> pea = {{"ai", 6}, {"di", 10}, {"ix", 14}, {"aw", 10},
                                                        {"al", 14}, {"pcdi", 10}, {"pcix", 14}};
    static const std::map<std::string_view, int> movem = {{"di", 4}, {"ix", 6}, {"aw", 4}, {"al", 8}};
    const std::map<std::string_view, int>* m = mnemonic == "jmp" || mnemonic == "jsr" ? &jmpJsr
                                               : mnemonic == "lea"                    ? &lea
                                               : mnemonic == "pea"                    ? &pea
                                                                                      : &movem;
    auto it = m->find(mode);
    return it == m->end() ? 0 : it->second;
}

bool mapped(std::string_view n) { return n == "jmp" || n == "jsr" || n == "lea" || n == "pea" || n == "movem"; }

// One expanded pattern: an opcode matches when its bits under mask equal value. bits counts the
// set mask bits, and order is the position at which the handler was added.
struct Handler {
    uint16_t value;
    uint16_t mask;
    int cycles;
    int bits;
    int order;
};

// Empty pieces are dropped, so repeated separators count as one. The results are views into s and
// are valid only as long as its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find(sep, start);
        if (end == std::string_view::npos) end = s.size();
        if (end > start) out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Accepts only a string that is hexadecimal to its last character and fits 16 bits; an empty
// string or a 0x prefix fails. On failure out is not touched.
bool parseHex(std::string_view s, uint16_t& out) {
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc() || p != s.data() + s.size() || v > 0xFFFF) return false;
    out = static_cast<uint16_t>(v);
    return true;
}

}  // namespace

std::vector<uint8_t> M68070Timing::build(std::string_view text, int* handlerTotal) {
    std::vector<Handler> handlers;
    auto add = [&](uint16_t m, uint16_t k, std::string_view n, std::string_view s, std::string_view e, int b) {
        // A dot means that the row has no addressing mode to expand, so it yields a single
        // handler.
        if (e == ".") {
            int cost = b + ((n == "adda" || n == "suba") && s == "l" ? 2 : 0);
            handlers.push_back({m, k, cost, std::popcount(k), static_cast<int>(handlers.size())});
            return;
        }
        bool enabled[12] = {};
        for (size_t i = 0; i < e.size(); ++i) {
            switch (e[i]) {
            // A counts only as the first character of the field; the other letters work in any
            // position.
            case 'A': enabled[0] = enabled[0] || i == 0; break;
            case '+':
                enabled[1] = true;
                // Byte operations also get the separate A7 pattern, whose mask fixes all six mode
                // bits.
                if (s == "b") enabled[2] = true;
                break;
            case '-':
                enabled[3] = true;
                if (s == "b") enabled[4] = true;
                break;
            case 'D': enabled[5] = true; break;
            case 'X': enabled[6] = true; break;
            case 'W': enabled[7] = true; break;
            case 'L': enabled[8] = true; break;
            case 'd': enabled[9] = true; break;
            case 'x': enabled[10] = true; break;
            case 'I': enabled[11] = true; break;
            default: break;
            }
        }
        const int sizeIndex = s == "." ? 0 : (s == "b" || s == "w") ? 1 : 2;
        for (int i = 0; i < 12; ++i) {
            if (!enabled[i]) continue;
            const Mode& mode = eaModes[i];
            int cost;
            // A long immediate added to or subtracted from an address register costs 2 more: base
            // + 2 + 8.
            if (std::string_view(mode.name) == "i" && s == "l" && (n == "adda" || n == "suba"))
                cost = b + 2 + mode.cost[sizeIndex];
            else if (mapped(n))
                cost = b + mapCost(n, mode.name);
            else
                cost = b + mode.cost[sizeIndex];
            // The mode's bits join the fixed bits of the row, so the pattern becomes more
            // specific.
            const uint16_t k2 = static_cast<uint16_t>(k | mode.mask);
            handlers.push_back(
                {static_cast<uint16_t>(m | mode.value), k2, cost, std::popcount(k2), static_cast<int>(handlers.size())});
        }
    };
    for (std::string_view line : split(text, '\n')) {
        std::vector<std::string_view> f = split(line, ' ');
        // Rows without exactly six fields are skipped, as are those whose numbers do not parse.
        if (f.size() != 6) continue;
        uint16_t match, mask;
        if (!parseHex(f[0], match) || !parseHex(f[1], mask)) continue;
        std::string cyc;
        // Drops the letter p from the cycle field, so that 10p reads as 10.
        for (char c : f[5])
            if (c != 'p') cyc += c;
        int base = 0;
        auto [p, ec] = std::from_chars(cyc.data(), cyc.data() + cyc.size(), base);
        if (cyc.empty() || ec != std::errc() || p != cyc.data() + cyc.size()) continue;
        if (f[2] == "bcc" || f[2] == "scc" || f[2] == "dbcc") {
            // One row stands for conditions 2 to 15: match 0x6000 with cc = 6 becomes 0x6600.
            // Conditions 0 and 1 are not generated here and get a cost only if another row covers
            // them.
            for (int cc = 2; cc <= 15; ++cc)
                add(static_cast<uint16_t>((match & 0xF0FF) | (cc << 8)), static_cast<uint16_t>(mask | 0x0F00), f[2],
                    f[3], f[4], base);
        } else {
            add(match, mask, f[2], f[3], f[4], base);
        }
    }
    // Patterns with fewer fixed bits come first, so that in the fill below the more specific ones
    // overwrite them. For identical patterns the one added last wins, as order breaks the tie.
    std::stable_sort(handlers.begin(), handlers.end(), [](const Handler& a, const Handler& b) {
        if (a.bits != b.bits) return a.bits < b.bits;
        if (a.mask != b.mask) return a.mask < b.mask;
        if (a.value != b.value) return a.value < b.value;
        return a.order < b.order;
    });
    std::vector<uint8_t> table(65536, 0);
    for (const Handler& h : handlers) {
        uint16_t x = 0;
        do {
            table[static_cast<uint16_t>(h.value | x)] = static_cast<uint8_t>(h.cycles);
            // Steps x through the combinations of the free bits: setting the mask bits lets the
            // carry pass over them. With mask 0xFFF8, x runs 0 to 7, then the sum is 0x10000,
            // which the cast turns into 0 and ends the loop.
            x = static_cast<uint16_t>(((x | h.mask) + 1) & ~h.mask);
        } while (x != 0);
    }
    if (handlerTotal) *handlerTotal = static_cast<int>(handlers.size());
    return table;
}

namespace {
struct Built {
    std::vector<uint8_t> table;
    int handlers = 0;
};
// The static local is filled on the first call only, and that initialization is thread-safe.
const Built& built() {
    static const Built b = [] {
        Built out;
        out.table = M68070Timing::build(m68070TimingText(), &out.handlers);
        return out;
    }();
    return b;
}
}  // namespace

const uint8_t* M68070Timing::cycles() { return built().table.data(); }
int M68070Timing::handlerCount() { return built().handlers; }
std::string_view M68070Timing::text() { return m68070TimingText(); }

// Indexed by vector number. Vectors without their own entry cost 4; 32 to 47 are the sixteen TRAP
// instructions.
const uint8_t* M68070Timing::exception() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        t.fill(4);
        t[0] = 40;
        t[1] = 4;
        t[2] = 126;
        t[3] = 126;
        t[4] = 38;
        t[5] = 44;
        t[6] = 44;
        t[7] = 34;
        t[8] = 38;
        t[9] = 38;
        t[10] = t[11] = 4;
        t[15] = 44;
        for (int v = 24; v <= 31; ++v) t[v] = 46;
        for (int v = 32; v <= 47; ++v) t[v] = 38;
        return t;
    }();
    return table.data();
}

// Compares both views of which opcodes exist; decode must have 65536 entries. The first list holds
// words that only the core accepts, the second those that only the table does.
std::pair<std::vector<uint16_t>, std::vector<uint16_t>> M68070Timing::legalityMismatches(const Op* decode) {
    const uint8_t* costs = cycles();
    std::vector<uint16_t> coreOnly, tableOnly;
    for (int w = 0; w < 65536; ++w) {
        // RESET, 0x4E70, counts as legal whatever its table entry; for the others a cost of 0
        // means illegal.
        const bool tableLegal = w == 0x4E70 || costs[w] != 0;
        const bool lineAF = (w >> 12) == 0xA || (w >> 12) == 0xF;
        const Op op = decode[w];
        const bool coreIllegal = op == Op::illegal || op == Op::lineA || op == Op::lineF;
        // 0x4AFC is the ILLEGAL instruction, so decoding it as illegal is correct and not a
        // mismatch. Line A and line F words are left out too.
        if (tableLegal && !lineAF && coreIllegal && w != 0x4AFC) tableOnly.push_back(static_cast<uint16_t>(w));
        // The else keeps 0x4AFC from being listed twice when the core accepts it.
        if (!coreIllegal && (!tableLegal || lineAF)) coreOnly.push_back(static_cast<uint16_t>(w));
        else if (w == 0x4AFC && !coreIllegal) coreOnly.push_back(static_cast<uint16_t>(w));
    }
    return {coreOnly, tableOnly};
}

}  // namespace vantile::m68000
