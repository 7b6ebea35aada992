/*
 * Checks the picture and sprites a V9938 draws by comparing screen pixels with values worked out
 * separately from its registers and VRAM. The mode tests fill VRAM with a seeded pattern, run
 * whole frames and compare lines with picture(), which reads registers and VRAM as they stand
 * after the run, so neither may change between drawing and comparing. The sprite tests build small
 * tables by hand, step the chip line by line and check pixels, in the table-driven test S#0 as
 * well. Screen positions follow one rule: picture line d lies on screen rows 2 * (26 + d) and the
 * row after, and a dot of a 256-dot line is two pixels wide.
 */
#include "V9938Fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace v9938test;

// The picture pixels of one line (512, or 480 in the text modes), written from the
// address rules of each mode. `page` is the 0x8000 / 0x10000 page offset in force.
std::vector<uint32_t> picture(const V9938& vdp, int64_t d, bool pageFlip = false) {
    const auto& r = vdp.regs();
    const auto& m = vdp.vram();
    const bool tp = r[8] & 0x20;
    const int64_t mode = vdp.mode();
    // Colour 0 shows the backdrop unless R#8 bit 5 makes it opaque. Mode 6 is left out because its
    // backdrop is two 2-bit colours chosen by column, which its own case handles.
    auto pen = [&](int i) { return (i == 0 && !tp && mode != 6) ? vdp.pen(r[7] & 15) : vdp.pen(i); };
    auto pen256 = [&](int b) { return (b == 0 && !tp) ? vdp.pen256(r[7]) : vdp.pen256(b); };
    auto v = [&](size_t a) -> int { return m[a & 0x3FFFF]; };
    const int64_t line = (d + r[23]) & 0xFF;
    const size_t fine = static_cast<size_t>(line & 7);
    std::vector<uint32_t> out;
    // Modes with 256 or 240 dots emit each dot twice, so that every mode is compared at the same
    // pixel scale.
    auto twice = [&](uint32_t p) { out.push_back(p), out.push_back(p); };
    const uint32_t backdrop = pen(r[7] & 15);
    switch (mode) {
    case 0:
        for (size_t c = 0; c < 40; ++c) {
            int name = v((size_t(r[2]) << 10) + ((size_t(line) >> 3) * 40 + c) % 1024);
            int bits = v(((size_t(r[4]) << 11) & 0x3F800) + size_t(name) * 8 + fine);
            // Characters are six dots wide: bits 7 to 2 of the pattern byte are shown and the low
            // two are not.
            for (int j = 0; j < 6; ++j) twice((bits >> (7 - j)) & 1 ? pen(r[7] >> 4) : backdrop);
        }
        break;
    case 9:
        for (size_t c = 0; c < 80; ++c) {
            size_t k = (size_t(line) >> 3) * 80 + c;
            // The low two bits of R#2 are no part of the base; they mask bits 10 and 11 of the
            // character index. With both set all 1920 characters are distinct; with both clear
            // character 1024 reads entry 0 again.
            int name = v(((size_t(r[2]) << 10) & 0x3F000) + (k & (0x3FF | size_t(r[2] & 3) << 10)));
            int bits = v(((size_t(r[4]) << 11) & 0x3F800) + size_t(name) * 8 + fine);
            // One bit per character, eight characters to a byte, with the low three bits of R#3
            // masking the upper index bits. R#3 = 0x2F gives base 0xA00 and the full mask 0x1FF.
            int blinkByte = v(((size_t(r[10]) << 14 | size_t(r[3]) << 6) & 0x3FE00) +
                              ((k >> 3) & (0x3F | size_t(r[3] & 7) << 6)));
            bool alt = vdp.blink() && ((blinkByte >> (7 - (k & 7))) & 1);
            uint32_t fg = alt ? pen(r[12] >> 4) : pen(r[7] >> 4), bg = alt ? pen(r[12] & 15) : backdrop;
            for (int j = 0; j < 6; ++j) out.push_back((bits >> (7 - j)) & 1 ? fg : bg);
        }
        break;
    case 1:
        for (size_t c = 0; c < 32; ++c) {
            // The row offset stays below 1024 and the base is a multiple of 1024, so the OR works
            // as an addition.
            int name = v(((size_t(line) >> 3) * 32 | size_t(r[2]) << 10) + c);
            int b = v(((size_t(r[4]) << 11) & 0x3F800) + size_t(name) * 8 + size_t((line >> 2) & 7));
            for (int k = 0; k < 16; ++k) out.push_back(pen(k < 8 ? b >> 4 : b & 15));
        }
        break;
    case 2:
        for (size_t c = 0; c < 32; ++c) {
            int name = v((size_t(line) >> 3) * 32 + size_t(r[2]) * 1024 + c);
            // Eight neighbouring names share a colour byte: name 0x41 uses byte 8 of the table.
            int colour = v(((size_t(r[10]) << 14) & 0x3C000) + size_t(r[3]) * 64 + size_t(name >> 3));
            int bits = v(((size_t(r[4]) << 11) & 0x3F800) + size_t(name) * 8 + fine);
            for (int j = 0; j < 8; ++j) twice(pen((bits >> (7 - j)) & 1 ? colour >> 4 : colour & 15));
        }
        break;
    case 3:
    case 4:
        for (size_t c = 0; c < 32; ++c) {
            size_t index = size_t((line >> 6) & 3) * 256 + size_t(v(((size_t(line) >> 3) * 32 | size_t(r[2]) << 10) + c));
            // The low bits of R#3 mask the index as well as the base. 0xFF keeps all ten index
            // bits, while 0x9F leaves the mask 0xFF, so every block of lines shares the first 256
            // colour entries. R#4 masks the pattern index in the same way.
            int colour = v(((size_t(r[10]) << 14 | size_t(r[3]) << 6) & 0x3E000) +
                           (index & (7 | size_t(r[3] & 0x7F) << 3)) * 8 + fine);
            int bits = v(((size_t(r[4]) << 11) & 0x1E000) + (index & (0xFF | size_t(r[4] & 3) << 8)) * 8 + fine);
            for (int j = 0; j < 8; ++j) twice(pen((bits >> (7 - j)) & 1 ? colour >> 4 : colour & 15));
        }
        break;
    case 5:
    case 6: {
        // The low five bits of R#2 mask the line number: 0x1F passes all 256 lines, a smaller
        // value repeats some of them. Bit 6 selects the upper 64 KB. Bit 5 is not read here; the
        // caller states its effect through pageFlip.
        size_t start = size_t(r[2] & 0x40) << 10 | size_t((((r[2] & 31) << 3) | 7) & line) << 7;
        if (pageFlip) start += 0x8000;
        for (size_t i = 0; i < 128; ++i) {
            int b = v(start + i);
            if (mode == 5) {
                twice(pen(b >> 4));
                twice(pen(b & 15));
            } else {
                // Even columns take their backdrop from bits 3 and 2 of R#7, odd columns from bits
                // 1 and 0. R#7 = 0x0C gives pen 3 and pen 0.
                uint32_t e0 = tp ? vdp.pen(0) : vdp.pen((r[7] >> 2) & 3), o0 = tp ? vdp.pen(0) : vdp.pen(r[7] & 3);
                for (int k = 0; k < 4; ++k) {
                    int p = (b >> (6 - 2 * k)) & 3;
                    out.push_back(p ? vdp.pen(p) : (k % 2 == 0 ? e0 : o0));
                }
            }
        }
        break;
    }
    case 7:
    case 8: {
        size_t linear = size_t((((r[2] & 31) << 3) | 7) & line) << 8;
        if (pageFlip) linear += 0x10000;
        // Even linear addresses lie in the first 64 KB bank and odd ones in the second: linear
        // 0x7601 is VRAM 0x13B00.
        auto at = [&](size_t a) { return v((a & 1) << 16 | (a >> 1)); };
        // With R#2 bit 6 set only the second bank is read, and one byte fills 16 pixels. Mode 7
        // steps four bytes at a time and alternates the two nibbles; mode 8 uses every byte in
        // turn as one colour.
        if (r[2] & 0x40) {
            for (size_t i = 0; i < 32; ++i) {
                int b = v(0x10000 | ((linear >> 1) + (mode == 7 ? 4 * i : i)));
                for (int k = 0; k < 16; ++k)
                    out.push_back(mode == 7 ? pen(k % 2 ? b & 15 : b >> 4) : pen256(b));
            }
        } else {
            for (size_t i = 0; i < 256; ++i) {
                int b = at(linear + i);
                if (mode == 7) {
                    out.push_back(pen(b >> 4));
                    out.push_back(pen(b & 15));
                } else {
                    twice(pen256(b));
                }
            }
        }
        break;
    }
    default:
        // A register combination without a display mode gives a plain line in the colour of the
        // upper half of R#7.
        out.assign(512, pen(r[7] >> 4));
        break;
    }
    return out;
}

// One register set-up with the checksum of the whole screen it must produce. Registers are written
// in list order.
struct ModeCase {
    std::string name;
    std::vector<std::pair<int, int>> regs;
    uint32_t hash;
};

TEST(V9938Modes, EveryModeFollowsItsAddressRules) {
    // Registers missing from a list keep their value in a new chip, except R#8, which the loop
    // sets first. A case that writes R#8 itself must therefore keep bit 1 set, as 0x22 does.
    const std::vector<ModeCase> cases = {
        {"Text 1", {{0, 0x00}, {1, 0x50}, {2, 0x02}, {4, 0x01}, {7, 0xF4}}, 0xC199763D},
        {"Text 1 scrolled 4", {{0, 0x00}, {1, 0x50}, {2, 0x02}, {4, 0x01}, {7, 0xF4}, {23, 4}}, 0x40248CCC},
        {"Text 2", {{0, 0x04}, {1, 0x50}, {2, 0x03}, {3, 0x2F}, {4, 0x02}, {7, 0xF4}, {12, 0xA5}}, 0x3682D849},
        {"Text 2 blinking", {{0, 0x04}, {1, 0x50}, {2, 0x03}, {3, 0x2F}, {4, 0x02}, {7, 0xF4}, {12, 0xA5}, {13, 0xF0}}, 0xE20AE932},
        {"Multicolour", {{0, 0x00}, {1, 0x48}, {2, 0x05}, {4, 0x01}, {7, 0x07}}, 0x193AE92A},
        {"Graphic 1", {{0, 0x00}, {1, 0x40}, {2, 0x06}, {3, 0x80}, {4, 0x00}, {7, 0x04}}, 0x13E57A69},
        {"Graphic 2", {{0, 0x02}, {1, 0x40}, {2, 0x0E}, {3, 0xFF}, {4, 0x03}, {7, 0x0C}}, 0x083AEAA6},
        {"Graphic 3", {{0, 0x04}, {1, 0x40}, {2, 0x0E}, {3, 0x9F}, {4, 0x00}, {7, 0x0C}, {23, 30}}, 0xE1435D92},
        {"Graphic 4", {{0, 0x06}, {1, 0x40}, {2, 0x1F}, {7, 0x05}}, 0x83353C69},
        {"Graphic 4, colour 0 opaque", {{0, 0x06}, {1, 0x40}, {2, 0x1F}, {7, 0x05}, {8, 0x22}}, 0x68A7DED4},
        {"Graphic 5", {{0, 0x08}, {1, 0x40}, {2, 0x1F}, {7, 0x0C}}, 0x4B7D6D31},
        {"Graphic 6", {{0, 0x0A}, {1, 0x40}, {2, 0x1F}, {7, 0x03}}, 0xAE3DB584},
        {"Graphic 6 coarse", {{0, 0x0A}, {1, 0x40}, {2, 0x5F}, {7, 0x03}}, 0x793AE1C5},
        {"Graphic 7", {{0, 0x0E}, {1, 0x40}, {2, 0x1F}, {7, 0x6D}}, 0x7B4A38E9},
        {"Graphic 7 coarse", {{0, 0x0E}, {1, 0x40}, {2, 0x5F}, {7, 0x6D}}, 0xD283E3C3},
        {"no display mode", {{0, 0x0C}, {1, 0x40}, {7, 0x94}}, 0xA749F002},
    };
    for (const auto& c : cases) {
        // A new chip and the same seed for every case keep the hashes independent of the order of
        // the cases.
        V9938 vdp;
        fillVram(vdp, 4321);
        setReg(vdp, 8, 0x02);  // sprites off: the picture alone
        for (auto [r, value] : c.regs) setReg(vdp, r, value);
        runFrames(vdp, 2);
        const bool text = vdp.mode() == 0 || vdp.mode() == 9;
        // The 480 text pixels are centred in the 512-pixel area, hence 16 more on the left.
        const int64_t left = vdp.offsetX() * 2 + (text ? 16 : 0);
        const int64_t pictureWidth = text ? 480 : 512;
        int wrong = 0;
        for (int64_t d = 0; d < 192; ++d) {
            auto want = picture(vdp, d);
            // This has to stop the test on a mismatch, because the loop below indexes the vector
            // up to pictureWidth.
            ASSERT_EQ(static_cast<int64_t>(want.size()), pictureWidth) << c.name;
            int64_t row = 2 * (26 + d);
            // The counter goes up on every mismatch, but only the first three are reported one by
            // one.
            for (int64_t x = 0; x < pictureWidth; ++x)
                if (at(vdp, row, left + x) != want[static_cast<size_t>(x)] && wrong++ < 3)
                    ADD_FAILURE() << c.name << ": line " << d << " x " << x;
            EXPECT_EQ(at(vdp, row + 1, left + 7), at(vdp, row, left + 7));
        }
        EXPECT_EQ(wrong, 0) << c.name;
        // Borders: the backdrop, alternating its two halves in Graphic 5.
        const auto& r = vdp.regs();
        uint32_t even = vdp.mode() == 6 ? vdp.pen((r[7] >> 2) & 3) : vdp.pen(r[7] & 15);
        uint32_t odd = vdp.mode() == 6 ? vdp.pen(r[7] & 3) : vdp.pen(r[7] & 15);
        // In mode 8 the whole of R#7 is a colour, not a pen number.
        if (vdp.mode() == 8) even = odd = vdp.pen256(r[7]);
        for (int64_t row : {2 * 26, 2 * 100, 2 * 10, 2 * 230}) {
            EXPECT_EQ(at(vdp, row, 0), even) << c.name << " row " << row;
            EXPECT_EQ(at(vdp, row, 543), odd) << c.name << " row " << row;
        }
        // The checksum also covers what the comparisons above skip, such as most of the border and
        // of the second row of each line.
        EXPECT_EQ(screenHash(vdp), c.hash) << c.name;
    }
}

TEST(V9938Modes, BlinkAlternatesTheGraphic4Pages) {
    V9938 vdp;
    fillVram(vdp, 8);
    // R#2 bit 5 is set, which lets the page alternate. R#13 = 0x11 asks for equal blink and normal
    // phases of ten frames each, so 40 frames show both.
    setRegs(vdp, {{0, 0x06}, {1, 0x40}, {2, 0x3F}, {8, 0x02}, {13, 0x11}});
    int flipped = 0, plain = 0;
    for (int f = 0; f < 40; ++f) {
        bool blink = vdp.blink();  // steps after the picture lines
        runFrames(vdp, 1);
        // The page at 0x8000 is shown in the normal phase and the page at 0 while blinking.
        auto want = picture(vdp, 100, !blink);
        // A byte covers four pixels, so a step of five visits every position within a byte.
        for (int64_t x = 0; x < 512; x += 5) ASSERT_EQ(at(vdp, 2 * 126, 16 + x), want[static_cast<size_t>(x)]) << f;
        (blink ? plain : flipped)++;
    }
    // Guards against a blink that never changes, which would leave one of the pages untested.
    EXPECT_GT(flipped, 10);
    EXPECT_GT(plain, 10);
}

TEST(V9938Modes, DisplayOffIsBorderAndLeavesStatus) {
    V9938 vdp;
    fillVram(vdp, 3);
    setRegs(vdp, {{0, 0x08}, {1, 0x00}, {7, 0x0C}});  // Graphic 5
    runFrames(vdp, 1);
    EXPECT_EQ(at(vdp, 200, 100), vdp.pen(3));
    EXPECT_EQ(at(vdp, 200, 101), vdp.pen(0));
    // Bit 7 is the frame flag, which a completed frame sets; the sprite bits must still be 0.
    EXPECT_EQ(vdp.status()[0] & 0x7F, 0);
    setRegs(vdp, {{0, 0x0E}, {7, 0x6D}});
    runFrames(vdp, 1);
    EXPECT_EQ(at(vdp, 200, 100), vdp.pen256(0x6D));
}

struct Sprite {
    int y, x, name, colour;
};

struct SpriteCase {
    std::string name;
    bool mode2;
    int r1, r8, r23;
    std::vector<Sprite> sprites;
    int line;
    // 0 means that S#0 is not preset.
    uint8_t statusBefore;
    uint8_t status;                           // S#0 after the line, bit 7 ignored
    std::vector<std::pair<int, int>> pixels;  // sprite x, pen index (-1: backdrop)
};

TEST(V9938Sprites, RulesOfBothModes) {
    // Y values that end the sprite walk in mode 1 and mode 2.
    const int end1 = 208, end2 = 216;
    // In the expected status, bits 0 to 4 hold a sprite number, 0x20 is a collision and 0x40 too
    // many sprites on the line. 0x44 names sprite 4 as the fifth; 0x22 is a collision with the
    // terminator found at sprite 2.
    const std::vector<SpriteCase> cases = {
        // Sprite mode 1 (Graphic 1).
        {"mode 1: shows from line Y + 1", false, 0, 0, 0, {{49, 10, 0, 6}, {end1, 0, 0, 0}}, 50, 0, 1,
         {{9, -1}, {10, 6}, {17, 6}, {18, -1}}},
        {"mode 1: fifth sprite", false, 0, 0, 0,
         {{49, 0, 0, 2}, {49, 20, 0, 3}, {49, 40, 0, 4}, {49, 60, 0, 5}, {49, 80, 0, 6}}, 50, 0, 0x44,
         {{60, 5}, {80, -1}}},
        {"mode 1: fifth flag already set keeps its number", false, 0, 0, 0,
         {{49, 0, 0, 2}, {49, 20, 0, 3}, {49, 40, 0, 4}, {49, 60, 0, 5}, {49, 80, 0, 6}}, 50, 0x4B, 0x4B, {}},
        {"mode 1: Y = 208 on sprite 0 hides all and sets number 0", false, 0, 0, 0,
         {{end1, 10, 0, 6}, {49, 10, 0, 6}}, 50, 0, 0, {{10, -1}}},
        {"mode 1: no terminator gives 31", false, 0, 0, 0, {}, 50, 0, 31, {}},
        {"mode 1: overlap collides, first sprite wins", false, 0, 0, 0,
         {{49, 10, 0, 6}, {49, 14, 0, 9}, {end1, 0, 0, 0}}, 50, 0, 0x22, {{14, 6}, {21, 9}}},
        {"mode 1: transparent sprite collides and shows the later one", false, 0, 0, 0,
         {{49, 10, 0, 0}, {49, 14, 0, 9}, {end1, 0, 0, 0}}, 50, 0, 0x22, {{10, -1}, {14, 9}, {21, 9}}},
        {"mode 1: early clock", false, 0, 0, 0, {{49, 40, 0, 0x8A}, {end1, 0, 0, 0}}, 50, 0, 1,
         {{7, -1}, {8, 10}, {15, 10}}},
        {"mode 1: magnified", false, 0x01, 0, 0, {{49, 10, 8, 12}, {end1, 0, 0, 0}}, 65, 0, 1,
         {{10, 12}, {11, 12}, {12, -1}}},
        {"mode 1: 16 × 16", false, 0x02, 0, 0, {{49, 100, 7, 13}, {end1, 0, 0, 0}}, 64, 0, 1,
         {{100, 13}, {115, 13}, {116, -1}}},
        {"mode 1: vertical scroll moves sprites", false, 0, 0, 20, {{69, 10, 0, 6}, {end1, 0, 0, 0}}, 50, 0, 1,
         {{10, 6}}},
        {"mode 1: Y above 208 wraps to the top", false, 0x03, 0, 0, {{0xF0, 30, 4, 4}, {end1, 0, 0, 0}}, 5, 0, 1,
         {{30, 4}, {61, 4}, {62, -1}}},
        {"mode 1: sprites disabled by R#8 leave the status", false, 0, 0x02, 0, {{49, 10, 0, 6}}, 50, 0x05, 0x05,
         {{10, -1}}},
        // Sprite mode 2 (Graphic 4).
        {"mode 2: ninth sprite", true, 0, 0, 0,
         {{49, 0, 0, 2}, {49, 10, 0, 3}, {49, 20, 0, 4}, {49, 30, 0, 5}, {49, 40, 0, 6}, {49, 50, 0, 7},
          {49, 60, 0, 8}, {49, 70, 0, 9}, {49, 80, 0, 10}},
         50, 0, 0x48, {{70, 9}, {80, -1}}},
        {"mode 2: Y = 216 ends the walk", true, 0, 0, 0, {{end2, 10, 0, 6}, {49, 10, 0, 6}}, 50, 0, 0, {{10, -1}}},
        {"mode 2: CC as sprite 0 is not drawn", true, 0, 0, 0, {{49, 10, 0, 0x46}, {end2, 0, 0, 0}}, 50, 0, 1,
         {{10, -1}}},
        {"mode 2: CC after a drawn sprite ors its colour in", true, 0, 0, 0,
         {{49, 10, 0, 0x02}, {49, 14, 0, 0x44}, {end2, 0, 0, 0}}, 50, 0, 2, {{10, 2}, {14, 6}, {18, 4}}},
        {"mode 2: a transparent sprite neither draws nor locks", true, 0, 0, 0,
         {{49, 10, 0, 0x02}, {49, 10, 0, 0x00}, {49, 10, 0, 0x44}, {end2, 0, 0, 0}}, 50, 0, 0x23, {{10, 6}}},
        {"mode 2: a sprite without CC locks earlier dots under its clear bits", true, 0, 0, 0,
         {{49, 10, 0, 0x02}, {49, 10, 8, 0x03}, {49, 10, 0, 0x44}, {end2, 0, 0, 0}}, 50, 0, 0x23,
         {{10, 2}, {12, 2}, {17, 2}}},
        {"mode 2: overlap without CC or IC collides", true, 0, 0, 0,
         {{49, 10, 0, 0x02}, {49, 14, 0, 0x04}, {end2, 0, 0, 0}}, 50, 0, 0x22, {{14, 2}, {18, 4}}},
        {"mode 2: IC on one of them: no collision", true, 0, 0, 0,
         {{49, 10, 0, 0x02}, {49, 14, 0, 0x24}, {end2, 0, 0, 0}}, 50, 0, 2, {{14, 2}}},
        {"mode 2: colour 0 transparent", true, 0, 0, 0, {{49, 10, 0, 0x00}, {49, 14, 0, 0x05}, {end2, 0, 0, 0}},
         50, 0, 0x22, {{10, -1}, {14, 5}}},
        {"mode 2: colour 0 opaque with R#8 bit 5", true, 0, 0x20, 0, {{49, 10, 0, 0x00}, {end2, 0, 0, 0}}, 50, 0,
         1, {{10, 0}}},
        {"mode 2: early clock", true, 0, 0, 0, {{49, 40, 0, 0x8A}, {end2, 0, 0, 0}}, 50, 0, 1, {{8, 10}, {16, -1}}},
    };
    for (const auto& c : cases) {
        V9938 vdp;
        size_t attributes, colours = 0, patterns;
        if (c.mode2) {
            setRegs(vdp, {{0, 0x06}, {2, 0x1F}, {5, 0xEF}, {6, 0x0F}});
            // These addresses must match the registers above: R#6 = 0x0F gives 0x0F * 0x800 =
            // 0x7800, and the colour table lies 0x200 below the attributes.
            attributes = 0x7600, colours = 0x7400, patterns = 0x7800;
        } else {
            setRegs(vdp, {{0, 0x00}, {2, 0x06}, {3, 0x80}, {5, 0x36}, {6, 0x07}});
            // R#5 gives 0x36 * 0x80 = 0x1B00 and R#6 gives 7 * 0x800 = 0x3800.
            attributes = 0x1B00, patterns = 0x3800;
        }
        setRegs(vdp, {{1, 0x40 | c.r1}, {7, 0x04}, {8, c.r8}, {23, c.r23}});
        auto& m = vdp.vram();
        // Pattern 0 is a solid 8 × 8 block, patterns 4 to 7 form a solid 16 × 16 block, and
        // pattern 8 has only its leftmost column set.
        for (size_t i = 0; i < 8; ++i) m[patterns + i] = 0xFF;
        for (size_t i = 0; i < 32; ++i) m[patterns + 32 + i] = 0xFF;
        for (size_t i = 0; i < 8; ++i) m[patterns + 64 + i] = 0x80;
        // Y = 200 ends neither walk, so the unused entries are still counted; that is how the case
        // without a terminator reaches 31.
        for (size_t n = 0; n < 32; ++n) m[attributes + 4 * n] = 200;  // off the picture
        for (size_t n = 0; n < c.sprites.size(); ++n) {
            const auto& s = c.sprites[n];
            m[attributes + 4 * n] = static_cast<uint8_t>(s.y);
            m[attributes + 4 * n + 1] = static_cast<uint8_t>(s.x);
            m[attributes + 4 * n + 2] = static_cast<uint8_t>(s.name);
            if (c.mode2) {
                // Mode 2 has a colour byte for each sprite row; here all 16 are alike.
                for (size_t row = 0; row < 16; ++row) m[colours + 16 * n + row] = static_cast<uint8_t>(s.colour);
            } else {
                m[attributes + 4 * n + 3] = static_cast<uint8_t>(s.colour);
            }
        }
        // Stops one line early, so that the single line run below is the one that draws c.line.
        runToLine(vdp, 26 + c.line - 1);
        vdp.readStatus();
        if (c.statusBefore) {
            vantile::StateWriter w;
            vdp.save(w);
            // The saved state starts with 0x30000 bytes of VRAM, then a 4-byte count and 48
            // registers (52 bytes), then the 4-byte count of the status array, whose first entry
            // is S#0.
            w.data[0x30000 + 52 + 4] = c.statusBefore;  // S#0 in the status array
            vantile::StateReader r(w.data);
            vdp.load(r);
            ASSERT_TRUE(r.ok());
        }
        vdp.run(V9938::cyclesPerLine);
        EXPECT_EQ(vdp.status()[0] & 0x7F, c.status) << c.name;
        const int64_t row = 2 * (26 + c.line);
        for (auto [x, pen] : c.pixels) {
            // Pen 4 is the backdrop, from R#7 = 0x04 above.
            uint32_t want = pen < 0 ? vdp.pen(4) : vdp.pen(pen);
            EXPECT_EQ(at(vdp, row, vdp.offsetX() * 2 + 2 * x), want) << c.name << " x " << x;
            EXPECT_EQ(at(vdp, row, vdp.offsetX() * 2 + 2 * x + 1), want) << c.name << " x " << x;
        }
    }
}

TEST(V9938Sprites, Mode2ColoursPerRowAndGraphic7Colours) {
    V9938 vdp;
    setRegs(vdp, {{0, 0x0E}, {1, 0x40}, {2, 0x1F}, {5, 0xEF}, {6, 0x0F}, {7, 0x00}});
    // Graphic 7 keeps its tables in the interleaved layout.
    auto put = [&](size_t linear, uint8_t value) { vdp.vram()[(linear & 1) << 16 | (linear >> 1)] = value; };
    for (size_t i = 0; i < 8; ++i) put(0x7800 + i, 0xFF);
    put(0x7600, 49);
    put(0x7601, 20);
    put(0x7602, 0);
    // The second sprite's Y ends the walk, so only sprite 0 is drawn.
    put(0x7604, 216);
    // A different colour in each row shows that the colour byte is fetched per line.
    for (size_t row = 0; row < 8; ++row) put(0x7400 + row, static_cast<uint8_t>(row + 1));
    runToLine(vdp, 26 + 50);
    for (int row = 0; row < 8; ++row) {
        // Graphic 7 sprites take their colours from a fixed table, not from the palette. Column 16
        // + 40 is the left border plus twice the sprite's x of 20.
        EXPECT_EQ(at(vdp, 2 * (26 + 50 + row), 16 + 40), V9938::graphic7SpriteColours[static_cast<size_t>(row + 1)]);
        vdp.run(V9938::cyclesPerLine);
    }
}

}  // namespace
