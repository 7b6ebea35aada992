// The 32X's side of its SH-2s: the reset vectors from the boot images and DMA
// requests from the DREQ FIFO.

#include "MarsFixture.hpp"

#include <gtest/gtest.h>

using namespace marstest;

namespace {

constexpr uint32_t base = 0x06000000;

SH2& idle(Rig& rig) {
    SH2& c = rig.at(0x1000);
    std::vector<uint16_t> nops(64, 0x0009);
    nops.push_back(0xAFBE);  // BRA back to the start
    nops.push_back(0x0009);
    rig.code(0x1000, nops);
    return c;
}

void runUntil(Rig& rig, SH2& c, int64_t t) {
    while (c.totalCycles < t) rig.run(c, 1);
}

void dmaSetup(SH2& c, int ch, uint32_t sar, uint32_t dar, uint32_t tcr, uint32_t chcr) {
    uint32_t b = 0xFFFFFF80 + 0x10 * uint32_t(ch);
    c.writeHigh(0xFFFFFFB0, 1, 4);
    c.writeHigh(b, sar, 4);
    c.writeHigh(b + 4, dar, 4);
    c.writeHigh(b + 8, tcr, 4);
    c.writeHigh(b + 12, chcr, 4);
}

}  // namespace

TEST(SH2Reset, VectorsComeFromTheBootImage) {
    Rig rig;
    rig.release();
    for (int i = 0; i < 2; ++i) {
        SH2& c = rig.cpu(i);
        EXPECT_EQ(c.sr, 0xF0u);
        EXPECT_EQ(c.pc, 0x100u);
        EXPECT_EQ(c.r[15], i == 0 ? 0x06040000u : 0x0603F000u);
        EXPECT_EQ(c.vbr, 0u);
        // The stand-in image sets VBR and jumps into the cartridge.
        for (int n = 0; n < 5; ++n) rig.run(c, 1);
        EXPECT_EQ(c.vbr, i == 0 ? masterVBR : slaveVBR);
        EXPECT_EQ(c.pc, i == 0 ? masterEntry : slaveEntry);
    }
}

TEST(SH2DMA, ExternalRequestsFromTheFIFO) {
    Rig rig;
    SH2& c = idle(rig);
    // Words from the FIFO register (through its cache-through mirror) into SDRAM.
    dmaSetup(c, 0, 0x20004012, base + 0x30000, 4, 0x4401);
    runUntil(rig, c, c.totalCycles + 40);
    EXPECT_EQ(c.dma[0].count, 4) << "no request without FIFO data";
    EXPECT_EQ(c.dmaActive[0], 1);
    Mars32X& m = *rig.mars;
    m.mainWrite(0xA15106, 0x0004, 0x00FF);
    m.mainWrite(0xA15110, 0x0004, 0xFFFF);
    for (uint16_t w : {0x1111, 0x2222, 0x3333, 0x4444}) m.mainWrite(0xA15112, w, 0xFFFF);
    runUntil(rig, c, c.totalCycles + 20);
    EXPECT_EQ(c.dma[0].chcr & 2, 2u);
    EXPECT_EQ(rig.sdram32(0x30000), 0x11112222u);
    EXPECT_EQ(rig.sdram32(0x30004), 0x33334444u);
}


// A poll loop on memory only the other processor or an event can change is counted
// off a slice at a time; with the instruction ring on, every round runs one by one.
// Both ways must end every frame in the same state.
TEST(SH2PollLoop, SkippedRoundsLeaveTheSameStateAsRunningThem) {
    struct Case {
        const char* name;
        std::vector<uint16_t> master;  // at 0x1000, R1 = watched address
        uint32_t watched;
        std::vector<uint16_t> slave;  // at 0x2000: counts R2 down (a delay loop, counted off too), then writes R3
        uint16_t write;
    };
    const std::vector<uint16_t> countThenStore = {0x4210, 0x8BFD, 0x2131, 0xAFFE, 0x0009};
    const std::vector<uint16_t> countThenStoreLong = {0x4210, 0x8BFD, 0x2132, 0xAFFE, 0x0009};
    // ... or MOV.L R3,@(4,R1)
    const std::vector<uint16_t> countThenStoreAt4 = {0x4210, 0x8BFD, 0x1131, 0xAFFE, 0x0009};
    const Case cases[] = {
        // MOV.W @R1,R0; CMP/EQ #0x55,R0; BF back; MOV.W R0,@(2,R1); BRA *
        {"comm port", {0x6011, 0x8855, 0x8BFC, 0x8111, 0xAFFE, 0x0009}, 0x20004020, countThenStore, 0x55},
        // MOV.L @R1,R0; AND #0x80,R0; TST #0x80,R0; BT back; MOV.W R0,@(2,R1); BRA *
        {"SDRAM", {0x6012, 0xC980, 0xC880, 0x89FB, 0x8111, 0xAFFE, 0x0009}, 0x06030000, countThenStoreLong, 0x80},
        // MOV.L @(4,R1),R0; TST R0,R0; BT back; MOV.W R0,@(2,R1); BRA *
        {"SDRAM, long at a displacement", {0x5011, 0x2008, 0x89FC, 0x8111, 0xAFFE, 0x0009}, 0x06030000,
         countThenStoreAt4, 0x80},
        // MOV.B @(7,R1),R0; TST R0,R0; BT back; ... (the low byte of that long)
        {"SDRAM, byte at a displacement", {0x8417, 0x2008, 0x89FC, 0x8111, 0xAFFE, 0x0009}, 0x06030000,
         countThenStoreAt4, 0x80},
        // MOV.W @(6,R1),R0; CMP/EQ #0x55,R0; BF back; ... (its low word)
        {"SDRAM, word at a displacement", {0x8513, 0x8855, 0x8BFC, 0x8111, 0xAFFE, 0x0009}, 0x06030000,
         countThenStoreAt4, 0x55},
        // The same loop on the frame buffer, which is not quiet: never counted off.
        {"frame buffer", {0x6012, 0xC980, 0xC880, 0x89FB, 0x8111, 0xAFFE, 0x0009}, 0x24000000, countThenStoreLong,
         0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto start = [&](Rig& rig, bool ring) {
            rig.code(0x1000, c.master);
            rig.code(0x2000, c.slave);
            SH2& m = rig.at(0x1000, 0);
            SH2& s = rig.at(0x2000, 1);
            m.r[1] = s.r[1] = c.watched;
            s.r[2] = 50000;
            s.r[3] = c.write;
            for (SH2* p : {&m, &s}) p->ringOn = p->traceOrRing = ring;
        };
        Rig fast, slow;
        start(fast, false);
        start(slow, true);
        for (int frame = 0; frame < 3; ++frame) {
            fast.core->runFrame();
            slow.core->runFrame();
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(fast.cpu(i).totalCycles, slow.cpu(i).totalCycles) << "frame " << frame << " cpu " << i;
                EXPECT_EQ(fast.cpu(i).r, slow.cpu(i).r) << "frame " << frame << " cpu " << i;
                EXPECT_EQ(fast.cpu(i).pc, slow.cpu(i).pc) << "frame " << frame << " cpu " << i;
                EXPECT_EQ(fast.cpu(i).sr, slow.cpu(i).sr) << "frame " << frame << " cpu " << i;
            }
        }
        EXPECT_GE(fast.cpu(0).pc, 0x06001000u + 2 * (c.master.size() - 2)) << "the master saw the write";
    }
}

// The square-wave program polls the PWM FIFO: the same cycles and sound either way.
TEST(SH2PollLoop, PWMFIFOPollKeepsCyclesAndSound) {
    Rig fast, slow;
    startTonePrograms(fast);
    startTonePrograms(slow);
    for (int i = 0; i < 2; ++i) slow.cpu(i).ringOn = slow.cpu(i).traceOrRing = true;
    std::vector<int16_t> a(2 * 4096), b(2 * 4096);
    for (int frame = 0; frame < 5; ++frame) {
        fast.core->runFrame();
        slow.core->runFrame();
        size_t na = fast.core->readAudio(a.data(), 4096), nb = slow.core->readAudio(b.data(), 4096);
        ASSERT_EQ(na, nb);
        EXPECT_TRUE(std::equal(a.begin(), a.begin() + 2 * long(na), b.begin())) << "frame " << frame;
        EXPECT_EQ(fast.cpu(0).totalCycles, slow.cpu(0).totalCycles);
        EXPECT_EQ(fast.cpu(0).r, slow.cpu(0).r);
        EXPECT_EQ(fast.mars->lch.size(), slow.mars->lch.size());
    }
}

// Slice by slice: whatever the slice's length, it ends at the same instruction and
// cycle as running every round.
TEST(SH2PollLoop, EverySliceLengthEndsWhereRunningEveryRoundWould) {
    // MOV.W @R1,R0; CMP/PZ R0; BF back (the PWM FIFO-full poll), on a comm port
    // holding 0x8000 that nothing changes; then CMP/EQ over two loads of SDRAM.
    const std::vector<std::vector<uint16_t>> loops = {{0x6011, 0x4011, 0x8BFC},
                                                      {0x6012, 0x6542, 0x3050, 0x89FB}};
    for (const auto& loop : loops) {
        Rig fast, slow;
        for (Rig* rig : {&fast, &slow}) {
            rig->code(0x1000, loop);
            SH2& m = rig->at(0x1000, 0);
            m.r[1] = 0x20004020;
            m.r[4] = 0x06030000;
            rig->mars->comm[0] = 0x8000;
        }
        slow.cpu().ringOn = slow.cpu().traceOrRing = true;
        for (int length = 1; length <= 64; ++length) {
            EXPECT_EQ(fast.run(fast.cpu(), length), slow.run(slow.cpu(), length)) << "slice " << length;
            EXPECT_EQ(fast.cpu().pc, slow.cpu().pc) << "slice " << length;
            EXPECT_EQ(fast.cpu().r, slow.cpu().r) << "slice " << length;
            EXPECT_EQ(fast.cpu().sr, slow.cpu().sr) << "slice " << length;
        }
    }
}

// A poll of a DMA channel's control register while its transfer runs reads the same
// until the transfer's last unit sets TE: the rounds before it are counted off and the
// units between them run at once, as one copy where they only copy SDRAM. Slice by
// slice, whatever the slice's length, the same cycles, registers, channel and SDRAM as
// running every round with every unit by itself in its place (the instruction ring on,
// the copies off). The last cases must not be counted off: a
// transfer that rewrites the loop's own code (here into one that no longer waits), and
// two channels at once.
TEST(SH2PollLoop, DMAControlPollEndsWhereRunningEveryRoundWould) {
    struct Case {
        const char* name;
        uint32_t sar, dar, tcr, chcr;
        bool secondChannel;
    };
    const Case cases[] = {
        {"words, SDRAM up to SDRAM", base + 0x10000, base + 0x20000, 64, 0x5601, false},
        {"longs, down", base + 0x10100, base + 0x20100, 40, 0xAA01, false},
        {"16-byte blocks", base + 0x10000, base + 0x20000, 48, 0x5E01, false},
        {"bytes to a fixed address", base + 0x10000, base + 0x20000, 70, 0x1201, false},
        {"from the cartridge", 0x02000000, base + 0x20000, 100, 0x5601, false},
        // The loop's own words, then 128 more past them.
        {"over the loop's code", base + 0x3000, base + 0x2000, 8 + 0x80, 0x5601, false},
        {"two channels", base + 0x10000, base + 0x20000, 64, 0x5601, true},
    };
    // CHCR = 0 (clears TE), TCR, CHCR = start; loop: MOV.L @R7,R0; TST #2,R0; BT loop;
    // ADD #1,R5; BRA back to the start.
    const std::vector<uint16_t> program = {0x2792, 0x2AB2, 0x2782, 0x6072, 0xC802, 0x89FC, 0x7501, 0xAFF7, 0x0009};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig fast, slow;
        for (Rig* rig : {&fast, &slow}) {
            rig->code(0x2000, program);
            // The copy the code case moves over the loop: the same with BT LOOP a NOP.
            std::vector<uint16_t> changed = program;
            changed[5] = 0x0009;
            rig->code(0x3000, changed);
            for (uint32_t i = 0; i < 0x200; i += 4) rig->long32(0x10000 + i, 0x01020304u * (i + 1));
            SH2& s = rig->at(0x2000, 1);
            s.r[7] = 0xFFFFFF8C;
            s.r[8] = c.chcr;
            s.r[9] = 0;
            s.r[10] = 0xFFFFFF88;
            s.r[11] = c.tcr;
            dmaSetup(s, 0, c.sar, c.dar, c.tcr, 0);
            // The other channel, started once and long, writing elsewhere.
            if (c.secondChannel) dmaSetup(s, 1, base + 0x10000, base + 0x30000, 5000, 0x5601);
        }
        slow.cpu(1).ringOn = slow.cpu(1).traceOrRing = true;
        slow.cpu(1).dmaCopies = false;
        SH2 &f = fast.cpu(1), &w = slow.cpu(1);
        // Long slices first, so the first transfer's rounds are counted off.
        std::vector<int> lengths = {297, 163};
        for (int length = 1; length <= 300; length += length < 40 ? 1 : 37) lengths.push_back(length);
        for (int length : lengths) {
            for (int again = 0; again < 6; ++again) {
                ASSERT_EQ(fast.run(f, length), slow.run(w, length)) << "slice " << length;
                ASSERT_EQ(f.pc, w.pc) << "slice " << length;
                ASSERT_EQ(f.r, w.r) << "slice " << length;
                ASSERT_EQ(f.sr, w.sr) << "slice " << length;
                for (int ch = 0; ch < 2; ++ch) {
                    ASSERT_EQ(f.dma[ch].chcr, w.dma[ch].chcr) << "slice " << length << " channel " << ch;
                    ASSERT_EQ(f.dma[ch].count, w.dma[ch].count) << "slice " << length << " channel " << ch;
                    ASSERT_EQ(f.dma[ch].dst, w.dma[ch].dst) << "slice " << length << " channel " << ch;
                    ASSERT_EQ(f.dmaNext[ch], w.dmaNext[ch]) << "slice " << length << " channel " << ch;
                }
                ASSERT_EQ(f.dmaUnits, w.dmaUnits) << "slice " << length;
            }
        }
        EXPECT_TRUE(fast.mars->sdram == slow.mars->sdram);
        EXPECT_GT(f.r[5], 2u) << "transfers ended and restarted";
    }
}

// One DMA unit from each region of the 32X map into SDRAM (prefilled with 0xFF), by
// unit size, and units written to the cache data array and to the on-chip registers.
TEST(SH2DMA, ReadAndWritePathsByRegion) {
    struct Case {
        const char* name;
        uint32_t source;
        int size;  // 0 byte, 1 word, 2 long
        uint32_t want;
    };
    const Case cases[] = {
        {"boot image byte", 0x00000101, 0, 0x03},
        {"boot image word", 0x00000100, 1, 0xD103},
        {"boot image long", 0x00000100, 2, 0xD103412E},
        {"register word through the cache-through mirror", 0x20004020, 1, 0x1234},
        {"register byte", 0x00004021, 0, 0x34},
        {"register long", 0x00004020, 2, 0x12345678},
        {"ROM byte", 0x02000101, 0, 'E'},
        {"ROM long", 0x22000100, 2, 0x53454741},
        {"frame buffer byte", 0x04000021, 0, 0xEF},
        {"frame buffer long", 0x04000020, 2, 0xBEEF1357},
        {"cache data array long", 0xC0000010, 2, 0xCAFEF00D},
        {"cache data array byte", 0xC0000013, 0, 0x0D},
        {"unmapped", 0x01000000, 2, 0},
        {"past the registers", 0x00004400, 1, 0},
        {"on-chip registers are out of reach", 0xFFFFFF80, 2, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig;
        SH2& c = idle(rig);
        Mars32X& m = *rig.mars;
        m.mainWrite(0xA15120, 0x1234, 0xFFFF);
        m.mainWrite(0xA15122, 0x5678, 0xFFFF);
        m.backBuffer()[0x10] = 0xBEEF;
        m.backBuffer()[0x11] = 0x1357;
        for (int i = 0; i < 4; ++i) m.cacheRAM[0][0x10 + i] = uint8_t(0xCAFEF00Du >> (24 - 8 * i));
        rig.long32(0x30000, 0xFFFFFFFF);
        // Both addresses incrementing, auto request, one unit of the size.
        dmaSetup(c, 0, k.source, base + 0x30000, 1, 0x5201 | uint32_t(k.size) << 10);
        runUntil(rig, c, c.totalCycles + 8);
        ASSERT_EQ(c.dma[0].chcr & 2, 2u);
        const uint32_t got = rig.sdram32(0x30000);
        const int bytes = 1 << k.size;
        EXPECT_EQ(bytes == 4 ? got : got >> (32 - 8 * bytes), k.want) << std::hex << got;
    }
    {
        SCOPED_TRACE("into the cache data array and the on-chip registers");
        Rig rig;
        SH2& c = idle(rig);
        rig.long32(0x30000, 0x11223344);
        dmaSetup(c, 0, base + 0x30000, 0xC0000100, 1, 0x5A01);
        runUntil(rig, c, c.totalCycles + 8);
        const auto& cache = rig.mars->cacheRAM[0];
        EXPECT_EQ(uint32_t(cache[0x100]) << 24 | uint32_t(cache[0x101]) << 16 | uint32_t(cache[0x102]) << 8 | cache[0x103],
                  0x11223344u);
        // A long aimed at channel 1's source register is dropped.
        dmaSetup(c, 0, base + 0x30000, 0xFFFFFF90, 1, 0x5A01);
        runUntil(rig, c, c.totalCycles + 8);
        EXPECT_EQ(c.dma[0].chcr & 2, 2u);
        EXPECT_EQ(c.dma[1].sar, 0u);
    }
}
