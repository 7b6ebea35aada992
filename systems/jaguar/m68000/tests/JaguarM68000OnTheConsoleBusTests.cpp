// The interpreter on the console's own bus: code in DRAM, ramReadSync before DRAM
// reads, and the unmapped policy turning a read of Jerry's empty window into the
// bus-error exception.

#include "systems/jaguar/JaguarBus.hpp"
#include "systems/jaguar/m68000/M68000.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vantile::jaguar;

void poke(JaguarBus& bus, uint32_t at, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
        bus.writeWord(at, w);
        at += 2;
    }
}

TEST(JaguarM68000OnTheConsoleBus, RunsFromDramAndTakesBusErrors) {
    for (UnmappedPolicy policy : {UnmappedPolicy::openBus, UnmappedPolicy::fault}) {
        JaguarBus bus;
        bus.unmappedPolicy = policy;
        bus.writeLong(0, 0x00100000);  // the reset vectors, as the machine writes them
        bus.writeLong(4, 0x00004000);
        bus.writeLong(8, 0x00005000);  // bus error
        poke(bus, 0x4000, {0x3039, 0x0000, 0x6000,   // MOVE.W $6000.L,D0
                           0x3239, 0x00F1, 0x0000}); // MOVE.W $F10000.L,D1
        bus.writeWord(0x6000, 0x1234);
        M68000<JaguarBus> cpu(bus, CPUModel::m68000);
        int syncs = 0;
        cpu.ramReadSync = [&] { ++syncs; };
        cpu.reset();
        EXPECT_EQ(cpu.pc, 0x4000u);
        EXPECT_EQ(cpu.step(), 16);
        EXPECT_EQ(cpu.d[0], 0x1234u);
        EXPECT_EQ(syncs, 1);
        const int cycles = cpu.step();
        if (policy == UnmappedPolicy::openBus) {
            EXPECT_EQ(cpu.d[1], 0xFFFFu);
            EXPECT_EQ(cycles, 16);
        } else {
            EXPECT_EQ(cycles, 50);
            EXPECT_EQ(cpu.pc, 0x5000u);
            EXPECT_EQ(bus.readLong(cpu.a[7] + 2), 0x00F10000u);  // the fault address
            EXPECT_EQ(bus.readLong(cpu.a[7] + 10), 0x4006u);      // the instruction
        }
        EXPECT_EQ(syncs, 1);  // above DRAM: no sync
    }
}

}  // namespace
