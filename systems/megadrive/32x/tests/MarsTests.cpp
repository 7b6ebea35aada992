// The 32X board: both address maps, the system registers and interrupt wiring, the
// DREQ FIFO with its run-ahead, the frame buffers (fill, overwrite, swap) and the
// composition of the three pixel modes over the Mega Drive picture.

#include "MarsFixture.hpp"

#include <gtest/gtest.h>

#include "emukit/Checksums.hpp"

using namespace marstest;

TEST(MarsBus, MapsAnswerOnlyWhenTheyShould) {
    Rig rig;
    Mars32X& m = *rig.mars;
    // With the adapter disabled the vector block and the 0x84-0x9F windows are the console's.
    EXPECT_FALSE(m.mainRead16(0x000000).has_value());
    EXPECT_FALSE(m.mainRead16(0x880000).has_value());
    EXPECT_EQ(m.mainRead16(0xA130EC).value(), 0x4D41);
    EXPECT_EQ(m.mainRead16(0xA130EE).value(), 0x5253);
    EXPECT_EQ(m.mainRead16(0xA15100).value() & 0x83, 0x80);
    rig.release();
    EXPECT_EQ(m.mainRead16(0x000000).value(), 0x00FF);  // the vector block
    EXPECT_EQ(m.mainRead16(0x880100).value(), 0x5345);  // "SE" of the cartridge header
    EXPECT_FALSE(m.dmaRead(0x000000).has_value());
    // A second release does not reset the processors again.
    SH2& c = rig.cpu();
    c.r[3] = 77;
    m.mainWrite(0xA15100, 0x0003, 0x00FF);
    EXPECT_EQ(c.r[3], 77u);
    // SH-2 side: a 32-bit write through the cache-through mirror reaches two comm words.
    c.write32(0x20004020, 0x12345678);
    EXPECT_EQ(m.comm[0], 0x1234);
    EXPECT_EQ(m.comm[1], 0x5678);
    EXPECT_EQ(m.mainRead16(0xA15122).value(), 0x5678);
    EXPECT_EQ(c.read16(0x00004012), 0xFFFF) << "empty FIFO";
    EXPECT_EQ(c.read32(0x40000000), 0xA5A5A5A5u);
    EXPECT_EQ(c.read32(0x00004400), 0u);
}

TEST(MarsBus, InterruptWiring) {
    Rig rig;
    Mars32X& m = *rig.mars;
    rig.release();
    SH2& master = rig.cpu(0);
    // CMD raised while the mask is clear raises nothing, even after the mask is set.
    m.mainWrite(0xA15102, 0x0001, 0x00FF);
    master.write16(0x20004000, 0x0002);
    EXPECT_EQ(master.pendingIRQ & (1 << 8), 0);
    m.mainWrite(0xA15102, 0x0001, 0x00FF);
    EXPECT_NE(master.pendingIRQ & (1 << 8), 0);
    master.write16(0x2000401A, 0);
    EXPECT_EQ(master.pendingIRQ & (1 << 8), 0);
    EXPECT_EQ(m.cmdInt & 1, 0);
    // H every third line with the register at 2, not in VBlank unless asked for.
    master.write16(0x20004000, 0x0004);
    master.write16(0x20004004, 2);
    int raised = 0;
    for (int line = 0; line < 9; ++line) {
        m.beginLine(line, 224);
        if (master.pendingIRQ & (1 << 10)) {
            ++raised;
            master.write16(0x20004018, 0);
        }
    }
    EXPECT_EQ(raised, 3);
    m.beginLine(224, 224);
    m.beginLine(225, 224);
    m.beginLine(226, 224);
    EXPECT_EQ(master.pendingIRQ & (1 << 10), 0);
    // V: pending at VBlank start, level follows enable AND pending.
    EXPECT_EQ(master.pendingIRQ & (1 << 12), 0);
    master.write16(0x20004000, 0x0008);
    EXPECT_NE(master.pendingIRQ & (1 << 12), 0);
    master.write16(0x20004016, 0);
    EXPECT_EQ(master.pendingIRQ & (1 << 12), 0);
}

TEST(MarsBus, SystemRegistersKeepTheirWidthsAndSides) {
    Rig rig(marsCartridge(0x200000));
    Mars32X& m = *rig.mars;
    rig.release();
    SH2& c = rig.cpu();
    // 68000 writes (offset, value, mask) and what the 68000 then reads there.
    struct Case {
        uint32_t offset;
        uint16_t value, mask, read;
    } cases[] = {
        {0x04, 0xFFFF, 0xFFFF, 0xFFFF},  // ROM bank: all sixteen bits kept
        {0x08, 0x1234, 0xFFFF, 0x0034},  // DREQ source high: eight bits
        {0x0A, 0x1235, 0xFFFF, 0x1234},  // DREQ source low: even
        {0x0C, 0xABCD, 0xFFFF, 0x00CD},
        {0x0E, 0xABCD, 0xFFFF, 0xABCD},
        {0x10, 0x0107, 0xFFFF, 0x0104},  // size in whole blocks of four
        {0x1A, 0x0003, 0xFFFF, 0x0001},  // SEGA TV: one bit
        {0x2C, 0x5A5A, 0x00FF, 0x005A},  // comm port: merged under the mask
        {0x14, 0xFFFF, 0xFFFF, 0x0000},
        {0x40, 0xFFFF, 0xFFFF, 0x0000},  // unassigned
        {0x0FE, 0xFFFF, 0xFFFF, 0x0000},
    };
    for (const Case& k : cases) {
        m.registerWrite(k.offset, k.value, k.mask, -1);
        EXPECT_EQ(m.registerRead16(k.offset, -1), k.read) << std::hex << k.offset;
    }
    // The SH-2s read the DREQ registers as the 68000 does but cannot write them; they
    // see the H interval at 0x04 and nothing at 0x02.
    c.write16(0x20004008, 0x0077);
    EXPECT_EQ(c.read16(0x20004008), 0x0034);
    EXPECT_EQ(c.read16(0x20004010), 0x0104);
    c.write16(0x20004004, 0x1205);
    EXPECT_EQ(c.read16(0x20004004), 0x0005);
    EXPECT_EQ(m.registerRead16(0x04, -1), 0xFFFF);
    m.registerWrite(0x02, 0x0003, 0x00FF, -1);
    EXPECT_EQ(c.read16(0x20004002), 0);
    EXPECT_EQ(m.mainRead16(0xA15102).value(), 3);
    // The access right: the high byte of 0x00 from either side.
    m.mainWrite(0xA15100, 0x8000, 0xFF00);
    EXPECT_EQ(c.read16(0x20004000) & 0x8200, 0x8200);
    EXPECT_EQ(m.mainRead16(0xA15100).value() & 0x8083, 0x8083);
    c.write16(0x20004000, 0x0000);
    EXPECT_EQ(m.accessAuth, 0);
    // ROM bank 1 shows the second megabyte at 0x900000; the vector block's H vector
    // takes the 68000's words; the transfer source map shows neither registers nor vectors.
    rig.machine().rom[0x100000] = 0xBE;
    rig.machine().rom[0x100001] = 0xEF;
    m.registerWrite(0x04, 0x0001, 0xFFFF, -1);
    EXPECT_EQ(m.mainRead16(0x900000).value(), 0xBEEF);
    EXPECT_EQ(m.dmaRead(0x900000).value(), 0xBEEF);
    m.mainWrite(0x000072, 0x1234, 0x00FF);
    EXPECT_EQ(m.mainRead16(0x000072).value(), 0x0034);
    EXPECT_FALSE(m.dmaRead(0x000072).has_value());
    EXPECT_FALSE(m.dmaRead(0xA15120).has_value());
    m.backBuffer()[5] = 0x4321;
    EXPECT_EQ(m.dmaRead(0x86000A).value(), 0x4321);
    // Boot images repeat to fill their 16 KB: the 2 KB master image eight times, the
    // 1 KB slave image sixteen.
    EXPECT_EQ(rig.cpu(0).read32(0x00003800), rig.cpu(0).read32(0x00000000));
    EXPECT_EQ(rig.cpu(1).read32(0x00003C00), rig.cpu(1).read32(0x00000000));
    EXPECT_NE(rig.cpu(0).read32(0x00000400), rig.cpu(0).read32(0x00000000));
    // DREQ into the PWM FIFOs waits while the channel's FIFO is full.
    EXPECT_TRUE(m.dmaRequest(0, 0x06000000, 0x20004034));
    for (int i = 0; i < 3; ++i) m.registerWrite(0x34, 0x100, 0xFFFF, 0);
    EXPECT_FALSE(m.dmaRequest(0, 0x06000000, 0x20004034));
    EXPECT_TRUE(m.dmaRequest(0, 0x06000000, 0x20004036));
    EXPECT_FALSE(m.dmaRequest(0, 0x06000000, 0x20004038));
    EXPECT_TRUE(m.dmaRequest(0, 0x06000000, 0x06001000));
}

TEST(MarsBus, HoldingAndReleasingAgainResets) {
    Rig rig;
    Mars32X& m = *rig.mars;
    rig.release();
    SH2& c = rig.cpu();
    c.r[3] = 77;
    m.mainWrite(0xA15100, 0x0001, 0x00FF);  // held, not reset
    EXPECT_FALSE(m.resetReleased);
    EXPECT_EQ(c.r[3], 77u);
    int64_t t = c.totalCycles;
    m.run(m.masterReached + 7000);
    EXPECT_EQ(c.totalCycles, (m.masterReached) * 3 / 7);
    EXPECT_GT(c.totalCycles, t);
    EXPECT_EQ(c.r[3], 77u) << "nothing ran";
    c.pc = 0x06001234;
    m.mainWrite(0xA15100, 0x0003, 0x00FF);  // released again: reset from the boot image
    EXPECT_EQ(c.pc, 0x00000100u);
    EXPECT_EQ(c.totalCycles, rig.machine().cpus->cpu.cycles * 3);
}

TEST(MarsFIFO, FullBlocksRunTheProcessorsAheadThenDrop) {
    Rig rig;
    Mars32X& m = *rig.mars;
    rig.release();
    m.mainWrite(0xA15100, 0x0000, 0xFF00);
    // A write with the size at zero clears the enable and stores nothing.
    m.mainWrite(0xA15106, 0x0004, 0x00FF);
    m.mainWrite(0xA15112, 0xAAAA, 0xFFFF);
    EXPECT_EQ(m.mainRead16(0xA15106).value() & 4, 0);
    m.mainWrite(0xA15106, 0x0004, 0x00FF);
    m.mainWrite(0xA15110, 12, 0xFFFF);
    int64_t before = m.masterReached;
    for (int i = 0; i < 8; ++i) m.mainWrite(0xA15112, uint16_t(i), 0xFFFF);
    EXPECT_EQ(m.masterReached, before);
    EXPECT_EQ(m.mainRead16(0xA15106).value() & 0x80, 0x80);
    m.mainWrite(0xA15112, 8, 0xFFFF);
    EXPECT_EQ(m.masterReached, before + 64 * 448);
    EXPECT_EQ(m.dreqSize, 4) << "the ninth word was dropped";
    // The processors reached the new time; the board keeps them there.
    EXPECT_GE(rig.cpu(0).totalCycles, (before + 64 * 448) * 3 / 7);
    // The SH-2 side drains block 0 first.
    EXPECT_EQ(rig.cpu().read16(0x4012), 0);
    EXPECT_EQ(rig.cpu().read16(0x4012), 1);
}

TEST(MarsVDP, FillOverwriteAndSwap) {
    Rig rig;
    Mars32X& m = *rig.mars;
    rig.release();
    // Fill 256 words from 0x1234: wraps in its block, the address ends where it began.
    m.mainWrite(0xA15184, 0xFF, 0x00FF);
    m.mainWrite(0xA15186, 0x1234, 0xFFFF);
    m.mainWrite(0xA15188, 0xBEEF, 0xFFFF);
    const uint16_t* back = m.dram[1].data();
    EXPECT_EQ(back[0x1234], 0xBEEF);
    EXPECT_EQ(back[0x12FF], 0xBEEF);
    EXPECT_EQ(back[0x1200], 0xBEEF);
    EXPECT_EQ(back[0x1233], 0xBEEF);
    EXPECT_EQ(back[0x1300], 0);
    EXPECT_EQ(back[0x11FF], 0);
    EXPECT_EQ(m.mainRead16(0xA15186).value(), 0x1234);
    // A shorter fill leaves the next address.
    m.mainWrite(0xA15184, 0x01, 0x00FF);
    m.mainWrite(0xA15186, 0x20FF, 0xFFFF);
    m.mainWrite(0xA15188, 0x1111, 0xFFFF);
    EXPECT_EQ(back[0x20FF], 0x1111);
    EXPECT_EQ(back[0x2000], 0x1111);
    EXPECT_EQ(m.mainRead16(0xA15186).value(), 0x2001);
    // Overwrite: zero bytes never reach the buffer.
    m.mainWrite(0x840000, 0xABCD, 0xFFFF);
    m.mainWrite(0x840000, 0x0000, 0x00FF);
    EXPECT_EQ(back[0], 0xABCD);
    m.mainWrite(0x860000, 0x0012, 0xFFFF);
    EXPECT_EQ(back[0], 0xAB12);
    m.mainWrite(0x840000, 0x0000, 0xFFFF);
    EXPECT_EQ(back[0], 0);
    // The access right: the 68000 may not write the VDP while the SH-2s hold it; the palette is free.
    m.mainWrite(0xA15100, 0x8000, 0xFF00);
    m.mainWrite(0xA15180, 0x0001, 0x00FF);
    m.mainWrite(0xA15200, 0x1234, 0xFFFF);
    EXPECT_EQ(m.displayMode, 0);
    EXPECT_EQ(m.palette[0], 0x1234);
    // A swap in active display waits for VBlank in a drawing mode, and is immediate in blank mode.
    rig.cpu().write16(0x20004100, 0x0001);
    m.beginLine(10, 224);
    rig.cpu().write16(0x2000410A, 1);
    EXPECT_EQ(rig.cpu().read16(0x2000410A) & 1, 0);
    m.beginLine(224, 224);
    EXPECT_EQ(rig.cpu().read16(0x2000410A) & 1, 1);
    EXPECT_EQ(rig.cpu().read16(0x2000410A) & 0x8000, 0x8000);
    rig.cpu().write16(0x20004100, 0x0000);
    m.beginLine(0, 224);
    rig.cpu().write16(0x2000410A, 0);
    EXPECT_EQ(m.fbShown, 0);
}

TEST(MarsVDP, RegisterWidthsLineStatusAndProcessorWrites) {
    Rig rig;
    Mars32X& m = *rig.mars;
    rig.release();
    SH2& c = rig.cpu();
    // Only the low byte of 0x100-0x104 takes effect; the NTSC console reads bit 15.
    m.registerWrite(0x100, 0xFFC3, 0xFF00, -1);
    EXPECT_EQ(m.registerRead16(0x100, -1), 0x8000);
    m.registerWrite(0x100, 0xFFC3, 0xFFFF, -1);
    EXPECT_EQ(m.registerRead16(0x100, 0), 0x80C3);
    m.registerWrite(0x102, 0x0003, 0xFFFF, -1);
    EXPECT_EQ(m.registerRead16(0x102, -1), 1);
    m.registerWrite(0x104, 0x01FF, 0xFFFF, -1);
    EXPECT_EQ(m.registerRead16(0x104, -1), 0xFF);
    // The SH-2s' writes are dropped until they hold the access right.
    c.write16(0x20004100, 0x0001);
    EXPECT_EQ(m.displayMode, 3);
    m.mainWrite(0xA15100, 0x8000, 0xFF00);
    c.write16(0x20004100, 0x0001);
    EXPECT_EQ(m.displayMode, 1);
    // Status: HBlank (bits 14 and 13) for 400 < p <= 460 of a 480-step line, from the
    // 68000's time; in VBlank bits 15, 13 and 1 besides.
    struct Case {
        int64_t cycles;  // 68000 cycles into the line
        bool vblank;
        uint16_t bits;   // bits 15-13 and 1
    } cases[] = {{100, false, 0x0000}, {407, false, 0x0000}, {408, false, 0x6000}, {438, false, 0x6000},
                 {468, false, 0x6000}, {469, false, 0x0000}, {100, true, 0xA002}, {438, true, 0xE002},
                 {600, false, 0x0000}};
    auto& cpu = rig.machine().cpus->cpu;
    for (const Case& k : cases) {
        rig.machine().currentLineStart = cpu.cycles * 7;
        cpu.cycles += k.cycles;
        m.vblank = k.vblank;
        EXPECT_EQ(c.read16(0x2000410A) & 0xE002, k.bits) << k.cycles << " " << k.vblank;
        cpu.cycles -= k.cycles;
    }
    m.vblank = false;
    // SH-2 frame-buffer writes: plain below bit 17, overwrite above it and for bytes.
    const uint16_t* back = m.backBuffer();
    c.write16(0x24000010, 0xABCD);
    EXPECT_EQ(back[8], 0xABCD);
    c.write16(0x24020010, 0x0012);
    EXPECT_EQ(back[8], 0xAB12);
    c.write8(0x24000010, 0x00);
    EXPECT_EQ(back[8], 0xAB12);
    c.write8(0x24000011, 0x34);
    EXPECT_EQ(back[8], 0xAB34);
    EXPECT_EQ(c.read16(0x24020010), 0xAB34);
    c.write16(0x24000010, 0x0000);
    EXPECT_EQ(back[8], 0);
}

TEST(MarsVDP, RunsAreCutAtTheRightEdge) {
    Rig rig;
    Mars32X& m = *rig.mars;
    auto& fb = m.dram[0];
    m.palette[1] = 0x801F;
    m.palette[2] = 0x83E0;
    fb[7] = 0x0200;
    fb[0x200] = 0xC701;  // 200 dots of colour 1
    fb[0x201] = 0xC702;  // 200 dots of colour 2: cut after 120
    fb[0x202] = 0x0501;  // never reached
    m.displayMode = 3;
    bool all[320];
    std::fill(all, all + 320, true);
    for (int shift = 0; shift < 2; ++shift) {
        m.screenShift = shift;
        std::vector<uint32_t> row(320, 0);
        m.mixLine(7, row.data(), 320, all);
        const int edge = 200 - shift;
        EXPECT_EQ(row[edge - 1], 0xFFFF0000u) << shift;
        EXPECT_EQ(row[edge], 0xFF00FF00u) << shift;
        EXPECT_EQ(row[319], 0xFF00FF00u) << shift;
    }
}

namespace {

uint32_t rgb(uint16_t s) {
    uint32_t r = s & 31, g = (s >> 5) & 31, b = (s >> 10) & 31;
    return 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
}

// The 320 pixels a line of the shown buffer should produce in each mode.
std::vector<uint16_t> expectedLine(const Mars32X& m, int mode, int y) {
    std::vector<uint16_t> out(320);
    for (int x = 0; x < 320; ++x) {
        if (mode == 1) out[x] = m.palette[(x + y) & 0xFF];
        else if (mode == 2) out[x] = uint16_t((x * 97 + (y & 3) * 13) & 0x7FFF) | (x < 160 ? 0x8000 : 0);
        else out[x] = m.palette[(x / 8 + y) & 0xFF];
    }
    return out;
}

// Fills buffer 0 so that expectedLine holds.
void drawPicture(Mars32X& m, int mode) {
    auto& fb = m.dram[0];
    for (int i = 0; i < 256; ++i) m.palette[i] = uint16_t((i * 0x0421 + 7) & 0x7FFF) | (i & 0x80 ? 0x8000 : 0);
    for (int y = 0; y < 240; ++y) {
        // Direct colour needs 320 words a line: four lines of data, shared.
        uint16_t a = uint16_t(mode == 2 ? 0x100 + (y & 3) * 320 : 0x100 + y * 0x100);
        fb[y] = a;
        for (int x = 0; x < 320; ++x) {
            if (mode == 1 && !(x & 1)) fb[uint16_t(a + x / 2)] = uint16_t(((x + y) & 0xFF) << 8 | ((x + 1 + y) & 0xFF));
            if (mode == 2) fb[uint16_t(a + x)] = uint16_t((x * 97 + (y & 3) * 13) & 0x7FFF) | (x < 160 ? 0x8000 : 0);
            if (mode == 3 && !(x & 7)) fb[uint16_t(a + x / 8)] = uint16_t(7 << 8 | ((x / 8 + y) & 0xFF));
        }
    }
}

}  // namespace

TEST(MarsVDP, MixLineModesShiftAndScaling) {
    Rig rig;
    Mars32X& m = *rig.mars;
    for (int mode = 1; mode <= 3; ++mode) {
        SCOPED_TRACE(mode);
        drawPicture(m, mode);
        m.displayMode = mode;
        auto want = expectedLine(m, mode, 5);
        std::vector<uint32_t> row(320, 0xFF123456);
        std::vector<uint8_t> backdropBytes(320, 0);
        bool backdrop[320];
        for (int x = 0; x < 320; ++x) backdrop[x] = (x % 3) == 0;
        for (int priority = 0; priority < 2; ++priority) {
            m.videoPriority = priority;
            std::fill(row.begin(), row.end(), 0xFF123456);
            m.mixLine(5, row.data(), 320, backdrop);
            for (int x = 0; x < 320; ++x) {
                bool shows = ((want[x] >> 15) != 0) != (priority != 0) || backdrop[x];
                ASSERT_EQ(row[x], shows ? rgb(want[x]) : 0xFF123456u) << x;
            }
        }
        // Lines past 239 and the blank mode leave the row alone.
        std::fill(row.begin(), row.end(), 0xFF123456);
        m.mixLine(240, row.data(), 320, backdrop);
        EXPECT_EQ(row[0], 0xFF123456u);
    }
    // Direct colour shifted left: the first word is skipped.
    drawPicture(m, 2);
    m.displayMode = 2;
    m.screenShift = 1;
    bool all[320];
    std::fill(all, all + 320, true);
    std::vector<uint32_t> row(320);
    m.mixLine(5, row.data(), 320, all);
    auto want = expectedLine(m, 2, 5);
    EXPECT_EQ(row[0], rgb(want[1]));
    EXPECT_EQ(row[318], rgb(want[319]));
    // 256-pixel lines take pixel i * 320 / 256.
    m.screenShift = 0;
    m.mixLine(5, row.data(), 256, all);
    for (int i : {0, 1, 2, 3, 4, 100, 255}) EXPECT_EQ(row[i], rgb(want[i * 320 / 256])) << i;
}

TEST(MarsVDP, ComposedFramesPerMode) {
    // The Mega Drive shows a white block in its top-left quarter over a black backdrop;
    // the 32X picture lies over it by priority and shows through the backdrop.
    struct F {
        int mode, priority;
        uint32_t hash;
    };
    const F frames[] = {{1, 0, 0x79D8B671}, {2, 0, 0x3E1755AF}, {3, 0, 0xFECC08B6}, {2, 1, 0xAB1E8BB6}};
    for (const F& f : frames) {
        SCOPED_TRACE(f.mode * 10 + f.priority);
        Rig rig;
        MegaDriveMachine& md = rig.machine();
        Mars32X& m = *rig.mars;
        rig.release();
        auto reg = [&](int r, int v) { md.write16(0xC00004, uint16_t(0x8000 | r << 8 | v)); };
        reg(1, 0x44);
        reg(12, 0x81);
        reg(2, 0x30);
        reg(4, 0x07);
        reg(15, 2);
        reg(16, 1);  // 64 cells wide, so the block does not wrap into view
        reg(7, 0);
        md.write16(0xC00004, 0xC002);  // CRAM 1
        md.write16(0xC00004, 0x0000);
        md.write16(0xC00000, 0x0EEE);
        md.write16(0xC00004, 0x4020);  // VRAM 0x20: tile 1
        md.write16(0xC00004, 0x0000);
        for (int i = 0; i < 16; ++i) md.write16(0xC00000, 0x1111);
        for (int row = 0; row < 14; ++row) {
            uint32_t at = 0xC000 + uint32_t(row) * 64 * 2;
            md.write16(0xC00004, uint16_t(0x4000 | (at & 0x3FFF)));
            md.write16(0xC00004, uint16_t(at >> 14));
            for (int col = 0; col < 20; ++col) md.write16(0xC00000, 0x0001);
        }
        drawPicture(m, f.mode);
        m.mainWrite(0xA15180, uint16_t(f.mode | f.priority << 7), 0x00FF);
        rig.md->runFrame();
        rig.md->runFrame();
        const uint32_t* pic = rig.md->framebuffer();
        ASSERT_EQ(rig.md->videoWidth(), 320);
        for (int y = 0; y < 224; ++y) {
            auto want = expectedLine(m, f.mode, y);
            for (int x = 0; x < 320; ++x) {
                bool white = x < 160 && y < 112;
                bool shows = ((want[x] >> 15) != 0) != (f.priority != 0) || !white;
                uint32_t px = pic[y * 320 + x];
                if (shows) ASSERT_EQ(px, rgb(want[x])) << x << "," << y;
                else ASSERT_NE(px, rgb(want[x])) << x << "," << y;
            }
        }
        std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(pic), reinterpret_cast<const uint8_t*>(pic + 320 * 224));
        EXPECT_EQ(Checksums::crc32(bytes), f.hash);
    }
}
