// VDP2 lines over fuzz-filled registers, colour RAM and VRAM: the input gives the 144
// registers, then the VDP1's TVMR and buffer choice, then colour RAM, then a block
// repeated over all of VRAM and both VDP1 frame buffers (so every table address the
// registers pick holds fuzz data). The display is forced on; bits 6 and 7 of the VDP1
// byte force RBG0, and RBG1 with it, on at a visible priority, so the rotation layers
// (parameter tables, coefficients, screen-over, frame buffer rotation) are drawn over fuzz
// data. Lines spread over the picture are drawn; nothing may read or write outside the
// chip's memories, and no arithmetic may overflow.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/saturn/video/VDP1.hpp"
#include "systems/saturn/video/VDP2.hpp"

#include <algorithm>
#include <cstring>

using namespace vantile::saturn;

namespace {

// Seeds: rotation scenes whose 256-byte VRAM block starts with parameter sets A (at 0)
// and B (at 0x80) of a 1:1 matrix and scale, in each rotation parameter mode, with and
// without coefficients and frame buffer rotation.
std::vector<std::vector<uint8_t>> seeds() {
    std::vector<std::vector<uint8_t>> out;
    for (int mode = 0; mode < 4; ++mode) {
        std::vector<uint8_t> in(2 * VDP2::registerCount + 1 + VDP2::cramSize + 256);
        auto reg = [&](uint32_t r, uint16_t v) { in[r] = uint8_t(v >> 8), in[r + 1] = uint8_t(v); };
        reg(0x000, 0x8000 | uint16_t(mode & 1 ? 0x0003 : 0x0000));
        reg(0x020, 0x0010);
        reg(0x0B0, uint16_t(mode));
        reg(0x0B4, mode >= 2 ? 0x0303 : 0x0000);
        reg(0x0D6, 0x0002);
        reg(0x0C4, 0x0100), reg(0x0C6, 0x0100);
        reg(0x03A, uint16_t(mode << 10 | mode << 14));
        in[2 * VDP2::registerCount] = uint8_t(0x40 | (mode & 2 ? 0x80 : 0) | (mode == 3 ? 0x08 : 0));
        for (size_t i = 0; i < VDP2::cramSize; ++i) in[2 * VDP2::registerCount + 1 + i] = uint8_t(i * 7);
        uint8_t* block = in.data() + in.size() - 256;
        auto put32 = [&](uint32_t a, uint32_t v) {
            for (int b = 0; b < 4; ++b) block[a + uint32_t(b)] = uint8_t(v >> (24 - 8 * b));
        };
        for (uint32_t set : {0u, 0x80u}) {
            put32(set + 0x10, 0x400u << 6);  // one line per line
            put32(set + 0x14, 0x400u << 6);  // one dot per dot
            put32(set + 0x1C, 0x400u << 6);  // A = 1.0
            put32(set + 0x2C, 0x400u << 6);  // E = 1.0
            put32(set + 0x4C, 0x10000), put32(set + 0x50, 0x10000);
            put32(set + 0x5C, 0x400u << 6);  // a coefficient per dot
        }
        out.push_back(std::move(in));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static VDP2 v;
    static VDP1 vdp1;
    v.setSpriteSource(&vdp1);
    size_t pos = 0;
    auto next = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };
    for (int i = 0; i < VDP2::registerCount; ++i) {
        const uint8_t hi = next(), lo = next();
        v.writeRegister(uint32_t(i) * 2, uint16_t(hi << 8 | lo), 0xFFFF);
    }
    v.writeRegister(VDP2::TVMD, 0x8000, 0x8000);
    const uint8_t flags = next();
    v.setPAL(flags & 1);
    vdp1.drawBuffer = (flags >> 1) & 1;
    vdp1.regs[VDP1::TVMR / 2] = uint16_t((flags >> 2) & 0xF);
    if (flags & 0x40) {
        v.writeRegister(0x020, flags & 0x80 ? 0x0030 : 0x0010, 0x0030);
        v.writeRegister(0x0FC, 0x0007, 0x0007);
        v.writeRegister(0x0F8, 0x0007, 0x0007);
    }
    for (uint8_t& b : v.cram) b = next();
    const size_t rest = size > pos ? size - pos : 0;
    for (std::vector<uint8_t>* m : {&v.vram, &vdp1.frameBuffers[0], &vdp1.frameBuffers[1]}) {
        if (rest == 0) {
            std::fill(m->begin(), m->end(), uint8_t(0));
        } else {
            for (size_t a = 0; a < m->size(); a += rest)
                std::memcpy(m->data() + a, data + pos, std::min(rest, m->size() - a));
        }
    }
    const int lines = v.beginFrame();
    (void)lines;
    const int h = v.height();
    for (int y : {0, 1, h / 3, h / 2, h - 2, h - 1}) v.drawPictureLine(y);
    v.drawPictureLine(h);  // beyond the picture: ignored
    return 0;
}
