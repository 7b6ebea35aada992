#pragma once
// The developer switches the C64 and the Plus/4 share: CBM_TRACE (instructions),
// CBM_WATCH (RAM bytes after each frame), CBM_RAM (a RAM dump) and CBM_IOLOG (I/O
// writes); the VIC-20 has the trace. Each machine reads them once when it is built; the
// lines go to standard output. The machines differ only in the name and width of the
// position within a line and in how strictly the text is read.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vantile::cbm {

struct Diagnostics {
    // Strict: only the exact forms switch a diagnostic on (the Plus/4). Lenient: the
    // pieces that are decimal numbers count and the others are skipped (the C64).
    enum class Form { strict, lenient };

    bool trace = false;
    int64_t traceFrame = 0, traceCount = 0;
    std::vector<uint16_t> watch;
    bool dump = false;
    int64_t dumpFrame = 0;
    std::string dumpPath;
    bool io = false;
    int64_t ioFrom = 0, ioTo = 0;

    static Diagnostics parse(const char* trace, const char* watch, const char* ram, const char* io, Form form);
    static Diagnostics fromEnvironment(Form form);
    // CBM_TRACE alone, in the strict form (the VIC-20).
    static Diagnostics traceFromEnvironment();

    bool tracesFrame(int64_t frame, int64_t traced) const { return trace && frame >= traceFrame && traced < traceCount; }
    bool afterFrameWork() const { return !watch.empty() || dump; }
    bool logsFrame(int64_t frame) const { return frame >= ioFrom && frame <= ioTo; }
};

// Where the video chip is within its frame, for the trace and I/O lines.
struct BeamPosition {
    int line;
    const char* unit;  // "dot" on the Plus/4; "cyc" (trace) or "cycle" (I/O log) on the C64 and VIC-20
    int width;
    int value;
};

// "[cpu] PC b0 b1 b2  A .. X .. Y .. S .. P ..  line ... <unit> ..."
void printTrace(uint16_t pc, const std::array<uint8_t, 3>& bytes, uint8_t a, uint8_t x, uint8_t y, uint8_t s,
                uint8_t p, const BeamPosition& at);
// "[io] frame .. line ... <unit> .. pc ....  addr = value", before the write.
void printIOWrite(int64_t frame, const BeamPosition& at, uint16_t pc, uint16_t address, uint8_t value);
// The watch line when the watched bytes changed (or `first`), then the RAM dump at its frame.
void afterFrame(const Diagnostics& d, std::vector<uint8_t>& watched, const std::vector<uint8_t>& ram, int64_t frame,
                int64_t tapePosition, bool first);

}  // namespace vantile::cbm
