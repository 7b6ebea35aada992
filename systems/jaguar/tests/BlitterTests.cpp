// The blitter: its register window and status rule, the walk over A1 and A2 with its
// counts, geometry, pointer steps and phrase caches, and the pixel data path.
#include "systems/jaguar/Blitter.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace vantile;
using namespace vantile::jaguar;
using B = Blitter;

namespace {

// A1/A2 flags: pixel size code, width code (m, e), x-add mode, y-add and signs.
constexpr uint32_t flags(int sz, int m, int e, int xadd, bool yadd = false, bool xsign = false, bool ysign = false) {
    return uint32_t(sz) << 3 | uint32_t(m) << 9 | uint32_t(e) << 11 | uint32_t(xadd) << 16 | (yadd ? 1u << 18 : 0) |
           (xsign ? 1u << 19 : 0) | (ysign ? 1u << 20 : 0);
}
constexpr uint32_t xy(int x, int y) { return uint32_t(uint16_t(y)) << 16 | uint16_t(x); }

constexpr uint32_t SRCEN = 1 << 0, DSTEN = 1 << 3, CLIP = 1 << 6, UPDA1F = 1 << 8, UPDA1 = 1 << 9, UPDA2 = 1 << 10,
                   DSTA2 = 1 << 11, GOURD = 1 << 12, TOPBEN = 1 << 14, TOPNEN = 1 << 15, PATDSEL = 1 << 16,
                   ADDDSEL = 1 << 17, LFU_NOTSNOTD = 1 << 21, LFU_NOTSD = 1 << 22, LFU_SNOTD = 1 << 23,
                   LFU_SD = 1 << 24, DCOMPEN_DEST = 1 << 25, BCOMPEN = 1 << 26, DCOMPEN = 1 << 27, ZEROINH = 1 << 28,
                   SHADE = 1 << 30;
constexpr uint32_t LFU_S = LFU_SNOTD | LFU_SD;

struct Bench {
    Bench() { blitter.bus = &bus; }
    JaguarBus bus;
    Blitter blitter;
    uint8_t dram(uint32_t a) { return bus.readByte(a); }
    uint16_t dram16(uint32_t a) { return bus.readWord(a); }
    void fill(uint32_t a, size_t n, uint8_t v) {
        for (size_t i = 0; i < n; ++i) bus.writeByte(a + uint32_t(i), v);
    }
    void set(B::Register r, uint32_t v) { blitter.setReg(r, v); }
    void set64(B::Register r, uint64_t v) {
        blitter.writeLong(r, uint32_t(v));
        blitter.writeLong(r + 4, uint32_t(v >> 32));
    }
    void blit(uint32_t cmd, int inner, int outer = 1) {
        set(B::B_COUNT, uint32_t(outer) << 16 | uint32_t(inner));
        blitter.writeLong(B::B_CMD, cmd);
    }
};

std::vector<uint8_t> save(const Blitter& b) {
    StateWriter w;
    b.saveState(w);
    return w.data;
}

}  // namespace

TEST(BlitterRegisters, WindowBytesLongsAndTheStartingWrite) {
    Bench t;
    t.blitter.writeLong(0x68, 0x11223344);
    t.blitter.writeLong(0x6C, 0x55667788);
    EXPECT_EQ(t.blitter.reg64(B::B_PATD), 0x5566778811223344ull);
    EXPECT_EQ(t.blitter.readByte(0x68), 0x11);
    EXPECT_EQ(t.blitter.readByte(0x6C), 0x55);
    EXPECT_EQ(t.blitter.readByte(0x6F), 0x88);
    EXPECT_EQ(t.blitter.readLong(0x78), 0x00FFFFFFu);
    EXPECT_EQ(t.blitter.readLong(0x9C), 0xFFFFFFFFu);
    t.blitter.writeLong(0x40, 0xAABBCCDD);  // through byte reads for 64-bit registers
    EXPECT_EQ(t.blitter.readLong(0x40), 0xAABBCCDDu);
    t.blitter.writeByte(0x7D, 0x12);  // inside bI3
    EXPECT_EQ(t.blitter.reg(B::B_I3), 0x00120000u);

    int blits = 0;
    t.blitter.log = [&](const std::string& line) {
        ++blits;
        EXPECT_EQ(line.substr(0, 17), "BLIT cmd=12340000");
    };
    t.set(B::B_COUNT, 1);
    t.blitter.writeByte(0x38, 0x12);
    t.blitter.writeByte(0x39, 0x34);
    EXPECT_EQ(blits, 0);  // only the low byte starts a blit
    t.blitter.writeByte(0x3B, 0x00);
    EXPECT_EQ(blits, 1);
    EXPECT_EQ(t.blitter.command(), 0x12340000u);
    EXPECT_EQ(t.blitter.readLong(0x38), 1u);  // idle
    EXPECT_EQ(t.blitter.readByte(0x38), 0);
}

TEST(BlitterRegisters, GraphicsProcessorSeesBusyOnceAfterItsOwnBlit) {
    Bench t;
    bool gpu = true;
    t.blitter.inGPUSlice = &gpu;
    t.blit(0, 1);
    gpu = false;
    EXPECT_EQ(t.blitter.readLong(0x38) & 1, 1u);  // the main processor neither sees nor uses it
    gpu = true;
    EXPECT_EQ(t.blitter.readByte(0x3B) & 1, 0);
    EXPECT_EQ(t.blitter.readLong(0x38) & 1, 1u);
    gpu = false;
    t.blit(0, 1);  // started outside the graphics processor: never busy
    gpu = true;
    EXPECT_EQ(t.blitter.readLong(0x38) & 1, 1u);
}

TEST(BlitterRegisters, StateRoundTripsAndAShortRecordChangesNothing) {
    Bench t;
    bool gpu = true;
    t.blitter.inGPUSlice = &gpu;
    for (uint32_t o = 0; o < 0x9C; o += 4)
        if (o != 0x38) t.blitter.writeLong(o, 0x01010101u * (o + 1));
    t.set(B::B_COUNT, 0x00010001);
    t.blitter.writeLong(0x38, 0);  // a blit from the graphics processor: busy report pending
    const auto a = save(t.blitter);
    Blitter other;
    StateReader r(a);
    ASSERT_TRUE(other.loadState(r));
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_EQ(save(other), a);
    EXPECT_TRUE(other.gpuSeesBusy());
    const std::vector<uint8_t> shortRecord(a.begin(), a.end() - 1);
    Blitter fresh;
    const auto before = save(fresh);
    StateReader s(shortRecord);
    EXPECT_FALSE(fresh.loadState(s));
    EXPECT_EQ(save(fresh), before);
}

TEST(BlitterWalk, CountsAndTheirLimits) {
    // A1 in increment mode at 1/256 pixel a step: after n pixels x = n / 256.
    struct Case {
        int inner, outer;
        int x;  // A1 x afterwards; -1 for "untouched"
    };
    for (const Case c : {Case{5, 0, 65536 * 5 / 256}, Case{0, 1, 0}, Case{4096, 4096, 4096 * 4096 / 256 & 0xFFFF},
                         Case{4096, 4097, -1}}) {
        Bench t;
        t.set(B::A1_BASE, 0x100000);
        t.set(B::A1_FLAGS, flags(3, 0, 0, 3));
        t.set(B::A1_FINC, 0x0100);
        t.set(B::A1_PIXEL, 0);
        t.blit(PATDSEL, c.inner, c.outer);
        if (c.x < 0) {
            EXPECT_EQ(t.blitter.reg(B::A1_PIXEL), 0u) << c.outer;
            EXPECT_EQ(t.blitter.reg(B::A1_FPIXEL), 0u);
        } else {
            EXPECT_EQ(t.blitter.reg(B::A1_PIXEL) & 0xFFFF, uint32_t(c.x)) << c.outer;
        }
        EXPECT_EQ(t.blitter.status(), 1u);
        if (c.inner == 0) {
            EXPECT_EQ(t.blitter.reg(B::A1_FPIXEL), 0x0100u);  // exactly one pixel
        }
    }
    Blitter unbound;  // without a bus nothing happens but the status
    unbound.setReg(B::A1_PIXEL, xy(3, 4));
    unbound.setReg(B::B_COUNT, 0x00010010);
    unbound.writeLong(B::B_CMD, PATDSEL);
    EXPECT_EQ(unbound.reg(B::A1_PIXEL), xy(3, 4));
}

TEST(BlitterWalk, GeometryPhraseAlignmentAndUntouchedPixels) {
    Bench t;
    t.fill(0x1000, 64, 0xEE);
    t.fill(0x1000 + 640, 64, 0xEE);
    // 16 bits a pixel, width code m 1, e 8: 320 pixels; (4, 0) starts the second phrase
    // and (0, 1) lies 640 bytes on.
    t.set(B::A1_BASE, 0x1000);
    t.set(B::A1_FLAGS, flags(4, 1, 8, 0));
    t.set64(B::B_PATD, 0x1111222233334444ull);
    t.set(B::A1_PIXEL, xy(4, 0));
    t.blit(PATDSEL, 1);
    EXPECT_EQ(t.dram16(0x1008), 0x1111);
    EXPECT_EQ(t.dram16(0x100A), 0xEEEE);  // the rest of the phrase as it was
    EXPECT_EQ(t.dram16(0x1006), 0xEEEE);
    // The line ended mid-phrase: x aligned up to the next multiple of 4.
    EXPECT_EQ(t.blitter.reg(B::A1_PIXEL), xy(8, 0));
    t.set(B::A1_PIXEL, xy(1, 1));
    t.blit(PATDSEL, 6);
    EXPECT_EQ(t.blitter.reg(B::A1_PIXEL), xy(8, 1));
    EXPECT_EQ(t.dram16(0x1000 + 640), 0xEEEE);
    EXPECT_EQ(t.dram16(0x1000 + 642), 0x2222);
    EXPECT_EQ(t.dram16(0x1000 + 652), 0x3333);
    EXPECT_EQ(t.dram16(0x1000 + 654), 0xEEEE);
}

TEST(BlitterWalk, NegativeDestinationPixelsAreSkippedButStillStep) {
    Bench t;
    // Gouraud in phrase mode counts written pixels: the eight from x = 0 get counters
    // 0-7, so the second phrase is one increment up. Skipped pixels would count too.
    t.set(B::A1_BASE, 0x2000);
    t.set(B::A1_FLAGS, flags(4, 0, 4, 0));
    t.set(B::A1_PIXEL, xy(-4, 0));
    t.set(B::B_IINC, 0x10000);
    for (auto r : {B::B_I0, B::B_I1, B::B_I2, B::B_I3}) t.set(r, 0);
    t.blit(PATDSEL | GOURD, 12);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(t.dram16(0x2000 + 2 * uint32_t(x)) & 0xFF, x < 4 ? 0 : 1) << x;
    EXPECT_EQ(t.blitter.reg(B::A1_PIXEL), xy(8, 0));
}

TEST(BlitterWalk, SourceReadSeesThePixelsJustWritten) {
    Bench t;
    for (uint32_t i = 0; i < 8; ++i) t.bus.writeByte(0x3000 + i, uint8_t(0x10 + i));
    // A1 the destination one pixel ahead of the source A2, same surface, pixel mode.
    for (auto [base, fl, px] : {std::tuple{B::A1_BASE, B::A1_FLAGS, B::A1_PIXEL}, {B::A2_BASE, B::A2_FLAGS, B::A2_PIXEL}}) {
        t.set(base, 0x3000);
        t.set(fl, flags(3, 0, 4, 1));
        t.set(px, xy(px == B::A1_PIXEL ? 1 : 0, 0));
    }
    t.blit(SRCEN | LFU_S, 3);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(t.dram(0x3000 + i), i < 4 ? 0x10 : 0x14) << i;
}

// A phrase-mode copy realigns the source at the end of each line to the phrases the
// destination spanned, one phrase more with command bit 1; without source reads (or in
// pixel mode) each pointer is only aligned up to its own phrase.
TEST(BlitterWalk, EndOfLineSourceRealignment) {
    struct Case {
        const char* name;
        uint32_t cmd;
        int srcBpp, srcX, srcXAdd;
        uint32_t a1Pixel, a2Pixel;
    };
    const Case cases[] = {
        {"two phrases spanned", SRCEN | LFU_S, 4, 0, 0, xy(8, 0), xy(8, 0)},
        {"and one extra", SRCEN | (1 << 1) | LFU_S, 4, 0, 0, xy(8, 0), xy(12, 0)},
        {"from mid-phrase", SRCEN | LFU_S, 4, 5, 0, xy(8, 0), xy(12, 0)},
        {"8-bit source phrases", SRCEN | LFU_S, 3, 3, 0, xy(8, 0), xy(16, 0)},
        {"no source read", LFU_S, 4, 1, 0, xy(8, 0), xy(8, 0)},
        {"source in pixel mode", SRCEN | LFU_S, 4, 1, 1, xy(8, 0), xy(7, 0)},
    };
    for (const Case& c : cases) {
        Bench t;
        t.set(B::A1_BASE, 0x6000);
        t.set(B::A1_FLAGS, flags(4, 0, 6, 0));
        t.set(B::A2_BASE, 0x7000);
        t.set(B::A2_FLAGS, flags(c.srcBpp, 0, 6, c.srcXAdd));
        t.set(B::A1_PIXEL, 0);
        t.set(B::A2_PIXEL, xy(c.srcX, 0));
        t.blit(c.cmd, 6);
        EXPECT_EQ(t.blitter.reg(B::A1_PIXEL), c.a1Pixel) << c.name;
        EXPECT_EQ(t.blitter.reg(B::A2_PIXEL), c.a2Pixel) << c.name;
    }
}

// Per-pixel moves by each pointer's x-add mode and sign bits; y moves by A1's y-add bit
// only, downwards or (by each pointer's own y sign) upwards, and never for a pointer in
// increment mode.
TEST(BlitterWalk, PixelStepSignsAndModes) {
    struct Case {
        const char* name;
        uint32_t a1Flags, a2Flags;
        uint32_t a1Pixel, a2Pixel;
    };
    const Case cases[] = {
        {"y up for both", flags(3, 0, 4, 2, true, false, true), flags(3, 0, 4, 1, false, false, true), xy(8, 5),
         xy(11, 5)},
        {"A1 increments: no y add", flags(3, 0, 4, 3, true), flags(3, 0, 4, 1, false, false, true), xy(8, 8),
         xy(11, 5)},
        {"A2 in increment mode stays", flags(3, 0, 4, 2, true), flags(3, 0, 4, 3, true), xy(8, 11), xy(8, 8)},
        {"A2 x leftwards", flags(3, 0, 4, 2), flags(3, 0, 4, 1, false, true), xy(8, 8), xy(5, 8)},
        {"A1 x leftwards", flags(3, 0, 4, 1, false, true), flags(3, 0, 4, 2), xy(5, 8), xy(8, 8)},
    };
    for (const Case& c : cases) {
        Bench t;
        t.set(B::A1_BASE, 0x8000);
        t.set(B::A1_FLAGS, c.a1Flags);
        t.set(B::A2_BASE, 0x9000);
        t.set(B::A2_FLAGS, c.a2Flags);
        t.set(B::A1_PIXEL, xy(8, 8));
        t.set(B::A2_PIXEL, xy(8, 8));
        t.blit(PATDSEL, 3);
        EXPECT_EQ(t.blitter.reg(B::A1_PIXEL), c.a1Pixel) << c.name;
        EXPECT_EQ(t.blitter.reg(B::A2_PIXEL), c.a2Pixel) << c.name;
    }
}

TEST(BlitterWalk, LineStepsAndWhichFlagStepsA2Down) {
    struct Case {
        bool a1YAdd, a2YAdd;
        uint32_t a2Pixel;
    };
    // A2 in pixel mode, A1 in "none": per pixel A2 x +1, and y +1 only by A1's flag.
    for (const Case c : {Case{true, false, xy(3, 3)}, Case{false, true, xy(3, 0)}}) {
        Bench t;
        t.set(B::A1_BASE, 0x4000);
        t.set(B::A1_FLAGS, flags(3, 0, 4, 2, c.a1YAdd));
        t.set(B::A2_BASE, 0x5000);
        t.set(B::A2_FLAGS, flags(3, 0, 4, 1, c.a2YAdd));
        t.set(B::A1_PIXEL, 0);
        t.set(B::A2_PIXEL, 0);
        t.blit(PATDSEL | DSTA2, 3);
        EXPECT_EQ(t.blitter.reg(B::A2_PIXEL), c.a2Pixel);
    }
    // Line steps: A1 integer step, A1 fractional step, A2 step.
    Bench t;
    t.set(B::A1_BASE, 0x4000);
    t.set(B::A1_FLAGS, flags(3, 0, 6, 1));
    t.set(B::A2_BASE, 0x5000);
    t.set(B::A2_FLAGS, flags(3, 0, 6, 1));
    t.set(B::A1_PIXEL, 0);
    t.set(B::A2_PIXEL, 0);
    t.set(B::A1_STEP, xy(-2, 1));
    t.set(B::A1_FSTEP, 0x80008000);
    t.set(B::A2_STEP, xy(-2, 2));
    t.blit(PATDSEL | UPDA1 | UPDA1F | UPDA2, 2, 3);
    // Per line A1: +2 pixels, -2 step, +0.5 x and +0.5 y fractions.
    EXPECT_EQ(t.blitter.reg(B::A1_PIXEL), xy(1, 4));
    EXPECT_EQ(t.blitter.reg(B::A1_FPIXEL), 0x80008000u);
    EXPECT_EQ(t.blitter.reg(B::A2_PIXEL), xy(0, 6));
}

TEST(BlitterDataPath, ValuesAndWriteInhibits) {
    struct Case {
        const char* name;
        uint32_t cmd;
        int sz;          // destination and source pixel size code
        uint64_t srcd;   // source data register (phrase position)
        uint64_t dst;    // destination phrase before
        uint64_t patd;
        uint64_t result; // destination phrase after a 4-pixel (or 8-pixel) line
        uint32_t iinc = 0;
    };
    const Case cases[] = {
        {"logic S", LFU_S, 4, 0x1234567890ABCDEFull, 0, 0, 0x1234567890ABCDEFull},
        {"logic not S", LFU_NOTSNOTD | LFU_NOTSD, 4, 0x1234567890ABCDEFull, 0x5555555555555555ull, 0,
         ~0x1234567890ABCDEFull},
        {"no logic bits", DSTEN, 4, 0x1234, 0xFFFFFFFFFFFFFFFFull, 0, 0},
        {"CRY clamps up", ADDDSEL | DSTEN, 4, 0x0020002000200020ull, 0x00F000F000F000F0ull, 0, 0x00FF00FF00FF00FFull},
        {"CRY clamps down", ADDDSEL | DSTEN, 4, 0x00E000E000E000E0ull, 0x00F000F000F000F0ull, 0, 0x00D000D000D000D0ull},
        {"CRY nibble carry lost", ADDDSEL | DSTEN, 4, 0x0100010001000100ull, 0x0F000F000F000F00ull, 0, 0},
        {"CRY nibble carry kept", ADDDSEL | DSTEN | TOPNEN, 4, 0x0100010001000100ull, 0x0F000F000F000F00ull, 0,
         0x1000100010001000ull},
        {"plain 16-bit add", ADDDSEL | DSTEN | TOPBEN, 4, 0x0001000100010001ull, 0xFFFF00FF00010002ull, 0,
         0x0000010000020003ull},
        {"shading", PATDSEL | SHADE, 4, 0, 0, 0x12F012101234AB05ull, 0x12FF12201244AB15ull, 0x00100000},
        {"zero source with pattern", PATDSEL | ZEROINH, 4, 0, 0x7777777777777777ull, 0xABCDABCDABCDABCDull,
         0x7777777777777777ull},
        {"comparator equal to pattern", DCOMPEN | LFU_S, 3, 0x0102030405060708ull, 0, 0x0002000400060008ull,
         0x0100030005000700ull},
        {"comparator on destination", DCOMPEN | DCOMPEN_DEST | LFU_S, 3, 0xFFFFFFFFFFFFFFFFull, 0x0011002200330044ull,
         0x0000000000000000ull, 0x00FF00FF00FF00FFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench t;
        t.bus.writeLong(0x6000, uint32_t(c.dst >> 32));
        t.bus.writeLong(0x6004, uint32_t(c.dst));
        t.set(B::A1_BASE, 0x6000);
        t.set(B::A1_FLAGS, flags(c.sz, 0, 4, 0));
        t.set(B::A1_PIXEL, 0);
        t.set64(B::B_SRCD, c.srcd);
        t.set64(B::B_PATD, c.patd);
        t.set(B::B_IINC, c.iinc);
        t.blit(c.cmd, 64 >> c.sz);
        const uint64_t got = uint64_t(t.bus.readLong(0x6000)) << 32 | t.bus.readLong(0x6004);
        EXPECT_EQ(got, c.result) << std::hex << got;
    }
}

TEST(BlitterDataPath, GouraudClipAndSourceBitMask) {
    Bench t;
    // Gouraud in phrase mode: 0, 1, 2, 3 then 1, 2, 3, 4.
    t.set(B::A1_BASE, 0x7000);
    t.set(B::A1_FLAGS, flags(4, 0, 4, 0));
    t.set(B::A1_PIXEL, 0);
    t.set(B::B_IINC, 0x10000);
    t.set(B::B_I0, 0), t.set(B::B_I1, 0x10000), t.set(B::B_I2, 0x20000), t.set(B::B_I3, 0x30000);
    t.set64(B::B_PATD, 0x4400440044004400ull);
    t.blit(PATDSEL | GOURD, 8);
    const int expected[8] = {0, 1, 2, 3, 1, 2, 3, 4};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(t.dram16(0x7000 + 2 * i), 0x4400 | expected[i]) << i;

    // Clip to A1's window: width 320 writes x = 319, not 320; clipped pixels still step.
    t.set(B::A1_FLAGS, flags(3, 1, 8, 1));
    t.set(B::A1_CLIP, 200u << 16 | 320);
    t.set(B::A1_PIXEL, xy(318, 0));
    t.fill(0x7000 + 318, 4, 0);
    t.set64(B::B_PATD, 0x5A5A5A5A5A5A5A5Aull);
    t.blit(PATDSEL | CLIP, 3);
    EXPECT_EQ(t.dram(0x7000 + 318), 0x5A);
    EXPECT_EQ(t.dram(0x7000 + 319), 0x5A);
    EXPECT_EQ(t.dram(0x7000 + 320), 0);
    EXPECT_EQ(t.blitter.reg(B::A1_PIXEL), xy(321, 0));

    // Source bit mask, 8-bit source with 0xA0 on top: pixels 0 and 2 written.
    Bench m;
    m.bus.writeLong(0x8000, 0xA0000000);
    m.set(B::A2_BASE, 0x8000);
    m.set(B::A2_FLAGS, flags(3, 0, 4, 0));
    m.set(B::A1_BASE, 0x9000);
    m.set(B::A1_FLAGS, flags(3, 0, 4, 0));
    m.set(B::A1_PIXEL, 0);
    m.set(B::A2_PIXEL, 0);
    m.set64(B::B_PATD, 0x7171717171717171ull);
    m.blit(PATDSEL | BCOMPEN, 8);
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(m.dram(0x9000 + k), (k == 0 || k == 2) ? 0x71 : 0) << k;
}

// Pixel mode takes the pattern from its low long (repeating every 32 bits) except for
// 32-bit pixels, and Gouraud from the running intensity started at I3.
TEST(BlitterDataPath, PixelModePatternAndGouraud) {
    struct Case {
        const char* name;
        uint32_t cmd;
        int sz, xAdd;
        uint64_t result;
    };
    const Case cases[] = {
        {"phrase mode: the pattern's place", PATDSEL, 4, 0, 0xAAAABBBBCCCCDDDDull},
        {"pixel mode: its low long", PATDSEL, 4, 1, 0xCCCCDDDDCCCCDDDDull},
        {"pixel mode, 8 bits", PATDSEL, 3, 1, 0xCCCCDDDDCCCCDDDDull},
        {"pixel mode, 32 bits: the pattern's place", PATDSEL, 5, 1, 0xAAAABBBBCCCCDDDDull},
        {"pixel-mode Gouraud from I3", PATDSEL | GOURD, 4, 1, 0xCC03DD04CC05DD06ull},
    };
    for (const Case& c : cases) {
        Bench t;
        t.set(B::A1_BASE, 0x6000);
        t.set(B::A1_FLAGS, flags(c.sz, 0, 4, c.xAdd));
        t.set(B::A1_PIXEL, 0);
        t.set64(B::B_PATD, 0xAAAABBBBCCCCDDDDull);
        t.set(B::B_IINC, 0x10000);
        t.set(B::B_I0, 0x70000);  // phrase mode's registers: not used in pixel mode
        t.set(B::B_I3, 0x30000);
        t.blit(c.cmd, 64 >> c.sz);
        const uint64_t got = uint64_t(t.bus.readLong(0x6000)) << 32 | t.bus.readLong(0x6004);
        EXPECT_EQ(got, c.result) << c.name << " " << std::hex << got;
    }
}

// The phrase-at-a-time fill must give what the pixel rule gives: the comparator against
// a pattern with no zero pixel writes every pixel but keeps the shortcut off.
TEST(BlitterWalk, PhraseFillShortcutEqualsThePixelRule) {
    auto run = [](uint32_t extra) {
        Bench t;
        for (uint32_t i = 0; i < 0x1000; ++i) t.bus.writeByte(0xA000 + i, uint8_t(i * 7));
        t.set(B::A1_BASE, 0xA000);
        t.set(B::A1_FLAGS, flags(4, 0, 6, 0));  // 16-bit, 64 wide
        t.set(B::A1_PIXEL, xy(3, 1));
        t.set(B::A1_STEP, xy(-20, 1));
        t.set64(B::B_PATD, 0x1357246813572468ull);
        t.blit(PATDSEL | UPDA1 | extra, 21, 9);
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < 0x1000; ++i) out.push_back(t.dram(0xA000 + i));
        out.push_back(uint8_t(t.blitter.reg(B::A1_PIXEL)));
        out.push_back(uint8_t(t.blitter.reg(B::A1_PIXEL) >> 16));
        return out;
    };
    EXPECT_EQ(run(0), run(DCOMPEN));
}

// A blit writing the blitter's own command register does not start another inside it.
TEST(BlitterWalk, BlitIntoItsOwnRegistersDoesNotRecurse) {
    struct NoChip final : ChipPort {
        uint8_t readByte(uint32_t) override { return 0; }
        void writeByte(uint32_t, uint8_t) override {}
    } tom;
    Bench t;
    t.bus.tom = &tom;
    t.bus.blitter = &t.blitter;
    t.set(B::A1_BASE, 0xF02238);  // rounded down to the phrase at 0xF02238: bCmd and bCount
    t.set(B::A1_FLAGS, flags(5, 0, 4, 0));
    t.set(B::A1_PIXEL, 0);
    t.set64(B::B_PATD, 0x00000000000000FFull);
    t.blit(PATDSEL, 2, 1);
    EXPECT_EQ(t.blitter.status(), 1u);
    EXPECT_EQ(t.blitter.reg(B::B_COUNT), 0xFFu);  // the walk wrote it; nothing started
}
