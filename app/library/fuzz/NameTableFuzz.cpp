// Name tables, titles and checksum candidates from hostile bytes.

#include "app/library/Fingerprints.hpp"
#include "app/library/NameTable.hpp"
#include "app/library/Titles.hpp"

#include <cstdint>
#include <string>

using namespace vantile::library;

// One input serves as table text, title and game bytes, so each parser sees the same data. The
// table is built from what the parsers accepted, and the lookup uses the first 64 bytes at most.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::unordered_map<uint32_t, std::string> crcs;
    std::unordered_map<std::string, std::string> sets;
    std::vector<std::string> names;
    NameTable::parseChecksums(text, crcs, &names);
    NameTable::parseSets(text, sets);
    NameTable table(crcs, sets, names);
    std::string title(text.substr(0, 64));
    (void)table.name(title);
    (void)Titles::display(std::string(text));
    (void)Titles::region(std::string(text));
    (void)Titles::titleKey(std::string(text));
    // The same bytes as a game of each system with header rules.
    std::span<const uint8_t> bytes(data, size);
    for (const char* system : {"nes", "snes", "mastersystem", "pcengine", "gb"}) {
        auto candidates = Fingerprints::candidates(system, bytes);
        // The rule checked here is one to three candidates for every listed system, even for empty
        // input; breaking it traps, which the fuzzer reports as a crash.
        if (candidates.empty() || candidates.size() > 3) __builtin_trap();
    }
    return 0;
}
