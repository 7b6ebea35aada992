// Builds a single-sided DFS disc image (.ssd) of 40 tracks from files:
//   bbc_make_disc out.ssd <boot option> NAME=path:load:exec [NAME=text:"..."] ...
// A name may carry its directory ("B.NAME"); a "text:" value is stored as the file's
// contents (with carriage returns for "\r"), as !BOOT files are.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The image is built whole in memory and written only after the last argument, so an early return
// leaves no output file. Exit code 2 means bad arguments; 1 means an unreadable input, files that
// do not fit, or a failed output stream.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s out.ssd option NAME=path:load:exec ...\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> disc(40 * 2560, 0);
    int option = std::atoi(argv[2]) & 3;
    // Sectors 0 and 1 hold the catalogue, so file data starts at sector 2.
    int sector = 2;
    int count = 0;
    for (int i = 3; i < argc; ++i) {
        std::string arg = argv[i];
        auto eq = arg.find('=');
        // 31 entries of 8 bytes after the 8-byte header fill a 256-byte catalogue sector exactly.
        if (eq == std::string::npos || count == 31) return 2;
        std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
        char dir = '$';
        // At least one character must follow the dot, so "B." alone stays a plain name in
        // directory $.
        if (name.size() > 2 && name[1] == '.') {
            dir = name[0];
            name = name.substr(2);
        }
        std::vector<uint8_t> data;
        unsigned load = 0, exec = 0;
        if (value.rfind("text:", 0) == 0) {
            for (size_t k = 5; k < value.size(); ++k) {
                if (value[k] == '\\' && k + 1 < value.size() && value[k + 1] == 'r') {
                    data.push_back(13);
                    ++k;
                } else {
                    data.push_back(static_cast<uint8_t>(value[k]));
                }
            }
        } else {
            // Splitting from the right lets the path itself contain colons.
            auto c1 = value.rfind(':');
            auto c0 = value.rfind(':', c1 - 1);
            std::ifstream in(value.substr(0, c0), std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", value.substr(0, c0).c_str());
                return 1;
            }
            data.assign(std::istreambuf_iterator<char>(in), {});
            load = static_cast<unsigned>(std::strtoul(value.substr(c0 + 1, c1 - c0 - 1).c_str(), nullptr, 16));
            exec = static_cast<unsigned>(std::strtoul(value.substr(c1 + 1).c_str(), nullptr, 16));
        }
        size_t at = static_cast<size_t>(8 + 8 * count);
        for (size_t k = 0; k < 7; ++k) disc[at + k] = k < name.size() ? static_cast<uint8_t>(name[k]) : ' ';
        disc[at + 7] = static_cast<uint8_t>(dir);
        size_t info = static_cast<size_t>(0x108 + 8 * count);
        size_t length = data.size();
        disc[info + 0] = load & 0xFF;
        disc[info + 1] = (load >> 8) & 0xFF;
        disc[info + 2] = exec & 0xFF;
        disc[info + 3] = (exec >> 8) & 0xFF;
        disc[info + 4] = length & 0xFF;
        disc[info + 5] = (length >> 8) & 0xFF;
        // The top two bits of each 18-bit value share this byte: exec 0xFF8023 gives 3 in bits
        // 6-7, so with a low load address, a short file and an early sector the byte is 0xC0.
        disc[info + 6] = static_cast<uint8_t>(((exec >> 16) & 3) << 6 | ((length >> 16) & 3) << 4 |
                                              ((load >> 16) & 3) << 2 | ((sector >> 8) & 3));
        disc[info + 7] = sector & 0xFF;
        // Checked before the copy, which would otherwise run past the end of the image.
        if (static_cast<size_t>(sector) * 256 + length > disc.size()) return 1;
        std::copy(data.begin(), data.end(), disc.begin() + sector * 256);
        // Rounds up to whole sectors: 700 bytes take 3. An empty file takes none, so the next file
        // gets the same start sector.
        sector += static_cast<int>((length + 255) / 256);
        ++count;
    }
    const char* label = "VANTILE     ";
    for (int k = 0; k < 8; ++k) disc[static_cast<size_t>(k)] = static_cast<uint8_t>(label[k]);
    for (int k = 0; k < 4; ++k) disc[static_cast<size_t>(0x100 + k)] = static_cast<uint8_t>(label[8 + k]);
    disc[0x105] = static_cast<uint8_t>(8 * count);
    disc[0x106] = static_cast<uint8_t>(option << 4);
    disc[0x107] = 400 & 0xFF;
    // 400 sectors is 0x190: 0x90 goes in the byte above and the 1 is merged here, after the option
    // is stored. Option 3 gives 0x31.
    disc[0x106] |= (400 >> 8) & 3;
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(disc.data()), static_cast<std::streamsize>(disc.size()));
    return out ? 0 : 1;
}
