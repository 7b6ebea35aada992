// LHA archives of any bytes: the header walk, extended headers, paths and unpacking.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/amiga/archives/LHA.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace vantile;

// Seeds: the checked-in test archives (levels 0, 1 and 2; -lh0-, -lh5-, -lh6-, -lh7-).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        // the source folder as compiled, or the checkout the fuzz runs start in
        std::filesystem::path folder = std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/fixtures/lha";
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) folder = "systems/amiga/tests/fixtures/lha";
        for (const auto& f : std::filesystem::directory_iterator(folder, ec)) {
            if (f.path().extension() != ".lha") continue;
            std::ifstream in(f.path(), std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        // a small unpacked total keeps every input fast
        auto entries = amiga::LHA::extract(std::vector<uint8_t>(data, data + size), 4u << 20);
        for (const auto& e : entries) (void)e.path();
    } catch (const amiga::LHAError&) {
    }
    return 0;
}
