// Packages made of arbitrary bytes: the reader refuses them or walks every entry.
// Seeded with the demo package, plain and as it is shipped. A bzip2 package may unpack to
// 1 MiB (the demo is a third of that): at the reader's own bound of 64 MiB a few mutated
// bytes make an input cost a hundred ordinary ones, and the bound's refusal is the same.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/gameandwatch/gwrom.hpp"

#include <bzlib.h>

#include <fstream>
#include <iterator>

using namespace vantile::gw;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::ifstream in(VANTILE_GW_DEMO, std::ios::binary);
        std::vector<uint8_t> packed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::ifstream tar(VANTILE_GW_STAGE "/demo.tar", std::ios::binary);
        std::vector<uint8_t> plain{std::istreambuf_iterator<char>(tar), std::istreambuf_iterator<char>()};
        return std::vector<std::vector<uint8_t>>{packed, plain};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gwrom_package package;
    if (gwrom_init(&package, data, size, GWROM_COPY_ALWAYS, size_t(1) << 20) != GWROM_OK) return 0;
    unsigned sum = 0;
    package.iterate(&package, [&](const gwrom_entry& e) {
        for (size_t i = 0; i < e.size; ++i) sum += e.data[i];
        gwrom_entry found;
        char name[101] = {};
        for (int i = 0; i < 100 && e.name[i]; ++i) name[i] = e.name[i];
        package.find(&found, &package, name);
        return 1;
    });
    gwrom_destroy(&package);
    return static_cast<int>(sum & 0);
}
