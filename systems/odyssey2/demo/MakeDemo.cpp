// Writes the bundled demo and the stand-in firmware it plays on:
//   MakeDemo <games folder>  ->  vantile-demo.bin, odyssey2-bios/o2rom.bin and
//   odyssey2-bios/charset_i8244.bin
#include "systems/odyssey2/demo/Demo.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>

namespace {
// Replaces an existing file; a failed open sets the stream's fail state, so the write does nothing
// and the result is false.
bool write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: MakeDemo GAMES_FOLDER\n";
        return 2;
    }
    namespace o2 = vantile::odyssey2;
    const std::filesystem::path games = argv[1];
    // Also creates the games folder itself if absent, and must come before the writes because
    // ofstream makes no directories.
    std::filesystem::create_directories(games / "odyssey2-bios");
    // The && chain stops at the first failed write, leaving files already written in place.
    bool ok = write(games / "vantile-demo.bin", o2::demo::demoCartridge()) &&
              write(games / "odyssey2-bios" / "o2rom.bin", o2::testing::standInBIOS()) &&
              write(games / "odyssey2-bios" / "charset_i8244.bin", o2::testing::standInCharset());
    return ok ? 0 : 1;
}
