// Coded scripts made of arbitrary bytes: the reader stays inside the entry and ends.
// Seeded with the demo's coded start script.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/gameandwatch/bsreader.hpp"

#include <fstream>
#include <iterator>

using namespace vantile::gw;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::ifstream in(VANTILE_GW_STAGE "/main.bs", std::ios::binary);
        return std::vector<std::vector<uint8_t>>{
            {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the entry's bytes, so reading one past it is caught.
    std::vector<uint8_t> entry(data, data + size);
    bs_reader* reader = bsnew(entry.data(), entry.size());
    size_t piece;
    size_t total = 0;
    while (const char* text = bsread(nullptr, reader, &piece)) {
        if (piece == 0) break;
        for (size_t i = 0; i < piece; ++i) total += static_cast<uint8_t>(text[i]);
    }
    bsfree(reader);
    return static_cast<int>(total & 0);
}
