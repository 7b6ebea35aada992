// MSX2 save states with hostile values, loaded into machines built once per process (an
// ASCII 8 KB cartridge with SRAM, so the SRAM pages are in its state). Each input is a
// small edit of one of the machine's own saves at several frame counts (StateFuzzer),
// and an accepted one that runs (byte 0 bit 7) runs one to eight 128ths of a frame (byte
// 1's bits 4-6), the rest of the frame and its picture through the core where that
// would reach the frame's end. With 32nds, running was most of a campaign's time once
// the loads were cheap.
// The machine holds its save when an input starts, so the edit is loaded over it, and
// the memories are put back where a load or a run wrote them before the save is loaded
// back over them (below).
// Firmware: a stand-in that jumps into the cartridge, so the target needs no resources.
#include "emukit/testing/ForceCRC.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/MemoryWatch.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "emukit/testing/WatchedLoadBack.hpp"
#include "systems/msx/MSX2Core.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/Coverage.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace vantile;

namespace {
using vantile::testing::forceCRC;

msx::MSX2Core::Firmware firmware() {
    msx::MSX2Core::Firmware f{std::vector<uint8_t>(32768, 0), std::vector<uint8_t>(16384, 0xFF),
                              std::vector<uint8_t>(16384, 0xFF)};
    // Pages 1 and 2 on the cartridge, page 3 on slot 3 with RAM (subslot 3-2), clock on.
    const uint8_t boot[] = {0xF3, 0x3E, 0xD4, 0xD3, 0xA8, 0x3E, 0x80, 0x32, 0xFF, 0xFF,
                            0x31, 0x00, 0xF0, 0x3E, 0x0D, 0xD3, 0xB4, 0x3E, 0x08, 0xD3, 0xB5,
                            0xC3, 0x10, 0x40};
    std::copy(std::begin(boot), std::end(boot), f.main.begin());
    const uint8_t irq[] = {0xF5, 0xDB, 0x99, 0xF1, 0xFB, 0xC9};
    std::copy(std::begin(irq), std::end(irq), f.main.begin() + 0x38);
    return f;
}

std::vector<uint8_t> cartridge() {
    std::vector<uint8_t> rom(131072, 0);
    rom[0] = 'A', rom[1] = 'B';
    const uint8_t program[] = {
        0x3E, 0xE0, 0xD3, 0x99, 0x3E, 0x81, 0xD3, 0x99,  // VDP reg 1 = 0xE0
        0x3E, 0x10, 0x32, 0x00, 0x70,                    // SRAM at 0x8000
        0xFB, 0x76, 0x3C, 0x32, 0x05, 0x80, 0xD3, 0xFE, 0x18, 0xF6,  // loop: SRAM, mapper port
    };
    std::copy(std::begin(program), std::end(program), rom.begin() + 0x10);
    forceCRC(rom, 0x08A5CA60);  // listed as ASCII 8 KB with 8 KB of SRAM
    return rom;
}

// A slice: a 128th of a frame, or the rest of the frame through the core where it would
// reach the frame's end (a whole frame under the sanitizers costs as much as dozens of
// loads).
void slice(EmulatorCore& core) {
    auto& c = dynamic_cast<msx::MSX2Core&>(core);
    msx::MSX2Machine& m = c.machine();
    const int64_t until = m.frameCycle + msx::MSX2Machine::frameCycles / 128;
    if (until >= msx::MSX2Machine::frameCycles) {
        c.runFrame();
        return;
    }
    m.vdp.pictureDone = false;
    while (m.frameCycle < until && !m.vdp.pictureDone) m.cpu().step();
}

// The memories the watch keeps (MemoryWatch.hpp): each machine's RAM, VRAM and picture,
// whose storage stays for the machine's life. The cartridge's SRAM is left out: a load
// replaces its storage.
void watchMemories(msx::MSX2Core& core) {
    static std::vector<const uint8_t*> blocks;
    msx::MSX2Machine& m = core.machine();
    blocks.push_back(m.ram.data());
    blocks.push_back(m.vdp.vram().data());
    blocks.push_back(reinterpret_cast<const uint8_t*>(m.vdp.screen().data()));
    vantile::testing::MemoryWatch::instance().watchOnly(blocks);
}

// A machine for each save, so an edit made in place is loaded over the save it edits
// (MSX2Core::loadStateOver: of its RAM, VRAM and picture, a megabyte and a half, only
// the bytes written), and after it the memories are put back where a load or a run wrote
// them before the save is loaded back over them: whole loads back compared the megabyte
// and a half with the save on every input that ran. A refused state's check compares the
// core's save as it is written, of the memories only the pages written since they last
// matched (MSX2Core::stateEquals with the watch).
// The later saves lie half and thirty-one thirty-seconds into a frame, so runs also
// cross the frame's end.
vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f = [] {
        vantile::testing::StateFuzzer f(
            1, {1, 10, 40},
            [](int) -> std::unique_ptr<EmulatorCore> {
                auto core = std::make_unique<msx::MSX2Core>(cartridge(), "Fuzz.rom", firmware());
                watchMemories(*core);
                return core;
            },
            vantile::testing::StateFuzzer::Slices{slice, {0, 64, 124}});
        f.checkWith([](EmulatorCore& core, const std::vector<uint8_t>& state) {
            return vantile::testing::MemoryWatch::instance().stateEquals(dynamic_cast<msx::MSX2Core&>(core), state);
        });
        // An accepted state's save, compared with it as it is written: most are the state
        // itself, loaded again with no save of it written. Loaded over the save the
        // machine held, of the pages unwritten since they matched that save only the
        // edited bytes are compared.
        f.resaveWith([](EmulatorCore& core, const std::vector<uint8_t>& state, const std::vector<uint8_t>* base,
                        size_t from, size_t to) {
            return vantile::testing::resavedAs(dynamic_cast<msx::MSX2Core&>(core), state, base, from, to);
        });
        f.loadOverWith(
            [](EmulatorCore& core, const std::vector<uint8_t>& state, size_t from, size_t to, bool mustLoad) {
                using Loaded = vantile::testing::StateFuzzer::Loaded;
                auto& c = dynamic_cast<msx::MSX2Core&>(core);
                if (!mustLoad) return c.loadStateOver(state, from, to) ? Loaded::over : Loaded::refused;
                return vantile::testing::loadBackWatched(c, state);
            },
            /*afterRuns*/ true);
        return f;
    }();
    return f;
}

}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
