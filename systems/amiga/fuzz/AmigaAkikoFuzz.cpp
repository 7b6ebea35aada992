// Akiko's command ring fed arbitrary bytes through a fake bus: the input fills the ring,
// then drives register writes, time and audio pulls, so every command, reply, delayed
// TOC entry, data DMA and play path runs on hostile packets.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/amiga/cd/Akiko.hpp"
#include "systems/amiga/fuzz/CDFuzzSupport.hpp"

using namespace vantile;
using namespace vantile::amiga;

// Seeds: a data read of four sectors at double speed; a play of the audio track, its
// subcode Q, a pause and a resume; TOC entries after a seek.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::writeFuzzSeeds([] {
        auto ring = [](std::vector<uint8_t> cmds, std::vector<uint8_t> ops) {
            std::vector<uint8_t> out = {uint8_t(cmds.size())};
            out.insert(out.end(), cmds.begin(), cmds.end());
            out.insert(out.end(), ops.begin(), ops.end());
            return out;
        };
        auto read = ring({0x04, 0x00, 0x02, 0x10, 0x00, 0x02, 0x20, 0x80, 0x40, 0, 0, 0, 0},
                         {0, 0x0F, 2, 0, 1, 3, 9, 3, 9, 4, 0, 3, 9});
        auto play = ring({0x04, 0x00, 0x02, 0x40, 0x00, 0x03, 0x00, 0, 0, 0, 0x04, 0, 0, 0x06, 0, 0x02, 0, 0x03, 0},
                         {5, 0, 5, 0, 6, 200, 5, 0, 6, 200, 5, 0, 6, 100, 5, 0, 3, 9});
        auto toc = ring({0x04, 0x00, 0x02, 0x00, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0x05, 0, 0, 0x05, 0, 0},
                        {5, 0, 5, 0, 3, 9, 5, 0, 3, 9, 5, 0, 3, 9});
        return std::vector<std::vector<uint8_t>>{read, play, toc};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzzing::FuzzBus bus;
    Akiko akiko(bus, fuzzing::disc());
    akiko.write(5, 0x10000, 0xFFFFFFFF);
    akiko.write(4, 0x20000, 0xFFFFFFFF);
    akiko.write(2, 0xFFFFFFFF, 0xFFFFFFFF);
    size_t n = std::min<size_t>(data[0], size - 1);
    for (size_t i = 0; i < n; ++i) bus.memory[0x10200 + i] = data[1 + i];
    akiko.write(7, uint32_t(n) << 16, 0x00FF0000);
    // Then two-byte operations.
    for (size_t i = 1 + n; i + 2 <= size && i < 1 + n + 2 * 5000; i += 2) {
        const uint8_t op = data[i], v = data[i + 1];
        switch (op % 8) {
        case 0: akiko.write(8, uint32_t(v) << 16, 0xFFFF0000); break;
        case 1: akiko.write(9, (v & 1) ? 0x04000000 : 0, 0xFFFFFFFF); break;
        case 2: bus.advance(int64_t(v) * 1000, akiko); break;
        case 3: akiko.read(op >> 4); break;
        case 4: akiko.write(op >> 4, uint32_t(v) * 0x01010101u, 0xFFFFFFFF); break;
        case 5: akiko.write(1, akiko.status0 & ~0x10000000u, 0xFFFFFFFF), akiko.read(7); break;
        case 6:
            for (int k = 0; k < int(v) * 16; ++k) akiko.audioSample(48000);
            break;
        default: akiko.write8(0xB80000 + (v & 0x3F), op); break;
        }
    }
    return 0;
}
