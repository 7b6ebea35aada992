// The scan's reader of playlists (m3u) and cue sheets from hostile text.

#include "app/library/RomScanner.hpp"

#include <cstdint>
#include <string>

using namespace vantile::library;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::unordered_set<std::string> references;
    RomScanner::addReferences(text, data[0] & 1, references);
    for (const auto& r : references)
        if (r.find('/') != std::string::npos) __builtin_trap();
    (void)RomScanner::matchingExtension(text, {"p8", "p8.png", "zip", "7z", "nes"});
    return 0;
}
