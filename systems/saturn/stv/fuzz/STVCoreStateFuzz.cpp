// Damaged ST-V states: a real one, saved from the synthetic game on the stand-in BIOS
// after its checks (the EEPROM written, the I/O loop running), edited by the input.
// Byte 0: bit 0 takes the rest as the whole state; otherwise bits 6-2 are bytes cut from
// the end, and the rest is quadruples of a 24-bit offset (little-endian) and the byte
// written there; with bit 1 clear the offsets count from the machine's fields after the
// large memories, with it set over the board's part (latches, direction, EEPROM) and the
// end of the machine's record before it. A refused state must leave the core as it was;
// an accepted one must, with bit 7, run (the first lines of a frame or a whole one,
// runSome in RecordEdits.hpp: a frame under the sanitizers costs as much as many loads,
// so the fuzzer chooses which inputs pay).
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/saturn/fuzz/RecordEdits.hpp"
#include "systems/saturn/stv/tests/STVFixture.hpp"

#include <cstring>

using namespace vantile;
using namespace vantile::saturn;

namespace {

STVCore& core() {
    static std::unique_ptr<STVCore> c = [] {
        auto made = saturn::testing::makeTestCore();
        saturn::testing::runUntilDone(*made);
        return made;
    }();
    return *c;
}

const std::vector<uint8_t>& saved() {
    static const std::vector<uint8_t> s = *core().saveState();
    return s;
}

constexpr size_t pictureBytes = size_t(VDP2::outputWidth) * VDP2::outputHeight * 4;

size_t fieldsStart() {
    return 4 + 3 + 4 + 4 + core().set().name.size() + 2 * Saturn::workSize + Saturn::backupSize + 2 * 4096 +
           Saturn::cartSize;
}
size_t boardStart() { return saved().size() - pictureBytes - 512; }

// Bit 1 of the first byte: edits in the board's 512 bytes, else among the fields after
// the memories.
const vantile::saturn::fuzz::EditedSave& edited(const uint8_t* data, size_t size) {
    return vantile::saturn::fuzz::editedSave(saved(), data, size, [](bool board) {
        const size_t from = board ? boardStart() : fieldsStart();
        return std::pair{from, board ? size_t(512) : saved().size() - from};
    });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    core();
    vantile::testing::writeFuzzSeeds([] {
        // The real state, it run a whole frame and its first lines.
        std::vector<std::vector<uint8_t>> seeds{{0}, {2}, {0x80, 0xFE}, {0x80}};
        for (size_t part = 0; part < 16; ++part) {
            const size_t at = 512 * part / 16;
            seeds.push_back({2, uint8_t(at), uint8_t(at >> 8), 0, saved()[boardStart() + at]});
        }
        const size_t span = saved().size() - fieldsStart();
        for (size_t part = 0; part < 16; ++part) {
            const size_t at = span * part / 16;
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
