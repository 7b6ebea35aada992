// Save states with hostile values, loaded into a core built once per process on our test
// cartridge. Each input is a small edit of one of its own saves (StateFuzzer). A frame
// under the sanitizers costs as much as dozens of loads, so a running input mostly runs
// slices of one (the fuzzer's runner): 1 to 8 slices of a 128th of a frame as byte 1's
// high three bits say, or with those at 7 the whole frame and its picture for one input in
// 8 (by a checksum of its bytes after byte 1: with every input at 0xE0 and over, the
// fuzzer's favourite 0xFF among them, and their mutations keeping it, the frames were most
// of the time). Nine in ten of a campaign's inputs run, so the slices are short: of 32nds
// of a frame they were most of its time. A refused state's check compares the core's save
// as it is written (VirtualBoyCore::stateEquals), none kept.
#include "emukit/Checksums.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/virtualboy/VirtualBoyCore.hpp"
#include "systems/virtualboy/tests/VBTestProgram.hpp"

#include <memory>
#include <span>

using namespace vantile;

namespace {
void runSlices(EmulatorCore& core, const uint8_t* data, size_t size) {
    auto& vb = static_cast<vb::VirtualBoyCore&>(core);
    const int choice = data[1] >> 5;
    if (choice == 7 && (Checksums::crc32(std::span<const uint8_t>(data + 2, size - 2)) & 7) == 0) {
        vb.runFrame();
        return;
    }
    vb::VirtualBoyMachine& m = vb.machine();
    for (int s = 0; s <= choice; ++s) m.runUntil(m.cpu.cycles + vb::VIP::frameCycles / 128);
}

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f = [] {
        vantile::testing::StateFuzzer made(1, {1, 10, 40}, [](int) -> std::unique_ptr<EmulatorCore> {
            return std::make_unique<vb::VirtualBoyCore>(vb::testing::program(), "state.vb");
        });
        made.runWith(runSlices);
        made.checkWith([](EmulatorCore& core, const std::vector<uint8_t>& state) {
            return static_cast<vb::VirtualBoyCore&>(core).stateEquals(state);
        });
        return made;
    }();
    return f;
}
}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
