#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "systems/commodore/c64/MOS6569.hpp"

using namespace vantile;
using namespace vantile::c64;

namespace {

// The chip with its memories: a text screen at 0x0400, the character set in the
// character ROM window at 0x1000, one solid character (code 1).
struct Rig {
    std::array<uint8_t, 65536> ram{};
    std::array<uint8_t, 4096> chars{};
    std::array<uint8_t, 1024> colour{};
    MOS6569 vic;
    int irqRises = 0;

    explicit Rig(MOS6569::Model m = MOS6569::Model::pal6569) : vic(m) {
        vic.ram = ram.data();
        vic.characterROM = chars.data();
        vic.colourRAM = colour.data();
        vic.irqChanged = [this](bool b) { irqRises += b ? 1 : 0; };
        for (int i = 8; i < 16; ++i) chars[static_cast<size_t>(i)] = 0xFF;
        colour.fill(5);
        vic.write(0x11, 0x1B);  // DEN, RSEL, YSCROLL 3
        vic.write(0x16, 0x08);  // CSEL
        vic.write(0x18, 0x14);  // screen 0x0400, characters 0x1000
        vic.write(0x20, 14);
        vic.write(0x21, 6);
    }
    void frame() {
        vic.frameDone = false;
        while (!vic.frameDone) vic.tick();
    }
    void runTo(int line, int cycle) {
        while (vic.line != line || vic.cycle != cycle) vic.tick();
    }
    uint32_t at(int row, int column) const { return vic.pixels[static_cast<size_t>(row * 384 + column)]; }
    // Bounding box of the pixels of one colour: {left, top, right, bottom}, or all -1.
    std::array<int, 4> box(int c) const {
        std::array<int, 4> b{-1, -1, -1, -1};
        for (int y = 0; y < vic.visibleHeight; ++y)
            for (int x = 0; x < 384; ++x)
                if (at(y, x) == MOS6569::palette[static_cast<size_t>(c)]) {
                    if (b[0] < 0 || x < b[0]) b[0] = x;
                    if (b[1] < 0) b[1] = y;
                    b[2] = std::max(b[2], x);
                    b[3] = y;
                }
        return b;
    }
    void sprite(int n, int x, int y, int colourIndex) {
        ram[static_cast<size_t>(0x07F8 + n)] = 0x0D;  // data at 0x0340
        for (int i = 0; i < 63; ++i) ram[static_cast<size_t>(0x0340 + i)] = 0xFF;
        vic.write(2 * n, static_cast<uint8_t>(x & 0xFF));
        uint8_t high = vic.regs[0x10];
        vic.write(0x10, static_cast<uint8_t>((high & ~(1 << n)) | ((x >> 8) << n)));
        vic.write(2 * n + 1, static_cast<uint8_t>(y));
        vic.write(0x27 + n, static_cast<uint8_t>(colourIndex));
        vic.write(0x15, static_cast<uint8_t>(vic.regs[0x15] | (1 << n)));
    }
};

}  // namespace

// A state load reads into a copy of the chip and moves it back: a move, not a copy of
// the picture (a chip's destructor keeps its picture's storage, and a destructor alone
// would leave moves to copies).
TEST(MOS6569State, AChipMovesItsPictureRatherThanCopyingIt) {
    MOS6569 a, b;
    const uint32_t* picture = a.pixels.data();
    b = std::move(a);
    EXPECT_EQ(b.pixels.data(), picture);
    MOS6569 c(std::move(b));
    EXPECT_EQ(c.pixels.data(), picture);
}

TEST(MOS6569Timing, FrameLengthsOfBothModels) {
    struct Case {
        MOS6569::Model model;
        int ticks;
    };
    for (Case k : {Case{MOS6569::Model::pal6569, 19656}, Case{MOS6569::Model::ntsc6567R8, 17095}}) {
        Rig r(k.model);
        int ticks = 0;
        while (!r.vic.frameDone) {
            r.vic.tick();
            ++ticks;
        }
        EXPECT_EQ(ticks, k.ticks);
    }
}

TEST(MOS6569Timing, BadLinesStealFortyThreeCyclesEachAndSpritesFivePerLine) {
    Rig r;
    r.frame();
    int low = 0;
    r.vic.frameDone = false;
    while (!r.vic.frameDone) {
        r.vic.tick();
        low += r.vic.ba ? 0 : 1;
    }
    EXPECT_EQ(low, 25 * 43);
    // Sprite 3 fetches in cycles 1 and 2: it holds the bus from cycle 61 of the line before.
    r.sprite(3, 200, 70, 1);
    r.frame();
    low = 0;
    r.vic.frameDone = false;
    while (!r.vic.frameDone) {
        r.vic.tick();
        low += r.vic.ba ? 0 : 1;
    }
    EXPECT_EQ(low, 25 * 43 + 21 * 5);
}

TEST(MOS6569Display, TextCharacterLandsInsideTheBorderWithItsColour) {
    Rig r;
    r.ram[0x0400] = 1;
    r.colour[0] = 2;
    r.frame();
    r.frame();
    // Line 51 is row 35, X 24 is column 32 (PAL).
    for (int x = 32; x < 40; ++x) EXPECT_EQ(r.at(35, x), MOS6569::palette[2]) << x;
    EXPECT_EQ(r.at(35, 40), MOS6569::palette[6]);
    EXPECT_EQ(r.at(35, 31), MOS6569::palette[14]);
    EXPECT_EQ(r.at(34, 32), MOS6569::palette[14]);
    EXPECT_EQ(r.at(35 + 200, 32), MOS6569::palette[14]);
    EXPECT_EQ(r.at(35 + 199, 32), MOS6569::palette[6]);
}

TEST(MOS6569Display, DisplayEnableDecidesBorderAndBadLines) {
    // DEN off all frame: no bad line, the border never opens.
    Rig off;
    off.vic.write(0x11, 0x0B);
    off.frame();
    bool allHigh = true;
    off.vic.frameDone = false;
    while (!off.vic.frameDone) {
        off.vic.tick();
        allHigh &= off.vic.ba;
    }
    EXPECT_TRUE(allHigh);
    EXPECT_EQ(off.box(14), (std::array<int, 4>{0, 0, 383, 271}));

    // DEN off on line 48 but on by line 51: the border opens on idle-state graphics.
    Rig idle;
    idle.ram[0x3FFF] = 0xAA;
    idle.frame();
    idle.vic.write(0x11, 0x0B);
    idle.runTo(49, 1);
    idle.vic.write(0x11, 0x1B);
    idle.vic.frameDone = false;
    bool high = true;
    while (!idle.vic.frameDone) {
        idle.vic.tick();
        high &= idle.vic.ba;
    }
    EXPECT_TRUE(high);
    EXPECT_EQ(idle.at(100, 32), MOS6569::palette[0]);  // idle byte 0xAA in black
    EXPECT_EQ(idle.at(100, 33), MOS6569::palette[6]);
}

TEST(MOS6569Interrupt, RasterLineFiresOnceAndWritingTheCurrentLineFiresAtOnce) {
    Rig r;
    r.vic.write(0x19, 0x0F);  // line 0 matched the compare value at power-on
    r.vic.write(0x1A, 0x01);
    r.vic.write(0x12, 100);
    r.runTo(100, 1);
    EXPECT_FALSE(r.vic.irqLine);
    r.vic.tick();
    EXPECT_TRUE(r.vic.irqLine);
    EXPECT_EQ(r.vic.read(0x19), 0xF1);
    r.vic.write(0x19, 0x01);
    EXPECT_FALSE(r.vic.irqLine);

    r.runTo(120, 30);
    r.vic.write(0x12, 120);
    EXPECT_TRUE(r.vic.irqLine);
    r.vic.write(0x19, 0x0F);
    r.vic.write(0x12, 120);
    EXPECT_FALSE(r.vic.irqLine);  // once per line
    EXPECT_EQ(r.irqRises, 2);
    EXPECT_EQ(r.vic.read(0x12), 120);
    EXPECT_EQ(r.vic.read(0x11) & 0x80, 0);
    r.runTo(300, 1);
    EXPECT_EQ(r.vic.read(0x11) & 0x80, 0x80);
}

TEST(MOS6569Timing, YScrollChangeMakesABadLineMidLine) {
    Rig r;
    r.frame();
    r.runTo(100, 20);  // line 100 & 7 = 4, YSCROLL 3: not a bad line
    r.vic.tick();
    EXPECT_TRUE(r.vic.ba);
    r.vic.write(0x11, 0x1C);
    r.vic.tick();
    EXPECT_FALSE(r.vic.ba);
}

TEST(MOS6569Sprites, ExpansionSizesTable) {
    struct Case {
        uint8_t xExpand, yExpand;
        int width, height;
    };
    for (Case k : {Case{0, 0, 24, 21}, Case{1, 0, 48, 21}, Case{0, 1, 24, 42}, Case{1, 1, 48, 42}}) {
        Rig r;
        r.sprite(0, 100, 100, 1);
        r.vic.write(0x1D, k.xExpand);
        r.vic.write(0x17, k.yExpand);
        r.frame();
        r.frame();
        auto b = r.box(1);
        // X 100 is column 108; Y 100 starts on line 101, row 85.
        EXPECT_EQ(b[0], 108);
        EXPECT_EQ(b[1], 85);
        EXPECT_EQ(b[2] - b[0] + 1, k.width) << int(k.xExpand) << int(k.yExpand);
        EXPECT_EQ(b[3] - b[1] + 1, k.height) << int(k.xExpand) << int(k.yExpand);
    }
}

TEST(MOS6569Sprites, CollisionsUnderTheBorderLatchAndClearOnRead) {
    Rig r;
    r.sprite(1, 350, 100, 1);
    r.sprite(2, 352, 100, 1);
    r.vic.write(0x1A, 0x04);
    r.frame();
    EXPECT_EQ(r.box(1)[0], -1);  // hidden by the border
    EXPECT_TRUE(r.vic.irqLine);
    EXPECT_EQ(r.vic.read(0x1E), 0x06);
    EXPECT_EQ(r.vic.read(0x1E), 0x00);
    r.vic.write(0x19, 0x04);
    EXPECT_FALSE(r.vic.irqLine);
    r.frame();
    EXPECT_TRUE(r.vic.irqLine);
    EXPECT_EQ(r.vic.read(0x1E), 0x06);
}

TEST(MOS6569Display, InvalidModesAreBlackYetCollideWithTheirForeground) {
    for (uint8_t mode : {uint8_t{0x7B}, uint8_t{0x5B}}) {  // ECM with BMM; ECM with MCM
        Rig r;
        for (int a = 0x2000; a < 0x4000; ++a) r.ram[static_cast<size_t>(a)] = 0xFF;
        r.ram.fill(0xFF);
        r.vic.write(0x18, 0x18);
        r.vic.write(0x11, mode);
        if (mode == 0x5B) r.vic.write(0x16, 0x18);
        r.sprite(0, 100, 100, 1);
        r.ram[0x07F8] = 0x0D;
        r.vic.write(0x1B, 0x01);  // behind the foreground
        r.frame();
        r.frame();
        EXPECT_EQ(r.box(1)[0], -1) << int(mode);
        EXPECT_EQ(r.at(150, 200), MOS6569::palette[0]);
        EXPECT_EQ(r.vic.read(0x1F), 0x01) << int(mode);
    }
}

TEST(MOS6569Registers, ReadBackMasks) {
    Rig r;
    struct Case {
        int index;
        uint8_t written, read;
    };
    for (Case k : {Case{0x16, 0x00, 0xC0}, Case{0x18, 0x00, 0x01}, Case{0x20, 0x03, 0xF3}, Case{0x2E, 0x0F, 0xFF},
                   Case{0x1A, 0x0F, 0xFF}, Case{0x13, 0x55, 0x00}, Case{0x30, 0x12, 0xFF}, Case{0x15, 0xA5, 0xA5}}) {
        r.vic.write(k.index, k.written);
        EXPECT_EQ(r.vic.read(k.index), k.read) << std::hex << k.index;
    }
}

TEST(MOS6569State, RoundTripContinuesIdenticallyAndBadFieldsKeepTheOldState) {
    Rig a;
    a.ram[0x0400] = 1;
    a.sprite(0, 100, 100, 1);
    a.runTo(120, 40);
    StateWriter w;
    a.vic.save(w);
    EXPECT_EQ(w.data.size(), 731u);
    Rig b;
    b.ram = a.ram;
    StateReader r(w.data);
    b.vic.load(r);
    ASSERT_TRUE(r.ok());
    a.frame();
    a.frame();
    b.frame();
    b.frame();
    EXPECT_EQ(a.vic.pixels, b.vic.pixels);
    StateWriter wa, wb;
    a.vic.save(wa);
    b.vic.save(wb);
    EXPECT_EQ(wa.data, wb.data);

    // Offsets: regs 64, spriteX 64, then line 128, cycle 136, flags, bank 147, vc 155, vcBase 163, rc 171, vmli 179.
    struct Bad {
        size_t offset;
        uint8_t value;
    };
    for (Bad bad : {Bad{136, 0}, Bad{136, 64}, Bad{129, 2}, Bad{156, 4}, Bad{171, 8}, Bad{179, 41}, Bad{65, 0x02}}) {
        std::vector<uint8_t> s = w.data;
        s[bad.offset] = bad.value;
        Rig c;
        c.runTo(7, 7);
        StateWriter before;
        c.vic.save(before);
        StateReader rr(s);
        c.vic.load(rr);
        EXPECT_TRUE(rr.failed()) << bad.offset;
        StateWriter after;
        c.vic.save(after);
        EXPECT_EQ(before.data, after.data) << bad.offset;
    }
}
