#include "chips/tms9918a/TMS9918A.hpp"

#include "emukit/Checksums.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using vantile::StateReader;
using vantile::StateWriter;
using vantile::chips::TMS9918A;

// The value goes first and the register number second, so the port must not be holding half a
// pair. The write also moves the VRAM address, so set the address after it, not before.
void setReg(TMS9918A& vdp, int reg, int value) {
    vdp.writeControl(static_cast<uint8_t>(value));
    vdp.writeControl(static_cast<uint8_t>(0x80 | reg));
}

// Fills VRAM with a fixed pseudo-random pattern.
void fillVram(TMS9918A& vdp, uint32_t seed) {
    // Bytes go straight into the array, leaving the port address alone. The unsigned arithmetic
    // wraps at 32 bits, so a seed gives the same pattern on any host; the recorded hashes depend
    // on it.
    for (auto& b : vdp.vram()) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
}

// Runs one whole frame from line 0, cycle 0: every line is drawn once.
void frame(TMS9918A& vdp) {
    // A fatal assertion leaves only this helper; the calling test carries on.
    ASSERT_EQ(vdp.line(), 0);
    ASSERT_EQ(vdp.lineCycle(), 0);
    vdp.run(TMS9918A::cyclesPerLine * vdp.totalLines());
}

// Hashes the pixels as they lie in memory, so the result depends on the host's byte order as well
// as on the palette.
uint32_t screenHash(const TMS9918A& vdp) {
    const auto& s = vdp.screen();
    std::vector<uint8_t> bytes(s.size() * 4);
    std::memcpy(bytes.data(), s.data(), bytes.size());
    return vantile::Checksums::crc32(bytes);
}

// The index must be 0 to 15, as the array access is unchecked.
uint32_t colour(int index) { return TMS9918A::palette[static_cast<size_t>(index)]; }

// Registers a case leaves out keep the value of a new chip. The model returns 0 for a transparent
// pixel and leaves the backdrop to the caller.
struct ModeCase {
    std::string name;
    std::vector<std::pair<int, int>> regs;
    // The colour index of the pattern layer at (x, y), from the VRAM address rules.
    std::function<int(const TMS9918A&, int, int)> expected;
    uint32_t hash;
};

TEST(TMS9918AModes, PixelsFollowTheAddressRules) {
    auto v = [](const TMS9918A& vdp, size_t a) { return vdp.vram()[a & 0x3FFF]; };
    const std::vector<ModeCase> cases = {
        {"Graphics I",
         {{0, 0x00}, {1, 0x40}, {2, 0x06}, {3, 0x80}, {4, 0x00}, {5, 0x36}, {6, 0x07}, {7, 0x04}},
         [v](const TMS9918A& d, int x, int y) {
             // Register 2 times 0x400 gives the name table: 6 gives 0x1800. Pixel (10, 20) is in
             // row 2, column 1, so its name is at 0x1800 + 65 = 0x1841.
             int name = v(d, 0x1800 + (y >> 3) * 32 + (x >> 3));
             int bits = v(d, name * 8 + (y & 7));
             // One colour byte serves eight consecutive names: names 8 to 15 use the byte at
             // 0x2001.
             int c = v(d, 0x2000 + (name >> 3));
             return (bits >> (7 - (x & 7)) & 1) ? c >> 4 : c & 15;
         },
         0xE588649E},
        {"Graphics II, full tables",
         {{0, 0x02}, {1, 0x40}, {2, 0x0E}, {3, 0xFF}, {4, 0x03}, {5, 0x76}, {6, 0x03}, {7, 0x0C}},
         [v](const TMS9918A& d, int x, int y) {
             int index = v(d, 0x3800 + (y >> 3) * 32 + (x >> 3)) | (y >> 6) << 8;
             int bits = v(d, index * 8 + (y & 7));
             int c = v(d, 0x2000 + index * 8 + (y & 7));
             return (bits >> (7 - (x & 7)) & 1) ? c >> 4 : c & 15;
         },
         0x9CDBAD3A},
        {"Graphics II, masked tables",
         {{0, 0x02}, {1, 0x40}, {2, 0x0E}, {3, 0x9F}, {4, 0x04}, {5, 0x76}, {6, 0x03}, {7, 0x0C}},
         [v](const TMS9918A& d, int x, int y) {
             int index = v(d, 0x3800 + (y >> 3) * 32 + (x >> 3)) | (y >> 6) << 8;
             int bits = v(d, 0x2000 + (index & 0xFF) * 8 + (y & 7));
             // The cleared mask bits drop the third's number, and both tables start at 0x2000, so
             // this reads the pattern byte again. A byte of 0x80 gives colour 8 on the left pixel
             // and colour 0 on the other seven.
             int c = v(d, 0x2000 + (index & 0xFF) * 8 + (y & 7));
             return (bits >> (7 - (x & 7)) & 1) ? c >> 4 : c & 15;
         },
         0xB3B4CAD6},
        {"Multicolour",
         {{0, 0x00}, {1, 0x48}, {2, 0x05}, {4, 0x01}, {5, 0x20}, {6, 0x00}, {7, 0x07}},
         [v](const TMS9918A& d, int x, int y) {
             int name = v(d, 0x1400 + (y >> 3) * 32 + (x >> 3));
             int b = v(d, 0x800 + name * 8 + ((y >> 3) & 3) * 2 + ((y >> 2) & 1));
             return (x & 7) < 4 ? b >> 4 : b & 15;
         },
         0x2C76F7AE},
        {"Text",
         {{0, 0x00}, {1, 0x50}, {2, 0x02}, {4, 0x01}, {5, 0x20}, {6, 0x00}, {7, 0xF5}},
         [v](const TMS9918A& d, int x, int y) {
             if (x < 8 || x >= 248) return 5;
             // Forty columns of six pixels fill 240, leaving eight at either side for the border.
             // At x = 21 this gives column 2, pixel 1, which is bit 6; the low two bits of a
             // pattern byte never show.
             int c = (x - 8) / 6, j = (x - 8) % 6;
             int name = v(d, 0x800 + (y >> 3) * 40 + c);
             int bits = v(d, 0x800 + name * 8 + (y & 7));
             return (bits >> (7 - j) & 1) ? 15 : 5;
         },
         0xC3AEBC5D},
    };
    for (const auto& c : cases) {
        TMS9918A vdp;
        fillVram(vdp, 1234);
        for (auto [r, value] : c.regs) setReg(vdp, r, value);
        // Sprites out of the way: the attribute table starts with the terminator.
        size_t attributes = static_cast<size_t>(vdp.regs()[5] & 0x7F) * 128;
        vdp.vram()[attributes] = 0xD0;
        frame(vdp);
        int wrong = 0;
        for (int y = 0; y < 192; ++y)
            for (int x = 0; x < 256; ++x) {
                int index = c.expected(vdp, x, y);
                if (index == 0) index = vdp.regs()[7] & 15;
                // The counter sits behind the comparison, so it counts every mismatch while only
                // the first three are reported.
                if (vdp.screen()[static_cast<size_t>(y * 256 + x)] != colour(index) && wrong++ < 3)
                    ADD_FAILURE() << c.name << " at " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0) << c.name;
        EXPECT_EQ(screenHash(vdp), c.hash) << c.name;
    }
}

TEST(TMS9918AModes, DisplayOffShowsBackdropAndLeavesStatus) {
    TMS9918A vdp;
    fillVram(vdp, 99);
    setReg(vdp, 1, 0x00);
    setReg(vdp, 7, 0x09);
    frame(vdp);
    for (uint32_t p : vdp.screen()) ASSERT_EQ(p, colour(9));
    EXPECT_EQ(vdp.status() & 0x7F, 0);
}

// The fields follow the order of the four attribute bytes. The last is the whole byte: 0x8A is the
// early clock bit with colour 10.
struct Sprite {
    int y, x, name, colour;
};

struct SpriteCase {
    std::string name;
    int r1;  // besides display enable
    std::vector<Sprite> sprites;
    int line;
    uint8_t statusBefore;  // status bits present before the line
    uint8_t status;        // expected status after the line (bit 7 ignored)
    std::vector<std::pair<int, int>> pixels;  // x, colour index (0: backdrop)
};

// Sprite patterns: name 0 is a solid 8 × 8 block; names 4-7 a solid 16 × 16 block;
// name 8 a single left column.
void spritePatterns(TMS9918A& vdp) {
    auto& m = vdp.vram();
    // A pattern starts at 0x3800 + name × 8, so name 4 begins 32 bytes in and name 8 begins 64
    // bytes in.
    for (int i = 0; i < 8; ++i) m[0x3800 + static_cast<size_t>(i)] = 0xFF;
    for (int i = 0; i < 32; ++i) m[0x3800 + 32 + static_cast<size_t>(i)] = 0xFF;
    for (int i = 0; i < 8; ++i) m[0x3800 + 64 + static_cast<size_t>(i)] = 0x80;
}

TEST(TMS9918ASprites, RulesPerCase) {
    std::vector<SpriteCase> cases = {
        {"a sprite shows from line Y + 1",
         0, {{49, 10, 0, 6}, {0xD0, 0, 0, 0}}, 50, 0, 1, {{9, 0}, {10, 6}, {17, 6}, {18, 0}}},
        {"line Y itself is empty",
         0, {{50, 10, 0, 6}, {0xD0, 0, 0, 0}}, 50, 0, 1, {{10, 0}}},
        {"fifth sprite: number and flag, not drawn",
         0, {{49, 0, 0, 2}, {49, 20, 0, 3}, {49, 40, 0, 4}, {49, 60, 0, 5}, {49, 80, 0, 6}, {49, 100, 0, 7}},
         50, 0, 0x44, {{0, 2}, {60, 5}, {80, 0}, {100, 0}}},
        {"fifth sprite with the flag already set keeps the old number",
         0, {{49, 0, 0, 2}, {49, 20, 0, 3}, {49, 40, 0, 4}, {49, 60, 0, 5}, {49, 80, 0, 6}},
         50, 0x4B, 0x4B, {{80, 0}}},
        {"no terminator: number 31",
         0, {}, 50, 0, 31, {}},
        {"terminator at sprite 3",
         0, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0xD0, 0, 0, 0}}, 50, 0, 3, {}},
        {"overlap sets the collision flag; the first sprite wins",
         0, {{49, 10, 0, 6}, {49, 14, 0, 9}, {0xD0, 0, 0, 0}}, 50, 0, 0x22, {{13, 6}, {14, 6}, {21, 9}}},
        {"touching without overlap: no collision",
         0, {{49, 10, 0, 6}, {49, 18, 0, 9}, {0xD0, 0, 0, 0}}, 50, 0, 0x02, {{17, 6}, {18, 9}}},
        {"colour 0 takes its pixels: collision and the later sprite hidden there",
         0, {{49, 10, 0, 0}, {49, 14, 0, 9}, {0xD0, 0, 0, 0}}, 50, 0, 0x22, {{14, 0}, {17, 0}, {18, 9}}},
        {"early clock moves the sprite 32 to the left",
         0, {{49, 40, 0, 0x8A}, {0xD0, 0, 0, 0}}, 50, 0, 1, {{7, 0}, {8, 10}, {15, 10}, {16, 0}}},
        {"early clock off the left edge is clipped",
         0, {{49, 4, 0, 0x8A}, {0xD0, 0, 0, 0}}, 50, 0, 1, {{0, 0}}},
        {"right edge is clipped",
         0, {{49, 252, 0, 3}, {0xD0, 0, 0, 0}}, 50, 0, 1, {{251, 0}, {252, 3}, {255, 3}}},
        {"magnification doubles pixels",
         0x01, {{49, 10, 8, 12}, {0xD0, 0, 0, 0}}, 50, 0, 1, {{10, 12}, {11, 12}, {12, 0}}},
        {"magnified rows last two lines",
         0x01, {{49, 10, 8, 12}, {0xD0, 0, 0, 0}}, 65, 0, 1, {{10, 12}, {11, 12}}},
        {"16 × 16 sprites use name & 0xFC and the right half",
         0x02, {{49, 100, 7, 13}, {0xD0, 0, 0, 0}}, 64, 0, 1, {{100, 13}, {115, 13}, {116, 0}}},
        {"Y = 0xFF puts the first row on line 0",
         0, {{0xFF, 30, 8, 4}, {0xD0, 0, 0, 0}}, 0, 0, 1, {{30, 4}, {31, 0}}},
        {"Y = 0xE0 with 32-pixel sprites shows the last rows at the top",
         0x03, {{0xE0, 30, 4, 4}, {0xD0, 0, 0, 0}}, 0, 0, 1, {{30, 4}, {61, 4}, {62, 0}}},
        {"Y = 0xE0 with 8-pixel sprites stays off screen",
         0, {{0xE0, 30, 0, 4}, {0xD0, 0, 0, 0}}, 0, 0, 1, {{30, 0}}},
    };
    for (auto& c : cases) {
        TMS9918A vdp;
        spritePatterns(vdp);
        setReg(vdp, 1, 0x40 | c.r1);
        setReg(vdp, 2, 0x06);
        setReg(vdp, 5, 0x7E);  // attributes at 0x3F00
        setReg(vdp, 6, 0x07);  // patterns at 0x3800
        setReg(vdp, 7, 0x01);  // backdrop colour 1 (black) behind a blank pattern layer
        // Unused sprites sit on line 200 so they never show.
        for (int n = 0; n < 32; ++n) vdp.vram()[0x3F00 + static_cast<size_t>(n) * 4] = 200;
        for (size_t n = 0; n < c.sprites.size(); ++n) {
            const auto& s = c.sprites[n];
            uint8_t* a = &vdp.vram()[0x3F00 + n * 4];
            a[0] = static_cast<uint8_t>(s.y);
            a[1] = static_cast<uint8_t>(s.x);
            a[2] = static_cast<uint8_t>(s.name);
            a[3] = static_cast<uint8_t>(s.colour);
        }
        // Run up to the line before, set the status bits, then draw the line.
        if (c.line == 0) vdp.run(TMS9918A::cyclesPerLine * (vdp.totalLines() - 1));
        else vdp.run(TMS9918A::cyclesPerLine * (c.line - 1));
        vdp.readStatus();
        if (c.statusBefore) {
            // Set the flag through a fifth sprite on the line before is awkward; poke the
            // saved state instead.
            StateWriter w;
            vdp.save(w);
            // Skips VRAM, a 4-byte register count, 8 registers, two 8-byte integers and three
            // single bytes, reaching the status at 16384 + 31.
            w.data[16384 + 4 + 8 + 16 + 3] = c.statusBefore;
            StateReader r(w.data);
            vdp.load(r);
            ASSERT_TRUE(r.ok());
        }
        vdp.run(TMS9918A::cyclesPerLine);
        ASSERT_EQ(vdp.line(), c.line);
        // The low five bits hold a sprite number. Two overlapping sprites and a terminator at
        // index 2 give 0x20 | 2 = 0x22; a fifth sprite at index 4 gives 0x40 | 4 = 0x44.
        EXPECT_EQ(vdp.status() & 0x7F, c.status) << c.name;
        for (auto [x, index] : c.pixels) {
            uint32_t want = colour(index == 0 ? 1 : index);
            EXPECT_EQ(vdp.screen()[static_cast<size_t>(c.line * 256 + x)], want) << c.name << " x " << x;
        }
    }
}

TEST(TMS9918ATiming, FrameFlagAtCycle210OfLine192) {
    TMS9918A vdp;
    setReg(vdp, 1, 0x60);
    vdp.run(228 * 192 - 5);
    EXPECT_FALSE(vdp.pictureDone);
    vdp.run(5);
    EXPECT_EQ(vdp.line(), 192);
    EXPECT_TRUE(vdp.pictureDone);
    // Drops any change noted earlier, such as by the register write, so that the next one seen
    // comes from the frame flag.
    vdp.irqChanged = false;
    vdp.run(209);
    EXPECT_FALSE(vdp.status() & 0x80);
    EXPECT_FALSE(vdp.irqChanged);
    vdp.run(1);
    EXPECT_TRUE(vdp.status() & 0x80);
    EXPECT_TRUE(vdp.irqChanged);
    EXPECT_TRUE(vdp.interruptLine());
    // Disabling the interrupt lowers the line but keeps the flag, which is why enabling it again
    // raises the line without a new frame.
    setReg(vdp, 1, 0x40);
    EXPECT_FALSE(vdp.interruptLine());
    setReg(vdp, 1, 0x60);  // enabling with the flag set asserts at once
    EXPECT_TRUE(vdp.interruptLine());
    EXPECT_EQ(vdp.readStatus() & 0x80, 0x80);
    EXPECT_FALSE(vdp.interruptLine());
    // A whole frame later the flag rises again at the same point; PAL frames are longer.
    vdp.run(228 * 262 - 1);
    EXPECT_FALSE(vdp.status() & 0x80);
    vdp.run(1);
    EXPECT_TRUE(vdp.status() & 0x80);
    TMS9918A pal(true);
    EXPECT_EQ(pal.totalLines(), 313);
}

TEST(TMS9918APorts, AddressingAndReadAhead) {
    TMS9918A vdp;
    vdp.vram()[0x1234] = 0xAA;
    vdp.vram()[0x1235] = 0xBB;
    vdp.writeControl(0x34);
    vdp.writeControl(0x12);  // read set-up
    // The set-up has already fetched this byte; reading it fetches the next from 0x1235.
    EXPECT_EQ(vdp.readData(), 0xAA);
    EXPECT_EQ(vdp.readData(), 0xBB);
    vdp.writeControl(0x00);
    vdp.writeControl(0x60);  // write set-up at 0x2000
    vdp.writeData(0x77);
    EXPECT_EQ(vdp.readData(), 0x77);  // the written byte is the read-ahead
    EXPECT_EQ(vdp.vram()[0x2000], 0x77);
    // A register write also sets the address.
    vdp.writeControl(0x05);
    vdp.writeControl(0x83);
    EXPECT_EQ(vdp.regs()[3], 0x05);
    // The low six bits of the second byte become the high address bits: 0x83 gives 3, hence
    // 0x0305.
    EXPECT_EQ(vdp.address(), 0x0305);
    // Reading the status between the two bytes restarts the pair.
    vdp.writeControl(0x11);
    // Without this read, 0x22 would complete the pair with 0x11 as address 0x2211, and 0x87 would
    // wait as a first byte, leaving register 7 unchanged.
    vdp.readStatus();
    vdp.writeControl(0x22);
    vdp.writeControl(0x87);
    EXPECT_EQ(vdp.regs()[7], 0x22);
    // The address wraps at 16 KB.
    vdp.writeControl(0xFF);
    vdp.writeControl(0x7F);
    vdp.writeData(1);
    EXPECT_EQ(vdp.address(), 0);
}

// Advances one 262-line frame in 40 slices, writing VRAM between them so that the picture depends
// on when the writes land. It keeps the chip's position within the frame, so it can start
// anywhere.
void script(TMS9918A& vdp, int f) {
    for (int k = 0; k < 40; ++k) {
        vdp.run(228 * 262 / 40);
        int a = (f * 131 + k * 17) & 0x3FFF;
        vdp.writeControl(static_cast<uint8_t>(a));
        vdp.writeControl(static_cast<uint8_t>(0x40 | a >> 8));
        for (int i = 0; i < 8; ++i) vdp.writeData(static_cast<uint8_t>(f * 7 + k * 3 + i));
        if (k % 13 == 0) vdp.readStatus();
    }
    // A slice is 59736 / 40 = 1493 cycles, rounded down; this adds the 16 left over.
    vdp.run(228 * 262 - (228 * 262 / 40) * 40);
}

TEST(TMS9918AState, RoundTripAndDeterminism) {
    TMS9918A vdp;
    fillVram(vdp, 5);
    for (auto [r, v] : std::vector<std::pair<int, int>>{{0, 2}, {1, 0xE2}, {2, 0x0E}, {3, 0xFF}, {4, 3}, {5, 0x36}, {6, 7}, {7, 0x15}})
        setReg(vdp, r, v);
    for (int f = 0; f < 3; ++f) script(vdp, f);
    vdp.run(12345);
    StateWriter a;
    vdp.save(a);
    TMS9918A fresh;
    StateReader reader(a.data);
    fresh.load(reader);
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(reader.remaining(), 0);
    StateWriter again;
    fresh.save(again);
    EXPECT_EQ(again.data, a.data);

    auto play = [](TMS9918A& d) {
        StateWriter log;
        for (int f = 0; f < 300; ++f) {
            script(d, f);
            log.u32(screenHash(d));
            log.u8(d.status());
        }
        return vantile::Checksums::crc32(log.data);
    };
    // This play changes the chip, so the load below must replace everything the picture and status
    // depend on for the second play to match.
    uint32_t first = play(vdp);
    StateReader back(a.data);
    vdp.load(back);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(play(vdp), first);
}

TEST(TMS9918AState, DamagedStatesAreRefused) {
    TMS9918A vdp;
    vdp.run(5000);
    StateWriter good;
    vdp.save(good);
    // The same layout as in the sprite test, with four single bytes before the line number; the
    // cycle within the line follows 8 bytes later.
    const size_t regs = 16384, line = regs + 4 + 8 + 16 + 4;
    auto patched = [&](size_t at, int64_t value, int width = 8) {
        auto b = good.data;
        for (int i = 0; i < width; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        return b;
    };
    // Lines run from 0 to 261 and cycles from 0 to 227, so these are the nearest values outside.
    // The others are a register count of 9 instead of 8 and a state one byte short.
    for (auto bytes : {patched(line, 262), patched(line, -1), patched(line + 8, 228), patched(regs, 9, 4),
                       std::vector<uint8_t>(good.data.begin(), good.data.end() - 1)}) {
        TMS9918A target;
        // Makes the target differ from the damaged state, so that a partly applied load shows up
        // in the comparison.
        setReg(target, 7, 0x33);
        StateWriter before;
        target.save(before);
        StateReader r(bytes);
        target.load(r);
        EXPECT_TRUE(r.failed());
        StateWriter after;
        target.save(after);
        EXPECT_EQ(after.data, before.data);
    }
}

}  // namespace
