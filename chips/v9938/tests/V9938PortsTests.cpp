#include "V9938Fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace v9938test;
using vantile::StateReader;
using vantile::StateWriter;

TEST(V9938Ports, DataPortAddressingAndReadAhead) {
    V9938 vdp;
    vdp.vram()[0x1234] = 0xAA;
    vdp.vram()[0x1235] = 0xBB;
    vdp.writeControl(0x34);
    vdp.writeControl(0x12);  // read set-up pre-loads the read-ahead
    EXPECT_EQ(vdp.readData(), 0xAA);
    EXPECT_EQ(vdp.readData(), 0xBB);
    vdp.writeControl(0x00);
    vdp.writeControl(0x50);  // write set-up at 0x1000
    uint8_t before = vdp.readData();  // read-ahead of 0x1236, address now 0x1001
    (void)before;
    vdp.writeControl(0x00);
    vdp.writeControl(0x50);
    vdp.writeData(0x77);
    EXPECT_EQ(vdp.vram()[0x1000], 0x77);
    EXPECT_NE(vdp.readData(), 0x77);  // a write leaves the read-ahead alone

    // Graphic 4 carries into R#14 at 0x3FFF; Graphic 1 wraps within 16 KB.
    setRegs(vdp, {{0, 0x06}, {14, 0x01}});
    vdp.writeControl(0xFF);
    vdp.writeControl(0x7F);
    vdp.writeData(0x11);
    vdp.writeData(0x22);
    EXPECT_EQ(vdp.vram()[0x7FFF], 0x11);
    EXPECT_EQ(vdp.vram()[0x8000], 0x22);
    EXPECT_EQ(vdp.regs()[14], 0x02);
    setRegs(vdp, {{0, 0x00}, {14, 0x01}});
    vdp.writeControl(0xFF);
    vdp.writeControl(0x7F);
    vdp.writeData(0x33);
    vdp.writeData(0x44);
    EXPECT_EQ(vdp.vram()[0x4000], 0x44);
    EXPECT_EQ(vdp.regs()[14], 0x01);

    // Graphic 7 interleaves the two 64 KB banks.
    setRegs(vdp, {{0, 0x0E}, {14, 0}});
    vdp.writeControl(0x00);
    vdp.writeControl(0x40);
    vdp.writeData(0xA1);
    vdp.writeData(0xA2);
    EXPECT_EQ(vdp.vram()[0x00000], 0xA1);
    EXPECT_EQ(vdp.vram()[0x10000], 0xA2);

    // Expansion memory through the data port: reads give 0xFF, writes are lost.
    setReg(vdp, 45, 0x40);
    vdp.writeControl(0x00);
    vdp.writeControl(0x00);
    EXPECT_EQ(vdp.readData(), 0xFF);
    vdp.writeData(0x55);
    EXPECT_NE(vdp.vram()[0x00001], 0x55);
    EXPECT_NE(vdp.vram()[0x10001], 0x55);
}

TEST(V9938Ports, RegistersPaletteAndIndirectWrites) {
    V9938 vdp;
    setReg(vdp, 1, 0xFF);
    EXPECT_EQ(vdp.regs()[1], 0x7B);  // masked
    // The palette pair for entry 3 with R#16 = 3 leaves R#16 = 4; entry 15 wraps to 0.
    setReg(vdp, 16, 3);
    vdp.writePalette(0x70);
    vdp.writePalette(0x05);
    EXPECT_EQ(vdp.regs()[16], 4);
    EXPECT_EQ(vdp.pen(3), 0xFFFFB600u);  // red 7, green 5, blue 0
    setReg(vdp, 16, 15);
    vdp.writePalette(0x07);
    vdp.writePalette(0x00);
    EXPECT_EQ(vdp.regs()[16], 0);
    EXPECT_EQ(vdp.pen(15), 0xFF0000FFu);
    // Writing R#15 again with its value does not reset the palette pairing.
    setReg(vdp, 15, 2);
    vdp.writePalette(0x11);  // first byte
    setReg(vdp, 15, 2);      // same value: no side effect
    vdp.writePalette(0x01);  // completes the pair for entry 0
    EXPECT_EQ(vdp.pen(0), 0xFF242424u);
    vdp.writePalette(0x22);
    setReg(vdp, 15, 0);  // a new value clears the pairing
    vdp.writePalette(0x33);
    vdp.writePalette(0x03);
    EXPECT_EQ(vdp.pen(1), 0xFF6D6D6Du);
    // Indirect writes: auto-increment, and with bit 7 every write to one register.
    setReg(vdp, 17, 32);
    for (int v : {1, 2, 3}) vdp.writeIndirect(static_cast<uint8_t>(v));
    EXPECT_EQ(vdp.regs()[32], 1);
    EXPECT_EQ(vdp.regs()[34], 3);
    EXPECT_EQ(vdp.regs()[17], 35);
    setReg(vdp, 17, 0x80 | 36);
    for (int v : {7, 8, 9}) vdp.writeIndirect(static_cast<uint8_t>(v));
    EXPECT_EQ(vdp.regs()[36], 9);
    EXPECT_EQ(vdp.regs()[37], 0);
    setReg(vdp, 17, 17);
    vdp.writeIndirect(0x05);  // R#17 never writes itself
    EXPECT_EQ(vdp.regs()[17], 18);
    // R#18 moves the picture; R#24 to R#27 stay 0; registers past 46 are ignored.
    setReg(vdp, 18, 0x0F);
    EXPECT_EQ(vdp.offsetX(), 9);
    setReg(vdp, 18, 0x07);
    EXPECT_EQ(vdp.offsetX(), 1);
    setReg(vdp, 25, 0x55);
    EXPECT_EQ(vdp.regs()[25], 0);
    setReg(vdp, 47, 0x55);
    EXPECT_EQ(vdp.regs()[47], 0);
    // Status registers 10 to 15 read 0xFF and leave irqChanged alone.
    setReg(vdp, 15, 12);
    vdp.irqChanged = false;
    EXPECT_EQ(vdp.readStatus(), 0xFF);
    EXPECT_FALSE(vdp.irqChanged);
    setReg(vdp, 15, 4);
    EXPECT_EQ(vdp.readStatus(), 0xFE);
}

TEST(V9938Timing, FrameFlagLineAndRetraceBits) {
    struct Case {
        int r9;
        int64_t flagLine;
    };
    for (auto c : {Case{0x00, 218}, Case{0x80, 228}}) {
        V9938 vdp;
        setReg(vdp, 9, c.r9);
        runFrames(vdp, 1);  // R#9 is taken at the frame start
        vdp.readStatus();   // the first frame's flag
        setReg(vdp, 1, 0x60);
        runToLine(vdp, c.flagLine - 1);
        vdp.run(227);
        EXPECT_FALSE(vdp.status()[0] & 0x80);
        EXPECT_FALSE(vdp.interruptLine());
        vdp.run(1);
        EXPECT_EQ(vdp.scanline(), c.flagLine);
        EXPECT_TRUE(vdp.status()[0] & 0x80);
        EXPECT_TRUE(vdp.status()[2] & 0x40);
        EXPECT_TRUE(vdp.interruptLine());
        EXPECT_EQ(vdp.readStatus() & 0x80, 0x80);
        EXPECT_FALSE(vdp.interruptLine());
    }
    // S#2 bit 5 from cycle 171.
    V9938 vdp;
    setReg(vdp, 15, 2);
    runToLine(vdp, 100);
    vdp.run(170);
    EXPECT_FALSE(vdp.readStatus() & 0x20);
    vdp.run(1);
    EXPECT_TRUE(vdp.readStatus() & 0x20);
}

TEST(V9938Timing, LineInterrupt) {
    for (bool enabled : {false, true}) {
        V9938 vdp;
        setRegs(vdp, {{19, 50}, {23, 10}, {15, 1}});
        if (enabled) setReg(vdp, 0, 0x10);
        // Picture line d matches when (R#23 + d) & 0xFF = R#19: d = 40, scanline 66.
        runToLine(vdp, 65);
        EXPECT_FALSE(vdp.status()[1] & 1);
        vdp.run(228);
        EXPECT_TRUE(vdp.status()[1] & 1);
        EXPECT_EQ(vdp.interruptLine(), enabled);
        vdp.run(228);
        EXPECT_EQ(static_cast<bool>(vdp.status()[1] & 1), enabled) << "the flag stays only while enabled";
        if (enabled) {
            EXPECT_EQ(vdp.readStatus() & 1, 1);
            EXPECT_FALSE(vdp.status()[1] & 1);
            EXPECT_FALSE(vdp.interruptLine());
        }
    }
}

TEST(V9938Timing, PalTimingTakesEffectAtTheFrameStart) {
    V9938 vdp;
    runToLine(vdp, 100);
    setReg(vdp, 9, 0x02);
    EXPECT_FALSE(vdp.palMode());
    runToLine(vdp, 261);
    vdp.run(228);
    EXPECT_EQ(vdp.scanline(), 0);
    EXPECT_TRUE(vdp.palMode());
    EXPECT_EQ(vdp.frameHeight(), 588);
    runToLine(vdp, 312);
    vdp.run(228);
    EXPECT_EQ(vdp.scanline(), 0);
}

TEST(V9938Timing, PictureDoneAndInterlaceRows) {
    V9938 vdp;
    setRegs(vdp, {{1, 0x40}, {7, 0x0F}, {9, 0x08}});
    runFrames(vdp, 1);
    // Mark the screen, then run frames: each fills only the rows of its field.
    std::vector<int> fields;
    for (int f = 0; f < 2; ++f) {
        setReg(vdp, 7, f == 0 ? 0x04 : 0x06);
        vdp.pictureDone = false;
        int field = (vdp.status()[2] >> 1) & 1;  // steps at line 246, after the picture
        runToLine(vdp, 242);
        EXPECT_TRUE(vdp.pictureDone);
        runToLine(vdp, 0);
        fields.push_back(field);
        // Row 2 × 100 + field has this frame's backdrop; the other row the old one.
        uint32_t now = vdp.pen(f == 0 ? 4 : 6);
        EXPECT_EQ(at(vdp, 200 + field, 10), now);
        EXPECT_NE(at(vdp, 200 + (field ^ 1), 10), now);
    }
    EXPECT_NE(fields[0], fields[1]);
}

TEST(V9938Timing, BlinkPhasesCountFrames) {
    V9938 vdp;
    setReg(vdp, 13, 0x21);  // on 2 (20 frames), off 1 (10 frames)
    std::vector<bool> phases;
    for (int f = 0; f < 70; ++f) {
        runFrames(vdp, 1);
        phases.push_back(vdp.blink());
    }
    int changes = 0;
    for (size_t i = 1; i < phases.size(); ++i) changes += phases[i] != phases[i - 1];
    EXPECT_GE(changes, 3);
    // Lengths of the complete runs alternate 20 (blink) and 10 frames.
    size_t i = 1;
    while (phases[i] == phases[i - 1]) ++i;
    size_t runStart = i;
    for (size_t j = i + 1; j < phases.size(); ++j) {
        if (phases[j] != phases[j - 1]) {
            EXPECT_EQ(j - runStart, phases[j - 1] ? 20u : 10u);
            runStart = j;
        }
    }
}

// Frames of register and memory traffic for the determinism checks.
void script(V9938& vdp, int f) {
    for (int k = 0; k < 30; ++k) {
        vdp.run(228 * 262 / 30);
        int a = (f * 977 + k * 131) & 0x3FFF;
        vdp.writeControl(static_cast<uint8_t>(a));
        vdp.writeControl(static_cast<uint8_t>(0x40 | a >> 8));
        for (int i = 0; i < 16; ++i) vdp.writeData(static_cast<uint8_t>(f * 3 + k + i));
        if (k % 7 == 0) vdp.readStatus();
        if (k == 5) setReg(vdp, 23, f & 0xFF);
        if (k == 9) {
            setRegs(vdp, {{36, (f * 13) & 0xFF}, {38, (f * 7) & 0xFF}, {40, 30}, {42, 20}, {44, f & 15}});
            setReg(vdp, 46, 0x80 | (f % 5));  // LMMV with a changing operation
        }
    }
    vdp.run(228 * 262 - (228 * 262 / 30) * 30);
}

std::vector<uint8_t> saved(const V9938& vdp) {
    StateWriter w;
    vdp.save(w);
    return w.data;
}

TEST(V9938State, RoundTripAndDeterminism) {
    V9938 vdp;
    fillVram(vdp, 77, 0x20000);
    setRegs(vdp, {{0, 0x06}, {1, 0x62}, {2, 0x1F}, {5, 0xEF}, {6, 0x0F}, {7, 0x05}, {13, 0x22}});
    for (int f = 0; f < 3; ++f) script(vdp, f);
    vdp.run(30000);
    auto a = saved(vdp);
    V9938 fresh;
    StateReader reader(a);
    fresh.load(reader);
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(reader.remaining(), 0);
    EXPECT_EQ(saved(fresh), a);

    auto play = [](V9938& d) {
        StateWriter log;
        for (int f = 0; f < 300; ++f) {
            script(d, f + 3);
            if (f % 25 == 24) log.u32(screenHash(d));
            log.u8(d.status()[0]);
            log.u8(d.vram()[static_cast<size_t>(f * 97)]);
        }
        return vantile::Checksums::crc32(log.data);
    };
    uint32_t first = play(vdp);
    StateReader back(a);
    vdp.load(back);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(play(vdp), first);
}

// Offsets of the fields after the VRAM image and the three arrays.
constexpr size_t fields = 0x30000 + 52 + 14 + 36;

TEST(V9938State, DamagedStatesAreRefusedAndChangeNothing) {
    V9938 vdp;
    setRegs(vdp, {{0, 0x06}, {1, 0x40}, {36, 10}, {38, 10}, {40, 100}, {42, 50}, {44, 3}});
    setReg(vdp, 45, 0x01);
    setReg(vdp, 46, 0x70);  // LINE in progress
    vdp.run(228 * 3);
    ASSERT_EQ(vdp.engine(), V9938::Engine::line);
    auto good = saved(vdp);
    auto patched = [&](size_t at, int64_t value, int width = 8) {
        auto b = good;
        for (int i = 0; i < width; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"regs count", patched(0x30000, 47, 4)},
        {"mode", patched(fields, 11)},
        {"offsetX 0", patched(fields + 8, 0)},
        {"offsetX 17", patched(fields + 8, 17)},
        {"offsetY", patched(fields + 16, 9)},
        {"visibleY", patched(fields + 24, 200)},
        {"addressLatch", patched(fields + 37, 0x4000)},
        {"scanline", patched(fields + 46, 262)},
        {"lineCycle", patched(fields + 54, 228)},
        {"height against palMode", patched(fields + 63, 313)},
        {"vblankStart", patched(fields + 71, 100)},
        {"scanlineStart pair", patched(fields + 79, 43)},
        {"blinkCount", patched(fields + 96, 151)},
        {"opsCount high", patched(fields + 105, 13663)},
        {"opsCount low", patched(fields + 105, -1599)},
        {"cTX", patched(fields + 145, 0)},
        {"cNX", patched(fields + 161, 1024)},
        {"cMX", patched(fields + 177, 300)},
        {"LINE counter above cNX", patched(fields + 193, 101)},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 5)},
    };
    V9938 target;
    setReg(target, 7, 0x44);
    auto before = saved(target);
    for (const auto& c : cases) {
        StateReader r(c.bytes);
        target.load(r);
        EXPECT_TRUE(r.failed()) << c.what;
        EXPECT_EQ(saved(target), before) << c.what;
    }
    // An unknown engine byte loads as no command.
    auto idle = patched(fields + 104, 42, 1);
    StateReader r(idle);
    target.load(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(target.engine(), V9938::Engine::none);
}

}  // namespace
