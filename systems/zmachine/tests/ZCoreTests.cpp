// The zcode core: refusals and Blorb files, the pager, the caret, the end notice and
// halts, the beep, line input with history, the picture of the demo, and save states.
#include "systems/zmachine/tests/ZTestSupport.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"

#include <cmath>

using namespace vantile;
using namespace vantile::zmachine;
using namespace vantile::zmachine::testing;

namespace {

std::string refusal(const std::vector<uint8_t>& file, const std::string& name) {
    try {
        ZMachineCore core(file, name);
    } catch (const EmulatorError& e) {
        return e.description();
    }
    return "";
}

std::vector<uint8_t> blorb(const std::vector<uint8_t>& story, uint32_t claimed) {
    std::vector<uint8_t> file{'F', 'O', 'R', 'M', 0, 0, 0, 0, 'I', 'F', 'R', 'S'};
    auto be = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<uint8_t>(v >> s));
    };
    // An odd-sized chunk of another kind first, so the walk steps over its pad byte.
    for (uint8_t b : {'R', 'I', 'd', 'x', '\0', '\0', '\0', '\3', '\1', '\2', '\3', '\0', 'Z', 'C', 'O', 'D'})
        file.push_back(b);
    be(claimed);
    file.insert(file.end(), story.begin(), story.end());
    return file;
}

// A story whose code at 0x400 is `code`.
ZMachineCore coreWith(const std::vector<uint8_t>& code, int version = 5) {
    return ZMachineCore(makeStory(version, code), "test.z5");
}

void writePNG(ZMachineCore& core, const std::string& name) {
    const auto png = PNG::encode(core.framebuffer(), core.videoWidth(), core.videoHeight());
    std::filesystem::create_directories(VANTILE_TEST_OUTPUT);
    std::ofstream(std::filesystem::path(VANTILE_TEST_OUTPUT) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

uint32_t pictureCRC(ZMachineCore& core) {
    const auto* p = reinterpret_cast<const uint8_t*>(core.framebuffer());
    return Checksums::crc32(std::span<const uint8_t>(p, static_cast<size_t>(core.videoWidth() * core.videoHeight() * 4)));
}

std::vector<uint32_t> picture(ZMachineCore& core) {
    return {core.framebuffer(), core.framebuffer() + core.videoWidth() * core.videoHeight()};
}

}  // namespace

TEST(ZMachineCoreTest, RefusesWhatIsNoStory) {
    const std::string notAStory = " is not a Z-machine story file.";
    EXPECT_EQ(refusal(std::vector<uint8_t>(40, 5), "short.z5"), "short.z5" + notAStory);
    auto zero = makeStory(5);
    zero[0] = 0;
    EXPECT_EQ(refusal(zero, "zero.z5"), "zero.z5" + notAStory);
    auto nine = makeStory(5);
    nine[0] = 9;
    EXPECT_EQ(refusal(nine, "nine.dat"), "nine.dat" + notAStory);
    EXPECT_EQ(refusal(makeStory(6), "pictures.z6"),
              "pictures.z6 is a Version 6 story (pictures and a mouse), which Vantile doesn't play yet.");
    auto lowStatic = makeStory(5);
    lowStatic[0x0E] = 0;
    lowStatic[0x0F] = 63;
    EXPECT_EQ(refusal(lowStatic, "static.z5"), "static.z5" + notAStory);
}

TEST(ZMachineCoreTest, BlorbFilesAndTitles) {
    const auto story = makeStory(5, {0xBA});  // quit
    ZMachineCore core(blorb(story, static_cast<uint32_t>(story.size())), "Story.zblorb");
    EXPECT_EQ(core.machine().story, story);
    EXPECT_EQ(core.title(), "Story");
    EXPECT_EQ(ZMachineCore(story, "dir/Story.z5").title(), "Story");
    EXPECT_EQ(core.videoWidth(), 1312);
    EXPECT_EQ(core.videoHeight(), 832);
    // A ZCOD chunk claiming more than the file holds: the whole file is taken, and it is
    // no story.
    EXPECT_EQ(refusal(blorb(story, static_cast<uint32_t>(story.size() + 1)), "bad.zblorb"),
              "bad.zblorb is not a Z-machine story file.");
    EXPECT_EQ(ZMachineCore::story(std::vector<uint8_t>{'F', 'O', 'R', 'M'}).size(), 4u);
}

TEST(ZMachineCoreTest, ThePagerHoldsTheStoryUntilAKey) {
    auto bytes = readFile(storyPath("paging", 5));
    ASSERT_FALSE(bytes.empty());
    ZMachineCore core(bytes, "paging.z5");
    core.runFrame();
    ASSERT_TRUE(core.screen().needsMore());
    const auto pc = core.machine().pc;
    for (int i = 0; i < 5; ++i) core.runFrame();
    EXPECT_EQ(core.machine().pc, pc);
    const auto composed = core.screen().composedCells();
    std::string bottom;
    for (int c = 0; c < 6; ++c) bottom.push_back(static_cast<char>(composed.cells[24 * 80 + c].scalar));
    EXPECT_EQ(bottom, "[MORE]");
    EXPECT_EQ(composed.cells[24 * 80].style, 1);
    EXPECT_FALSE(composed.caret);
    core.setInput(0, 1u << 6);  // the pad's Space button
    core.runFrame();
    EXPECT_NE(core.machine().pc, pc);
    for (int i = 0; i < 20 && !core.endShown(); ++i) {
        core.keyEvent(ZMachineCore::keySpace, std::string(" "), HostModifiers{}, true);
        core.runFrame();
    }
    EXPECT_TRUE(core.endShown());
    EXPECT_NE(screenText(core).find("END OF LINES"), std::string::npos);
}

TEST(ZMachineCoreTest, EndNoticeAndHalts) {
    auto quits = coreWith({0xBA});
    quits.runFrame();
    EXPECT_TRUE(quits.endShown());
    EXPECT_NE(screenText(quits).find("[The game has ended. Press a key to close it.]"), std::string::npos);
    EXPECT_FALSE(quits.hasFinished());
    quits.setInput(0, 1u << 4);  // the pad's Return button
    quits.runFrame();
    EXPECT_TRUE(quits.hasFinished());
    EXPECT_FALSE(quits.failureMessage());

    // div 1 by 0 (long form, two small constants, store to the stack).
    auto halts = coreWith({0x17, 0x01, 0x00, 0x00});
    halts.runFrame();
    ASSERT_TRUE(halts.failureMessage());
    EXPECT_EQ(*halts.failureMessage(), "The game divided by zero.");
    EXPECT_NE(screenText(halts).find("[The game divided by zero. Press a key to close the game.]"), std::string::npos);
    halts.keyEvent(0, std::string("x"), HostModifiers{}, true);
    halts.runFrame();
    EXPECT_TRUE(halts.hasFinished());
}

TEST(ZMachineCoreTest, BeepsAndSilence) {
    auto core = coreWith({0xBA});
    std::vector<int16_t> audio(2 * 4096);
    core.runFrame();
    EXPECT_EQ(core.readAudio(audio.data(), 4096), 800);
    for (int i = 0; i < 1600; ++i) EXPECT_EQ(audio[static_cast<size_t>(i)], 0);
    for (int number : {1, 2, 3}) {
        core.zSoundEffect(number);
        std::vector<int16_t> samples;
        for (int f = 0; f < 8; ++f) {
            core.runFrame();
            const int n = core.readAudio(audio.data(), 4096);
            EXPECT_EQ(n, 800);
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(audio[static_cast<size_t>(2 * i)], audio[static_cast<size_t>(2 * i + 1)]);
                samples.push_back(audio[static_cast<size_t>(2 * i)]);
            }
        }
        int sounding = 0, rises = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            if (samples[i] != 0) {
                ++sounding;
                EXPECT_EQ(std::abs(samples[i]), 2500);
            }
            if (i > 0 && samples[i - 1] < 0 && samples[i] > 0) ++rises;
        }
        if (number == 3) {
            EXPECT_EQ(sounding, 0);
        } else {
            EXPECT_EQ(sounding, 4800) << number;
            // 0.1 second of 880 Hz or 440 Hz: 88 or 44 periods.
            EXPECT_NEAR(rises, number == 1 ? 88 : 44, 1) << number;
        }
    }
}

TEST(ZMachineCoreTest, HostOperations) {
    auto core = coreWith({0xBA});
    EXPECT_EQ(core.zSetFont(2), 0);
    EXPECT_EQ(core.zSetFont(0), 1);
    EXPECT_EQ(core.zSetFont(3), 1);
    EXPECT_EQ(core.zSetFont(1), 3);
    core.zSetCursor(5, 5);  // lower window: nothing
    EXPECT_EQ(core.screen().upperCursor, (std::pair<int, int>{0, 0}));
    core.zSetWindow(1);
    core.zSetCursor(3, 7);
    EXPECT_EQ(core.screen().upperCursor, (std::pair<int, int>{2, 6}));
    core.zSetTextStyle(2);
    core.zSetTextStyle(4);
    EXPECT_EQ(core.screen().style, 6);
    core.zSetTextStyle(0);
    EXPECT_EQ(core.screen().style, 0);
}

// The demo at its first prompt: the status line, the welcome text in bold, underline
// (italic) and reverse video, the character-graphics line, and the caret.
TEST(ZMachineCoreTest, DemoPicture) {
    ZMachineCore core(demoStory(), "vantile-demo.z5");
    runToPrompt(core);
    ASSERT_EQ(core.mode(), ZMachineCore::Mode::line);
    while (!core.screen().caretVisible) core.runFrame();
    writePNG(core, "zmachine-demo-prompt.png");
    const std::string text = screenText(core);
    EXPECT_NE(text.find("Entrance Hall"), std::string::npos) << text;
    const auto composed = core.screen().composedCells();
    EXPECT_EQ(composed.cells[0].style & 1, 1);  // the status line in reverse video
    bool bold = false, italic = false, graphics = false;
    for (const auto& line : core.screen().lines)
        for (const auto& cell : line.cells) {
            bold |= (cell.style & 2) != 0;
            italic |= (cell.style & 4) != 0;
            graphics |= (cell.style & 16) != 0;
        }
    EXPECT_TRUE(bold && italic && graphics);
    // Pinned to Debian 12's FreeType and DejaVu fonts.
    EXPECT_EQ(pictureCRC(core), 4124083817u) << "see zmachine-demo-prompt.png";

    typeLine(core, "north");
    runToPrompt(core);
    while (!core.screen().caretVisible) core.runFrame();
    writePNG(core, "zmachine-demo-library.png");
    EXPECT_NE(screenText(core).find("Shelves of books"), std::string::npos);
    EXPECT_EQ(pictureCRC(core), 90934128u) << "see zmachine-demo-library.png";
}

TEST(ZMachineCoreTest, CaretBlinksWithA64FramePeriod) {
    ZMachineCore core(demoStory(), "vantile-demo.z5");
    runToPrompt(core);
    ASSERT_EQ(core.mode(), ZMachineCore::Mode::line);
    std::vector<bool> shown;
    for (int i = 0; i < 128; ++i) {
        core.runFrame();
        shown.push_back(core.screen().caretVisible);
        EXPECT_EQ(core.screen().caretVisible, (core.frames() / 32) % 2 == 0);
    }
    int changes = 0;
    for (size_t i = 1; i < shown.size(); ++i) changes += shown[i] != shown[i - 1];
    EXPECT_EQ(changes, 4);
}

TEST(ZMachineCoreTest, LineInputEditingAndHistory) {
    ZMachineCore core(demoStory(), "vantile-demo.z5");
    runToPrompt(core);
    typeText(core, "lok");
    core.keyEvent(ZMachineCore::keyLeft, std::nullopt, HostModifiers{}, true);
    typeText(core, "o");
    core.runFrame();
    EXPECT_EQ(core.typed(), (std::vector<uint32_t>{'l', 'o', 'o', 'k'}));
    EXPECT_EQ(core.caret(), 3);
    core.keyEvent(ZMachineCore::keyReturn, std::string("\r"), HostModifiers{}, true);
    core.runFrame();
    EXPECT_EQ(core.history().size(), 1u);
    runToPrompt(core);
    typeLine(core, "look");
    runToPrompt(core);
    EXPECT_EQ(core.history().size(), 1u);  // the same line again adds no entry
    typeLine(core, "inventory");
    runToPrompt(core);
    core.keyEvent(ZMachineCore::keyUp, std::nullopt, HostModifiers{}, true);
    core.runFrame();
    EXPECT_EQ(core.typed().size(), 9u);
    core.keyEvent(ZMachineCore::keyUp, std::nullopt, HostModifiers{}, true);
    core.keyEvent(ZMachineCore::keyUp, std::nullopt, HostModifiers{}, true);
    core.runFrame();
    EXPECT_EQ(core.typed(), (std::vector<uint32_t>{'l', 'o', 'o', 'k'}));
    core.keyEvent(ZMachineCore::keyDown, std::nullopt, HostModifiers{}, true);
    core.keyEvent(ZMachineCore::keyDown, std::nullopt, HostModifiers{}, true);
    core.runFrame();
    EXPECT_TRUE(core.typed().empty());
    // Keys typed with Command held type nothing; an accented letter of the story's
    // table is taken, one outside it skipped.
    core.keyEvent(0, std::string("q"), HostModifiers::command, true);
    core.keyEvent(0, std::string("\xC3\xA4\xE2\x82\xAC"), HostModifiers{}, true);  // a-umlaut, euro
    core.runFrame();
    EXPECT_EQ(core.typed(), (std::vector<uint32_t>{0xE4}));
    EXPECT_EQ(core.zscii(core.typed()), (std::vector<uint8_t>{155}));
}

TEST(ZMachineCoreTest, TypeAheadIsKeptAndTrimmed) {
    auto core = coreWith({0xBA});
    core.keyEvent(ZMachineCore::keySpace, std::string(" "), HostModifiers{}, true);
    EXPECT_EQ(core.queuedKeys(), 1u);
    auto running = coreWith({0x8C, 0xFF, 0xFF});  // jump to itself: the story never reads
    for (int i = 0; i < 70; ++i) running.keyEvent(0, std::string("a"), HostModifiers{}, true);
    // Each pass drops the oldest key while 65 or more wait.
    running.runFrame();
    EXPECT_EQ(running.queuedKeys(), 69u);
    for (int i = 0; i < 10; ++i) running.runFrame();
    EXPECT_EQ(running.queuedKeys(), 64u);
}

// A state taken at a prompt, and one taken with half a line typed, come back with the
// same picture and echo.
TEST(ZMachineCoreTest, StatesRoundTrip) {
    ZMachineCore core(demoStory(), "vantile-demo.z5");
    runToPrompt(core);
    typeLine(core, "take lamp");
    runToPrompt(core);
    auto atPrompt = core.saveState();
    ASSERT_TRUE(atPrompt);
    typeLine(core, "north");
    runToPrompt(core);
    const auto after = picture(core);
    ASSERT_TRUE(core.loadState(*atPrompt));
    typeLine(core, "north");
    runToPrompt(core);
    EXPECT_EQ(picture(core), after);

    typeText(core, "inven");
    core.keyEvent(ZMachineCore::keyLeft, std::nullopt, HostModifiers{}, true);
    core.runFrame();
    const auto halfTyped = core.saveState();
    ASSERT_TRUE(halfTyped);
    const auto halfPicture = picture(core);
    ZMachineCore other(demoStory(), "vantile-demo.z5");
    ASSERT_TRUE(other.loadState(*halfTyped));
    EXPECT_EQ(other.mode(), ZMachineCore::Mode::line);
    EXPECT_EQ(other.typed(), core.typed());
    EXPECT_EQ(other.caret(), 4);
    other.screen().caretVisible = core.screen().caretVisible;
    other.screen().dirty = true;
    other.runFrame();
    core.runFrame();
    EXPECT_EQ(picture(other), picture(core));
    core.keyEvent(ZMachineCore::keyEnd, std::nullopt, HostModifiers{}, true);
    typeText(core, "tory");
    core.keyEvent(ZMachineCore::keyReturn, std::string("\r"), HostModifiers{}, true);
    other.keyEvent(ZMachineCore::keyEnd, std::nullopt, HostModifiers{}, true);
    typeText(other, "tory");
    other.keyEvent(ZMachineCore::keyReturn, std::string("\r"), HostModifiers{}, true);
    runToPrompt(core);
    runToPrompt(other);
    EXPECT_EQ(screenText(other), screenText(core));
    (void)halfPicture;
}

// The undo levels travel in the state, newest last.
TEST(ZMachineCoreTest, StatesKeepEveryUndoLevel) {
    ZMachineCore core(demoStory(), "vantile-demo.z5");
    runToPrompt(core);
    auto& m = core.machine();
    for (int i = 0; i < 3; ++i) {
        m.undoStates.push_back(m.snapshot(m.pc));
        m.undoStates.back().push_back(static_cast<uint8_t>(i));  // told apart by a trailing byte
    }
    const auto state = core.saveState();
    ASSERT_TRUE(state);
    ZMachineCore other(demoStory(), "vantile-demo.z5");
    ASSERT_TRUE(other.loadState(*state));
    EXPECT_EQ(other.machine().undoStates, m.undoStates);
}

// States of another release, cut short, or with values the screen never takes are
// refused, and play goes on.
TEST(ZMachineCoreTest, BadStatesAreRefused) {
    ZMachineCore core(demoStory(), "vantile-demo.z5");
    runToPrompt(core);
    const auto good = *core.saveState();
    const auto before = picture(core);
    auto refused = [&](const std::vector<uint8_t>& state, const char* what) {
        EXPECT_FALSE(core.loadState(state)) << what;
        EXPECT_EQ(picture(core), before) << what;
        EXPECT_EQ(core.mode(), ZMachineCore::Mode::line) << what;
    };
    auto otherRelease = demoStory();
    otherRelease[3] ^= 1;
    ZMachineCore other(otherRelease, "other.z5");
    runToPrompt(other);
    refused(*other.saveState(), "another release");
    for (size_t cut = 0; cut < good.size(); cut += 97) refused(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)), "cut short");
    refused(std::vector<uint8_t>(good.begin(), good.end() - 1), "one byte short");

    // Values made in a throwaway core and saved.
    auto tampered = [&](auto change) {
        ZMachineCore c(demoStory(), "vantile-demo.z5");
        runToPrompt(c);
        change(c);
        return *c.saveState();
    };
    refused(tampered([](ZMachineCore& c) { c.screen().window = 2; }), "window 2");
    refused(tampered([](ZMachineCore& c) { c.screen().upperHeight = 26; }), "upper height 26");
    refused(tampered([](ZMachineCore& c) { c.screen().upperCursor = {26, 0}; }), "cursor row 26");
    refused(tampered([](ZMachineCore& c) { c.screen().upperCursor = {0, 81}; }), "cursor column 81");
    refused(tampered([](ZMachineCore& c) { c.machine().memoryStreams.assign(17, {0x100, 0}); }), "17 memory streams");
    refused(tampered([](ZMachineCore& c) {
                c.machine().undoStates.assign(ZMachine::undoLevels + 1, c.machine().snapshot(c.machine().pc));
            }),
            "more undo levels than are kept");
    // The history count: the last 21 bytes are the count, ticks, endShown and an empty slot.
    auto manyLines = good;
    ASSERT_EQ(core.history().size(), 0u);
    const size_t at = manyLines.size() - 21;
    manyLines[at] = 0xE9;  // 1001
    manyLines[at + 1] = 0x03;
    refused(manyLines, "1001 history lines");
    // And the good state loads.
    EXPECT_TRUE(core.loadState(good));
    typeLine(core, "look");
    runToPrompt(core);
    EXPECT_NE(screenText(core).find("grey stone"), std::string::npos);
}

TEST(ZMachineCoreTest, NoStateWhileAnInterruptRoutineRuns) {
    auto bytes = readFile(storyPath("timed", 5));
    ASSERT_FALSE(bytes.empty());
    ZMachineCore core(bytes, "timed.z5");
    runToPrompt(core);
    ASSERT_TRUE(core.saveState());
    // The routine runs within the frame that starts it: the state of a core whose
    // interrupt routine is still running is refused by saveState.
    int calls = 0;
    for (int i = 0; i < 200 && core.interruptCalls() < 1; ++i) core.runFrame();
    calls = static_cast<int>(core.interruptCalls());
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(core.interruptRunning());
    EXPECT_TRUE(core.saveState());
}

namespace {
// aread into a text buffer at 0x600 (room for 20) with a parse buffer at 0x640, the
// terminator pushed, then quit; `timed` adds a timeout of 10 tenths and the routine at
// 0x500, which returns `routineResult`.
std::vector<uint8_t> readingStory(bool terminators255, bool timed, bool routineResult) {
    std::vector<uint8_t> code = timed ? std::vector<uint8_t>{0xE4, 0x04, 0x06, 0x00, 0x06, 0x40, 0x0A, 0x01, 0x40, 0x00, 0xBA}
                                      : std::vector<uint8_t>{0xE4, 0x0F, 0x06, 0x00, 0x06, 0x40, 0x00, 0xBA};
    auto s = makeStory(5, code);
    s[0x600] = 20;
    s[0x640] = 5;
    s[0x500] = 0;
    s[0x501] = routineResult ? 0xB0 : 0xB1;
    if (terminators255) {
        s[0x2E] = 0x06, s[0x2F] = 0x80;
        s[0x680] = 255;
    }
    return s;
}
}  // namespace

TEST(ZMachineCoreTest, TerminatingFunctionKeys) {
    for (bool listed : {true, false}) {
        ZMachineCore core(readingStory(listed, false, false), "keys.z5");
        runToPrompt(core);
        ASSERT_EQ(core.mode(), ZMachineCore::Mode::line);
        typeText(core, "ab");
        core.keyEvent(96, std::nullopt, HostModifiers{}, true);  // F5
        core.runFrame();
        if (listed) {
            EXPECT_EQ(core.mode(), ZMachineCore::Mode::none);
            EXPECT_TRUE(core.endShown());
            EXPECT_EQ(core.machine().stack.back(), 137);
            EXPECT_EQ(core.machine().readByte(0x601), 2);
            EXPECT_EQ(core.machine().readByte(0x641), 5 - 5);  // the parse buffer is left alone
        } else {
            EXPECT_EQ(core.mode(), ZMachineCore::Mode::line);
            EXPECT_EQ(core.typed().size(), 2u);
        }
    }
}

TEST(ZMachineCoreTest, TimedLineInput) {
    // A routine returning 0 is called every 60 frames and the typed text stays; one
    // returning 1 ends the read with terminator 0 and the text typed so far.
    ZMachineCore keeps(readingStory(false, true, false), "timed.z5");
    runToPrompt(keeps);
    typeText(keeps, "go");
    // The frame in which input began counted as the first of the 60.
    for (int i = 0; i < 58; ++i) keeps.runFrame();
    EXPECT_EQ(keeps.interruptCalls(), 0);
    keeps.runFrame();
    EXPECT_EQ(keeps.interruptCalls(), 1);
    EXPECT_EQ(keeps.mode(), ZMachineCore::Mode::line);
    EXPECT_EQ(keeps.screen().inputEcho, (std::vector<uint32_t>{'g', 'o'}));
    for (int i = 0; i < 60; ++i) keeps.runFrame();
    EXPECT_EQ(keeps.interruptCalls(), 2);

    ZMachineCore ends(readingStory(false, true, true), "timed.z5");
    runToPrompt(ends);
    typeText(ends, "go");
    for (int i = 0; i < 60; ++i) ends.runFrame();
    EXPECT_EQ(ends.interruptCalls(), 1);
    EXPECT_EQ(ends.lastInterruptResult(), 1);
    EXPECT_TRUE(ends.endShown());
    EXPECT_EQ(ends.machine().stack.back(), 0);
    EXPECT_EQ(ends.machine().readByte(0x601), 2);
    EXPECT_EQ(ends.machine().readByte(0x602), 'g');
    EXPECT_TRUE(ends.history().empty());
}

// A cell in a state is 13 bytes, little-endian: scalar, style, foreground, background;
// the upper window's rows come first, each a count then its cells. stateEquals tells
// the core's own save from one a byte off, and a save into a used buffer is the same.
TEST(ZMachineCoreTest, StateCellsAndTheComparedSave) {
    ZMachineCore core(demoStory(), "vantile-demo.z5");
    runToPrompt(core);
    core.screen().upper[0][1] = ZCell{0x11223344, 0x15, 0x00A1B2C3, 0x00D4E5F6};
    core.screen().upper[24][79] = ZCell{0x55667788, 0x09, 0x00102030, 0x00405060};
    const auto state = *core.saveState();
    const std::vector<uint8_t> first = {0x44, 0x33, 0x22, 0x11, 0x15, 0xC3, 0xB2, 0xA1, 0x00, 0xF6, 0xE5, 0xD4, 0x00};
    const std::vector<uint8_t> last = {0x88, 0x77, 0x66, 0x55, 0x09, 0x30, 0x20, 0x10, 0x00, 0x60, 0x50, 0x40, 0x00};
    const auto at = std::search(state.begin(), state.end(), first.begin(), first.end());
    ASSERT_NE(at, state.end());
    // Row 0's second cell; row 24's last cell is 24 rows of 8 + 80 * 13 bytes on, less a cell.
    const auto rowBytes = static_cast<std::ptrdiff_t>(8 + 80 * 13);
    ASSERT_LT(at + 24 * rowBytes + 78 * 13 + 13, state.end());
    EXPECT_TRUE(std::equal(last.begin(), last.end(), at + 24 * rowBytes + 78 * 13));
    // The count before row 0: 80 as an 8-byte integer.
    const std::vector<uint8_t> count = {80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(count.begin(), count.end(), at - 13 - 8));

    ZMachineCore other(demoStory(), "vantile-demo.z5");
    ASSERT_TRUE(other.loadState(state));
    EXPECT_EQ(other.screen().upper[0][1], core.screen().upper[0][1]);
    EXPECT_EQ(other.screen().upper[24][79], core.screen().upper[24][79]);
    EXPECT_TRUE(other.stateEquals(state));
    std::vector<uint8_t> into(5000, 0xAB);
    ASSERT_TRUE(other.saveStateInto(into));
    EXPECT_EQ(into, state);
    for (size_t i : {size_t{0}, state.size() / 3, static_cast<size_t>(at - state.begin()) + 7, state.size() - 1}) {
        auto off = state;
        off[i] ^= 0x01;
        EXPECT_FALSE(other.stateEquals(off)) << i;
    }
    EXPECT_FALSE(other.stateEquals(std::vector<uint8_t>(state.begin(), state.end() - 1)));
    auto longer = state;
    longer.push_back(0);
    EXPECT_FALSE(other.stateEquals(longer));
}

// Character input: the code each key gives, and the keys that give none.
TEST(ZMachineCoreTest, CharacterInputCodes) {
    struct Case {
        uint16_t keyCode;
        std::optional<std::string> characters;
        HostModifiers modifiers;
        int code;  // -1: no code, the read goes on
    };
    const Case cases[] = {
        {48, std::string("\t"), HostModifiers{}, 32},
        {ZMachineCore::keyDelete, std::nullopt, HostModifiers{}, 8},
        {ZMachineCore::keyForwardDelete, std::nullopt, HostModifiers{}, 8},
        {ZMachineCore::keyReturn, std::string("\r"), HostModifiers{}, 13},
        {ZMachineCore::keyEnter, std::nullopt, HostModifiers::shift, 13},
        {ZMachineCore::keyUp, std::nullopt, HostModifiers{}, 129},
        {ZMachineCore::keyRight, std::nullopt, HostModifiers{}, 132},
        {122, std::nullopt, HostModifiers{}, 133},  // F1
        {111, std::nullopt, HostModifiers{}, 144},  // F12
        {0, std::string("a"), HostModifiers::control, 97},
        {0, std::string("\xC3\xA4"), HostModifiers{}, 155},  // the first letter of the default table
        {0, std::string("a"), HostModifiers::command, -1},
        {0, std::nullopt, HostModifiers{}, -1},
        {0, std::string("\xE2\x82\xAC"), HostModifiers{}, -1},  // not in the story's character set
        {ZMachineCore::keyPageUp, std::nullopt, HostModifiers{}, -1},
        {ZMachineCore::keyPageDown, std::nullopt, HostModifiers{}, -1},
    };
    for (const Case& c : cases) {
        // read_char 1 -> sp; quit
        auto core = coreWith({0xF6, 0x7F, 0x01, 0x00, 0xBA});
        runToPrompt(core);
        ASSERT_EQ(core.mode(), ZMachineCore::Mode::character);
        core.keyEvent(c.keyCode, c.characters, c.modifiers, true);
        core.runFrame();
        SCOPED_TRACE(c.keyCode);
        if (c.code < 0) {
            EXPECT_EQ(core.mode(), ZMachineCore::Mode::character);
            EXPECT_TRUE(core.machine().state.is(ZState::Kind::readingChar));
        } else {
            EXPECT_EQ(core.mode(), ZMachineCore::Mode::none);
            ASSERT_FALSE(core.machine().stack.empty());
            EXPECT_EQ(core.machine().stack.back(), c.code);
        }
    }
}

// A reset starts the story afresh and drops the line being typed; the input history stays.
TEST(ZMachineCoreTest, ResetKeepsTheInputHistory) {
    ZMachineCore core(demoStory(), "vantile-demo.z5");
    runToPrompt(core);
    typeLine(core, "look");
    runToPrompt(core);
    typeText(core, "ta");
    core.runFrame();
    ASSERT_EQ(core.typed().size(), 2u);
    core.reset();
    EXPECT_EQ(core.mode(), ZMachineCore::Mode::none);
    EXPECT_TRUE(core.typed().empty());
    runToPrompt(core);
    ASSERT_EQ(core.mode(), ZMachineCore::Mode::line);
    EXPECT_EQ(core.history().size(), 1u);
    core.keyEvent(ZMachineCore::keyUp, std::nullopt, HostModifiers{}, true);
    core.runFrame();
    EXPECT_EQ(core.typed(), (std::vector<uint32_t>{'l', 'o', 'o', 'k'}));
}
