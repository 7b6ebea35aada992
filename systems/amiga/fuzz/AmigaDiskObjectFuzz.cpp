// Workbench icons of any bytes: the tool types and the WHDLoad options made of them.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/amiga/archives/DiskObject.hpp"
#include "systems/amiga/archives/WHDLoad.hpp"

using namespace vantile;

// Seed: an icon with drawer data, one 2-plane image, a default tool and two tool types.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::writeFuzzSeeds([] {
        std::vector<uint8_t> icon(134, 0);
        icon[0] = 0xE3, icon[1] = 0x10;
        icon[22] = 1, icon[50] = 1, icon[54] = 1, icon[66] = 1;
        std::vector<uint8_t> image(20, 0);
        image[5] = 16, image[7] = 2, image[9] = 2;
        icon.insert(icon.end(), image.begin(), image.end());
        icon.resize(icon.size() + 8, 0xAA);
        for (int b : {0, 0, 0, 2, int('C'), 0}) icon.push_back(uint8_t(b));
        for (uint8_t b : {0, 0, 0, 12}) icon.push_back(b);
        for (std::string t : {"PRELOAD", "Data=My Data"}) {
            for (int b : {0, 0, 0, int(t.size() + 1)}) icon.push_back(uint8_t(b));
            icon.insert(icon.end(), t.begin(), t.end());
            icon.push_back(0);
        }
        return std::vector<std::vector<uint8_t>>{icon};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto types = amiga::DiskObject::toolTypes(std::vector<uint8_t>(data, data + size));
    (void)amiga::WHDLoad::toolTypeArguments(types);
    return 0;
}
