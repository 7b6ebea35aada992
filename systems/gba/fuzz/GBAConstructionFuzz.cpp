// Any file as a cartridge: construction (size checks, backup-memory marker search)
// and a run of whatever code it holds. The first input byte's bits 0-2 choose a short
// run: the first 1/2048, 1/1024, 1/512 (twice), 1/256 (twice) or 1/128 (twice) of a
// frame's cycles; the rest is the cartridge. Longer runs go by the hash of the whole
// input instead, so that mutations of an input that made one mostly do not: one input
// in 256 runs the whole frame with its picture and sound, one in 16 of the others the
// first 1/16 of it. Under the sanitizers a frame costs as much as several constructions
// and the more code an input runs, the more the fuzzer's bookkeeping of it costs; the
// inputs that reach new code in long runs would otherwise fill the corpus, and their
// offspring would run as long. One core per process, rebuilt for each input as a new one
// is built (GBACore::rebuild): a new core's memory blocks, allocated and cleared, cost
// more than the short runs.

#include <vector>

#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/gba/GBACore.hpp"

using namespace vantile;

namespace {
constexpr int shortShifts[8] = {11, 10, 9, 9, 8, 8, 7, 7};
gba::GBACore* built = nullptr;  // never destroyed: a process's last input may still run
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static std::vector<uint8_t> rom;  // kept from input to input: no allocation for each
    rom.assign(data + 1, data + size);
    const uint32_t hash = vantile::testing::inputHash(data, size);
    const int shift = (hash & 255) == 0 ? 0 : ((hash >> 8) & 15) == 0 ? 4 : shortShifts[data[0] & 7];
    try {
        if (built)
            built->rebuild(rom, "fuzz.gba");
        else
            built = new gba::GBACore(rom, "fuzz.gba");
        gba::GBACore& core = *built;
        if (shift == 0) {
            core.runFrame();
        } else {
            gba::GBAMachine& m = core.machine();
            const int64_t end = m.bus.cycles + (gba::GBAMachine::cyclesPerFrame >> shift);
            while (m.bus.cycles < end) m.step();
        }
        (void)core.batteryRAM();
    } catch (const EmulatorError&) {
    }
    return 0;
}
