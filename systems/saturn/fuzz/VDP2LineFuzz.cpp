// VDP2 lines over fuzz-filled registers, colour RAM and VRAM: the input gives the 144
// registers, then the VDP1's TVMR and buffer choice, then colour RAM, then a block
// repeated over all of VRAM and both VDP1 frame buffers (so every table address the
// registers pick holds fuzz data). The display is forced on. Lines spread
// over the picture are drawn; nothing may read or write outside the chip's memories.
#include "systems/saturn/video/VDP1.hpp"
#include "systems/saturn/video/VDP2.hpp"

#include <algorithm>
#include <cstring>

using namespace vantile::saturn;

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
