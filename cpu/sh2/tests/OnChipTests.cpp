// The SH-2's on-chip modules: register widths and reserved bits, the divider, the FRT
// and WDT events, the DMA controller's unit timing, end flag and external requests,
// and the interrupt controller that picks among them.

#include "cpu/sh2/tests/ProcessorRig.hpp"

#include <gtest/gtest.h>

using namespace sh2test;

namespace {

constexpr uint32_t base = 0x06000000;

// A processor spinning on NOPs in SDRAM, ready for register accesses from outside a slice.
template <class R>
typename R::SH2& idle(R& rig) {
    auto& c = rig.at(0x1000);
    std::vector<uint16_t> nops(64, 0x0009);
    nops.push_back(0xAFBE);  // BRA back to the start
    nops.push_back(0x0009);
    rig.code(0x1000, nops);
    return c;
}

// Runs instruction by instruction until the processor's time reaches t.
template <class R>
void runUntil(R& rig, typename R::SH2& c, int64_t t) {
    while (c.totalCycles < t) rig.run(c, 1);
}

}  // namespace

// CCR is a byte register; on the Saturn a word access reaches it as well: a word read
// gives the byte in both halves, a word write (or a long at 0x090) stores its low byte.
// The 32X keeps the plain byte-pair rule (the high byte lands in CCR).
template <class R>
std::array<uint32_t, 4> ccrWordAccesses() {
    R rig;
    auto& c = idle(rig);
    c.writeHigh(0xFFFFFE92, 0x0009, 2);
    const uint32_t afterWord = c.readHigh(0xFFFFFE92, 1);
    const uint32_t wordRead = c.readHigh(0xFFFFFE92, 2);
    c.writeHigh(0xFFFFFE90, 0x00000001, 4);
    const uint32_t afterLong = c.readHigh(0xFFFFFE92, 1);
    c.writeHigh(0xFFFFFE92, 0x0100, 2);
    return {afterWord, wordRead, afterLong, c.readHigh(0xFFFFFE92, 1)};
}

TEST(SH2OnChip, CacheControlWordAccessOnEachSystem) {
    using A = std::array<uint32_t, 4>;
    EXPECT_EQ(ccrWordAccesses<Rig>(), (A{0x09, 0x0909, 0x01, 0x00}));
    EXPECT_EQ(ccrWordAccesses<MarsRig>(), (A{0x00, 0x0000, 0x00, 0x01}));
}

TEST(SH2OnChip, DividerResultsAndOverflow) {
    struct D {
        const char* name;
        bool alt;
        uint32_t dvsr, high;
        uint32_t low;
        bool wide;  // a 64-bit division through DVDNTL, else 32-bit through DVDNT
        uint32_t wantL, wantH;
        bool overflow;
    };
    const D cases[] = {
        {"100 / 7", false, 7, 0, 100, false, 14, 2, false},
        {"-100 / 7", false, 7, 0, uint32_t(-100), false, uint32_t(-14), uint32_t(-2), false},
        {"5 / 0", false, 0, 0, 5, true, 0x7FFFFFFF, 0, true},
        {"-5 / 0", false, 0, 0xFFFFFFFF, uint32_t(-5), true, 0x80000000, 0, true},
        {"quotient too wide", false, 2, 1, 0, true, 0x7FFFFFFF, 0, true},
        {"64-bit in range", false, 3, 1, 0, true, 0x55555555, 1, false},
        {"alternative 32-bit by 0", true, 0, 0, 5, false, 0x7FFFFFFF, 0x7FFFFFFF, true},
        {"alternative min / -1", true, uint32_t(-1), 0, 0x80000000, false, 0x80000000, 0, false},
        {"alternative too wide", true, 2, 1, 0, true, 0x7FFFFFFF, 0x7FFFFFFF, true},
    };
    for (const D& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig;
        SH2& c = idle(rig);
        c.altTimingOn = k.alt;
        c.writeHigh(0xFFFFFF00, k.dvsr, 4);
        c.writeHigh(0xFFFFFF10, k.high, 4);
        c.writeHigh(k.wide ? 0xFFFFFF14 : 0xFFFFFF04, k.low, 4);
        EXPECT_EQ(c.readHigh(0xFFFFFF14, 4), k.wantL);
        if (!k.overflow || k.alt) {
            EXPECT_EQ(c.readHigh(0xFFFFFF10, 4), k.wantH);
        }
        EXPECT_EQ(c.readHigh(0xFFFFFF08, 4) & 1, uint32_t(k.overflow));
    }
    // Part-width accesses: a word read of DVDNTL's low half; a byte write starts a division.
    Rig rig;
    SH2& c = idle(rig);
    c.writeHigh(0xFFFFFF00, 4, 4);
    c.writeHigh(0xFFFFFF10, 0, 4);
    c.writeHigh(0xFFFFFF14, 0x00010000, 4);
    EXPECT_EQ(c.readHigh(0xFFFFFF16, 2), 0x4000u);
    c.writeHigh(0xFFFFFF17, 0x08, 1);  // the quotient 0x4000 becomes the dividend 0x4008
    EXPECT_EQ(c.readHigh(0xFFFFFF14, 4), 0x1002u);
}

TEST(SH2OnChip, RegisterMapWidthsAndKeys) {
    Rig rig;
    SH2& c = idle(rig);
    c.writeHigh(0xFFFFFFE0, 0x00000010, 4);
    EXPECT_EQ(c.readHigh(0xFFFFFFE0, 4), 0u) << "BCR1 needs its key";
    c.writeHigh(0xFFFFFFE0, 0xA55A0010, 4);
    EXPECT_EQ(c.readHigh(0xFFFFFFE0, 4), 0x10u);
    EXPECT_EQ(c.readHigh(0xFFFFFEE0, 2) & 0x8000, 0x8000u) << "NMI input low";
    EXPECT_EQ(c.readHigh(0x80000000, 1), 0xA5u);
    EXPECT_EQ(c.readHigh(0x40000000, 4), 0xA5A5A5A5u);
    c.writeHigh(0xC0000010, 0x11223344, 4);
    EXPECT_EQ(c.readHigh(0xC0001010, 4), 0x11223344u) << "4 KB mirror";
    EXPECT_EQ(c.read32(0x00004400), 0u);
    c.writeHigh(0xFFFFFE80, 0x5A42, 2);
    EXPECT_EQ(c.readHigh(0xFFFFFE80, 1), 0x18u) << "WTCSR with bits 4-3";
    EXPECT_EQ(c.readHigh(0xFFFFFE81, 1), 0x42u);
    c.writeHigh(0xFFFFFE80, 0x1234, 2);
    EXPECT_EQ(c.p.wtcw0, 0x1234);
    EXPECT_EQ(c.readHigh(0xFFFFFE81, 1), 0x42u) << "no key, no change";
}

TEST(SH2OnChip, ReservedBitsReadBackAsTheirMasks) {
    MarsRig rig;
    auto& c = idle(rig);
    // (address, size, value written, value read back at the same size)
    struct Access {
        uint32_t address;
        int size;
        uint32_t value, read;
    } accesses[] = {
        {0xFFFFFE00, 1, 0x12, 0x12},              // SMR: stored
        {0xFFFFFE16, 1, 0xFF, 0x83},              // TCR
        {0xFFFFFE17, 1, 0xFF, 0xF3},              // TOCR
        {0xFFFFFE18, 2, 0x1234, 0x0000},          // FRT ICR: read only
        {0xFFFFFE60, 2, 0xFFFF, 0xFF00},          // IPRB
        {0xFFFFFE62, 2, 0xFFFF, 0x7F7F},          // VCRA
        {0xFFFFFE68, 2, 0xFFFF, 0x7F00},          // VCRD
        {0xFFFFFE71, 1, 0xFF, 0x03},              // DRCR0
        {0xFFFFFE92, 1, 0xFF, 0xCF},              // CCR
        {0xFFFFFEE2, 2, 0xFFFF, 0xFFF0},          // IPRA
        {0xFFFFFEE4, 2, 0xFFFF, 0x7F7F},          // VCRWDT
        {0xFFFFFF0C, 4, 0xFFFFFFFF, 0xFFFF},      // VCRDIV
        {0xFFFFFFA0, 4, 0xFFFFFFFF, 0x7F},        // VCRDMA0
        {0xFFFFFFE0, 4, 0xA55AFFFF, 0x1FF7},      // BCR1 with its key
        {0xFFFFFFE2, 2, 0x1234, 0x1234},          // BCR1's lower half without a key
        {0xFFFFFFE0, 2, 0xFFFF, 0x0000},          // its upper half changes nothing
        {0xFFFFFFEC, 4, 0xFFFFFFFF, 0xFFFFFEFC},  // MCR
        {0xFFFFFFF0, 4, 0xFFFFFFFF, 0xF8},        // RTCSR
        {0xFFFFFFF4, 4, 0x1234, 0x34},            // RTCNT
        {0xFFFFFF18, 4, 0x55, 0x0000},            // the DVDNTH mirror ignores writes
        {0xFFFFFE40, 1, 0xFF, 0x00},              // nothing there
    };
    for (const Access& a : accesses) {
        c.writeHigh(a.address, a.value, a.size);
        EXPECT_EQ(c.readHigh(a.address, a.size), a.read) << std::hex << a.address;
    }
    // SBYCR takes only a byte write to its low byte.
    c.writeHigh(0xFFFFFE91, 0x5A, 1);
    c.writeHigh(0xFFFFFE90, 0x1234, 2);
    EXPECT_EQ(c.readHigh(0xFFFFFE90, 2), 0x005Au);
    // A reset clears the seven registers that construction presets.
    MarsSH2 fresh;
    EXPECT_EQ(fresh.p.brr, 0xFF);
    EXPECT_EQ(fresh.p.tier, 0x01);
    EXPECT_EQ(fresh.p.ocra, 0xFFFF);
    c.reset();
    for (uint32_t a : {0xFFFFFE01u, 0xFFFFFE03u, 0xFFFFFE04u, 0xFFFFFE10u}) EXPECT_EQ(c.readHigh(a, 1), 0u) << std::hex << a;
    EXPECT_EQ(c.readHigh(0xFFFFFE14, 2), 0u);
    EXPECT_EQ(c.readHigh(0xFFFFFE17, 1), 0xE0u);
}

TEST(SH2OnChip, FreeRunningTimerEvents) {
    {
        // Clock 0 (8 cycles a count), OCRA 10, CCLRA: the event 80 cycles after TIER.
        Rig rig;
        SH2& c = idle(rig);
        c.writeHigh(0xFFFFFE12, 0, 2);
        c.writeHigh(0xFFFFFE11, 0x01, 1);
        c.writeHigh(0xFFFFFE14, 10, 2);
        int64_t t0 = c.totalCycles;
        c.writeHigh(0xFFFFFE10, 0x08, 1);
        EXPECT_EQ(c.p.frtEvent, t0 + 80);
        runUntil(rig, c, t0 + 79);
        EXPECT_EQ(c.frtFires, 0);
        runUntil(rig, c, t0 + 80);
        EXPECT_EQ(c.frtFires, 1);
        EXPECT_EQ(c.p.ftcsr & 0x0A, 0x08) << "OCFA set, OVF clear";
        EXPECT_EQ(c.p.frc, 0);
        // Cleared only after it was read as 1 (standard profile).
        c.writeHigh(0xFFFFFE11, 0x01, 1);
        EXPECT_EQ(c.p.ftcsr & 0x08, 0x08);
        EXPECT_EQ(c.readHigh(0xFFFFFE11, 1) & 0x08, 0x08u);
        c.writeHigh(0xFFFFFE11, 0x01, 1);
        EXPECT_EQ(c.p.ftcsr & 0x08, 0);
    }
    {
        // Without CCLRA: the compare matches at 0xFFFF, then the overflow one count later.
        Rig rig;
        SH2& c = idle(rig);
        c.writeHigh(0xFFFFFE12, 0, 2);
        c.writeHigh(0xFFFFFE14, 0xFFFF, 2);
        c.writeHigh(0xFFFFFE17, 0x10, 1);
        c.writeHigh(0xFFFFFE14, 0xFFFF, 2);
        int64_t t0 = c.totalCycles;
        c.writeHigh(0xFFFFFE16, 0x00, 1);
        EXPECT_EQ(c.p.frtEvent, t0 + 0xFFFF * 8);
        c.totalCycles = c.p.frtEvent;  // jump the idle time
        c.serviceTimers();
        EXPECT_EQ(c.p.ftcsr & 0x0E, 0x0C);
        EXPECT_EQ(c.p.frtEvent, c.totalCycles + 8);
        c.totalCycles += 8;
        c.serviceTimers();
        EXPECT_EQ(c.p.ftcsr & 0x02, 0x02);
        EXPECT_EQ(c.p.frc, 0);
    }
    {
        // The external clock never counts.
        Rig rig;
        SH2& c = idle(rig);
        c.writeHigh(0xFFFFFE16, 0x03, 1);
        c.writeHigh(0xFFFFFE10, 0x0E, 1);
        EXPECT_EQ(c.p.frtEvent, SH2::never);
    }
}

TEST(SH2OnChip, WatchdogIntervalAndWatchdogModes) {
    Rig rig;
    SH2& c = idle(rig);
    c.writeHigh(0xFFFFFE80, 0x5A00, 2);  // WTCNT 0
    int64_t t0 = c.totalCycles;
    c.writeHigh(0xFFFFFE80, 0xA520, 2);  // interval mode, enabled, clock 0 (2 cycles a count)
    EXPECT_EQ(c.p.wdtEvent, t0 + 512);
    runUntil(rig, c, t0 + 256);
    EXPECT_EQ(c.readHigh(0xFFFFFE81, 1), uint32_t((256 - ((t0 + 512 - c.totalCycles) >> 1)) & 0xFF));
    runUntil(rig, c, t0 + 512);
    EXPECT_EQ(c.wdtFires, 1);
    EXPECT_EQ(c.p.wtcsr & 0x80, 0x80);
    EXPECT_EQ(c.p.wdtEvent, c.totalCycles + 512);
    // TME cleared: counter zero, no event.
    c.writeHigh(0xFFFFFE80, 0xA500, 2);
    EXPECT_EQ(c.p.wdtEvent, SH2::never);
    EXPECT_EQ(c.p.wtcnt, 0);
    // Watchdog mode: WOVF, the timer stops, the processor runs on.
    c.writeHigh(0xFFFFFE80, 0xA560, 2);
    int64_t fire = c.p.wdtEvent;
    runUntil(rig, c, fire);
    EXPECT_EQ(c.p.rstcsr & 0x80, 0x80);
    EXPECT_EQ(c.p.wdtEvent, SH2::never);
}

TEST(SH2OnChip, TimerFlagsAreClearedNeverSetByWrites) {
    MarsRig rig;
    auto& c = idle(rig);
    // WTCSR: a 0xA5 write cannot raise OVF, only keep or clear it.
    c.writeHigh(0xFFFFFE80, 0xA580, 2);
    EXPECT_EQ(c.p.wtcsr & 0x80, 0);
    c.p.wtcsr |= 0x80;
    c.writeHigh(0xFFFFFE80, 0xA580, 2);
    EXPECT_EQ(c.p.wtcsr & 0x80, 0x80);
    c.writeHigh(0xFFFFFE80, 0xA500, 2);
    EXPECT_EQ(c.p.wtcsr & 0x80, 0);
    // RSTCSR: 0x5A writes RSTE and RSTS, 0xA5 with bit 7 clear clears WOVF; reads show
    // bits 4-0 set.
    struct Step {
        uint16_t word;
        uint16_t read;
    } steps[] = {{0x5AFF, 0x7F}, {0x1234, 0x7F}, {0x5A00, 0x1F}, {0xA580, 0x1F}};
    for (const Step& k : steps) {
        c.writeHigh(0xFFFFFE82, k.word, 2);
        EXPECT_EQ(c.readHigh(0xFFFFFE82, 2), k.read) << std::hex << k.word;
    }
    c.p.rstcsr |= 0x80;
    c.writeHigh(0xFFFFFE82, 0xA580, 2);
    EXPECT_EQ(c.readHigh(0xFFFFFE82, 2) & 0x80, 0x80u);
    c.writeHigh(0xFFFFFE82, 0xA500, 2);
    EXPECT_EQ(c.readHigh(0xFFFFFE82, 2) & 0x80, 0u);
    // FTCSR: writing 1 to a clear flag never sets it; in the alternative profile a 0 clears
    // a flag that was not read.
    c.writeHigh(0xFFFFFE11, 0x8E, 1);
    EXPECT_EQ(c.p.ftcsr & 0x8E, 0);
    c.altTimingOn = true;
    c.p.ftcsr = 0x08;
    c.writeHigh(0xFFFFFE11, 0x00, 1);
    EXPECT_EQ(c.p.ftcsr & 0x08, 0);
}

TEST(SH2OnChip, TimerSlicesAreCutAtTheEvent) {
    // A watchdog armed inside a slice ends that slice at its event time.
    Rig rig;
    SH2& c = rig.at(0x1000);
    // MOV.L @(0x1010),R1; MOV.W @(0x1014),R0; MOV.W R0,@R1; BRA self; NOP
    rig.code(0x1000, {0xD103, 0x9007, 0x2101, 0xAFFE, 0x0009});
    rig.long32(0x1010, 0xFFFFFE80);
    rig.code(0x1014, {0xA520});
    int64_t t0 = c.totalCycles;
    c.run(5000);
    EXPECT_EQ(c.p.wdtEvent, t0 + 2 + 512);
    EXPECT_GE(c.totalCycles, c.p.wdtEvent);
    EXPECT_LE(c.totalCycles, c.p.wdtEvent + 1);
    c.serviceTimers();
    EXPECT_EQ(c.wdtFires, 1);
}

namespace {
template <class P>
void dmaSetup(P& c, int ch, uint32_t sar, uint32_t dar, uint32_t tcr, uint32_t chcr) {
    uint32_t b = 0xFFFFFF80 + 0x10 * uint32_t(ch);
    c.writeHigh(0xFFFFFFB0, 1, 4);
    c.writeHigh(b, sar, 4);
    c.writeHigh(b + 4, dar, 4);
    c.writeHigh(b + 8, tcr, 4);
    c.writeHigh(b + 12, chcr, 4);
}
}  // namespace

TEST(SH2DMA, AutoRequestUnitTimingAndEnd) {
    Rig rig;
    SH2& c = idle(rig);
    for (int i = 0; i < 10; ++i) rig.code(0x10000 + 2 * i, {uint16_t(0x100 + i)});
    int64_t t0 = c.totalCycles;
    // Words, both addresses incrementing, auto request, enabled.
    dmaSetup(c, 0, base + 0x10000, base + 0x20000, 10, 0x5601);
    EXPECT_EQ(c.dmaNext[0], t0 + 2);
    runUntil(rig, c, t0 + 10);
    EXPECT_EQ(c.dma[0].count, 5);
    runUntil(rig, c, t0 + 21);
    EXPECT_EQ(c.dma[0].chcr & 2, 0u) << "the end comes one unit after the last";
    runUntil(rig, c, t0 + 22);
    EXPECT_EQ(c.dma[0].chcr & 2, 2u);
    EXPECT_EQ(c.readHigh(0xFFFFFF88, 4), 0u) << "TCR";
    for (int i = 0; i < 10; ++i) EXPECT_EQ(rig.sdram[0x20001 + 2 * i], uint8_t(i));
    // TE is only cleared by writing it 0; a write of 1 does not set it.
    c.writeHigh(0xFFFFFF8C, 0x5602, 4);
    EXPECT_EQ(c.dma[0].chcr & 2, 2u);
    c.writeHigh(0xFFFFFF8C, 0x5600, 4);
    EXPECT_EQ(c.dma[0].chcr & 2, 0u);
}

namespace {
template <class R>
void restartAfterDME(uint32_t wantSrc) {
    SCOPED_TRACE(R::SH2::saturnRules ? "Saturn" : "32X");
    R rig;
    auto& c = idle(rig);
    dmaSetup(c, 0, base + 0x10000, base + 0x20000, 100, 0x5601);
    runUntil(rig, c, c.totalCycles + 10);
    c.writeHigh(0xFFFFFFB0, 0, 4);
    EXPECT_EQ(c.dmaActive[0], 0);
    EXPECT_EQ(c.dma[0].chcr & 2, 0u);
    c.writeHigh(0xFFFFFFB0, 1, 4);
    EXPECT_EQ(c.dmaActive[0], 1);
    EXPECT_EQ(c.dma[0].count, 100);
    EXPECT_EQ(c.dma[0].src, wantSrc);
}
}  // namespace

TEST(SH2DMA, ModesCountsAndStops) {
    struct K {
        const char* name;
        uint32_t tcr, chcr;
        int64_t count;
        uint32_t src;
    };
    const K cases[] = {
        {"TCR 0 means 2^24", 0, 0x5601, 0x1000000, base + 0x10000},
        {"16-byte units cut the count", 6, 0x5E01, 4, base + 0x10000},
        {"reserved source mode does not start", 4, 0x7601, -1, 0},
    };
    for (const K& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig;
        SH2& c = idle(rig);
        dmaSetup(c, 1, base + 0x10002, base + 0x20000, k.tcr, k.chcr);
        if (k.count < 0) {
            EXPECT_EQ(c.dmaActive[1], 0);
            continue;
        }
        EXPECT_EQ(c.dma[1].count, k.count);
        EXPECT_EQ(c.dma[1].src, (k.chcr & 0xC00) == 0xC00 ? base + 0x10000 : base + 0x10002);
    }
    {
        // Long units with a decrementing source read from SAR - 4 first.
        Rig rig;
        SH2& c = idle(rig);
        rig.long32(0x10000, 0xAABBCCDD);
        dmaSetup(c, 0, base + 0x10004, base + 0x20000, 1, 0x6A01);
        runUntil(rig, c, c.totalCycles + 4);
        EXPECT_EQ(rig.sdram32(0x20000), 0xAABBCCDDu);
    }
    // Clearing DME stops both channels without TE; setting it again restarts from SAR
    // and DAR with the programmed count: on the 32X SAR still holds its programmed value,
    // on the Saturn it has followed the five units done.
    restartAfterDME<MarsRig>(base + 0x10000);
    restartAfterDME<Rig>(base + 0x10000 + 5 * 2);
}

TEST(SH2OnChip, InterruptControllerPicksAndConsumes) {
    Rig rig;
    SH2& c = idle(rig);
    c.sr = 0;
    rig.long32(0x50 * 4, base + 0x3000);
    rig.code(0x3000, {0x0009, 0xAFFC, 0x0009});
    // FRT level 0 requests nothing.
    c.writeHigh(0xFFFFFE11, 0x01, 1);
    c.p.ftcsr |= 0x08;
    c.writeHigh(0xFFFFFE10, 0x08, 1);
    EXPECT_EQ(c.internalIRQLevel, 0);
    // A DMA end with IE at level 5 requests VCRDMA0, and the channel's entry is consumed.
    c.sr = 0xF0;
    c.writeHigh(0xFFFFFEE2, 0x0500, 2);
    c.writeHigh(0xFFFFFFA0, 0x50, 4);
    dmaSetup(c, 0, base + 0x10000, base + 0x20000, 1, 0x5605);
    runUntil(rig, c, c.totalCycles + 6);
    EXPECT_EQ(c.internalIRQLevel, 5);
    EXPECT_EQ(c.internalIRQVector, 0x50);
    EXPECT_FALSE(c.p.dmaIRQ[0]);
    c.sr = 0;
    c.testIRQ = true;
    rig.run(c, 1);
    EXPECT_EQ(c.vectorsTaken[0x50], 1);
    EXPECT_EQ(c.internalIRQLevel, -1);
}

// ---- Where the 32X's and the Saturn's on-chip modules differ

TEST(SH2FreeRunningTimer, InputCaptureFromTheBusStrobe) {
    Rig rig;
    SH2& c = idle(rig);
    c.writeHigh(0xFFFFFE60, 0x0600, 2);  // FRT at level 6
    c.writeHigh(0xFFFFFE66, 0x4100, 2);  // capture vector 0x41
    c.writeHigh(0xFFFFFE10, 0x80, 1);    // ICIE
    // Outside a slice: at cycle 100 the counter (clock 0, 8 cycles a count) holds 12.
    c.totalCycles = 100;
    c.write32(0x21800000, 0);
    EXPECT_EQ(rig.bus->strobes, 1);
    EXPECT_EQ(c.readHigh(0xFFFFFE18, 2), 12u) << "FICR";
    EXPECT_EQ(c.internalIRQLevel, 6);
    EXPECT_EQ(c.internalIRQVector, 0x41);
    c.writeHigh(0xFFFFFE18, 0x1234, 2);
    EXPECT_EQ(c.readHigh(0xFFFFFE18, 2), 12u) << "FICR is read-only";
    c.totalCycles = 200;
    c.write8(0x01FFFFFF, 0);  // any width, anywhere in the range, a new capture
    EXPECT_EQ(c.readHigh(0xFFFFFE18, 2), 25u);
    // ICF is cleared like the other flags: by a 0 written after it was read as 1.
    c.writeHigh(0xFFFFFE11, 0x00, 1);
    EXPECT_EQ(c.p.ftcsr & 0x80, 0x80);
    EXPECT_EQ(c.readHigh(0xFFFFFE11, 1) & 0x80, 0x80u);
    c.writeHigh(0xFFFFFE11, 0x00, 1);
    EXPECT_EQ(c.p.ftcsr & 0x80, 0);
    EXPECT_EQ(c.internalIRQLevel, 0);

    // From a program's store, inside a slice: the interrupt is taken at vector 0x41.
    Rig live;
    SH2& p = live.at(0x1000);
    live.code(0x1000, {0xD103, 0x2102, 0xAFFE, 0x0009});  // MOV.L @(0x1010),R1; MOV.L R0,@R1; BRA self
    live.long32(0x1010, 0x21800000);
    live.long32(0x41 * 4, base + 0x3000);
    live.code(0x3000, {0xAFFE, 0x0009});
    p.writeHigh(0xFFFFFE60, 0x0600, 2);
    p.writeHigh(0xFFFFFE66, 0x4100, 2);
    p.writeHigh(0xFFFFFE10, 0x80, 1);
    p.sr = 0;
    for (int i = 0; i < 10; ++i) live.run(p, 5);
    EXPECT_EQ(live.bus->strobes, 1);
    EXPECT_EQ(p.vectorsTaken[0x41], 1);
    EXPECT_EQ(p.p.ftcsr & 0x80, 0x80);
}

namespace {
struct FrtReads {
    std::vector<uint32_t> frc;  // FRC read at cycles 12, 16, 23, 24
    int64_t equalCompareEvent;  // the event with OCRA = FRC = 5
    uint32_t afterOverrun;      // FRC at cycle 88 after an event due at 80 serviced at 85
    uint32_t afterLateReset;    // FRC 16 cycles after a reset at cycle 1000
};

template <class R>
FrtReads frtReads(bool alt) {
    FrtReads out;
    {
        R rig;
        auto& c = idle(rig);
        c.altTimingOn = alt;
        for (int64_t t : {12, 16, 23, 24}) {
            c.totalCycles = t;
            out.frc.push_back(c.readHigh(0xFFFFFE12, 2));
        }
    }
    {
        R rig;
        auto& c = idle(rig);
        c.altTimingOn = alt;
        c.writeHigh(0xFFFFFE12, 5, 2);
        c.writeHigh(0xFFFFFE14, 5, 2);
        out.equalCompareEvent = c.p.frtEvent;
    }
    {
        R rig;
        auto& c = idle(rig);
        c.altTimingOn = alt;
        c.writeHigh(0xFFFFFE11, 0x01, 1);  // CCLRA
        c.writeHigh(0xFFFFFE14, 10, 2);
        EXPECT_EQ(c.p.frtEvent, 80);
        c.totalCycles = 85;
        c.serviceTimers();
        EXPECT_EQ(c.p.ftcsr & 0x0A, 0x08) << "OCFA set, OVF clear";
        c.totalCycles = 88;
        out.afterOverrun = c.readHigh(0xFFFFFE12, 2);
    }
    {
        R rig;
        auto& c = idle(rig);
        c.totalCycles = 1000;
        c.reset();
        c.totalCycles = 1016;
        out.afterLateReset = c.readHigh(0xFFFFFE12, 2);
    }
    return out;
}
}  // namespace

// The Saturn's counter keeps the part of a tick an update has not counted; the 32X's
// (and the Saturn's alternative timing) start the tick again at every update.
TEST(SH2FreeRunningTimer, TickFractionAndCompareRulesOfEachSystem) {
    struct K {
        const char* name;
        FrtReads got, want;
    };
    const K cases[] = {
        {"32X", frtReads<MarsRig>(false), {{1, 1, 2, 2}, 0, 0, 2}},
        {"Saturn", frtReads<Rig>(false), {{1, 2, 2, 3}, (0x10000 - 5) * 8, 1, 2}},
        {"Saturn, alternative timing", frtReads<Rig>(true), {{1, 1, 2, 2}, 0, 0, 2}},
    };
    for (const K& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.got.frc, k.want.frc);
        EXPECT_EQ(k.got.equalCompareEvent, k.want.equalCompareEvent);
        EXPECT_EQ(k.got.afterOverrun, k.want.afterOverrun);
        EXPECT_EQ(k.got.afterLateReset, k.want.afterLateReset);
    }
}

namespace {
// The watchdog's level after an interval overflow, and after TME is cleared with OVF kept.
template <class R>
std::pair<int, int> watchdogLevels() {
    R rig;
    auto& c = idle(rig);
    c.writeHigh(0xFFFFFEE2, 0x0030, 2);  // WDT at level 3
    c.writeHigh(0xFFFFFEE4, 0x4200, 2);
    c.writeHigh(0xFFFFFE80, 0x5AFF, 2);
    c.writeHigh(0xFFFFFE80, 0xA520, 2);
    c.totalCycles = c.p.wdtEvent;
    c.serviceTimers();
    int running = c.internalIRQLevel;
    c.readHigh(0xFFFFFE80, 2);
    c.writeHigh(0xFFFFFE80, 0xA580, 2);  // OVF written 1 stays; TME 0
    EXPECT_EQ(c.p.wtcsr & 0xA0, 0x80);
    return {running, c.internalIRQLevel};
}
}  // namespace

TEST(SH2Watchdog, SaturnRequestNeedsTheTimerEnabled) {
    EXPECT_EQ(watchdogLevels<MarsRig>(), std::make_pair(3, 3)) << "32X: OVF alone asks";
    EXPECT_EQ(watchdogLevels<Rig>(), std::make_pair(3, 0)) << "Saturn: OVF with TME";
}

namespace {
struct DmaRow {
    const char* name;
    bool saturn;
    vantile::sh2::DMARegisters mode;
    uint32_t tcr, chcr;
    uint32_t midSAR, midDAR, midTCR;  // after three units
    uint32_t endSAR, endDAR;
};

template <class R>
void dmaRegisterRow(const DmaRow& k) {
    R rig;
    auto& c = idle(rig);
    c.dmaRegisters = k.mode;
    int64_t t0 = c.totalCycles;
    dmaSetup(c, 0, base + 0x10000, base + 0x20000, k.tcr, k.chcr);
    runUntil(rig, c, t0 + 6);
    EXPECT_EQ(c.readHigh(0xFFFFFF80, 4), k.midSAR);
    EXPECT_EQ(c.readHigh(0xFFFFFF84, 4), k.midDAR);
    EXPECT_EQ(c.readHigh(0xFFFFFF88, 4), k.midTCR);
    runUntil(rig, c, t0 + 100);
    EXPECT_EQ(c.dma[0].chcr & 2, 2u);
    EXPECT_EQ(c.readHigh(0xFFFFFF80, 4), k.endSAR);
    EXPECT_EQ(c.readHigh(0xFFFFFF84, 4), k.endDAR);
    EXPECT_EQ(c.readHigh(0xFFFFFF88, 4), 0u);
}
}  // namespace

TEST(SH2DMA, RegistersDuringATransferOnEachSystem) {
    using M = vantile::sh2::DMARegisters;
    const uint32_t s = base + 0x10000, d = base + 0x20000;
    const DmaRow rows[] = {
        // Words, both addresses incrementing, ten units.
        {"32X: as programmed whatever the mode", false, M::liveAddressesAndCount, 10, 0x5601, s, d, 10, s, d},
        {"Saturn, static", true, M::programmed, 10, 0x5601, s, d, 10, s, d},
        {"Saturn, the default", true, M::liveAddresses, 10, 0x5601, s + 6, d + 6, 10, s + 20, d + 20},
        {"Saturn, live count", true, M::liveAddressesAndCount, 10, 0x5601, s + 6, d + 6, 7, s + 20, d + 20},
        // Bytes with the source decrementing: read from SAR - 1 first, SAR a byte lower each unit.
        {"Saturn, byte source down", true, M::liveAddresses, 10, 0x6201, s - 3, d + 3, 10, s - 10, d + 10},
        // Sixteen-byte units: the source advances by 16 even in fixed mode; 40 longs are ten units.
        {"Saturn, 16-byte fixed source", true, M::liveAddressesAndCount, 40, 0x4E01, s + 48, d + 48, 28, s + 160,
         d + 160},
    };
    for (const DmaRow& k : rows) {
        SCOPED_TRACE(k.name);
        if (k.saturn) dmaRegisterRow<Rig>(k);
        else dmaRegisterRow<MarsRig>(k);
    }
}

namespace {
// Words from work RAM to the SCU's register area: how many memory reads the units made.
template <class R>
int64_t readsIntoSCU() {
    R rig;
    auto& c = idle(rig);
    c.writeHigh(0xFFFFFEE2, 0x0500, 2);
    c.writeHigh(0xFFFFFFA0, 0x50, 4);
    int64_t before = rig.bus->memoryReads;
    int64_t t0 = c.totalCycles;
    dmaSetup(c, 0, base + 0x10000, 0x25FE0000, 4, 0x5605);
    runUntil(rig, c, t0 + 10);
    EXPECT_EQ(c.dma[0].chcr & 2, 2u) << "TE";
    EXPECT_EQ(c.dma[0].count, 0);
    EXPECT_EQ(c.internalIRQLevel, 5) << "the end interrupt";
    return rig.bus->memoryReads - before;
}
}  // namespace

TEST(SH2DMA, SaturnUnitsIntoTheSCURegistersMoveNothing) {
    EXPECT_EQ(readsIntoSCU<MarsRig>(), 4);
    EXPECT_EQ(readsIntoSCU<Rig>(), 0);
}
