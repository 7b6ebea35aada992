// The machine running arbitrary code: a Kickstart image of the input's bytes behind
// fixed reset vectors, on a model picked by the first byte, for as many 32nds of a frame
// as its bits 5-7 say (0, 1, 2, 3, 4, 6, 8, or 33 with 7: past the first frame's end; a
// whole frame under the sanitizers costs as much as many machines built, so the fuzzer
// chooses which inputs pay for how much). A key goes to the keyboard at each frame's end.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/amiga/machine/AmigaMachine.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace vantile;

// Seeds: a program that turns the overlay off, starts a copper list (a colour, then a
// wait for the frame's end), a blit and the four sound channels' DMA at periods real
// sounds use and loops, on an A500 for a sixteenth of a frame and for an eighth, and on
// an A1200 and a CD32 for a sixteenth (their processor, chip set and the CD32's Akiko
// from the start). Copper and channels kept busy at every clock (an empty list, period 0)
// made every input grown from the seeds cost several times as much to run; a mutation
// seldom changes byte 0, so the seeds' choices also set what most inputs run: a seed
// running past the frame's end made the inputs grown from it most of a run's time, so
// the frame's end is left for mutations of byte 0 to reach.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::writeFuzzSeeds([] {
        const std::vector<uint8_t> program = {
            0x13, 0xFC, 0x00, 0x03, 0x00, 0xBF, 0xE2, 0x01,        // move.b #3,$BFE201
            0x13, 0xFC, 0x00, 0x02, 0x00, 0xBF, 0xE0, 0x01,        // move.b #2,$BFE001
            0x21, 0xFC, 0x01, 0x80, 0x0F, 0x00, 0x10, 0x00,        // move.l #$01800F00,$1000.w
            0x21, 0xFC, 0xFF, 0xFF, 0xFF, 0xFE, 0x10, 0x04,        // move.l #$FFFFFFFE,$1004.w
            0x23, 0xFC, 0x00, 0x00, 0x10, 0x00, 0x00, 0xDF, 0xF0, 0x80,  // move.l #$1000,$DFF080
            0x33, 0xFC, 0x00, 0x00, 0x00, 0xDF, 0xF0, 0x88,        // move.w #0,$DFF088
            0x33, 0xFC, 0x01, 0x00, 0x00, 0xDF, 0xF0, 0xA6,        // move.w #$0100,$DFF0A6
            0x33, 0xFC, 0x01, 0x80, 0x00, 0xDF, 0xF0, 0xB6,        // move.w #$0180,$DFF0B6
            0x33, 0xFC, 0x02, 0x00, 0x00, 0xDF, 0xF0, 0xC6,        // move.w #$0200,$DFF0C6
            0x33, 0xFC, 0x02, 0x80, 0x00, 0xDF, 0xF0, 0xD6,        // move.w #$0280,$DFF0D6
            0x33, 0xFC, 0x83, 0xCF, 0x00, 0xDF, 0xF0, 0x96,        // move.w #$83CF,$DFF096
            0x33, 0xFC, 0x01, 0x00, 0x00, 0xDF, 0xF0, 0x40,        // move.w #$0100,$DFF040
            0x33, 0xFC, 0x04, 0x04, 0x00, 0xDF, 0xF0, 0x58,        // move.w #$0404,$DFF058
            0x60, 0xFE,                                            // bra.s *
        };
        std::vector<std::vector<uint8_t>> seeds;
        for (uint8_t choice : {2 << 5, 4 << 5, 2 << 5 | 2, 2 << 5 | 3}) {
            seeds.push_back({choice});
            seeds.back().insert(seeds.back().end(), program.begin(), program.end());
        }
        return seeds;
    });
    return 0;
}

namespace {

// A 32nd of a frame, as the machine's own frame loop runs it: instructions, each
// followed by the chip set's catch-up, until that many colour clocks have passed or the
// frame ends, then the clocks settled. True at the frame's end.
bool runSlice(amiga::AmigaMachine& m) {
    if (m.frameDone) {  // a new frame, as runFrame starts one
        ++m.frameCounter;
        m.frameDone = false;
    }
    // The loop in the library: compiled here, the machine's inlined catch-up took the
    // fuzz program's comparison hooks at every step.
    m.cpu->runUntil(m.ccks + int64_t{m.linesPerFrameBase} * 227 / 32);
    m.settle();
    return m.frameDone;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const amiga::AmigaModel models[] = {amiga::AmigaModel::a500, amiga::AmigaModel::a600,
                                               amiga::AmigaModel::a1200, amiga::AmigaModel::cd32};
    amiga::AmigaModel model = models[data[0] & 3];
    // Kept from input to input (a fresh 256 KiB is a new mapping under the sanitizers),
    // the fill put back with one memset where the last input's bytes were (a loop would
    // carry coverage hooks at every byte).
    static std::vector<uint8_t> rom = [] {
        std::vector<uint8_t> r(256 * 1024, 0x4E);
        const uint8_t vectors[] = {0x00, 0x07, 0xFF, 0x00, 0x00, 0xF8, 0x00, 0x08};
        std::copy(std::begin(vectors), std::end(vectors), r.begin());
        return r;
    }();
    static size_t lastCode = 0;
    const size_t code = std::min<size_t>(size, rom.size() - 8) - 1;
    std::memcpy(rom.data() + 8, data + 1, code);
    if (lastCode > code) std::memset(rom.data() + 8 + code, 0x4E, lastCode - code);
    lastCode = code;
    amiga::AmigaMachine m(rom, 512, (data[0] & 4) ? 512 : 0, (data[0] & 8) ? 1024 : 0, data[0] & 16, model);
    m.ecs = model != amiga::AmigaModel::a500;
    static const int slices[] = {0, 1, 2, 3, 4, 6, 8, 33};
    for (int slice = 0, frame = 0; slice < slices[data[0] >> 5 & 7]; ++slice) {
        if (!runSlice(m)) continue;
        if (m.keyQueue.size() < 4) m.keyEvent(data[0] & 0x7F, frame & 1);
        ++frame;
    }
    return 0;
}
