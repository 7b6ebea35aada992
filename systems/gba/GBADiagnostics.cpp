/*
 * Turns the text of the GBA_ environment variables into typed switch values. Each parser takes a
 * possibly null string and falls back to its switch's default when the text is absent. The numeric
 * ones share one strict whole-number reader, so malformed text counts as absent instead of being
 * half read.
 */
#include "systems/gba/GBADiagnostics.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vantile::gba {

namespace {
// A whole number in the given base, nothing else around it.
std::optional<int64_t> whole(const std::string& s, int base, bool allowSign) {
    if (s.empty()) return std::nullopt;
    size_t i = 0;
    if (allowSign && (s[0] == '+' || s[0] == '-')) i = 1;
    std::string body = s.substr(i);
    // A bare "0x" keeps its x and fails the digit check below.
    if (base == 16 && body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) body = body.substr(2);
    if (body.empty()) return std::nullopt;
    // strtoull alone would accept leading blanks or a second sign, as in "+-5".
    for (char c : body)
        if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return std::nullopt;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(body.c_str(), &end, base);
    // Capping the magnitude at INT64_MAX keeps the negation below from overflowing; the one cost
    // is that INT64_MIN is refused.
    if (errno == ERANGE || v > static_cast<unsigned long long>(INT64_MAX)) return std::nullopt;
    int64_t r = static_cast<int64_t>(v);
    return s[0] == '-' && i == 1 ? -r : r;
}
}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> GBADiagnostics::parseRange(const char* text) {
    if (!text) return std::nullopt;
    std::string s(text);
    size_t dash = s.find('-');
    if (dash == std::string::npos) return std::nullopt;
    // A second dash lands in the upper half and fails there. The order is not checked: "20-10"
    // parses, but no address lies within it.
    auto lo = whole(s.substr(0, dash), 16, false), hi = whole(s.substr(dash + 1), 16, false);
    if (!lo || !hi || *lo > 0xFFFFFFFFLL || *hi > 0xFFFFFFFFLL) return std::nullopt;
    return std::pair{static_cast<uint32_t>(*lo), static_cast<uint32_t>(*hi)};
}

std::optional<std::pair<int64_t, int64_t>> GBADiagnostics::parseSteps(const char* text) {
    if (!text) return std::nullopt;
    std::string s(text);
    size_t comma = s.find(',');
    if (comma == std::string::npos) return std::nullopt;
    auto frame = whole(s.substr(0, comma), 10, false), count = whole(s.substr(comma + 1), 10, false);
    if (!frame || !count) return std::nullopt;
    return std::pair{*frame, *count};
}

int GBADiagnostics::parseLayers(const char* text) {
    if (!text) return 31;
    auto v = whole(text, 10, true);
    // Negative numbers wrap in two's complement: -1 gives 31, -2 gives 30, and 33 gives 1.
    return v ? static_cast<int>(static_cast<uint64_t>(*v) & 31) : 31;
}

int GBADiagnostics::parseLine(const char* text) {
    if (!text) return -1;
    auto v = whole(text, 10, true);
    return v && *v >= INT32_MIN && *v <= INT32_MAX ? static_cast<int>(*v) : -1;
}

GBADiagnostics::SWILog GBADiagnostics::parseSWILog(const char* text) {
    if (!text) return SWILog::off;
    // Any other value, even an empty one, selects unimplemented.
    return std::strcmp(text, "all") == 0 ? SWILog::all : SWILog::unimplemented;
}

const GBADiagnostics& GBADiagnostics::fromEnvironment() {
    static const GBADiagnostics d = [] {
        GBADiagnostics r;
        r.watch = parseRange(std::getenv("GBA_WATCH"));
        r.ioTrace = parseRange(std::getenv("GBA_TRACE_IO"));
        r.steps = parseSteps(std::getenv("GBA_TRACE_STEPS"));
        r.logSWI = parseSWILog(std::getenv("GBA_LOG_SWI"));
        r.layers = parseLayers(std::getenv("GBA_LAYERS"));
        r.traceLine = parseLine(std::getenv("GBA_TRACE_LINE"));
        // Presence alone counts, so "0" also turns it on.
        r.traceRTC = std::getenv("GBA_TRACE_RTC") != nullptr;
        return r;
    }();
    return d;
}

}  // namespace vantile::gba
