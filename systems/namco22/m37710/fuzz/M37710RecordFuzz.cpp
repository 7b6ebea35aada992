// A saved record from arbitrary bytes: a refused record leaves the processor as it
// was; an accepted one runs whatever program the rest of the input holds for a
// bounded number of cycles, after which the processor's own record must still pass
// the check.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/namco22/m37710/M37710.hpp"
#include "systems/namco22/m37710/tests/M37710TestBus.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace vantile::namco22;

namespace {

// A program that touches the timers, the converter and the width modes.
const std::vector<uint8_t> kSeedProgram = {
    0xA9, 0x10, 0x00,        // LDA #$0010
    0x8D, 0x46, 0x00,        // STA $0046   timer A0 register
    0xA9, 0x41, 0x00,        // LDA #$0041
    0x8D, 0x1E, 0x00,        // STA $001E   A/D start, channel 1
    0xA9, 0x01, 0x00,        // LDA #$0001
    0x8D, 0x40, 0x00,        // STA $0040   count start
    0xE2, 0x20,              // SEP #$20
    0x89, 0x49, 0x03,        // RLA #3
    0xC2, 0x20,              // CLP #$20
    0x80, 0xE4,              // BRA to the start
};

struct Rig {
    testing::TestBus bus;
    M37710CPU cpu{16384000, bus, false};
    Rig() {
        bus.logging = false;
        bus.cpu = &cpu;
        cpu.deviceStart();
        cpu.save_extra();
        bus.word(0xFFFE, 0x8000);
        cpu.deviceReset();
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        Rig r;
        std::copy(kSeedProgram.begin(), kSeedProgram.end(), r.bus.mem.begin() + 0x8000);
        for (int i = 0; i < 40; ++i) r.cpu.run(7);
        auto seed = r.cpu.save_record();
        seed.insert(seed.end(), kSeedProgram.begin(), kSeedProgram.end());
        return std::vector<std::vector<uint8_t>>{seed};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig* rig = new Rig;
    static const std::vector<uint8_t> fresh = rig->cpu.save_record();
    Rig& r = *rig;
    std::fill(r.bus.mem.begin(), r.bus.mem.begin() + 0x20000, 0);
    if (!r.cpu.restore_record(fresh)) std::abort();
    const auto before = r.cpu.save_record();
    const size_t recordSize = std::min(size, M37710CPU::kRecordSize);
    if (!r.cpu.restore_record({data, recordSize})) {
        if (r.cpu.save_record() != before) std::abort();
        return 0;
    }
    // The rest fills bank 0 from 0x8000 and repeats into bank 1.
    const size_t rest = size - recordSize;
    if (rest) {
        for (size_t i = 0; i < 0x8000; ++i) r.bus.mem[0x8000 + i] = data[recordSize + i % rest];
        std::memcpy(&r.bus.mem[0x10000], &r.bus.mem[0x8000], 0x8000);
    }
    for (int i = 0; i < 40; ++i) {
        r.cpu.run(50);
        if (!M37710CPU::check_record(r.cpu.save_record()).empty()) std::abort();
    }
    return 0;
}
