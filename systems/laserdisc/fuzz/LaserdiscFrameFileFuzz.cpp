// Frame files of any bytes: the reader accepts or refuses them without reading out of
// bounds, and every line it keeps has a file name.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/laserdisc/LaserdiscDisc.hpp"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        const std::string seeds[] = {"video\n0 lair.m2v\n100 b.m2v\n", "v\r\n-5 my  clip.m2v\t\r\n#1 x\n",
                                     "/abs\xE2\x80\xA8" "1 a.m2v\xC2\x85"};
        std::vector<std::vector<uint8_t>> out;
        for (const auto& s : seeds) out.emplace_back(s.begin(), s.end());
        return out;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = vantile::laserdisc::parseFrameFile(std::string_view(reinterpret_cast<const char*>(data), size));
    if (file) {
        if (file->directory.empty()) std::abort();
        for (const auto& line : file->lines) {
            if (line.file.empty()) std::abort();
            (void)vantile::laserdisc::indexCachePath(std::string("/data"), "lair", line.file);
        }
    }
    return 0;
}
