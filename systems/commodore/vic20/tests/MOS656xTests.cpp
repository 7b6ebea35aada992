// The VIC chip on its own: register reads, the text window and its fetches, double
// height, inverted colours, the voices and states.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "systems/commodore/vic20/MOS656x.hpp"

using namespace vantile;
using namespace vantile::vic20;

namespace {

// Memory for the chip: counts fetches and returns the address's low byte.
struct Memory {
    // Addresses in the order the chip asked for them. The tests clear the list just before one
    // line, so its size is that line's fetch count.
    std::vector<uint16_t> fetched;
    uint8_t colour = 1;
};

// The chip keeps a plain pointer to mem, so mem must live as long as the chip is ticked. The
// callbacks are set before reset, and the tests write their registers after this call.
void wire(MOS656x& v, Memory& mem) {
    v.owner = &mem;
    v.fetch = [](void* o, uint16_t a) -> uint8_t {
        static_cast<Memory*>(o)->fetched.push_back(a);
        return static_cast<uint8_t>(a & 0xFF);
    };
    v.fetchColour = [](void* o, uint16_t) { return static_cast<Memory*>(o)->colour; };
    v.reset();
}

// Counts cycles, not line ends: it stops at the start of a line only when it began at one. Forty
// PAL lines are 40 x 71 = 2,840 ticks.
void runLines(MOS656x& v, int lines) {
    for (int i = 0; i < lines * v.cyclesPerLine; ++i) v.tick();
}

// The flag is cleared first because one left over from an earlier frame would end the loop before
// a single tick.
void runFrame(MOS656x& v) {
    v.frameDone = false;
    while (!v.frameDone) v.tick();
}

}  // namespace

TEST(MOS656x, RasterRegistersAndFrameLengthTable) {
    struct Case {
        MOS656x::Model model;
        int lines, cycles;
    };
    for (auto c : {Case{MOS656x::Model::pal6561, 312, 71}, Case{MOS656x::Model::ntsc6560, 261, 65}}) {
        Memory mem;
        MOS656x v(c.model);
        wire(v, mem);
        runLines(v, c.lines - 1);
        EXPECT_EQ(v.line, c.lines - 1);
        // The line number is split over two registers: $9004 holds it without its lowest bit,
        // which is bit 7 of $9003. The last PAL line, 311, reads as 155 and 1; the last NTSC line,
        // 260, as 130 and 0.
        EXPECT_EQ(v.read(0x9004), ((c.lines - 1) >> 1) & 0xFF);
        EXPECT_EQ(v.read(0x9003) >> 7, (c.lines - 1) & 1);
        runLines(v, 1);
        EXPECT_TRUE(v.frameDone);
        EXPECT_EQ(v.line, 0);
        v.frameDone = false;
        int ticks = 0;
        while (!v.frameDone) {
            v.tick();
            ++ticks;
        }
        // From one frame's end to the next is lines times cycles: 312 x 71 = 22,152 for PAL and
        // 261 x 65 = 16,965 for NTSC.
        EXPECT_EQ(ticks, c.lines * c.cycles);
    }
    Memory mem;
    MOS656x v(MOS656x::Model::pal6561);
    wire(v, mem);
    runLines(v, 311);
    EXPECT_EQ(v.read(0x9004), 155);
    EXPECT_EQ(v.read(0x9013) & 0x80, 0x80);  // repeated every 16 bytes
    v.registers[3] = 0x2F;
    EXPECT_EQ(v.read(0x9003), 0xAF);
    v.potX = 0x12;
    EXPECT_EQ(v.read(0x9008), 0x12);
    EXPECT_EQ(v.read(0x9009), 0xFF);
}

TEST(MOS656x, TextWindowFetchesTable) {
    struct Case {
        const char* what;
        uint8_t r0, r2, r3;
        size_t fetchesPerLine;
    };
    // A column takes two fetches, one a cycle, starting at the cycle in register 0. So 22 columns
    // make 44; an origin of 100 is never reached in a 71-cycle line; and from cycle 2 only 71 - 2
    // = 69 cycles are left, however many columns are asked for.
    const Case cases[] = {
        {"22 columns", 12, 22, 0x2E, 44},
        {"no columns", 12, 0, 0x2E, 0},
        {"origin past the line's end", 100, 22, 0x2E, 0},
        {"64 columns, cut at the line's end", 2, 0x7F, 0x2E, 69},
    };
    for (const auto& c : cases) {
        Memory mem;
        MOS656x v(MOS656x::Model::pal6561);
    wire(v, mem);
        v.registers[0] = c.r0;
        v.registers[1] = 20;
        v.registers[2] = c.r2;
        v.registers[3] = c.r3;
        runLines(v, 40);
        EXPECT_TRUE(v.verticalDisplay) << c.what;
        mem.fetched.clear();
        runLines(v, 1);
        EXPECT_EQ(mem.fetched.size(), c.fetchesPerLine) << c.what;
        runLines(v, 23 * 8);
        EXPECT_FALSE(v.verticalDisplay) << c.what << ": the window counts its rows even without fetches";
    }
}

TEST(MOS656x, WindowAcrossTheFrameWrap) {
    for (uint8_t r1 : {0, 5}) {
        Memory mem;
        MOS656x v(MOS656x::Model::pal6561);
    wire(v, mem);
        v.registers[1] = r1;
        v.registers[2] = 22;
        // 63 rows of 8 lines are 504 lines, more than the 312 of a frame, so the rows alone can't
        // close the window before the wrap.
        v.registers[3] = 0x7E;  // 63 rows: still open at the wrap
        runFrame(v);
        runFrame(v);
        EXPECT_EQ(v.verticalDisplay, r1 == 0) << int(r1);
    }
}

TEST(MOS656x, DoubleHeightAndMatrixAddress) {
    Memory mem;
    MOS656x v(MOS656x::Model::pal6561);
    wire(v, mem);
    v.registers[0] = 10;
    v.registers[1] = 10;
    v.registers[2] = 0x80 | 2;  // two columns, matrix address bit 9
    v.registers[3] = (2 << 1) | 1;
    // The high nibble places the matrix and the low one the patterns, both in steps of $400: $F
    // gives $3C00 and $1 gives $0400.
    v.registers[5] = 0xF0 | 0x01;
    runLines(v, 20);
    ASSERT_TRUE(v.verticalDisplay);
    mem.fetched.clear();
    runLines(v, 1);
    ASSERT_EQ(mem.fetched.size(), 4u);
    EXPECT_EQ(mem.fetched[0], 0x3E00);  // matrix at $3C00 + $200
    // The patterns of matrix bytes 0x00 and 0x01 at the cell's first line, base $400.
    EXPECT_EQ(mem.fetched[1], 0x0400);
    // The memory returns the address's low byte, so the second matrix byte, read from $3E01, is
    // 0x01. Double height gives a character 16 pattern bytes, hence the shift by 4 and not 3.
    EXPECT_EQ(mem.fetched[3], 0x0400 + (0x01 << 4));
    mem.fetched.clear();
    runLines(v, 1);
    EXPECT_EQ(mem.fetched[1], 0x0401);
    // Together with the two lines above this makes 15 of the cell's 16 lines, so the row isn't
    // finished yet. The next line ends it, and the matrix start moves on by the two columns.
    runLines(v, 13);
    EXPECT_EQ(v.rowsDone, 0);
    runLines(v, 1);
    EXPECT_EQ(v.rowsDone, 1);
    EXPECT_EQ(v.rowStart, 2);
}

TEST(MOS656x, NormalAndInvertedColoursTable) {
    // Pattern 0b10110100: hi-res pixels 1 0 1 1 0 1 0 0; multicolour pairs 2 3 1 0.
    struct Case {
        uint8_t colour;  // the colour nibble
        bool inverted;
        std::array<int, 8> want;  // palette indices
    };
    const int bg = 6, border = 3, aux = 9, ch = 2;
    // Bit 3 of the colour nibble picks multicolour, where the pairs 0 to 3 stand for background,
    // border, character and auxiliary colour. Inversion swaps background and character colour in
    // both modes and leaves border and auxiliary alone.
    const Case cases[] = {
        {ch, false, {ch, bg, ch, ch, bg, ch, bg, bg}},
        {ch, true, {bg, ch, bg, bg, ch, bg, ch, ch}},
        {ch | 8, false, {ch, ch, aux, aux, border, border, bg, bg}},
        {ch | 8, true, {bg, bg, aux, aux, border, border, ch, ch}},
    };
    for (const auto& c : cases) {
        Memory mem;
        mem.colour = c.colour;
        MOS656x v(MOS656x::Model::pal6561);
        v.owner = &mem;
        v.fetch = [](void*, uint16_t) -> uint8_t { return 0xB4; };
        v.fetchColour = [](void* o, uint16_t) { return static_cast<Memory*>(o)->colour; };
        v.reset();
        v.registers[0] = 20;
        v.registers[1] = 20;
        v.registers[2] = 1;
        v.registers[3] = 2;
        v.registers[14] = aux << 4;
        // Inversion is on when bit 3 is clear, so the plain cases set 8 here.
        v.registers[15] = static_cast<uint8_t>(bg << 4 | (c.inverted ? 0 : 8) | border);
        runLines(v, 41);
        // Fetches on cycles 20 and 21; the character shows on cycles 22 and 23.
        int row = 40 - v.firstVisibleLine, x = 22 * 4 - v.firstVisiblePixel;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(v.pixels[row * v.visibleWidth + x + i], v.palette[c.want[i]]) << int(c.colour) << " " << i;
        // The window is one column wide, so the pixels on both sides of the eight must be border.
        // This catches a picture shifted by a single pixel.
        EXPECT_EQ(v.pixels[row * v.visibleWidth + x - 1], v.palette[border]);
        EXPECT_EQ(v.pixels[row * v.visibleWidth + x + 8], v.palette[border]);
    }
}

TEST(MOS656x, VoicePeriodsAndVolumeTable) {
    struct Case {
        int reg;
        uint8_t value;
        int cyclesPerStep;
    };
    // A step lasts the voice's divider (16, 8 or 4 cycles) times 127 minus the low seven bits, but
    // at least one: 100 gives 27, 0 gives 127, and 127 gives 1 like 126. Bit 7 is set in every
    // case to switch the voice on.
    const Case cases[] = {
        {10, 0x80 | 127, 16}, {10, 0x80 | 126, 16}, {10, 0x80 | 100, 16 * 27},
        {11, 0x80 | 120, 8 * 7}, {12, 0x80 | 127, 4}, {12, 0x80 | 0, 4 * 127},
    };
    for (const auto& c : cases) {
        Memory mem;
        MOS656x v(MOS656x::Model::pal6561);
    wire(v, mem);
        v.registers[static_cast<size_t>(c.reg)] = c.value;
        size_t voice = static_cast<size_t>(c.reg - 10);
        // Past the first, unaligned step, then the square wave's edges: 8 steps high, 8 low.
        int ticks = 0;
        // The limit makes a voice that never steps fail the check below instead of hanging the
        // test.
        while (v.voiceShift[voice] != 0x01 && ticks < 2000000) {
            v.tick();
            ++ticks;
        }
        ASSERT_EQ(v.voiceShift[voice], 0x01) << c.reg;
        int n = 0;
        while (v.voiceShift[voice] == 0x01) {
            v.tick();
            ++n;
        }
        EXPECT_EQ(n, c.cyclesPerStep) << c.reg << " " << int(c.value & 0x7F);
    }
    // Volume 0: the voice runs, the output stays silent.
    Memory mem;
    MOS656x v(MOS656x::Model::pal6561);
    wire(v, mem);
    v.registers[12] = 0x80 | 100;
    runLines(v, 200);
    EXPECT_NE(v.voiceShift[2], 0);
    EXPECT_EQ(v.levelSent, 0.0f);
    v.registers[14] = 15;
    runLines(v, 200);
    EXPECT_GT(std::fabs(v.levelSent) + static_cast<float>(v.level), 0.0f);
}

TEST(MOS656x, StateRoundTripAndRefusalsTable) {
    Memory mem;
    MOS656x v(MOS656x::Model::pal6561);
    wire(v, mem);
    v.registers[2] = 22;
    v.registers[3] = 0x2E;
    v.registers[13] = 0x80 | 90;
    v.registers[14] = 8;
    runLines(v, 77);
    // Stops in the middle of a line, so the state has to carry the position within it as well as
    // the line number.
    for (int i = 0; i < 13; ++i) v.tick();
    StateWriter w;
    v.save(w);
    auto good = w.data;

    Memory mem2;
    MOS656x copy(MOS656x::Model::pal6561);
    wire(copy, mem2);
    StateReader r(good);
    copy.load(r);
    ASSERT_FALSE(r.failed());
    // 5,000 cycles are a little over 70 lines, so both chips cross many line ends and any field
    // the state lost has time to show.
    for (int i = 0; i < 5000; ++i) {
        v.tick();
        copy.tick();
    }
    EXPECT_EQ(copy.pixels, v.pixels);
    EXPECT_EQ(copy.noiseLFSR, v.noiseLFSR);
    EXPECT_EQ(copy.line, v.line);

    // Offsets: registers (4 + 16), lastFetch, line, cycle.
    const size_t lineAt = 21, cycleAt = 29;
    struct Damage {
        const char* what;
        size_t at;
        uint8_t value;
    };
    for (auto d : {Damage{"line past the frame", lineAt + 1, 0x02}, Damage{"cycle past the line", cycleAt, 80},
                   Damage{"register count", 0, 15}}) {
        auto bad = good;
        bad[d.at] = d.value;
        Memory mem3;
        MOS656x target(MOS656x::Model::pal6561);
    wire(target, mem3);
        // A mark that a half-done load would overwrite: a refused state must leave the registers
        // and the line as they were.
        target.registers[7] = 0x77;
        StateReader br(bad);
        target.load(br);
        EXPECT_TRUE(br.failed()) << d.what;
        EXPECT_EQ(target.registers[7], 0x77) << d.what;
        EXPECT_EQ(target.line, 0) << d.what;
    }
}
