// The SCU against a memory bus of its own: interrupt priorities, masks and the
// acknowledge, the timers, the DMA levels (direct, indirect, start factors, address
// updates, end interrupts), the DSP ports and the saved record.
#include "systems/saturn/scu/SCU.hpp"
#include "systems/saturn/tests/DSPEncoder.hpp"

#include <gtest/gtest.h>

#include <unordered_map>
#include <vector>

using namespace vantile;
using namespace vantile::saturn;

namespace {

constexpr uint32_t all = 0xFFFFFFFF;
constexpr uint32_t cdPort = 0x05818000;

struct Bus : SCUBus {
    std::unordered_map<uint32_t, uint16_t> memory;  // halfwords by even address
    int64_t now = 1000;
    std::vector<std::pair<int, bool>> irq;
    uint32_t portWord = 0x10000;  // the data port hands out counting words
    int portReads = 0, writes16 = 0, writes32 = 0, sprite = 0;

    uint16_t scuRead16(uint32_t a) override {
        auto it = memory.find(a & 0x07FFFFFE);
        return it == memory.end() ? 0 : it->second;
    }
    void scuWrite16(uint32_t a, uint16_t v) override {
        ++writes16;
        memory[a & 0x07FFFFFE] = v;
    }
    uint32_t scuRead32(uint32_t a) override {
        if ((a & 0x07FFFFFF) == cdPort) {
            ++portReads;
            return portWord++;
        }
        return uint32_t(scuRead16(a)) << 16 | scuRead16(a + 2);
    }
    void scuWrite32(uint32_t a, uint32_t v) override {
        ++writes32;
        memory[a & 0x07FFFFFE] = uint16_t(v >> 16);
        memory[(a + 2) & 0x07FFFFFE] = uint16_t(v);
    }
    void setMasterIRQ(int level, bool on) override { irq.emplace_back(level, on); }
    int64_t masterCycles() const override { return now; }
    void vdp1DrawingEnded() override { ++sprite; }

    void put32(uint32_t a, uint32_t v) {
        memory[a] = uint16_t(v >> 16);
        memory[a + 2] = uint16_t(v);
    }
    uint32_t get32(uint32_t a) { return uint32_t(scuRead16(a)) << 16 | scuRead16(a + 2); }
};

struct ScuRig {
    Bus bus;
    SCU scu{bus};
    // Level `l`'s registers, as the SH-2 writes them.
    void channel(int l, uint32_t src, uint32_t dst, uint32_t size, uint32_t add = 0x101, uint32_t mode = 7) {
        const uint32_t b = 0x20 * l;
        scu.write32(b + 0x00, src, all);
        scu.write32(b + 0x04, dst, all);
        scu.write32(b + 0x08, size, all);
        scu.write32(b + 0x0C, add, all);
        scu.write32(b + 0x14, mode, all);
    }
    void go(int l) { scu.write32(0x20 * l + 0x10, 0x101, all); }
};

TEST(SCUTest, EachSourceHasItsVectorAndLevel) {
    const int levels[14] = {15, 14, 13, 12, 11, 10, 9, 8, 8, 6, 6, 5, 3, 2};
    for (int b = 0; b < 14; ++b) {
        ScuRig rig;
        rig.scu.write32(0xA0, 0, all);
        rig.scu.raise(b);
        ASSERT_EQ(rig.bus.irq.size(), 1u);
        EXPECT_EQ(rig.bus.irq[0], std::make_pair(levels[b], true));
        EXPECT_EQ(rig.scu.registers().ist, 0u);  // taken off IST when raised
        EXPECT_EQ(rig.scu.acknowledge(), 0x40 + b);
        EXPECT_EQ(rig.bus.irq.back(), std::make_pair(levels[b], false));
    }
    // Bits 14 and up are never looked at.
    ScuRig high;
    high.scu.write32(0xA0, 0, all);
    high.scu.raise(14);
    EXPECT_TRUE(high.bus.irq.empty());
}

TEST(SCUTest, PriorityAcknowledgeAndMask) {
    ScuRig rig;
    rig.scu.write32(0xA0, 0, all);
    rig.scu.write32(0xA4, 0, all);
    rig.scu.registers().ist = 0;
    rig.scu.registers().currentLevel = 15;  // hold delivery while both are set
    rig.scu.raise(SCU::VBlankOut);
    rig.scu.raise(SCU::VBlankIn);
    rig.scu.registers().currentLevel = 0;
    rig.scu.testPendingIRQs();
    EXPECT_EQ(rig.bus.irq.back(), std::make_pair(15, true));
    EXPECT_EQ(rig.scu.acknowledge(), 0x40);
    EXPECT_EQ(rig.bus.irq.size(), 2u);  // the next waits for the scheduler's step
    rig.scu.retestIfPending();
    EXPECT_EQ(rig.bus.irq.back(), std::make_pair(14, true));
    EXPECT_EQ(rig.scu.acknowledge(), 0x41);

    // Masked sources wait in IST until unmasked; IMS reads back.
    ScuRig masked;
    masked.scu.raise(SCU::Timer0);  // masked at power on (IMS 0xBFFF)
    EXPECT_TRUE(masked.bus.irq.empty());
    EXPECT_EQ(masked.scu.read32(0xA4), 1u << 3);
    masked.scu.write32(0xA0, 0xBFF7, 0x0000FFFF);
    EXPECT_EQ(masked.scu.read32(0xA0), 0xBFF7u);
    EXPECT_EQ(masked.bus.irq.back(), std::make_pair(12, true));

    // Writing 0 into IST clears; 1 keeps; untouched lanes keep.
    ScuRig clear;
    clear.scu.registers().ist = 0x0303;
    clear.scu.write32(0xA4, 0xFFFFFFFE, 0x000000FF);
    EXPECT_EQ(clear.scu.read32(0xA4), 0x0302u);
}

TEST(SCUTest, Timers) {
    // Timer 0 with T0C = 0 fires on the first line of the frame.
    ScuRig t0;
    t0.scu.write32(0xA0, 0, all);
    t0.scu.write32(0x90, 0, all);
    t0.scu.write32(0x98, 1, 0x0000FFFF);
    t0.scu.vblankOut();
    t0.scu.acknowledge();
    t0.scu.write32(0xA4, 0, all);
    t0.scu.write32(0xA0, ~(1u << 3), all);
    t0.scu.hblankIn();
    EXPECT_EQ(t0.bus.irq.back(), std::make_pair(12, true));
    // Timer 1 armed on that line: T1S x 4 + 1 cycles later.
    ScuRig t1;
    t1.scu.write32(0xA0, ~(1u << 4), all);
    t1.scu.write32(0x94, 10, all);
    t1.scu.write32(0x90, 5, all);
    t1.scu.write32(0x98, 1, all);
    t1.scu.hblankIn();  // no match, T1MD clear: armed anyway
    EXPECT_EQ(t1.scu.nextEvent(), 1000 + 41);
    t1.scu.service(1040);
    EXPECT_TRUE(t1.bus.irq.empty());
    t1.scu.service(1041);
    EXPECT_EQ(t1.bus.irq.back(), std::make_pair(11, true));
    EXPECT_EQ(t1.scu.nextEvent(), SCU::none);

    // With T1MD set and T0C never reached, timer 1 never fires.
    ScuRig never;
    never.scu.write32(0x90, 300, all);
    never.scu.write32(0x98, 0x101, all);
    for (int line = 0; line < 263; ++line) never.scu.hblankIn();
    EXPECT_EQ(never.scu.nextEvent(), SCU::none);
    // A match arms it once; the counter wraps at 9 bits; TENB off clears the counter.
    never.scu.write32(0x90, 263, all);
    never.scu.hblankIn();
    EXPECT_NE(never.scu.nextEvent(), SCU::none);
    EXPECT_EQ(never.scu.registers().timer0Counter, 264u);
    never.scu.write32(0x98, 0, all);
    EXPECT_EQ(never.scu.registers().timer0Counter, 0u);
    EXPECT_EQ(never.scu.nextEvent(), SCU::none);
}

TEST(SCUTest, DirectCountsAndTheVdp1Limit) {
    struct Case {
        int level;
        uint32_t dst, size, moved;
    };
    const Case cases[] = {
        {1, 0x06000000, 0, 0x1000},        // DxC 0: 0x1000 bytes on levels 1 and 2
        {2, 0x06000000, 0, 0x1000},
        {0, 0x06000000, 0, 0x100000},      // and 0x100000 on level 0
        {0, 0x06000000, 0x10, 0x10},
        {0, 0x05C40000, 0, 0x40000},       // stops at the end of the VDP1's VRAM
        {1, 0x06000000, 3, 4},             // an odd size moves one more halfword
    };
    for (const Case& c : cases) {
        ScuRig rig;
        rig.channel(c.level, 0x00200000, c.dst, c.size);
        rig.go(c.level);
        EXPECT_EQ(rig.bus.writes16 * 2, int(c.moved)) << "level " << c.level << " size " << c.size;
        EXPECT_EQ(rig.scu.registers().dma[c.level].endAt, 1000 + std::max<int64_t>(c.moved, 4) / 4);
    }
}

TEST(SCUTest, EndInterruptAndStatus) {
    ScuRig rig;
    rig.scu.write32(0xA0, 0, all);
    for (uint32_t i = 0; i < 16; i += 2) rig.bus.memory[0x00200000 + i] = uint16_t(0x1000 + i);
    rig.channel(0, 0x00200000, 0x06001000, 16);
    rig.go(0);
    EXPECT_EQ(rig.bus.get32(0x0600100C), 0x100C100Eu);
    EXPECT_EQ(rig.scu.read32(0x7C), 0x10u);
    EXPECT_EQ(rig.scu.read32(0x5C), 0x10u);
    rig.scu.service(1003);
    EXPECT_TRUE(rig.bus.irq.empty());
    rig.scu.service(1004);
    EXPECT_EQ(rig.scu.read32(0x7C), 0u);
    EXPECT_EQ(rig.bus.irq.back(), std::make_pair(5, true));
    EXPECT_EQ(rig.scu.acknowledge(), 0x4B);
    // Levels 1 and 2 end with their own bits.
    for (int level = 1; level < 3; ++level) {
        rig.scu.retestIfPending();
        rig.channel(level, 0x00200000, 0x06001000, 8);
        rig.go(level);
        EXPECT_EQ(rig.scu.read32(0x5C), 0x10u << (4 * level));
        rig.scu.service(2000);
        EXPECT_EQ(rig.scu.acknowledge(), 0x4B - level);
    }
}

TEST(SCUTest, DataPortTransfers) {
    // Read add 0 from the CD block's port: 32-bit words into consecutive addresses.
    ScuRig rig;
    rig.channel(0, cdPort, 0x06002000, 16, 0x001);
    rig.go(0);
    EXPECT_EQ(rig.bus.portReads, 4);
    EXPECT_EQ(rig.bus.get32(0x06002000), 0x10000u);
    EXPECT_EQ(rig.bus.get32(0x0600200C), 0x10003u);
    // Elsewhere the step is twice the write add: 8 writes two words per step.
    ScuRig eight;
    eight.channel(0, cdPort, 0x05A00000, 16, 0x002);
    eight.go(0);
    EXPECT_EQ(eight.bus.portReads, 4);
    EXPECT_EQ(eight.bus.get32(0x05A00004), 0x10001u);
    EXPECT_EQ(eight.bus.get32(0x05A0000C), 0x10003u);
    // With read add 4 the halfword path runs.
    ScuRig half;
    half.channel(0, cdPort, 0x06002000, 16, 0x101);
    half.go(0);
    EXPECT_EQ(half.bus.portReads, 0);
    EXPECT_EQ(half.bus.writes16, 8);
}

TEST(SCUTest, AddressUpdatesAndSteps) {
    ScuRig rig;
    rig.channel(1, 0x00200000, 0x05A00000, 8, 0x103, (1u << 16) | (1u << 8) | 7);  // write add 8
    rig.go(1);
    EXPECT_EQ(rig.scu.read32(0x20), 0x00200008u);
    EXPECT_EQ(rig.scu.read32(0x24), 0x05A00020u);
    // Read add 0 reads the same halfword every time; no update without RUP/WUP.
    ScuRig fixed;
    fixed.bus.memory[0x00200000] = 0xBEEF;
    fixed.channel(1, 0x00200000, 0x06000000, 6, 0x001);
    fixed.go(1);
    EXPECT_EQ(fixed.bus.scuRead16(0x06000004), 0xBEEF);
    EXPECT_EQ(fixed.scu.read32(0x20), 0x00200000u);
}

TEST(SCUTest, RegisterLanes) {
    ScuRig rig;
    rig.scu.write32(0x00, 0xFFFFFFFF, 0xFFFF0000);
    EXPECT_EQ(rig.scu.read32(0x00), 0x07FF0000u);
    rig.scu.write32(0x28, 0xFFFFFFFF, all);
    EXPECT_EQ(rig.scu.read32(0x28), 0xFFFu);
    rig.scu.write32(0x08, 0xFFFFFFFF, all);
    EXPECT_EQ(rig.scu.read32(0x08), 0xFFFFFu);
    // Only the lanes touched change the steps and the modes.
    rig.scu.write32(0x0C, 0x000, 0x000000FF);
    EXPECT_EQ(rig.scu.registers().dma[0].srcAdd, 4u);
    EXPECT_EQ(rig.scu.registers().dma[0].dstAdd, 0u);
    rig.scu.write32(0x0C, 0x007, 0x0000FF00);
    EXPECT_EQ(rig.scu.registers().dma[0].srcAdd, 0u);
    EXPECT_EQ(rig.scu.registers().dma[0].dstAdd, 0u);
    rig.scu.write32(0x0C, 0x007, 0x000000FF);
    EXPECT_EQ(rig.scu.registers().dma[0].dstAdd, 128u);
    rig.scu.write32(0x14, 0x01010103, 0xFF0000FF);
    EXPECT_TRUE(rig.scu.registers().dma[0].indirect);
    EXPECT_FALSE(rig.scu.registers().dma[0].rup);
    EXPECT_EQ(rig.scu.registers().dma[0].startFactor, 3);
    EXPECT_EQ(rig.scu.read32(0x0C), 0u);
    EXPECT_EQ(rig.scu.read32(0xC8), 4u);
    EXPECT_EQ(rig.scu.read32(0x60), 0u);
    // The start bit starts only a channel whose factor is 7.
    ScuRig start;
    start.channel(0, 0x00200000, 0x06000000, 4, 0x101, 3);
    start.go(0);
    EXPECT_EQ(start.bus.writes16, 0);
    start.scu.write32(0x14, 7, all);
    start.scu.write32(0x10, 0x001, 0x000000FF);  // enabled from before
    EXPECT_EQ(start.bus.writes16, 2);
    start.scu.write32(0x10, 0x001, 0x0000FFFF);  // bit 8 clear: disabled
    EXPECT_EQ(start.bus.writes16, 2);
}

TEST(SCUTest, StartFactors) {
    struct Case {
        int factor;
        void (*event)(ScuRig&);
        int source;
    };
    const Case cases[] = {
        {0, [](ScuRig& r) { r.scu.vblankIn(); }, 0},
        {1, [](ScuRig& r) { r.scu.vblankOut(); }, 1},
        {2, [](ScuRig& r) { r.scu.hblankIn(); }, 2},
        {3, [](ScuRig& r) { r.scu.write32(0x98, 1, all), r.scu.registers().timer0Counter = 0, r.scu.hblankIn(); }, 3},
        {4, [](ScuRig& r) { r.scu.write32(0x98, 1, all), r.scu.hblankIn(), r.scu.service(r.bus.now + 1); }, 4},
        {5, [](ScuRig& r) { r.scu.soundRequest(); }, 6},
        {6, [](ScuRig& r) { r.scu.setVDP1End(1000), r.scu.service(1000); }, 13},
    };
    for (const Case& c : cases) {
        ScuRig rig;
        for (int level = 0; level < 3; ++level) rig.channel(level, 0x00200000, 0x06000000 + 0x100 * level, 4, 0x101, c.factor);
        rig.channel(1, 0x00200000, 0x06000100, 4, 0x101, (c.factor + 1) % 7);  // another factor: not started
        for (int level = 0; level < 3; ++level) rig.scu.write32(0x20 * level + 0x10, 0x100, 0x0000FF00);
        c.event(rig);
        EXPECT_EQ(rig.bus.writes16, 4) << "factor " << c.factor;
        EXPECT_TRUE(rig.scu.registers().ist & (1u << c.source)) << "factor " << c.factor;
        // Still enabled: the next occurrence starts them again.
        c.event(rig);
        EXPECT_EQ(rig.bus.writes16, 8) << "factor " << c.factor;
    }
    ScuRig sprite;
    sprite.scu.setVDP1End(1500);
    sprite.scu.service(1500);
    EXPECT_EQ(sprite.bus.sprite, 1);
    EXPECT_EQ(sprite.scu.nextEvent(), SCU::none);
}

TEST(SCUTest, IndirectTables) {
    ScuRig rig;
    const uint32_t table = 0x06010000;
    for (uint32_t i = 0; i < 8; i += 2) rig.bus.memory[0x00200000 + i] = uint16_t(0xA000 + i);
    for (uint32_t i = 0; i < 4; i += 2) rig.bus.memory[0x00300000 + i] = uint16_t(0xB000 + i);
    rig.bus.put32(table + 0, 8), rig.bus.put32(table + 4, 0x06020000), rig.bus.put32(table + 8, 0x00200000);
    rig.bus.put32(table + 12, 4), rig.bus.put32(table + 16, 0x06030000), rig.bus.put32(table + 20, 0x80300000);
    rig.channel(1, 0, table + 2, 0, 0x101, (1u << 24) | (1u << 8) | 7);
    rig.go(1);
    EXPECT_EQ(rig.bus.get32(0x06020004), 0xA004A006u);
    EXPECT_EQ(rig.bus.get32(0x06030000), 0xB000B002u);
    EXPECT_EQ(rig.bus.writes16, 6);
    EXPECT_EQ(rig.scu.read32(0x24), table + 24);  // past the last entry read
    EXPECT_EQ(rig.scu.registers().dma[1].endAt, 1000 + (8 + 12 + 4 + 12) / 4);

    // A table with no last mark stops after 4096 entries (each of count 0: 0x2000 bytes).
    ScuRig endless;
    endless.channel(2, 0, 0x06100000, 0, 0x001, (1u << 24) | 7);
    endless.go(2);
    EXPECT_EQ(endless.bus.writes16, 4096 * 0x1000);
}

TEST(SCUTest, DspPortsAndItsDma) {
    using namespace dspasm;
    ScuRig rig;
    rig.scu.write32(0xA0, ~(1u << 5), all);
    rig.bus.put32(0x06000040, 0x12345678);
    const uint32_t program[] = {mvi(RA0, 0x06000040 / 4), dma(false, 0, 1, 1), ENDI};
    rig.scu.write32(0x80, 0x8000, all);
    for (uint32_t w : program) rig.scu.write32(0x84, w, all);
    rig.scu.write32(0x80, 0x18000, all);
    rig.scu.dsp.run(100);
    EXPECT_EQ(rig.bus.irq.back(), std::make_pair(10, true));
    EXPECT_TRUE(rig.scu.read32(0x80) & SCUDSP::E);
    // Each read of PDD, whatever its width, advances the address.
    rig.scu.write32(0x88, 0, all);
    EXPECT_EQ(rig.scu.read32(0x8C), 0x12345678u);
    rig.scu.write32(0x88, 0, all);
    rig.scu.write32(0x8C, 7, all);
    rig.scu.write32(0x8C, 8, all);
    rig.scu.write32(0x88, 0, all);
    rig.scu.read32(0x8C);
    EXPECT_EQ(rig.scu.read32(0x8C), 8u);
    EXPECT_EQ(rig.scu.read32(0x84), 0u);
}

TEST(SCUTest, ResetKeepsTimerSettings) {
    ScuRig rig;
    rig.scu.write32(0x90, 7, all);
    rig.scu.write32(0x94, 9, all);
    rig.scu.write32(0xA0, 0, all);
    rig.scu.write32(0x98, 0x101, all);
    rig.channel(0, 4, 8, 12, 0x000, 0x01010100);
    rig.scu.reset();
    EXPECT_EQ(rig.scu.registers().t0c, 7u);
    EXPECT_EQ(rig.scu.registers().t1s, 9u);
    EXPECT_EQ(rig.scu.read32(0xA0), 0xBFFFu);
    EXPECT_FALSE(rig.scu.registers().tenb);
    EXPECT_EQ(rig.scu.read32(0x00), 0u);
    EXPECT_EQ(rig.scu.registers().dma[0].startFactor, 7);
    EXPECT_EQ(rig.scu.registers().dma[0].srcAdd, 4u);
}

std::vector<uint8_t> record(const SCU& s) {
    StateWriter w;
    s.saveState(w);
    return w.data;
}

TEST(SCUTest, StateRoundTripAndRefusals) {
    ScuRig rig;
    rig.scu.write32(0xA0, 0x1234, all);
    rig.scu.write32(0x98, 0x101, all);
    rig.scu.write32(0x94, 3, all);
    rig.scu.write32(0x90, 0, all);
    rig.scu.hblankIn();
    rig.channel(2, 0x00200000, 0x06000000, 0x20, 0x102, 0x00010103);
    rig.scu.write32(0x50, 0x100, all);
    rig.scu.registers().currentLevel = 12, rig.scu.registers().currentVector = 0x43;
    rig.scu.dsp.registers().ct = {1, 2, 3, 4};
    const auto saved = record(rig.scu);

    ScuRig copy;
    StateReader r(saved);
    ASSERT_TRUE(copy.scu.loadState(r));
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_EQ(record(copy.scu), saved);

    // Offsets of values the reader must check (level 0's record is 33 bytes).
    constexpr size_t channelBytes = 33, afterChannels = 3 * channelBytes;
    struct Bad {
        size_t at;
        std::vector<uint8_t> bytes;
    };
    const Bad cases[] = {
        {24, {8}},                          // level 0 start factor
        {12, {3}},                          // read step 3
        {16, {6}},                          // write step 6
        {16, {0, 1}},                       // write step 256
        {channelBytes + 8, {0, 0x10}},      // level 1 size past 12 bits
        {0, {0, 0, 0, 0x08}},               // read address past 27 bits
        {afterChannels, {1}},               // DSTA bit 0
        {afterChannels + 12, {16}},         // current level 16
        {afterChannels + 12, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},  // -1
        {afterChannels + 20, {0x4E}},       // vector past the table
        {afterChannels + 28, {0, 4}},       // T0C past 10 bits
        {afterChannels + 38, {0, 2}},       // timer 0 counter past 9 bits
    };
    for (const Bad& b : cases) {
        auto state = saved;
        std::copy(b.bytes.begin(), b.bytes.end(), state.begin() + static_cast<std::ptrdiff_t>(b.at));
        ScuRig target;
        target.scu.write32(0xA0, 0x55, all);
        const auto before = record(target.scu);
        StateReader br(state);
        EXPECT_FALSE(target.scu.loadState(br)) << "offset " << b.at;
        EXPECT_EQ(record(target.scu), before) << "offset " << b.at;
    }
    // A damaged DSP record (counter 64) refuses the whole SCU record.
    auto dspBad = saved;
    dspBad[saved.size() - 48 - 4] = 64;  // CT0: 48 bytes of registers follow the counters
    ScuRig target;
    StateReader dr(dspBad);
    EXPECT_FALSE(target.scu.loadState(dr));
    EXPECT_EQ(target.scu.registers().ism, 0xBFFFu);
    // A cut record.
    auto cut = saved;
    cut.resize(cut.size() - 1);
    StateReader cr(cut);
    EXPECT_FALSE(target.scu.loadState(cr));
}

}  // namespace
