// The start plan on arbitrary disc images: the root search, the entry names and the
// typed keys. Inputs are the first 64 KB of a disc (the only part read); with
// VANTILE_FUZZ_SEEDS set, a disc with a root of applications and files is written there
// as the first input.
#include "systems/archimedes/ADFSImage.hpp"
#include "systems/archimedes/ArchimedesStart.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using namespace vantile::arc;
    if (const char* dir = std::getenv("VANTILE_FUZZ_SEEDS")) {
        auto image = makeADFSImage({{"!Boot", false, {1}, {}}, {"!Game", true, {}, {{"!RunImage", false, {2}, {}}}},
                                    {"Read\xE9Me", false, {3}, {}}});
        image.resize(65536);
        std::ofstream(std::string(dir) + "/disc-root", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantile::arc;
    // One disc for every input, as a new one holding the input would be: the input's
    // bytes, zeros after them (what the last input wrote past this one cleared). An
    // 800 KiB disc made anew was most of an input's time.
    static ADFSDisc disc;
    static size_t last = 0;
    const size_t n = std::min<size_t>(size, 65536);
    if (n) std::memcpy(disc.data.data(), data, n);
    if (last > n) std::memset(disc.data.data() + n, 0, last - n);
    last = n;
    std::string title(reinterpret_cast<const char*>(data), std::min<size_t>(size, 24));
    auto text = ArchimedesStart::commands(disc, title);
    auto keys = ArchimedesStart::keys(text);
    (void)keys;
    return 0;
}
