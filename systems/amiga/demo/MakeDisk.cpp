// Builds the demo floppy: the boot block (its checksum filled in) on track 0 and the
// main program on track 1. Usage: amiga_make_disk boot.bin main.bin out.adf
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

static std::vector<uint8_t> readAll(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    auto boot = readAll(argv[1]), program = readAll(argv[2]);
    if (boot.size() < 12 || boot.size() > 1024 || program.empty() || program.size() > 5632) {
        std::fprintf(stderr, "amiga_make_disk: boot block or program of the wrong size\n");
        return 1;
    }
    std::vector<uint8_t> adf(901120, 0);
    std::copy(boot.begin(), boot.end(), adf.begin());
    std::copy(program.begin(), program.end(), adf.begin() + 5632);
    // the boot block's sum of longs with end-around carry must come to 0xFFFFFFFF
    uint32_t sum = 0;
    for (int i = 0; i < 256; ++i) {
        uint32_t v = uint32_t(adf[4 * i]) << 24 | uint32_t(adf[4 * i + 1]) << 16 | uint32_t(adf[4 * i + 2]) << 8 |
                     adf[4 * i + 3];
        uint32_t before = sum;
        sum += v;
        if (sum < before) ++sum;
    }
    uint32_t check = ~sum;
    for (int i = 0; i < 4; ++i) adf[4 + i] = uint8_t(check >> (24 - 8 * i));
    std::ofstream(argv[3], std::ios::binary).write(reinterpret_cast<const char*>(adf.data()), std::streamsize(adf.size()));
    return 0;
}
