#pragma once
// Diagnostic switches read from the environment once, when a core is built. They only
// print to standard error (or, for the video dump, write files); none is reachable from
// the screens. Each unit keeps a plain flag so that a switch that is off costs one
// predictable branch at most.

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vantile::pce {

struct PCEDiagnostics {
    std::bitset<8192> watchedRAM;                               // PCE_WATCH_RAM
    bool watchingRAM = false;
    bool traceTiming = false;                                   // PCE_TRACE_TIMING
    std::optional<std::pair<int64_t, int64_t>> watchCRAM;       // PCE_WATCH_CRAM
    std::optional<std::pair<int64_t, int64_t>> traceVDC;        // PCE_TRACE_VDC
    std::optional<int64_t> dumpVideoFrame;                      // PCE_DUMP_VIDEO
    bool cdLog = false;                                         // PCE_CD_LOG
    std::optional<std::pair<double, double>> cdTrace;           // PCE_CD_TRACE
    bool arcadeLog = false;                                     // PCE_ARCADE_LOG

    static PCEDiagnostics fromEnvironment();
};

// Value parsers of the switches (null text: absent).
// Comma-separated hexadecimal numbers; empty or unreadable items are skipped; the low
// 13 bits of each is a work-RAM offset.
std::bitset<8192> parseRAMWatchList(const char* text);
// Two hexadecimal numbers joined by "-"; anything else is off.
std::optional<std::pair<int64_t, int64_t>> parseHexRange(const char* text);
// One decimal frame number, or two joined by "-".
std::optional<std::pair<int64_t, int64_t>> parseFrameRange(const char* text);
// A decimal frame number.
std::optional<int64_t> parseFrameNumber(const char* text);
// Two numbers of seconds joined by "-".
std::optional<std::pair<double, double>> parseSecondsWindow(const char* text);

// Writes one diagnostic line to standard error.
void diagnosticLine(const std::string& line);
// printf-style formatting into a string.
std::string diagnosticFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vantile::pce
