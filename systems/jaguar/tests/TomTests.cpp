// Tom: the halfline counter, scan-out geometry and pixel modes, the CRY colours, the
// register window with the interrupt controller and interval timer, the GPU it hosts,
// and its state record.
#include "systems/jaguar/Jerry.hpp"
#include "systems/jaguar/Tom.hpp"
#include "systems/jaguar/tools/JRiscAssembler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace vantile;
using namespace vantile::jaguar;

namespace {

// Members are built in declaration order, so the scheduler and bus exist before the Tom that uses
// them, and Tom is destroyed first. The framebuffer is set to 320 by 240, which the helpers and
// the pixel coordinates in the tests rely on.
struct Rig {
    explicit Rig(VideoRegion region = VideoRegion::ntsc) : tom(scheduler, region) {
        tom.attachBus(&bus);
        tom.configureFramebuffer(320, 240);
    }
    EventScheduler scheduler;
    JaguarBus bus;
    Tom tom;
    // Stores line-buffer pixel i straight into Tom's RAM, high byte first, without going through
    // the bus. Pixel 1 lands in bytes 0x1802 and 0x1803.
    void lb(int i, uint16_t v) {
        tom.ram()[0x1800 + 2 * i] = uint8_t(v >> 8);
        tom.ram()[0x1801 + 2 * i] = uint8_t(v);
    }
    // Reads the field being drawn, not the presented one. The stride is fixed at 320, so this
    // holds only while the working picture has that width; a 426-column picture has to be indexed
    // by hand.
    uint32_t at(int row, int col) const { return tom.work()[size_t(row) * 320 + size_t(col)]; }
    // Assembles GPU code at F03000 and starts the GPU there.
    void gpuProgram(const std::string& source, bool start = true) {
        // The prefix fixes the origin at F03000, which matches the copy to offset 0 of GPU RAM. A
        // failed ASSERT leaves only this helper, so the calling test carries on after the failure
        // is recorded.
        auto r = assembleJRisc(".gpu\n.org $F03000\n" + source);
        ASSERT_TRUE(r.ok) << r.error;
        std::copy(r.bytes.begin(), r.bytes.end(), tom.gpuRam().begin());
        tom.gpu().pc = 0xF03000;
        // The start goes through the bus like a 68000 write to the control register. It comes
        // after the code and pc are in place, because any later access may run the GPU.
        if (start) bus.writeLong(0xF02114, 1);
    }
};

// Gives the whole record as bytes, so two Toms can be compared by everything they save rather than
// field by field.
std::vector<uint8_t> save(const Tom& t) {
    StateWriter w;
    t.saveState(w);
    return w.data;
}

}  // namespace

// ---- video ----

TEST(TomVideo, HalflineCounterFieldLengthAndToggle) {
    // vp holds the last halfline number, so a field has vp + 1 halflines: 523 gives 524.
    for (auto [vp, length] : {std::pair{523, 524}, std::pair{623, 624}}) {
        Rig t;
        t.tom.vp = uint16_t(vp);
        EXPECT_EQ(t.tom.halflinesPerField(), length);
        int steps = 0;
        // A non-zero position, so the zero expected after the wrap shows that advancing resets it.
        t.tom.cyclesIntoHalfline = 77;
        while (!t.tom.advanceHalfline()) ++steps;
        // The loop counts the calls that return false; the call that wraps returns true and is not
        // counted, hence the 1 added.
        EXPECT_EQ(steps + 1, length);
        // The low 11 bits have wrapped to 0 and bit 11, the field bit, is now set. A second field
        // clears it again.
        EXPECT_EQ(t.tom.vc, 0x800u);
        EXPECT_EQ(t.tom.cyclesIntoHalfline, 0u);
        while (!t.tom.advanceHalfline()) {}
        EXPECT_EQ(t.tom.vc, 0u) << "the field bit toggles back";
    }
}

TEST(TomVideo, VideoInterruptAtVi) {
    Rig t;
    t.bus.writeByte(0xF000E1, Tom::irqVideo);
    int raised = 0;
    // A vi of 0 raises nothing although the counter passes through 0, while 523 matches once in
    // each of the two fields walked below.
    for (uint16_t vi : {uint16_t(0), uint16_t(523)}) {
        t.tom.vi = vi;
        raised = 0;
        for (int i = 0; i < 524 * 2; ++i) {
            t.tom.advanceHalfline();
            t.tom.checkVideoInterrupt();
            if (t.tom.pendingIRQs() & Tom::irqVideo) {
                ++raised;
                // The mask drops the field bit, so the same halfline number is expected in both
                // fields.
                EXPECT_EQ(t.tom.vc & 0x7FF, 523u);
                // Acknowledging here clears the pending bit; left set, it would be counted again
                // on the following halflines.
                t.bus.writeByte(0xF000E0, Tom::irqVideo);
            }
        }
        EXPECT_EQ(raised, vi == 0 ? 0 : 2) << vi;
    }
}

TEST(TomVideo, WhichHalflinesDrawWhichRows) {
    // Every displayed halfline marks its row with the halfline number as a 16-bit RGB pixel.
    struct Case {
        VideoRegion region;
        uint16_t vdb, vde;
        int firstWalked, lastWalked;  // even halflines the object processor runs on
    };
    // vde is exclusive: with 496 the last halfline walked is 494. With vde wide open the NTSC walk
    // ends at 506, while the PAL case reaches 522, the last even number among the 524 halflines
    // the loop visits.
    const Case cases[] = {
        {VideoRegion::ntsc, 20, 0xFFFF, 20, 506},
        {VideoRegion::pal, 20, 0xFFFF, 20, 522},
        {VideoRegion::ntsc, 46, 496, 46, 494},
    };
    for (const Case& c : cases) {
        Rig t(c.region);
        t.tom.vdb = c.vdb;
        t.tom.vde = c.vde;
        t.tom.vmode = 6 | 0x80 | (3 << 9);  // 16-bit RGB, background on, 4 clocks a pixel
        int first = -1, last = -1;
        t.tom.vc = 0;
        for (int i = 0; i < 524; ++i) {
            // The background is set before the draw because the same call fills the line buffer
            // with it and shows the row. Halfline 26 is pixel 0x001A, whose six green bits hold
            // 26, so row 0 becomes 0x006800.
            t.tom.bg = uint16_t(t.tom.vc & 0x7FF);
            if (t.tom.drawHalfline()) {
                EXPECT_EQ(t.tom.vc & 1, 0u);
                if (first < 0) first = int(t.tom.vc);
                last = int(t.tom.vc);
            }
            t.tom.advanceHalfline();
        }
        EXPECT_EQ(first, c.firstWalked);
        EXPECT_EQ(last, c.lastWalked);
        for (int row = 0; row < 240; ++row) {
            // Row 0 shows halfline 26 and each row takes two. Starting at vdb 20, the object
            // processor therefore runs on 20, 22 and 24 before any visible row; with vdb 46 the
            // first ten rows stay black.
            const int halfline = 26 + 2 * row;
            const bool drawn = halfline >= c.vdb && halfline < std::min<int>(c.vde, c.lastWalked + 1);
            EXPECT_EQ(t.at(row, 0), drawn ? Tom::rgb16ToRGB(uint16_t(halfline)) : 0u) << "row " << row;
        }
    }
}

TEST(TomVideo, HorizontalWindowAndPixelWidth) {
    Rig t;
    t.tom.vdb = 0;
    t.tom.vde = 600;
    t.tom.vmode = 6;  // 16-bit RGB
    // The blue field is bits 6 to 10, five bits wide, so the index it shows repeats every 32
    // pixels. The expectations below are therefore masked with 31.
    for (int i = 0; i < 720; ++i) t.lb(i, uint16_t(i << 6));  // blue field = i & 31 shows the index
    auto blueIndex = [&](int col) { return int(t.at(0, col) >> 3 & 0x1F); };

    // Column c of a 320-wide picture stands at clock 200 + 4c. At four clocks a pixel and a window
    // starting at 0, column 0 shows pixel 50.
    t.tom.vmode = 6 | (3 << 9);  // width 4: one line-buffer pixel a column
    t.tom.scanoutRow(26);
    for (int c = 0; c < 320; ++c) EXPECT_EQ(blueIndex(c), (50 + c) & 31) << c;  // (200 + 4c) / 4
    t.tom.vmode = 6;  // width 1: every fourth pixel
    t.tom.scanoutRow(26);
    for (int c = 0; c < 10; ++c) EXPECT_EQ(blueIndex(c), (200 + 4 * c) & 31);

    t.tom.vmode = 6 | (3 << 9);
    // Bit 10 selects the second half of the line, which adds hp + 1 = 845 to the low bits. Column
    // 163 is clock 852, before the window, and column 164 is clock 856, one clock into pixel 0.
    t.tom.hdb1 = 0x400 | 10;  // 10 + hp + 1 = clock 855
    t.tom.hde = 0;            // open to the right edge
    // Pixel 0 was written as 0, which is black and could not be told from outside the window, so
    // it is made white.
    t.lb(0, 0xFFFF);
    t.tom.scanoutRow(26);
    for (int c = 0; c < 164; ++c) ASSERT_EQ(t.at(0, c), 0u) << c;
    EXPECT_EQ(t.at(0, 164), Tom::rgb16ToRGB(0xFFFF)) << "column 164 is clock 856: pixel 0";
    EXPECT_NE(t.at(0, 319), 0u);
    t.tom.hdb1 = 0;
    // Column 49 is clock 396 and shows pixel 99, whose blue value 3 is not black. The end is
    // exclusive, so clock 400 at column 50 is already dark.
    t.tom.hde = 400;
    t.tom.scanoutRow(26);
    EXPECT_NE(t.at(0, 49), 0u);
    EXPECT_EQ(t.at(0, 50), 0u) << "clock 400 is past the end";
}

TEST(TomVideo, EveryPixelShowsAtEachPixelWidth) {
    // A TV shows each pixel whatever its width: the picture's 1,280 clocks are one column
    // per pixel. Line-buffer pixel i holds i + 1 as 16-bit RGB, which the colour gives back.
    auto index = [](uint32_t rgb) { return int((rgb >> 19 & 31) << 11 | (rgb >> 3 & 31) << 6 | (rgb >> 10 & 63)) - 1; };
    for (int w = 1; w <= 8; ++w) {
        SCOPED_TRACE(w);
        Rig t;
        t.tom.vdb = 0;
        t.tom.vde = 600;
        t.tom.hdb1 = 200;  // the window begins at the picture's first column
        // Storing i + 1 keeps pixel 0 from being black, so black means that no pixel was shown
        // there.
        for (int i = 0; i < 720; ++i) t.lb(i, uint16_t(i + 1));
        // Bit 0 turns video on, which lets the row choose the picture's width; bits 9 to 11 hold
        // the pixel width minus one.
        t.tom.vmode = uint16_t(7 | (w - 1) << 9);  // video on, 16-bit RGB, w clocks a pixel
        t.tom.scanoutRow(26);
        t.tom.presentField();
        // Integer division drops a partial column: three clocks a pixel give 426 columns and seven
        // give 182.
        const int columns = 1280 / w;
        ASSERT_EQ(t.tom.shownWidth(), columns);
        EXPECT_EQ(t.tom.shownColumnClocks(), w);
        ASSERT_EQ(t.tom.framebuffer().size(), size_t(columns) * 240);
        for (int c = 0; c < std::min(columns, 720); ++c) ASSERT_EQ(index(t.tom.framebuffer()[size_t(c)]), c) << c;
        // Runs only at one clock a pixel, where the 1,280 columns outnumber the 720 pixels the
        // line buffer holds. At two clocks there are 640 columns and the buffer covers them.
        for (int c = 720; c < columns; ++c) ASSERT_EQ(t.tom.framebuffer()[size_t(c)], 0u) << c << ": past the line buffer";
    }

    // The field's first drawn row sets its columns: a later row of another width is sampled
    // at them, and the next field takes the width of its own first row.
    Rig t;
    t.tom.vdb = 0;
    t.tom.vde = 600;
    t.tom.hdb1 = 200;
    for (int i = 0; i < 720; ++i) t.lb(i, uint16_t(i + 1));
    // Bit 0 is clear here, so this row does not settle the field's width, and the three-clock row
    // drawn next can still set it to 426.
    t.tom.vmode = 6 | (2 << 9);  // video off: the width stays
    t.tom.scanoutRow(26);
    EXPECT_EQ(t.tom.fbWidth(), 320);
    t.tom.vmode = 7 | (2 << 9);  // three clocks
    t.tom.scanoutRow(26);
    t.tom.vmode = 7 | (3 << 9);  // four clocks: column c is clock 200 + 3c, pixel 3c / 4
    t.tom.scanoutRow(28);
    ASSERT_EQ(t.tom.fbWidth(), 426);
    // Halfline 28 is row 1, so it starts at index 426 of the working picture. Column 425 is 1,275
    // clocks into the picture and shows pixel 1275 / 4 = 318.
    for (int c : {0, 1, 2, 3, 100, 425}) EXPECT_EQ(index(t.tom.work()[size_t(426 + c)]), 3 * c / 4) << c;
    t.tom.presentField();
    EXPECT_EQ(t.tom.shownWidth(), 426);
    // vmode still says four clocks a pixel, and this is the first row of a new field, so the
    // working picture becomes 320 wide while the presented one keeps 426.
    t.tom.scanoutRow(26);
    EXPECT_EQ(t.tom.fbWidth(), 320);
    EXPECT_EQ(t.tom.shownWidth(), 426) << "the shown picture keeps its width until the field ends";
    t.tom.presentField();
    EXPECT_EQ(t.tom.shownWidth(), 320);
    EXPECT_EQ(t.tom.framebuffer().size(), 76800u);

    // A state keeps the picture; its length tells the width. Other lengths are refused.
    t.tom.vmode = 7 | (2 << 9);
    t.tom.scanoutRow(26);
    t.tom.presentField();
    const auto wide = save(t.tom);
    // Offset of the picture's pixel count: 50 bytes of registers, 16 KiB and 4 KiB of RAM, then 36
    // bytes of other fields.
    const size_t pictureAt = 50 + 0x4000 + 0x1000 + 36;
    // Only 426 × 240 is accepted. One pixel more or less is not a whole picture, and 427 columns
    // match none of the widths 1280 / w.
    for (uint32_t count : {426u * 240, 426u * 240 - 1, 426u * 240 + 1, 427u * 240}) {
        auto state = wide;
        // The count is a 32-bit value stored low byte first; just those four bytes change and the
        // rest of the record stays as saved.
        for (int i = 0; i < 4; ++i) state[pictureAt + size_t(i)] = uint8_t(count >> (8 * i));
        const bool whole = count == 426u * 240;
        Rig v;
        StateReader rr(state);
        EXPECT_EQ(v.tom.loadState(rr), whole) << count;
        // A refused state leaves the fresh rig at its configured 320 columns.
        EXPECT_EQ(v.tom.shownWidth(), whole ? 426 : 320) << count;
        if (!whole) continue;
        // The three clocks follow from the 426 columns of the loaded picture.
        EXPECT_EQ(v.tom.shownColumnClocks(), 3);
        EXPECT_EQ(v.tom.framebuffer(), t.tom.framebuffer());
        EXPECT_EQ(save(v.tom), wide);
    }
}

TEST(TomVideo, PixelModes) {
    struct Case {
        uint16_t vmode;
        std::array<uint8_t, 4> bytes;  // at line-buffer byte 0
        uint32_t rgb;
    };
    // In variable mode the low bit picks the format of each pixel: 0x003F is odd and so RGB, and
    // with that bit removed green is 0x3E, giving 0xF8, while 0xFF80 is even and so CRY. CRY
    // intensity scales the full colour and truncates: 0x21 × 128 / 255 = 16.56 becomes 0x10.
    const Case cases[] = {
        {0, {0x00, 0xFF, 0, 0}, 0x0201FF},          // CRY 0x00FF
        {0, {0xF0, 0xFF, 0, 0}, 0xFF0000},          // CRY 0xF0FF
        {0, {0x12, 0x00, 0, 0}, 0x000000},          // Y = 0
        {0, {0x12, 0x80, 0, 0}, 0x101380},          // 0x2127FF at 128/255
        {4, {0x00, 0xFF, 0, 0}, 0x0201FF},          // mode 2 is CRY too
        {6, {0xF8, 0x00, 0, 0}, 0xF80000},          // RGB16 red
        {6, {0x00, 0x3F, 0, 0}, 0x00FC00},          // green
        {6, {0x07, 0xC0, 0, 0}, 0x0000F8},          // blue
        {0x100, {0x00, 0x01, 0, 0}, 0x000000},      // variable: RGB black
        {0x100, {0x00, 0x3F, 0, 0}, 0x00F800},      // variable RGB: green's low bit is the selector
        {0x100, {0xFF, 0x80, 0, 0}, 0x808000},      // variable: CRY
        {2, {0x11, 0x22, 0x33, 0x44}, 0x221144},    // 24-bit: green, red, unused, blue
    };
    for (const Case& c : cases) {
        Rig t;
        t.tom.vdb = 0;
        // Four clocks a pixel with the window starting at clock 200 puts line-buffer byte 0 in
        // column 0, whether a pixel takes two bytes or four.
        t.tom.vmode = uint16_t(c.vmode | (3 << 9));
        t.tom.hdb1 = 200;
        std::copy(c.bytes.begin(), c.bytes.end(), t.tom.ram().begin() + 0x1800);
        t.tom.scanoutRow(26);
        EXPECT_EQ(t.at(0, 0), c.rgb) << std::hex << c.vmode << " " << int(c.bytes[0]) << int(c.bytes[1]);
    }
    EXPECT_EQ(Tom::cryToRGB(0xFF80), Tom::cryTable()[0xFF80]);
}

TEST(TomVideo, CryTableIsBuiltOnceForAllThreads) {
    // Each thread writes its own slot and both are joined before the slots are read, so the test
    // itself has no data race. Equal addresses show that one table is shared.
    const std::array<uint32_t, 65536>* seen[2] = {};
    std::thread a([&] { seen[0] = &Tom::cryTable(); });
    std::thread b([&] { seen[1] = &Tom::cryTable(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &Tom::cryTable());
    // The low byte is the intensity, so each of the 256 colour bytes gives black when it is 0.
    for (uint32_t hi = 0; hi < 256; ++hi) EXPECT_EQ(Tom::cryToRGB(uint16_t(hi << 8)), 0u);
}

TEST(TomVideo, LineBufferClearAndField) {
    Rig t;
    t.tom.vmode = 0x80 | (3 << 9);  // background on, four clocks a pixel
    t.tom.bg = 0x1234;
    t.tom.vdb = 0;
    // At 16 bits a pixel the fill covers 720 pixels, 1,440 bytes. Byte 1439 is therefore the low
    // half of the last background pixel and byte 1440 is left alone.
    t.tom.clearLineBuffer();
    t.tom.scanoutRow(26);
    EXPECT_EQ(t.at(0, 10), Tom::cryToRGB(0x1234));
    EXPECT_EQ(t.tom.ram()[0x1800 + 1439], 0x34);
    EXPECT_EQ(t.tom.ram()[0x1800 + 1440], 0x00);
    // vmode 2 also drops the background bit, so the clear writes zeros over the 0xAA pattern: 720
    // pixels of four bytes.
    t.tom.vmode = 2;  // 24-bit: the whole 2,880 bytes are cleared
    std::fill_n(t.tom.ram().begin() + 0x1800, 2880, 0xAA);
    t.tom.clearLineBuffer();
    EXPECT_EQ(t.tom.ram()[0x1800 + 2879], 0);
    EXPECT_EQ(t.tom.ram()[0x1800 + 2880], 0);

    // Presenting hands the drawn field over and leaves the working picture black, so rows not
    // drawn in the next field show nothing of this one.
    t.tom.presentField();
    EXPECT_EQ(t.tom.framebuffer()[10], Tom::cryToRGB(0x1234));
    EXPECT_EQ(t.tom.work()[10], 0u);
    EXPECT_EQ(t.tom.framebuffer().size(), 76800u);
}

TEST(TomVideo, ObjectListDrawsThroughTheHalfline) {
    Rig t;
    t.tom.vdb = 40;
    t.tom.vmode = 6 | (3 << 9);
    t.tom.hdb1 = 200;
    // a 16-bit bitmap of 4 pixels at x 2, height 1, then a stop object
    t.bus.writeLong(0x1000, 0);
    t.bus.writeLong(0x1004, 0);
    // First phrase of the bitmap, from the low bits up: type 0, start at halfline 40, height 1,
    // link to the next object at 0x1010 and data at 0x2000. The two addresses are stored in units
    // of eight bytes, hence the shifts by 3.
    const uint64_t bitmap = uint64_t(40) << 3 | uint64_t(1) << 14 | uint64_t(0x1010 >> 3) << 24 | uint64_t(0x2000 >> 3) << 43;
    t.bus.writeLong(0x1000, uint32_t(bitmap >> 32));
    t.bus.writeLong(0x1004, uint32_t(bitmap));
    t.bus.writeLong(0x1008, 0);
    // Low half of the second phrase: x 2, depth 4 for 2^4 = 16 bits a pixel, a pitch of 1 and a
    // width of one phrase, which is four such pixels.
    t.bus.writeLong(0x100C, 2 | 4 << 12 | 1 << 15 | 1 << 28);
    t.bus.writeLong(0x1010, 0);
    t.bus.writeLong(0x1014, 4);
    // The first pixel is 0xF800, pure red, and the second is 0, which is why column 3 is expected
    // to be black.
    t.bus.writeLong(0x2000, 0xF8000000);
    t.bus.writeLong(0xF00020, 0x10000000);  // olp = 0x1000, low word first
    EXPECT_EQ(t.tom.olp, 0x1000u);
    // vc equals both vdb and the bitmap's start, so this halfline displays it. The row is (40 -
    // 26) / 2 = 7.
    t.tom.vc = 40;
    EXPECT_TRUE(t.tom.drawHalfline());
    EXPECT_EQ(t.at(7, 2), 0xF80000u);
    EXPECT_EQ(t.at(7, 3), 0u);
    EXPECT_EQ(t.bus.readWord(0xF00010), 4) << "ob shows the stop";
}

// ---- registers, interrupts, timer ----

TEST(TomRegisters, InterruptController) {
    Rig t;
    // Raised while its enable bit is clear, so the request is recorded but not presented. Enabling
    // the source afterwards presents it without a second raise.
    t.tom.raiseInterrupt(Tom::irqJerry);
    EXPECT_FALSE(t.tom.irqPresented());
    t.bus.writeByte(0xF000E1, 0x10);
    EXPECT_TRUE(t.tom.irqPresented());
    EXPECT_EQ(t.bus.readByte(0xF000E1), 0x10);
    t.bus.writeByte(0xF000E1, 0x01);  // masking everything out never clears the request
    EXPECT_TRUE(t.tom.irqPresented());
    t.bus.writeByte(0xF000E1, 0x10);
    // The write to F000E0 is what clears the pending bit, and with it the presented request.
    t.bus.writeByte(0xF000E0, 0x10);
    EXPECT_EQ(t.tom.pendingIRQs(), 0);
    EXPECT_FALSE(t.tom.irqPresented());

    // A falling Jerry line keeps a request that video holds, and drops one only it held.
    t.bus.writeByte(0xF000E1, 0x11);
    t.tom.setJerryPending(true);
    t.tom.raiseInterrupt(Tom::irqVideo);
    t.tom.setJerryPending(false);
    EXPECT_TRUE(t.tom.irqPresented());
    EXPECT_EQ(t.tom.pendingIRQs(), Tom::irqVideo);
    t.bus.writeByte(0xF000E0, 0x01);
    t.tom.setJerryPending(true);
    EXPECT_TRUE(t.tom.irqPresented());
    t.tom.setJerryPending(true);  // the same level again: nothing
    t.tom.setJerryPending(false);
    EXPECT_FALSE(t.tom.irqPresented());
    // The enables are still 0x11, so neither of these sources is enabled, yet both appear as
    // pending.
    t.tom.raiseObjectProcessorInterrupt();
    t.tom.setGPUPendingInterrupt();
    EXPECT_EQ(t.tom.pendingIRQs(), Tom::irqOP | Tom::irqGPU);
    t.tom.raiseInterrupt(Tom::irqVideo);
    // Takes back the presented request itself, without a write to either interrupt register byte.
    t.tom.acknowledgeInterrupt();
    EXPECT_FALSE(t.tom.irqPresented());
}

TEST(TomRegisters, WindowMap) {
    Rig t;
    t.bus.writeWord(0xF00000, 0x1861);
    t.bus.writeWord(0xF00002, 0x35CC);
    EXPECT_EQ(t.bus.readLong(0xF00000), 0x186135CCu);
    for (auto [addr, field] : {std::pair{0xF00028u, &t.tom.vmode}, {0xF0002Eu, &t.tom.hp}, {0xF0003Eu, &t.tom.vp},
                               {0xF00046u, &t.tom.vdb}, {0xF00048u, &t.tom.vde}, {0xF0004Eu, &t.tom.vi}}) {
        t.bus.writeWord(addr, 0x0123);
        EXPECT_EQ(*field, 0x0123);
        EXPECT_EQ(t.bus.readWord(addr), 0x0123);
    }
    // These registers are checked through Tom's fields and not read back over the bus.
    for (auto [addr, field] : {std::pair{0xF00030u, &t.tom.hbb}, {0xF00032u, &t.tom.hbe}, {0xF00038u, &t.tom.hdb1},
                               {0xF0003Au, &t.tom.hdb2}, {0xF0003Cu, &t.tom.hde}, {0xF00058u, &t.tom.bg}}) {
        t.bus.writeWord(addr, 0x0456);
        EXPECT_EQ(*field, 0x0456) << std::hex << addr;
    }
    // The first word of the long goes to the low half of the pointer, so the two words come out
    // swapped.
    t.bus.writeLong(0xF00020, 0x12345678);
    EXPECT_EQ(t.tom.olp, 0x56781234u);
    t.bus.writeWord(0xF00026, 0xABCD);
    EXPECT_EQ(t.tom.obf, 0xABCD);
    EXPECT_EQ(t.tom.obfWrites, 1);
    t.tom.hp = 844;
    // Bit 11 is the field and the low bits are 0x205. That is odd, which marks the second half of
    // the line for the horizontal count read next.
    t.tom.vc = 0x0A05;
    EXPECT_EQ(t.bus.readWord(0xF00006), 0x0A05);
    t.tom.cyclesIntoHalfline = 0x345;
    EXPECT_EQ(t.bus.readWord(0xF00004), 0x0700 | 0x45) << "second halfline: bit 2 of the high byte";
    t.tom.cyclesIntoHalfline = 5000;  // capped at hp
    EXPECT_EQ(t.bus.readWord(0xF00004), 0x0400 | 844);
    t.tom.cyclesIntoHalfline = 0x45;
    t.tom.m68kCyclesInBatch = 100;  // the 68000's place in its batch, in system clocks
    // One 68000 cycle is two system clocks, so 100 cycles add 200. The position is 0x45 + 200 =
    // 269, or 0x10D, and the second-half bit makes the read 0x50D.
    EXPECT_EQ(t.bus.readWord(0xF00004), 0x0400 | (0x45 + 200));
    t.tom.m68kCyclesInBatch = 0;
    // The 64-bit object phrase is read as four words with the least significant at the lowest
    // address.
    t.tom.op().ob = 0x1122334455667788ull;
    EXPECT_EQ(t.bus.readWord(0xF00010), 0x7788);
    EXPECT_EQ(t.bus.readWord(0xF00016), 0x1122);

    std::vector<std::pair<uint16_t, bool>> noted;
    // Records the offset and whether the access was a write. The four byte accesses below make
    // four entries: F00300 keeps its value even though it is noted, and F02400 reads as 0xFF.
    t.tom.unhandledAccess = [&](uint16_t o, bool w) { noted.emplace_back(o, w); };
    t.bus.writeByte(0xF00300, 0x5A);
    EXPECT_EQ(t.bus.readByte(0xF00300), 0x5A);
    EXPECT_EQ(t.bus.readByte(0xF02400), 0xFF);
    t.bus.writeByte(0xF02400, 1);
    EXPECT_EQ(noted.size(), 4u);
    t.bus.writeWord(0xF00400, 0xBEEF);  // colour table: plain memory, not noted
    EXPECT_EQ(t.bus.readWord(0xF00400), 0xBEEF);
    EXPECT_EQ(noted.size(), 4u);
    t.bus.writeLong(0xF03010, 0xCAFEF00D);
    EXPECT_EQ(t.tom.gpuRam()[0x10], 0xCA);
    EXPECT_EQ(t.bus.readLong(0xF03010), 0xCAFEF00Du);
}

TEST(TomRegisters, BlitterWindowIsAttached) {
    Rig t;
    t.bus.writeLong(0xF02200, 0x00123450);  // A1_BASE through the bus's long window
    EXPECT_EQ(t.tom.blitter().reg(Blitter::A1_BASE), 0x00123450u);
    // Replaces only the low half of the register, so 0x00123450 becomes 0x00127770 and the upper
    // 0x0012 survives.
    t.bus.writeWord(0xF02202, 0x7770);  // a word goes through Tom's bytes
    EXPECT_EQ(t.tom.blitter().reg(Blitter::A1_BASE), 0x00127770u);
    EXPECT_EQ(t.bus.readByte(0xF02201), 0x12);
    // The blitter holds a pointer to a flag telling it whether a GPU slice is in progress; no
    // slice is running here, so the flag is false.
    ASSERT_NE(t.tom.blitter().inGPUSlice, nullptr);
    EXPECT_FALSE(*t.tom.blitter().inGPUSlice);
}

TEST(TomRegisters, IntervalTimer) {
    Rig t;
    using E = EventScheduler::EventID;
    EXPECT_FALSE(t.tom.pitPeriodUs());
    // The period is (prescaler + 1) × (divider + 1) system clocks, here 2 × 1, about 0.075
    // microseconds. The word arrives as two bytes, and the event stands once the second is in.
    t.bus.writeWord(0xF00050, 0x0001);  // arms after the low byte
    const double period1 = 2.0 * 1 / 26'590'906.0 * 1e6;
    ASSERT_TRUE(t.scheduler.scheduledTime(E::tomPIT));
    EXPECT_NEAR(*t.scheduler.scheduledTime(E::tomPIT), period1, 1e-9);
    // An unrelated event earlier than the timer's. Dispatching it moves the scheduler to 0.01
    // without firing the timer.
    t.scheduler.schedule(E::halfline, 0.01);
    t.scheduler.dispatchNext();  // time moves on: each arming counts from now
    t.bus.writeWord(0xF00052, 0x0000);
    EXPECT_NEAR(*t.scheduler.scheduledTime(E::tomPIT), 0.01 + period1, 1e-9);

    t.bus.writeWord(0xF00050, 99);
    t.bus.writeWord(0xF00052, 9);
    // 99 and 9 stand for 100 × 10 = 1,000 clocks, about 37.6 microseconds.
    const double period = 100.0 * 10 / 26'590'906.0 * 1e6;
    EXPECT_NEAR(*t.tom.pitPeriodUs(), period, 1e-9);
    // Counts: a quarter of the way in, 750 clocks remain: n = 749.
    t.tom.m68kCyclesInBatch = 125;  // 250 system clocks
    // The remaining count is split like the registers: 749 is a divider of 7 and a prescaler of
    // 49.
    const auto [pre, div] = t.tom.pitCounts();
    EXPECT_NEAR(div * 100 + pre, 749, 1) << "the count is truncated from microseconds";
    EXPECT_EQ(t.bus.readWord(0xF00050), pre);
    EXPECT_EQ(t.bus.readWord(0xF00052), div);

    t.bus.writeByte(0xF000E1, Tom::irqPIT);
    t.tom.pitFired();
    EXPECT_TRUE(t.tom.irqPresented());
    // Firing arms the next period from the scheduler's time, which is still 0.01 because nothing
    // was dispatched since. The 68000's place in its batch does not shift it.
    EXPECT_NEAR(*t.scheduler.scheduledTime(E::tomPIT), 0.01 + period, 1e-9);
    t.bus.writeWord(0xF00050, 0);  // stops re-arming; the pending event stays
    EXPECT_TRUE(t.scheduler.scheduledTime(E::tomPIT));
    // The old event is removed first, so an event found after pitFired could only be one it had
    // armed itself.
    t.scheduler.cancel(E::tomPIT);
    t.tom.pitFired();
    EXPECT_FALSE(t.scheduler.scheduledTime(E::tomPIT));
    t.bus.writeWord(0xF00052, 0x0042);
    EXPECT_EQ(t.bus.readWord(0xF00050), 0) << "no event: the registers themselves";
    EXPECT_EQ(t.bus.readWord(0xF00052), 0x42);
}

// ---- GPU hosting ----

TEST(TomGPU, ControlRegisterAndLatches) {
    Rig t;
    t.tom.gpu().pc = 0xF03000;
    EXPECT_EQ(t.bus.readLong(0xF02110), 0xF03000u) << "stopped: read without running";
    t.tom.gpu().latches = 0x1F;
    t.tom.gpu().ctrl = 0x10;
    // The word combines a version field of 0x2000, the five latches from bit 6 and the control
    // bits: 0x2000 + 0x7C0 + 0x10 = 0x27D0.
    EXPECT_EQ(t.bus.readWord(0xF02116), 0x2000 | 0x10 | (0x1F << 6));
    t.bus.writeWord(0xF02116, 0x0000);
    EXPECT_EQ(t.tom.gpu().latches, 0u);
    EXPECT_EQ(t.tom.gpu().ctrl & 1, 0u);
    t.bus.writeByte(0xF000E1, Tom::irqGPU);
    // Bit 1 interrupts the 68000, so it shows up as Tom's GPU source, enabled on the line above.
    t.bus.writeWord(0xF02116, 0x0002);
    EXPECT_TRUE(t.tom.irqPresented());
    t.bus.writeWord(0xF02116, 0x0005);  // start, and latch interrupt 0
    EXPECT_EQ(t.tom.gpu().ctrl & 1, 1u);
    EXPECT_EQ(t.tom.gpu().latches, 1u);
    t.tom.gpu().latches = 0x1F;
    // The GPU was started above, so the register accesses that follow would run it up to the
    // 68000's position. With no budget it stays still and the latches remain as set.
    t.tom.gpuBudgetLeft = 0;  // nothing left to run in this halfline
    // Bits 9 to 13 of the flags register clear latches 0 to 4 when written as ones, and read back
    // as zero. Bit 10 takes 0x1F to 0x1D.
    t.bus.writeLong(0xF02100, 1 << 10);  // clears latch 1
    EXPECT_EQ(t.tom.gpu().latches, 0x1Du);
    EXPECT_EQ(t.bus.readLong(0xF02100) & (0x1F << 9), 0u);
    // Bit 14 selects the bank; an offset of 32 moves register access to the second set of 32.
    t.bus.writeLong(0xF02100, 0x4000);  // register bank 1
    EXPECT_EQ(t.tom.gpu().bankOffset(), 32);
    t.bus.writeLong(0xF02118, 0x12345678);
    EXPECT_EQ(t.tom.gpu().hidata, 0x12345678u);
    t.bus.writeLong(0xF0211C, 0x1);
    EXPECT_EQ(t.tom.gpu().divctrl, 1u);
    t.bus.writeWord(0xF0210C, 0x0007);
    EXPECT_EQ(t.tom.gEnd, 7);
    EXPECT_EQ(t.bus.readWord(0xF0210C), 7);
}

TEST(TomGPU, CatchUpRunsWhatThe68000HasReached) {
    Rig t;
    t.gpuProgram("loop: addq #1, r1\n jr t, loop\n nop\n");
    struct Case {
        int64_t budgetLeft;
        uint64_t into, batch;
        int64_t minimumLag;
        bool runs;
    };
    // The 68000 stands at into + 2 × batch clocks, and the GPU has spent 845 - budgetLeft. It runs
    // when the difference reaches minimumLag and budget remains: a batch of 32 is 64 clocks and
    // runs, 31 is 62 and does not, and a spent budget stops it wherever the 68000 is.
    const Case cases[] = {
        {845, 63, 0, 64, false}, {845, 64, 0, 64, true}, {845, 0, 32, 64, true},
        {845, 0, 31, 64, false}, {0, 800, 0, 1, false},  {845, 1, 0, 1, true},
    };
    for (const Case& c : cases) {
        // The looping program adds 1 to r1, so a non-zero value afterwards shows that instructions
        // ran in this case.
        t.tom.gpu().writeRegister(1, 0);
        t.tom.gpuBudgetLeft = c.budgetLeft;
        t.tom.cyclesIntoHalfline = c.into;
        t.tom.m68kCyclesInBatch = c.batch;
        t.tom.syncGPUTo68K(c.minimumLag);
        EXPECT_EQ(t.tom.gpu().readRegister(1) != 0, c.runs) << c.into << " " << c.batch;
        // The budget falls by the clocks really used, which can exceed the lag because
        // instructions are not cut short.
        if (c.runs) EXPECT_EQ(t.tom.gpuBudgetLeft, c.budgetLeft - t.tom.gpu().cyclesUsed);
    }
    // A slice that runs nothing still spends one clock.
    t.tom.gpuBudgetLeft = 845;
    t.tom.cyclesIntoHalfline = 100;
    t.tom.m68kCyclesInBatch = 0;
    t.tom.gpu().ctrl = 1;
    t.tom.gpu().latches = 0;
    t.bus.writeLong(0xF02114, 1);  // the write syncs first (runs), so start over
    t.tom.gpuBudgetLeft = 845;
    t.tom.runGPUSlice(0);
    EXPECT_EQ(t.tom.gpu().cyclesUsed, 0);
    // Runs out what is left of the halfline and then restores the budget to 845 for the next one.
    t.tom.finishGPUHalfline();
    EXPECT_EQ(t.tom.gpuBudgetLeft, 845);
    EXPECT_GE(t.tom.gpu().cyclesUsed, 845);
}

TEST(TomGPU, The68000sAccessesBringTheGPUUpToDate) {
    Rig t;
    t.gpuProgram("loop: addq #1, r1\n jr t, loop\n nop\n");
    t.tom.gpuBudgetLeft = 845;
    t.tom.cyclesIntoHalfline = 100;
    t.tom.m68kCyclesInBatch = 50;  // the 68000 stands 200 clocks in
    t.bus.writeByte(0xF03800, 0x12);  // a GPU RAM write catches up first
    EXPECT_EQ(t.tom.gpuRam()[0x800], 0x12);
    // The catch-up aims at 100 + 2 × 50 = 200 clocks and may pass it by part of the loop, hence a
    // small upper margin instead of an exact count.
    const int64_t spent = 845 - t.tom.gpuBudgetLeft;
    EXPECT_GE(spent, 200);
    EXPECT_LT(spent, 210);
    const uint32_t count = t.tom.gpu().readRegister(1);
    EXPECT_GT(count, 0u);
    (void)t.bus.readLong(0xF02100);  // nothing more reached: runs nothing
    EXPECT_EQ(t.tom.gpu().readRegister(1), count);
    t.tom.m68kCyclesInBatch = 100;
    (void)t.bus.readWord(0xF02110);  // 100 clocks further on
    EXPECT_GT(t.tom.gpu().readRegister(1), count);
    t.tom.gpuBudgetLeft = 0;  // the whole halfline spent
    // Puts the 68000 at 100 + 800 = 900 clocks, well ahead of the GPU, so the empty budget is what
    // keeps the next read from running it.
    t.tom.m68kCyclesInBatch = 400;
    const uint32_t now = t.tom.gpu().readRegister(1);
    (void)t.bus.readLong(0xF02100);
    EXPECT_EQ(t.tom.gpu().readRegister(1), now);
}

TEST(TomGPU, CatchUpSpendsAtLeastOneClock) {
    Rig t;
    t.tom.gpu().ctrl = 1;
    t.tom.gpu().pc = 0xF03000;
    t.tom.cyclesIntoHalfline = 845;
    t.tom.m68kCyclesInBatch = 0;
    // With 844 of 845 clocks spent, the lag is exactly 1 and meets the minimum. The slice has to
    // use up that last clock, or the same catch-up would be due again at each access.
    t.tom.gpuBudgetLeft = 1;
    t.tom.syncGPUTo68K(1);
    EXPECT_EQ(t.tom.gpuBudgetLeft, 0);
}

TEST(TomGPU, InterruptsObjectsAndTheDSPLine) {
    Rig t;
    Jerry jerry(t.scheduler, VideoRegion::ntsc);
    jerry.attachBus(&t.bus);
    // Linked by hand so that the GPU's interrupt to the CPU side can reach the DSP as well as
    // Tom's own controller.
    t.tom.jerry = &jerry;
    // Vector 3 (F03030) writes obf low byte; the main loop spins with interrupt 3 enabled.
    t.gpuProgram(
        "movei #main, r0\n jump t, (r0)\n nop\n"
        ".org $F03030\n movei #$F00026, r10\n moveq #1, r11\n storew r11, (r10)\n"
        " addq #1, r12\n"
        "hang: jr t, hang\n nop\n"
        "main: movei #$F03800, r31\n movei #$F02100, r1\n movei #$80, r2\n store r2, (r1)\n nop\n"
        "spin: jr t, spin\n nop\n");
    // The program must have set its stack pointer in r31 and enabled interrupt 3 before the list
    // is walked; the flag value 0x80 is bit 4 + 3. Vectors are 16 bytes apart, which puts number 3
    // at F03030.
    t.tom.runGPUSlice(200);  // reaches the spin loop
    // A GPU object on line 0, then a stop with interrupt.
    t.bus.writeLong(0x1000, 0);
    // Type 2 is a GPU object. It interrupts the GPU and the walk waits for the handler's write to
    // obf, counted by obfWrites, before going on.
    t.bus.writeLong(0x1004, 2 | 0x7FF << 3);
    t.bus.writeLong(0x1008, 0);
    // Type 4 stops the list, and bit 3 asks for the object processor interrupt that is checked
    // after the walk.
    t.bus.writeLong(0x100C, 4 | 8);
    t.tom.olp = 0x1000;
    const int64_t writes = t.tom.obfWrites;
    t.tom.op().processLine(0);
    EXPECT_EQ(t.tom.gpu().readRegister(12), 1u) << "interrupt 3 taken";
    EXPECT_EQ(t.tom.obfWrites, writes + 1);
    EXPECT_EQ(t.tom.pendingIRQs() & Tom::irqOP, Tom::irqOP) << "the walk went on to the stop";

    t.bus.writeLong(0xF1A114, 1);  // the DSP runs
    t.tom.gpu().cpuInterrupt();
    EXPECT_EQ(t.tom.pendingIRQs() & Tom::irqGPU, Tom::irqGPU);
    EXPECT_EQ(jerry.dsp().latches & 0x10, 0x10u);
    t.tom.raiseGPUInterrupt(40);  // out of range: nothing
    // The number is the latch's bit position, so 4 sets 0x10.
    t.tom.raiseGPUInterrupt(4);
    EXPECT_EQ(t.tom.gpu().latches & 0x10, 0x10u);
}

// A blit the GPU starts ends on the console some clocks later, so its interrupt comes
// after a handler's acknowledgement written a few instructions on (as a handler that
// starts the next blit from the interrupt writes it); a state saved in between keeps it.
TEST(TomGPU, BlitterInterruptComesWhenTheBlitEnds) {
    // Vector 4 at F03040 counts its entries in r12 and then hangs. r14 is the blitter's base and
    // its offsets are in longs, so +14 is F02238, the command, written last because it starts the
    // blit with the registers set before it. In the flags, 0x100 enables interrupt 4 and 0x2000
    // clears its latch, so 0x2100 acknowledges while keeping it enabled.
    const std::string program =
        "movei #main, r0\n jump t, (r0)\n nop\n"
        ".org $F03040\n addq #1, r12\n"
        "hang: jr t, hang\n nop\n"
        "main: movei #$F03800, r31\n movei #$F02200, r14\n"
        " movei #$10000, r0\n store r0, (r14)\n"              // A1_BASE
        " movei #$10020, r0\n store r0, (r14+1)\n"           // A1_FLAGS: 16 bits a pixel, pixel steps
        " moveq #0, r0\n store r0, (r14+3)\n"                // A1_PIXEL
        " movei #$10064, r0\n store r0, (r14+15)\n"          // B_COUNT: one line of 100
        " movei #$F02100, r1\n movei #$100, r2\n store r2, (r1)\n nop\n nop\n"  // blitter interrupt on
        " movei #$10000, r0\n store r0, (r14+14)\n"          // B_CMD: a pattern fill
        " movei #$2100, r2\n store r2, (r1)\n nop\n nop\n"  // acknowledge, as a handler would
        "spin: jr t, spin\n nop\n";
    for (bool throughState : {false, true}) {
        SCOPED_TRACE(throughState ? "saved and loaded before the blit's end" : "one run");
        Rig t;
        t.gpuProgram(program);
        t.tom.runGPUSlice(60);  // past the acknowledgement, before the blit's 207 clocks
        // Guards the setup: had the blit already ended, the acknowledgement could no longer be
        // shown to come before the interrupt.
        ASSERT_GT(t.tom.blitter().interruptDueIn, 0u) << "the blit has not ended yet";
        EXPECT_EQ(t.tom.gpu().readRegister(12), 0u);
        Rig other;
        if (throughState) {
            // The record carries GPU RAM and the clocks left on the blit, so the second rig
            // finishes it without loading the program.
            const std::vector<uint8_t> state = save(t.tom);
            StateReader r(state);
            ASSERT_TRUE(other.tom.loadState(r));
        }
        Tom& tom = throughState ? other.tom : t.tom;
        // 400 clocks go well past the blit's end; the handler hangs after its one addition, so r12
        // stays at 1.
        tom.runGPUSlice(400);
        EXPECT_EQ(tom.gpu().readRegister(12), 1u) << "the interrupt came once the blit ended";
        EXPECT_EQ(tom.blitter().interruptDueIn, 0u);
    }
}

TEST(TomGPU, DebugPathTracesBreaksAndEscapes) {
    Rig t;
    // The addresses matter below: moveq at F03000 and F03002, movei with its long operand at
    // F03004, and the jump at F0300A, which leaves GPU RAM for 0x1000.
    t.gpuProgram("moveq #1, r1\n moveq #2, r2\n movei #$1000, r0\n jump t, (r0)\n nop\n");
    std::vector<std::string> lines;
    t.tom.gpuTrace = [&](const std::string& s) { lines.push_back(s); };
    // Limits the trace to two lines although more instructions run in the slice.
    t.tom.gpuTraceRemaining = 2;
    int breaks = 0;
    t.tom.gpuBreakPC = 0xF03002;
    t.tom.gpuBreakHook = [&] { ++breaks; };
    std::vector<uint32_t> recent;
    t.tom.gpuEscapeHook = [&](const std::vector<uint32_t>& pcs) { recent = pcs; };
    t.tom.runGPUSlice(100);
    ASSERT_EQ(lines.size(), 2u);
    // 8C21 is moveq #1, r1: opcode 35 in the top six bits, then the value 1 and register 1. The
    // following line already shows its result as r1=1.
    EXPECT_EQ(lines[0].substr(0, 20), "GPU f03000: 8C21 r0=");
    EXPECT_NE(lines[1].find(" r1=1 "), std::string::npos);
    EXPECT_NE(lines[0].find(" fl="), std::string::npos);
    EXPECT_EQ(breaks, 1);
    ASSERT_EQ(recent.size(), 24u);
    EXPECT_EQ(recent.back(), 0xF0300Au) << "the jump (with its delay slot) ran last in local RAM";
    // The hook is dropped after it fires, so one escape gives one report.
    EXPECT_FALSE(t.tom.gpuEscapeHook);
}

TEST(TomGPU, LoadCyclesSwitch) {
    struct Case {
        const char* text;
        int cycles;
    };
    // Whole decimal numbers from 0 to 64 are taken, with a leading plus allowed. An unset, empty,
    // malformed or out-of-range text falls back to 2.
    const Case cases[] = {{nullptr, 2}, {"", 2}, {"5", 5}, {"+7", 7}, {"0", 0}, {"64", 64},
                          {"65", 2},    {"-1", 2}, {"x", 2}, {"5x", 2}, {"99999999999999999999", 2}};
    for (const Case& c : cases) EXPECT_EQ(Tom::parseGPULoad(c.text), c.cycles) << (c.text ? c.text : "(unset)");
    // The setting is shared by the whole process, so it is put back at the end; otherwise later
    // tests would build their Toms with 5. The new Tom is constructed after the change to pick it
    // up.
    const int before = Tom::gpuExternalLoadCycles();
    Tom::gpuExternalLoadCycles() = 5;
    EventScheduler s;
    Tom tom(s, VideoRegion::ntsc);
    EXPECT_EQ(tom.gpu().externalLoadCycles(), 5);
    Tom::gpuExternalLoadCycles() = before;
}

// ---- state ----

TEST(TomState, RoundTripAndRefusals) {
    Rig t;
    t.gpuProgram("loop: addq #1, r1\n jr t, loop\n nop\n");
    // Video is on with four clocks a pixel, so the saved picture is 320 columns wide. The record
    // offsets further down count on its 76,800 pixels.
    t.tom.vmode = 0x6C1;
    t.tom.vc = 0x8FF;
    t.tom.olp = 0x12340;
    t.bus.writeByte(0xF000E1, 0x15);
    t.tom.raiseInterrupt(Tom::irqVideo);
    t.bus.writeWord(0xF00050, 5);
    // A slice can overrun its budget, so a small negative value is a legal state and has to
    // survive the round trip.
    t.tom.gpuBudgetLeft = -3;
    t.tom.m68kCyclesInBatch = 40;
    t.tom.cyclesIntoHalfline = 300;
    t.tom.blitter().setReg(Blitter::A1_BASE, 0x4000);
    t.tom.ram()[0x1900] = 0x77;
    t.tom.configureFramebuffer(320, 240);
    t.tom.clearLineBuffer();
    t.tom.vdb = 0;
    t.tom.scanoutRow(26);
    t.tom.presentField();
    const auto good = save(t.tom);

    Rig u;
    StateReader r(good);
    ASSERT_TRUE(u.tom.loadState(r));
    // The load must consume exactly what the save wrote, because further parts of a larger record
    // could follow it.
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_EQ(save(u.tom), good);
    EXPECT_TRUE(u.tom.irqPresented());
    EXPECT_EQ(u.tom.blitter().reg(Blitter::A1_BASE), 0x4000u);
    EXPECT_EQ(u.tom.work(), u.tom.framebuffer()) << "the next field starts from the loaded picture";

    // Field offsets of the record: 19 u16, 3 u32, 16 KiB + 4 KiB, then the rest.
    const size_t vcAt = 38, ramEnd = 50 + 0x4000 + 0x1000;
    const size_t enablesAt = ramEnd, pendingAt = ramEnd + 1, intoAt = ramEnd + 8, budgetAt = ramEnd + 20,
                 batchAt = ramEnd + 28, pictureAt = ramEnd + 36;
    // Works on a copy of the good record and overwrites the given number of bytes, low byte first,
    // leaving the length unchanged.
    auto patched = [&](size_t at, uint64_t v, int bytes) {
        auto s = good;
        for (int i = 0; i < bytes; ++i) s[at + size_t(i)] = uint8_t(v >> (8 * i));
        return s;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> state;
        bool accepted;
    };
    // Most limits are tried on both sides: vc may use 12 bits, positions reach 2^20, and the
    // budget runs from -1000 to 845. The blitter case cuts 18 bytes after the picture's 4-byte
    // count and 76800 × 4 = 307,200 bytes, so the load fails after nearly all of Tom's own part
    // has been read.
    const std::vector<Case> cases = {
        {"vc bit 12", patched(vcAt, 0x1000, 4), false},
        {"vc bit 11", patched(vcAt, 0xFFF, 4), true},
        {"enables above 0x1F", patched(enablesAt, 0x20, 1), false},
        {"pending above 0x1F", patched(pendingAt, 0x80, 1), false},
        {"halfline position 2^20 + 1", patched(intoAt, (1u << 20) + 1, 8), false},
        {"halfline position 2^20", patched(intoAt, 1u << 20, 8), true},
        {"budget 846", patched(budgetAt, 846, 8), false},
        {"budget 845", patched(budgetAt, 845, 8), true},
        {"budget -1001", patched(budgetAt, uint64_t(-1001), 8), false},
        {"budget -1000", patched(budgetAt, uint64_t(-1000), 8), true},
        {"huge budget", patched(budgetAt, uint64_t(1) << 62, 8), false},
        {"68000 batch 2^20 + 1", patched(batchAt, (1u << 20) + 1, 8), false},
        {"picture length", patched(pictureAt, 76799, 4), false},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1), false},
        {"blitter part truncated", std::vector<uint8_t>(good.begin(), good.begin() + long(pictureAt + 4 + 307200 + 8 + 10)), false},
    };
    for (const Case& c : cases) {
        Rig v;
        // Values that differ from those in the good record, so that a load which failed halfway
        // but had already stored something would be noticed.
        v.tom.vmode = 0x1234;
        v.tom.blitter().setReg(Blitter::A1_BASE, 0x99);
        const auto before = save(v.tom);
        StateReader rr(c.state);
        EXPECT_EQ(v.tom.loadState(rr), c.accepted) << c.what;
        // A refusal must leave the whole machine as it was, which means checking the record
        // completely before anything is taken over.
        if (!c.accepted) EXPECT_EQ(save(v.tom), before) << c.what << ": unchanged";
    }
}
