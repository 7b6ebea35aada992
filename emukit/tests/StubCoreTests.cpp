/*
 * Drives StubCore frame by frame and checks its picture, tone and saved state against fixed values
 * or formulas repeated here. The frame count moves the bars and the box, the input masks light the
 * button cells and choose the pitch, and sound queues up until readAudio takes it. The at and
 * drain helpers read those two outputs, while stateBytes builds a state field by field so that a
 * single value can be made wrong. Tests that compare samples start from a fresh core or empty the
 * queue first, since leftover sound would shift the comparison.
 */
#include "emukit/StubCore.hpp"

#include "emukit/InputSpec.hpp"
#include "emukit/StateSerializer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

using namespace vantile;

namespace {

// Rows lie videoWidth() pixels apart with no padding. Nothing checks x and y, so callers must stay
// inside the picture.
uint32_t at(const StubCore& core, int x, int y) { return core.framebuffer()[y * core.videoWidth() + x]; }

// readAudio counts stereo pairs, so n pairs are 2 * n values and the buffer holds twice the number
// asked for. The loop ends at the first read that returns 0, leaving the queue empty.
std::vector<int16_t> drain(StubCore& core) {
    std::vector<int16_t> out;
    int16_t buffer[2 * 4096];
    while (int n = core.readAudio(buffer, 4096)) out.insert(out.end(), buffer, buffer + 2 * n);
    return out;
}

// Writes the layout loadState expects. With eight masks that is 16 bytes of header, 8 of frame, 4
// of count, 32 of masks and two 8-byte doubles, 76 in all, with the first mask at offset 28. The
// tag, version and number of masks can be varied to make states that must be refused.
std::vector<uint8_t> stateBytes(int64_t frame, std::vector<uint32_t> masks, double phase, double debt,
                                const char* tag = "StubCore", int version = 1) {
    StateWriter w;
    w.header(tag, version);
    w.i64(frame);
    w.array(masks);
    w.f64(phase);
    w.f64(debt);
    return w.data;
}

}  // namespace

TEST(StubCore, StartsBlackAndReportsItsShape) {
    StubCore core(BuiltInSystem::snes, "Test", 256, 224, 60.0, 8.0 / 7.0);
    EXPECT_EQ(core.system(), BuiltInSystem::snes);
    EXPECT_EQ(core.title(), "Test");
    EXPECT_EQ(core.videoWidth(), 256);
    EXPECT_EQ(core.videoHeight(), 224);
    EXPECT_DOUBLE_EQ(core.pixelAspectRatio(), 8.0 / 7.0);
    EXPECT_EQ(core.audioSampleRate(), 48000);
    EXPECT_TRUE(core.overscan().isNone());
    EXPECT_EQ(core.batteryRAM(), std::nullopt);
    // Battery RAM handed to this core is not kept: it goes on reporting none.
    core.setBatteryRAM(std::vector<uint8_t>{1, 2});
    EXPECT_EQ(core.batteryRAM(), std::nullopt);
    for (int i = 0; i < 256 * 224; ++i) ASSERT_EQ(core.framebuffer()[i], 0xFF000000u);
    EXPECT_EQ(capability<KeyboardCore>(core), nullptr);
}

TEST(StubCore, BarsScrollOnePixelEverySecondFrame) {
    // Eight bars share the width, 320 / 8 = 40 pixels each, and shift left by half the frame
    // number rounded down: 0 at frame 1, 1 at frame 2. That is why column 39 changes from the
    // first bar to the second.
    StubCore wide(BuiltInSystem::nes, "", 320, 240, 60, 1);
    wide.runFrame();  // t = 1: no scroll yet, bars 40 wide
    EXPECT_EQ(at(wide, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(at(wide, 39, 10), 0xFFFFFFFFu);
    EXPECT_EQ(at(wide, 40, 10), 0xFFFFFF00u);
    EXPECT_EQ(at(wide, 319, 0), 0xFF202020u);
    EXPECT_EQ(at(wide, 0, 159), 0xFFFFFFFFu);  // bars end at row 2H/3 = 160
    EXPECT_EQ(at(wide, 300, 239), 0xFF101828u);
    wide.runFrame();  // t = 2: one pixel left
    EXPECT_EQ(at(wide, 38, 0), 0xFFFFFFFFu);
    EXPECT_EQ(at(wide, 39, 0), 0xFFFFFF00u);

    // At 8 pixels wide each bar is one pixel, so a single row shows the whole colour order.
    StubCore narrow(BuiltInSystem::nes, "", 8, 8, 60, 1);
    narrow.runFrame();
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(narrow, x, 0), (std::array<uint32_t, 8>{0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF202020}[x]));
}

TEST(StubCore, BoxSizeAndTravel) {
    // H = 240: a 30-pixel box with a 26-pixel white centre, top between rows 40 and 120.
    StubCore core(BuiltInSystem::nes, "", 320, 240, 60, 1);
    int64_t minTop = 1000, maxTop = -1;
    // The vertical sine repeats after about 126 frames and the box reaches the right edge at frame
    // 145, so 200 frames cover a full swing and the turn back.
    for (int f = 1; f <= 200; ++f) {
        core.runFrame();
        int x = 2 * f % 580;
        // The box travels 320 - 30 = 290 pixels each way, so x folds back over a cycle of 580:
        // frame 145 gives 290, frame 150 gives 580 - 300 = 280.
        x = x < 290 ? x : 580 - x;
        // The cast drops the fraction toward zero, so the centre row 80 must be added after it,
        // not before, to land on the same row for negative sines.
        int y = 80 + static_cast<int>(std::sin(f * 0.05) * 40);
        minTop = std::min<int64_t>(minTop, y);
        maxTop = std::max<int64_t>(maxTop, y);
        ASSERT_EQ(at(core, x, y), 0xFF000000u) << f;
        ASSERT_EQ(at(core, x + 1, y + 1), 0xFF000000u) << f;
        ASSERT_EQ(at(core, x + 2, y + 2), 0xFFFFFFFFu) << f;
        ASSERT_EQ(at(core, x + 27, y + 27), 0xFFFFFFFFu) << f;
        ASSERT_EQ(at(core, x + 28, y + 28), 0xFF000000u) << f;
    }
    EXPECT_GE(minTop, 40);
    EXPECT_LE(maxTop, 120);

    // H = 32: a 4-pixel box with one white pixel at (2, 2).
    StubCore small(BuiltInSystem::nes, "", 64, 32, 60, 1);
    small.runFrame();
    // The same formula with H = 32: 32 / 3 = 10 for the centre and 32 / 6 = 5 for the swing. At
    // frame 1 the sine term truncates to 0, so the box is at (2, 10) and its white pixel at (4,
    // 12).
    int y = 10 + static_cast<int>(std::sin(0.05) * 5);
    EXPECT_EQ(at(small, 2, y), 0xFF000000u);
    EXPECT_EQ(at(small, 4, y + 2), 0xFFFFFFFFu);
    EXPECT_EQ(at(small, 5, y + 2), 0xFF000000u);
    EXPECT_EQ(at(small, 4, y + 3), 0xFF000000u);
}

TEST(StubCore, CellsShowHeldButtonsPerPortAndConsole) {
    StubCore core(BuiltInSystem::mastersystem, "", 320, 240, 60, 1);
    const auto& spec = inputSpec(BuiltInSystem::mastersystem);  // 2 players, 8 buttons, 2 console
    core.setInput(0, 1u << 4);                                   // button1 of player 1
    core.setInput(1, 1u << 0);                                   // up of player 2
    core.setInput(2, 1u << 1);                                   // console reset
    // Both out-of-range ports carry full masks, so if either reached a real port, cells expected
    // to be dark would light up.
    core.setInput(8, 0xFFFFFFFF);                                // ignored
    core.setInput(-1, 0xFFFFFFFF);                               // ignored
    core.runFrame();
    const int cellW = 14, cellH = 12;                            // 320 / 10 = 32 -> 14; 240 / 20
    // Reads the top left pixel of a cell, with one row per player and the console row after them.
    // Row 1, cell 4 is at x = 4 + 4 * 16 = 68, y = 164 + 15 = 179.
    auto cell = [&](int row, int k) { return at(core, 4 + k * (cellW + 2), 160 + 4 + row * (cellH + 3)); };
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(cell(0, k), k == 4 ? 0xFF50FF50u : 0xFF303848u) << k;
        EXPECT_EQ(cell(1, k), k == 0 ? 0xFF50FF50u : 0xFF303848u) << k;
    }
    EXPECT_EQ(cell(2, 0), 0xFF303848u);
    EXPECT_EQ(cell(2, 1), 0xFF50FF50u);
    EXPECT_EQ(spec.console.size(), 2u);
    EXPECT_EQ(at(core, 4 + 2 * (cellW + 2), 160 + 4 + 2 * (cellH + 3)), 0xFF101828u);  // no third console cell
    // Cell bottom-right corner and the gap after it.
    EXPECT_EQ(at(core, 4 + cellW - 1, 164 + cellH - 1), 0xFF303848u);
    EXPECT_EQ(at(core, 4 + cellW, 164), 0xFF101828u);
}

TEST(StubCore, TinyPicturesDrawOnlyWhatFits) {
    // Widths below 8 leave less than one pixel per bar, and zero or negative sizes must still give
    // a picture of at least 1x1. Apart from that minimum, the test only requires that drawing five
    // frames does not crash.
    for (auto [w, h] : {std::pair{1, 1}, {2, 1}, {1, 3}, {5, 5}, {0, 0}, {-4, 7}, {16, 80}}) {
        for (auto system : {BuiltInSystem::intellivision, BuiltInSystem::nes, BuiltInSystem::psx}) {
            StubCore core(system, "", w, h, 60, 1);
            for (int f = 0; f < 5; ++f) core.runFrame();
            EXPECT_GE(core.videoWidth(), 1);
            EXPECT_GE(core.videoHeight(), 1);
        }
    }
}

TEST(StubCore, SamplesPerFrameCarryTheFraction) {
    StubCore sixty(BuiltInSystem::nes, "", 16, 16, 60.0, 1);
    sixty.runFrame();
    EXPECT_EQ(drain(sixty).size(), 2u * 800);

    // 48000 / 59.94 is about 800.8, so frames alternate between 800 and 801 samples as the
    // fraction carries over. Dropping it would give 80000 after 100 frames instead of 80080.
    StubCore ntsc(BuiltInSystem::nes, "", 16, 16, 59.94, 1);
    size_t total = 0;
    for (int f = 0; f < 100; ++f) {
        ntsc.runFrame();
        size_t n = drain(ntsc).size() / 2;
        EXPECT_TRUE(n == 800 || n == 801) << n;
        total += n;
    }
    EXPECT_EQ(total, 80080u);  // 800.8 per frame
}

TEST(StubCore, TonePitchFollowsTheFirstPort) {
    auto firstSamples = [](uint32_t mask, double frequency) {
        StubCore core(BuiltInSystem::nes, "", 16, 16, 60.0, 1);
        core.setInput(0, mask);
        core.runFrame();
        auto samples = drain(core);
        double step = 2 * std::numbers::pi * frequency / 48000;
        double phase = 0;
        for (size_t i = 0; i < 800; ++i) {
            auto expected = static_cast<int16_t>(std::sin(phase) * 3000.0);
            if (samples[2 * i] != expected || samples[2 * i + 1] != expected) return false;
            // The phase is built up by repeated addition, because i * step would round differently
            // and could miss an exact sample match.
            phase += step;
        }
        return true;
    };
    EXPECT_TRUE(firstSamples(0, 220));
    EXPECT_TRUE(firstSamples(1, 440));
    EXPECT_TRUE(firstSamples(2, 110));
    EXPECT_TRUE(firstSamples(3, 110));  // bit 1 wins
    // Confirms that the comparison can tell two pitches apart, so the matches above mean
    // something.
    EXPECT_FALSE(firstSamples(0, 440));
}

TEST(StubCore, ResetRestartsFramesAndDropsSound) {
    StubCore core(BuiltInSystem::nes, "", 32, 32, 60, 1);
    core.setInput(0, 5);
    core.runFrame();
    core.runFrame();
    core.reset();
    EXPECT_EQ(core.frame(), 0);
    int16_t buffer[8];
    EXPECT_EQ(core.readAudio(buffer, 4), 0);
    EXPECT_EQ(core.readAudio(nullptr, 4), 0);
    auto state = core.saveState();
    ASSERT_TRUE(state);
    uint32_t mask0;
    // Offset 28 skips the header (16), the frame number (8) and the mask count (4).
    std::memcpy(&mask0, state->data() + 28, 4);
    EXPECT_EQ(mask0, 5u);  // inputs survive a reset
}

TEST(StubCore, StateIs76BytesAndRoundTrips) {
    StubCore core(BuiltInSystem::snes, "", 256, 224, 59.94, 1);
    for (int p = 0; p < 8; ++p) core.setInput(p, 0x1000u * static_cast<uint32_t>(p) + 1);
    for (int f = 0; f < 37; ++f) core.runFrame();
    auto state = core.saveState();
    ASSERT_TRUE(state);
    ASSERT_EQ(state->size(), 76u);
    const uint8_t head[] = {8, 0, 0, 0, 'S', 't', 'u', 'b', 'C', 'o', 'r', 'e', 1, 0, 0, 0, 37, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0};
    // The first 28 bytes are the tag length and tag, version 1, frame 37 and the mask count 8, all
    // little-endian.
    EXPECT_EQ(std::vector<uint8_t>(state->begin(), state->begin() + 28), std::vector<uint8_t>(std::begin(head), std::end(head)));

    // Any stub core (other system, other size) takes the state and continues the same.
    StubCore other(BuiltInSystem::nes, "", 64, 48, 59.94, 1);
    other.runFrame();
    ASSERT_TRUE(other.loadState(*state));
    EXPECT_EQ(other.saveState(), state);
    EXPECT_EQ(other.frame(), 37);
    int16_t buffer[8];
    EXPECT_EQ(other.readAudio(buffer, 4), 0);  // the queue is emptied by a load

    // The first core still holds the sound of 37 frames while the loaded one has none, so it is
    // emptied before the next frame is compared.
    drain(core);
    core.runFrame();
    other.runFrame();
    EXPECT_EQ(drain(other), drain(core));
    EXPECT_EQ(other.saveState(), core.saveState());
}

TEST(StubCore, LoadRefusesForeignShortAndBadStates) {
    StubCore core(BuiltInSystem::nes, "", 32, 32, 60, 1);
    core.setInput(0, 3);
    core.runFrame();
    const auto before = *core.saveState();
    const auto good = stateBytes(5, std::vector<uint32_t>(8, 1), 1.0, 0.5);
    ASSERT_EQ(good.size(), 76u);

    // Each built state differs from the good one in one respect, so a refusal can be put down to
    // that field.
    std::vector<std::vector<uint8_t>> bad = {
        {},
        stateBytes(5, std::vector<uint32_t>(8, 1), 1.0, 0.5, "StubCorf"),
        stateBytes(5, std::vector<uint32_t>(8, 1), 1.0, 0.5, "StubCore", 2),
        stateBytes(5, std::vector<uint32_t>(7, 1), 1.0, 0.5),
        stateBytes(5, std::vector<uint32_t>(9, 1), 1.0, 0.5),
        stateBytes(-1, std::vector<uint32_t>(8, 1), 1.0, 0.5),
        stateBytes(int64_t(1) << 62, std::vector<uint32_t>(8, 1), 1.0, 0.5),
        stateBytes(5, std::vector<uint32_t>(8, 1), std::nan(""), 0.5),
        stateBytes(5, std::vector<uint32_t>(8, 1), INFINITY, 0.5),
        stateBytes(5, std::vector<uint32_t>(8, 1), 1.0, 1e12),
        stateBytes(5, std::vector<uint32_t>(8, 1), 1.0, -0.25),
    };
    // Adds every proper prefix, from 0 to 75 bytes. The state with one byte too many, added after
    // them, shows that the length must match exactly.
    for (size_t cut = 0; cut < good.size(); ++cut) bad.emplace_back(good.begin(), good.begin() + static_cast<long>(cut));
    auto longer = good;
    longer.push_back(0);
    bad.push_back(longer);
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_FALSE(core.loadState(bad[i])) << i;
        // A refused load must leave the saved fields as they were, so values may not be stored
        // before the whole state has been checked.
        EXPECT_EQ(*core.saveState(), before) << i;
    }
    EXPECT_TRUE(core.loadState(good));
}

TEST(StubCore, GarbageStatesNeverCrash) {
    StubCore core(BuiltInSystem::nes, "", 32, 32, 60, 1);
    // The fixed seed makes each run use the same bytes, so a failure can be repeated.
    std::mt19937 rng(11);
    auto good = stateBytes(5, std::vector<uint32_t>(8, 1), 1.0, 0.5);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes;
        if (round % 2) {
            // Lengths run from 0 to 119, on both sides of the valid 76.
            bytes.resize(rng() % 120);
            for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        } else {
            bytes = good;
            // The XOR value is 1 to 255, never 0, so one byte really changes. Such near-valid
            // states can get past the header, which random bytes hardly ever do.
            bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
        }
        // An accepted state must also be fit to run, so a frame is drawn from whatever values were
        // loaded.
        if (core.loadState(bytes)) core.runFrame();
        drain(core);
    }
}
