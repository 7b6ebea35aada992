#pragma once
// The Mega-CD's developer switches, read from the environment once per process: a
// periodic program-counter line, an instruction trace, memory dumps and an address
// catch on the sub CPU. They only ever write to standard error or to dump files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantile::md::diagnostics {

struct TraceRequest {
    bool sub = false;  // the sub CPU, else the console's 68000
    int64_t frame = 0;
    int64_t count = 0;
};

// Each parser takes the variable's text (null when it is absent).
int64_t parsePCEvery(const char* text);                     // SCD_PC: 0 = off
std::optional<TraceRequest> parseTrace(const char* text);  // SCD_TRACE "cpu:frame:count"
std::optional<int64_t> parseDumpFrame(const char* text);   // SCD_DUMP
std::vector<int64_t> parseDumpFrames(const char* text);    // SCD_DUMP_MAIN "f,f,..."
std::optional<uint32_t> parseCatch(const char* text);      // SCD_CATCH, hexadecimal

struct Settings {
    int64_t pcEvery = 0;
    std::optional<TraceRequest> trace;
    std::optional<int64_t> dumpFrame;
    std::vector<int64_t> dumpMainFrames;
    std::string dumpDirectory;
    std::optional<uint32_t> catchAddress;
};

// Read from the environment on first use.
const Settings& settings();

}  // namespace vantile::md::diagnostics
