// Disk images and write-back data from arbitrary bytes. Short inputs are also placed at
// the start of a whole side (headered), so the block scan sees hostile block codes and
// file sizes; the tail is offered as write-back data to the loaded disk and its board.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "emukit/EmulatorError.hpp"
#include "systems/nes/FDSBoard.hpp"
#include "systems/nes/FDSDisk.hpp"

using namespace vantile;
using namespace vantile::nes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> input(data, size);
    (void)FDSDisk::isImage(input);
    try {
        (void)FDSDisk::load(input);
    } catch (const EmulatorError&) {
    }

    // The same bytes as the side of a headered one-side image.
    std::vector<uint8_t> image(16 + FDSDisk::kSideSize, 0);
    std::memcpy(image.data(), "FDS\x1A", 4);
    image[4] = size > 0 ? data[0] % 2 : 0;
    std::memcpy(image.data() + 16, data, std::min<size_t>(size, FDSDisk::kSideSize));
    FDSDisk disk = FDSDisk::load(image);

    const auto saved = FDSDisk::encodeSave(disk.sides);
    (void)FDSDisk::decodeSave(input, disk.sides);
    std::vector<uint8_t> patched = saved;
    for (size_t i = 0; i + 4 < size && i < 64; i += 5) {
        const size_t at = (static_cast<size_t>(data[i]) << 16 | data[i + 1] << 8 | data[i + 2]) % patched.size();
        patched[at] = data[i + 3];
        if (data[i + 4] & 1) patched.resize(at + 1);
    }
    (void)FDSDisk::decodeSave(patched, disk.sides);

    Cartridge cart = makeDiskCartridge(std::vector<uint8_t>(8192, 0xEA), "fuzz.fds");
    CPUMap cpu;
    PPUMap ppu;
    FDSBoard board(cart, cpu, ppu, std::move(disk));
    board.powerOn();
    board.setBatteryRAM(patched);
    board.setBatteryRAM(std::vector<uint8_t>(input.begin(), input.end()));
    (void)board.batteryRAM();
    return 0;
}
