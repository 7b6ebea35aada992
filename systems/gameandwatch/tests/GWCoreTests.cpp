// The core over the bundled demo: picture and its hashes, zoom, touches through the
// zones, the beep's pitch, battery memory, and the owner rule.
#include "systems/gameandwatch/GameAndWatchCore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "systems/gameandwatch/tests/GWTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace vantile::gw {
namespace {

using test::Bytes;

Bytes demo() { return test::readFile(VANTILE_GW_DEMO); }

uint64_t hashOf(const EmulatorCore& core) {
    return Checksums::fnv1a(core.framebuffer(), int64_t(core.videoWidth()) * core.videoHeight());
}

void writePNG(const EmulatorCore& core, const std::string& name) {
    std::filesystem::create_directories(VANTILE_TEST_OUTPUT);
    auto png = PNG::encode(core.framebuffer(), core.videoWidth(), core.videoHeight());
    std::ofstream(std::string(VANTILE_TEST_OUTPUT) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

void run(GameAndWatchCore& core, int frames, std::vector<int16_t>* audio = nullptr) {
    int16_t buffer[4096 * 2];
    for (int i = 0; i < frames; ++i) {
        core.runFrame();
        while (int n = core.readAudio(buffer, 4096))
            if (audio) audio->insert(audio->end(), buffer, buffer + 2 * n);
    }
}

TEST(GWCore, DemoStartsWithItsZones) {
    GameAndWatchCore core(demo(), "/games/vantile-demo.mgw");
    EXPECT_EQ(core.title(), "/games/vantile-demo");
    EXPECT_EQ(core.videoWidth(), 480);
    EXPECT_EQ(core.videoHeight(), 320);
    const auto zones = core.buttonZones();
    ASSERT_EQ(zones.size(), 3u);
    EXPECT_EQ(zones[0].button, 3);
    EXPECT_TRUE(core.isClickable(60, 236));
    EXPECT_FALSE(core.isClickable(240, 100));
    // The first frame queues the creation tick's sound and runs no tick.
    const int64_t ticks = core.host().tickCount();
    core.runFrame();
    EXPECT_EQ(core.host().tickCount(), ticks);
    core.runFrame();
    EXPECT_EQ(core.host().tickCount(), ticks + 1);
}

TEST(GWCore, DemoFrameHashesUnzoomedAndZoomed) {
    GameAndWatchCore core(demo(), "vantile-demo.mgw");
    run(core, 120);
    writePNG(core, "demo-120.png");
    const uint64_t unzoomed = hashOf(core);
    // A touch inside the LCD zooms to it.
    core.pointerEvent(240, 120, true);
    run(core, 1);
    core.pointerEvent(240, 120, false);
    run(core, 1);
    EXPECT_EQ(core.videoWidth(), 248);
    EXPECT_EQ(core.videoHeight(), 208);
    writePNG(core, "demo-zoomed.png");
    const uint64_t zoomed = hashOf(core);
    // A touch at the zoom's centre leaves it, reusing the larger framebuffer.
    core.pointerEvent(124, 104, true);
    run(core, 1);
    core.pointerEvent(124, 104, false);
    run(core, 1);
    EXPECT_EQ(core.videoWidth(), 480);
    // The same run gives the same pictures.
    GameAndWatchCore again(demo(), "vantile-demo.mgw");
    run(again, 120);
    EXPECT_EQ(hashOf(again), unzoomed);
    EXPECT_EQ(unzoomed, 0x510ec0116e161a9dull);
    EXPECT_EQ(zoomed, 0x1b2bb7dc7e514f85ull);
}

double goertzel(const std::vector<int16_t>& stereo, size_t from, size_t count, double hz) {
    const double w = 2 * M_PI * hz / 48000, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + count; ++i) {
        const double s0 = stereo[2 * i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

TEST(GWCore, BeepsAtTheirPitch) {
    GameAndWatchCore core(demo(), "vantile-demo.mgw");
    std::vector<int16_t> audio;
    run(core, 600, &audio);
    const size_t frames = audio.size() / 2;
    ASSERT_GT(frames, 600u * 790);
    // Find the loudest window and compare the beeps' pitches there.
    size_t best = 0;
    double bestEnergy = 0;
    for (size_t at = 0; at + 2400 < frames; at += 1200) {
        double e = 0;
        for (size_t i = at; i < at + 2400; ++i) e += double(audio[2 * i]) * audio[2 * i];
        if (e > bestEnergy) bestEnergy = e, best = at;
    }
    ASSERT_GT(bestEnergy, 0) << "the demo made no sound";
    // The strongest tone there is one of the two beeps: 441 Hz (a miss) or 1,000 Hz (a catch).
    double peak = 0, peakEnergy = 0;
    for (double hz = 200; hz <= 2000; hz += 5) {
        const double e = goertzel(audio, best, 2400, hz);
        if (e > peakEnergy) peakEnergy = e, peak = hz;
    }
    EXPECT_TRUE(std::abs(peak - 441) <= 15 || std::abs(peak - 1000) <= 15) << peak << " Hz";
    EXPECT_GT(peakEnergy, 20 * goertzel(audio, best, 2400, 700));
}

TEST(GWCore, HelpScreenAndMenuStopGameTime) {
    GameAndWatchCore core(demo(), "vantile-demo.mgw");
    run(core, 10);
    const int64_t before = core.host().state.now;
    core.setInput(0, 1u << 15);  // start: the help screen
    run(core, 30);
    writePNG(core, "demo-help.png");
    const int64_t during = core.host().state.now;
    EXPECT_LE(during - before, 16666);
    core.setInput(0, 0);
    run(core, 1);
    core.setInput(0, 1u << 15);  // start again leaves it
    run(core, 1);
    core.setInput(0, 0);
    run(core, 10);
    EXPECT_GT(core.host().state.now, during + 8 * 16666);
    // Select opens the menu; select again steps past its only entry (the zoom) and
    // closes it.
    core.setInput(0, 1u << 14);
    run(core, 2);
    writePNG(core, "demo-menu.png");
    const int64_t inMenu = core.host().state.now;
    run(core, 5);
    EXPECT_EQ(core.host().state.now, inMenu);
    core.setInput(0, 0);
    run(core, 1);
    core.setInput(0, 1u << 14);
    run(core, 1);
    core.setInput(0, 0);
    run(core, 3);
    EXPECT_GT(core.host().state.now, inMenu);
}

// The help screen does not stay up over the game: a game button leaves it and plays.
TEST(GWCore, AGameButtonLeavesTheHelpScreen) {
    GameAndWatchCore core(demo(), "vantile-demo.mgw");
    run(core, 10);
    core.setInput(0, 1u << 15);  // start: the help screen
    run(core, 2);
    core.setInput(0, 0);
    run(core, 5);
    const int64_t stopped = core.host().state.now;
    run(core, 5);
    ASSERT_EQ(core.host().state.now, stopped) << "the help screen stops game time";
    core.setInput(0, 1u << 2);  // left
    run(core, 10);
    EXPECT_GT(core.host().state.now, stopped + 8 * 16666);
    core.setInput(0, 0);
    run(core, 2);
    // Start still opens it again.
    core.setInput(0, 1u << 15);
    run(core, 2);
    core.setInput(0, 0);
    run(core, 2);
    const int64_t again = core.host().state.now;
    run(core, 5);
    EXPECT_EQ(core.host().state.now, again);
}

TEST(GWCore, TouchZoneTapPressesForOneTick) {
    GameAndWatchCore core(demo(), "vantile-demo.mgw");
    run(core, 2);
    const uint64_t before = hashOf(core);
    // A tap on the right button, shorter than a tick, moves the catcher once.
    core.pointerEvent(420, 236, true);
    core.pointerEvent(420, 236, false);
    run(core, 1);
    EXPECT_NE(hashOf(core), before);
}

TEST(GWCore, BatteryMemory) {
    // The demo keeps its best score once a game ends.
    GameAndWatchCore core(demo(), "vantile-demo.mgw");
    EXPECT_FALSE(core.batteryRAM().has_value());  // nothing kept yet
    core.setBatteryRAM(std::vector<uint8_t>{});   // empty: no restart
    const std::string text = "2\tbest\t7\n";
    core.setBatteryRAM(std::vector<uint8_t>(text.begin(), text.end()));
    auto saved = core.batteryRAM();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(std::string(saved->begin(), saved->end()), text);
    int type;
    EXPECT_STREQ(core.host().gwlua_load_value("best", &type), "7");
    EXPECT_EQ(core.host().tickCount(), 1);  // restarted, and its first tick run
    // After the game ends the restarted game shows the best it read (007), and a game
    // that kept nothing shows 000.
    run(core, 1500);
    writePNG(core, "demo-best.png");
    saved = core.batteryRAM();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(std::string(saved->begin(), saved->end()), text);
    const uint64_t withBest = hashOf(core);
    GameAndWatchCore plain(demo(), "vantile-demo.mgw");  // takes over from `core`
    run(plain, 1500);
    EXPECT_NE(hashOf(plain), withBest);
    auto plainBest = plain.batteryRAM();  // its own best, once it caught a ball
    if (plainBest) EXPECT_EQ(std::string(plainBest->begin(), plainBest->end()).rfind("2\tbest\t", 0), 0u);
}

TEST(GWCore, SecondCoreTakesOverAndTheFirstFallsSilent) {
    GameAndWatchCore first(demo(), "vantile-demo.mgw");
    const std::string text = "2\tbest\t3\n";
    first.setBatteryRAM(std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_TRUE(first.batteryRAM().has_value());
    {
        GameAndWatchCore second(demo(), "vantile-demo.mgw");
        EXPECT_FALSE(first.isOwner());
        EXPECT_TRUE(second.isOwner());
        first.runFrame();
        int16_t buffer[2 * 4096];
        EXPECT_EQ(first.readAudio(buffer, 4096), 0);
        EXPECT_FALSE(first.isClickable(60, 236));
        EXPECT_FALSE(first.batteryRAM().has_value());
        EXPECT_TRUE(first.buttonZones().empty());
        second.runFrame();
        EXPECT_GT(second.readAudio(buffer, 4096), 0);
    }
    EXPECT_FALSE(first.isOwner());
}

TEST(GWCore, InputPointerAndReset) {
    GameAndWatchCore core(demo(), "vantile-demo.mgw");
    core.setInput(2, 0xFFFF);  // ignored
    core.setInput(0, 1);       // pad bit 0 is host button 1 (up)
    core.setInput(1, 1u << 15);
    run(core, 2);
    const auto& buttons = core.host().state.buttons;
    EXPECT_EQ(buttons[0][1], 1);
    EXPECT_EQ(buttons[0][2], 0);
    EXPECT_EQ(buttons[1][16], 1);
    // Pointer coordinates are rounded down: the left button's zone starts at x = 26.
    EXPECT_FALSE(core.isClickable(25.999, 236));
    EXPECT_TRUE(core.isClickable(26.0, 236));
    EXPECT_FALSE(core.isClickable(250000.0, 236));
    EXPECT_FALSE(core.isClickable(std::nan(""), 236));
    // A reset restarts the scripts and releases the pads; the zones stay.
    core.reset();
    EXPECT_EQ(core.host().tickCount(), 1);
    EXPECT_EQ(core.buttonZones().size(), 3u);
    run(core, 2);
    EXPECT_EQ(core.host().state.buttons[0][1], 0);
}

TEST(GWCore, BadPackagesAreRefusedWithTheirSentence) {
    try {
        GameAndWatchCore core({}, "empty.mgw");
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.description(), "empty.mgw is not a Game & Watch package (Invalid ROM (corrupted file?)).");
    }
    try {
        GameAndWatchCore core(test::tar({{"main.bs", test::coded("error('no luck')")}}), "bad.mgw");
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_NE(e.description().find("no luck"), std::string::npos);
    }
    // A readable archive without the game's main program (here a tar of zeros).
    for (const auto& file : {std::vector<uint8_t>(4096, 0), test::tar({{"other.bs", test::coded("return {}")}})}) {
        try {
            GameAndWatchCore core(file, "other.mgw");
            FAIL();
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.description(), "other.mgw is not a Game & Watch package (it has no main.bs).");
        }
    }
}

}  // namespace
}  // namespace vantile::gw
