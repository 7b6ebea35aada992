// Damaged Saturn states: a real one, saved from the test disc's busy program on the
// stand-in BIOS (both SH-2s, the DSP and the CD drive running), edited by the input.
// Byte 0: bit 0 takes the rest as the whole state; otherwise bits 6-2 are bytes cut from
// the end, and the rest is quadruples of a 24-bit offset (little-endian) and the byte
// written there; with bit 1 of byte 0 clear the offsets count from the machine's fields
// after the large memories (modulo what follows them), else over the whole state.
// A refused state must leave the core as it was; an accepted one must, with bit 7, run
// (the first lines of a frame or a whole one, runSome in RecordEdits.hpp: a frame under
// the sanitizers costs as much as many loads, so the fuzzer chooses which inputs pay).
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/saturn/fuzz/RecordEdits.hpp"
#include "systems/saturn/tests/SaturnFixture.hpp"

#include <cstring>

using namespace vantile;
using namespace vantile::saturn;

namespace {

SaturnCore& core() {
    static std::unique_ptr<SaturnCore> c = [] {
        auto made = saturn::testing::bootCore();
        for (int f = 0; f < 120 && saturn::testing::results(made->machine()).word == 0; ++f) made->runFrame();
        return made;
    }();
    return *c;
}

const std::vector<uint8_t>& saved() {
    static const std::vector<uint8_t> s = *core().saveState();
    return s;
}

size_t fieldsStart() {
    return 4 + 6 + 4 + 4 + core().title().size() + 2 * Saturn::workSize + Saturn::backupSize + 2 * 4096 +
           Saturn::cartSize;
}

// Bit 1 of the first byte: edits anywhere in the save, else among the fields after the
// memories.
const vantile::saturn::fuzz::EditedSave& edited(const uint8_t* data, size_t size) {
    return vantile::saturn::fuzz::editedSave(saved(), data, size, [](bool whole) {
        const size_t from = whole ? 0 : fieldsStart();
        return std::pair{from, saved().size() - from};
    });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    core();
    vantile::testing::writeFuzzSeeds([] {
        // The real state, it run a whole frame and its first lines.
        std::vector<std::vector<uint8_t>> seeds{{0}, {0x80, 0xFE}, {0x80}};
        const size_t span = saved().size() - fieldsStart();
        for (size_t part = 0; part < 24; ++part) {
            const size_t at = span * part / 24;
            seeds.push_back({0, uint8_t(at), uint8_t(at >> 8), uint8_t(at >> 16), saved()[fieldsStart() + at]});
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vantile::saturn::fuzz::stateRound(core(), saved(), edited(data, size), data, size);
    return 0;
}
