// Puts the demo program on a data-format disc as VANTILE.BIN, loaded and started at
// 0x4000. Usage: MakeDisc program.bin out.dsk
#include "systems/amstradcpc/programs/DataDisc.hpp"

#include <fstream>
#include <iterator>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return 1;
    const std::vector<uint8_t> code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (code.empty() || code.size() > 0x8000) return 1;
    using namespace vantile::cpc::programs;
    const auto disc = amsdosDisc({{"VANTILE", "BIN", amsdosProgram("VANTILE", "BIN", 0x4000, 0x4000, code)}});
    std::ofstream file(argv[2], std::ios::binary);
    file.write(reinterpret_cast<const char*>(disc.data()), static_cast<std::streamsize>(disc.size()));
    return file ? 0 : 1;
}
