// A processor block from arbitrary bytes: a refused block leaves the processor as it
// was; an accepted one runs a few hundred steps of whatever program the rest of the
// input holds.
#include "cpu/mcs48/MCS48.hpp"
#include "cpu/mcs48/tests/MCS48TestBus.hpp"
#include "emukit/testing/FuzzSeeds.hpp"

#include <cstdlib>
#include <cstring>

using namespace vantile;

// Seeds: the block of a processor that has run a short program (bank 1, timer on, a
// call on the stack), followed by that program.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        mcs48::testing::TestBus bus;
        bus.logging = false;
        const std::initializer_list<uint8_t> program = {0xF5, 0xD5, 0x55, 0x25, 0x14, 0x10, 0x00, 0x00};
        bus.load(0, program);
        mcs48::MCS48 cpu(bus);
        cpu.powerOn();
        for (int i = 0; i < 5; ++i) cpu.step();
        StateWriter w;
        cpu.save(w);
        w.raw(program.begin(), program.size());
        return std::vector<std::vector<uint8_t>>{w.data};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static mcs48::testing::TestBus bus;
    bus.logging = false;
    mcs48::MCS48 cpu(bus);
    cpu.powerOn();
    StateWriter before;
    cpu.save(before);
    StateReader reader(data, size);
    cpu.load(reader);
    if (!reader.ok()) {
        StateWriter after;
        cpu.save(after);
        if (after.data != before.data) std::abort();
        return 0;
    }
    const size_t rest = size - static_cast<size_t>(reader.position());
    std::memset(bus.program.data(), 0, bus.program.size());
    std::memcpy(bus.program.data(), data + reader.position(), std::min(rest, bus.program.size()));
    for (int i = 0; i < 300; ++i) {
        cpu.step();
        if (cpu.pc < 0 || cpu.pc > 0xFFF || (cpu.psw & 0x08) || cpu.timeCount < 0 || cpu.timeCount > 2) std::abort();
    }
    return 0;
}
