// Wraps a program of up to 16 KiB into a one-page GX4000 cartridge (.cpr):
// RIFF "AMS!" with a "cb00" chunk. Usage: MakeCartridge program.bin out.cpr
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return 1;
    std::vector<uint8_t> page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (page.empty() || page.size() > 16384) return 1;
    page.resize(16384, 0xFF);
    std::vector<uint8_t> out;
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    tag("RIFF");
    le32(4 + 8 + 16384);
    tag("AMS!");
    tag("cb00");
    le32(16384);
    out.insert(out.end(), page.begin(), page.end());
    std::ofstream file(argv[2], std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return file ? 0 : 1;
}
