// The TED on its own: timers, interrupts and raster compare, register reads, the
// picture modes, cursor and flash, the line counter past the frame and state checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "systems/commodore/plus4/MOS7360.hpp"

using namespace vantile;
using namespace vantile::plus4;

namespace {

struct Fixture {
    explicit Fixture(MOS7360::Model model = MOS7360::Model::pal) : ted(model) {
        ted.ram = ram.data();
        ted.romLow = rom.data();
        ted.romHigh = rom.data();
        ted.owner = this;
        ted.irqChanged = [](void* self, bool level) { static_cast<Fixture*>(self)->irq.push_back(level); };
        ted.reset();
    }
    // Runs single-clock ticks (two double-clock ticks each).
    void singles(int n) {
        for (int i = 0; i < 2 * n; ++i) ted.tick();
    }
    void frame() {
        ted.frameDone = false;
        for (int i = 0; i < 200000 && !ted.frameDone; ++i) ted.tick();
    }
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0);
    std::vector<uint8_t> rom = std::vector<uint8_t>(16384, 0);
    std::vector<bool> irq;
    MOS7360 ted;
};

}  // namespace

TEST(MOS7360, TimersTable) {
    // Timer 1 reloads from the full reload value and starts on register 1; register 0
    // stops it and leaves the count alone.
    Fixture f;
    f.ted.write(0, 0x34);
    f.ted.write(1, 0x12);
    EXPECT_EQ(f.ted.timerValue(1), 0x1234);
    EXPECT_TRUE(f.ted.timer1Running);
    f.singles(4);
    EXPECT_EQ(f.ted.timerValue(1), 0x1230);
    f.ted.write(0, 0x10);
    EXPECT_FALSE(f.ted.timer1Running);
    EXPECT_EQ(f.ted.timerValue(1), 0x1230);
    EXPECT_EQ(f.ted.read(0), 0x30);
    EXPECT_EQ(f.ted.read(1), 0x12);

    // Period: reload + 1 single-clock ticks between interrupts.
    Fixture p;
    p.ted.write(10, 0x08);
    p.ted.write(0, 3);
    p.ted.write(1, 0);
    p.singles(3);
    EXPECT_EQ(p.ted.irqStatus & 0x08, 0x08);
    EXPECT_EQ(p.irq, std::vector<bool>{true});
    p.ted.write(9, 0x08);
    EXPECT_EQ(p.irq, (std::vector<bool>{true, false}));
    p.singles(1);
    EXPECT_EQ(p.ted.timerValue(1), 3) << "reloaded from 0";
    p.singles(3);
    EXPECT_EQ(p.ted.irqStatus & 0x08, 0x08);

    // A running timer 1 loaded with 0 reloads on the next tick without an interrupt.
    Fixture z;
    z.ted.write(0, 0);
    z.ted.write(1, 0);
    z.singles(1);
    EXPECT_EQ(z.ted.timerValue(1), 0);
    EXPECT_EQ(z.ted.irqStatus & 0x08, 0);

    // Timers 2 and 3 at 1 interrupt on the next tick and run on from 0xFFFF.
    for (int t : {2, 3}) {
        Fixture g;
        g.ted.write(t * 2 - 2, 1);
        g.ted.write(t * 2 - 1, 0);
        g.singles(1);
        EXPECT_EQ(g.ted.irqStatus & (t == 2 ? 0x10 : 0x40), t == 2 ? 0x10 : 0x40) << t;
        g.singles(1);
        EXPECT_EQ(t == 2 ? g.ted.timerValue(2) : g.ted.timerValue(3), 0xFFFF) << t;
    }

    // Register 7 bit 5 stops the timers.
    Fixture s;
    s.ted.write(2, 0x00);
    s.ted.write(3, 0x10);
    s.ted.write(7, 0x20);
    s.singles(10);
    EXPECT_EQ(s.ted.timerValue(2), 0x1000);
}

TEST(MOS7360, VoicePeriodsTable) {
    // A voice counts every fourth single tick from its 10-bit value and flips its output
    // on passing 1022: a half period of 4 x (1023 - value) single ticks (4 for 1022 and 1023).
    for (int value : {0x307, 0x207, 0, 1000, 1022, 1023}) {
        Fixture f;
        f.ted.write(14, static_cast<uint8_t>(value));
        f.ted.write(18, static_cast<uint8_t>(value >> 8));
        f.ted.write(15, static_cast<uint8_t>(value));
        f.ted.write(16, static_cast<uint8_t>(value >> 8));
        std::vector<int> flips1, flips2;
        bool was1 = f.ted.voice1Out, was2 = f.ted.voice2Out;
        for (int t = 0; t < 5 * 4 * 1024 && flips1.size() < 4; ++t) {
            f.singles(1);
            if (f.ted.voice1Out != was1) flips1.push_back(t);
            if (f.ted.voice2Out != was2) flips2.push_back(t);
            was1 = f.ted.voice1Out;
            was2 = f.ted.voice2Out;
        }
        const int half = 4 * std::max(1, 1023 - value);
        ASSERT_EQ(flips1.size(), 4u) << value;
        for (size_t i = 1; i < flips1.size(); ++i) EXPECT_EQ(flips1[i] - flips1[i - 1], half) << value;
        EXPECT_EQ(flips2, flips1) << value;
    }

    // A state saved between two reloads carries on exactly: outputs, noise and timers.
    Fixture a;
    a.ted.write(14, 0x40);
    a.ted.write(18, 0x03);
    a.ted.write(15, 0x10);
    a.ted.write(16, 0x03);
    a.ted.write(2, 0x34);
    a.ted.write(3, 0x12);
    a.singles(1001);
    StateWriter w(4096);
    a.ted.save(w);
    Fixture b;
    StateReader r(w.data);
    b.ted.load(r);
    ASSERT_FALSE(r.failed());
    for (int t = 0; t < 5000; ++t) {
        a.singles(1);
        b.singles(1);
        ASSERT_EQ(a.ted.voice1Out, b.ted.voice1Out) << t;
        ASSERT_EQ(a.ted.voice2Out, b.ted.voice2Out) << t;
        ASSERT_EQ(a.ted.noise, b.ted.noise) << t;
        ASSERT_EQ(a.ted.timerValue(2), b.ted.timerValue(2)) << t;
    }
}

TEST(MOS7360, InterruptRegistersAndRasterCompare) {
    Fixture f;
    f.ted.irqStatus = 0x5A;
    f.ted.write(9, 0xFF & ~0x10);  // acknowledges all but timer 2
    EXPECT_EQ(f.ted.irqStatus, 0x10);
    EXPECT_EQ(f.ted.read(9), 0x10 | 0x25) << "bits 0, 2 and 5 read set; no line";
    f.ted.write(10, 0x10 | 0x01);
    EXPECT_EQ(f.ted.read(9), 0x10 | 0x25 | 0x80);
    EXPECT_EQ(f.ted.read(10), 0x10 | 0x01 | 0xA0);
    EXPECT_EQ(f.irq, std::vector<bool>{true});

    // A compare value equal to the current line raises at once, only once per line.
    Fixture r;
    r.ted.line = 100;
    r.ted.write(10, 0x02);
    r.ted.write(11, 100);
    EXPECT_EQ(r.ted.irqStatus & 2, 2);
    r.ted.write(9, 2);
    r.ted.write(11, 100);
    r.ted.write(10, 0x02);
    EXPECT_EQ(r.ted.irqStatus & 2, 0) << "only once per line";
    // Bit 8 of the compare value comes from register 10.
    Fixture h;
    h.ted.line = 260;
    h.ted.write(11, 4);
    EXPECT_EQ(h.ted.irqStatus & 2, 0);
    h.ted.write(10, 0x03);
    EXPECT_EQ(h.ted.irqStatus & 2, 2);
}

TEST(MOS7360, RegisterReadsTable) {
    Fixture pal, ntsc(MOS7360::Model::ntsc);
    struct Case {
        int reg;
        uint8_t written;
        uint8_t palRead, ntscRead;
    };
    const Case cases[] = {
        {7, 0x48, 0x08, 0x48}, {12, 0x01, 0xFD, 0xFD}, {16, 0x02, 0xFE, 0xFE}, {18, 0x05, 0xC5, 0xC5},
        {19, 0xD2, 0xD3, 0xD3}, {20, 0x08, 0x0F, 0x0F}, {21, 0x71, 0xF1, 0xF1}, {25, 0x05, 0x85, 0x85},
        {26, 0x03, 0xFF, 0xFF}, {27, 0x28, 0x28, 0x28}, {28, 0x01, 0xFF, 0xFF}, {29, 0x10, 0x10, 0x10},
        {31, 0x5D, 0xDD, 0xDD}, {40, 0x12, 0xFF, 0xFF},
    };
    for (const auto& c : cases) {
        pal.ted.write(c.reg, c.written);
        ntsc.ted.write(c.reg, c.written);
        EXPECT_EQ(pal.ted.read(c.reg), c.palRead) << c.reg;
        EXPECT_EQ(ntsc.ted.read(c.reg), c.ntscRead) << c.reg;
    }
    EXPECT_EQ(pal.ted.line, 0x110);
    EXPECT_EQ(pal.ted.rowStart, 0x328);
    pal.ted.write(63, 0);
    EXPECT_FALSE(pal.ted.romMapped);
    EXPECT_EQ(pal.ted.read(19) & 1, 0);
    pal.ted.write(62, 0);
    EXPECT_TRUE(pal.ted.romMapped);
    pal.ted.cycleStartDot = 452;
    EXPECT_EQ(pal.ted.read(30), 0);
    pal.ted.cycleStartDot = 100;
    EXPECT_EQ(pal.ted.read(30), 52);
}

TEST(MOS7360, PictureModesTable) {
    // One character cell at the top left of the 25-row screen: attributes at $0800,
    // codes at $0C00, patterns at $2000 (RAM) or the bitmap at $4000.
    struct Case {
        const char* what;
        uint8_t reg6, reg7, attribute, code, pattern;
        std::array<uint8_t, 8> colours;  // the cell's first pixel row
    };
    const uint8_t bg0 = 0x11, bg1 = 0x22, bg2 = 0x33;
    const Case cases[] = {
        {"text", 0x1B, 0x08, 0x45, 0x01, 0xA0, {0x45, bg0, 0x45, bg0, bg0, bg0, bg0, bg0}},
        {"reversed", 0x1B, 0x08, 0x45, 0x81, 0xA0, {bg0, 0x45, bg0, 0x45, 0x45, 0x45, 0x45, 0x45}},
        {"256 characters", 0x1B, 0x88, 0x45, 0x81, 0xA0, {0x45, bg0, 0x45, bg0, bg0, bg0, bg0, bg0}},
        {"extended colour", 0x5B, 0x08, 0x45, 0x41, 0xA0, {0x45, bg1, 0x45, bg1, bg1, bg1, bg1, bg1}},
        {"multicolour", 0x1B, 0x18, 0x4D, 0x01, 0x1B, {bg0, bg0, bg1, bg1, bg2, bg2, 0x45, 0x45}},
        {"multicolour, hi-res cell", 0x1B, 0x18, 0x45, 0x01, 0x1B, {bg0, bg0, bg0, 0x45, 0x45, bg0, 0x45, 0x45}},
        {"bitmap", 0x3B, 0x08, 0x52, 0x6A, 0xC0, {0x26, 0x26, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}},
        {"bitmap multicolour", 0x3B, 0x18, 0x52, 0x6A, 0x1B, {bg0, bg0, 0x5A, 0x5A, 0x26, 0x26, bg1, bg1}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.ram[0x0800] = c.attribute;
        f.ram[0x0C00] = c.code;
        f.ram[0x2000 + (c.code & (c.reg6 & 0x40 ? 0x3F : (c.reg7 & 0x80) ? 0xFF : 0x7F)) * 8] = c.pattern;
        f.ram[0x4000] = c.pattern;
        f.ted.write(6, c.reg6);
        f.ted.write(7, c.reg7);
        f.ted.write(12, 3);
        f.ted.write(13, 0xFF);  // cursor elsewhere
        f.ted.write(18, 0x10);  // bitmap at $4000, characters from RAM
        f.ted.write(19, 0x20);
        f.ted.write(20, 0x08);
        f.ted.write(21, bg0);
        f.ted.write(22, bg1);
        f.ted.write(23, bg2);
        f.ted.write(25, 0x7E);
        f.frame();  // the screen switch is taken at the frame's start
        f.frame();
        const uint32_t* at = f.ted.pixels.data() + 40 * 384 + 32;
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(at[x], f.ted.palette[c.colours[static_cast<size_t>(x)]]) << c.what << " pixel " << x;
        EXPECT_EQ(f.ted.pixels[40 * 384 + 10], f.ted.palette[0x7E]) << c.what << " border";
    }
}

TEST(MOS7360, WritesMidLineTakeEffectAtTheirDot) {
    // A row's pixels are dots 419-455 and 0-346 of its line; a colour written before the
    // tick at dot d shows from that tick's first pixel on (x = d + 37, or d - 419 before
    // the line's wrap), whatever was drawn of the row before it.
    struct Case {
        const char* what;
        int reg, dot, firstNew;
        bool screenOn;
    };
    const Case cases[] = {
        {"border, screen off, mid-line", 25, 100, 137, false},
        {"border, screen off, at dot 0", 25, 0, 37, false},
        {"border, screen off, left edge", 25, 416, 0, false},
        {"border, screen off, after the left edge", 25, 420, 1, false},
        {"border, screen off, last dots", 25, 344, 381, false},
        {"background, screen on", 21, 100, 137, true},
        {"background, screen on, odd dot of a column", 21, 164, 201, true},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.ted.write(6, c.screenOn ? 0x1B : 0x0B);
        f.ted.write(7, 0x08);
        f.ted.write(19, 0x20);
        f.ted.write(20, 0x08);
        f.ted.write(21, 0x11);
        f.ted.write(25, 0x11);
        f.frame();
        const int line = 100;  // row 136
        while (!(f.ted.line == line && f.ted.dot == c.dot)) f.ted.tick();
        f.ted.write(c.reg, 0x45);
        f.frame();
        const uint32_t* row = f.ted.pixels.data() + 136 * 384;
        const int from = c.screenOn ? 32 : 0, to = c.screenOn ? 352 : 384;  // the colour's pixels
        for (int x = from; x < to; ++x)
            ASSERT_EQ(row[x], f.ted.palette[x < c.firstNew ? 0x11 : 0x45]) << c.what << " x " << x;
        if (c.screenOn) EXPECT_EQ(row[0], f.ted.palette[0x11]) << c.what << " border unchanged";
    }
}

TEST(MOS7360, CursorAndFlashEverySixteenFrames) {
    Fixture f;
    f.ram[0x0800] = 0x45;
    f.ram[0x0801] = 0xC5;  // flashing
    f.ram[0x0C00] = 0x01;
    f.ram[0x0C01] = 0x01;
    f.ram[0x2008] = 0xFF;
    f.ted.write(6, 0x1B);
    f.ted.write(7, 0x08);
    f.ted.write(12, 0);
    f.ted.write(13, 0);  // cursor on the first cell
    f.ted.write(19, 0x20);
    f.ted.write(20, 0x08);
    f.ted.write(21, 0x11);
    int toggles = 0;
    bool was = f.ted.flashOn;
    for (int frame = 0; frame < 40; ++frame) {
        f.frame();
        if (f.ted.flashOn != was) {
            ++toggles;
            was = f.ted.flashOn;
        }
        const uint32_t* at = f.ted.pixels.data() + 40 * 384 + 32;
        uint32_t cursorCell = at[0], flashCell = at[8];
        if (frame < 2) continue;
        EXPECT_EQ(cursorCell, f.ted.palette[f.ted.flashOn ? 0x11 : 0x45]) << frame;
        EXPECT_EQ(flashCell, f.ted.palette[f.ted.flashOn ? 0x11 : 0x45]) << frame;
    }
    EXPECT_EQ(toggles, 2);
}

TEST(MOS7360, LineMovedPastTheFrameStillEndsIt) {
    for (int moved : {400, 511, 300}) {
        Fixture f;
        f.frame();
        f.ted.write(28, static_cast<uint8_t>(moved >> 8));
        f.ted.write(29, static_cast<uint8_t>(moved));
        f.ted.frameDone = false;
        int ticks = 0;
        while (!f.ted.frameDone && ticks < 10 * 35568) {
            f.ted.tick();
            ++ticks;
        }
        EXPECT_TRUE(f.ted.frameDone) << moved;
        EXPECT_LE(ticks, 2 * 35568) << moved;
    }
}

TEST(MOS7360, NTSCDrawsTwoHundredFortyRows) {
    Fixture f(MOS7360::Model::ntsc);
    f.ted.write(25, 0x32);
    f.frame();
    f.frame();
    EXPECT_EQ(f.ted.pixels[239 * 384], f.ted.palette[0x32]);
    EXPECT_EQ(f.ted.pixels[240 * 384], 0xFF000000u) << "rows below stay as they were";
}

TEST(MOS7360, StateRoundTripAndBadFields) {
    Fixture f;
    f.ted.write(6, 0x1B);
    f.ted.write(0, 0x99);
    f.ted.write(1, 0x01);
    for (int i = 0; i < 12345; ++i) f.ted.tick();
    StateWriter w(4096);
    f.ted.save(w);
    Fixture g;
    StateReader r(w.data);
    g.ted.load(r);
    ASSERT_FALSE(r.failed());
    StateWriter again(4096);
    g.ted.save(again);
    EXPECT_EQ(again.data, w.data);

    // dot (an int after the 33 bytes of registers and the ROM flag), line, vertsub, blink,
    // the row counters (charPos, rowStart, nextRowStart, dmaPos), the timers (after six
    // flags and seven 40-byte rows), the raster line done, the sound prescaler and the
    // voice counters.
    struct Case {
        size_t at;
        int64_t value;
    };
    for (auto c : {Case{33, 6}, Case{33, 456}, Case{41, 512}, Case{41, -1}, Case{57, 8}, Case{65, 16}, Case{74, 1024},
                   Case{82, -1}, Case{90, 1024}, Case{98, 1024}, Case{392, 0x10000}, Case{400, -1}, Case{408, 0x10000},
                   Case{416, -1}, Case{430, 512}, Case{430, -2}, Case{439, 4}, Case{447, 1024}, Case{455, -1}}) {
        auto bad = w.data;
        for (int i = 0; i < 8; ++i) bad[c.at + static_cast<size_t>(i)] = static_cast<uint8_t>(c.value >> (8 * i));
        Fixture b;
        StateReader br(bad);
        b.ted.load(br);
        EXPECT_TRUE(br.failed()) << c.at << " " << c.value;
        if (c.at == 33) {
            EXPECT_EQ(b.ted.dot, 0);
            EXPECT_EQ(b.ted.line, 0);
        }
        // The same place with a value in range (0, or the dot 4) reads, so the place is right.
        auto fine = w.data;
        for (int i = 0; i < 8; ++i) fine[c.at + static_cast<size_t>(i)] = static_cast<uint8_t>(c.at == 33 && i == 0 ? 4 : 0);
        Fixture ok;
        StateReader okr(fine);
        ok.ted.load(okr);
        EXPECT_FALSE(okr.failed()) << c.at;
    }
}
