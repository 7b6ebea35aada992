// One VDP1 command list drawn over fuzz-filled memories: the input gives TVMR, FBCR, the
// erase registers, the buffer choice, the clip corners and the local offset, then a block
// repeated over all of VRAM and both frame buffers (so every command, character, colour
// table and Gouraud table the list reaches holds fuzz data), or, with flag bit 2, put once
// at their start with zeros after it (lists that run into zeros walk on cheaply). The list is drawn, then a
// frame change erases and swaps (drawing again when PTMR is 2). Flag bits 3-5 choose the
// list's drawing time (listTimes; the chip's own with 2): a list of big shapes runs to
// the limit, millions of dots under the sanitizers for an input that mostly reaches
// nothing new by them, so most choices are far below the chip's. Nothing may read or write outside the chip's memories. With VANTILE_FUZZ_SEEDS set, a list of each command kind
// is written there as the first input.
#include "systems/saturn/video/VDP1.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace vantile::saturn;

namespace {

struct Host : VDP1Host {
    int64_t endAt = INT64_MAX;
    int64_t vdp1Now() const override { return 1000; }
    bool vdp1EndPending() const override { return endAt != INT64_MAX; }
    void vdp1SetEnd(int64_t at) override { endAt = at; }
    void vdp1EndedNow() override { endAt = INT64_MAX; }
};

constexpr size_t headerSize = 27;

// Dot steps a list may take, by flag bits 3-5: the first (the seeds') ample for the seed
// lists (about 7,300 steps) and for what most of their offspring draw, while an offspring
// that runs on through repeated blocks stops after about a millisecond of dots under the
// sanitizers; the third the chip's own.
constexpr int64_t listTimes[8] = {int64_t(1) << 16, int64_t(1) << 19, VDP1::maxListWork, int64_t(1) << 15,
                                  int64_t(1) << 13, int64_t(1) << 11, int64_t(1) << 9, int64_t(1) << 7};

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

// Header (clip 351 x 223, automatic change) and a list at the start of the repeated block.
// Its shapes are small: every input made from it draws them again.
std::vector<uint8_t> seed() {
    std::vector<uint8_t> s(headerSize);
    put16(s, 0, 0), put16(s, 2, 0), put16(s, 4, 0x8000), put16(s, 6, 0), put16(s, 8, 0x50DF);
    s[10] = 0;
    put16(s, 11, 351), put16(s, 13, 223), put16(s, 15, 10), put16(s, 17, 10), put16(s, 19, 200), put16(s, 21, 200);
    put16(s, 23, 0), put16(s, 25, 0);
    const size_t base = headerSize;
    const uint16_t commands[][15] = {
        // control, link, pmod, colr, char, size, A, B, C, D (x, y), Gouraud table
        {0x0000, 0, 0x0000, 0x0100, 0x40, 0x0108, 10, 10, 0, 0, 0, 0, 0, 0, 0},
        {0x0001, 0, 0x102C, 0x0000, 0x40, 0x0108, 30, 10, 0, 0, 60, 40, 0, 0, 0x48},
        {0x0002, 0, 0x0004, 0x0200, 0x40, 0x0108, 70, 10, 120, 20, 110, 70, 60, 60, 0x48},
        {0x0004, 0, 0x0403, 0x801F, 0, 0, 170, 100, 250, 100, 245, 140, 175, 135, 0},  // across the window
        {0x0005, 0, 0x0001, 0x83E0, 0, 0, 5, 5, 50, 5, 50, 50, 5, 50, 0},
        {0x2006, 0x38, 0x0100, 0xFC00, 0, 0, 0, 0, 351, 223, 0, 0, 0, 0, 0},
        {0x8000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (size_t i = 0; i < std::size(commands); ++i) {
        const size_t at = base + i * 32;
        for (size_t k = 0; k < 6; ++k) put16(s, at + 2 * k, commands[i][k]);
        for (size_t k = 0; k < 8; ++k) put16(s, at + 12 + 2 * k, commands[i][6 + k]);
        put16(s, at + 28, commands[i][14]);
    }
    // The call's target at 0x1C0 returns; the texture at 0x200 and a Gouraud table at 0x240.
    put16(s, base + 0x1C0, 0x3000 | 0x000C);
    s.resize(std::max(s.size(), base + 0x200 + 64));
    for (size_t i = 0; i < 64; ++i) s[base + 0x200 + i] = uint8_t(i * 37);
    for (size_t k = 0; k < 4; ++k) put16(s, base + 0x240 + 2 * k, uint16_t(0x8000 | k * 0x1234));
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("VANTILE_FUZZ_SEEDS")) {
        auto s = seed();
        std::ofstream(std::string(dir) + "/vdp1-list", std::ios::binary)
            .write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
        s[10] = 4;  // the same list once, zeros after it
        std::ofstream(std::string(dir) + "/vdp1-list-once", std::ios::binary)
            .write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Host host;
    static VDP1 v(&host);
    host.endAt = INT64_MAX;
    v.reset();
    v.switches = {};
    size_t pos = 0;
    auto next = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };
    auto next16 = [&]() { return uint16_t(next() << 8 | next()); };
    for (uint32_t r : {VDP1::TVMR, VDP1::FBCR, VDP1::EWDR, VDP1::EWLR, VDP1::EWRR}) v.writeRegister(r, next16());
    const uint8_t flags = next();
    v.drawBuffer = flags & 1;
    v.listWorkLimit = listTimes[(flags >> 3) & 7];
    v.sysClipX = next16() & 0x3FF;
    v.sysClipY = next16() & 0x1FF;
    v.userX1 = next16() & 0x3FF;
    v.userY1 = next16() & 0x1FF;
    v.userX2 = next16() & 0x3FF;
    v.userY2 = next16() & 0x1FF;
    auto signed13 = [](uint16_t w) { return (w & 0x1000) ? int(w & 0x1FFF) - 0x2000 : int(w & 0x1FFF); };
    v.localX = signed13(next16());
    v.localY = signed13(next16());
    pos = std::min(pos, size);
    const size_t rest = size - pos;
    const bool once = flags & 4;  // the block only at the start, zeros after it
    for (std::vector<uint8_t>* m : {&v.vram, &v.frameBuffers[0], &v.frameBuffers[1]}) {
        if (rest == 0 || once) {
            std::fill(m->begin(), m->end(), uint8_t(0));
            if (rest) std::memcpy(m->data(), data + pos, std::min(rest, m->size()));
        } else {
            // The block once, then what is filled copied after itself: the same repeat in
            // a few copies rather than one for each block (tens of thousands for a short one).
            size_t filled = std::min(rest, m->size());
            std::memcpy(m->data(), data + pos, filled);
            for (; filled < m->size(); filled *= 2)
                std::memcpy(m->data() + filled, m->data(), std::min(filled, m->size() - filled));
        }
    }
    v.writeRegister(VDP1::PTMR, 1);
    if (flags & 2) v.writeRegister(VDP1::PTMR, 2);
    v.frameChange();
    return 0;
}
