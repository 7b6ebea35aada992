// The CDTV drive's command parser and the DMA board fed arbitrary bytes through a fake
// bus: command bytes, reads on both channels, TPI and board register writes, DMA
// starts and time, so every command, reply, strobe and transfer path runs.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/amiga/cd/CDTVHardware.hpp"
#include "systems/amiga/fuzz/CDFuzzSupport.hpp"

using namespace vantile;
using namespace vantile::amiga;

// Each operation: kind, value. Seeds: a status request, a two-sector read by DMA, a
// play by tracks with subchannel Q and the TOC.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::writeFuzzSeeds([] {
        auto cmd = [](std::vector<uint8_t> bytes) {
            std::vector<uint8_t> out;
            for (uint8_t b : bytes) out.insert(out.end(), {0, b});
            return out;
        };
        auto cat = [](std::vector<std::vector<uint8_t>> parts) {
            std::vector<uint8_t> out;
            for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
            return out;
        };
        auto status = cat({cmd({0x81}), {3, 2, 1, 0}});
        auto dma = cat({cmd({0x02, 0, 0, 0x10, 0, 2, 0}), {4, 1, 5, 0x08, 6, 0, 3, 50, 3, 50, 1, 0}});
        auto play = cat({cmd({0x0B, 2, 0, 0, 0, 0, 0}), cmd({0x87, 2, 0, 0, 0, 0, 0}), {3, 2, 1, 0, 1, 0},
                         cmd({0x8A, 0, 1, 0, 0, 0, 0}), {3, 2, 7, 0, 7, 0}});
        return std::vector<std::vector<uint8_t>>{status, dma, play};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::FuzzBus bus;
    CDTVHardware hw(bus, size && (data[0] & 0x80) ? nullptr : fuzzing::disc(), std::vector<uint8_t>(1024, 0));
    hw.reset();
    hw.write8(0xBD, 0x09);  // TPI mode 1
    hw.write8(0xBB, 0x1F);
    hw.write8(0xB9, 0x03);
    hw.write8(0xB3, 0x00);
    for (size_t i = 0; i + 2 <= size && i < 2 * 20000; i += 2) {
        const uint8_t op = data[i], v = data[i + 1];
        switch (op % 8) {
        case 0: hw.write8(0xB3, 0x00), hw.write8(0xA1, v); break;
        case 1: hw.read8(0xA1); break;
        case 2: hw.write8(0xB3, v & 3); break;
        case 3: bus.advance(int64_t(v) * 2000, hw); break;
        case 4: hw.write8(0x80 + (op >> 4 & 7), v); break;
        case 5: hw.write8(0x82, v), hw.write8(0x85, 0x01), hw.write8(0x43, 0x10), hw.write8(0xE0, 0); break;
        case 6: hw.write8(uint32_t(v), op); break;
        default:
            hw.read8(uint32_t(v));
            if (hw.drive->audio)
                for (int k = 0; k < 64; ++k) hw.drive->audio->sample(48000);
            break;
        }
    }
    return 0;
}
