/*
 * Reads the diagnostic switches from the environment and prints what the core reports to stderr.
 * The switches are parsed on the first call of Diagnostics::get() and stay fixed for the process;
 * malformed values are dropped without a message. The write functions only format what they are
 * handed and change no core state. The file also instantiates the core for the virtual bus.
 */
#include "cpu/arm2/ARM2.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vantile::arm2 {

namespace {
// Trims blanks and accepts one to eight hex digits without a prefix, so "8000" is read and
// "0x8000" is refused for its x. Checking first means stoul can neither throw nor overflow.
std::optional<uint32_t> hex(const std::string& text) {
    size_t a = text.find_first_not_of(" \t"), b = text.find_last_not_of(" \t");
    if (a == std::string::npos) return std::nullopt;
    std::string t = text.substr(a, b - a + 1);
    if (t.empty() || t.size() > 8) return std::nullopt;
    for (char c : t)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return static_cast<uint32_t>(std::stoul(t, nullptr, 16));
}

Diagnostics read() {
    Diagnostics d;
    if (const char* t = std::getenv("ARC_TRACE_COUNT")) {
        std::string s = t;
        size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
        // At most 18 digits after an optional sign always fit in an int64_t, so stoll cannot
        // throw. Anything else leaves the default count.
        bool digits = i < s.size() && s.size() - i <= 18;
        for (size_t k = i; k < s.size() && digits; ++k) digits = std::isdigit(static_cast<unsigned char>(s[k])) != 0;
        if (digits) d.traceCount = std::stoll(s);
    }
    if (const char* t = std::getenv("ARC_TRACE")) d.traceStart = hex(t);
    if (const char* t = std::getenv("ARC_BREAK")) {
        std::string s = t;
        size_t start = 0;
        // Each piece is parsed by itself, so "8000,,zz,8004" gives two breakpoints. The last piece
        // ends at s.size(), which puts start past the end and stops the loop.
        while (start <= s.size()) {
            size_t comma = s.find(',', start);
            if (comma == std::string::npos) comma = s.size();
            if (auto v = hex(s.substr(start, comma - start))) d.breakpoints.insert(*v);
            start = comma + 1;
        }
    }
    if (const char* t = std::getenv("ARC_SWILOG")) {
        std::string s = t;
        size_t dash = s.find('-');
        if (dash != std::string::npos) {
            // Both ends are needed, and the core treats them as inclusive.
            auto lo = hex(s.substr(0, dash)), hi = hex(s.substr(dash + 1));
            if (lo && hi) d.swiLog = std::make_pair(*lo, *hi);
        }
    }
    d.profile = std::getenv("ARC_PROFILE") != nullptr;
    // The SWI log is left out because execute() tests it only when a SWI runs, so it needs no
    // check on every instruction.
    d.any = d.profile || d.traceStart || !d.breakpoints.empty();
    return d;
}
}  // namespace

const Diagnostics& Diagnostics::get() {
    static const Diagnostics d = read();
    return d;
}

// One map for the whole process, so several cores add to the same counts.
std::map<uint32_t, uint64_t>& profileCounts() {
    static std::map<uint32_t, uint64_t> counts;
    return counts;
}

void writeDump(uint32_t address, const Registers& g) {
    std::string flags;
    const char* names = "NZCVIF";
    // The six flags sit in PSR bits 31 down to 26, in the order of the letters.
    for (int i = 0; i < 6; ++i) flags += (g.psr >> (31 - i) & 1) ? names[i] : '-';
    std::fprintf(stderr, "@%07X mode %u %s ", address, g.mode, flags.c_str());
    // The live registers come first. The bank of the current mode, printed further on, holds what
    // was stored at its last switch and can be stale.
    for (size_t i = 0; i < 15; ++i) std::fprintf(stderr, "r%zu=%X ", i, (*g.r)[i]);
    std::fprintf(stderr, "| usr8-14");
    for (uint32_t v : *g.userBank) std::fprintf(stderr, " %X", v);
    std::fprintf(stderr, " | fiq8-14");
    for (uint32_t v : *g.fiqBank) std::fprintf(stderr, " %X", v);
    std::fprintf(stderr, " | irq");
    for (uint32_t v : *g.irqBank) std::fprintf(stderr, " %X", v);
    std::fprintf(stderr, " | svc");
    for (uint32_t v : *g.svcBank) std::fprintf(stderr, " %X", v);
    std::fprintf(stderr, "\n");
}

void writeTrace(uint32_t address, uint32_t word, bool refused, const std::array<uint32_t, 16>& r) {
    std::fprintf(stderr, "T %07X %08X %s r0=%X r1=%X r2=%X r3=%X\n", address, word, refused ? "ABORTED" : "", r[0],
                 r[1], r[2], r[3]);
}

void writeSWILog(uint32_t comment, uint32_t address, const std::array<uint32_t, 16>& r,
                 const std::function<std::optional<uint8_t>(uint32_t)>& peek) {
    std::fprintf(stderr, "SWI %06X at %07X r0=%X r1=%X r2=%X r3=%X r4=%X", comment, address, r[0], r[1], r[2], r[3],
                 r[4]);
    // Bit 17 is ignored in the comparison, so 0x000005 and 0x020005 both print the string at r0.
    // It ends at the first unreadable byte, at a byte below 32 or after 80 characters.
    if ((comment & ~0x20000u) == 5 && peek) {
        std::string text;
        for (uint32_t i = 0; i < 80; ++i) {
            auto b = peek(r[0] + i);
            if (!b || *b < 32) break;
            text += static_cast<char>(*b);
        }
        std::fprintf(stderr, " \"%s\"", text.c_str());
    }
    std::fprintf(stderr, "\n");
}

// Compiles each member for this bus type once here, including those that no caller uses.
template class BasicARM2<ARM2Bus>;

}  // namespace vantile::arm2
