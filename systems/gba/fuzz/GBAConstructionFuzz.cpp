// Any file as a cartridge: construction (size checks, backup-memory marker search)
// and a run of whatever code it holds. The first input byte chooses how long a run
// (bits 0-2): the first 1/256, 1/128, ... 1/8 of a frame's cycles, each choice twice the
// last (the eighth as the sixth), the seventh the whole frame with its picture and sound;
// the rest is the cartridge. A frame under the sanitizers costs as much as several
// constructions, so the fuzzer chooses which inputs pay for how much of it, and its
// favourite bytes 0xFF and 0x00 are slices.

#include <algorithm>

#include "emukit/EmulatorError.hpp"
#include "systems/gba/GBACore.hpp"

using namespace vantile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int slice = data[0] & 7, shift = slice == 6 ? 0 : 8 - std::min(slice, 5);
    std::vector<uint8_t> rom(data + 1, data + size);
    try {
        gba::GBACore core(rom, "fuzz.gba");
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
