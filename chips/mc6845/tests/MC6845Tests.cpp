#include "chips/mc6845/MC6845.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vantile::StateReader;
using vantile::StateWriter;
using vantile::chips::MC6845;

void program(MC6845& c, std::initializer_list<std::pair<int, int>> regs) {
    for (auto [r, v] : regs) {
        c.select(static_cast<uint8_t>(r));
        c.write(static_cast<uint8_t>(v));
    }
}

struct Frame {
    int characters = 0;     // characters from one VSYNC start to the next
    int hsyncLength = 0;    // characters of the first HSYNC seen
    int vsyncLines = 0;     // lines (counted by HSYNC starts) of the first VSYNC
};

// Runs two VSYNC starts and measures the frame between them.
Frame measure(MC6845& c, int limit = 400000) {
    Frame f;
    int starts = 0;
    bool vsWas = c.vsync, hsWas = c.hsync;
    int hsRun = 0;
    bool hsMeasured = false;
    int n = 0;
    for (; n < limit && starts < 2; ++n) {
        c.clock();
        if (starts == 1) ++f.characters;
        if (c.hsync) ++hsRun;
        if (!c.hsync && hsWas && !hsMeasured) {
            f.hsyncLength = hsRun;
            hsMeasured = true;
        }
        if (!c.hsync) hsRun = 0;
        if (c.vsync && !hsWas && c.hsync && starts == 1 && f.vsyncLines >= 0) ++f.vsyncLines;
        if (c.vsync && !vsWas) ++starts;
        hsWas = c.hsync;
        vsWas = c.vsync;
    }
    return f;
}

TEST(MC6845, CPCFrameGeometryAndSyncWidths) {
    struct Case {
        int r3, r5;
        bool plus;
        int lines, hsync, vsyncLines;
    } cases[] = {
        {0x8E, 0, false, 312, 14, 8},
        {0x8E, 4, false, 316, 14, 8},
        {0x0E, 0, false, 312, 14, 16},  // VSYNC width 0 counts 16
        {0x80, 0, true, 312, 16, 8},    // HSYNC width 0 is 16 on the Plus
    };
    for (const auto& k : cases) {
        MC6845 c;
        c.plus = k.plus;
        program(c, {{0, 63}, {1, 40}, {2, 46}, {3, k.r3}, {4, 38}, {5, k.r5}, {6, 25}, {7, 30}, {9, 7}});
        Frame f = measure(c);
        EXPECT_EQ(f.characters, 64 * k.lines) << k.r3 << " " << k.r5;
        EXPECT_EQ(f.hsyncLength, k.hsync) << k.r3;
        // VSYNC lines counted by the HSYNCs that start within it.
        EXPECT_EQ(f.vsyncLines, k.vsyncLines) << k.r3;
    }
}

TEST(MC6845, HsyncWidthZeroGivesNoHsyncOnTheCPC) {
    MC6845 c;
    program(c, {{0, 63}, {2, 46}, {3, 0x80}, {4, 38}, {9, 7}, {7, 30}});
    bool any = false;
    for (int i = 0; i < 64 * 320; ++i) {
        c.clock();
        any |= c.hsync;
    }
    EXPECT_FALSE(any);
}

TEST(MC6845, DisplayEnablesAndAddresses) {
    MC6845 c;
    program(c, {{0, 63}, {1, 40}, {2, 46}, {3, 0x8E}, {4, 38}, {6, 25}, {7, 30}, {9, 7}, {12, 0x30}, {13, 0}});
    // Run to the start of a frame (row 0, line 0, hcc 0).
    int guard = 0;
    do {
        c.clock();
    } while (!(c.vcc == 0 && c.vlc == 0 && c.hcc == 0) && ++guard < 100000);
    EXPECT_EQ(c.ma, 0x3000);
    EXPECT_TRUE(c.hDisplay);
    EXPECT_TRUE(c.vDisplay);
    int displayed = 0;
    for (int i = 0; i < 64; ++i) {
        if (c.hDisplay) ++displayed;
        c.clock();
    }
    EXPECT_EQ(displayed, 40);
    // Lines of row 0 restart at the same address; row 1 starts 40 characters on.
    EXPECT_EQ(c.ma, 0x3000);
    for (int i = 0; i < 64 * 7; ++i) c.clock();
    EXPECT_EQ(c.vcc, 1);
    EXPECT_EQ(c.ma, 0x3000 + 40);
    // R1 = 0 displays nothing.
    c.select(1);
    c.write(0);
    for (int i = 0; i < 64; ++i) c.clock();  // the line already begun keeps its enable
    int shown = 0;
    for (int i = 0; i < 64 * 8; ++i) {
        c.clock();
        if (c.hDisplay) ++shown;
    }
    EXPECT_EQ(shown, 0);
}

TEST(MC6845, RegisterReadsAndWriteMasks) {
    MC6845 c;
    for (int r = 0; r < 18; ++r) {
        c.select(static_cast<uint8_t>(r));
        c.write(0xFF);
    }
    c.registers[16] = 0x12;
    c.select(16);
    c.write(0x55);  // ignored
    EXPECT_EQ(c.read(), 0x12);
    c.select(12);
    EXPECT_EQ(c.read(), 0x3F);
    c.select(13);
    EXPECT_EQ(c.read(), 0xFF);
    c.select(4);
    EXPECT_EQ(c.read(), 0);
    EXPECT_EQ(c.registers[4], 0x7F);
    EXPECT_EQ(c.registers[8], 0xF3);
    c.select(0x25);
    EXPECT_EQ(c.selected, 5);
}

TEST(MC6845, PlusSplitStartsTheNextLineAtTheSplitAddress) {
    MC6845 c;
    c.plus = true;
    program(c, {{0, 63}, {1, 40}, {2, 46}, {3, 0x8E}, {4, 38}, {6, 25}, {7, 30}, {9, 7}, {12, 0x30}});
    c.splitLine = 20;
    c.splitAddress = 0x0100;
    int guard = 0;
    do c.clock();
    while (!(c.vcc == 2 && c.vlc == 5 && c.hcc == 0) && ++guard < 100000);  // line 21
    EXPECT_EQ(c.ma, 0x0100);
}

TEST(MC6845, StateRoundTripAndRefusals) {
    MC6845 c;
    program(c, {{0, 63}, {3, 0x8E}, {4, 38}, {9, 7}});
    for (int i = 0; i < 12345; ++i) c.clock();
    StateWriter w(0);
    c.save(w);
    MC6845 d;
    StateReader r(w.data);
    d.load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(d.registers, c.registers);
    EXPECT_EQ(d.hcc, c.hcc);
    EXPECT_EQ(d.ma, c.ma);
    // hcc 256 is refused and leaves the chip alone.
    std::vector<uint8_t> bad = w.data;
    bad[4 + 18 + 8] = 0;
    bad[4 + 18 + 9] = 1;
    MC6845 e;
    StateReader rb(bad);
    e.load(rb);
    EXPECT_TRUE(rb.failed());
    EXPECT_EQ(e.registers[0], 0);
}

}  // namespace

namespace {

// Characters between two rising vertical syncs of the 6545, and the sync's length in lines.
struct PETFrame {
    int characters = 0;
    int syncLines = 0;
};

PETFrame measure6545(MC6845& c, int limit = 400000) {
    PETFrame f;
    int rises = 0, lines = 0;
    bool was = c.vsync;
    for (int n = 0; n < limit && rises < 2; ++n) {
        bool lineEnd = c.clock6545();
        if (rises == 1) {
            ++f.characters;
            if (lineEnd && c.vsync) ++lines;
        }
        if (c.vsync && !was) ++rises;
        if (!c.vsync && was && rises == 1 && f.syncLines == 0) f.syncLines = lines + 1;
        was = c.vsync;
    }
    if (rises < 2) f.characters = -1;
    return f;
}

}  // namespace

TEST(MOS6545, RegisterMasksAndReadBack) {
    MC6845 c(MC6845::Model::mos6545);
    const int masks[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x1F, 0x7F, 0x7F, 0xF3, 0x1F, 0x7F, 0x1F, 0x3F, 0xFF, 0x3F, 0xFF};
    for (int r = 0; r < 16; ++r) {
        c.select(static_cast<uint8_t>(r));
        c.write(0xFF);
        EXPECT_EQ(c.registers[static_cast<size_t>(r)], masks[r]) << r;
        EXPECT_EQ(c.read(), r >= 14 ? masks[r] : 0) << "only R14-R17 read back: " << r;
    }
    c.select(16);
    c.write(0x55);
    EXPECT_EQ(c.registers[16], 0) << "R16 and R17 are never written";
    c.select(0x2C);
    EXPECT_EQ(c.selected, 12);
    // Reset keeps the registers and the selection.
    c.reset();
    EXPECT_EQ(c.registers[0], 0xFF);
    EXPECT_EQ(c.selected, 12);
}

TEST(MOS6545, FrameTimingTable) {
    struct Case {
        std::vector<std::pair<int, int>> regs;
        int characters;  // per frame, rising sync to rising sync
        int syncLines;
        const char* what;
    };
    const std::vector<Case> cases = {
        {{{0, 49}, {3, 0x0F}, {4, 39}, {5, 0}, {7, 32}, {9, 9}}, 50 * 400, 16, "the stand-in's 50 Hz screen; width 0 is 16"},
        {{{0, 63}, {3, 0x4F}, {4, 31}, {5, 4}, {7, 28}, {9, 7}}, 64 * 260, 4, "vertical adjust of 4 lines"},
        {{{0, 15}, {4, 39}, {9, 9}, {7, 32}}, 64 * 312, 16, "R0 < 16: 64-character lines, 312 lines"},
        {{{0, 49}, {4, 8}, {9, 9}, {5, 0}, {7, 4}}, 64 * 312, 16, "90 lines: too short to be a picture"},
        {{{0, 49}, {4, 39}, {5, 3}, {7, 0}, {9, 9}}, 50 * 403, 16, "R7 = 0 syncs at the frame's start"},
    };
    for (const auto& c : cases) {
        MC6845 chip(MC6845::Model::mos6545);
        for (auto [r, v] : c.regs) {
            chip.select(static_cast<uint8_t>(r));
            chip.write(static_cast<uint8_t>(v));
        }
        chip.reset();
        auto f = measure6545(chip);
        EXPECT_EQ(f.characters, c.characters) << c.what;
        EXPECT_EQ(f.syncLines, c.syncLines) << c.what;
    }
}

TEST(MOS6545, RowsPastTheLastRowAreRescuedAfter1000Lines) {
    // R7 beyond R4 never matches, and each frame ends after R4 without a sync: the sync
    // comes from the 1,000-line rescue only when a frame runs that long. It never does
    // here, so no sync at all (the PET bounds its frame itself).
    MC6845 c(MC6845::Model::mos6545);
    for (auto [r, v] : std::vector<std::pair<int, int>>{{0, 49}, {4, 39}, {5, 0}, {7, 40}, {9, 9}}) {
        c.select(static_cast<uint8_t>(r));
        c.write(static_cast<uint8_t>(v));
    }
    EXPECT_EQ(measure6545(c, 200000).characters, -1);
    // With 101 rows of 16 lines the frame is 1,616 lines and R7 = 120 is never reached:
    // the rescue syncs every 1,001 lines.
    c.select(4);
    c.write(100);
    c.select(7);
    c.write(120);
    c.select(9);
    c.write(15);
    c.reset();
    EXPECT_EQ(measure6545(c).characters, 50 * 1001);
}

TEST(MOS6545, StateRoundTripAndRefusal) {
    MC6845 c(MC6845::Model::mos6545);
    for (auto [r, v] : std::vector<std::pair<int, int>>{{0, 49}, {4, 39}, {7, 32}, {9, 9}}) {
        c.select(static_cast<uint8_t>(r));
        c.write(static_cast<uint8_t>(v));
    }
    for (int i = 0; i < 12345; ++i) c.clock6545();
    StateWriter w;
    c.save(w);
    MC6845 d(MC6845::Model::mos6545);
    StateReader r(w.data);
    d.load(r);
    ASSERT_FALSE(r.failed());
    for (int i = 0; i < 50000; ++i) ASSERT_EQ(c.clock6545(), d.clock6545()) << i;
    EXPECT_EQ(c.vsync, d.vsync);
    // A line counter past the rescue would never end a frame: refused, nothing changes.
    auto bad = w.data;
    bad[18 + 8 + 1 + 8 * 4 + 1 + 8] = 0xE9;  // lineCount = 1257
    bad[18 + 8 + 1 + 8 * 4 + 1 + 8 + 1] = 0x04;
    StateReader rb(bad);
    MC6845 e(MC6845::Model::mos6545);
    e.load(rb);
    EXPECT_TRUE(rb.failed());
    EXPECT_EQ(e.registers[0], 0);
}
