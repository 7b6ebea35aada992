/*
 * Turns the text of environment variables into typed switches, and formats and prints the lines
 * that tracing code emits. The range parsers split their text at a single dash and hand each half
 * to strict number readers, which return nothing on a stray character, so a malformed value leaves
 * its switch off. The watch list differs in dropping just the bad item. fromEnvironment runs the
 * parsers once and returns a filled structure, after which no text is looked at again.
 * diagnosticLine adds no newline, so the caller's text has to carry its own.
 */
#include "systems/pcengine/PCEDiagnostics.hpp"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vantile::pce {

namespace {

// The casts matter: std::isspace is undefined for negative values, which a signed char holds for
// bytes above 0x7F.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A whole item of hexadecimal digits (an optional "0x" or "$" before them). Values
// beyond 32 bits are refused rather than wrapped.
std::optional<int64_t> hexNumber(std::string_view s) {
    s = trimmed(s);
    // A bare "0x" keeps its prefix because of the size test, and its "x" then fails as a digit; a
    // bare "$" becomes empty and is refused below.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    else if (!s.empty() && s[0] == '$') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + d;
        // Tested after each digit, so v is at most 0xFFFFFFFF before the next multiplication and
        // cannot overflow 64 bits, however long the text.
        if (v > 0xFFFFFFFFll) return std::nullopt;
    }
    return v;
}

std::optional<int64_t> decimalNumber(std::string_view s) {
    s = trimmed(s);
    // Eighteen digits stay below 10^18, which fits int64_t, so the loop needs no overflow test.
    // Leading zeros count towards the limit.
    if (s.empty() || s.size() > 18) return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::optional<double> seconds(std::string_view s) {
    s = trimmed(s);
    if (s.empty() || s.size() > 32) return std::nullopt;
    bool digits = false, point = false;
    // Only digits and one point pass: "1.5", "2." and ".5" are accepted, while signs, exponents
    // and "inf" are refused before strtod could take them.
    for (char c : s) {
        if (c >= '0' && c <= '9') digits = true;
        else if (c == '.' && !point) point = true;
        else return std::nullopt;
    }
    if (!digits) return std::nullopt;
    // strtod needs a terminated string, which a view of one half of "1.5-3" is not, hence the
    // copy.
    return std::strtod(std::string(s).c_str(), nullptr);
}

// Splits "a-b" at its only "-"; nullopt when there is not exactly one.
std::optional<std::pair<std::string_view, std::string_view>> splitPair(std::string_view s) {
    const auto dash = s.find('-');
    if (dash == std::string_view::npos || s.find('-', dash + 1) != std::string_view::npos) return std::nullopt;
    return std::pair{s.substr(0, dash), s.substr(dash + 1)};
}

}  // namespace

std::bitset<8192> parseRAMWatchList(const char* text) {
    std::bitset<8192> set;
    if (!text) return set;
    std::string_view rest(text);
    for (;;) {
        const auto comma = rest.find(',');
        // The mask lets an address be given in place of an offset: 20F5 & 1FFF is 00F5. For the
        // last item comma is npos, and substr then takes all that is left.
        if (auto v = hexNumber(rest.substr(0, comma))) set.set(size_t(*v & 0x1FFF));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return set;
}

std::optional<std::pair<int64_t, int64_t>> parseHexRange(const char* text) {
    if (!text) return std::nullopt;
    auto parts = splitPair(text);
    if (!parts) return std::nullopt;
    auto low = hexNumber(parts->first), high = hexNumber(parts->second);
    if (!low || !high) return std::nullopt;
    return std::pair{*low, *high};
}

std::optional<std::pair<int64_t, int64_t>> parseFrameRange(const char* text) {
    if (!text) return std::nullopt;
    std::string_view s(text);
    // A lone number becomes a range of one frame: "120" gives 120 and 120.
    if (s.find('-') == std::string_view::npos) {
        if (auto n = decimalNumber(s)) return std::pair{*n, *n};
        return std::nullopt;
    }
    auto parts = splitPair(s);
    if (!parts) return std::nullopt;
    auto first = decimalNumber(parts->first), last = decimalNumber(parts->second);
    if (!first || !last) return std::nullopt;
    return std::pair{*first, *last};
}

std::optional<int64_t> parseFrameNumber(const char* text) {
    if (!text) return std::nullopt;
    return decimalNumber(text);
}

std::optional<std::pair<double, double>> parseSecondsWindow(const char* text) {
    if (!text) return std::nullopt;
    auto parts = splitPair(text);
    if (!parts) return std::nullopt;
    auto start = seconds(parts->first), end = seconds(parts->second);
    if (!start || !end) return std::nullopt;
    return std::pair{*start, *end};
}

PCEDiagnostics PCEDiagnostics::fromEnvironment() {
    PCEDiagnostics d;
    d.watchedRAM = parseRAMWatchList(std::getenv("PCE_WATCH_RAM"));
    d.watchingRAM = d.watchedRAM.any();
    // Presence alone turns this on, so even the value "0" does; the two log switches below work
    // the same way.
    d.traceTiming = std::getenv("PCE_TRACE_TIMING") != nullptr;
    d.watchCRAM = parseHexRange(std::getenv("PCE_WATCH_CRAM"));
    d.traceVDC = parseFrameRange(std::getenv("PCE_TRACE_VDC"));
    d.dumpVideoFrame = parseFrameNumber(std::getenv("PCE_DUMP_VIDEO"));
    d.cdLog = std::getenv("PCE_CD_LOG") != nullptr;
    d.cdTrace = parseSecondsWindow(std::getenv("PCE_CD_TRACE"));
    d.arcadeLog = std::getenv("PCE_ARCADE_LOG") != nullptr;
    return d;
}

void diagnosticLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::string diagnosticFormat(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return {};
    // vsnprintf returns the length the full text needs, which may exceed the buffer. For 600
    // characters the minimum gives 511, the number really stored before the terminator, so long
    // text is cut.
    return std::string(buffer, size_t(std::min<int>(n, int(sizeof buffer) - 1)));
}

}  // namespace vantile::pce
