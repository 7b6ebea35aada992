// loadState on a live core: a valid state whose bytes the input overwrites in places
// (pairs of a 24-bit offset and a patch), so the reader reaches every field. The seeds
// aim patches at the start of the picture, sound and clock records. An odd length cuts
// the state short; an accepted state runs where bit 1 of the length asks for it, one to
// four slices of 8 lines (bits 2-3): a whole frame under the sanitizers costs as much as
// dozens of loads. A slice that would reach the frame's end (line 160) runs the rest of
// the frame through the core. Bit 4 chooses the valid state: the one at a frame's end or
// one 28 lines before the next, so that runs also cross the frame's end.

#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/gba/GBACore.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

using namespace vantile;

namespace {

gba::GBACore& core() {
    static gba::GBACore* c = [] {
        std::vector<uint8_t> rom(0x400, 0);
        const uint32_t spin = 0xEAFFFFFE;
        std::memcpy(rom.data(), &spin, 4);
        std::memcpy(rom.data() + 0x200, "EEPROM_V", 8);
        auto* made = new gba::GBACore(rom, "fuzz.gba");
        made->runFrame();
        return made;
    }();
    return *c;
}

constexpr int sliceLines = 8, frameEndLine = 160, lines = 228;

void slice(gba::GBACore& c) {
    gba::GBAMachine& m = c.machine();
    if ((frameEndLine - m.line + lines - 1) % lines + 1 <= sliceLines) {  // the next frame end, 1 to 228 lines on
        c.runFrame();
        return;
    }
    const int until = (m.line + sliceLines) % lines;
    m.frameDone = false;
    // Bounded too: a loaded state may hold the processor where lines pass slowly.
    for (int steps = 0; m.line != until && !m.frameDone && steps < (1 << 16); ++steps) m.step();
}

// The valid states: at a frame's end (line 160), and 25 slices on (line 132).
const std::vector<uint8_t>& validState(int which = 0) {
    static const std::array<std::vector<uint8_t>, 2> valid = [] {
        std::array<std::vector<uint8_t>, 2> v;
        v[0] = *core().saveState();
        for (int i = 0; i < 25; ++i) slice(core());
        v[1] = *core().saveState();
        if (!core().loadState(v[0])) __builtin_trap();
        return v;
    }();
    return valid[static_cast<size_t>(which)];
}

template <typename Unit>
size_t recordSize(const Unit& unit) {
    StateWriter w;
    unit.save(w);
    return w.data.size();
}

std::vector<std::vector<uint8_t>> seeds() {
    gba::GBAMachine& m = core().machine();
    StateWriter cart;
    m.cartSave.saveState(cart);
    const size_t total = validState().size();
    const size_t rtcAt = total - 240 * 160 * 4 - recordSize(m.rtc);
    const size_t apuAt = rtcAt - cart.data.size() - recordSize(m.apu);
    const size_t ppuAt = apuAt - recordSize(m.ppu);
    auto patch = [](std::vector<uint8_t>& s, size_t offset, std::initializer_list<uint8_t> bytes) {
        s.push_back(static_cast<uint8_t>(offset));
        s.push_back(static_cast<uint8_t>(offset >> 8));
        s.push_back(static_cast<uint8_t>(offset >> 16));
        s.push_back(static_cast<uint8_t>(bytes.size()));
        s.insert(s.end(), bytes);
    };
    std::vector<std::vector<uint8_t>> out;
    const size_t affineAt = ppuAt + 0x18000 + 2048 + 28;
    for (size_t at : {apuAt, apuAt + 35, apuAt + 200, ppuAt + 0x18000 + 2048, affineAt + 16, rtcAt, rtcAt + 46}) {
        std::vector<uint8_t> s;
        patch(s, at, {0xFF, 0x7F, 0x00, 0x80, 0x01, 0x00, 0x00, 0x40});
        out.push_back(s);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gba::GBACore& c = core();
    const int which = size >> 4 & 1;
    const std::vector<uint8_t>& valid = validState(which);
    // Each valid state's copy is kept from input to input, only what the last input
    // changed of it put back: a whole copy of a state is 600 KB, and a fresh one a new
    // mapping under the sanitizers whose every page faults in.
    struct Copy {
        std::vector<uint8_t> state;
        std::vector<std::pair<size_t, size_t>> changed;  // offset, count
    };
    static std::array<Copy, 2> copies;
    Copy& copy = copies[static_cast<size_t>(which)];
    std::vector<uint8_t>& state = copy.state;
    if (state.size() != valid.size()) {
        const size_t kept = std::min(state.size(), valid.size());
        state.resize(valid.size());
        std::memcpy(state.data() + kept, valid.data() + kept, valid.size() - kept);  // a cut's tail
    }
    for (const auto& [at, n] : copy.changed) std::memcpy(state.data() + at, valid.data() + at, n);
    copy.changed.clear();
    size_t i = 0;
    while (i + 4 <= size) {
        size_t offset = (data[i] | data[i + 1] << 8 | data[i + 2] << 16) % state.size();
        size_t n = std::min<size_t>(data[i + 3] & 15, size - i - 4);
        n = std::min(n, state.size() - offset);
        for (size_t k = 0; k < n; ++k) state[offset + k] = data[i + 4 + k];
        if (n) copy.changed.emplace_back(offset, n);
        i += 4 + n;
    }
    if (size & 1) state.resize(state.size() - (size % 7));
    if (c.loadState(state) && (size & 2))
        for (int k = 0, slices = 1 + (size >> 2 & 3); k < slices; ++k) slice(c);
    return 0;
}
