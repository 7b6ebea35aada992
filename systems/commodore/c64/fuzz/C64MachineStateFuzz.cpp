// Hostile machine states: the 64 KiB of RAM come from a real state, the fuzz bytes are
// the processor state before it and everything after it. A state is refused whole or the
// machine runs on from it, as bits 0-1 of byte 0 say: not at all, a quarter of a frame's
// cycles, to the frame's end or on through the whole next frame (a frame under the
// sanitizers costs as much as many loads, so the fuzzer chooses which inputs pay for
// it). The real state is saved half way down a frame, so reaching the frame's end and
// its end-of-frame work costs half a frame. One machine serves every input, put back to
// the real state first where it may have left it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/commodore/c64/C64.hpp"

using namespace vantile;
using namespace vantile::c64;

namespace {

constexpr size_t cpuBytes = 20, ramBytes = 65536;

std::unique_ptr<C64> board() {
    std::vector<uint8_t> kernal(8192, 0xEA), basic(8192, 0), chars(4096, 0x3C);
    const uint8_t loop[] = {0x58, 0xEE, 0x20, 0xD0, 0x4C, 0x00, 0xE0};  // CLI; INC $D020; JMP $E000
    std::memcpy(kernal.data(), loop, sizeof loop);
    kernal[0x1FFC] = 0x00;
    kernal[0x1FFD] = 0xE0;
    kernal[0x1FFA] = kernal[0x1FFE] = 0x10;
    kernal[0x1FFB] = kernal[0x1FFF] = 0xE0;
    kernal[0x0010] = 0x40;
    std::vector<uint8_t> tap(20, 0);
    std::memcpy(tap.data(), "C64-TAPE-RAW", 12);
    tap[12] = 1;
    for (int i = 0; i < 3000; ++i) tap.push_back(static_cast<uint8_t>(0x30 + (i % 3) * 0x10));
    std::vector<std::unique_ptr<cbm::Datassette>> tapes;
    tapes.push_back(cbm::Datassette::make(tap, 985248.0));
    auto m = std::make_unique<C64>(MOS6569::Model::pal6569, basic, kernal, chars, std::move(tapes));
    m->powerOn();
    return m;
}

std::vector<uint8_t> validState() {
    auto m = board();
    m->vic.write(0x11, 0x1B);
    m->vic.write(0x15, 0x0F);
    m->vic.write(0x1A, 0x01);
    m->sid.write(24, 0x1F, 0);
    m->sid.write(4, 0x21, 0);
    m->tapes[0]->playing = true;
    m->poke(0, 0x2F);
    m->poke(1, 0x07);
    for (int i = 0; i < 3; ++i) m->runFrame();
    for (const uint64_t half = m->cycles + 312 * 63 / 2; m->cycles < half;) m->cpu.step();
    StateWriter w;
    m->save(w);
    return w.data;
}

// A quarter of a PAL frame's cycles, instruction by instruction as runFrame runs them, or
// up to the frame's end; the end-of-frame work is left to runFrame.
void runQuarter(C64& m) {
    m.vic.frameDone = false;
    const uint64_t end = m.cycles + 312 * 63 / 4;
    while (!m.vic.frameDone && m.cycles < end) m.cpu.step();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<uint8_t> s = validState();
        s.erase(s.begin() + cpuBytes, s.begin() + cpuBytes + ramBytes);
        std::vector<std::vector<uint8_t>> seeds;
        // Nothing run, a quarter, and the frame's end; the whole next frame is left to
        // the inputs grown from them, as it costs three times as much as the rest.
        for (uint8_t run : {0, 1, 2}) {
            seeds.push_back({run});
            seeds.back().insert(seeds.back().end(), s.begin(), s.end());
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> valid = validState();
    static const std::unique_ptr<C64> m = board();
    if (size < 1 + cpuBytes) return 0;
    const int run = data[0] & 3;
    ++data, --size;
    static std::vector<uint8_t> state;  // kept from input to input
    state.assign(data, data + cpuBytes);
    state.insert(state.end(), valid.begin() + cpuBytes, valid.begin() + cpuBytes + ramBytes);
    state.insert(state.end(), data + cpuBytes, data + size);
    // A refused state leaves the machine as it was, so after one that ran nothing the
    // machine still holds the real state.
    static bool holdsValid = false;
    if (!holdsValid) {
        StateReader back(valid);
        m->load(back);
    }
    StateReader r(state);
    m->load(r);
    holdsValid = r.failed() && run == 0;
    if (run == 1) runQuarter(*m);
    for (int f = 1; f < run; ++f) m->runFrame();
    return 0;
}
