// Build step: the demo's 4096-byte block (demo.asm) into the bundled game files,
// games/vantile-demo.tap (a Bytes header and its block, started by LOAD "" CODE) and
// games/vantile-demo.z80 (a 128K snapshot, version 3, that starts it at once).
// Usage: zx_demo_files demo.bin out.tap out.z80
#include "systems/zxspectrum/programs/TapeFiles.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>

using namespace vantile::zx::files;

namespace {

bool write(const char* path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: zx_demo_files demo.bin out.tap out.z80\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    Bytes demo{std::istreambuf_iterator<char>(in), {}};
    if (demo.size() != 4096) {
        std::fprintf(stderr, "%s: expected 4096 bytes\n", argv[1]);
        return 1;
    }
    if (!write(argv[2], tapBytesFile("vantile", 0xF000, demo))) return 1;

    Z80Registers s;
    s.sp = 0xFF00;
    s.pc = 0xF4F4;
    s.iy = 0x5C3A;
    s.interruptMode = 1;
    s.border = 1;
    std::vector<std::pair<uint8_t, Bytes>> pages;
    for (int bank = 0; bank < 8; ++bank) {
        Bytes data(16384, 0);
        if (bank == 0) std::copy(demo.begin(), demo.end(), data.begin() + 0x3000);
        pages.emplace_back(static_cast<uint8_t>(bank + 3), std::move(data));
    }
    // Hardware 4 (a 128K), paging 0x10: the 48K BASIC ROM, RAM bank 0 at 0xC000.
    if (!write(argv[3], z80Paged(s, 54, 4, 0x10, {}, 0, false, pages))) return 1;
    return 0;
}
