// The machine with a small ROM of our own words: MEMC decode, paging and protection,
// I/O access widths, the floppy latches, frame lengths and damaged states.
#include "systems/archimedes/ArchimedesMachine.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace vantile;
using namespace vantile::arc;

namespace {

// A ROM that spins at 0 (b .).
std::vector<uint8_t> spinROM() {
    std::vector<uint8_t> rom(16, 0);
    const uint32_t word = 0xEAFFFFFE;
    for (int i = 0; i < 4; ++i) rom[static_cast<size_t>(i)] = static_cast<uint8_t>(word >> (8 * i));
    return rom;
}

struct MachineTest : ::testing::Test {
    ArchimedesMachine m{spinROM(), std::nullopt};
    // A CAM entry for 16 KB pages: physical page ppn at logical page lpn, level 0.
    void map16(uint32_t ppn, uint32_t lpn) { m.write32(CAMAddress(ppn, lpn), 0, false); }
    static uint32_t CAMAddress(uint32_t ppn, uint32_t lpn) {
        return 0x3800000u | lpn << 14 | (ppn & 31) << 2 | ppn >> 5;
    }
};

}  // namespace

TEST_F(MachineTest, ROMOverlaysLowMemoryUntilReadHigh) {
    EXPECT_EQ(m.read32(0, false), 0xEAFFFFFEu);
    m.write32(0x8000, 0x1234, false);  // vanishes while the ROM is at 0
    EXPECT_TRUE(m.romAtZero);
    m.read32(0x3800000, false);
    EXPECT_FALSE(m.romAtZero);
    EXPECT_EQ(m.read32(0x8000, false), 0u);
    EXPECT_TRUE(m.aborted);  // unmapped
}

TEST_F(MachineTest, PagingAndProtection) {
    m.read32(0x3800000, false);
    m.write32(0x36E0000 | 0x8, 0, false);  // 16 KB pages
    map16(5, 2);
    m.write32(0x2000000 + 0x14000, 0xCAFEF00D, false);
    m.aborted = false;
    EXPECT_EQ(m.read32(0x8000, false), 0xCAFEF00Du);
    EXPECT_FALSE(m.aborted);
    map16(5, 3);  // page 5 moves: logical page 2 is unmapped
    m.read32(0x8000, false);
    EXPECT_TRUE(m.aborted);
    m.aborted = false;
    EXPECT_EQ(m.read32(0xC000, false), 0xCAFEF00Du);
    // User mode: level 0 reads and writes; RAM and I/O above 32 MB abort at cost 2.
    m.privileged = false;
    const int64_t before = m.cycles;
    m.read32(0x2000000, false);
    EXPECT_TRUE(m.aborted);
    EXPECT_EQ(m.cycles - before, 2);
    m.aborted = false;
    m.write32(0xC000, 1, false);
    EXPECT_FALSE(m.aborted);
    m.privileged = true;
    // Rewriting the same page size keeps the mapping; another size clears it.
    m.write32(0x36E0000 | 0x8, 0, false);
    EXPECT_EQ(m.read32(0xC000, false), 1u);
    m.write32(0x36E0000 | 0xC, 0, false);
    m.read32(0xC000, false);
    EXPECT_TRUE(m.aborted);
}

TEST_F(MachineTest, IOAccessWidths) {
    m.write32(0x3200000 + 4 * 6, 0x00AB0000, false);  // IRQ A mask from bits 16-23
    EXPECT_EQ(m.ioc.maskA, 0xAB);
    m.write8(0x3200000 + 4 * 10, 0xCD, false);
    EXPECT_EQ(m.ioc.maskB, 0xCD);
    EXPECT_EQ(m.read8(0x3200000 + 4 * 6, false), 0xABu);
    EXPECT_EQ(m.read32(0x3200000 + 4 * 6, false), 0xABABABABu);
    // Latch B bit 3 going low resets the floppy controller once.
    m.fdc.sector = 9;
    m.write8(0x3250018, 0x08, false);
    m.write8(0x3250018, 0x00, false);
    EXPECT_EQ(m.fdc.sector, 1);
    m.fdc.sector = 9;
    m.write8(0x3250018, 0x00, false);
    EXPECT_EQ(m.fdc.sector, 9);
    // Latch A selects drive and side.
    m.write8(0x3250040, 0xEE, false);
    EXPECT_EQ(m.fdc.drive, 0);
    EXPECT_EQ(m.fdc.side, 1);
    // A sound register write clears the sound interrupt.
    m.ioc.levelB = 2;
    m.write32(0x3600000 | 4 << 17, 0, false);
    EXPECT_EQ(m.ioc.levelB, 0);
}

TEST_F(MachineTest, FramesAndTheLongestFrame) {
    m.runFrame();
    EXPECT_NEAR(static_cast<double>(m.cycles), 159744, 16);
    // VCR 1099 with 2,048-cycle lines stops at the 1,600,000-cycle bound, with sound
    // running to the end of it.
    m.vidc.write(0x80000000u | 1023u << 14);  // HCR
    m.vidc.timing[8] = 1099;                  // VCR beyond what the register holds
    m.vidc.write(0xE0000008u);                // 8 MHz
    m.vidc.write(0xC0000000u);                // fastest sound
    for (int i = 0; i < 16; ++i) m.ram[0x1000 + static_cast<size_t>(i)] = static_cast<uint8_t>(i & 1 ? 0xFE : 0xFF);
    m.write32(0x3600000 | 4 << 17 | 0x1000 >> 2, 0, false);
    m.write32(0x3600000 | 5 << 17 | 0x1000 >> 2, 0, false);
    m.write32(0x3600000 | 6 << 17, 0, false);
    m.write32(0x36E0000 | 0x800, 0, false);
    std::vector<float> out(20000);
    m.audioLeft.read(out.data(), 20000);
    const int64_t start = m.cycles;
    m.runFrame();
    EXPECT_GE(m.cycles - start, 1600000);
    EXPECT_LT(m.cycles - start, 1600100);
    const int64_t n = m.audioLeft.read(out.data(), 20000);
    EXPECT_GT(n, 9500);
    for (int64_t i = 0; i < n; ++i) ASSERT_TRUE(std::isfinite(out[static_cast<size_t>(i)]));
}

TEST_F(MachineTest, FetchesFollowTheROMSpeedAndTheMap) {
    auto put = [](std::vector<uint8_t>& bytes, size_t at, uint32_t word) {
        for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(word >> (8 * i));
    };
    // add pc,pc,#0x3800000 (on to the ROM up high), then add r0,r0,#1 all the way.
    std::vector<uint8_t> rom(0x4000);
    put(rom, 0, 0xE28FF50E);
    for (size_t a = 4; a < rom.size(); a += 4) put(rom, a, 0xE2800001);
    ArchimedesMachine arc{rom, std::nullopt};
    for (int i = 0; i < 4; ++i) arc.cpu.step();
    ASSERT_FALSE(arc.romAtZero);
    // The ROM's speed set between two fetches from the same 4 KB: 4 cycles a word, then 3.
    int64_t before = arc.cycles;
    for (int i = 0; i < 4; ++i) arc.cpu.step();
    EXPECT_EQ(arc.cycles - before, 16);
    arc.write32(0x36E0000 | 0x40, 0, false);
    before = arc.cycles;
    for (int i = 0; i < 4; ++i) arc.cpu.step();
    EXPECT_EQ(arc.cycles - before, 12);

    // Code at logical 0 in physical page 5 (add r0,r0,#1), then the page moved to
    // physical page 6 (add r0,r0,#16) under it: two words fetched before, eight after.
    arc.write32(0x36E0000 | 0x8, 0, false);  // 16 KB pages
    for (size_t a = 0; a < 0x4000; a += 4) {
        put(arc.ram, 0x14000 + a, 0xE2800001);
        put(arc.ram, 0x18000 + a, 0xE2800010);
    }
    arc.write32(CAMAddress(5, 0), 0, false);
    arc.cpu.reset();
    for (int i = 0; i < 10; ++i) arc.cpu.step();
    EXPECT_EQ(arc.cpu.r[0], 10u);
    arc.write32(CAMAddress(6, 0), 0, false);
    for (int i = 0; i < 10; ++i) arc.cpu.step();
    EXPECT_EQ(arc.cpu.r[0], 10u + 2 + 8 * 16);
    // A store into the code ahead is what runs when it comes (add r0,r0,#256).
    arc.write32(0x2000000 + 0x18000 + 4 * 24, 0xE2800C01, false);
    for (int i = 0; i < 6; ++i) arc.cpu.step();
    EXPECT_EQ(arc.cpu.r[0], 140u + 5 * 16 + 256);
}

TEST_F(MachineTest, DamagedStatesAreRefused) {
    StateWriter good;
    m.save(good);
    {
        StateReader r(good.data);
        ArchimedesMachine copy(spinROM(), std::nullopt);
        copy.load(r);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.remaining(), 0);
    }
    auto damaged = [&](auto change) {
        ArchimedesMachine other(spinROM(), std::nullopt);
        change(other);
        StateWriter w;
        other.save(w);
        StateReader r(w.data);
        ArchimedesMachine copy(spinROM(), std::nullopt);
        copy.load(r);
        return r.failed();
    };
    EXPECT_TRUE(damaged([](ArchimedesMachine& x) { x.soundFIFOIndex = 17; }));
    EXPECT_TRUE(damaged([](ArchimedesMachine& x) { x.soundSlot = 8; }));
    EXPECT_TRUE(damaged([](ArchimedesMachine& x) { x.vidc.stereo[3] = 9; }));
    EXPECT_TRUE(damaged([](ArchimedesMachine& x) { x.vidc.soundFrequency = 300; }));
    EXPECT_TRUE(damaged([](ArchimedesMachine& x) { x.ioc.reload[0] = -1; }));
    EXPECT_TRUE(damaged([](ArchimedesMachine& x) { x.cmos.bits = 40; }));
    EXPECT_TRUE(damaged([](ArchimedesMachine& x) { x.keyboard.allowed = 9; }));
    EXPECT_TRUE(damaged([](ArchimedesMachine& x) { x.physicalOwner[3] = 9000; }));
    EXPECT_TRUE(damaged([](ArchimedesMachine& x) { x.soundCycle = 1 << 30; }));
    EXPECT_FALSE(damaged([](ArchimedesMachine&) {}));
}
