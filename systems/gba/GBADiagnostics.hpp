#pragma once
// Developer switches read from the environment once per process. Each unit copies what it
// needs at construction, so a switch that is off costs one predictable branch.

#include <cstdint>
#include <optional>
#include <utility>

namespace vantile::gba {

struct GBADiagnostics {
    enum class SWILog { off, unimplemented, all };

    std::optional<std::pair<uint32_t, uint32_t>> watch;    // GBA_WATCH: bus writes in lo-hi
    std::optional<std::pair<uint32_t, uint32_t>> ioTrace;  // GBA_TRACE_IO: I/O offsets lo-hi
    std::optional<std::pair<int64_t, int64_t>> steps;      // GBA_TRACE_STEPS: frame, count
    SWILog logSWI = SWILog::off;                           // GBA_LOG_SWI
    int layers = 31;                                       // GBA_LAYERS: BG0-BG3, objects
    int traceLine = -1;                                    // GBA_TRACE_LINE
    bool traceRTC = false;                                 // GBA_TRACE_RTC

    // Two hexadecimal numbers (an optional 0x each) joined by "-"; anything else is none.
    static std::optional<std::pair<uint32_t, uint32_t>> parseRange(const char* text);
    // Two decimal numbers joined by ","; anything else is none.
    static std::optional<std::pair<int64_t, int64_t>> parseSteps(const char* text);
    // A decimal integer with an optional sign; its low five bits. Absent or not a number: 31.
    static int parseLayers(const char* text);
    // A decimal line number; absent or not a number: -1.
    static int parseLine(const char* text);
    static SWILog parseSWILog(const char* text);

    static const GBADiagnostics& fromEnvironment();
};

}  // namespace vantile::gba
