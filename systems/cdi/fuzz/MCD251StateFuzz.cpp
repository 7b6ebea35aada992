// The cartridge video chip's state loader on hostile bytes. A refused load must leave
// the chip exactly as it was; an accepted one must decode, display and save safely.
//
// A state is mostly bulk: the DRAM in front, the three stores and the decoder state at
// the end. Inputs smaller than a whole state are the fields in between: the harness puts
// a zeroed DRAM in front and a valid tail (store records and contents, decoder state)
// behind, so mutations land on the queues, counts and indices. Inputs of a whole
// state's size or more are loaded as they are.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/cdi/MCD251.hpp"
#include "systems/cdi/fuzz/ResetPoint.hpp"

using namespace vantile;
using namespace vantile::cdi;

namespace {

MCD251& chip() {
    static MCD251 c;
    return c;
}

size_t tailBytes() {
    static const size_t n = [] {
        cmpeg_video_handle* h = cmpeg_video_create(MCD251::maxWidth, MCD251::maxHeight);
        const size_t decoder = cmpeg_video_state_bytes(h);
        cmpeg_video_destroy(h);
        return 3 * (12 + size_t(MCD251::storeBytes)) + 4 + decoder;
    }();
    return n;
}

// The valid tail of a fresh chip's state.
const std::vector<uint8_t>& tail() {
    static const std::vector<uint8_t> t = [] {
        MCD251 c;
        StateWriter w;
        c.save(w);
        return std::vector<uint8_t>(w.data.end() - ptrdiff_t(tailBytes()), w.data.end());
    }();
    return t;
}

std::vector<uint8_t> middle(const StateWriter& w) {
    return std::vector<uint8_t>(w.data.begin() + MCD251::dramBytes, w.data.end() - ptrdiff_t(tailBytes()));
}

// Saves into a writer kept from input to input: under AddressSanitizer a fresh buffer of
// megabytes is a new mapping whose every page faults in.
const std::vector<uint8_t>& saveInto(const MCD251& c, StateWriter& w) {
    w.data.clear();
    c.save(w);
    return w.data;
}

void exercise(MCD251& c) {
    for (int i = 0; i < 3; ++i) {
        c.framePeriodTick();
        c.vblank(true);
        c.vblank(false);
        for (int col = 0; col < 1536; col += 97)
            for (int line = 0; line < 576; line += 31) (void)c.externalPixel(col, line);
    }
    for (uint8_t b : {0, 0, 1, 0xE0, 0, 9, 0x0F, 0, 0, 1, 0, 0, 0, 1, 0xB7}) c.writeData(b);
    c.decodePending();
    for (int i = 0; i < 0x70; ++i) (void)c.readRegister(i);
    static StateWriter w;  // kept: see saveInto
    saveInto(c, w);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        MCD251 c;
        c.reset();
        {
            StateWriter w;
            c.save(w);
            seeds.push_back(middle(w));
        }
        std::ifstream in(std::string(VANTILE_SOURCE_DIR) + "/systems/cdi/mpeg/tests/data/ibp.m1v", std::ios::binary);
        std::vector<uint8_t> es{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        c.writeRegister(0x60, 0x1000);
        c.videoES = std::vector<uint8_t>(es.begin(), es.begin() + ptrdiff_t(std::min<size_t>(es.size(), 9000)));
        c.decodePending();
        // Small pictures keep the seed short: the queue's shape is what matters.
        for (auto& p : c.pictureFIFO) {
            p.info.width = 3;
            p.info.height = 2;
            p.rgb.assign(6, 0xFF102030);
        }
        c.writeRegister(0x61, 0x0200);
        c.vblank(true);
        {
            StateWriter w;
            c.save(w);
            seeds.push_back(middle(w));
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MCD251& c = chip();
    // Every input starts from the chip just reset.
    static ResetPoint<MCD251> reset;
    const std::vector<uint8_t>& before = reset.ready(c, saveInto);
    // The state, kept from input to input: a small input replaces the fields between the
    // zeroed DRAM and the valid tail, which stay in place while inputs keep their size.
    static std::vector<uint8_t> state;
    static size_t middleBytes = SIZE_MAX;  // of the state held, or SIZE_MAX for a whole one
    if (size >= MCD251::dramBytes + tailBytes()) {
        state.assign(data, data + size);
        middleBytes = SIZE_MAX;
    } else {
        // The tail is copied with memcpy: a range insert is a memmove, which
        // AddressSanitizer does a byte at a time.
        if (middleBytes != size) {
            if (middleBytes == SIZE_MAX) state.assign(MCD251::dramBytes, 0);
            state.resize(MCD251::dramBytes + size + tail().size());
            std::memcpy(state.data() + MCD251::dramBytes + size, tail().data(), tail().size());
            middleBytes = size;
        }
        if (size) std::memcpy(state.data() + MCD251::dramBytes, data, size);
    }
    StateReader r(state);
    if (!c.load(r)) {
        if (!savesAs(c, before)) __builtin_trap();
        return 0;
    }
    exercise(c);
    reset.back(c);
    return 0;
}
