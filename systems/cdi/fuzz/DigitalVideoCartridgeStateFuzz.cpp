// The cartridge's state loader (its own fields, then both chips) on hostile bytes. A
// refused load must leave the cartridge exactly as it was; an accepted one must run on.
// A whole state is megabytes (the video chip's memories), too large to mutate quickly,
// so an input is a small edit (StateEdit) of one of two real ones kept in memory: byte 1
// picks the one just after the memory window opens or the one in the middle of a clip;
// edit kind 3 takes the rest as a whole state instead. Bit 7 of byte 0 asks for a save of
// the accepted state after it has run (megabytes to write, so not on every input).

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/cdi/DigitalVideoCartridge.hpp"
#include "systems/cdi/fuzz/ResetPoint.hpp"

using namespace vantile;
using namespace vantile::cdi;

namespace {

DigitalVideoCartridge& cartridge() {
    static DigitalVideoCartridge c(std::vector<uint8_t>(DigitalVideoCartridge::romBytes, 0x4E));
    return c;
}

// The cartridge's own saves: after the memory window opens, and mid-clip (the first half
// of the full-motion test stream taken by both chips in DMA bursts, decoded ahead, the
// first picture on display and the sound started).
std::vector<std::vector<uint8_t>> makeSaves() {
    DigitalVideoCartridge& c = cartridge();
    c.reset();
    for (int i = 0; i < 64; ++i) c.write(0xE04000 + 2 * 0x30, 0x0800, 0xFFFF);
    c.fmv.vblank(true);
    StateWriter w;
    c.save(w);
    std::vector<std::vector<uint8_t>> saves{w.data};
    std::ifstream in(std::string(VANTILE_SOURCE_DIR) + "/systems/cdi/tests/data/fmv.mpg", std::ios::binary);
    std::vector<uint8_t> stream{std::istreambuf_iterator<char>(in), {}};
    stream.resize(stream.size() / 4 * 2);
    if (!stream.empty()) {
        c.reset();
        c.readMemory = [&](uint32_t a) { return uint16_t(stream[a] << 8 | stream[a + 1]); };
        c.dmaChannel = [&] { return std::pair<uint32_t, uint16_t>{0, uint16_t(stream.size() / 2)}; };
        c.write(0xE04000 + 2 * 0x60, 0x0100, 0xFFFF);  // flush: decoding on
        c.write(0xE04000 + 2 * 0x61, 0x0200, 0xFFFF);  // show the video
        c.write(0xE04000 + 2 * 0x60, 0x8000, 0xFFFF);  // video burst
        c.write(0xE03000, 0x8000, 0xFFFF);             // audio burst
        c.write(0xE04000 + 2 * 0x60, 0x0008, 0xFFFF);  // play
        c.fmv.startVideo();
        c.fmv.framePeriodTick();
        c.fmv.vblank(true);
        c.fmv.vblank(false);
        for (int i = 0; i < 60; ++i) c.fma.audioTick();
        StateWriter mid;
        c.save(mid);
        saves.push_back(mid.data);
        c.readMemory = [](uint32_t) -> uint16_t { return 0; };
        c.dmaChannel = [] { return std::pair<uint32_t, uint16_t>{0, 0}; };
    }
    return saves;
}

const std::vector<std::vector<uint8_t>>& saves() {
    static const auto s = makeSaves();
    return s;
}

// Saves into a writer kept from input to input: under AddressSanitizer a fresh buffer of
// megabytes is a new mapping whose every page faults in.
const std::vector<uint8_t>& saveInto(const DigitalVideoCartridge& c, StateWriter& w) {
    w.data.clear();
    c.save(w);
    return w.data;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    saves();
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (size_t s = 0; s < saves().size(); ++s)
            for (size_t part = 0; part < 4; ++part)
                seeds.push_back(vantile::testing::StateEdit::seed(part & 1 ? 0x80 : 0, uint8_t(s), saves()[s],
                                                                  saves()[s].size() * part / 4));
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < vantile::testing::StateEdit::header) return 0;
    // An edit for each save: an edit of the other save than the last one's would copy a
    // whole save first.
    static vantile::testing::StateEdit edits[2];
    static StateWriter after;
    const size_t which = data[1] % saves().size();
    const auto& state = edits[which].of(saves()[which], data, size);
    DigitalVideoCartridge& c = cartridge();
    // Every input starts from the cartridge just reset (a reset and a save would also
    // clear the decoder's memories).
    static ResetPoint<DigitalVideoCartridge> reset;
    const std::vector<uint8_t>& before = reset.ready(c, saveInto);
    StateReader r(state);
    if (!c.load(r)) {
        if (!savesAs(c, before)) __builtin_trap();
        return 0;
    }
    for (uint32_t a : {0xE04000u + 2 * 0x31, 0xE03000u + 2 * 13, 0xE80000u, 0xEFFFFEu}) (void)c.read(a);
    c.write(0xE040DE, 0x0000, 0xFFFF);
    c.write(0xE80002, 0x1234, 0x00FF);
    (void)c.interruptAcknowledge();
    c.fmv.vblank(true);
    c.fmv.vblank(false);
    c.fma.audioTick();
    if (data[0] & 0x80) saveInto(c, after);
    reset.back(c);
    return 0;
}
