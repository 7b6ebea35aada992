/*
 * Parses environment variables into one plain struct that other code asks what to trace, dump,
 * hash or type. decimal() does the number parsing, decimalVar() and rangeVar() fetch a variable
 * and pass it through, and fromEnvironment() assembles the result. A malformed number or range
 * counts as unset, and nothing is reported. diag() keeps one shared copy, while a direct call to
 * fromEnvironment() reads the environment afresh.
 */
#pragma once
// The Color Computer's diagnostic switches: the core's read once per process, the
// machine's (the bus and keyboard traces and the read hash) at each machine built.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace vantile::coco {

struct CoCoDiagnostics {
    std::optional<std::pair<int64_t, int64_t>> tap;  // COCO_TAP from:to, frames
    bool replayLog = false;                          // COCO_REPLAYLOG
    bool noStart = false, logStart = false;          // COCO_NOSTART, COCO_LOGSTART
    std::optional<int64_t> ffFrames, screen, ramDump;  // COCO_FF_FRAMES, COCO_SCREEN, COCO_RAM
    std::optional<std::pair<int64_t, std::string>> type;  // COCO_TYPE frame:text
    std::optional<std::pair<int64_t, int64_t>> tapAll;  // COCO_TAPALL from:to, processor cycles
    bool hash = false;                                   // COCO_HASH
    std::pair<int64_t, int64_t> hashRange{32768, 49151};  // COCO_HASH_RANGE lo:hi

    // Both ends count: COCO_TAP=10:12 is active for frames 10, 11 and 12. A reversed range such as
    // 12:10 never matches.
    bool tapActive(int64_t frame) const { return tap && frame >= tap->first && frame <= tap->second; }
    bool tapAllActive(int64_t cycle) const { return tapAll && cycle >= tapAll->first && cycle <= tapAll->second; }
    bool inHashRange(uint16_t address) const { return address >= hashRange.first && address <= hashRange.second; }
    // Something to do on every bus access.
    bool watchesBus() const { return tap || tapAll || hash; }

    // The whole text must be a number: "12" gives 12, while an empty text or "12x", where the
    // parse stops at the x, gives nothing. strtoll also accepts leading blanks and a sign, and
    // clamps a value beyond 64 bits to the limit.
    static std::optional<int64_t> decimal(const std::string& text) {
        if (text.empty()) return std::nullopt;
        char* end = nullptr;
        long long v = std::strtoll(text.c_str(), &end, 10);
        if (*end != 0) return std::nullopt;
        return v;
    }
    static std::optional<int64_t> decimalVar(const char* name) {
        const char* v = std::getenv(name);
        return v ? decimal(v) : std::nullopt;
    }

    // "a:b", split at the first colon; both halves decimal.
    static std::optional<std::pair<int64_t, int64_t>> rangeVar(const char* name) {
        const char* t = std::getenv(name);
        if (!t) return std::nullopt;
        std::string s = t;
        auto colon = s.find(':');
        if (colon == std::string::npos) return std::nullopt;
        // "5:6:7" leaves "6:7" as its second half, which decimal() refuses. The order of the two
        // numbers is not checked here.
        auto a = decimal(s.substr(0, colon)), b = decimal(s.substr(colon + 1));
        if (!a || !b) return std::nullopt;
        return std::make_pair(*a, *b);
    }
    static CoCoDiagnostics fromEnvironment();
};

inline CoCoDiagnostics CoCoDiagnostics::fromEnvironment() {
    CoCoDiagnostics out;
    out.tap = rangeVar("COCO_TAP");
    out.tapAll = rangeVar("COCO_TAPALL");
    // Presence alone is the switch, so COCO_HASH=0 turns it on as well.
    out.hash = std::getenv("COCO_HASH") != nullptr;
    if (auto r = rangeVar("COCO_HASH_RANGE"); r && r->second >= r->first) out.hashRange = *r;
    out.replayLog = std::getenv("COCO_REPLAYLOG") != nullptr;
    out.noStart = std::getenv("COCO_NOSTART") != nullptr;
    out.logStart = std::getenv("COCO_LOGSTART") != nullptr;
    out.ffFrames = CoCoDiagnostics::decimalVar("COCO_FF_FRAMES");
    out.screen = CoCoDiagnostics::decimalVar("COCO_SCREEN");
    out.ramDump = CoCoDiagnostics::decimalVar("COCO_RAM");
    // "60:PRINT 1:RUN\r" is split at its first colon into frame 60 and "PRINT 1:RUN\r", so the
    // text may hold colons. Only a backslash followed by r is translated; other backslashes stay
    // as they are.
    if (const char* t = std::getenv("COCO_TYPE")) {
        std::string s = t;
        auto colon = s.find(':');
        if (colon != std::string::npos) {
            if (auto frame = CoCoDiagnostics::decimal(s.substr(0, colon))) {
                std::string text = s.substr(colon + 1), typed;
                for (size_t i = 0; i < text.size(); ++i) {
                    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'r') {
                        typed += '\r';
                        ++i;
                    } else {
                        typed += text[i];
                    }
                }
                out.type = std::make_pair(*frame, typed);
            }
        }
    }
    return out;
}

inline const CoCoDiagnostics& diag() {
    static const CoCoDiagnostics d = CoCoDiagnostics::fromEnvironment();
    return d;
}

}  // namespace vantile::coco
