// Save states with hostile values, loaded into live machines built once per process (a
// Master System and a Game Gear, each with a small program and with the bundled demo).
// Each input is a small edit of one of the machine's own saves at several frame counts
// (StateFuzzer). A frame under the sanitizers costs as much as dozens of loads, so a
// running input mostly runs a slice of one: byte 1's bits 5-6 choose 1, 2, 4 or 8 256ths
// of a frame, never past where the frame would stop; one input in 64, by the hash of all
// its bytes, runs the whole frame with its picture and sound instead (a choice in the
// bytes would pass it on to most of the offspring of an input kept for what its frame
// reached, and whole frames had been three quarters of the program's time). The checks
// of a state against the machine compare the save as it is written (SMSCore::stateEquals):
// no save of half a megabyte made for them.
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/mastersystem/SMSCore.hpp"
#include "systems/mastersystem/fuzz/SMSProgram.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

using namespace vantile;

namespace {
std::vector<uint8_t> readFile([[maybe_unused]] const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void runPart(EmulatorCore& core, const uint8_t* data, size_t size) {
    if (vantile::testing::inputHash(data, size) % 64 == 0) {
        core.runFrame();
        return;
    }
    sms::SMSMachine& m = dynamic_cast<sms::SMSCore&>(core).machine();
    // As runUntilPicture: to the picture's end, and no further than twice a frame's cycles.
    const int64_t end = std::min(2 * m.frameCycles, m.frameCycle + (m.frameCycles >> 8 << (data[1] >> 5 & 3)));
    m.vdp.pictureDone = false;
    while (!m.vdp.pictureDone && m.frameCycle < end) m.cpu().step();
}

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(4, {1, 10, 40}, [](int which) -> std::unique_ptr<EmulatorCore> {
        const bool gg = which & 1;
        std::vector<uint8_t> rom;
#if defined(VANTILE_SMS_DEMO) && defined(VANTILE_GG_DEMO)
        if (which >= 2) rom = readFile(gg ? VANTILE_GG_DEMO : VANTILE_SMS_DEMO);
#endif
        if (rom.empty()) rom = sms::fuzzing::program();
        return std::make_unique<sms::SMSCore>(rom, gg ? "Fuzz.gg" : "Fuzz.sms",
                                                       gg ? BuiltInSystem::gamegear : BuiltInSystem::mastersystem);
    });
    static const bool configured = [] {
        f.runWith(runPart);
        auto equals = [](EmulatorCore& core, const std::vector<uint8_t>& state) {
            return dynamic_cast<sms::SMSCore&>(core).stateEquals(state);
        };
        f.checkWith(equals);
        f.resaveWith([equals](EmulatorCore& core, const std::vector<uint8_t>& state, const std::vector<uint8_t>*,
                              size_t, size_t) { return equals(core, state); });
        return true;
    }();
    (void)configured;
    return f;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] { return fuzzer().seeds(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzer().run(data, size); }
