// loadState on a live core: a valid state whose bytes the input overwrites in places
// (pairs of a 24-bit offset and a patch), so the reader reaches every field. The seeds
// aim patches at the start of the picture, sound and clock records. An odd length cuts
// the state short; an accepted state runs a frame where bit 1 of the length asks for it
// (a frame under the sanitizers costs as much as many loads).

#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/gba/GBACore.hpp"

#include <cstring>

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

const std::vector<uint8_t>& validState() {
    static const std::vector<uint8_t> valid = *core().saveState();
    return valid;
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
    // Kept from input to input: a fresh copy of a whole state is a new mapping under the
    // sanitizers whose every page faults in.
    static std::vector<uint8_t> state;
    state.assign(validState().begin(), validState().end());
    size_t i = 0;
    while (i + 4 <= size) {
        size_t offset = (data[i] | data[i + 1] << 8 | data[i + 2] << 16) % state.size();
        size_t n = std::min<size_t>(data[i + 3] & 15, size - i - 4);
        for (size_t k = 0; k < n && offset + k < state.size(); ++k) state[offset + k] = data[i + 4 + k];
        i += 4 + n;
    }
    if (size & 1) state.resize(state.size() - (size % 7));
    if (c.loadState(state) && (size & 2)) c.runFrame();
    return 0;
}
