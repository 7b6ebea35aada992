// The object processor: the list walk, every bitmap depth with reflect, rmw and trans,
// scaled bitmaps, branches, GPU and stop objects and the written-back objects, on lists
// the tests build in DRAM; and its shortcuts against the plain per-pixel rule.
#include "systems/jaguar/ObjectProcessor.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>

using namespace vantile::jaguar;
using OP = ObjectProcessor;

namespace {

// Stands in for the host side of the processor: one 16 KiB memory holds both the colour table and
// the line buffer, and the remaining members are plain counters and values that a test sets or
// reads. Everything starts at zero, so a pixel that reads 0 has either not been drawn or was drawn
// as 0; tests that must tell the two apart fill the buffer first.
struct FakeTom final : ObjectProcessorHost {
    std::array<uint8_t, 0x4000> ram{};
    uint32_t olp = 0;
    uint16_t obf = 0;
    // Counts writes to the object flag, separately from its value in obf. A GPU routine answers by
    // raising this count, so an answer registers even when obf keeps the same value.
    int64_t obfWrites = 0;
    int opInterrupts = 0;
    std::function<void()> gpu;
    uint8_t* tomMemory() override { return ram.data(); }
    uint32_t objectListPointer() const override { return olp; }
    uint16_t objectFlag() const override { return obf; }
    int64_t objectFlagWrites() const override { return obfWrites; }
    void raiseObjectProcessorInterrupt() override { ++opInterrupts; }
    // With no gpu function set this does nothing and obfWrites stays put, which the walk takes as
    // a GPU object that got no answer.
    void runGPUObject() override {
        if (gpu) gpu();
    }
    // Line buffer pixels are 16-bit big-endian, two bytes each from 0x1800, so pixel 7 is at
    // 0x180E and 0x180F. There is no range check, so x must stay inside the buffer.
    uint16_t pixel(int x) const { return uint16_t(ram[0x1800 + 2 * x] << 8 | ram[0x1801 + 2 * x]); }
    void setPixel(int x, uint16_t v) {
        ram[0x1800 + 2 * x] = uint8_t(v >> 8);
        ram[0x1801 + 2 * x] = uint8_t(v);
    }
    // Colour entries are also big-endian words, starting at 0x400: entry 0x23 occupies 0x446 and
    // 0x447.
    void setColour(int i, uint16_t v) {
        ram[0x400 + 2 * i] = uint8_t(v >> 8);
        ram[0x401 + 2 * i] = uint8_t(v);
    }
};

// Packs the first phrase of an object: type in bits 0-2, ypos in 3-13, height in 14-23, link from
// 24 and data from 43. Both addresses are stored in units of 8 bytes, so their low three bits are
// lost and they must be phrase aligned. Link is not masked: an address of 0x400000 or more would
// spill into the data field.
constexpr uint64_t obj(int type, uint32_t ypos, uint32_t height, uint32_t link, uint32_t data) {
    return uint64_t(type) | uint64_t(ypos & 0x7FF) << 3 | uint64_t(height & 0x3FF) << 14 |
           uint64_t(link >> 3) << 24 | uint64_t(data >> 3) << 43;
}
// The second phrase of a bitmap object, with defaults that describe one phrase of four 16-bit
// pixels at x 0. Designated initialisers must name the fields in the order declared here, so
// reordering them breaks the tests that use them.
struct Shape {
    int xpos = 0, depth = 4, pitch = 1, dwidth = 1, iwidth = 1, index = 0, firstpix = 0;
    bool reflect = false, rmw = false, trans = false;
    // Only xpos is masked, which turns a negative position into 12-bit two's complement: -1
    // becomes 0xFFF. The other fields are shifted in as they are, so an oversized value would
    // corrupt its neighbour; depth has to stay within 0-7 and firstpix within 0-63.
    uint64_t phrase() const {
        return uint64_t(uint32_t(xpos) & 0xFFF) | uint64_t(depth) << 12 | uint64_t(pitch) << 15 |
               uint64_t(dwidth) << 18 | uint64_t(iwidth) << 28 | uint64_t(index) << 38 | uint64_t(reflect) << 45 |
               uint64_t(rmw) << 46 | uint64_t(trans) << 47 | uint64_t(firstpix) << 49;
    }
};
constexpr uint64_t stopObject(bool interrupt = false) { return 4 | (interrupt ? 8 : 0); }
// The condition code travels in the low bits of the height field, and the data field is unused.
constexpr uint64_t branch(int cc, uint32_t ypos, uint32_t link) { return obj(3, ypos, uint32_t(cc), link, 0); }
// Packs the third phrase of a scaled bitmap. The factors count in 32nds: 32 is life size, 64
// doubles and 16 halves. The remainder sits above them in bits 16-23.
constexpr uint32_t scale(int h, int v, int remainder) { return uint32_t(h) | uint32_t(v) << 8 | uint32_t(remainder) << 16; }

// A processor wired to its own bus and fake host. tom is declared before op because op is
// constructed from it, and op.bus points into this same object, so a Rig has to stay where it was
// built.
struct Rig {
    JaguarBus bus;
    FakeTom tom;
    OP op{tom};
    Rig() { op.bus = &bus; }
    // Phrases are stored high long first, so the low half of a phrase at 0x1010 is found at
    // 0x1014. get() reads them back in the same order.
    void put(uint32_t a, uint64_t v) {
        bus.writeLong(a, uint32_t(v >> 32));
        bus.writeLong(a + 4, uint32_t(v));
    }
    uint64_t get(uint32_t a) { return uint64_t(bus.readLong(a)) << 32 | bus.readLong(a + 4); }
    // A bitmap at `at` followed by a stop object at at + 16.
    void bitmap(uint32_t at, uint32_t ypos, uint32_t height, uint32_t data, const Shape& s) {
        put(at, obj(0, ypos, height, at + 16, data));
        put(at + 8, s.phrase());
        put(at + 16, stopObject());
        // Pointing the list at this bitmap is a side effect to keep in mind: a test that places
        // another object in front must set olp again afterwards.
        tom.olp = at;
    }
    // Same arrangement for a scaled bitmap, which has three phrases. The stop object goes at at +
    // 32, leaving the phrase at at + 24 unused.
    void scaled(uint32_t at, uint32_t ypos, uint32_t height, uint32_t data, const Shape& s, uint32_t sc) {
        put(at, obj(1, ypos, height, at + 32, data));
        put(at + 8, s.phrase());
        put(at + 16, sc);
        put(at + 32, stopObject());
        tom.olp = at;
    }
    void line(uint32_t vc) { op.processLine(vc); }
};

// These two undo the packing in obj(), so that tests can read the height and data address that the
// processor wrote back after a line.
uint32_t heightOf(uint64_t p) { return uint32_t(p >> 14) & 0x3FF; }
uint32_t dataOf(uint64_t p) { return uint32_t(p >> 43) << 3; }

}  // namespace

TEST(ObjectProcessor, BitmapDrawsHeightLinesThenStopsAndWritesItselfBack) {
    Rig t;
    // Four rows are stored for a height of 3. The extra row holds 0x4444, so drawing one line too
    // many would leave a visible pixel.
    for (int row = 0; row < 4; ++row) t.put(0x10000 + 8 * uint32_t(row), uint64_t(0x1111 * (row + 1)) << 48);
    t.bitmap(0x1000, 40, 3, 0x10000, Shape{.xpos = 7});
    t.line(30);  // above ypos: not drawn
    EXPECT_EQ(t.tom.pixel(7), 0);
    for (int row = 0; row < 3; ++row) {
        // Cleared before each line, so the value checked must come from this row and not from the
        // one before.
        t.tom.setPixel(7, 0);
        // The line counter moves by 2 per drawn row, so the three rows fall on 40, 42 and 44, and
        // 46 finds the height used up.
        t.line(40 + 2 * uint32_t(row));
        EXPECT_EQ(t.tom.pixel(7), 0x1111 * (row + 1)) << row;
    }
    t.tom.setPixel(7, 0);
    t.line(46);
    EXPECT_EQ(t.tom.pixel(7), 0);
    EXPECT_EQ(heightOf(t.get(0x1000)), 0u);
    // With dwidth 1 each drawn row moves the data address on by one phrase: 0x10000 + 3 * 8 =
    // 0x10018.
    EXPECT_EQ(dataOf(t.get(0x1000)), 0x10000u + 3 * 8);
    EXPECT_EQ(t.op.ob, t.get(0x1010)) << "ob holds the last object read: the stop";
}

TEST(ObjectProcessor, EveryDepthDrawsItsPixelsFromTheTopOfThePhrase) {
    struct Case {
        int depth;
        uint64_t phrase;
        std::vector<uint16_t> expect;  // first pixels in the line buffer
    };
    const Case cases[] = {
        {0, 0xA000000000000000ull, {0xC001, 0xC000, 0xC001, 0xC000}},  // 1 bit: 1,0,1,0 through entries 1/0
        {1, 0x1B00000000000000ull, {0xC000, 0xC001, 0xC002, 0xC003}},  // 2 bits: 0,1,2,3
        {2, 0x0F3C000000000000ull, {0xC000, 0xC00F, 0xC003, 0xC00C}},  // 4 bits
        {3, 0x00FF7F0000000000ull, {0xC000, 0xC0FF, 0xC07F, 0xC000}},  // 8 bits
        {4, 0x1234567890ABCDEFull, {0x1234, 0x5678, 0x90AB, 0xCDEF}},  // 16 bits
        // 24-bit: the long AABBCCDD drops CC; bytes are AA BB 00 DD.
        {5, 0xAABBCCDD11223344ull, {0xAABB, 0x00DD, 0x1122, 0x0044}},
        {6, 0xFFFFFFFFFFFFFFFFull, {0, 0, 0, 0}},  // no colour
    };
    for (const Case& c : cases) {
        Rig t;
        // Each entry holds its own number under 0xC000, so an expected value such as 0xC00F shows
        // directly which entry was looked up.
        for (int i = 0; i < 256; ++i) t.tom.setColour(i, uint16_t(0xC000 | i));
        t.put(0x20000, c.phrase);
        // A non-zero background makes the depth 6 case meaningful: its expected zeros have to be
        // written over 0x5555.
        for (int x = 0; x < 8; ++x) t.tom.setPixel(x, 0x5555);
        t.bitmap(0x1000, 0, 1, 0x20000, Shape{.depth = c.depth});
        t.line(0);
        for (size_t x = 0; x < c.expect.size(); ++x) EXPECT_EQ(t.tom.pixel(int(x)), c.expect[x]) << c.depth << " " << x;
    }
}

TEST(ObjectProcessor, FirstpixReflectIndexAndTrans) {
    {  // firstpix 5 at xpos 100: row pixel 5 lands at 100; reflected, pixel 6 at 99.
        for (bool reflect : {false, true}) {
            Rig t;
            // Every pixel holds its position in the row plus one, so 0 is left to mean not drawn.
            // Pixel 5 is the second of the second phrase: 4 * 1 + 2 = 6.
            for (int p = 0; p < 4; ++p)
                t.put(0x20000 + 8 * uint32_t(p), uint64_t(4 * p + 1) << 48 | uint64_t(4 * p + 2) << 32 |
                                                      uint64_t(4 * p + 3) << 16 | uint64_t(4 * p + 4));
            t.bitmap(0x1000, 0, 1, 0x20000, Shape{.xpos = 100, .iwidth = 4, .firstpix = 5, .reflect = reflect});
            t.line(0);
            EXPECT_EQ(t.tom.pixel(100), 6) << "row pixel 5 has value 6";
            EXPECT_EQ(t.tom.pixel(reflect ? 99 : 101), 7);
            // The side facing away from the drawing direction stays empty, which shows that row
            // pixel 4, just before firstpix, was left out.
            EXPECT_EQ(t.tom.pixel(reflect ? 101 : 99), 0);
        }
    }
    {  // 4-bit value 3 with index 0x15 reads entry 0x23.
        Rig t;
        t.tom.setColour(0x23, 0xBEEF);
        t.put(0x20000, 0x3000000000000000ull);
        // At 4 bits per pixel the index supplies the upper nibble of the entry: 0x15 doubled is
        // 0x2A, whose upper part 0x20 joins the pixel value 3 to give 0x23.
        t.bitmap(0x1000, 0, 1, 0x20000, Shape{.depth = 2, .index = 0x15});
        t.line(0);
        EXPECT_EQ(t.tom.pixel(0), 0xBEEF);
    }
    {  // trans skips raw value 0 even though colour 0 is not black.
        Rig t;
        t.tom.setColour(0, 0x1234);
        t.tom.setColour(5, 0x5678);
        t.put(0x20000, 0x0005000000000000ull);
        t.tom.setPixel(0, 0xAAAA);
        t.tom.setPixel(2, 0xAAAA);
        t.bitmap(0x1000, 0, 1, 0x20000, Shape{.depth = 3, .trans = true});
        t.line(0);
        EXPECT_EQ(t.tom.pixel(0), 0xAAAA);
        EXPECT_EQ(t.tom.pixel(1), 0x5678);
        EXPECT_EQ(t.tom.pixel(2), 0xAAAA);
    }
}

TEST(ObjectProcessor, CryReadModifyWriteAddsClampedDeltas) {
    // The pixel read from memory is a set of signed deltas: two colour nibbles from -8 to 7 and an
    // intensity byte from -128 to 127. Each part clamps by itself, without a carry into its
    // neighbour.
    struct Case {
        uint16_t add, stored, expect;
    };
    const Case cases[] = {
        {0x0F10, 0x8880, 0x8790},  // 8 + 0, 8 - 1, 0x80 + 0x10
        {0x7000, 0xC000, 0xF000},  // colour nibble clamps at 15
        {0x8000, 0x3000, 0x0000},  // and at 0
        {0x0080, 0x0010, 0x0000},  // intensity -128 clamps at 0
        {0x007F, 0x00F0, 0x00FF},  // and at 255
        {0x0000, 0x1234, 0x1234},
    };
    for (const Case& c : cases) {
        Rig t;
        t.put(0x20000, uint64_t(c.add) << 48);
        // The stored pixel must be in the line buffer before the line runs, because rmw adds to
        // what is already there.
        t.tom.setPixel(0, c.stored);
        t.bitmap(0x1000, 0, 1, 0x20000, Shape{.rmw = true});
        t.line(0);
        EXPECT_EQ(t.tom.pixel(0), c.expect) << std::hex << c.add << " + " << c.stored;
    }
}

TEST(ObjectProcessor, ScaledBitmapHorizontalSteps) {
    // Draws one line of eight pixels valued 1 to 8 from x 10 in a fresh Rig and returns the first
    // 30 buffer pixels together with the written-back first phrase.
    auto run = [](int hscale, bool reflect, int firstpix = 0) {
        Rig t;
        t.put(0x20000, 0x0001000200030004ull);
        t.put(0x20008, 0x0005000600070008ull);
        t.scaled(0x1000, 0, 2, 0x20000, Shape{.xpos = 10, .iwidth = 2, .firstpix = firstpix, .reflect = reflect},
                 scale(hscale, 32, 32));
        t.line(0);
        std::vector<uint16_t> out;
        for (int x = 0; x < 30; ++x) out.push_back(t.tom.pixel(x));
        return std::make_pair(out, t.get(0x1000));
    };
    using V = std::vector<uint16_t>;
    auto [twice, _] = run(64, false);
    // Eight pixels at double width cover x 10 to 25; the final 0 at x 26 shows that the row ends
    // there.
    EXPECT_EQ(V(twice.begin() + 10, twice.begin() + 27), V({1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 0}));
    auto [half, __] = run(16, false);
    // At half width every second pixel is dropped, beginning with the second, so four remain at x
    // 10 to 13.
    EXPECT_EQ(V(half.begin() + 10, half.begin() + 15), V({1, 3, 5, 7, 0}));
    auto [left, ___] = run(32, true, 2);  // firstpix shifts the scaled row: starts at 12, leftwards
    EXPECT_EQ(V(left.begin() + 4, left.begin() + 14), V({0, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    Rig t;
    t.put(0x20000, 0x0001000200030004ull);
    t.scaled(0x1000, 0, 2, 0x20000, Shape{.xpos = 10}, scale(0, 32, 32));
    // Taken before the line runs, since a normal line would write both phrases back with new
    // values.
    const uint64_t before = t.get(0x1000), third = t.get(0x1010);
    t.line(0);
    EXPECT_EQ(t.tom.pixel(10), 0);
    EXPECT_EQ(t.get(0x1000), before) << "hscale 0 leaves the object unchanged";
    EXPECT_EQ(t.get(0x1010), third);
}

TEST(ObjectProcessor, ScaledBitmapVerticalSteps) {
    // The expected values follow one rule: each line takes 32 from the remainder, then, while the
    // result is negative and height is left, adds vscale and moves on one row. For vscale 64 from
    // 0: -32 + 64 = 32 after one row, then 32 - 32 = 0 with no move, then one row again.
    struct Case {
        int vscale, remainder;
        uint32_t height;
        // Pairs of rows consumed since the start and the remainder byte left in the third phrase.
        // Rows are totals, not steps per line.
        std::vector<std::pair<uint32_t, uint32_t>> rowsAndRemainder;  // after each processed line
    };
    const Case cases[] = {
        {16, 16, 9, {{1, 0}, {3, 0}, {5, 0}}},  // first line one row, then two each
        {16, 48, 9, {{0, 16}, {1, 0}, {3, 0}}},  // 48 repeats the row once
        {0, 32, 9, {{0, 0}, {1, 0}, {2, 0}}},    // vscale 0 is 32
        {64, 0, 9, {{1, 32}, {1, 0}, {2, 32}}},  // doubled: every row shown twice
        {8, 0, 2, {{2, 0xF0}}},                  // height runs out first: -32 + 8 + 8
    };
    for (const Case& c : cases) {
        Rig t;
        t.scaled(0x1000, 0, c.height, 0x20000, Shape{.dwidth = 1}, scale(32, c.vscale, c.remainder));
        for (size_t i = 0; i < c.rowsAndRemainder.size(); ++i) {
            t.line(0);
            const uint64_t p = t.get(0x1000);
            EXPECT_EQ(dataOf(p), 0x20000 + 8 * c.rowsAndRemainder[i].first) << c.vscale << "/" << c.remainder << " " << i;
            EXPECT_EQ(heightOf(p), c.height - c.rowsAndRemainder[i].first);
            EXPECT_EQ(t.bus.readLong(0x1014) >> 16 & 0xFF, c.rowsAndRemainder[i].second);
            // The write-back must touch the remainder alone: both scale factors stay as stored,
            // and a vscale of 0 remains 0 although it counts as 32.
            EXPECT_EQ(t.bus.readLong(0x1014) & 0xFFFF, uint32_t(c.vscale << 8 | 32));
        }
    }
}

TEST(ObjectProcessor, BranchesStopsAndLoops) {
    // As the table shows, code 0 is taken when ypos equals vc or is 0x7FF, code 1 when ypos is
    // greater, code 2 when it is less, and code 3 when the object flag is set. Codes 5 and 7 fall
    // through even with the flag set.
    struct Case {
        int cc;
        uint32_t ypos, vc;
        uint16_t obf;
        bool taken;
    };
    const Case cases[] = {
        {0, 0x7FF, 10, 0, true}, {0, 10, 10, 0, true}, {0, 11, 10, 0, false}, {1, 11, 10, 0, true},
        {1, 10, 10, 0, false},   {2, 9, 10, 0, true},  {2, 10, 10, 0, false}, {3, 0, 10, 1, true},
        {3, 0, 10, 0, false},    {4, 0, 11, 0, true},  {4, 0, 10, 0, false},  {5, 0, 10, 1, false},
        {7, 0x7FF, 10, 1, false},
    };
    for (const Case& c : cases) {
        Rig t;
        // branch at 0x1000 -> 0x1100 (pixel 1 at x 0), else falls to 0x1008 (pixel 2 at x 0)
        t.put(0x1000, branch(c.cc, c.ypos, 0x1100));
        // Both bitmaps link straight to the stop at 0x1200. That keeps the fall-through bitmap
        // from running on into the branch target, which would draw over its pixel.
        t.put(0x1008, obj(0, 0, 5, 0x1200, 0x20008));
        t.put(0x1010, Shape{}.phrase());
        t.put(0x1100, obj(0, 0, 5, 0x1200, 0x20000));
        t.put(0x1108, Shape{}.phrase());
        t.put(0x1200, stopObject());
        t.put(0x20000, 1ull << 48);
        t.put(0x20008, 2ull << 48);
        t.tom.olp = 0x1000;
        t.tom.obf = c.obf;
        t.line(c.vc);
        EXPECT_EQ(t.tom.pixel(0), c.taken ? 1 : 2) << "cc " << c.cc << " ypos " << c.ypos << " vc " << c.vc;
    }
    {  // stop objects: bit 3 raises the interrupt
        Rig t;
        t.put(0x1000, stopObject(false));
        t.tom.olp = 0x1000;
        t.line(0);
        EXPECT_EQ(t.tom.opInterrupts, 0);
        t.put(0x1000, stopObject(true));
        t.line(0);
        EXPECT_EQ(t.tom.opInterrupts, 1);
    }
    {  // a bitmap linking to itself is drawn once per line
        Rig t;
        t.put(0x1000, obj(0, 0, 10, 0x1000, 0x20000));
        // With rmw each drawing adds 1 to the pixel, so a second pass over the same object within
        // the line would show as 2, and as a height of 8.
        t.put(0x1008, Shape{.rmw = true}.phrase());
        t.put(0x20000, 0x0001ull << 48);
        t.tom.olp = 0x1000;
        t.line(0);
        EXPECT_EQ(t.tom.pixel(0), 1);
        EXPECT_EQ(heightOf(t.get(0x1000)), 9u);
    }
    {  // a list of more than 600 objects is cut there; types 5-7 are stepped over
        Rig t;
        for (uint32_t i = 0; i < 700; ++i) t.put(0x1000 + 8 * i, 5 + i % 3);
        t.put(0x1000 + 8 * 700, stopObject(true));
        t.tom.olp = 0x1000;
        t.line(0);
        EXPECT_EQ(t.tom.opInterrupts, 0);
        // Starting 200 objects later leaves 500 to step over before the stop, which is below the
        // limit, so this time the interrupt is raised.
        t.tom.olp = 0x1000 + 8 * 200;
        t.line(0);
        EXPECT_EQ(t.tom.opInterrupts, 1);
    }
}

TEST(ObjectProcessor, GPUObjectsWaitForTheObjectFlag) {
    for (bool answers : {false, true}) {
        Rig t;
        int runs = 0;
        t.tom.gpu = [&] {
            ++runs;
            // Raising the write count is the whole answer; the flag's value is left at 0.
            if (answers) ++t.tom.obfWrites;
        };
        t.put(0x1000, obj(2, 20, 0, 0, 0));  // GPU object for lines from 20
        t.bitmap(0x1008, 0, 5, 0x20000, Shape{.dwidth = 0});
        t.put(0x20000, 0x7777ull << 48);
        t.tom.olp = 0x1000;
        t.line(10);
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(t.tom.pixel(0), 0x7777) << "skipped before its line";
        t.tom.setPixel(0, 0);
        t.line(20);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(t.tom.pixel(0), answers ? 0x7777 : 0) << "no answer ends the walk";
    }
    // ypos 0x7FF runs the GPU on every line; otherwise from ypos on.
    struct Case {
        uint32_t ypos, line;
        bool runs;
    };
    for (const Case c : {Case{0x7FF, 0, true}, Case{0x7FF, 500, true}, Case{30, 29, false}, Case{30, 31, true}}) {
        Rig t;
        int runs = 0;
        t.tom.gpu = [&] { ++runs; };
        t.put(0x1000, obj(2, c.ypos, 0, 0, 0));
        t.put(0x1008, stopObject(true));
        t.tom.olp = 0x1000;
        t.line(c.line);
        EXPECT_EQ(runs, c.runs ? 1 : 0) << c.ypos << " at " << c.line;
        // A GPU that does not answer ends the walk before the stop object.
        EXPECT_EQ(t.tom.opInterrupts, c.runs ? 0 : 1) << c.ypos << " at " << c.line;
    }
}

TEST(ObjectProcessor, BusFaultEndsTheWalkAndPropagates) {
    JaguarBus bus(0x100000);  // 1 MiB of DRAM: the upper half holds nothing
    bus.unmappedPolicy = UnmappedPolicy::fault;
    FakeTom tom;
    OP op(tom);
    op.bus = &bus;
    // A branch with ypos 0x7FF is taken on every line, so the walk goes on to fetch an object from
    // 0x180000, beyond the 1 MiB of memory. The resulting BusError has to pass out of processLine
    // to its caller.
    bus.writeLong(0x1000, uint32_t(obj(3, 0x7FF, 0, 0x180000, 0) >> 32));
    bus.writeLong(0x1004, uint32_t(obj(3, 0x7FF, 0, 0x180000, 0)));
    tom.olp = 0x1000;
    EXPECT_THROW(op.processLine(0), BusError);
}

TEST(ObjectProcessor, WalkLogShowsTheObjectsOfItsLine) {
    Rig t;
    std::vector<std::string> lines;
    t.op.walkLog = [&](const std::string& s) { lines.push_back(s); };
    t.op.walkLogVC = 12;
    t.bitmap(0x1000, 0, 5, 0x20000, Shape{});
    t.line(10);
    EXPECT_TRUE(lines.empty());
    t.line(12);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 30), "vc 12  001000 type 0 ypos 0  0");
    EXPECT_FALSE(t.op.walkLog) << "cleared after the stop object";
}

// Random lists over random DRAM: the shortcuts (direct paths, rows cut to the visible
// positions) leave the same line buffer and the same list in memory as the plain rule.
TEST(ObjectProcessor, ShortcutsEqualThePlainRuleOnRandomLists) {
    // The fixed seed lets a failing trial be repeated with the same build. Several pick() calls
    // are arguments of a single call, whose evaluation order is unspecified in C++, so another
    // compiler may produce different lists.
    std::mt19937 rng(75);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    for (int trial = 0; trial < 300; ++trial) {
        Rig a, b;
        // Only b gives up the shortcuts; both rigs otherwise receive identical memory, lists and
        // lines.
        b.op.shortcuts = false;
        std::vector<uint8_t> image(0x8000);
        // At least a quarter of the bytes are zero, so trans meets plenty of pixels to skip.
        for (auto& v : image) v = uint8_t(pick(4) == 0 ? 0 : rng());
        std::array<uint8_t, 0x4000> ram{};
        for (auto& v : ram) v = uint8_t(rng());
        const int objects = 1 + pick(6);
        uint32_t at = 0x1000;
        std::vector<std::pair<uint32_t, uint64_t>> list;
        for (int i = 0; i < objects; ++i) {
            const bool scaledObj = pick(3) == 0;
            // One object in four takes any signed 12-bit position, from -2048 to 2047, so that
            // many rows begin or lie outside the buffer; the others start between -100 and 799.
            Shape s{.xpos = pick(4) == 0 ? pick(4096) - 2048 : pick(900) - 100,
                    .depth = pick(8),
                    .pitch = pick(3),
                    .dwidth = pick(4),
                    .iwidth = 1 + pick(pick(5) == 0 ? 200 : 12),
                    .index = pick(128),
                    .firstpix = pick(64),
                    .reflect = pick(2) == 1,
                    .rmw = pick(3) == 0,
                    .trans = pick(2) == 1};
            const uint32_t next = at + (scaledObj ? 32 : 16);
            list.emplace_back(at, obj(scaledObj ? 1 : 0, uint32_t(pick(3)), uint32_t(pick(4)), next,
                                      0x10000 + 8 * uint32_t(pick(0x800))));
            list.emplace_back(at + 8, s.phrase());
            // An hscale of 0 is made more likely here because it takes a path of its own. The
            // random bits above it fill vscale and the remainder.
            if (scaledObj) list.emplace_back(at + 16, uint64_t(pick(8) == 0 ? 0 : pick(256)) | uint64_t(rng()) << 8);
            at = next;
        }
        list.emplace_back(at, stopObject());
        for (Rig* r : {&a, &b}) {
            for (size_t i = 0; i < image.size(); ++i) r->bus.writeByte(0x10000 + uint32_t(i), image[i]);
            for (auto [where, v] : list) r->put(where, v);
            // Random contents in the line buffer as well as the colour table make a skipped or
            // surplus write show up, and give rmw varied values to add to.
            r->tom.ram = ram;
            r->tom.olp = 0x1000;
            for (uint32_t vc = 0; vc < 6; vc += 2) r->line(vc);
        }
        ASSERT_EQ(a.tom.ram, b.tom.ram) << "trial " << trial;
        // At this point at is the address of the stop object, so the comparison covers the whole
        // list, including written-back heights, data addresses and remainders.
        for (uint32_t x = 0x1000; x < at + 8; x += 4) ASSERT_EQ(a.bus.readLong(x), b.bus.readLong(x)) << trial;
        EXPECT_LE(a.op.pixelSteps, b.op.pixelSteps);
    }
}

// A hostile list: 600 objects each asking for the largest scaled row (521,730 pixels).
// Rows stop once their positions have left the buffer, so the line costs at most the
// buffer's width per object.
TEST(ObjectProcessor, HostileScaledRowsStopAtTheBufferEdge) {
    Rig t;
    for (uint32_t i = 0; i < 600; ++i) {
        const uint32_t at = 0x1000 + 32 * i;
        t.put(at, obj(1, 0, 0x3FF, at + 32, 0x100000));
        // The largest row comes from depth 0: 1023 phrases of 64 pixels are 65,472, and 255/32 of
        // that is 521,730.
        t.put(at + 8, Shape{.xpos = i % 2 ? -2000 : 700, .depth = i % 3 ? 0 : 5, .iwidth = 1023,
                            .reflect = i % 4 == 1}.phrase());
        t.put(at + 16, scale(255, 32, 32));
    }
    t.tom.olp = 0x1000;
    t.line(0);
    // The limit is 432,000 steps for all 600 objects together, less than a single uncut row of the
    // largest kind.
    EXPECT_LE(t.op.pixelSteps, 600u * 720u);
    // The same picture as the plain rule on a few of them.
    Rig a, b;
    b.op.shortcuts = false;
    for (Rig* r : {&a, &b}) {
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t at = 0x1000 + 32 * i;
            r->put(at, obj(1, 0, 0x3FF, i == 3 ? 0x1000 + 32 * 4 : at + 32, 0x100000 + 64 * i));
            r->put(at + 8, Shape{.xpos = int(i) * 300 - 400, .depth = int(i), .iwidth = 60, .reflect = i == 2}.phrase());
            r->put(at + 16, scale(200, 32, 32));
        }
        r->put(0x1000 + 32 * 4, stopObject());
        // The product wraps at 32 bits, which is well defined for unsigned values and gives both
        // rigs the same varied bitmap data.
        for (uint32_t x = 0; x < 0x2000; x += 4) r->bus.writeLong(0x100000 + x, x * 2654435761u);
        r->tom.olp = 0x1000;
        r->line(0);
    }
    EXPECT_EQ(a.tom.ram, b.tom.ram);
    // Strictly fewer steps are expected: the depth 0 row alone is 60 * 64 = 3,840 pixels, 24,000
    // positions at a scale of 200/32, far more than the buffer can show.
    EXPECT_LT(a.op.pixelSteps, b.op.pixelSteps);
}
