// Save states with hostile values, loaded into a CPC 6128 core on the stand-in
// firmware whose disc has been written to, so a state carries a changed disc image.
// The raw RAM and picture blocks are kept from a valid save: an input is the rest of
// a state, byte 0 bit 7 asking for a frame after a good load. A refused state must
// leave the core exactly as it was; an accepted one must save again into a state
// that loads.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/amstradcpc/CPCCore.hpp"
#include "systems/amstradcpc/programs/Programs.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

using namespace vantile;
using namespace vantile::cpc;

namespace {

// Header (18) and CRC (4), the processor (47), then the RAM; 37 bytes of machine
// fields and 98 of the Gate Array's come before its picture.
constexpr size_t ramAt = 22 + 47;
constexpr size_t ramSize = 131072;
constexpr size_t betweenSize = 37 + 98;
constexpr size_t pixelsSize = 768 * 272 * 4;

// A one-sided standard .dsk: two tracks of nine 512-byte sectors C1-C9.
std::vector<uint8_t> blankDisc() {
    std::vector<uint8_t> out(256, 0);
    const std::string head = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    std::copy(head.begin(), head.end(), out.begin());
    out[0x30] = 2;
    out[0x31] = 1;
    out[0x33] = 0x13;
    for (int c = 0; c < 2; ++c) {
        std::vector<uint8_t> b(256 + 9 * 512, 0xE5);
        std::fill(b.begin(), b.begin() + 256, 0);
        const std::string info = "Track-Info\r\n";
        std::copy(info.begin(), info.end(), b.begin());
        b[0x10] = static_cast<uint8_t>(c);
        b[0x14] = 2;
        b[0x15] = 9;
        b[0x16] = 0x4E;
        b[0x17] = 0xE5;
        for (int i = 0; i < 9; ++i) {
            b[0x18 + 8 * i] = static_cast<uint8_t>(c);
            b[0x18 + 8 * i + 2] = static_cast<uint8_t>(0xC1 + i);
            b[0x18 + 8 * i + 3] = 2;
        }
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

struct Live {
    std::unique_ptr<CPCCore> core;
    std::vector<uint8_t> good;
};

Live& live() {
    static Live m;
    if (!m.core) {
        m.core = std::make_unique<CPCCore>(blankDisc(), "blank.dsk", std::vector<DiskFile>{},
                                           programs::cpc6128Standin(), programs::amsdosStandin());
        m.core->setAutoRuns({});
        for (int f = 0; f < 20; ++f) m.core->runFrame();
        m.core->machine().fdc.drives[0].disc->writeSector(0, 0, 3, std::vector<uint8_t>(512, 0x42), false);
        m.good = *m.core->saveState();
    }
    return m;
}

std::vector<uint8_t> strip(const std::vector<uint8_t>& state) {
    std::vector<uint8_t> out(state.begin(), state.begin() + ramAt);
    const size_t between = ramAt + ramSize;
    out.insert(out.end(), state.begin() + static_cast<std::ptrdiff_t>(between),
               state.begin() + static_cast<std::ptrdiff_t>(between + betweenSize));
    out.insert(out.end(), state.begin() + static_cast<std::ptrdiff_t>(between + betweenSize + pixelsSize), state.end());
    return out;
}

void dress(const std::vector<uint8_t>& good, const uint8_t* fields, size_t size, std::vector<uint8_t>& out) {
    out.clear();
    const size_t first = std::min(size, ramAt);
    out.insert(out.end(), fields, fields + first);
    out.insert(out.end(), good.begin() + static_cast<std::ptrdiff_t>(ramAt),
               good.begin() + static_cast<std::ptrdiff_t>(ramAt + ramSize));
    const size_t second = std::min(size - first, betweenSize);
    out.insert(out.end(), fields + first, fields + first + second);
    const size_t pixelsAt = ramAt + ramSize + betweenSize;
    out.insert(out.end(), good.begin() + static_cast<std::ptrdiff_t>(pixelsAt),
               good.begin() + static_cast<std::ptrdiff_t>(pixelsAt + pixelsSize));
    out.insert(out.end(), fields + first + second, fields + size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        auto fields = strip(live().good);
        std::vector<std::vector<uint8_t>> seeds;
        for (uint8_t run : {0, 0x80}) {
            std::vector<uint8_t> seed{run};
            seed.insert(seed.end(), fields.begin(), fields.end());
            seeds.push_back(std::move(seed));
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Live& m = live();
    static std::vector<uint8_t> state;
    dress(m.good, data + 1, size - 1, state);
    if (m.core->loadState(state)) {
        auto again = m.core->saveState();
        if (!again || !m.core->loadState(*again)) std::abort();
        if (data[0] & 0x80) m.core->runFrame();
        if (!m.core->loadState(m.good)) std::abort();
    } else if (m.core->saveState() != m.good) {
        std::abort();
    }
    return 0;
}
