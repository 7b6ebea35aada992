// LaserdiscCore with a synthetic game folder: opening and its refusals, the picture,
// the scoreboard, the sound mix and save states.
#include "systems/laserdisc/tests/LaserdiscTestSupport.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/testing/StateEqualsChecks.hpp"
#include "systems/laserdisc/Switches.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace vantile;
using namespace vantile::laserdisc;
using namespace vantile::laserdisc::testing;

namespace {

constexpr uint32_t labelColour = 0xFFE6CC10u, lit = 0xFFFF2A1Eu, unlit = 0xFF2A0C0Au;
constexpr uint32_t padSword = 16, padLeft = 4, padCoin = 32;

// Pictures are waited for, so every run sees the same ones.
struct Waiting {
    Waiting() { switches().waitForPictures = true; }
    ~Waiting() { switches().waitForPictures = false; }
};

std::string errorOf(const std::function<void()>& open) {
    try {
        open();
    } catch (const EmulatorError& e) {
        return e.description();
    }
    return "no error";
}

uint8_t ramByte(LaserdiscCore& c, uint16_t address) { return c.board().ram[address & 0x7FF]; }

// Runs until the board program has started the disc.
void startDisc(LaserdiscCore& c) {
    for (int i = 0; i < 60 && !(ramByte(c, 0xA007) == 1 && c.board().player.mode == LDV1000::Mode::play); ++i)
        c.runFrame();
    ASSERT_EQ(c.board().player.mode, LDV1000::Mode::play);
}

void press(LaserdiscCore& c, uint32_t buttons) {
    c.setInput(0, buttons);
    for (int i = 0; i < 3; ++i) c.runFrame();
    c.setInput(0, 0);
}

int shownCode(LaserdiscCore& c) { return pictureCode(c.framebuffer(), c.videoWidth(), LaserdiscCore::bandHeight); }

TEST(LaserdiscCore, RefusalsSayWhatIsWrong) {
    const auto savedPath = GameLocation::path;
    GameLocation::path.reset();
    EXPECT_EQ(errorOf([] { makeLaserdiscCore({}, "lair", CoreContext{}); }),
              "lair: Vantile did not say where the game's folder is.");
    GameLocation::path = savedPath;

    TempDir t;
    auto open = [&](const std::string& folder) {
        return errorOf([&] { LaserdiscCore((t.path / folder).string(), std::nullopt); });
    };
    EXPECT_EQ(open("lair2.laserdisc"), "Dragon's Lair II: Time Warp runs on a later board that Vantile does not play yet.");
    EXPECT_EQ(open("Cliff.Laserdisc"),
              "Vantile plays Dragon's Lair (lair) and Space Ace (ace) among the laserdisc games, not Cliff.Laserdisc.");
    EXPECT_EQ(open("Lair.Laserdisc"), "Dragon's Lair needs its ROMs, lair.zip, in the roms folder beside the game's folder.");
    writeFile(t.path / "roms" / "ace.zip", romZip("sa_a3_u", 4));
    EXPECT_EQ(open("ace.laserdisc"),
              "ace.zip does not hold a Space Ace Vantile knows (revision A3, revision A2).");
    writeFile(t.path / "roms" / "lair.zip", romZip("dl_d_u", 4));  // revision D without its u5
    EXPECT_EQ(open("lair.laserdisc"),
              "lair.zip does not hold a Dragon's Lair Vantile knows (revision F2, revision F, revision E, revision D).");
    writeFile(t.path / "roms" / "lair.zip", {'n', 'o', 't', ' ', 'z', 'i', 'p'});
    EXPECT_NE(open("lair.laserdisc"), "no error");
    writeFile(t.path / "roms" / "lair.zip", romZip("dl_f_u", 4));
    EXPECT_EQ(open("lair.laserdisc"), "lair.laserdisc has no frame file (lair.txt).");
    writeText(t.path / "lair.laserdisc" / "lair.txt", "\n");
    EXPECT_EQ(open("lair.laserdisc"), "lair.txt is empty.");
    writeText(t.path / "lair.laserdisc" / "lair.txt", "video\n0 missing.m2v\n");
    EXPECT_EQ(open("lair.laserdisc"), "lair.laserdisc holds no disc Vantile can play.");
}

TEST(LaserdiscCore, ArchivesAndRevisions) {
    GameFolder g;
    // One inside the folder and one beside it: the roms folder's still wins.
    writeFile(g.folder / "lair.zip", romZip("dl_e_u", 4, {0x11}));
    writeFile(g.dir.path / "lair.zip", romZip("dl_e_u", 4, {0x22}));
    EXPECT_EQ(g.open()->board().rom[0], boardProgram()[0]);
    fs::remove(g.dir.path / "roms" / "lair.zip");
    EXPECT_EQ(g.open()->board().rom[0], 0x11);
    fs::remove(g.folder / "lair.zip");
    EXPECT_EQ(g.open()->board().rom[0], 0x22);

    // Revisions E and F together load F; members match by last component in any case,
    // and only their first 8 KiB count.
    std::vector<uint8_t> big(0x3000, 0x33);
    writeFile(g.dir.path / "roms" / "lair.zip",
              zipOf({{"dl_e_u1.bin", {0x44}}, {"dl_e_u2.bin", {}}, {"dl_e_u3.bin", {0}}, {"dl_e_u4.bin", {0}},
                     {"set/DL_F_U1.BIN", big}, {"dl_f_u2.bin", {0x55}}, {"dl_f_u3.bin", {0}}, {"dl_f_u4.bin", {0}}}));
    auto core = g.open();
    EXPECT_EQ(core->board().rom[0], 0x33);
    EXPECT_EQ(core->board().rom[0x1FFF], 0x33);
    EXPECT_EQ(core->board().rom[0x2000], 0x55);
    EXPECT_EQ(core->title(), "Dragon's Lair");
    EXPECT_EQ(core->videoWidth(), 720);
    EXPECT_EQ(core->videoHeight(), 528);
    EXPECT_EQ(core->frameRate(), 60000.0 / 1001.0);
}

TEST(LaserdiscCore, PlaysThePictureThePlayerShows) {
    Waiting wait;
    GameFolder g;
    auto core = g.open();
    startDisc(*core);
    for (int i = 0; i < 40; ++i) {
        core->runFrame();
        const auto [segment, picture] = core->lastPicture();
        ASSERT_EQ(segment, 0);
        EXPECT_EQ(picture, core->board().player.track);
        EXPECT_EQ(shownCode(*core), picture);
    }
    // The board program shows the DIP switches and the lives in the scoreboard digits.
    EXPECT_EQ(core->board().leds[14], 3);
    EXPECT_EQ(core->board().leds[15], 0);
    EXPECT_EQ(core->board().leds[12], 9);
    EXPECT_EQ(core->board().leds[6], 3);
    press(*core, padCoin);
    EXPECT_EQ(core->board().leds[13], 1);

    // A still costs one copy, then none.
    press(*core, padLeft);
    for (int i = 0; i < 3; ++i) core->runFrame();
    ASSERT_EQ(core->board().player.mode, LDV1000::Mode::stop);
    const int64_t copies = core->pictureCopies();
    for (int i = 0; i < 20; ++i) core->runFrame();
    EXPECT_EQ(core->pictureCopies(), copies);

    // Video off blacks the picture; back on, the same frame is copied again.
    core->board().player.videoEnabled = false;
    core->board().player.mode = LDV1000::Mode::park;  // park keeps the flag as it is
    core->runFrame();
    EXPECT_EQ(core->lastPicture(), (std::pair<int, int64_t>{-1, -1}));
    EXPECT_EQ(core->framebuffer()[LaserdiscCore::bandHeight * 720 + 100], 0xFF000000u);
    core->board().player.mode = LDV1000::Mode::stop;
    core->runFrame();
    core->runFrame();
    EXPECT_EQ(core->pictureCopies(), copies + 1);
    EXPECT_EQ(shownCode(*core), core->board().player.track);

    // Past the segment's last picture: black, and the picture back on return.
    const int64_t was = core->board().player.track;
    core->board().player.track = 150;
    core->runFrame();
    EXPECT_EQ(core->lastPicture().first, -1);
    core->board().player.track = was;
    core->runFrame();
    EXPECT_EQ(shownCode(*core), was);
}

TEST(LaserdiscCore, FilmSpeedStreamsAndTheSwordJump) {
    Waiting wait;
    GameFolder g("ace");
    auto core = g.open();
    EXPECT_EQ(core->title(), "Space Ace");
    EXPECT_EQ(core->videoWidth(), 640);
    startDisc(*core);
    for (int i = 0; i < 30; ++i) core->runFrame();
    const int64_t track = core->board().player.track;
    EXPECT_EQ(core->lastPicture().second, static_cast<int64_t>(0.8 * static_cast<double>(track)));
    EXPECT_EQ(shownCode(*core), core->lastPicture().second);
    press(*core, padSword);
    for (int i = 0; i < 20 && core->board().player.currentFrame < 30; ++i) core->runFrame();
    for (int i = 0; i < 10 && core->board().player.mode != LDV1000::Mode::play; ++i) core->runFrame();
    core->runFrame();
    EXPECT_GE(core->board().player.track, 30);
    EXPECT_EQ(shownCode(*core), static_cast<int>(0.8 * static_cast<double>(core->board().player.track)));
}

// Checks the label and digit places: each label's first glyph starts in its column.
void expectScoreboard(LaserdiscCore& core) {
    const int w = core.videoWidth();
    const double s = w / 640.0;
    const uint32_t* fb = core.framebuffer();
    auto px = [&](int x, int y) { return fb[static_cast<size_t>(y) * w + x]; };
    // "1UP": its "1" has only the middle column in its top row.
    const int one = static_cast<int>(16 * s);
    EXPECT_EQ(px(one + 2, 4), labelColour);
    EXPECT_EQ(px(one + 1, 4), 0xFF000000u);
    for (int x : {150, 284, 436, 504}) {  // L, C, L, 2: the left column is set
        const int at = static_cast<int>(x * s);
        EXPECT_EQ(px(at, 4), labelColour) << x;
        EXPECT_EQ(px(at - 1, 4), 0xFF000000u) << x;
    }
    // Blank digits (0x0F): all seven segments unlit, e.g. the top bar of score digit 0.
    EXPECT_EQ(px(one + 5, 18), unlit);
}

TEST(LaserdiscCore, ScoreboardPlacesFor640And720) {
    GameFolder lair;
    auto wide = lair.open();
    expectScoreboard(*wide);
    GameFolder ace("ace");
    auto narrow = ace.open();
    expectScoreboard(*narrow);
    EXPECT_EQ(static_cast<int>(16 * 720 / 640.0), 18);
    EXPECT_EQ(static_cast<int>(504 * 720 / 640.0), 567);
}

TEST(LaserdiscCore, LEDDigits) {
    GameFolder g;
    auto core = g.open();
    // Middle points of segments a to g, relative to the digit.
    const int mid[7][2] = {{1, 7}, {7, 12}, {19, 12}, {24, 7}, {19, 1}, {7, 1}, {12, 7}};
    struct Case {
        uint8_t value;
        uint8_t segments;
    };
    const int x = 150 * 720 / 640 + 12, y = 18;  // player 1 lives, LED 6
    for (int i = 0; i < 5; ++i) core->runFrame();  // the program has set its digits
    for (Case c : {Case{10, 0x40}, Case{15, 0x00}, Case{0x1A, 0x40}, Case{8, 0x7F}, Case{6, 0x7C}, Case{9, 0x67},
                   Case{0x0E, 0x73}}) {
        core->board().leds[6] = c.value;
        core->runFrame();
        for (int seg = 0; seg < 7; ++seg)
            EXPECT_EQ(core->framebuffer()[static_cast<size_t>(y + mid[seg][0]) * 720 + x + mid[seg][1]],
                      (c.segments >> seg) & 1 ? lit : unlit)
                << "value " << int(c.value) << " segment " << seg;
    }
}

// The strongest of the soundtrack's pitches in a run of 48 kHz samples (left channel).
int pitchOf(const std::vector<int16_t>& stereo) {
    int best = 0;
    double bestPower = 0;
    const size_t n = stereo.size() / 2;
    for (int f = 300; f <= 1000; f += 100) {
        double re = 0, im = 0;
        for (size_t i = 0; i < n; ++i) {
            const double a = 2 * M_PI * f * static_cast<double>(i) / 48000.0;
            re += stereo[2 * i] * std::cos(a);
            im += stereo[2 * i] * std::sin(a);
        }
        const double power = (re * re + im * im) / static_cast<double>(n * n);
        if (power > bestPower) bestPower = power, best = f;
    }
    return bestPower > 1e4 ? best : 0;
}

std::vector<int16_t> listen(LaserdiscCore& c, int frames) {
    std::vector<int16_t> out, block(4096);
    int16_t drop[4096];
    while (c.readAudio(drop, 2048) > 0) {
    }
    for (int i = 0; i < frames; ++i) {
        c.runFrame();
        for (int got; (got = c.readAudio(block.data(), 2048)) > 0;) out.insert(out.end(), block.begin(), block.begin() + 2 * got);
    }
    return out;
}

int expectedPitch(int64_t discFrame) { return 300 + 100 * static_cast<int>((discFrame / 15) % 8); }

TEST(LaserdiscCore, SoundtrackFollowsTheDiscAndResynchronises) {
    Waiting wait;
    GameFolder g;
    writeText(g.folder / "lair.txt", "video\n0 lair.m2v\n100 lair.m2v\n");  // the disc again from frame 100
    auto core = g.open();
    startDisc(*core);
    auto& player = core->board().player;
    // Runs of the disc inside one pitch step each.
    for (int64_t at : {2, 17, 47}) {
        player.track = at;
        core->runFrame();
        EXPECT_EQ(pitchOf(listen(*core, 12)), expectedPitch(at)) << "disc frame " << at;
    }
    // In continuous play the soundtrack runs on by what each field mixes.
    int64_t before = core->audioPosition();
    for (int i = 0; i < 60; ++i) {
        core->runFrame();
        const int64_t step = core->audioPosition() - before;
        EXPECT_TRUE(step == 735 || step == 736) << step;
        before = core->audioPosition();
    }
    // A drift of 1,501 frames or more resynchronises; the next field mixes from there.
    const int64_t expected = soundPositionOf(44100, player.track + 2, 0, 1 - player.field);
    ASSERT_GE(std::llabs(expected - core->audioPosition()), 1501);
    player.track += 2;
    core->runFrame();
    const int64_t p = soundPositionOf(44100, player.track, 0, player.field);
    EXPECT_GE(core->audioPosition() - p, 735);
    EXPECT_LE(core->audioPosition() - p, 736);

    // Crossing into the second segment starts its soundtrack from its beginning.
    player.track = 99;
    for (int i = 0; i < 4; ++i) core->runFrame();
    EXPECT_EQ(core->audioSegment(), 1);
    EXPECT_LT(core->audioPosition(), 44100 * 3 * 1001 / 30000 + 736);
    EXPECT_EQ(pitchOf(listen(*core, 12)), 300);

    // Still: the soundtrack is off and only the AY plays, at a third of its level.
    press(*core, padLeft);
    for (int i = 0; i < 4; ++i) core->runFrame();
    ASSERT_EQ(player.audioOn, (std::array<bool, 2>{false, false}));
    const auto quiet = listen(*core, 12);
    EXPECT_EQ(pitchOf(quiet), 0);
    EXPECT_EQ(core->audioSegment(), -1);
    int peak = 0;
    for (int16_t s : quiet) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 200);    // the AY's tone
    EXPECT_LT(peak, 0.33 * 0.171 * 32768 * 1.3);
}

uint64_t hashOf(const uint8_t* p, size_t n, uint64_t h = 1469598103934665603ull) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        h = (h ^ word) * 1099511628211ull;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

uint64_t run300(LaserdiscCore& c) {
    uint64_t h = 1469598103934665603ull;
    int16_t block[4096];
    for (int i = 0; i < 300; ++i) {
        c.setInput(0, i == 100 ? padSword : 0);
        c.runFrame();
        h = hashOf(reinterpret_cast<const uint8_t*>(c.framebuffer()),
                   static_cast<size_t>(c.videoWidth()) * c.videoHeight() * 4, h);
        for (int got; (got = c.readAudio(block, 2048)) > 0;) h = hashOf(reinterpret_cast<uint8_t*>(block), 4 * got, h);
    }
    return h;
}

TEST(LaserdiscCore, StateReplaysTheSamePictureAndSound) {
    Waiting wait;
    GameFolder g;
    auto core = g.open();
    startDisc(*core);
    for (int i = 0; i < 20; ++i) core->runFrame();
    int16_t drop[4096];
    while (core->readAudio(drop, 2048) > 0) {  // a load empties the sound queue
    }
    const auto a = core->saveState();
    ASSERT_TRUE(a);
    const uint64_t first = run300(*core);
    ASSERT_TRUE(core->loadState(*a));
    EXPECT_EQ(run300(*core), first);
    // The same state in a fresh core of the same game plays the same.
    auto other = g.open();
    ASSERT_TRUE(other->loadState(*a));
    EXPECT_EQ(run300(*other), first);
}

TEST(LaserdiscCore, RefusedStatesLeaveTheGameRunning) {
    GameFolder lair, ace("ace");
    auto core = lair.open();
    for (int i = 0; i < 30; ++i) core->runFrame();
    const auto good = *core->saveState();
    auto aceCore = ace.open();
    for (int i = 0; i < 5; ++i) aceCore->runFrame();
    const auto aceBefore = *aceCore->saveState();
    EXPECT_FALSE(aceCore->loadState(good));  // another game
    EXPECT_EQ(*aceCore->saveState(), aceBefore);

    core->runFrame();
    const auto before = *core->saveState();
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    const size_t board = 4 + 9 + 4 + 4 + 4;  // header, game
    const size_t fieldStart = board + z80::BasicZ80<DragonsLairBoard>::stateSize + 2048 + 20 + 4;
    std::vector<uint8_t> farClock = good;
    farClock[fieldStart + 5] ^= 0x40;
    std::vector<uint8_t> badSegment = good;
    StateWriter boardState;
    core->board().save(boardState);
    const size_t segmentAt = board + boardState.data.size() + 720 * 528 * 4;
    badSegment[segmentAt] = 5;
    // Refused after a picture of its own: the picture shown stays.
    std::vector<uint8_t> otherPicture = badSegment;
    std::fill(otherPicture.begin() + static_cast<ptrdiff_t>(segmentAt - 720 * 528 * 4),
              otherPicture.begin() + static_cast<ptrdiff_t>(segmentAt), uint8_t(0x5A));
    for (const auto* s : {&longer, &farClock, &badSegment, &otherPicture}) {
        EXPECT_FALSE(core->loadState(*s));
        EXPECT_EQ(*core->saveState(), before);
    }
    // The comparison the fuzz program checks refusals with, in place of a save.
    EXPECT_EQ(
        vantile::testing::stateEqualsFaults(*core, before, {0, board, segmentAt - 1, segmentAt, before.size() - 1}), "");
    core->runFrame();  // and it still runs
    EXPECT_TRUE(core->loadState(good));
}

// The fuzz program's load over the state the core holds (loadStateOver: checked whole, of
// the picture only the bytes in the range given copied) ends exactly where the whole load
// of the edited state does, picture shown included, and so does the load back over the
// edit, or over a frame run since; a refused edit leaves the core as it was.
TEST(LaserdiscCore, StateLoadedOverTheHeldOneEndsAsTheWholeLoad) {
    Waiting wait;
    GameFolder g;
    auto core = g.open(), whole = g.open();
    startDisc(*core);
    for (int i = 0; i < 20; ++i) core->runFrame();
    const auto state = *core->saveState();
    ASSERT_TRUE(core->loadState(state));
    ASSERT_TRUE(whole->loadState(state));
    auto shown = [](const EmulatorCore& c) {
        return std::vector<uint32_t>(c.framebuffer(), c.framebuffer() + size_t(c.videoWidth()) * c.videoHeight());
    };
    const std::vector<uint32_t> picture = shown(*core);

    const size_t board = 4 + 9 + 4 + 4 + 4;  // header, game
    const size_t ramAt = board + z80::BasicZ80<DragonsLairBoard>::stateSize, fieldStart = ramAt + 2048 + 20 + 4;
    StateWriter boardState;
    core->board().save(boardState);
    const size_t pictureAt = board + boardState.data.size(), pictureSize = 720 * 528 * 4;
    const size_t segmentAt = pictureAt + pictureSize;
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;  // XORed in
        bool loads;
    };
    const Case cases[] = {
        {"RAM", ramAt + 0x123, {0xFF, 0x01}, true},
        {"picture", pictureAt + 4 * (720 * 100 + 50) + 1, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, true},
        {"picture's start and the board's end", pictureAt - 2, {1, 1, 1, 1}, true},
        {"field start", fieldStart + 5, {0x40}, false},
        {"picture's end and a segment past the disc", segmentAt - 2, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0x40}, false},
        {"sound position", segmentAt + 8, {0x01}, true},
    };
    for (const Case& c : cases) {
        auto edited = state;
        for (size_t i = 0; i < c.bytes.size(); ++i) edited[c.at + i] ^= c.bytes[i];
        const size_t from = c.at, to = c.at + c.bytes.size();
        ASSERT_EQ(whole->loadState(edited), c.loads) << c.what;
        EXPECT_EQ(core->loadStateOver(edited, from, to), c.loads) << c.what;
        EXPECT_EQ(*core->saveState(), *whole->saveState()) << c.what;
        EXPECT_EQ(shown(*core), shown(*whole)) << c.what;
        EXPECT_TRUE(core->stateEquals(c.loads ? edited : state)) << c.what;
        ASSERT_TRUE(core->loadStateOver(state, from, to)) << c.what;
        EXPECT_EQ(*core->saveState(), state) << c.what;
        EXPECT_EQ(shown(*core), picture) << c.what;
        ASSERT_TRUE(whole->loadState(state));
    }
    // The picture edit reaches what is shown.
    auto edited = state;
    const size_t pixel = pictureAt + 4 * (720 * 100 + 50);
    edited[pixel] ^= 0xFF;
    ASSERT_TRUE(core->loadStateOver(edited, pixel, pixel + 1));
    EXPECT_NE(shown(*core), picture);
    // A frame drew over the picture since: the load back takes it whole, with nothing
    // kept to go back to.
    ASSERT_TRUE(whole->loadState(edited));
    core->runFrame();
    ASSERT_NE(shown(*core), shown(*whole));
    ASSERT_TRUE(core->loadStateOver(edited, 0, 0, /*mustLoad*/ true));
    EXPECT_EQ(*core->saveState(), edited);
    EXPECT_EQ(shown(*core), shown(*whole));
    // And both run on alike.
    core->runFrame();
    whole->runFrame();
    EXPECT_EQ(*core->saveState(), *whole->saveState());
    EXPECT_EQ(shown(*core), shown(*whole));
}

// A state whose slider fraction no running player reaches is refused whole, the game
// keeping where it was (a fraction of 1.2e142 overflowed the next field's track).
TEST(LaserdiscCore, OutOfRangeSliderFractionIsRefused) {
    GameFolder lair;
    auto core = lair.open();
    for (int i = 0; i < 30; ++i) core->runFrame();
    // A fraction no other field of the save holds, to find where the save keeps it.
    const double marker = 0.123456789;
    core->board().player.sliderSpeed = 0.25;
    core->board().player.sliderAccumulator = marker;
    const auto good = *core->saveState();
    std::vector<size_t> at;
    for (size_t i = 0; i + 8 <= good.size(); ++i)
        if (std::memcmp(good.data() + i, &marker, 8) == 0) at.push_back(i);
    ASSERT_EQ(at.size(), 1u);
    auto with = [&](double fraction) {
        std::vector<uint8_t> s = good;
        std::memcpy(s.data() + at[0], &fraction, 8);
        return s;
    };
    core->runFrame();
    const auto before = *core->saveState();
    for (double bad : {1.2e142, 1.0, -0.25, -1e300, std::nan("")}) {
        EXPECT_FALSE(core->loadState(with(bad))) << bad;
        EXPECT_EQ(*core->saveState(), before) << bad;
    }
    core->runFrame();  // and it still runs
    EXPECT_TRUE(core->loadState(with(0.5)));
    EXPECT_EQ(core->board().player.sliderAccumulator, 0.5);
    core->runFrame();
}

}  // namespace
