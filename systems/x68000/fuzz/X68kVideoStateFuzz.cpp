// Saved video blocks: the raw memories (text, graphics, sprite registers, pattern
// memory, palettes) come from a real picture's state and the fuzzer supplies the rest.
// A block that loads is run for 600 line events (some 200 lines).
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/x68000/X68kVideo.hpp"

#include <algorithm>

using namespace vantile;
using namespace vantile::x68k;

namespace {
constexpr size_t memoryBytes = (0x40000 + 0x40000 + 0x4000 + 0x4000) * 2 + 1024;

X68kVideo& picture() {
    static X68kVideo v = [] {
        X68kVideo video;
        video.reset(0);
        video.contrast = 15;
        for (size_t i = 0; i < video.tvram.size(); ++i) video.tvram[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
        for (size_t i = 0; i < video.gvram.size(); ++i) video.gvram[i] = static_cast<uint16_t>(i * 40503u);
        for (size_t i = 0; i < video.pcg.size(); ++i) video.pcg[i] = static_cast<uint16_t>(i * 31u);
        for (int s = 0; s < 128; ++s) {
            video.spriteReg[static_cast<size_t>(s) * 4] = static_cast<uint16_t>(16 + s * 5);
            video.spriteReg[static_cast<size_t>(s) * 4 + 1] = static_cast<uint16_t>(16 + s * 3);
            video.spriteReg[static_cast<size_t>(s) * 4 + 2] = static_cast<uint16_t>(s | 0x100);
            video.spriteReg[static_cast<size_t>(s) * 4 + 3] = 3;
        }
        for (int i = 0; i < 256; ++i) video.textPalette[static_cast<size_t>(i)] = video.gfxPalette[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 257);
        video.writeVC(256, 0x1B7F, 0xFFFF);
        video.writeSpriteReg(0x404, 0x0009, 0xFFFF);
        // A small window (48 x 24) keeps the pixel blocks, and so the inputs, short.
        video.writeCRTC(2, 0x1C, 0xFFFF);
        video.writeCRTC(3, 0x22, 0xFFFF);
        video.writeCRTC(6, 0x28, 0xFFFF);
        video.writeCRTC(7, 0x40, 0xFFFF);
        while (video.frames < 3) video.event();
        return video;
    }();
    return v;
}

std::vector<uint8_t> stateOf(const X68kVideo& v) {
    StateWriter w(0);
    v.saveState(w);
    return w.data;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        auto full = stateOf(picture());
        std::vector<std::vector<uint8_t>> seeds = {std::vector<uint8_t>(full.begin() + memoryBytes, full.end())};
        X68kVideo other = picture();
        for (int r : {0x10, 0x15, 0x1D, 0x405}) {
            other.writeCRTC(20, static_cast<uint16_t>(r), 0xFFFF);
            const int64_t frames = other.frames;
            while (other.frames < frames + 2) other.event();
            auto s = stateOf(other);
            seeds.emplace_back(s.begin() + memoryBytes, s.end());
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8'500'000) return 0;
    static const std::vector<uint8_t> memories = [] {
        auto full = stateOf(picture());
        return std::vector<uint8_t>(full.begin(), full.begin() + memoryBytes);
    }();
    // Kept from input to input: a fresh copy of the memories is a new mapping under the
    // sanitizers, whose pages all fault in.
    static std::vector<uint8_t> state;
    state.assign(memories.begin(), memories.end());
    state.insert(state.end(), data, data + size);
    static X68kVideo v;
    StateReader r(state);
    const int64_t now = picture().lineStartFP >> 16;
    v.loadState(r, now);
    if (r.failed()) return 0;
    for (int i = 0; i < 600; ++i) {
        const int64_t before = v.nextFP;
        v.event();
        if (v.nextFP < before) __builtin_trap();
    }
    if (v.outputWidth < 1 || v.outputWidth > 1024 || v.outputHeight < 1 || v.outputHeight > 1024) __builtin_trap();
    return 0;
}
