// Video timing, registers and line composition straight on X68kVideo.

#include "systems/x68000/X68kVideo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace vantile;
using namespace vantile::x68k;

namespace {
// Runs the video through whole frames from clock 0.
void runFrames(X68kVideo& v, int frames) {
    const int64_t start = v.frames;
    while (v.frames < start + frames) v.event();
}
}  // namespace

TEST(X68kVideo, DefaultTimingAndModes) {
    X68kVideo v;
    v.reset(0);
    EXPECT_EQ(v.timing.dotsPerLine, 1104);
    EXPECT_EQ(v.timing.vtotal, 568);
    EXPECT_EQ(v.timing.vbegin, 41);
    EXPECT_EQ(v.timing.vend, 553);
    EXPECT_EQ(v.timing.width, 768);
    EXPECT_EQ(v.timing.height, 512);
    EXPECT_NEAR(static_cast<double>(v.timing.lineFP) / 65536.0, 317.46, 0.01);
    // 256 lines on a 31 kHz setting: every line doubled.
    const uint16_t r256[9] = {0x2D, 0x04, 0x04, 0x24, 0x237, 0x05, 0x28, 0x228, 0x1B};
    for (int i = 0; i < 9; ++i) v.writeCRTC(i, r256[i], 0xFFFF);
    v.writeCRTC(20, 0x10, 0xFFFF);
    EXPECT_TRUE(v.timingDirty);
    v.computeTiming();
    EXPECT_TRUE(v.timing.doubleScan);
    EXPECT_EQ(v.timing.width, 256);
    EXPECT_EQ(v.timing.height, 256);
}

TEST(X68kVideo, RegisterReads) {
    X68kVideo v;
    v.reset(0);
    v.writeCRTC(10, 0xFFFF, 0xFFFF);
    v.writeCRTC(14, 0xFFFF, 0xFFFF);
    v.writeCRTC(9, 0x1234, 0xFFFF);
    EXPECT_EQ(v.readCRTC(10), 0x3FF);
    EXPECT_EQ(v.readCRTC(14), 0x1FF);
    EXPECT_EQ(v.readCRTC(9), 0);
    EXPECT_EQ(v.readCRTC(100), 0xFFFF);
    v.writeVC(128, 0x2A00, 0xFF00);
    EXPECT_EQ(v.gfxPriority, 2);
    EXPECT_EQ(v.textPriority, 2);
    EXPECT_EQ(v.spritePriority, 2);
    EXPECT_EQ(v.readVC(128), 0x2A00);
    EXPECT_EQ(v.readVC(2), 0x00FF);
    v.writeCRTC(20, 0x0200, 0xFFFF);
    EXPECT_EQ(v.readGVRAM(5), 0xFFFF) << "mode 2";
    v.writeCRTC(20, 0x0000, 0xFFFF);
    v.writeGVRAM(0x40001, 0x0F, 0x00FF);  // page 1, nibble 1
    EXPECT_EQ(v.gvram[1], 0x00F0);
    EXPECT_EQ(v.readGVRAM(0x40001), 0x0F);
    v.writeGVRAM(0x40001, 0x0300, 0xFF00);
    EXPECT_EQ(v.gvram[1], 0x00F0) << "high lane alone writes nothing in 16 colours";
    v.writeSpriteReg(0x4406, 32, 0xFFFF);
    EXPECT_EQ(v.bgHStart, 225) << "index taken modulo 16 K";
}

TEST(X68kVideo, SignalsAndRasterCompare) {
    X68kVideo v;
    std::vector<std::string> seen;
    v.onVDisp = [&](bool l) { seen.push_back(l ? "V1" : "V0"); };
    v.reset(0);
    v.writeCRTC(9, 100, 0xFFFF);
    bool rasterLow = false;
    int64_t lowAt = -1;
    v.onRaster = [&](bool l) {
        if (!l && lowAt < 0) lowAt = v.raster;
        rasterLow = !l;
    };
    runFrames(v, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"V1", "V0"}));
    EXPECT_EQ(lowAt, 100);
    EXPECT_FALSE(rasterLow);
    // Rewriting R09 to the current raster during the display part drops the signal at once.
    while (!(v.raster == 200 && v.linePhase == 1)) v.event();
    v.writeCRTC(9, 200, 0xFFFF);
    EXPECT_TRUE(rasterLow);
    v.writeCRTC(9, 201, 0xFFFF);
    EXPECT_FALSE(rasterLow);
}

TEST(X68kVideo, FastClearEndsWithTheNextDisplayedFrame) {
    X68kVideo v;
    v.reset(0);
    v.contrast = 15;
    std::fill(v.gvram.begin(), v.gvram.end(), 0xFFFF);
    while (!(v.raster == 100)) v.event();  // display on
    v.crtc[20] = 0x0010;                   // 256 x 256: 256 words of 256 lines
    v.writeCRTC(21, 0x0003, 0xFFFF);       // pages 0 and 1
    v.writeCRTC(576, 0x0002, 0xFFFF);
    EXPECT_EQ(v.gvram[0], 0xFF00);
    EXPECT_EQ(v.gvram[255], 0xFF00);
    EXPECT_EQ(v.gvram[256], 0xFFFF);
    EXPECT_EQ(v.gvram[255 * 512 + 255], 0xFF00);
    EXPECT_EQ(v.gvram[256 * 512], 0xFFFF);
    EXPECT_EQ(v.readCRTC(576) & 2, 2);
    runFrames(v, 1);
    EXPECT_EQ(v.readCRTC(576) & 2, 2) << "the frame under way does not count";
    runFrames(v, 1);
    EXPECT_EQ(v.readCRTC(576) & 2, 0);
}

TEST(X68kVideo, RasterCopyWithinTextPlanes) {
    X68kVideo v;
    v.reset(0);
    for (int i = 0; i < 256; ++i) v.tvram[0x10000 + 2 * 256 + i] = static_cast<uint16_t>(i + 1);
    v.writeCRTC(21, 0x0002, 0xFFFF);
    v.writeCRTC(22, 0x0205, 0xFFFF);
    v.rasterCopy();
    EXPECT_EQ(v.tvram[0x10000 + 5 * 256 + 255], 256);
    EXPECT_EQ(v.tvram[5 * 256], 0) << "plane 0 not selected";
    v.writeCRTC(22, 0x0505, 0xFFFF);
    v.rasterCopy();
    EXPECT_EQ(v.tvram[0x10000 + 5 * 256 + 255], 256);
}

namespace {
// A video with text, one sprite and a graphic page over one pixel column 0 of line 0.
struct Layers {
    X68kVideo v;
    Layers() {
        v.reset(0);
        v.contrast = 15;
        v.writeVC(256, 0x0061, 0xFFFF);  // text, sprites, graphics position 0
        v.textPalette[1] = 0xFFFF;         // text white
        v.textPalette[2] = 0x0000;         // a black text colour
        v.textPalette[0x11] = 0x07C1;      // sprite red
        v.gfxPalette[1] = 0xF801;          // graphics green
        v.writeSpriteReg(0x406, 32, 0xFFFF);
        v.writeSpriteReg(0x407, 0x29, 0xFFFF);
        v.writeSpriteReg(0x408, 0x01, 0xFFFF);
        for (int w = 0; w < 64; ++w) v.pcg[64 + w] = 0x1111;  // pattern 1 solid
    }
    void text(int index) {
        for (int p = 0; p < 4; ++p) v.tvram[static_cast<size_t>(p) << 16] = (index >> p & 1) ? 0x8000 : 0;
    }
    void sprite(int n, uint16_t priority) {
        v.spriteReg[static_cast<size_t>(n) * 4] = 16;
        v.spriteReg[static_cast<size_t>(n) * 4 + 1] = 16;
        v.spriteReg[static_cast<size_t>(n) * 4 + 2] = 0x0101;
        v.spriteReg[static_cast<size_t>(n) * 4 + 3] = priority;
    }
    uint32_t pixel() {
        v.composeLine(0, v.timing.vbegin);
        return v.drawing[0];
    }
};
}  // namespace

TEST(X68kVideo, CompositionPriorities) {
    Layers l;
    EXPECT_EQ(l.pixel(), 0xFF000000u) << "all empty: text palette 0";
    l.v.gvram[0] = 1;
    EXPECT_EQ(l.pixel(), 0xFF04FF04u) << "graphics";
    l.sprite(0, 3);
    EXPECT_EQ(l.pixel(), 0xFFFF0404u) << "sprite in front of graphics";
    l.text(1);
    EXPECT_EQ(l.pixel(), 0xFFFFFFFFu) << "text in front at equal priorities";
    l.text(2);
    EXPECT_EQ(l.pixel(), 0xFF04FF04u) << "black text hides the sprite, graphics show";
    l.v.writeVC(128, 0x0100, 0xFF00);  // graphics priority 1, text and sprites 0
    l.text(0);
    l.v.writeVC(256, 0x0000, 0xFFFF);
    EXPECT_EQ(l.pixel(), 0xFF000000u) << "all layers off";
    // Special priority: an odd graphic pixel covers the text.
    l.v.writeVC(256, 0x1061, 0xFFFF);
    l.text(1);
    l.v.gvram[0] = 3;
    l.v.gfxPalette[2] = 0x003F;
    EXPECT_EQ(l.pixel(), 0xFF0404FFu);
}

TEST(X68kVideo, ContrastAndBlankFrames) {
    Layers l;
    l.text(1);
    l.v.contrast = 5;
    EXPECT_EQ(l.pixel(), 0xFF555555u);
    l.v.contrast = 0;
    l.v.drawing[0] = 0xFFFFFFFF;
    runFrames(l.v, 2);
    EXPECT_EQ(l.v.output[0], 0xFF000000u) << "no line drawn with contrast 0";
}

TEST(X68kVideo, LineComposedAgainFollowsEachChange) {
    // A line composed again from the same layers keeps its dots; a layer, a palette,
    // the contrast or a composition of another kind in between draws it anew.
    Layers l;
    l.v.gvram[0] = 1;
    const uint32_t green = 0xFF04FF04u;
    EXPECT_EQ(l.pixel(), green);
    EXPECT_EQ(l.pixel(), green) << "the same layers again";
    l.v.gfxPalette[1] = 0xFFFF;
    EXPECT_EQ(l.pixel(), 0xFFFFFFFFu) << "a palette entry";
    l.v.gfxPalette[1] = 0xF801;
    EXPECT_EQ(l.pixel(), green);
    l.v.contrast = 5;
    EXPECT_EQ(l.pixel(), 0xFF015501u) << "the contrast";
    l.v.contrast = 15;
    EXPECT_EQ(l.pixel(), green);
    l.sprite(0, 3);
    EXPECT_EQ(l.pixel(), 0xFFFF0404u) << "a sprite";
    l.v.spriteReg[3] = 0;
    EXPECT_EQ(l.pixel(), green);
    l.text(1);
    EXPECT_EQ(l.pixel(), 0xFFFFFFFFu) << "a text dot";
    l.text(0);
    EXPECT_EQ(l.pixel(), green);
    l.v.gvram[0] = 0;
    EXPECT_EQ(l.pixel(), 0xFF000000u) << "the graphic dot";
    // The special priority composes the line another way; the plain one then draws
    // it again though its own layers are as before.
    l.v.gvram[0] = 3;
    l.v.gfxPalette[3] = 0xF801;
    l.v.gfxPalette[2] = 0x003F;
    EXPECT_EQ(l.pixel(), green);
    l.v.writeVC(256, 0x1061, 0xFFFF);
    EXPECT_EQ(l.pixel(), 0xFF0404FFu);
    l.v.writeVC(256, 0x0061, 0xFFFF);
    EXPECT_EQ(l.pixel(), green);
}

TEST(X68kVideo, LoadRefusesALineTimeFarFromNow) {
    X68kVideo v;
    v.reset(0);
    runFrames(v, 1);
    const int64_t now = v.lineStartFP >> 16;
    StateWriter w(0);
    v.saveState(w);
    X68kVideo ok;
    StateReader r(w.data);
    ok.loadState(r, now);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_EQ(ok.raster, v.raster);
    X68kVideo far;
    far.tvram[0] = 0x1234;
    StateReader r2(w.data);
    far.loadState(r2, now + 100000000);
    EXPECT_TRUE(r2.failed());
    EXPECT_EQ(far.tvram[0], 0x1234) << "refused before any memory is written";
}

TEST(X68kVideo, LoadRefusesLineFieldsWhoseSumsWouldOverflow) {
    X68kVideo v;
    v.reset(0);
    runFrames(v, 1);
    const int64_t now = v.lineStartFP >> 16;
    StateWriter w(0);
    v.saveState(w);
    // raster, line start, line phase and next event lie together, 8 bytes each.
    const int64_t fields[4] = {v.raster, v.lineStartFP, v.linePhase, v.nextFP};
    const auto at = std::search(w.data.begin(), w.data.end(), reinterpret_cast<const uint8_t*>(fields),
                                reinterpret_cast<const uint8_t*>(fields) + sizeof(fields));
    ASSERT_NE(at, w.data.end());
    const size_t lineStart = static_cast<size_t>(at - w.data.begin()) + 8, next = lineStart + 16;
    constexpr int64_t big = INT64_MAX, small = INT64_MIN;
    const struct {
        const char* what;
        int64_t ls, nf;
    } cases[] = {
        {"line start near the top, next after it", big - 10, big},
        {"line start at the top", big, big},
        {"line start at the bottom, next at the top", small, big},
        {"line start now, next at the top", v.lineStartFP, big},
        {"line start now, next at the bottom", v.lineStartFP, small},
        {"line start before clock 0, next at the top", -(int64_t{1} << 20), big},
    };
    for (const auto& k : cases) {
        std::vector<uint8_t> state = w.data;
        std::memcpy(&state[lineStart], &k.ls, 8);
        std::memcpy(&state[next], &k.nf, 8);
        X68kVideo keep;
        keep.tvram[0] = 0x1234;
        StateReader r(state);
        keep.loadState(r, now);
        EXPECT_TRUE(r.failed()) << k.what;
        EXPECT_EQ(keep.tvram[0], 0x1234) << k.what;
    }
}

// The frame counter counts frames since power-on: a state claiming more than the clock
// allows (two frame ends a line, a line at least a clock) is refused before its next frame
// end would count past what 64 bits hold.
TEST(X68kVideo, LoadRefusesAFrameCountTheClockCannotReach) {
    X68kVideo v;
    v.reset(0);
    runFrames(v, 2);
    const int64_t now = v.lineStartFP >> 16;
    StateWriter w(0);
    v.saveState(w);
    const int64_t fields[3] = {v.outputWidth, v.outputHeight, v.frames};
    const auto at = std::search(w.data.begin(), w.data.end(), reinterpret_cast<const uint8_t*>(fields),
                                reinterpret_cast<const uint8_t*>(fields) + sizeof(fields));
    ASSERT_NE(at, w.data.end());
    const size_t frames = static_cast<size_t>(at - w.data.begin()) + 16;
    const struct {
        int64_t value;
        bool loads;
    } cases[] = {{v.frames, true}, {0, true}, {2 * now + 2, true}, {2 * now + 3, false}, {-1, false},
                 {INT64_MAX, false}, {INT64_MIN, false}};
    for (const auto& k : cases) {
        std::vector<uint8_t> state = w.data;
        std::memcpy(&state[frames], &k.value, 8);
        X68kVideo keep;
        keep.tvram[0] = 0x1234;
        StateReader r(state);
        keep.loadState(r, now);
        EXPECT_EQ(r.ok(), k.loads) << k.value;
        if (!k.loads) {
            EXPECT_EQ(keep.tvram[0], 0x1234) << k.value;
            continue;
        }
        const int64_t before = keep.frames;
        while (keep.frames == before) keep.event();
        EXPECT_EQ(keep.frames, before + 1) << k.value;
    }
}

// The background's start comes from 16-bit registers; a state with one far outside what
// they give would overflow the sprite layer's offsets.
TEST(X68kVideo, LoadRefusesABackgroundStartNoRegisterGives) {
    X68kVideo v;
    v.reset(0);
    v.writeSpriteReg(0x406, 0x1234, 0xFFFF);
    v.writeSpriteReg(0x407, 0x0567, 0xFFFF);
    runFrames(v, 1);
    const int64_t now = v.lineStartFP >> 16;
    StateWriter w(0);
    v.saveState(w);
    const int64_t fields[2] = {v.bgHStart, v.bgVStart};
    const auto at = std::search(w.data.begin(), w.data.end(), reinterpret_cast<const uint8_t*>(fields),
                                reinterpret_cast<const uint8_t*>(fields) + sizeof(fields));
    ASSERT_NE(at, w.data.end());
    const size_t h = static_cast<size_t>(at - w.data.begin()), vert = h + 8;
    const struct {
        size_t field;
        int64_t value;
        bool loads;
    } cases[] = {
        {h, -31, true},          {h, 0xFFFF * 8 - 31, true}, {vert, 0, true},           {vert, 0xFFFF, true},
        {h, -32, false},         {h, 0xFFFF * 8 - 30, false}, {vert, -1, false},        {vert, 0x10000, false},
        {vert, INT64_MIN, false}, {h, INT64_MAX, false},
    };
    for (const auto& k : cases) {
        std::vector<uint8_t> state = w.data;
        std::memcpy(&state[k.field], &k.value, 8);
        X68kVideo keep;
        keep.tvram[0] = 0x1234;
        StateReader r(state);
        keep.loadState(r, now);
        EXPECT_EQ(r.ok(), k.loads) << k.field << " " << k.value;
        if (!k.loads) EXPECT_EQ(keep.tvram[0], 0x1234) << k.value;
    }
}

// The next event is the one the line's phase names; a state naming another would step
// the event clock back at its next event. Saves taken in each phase load and run on in
// order; each with its next event moved within the line is refused untouched.
TEST(X68kVideo, LoadTakesOnlyTheNextEventItsPhaseNames) {
    X68kVideo v;
    v.reset(0);
    runFrames(v, 1);
    for (int phase = 0; phase < 3; ++phase) {
        while (v.linePhase != phase) v.event();
        const int64_t now = v.lineStartFP >> 16;
        StateWriter w(0);
        v.saveState(w);
        {
            X68kVideo ok;
            StateReader r(w.data);
            ok.loadState(r, now);
            ASSERT_TRUE(r.ok()) << "phase " << phase;
            for (int i = 0; i < 12; ++i) {
                const int64_t before = ok.nextFP;
                ok.event();
                EXPECT_GE(ok.nextFP, before) << "phase " << phase << ", event " << i;
            }
        }
        const int64_t fields[4] = {v.raster, v.lineStartFP, v.linePhase, v.nextFP};
        const auto at = std::search(w.data.begin(), w.data.end(), reinterpret_cast<const uint8_t*>(fields),
                                    reinterpret_cast<const uint8_t*>(fields) + sizeof(fields));
        ASSERT_NE(at, w.data.end());
        const size_t next = static_cast<size_t>(at - w.data.begin()) + 24;
        for (const int64_t nf : {v.lineStartFP, v.lineStartFP + v.timing.hbeginFP, v.lineStartFP + v.timing.hendFP,
                                 v.lineStartFP + v.timing.lineFP, v.nextFP + 1}) {
            if (nf == v.nextFP) continue;
            std::vector<uint8_t> state = w.data;
            std::memcpy(&state[next], &nf, 8);
            X68kVideo keep;
            keep.tvram[0] = 0x1234;
            StateReader r(state);
            keep.loadState(r, now);
            EXPECT_TRUE(r.failed()) << "phase " << phase << ", next event " << nf - v.lineStartFP << " into the line";
            EXPECT_EQ(keep.tvram[0], 0x1234);
        }
    }
}

TEST(X68kVideo, GraphicColourModes) {
    Layers l;
    l.v.writeVC(256, 0x0001, 0xFFFF);  // graphics position 0 only
    // 256 colours: the two nibbles come from pages 0 and 1, each with its own scroll.
    l.v.writeVC(0, 1, 0xFFFF);
    l.v.gvram[0] = 0x0005;              // page 0 nibble at x 0
    l.v.gvram[3] = 0x00A0;              // page 1 nibble at x 3
    l.v.writeCRTC(14, 3, 0xFFFF);       // page 1 scrolled by 3
    l.v.gfxPalette[0xA5] = 0x003F;
    EXPECT_EQ(l.pixel(), 0xFF0404FFu);
    // 65,536 colours: the word itself.
    l.v.writeVC(0, 3, 0xFFFF);
    l.v.gvram[0] = 0x07C1;
    EXPECT_EQ(l.pixel(), 0xFFFF0404u);
    // Mode 2 draws nothing: the empty pixel shows the back colour.
    l.v.writeVC(0, 2, 0xFFFF);
    EXPECT_EQ(l.pixel(), 0xFF000000u);
}

TEST(X68kVideo, TranslucentTextOverGraphics) {
    Layers l;
    l.text(1);                            // white text
    l.v.gvram[0] = 3;                     // odd graphic pixel: blended
    l.v.gfxPalette[2] = 0xF801;           // its even neighbour's colour, green
    l.v.writeVC(256, 0x1961, 0xFFFF);     // bits 12, 11, 8: translucent
    const uint32_t g = 0xFF04FF04u, u = 0xFFFFFFFFu;
    const uint32_t mix = 0xFF000000u | (((g >> 2) & 0x3F3F3F) + ((u >> 1) & 0x7F7F7F));
    EXPECT_EQ(l.pixel(), mix);
    l.v.gvram[0] = 2;                     // even: the graphic colour itself
    EXPECT_EQ(l.pixel(), g);
}
