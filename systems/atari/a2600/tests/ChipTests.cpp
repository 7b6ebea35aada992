#include <gtest/gtest.h>

#include "systems/atari/a2600/DPC.hpp"
#include "systems/atari/a2600/Paddles.hpp"
#include "systems/atari/a2600/TIA.hpp"
#include "systems/atari/a2600/TIAPalette.hpp"

using namespace vantile;
using namespace vantile::atari2600;

TEST(TIAPalette, CheckValues) {
    auto ntsc = TIAPalette::make(false), pal = TIAPalette::make(true);
    ASSERT_EQ(ntsc.size(), 128u);
    ASSERT_EQ(pal.size(), 128u);
    EXPECT_EQ(ntsc[0], 0xFF000000u);
    EXPECT_EQ(ntsc[7], 0xFFDCDCDCu);
    EXPECT_EQ(ntsc[8], 0xFF2E2E00u);
    EXPECT_EQ(ntsc[15], 0xFFFFFFA8u);
    EXPECT_EQ(ntsc[64], 0xFF17177Au);
    EXPECT_EQ(pal[8], 0xFF000000u);
    EXPECT_EQ(pal[16], 0xFF3A2600u);
    EXPECT_EQ(pal[48], 0xFF550A1Fu);
    EXPECT_EQ(pal[112], 0xFF000000u);
    for (int l = 0; l < 8; ++l) EXPECT_EQ(ntsc[120 + l], ntsc[8 + l]);
    for (uint32_t c : ntsc) EXPECT_EQ(c >> 24, 0xFFu);
}

TEST(Paddles, ChargeThresholds) {
    Paddles p;
    p.connected = true;
    p.released = 1000;
    EXPECT_FALSE(p.charged(0, 1000 + 43397));
    EXPECT_TRUE(p.charged(0, 1000 + 43398));
    p.dumped = true;
    EXPECT_FALSE(p.charged(0, 1000000));
    p.dumped = false;
    p.connected = false;
    EXPECT_FALSE(p.charged(0, 1000000));
    EXPECT_TRUE(ControllerDetect::paddleGames().count(0x3037638C));
}

TEST(DPC, RandomSequenceFetchersAndMusic) {
    DPC d(std::vector<uint8_t>(10240, 0), 1193181.6666666667, 20000.0);
    d.reset();
    const uint8_t seq[] = {1, 3, 7, 15, 30, 61, 122, 244};
    for (uint8_t v : seq) EXPECT_EQ(d.read(0, 0), v);
    d.write(0x70, 0);
    EXPECT_EQ(d.read(0, 0), 1);
    d.display[2047] = 0x5A;
    EXPECT_EQ(d.read(0x08, 0), 0x5A);  // counter 0 reads byte 2047
    EXPECT_EQ(d.counter[0], 0x7FF);
    d.counter[3] = 0x123;
    d.top[3] = 0x23;
    d.display[2047 - 0x123] = 0x77;
    EXPECT_EQ(d.read(0x13, 0), 0x77);  // flag set first
    EXPECT_EQ(d.read(0x45, 0x9C), 0x9C);
    uint64_t cycles = 0;
    d.cycleCounter = [&] { return cycles; };
    d.reset();
    cycles = 60;
    d.write(0x5D, 0x10);  // fetcher 5 high bits, music on (top 0)
    EXPECT_NEAR(d.fractionalClocks, 0.0057, 0.0005);
    EXPECT_EQ(d.counter[5] & 0xFF, 0);
    EXPECT_EQ(d.read(0x04, 0), 0);
}

namespace {
struct TIAFixture {
    std::vector<uint32_t> palette = std::vector<uint32_t>(128);
    atari::TIAAudio audio{3579545.4545, 59964};
    Paddles paddles;
    TIA tia{palette.data(), 320, audio, paddles};
    TIAFixture() {
        for (int i = 0; i < 128; ++i) palette[i] = 0xFF000000u | static_cast<uint32_t>(i);
        // Start a frame so rows are drawn.
        tia.write(0x00, 2);
        tia.write(0x00, 0);
    }
    void clocks(int n) {
        for (int i = 0; i < n; ++i) tia.clock();
    }
};
}  // namespace

TEST(TIA, WriteQueueDelays) {
    struct Case {
        int reg;
        int delay;  // colour clocks before the value shows
    };
    const Case cases[] = {{0x0D, 2}, {0x1B, 1}, {0x2B, 2}, {0x0B, 1}};
    for (const auto& c : cases) {
        TIAFixture f;
        f.tia.write(c.reg, 0xF8);
        auto seen = [&] {
            switch (c.reg) {
            case 0x0D: return f.tia.pfBits == 0xF;
            case 0x1B: return f.tia.p0.grpNew == 0xF8;
            case 0x2B: return f.tia.p0.motion == 8 && f.tia.bl.motion == 8;
            default: return f.tia.p0.reflect;
            }
        };
        if (c.reg == 0x2B) f.tia.p0.motion = 3;
        f.clocks(c.delay);
        EXPECT_FALSE(seen()) << c.reg;
        f.clocks(1);
        EXPECT_TRUE(seen()) << c.reg;
    }
    // Two writes to the same delayed register: only the second is applied.
    TIAFixture f;
    f.tia.write(0x0E, 0x80);
    f.tia.clock();
    f.tia.write(0x0E, 0x01);
    f.clocks(3);
    EXPECT_EQ(f.tia.pfBits, 1u << 11);
    EXPECT_EQ(f.tia.queueBusy, 0);
}

TEST(TIA, PlayfieldHMOVEBlankAndRSYNC) {
    TIAFixture f;
    f.tia.write(0x09, 0x02);     // background colour 1
    f.tia.write(0x08, 0x04);     // playfield colour 2
    f.tia.write(0x0D, 0x10);     // PF0 bit 4: pixel 0
    f.clocks(228 * 2);           // a full line with the playfield set
    const uint32_t* row = f.tia.frame.data() + 1 * 160;
    EXPECT_EQ(row[0] & 0xFF, 2u);
    EXPECT_EQ(row[3] & 0xFF, 2u);
    EXPECT_EQ(row[4] & 0xFF, 1u);
    EXPECT_EQ(row[80] & 0xFF, 2u);  // right half repeats
    // HMOVE at the start of a line: eight columns blank, drawing from clock 76.
    f.tia.write(0x2A, 0);
    f.clocks(228);
    row = f.tia.frame.data() + 2 * 160;
    EXPECT_EQ(row[0] & 0xFF, 0u);
    EXPECT_EQ(row[7] & 0xFF, 0u);
    EXPECT_EQ(row[8] & 0xFF, 1u);
    // RSYNC at clock 100 blanks columns 32-159 and ends the line three clocks later.
    f.clocks(100);
    int64_t line = f.tia.frameLine;
    f.tia.write(0x03, 0);
    f.clocks(3);
    EXPECT_EQ(f.tia.frameLine, line + 1);
    row = f.tia.frame.data() + line * 160;
    EXPECT_EQ(row[32] & 0xFF, 0u);
    EXPECT_EQ(row[159] & 0xFF, 0u);
}

// Rows a frame does not reach are black at its end, also when a longer frame or a
// loaded state drew them before.
TEST(TIA, RowsPastTheFrameEndGoBlack) {
    TIAFixture f;
    f.tia.write(0x09, 0x02);  // background colour 1
    auto frame = [&](int lines) {
        f.tia.write(0x00, 0);  // VSYNC off: the frame starts at row 0
        f.clocks(228 * lines);
        f.tia.write(0x00, 2);  // VSYNC on: the frame ends
    };
    auto colourAt = [&](int row) { return f.tia.frame[static_cast<size_t>(row) * 160 + 50] & 0xFF; };
    frame(100);
    EXPECT_EQ(colourAt(99), 1u);
    EXPECT_EQ(colourAt(100), 0u);
    frame(50);  // row 50 is chosen but not drawn: it keeps what it had
    EXPECT_EQ(colourAt(49), 1u);
    EXPECT_EQ(colourAt(51), 0u);
    EXPECT_EQ(colourAt(99), 0u);
    // A state saved as a frame starts, its picture still holding a longer frame, and
    // loaded after a short frame: ending the loaded frame at once blackens every row.
    frame(120);
    f.tia.write(0x00, 0);
    StateWriter w;
    f.tia.saveState(w);
    f.tia.write(0x00, 2);
    frame(10);
    StateReader r(w.data);
    f.tia.loadState(r);
    ASSERT_FALSE(r.failed());
    EXPECT_EQ(colourAt(119), 1u);
    f.tia.write(0x00, 2);
    EXPECT_EQ(colourAt(1), 0u);
    EXPECT_EQ(colourAt(119), 0u);
}

TEST(TIA, LoadStateRefusesOutOfRangeFields) {
    TIAFixture f;
    f.clocks(5000);
    StateWriter w;
    f.tia.saveState(w);
    // Offsets: windowStart 0, windowHeight 8, hctr 16.
    auto corrupt = [&](size_t offset, int64_t value) {
        auto b = w.data;
        for (int i = 0; i < 8; ++i) b[offset + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
        TIAFixture g;
        StateReader r(b);
        g.tia.loadState(r);
        return r.failed();
    };
    EXPECT_TRUE(corrupt(16, 228));
    EXPECT_TRUE(corrupt(8, 321));
    EXPECT_TRUE(corrupt(16, -1));
    EXPECT_FALSE(corrupt(16, 227));
    // The player record's counter (first field of the first record at byte 74).
    EXPECT_TRUE(corrupt(74, 160));
    TIAFixture g;
    StateReader r(w.data);
    g.tia.loadState(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_EQ(g.tia.clocks, f.tia.clocks);
}

TEST(TIA, PlayerCopiesAndCollisions) {
    TIAFixture f;
    f.tia.write(0x06, 0x20);   // P0 colour 16
    f.tia.write(0x09, 0x02);   // background 1
    f.clocks(100);             // visible part of the first line
    f.tia.write(0x10, 0);      // RESP0
    f.tia.write(0x04, 1);      // NUSIZ0: two copies 16 apart
    f.tia.write(0x1B, 0xF0);   // GRP0: four pixels
    f.clocks(228 * 2);
    const uint32_t* row = f.tia.frame.data() + 1 * 160;
    std::vector<int> starts;
    for (int x = 0; x < 160; ++x)
        if ((row[x] & 0xFF) == 16 && (x == 0 || (row[x - 1] & 0xFF) != 16)) starts.push_back(x);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1] - starts[0], 16);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(row[starts[0] + k] & 0xFF, 16u);
    EXPECT_EQ(row[starts[0] + 4] & 0xFF, 1u);
    // No playfield yet: no player-playfield latch. With the playfield on, it sets.
    EXPECT_EQ(f.tia.read(0x2, 0) & 0x80, 0);
    f.tia.write(0x0E, 0xFF);
    f.tia.write(0x0F, 0xFF);
    f.tia.write(0x0D, 0xF0);
    f.clocks(228);
    EXPECT_EQ(f.tia.read(0x2, 0x3F) & 0xC0, 0x80);
    EXPECT_EQ(f.tia.read(0x2, 0x3F) & 0x3F, 0x3F);  // undriven bits from the data bus
    f.tia.write(0x2C, 0);                            // CXCLR
    EXPECT_EQ(f.tia.read(0x2, 0) & 0x80, 0);
    // VBLANK on: no latches, colour 0.
    f.tia.write(0x01, 2);
    f.clocks(228 * 2);
    EXPECT_EQ(f.tia.read(0x2, 0) & 0x80, 0);
    EXPECT_EQ(f.tia.frame[(f.tia.row - 1) * 160 + 50] & 0xFF, 0u);
}

TEST(TIA, RegisterTraceSpecAndLines) {
    struct Case {
        const char* value;
        bool on;
        int64_t frame, first, last;
    };
    const Case cases[] = {
        {"3,10-20", true, 3, 10, 20}, {"0,40", true, 0, 40, 40},    {"2,x", true, 2, 0, 999},
        {"2,", true, 2, 0, 999},      {"1,5-y-9", true, 1, 5, 9},   {"x,1-2", false, 0, 0, 0},
        {"1,2,3", false, 0, 0, 0},    {"12", false, 0, 0, 0},       {",1-2", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto t = TIATrace::parse(c.value);
        ASSERT_EQ(t.has_value(), c.on) << c.value;
        if (!t) continue;
        EXPECT_EQ(t->frame, c.frame) << c.value;
        EXPECT_EQ(t->first, c.first) << c.value;
        EXPECT_EQ(t->last, c.last) << c.value;
    }
    EXPECT_FALSE(TIATrace::parse(nullptr));

    TIAFixture f;
    f.tia.trace = TIATrace::parse("1,1-1");  // the fixture has ended one frame
    f.tia.frameLine = 1;
    f.clocks(30);
    ::testing::internal::CaptureStderr();
    f.tia.write(0x1B, 0xA5);
    f.tia.write(0x2E, 0x01);
    f.tia.frameLine = 2;
    f.tia.write(0x09, 0x00);  // outside the range
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "f1 line   1 h  30 (cpu 10) GRP0    = A5\nf1 line   1 h  30 (cpu 10) 2E      = 01\n");
}

// Drawing a run of clocks in spans gives the same chip state, picture and collisions
// as clocking one at a time, whatever registers change between the runs. The span side
// takes queue-only writes ahead of the picture, as the console does, and catches up at
// random points. The later seeds write every few processor cycles, as a kernel does.
TEST(TIA, SpansMatchClockByClock) {
    for (uint32_t seed = 1; seed <= 18; ++seed) {
        TIAFixture a, b;
        int64_t owed = 0;
        bool collided = false;
        uint32_t x = seed * 2654435761u;
        auto next = [&] {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return x;
        };
        for (int step = 0; step < 3000; ++step) {
            int reg = static_cast<int>(next() % 0x2D);
            if (reg == 0x00 || reg == 0x02 || (reg == 0x03 && next() % 8)) reg = 0x1B;
            uint8_t value = static_cast<uint8_t>(next());
            if (reg == 0x01 && next() % 4) value &= 0xFD;
            a.tia.write(reg, value);
            if (!TIA::deferrable(reg) || !b.tia.defer(b.tia.clocks + static_cast<uint64_t>(owed), reg, value)) {
                b.tia.run(owed);
                owed = 0;
                b.tia.write(reg, value);
            }
            int n = static_cast<int>(seed > 12 ? 3 * (1 + next() % 6) : next() % 120);
            a.clocks(n);
            owed += n;
            if (next() % 3 == 0) {
                b.tia.run(owed);
                owed = 0;
            }
            a.tia.rdyLow = b.tia.rdyLow = false;
            collided |= a.tia.collisions != 0;
            if (step % 500 == 499) {
                b.tia.run(owed);
                owed = 0;
                a.tia.write(0x00, 2), a.tia.write(0x00, 0);
                b.tia.write(0x00, 2), b.tia.write(0x00, 0);
            }
        }
        b.tia.run(owed);
        StateWriter wa, wb;
        a.tia.saveState(wa);
        b.tia.saveState(wb);
        ASSERT_EQ(wa.data, wb.data) << "seed " << seed;
        EXPECT_TRUE(collided);
    }
}

// The input ports: fire buttons with and without the VBLANK latch, the paddle ports
// under the dump transistor, and the undriven bits from the data bus.
TEST(TIA, InputPortsLatchAndPaddleDump) {
    TIAFixture f;
    TIA& t = f.tia;
    t.fire = {true, false};
    EXPECT_EQ(t.read(0xC, 0xFF), 0x3F) << "held: bit 7 low, bit 6 low, bits 0-5 the bus";
    EXPECT_EQ(t.read(0xD, 0xFF), 0xBF);
    EXPECT_EQ(t.read(0xE, 0xFF), 0x3F);
    t.fire = {false, false};
    EXPECT_EQ(t.read(0xC, 0) & 0x80, 0x80);
    t.write(0x01, 0x40);  // latch on
    t.fire = {true, false};
    EXPECT_EQ(t.read(0xC, 0) & 0x80, 0);
    t.fire = {false, false};
    EXPECT_EQ(t.read(0xC, 0) & 0x80, 0) << "latched after release";
    EXPECT_EQ(t.read(0xD, 0) & 0x80, 0x80);
    t.write(0x01, 0x40);
    EXPECT_EQ(t.read(0xC, 0) & 0x80, 0) << "still latched while bit 6 stays set";
    t.write(0x01, 0x00);
    EXPECT_EQ(t.read(0xC, 0) & 0x80, 0x80) << "bit 6 written 0 clears the latch";

    f.paddles.connected = true;
    f.paddles.position[1] = 0.0;
    t.write(0x01, 0x80);  // dump
    f.clocks(1000);
    const int64_t reads = t.potReads;
    EXPECT_EQ(t.read(0x9, 0xFF), 0x3F) << "dumped: bit 7 low";
    EXPECT_EQ(t.potReads, reads + 1);
    t.write(0x01, 0x00);  // release: charging starts now
    EXPECT_EQ(f.paddles.released, t.clocks);
    f.clocks(150);
    EXPECT_EQ(t.read(0x9, 0) & 0x80, 0);
    f.clocks(10);
    EXPECT_EQ(t.read(0x9, 0) & 0x80, 0x80);
    EXPECT_EQ(t.potReads, reads + 3);
}

// HMOVE at the start of a line: HMxx 0x70 moves an object 7 pixels left, 0x80 8 right,
// 0x00 leaves it; the line after shows it at its new place.
TEST(TIA, HMOVEDistances) {
    const std::pair<uint8_t, int> cases[] = {{0x70, -7}, {0x10, -1}, {0x00, 0}, {0xF0, 1}, {0x80, 8}};
    for (const auto& [hm, shift] : cases) {
        TIAFixture f;
        TIA& t = f.tia;
        t.write(0x06, 0x20);  // player 0 colour 16
        f.clocks(120);
        t.write(0x10, 0);  // RESP0 mid-line
        t.write(0x1B, 0x80);
        auto playerColumn = [&](int64_t row) {
            for (int x = 0; x < 160; ++x)
                if ((t.frame[static_cast<size_t>(row) * 160 + x] & 0xFF) == 16) return x;
            return -1;
        };
        while (t.hctr != 0) t.clock();
        f.clocks(228);
        const int before = playerColumn(t.row - 1);
        ASSERT_GE(before, 8);
        t.write(0x20, hm);
        f.clocks(3);
        t.write(0x2A, 0);  // at clock 3 of the line
        f.clocks(228 * 2 - 3);
        EXPECT_EQ(playerColumn(t.row - 1), before + shift) << std::hex << int(hm);
    }
}

// Reflection is sampled at the start of each half line; a frame with no VSYNC ends at
// the line limit and the next starts at frame line 0.
TEST(TIA, ReflectionPerHalfAndTheLineLimit) {
    TIAFixture f;
    TIA& t = f.tia;
    t.write(0x08, 0x04);  // playfield colour 2
    t.write(0x0D, 0x10);  // pixel 0 only
    auto at = [&](int64_t row, int x) { return t.frame[static_cast<size_t>(row) * 160 + x] & 0xFF; };
    f.clocks(228 + 68 + 40);  // column 40 of the second line
    t.write(0x0A, 1);         // reflect from the right half on
    f.clocks(60);             // column 100
    t.write(0x0A, 0);         // cleared mid-half: the right half stays reflected
    f.clocks(228 - 100 - 68 + 4);
    const int64_t row = t.row - 1;
    EXPECT_EQ(at(row, 0), 2u);
    EXPECT_EQ(at(row, 80), 0u);
    EXPECT_EQ(at(row, 159), 2u);
    f.clocks(228);
    EXPECT_EQ(at(t.row - 1, 80), 2u) << "not reflected on the next line";

    t.maxFrameLines = 50;
    t.frameReady = false;
    while (!t.frameReady) t.clock();
    EXPECT_EQ(t.lastFrameLines, 50);
    EXPECT_EQ(t.frameLine, 0);
    f.clocks(228 * 10);
    EXPECT_EQ(t.frameLine, 10);
    EXPECT_EQ(t.row, 10) << "the next frame draws from row 0";
}

// The movable objects clocked on their own: when pixels start, how wide they are, and
// which size changes cut a copy short.
TEST(TIAObjects, CopyTimingWidthsAndCancels) {
    // Clocks after the start clock on which each pixel shows, for GRP 0xFF.
    auto playerPixels = [](int64_t mode) {
        TIAPlayer p;
        p.setMode(mode, false);
        p.grpNew = 0xFF;
        p.updatePattern();
        p.counter = 156;
        p.tick();
        std::vector<int> on;
        for (int c = 1; c < 60; ++c) {
            p.tick();
            if (p.output) on.push_back(c);
        }
        return on;
    };
    struct Width {
        int64_t mode;
        int first, count;
    };
    for (const Width& w : {Width{0, 6, 8}, Width{5, 7, 16}, Width{7, 7, 32}}) {
        auto on = playerPixels(w.mode);
        ASSERT_EQ(static_cast<int>(on.size()), w.count) << "mode " << w.mode;
        EXPECT_EQ(on.front(), w.first) << "mode " << w.mode;
        EXPECT_EQ(on.back(), w.first + w.count - 1) << "mode " << w.mode;
    }
    {
        // Bit 0 of the pattern (GRP bit 7) first, bit 1 next.
        TIAPlayer p;
        p.grpNew = 0x40;
        p.updatePattern();
        p.counter = 156;
        for (int c = 0; c <= 7; ++c) {
            p.tick();
            EXPECT_EQ(p.output, c == 7) << c;
        }
    }
    struct Cancel {
        int64_t from, to, startAt;
        bool stillDrawing;
    };
    for (const Cancel& c : {Cancel{0, 1, 156, true}, Cancel{2, 1, 28, false}, Cancel{3, 1, 28, false},
                            Cancel{2, 6, 28, true}}) {
        TIAPlayer p;
        p.setMode(c.from, false);
        p.counter = c.startAt;
        p.tick();
        p.tick();
        ASSERT_TRUE(p.rendering);
        p.setMode(c.to, false);
        EXPECT_EQ(p.rendering, c.stillDrawing) << c.from << " to " << c.to;
    }
    {
        TIAMissile m;
        m.setNusiz(0x30);  // 8 wide
        m.enam = true;
        m.counter = 156;
        for (int i = 0; i < 8; ++i) m.tick(true, 0);
        ASSERT_TRUE(m.rendering);
        ASSERT_EQ(m.renderCounter, 3);
        m.setNusiz(0x00);
        EXPECT_FALSE(m.rendering);
        TIAMissile locked;
        locked.enam = locked.locked = true;
        locked.counter = 156;
        for (int i = 0; i < 20; ++i) {
            locked.tick(true, i);
            EXPECT_FALSE(locked.output);
            EXPECT_FALSE(locked.rendering);
        }
    }
    // Ball copies while HMOVE pulses still arrive: q = 3 widens a 1-pixel ball to 2, q = 2
    // hides it; once stopped the same start draws 1 pixel.
    struct Ball {
        int64_t lastMovementTick;
        bool moving;
        int pixels;
    };
    for (const Ball& b : {Ball{1, true, 2}, Ball{2, true, 0}, Ball{1, false, 1}, Ball{0, true, 1}}) {
        TIABall ball;
        ball.enabled = true;
        ball.counter = 156;
        ball.lastMovementTick = b.lastMovementTick;
        ball.moving = b.moving;
        int n = 0;
        for (int i = 0; i < 20; ++i) {
            ball.visibleTick();
            n += ball.output;
        }
        EXPECT_EQ(n, b.pixels) << "q from " << b.lastMovementTick << (b.moving ? " moving" : "");
    }
}

// Releasing RESMPx puts the missile 5, 8 or 12 columns before its player's counter.
TEST(TIAObjects, MissileReleasedAtItsPlayer) {
    for (const auto& [nusiz, k] : {std::pair<uint8_t, int>{0, 5}, {5, 8}, {7, 12}}) {
        TIAFixture f;
        f.tia.write(0x04, nusiz);
        f.clocks(300);
        f.tia.write(0x28, 2);
        const int64_t player = f.tia.p0.counter;
        f.tia.write(0x28, 0);
        EXPECT_EQ(f.tia.m0.counter, ((player - k) % 160 + 160) % 160) << int(nusiz);
    }
}

// A music fetcher counts down once per oscillator tick with period top + 1; its flag is
// set above `bottom` and cleared at or below it, which the amplitude register shows.
TEST(DPC, MusicFetcherCountsDownWithItsPeriod) {
    DPC d(std::vector<uint8_t>(10240, 0), 1193181.6666666667, 20000.0);
    uint64_t cycles = 0;
    d.cycleCounter = [&] { return cycles; };
    d.reset();
    d.write(0x45, 9);     // top 9: period 10
    d.write(0x4D, 4);     // bottom 4
    d.write(0x5D, 0x10);  // music on
    d.write(0x55, 0x33);  // low byte comes from top in music mode
    ASSERT_EQ(d.counter[5] & 0xFF, 9);
    for (int tick = 1; tick <= 25; ++tick) {
        cycles += 60;  // 1.0057 oscillator ticks
        const uint8_t amplitude = d.read(0x04, 0);
        const int expected = ((9 - tick) % 10 + 10) % 10;
        EXPECT_EQ(d.counter[5] & 0xFF, expected) << tick;
        EXPECT_EQ(amplitude, expected > 4 ? 4 : 0) << tick;
    }
    // Reading a music fetcher's data port leaves its counter to the music.
    const int64_t before = d.counter[5];
    d.read(0x0D, 0);
    EXPECT_EQ(d.counter[5], before);
}
