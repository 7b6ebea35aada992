/*
 * Runs the video generator line by line through a small rig and checks what it recorded or drew.
 * The rig's input callback supplies display bytes and, in text mode, sets mode bits from them;
 * hsync(true) starts each line, and after a field draw() turns the recorded lines into a picture
 * 372 pixels wide. Tests set modes before running lines, or set the rig's clock first and then
 * change a mode in mid-line. They read back pixels, sample counts, line modes, sync calls or a
 * saved state.
 */
#include "systems/coco/MC6847.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using vantile::coco::MC6847;

namespace {

// A generator fed from a 32-byte line of display bytes whose bits 6 and 7 drive INV and
// A/S as the board does; `clock` is what clocksSinceHsync answers.
struct Rig {
    MC6847 vdg;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(6144, 0);
    int clock = 0;
    size_t next = 0;
    std::vector<uint32_t> out = std::vector<uint32_t>(372 * 300, 0);
    Rig(bool pal, bool t1) : vdg(pal, t1) {
        // Address 0xFFFFFFFF answers 0 and leaves the modes alone. In text mode the byte's own
        // bits must be in the mode before it is returned, so that they apply to that same byte;
        // with AG set the test's modes stay as they are.
        vdg.input = [this](uint32_t address) -> uint8_t {
            if (address == 0xFFFFFFFFu) return 0;
            uint8_t b = bytes[address % bytes.size()];
            if (!(vdg.mode & MC6847::AG)) {
                vdg.setMode(MC6847::AS, b & 0x80);
                vdg.setMode(MC6847::INV, b & 0x40);
            }
            return b;
        };
        vdg.clocksSinceHsync = [this] { return clock; };
        vdg.powerOn();
    }
    // Runs line starts until body line `line` is current.
    void toBodyLine(int line) {
        // Stops with the wanted line current and not yet ended, so a test can still change modes
        // within it.
        while (!(vdg.zone == MC6847::Zone::body && vdg.logicalScanline == line)) {
            vdg.hsync(true);
            vdg.horizontalSync = false;
        }
    }
    void field() {
        // One whole field: 312 lines for PAL, 262 otherwise.
        for (int i = 0; i < (vdg.pal ? 312 : 262); ++i) {
            vdg.hsync(true);
            vdg.horizontalSync = false;
        }
    }
    // No bounds check: x must stay below 372 and y below 300.
    uint32_t at(int x, int y) const { return out[static_cast<size_t>(y * 372 + x)]; }
};

uint32_t color(int index) { return MC6847::palette()[static_cast<size_t>(index)]; }

}  // namespace

TEST(MC6847, TextColoursFollowInvAndCss) {
    struct Case {
        uint8_t byte, css;
        int foreground, background;
    };
    // 0x41 is 0x01 with bit 6 set, so INV swaps the pair 13/12; CSS moves it to 15/14. Bit 7 is
    // clear in all three, which keeps A/S off.
    const Case cases[] = {{0x01, 0, 13, 12}, {0x41, 0, 12, 13}, {0x01, MC6847::CSS, 15, 14}};
    for (const auto& c : cases) {
        Rig rig(false, false);
        std::fill(rig.bytes.begin(), rig.bytes.end(), c.byte);
        rig.vdg.setMode(MC6847::CSS, c.css);
        rig.field();
        rig.vdg.draw(rig.out.data());
        // The A: row 3 of its cell is 0x08 (one dot in the middle), row 0 empty.
        const int top = rig.vdg.linesTop;
        // The picture is 256 dots wide and centred: (372 - 256) / 2 = 58. In 0x08 only bit 3 is
        // set, and with bit 7 leftmost that is x 4 of the cell.
        EXPECT_EQ(rig.at(58 + 4, top + 3), color(c.foreground));
        EXPECT_EQ(rig.at(58 + 3, top + 3), color(c.background));
        EXPECT_EQ(rig.at(58 + 4, top + 0), color(c.background));
    }
}

TEST(MC6847, GlyphRowsDifferOnTheT1AndLowerCaseShowsInverted) {
    auto plain = MC6847::characterGenerator(false), t1 = MC6847::characterGenerator(true);
    const uint8_t a[7] = {0x08, 0x14, 0x22, 0x22, 0x3E, 0x22, 0x22};
    for (int r = 0; r < 7; ++r) {
        // Each character takes 12 rows, so code 1 starts at index 12; the same A begins at row 3
        // of its cell here and at row 1 on the T1.
        EXPECT_EQ(plain[static_cast<size_t>(12 + 3 + r)], a[r]);
        EXPECT_EQ(t1[static_cast<size_t>(12 + 1 + r)], a[r]);
    }
    // T1, GM0 set, INV clear: codes 0-31 take the lower-case glyphs, inverted.
    Rig rig(false, true);
    std::fill(rig.bytes.begin(), rig.bytes.end(), 0x01);  // 'a' in lower case
    rig.vdg.setMode(MC6847::GM0, true);
    rig.field();
    rig.vdg.draw(rig.out.data());
    const int top = rig.vdg.linesTop;
    // Row 3 of 'a' (glyph row 2 ".###.") inverted: the middle dots are background.
    EXPECT_EQ(rig.at(58 + 3, top + 3), color(12));
    // The glyph's five columns are x 2 to 6 of the cell, so x 3 is one of its dots while x 1 lies
    // outside it and shows the inverted surround.
    EXPECT_EQ(rig.at(58 + 1, top + 3), color(13));
}

TEST(MC6847, MidLineModeChangeSplitsTheLineOnFourClockColumns) {
    Rig rig(false, false);
    std::fill(rig.bytes.begin(), rig.bytes.end(), 0xFF);
    rig.toBodyLine(5);
    // (67 - 25) / 4 = 10.5. The clock has to be set before setMode, which uses it to tell the
    // columns already shown in the old mode from those still to come.
    rig.clock = 25 + 4 * 10 + 2;  // column 10 and a half
    rig.vdg.setMode(MC6847::AG | MC6847::GM0 | MC6847::GM1 | MC6847::GM2, true);
    rig.vdg.hsync(true);
    EXPECT_EQ(rig.vdg.sampleCount[5], 10 + (32 - 10));
    EXPECT_EQ(rig.vdg.lineModes[5 * 32 + 9] & MC6847::AG, 0);
    EXPECT_NE(rig.vdg.lineModes[5 * 32 + 10] & MC6847::AG, 0);
}

TEST(MC6847, SixteenByteModesRecordSixteenSamples) {
    Rig rig(false, false);
    rig.vdg.setMode(MC6847::AG | MC6847::GM0, true);  // RG1
    rig.toBodyLine(1);
    rig.vdg.hsync(true);
    EXPECT_EQ(rig.vdg.sampleCount[0], 16);
}

TEST(MC6847, ArtifactingOffShowsTwoColoursAndItsPhasesSwap) {
    auto colours = [](int artifacting) {
        Rig rig(false, false);
        std::fill(rig.bytes.begin(), rig.bytes.end(), 0xAA);
        rig.vdg.setMode(MC6847::AG | MC6847::GM0 | MC6847::GM1 | MC6847::GM2 | MC6847::CSS, true);
        rig.vdg.artifacting = artifacting;
        rig.field();
        rig.vdg.draw(rig.out.data());
        std::set<uint32_t> seen;
        // The picture spans x 58 to 313; staying well inside it keeps the border and the edge dots
        // out of the set.
        for (int x = 70; x < 300; ++x) seen.insert(rig.at(x, rig.vdg.linesTop + 50));
        return seen;
    };
    // 0xAA alternates lit and unlit dots: without artifacting both colours show, with it they
    // merge into one.
    EXPECT_EQ(colours(0), (std::set<uint32_t>{color(10), color(11)}));
    auto one = colours(1), two = colours(2);
    EXPECT_EQ(one.size(), 1u);
    EXPECT_EQ(two.size(), 1u);
    EXPECT_NE(*one.begin(), *two.begin());
}

TEST(MC6847, PalSyncStopsInItsGapsAndThoseRowsAreBlack) {
    Rig rig(true, false);
    std::vector<std::pair<int, bool>> outs;
    rig.vdg.hsyncOut = [&](bool level) { outs.emplace_back(rig.vdg.physicalScanline, level); };
    rig.field();
    for (auto [line, level] : outs) EXPECT_TRUE(line >= 25 && (line < 266 || line > 290)) << line;
    // Without this the loop above would pass on an empty list.
    EXPECT_FALSE(outs.empty());
    rig.vdg.draw(rig.out.data());
    EXPECT_EQ(rig.at(100, 10), 0xFF000000u);
    EXPECT_EQ(rig.at(100, 280), 0xFF000000u);
}

TEST(MC6847, PalBottomBorderEndsInTheBlackBandToTheLastRow) {
    Rig rig(true, false);
    rig.vdg.setMode(MC6847::AG, true);
    rig.field();
    rig.vdg.draw(rig.out.data());
    const uint32_t border = rig.at(10, 100);
    // A black border could not be told from the black band below.
    ASSERT_NE(border, 0xFF000000u);
    for (int y = 50 + 192; y < rig.vdg.height; ++y)
        for (int x : {0, 186, 371})
            EXPECT_EQ(rig.at(x, y), y < MC6847::paddingBottomStart ? border : 0xFF000000u) << "row " << y;
}

TEST(MC6847, StateRefusesALineCountPastItsStore) {
    Rig rig(false, false);
    rig.field();
    vantile::StateWriter w;
    rig.vdg.save(w);
    // The untouched state must load first, or the later refusal would prove nothing about the
    // changed byte.
    vantile::StateReader ok(w.data);
    MC6847 other(false, false);
    other.load(ok);
    EXPECT_TRUE(ok.ok());
    auto bad = w.data;
    // Comes to 53, where the one-byte sample counts begin. A field added to save() ahead of them
    // moves this offset.
    const size_t counts = 8 * 3 + 2 + 8 * 3 + 1 + 2;
    // A line stores 32 samples, so 33 is the smallest count that is too large.
    bad[counts + 7] = 33;
    vantile::StateReader r(bad);
    MC6847 refused(false, false);
    refused.load(r);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(refused.sampleCount[7], 0);
}
