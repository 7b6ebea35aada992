// The LH5 decoder on any bytes: the first byte picks -lh5-, -lh6- or -lh7- and the
// output size (up to 64 KiB); the rest is the compressed stream.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/amiga/archives/LH5.hpp"
#include "systems/amiga/archives/LHA.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace vantile;

// Seeds: the compressed streams of the checked-in -lh5- test archive's files.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        std::filesystem::path path = std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/fixtures/lha/level0-lh5.lha";
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) path = "systems/amiga/tests/fixtures/lha/level0-lh5.lha";
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> a{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (size_t pos = 0; pos + 22 <= a.size() && a[pos];) {
            size_t data = pos + 2 + a[pos];
            size_t packed = a[pos + 7] | a[pos + 8] << 8 | a[pos + 9] << 16;
            if (data + packed > a.size()) break;
            if (a[pos + 5] == '5' && packed) {
                std::vector<uint8_t> seed = {0x96};  // -lh5-, 37,889 bytes out
                seed.insert(seed.end(), a.begin() + long(data), a.begin() + long(data + packed));
                seeds.push_back(seed);
            }
            pos = data + packed;
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const int bits[3][2] = {{13, 4}, {15, 5}, {16, 5}};
    const int* b = bits[data[0] % 3];
    size_t out = size_t(data[0] >> 2) * 1024 + 1;
    try {
        amiga::LH5 d(data + 1, size - 1, b[0], b[1]);
        (void)d.decode(out, "fuzz");
    } catch (const amiga::LHAError&) {
    }
    return 0;
}
