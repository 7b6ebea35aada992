// Overlay files beside a block image: the input is the overlay as found on disk; it is
// loaded (or refused), then blocks are written and read back through it.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/apple2/disk/a2e_dd.hpp"

using namespace vantile::apple2;

namespace {

// 64 blocks of 512 bytes, 32,768 in all, so the last valid block is 63.
constexpr size_t kImage = 64 * 512;
// Stays empty when no temporary folder could be made; the seed is then empty too and each input
// returns at once.
std::string gFolder;

// A path that can't be opened is passed over without an error. With size 0 the file is still
// created or cut to nothing, and `data` is not touched.
void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/VantileApple2-XXXXXX";
    // mkdtemp replaces the six X's in the string itself, so `pattern` holds the real folder name
    // only after the call succeeds.
    if (::mkdtemp(pattern.data())) gFolder = pattern;
    std::atexit([] {
        std::error_code ec;
        // The overload with an error code reports a failure there and does not throw while the
        // process is exiting.
        if (!gFolder.empty()) std::filesystem::remove_all(gFolder, ec);
    });
    // A real overlay as the seed: made by a first write.
    std::vector<uint8_t> seed;
    if (!gFolder.empty()) {
        std::vector<uint8_t> image(kImage, 0x3C);
        writeFile(gFolder + "/seed.po", image.data(), image.size());
        a2e_dd_system_t dd;
        a2e_dd_system_init(&dd);
        a2e_dd_t drive;
        a2e_dd_register_drives(&dd, &drive, 1);
        if (a2e_dd_file_t* f = a2e_dd_file_load(&dd, gFolder + "/seed.po", 2)) a2e_dd_drive_load(&drive, f);
        std::vector<uint8_t> bank(65536, 0x5A);
        a2e_dd_write(&drive, bank.data(), 0, 3, 2);
        a2e_dd_system_dispose(&dd);
        // The overlay takes the image's name with another extension: seed.po gives seed.a2ov. If
        // it can't be opened, the seed stays empty.
        if (FILE* f = std::fopen((gFolder + "/seed.a2ov").c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(f)) != EOF) seed.push_back(uint8_t(c));
            std::fclose(f);
        }
    }
    vantile::testing::writeFuzzSeeds([seed] { return std::vector<std::vector<uint8_t>>{seed}; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (gFolder.empty()) return 0;
    std::vector<uint8_t> image(kImage, 0x3C);
    const std::string path = gFolder + "/disk.po";
    // Both files are written anew for each input, so nothing that an earlier input wrote through
    // the drive is carried over.
    writeFile(path, image.data(), image.size());
    writeFile(gFolder + "/disk.a2ov", data, size);
    a2e_dd_system_t dd;
    a2e_dd_system_init(&dd);
    a2e_dd_t drive;
    a2e_dd_register_drives(&dd, &drive, 1);
    if (a2e_dd_file_t* f = a2e_dd_file_load(&dd, path, 2)) a2e_dd_drive_load(&drive, f);
    std::vector<uint8_t> bank(65536, 0x77);
    // Blocks 60 to 69 of an image that ends at 63, from $FF00, where only 256 bytes of the 64 KiB
    // bank are left: the request crosses the end of both.
    a2e_dd_write(&drive, bank.data(), 0xFF00, 60, 10);
    // 127 blocks are 65,024 bytes; from $1234 they too would pass the end of the bank, and they
    // ask for more than the image's 64 blocks.
    a2e_dd_read(&drive, bank.data(), 0x1234, 0, 127);
    a2e_dd_system_dispose(&dd);
    return 0;
}
