// The timekeeper's battery image from the player's save file, on hostile bytes: an image
// of any other size than 8 KiB is ignored; one that is taken, and then run for up to
// seven seconds (byte 0 bits 0-2), gives a battery image that loads into a fresh chip
// byte for byte, whether its clock registers held a time or the running clock replaced
// them. Seeded with a fresh chip's image and one taken from a stopped clock.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/cdi/MK48T08.hpp"

using namespace vantile::cdi;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        MK48T08 fresh;
        std::vector<uint8_t> image(fresh.data.begin(), fresh.data.end());
        std::vector<std::vector<uint8_t>> seeds = {image};
        image[0x1FF9] |= 0x80;  // the clock stopped
        seeds.push_back(image);
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > MK48T08::size + 16) return 0;
    MK48T08 chip;
    chip.loadRAM(std::vector<uint8_t>(data, data + size));
    const int seconds = size > 0 ? data[0] & 7 : 0;
    for (int s = 0; s < seconds; ++s) chip.tick();
    const std::vector<uint8_t> image(chip.data.begin(), chip.data.end());
    MK48T08 again;
    again.loadRAM(image);
    if (std::vector<uint8_t>(again.data.begin(), again.data.end()) != image) std::abort();
    return 0;
}
