// Lays the assembled demo out as a 128 KiB Sega-mapper cartridge: bank 0 code, bank 5
// data, a Game Gear flag at 0x7FE0 and the "TMR SEGA" header with its checksum.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

static std::vector<unsigned char> slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: pack bank0.bin bank5.bin out.sms gamegear(0|1)\n");
        return 2;
    }
    auto code = slurp(argv[1]), data = slurp(argv[2]);
    bool gameGear = std::atoi(argv[4]) != 0;
    if (code.empty() || code.size() > 0x4000 || data.empty() || data.size() > 0x4000) {
        std::fprintf(stderr, "pack: bad input sizes\n");
        return 1;
    }
    std::vector<unsigned char> rom(0x20000, 0xFF);
    std::copy(code.begin(), code.end(), rom.begin());
    std::copy(data.begin(), data.end(), rom.begin() + 5 * 0x4000);
    // Each unused bank starts with its own number, so a test can see the mapping.
    for (int bank = 1; bank < 8; ++bank)
        if (bank != 5) rom[static_cast<size_t>(bank) * 0x4000] = static_cast<unsigned char>(bank);
    rom[0x7FE0] = gameGear ? 1 : 0;
    for (int i = 0x7FE1; i < 0x7FF0; ++i) rom[i] = 0;
    const char* magic = "TMR SEGA";
    for (int i = 0; i < 8; ++i) rom[0x7FF0 + i] = static_cast<unsigned char>(magic[i]);
    rom[0x7FF8] = rom[0x7FF9] = 0;
    rom[0x7FFC] = 0x23;
    rom[0x7FFD] = 0x01;
    rom[0x7FFE] = 0x00;
    rom[0x7FFF] = static_cast<unsigned char>((gameGear ? 0x70 : 0x40) | 0x0F);  // region, 128 KiB
    unsigned sum = 0;
    for (size_t i = 0; i < rom.size(); ++i)
        if (i < 0x7FF0 || i >= 0x8000) sum += rom[i];
    rom[0x7FFA] = static_cast<unsigned char>(sum);
    rom[0x7FFB] = static_cast<unsigned char>(sum >> 8);
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
    return out ? 0 : 1;
}
