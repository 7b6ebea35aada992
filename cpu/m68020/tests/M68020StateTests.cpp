// The 129-byte register record: size, all-or-nothing loads, the refused values, and a
// loaded record replaying a run.

#include "cpu/m68020/tests/M68020TestBus.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::m68020;
using namespace vantile::m68020::test;

namespace {

// A loop that counts, multiplies and fills 0x4000-0x4FFF, forever.
void loadLoop(TestBus& bus) {
    // On reset the 68020 takes its stack pointer from the longword at 0 and its program counter
    // from the one at 4, so execution begins at 0x1000, where the words below are placed.
    bus.poke32(0, 0x8000);
    bus.poke32(4, 0x1000);
    bus.words(0x1000, {0x7000, 0x41F8, 0x4000, 0x5680, 0x20C0, 0xC2C0, 0xB181, 0xB0FC, 0x5000, 0x66F2, 0x60EC});
}

std::vector<uint8_t> save(const M68020& cpu) {
    StateWriter w;
    cpu.saveState(w);
    return w.data;
}

// Byte offsets in the record.
constexpr size_t stackSelAt = 80, srAt = 88, cyclesAt = 110, irqAt = 118;

}  // namespace

TEST(M68020State, RecordSizeAndRefusedValues) {
    TestBus bus;
    loadLoop(bus);
    M68020 cpu(bus);
    cpu.reset();
    cpu.cacr = 1;
    for (int i = 0; i < 50; ++i) cpu.step();
    std::vector<uint8_t> good = save(cpu);
    ASSERT_EQ(good.size(), 129u);
    uint64_t valid = cpu.icValid;
    // With no valid cache entries the later check that a refused load keeps the cache would prove
    // nothing.
    ASSERT_NE(valid, 0u);

    // Puts a marker in regs[3] that the record does not hold, so even a partly applied load shows
    // up as a changed register. The snapshot is taken after the marker is set and must match byte
    // for byte afterwards.
    auto refused = [&](std::vector<uint8_t> record, const char* what) {
        StateReader r(record);
        cpu.regs[3] = 0xABCD;
        std::vector<uint8_t> before = save(cpu);
        cpu.loadState(r);
        EXPECT_FALSE(r.ok()) << what;
        EXPECT_EQ(save(cpu), before) << what;
        EXPECT_EQ(cpu.icValid, valid) << what << ": the cache is kept too";
        EXPECT_EQ(cpu.regs[3], 0xABCDu) << what;
        cpu.regs[3] = 0;
    };
    // The base record is saved again with regs[3] at 0, so it differs from the 0xABCD marker.
    cpu.regs[3] = 0;
    good = save(cpu);
    refused(std::vector<uint8_t>(good.begin(), good.end() - 1), "128 bytes");
    for (int64_t sel : {int64_t(3), int64_t(-1), int64_t(0), int64_t(2), int64_t(1) << 40}) {
        std::vector<uint8_t> bad = good;
        // Fields are stored low byte first: -1 becomes eight 0xFF bytes, and 1 << 40 sets only
        // byte 5, which a check of the low 32 bits alone would read as 0.
        for (int i = 0; i < 8; ++i) bad[stackSelAt + i] = static_cast<uint8_t>(static_cast<uint64_t>(sel) >> (8 * i));
        refused(bad, "stack selector not matching S and M");
    }
    {
        std::vector<uint8_t> bad = good;
        bad[srAt + 1] = 0x37;  // S and M set: the master stack, but the selector says 1
        refused(bad, "M set with the interrupt stack selected");
    }
    for (uint8_t level : {uint8_t(8), uint8_t(0xFF)}) {
        std::vector<uint8_t> bad = good;
        // All eight bytes are filled, so the values tried are 0x0808080808080808 and -1, not a
        // plain 8 and 255.
        for (int i = 0; i < 8; ++i) bad[irqAt + i] = level;
        refused(bad, "interrupt level");
    }
    {
        std::vector<uint8_t> bad = good;
        for (int i = 0; i < 8; ++i) bad[cyclesAt + i] = 0xFF;
        // The top byte 0x7F makes this the largest signed 64-bit value, which no further clock
        // could be added to.
        bad[cyclesAt + 7] = 0x7F;
        refused(bad, "cycle count at the end of the range");
    }
    // A consistent change is taken: the master stack with M set.
    std::vector<uint8_t> master = good;
    master[stackSelAt] = 2;
    master[srAt + 1] = 0x37;
    StateReader r(master);
    cpu.loadState(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(cpu.stackSel, 2);
    EXPECT_TRUE(cpu.master);
    EXPECT_EQ(cpu.icValid, 0u) << "a load empties the cache";
}

TEST(M68020State, LoadedRecordReplaysARun) {
    TestBus bus;
    loadLoop(bus);
    M68020 cpu(bus);
    cpu.reset();
    cpu.cacr = 1;
    for (int i = 0; i < 1000; ++i) cpu.step();
    std::vector<uint8_t> record = save(cpu);
    std::vector<uint8_t> memory = bus.mem;

    auto runFromRecord = [&] {
        // Memory is not part of the record and the loop writes to it, so it has to be put back
        // separately before each replay.
        bus.mem = memory;
        StateReader r(record);
        cpu.loadState(r);
        EXPECT_TRUE(r.ok());
        for (int i = 0; i < 100000; ++i) cpu.step();
        return std::make_pair(save(cpu), bus.mem);
    };
    auto first = runFromRecord();
    auto second = runFromRecord();
    EXPECT_EQ(first.first, second.first) << "registers and cycles";
    EXPECT_TRUE(first.second == second.second) << "memory";

    // Against the uninterrupted run: registers and memory agree (the cycles may not).
    TestBus straightBus;
    loadLoop(straightBus);
    M68020 straight(straightBus);
    straight.reset();
    straight.cacr = 1;
    // 101000 is the 1000 steps before the save plus the 100000 replayed after it.
    for (int i = 0; i < 101000; ++i) straight.step();
    // Fields are compared one by one because whole records include the cycle count, and a load
    // empties the cache, so refilling it can cost extra clocks.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(straight.regs[i], cpu.regs[i]) << i;
    EXPECT_EQ(straight.pc, cpu.pc);
    EXPECT_EQ(straight.sr(), cpu.sr());
    EXPECT_TRUE(straightBus.mem == bus.mem);
}
