// The video decoder over arbitrary bank contents: the input fills both banks (repeated
// to their size) and its first bytes choose the control registers; two frames run in
// the board's order. Any program, pointer or pixel data must stay inside the banks.
// A frame under the sanitizers costs more than the rest of an input, so bits 1-3 of
// byte 7 choose how much of it runs: its first 2, 4, 9, ... lines, each choice twice the
// last, the eighth all of them; with all of them bit 4 runs the second frame as well,
// and bits 5-7 how much of it by the same choices (the fuzzer keeps those inputs that
// reach new code, and the second frame reaches some: two whole frames were a third of
// a grown corpus, most of its time).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "systems/cdi/MCD212.hpp"
#include "systems/cdi/fuzz/FreshDecoder.hpp"

using namespace vantile;
using namespace vantile::cdi;

namespace {

std::vector<uint8_t>& banks() {
    static std::vector<uint8_t> b(2 * MCD212::bankBytes);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    // The input repeated over both banks: one copy, then the filled part doubled.
    std::vector<uint8_t>& banks = ::banks();
    size_t filled = std::min(size, banks.size());
    std::memcpy(banks.data(), data, filled);
    while (filled < banks.size()) {
        const size_t n = std::min(filled - filled % size, banks.size() - filled);
        std::memcpy(banks.data() + filled, banks.data(), n);
        filled += n;
    }
    // The last input drew lines below `drawn` only: the buffers' rows past them are
    // still the fresh decoder's (its picture, megabytes, copied back whole per input
    // was a tenth of the program's time).
    static int64_t drawn = MCD212::fieldLines;
    MCD212& video = freshDecoder(banks, drawn);
    drawn = 0;
    int raised = 0;
    // The board's hooks are the input's own (the decoder's state does not hold them).
    video.interrupt = [&](bool on) { raised += on; };
    video.externalVideo = nullptr;
    if (data[7] & 1) video.externalVideo = [](int x, int line) -> std::optional<uint32_t> {
        if (x < 0 || x > 767 || line < 0 || line > 279) __builtin_trap();
        return (x & 1) ? std::optional<uint32_t>(0xFF00FF00) : std::nullopt;
    };
    video.writeRegister(0x12, uint16_t(data[0] << 8 | data[1]) | 0x0300, 0xFFFF);
    video.writeRegister(0x02, uint16_t(data[2] << 8 | data[3]) | 0x0300, 0xFFFF);
    video.writeRegister(0x10, data[4], 0xFFFF);
    video.writeRegister(0x18, uint16_t(data[5] << 8), 0xFFFF);
    video.writeRegister(0x08, uint16_t(data[6] << 8), 0xFFFF);
    const int shift = 7 - ((data[7] >> 1) & 7);
    const bool both = shift == 0 && (data[7] & 0x10);
    for (int frame = 0; frame < (both ? 2 : 1); ++frame) {
        video.startFrame();
        const int64_t lines = video.totalHeight >> (frame ? 7 - (data[7] >> 5) : shift);
        drawn = std::max(drawn, lines);
        for (int64_t line = 0; line < lines; ++line) {
            video.drawLine(line);
            if (line >= video.icaHeight)
                for (int c = 0; c < 2; ++c)
                    if (video.dcr[size_t(c)] & 0x100) video.processDCA(c);
        }
        video.readRegister(0x00, 1);
    }
    const bool odd = video.screen()[0] == 1 && raised < 0;
    video.interrupt = [](bool) {};  // `raised` ends with this input
    return odd;
}
