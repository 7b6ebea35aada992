// The video decoder: its register window, frame and line programs, frame sequence,
// interrupts and cursor blink; pixel decoding, transparency, matte, mixing and the
// cursor as tables of columns; and whole frames of each coding and mode, pinned by hash
// (VANTILE_CDI_PNG=<folder> writes them as pictures to look at).

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "systems/cdi/tests/CDiTestSupport.hpp"
#include "systems/cdi/tests/VideoTestSupport.hpp"

namespace {

using namespace vantile;
using namespace vantile::cdi;
using namespace vantile::cdi::testing;

// Covers the masked write, the refused offsets and the side effects of reading status 2. A read
// hands back an optional-like value, so a status of 0 is still a value and differs from the empty
// result of a refused offset.
TEST(MCD212, RegisterWindow) {
    VideoRig rig;
    auto& v = rig.video;
    EXPECT_TRUE(v.writeRegister(0x12, 0x4321, 0xFFFF));
    EXPECT_EQ(*v.readRegister(0x12, 2), 0x4321);
    EXPECT_EQ(v.dcr[0], 0x4321);
    v.dca[1] = 0x12345678;
    // The mask picks the lanes that change. 0x0A is the low half of dca[1], so mask 0xFF00 turns
    // 0x5678 into 0xAB78 and leaves the high half 0x1234 alone.
    EXPECT_TRUE(v.writeRegister(0x0A, 0xABCD, 0xFF00));
    EXPECT_EQ(v.dca[1], 0x1234AB78u);
    // Holes in the window, an odd address and the first offset past its end. Both directions must
    // refuse them.
    for (uint32_t bad : {0x06u, 0x0Cu, 0x0Eu, 0x16u, 0x1Cu, 0x1Eu, 0x01u, 0x20u}) {
        EXPECT_FALSE(v.readRegister(bad, 2)) << bad;
        EXPECT_FALSE(v.writeRegister(bad, 0, 0xFFFF)) << bad;
    }
    // Status 2: the upper lane alone reads 0 and keeps the flags.
    v.csrr[1] = 0x06;
    // The second argument of a read picks the lane: 0 is the upper byte, 1 the lower, 2 the whole
    // word. The flags sit in the lower byte, so a read that takes in that lane clears them and
    // lowers the line.
    rig.line = true;
    EXPECT_EQ(*v.readRegister(0x00, 0), 0);
    EXPECT_TRUE(rig.line);
    EXPECT_EQ(*v.readRegister(0x00, 1), 0x06);
    EXPECT_FALSE(rig.line);
    EXPECT_EQ(v.csrr[1], 0);
    rig.line = true;
    EXPECT_EQ(*v.readRegister(0x00, 2), 0);
    EXPECT_TRUE(rig.line);  // no flag was set: the line is left alone
}

// Each case writes a list at 0x400, starts one frame and checks what the list left in the
// registers. Expecting a register to keep its reset value is how a case shows that an instruction
// did not run.
TEST(MCD212, FrameListRules) {
    struct Case {
        const char* what;
        std::function<void(VideoRig&)> setup;
        std::function<void(VideoRig&)> check;
    };
    const Case cases[] = {
        {"stop first", [](VideoRig& r) { r.program(0, 0x400, {0x00000000, load(0xC0, 5)}); },
         [](VideoRig& r) { EXPECT_EQ(r.video.imageCodingMethod, 0u); }},
        {"budget of 3,840",
         [](VideoRig& r) {
             // The loop writes words 0 to 3840. Word 3839 is the 3,840th instruction and the last
             // one within the budget, so its backdrop load must take effect, while the word after
             // it must not.
             for (uint32_t i = 0; i < 3841; ++i) r.put32(0, 0x400 + 4 * i, i == 3839 ? load(0xD8, 7) : 0x10000000);
             // Replaces the filler in the first word past the budget with a load that would show.
             // If the count were one too long, the coding method would read 9.
             r.put32(0, 0x400 + 4 * 3840, load(0xC0, 9));
         },
         [](VideoRig& r) {
             EXPECT_EQ(r.video.backdropColor, 7u);
             EXPECT_EQ(r.video.imageCodingMethod, 0u);
         }},
        {"jump drops opcode and bit 0",
         [](VideoRig& r) { r.program(0, 0x400, {0x4F012345, 0}), r.program(0, 0x12344, {load(0xD8, 3), 0}); },
         [](VideoRig& r) { EXPECT_EQ(r.video.backdropColor, 3u); }},
        {"channel 1 may not load 0xC0; its CLUT loads reach the upper half",
         [](VideoRig& r) {
             // Bank 3 starts at 3 × 64 = 0xC0, and instruction 0x85 names entry 5 within the bank,
             // so the colour lands in entry 0xC5. The two lowest bits of each component are
             // dropped, which makes 0xFF into 0xFC.
             r.program(1, 0x400, {load(0xC0, 5), load(0xC3, 3), load(0x85, 0xFFFFFF), 0});
             r.video.dcr[1] = 0x200;
         },
         [](VideoRig& r) {
             EXPECT_EQ(r.video.imageCodingMethod, 0u);
             EXPECT_EQ(r.video.clutBank[1], 3u);
             EXPECT_EQ(r.video.clut[0xC5], 0xFCFCFCu);
         }},
        {"pointer and start reloads",
         [](VideoRig& r) { r.program(0, 0x400, {reloadDCP(0x2A0004), displayParameters(0x300, 2), 0x5F123456}); },
         [](VideoRig& r) {
             // Addresses are wider than the 16-bit registers, so the upper six bits live at the
             // bottom of a neighbour: 0x2A0004 puts 0x0004 in dcp and 0x2A in ddr. The display
             // parameters add 0x300 and 2 << 10, giving 0x0B2A. The video start is split the same
             // way between vsr and dcr.
             EXPECT_EQ(r.video.dcp[0], 0x0004);
             EXPECT_EQ(r.video.ddr[0], 0x0B2A);
             EXPECT_EQ(r.video.vsr[0], 0x3456);
             EXPECT_EQ(r.video.dcr[0] & 0x3F, 0x12);
         }},
        {"interrupt instruction",
         [](VideoRig& r) { r.program(0, 0x400, {0x60000000, 0}); },
         [](VideoRig& r) {
             EXPECT_EQ(r.video.csrr[1], 0x04);
             EXPECT_TRUE(r.line);
         }},
    };
    for (const Case& c : cases) {
        VideoRig rig;
        // Bit 0x200 makes startFrame run the channel's frame list. It is set before the setup so
        // that a case can still change the register.
        rig.video.dcr[0] = 0x200;
        c.setup(rig);
        rig.video.startFrame();
        SCOPED_TRACE(c.what);
        c.check(rig);
    }
    // The odd field's list starts one instruction later.
    VideoRig rig;
    rig.video.dcr[0] = 0x200;
    rig.program(0, 0x400, {load(0xD8, 1), load(0xD9, 0x800002), 0});
    // Bit 0x20 is the field parity. With it set the list begins at 0x404, so the backdrop load at
    // 0x400 is skipped and the load of 0xD9 is the first to run.
    rig.video.csrr[0] = 0x20;
    rig.video.startFrame();
    EXPECT_EQ(rig.video.backdropColor, 0u);
    EXPECT_EQ(rig.video.mosaicHold[0], 0x800002u);
}

// Walks one channel through consecutive line lists. Each processDCA call starts where the previous
// one left dca, so the steps depend on their order.
TEST(MCD212, LineListsUseSixtyFourByteSlots) {
    VideoRig rig;
    auto& v = rig.video;
    // Bit 0x100 turns on line lists. startFrame then copies the list pointer dcp to the running
    // address dca.
    v.dcr[0] = 0x100;
    v.dcp[0] = 0x2000;
    v.startFrame();
    EXPECT_EQ(v.dca[0], 0x2000u);
    // Sixteen instructions without a stop: the slot still ends at 64 bytes.
    for (uint32_t i = 0; i < 17; ++i) rig.put32(0, 0x2000 + 4 * i, load(0xD8, i));
    // The loads carry the values 0 to 16, so the backdrop tells which ran last: 15 is the
    // sixteenth instruction, and the seventeenth at 0x2040 belongs to the next slot.
    v.processDCA(0);
    EXPECT_EQ(v.backdropColor, 15u);
    EXPECT_EQ(v.dca[0], 0x2040u);
    // A stop after one: the same.
    rig.program(0, 0x2040, {load(0xD8, 1), 0, load(0xD8, 9)});
    v.processDCA(0);
    EXPECT_EQ(v.backdropColor, 1u);
    EXPECT_EQ(v.dca[0], 0x2080u);
    // A pointer reload names the next list.
    rig.program(0, 0x2080, {0x30003000});
    // Without the reload the address would go on to 0x20C0. The new pointer replaces that step
    // instead of being added to it.
    v.processDCA(0);
    EXPECT_EQ(v.dca[0], 0x3000u);
    EXPECT_EQ(v.dcp[0], 0x3000);
    // Reload video start, then 0x50 stops.
    rig.program(0, 0x3000, {0x40012345, 0x50023456, load(0xD8, 4)});
    // In a line list opcode 4 sets the video start, while in a frame list it jumps. Both 4 and 5
    // load an address here, and the later one wins: 0x023456 gives vsr 0x3456 and upper bits 2.
    v.processDCA(0);
    EXPECT_EQ(v.vsr[0], 0x3456);
    EXPECT_EQ(v.dcr[0] & 0x3F, 2);
    EXPECT_NE(v.backdropColor, 4u);
    EXPECT_EQ(v.dca[0], 0x3040u);
}

TEST(MCD212, FrameSequenceParityBlankingAndBlink) {
    VideoRig rig;
    auto& v = rig.video;
    EXPECT_EQ(v.csrr[0] & 0x20, 0);
    rig.runFrame();
    EXPECT_EQ(v.csrr[0] & 0x20, 0x20);  // toggled after line 311
    EXPECT_EQ(v.csrr[0] & 0x80, 0x80);
    v.startFrame();
    EXPECT_EQ(v.csrr[0] & 0x80, 0);

    // Blanking: 20 lines at each end are solid while their line lists still run.
    VideoRig blank;
    // This setting selects the narrower, shorter picture: 720 columns with 24 black ones at each
    // side, and 240 of the 280 lines.
    blank.video.csrw[0] = 2;
    blank.video.dcr[0] = 0x100;
    blank.video.dcp[0] = 0x2000;
    blank.video.backdropColor = 9;
    // Gives each of the 280 displayed lines its own 64-byte list. The final dca then proves that
    // the blanked lines used up their lists too.
    for (uint32_t i = 0; i < 280; ++i) blank.put32(0, 0x2000 + 64 * i, load(0xD8, 9));
    blank.runFrame();
    EXPECT_EQ(blank.video.dca[0], 0x2000u + 64 * 280);
    const uint32_t* s = blank.video.screen();
    // A line covers two rows of the 560-row screen, so 20 blanked lines are rows 0 to 39 and 520
    // to 559. The rows tested are the ones on either side of each boundary.
    for (int row : {0, 39, 520, 559}) EXPECT_EQ(s[size_t(row) * 768 + 100], MCD212::black) << row;
    for (int row : {40, 519}) EXPECT_EQ(s[size_t(row) * 768 + 100], MCD212::paletteColor(9)) << row;
    EXPECT_EQ(s[40 * 768 + 10], MCD212::black);  // the 24-column border of the 720 width

    // Blink: steady for (bits 19-21) × 60 counts, then the blink phase.
    struct Case {
        uint32_t control;
        uint16_t dcr;
        int framesToBlink;  // -1: never
    };
    // Two units are 120 counts. Reaching them after 24 frames means 5 counts a frame, and after 20
    // frames, with bit 0x2000 set, 6 counts a frame. With a blink length of 0 in bits 16-18 the
    // cursor stays steady.
    for (const Case& c : {Case{0x800000 | 2 << 19 | 1 << 16, 0, 24}, Case{0x800000 | 2 << 19 | 1 << 16, 0x2000, 20},
                          Case{0x800000 | 2 << 19, 0, -1}}) {
        VideoRig b;
        b.video.cursorControl = c.control;
        b.video.dcr[0] = c.dcr;
        int first = -1;
        for (int f = 1; f <= 40 && first < 0; ++f) {
            b.video.startFrame();
            if (b.video.blinkActive) first = f;
        }
        // The search stops at 40 frames, well past the 24 that the slowest blinking case needs, so
        // -1 means that no blink was seen in that time.
        EXPECT_EQ(first, c.framesToBlink) << std::hex << c.control << " " << c.dcr;
    }
    // A reset in the blink phase keeps it until its length has passed from zero.
    VideoRig b;
    b.video.cursorControl = 0x800000 | 1 << 19 | 1 << 16;
    while (!b.video.blinkActive) b.video.startFrame();
    b.video.reset();
    b.video.cursorControl = 0x800000 | 1 << 19 | 1 << 16;
    int frames = 0;
    while (b.video.blinkActive) {
        b.video.startFrame();
        ++frames;
    }
    // One unit is 60 counts, which at 5 counts a frame is 12 frames. The full length shows that
    // the reset kept the phase but started its count again.
    EXPECT_EQ(frames, 12);
}

// Pixels: one decoded line of channel `ch` after the setup.
struct LineRig : VideoRig {
    std::array<uint32_t, 768> out{};
    std::array<bool, 768> tr{};
    void decode(int ch) {
        // The filler is a value that the tests do not expect, so a column the decoder fails to
        // write cannot pass for black or for a pixel of the previous line.
        std::fill(out.begin(), out.end(), 0xDEADBEEF);
        video.processVSR(ch, out.data(), tr.data());
    }
    // Places the bytes in the channel's bank and points the channel at them. Decoding moves the
    // address on, so a test calls this again before it decodes the same data a second time. The
    // default address 0x10000 reads back as vsr 0 with upper bits 1.
    void image(int ch, std::vector<uint8_t> bytes, uint32_t at = 0x10000) {
        std::copy(bytes.begin(), bytes.end(), bank(ch).begin() + at);
        video.vsr[size_t(ch)] = uint16_t(at);
        video.dcr[size_t(ch)] = uint16_t((video.dcr[size_t(ch)] & ~0x3F) | (at >> 16));
    }
};

TEST(MCD212, DecodingCases) {
    // Transparency field 0: transparent and the address stays; coding 0: opaque black.
    {
        LineRig r;
        // The transparency field is still 0 here, which makes the plane transparent everywhere,
        // whatever its coding. The value 8 set further down is the inverse and makes it opaque
        // everywhere.
        r.video.dcr[0] = 0x4000;
        r.image(0, {1, 2, 3});
        r.video.imageCodingMethod = 1;
        // Every column of the line, both ways (the line is filled apart from the pixels).
        auto wholeLine = [&r](bool transparent) {
            for (size_t x = 0; x < r.out.size(); ++x)
                if (r.out[x] != MCD212::black || r.tr[x] != transparent) return false;
            return true;
        };
        r.decode(0);
        EXPECT_TRUE(wholeLine(true));
        EXPECT_EQ(r.video.vsr[0], 0x0000);
        r.video.transparencyControl = 8;
        r.video.imageCodingMethod = 0;
        r.decode(0);
        EXPECT_TRUE(wholeLine(false));
        EXPECT_EQ(r.video.vsr[0], 0x0000);
    }
    // Delta YUV: zeros keep the start values; 0xF0 first subtracts 1 from U.
    {
        LineRig r;
        r.video.dcr[0] = 0x4000;
        r.video.imageCodingMethod = 5;
        r.video.transparencyControl = 8;
        r.video.dyuvAbsStart[0] = 0x808080;
        // A pair of pixels takes two bytes and each pixel covers two columns, so 384 bytes fill
        // the 768 columns and the address moves on by 384.
        r.image(0, std::vector<uint8_t>(384, 0));
        r.decode(0);
        EXPECT_EQ(r.out[0], 0x808080u);
        EXPECT_EQ(r.out[767], 0x808080u);
        EXPECT_EQ(r.video.vsr[0], 0x0000 + 384);
        EXPECT_EQ(r.video.dcr[0] & 0x3F, 1);
        std::vector<uint8_t> bytes(384, 0);
        // The upper nibble of a pair's first byte is the U step and the lower one the Y step. Code
        // 15 stands for -1 in the wrapping 8-bit sum.
        bytes[0] = 0xF0;
        r.image(0, bytes);
        // Integer division cuts toward zero, so -444 / 256 is -1 and blue becomes 127. A version
        // that rounds down would give 126 and fail here.
        r.decode(0);
        // Y 128, U 127, V 128: blue falls by one step of 444/256.
        EXPECT_EQ(r.out[0], (0x80u << 16) | (128u << 8) | uint32_t(128 + (127 - 128) * 444 / 256));
        // The second pixel averages U with the next pair's U (127 too).
        EXPECT_EQ(r.out[2], r.out[0]);
    }
    // Run-length: 0x85 0x00 paints to the edge; 0x85 0x03 six columns.
    {
        LineRig r;
        r.video.dcr[0] = 0x4000;
        r.video.ddr[0] = 0x200;
        r.video.imageCodingMethod = 1;
        r.video.transparencyControl = 8;
        // A grey ramp, so each output colour names the table entry it came from.
        for (int i = 0; i < 256; ++i) r.video.clut[size_t(i)] = uint32_t(i) * 0x010101;
        r.image(0, {0x85, 0x00});
        r.decode(0);
        EXPECT_EQ(r.out[767], 0x858585u);
        EXPECT_EQ(r.video.vsr[0], 2);
        // The first pair is a run of three pixels, columns 0 to 5. 0x07 has bit 7 clear and so is
        // a single pixel without a count, columns 6 and 7, and the last pair fills the rest from
        // column 8. In this coding the run bit stays part of the colour number: 0x85 shows entry
        // 0x85.
        r.image(0, {0x85, 0x03, 0x07, 0x86, 0x00});
        r.decode(0);
        EXPECT_EQ(r.out[5], 0x858585u);
        EXPECT_EQ(r.out[6], 0x070707u);
        EXPECT_EQ(r.out[8], 0x868686u);
        // Four bits with run-length: 0xF7 runs colours 7 and 7.
        r.video.imageCodingMethod = 11;
        // With four bits a pixel is one column wide and a run repeats a pair. 0xF7 loses its run
        // bit and leaves colours 7 and 7, which a count of 2 spreads over columns 0 to 3, and 0x12
        // is a plain pair for columns 4 and 5.
        r.image(0, {0xF7, 0x02, 0x12});
        r.decode(0);
        EXPECT_EQ(r.out[0], 0x070707u);
        EXPECT_EQ(r.out[3], 0x070707u);
        EXPECT_EQ(r.out[4], 0x010101u);
        EXPECT_EQ(r.out[5], 0x020202u);
        // Mosaic with factor 3: 32 columns a unit, the last one cut at the width.
        r.video.imageCodingMethod = 1;
        // 0x300 selects mosaic and the factor sits from bit 10 up, so 0xF00 is factor 3. At 32
        // columns a byte, 24 bytes make the 768 columns.
        r.video.ddr[0] = 0xF00;
        std::vector<uint8_t> units(24);
        for (size_t i = 0; i < units.size(); ++i) units[i] = uint8_t(i + 1);
        r.image(0, units);
        r.decode(0);
        EXPECT_EQ(r.out[31], 0x010101u);
        EXPECT_EQ(r.out[32], 0x020202u);
        EXPECT_EQ(r.out[767], 0x181818u);
        EXPECT_EQ(r.video.vsr[0], 24);
    }
    // Coding 4: entry 0 on channel 1; the upper half on channel 0 with bit 22.
    {
        LineRig r;
        r.video.dcr[0] = 0x4000;
        for (int i = 0; i < 256; ++i) r.video.clut[size_t(i)] = uint32_t(i);
        // Both channels use coding 4 and read the same byte 0x05. Bit 22 moves channel 0 to entry
        // 0x80 + 5, while channel 1 shows entry 0 whatever the byte says.
        r.video.imageCodingMethod = 4 | 4 << 8 | 1 << 22;
        r.video.transparencyControl = 8 | 8 << 8;
        r.image(0, {0x05});
        r.image(1, {0x05});
        r.decode(0);
        EXPECT_EQ(r.out[0], 0x85u);
        r.decode(1);
        EXPECT_EQ(r.out[0], 0u);
    }
    // Colour key and inverted key; the RGB 5:5:5 transparency bit.
    {
        LineRig r;
        r.video.dcr[0] = 0x4000;
        r.video.clut[1] = 0x102030;
        r.video.clut[2] = 0x102034;
        r.video.transparentColor[0] = 0x102030;
        // Bits set in the mask are left out of the comparison. Entry 2 differs from the key in
        // this bit alone and so matches like entry 1. Entry 3, which the test does not set, fails
        // to match.
        r.video.maskColor[0] = 0x000004;  // the lowest blue bit is ignored
        r.video.imageCodingMethod = 1;
        r.image(0, {1, 2, 3});
        // Field 9 is field 1 with the inverting bit 8, so the three answers must all flip. Each
        // byte covers two columns, which is why columns 0, 2 and 4 are looked at.
        for (uint32_t field : {1u, 9u}) {
            r.video.transparencyControl = field;
            r.image(0, {1, 2, 3});
            r.decode(0);
            EXPECT_EQ(r.tr[0], field == 1);
            EXPECT_EQ(r.tr[2], field == 1);
            EXPECT_EQ(r.tr[4], field != 1);
        }
        r.video.imageCodingMethod = 1 | 1 << 8;
        r.video.transparencyControl = 2 << 8 | 8;
        r.image(0, {0x80, 0x7C, 0x00, 0x03});  // high bytes from bank A
        r.image(1, {0x00, 0x00, 0x1F});
        r.video.vsr[0] = 0;  // read the high bytes from A's start: channel 0 off here
        r.video.dcr[0] = 0x4001;
        r.video.imageCodingMethod = 0x100 | 0;
        // RGB 5:5:5 takes its high bytes from bank A and its low bytes from bank B. The pixels are
        // 0x8000, whose top bit makes it transparent, 0x7C00 and 0x001F. Five bits move up by
        // three, so 31 becomes 0xF8.
        r.decode(1);
        EXPECT_TRUE(r.tr[0]);
        EXPECT_EQ(r.out[2], 0xF80000u);
        EXPECT_FALSE(r.tr[2]);
        EXPECT_EQ(r.out[4], 0x0000F8u);
    }
}

// Each component is scaled around black level 16: 235 at weight 63 gives (219 × 63) / 64 = 215,
// plus 16 is 231 or 0xE7. Mixing adds both planes' parts to a single 16 and then clamps: 32 twice
// gives 15 + 15 + 16 = 0x2E, while 235 twice goes past 255 and stays at 0xFF. An overlay scales
// just the plane that is shown.
TEST(MCD212, MixingCases) {
    struct Case {
        const char* what;
        uint32_t pa, pb;
        bool tA, tB;
        uint8_t wA, wB;
        uint32_t transparency, order, coding;
        uint32_t expected;
    };
    const uint32_t c235 = 0xEBEBEB;
    const Case cases[] = {
        {"both weights 0", c235, c235, false, false, 0, 0, 0, 0, 0, 0xFF101010},
        {"weight 63 of 235", c235, 0, false, true, 63, 0, 0, 0, 0, 0xFFE7E7E7},
        {"saturates per component", 0xEB2010, 0xEB2010, false, false, 63, 63, 0, 0, 0, 0xFFFF2E10},
        {"overlay A in front", 0x808080, 0x404040, false, false, 63, 63, 0x800000, 0, 0, 0xFF7E7E7E},
        {"overlay A transparent shows B", 0x808080, 0x404040, true, false, 63, 63, 0x800000, 0, 0, 0xFF3F3F3F},
        {"overlay B in front", 0x808080, 0x404040, false, false, 63, 63, 0x800000, 1, 0, 0xFF3F3F3F},
        {"both transparent: backdrop", 0x808080, 0x404040, true, true, 63, 63, 0x800000, 0, 0, MCD212::paletteColor(9)},
        {"external video absent", 0x808080, 0x404040, true, true, 63, 63, 0, 0, 1 << 18, 0x00000000},
    };
    for (const Case& c : cases) {
        LineRig r;
        auto& v = r.video;
        v.dcr[0] = 0x4000;
        v.transparencyControl = c.transparency;
        v.planeOrder = c.order;
        v.imageCodingMethod = c.coding;
        v.backdropColor = 9;
        v.weightFactor[0][0] = c.wA;
        v.weightFactor[1][0] = c.wB;
        // Carries the weights at column 0 over the whole line. The column checked later is 300, so
        // without this call the weights set above would not have reached it.
        v.updateMatteArrays();
        // The rig's line arrays are private to the decoder: feed them through planes of
        // coding 1 whose CLUT holds the two colours.
        v.clut[1] = c.pa;
        // Channel 1 uses the 7-bit coding 3, whose colours come from the upper half of the table,
        // so its byte 1 reads entry 128 + 1.
        v.clut[129] = c.pb;
        v.imageCodingMethod |= 1 | 3 << 8;
        // Field 0 makes a plane transparent and 8 makes it opaque, which lets the table choose
        // this per plane without a colour key.
        v.transparencyControl |= (c.tA ? 0 : 8) | (c.tB ? 0 : 8) << 8;
        r.image(0, std::vector<uint8_t>(384, 1));
        r.image(1, std::vector<uint8_t>(384, 1));
        for (uint32_t at = 0; at < 0x20; ++at) r.put32(0, at, 0);
        v.icaHeight = 32;
        v.drawLine(40);
        EXPECT_EQ(v.screen()[size_t(2 * 40 - 64) * 768 + 300], c.expected) << c.what;
    }
}

TEST(MCD212, MatteListsAndCursor) {
    LineRig r;
    auto& v = r.video;
    v.dcr[0] = 0x4000;
    // One list: entry 0 acts at 100, entry 1 (at 50) is never reached on this line.
    v.matteControl[0] = 9u << 20 | 100 | 1 << 16;
    // An entry packs the operation from bit 20, the flag number in bit 16, a weight from bit 10
    // and the column in the low bits. Entries act in order, so one whose column has already gone
    // by blocks those behind it.
    v.matteControl[1] = 8u << 20 | 50 | 1 << 16;
    v.matteControl[2] = 4u << 20 | 200 | 30 << 10;
    v.updateMatteArrays();
    EXPECT_FALSE(v.matteFlag[1][99]);
    EXPECT_TRUE(v.matteFlag[1][100]);
    EXPECT_TRUE(v.matteFlag[1][767]);
    // Entry 2 would set weight 30 at column 200, but it waits behind the blocked entry 1 and the
    // weight stays 0.
    EXPECT_EQ(v.weightFactor[0][767], 0);
    // Operation 0 ends a list.
    v.matteControl = {4u << 20 | 10 | 20 << 10, 0u << 20 | 20, 6u << 20 | 30 | 40 << 10};
    // Entry 1 has operation 0, so the weight 40 that entry 2 would give plane B never arrives,
    // while the weight set at column 10 holds to the end of the line.
    v.updateMatteArrays();
    EXPECT_EQ(v.weightFactor[0][767], 20);
    EXPECT_EQ(v.weightFactor[1][767], 0);
    // Two lists: an operation 9 in list 2 sets flag 1 whatever bit 16 says.
    v.imageCodingMethod = 1 << 19;
    // Bit 19 splits the eight entries into two lists of four, each tied to its own flag. Entry 0
    // has bit 16 set and still acts on flag 0, and entry 4 has it clear and still acts on flag 1.
    v.matteControl = {9u << 20 | 10 | 1 << 16, 15u << 20 | 20 | 33 << 10, 0, 0, 9u << 20 | 5, 8u << 20 | 600, 0, 0};
    v.updateMatteArrays();
    EXPECT_FALSE(v.matteFlag[0][9]);
    EXPECT_TRUE(v.matteFlag[0][10]);
    EXPECT_TRUE(v.matteFlag[1][5]);
    EXPECT_FALSE(v.matteFlag[1][600]);
    EXPECT_EQ(v.weightFactor[1][20], 33);
    EXPECT_FALSE(v.matteFlag[0][4]);

    // The cursor at x 760, two columns a bit, cut at the width.
    VideoRig c;
    c.video.dcr[0] = 0x4000;
    c.video.cursorControl = 0x800000 | 12;
    c.video.cursorPosition = 760 | 10 << 12;
    c.video.cursorPattern[0] = 0xFFFF;
    c.video.drawLine(42);
    const uint32_t* row = c.video.screen() + size_t(2 * 42 - 64) * 768;
    EXPECT_EQ(row[759], 0xFF101010u);
    // The 16 pattern bits would cover 32 columns from 760. Just 8 fit, and the others must not run
    // over into the next row of the screen.
    for (int x = 760; x < 768; ++x) EXPECT_EQ(row[x], MCD212::paletteColor(12)) << x;
}

// Whole frames.

std::array<uint32_t, 256> rampCLUT() {
    std::array<uint32_t, 256> colors{};
    for (uint32_t i = 0; i < 256; ++i) {
        // The steps keep the 256 colours distinct even after the table drops the two lowest bits
        // of each component, so a wrong entry number changes the picture.
        const uint32_t r = (i * 5) & 0xFF, g = (i * 3 + 64) & 0xFF, b = 255 - i;
        colors[i] = r << 16 | g << 8 | b;
    }
    return colors;
}

// Fills bank A with 280 lines placed end to end. The decoder carries its address from one line to
// the next, so bytesPerLine must be exactly what the coding uses up in a line, or the picture
// slants.
void pictureA(VideoRig& rig, uint32_t at, int bytesPerLine, const std::function<uint8_t(int, int)>& pixel) {
    for (int y = 0; y < 280; ++y)
        for (int x = 0; x < bytesPerLine; ++x) rig.bankA[at + uint32_t(y * bytesPerLine + x)] = pixel(x, y);
}

void pictureB(VideoRig& rig, uint32_t at, int bytesPerLine, const std::function<uint8_t(int, int)>& pixel) {
    for (int y = 0; y < 280; ++y)
        for (int x = 0; x < bytesPerLine; ++x) rig.bankB[at + uint32_t(y * bytesPerLine + x)] = pixel(x, y);
}

// Encodes a picture of red rings over green and blue ramps. Each line is encoded from `start`
// again, as the decoder begins each line from its start register, so the scene must load the same
// value there.
void dyuvPhoto(std::vector<uint8_t>& bank, uint32_t at, uint32_t start) {
    for (int y = 0; y < 280; ++y) {
        std::vector<std::array<int, 3>> pixels;
        for (int x = 0; x < 384; ++x) {
            const double dx = x - 192, dy = y - 140;
            const double d = std::sqrt(dx * dx + dy * dy);
            const int r = int(127 + 100 * std::sin(d / 12)), g = int(x * 255 / 384), b = int(y * 255 / 280);
            pixels.push_back(toYUV(r, g, b));
        }
        const auto bytes = encodeDYUV(pixels, start);
        std::copy(bytes.begin(), bytes.end(), bank.begin() + at + uint32_t(y * 384));
    }
}

struct Scene {
    const char* name;
    int frames;
    std::function<void(VideoRig&)> setup;
};

// The list is built once and shared. The state test takes a scene by its index, so a new scene
// placed before that one changes what the test covers.
const std::vector<Scene>& scenes() {
    static const std::vector<Scene> list = {
        {"clut8", 1, [](VideoRig& r) {
             auto words = VideoRig::clutLoads(rampCLUT());
             words.insert(words.end(), {load(0xC0, 1), load(0xC1, 8), load(0xDB, 63), startAt(0x10000)});
             r.frameList(0, words);
             pictureA(r, 0x10000, 384, [](int x, int y) { return uint8_t(x / 2 + y); });
         }},
        {"clut7-and-4bit", 1, [](VideoRig& r) {
             auto words = VideoRig::clutLoads(rampCLUT());
             // Plane A is keyed on the colour of entry 3, a value that the low nibble of its bytes
             // takes, so the picture has keyed pixels among plain ones.
             words.insert(words.end(), {load(0xC0, 11 | 3 << 8), load(0xC1, 1 | 8 << 8), load(0xC4, rampCLUT()[3]),
                                        load(0xDB, 40), startAt(0x10000)});
             r.frameList(0, words);
             r.frameList(1, {load(0xDC, 40), startAt(0x20000)});
             pictureA(r, 0x10000, 384, [](int x, int y) { return uint8_t(((x / 8 + y / 16) & 15) << 4 | ((x + y) / 32 & 3)); });
             pictureB(r, 0x20000, 384, [](int x, int y) { return uint8_t((x ^ y) & 0x7F); });
         }},
        {"dyuv", 1, [](VideoRig& r) {
             r.frameList(0, {load(0xC0, 5), load(0xC1, 8), load(0xCA, 0x108080), load(0xDB, 63), startAt(0x10000)});
             dyuvPhoto(r.bankA, 0x10000, 0x108080);
         }},
        {"rgb555", 1, [](VideoRig& r) {
             r.frameList(0, {load(0xC0, 1 | 1 << 8), load(0xC1, 8 | 2 << 8), load(0xC2, 1), load(0xDB, 63),
                             startAt(0x10000)});
             r.frameList(1, {load(0xDC, 63), startAt(0x10000)});
             // The high bytes of line n stand where channel 0's line n ends: at its line n + 1.
             pictureA(r, 0x10000, 384, [](int x, int y) { return uint8_t((y < 140 ? 0 : 0x80) | (((y - 1) / 9) & 31) << 2 | (x >> 6)); });
             // The low byte holds the lower three bits of green and the five of blue. x / 12 runs
             // from 0 to 31 over the 384 pixels and so stays within blue's five bits.
             pictureB(r, 0x10000, 384, [](int x, int) { return uint8_t((x & 7) << 5 | (x / 12)); });
         }},
        {"runlength-mosaic-overlay", 1, [](VideoRig& r) {
             auto words = VideoRig::clutLoads(rampCLUT());
             words.insert(words.end(), {load(0xC0, 3 | 3 << 8), load(0xC1, 0x800000 | 1 | 8 << 8), load(0xC4, rampCLUT()[0]),
                                        load(0xDB, 63), displayParameters(0x200), startAt(0x10000)});
             r.frameList(0, words);
             r.frameList(1, {load(0xDC, 63), displayParameters(0x300, 2), startAt(0x20000)});
             for (int y = 0; y < 280; ++y) {
                 // A circle of runs over the transparent colour 0.
                 const int half = int(std::sqrt(std::max(0.0, 120.0 * 120 - (y - 140.0) * (y - 140.0))));
                 // A line is three runs of two bytes. The decoder goes on from where the last run
                 // ended, so the lines must stand exactly 6 bytes apart.
                 const uint32_t at = 0x10000 + uint32_t(y) * 6;
                 const int left = 192 - half;
                 r.bankA[at] = 0x80;
                 // Counts of 0 mean "to the edge", hence the minimum of 1. At y 140 half is 120,
                 // so the runs are 72 transparent pixels, 240 coloured ones and the rest. On the
                 // top line half is 0 and the middle run is kept at one pixel.
                 r.bankA[at + 1] = uint8_t(std::max(left, 1));
                 // The colour runs from 1 to 112, so it fits the seven bits beside the run flag
                 // and is never the transparent colour 0.
                 r.bankA[at + 2] = uint8_t(0x80 | (1 + y * 2 / 5));
                 r.bankA[at + 3] = uint8_t(std::max(half * 2, 1));
                 r.bankA[at + 4] = 0x80;
                 r.bankA[at + 5] = 0x00;
             }
             // Mosaic factor 2 stretches a byte over 16 columns, half as many as factor 3, so a
             // line takes 768 / 16 = 48 bytes.
             pictureB(r, 0x20000, 48, [](int x, int y) { return uint8_t(x * 5 + y / 16); });
         }},
        {"matte-two-lists", 1, [](VideoRig& r) {
             auto words = VideoRig::clutLoads(rampCLUT());
             // Bit 19 selects two lists, so 0xD0 and 0xD1 fill the first and 0xD4, entry 4, opens
             // the second.
             words.insert(words.end(), {load(0xC0, 1 | 3 << 8 | 1 << 19), load(0xC1, 3 | 4 << 8), load(0xDB, 63),
                                        load(0xD0, 13u << 20 | 200 | 63 << 10), load(0xD1, 12u << 20 | 400 | 20 << 10),
                                        load(0xD4, 9u << 20 | 300), load(0xD5, 8u << 20 | 600), startAt(0x10000)});
             r.frameList(0, words);
             r.frameList(1, {load(0xDC, 50), startAt(0x20000)});
             pictureA(r, 0x10000, 384, [](int x, int y) { return uint8_t(x + y); });
             pictureB(r, 0x20000, 384, [](int x, int y) { return uint8_t(y - x); });
         }},
        {"matte-one-list-line-programs", 1, [](VideoRig& r) {
             auto words = VideoRig::clutLoads(rampCLUT());
             words.insert(words.end(), {load(0xC0, 1 | 3 << 8), load(0xC1, 0xB | 8 << 8), load(0xD8, 12),
                                        load(0xDB, 63), reloadDCP(0x30000), startAt(0x10000)});
             r.frameList(0, words);
             r.frameList(1, {load(0xDC, 63), startAt(0x20000)});
             // Adds the line-list bit 0x100 to the frame-list bit. The frame list points dcp at
             // 0x30000, and the line lists stand there in 64-byte slots, one for each displayed
             // line.
             r.video.dcr[0] = 0x4300;
             // Every line moves the matte window: flag 0 set from 100 + y to 400 + y.
             for (uint32_t y = 0; y < 280; ++y)
                 r.program(0, 0x30000 + 64 * y, {load(0xD0, 9u << 20 | (100 + y)), load(0xD1, 8u << 20 | (400 + y)),
                                                 load(0xD2, 0), 0});
             pictureA(r, 0x10000, 384, [](int x, int y) { return uint8_t(x / 3 + y); });
             pictureB(r, 0x20000, 384, [](int x, int) { return uint8_t(x / 4); });
         }},
        {"weave", 2, [](VideoRig& r) {
             auto words = VideoRig::clutLoads(rampCLUT());
             words.insert(words.end(), {load(0xC0, 1), load(0xC1, 8), load(0xDB, 63)});
             // Field 0 shows one picture, field 1 another.
             r.program(0, 0x400, {jump(0x1000), jump(0x1800)});
             // Both lists load the same table and settings and differ in the video start. An even
             // field takes the jump at 0x400, while an odd one begins at 0x404 and takes the
             // second jump.
             auto even = words, odd = words;
             even.push_back(startAt(0x10000));
             odd.push_back(startAt(0x40000));
             r.program(0, 0x1000, even);
             r.program(0, 0x1800, odd);
             // Keeps 0x4200 and adds bit 0x1000, so the two fields are woven. The scene runs two
             // frames because the parity flips after each one.
             r.video.dcr[0] = 0x5200;
             pictureA(r, 0x10000, 384, [](int x, int) { return uint8_t(x); });
             for (int y = 0; y < 280; ++y)
                 for (int x = 0; x < 384; ++x) r.bankA[0x40000 + uint32_t(y * 384 + x)] = uint8_t(y * 2);
         }},
        {"blanking-720-cursor", 1, [](VideoRig& r) {
             auto words = VideoRig::clutLoads(rampCLUT());
             words.insert(words.end(), {load(0xC0, 1), load(0xC1, 8), load(0xDB, 63), load(0xCD, 300 | 100 << 12),
                                        load(0xCE, 0x800000 | 0x8000 | 14)});
             // A triangle: row 0 has all 16 bits and each row loses one, down to a single bit in
             // row 15. The row number goes in above the 16 pattern bits.
             for (uint32_t row = 0; row < 16; ++row) words.push_back(load(0xCF, row << 16 | (0xFFFFu >> row)));
             words.push_back(startAt(0x10000));
             r.frameList(0, words);
             r.video.csrw[0] = 2;
             // With 720 columns a line takes 360 bytes and not 384.
             pictureA(r, 0x10000, 360, [](int x, int y) { return uint8_t(x ^ y); });
         }},
        {"cursor-blink", 25, [](VideoRig& r) {
             auto words = VideoRig::clutLoads(rampCLUT());
             // Steady for two units, 24 frames at 5 counts each, then blinking for one unit or 12
             // frames. The scene's 25 frames therefore end with the cursor in its blink phase.
             words.insert(words.end(), {load(0xC0, 1), load(0xC1, 8), load(0xDB, 63), load(0xCD, 500 | 200 << 12),
                                        load(0xCE, 0x800000 | 0x400000 | 2 << 19 | 1 << 16 | 9)});
             for (uint32_t row = 0; row < 16; ++row) words.push_back(load(0xCF, row << 16 | (row % 2 ? 0xAAAA : 0x5555)));
             words.push_back(startAt(0x10000));
             r.frameList(0, words);
             pictureA(r, 0x10000, 384, [](int, int y) { return uint8_t(y); });
         }},
    };
    return list;
}

TEST(MCD212, FramesOfEachCodingAndMode) {
    const std::map<std::string, uint64_t> pinned = {
        {"clut8", 0xd1ef85dd7f7c07c3},
        {"clut7-and-4bit", 0x4df9cf9f6f48a523},
        {"dyuv", 0xb0627b4b2cb6a01f},
        {"rgb555", 0x855f534380aeca83},
        {"runlength-mosaic-overlay", 0xd0a900a010f9b3fb},
        {"matte-two-lists", 0xe30755c2b7d4992f},
        {"matte-one-list-line-programs", 0xa394601a4f81fccf},
        {"weave", 0x754159a35c115f83},
        {"blanking-720-cursor", 0x4f2e509ac3dcb7b3},
        {"cursor-blink", 0xa59834511050ef83},
    };
    for (const auto& scene : scenes()) {
        VideoRig rig;
        // Frame lists are on for both channels before the setup runs, so a scene that needs other
        // bits can overwrite the register.
        rig.video.dcr[0] = 0x4200;
        rig.video.dcr[1] = 0x0200;
        scene.setup(rig);
        for (int f = 0; f < scene.frames; ++f) rig.runFrame();
        const uint64_t hash = hashPixels(rig.video.screen(), size_t(768) * 560);
        // Comes before the comparison, so the picture of a scene that fails can be looked at as
        // well.
        dumpPNG(scene.name, rig.video.screen(), 768, 560);
        auto it = pinned.find(scene.name);
        // A scene without a pinned hash fails and prints the value to add, and the loop goes on to
        // the others.
        if (it == pinned.end()) {
            ADD_FAILURE() << scene.name << " not pinned: 0x" << std::hex << hash;
            continue;
        }
        EXPECT_EQ(hash, it->second) << scene.name << ": 0x" << std::hex << hash;
    }
}

// The fuzz programs' partial put-back: after the first N lines of a frame, the buffers'
// rows those lines write copied back from a record give the record again, for a slice
// that changed the picture and the field store both (the two fields of a weave). With an
// edit of the record (bytes in the field store, across its end into the picture, at the
// picture's end, or in the colour table before them), loading the edit over the decoder holding the
// record copies only the edited bytes and ends as the whole load does, and the record
// put back after the edit's lines, given the edit's bytes as well, is the record again.
TEST(MCD212, BufferLinesPutBackWhatASliceDrew) {
    const auto& all = scenes();
    const auto weave = std::find_if(all.begin(), all.end(), [](const auto& s) { return std::string(s.name) == "weave"; });
    ASSERT_NE(weave, all.end());
    // The two pixel buffers, four bytes a pixel, are the last things in the state: first the field
    // store, then the screen. Their offsets are counted back from the end, so they hold as long as
    // nothing is saved after them.
    const size_t field = size_t(MCD212::stateBytes) - size_t(MCD212::width) * (MCD212::fieldLines + MCD212::height) * 4;
    const size_t screen = field + size_t(MCD212::width) * MCD212::fieldLines * 4;
    struct Edit {
        size_t from, to;
    };
    // The empty range is the case without an edit. Bytes 100 to 139 lie in the colour table, which
    // starts at 2 + 20 + 8 = 30, so that edit must come back through readState and not through the
    // buffer copy.
    const std::vector<Edit> edits = {{0, 0}, {field + 5000, field + 5040}, {screen - 7, screen + 9},
                                     {size_t(MCD212::stateBytes) - 3, size_t(MCD212::stateBytes)}, {100, 140}};
    for (int64_t lines : {33, 100, 201, 311, 312})
        for (const Edit& e : edits) {
            VideoRig rig;
            rig.video.dcr[0] = 0x4200;
            rig.video.dcr[1] = 0x0200;
            weave->setup(rig);
            // Leaves the first field in the buffers and flips the parity, so the slice below draws
            // the other field and changes rows of both buffers.
            rig.runFrame();
            StateWriter before;
            rig.video.save(before);
            std::vector<uint8_t> edited = before.data;
            for (size_t i = e.from; i < e.to; ++i) edited[i] = uint8_t(edited[i] ^ (0x35 + i));
            StateReader over(edited);
            ASSERT_TRUE(rig.video.readState(over, true));
            // With 0 lines no drawn rows are put back, just the bytes between the two pointers.
            // Both pointers lie inside the record itself.
            rig.video.takeBufferLines(0, edited.data() + e.from, edited.data() + e.to);
            StateWriter loaded;
            rig.video.save(loaded);
            EXPECT_EQ(loaded.data, edited) << lines << " lines, edit at " << e.from;
            rig.video.startFrame();
            for (int64_t L = 0; L < lines; ++L) {
                rig.video.drawLine(L);
                if (L >= rig.video.icaHeight)
                    for (int c = 0; c < 2; ++c)
                        if (rig.video.dcr[size_t(c)] & 0x100) rig.video.processDCA(c);
            }
            StateWriter drawn;
            rig.video.save(drawn);
            // At 33 lines a single displayed line has been drawn, so a change is asked for from
            // 100 lines on. Without this check the put-back could pass by having nothing to undo.
            if (lines >= 100) EXPECT_NE(drawn.data, edited) << lines;
            StateReader r(before.data);
            ASSERT_TRUE(rig.video.readState(r, true));
            // The line count must be the number actually drawn, since it decides which rows are
            // copied back. The edit's range is given too, because those bytes still differ from
            // the record where no line was drawn over them.
            rig.video.takeBufferLines(lines, before.data.data() + e.from, before.data.data() + e.to);
            StateWriter after;
            rig.video.save(after);
            EXPECT_EQ(after.data, before.data) << lines << " lines, edit at " << e.from;
        }
}

TEST(MCD212, StateRoundTripsAndRefusesOtherHeights) {
    VideoRig rig;
    rig.video.dcr[0] = 0x4200;
    scenes()[5].setup(rig);
    rig.runFrame();
    StateWriter w;
    rig.video.save(w);
    ASSERT_EQ(int64_t(w.data.size()), MCD212::stateBytes);
    VideoRig other;
    StateReader r(w.data);
    ASSERT_TRUE(other.video.load(r));
    EXPECT_EQ(r.remaining(), 0);
    StateWriter again;
    other.video.save(again);
    EXPECT_EQ(again.data, w.data);
    // The state leaves out the video memory, so both banks are copied by hand. Otherwise the
    // second frame would decode different data.
    other.bankA = rig.bankA;
    other.bankB = rig.bankB;
    rig.runFrame();
    other.runFrame();
    EXPECT_EQ(std::memcmp(other.video.screen(), rig.video.screen(), 768 * 560 * 4), 0);

    // icaHeight sits after 2 + 20 + 8 + 1024 + 12 + 32 + 8 + 64 + 32 + 4 + 8 + 3072 bytes.
    const size_t heights = 2 + 20 + 8 + 1024 + 12 + 32 + 8 + 64 + 32 + 4 + 8 + 3072;
    // 31 is one below the height 32 that a fresh decoder has, and 313 is one above the 312 lines
    // of a frame. The field after icaHeight starts 8 bytes later.
    for (auto [offset, value] : std::vector<std::pair<size_t, int64_t>>{{heights, 31}, {heights, 1'000'000}, {heights + 8, 313}, {heights + 8, -1}}) {
        auto bytes = w.data;
        // Writes the value as eight bytes, lowest first. The unsigned cast makes -1 into eight
        // bytes of 0xFF.
        for (int i = 0; i < 8; ++i) bytes[offset + size_t(i)] = uint8_t(uint64_t(value) >> (8 * i));
        VideoRig target;
        // A marker that differs from the saved state: a load that refuses must do so before it
        // changes anything, or the 5 would be gone.
        target.video.backdropColor = 5;
        StateReader rr(bytes);
        EXPECT_FALSE(target.video.load(rr));
        EXPECT_EQ(target.video.backdropColor, 5u);
        EXPECT_EQ(target.video.icaHeight, 32);
    }
    auto cut = w.data;
    // One byte short, at the very end of the screen. The load must notice this before it takes
    // over the registers that come earlier in the data.
    cut.resize(cut.size() - 1);
    VideoRig target;
    target.video.backdropColor = 5;
    StateReader rc(cut);
    EXPECT_FALSE(target.video.load(rc));
    EXPECT_EQ(target.video.backdropColor, 5u);
}

}  // namespace
