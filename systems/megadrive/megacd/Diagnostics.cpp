/*
 * Turns the text of environment variables into typed switch values. Text that the trace, catch and
 * periodic-counter parsers cannot use gives an empty or zero value rather than an error.
 * settings() runs the parsers together and hands out one shared constant result.
 */
#include "systems/megadrive/megacd/Diagnostics.hpp"

#include "systems/megadrive/DeveloperSwitches.hpp"

#include <cctype>
#include <cstdlib>

namespace vantile::md::diagnostics {

using switches::decimal;

int64_t parsePCEvery(const char* text) {
    if (!text) return 0;
    return decimal(text).value_or(0);
}

// Needs exactly two colons and a non-empty first part: "sub:10:500" splits at 3 and 6 into the sub
// CPU, frame 10 and count 500. Any other first part selects the 68000.
std::optional<TraceRequest> parseTrace(const char* text) {
    if (!text) return std::nullopt;
    std::string s = text;
    size_t a = s.find(':');
    if (a == std::string::npos) return std::nullopt;
    size_t b = s.find(':', a + 1);
    if (b == std::string::npos || s.find(':', b + 1) != std::string::npos) return std::nullopt;
    std::string cpu = s.substr(0, a), frame = s.substr(a + 1, b - a - 1), count = s.substr(b + 1);
    if (cpu.empty()) return std::nullopt;
    auto f = decimal(frame), n = decimal(count);
    if (!f || !n) return std::nullopt;
    return TraceRequest{cpu == "sub", *f, *n};
}

std::optional<int64_t> parseDumpFrame(const char* text) {
    if (!text) return std::nullopt;
    return decimal(text);
}

std::vector<int64_t> parseDumpFrames(const char* text) { return switches::decimalList(text); }

std::optional<uint32_t> parseCatch(const char* text) {
    if (!text || !*text) return std::nullopt;
    std::string s = text;
    // A bare "0x" keeps its prefix here and then fails the digit test at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
    // Eight hexadecimal digits are the most that fit in 32 bits.
    if (s.empty() || s.size() > 8) return std::nullopt;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 16));
}

const Settings& settings() {
    // A function-local static is built on the first call, so later changes to the environment have
    // no effect.
    static const Settings s = [] {
        Settings v;
        v.pcEvery = parsePCEvery(std::getenv("SCD_PC"));
        v.trace = parseTrace(std::getenv("SCD_TRACE"));
        v.dumpFrame = parseDumpFrame(std::getenv("SCD_DUMP"));
        v.dumpMainFrames = parseDumpFrames(std::getenv("SCD_DUMP_MAIN"));
        const char* dir = std::getenv("SCD_DUMP_DIR");
        v.dumpDirectory = dir && *dir ? dir : ".";
        v.catchAddress = parseCatch(std::getenv("SCD_CATCH"));
        return v;
    }();
    return s;
}

}  // namespace vantile::md::diagnostics
