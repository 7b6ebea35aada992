/*
 * Runs the whole console core as its user would: a core is built from cartridge bytes, a file name
 * and a context, given stick and button input, stepped frame by frame, then judged by its picture,
 * sound, saved state or printed output. The small helpers above the tests turn an error into its
 * sentence, a picture into one number or a centre of light, and sound into the strength of one
 * pitch. Overlay settings and environment switches are process-wide, so the tests that change them
 * set them around the building of a core and put them back at once. Pictures are 846 by 1080
 * pixels, opaque black being 0xFF000000.
 */
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "emukit/SystemSettings.hpp"
#include "systems/vectrex/tests/VectrexTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace vantile;
using namespace vantile::vectrex;

namespace {

// Gives the sentence of the error the constructor throws, or an empty string when the core is
// built, so "" in a test means accepted. An exception of another type is not caught here and fails
// the test.
std::string errorOf(const std::vector<uint8_t>& cartridge, const CoreContext& context) {
    try {
        VectrexCore core(cartridge, "game.vec", context);
    } catch (const EmulatorError& e) {
        return e.description();
    }
    return "";
}

// Exclusive-or then multiply, one step for each whole 32-bit pixel and not for each byte. The
// pinned hashes further down hold only for this step and these two constants, so changing either
// means pinning them again.
uint64_t hashOf(const VectrexCore& core) {
    uint64_t h = 1469598103934665603ull;
    const uint32_t* p = core.framebuffer();
    for (int i = 0; i < core.videoWidth() * core.videoHeight(); ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The lit pixels' mean column and row.
std::pair<double, double> centreOfLight(const VectrexCore& core) {
    // A pixel counts when its lowest byte, blue, is above 0x40, which keeps the faint rim of the
    // glow from pulling the mean. With nothing lit the result is (-1, -1), which no real picture
    // can give.
    double sx = 0, sy = 0, n = 0;
    const uint32_t* p = core.framebuffer();
    for (int y = 0; y < core.videoHeight(); ++y)
        for (int x = 0; x < core.videoWidth(); ++x)
            if ((p[y * core.videoWidth() + x] & 0xFF) > 0x40) sx += x, sy += y, n += 1;
    return n > 0 ? std::pair{sx / n, sy / n} : std::pair{-1.0, -1.0};
}

// Power at one frequency by the Goertzel recurrence, for sound at 48,000 samples a second. Steps
// of two take the left channel alone. The result grows with the number of samples, so only values
// from the same sound may be compared.
double goertzel(const std::vector<int16_t>& stereo, double frequency) {
    const double k = 2 * std::cos(2 * M_PI * frequency / 48000);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < stereo.size(); i += 2) {
        const double s = stereo[i] / 32768.0 + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // The squared size of the frequency's component comes straight from the last two states, with
    // no complex arithmetic.
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

}  // namespace

TEST(VectrexCore, FirmwareAndSizeAreCheckedWithTheirSentences) {
    const std::string missing =
        "The Vectrex needs its system ROM, exec_rom.bin (8 KB), in the BIOS folder (Settings ▸ BIOS).";
    EXPECT_EQ(errorOf({}, test::contextWith({})), missing);
    // One byte less and one byte more than 8 KB: a ROM of the wrong size gets the same sentence as
    // one that is absent.
    for (size_t size : {8191u, 8193u}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(errorOf({}, test::contextWith({{"exec_rom.bin", std::vector<uint8_t>(size, 0)}})), missing);
    }
    // 65,536 bytes is the largest cartridge accepted; the next line goes one byte beyond it.
    EXPECT_EQ(errorOf(std::vector<uint8_t>(65536, 0x12), test::standIn()), "");
    EXPECT_EQ(errorOf(std::vector<uint8_t>(65537, 0x12), test::standIn()),
              "game.vec is too big for a Vectrex cartridge, which holds 64 KiB at most.");
    EXPECT_EQ(errorOf(std::vector<uint8_t>(65537, 0x12), test::contextWith({})),
              "game.vec is too big for a Vectrex cartridge, which holds 64 KiB at most.")
        << "the cartridge is judged before the system ROM is asked for";
    EXPECT_EQ(errorOf({}, test::standIn()), "");  // an empty cartridge is a console with no game
}

TEST(VectrexCore, TitleSeedAndAchievementBytes) {
    auto core = test::makeCore(programs::demo(), "vantile-demo.vec");
    EXPECT_EQ(core->title(), "vantile-demo");
    EXPECT_EQ(core->achievementConsoleID(), 46);
    // The last byte of the 1 KB of RAM. Address 1024 is the first outside it and must give no
    // value rather than wrap round to byte 0.
    core->machine().ram[1023] = 0x5C;
    EXPECT_EQ(core->achievementByte(1023), 0x5C);
    EXPECT_EQ(core->achievementByte(1024), std::nullopt);
}

TEST(VectrexCore, PadsAndSticksBecomeButtonsAndAxes) {
    // The program is a branch to itself, so nothing the cartridge does can disturb the axes and
    // buttons.
    auto core = test::makeCore(test::cartridge({0x20, 0xFE}));
    struct Case { const char* what; uint32_t pad; double x, y; int h, v; uint8_t buttons; };
    // Pad bit 0x08 is right and 0x04 is left. A stick at exactly 0.15 is still in the dead zone,
    // so the pad decides and gives the full 127; at 0.151 the stick gives 19. Left with right
    // cancels to 0. Buttons read low when pressed: 0x90 holds buttons 1 and 4, which clears bits 0
    // and 3, so 0xFF becomes 0xF6.
    const Case cases[] = {{"stick at the dead zone edge: pad", 0x08, 0.15, 0, 127, 0, 0xFF},
                          {"stick just past it", 0, 0.151, 0, 19, 0, 0xFF},
                          {"left and right together", 0x0C, 0, 0, 0, 0, 0xFF},
                          {"up is positive; stick y down is negative", 0, 0, 0.5, 0, -64, 0xFF},
                          {"buttons 1 and 4", 0x90, 0, 0, 0, 0, 0xF6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        core->setInput(0, c.pad);
        core->setStick(0, c.x, c.y);
        // Input is set before the frame and the machine is looked at after it, so each case also
        // replaces what the case before left behind.
        core->runFrame();
        EXPECT_EQ(core->machine().axes[0], c.h);
        EXPECT_EQ(core->machine().axes[1], c.v);
        EXPECT_EQ(core->machine().buttons, c.buttons);
    }
}

TEST(VectrexCore, ViewSwitchNeedsTwoPositiveNumbers) {
    // What a text that is refused must fall back to: the default view, both sides together and
    // never one side alone.
    const std::pair<double, double> standard{VectrexScreen::defaultViewWidth, VectrexScreen::defaultViewHeight};
    struct Case { const char* text; std::pair<double, double> view; };
    // The numbers are screen units, 65,536 beam position units each. Empty fields between commas
    // are passed over, so ",300,,400," still holds two numbers. One number, three, a zero, a
    // negative or a word gives the default view.
    const Case cases[] = {{"300,400", {300 * 65536.0, 400 * 65536.0}},
                          {",300,,400,", {300 * 65536.0, 400 * 65536.0}},
                          {"0,400", standard},
                          {"-300,400", standard},
                          {"300", standard},
                          {"300,400,500", standard},
                          {"abc,def", standard}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VectrexCore::viewFrom(c.text), c.view);
    }
}

TEST(VectrexCore, DemoDrawsItsSquareWhereTheStickMovesIt) {
    // An empty library folder means no sheet is found. The demo's artwork would otherwise count as
    // light and shift the mean.
    test::LibraryFolder plain(test::emptyFolder());
    auto core = test::makeCore(programs::demo(), "vantile-demo.vec");
    for (int i = 0; i < 10; ++i) core->runFrame();
    const auto rest = centreOfLight(*core);
    // Stops here if the picture is blank, as the -1 of an unlit picture would make the comparisons
    // below meaningless.
    ASSERT_GT(rest.first, 0);
    core->setStick(0, 1.0, -1.0);  // right and up
    for (int i = 0; i < 40; ++i) core->runFrame();
    const auto moved = centreOfLight(*core);
    EXPECT_GT(moved.first, rest.first + 20);
    // Rows count downwards, so a square that moved up has a smaller mean row.
    EXPECT_LT(moved.second, rest.second - 20);
    // Button 1 puts it back.
    core->setStick(0, 0, 0);
    // Pad bit 0x10 is button 1. The stick is centred first, or it would go on moving the square.
    core->setInput(0, 0x10);
    for (int i = 0; i < 3; ++i) core->runFrame();
    const auto back = centreOfLight(*core);
    EXPECT_NEAR(back.first, rest.first, 1);
    EXPECT_NEAR(back.second, rest.second, 1);
}

TEST(VectrexCore, DemoPlaysItsTuneFromA4) {
    auto core = test::makeCore(programs::demo(), "vantile-demo.vec");
    std::vector<int16_t> sound;
    std::vector<int16_t> buffer(2 * 4096);
    // Sound is drained after each frame. The first four frames are thrown away, so the measurement
    // leaves out the start of the program.
    for (int i = 0; i < 20; ++i) {
        core->runFrame();
        const int n = core->readAudio(buffer.data(), 4096);
        if (i >= 4) sound.insert(sound.end(), buffer.begin(), buffer.begin() + 2 * n);
    }
    // At least a quarter of a second of stereo, 24,000 values, so that the pitches below can be
    // told apart.
    ASSERT_GT(sound.size(), 2u * 48000 / 4);
    // The tone's frequency is the 1.5 MHz clock divided by 16 and by a tone period of 213: about
    // 440.1 Hz, the A4 of the test's name.
    const double note = goertzel(sound, 1500000.0 / 16 / 213);
    // 400 and 480 Hz lie on both sides of the note, 523 and 659 Hz are close to C5 and E5. The
    // note must have twenty times the power of each.
    for (double other : {400.0, 480.0, 523.0, 659.0}) {
        SCOPED_TRACE(other);
        EXPECT_GT(note, 20 * goertzel(sound, other));
    }
}

TEST(VectrexCore, StateReplaysExactlyAndRefusedStatesChangeNothing) {
    auto core = test::makeCore(programs::demo(), "vantile-demo.vec");
    // The stick is off centre and stays so for both runs, so the replay covers a moving square and
    // not only a still one.
    core->setStick(0, 0.7, 0.3);
    for (int i = 0; i < 30; ++i) core->runFrame();
    const auto a = core->saveState();
    ASSERT_TRUE(a);
    // Three hundred frames from wherever the core stands, then the picture's hash and the full
    // state. Loading the state between two calls must make them agree in both.
    auto run = [&] {
        for (int i = 0; i < 300; ++i) core->runFrame();
        return std::pair{hashOf(*core), *core->saveState()};
    };
    const auto first = run();
    ASSERT_TRUE(core->loadState(*a));
    const auto second = run();
    EXPECT_EQ(first.first, second.first);
    EXPECT_EQ(first.second, second.second);

    auto other = test::makeCore(test::cartridge({0x20, 0xFE}));
    // A state from a core with another cartridge: well formed, but not for this game.
    const auto foreign = *other->saveState();
    auto truncated = *a;
    truncated.pop_back();
    auto longer = *a;
    longer.push_back(0);
    auto badBase = *a;
    const size_t n = badBase.size();
    // The eight bytes that start 32 from the end hold the cycle at which the frame began. After 30
    // frames a zero there lies far in the past, and the next frame would have to run all the
    // cycles since.
    for (int i = 0; i < 8; ++i) badBase[n - 32 + i] = 0;  // frame base 0: hours of frame
    for (const std::vector<uint8_t>* bad : std::initializer_list<const std::vector<uint8_t>*>{&foreign, &truncated, &longer, &badBase}) {
        // Comparing whole states before and after shows that a refusal happens before anything is
        // changed, with no half-loaded core left behind.
        const auto before = *core->saveState();
        EXPECT_FALSE(core->loadState(*bad));
        EXPECT_EQ(*core->saveState(), before);
    }
}

// The pictures looked at: a cross at the centre and the square up and to the right;
// with the demo's sheet the frame, the title and the two bands show, and the square's
// upper half, inside the red band, is drawn red.
TEST(VectrexCore, DemoFrameHashIsPinnedWithAndWithoutItsOverlay) {
    struct Case { const char* what; bool overlays; const char* noOverlaySwitch; uint64_t hash; };
    // The first two rows expect one and the same hash: the environment switch must give exactly
    // the picture that turning the setting off gives, even with overlays on.
    const Case cases[] = {{"overlays off", false, nullptr, 1402635354138020664ull},
                          {"VECTREX_NO_OVERLAY", true, "1", 1402635354138020664ull},
                          {"the demo's sheet", true, nullptr, 512128714047025573ull}};
    test::LibraryFolder share;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VectrexSettings::overlays = c.overlays;
        if (c.noOverlaySwitch) setenv("VECTREX_NO_OVERLAY", c.noOverlaySwitch, 1);
        auto core = test::makeCore(programs::demo(), "vantile-demo.vec");
        unsetenv("VECTREX_NO_OVERLAY");
        // Both switches are back to normal before the first frame, so the choice must have been
        // made while the core was built. It also keeps one case from leaking into the next.
        VectrexSettings::overlays = true;
        for (int i = 0; i < 20; ++i) core->runFrame();
        // The stick moves the square up and to the right after twenty frames at rest, into the
        // part of the sheet that tints it.
        core->setStick(0, 1, -1);
        for (int i = 0; i < 30; ++i) core->runFrame();
        EXPECT_EQ(hashOf(*core), c.hash);
    }
}

TEST(VectrexCore, OverlayIsChosenByChecksumThenByName) {
    struct Case { uint32_t crc; const char* name; std::optional<std::string> overlay; };
    // With a checksum that has no row, the normalised name is matched by its beginning:
    // "armorattack1982vec" finds armora, while "éberzerkvec" contains berzerk but does not start
    // with it and finds nothing.
    const Case cases[] = {{0x6D509566, "anything.vec", "minestrm"},
                          {0x0A5FF28D, "Mine Storm.vec", "vecpong"},  // the checksum wins
                          {0x12345678, "Mine Storm.vec", "minestrm"},
                          {0x12345678, "My Game.vec", std::nullopt},
                          {0x12345678, "Star Castle.bin", "starcas"},
                          {0x12345678, "Armor Attack (1982).vec", "armora"},
                          {0x12345678, "SPINBALL.vec", "Spinball"},
                          {0x12345678, "Spike's Circus.vec", "Spike"},
                          {0x12345678, "Star \u2605 Trek!.vec", "startrek"},  // a symbol is dropped
                          {0x12345678, "Star\u00E9Trek.vec", std::nullopt},   // a letter is not
                          {0x12345678, "\u00C9BERZERK.vec", std::nullopt},
                          {0x12345678, "", std::nullopt},
                          {0x12345678, "vantile-demo.vec", "vantile-demo"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VectrexCore::overlayName(c.crc, c.name), c.overlay);
    }
    // Spaces, brackets and the dot go, but the letters of the extension stay. That does no harm to
    // a match by the beginning of the name.
    EXPECT_EQ(VectrexCore::normalisedName("Armor Attack (1982).vec"), "armorattack1982vec");
    // Three broken pieces are dropped: a lead byte followed by a bracket, the byte 0xFF, and a
    // three-byte sequence cut after two. The W after the last one must survive.
    EXPECT_EQ(VectrexCore::normalisedName("\xC3(\xFF\xE2\x82Web Warp"), "webwarp");  // broken UTF-8 dropped
    // The Kelvin sign becomes a plain k and É becomes é; the Arabic digit and the superscript two
    // are kept, the space is not.
    EXPECT_EQ(VectrexCore::normalisedName("\u212A\u00C9 \u0661\u00B2"), "k\u00E9\u0661\u00B2");  // letters and digits of any script
}

TEST(VectrexCore, SheetIsTakenFromTheOverlaysFolderByChecksumOrName) {
    const auto folder = test::scratchFolder("vectrex-sheets");
    std::filesystem::create_directories(folder / "Overlays");
    // Writes a sheet of one opaque pixel. The red value differs for each file, so the colour on
    // the screen tells which file was taken. The stream is a temporary and closes at the end of
    // its statement, so the file is complete before a core reads it.
    auto write = [&](const char* name, uint8_t red) {
        const std::vector<uint8_t> rgba = {red, 0x30, 0x40, 0xFF};
        const auto png = PNG::encodeRGBA(rgba.data(), 1, 1);
        std::ofstream(folder / "Overlays" / name, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                          static_cast<std::streamsize>(png.size()));
    };
    write("minestrm.png", 0x10);
    write("Bedlam.png", 0x20);
    // This needs a file system that tells the two names apart; one that ignores case would put
    // this picture in place of the one above.
    write("bedlam.png", 0x99);  // the names' case counts
    test::LibraryFolder sheets(folder);

    const auto spin = test::cartridge({0x20, 0xFE});
    // The same looping program made to have the checksum of a known game, so that it can be found
    // whatever its file is called.
    const auto mineStorm = test::withCRC(spin, 0x6D509566);
    ASSERT_EQ(Checksums::crc32(mineStorm), 0x6D509566u);
    struct Case { const char* what; std::vector<uint8_t> cartridge; const char* name; bool overlays; uint32_t pixel; };
    // "untitled.vec" matches no name, so only the checksum can find that sheet. Where no sheet
    // applies the pixel is opaque black.
    const Case cases[] = {{"by checksum", mineStorm, "untitled.vec", true, 0xFF103040u},
                          {"by name", spin, "Bedlam (1983).vec", true, 0xFF203040u},
                          {"no row", spin, "My Game.vec", true, 0xFF000000u},
                          {"a row without a file", spin, "Berzerk.vec", true, 0xFF000000u},
                          {"overlays off", mineStorm, "untitled.vec", false, 0xFF000000u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VectrexSettings::overlays = c.overlays;
        auto core = test::makeCore(c.cartridge, c.name);
        VectrexSettings::overlays = true;
        // Row 540, column 423: the middle of the picture. No frame has run, so the pixel is the
        // background without any beam light.
        EXPECT_EQ(core->framebuffer()[540 * 846 + 423], c.pixel);
    }
}

TEST(VectrexCore, MissingOrDamagedOverlayLeavesThePlainBackground) {
    const auto folder = test::scratchFolder("vectrex-damaged-sheet");
    std::filesystem::create_directories(folder / "Overlays");
    test::LibraryFolder damaged(folder);
    // Builds a core and looks before any frame has run, when every pixel must still be opaque
    // black. The core must also be built without an error.
    auto plainStart = [] {
        auto core = test::makeCore(programs::demo(), "vantile-demo.vec");
        const uint32_t* p = core->framebuffer();
        return std::all_of(p, p + 846 * 1080, [](uint32_t v) { return v == 0xFF000000u; });
    };
    EXPECT_TRUE(plainStart());  // no file
    // The last body is the PNG signature and the start of a header chunk, cut before its contents.
    // The explicit length of 16 is needed because the text holds zero bytes, where a plain string
    // would end.
    const std::string bodies[] = {"", "not a picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0DIHDR", 16)};
    for (const auto& body : bodies) {
        SCOPED_TRACE(body.size());
        // Opening the stream empties the file, so each body replaces the one before.
        std::ofstream(folder / "Overlays" / "vantile-demo.png", std::ios::binary) << body;
        EXPECT_TRUE(plainStart());
    }
}

TEST(VectrexCore, PathSwitchPrintsTheChosenPathPointByPoint) {
    struct Case { const char* text; int64_t n; };
    // The text must be a positive number as a whole: "4x" gives 0 and is not read as 4. Zero
    // stands for printing nothing.
    for (const Case c : {Case{"3", 3}, Case{"0", 0}, Case{"-2", 0}, Case{"4x", 0}, Case{"", 0}})
        EXPECT_EQ(VectrexCore::pathToPrint(c.text), c.n) << c.text;
    EXPECT_EQ(VectrexCore::pathToPrint(nullptr), 0);

    setenv("VECTREX_PATH", "5", 1);
    auto core = test::makeCore(programs::demo(), "vantile-demo.vec");
    // The switch is needed only while the core is built. It is removed here so that the second
    // core, made for comparison, does not print.
    unsetenv("VECTREX_PATH");
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 10; ++i) core->runFrame();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The same run without the switch: the fifth path the machine hands over.
    auto quiet = test::makeCore(programs::demo(), "vantile-demo.vec");
    std::vector<BeamPoint> fifth;
    for (size_t seen = 0; seen < 5;) {
        // The machine is run directly, so its finished paths stay in its list for the test to
        // take.
        quiet->machine().runFrame();
        auto& paths = quiet->machine().completedPaths;
        // The fifth path has index 4 counted from the start. If three were seen before and this
        // frame adds four, it is paths[1].
        if (seen + paths.size() >= 5) fifth = paths[4 - seen];
        seen += paths.size();
        // The machine adds to this list from frame to frame; without clearing it, the same paths
        // would be counted twice.
        paths.clear();
    }
    ASSERT_GT(fifth.size(), 4u);
    // One line is printed for each point of the path, and nothing for the other paths.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), static_cast<long>(fifth.size()));
    // A path starts where the refresh left the beam: the centre, unlit, no time.
    EXPECT_EQ(out.rfind(" 150.000  200.000  i   0  c    0.00\n", 0), 0u) << out.substr(0, 200);
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        float x, y, cycles;
        int intensity;
        EXPECT_EQ(std::sscanf(out.substr(at, end - at).c_str(), "%f %f  i %d  c %f", &x, &y, &intensity, &cycles), 4);
        at = end + 1;
    }
}

TEST(VectrexCore, PeriodLookDarkensOnlyOnceTheGameStopsRefreshing) {
    // A program that refreshes once (timer 2 = 1,000 cycles, written to $D009 once),
    // lights a dot, then never refreshes again.
    const std::vector<uint8_t> code = {
        0x86, 0xD0, 0x1F, 0x8B,  // LDA #$D0; TFR A,DP
        0x86, 0xFF, 0x97, 0x03,  // DDRA = $FF
        0x86, 0x9F, 0x97, 0x02,  // DDRB = $9F
        0x86, 0x81, 0x97, 0x00,  // multiplexer off, ramp off
        0x86, 0x7F, 0x97, 0x01,  // port A = $7F
        0x86, 0x84, 0x97, 0x00,  // multiplexer on: brightness
        0x86, 0x81, 0x97, 0x00,  // multiplexer off, ramp off
        0x86, 0xEE, 0x97, 0x0C,  // CB2 high: lit
        0x86, 0xE8, 0x97, 0x08,  // timer 2 low
        0x86, 0x03, 0x97, 0x09,  // timer 2 high: a refresh 1,000 cycles on
        0x8E, 0x01, 0x00,        // LDX #256
        0x30, 0x1F, 0x26, 0xFC,  // LEAX -1,X; BNE: 2,048 cycles
        0x4F, 0x97, 0x08,        // CLRA; timer 2 low 0
        0x97, 0x09,              // high 0: one last refresh now, then none
        0x20, 0xFE};
    // The same program with the look off and on. With it off the last picture stays on the screen;
    // with it on the screen goes dark once refreshes have stopped for long enough.
    for (bool period : {false, true}) {
        SCOPED_TRACE(period);
        auto core = test::makeCore(test::cartridge(code));
        core->periodLook = period;
        // True when at least one pixel is not opaque black.
        auto lit = [&] {
            const uint32_t* p = core->framebuffer();
            return std::any_of(p, p + 846 * 1080, [](uint32_t v) { return v != 0xFF000000u; });
        };
        // The refresh falls inside this frame, so the dot must show with either look.
        core->runFrame();
        EXPECT_TRUE(lit());
        // The refresh fell about 3,000 cycles into the first frame: the second ends
        // 45,000 or more cycles after it.
        ASSERT_LT(core->machine().lastRefresh, static_cast<int64_t>(core->machine().now()) - 15000);
        core->runFrame();
        EXPECT_EQ(lit(), !period);
        // A third frame shows that the result is steady: the picture neither fades later nor comes
        // back.
        core->runFrame();
        EXPECT_EQ(lit(), !period);
    }
}
