// The start plan on arbitrary disc images: the root search, the entry names and the
// typed keys. Inputs are the first 64 KB of a disc (the only part read).
#include "systems/archimedes/ArchimedesStart.hpp"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantile::arc;
    ADFSDisc disc(std::vector<uint8_t>(data, data + std::min<size_t>(size, 65536)));
    std::string title(reinterpret_cast<const char*>(data), std::min<size_t>(size, 24));
    auto text = ArchimedesStart::commands(disc, title);
    auto keys = ArchimedesStart::keys(text);
    (void)keys;
    return 0;
}
