// Build-time tool: "rom IN DIR" splits the assembled stand-in ROM into the four chips
// (each 32-bit word's byte i in chip i) and a 256-byte CMOS default; "disc OUT PROGRAM"
// writes the demo disc with !Demo.!RunImage.
#include "systems/archimedes/ADFSImage.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "rom") {
        auto rom = readFile(argv[2]);
        if (rom.empty() || rom.size() > 2097152) return std::fprintf(stderr, "bad ROM %s\n", argv[2]), 1;
        rom.resize(2097152, 0xFF);
        const char* names[] = {"0296,041-02.rom", "0296,042-02.rom", "0296,043-02.rom", "0296,044-02.rom"};
        for (size_t i = 0; i < 4; ++i) {
            std::vector<uint8_t> chip(524288);
            for (size_t j = 0; j < chip.size(); ++j) chip[j] = rom[4 * j + i];
            if (!writeFile(std::string(argv[3]) + "/" + names[i], chip)) return 1;
        }
        std::vector<uint8_t> cmos(256, 0);
        cmos[16] = 2;  // the desktop colour
        return writeFile(std::string(argv[3]) + "/cmos_riscos3.bin", cmos) ? 0 : 1;
    }
    if (argc == 4 && std::string(argv[1]) == "disc") {
        vantile::arc::ADFSItem runImage{"!RunImage", false, readFile(argv[3]), {}};
        vantile::arc::ADFSItem app{"!Demo", true, {}, {runImage}};
        return writeFile(argv[2], vantile::arc::makeADFSImage({app})) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: arc_make_firmware rom IN DIR | disc OUT PROGRAM\n");
    return 2;
}
