// The machine running arbitrary code: a Kickstart image of the input's bytes behind
// fixed reset vectors, on a model picked by the first byte, for as many frames as its
// bits 5-6 say (0-3: a frame under the sanitizers costs as much as many machines built,
// so the fuzzer chooses which inputs pay for it).
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/amiga/machine/AmigaMachine.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace vantile;

// Seed: a program that turns the overlay off, starts copper, blitter and audio DMA and
// loops (model byte first).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::writeFuzzSeeds([] {
        return std::vector<std::vector<uint8_t>>{{
            0x60,                                                  // A500, three frames
            0x13, 0xFC, 0x00, 0x03, 0x00, 0xBF, 0xE2, 0x01,        // move.b #3,$BFE201
            0x13, 0xFC, 0x00, 0x02, 0x00, 0xBF, 0xE0, 0x01,        // move.b #2,$BFE001
            0x33, 0xFC, 0x83, 0xCF, 0x00, 0xDF, 0xF0, 0x96,        // move.w #$83CF,$DFF096
            0x33, 0xFC, 0x01, 0x00, 0x00, 0xDF, 0xF0, 0x40,        // move.w #$0100,$DFF040
            0x33, 0xFC, 0x04, 0x04, 0x00, 0xDF, 0xF0, 0x58,        // move.w #$0404,$DFF058
            0x60, 0xFE,                                            // bra.s *
        }};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const amiga::AmigaModel models[] = {amiga::AmigaModel::a500, amiga::AmigaModel::a600,
                                               amiga::AmigaModel::a1200, amiga::AmigaModel::cd32};
    amiga::AmigaModel model = models[data[0] & 3];
    std::vector<uint8_t> rom(256 * 1024, 0x4E);
    const uint8_t vectors[] = {0x00, 0x07, 0xFF, 0x00, 0x00, 0xF8, 0x00, 0x08};
    std::copy(std::begin(vectors), std::end(vectors), rom.begin());
    std::copy(data + 1, data + std::min<size_t>(size, rom.size() - 8), rom.begin() + 8);
    amiga::AmigaMachine m(rom, 512, (data[0] & 4) ? 512 : 0, (data[0] & 8) ? 1024 : 0, data[0] & 16, model);
    m.ecs = model != amiga::AmigaModel::a500;
    for (int f = 0; f < (data[0] >> 5 & 3); ++f) {
        m.runFrame();
        if (m.keyQueue.size() < 4) m.keyEvent(data[0] & 0x7F, f & 1);
    }
    return 0;
}
