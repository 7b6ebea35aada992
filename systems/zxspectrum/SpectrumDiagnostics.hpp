#pragma once
// The developer switches of the Spectrum code: environment variables with the prefix
// ZX_, each read once per process on first use (ZX_MODEL and ZX_START_T excepted:
// they are read at each use). None is reachable from the screens; traces are lines on
// standard output.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace vantile::zx::diagnostics {

inline bool present(const char* name) { return std::getenv(name) != nullptr; }

// A decimal integer with an optional sign, or none when unset or unparsable.
inline std::optional<int64_t> parseInteger(const std::string& text) {
    if (text.empty()) return std::nullopt;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        if (value > (int64_t(1) << 58)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

inline std::optional<int64_t> integer(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return parseInteger(v);
}

// "number:path", split at the first colon.
inline std::optional<std::pair<int64_t, std::string>> numberAndPath(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    std::string text(v);
    size_t colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    auto number = parseInteger(text.substr(0, colon));
    if (!number) return std::nullopt;
    return std::make_pair(*number, text.substr(colon + 1));
}

// "hex:rest", split at the first colon; the hex part as a number.
inline std::optional<std::pair<uint32_t, std::string>> hexAndRest(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    std::string text(v);
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    char* end = nullptr;
    std::string hex = text.substr(0, colon);
    unsigned long value = std::strtoul(hex.c_str(), &end, 16);
    if (!end || *end != 0) return std::nullopt;
    return std::make_pair(static_cast<uint32_t>(value & 0xFFFF), text.substr(colon + 1));
}

// Switches read once per process.
inline bool traceTraps() {
    static const bool on = present("ZX_TRACE_TRAPS");
    return on;
}
inline bool traceBlocks() {
    static const bool on = present("ZX_TRACE_BLOCKS");
    return on;
}
inline bool noStop() {
    static const bool on = present("ZX_NO_STOP");
    return on;
}
inline bool noTraps() {
    static const bool on = present("ZX_NO_TRAPS");
    return on;
}
inline bool traceFF2() {
    static const bool on = present("ZX_TRACE_FF2");
    return on;
}
inline std::optional<int64_t> ffFrames() {
    static const std::optional<int64_t> v = integer("ZX_FF_FRAMES");
    return v;
}
inline const std::optional<std::pair<int64_t, std::string>>& dumpSNA() {
    static const auto v = numberAndPath("ZX_DUMP_SNA");
    return v;
}
inline const std::optional<std::pair<int64_t, std::string>>& dumpAtBlock() {
    static const auto v = numberAndPath("ZX_DUMP_AT_BLOCK");
    return v;
}
inline bool earAtStart() {
    static const bool on = present("ZX_EAR_AT_START");
    return on;
}
inline bool trace7FFD() {
    static const bool on = present("ZX_TRACE_7FFD");
    return on;
}
inline bool tracePCs() {
    static const bool on = present("ZX_TRACE_PCS");
    return on;
}
inline bool traceCrash() {
    static const bool on = present("ZX_TRACE_CRASH");
    return on;
}
// ZX_TRACE_PC: 0 when unset or unparsable.
inline uint32_t tracePC() {
    static const uint32_t v = [] {
        const char* s = std::getenv("ZX_TRACE_PC");
        if (!s) return 0u;
        char* end = nullptr;
        unsigned long value = std::strtoul(s, &end, 16);
        if (!end || *end != 0) return 0u;
        return static_cast<uint32_t>(value & 0xFFFF);
    }();
    return v;
}
inline const std::optional<std::pair<uint32_t, std::string>>& traceFrom() {
    static const auto v = hexAndRest("ZX_TRACE_FROM");
    return v;
}
inline const std::optional<std::pair<uint32_t, std::string>>& dumpAtPC() {
    static const auto v = hexAndRest("ZX_DUMP_AT_PC");
    return v;
}
// Any per-instruction switch of the machine is on.
inline bool instructionTraces() {
    static const bool on = tracePC() != 0 || traceCrash() || traceFrom().has_value() || dumpAtPC().has_value();
    return on;
}

}  // namespace vantile::zx::diagnostics
