// The S-CPU side: access timing, work RAM mirrors, open bus, frame and line lengths,
// DMA cost and the WRAM port rules, HDMA table forms.

#include <gtest/gtest.h>

#include "systems/snes/PPU.hpp"
#include "systems/snes/SNESMachine.hpp"
#include "systems/snes/tests/ImageBuilder.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

struct Rig {
    Cartridge cart{loROM()};
    SNESMachine m{cart};
    Rig() { m.power(); }
    int64_t readCost(uint32_t a) {
        int64_t c = m.clock;
        m.cpuRead(a, 0);
        return m.clock - c;
    }
};

TEST(SNESMachine, AccessTiming) {
    Rig r;
    struct Case {
        uint32_t address;
        bool fast;
        int64_t clocks;
    };
    const Case cases[] = {
        {0x000000, false, 8}, {0x002100, false, 6}, {0x004016, false, 12}, {0x004200, false, 6},
        {0x006000, false, 8}, {0x008000, false, 8}, {0x808000, false, 8}, {0x808000, true, 6},
        {0x008000, true, 8},  {0xC00000, true, 6},  {0x400000, true, 8},  {0x7E0000, true, 8},
    };
    for (const Case& c : cases) {
        r.m.romSpeed = c.fast ? 6 : 8;
        // Stay clear of the refresh and line events so only the access is counted.
        r.m.nextEventH = std::numeric_limits<int64_t>::max();
        EXPECT_EQ(r.readCost(c.address), c.clocks) << std::hex << c.address;
    }
}

TEST(SNESMachine, WorkRAMMirrorsAndOpenBus) {
    Rig r;
    r.m.cpuWrite(0x801FFF, 0x5A, 0);
    EXPECT_EQ(r.m.wram[0x1FFF], 0x5A);
    EXPECT_EQ(r.m.cpuRead(0x7E1FFF, 0), 0x5A);
    EXPECT_EQ(r.m.cpuRead(0x001FFF, 0), 0x5A);
    // $4016 keeps the bus value; the next unmapped read returns the byte before it.
    r.m.cpuRead(0x7E1FFF, 0);
    r.m.cpuRead(0x004016, 0);
    EXPECT_EQ(r.m.mdr, 0x5A);
    EXPECT_EQ(r.m.cpuRead(0x005000, 0), 0x5A);
    // ROM pages drop writes.
    uint8_t before = r.cart.rom[0];
    r.m.cpuWrite(0x008000, static_cast<uint8_t>(before + 1), 0);
    EXPECT_EQ(r.cart.rom[0], before);
    // The WRAM port wraps at 128 KiB.
    r.m.wramAddress = 0x1FFFF;
    r.m.readB(0x80);
    EXPECT_EQ(r.m.wramAddress, 0);
}

TEST(SNESMachine, FrameLengths) {
    Rig r;
    auto& m = r.m;
    m.runFrame();
    EXPECT_EQ(m.vcounter, 225);
    int64_t lengths[4];
    for (int64_t& l : lengths) {
        int64_t start = m.clock - m.hcounter;
        m.runFrame();
        l = (m.clock - m.hcounter) - start;
    }
    EXPECT_EQ(lengths[0] + lengths[1], 357368 + 357364);
    EXPECT_NE(lengths[0], lengths[1]);
    EXPECT_EQ(lengths[0], lengths[2]);
}

TEST(SNESMachine, DMACostAndWRAMPortRules) {
    Rig r;
    auto& m = r.m;
    m.nextEventH = std::numeric_limits<int64_t>::max();
    m.ppu->writeRegister(0x00, 0x80);
    m.wram[0x100] = 1;
    m.wram[0x101] = 2;
    m.wram[0x102] = 3;
    m.wram[0x103] = 4;
    m.writeDMARegister(0x4300, 0x01);
    m.writeDMARegister(0x4301, 0x18);
    m.writeDMARegister(0x4302, 0x00);
    m.writeDMARegister(0x4303, 0x01);
    m.writeDMARegister(0x4304, 0x7E);
    m.writeDMARegister(0x4305, 4);
    m.writeDMARegister(0x4306, 0);
    m.ppu->writeRegister(0x15, 0x80);
    m.ppu->writeRegister(0x16, 0x00);
    m.ppu->writeRegister(0x17, 0x00);
    m.writeCPURegister(0x420B, 0x01);
    int64_t start = m.clock;
    m.cpuIdle(0);  // the request takes the bus at this edge
    m.cpuIdle(0);  // and runs at the next
    int64_t spent = m.clock - start - 12;
    // 8 to start, 8 for the channel, 4 bytes of 8, plus alignment before and after.
    EXPECT_GE(spent, 8 + 8 + 32);
    EXPECT_LE(spent, 8 + 8 + 32 + 8 + 6);
    EXPECT_EQ(m.ppu->vram[0], 0x0201);
    EXPECT_EQ(m.ppu->vram[1], 0x0403);
    EXPECT_EQ(m.channels[0].count, 0);

    // WRAM to the port moves nothing; the port to WRAM stores 0.
    m.wramAddress = 0x500;
    m.wram[0x500] = 0xAA;
    m.writeDMARegister(0x4300, 0x00);
    m.writeDMARegister(0x4301, 0x80);
    m.writeDMARegister(0x4305, 1);
    m.writeCPURegister(0x420B, 0x01);
    m.cpuIdle(0);
    m.cpuIdle(0);
    EXPECT_EQ(m.wram[0x500], 0xAA);
    EXPECT_EQ(m.wramAddress, 0x500);
    m.writeDMARegister(0x4300, 0x80);
    m.writeDMARegister(0x4302, 0x00);
    m.writeDMARegister(0x4303, 0x06);
    m.writeDMARegister(0x4305, 1);
    m.wram[0x600] = 0x77;
    m.writeCPURegister(0x420B, 0x01);
    m.cpuIdle(0);
    m.cpuIdle(0);
    EXPECT_EQ(m.wram[0x600], 0);

    // A DMA from $00:4218 reads 0, not the joypad register.
    m.joy[0] = 0x1234;
    m.wramAddress = 0x700;
    m.writeDMARegister(0x4300, 0x08);
    m.writeDMARegister(0x4302, 0x18);
    m.writeDMARegister(0x4303, 0x42);
    m.writeDMARegister(0x4304, 0x00);
    m.writeDMARegister(0x4305, 2);
    m.writeCPURegister(0x420B, 0x01);
    m.cpuIdle(0);
    m.cpuIdle(0);
    EXPECT_EQ(m.wram[0x700], 0);
    EXPECT_EQ(m.wram[0x701], 0);
    EXPECT_EQ(m.wramAddress, 0x702);

    // A count of 0 moves 65,536 bytes.
    m.wramAddress = 0;
    m.writeDMARegister(0x4300, 0x08);
    m.writeDMARegister(0x4302, 0x00);
    m.writeDMARegister(0x4303, 0x80);
    m.writeDMARegister(0x4304, 0x00);
    m.writeDMARegister(0x4305, 0);
    m.writeDMARegister(0x4306, 0);
    m.writeCPURegister(0x420B, 0x01);
    m.cpuIdle(0);
    m.cpuIdle(0);
    EXPECT_EQ(m.wramAddress, 0x10000);
}

TEST(SNESMachine, IndirectHDMATableEnd) {
    Rig r;
    auto& m = r.m;
    // Channel 0 indirect with a table whose first line count is 0: one address byte read.
    m.wram[0x800] = 0x00;
    m.wram[0x801] = 0x34;
    m.wram[0x802] = 0x12;
    m.writeDMARegister(0x4300, 0x40);
    m.writeDMARegister(0x4302, 0x00);
    m.writeDMARegister(0x4303, 0x08);
    m.writeDMARegister(0x4304, 0x7E);
    m.writeCPURegister(0x420C, 0x01);
    m.hdmaMode = 0;
    m.hdmaPending = true;
    m.dmaActive = true;
    m.dmaEdge(6);
    EXPECT_TRUE(m.channels[0].hdmaCompleted);
    EXPECT_EQ(m.channels[0].tableAddress, 0x802);
    EXPECT_EQ(m.channels[0].count, 0x3400);
}

}  // namespace

namespace {

// Moves master time one clock at a time until the given line and dot are reached.
void runTo(SNESMachine& m, int64_t line, int64_t h) {
    while (!(m.vcounter == line && m.hcounter >= h)) m.advance(1);
}

int64_t irqDot(SNESMachine& m, int64_t line) {
    runTo(m, line, 0);
    m.irqLine = false;  // the previous line's request, not acknowledged here
    while (!m.irqLine && m.vcounter == line) m.advance(1);
    return m.irqLine ? m.hcounter : -1;
}

TEST(SNESMachine, HorizontalAndVerticalIRQPoints) {
    {
        Rig r;  // H only, HTIME 0: 14 clocks into every line
        r.m.writeCPURegister(0x4207, 0);
        r.m.writeCPURegister(0x4208, 0);
        r.m.writeCPURegister(0x4200, 0x10);
        EXPECT_EQ(irqDot(r.m, 5), 14);
        r.m.advance(4);
        r.m.readCPURegister(0x4211);
        EXPECT_FALSE(r.m.irqLine);
        EXPECT_EQ(irqDot(r.m, 6), 14);
    }
    {
        Rig r;  // HTIME 339: the point lies past the line and fires 6 clocks into the next
        r.m.writeCPURegister(0x4207, 339 & 0xFF);
        r.m.writeCPURegister(0x4208, 1);
        r.m.writeCPURegister(0x4200, 0x10);
        EXPECT_EQ(irqDot(r.m, 7), 6);
        r.m.advance(4);
        r.m.readCPURegister(0x4211);
        runTo(r.m, 261, 1000);
        r.m.irqLine = false;
        EXPECT_EQ(irqDot(r.m, 0), -1);  // except on line 0
    }
    {
        Rig r;  // V only: clock 10 of line VTIME; a later enable in that line fires at once, once
        r.m.writeCPURegister(0x4209, 50);
        r.m.writeCPURegister(0x420A, 0);
        r.m.writeCPURegister(0x4200, 0x20);
        EXPECT_EQ(irqDot(r.m, 50), 10);
        // Within 4 clocks of the point $4211 leaves the flag set.
        r.m.readCPURegister(0x4211);
        EXPECT_TRUE(r.m.irqLine);
        r.m.advance(4);
        r.m.readCPURegister(0x4211);
        EXPECT_FALSE(r.m.irqLine);
        r.m.writeCPURegister(0x4200, 0x20);
        r.m.advance(10);
        EXPECT_FALSE(r.m.irqLine);  // not again in the same line

        Rig late;
        late.m.writeCPURegister(0x4209, 60);
        late.m.writeCPURegister(0x420A, 0);
        runTo(late.m, 60, 300);
        late.m.writeCPURegister(0x4200, 0x20);
        late.m.advance(1);
        EXPECT_TRUE(late.m.irqLine);
    }
}

TEST(SNESMachine, NMIFlagHoldAndEnable) {
    Rig r;
    auto& m = r.m;
    runTo(m, 225, 3);
    EXPECT_TRUE(m.readCPURegister(0x4210) & 0x80);
    EXPECT_TRUE(m.readCPURegister(0x4210) & 0x80);  // held between clocks 2 and 6
    runTo(m, 225, 6);
    EXPECT_TRUE(m.readCPURegister(0x4210) & 0x80);
    EXPECT_FALSE(m.readCPURegister(0x4210) & 0x80);

    Rig e;
    runTo(e.m, 225, 10);
    EXPECT_FALSE(e.m.nmiTransition);  // NMI was off
    e.m.writeCPURegister(0x4200, 0x80);
    EXPECT_TRUE(e.m.nmiTransition);
    e.m.nmiTransition = false;
    e.m.writeCPURegister(0x4200, 0x80);
    EXPECT_FALSE(e.m.nmiTransition);  // a second write with bit 7 set adds nothing
}

TEST(SNESMachine, AutomaticJoypadReadWindow) {
    Rig r;
    auto& m = r.m;
    m.writeCPURegister(0x4200, 0x01);
    runTo(m, 225, 0);
    const int64_t s = m.clock - m.hcounter;
    const int64_t start = (s + 385) & ~int64_t{255};
    while (m.clock < start - 1) m.advance(1);
    EXPECT_FALSE(m.readCPURegister(0x4212) & 1);
    while (m.clock < start) m.advance(1);
    EXPECT_TRUE(m.readCPURegister(0x4212) & 1);
    while (m.clock < start + 4224 - 1) m.advance(1);
    EXPECT_TRUE(m.readCPURegister(0x4212) & 1);
    m.advance(1);
    EXPECT_FALSE(m.readCPURegister(0x4212) & 1);
}

}  // namespace

namespace {

TEST(SNESMachine, FrameEndsEvenWhenOverscanDodgesTheBlankLine) {
    Rig r;
    auto& m = r.m;
    m.runFrame();
    // Overscan on at line 225 and off again by line 240: neither start of vertical
    // blank is ever met, yet the frame still ends.
    m.ppu->overscan = true;
    for (int i = 0; i < 3; ++i) {
        int64_t start = m.clock;
        while (!m.frameDone) {
            m.advance(64);
            m.ppu->overscan = m.vcounter < 230;
        }
        EXPECT_LT(m.clock - start, 3 * 357368);
        m.frameDone = false;
        m.linesThisFrame = 0;
    }
}

}  // namespace

namespace {

TEST(SNESMachine, PALFramesAndInterlace) {
    HeaderFields pal;
    pal.region = 2;
    Cartridge cart(loROM(pal));
    SNESMachine m(cart);
    m.power();
    m.runFrame();
    auto frameLength = [&] {
        int64_t start = m.clock - m.hcounter;
        m.runFrame();
        return (m.clock - m.hcounter) - start;
    };
    EXPECT_EQ(frameLength(), 312 * 1364);
    EXPECT_EQ(frameLength(), 312 * 1364);
    // Interlace: 313 and 312 lines alternately, line 311 of the odd field 1,368 long.
    m.ppu->interlace = true;
    frameLength();  // interlace is latched at line 128 of the next frame
    int64_t a = frameLength(), b = frameLength(), c = frameLength();
    EXPECT_EQ(a + b, 313 * 1364 + 312 * 1364 + 4);
    EXPECT_EQ(a, c);
    EXPECT_NE(a, b);
}

}  // namespace

namespace {

TEST(SNESMachine, HDMALineCountsRepeatOrHold) {
    // Direct HDMA, one byte a transfer to the WRAM port, from a table in ROM ($00:8100):
    // $83 transfers on each of its 3 lines, $03 on its first line only and lasts 3 lines.
    auto image = loROM();
    const uint8_t table[] = {0x83, 0xA1, 0xA2, 0xA3, 0x03, 0xB1, 0x00};
    std::copy(std::begin(table), std::end(table), image.begin() + 0x100);
    Cartridge cart{image};
    SNESMachine m{cart};
    m.power();
    m.nextEventH = std::numeric_limits<int64_t>::max();
    m.wramAddress = 0x900;
    m.writeDMARegister(0x4300, 0x00);
    m.writeDMARegister(0x4301, 0x80);
    m.writeDMARegister(0x4302, 0x00);
    m.writeDMARegister(0x4303, 0x81);
    m.writeDMARegister(0x4304, 0x00);
    m.writeCPURegister(0x420C, 0x01);
    m.channels[0].dmaEnabled = true;  // a general DMA the setup takes the channel from
    auto hdma = [&](int64_t mode) {
        m.hdmaMode = mode;
        m.hdmaPending = true;
        m.dmaActive = true;
        m.dmaEdge(6);
    };
    hdma(0);
    EXPECT_FALSE(m.channels[0].dmaEnabled);
    const int64_t moved[] = {1, 2, 3, 4, 4, 4};
    for (int line = 0; line < 6; ++line) {
        hdma(1);
        EXPECT_EQ(m.wramAddress - 0x900, moved[line]) << "line " << line;
        EXPECT_EQ(m.channels[0].hdmaCompleted, line == 5) << "line " << line;
    }
    EXPECT_EQ(m.wram[0x900], 0xA1);
    EXPECT_EQ(m.wram[0x902], 0xA3);
    EXPECT_EQ(m.wram[0x903], 0xB1);
}

}  // namespace

namespace {

TEST(SNESMachine, PlainLayoutsPlaceROMAndRAM) {
    struct Probe {
        uint32_t address;
        int64_t romOffset;  // before folding into the ROM's size; -1: battery RAM offset 0
    };
    struct Layout {
        const char* what;
        size_t size, header;
        uint8_t mapByte, ramCode;
        std::vector<Probe> probes;
    };
    const Layout layouts[] = {
        {"LoROM 2 MiB", 0x200000, 0x7FC0, 0x20, 0,
         {{0x008000, 0x0000}, {0x018000, 0x8000}, {0x808123, 0x0123}, {0x408000, 0x200000}, {0x410000, 0x208000},
          {0xC10000, 0x208000}, {0x700000, 0x380000}}},
        {"LoROM with RAM", 0x200000, 0x7FC0, 0x20, 3, {{0x700000, -1}, {0x702000, -1}, {0x708000, 0x380000}}},
        {"HiROM 1 MiB", 0x100000, 0xFFC0, 0x21, 3,
         {{0xC00000, 0x0000}, {0x008000, 0x8000}, {0x400123, 0x0123}, {0x010000 | 0x8000, 0x18000}, {0x206000, -1},
          {0xA06000, -1}, {0x3F6000, -1}}},
        {"ExHiROM 6 MiB", 0x600000, 0x40FFC0, 0x25, 0,
         {{0xC00000, 0x0000}, {0x808000, 0x8000}, {0x008000, 0x408000}, {0x400000, 0x400000}, {0x7D0000, 0x7D0000}}},
    };
    for (const Layout& l : layouts) {
        std::vector<uint8_t> image(l.size, 0);
        for (size_t i = 0; i < image.size(); i += 0x1000) {
            image[i + 0x123] = static_cast<uint8_t>(i >> 12);
            image[i + 0x124] = static_cast<uint8_t>(i >> 20);
        }
        HeaderFields h;
        h.mapByte = l.mapByte;
        h.ramCode = l.ramCode;
        writeHeader(image, l.header, h);
        Cartridge cart{image};
        SNESMachine m{cart};
        m.power();
        if (l.ramCode) cart.sram[0x123] = 0xE7;
        for (const Probe& p : l.probes) {
            const uint32_t a = (p.address & ~0xFFFu) | 0x123;
            if (p.romOffset < 0) {
                EXPECT_EQ(m.peek(a), 0xE7) << l.what << " " << std::hex << p.address;
                continue;
            }
            const int64_t o = Cartridge::mirror(p.romOffset, static_cast<int64_t>(l.size)) & ~int64_t{0xFFF};
            EXPECT_EQ(m.peek(a), image[static_cast<size_t>(o) + 0x123]) << l.what << " " << std::hex << p.address;
            EXPECT_EQ(m.peek(a + 1), image[static_cast<size_t>(o) + 0x124]) << l.what << " " << std::hex << p.address;
        }
    }
}

}  // namespace

namespace {

TEST(SNESMachine, SerialJoypadReads) {
    Rig r;
    auto& m = r.m;
    m.nextEventH = std::numeric_limits<int64_t>::max();
    // B, Start, A and R held on pad 1; Y on pad 2.
    m.padButtons = {0x8000 | 0x1000 | 0x0080 | 0x0010, 0x4000};
    m.ioWrite(0x004016, 1);
    EXPECT_EQ(m.ioRead(0x004016) & 1, 1);  // the latch held: B as it is now
    m.padButtons[0] &= 0x7FFF;
    m.updatePadLatch();
    EXPECT_EQ(m.ioRead(0x004016) & 1, 0);
    m.padButtons[0] |= 0x8000;
    m.updatePadLatch();
    m.ioWrite(0x004016, 0);
    const int order[] = {1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1};
    for (size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(m.ioRead(0x004016) & 1, order[i]) << "read " << i;
    m.mdr = 0xFF;
    EXPECT_EQ(m.ioRead(0x004017), 0xFC);  // pad 2's B is not held; Y comes next
    EXPECT_EQ(m.ioRead(0x004017), 0xFD);
    m.mdr = 0x00;
    EXPECT_EQ(m.ioRead(0x004016), 0x01);  // after 16 reads only 1s
    EXPECT_EQ(m.ioRead(0x004017) & 0xFE, 0x1C);
}

TEST(SNESMachine, IOPortBit7FallingLatchesTheCounters) {
    Rig r;
    auto& m = r.m;
    m.writeCPURegister(0x4201, 0xFF);
    m.ppu->counterLatched = false;
    m.writeCPURegister(0x4201, 0xFF);
    EXPECT_FALSE(m.ppu->counterLatched);
    m.hcounter = 400;
    m.writeCPURegister(0x4201, 0x7F);
    EXPECT_TRUE(m.ppu->counterLatched);
    EXPECT_EQ(m.ppu->latchedH, 100);
    m.ppu->counterLatched = false;
    m.writeCPURegister(0x4201, 0x00);
    EXPECT_FALSE(m.ppu->counterLatched);
    EXPECT_EQ(m.readCPURegister(0x4213), 0x00);
}

}  // namespace

namespace {

TEST(SNESMachine, MultiplierAndDividerResults) {
    Rig r;
    auto& m = r.m;
    auto word = [&](int low) { return m.readCPURegister(low) | m.readCPURegister(low + 1) << 8; };
    m.writeCPURegister(0x4202, 0xFF);
    m.writeCPURegister(0x4203, 0xFF);
    for (int i = 0; i < 8; ++i) m.aluStep();
    EXPECT_EQ(word(0x4216), 0xFE01);
    EXPECT_EQ(word(0x4214), 0x00FF);

    m.writeCPURegister(0x4204, 0x34);
    m.writeCPURegister(0x4205, 0x12);
    m.writeCPURegister(0x4206, 0x00);
    for (int i = 0; i < 3; ++i) m.aluStep();
    m.writeCPURegister(0x4203, 0x05);  // during a division: only the remainder is cleared
    EXPECT_EQ(word(0x4216), 0);
    EXPECT_EQ(m.wrmpyb, 0xFF);
    m.writeCPURegister(0x4206, 0x00);  // and a second $4206 reloads the dividend, nothing more
    for (int i = 3; i < 16; ++i) m.aluStep();
    EXPECT_EQ(word(0x4214), 0xFFFF);
    EXPECT_EQ(word(0x4216), 0x1234);
}

TEST(SNESMachine, IRQFlagHoldsForFourClocksAfterThePoint) {
    Rig r;
    auto& m = r.m;
    m.irqLine = true;
    m.irqHoldUntil = m.clock + 4;
    EXPECT_TRUE(m.readCPURegister(0x4211) & 0x80);
    EXPECT_TRUE(m.irqLine);
    m.clock += 4;
    EXPECT_TRUE(m.readCPURegister(0x4211) & 0x80);
    EXPECT_FALSE(m.irqLine);
    EXPECT_FALSE(m.readCPURegister(0x4211) & 0x80);
}

}  // namespace
