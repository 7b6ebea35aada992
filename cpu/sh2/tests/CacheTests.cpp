// The cache through the processor's data paths on the Saturn test bus.
#include "cpu/sh2/tests/Rig.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vantile;
using namespace vantile::sh2;
using namespace vantile::sh2::test;

constexpr uint32_t CCR = 0xFFFFFE92;

struct Cached : Rig {
    explicit Cached(uint8_t ccr = Cache::CE) {
        for (uint32_t i = 0; i < 0x100000; i += 4) bus->poke32(0x06000000 + i, 0x06000000 + i);
        cpu->write8(CCR, ccr);
    }
    int way(uint32_t a) const {
        for (int w = 0; w < 4; ++w)
            if (bus->cache.tags[Cache::setOf(a) * 4 + w] == Cache::tagOf(a)) return w;
        return -1;
    }
};

// The victim among the ways in use: an invalid way first, else the one used longest
// ago (counter - stamp, modulo 256), the lowest way on ties.
TEST(SH2Cache, VictimChoice) {
    struct Case {
        const char* what;
        uint8_t ccr;
        std::array<uint32_t, 4> tags;
        std::array<uint8_t, 4> age;
        uint8_t counter;
        int victim;
    };
    constexpr uint32_t V = 0x80000000;
    const Case cases[] = {
        {"first invalid", 1, {V | 1, 0, V | 2, 0}, {0, 0, 0, 0}, 0, 1},
        {"oldest stamp", 1, {V | 1, V | 2, V | 3, V | 4}, {10, 5, 20, 30}, 40, 1},
        {"ties take the lowest way", 1, {V | 1, V | 2, V | 3, V | 4}, {9, 7, 7, 8}, 10, 1},
        {"counter wrapped", 1, {V | 1, V | 2, V | 3, V | 4}, {250, 2, 3, 4}, 5, 0},
        {"two-way ignores ways 0 and 1", 9, {0, 0, V | 3, V | 4}, {0, 0, 8, 6}, 9, 3},
        {"two-way invalid", 9, {V | 1, V | 2, 0, V | 4}, {0, 0, 0, 0}, 0, 2},
    };
    for (const Case& c : cases) {
        Cache cache;
        cache.ccr = c.ccr;
        for (int w = 0; w < 4; ++w) {
            cache.tags[5 * 4 + w] = c.tags[w];
            cache.age[5 * 4 + w] = c.age[w];
        }
        cache.useCounter = c.counter;
        EXPECT_EQ(cache.victim(5), c.victim) << c.what;
    }
}

TEST(SH2Cache, AreasAndModes) {
    {
        Cached rig;
        TestSH2& cpu = *rig.cpu;
        int64_t reads = rig.bus->memoryReads;
        EXPECT_EQ(cpu.read32(0x06000100), 0x06000100u);
        EXPECT_EQ(rig.bus->memoryReads, reads + 4) << "a fill reads the whole line";
        EXPECT_EQ(cpu.read16(0x0600010A), 0x0108u);
        EXPECT_EQ(rig.bus->memoryReads, reads + 4) << "a hit stays in the cache";
        EXPECT_EQ(cpu.read32(0x26000200), 0x06000200u);
        EXPECT_EQ(cpu.read32(0x05E00000), 0u);
        EXPECT_EQ(rig.way(0x06000200), -1) << "cache-through never allocates";
        EXPECT_EQ(rig.way(0x05E00000), -1) << "nor an uncacheable address";
        // A write goes to memory and updates the cached copy.
        cpu.write16(0x06000102, 0xBEEF);
        EXPECT_EQ(rig.bus->peek32(0x06000100), 0x0600BEEFu);
        EXPECT_EQ(cpu.read32(0x06000100), 0x0600BEEFu);
        // Memory changed behind the cache stays invisible until the line is purged.
        rig.bus->poke32(0x06000104, 0x11111111);
        EXPECT_EQ(cpu.read32(0x06000104), 0x06000104u);
        EXPECT_EQ(cpu.read32(0x26000104), 0x11111111u);
        cpu.write8(0x46000104, 0);
        EXPECT_EQ(rig.way(0x06000100), -1) << "associative purge";
        EXPECT_EQ(cpu.read32(0x06000104), 0x11111111u);
        EXPECT_EQ(cpu.read32(0x40000000), 0xA5A5A5A5u);
    }
    {
        // CE clear: reads come from memory; writes still update a line left valid.
        Cached rig;
        TestSH2& cpu = *rig.cpu;
        cpu.read32(0x06000300);
        cpu.write8(CCR, 0);
        rig.bus->poke32(0x06000300, 0x22222222);
        EXPECT_EQ(cpu.read32(0x06000300), 0x22222222u);
        cpu.write32(0x06000300, 0x33333333);
        cpu.write8(CCR, Cache::CE);
        EXPECT_EQ(cpu.read32(0x06000300), 0x33333333u) << "the line took the write";
    }
    {
        // OD: a miss reads memory and allocates nothing; hits still hit.
        Cached rig;
        TestSH2& cpu = *rig.cpu;
        cpu.read32(0x06000400);
        cpu.write8(CCR, Cache::CE | Cache::OD);
        cpu.read32(0x06000800);
        EXPECT_EQ(rig.way(0x06000800), -1);
        int64_t reads = rig.bus->memoryReads;
        cpu.read32(0x06000404);
        EXPECT_EQ(rig.bus->memoryReads, reads);
    }
    {
        // Two-way mode: lines in ways 0 and 1 are neither hit nor replaced, but take writes.
        Cached rig;
        TestSH2& cpu = *rig.cpu;
        cpu.read32(0x06000000);
        ASSERT_EQ(rig.way(0x06000000), 0);
        cpu.write8(CCR, Cache::CE | Cache::TW);
        for (uint32_t i = 1; i <= 3; ++i) cpu.read32(0x06000000 + i * 0x400);  // same set
        EXPECT_EQ(rig.way(0x06000000), 0);
        EXPECT_EQ(rig.way(0x06000400), -1) << "replaced within ways 2 and 3";
        EXPECT_EQ(rig.way(0x06000800), 3);
        EXPECT_EQ(rig.way(0x06000C00), 2) << "took the older of ways 2 and 3";
        cpu.write32(0x06000000, 0x44444444);
        EXPECT_EQ(rig.bus->cache.lines[0], 0x44);
        int64_t reads = rig.bus->memoryReads;
        cpu.read32(0x06000000);
        EXPECT_EQ(rig.bus->memoryReads, reads + 4) << "way 0 is not looked at";
    }
    {
        // Address array: the way is CCR bits 7-6; only long writes act; CP empties all.
        Cached rig(Cache::CE | 0x40);
        TestSH2& cpu = *rig.cpu;
        cpu.write32(0x60000050, 0x06000404);
        EXPECT_EQ(rig.bus->cache.tags[5 * 4 + 1], 0x80000000u | (0x06000400u >> 10));
        EXPECT_EQ(cpu.read32(0x60000050), 0x06000404u & 0x1FFFFC04u);
        EXPECT_EQ(cpu.read16(0x60000052), 0x0404u);
        EXPECT_EQ(cpu.read8(0x60000051), 0x00u);
        cpu.write8(0x60000050, 0);
        cpu.write16(0x60000050, 0);
        EXPECT_NE(rig.bus->cache.tags[5 * 4 + 1], 0u) << "narrow writes change nothing";
        cpu.write32(0x60000050, 0);
        EXPECT_EQ(rig.bus->cache.tags[5 * 4 + 1], 0u);
        cpu.read32(0x06000000);
        cpu.write8(CCR, Cache::CE | Cache::CP);
        EXPECT_EQ(rig.way(0x06000000), -1);
        EXPECT_EQ(cpu.read8(CCR) & Cache::CP, 0);
    }
}

// The DMA controller reads memory past the cache and updates cached lines it writes.
TEST(SH2Cache, DmaWritesUpdateCachedLines) {
    Cached rig;
    TestSH2& cpu = *rig.cpu;
    cpu.read32(0x06002000);
    rig.bus->poke32(0x06003000, 0xCAFEF00D);
    cpu.write32(0xFFFFFF80, 0x06003000);  // SAR0
    cpu.write32(0xFFFFFF84, 0x06002000);  // DAR0
    cpu.write32(0xFFFFFF88, 1);           // TCR0
    cpu.write32(0xFFFFFF8C, 0x5A01);      // CHCR0: both increment, long, auto, DE
    cpu.write32(0xFFFFFFB0, 1);           // DMAOR: DME
    rig.bus->poke32(0x00000000, 0x06000000);
    for (int i = 0; i < 8; ++i) rig.bus->poke32(0x06000000 + 4 * i, 0x00090009);  // NOPs
    cpu.run(16);
    EXPECT_EQ(rig.bus->peek32(0x06002000), 0xCAFEF00Du);
    EXPECT_EQ(cpu.read32(0x06002000), 0xCAFEF00Du) << "the cached copy took the write";
}

TEST(SH2Cache, RecordRefusesStrayTagBits) {
    Cache cache;
    cache.tags[7] = 0x80012345;
    cache.useCounter = 9;
    StateWriter w;
    cache.saveState(w);
    ASSERT_EQ(w.data.size(), size_t(Cache::recordSize));
    Cache copy;
    StateReader r(w.data);
    copy.loadState(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(copy.tags, cache.tags);
    auto bad = w.data;
    bad[7 * 4 + 2] |= 0x08;  // bit 19
    Cache other;
    other.tags[0] = 0x80000001;
    StateReader rb(bad);
    other.loadState(rb);
    EXPECT_FALSE(rb.ok());
    EXPECT_EQ(other.tags[0], 0x80000001u);
    EXPECT_EQ(other.tags[7], 0u);
}

}  // namespace
