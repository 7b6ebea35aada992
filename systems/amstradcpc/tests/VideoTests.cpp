#include "systems/amstradcpc/ASIC.hpp"
#include "systems/amstradcpc/GateArray.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace vantile;
using namespace vantile::cpc;
using chips::MC6845;

void program(MC6845& c, std::initializer_list<std::pair<int, int>> regs) {
    for (auto [r, v] : regs) {
        c.select(static_cast<uint8_t>(r));
        c.write(static_cast<uint8_t>(v));
    }
}

// The firmware's usual screen: 64 us lines, 312 lines, 40 x 25 characters.
void standard(MC6845& c, int r3 = 0x8E) {
    program(c, {{0, 63}, {1, 40}, {2, 46}, {3, r3}, {4, 38}, {5, 0}, {6, 25}, {7, 30}, {9, 7}, {12, 0x30}, {13, 0}});
}

struct Rig {
    MC6845 crtc;
    std::unique_ptr<ASIC> asic;
    GateArray ga;
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536);
    explicit Rig(bool plus = false)
        : asic(plus ? std::make_unique<ASIC>(crtc) : nullptr), ga(crtc, asic.get()) {
        crtc.plus = plus;
    }
    void run(int us, const std::function<void(int)>& each = {}) {
        for (int i = 0; i < us; ++i) {
            ga.clock(ram.data());
            if (each) each(i);
        }
    }
};

TEST(GateArray, InterruptEvery52LinesRealignedAfterVsync) {
    Rig rig;
    standard(rig.crtc);
    std::vector<int> at;
    rig.run(19968 * 4, [&](int t) {
        if (rig.ga.interruptRequest) {
            at.push_back(t);
            rig.ga.acknowledge();
        }
    });
    ASSERT_GE(at.size(), 20u);
    // After the first frame: six interrupts a frame, 52 lines apart.
    int frames = 0;
    for (size_t i = 7; i + 6 < at.size(); ++i) {
        EXPECT_EQ(at[i + 6] - at[i], 19968) << i;
        ++frames;
    }
    EXPECT_GT(frames, 0);
    for (size_t i = 7; i + 1 < at.size(); ++i) EXPECT_EQ((at[i + 1] - at[i]) % 64, 0);
}

TEST(GateArray, WritesPensModesAndTheCounterReset) {
    Rig rig;
    rig.ga.write(0x1F);  // bit 4: the border whatever bits 3-0 say
    EXPECT_EQ(rig.ga.pen, 16);
    rig.ga.write(0x40 | 12);
    EXPECT_EQ(rig.ga.penPixels[16], GateArray::palette[12]);
    rig.ga.write(0x03);
    EXPECT_EQ(rig.ga.pen, 3);
    rig.ga.counter = 40;
    rig.ga.interruptRequest = true;
    rig.ga.write(0x80 | 0x10 | 0x0C | 2);  // mode 2, both ROMs off, counter cleared
    EXPECT_EQ(rig.ga.counter, 0);
    EXPECT_FALSE(rig.ga.interruptRequest);
    EXPECT_FALSE(rig.ga.lowerROMEnabled);
    EXPECT_FALSE(rig.ga.upperROMEnabled);
    EXPECT_EQ(rig.ga.mode, 1);  // only from the next HSYNC
    EXPECT_EQ(rig.ga.nextMode, 2);
    standard(rig.crtc);
    rig.run(128);
    EXPECT_EQ(rig.ga.mode, 2);
}

TEST(GateArray, PictureGeometry) {
    Rig rig;
    standard(rig.crtc);
    rig.ga.write(0x10);
    rig.ga.write(0x40 | 11);  // border white
    rig.ga.write(0x00);
    rig.ga.write(0x40 | 6);  // pen 0 cyan
    rig.run(19968 * 3);
    const uint32_t* p = rig.ga.finished();
    const uint32_t border = GateArray::palette[11], paper = GateArray::palette[6];
    // A row in the display: 4 border characters, 40 displayed, 4 border.
    int row = -1;
    for (int y = 0; y < 272 && row < 0; ++y)
        if (p[y * 768 + 64] == paper) row = y;
    ASSERT_GE(row, 0);
    EXPECT_EQ(p[row * 768 + 63], border);
    EXPECT_EQ(p[row * 768 + 703], paper);
    EXPECT_EQ(p[row * 768 + 704], border);
    // 200 display lines.
    int lines = 0;
    for (int y = 0; y < 272; ++y) lines += p[y * 768 + 300] == paper;
    EXPECT_EQ(lines, 200);
}

TEST(GateArray, MonitorRunsWithoutHsyncOrVsync) {
    Rig rig;
    standard(rig.crtc, 0x80);  // HSYNC width 0: none on a CPC
    rig.crtc.registers[7] = 127;  // and no VSYNC
    std::vector<int> frames;
    rig.run(72 * 350 * 4, [&](int t) {
        if (rig.ga.frameDone) {
            frames.push_back(t);
            rig.ga.frameDone = false;
        }
    });
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[2] - frames[1], 72 * 350);
}

TEST(GateArray, LightPenLatchesOnlyOnABrightPixel) {
    // Pen 0 or the border (pen 16) in that colour; the pen at column 300 of the
    // display area, the border at column 8 (the first character, left of the display).
    struct Case {
        int pen, colour, x;
        bool latches;
    };
    for (auto [pen, colour, x, latches] : {Case{0, 11, 300, true}, Case{0, 4, 300, false}, Case{16, 11, 8, true},
                                           Case{16, 4, 8, false}}) {
        Rig rig;
        standard(rig.crtc);
        rig.ga.write(static_cast<uint8_t>(pen == 16 ? 0x10 : pen));
        rig.ga.write(static_cast<uint8_t>(0x40 | colour));
        rig.ga.lightPenX = x;
        rig.ga.lightPenY = 100;
        rig.run(19968 * 2);
        EXPECT_EQ(rig.crtc.registers[16] != 0 || rig.crtc.registers[17] != 0, latches) << pen << " " << colour;
    }
    // With no light pen (-1) nothing is read outside the picture.
    Rig idle;
    standard(idle.crtc);
    idle.run(19968 * 2);
    EXPECT_EQ(idle.crtc.registers[17], 0);
}

TEST(GateArray, StateRefusesOutOfRangeFields) {
    Rig rig;
    standard(rig.crtc);
    rig.run(5000);
    StateWriter w(0);
    rig.ga.save(w);
    Rig copy;
    StateReader r(w.data);
    copy.ga.load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(copy.ga.counter, rig.ga.counter);
    auto bad = w.data;
    bad[0] = 17;  // pen 17
    Rig other;
    StateReader rb(bad);
    other.ga.load(rb);
    EXPECT_TRUE(rb.failed());
    EXPECT_EQ(other.ga.pen, 0);
}

// ---------------------------------------------------------------- ASIC

void sequence(ASIC& a, std::vector<uint8_t> bytes) {
    for (uint8_t b : bytes) a.lockWrite(b);
}

std::vector<uint8_t> unlockBytes(uint8_t last) {
    std::vector<uint8_t> v = {0x01, 0x00};
    v.insert(v.end(), ASIC::unlockSequence.begin(), ASIC::unlockSequence.end() - 1);
    v.push_back(last);
    v.push_back(0x42);
    return v;
}

TEST(ASIC, UnlockSequence) {
    MC6845 crtc;
    ASIC a(crtc);
    sequence(a, unlockBytes(0xCD));
    EXPECT_TRUE(a.unlocked);
    sequence(a, unlockBytes(0xCC));  // anything but 0xCD in the fifteenth place locks
    EXPECT_FALSE(a.unlocked);
    // A stray value in the middle restarts the match.
    std::vector<uint8_t> stray = {0x01, 0x00, 0xFF, 0x77, 0x10};
    sequence(a, stray);
    EXPECT_EQ(a.lockPosition, 1);
    sequence(a, {0x00});
    EXPECT_EQ(a.lockPosition, 2);
}

TEST(ASIC, SpriteRegistersAndLine) {
    MC6845 crtc;
    ASIC a(crtc);
    a.write(0x6000 + 8 * 2 + 0, 0x34);
    a.write(0x6000 + 8 * 2 + 1, 0x03);
    a.write(0x6000 + 8 * 2 + 2, 0x20);
    a.write(0x6000 + 8 * 2 + 3, 0x01);
    EXPECT_EQ(a.spriteX[2], 0x334);
    EXPECT_EQ(a.read(0x6011), 0xFF);  // X high 3
    EXPECT_EQ(a.read(0x6013), 0xFF);  // Y >= 256
    EXPECT_EQ(a.read(0x6014), 0x34);  // bytes 4-7 read as 0-3
    // Sprite 1 at X 1020, 4x wide: wraps to the left of the line.
    a.write(0x4100, 5);
    a.write(0x4101, 5);
    a.write(0x6008, 0xFC);
    a.write(0x6009, 0x03);
    a.write(0x600C, 0x0D);  // X x4, Y x1
    a.makeSpriteLine(0);
    EXPECT_TRUE(a.spriteLineUsed);
    EXPECT_EQ(a.spriteLine[1023], 5);
    EXPECT_EQ(a.spriteLine[0], 5);
    EXPECT_EQ(a.spriteLine[3], 5);
    EXPECT_EQ(a.spriteLine[4], 0);
    EXPECT_EQ(a.spriteLine[1019], 0);
    // Sprite 0 in front; its transparent pixels do not cover.
    a.write(0x4001, 9);
    a.write(0x6000, 0xFF);
    a.write(0x6001, 0x03);
    a.write(0x6004, 0x05);
    a.makeSpriteLine(0);
    EXPECT_EQ(a.spriteLine[0], 9);
    EXPECT_EQ(a.spriteLine[1023], 5);
    // A magnification field of 0 hides the sprite.
    a.write(0x6004, 0x04);
    a.write(0x600C, 0x01);
    a.makeSpriteLine(0);
    EXPECT_FALSE(a.spriteLineUsed);
}

TEST(ASIC, DMAInstructionsAndInterrupts) {
    MC6845 crtc;
    ASIC a(crtc);
    std::vector<uint8_t> ram(65536);
    auto words = [&](int at, std::vector<int> list) {
        for (int w : list) {
            ram[static_cast<size_t>(at)] = static_cast<uint8_t>(w);
            ram[static_cast<size_t>(at + 1)] = static_cast<uint8_t>(w >> 8);
            at += 2;
        }
    };
    // REPEAT 2, LOAD, LOOP, INT + STOP: the load runs three times.
    words(0x100, {0x2000, 0x2002, 0x0801, 0x4001, 0x4030});
    a.write(0x6C00, 0x00);
    a.write(0x6C01, 0x01);
    a.write(0x6C0F, 0x01);
    int loads = 0;
    auto load = [&](int reg, uint8_t v) {
        EXPECT_EQ(reg, 8);
        EXPECT_EQ(v, 1);
        ++loads;
    };
    for (int i = 0; i < 20; ++i) a.dmaLine(ram.data(), load);
    EXPECT_EQ(loads, 3);
    EXPECT_EQ(a.dcsr & 1, 0);  // stopped itself
    EXPECT_EQ(a.dcsr & 0x40, 0x40);
    EXPECT_EQ(a.read(0x6C05), a.dcsr);
    // ivr bit 0 keeps the flag on acknowledge; a write of 1 clears it.
    a.ivr = 0x51;
    EXPECT_EQ(a.acknowledge(false), 0x54);
    EXPECT_EQ(a.dcsr & 0x40, 0x40);
    a.ivr = 0x50;
    EXPECT_EQ(a.acknowledge(false), 0x54);
    EXPECT_EQ(a.dcsr & 0x40, 0);
    EXPECT_EQ(a.acknowledge(true), 0x56);
    // PAUSE 3 with prescaler 1: the next instruction 6 lines later.
    words(0x200, {0x1003, 0x0700});
    a.channels[1] = {};
    a.write(0x6C04, 0x00);
    a.write(0x6C05, 0x02);
    a.write(0x6C06, 1);
    a.write(0x6C0F, 0x02);
    int line = 0, loadedAt = -1;
    for (; line < 12 && loadedAt < 0; ++line) a.dmaLine(ram.data(), [&](int, uint8_t) { loadedAt = line; });
    EXPECT_EQ(loadedAt, 6);
}

TEST(ASIC, StateRefusesBadPaletteAndLockPosition) {
    MC6845 crtc;
    ASIC a(crtc);
    a.splitLine = 9;
    a.applyToCRTC();
    StateWriter w(0);
    a.save(w);
    auto bad = w.data;
    bad[1] = 17;  // lockPosition
    ASIC b(crtc);
    StateReader r(bad);
    b.load(r);
    EXPECT_TRUE(r.failed());
    StateReader good(w.data);
    b.load(good);
    EXPECT_TRUE(good.ok());
    EXPECT_EQ(crtc.splitLine, 9);
}

TEST(GateArray, PlusSoftScrollAndRMR2) {
    Rig rig(true);
    standard(rig.crtc);
    rig.ga.write(0xB8);  // locked: an ordinary mode/ROM write
    EXPECT_EQ(rig.asic->rmr2, 0);
    EXPECT_FALSE(rig.ga.upperROMEnabled);
    rig.asic->unlocked = true;
    rig.ga.upperROMEnabled = true;
    rig.ga.write(0xB8);
    EXPECT_EQ(rig.asic->rmr2, 0x18);
    EXPECT_TRUE(rig.ga.upperROMEnabled);
    rig.ga.write(0x81);  // bit 5 clear: a mode write even while unlocked
    EXPECT_EQ(rig.ga.nextMode, 1);
    // Pens 1 from byte 0xF0 (mode 1): scrolled by 15, each character starts with 15
    // pixels of the previous one.
    for (int i = 0xC000; i < 0x10000; i += 2) rig.ram[static_cast<size_t>(i)] = 0xF0;
    rig.asic->write(0x6402, 0xF0);  // pen 1 red
    rig.asic->write(0x6804, 15);
    rig.run(19968 * 3);
    const uint32_t* p = rig.ga.finished();
    int row = -1;
    for (int y = 0; y < 272 && row < 0; ++y)
        if (p[y * 768 + 64 + 20] == rig.asic->palettePixels[1]) row = y;
    ASSERT_GE(row, 0);
    // Character 1 (pixels 80-95) shows pixels 1-15 of character 0 (7 of pen 1, 8 of
    // pen 0), then its own first pixel (pen 1); unscrolled it would be 8 and 8.
    const auto& c = rig.asic->palettePixels;
    for (int k : {0, 6, 15}) EXPECT_EQ(p[row * 768 + 80 + k], c[1]) << k;
    for (int k : {7, 14}) EXPECT_EQ(p[row * 768 + 80 + k], c[0]) << k;
}

}  // namespace

namespace {

TEST(GateArray, PlusRasterInterruptReplacesTheCounter) {
    Rig rig(true);
    standard(rig.crtc);
    rig.asic->write(0x6800, 50);
    std::vector<int> lines;
    rig.run(19968 * 3, [&](int) {
        if (rig.ga.interruptRequest) {
            lines.push_back((rig.crtc.vcc % 64) * 8 + (rig.crtc.vlc % 8));
            rig.ga.acknowledge();
        }
    });
    ASSERT_EQ(lines.size(), 3u);  // once a frame, no 52-line interrupts
    for (int l : lines) EXPECT_EQ(l, 50);
    // With the raster interrupt off the counter interrupts return.
    rig.asic->write(0x6800, 0);
    int counted = 0;
    rig.run(19968 * 2, [&](int) {
        if (rig.ga.interruptRequest) {
            ++counted;
            rig.ga.acknowledge();
        }
    });
    EXPECT_GE(counted, 11);
}

}  // namespace
