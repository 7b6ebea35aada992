#pragma once
// Value parsers of the developer switches (environment variables) shared by the core and
// its add-ons, and the one switch every Mega Drive core serves: SCD_DUMP_MAIN, the work
// RAM written out at chosen frames (a cartridge has no sub board, but its main side is
// dumped the same way as a disc's).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantile::md::switches {

// A whole decimal integer with an optional sign; none for anything else or out of range.
std::optional<int64_t> decimal(const std::string& text);
// Comma-separated decimal numbers; pieces that are not numbers are skipped. Null: empty.
std::vector<int64_t> decimalList(const char* text);

struct MainDumps {
    std::vector<int64_t> frames;  // SCD_DUMP_MAIN
    std::string directory;        // SCD_DUMP_DIR, else the current directory
};
// Read from the environment on first use.
const MainDumps& mainDumps();
// Writes "mainram_<frame>.bin" into `directory` when `frame` is one of `frames`.
void serveMainDump(const MainDumps& dumps, int64_t frame, const uint8_t* ram, size_t size);

}  // namespace vantile::md::switches
