// The start plan on discs built here, and the automatic start on pictures painted into
// the VIDC's frame of a machine that only spins.
#include "systems/archimedes/ADFSImage.hpp"
#include "systems/archimedes/ArchimedesMachine.hpp"
#include "systems/archimedes/ArchimedesStart.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::arc;
using Stage = ArchimedesAutoStart::Stage;

namespace {
// Builds the disc image in memory from a root listing. The marker goes into the image, so a test
// can make one whose directory is not accepted.
ADFSDisc disc(const std::vector<ADFSItem>& root, const std::string& marker = "Hugo") {
    return ADFSDisc(makeADFSImage(root, marker));
}
ADFSItem dir(const std::string& name) { return {name, true, {}, {}}; }
ADFSItem file(const std::string& name) { return {name, false, {1, 2, 3}, {}}; }
// The text expected when something on the disc is run: the root directory is opened first, then
// the named item runs, and a second return ends the text.
std::u32string run(const std::string& name) {
    return ArchimedesStart::fromUTF8("\u0F12Filer_OpenDir adfs::0.$\rFiler_Run adfs::0.$." + name + "\r\r");
}
const std::u32string openOnly = ArchimedesStart::fromUTF8("\u0F12Filer_OpenDir adfs::0.$\r\r");
}  // namespace

TEST(ArchimedesStart, ChoosesWhatToRun) {
    struct Case {
        std::vector<ADFSItem> root;
        std::string title;
        std::u32string text;
    };
    // "!Boot" wins even as a plain file and even when a directory matches the title. "!System" and
    // "!Fonts" are passed over, and so is a plain file "!Game" that matches. Where no name matches
    // the title, the first remaining directory is taken. "Cann" matches the start of "Cannon" and
    // beats disc order, while "CannonF" listed second does not. "Zyx" fails against "zyxel" but
    // matches as a whole word, whatever its case. An accented title letter matches its plain form.
    const Case cases[] = {
        {{dir("!Alpha"), file("!Boot")}, "Alpha", run("!Boot")},
        {{dir("!System"), dir("!Fonts"), dir("!Lemmings")}, "Lemmings (1991)", run("!Lemmings")},
        {{dir("!System"), dir("!Fonts"), dir("!Lemmings")}, "Zz", run("!Lemmings")},
        {{file("!Game"), dir("!Other")}, "Game", run("!Other")},
        {{dir("!CannonF"), dir("!Zed")}, "Cannon Fodder 2", run("!CannonF")},
        {{dir("!Zed"), dir("!CannonF")}, "Cannon Fodder 2", run("!Zed")},
        {{dir("!Zed"), dir("!Cann")}, "Cannon Fodder 2", run("!Cann")},
        {{dir("!Zed"), dir("!Zyx")}, "zyxel", run("!Zed")},
        {{dir("!Zed"), dir("!Zyx")}, "the ZYX", run("!Zyx")},
        {{dir("!Zed"), dir("!Etoile")}, "\u00C9toile", run("!Etoile")},
        {{file("ReadMe"), dir("Stuff")}, "Game", openOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(ArchimedesStart::commands(disc(c.root), c.title), c.text);
    }
    // A blank disc and one whose marker is missing have no entries.
    EXPECT_TRUE(ArchimedesStart::rootEntries(ADFSDisc()).empty());
    EXPECT_EQ(ArchimedesStart::commands(disc({dir("!Game")}, "Nope"), "Game"), openOnly);
    // "Nick" is accepted as well as "Hugo", and the entries come back in the order they were
    // given.
    auto nick = ArchimedesStart::rootEntries(disc({dir("!Game"), file("Text")}, "Nick"));
    // An ASSERT, because the lines below index both entries and must not run on a shorter list.
    ASSERT_EQ(nick.size(), 2u);
    EXPECT_TRUE(nick[0].isDirectory);
    EXPECT_EQ(nick[1].name, "Text");
}

TEST(ArchimedesStart, KeysForText) {
    using K = ArchimedesStart::KeyEvent;
    // The modifier has to enclose the letter: 0x4C goes down before 0x3C and comes up after it.
    EXPECT_EQ(ArchimedesStart::keys(U"A"), (std::vector<K>{{0x4C, true}, {0x3C, true}, {0x3C, false}, {0x4C, false}}));
    EXPECT_EQ(ArchimedesStart::keys(U"\r"), (std::vector<K>{{0x47, true}, {0x47, false}}));
    EXPECT_EQ(ArchimedesStart::keys(std::u32string(1, ArchimedesStart::marker)),
              (std::vector<K>{{0x0C, true}, {0x0C, false}}));
    // One key stays held while three others are tapped in turn, and it is released last.
    EXPECT_EQ(ArchimedesStart::keys(U"\u00A3"),
              (std::vector<K>{{0x5E, true}, {0x5A, true}, {0x5A, false}, {0x4A, true}, {0x4A, false}, {0x5C, true},
                              {0x5C, false}, {0x5E, false}}));
    // A character with no key sequence adds no events and is not an error.
    EXPECT_TRUE(ArchimedesStart::keys(U"\u4E00").empty());
}

namespace {
// The four ROM bytes read little-endian as 0xEAFFFFFE, the ARM branch to itself, so the program
// never draws over what a test paints.
struct AutoStartTest : ::testing::Test {
    ArchimedesMachine m{std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xEA}, std::nullopt};
    // The right and bottom edges are excluded, and nothing is clipped: callers must stay within
    // 768 by 576.
    void paint(int x0, int y0, int x1, int y1, uint32_t colour) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) m.vidc.frame[static_cast<size_t>(y * 768 + x)] = colour;
    }
    // A settled desktop: three colours in the icon bar.
    void desktop() {
        // Painted from back to front, since each rectangle overwrites the one below it:
        // background, bar, then two icons.
        paint(0, 0, 768, 576, 0xFF888888u);
        paint(70, 500, 710, 544, 0xFFDDDDDDu);
        paint(90, 510, 120, 540, 0xFF0000FFu);
        paint(200, 510, 230, 540, 0xFFFF0000u);
    }
};
}  // namespace

TEST_F(AutoStartTest, FindsTheIconSteersAndClicksAfterForty) {
    desktop();
    ArchimedesAutoStart a(m, {{0x47, true}, {0x47, false}});
    // Set by hand, because the spinning program starts no tasks. The frame limit in the loop below
    // turns a start that never settles into a failed assertion instead of a hang.
    a.lastTaskStart = 0;
    while (a.stage == Stage::booting && a.frame < 300) a.step();
    ASSERT_EQ(a.stage, Stage::typing);
    EXPECT_LT(a.frame, 100);
    while (a.stage == Stage::typing) a.step();
    EXPECT_EQ(m.keyboard.events.size(), 2u);  // not acknowledged: they wait in the queue
    paint(600, 510, 630, 540, 0xFF00FF00u);   // the new icon, right half
    int guard = 0;
    while (a.stage == Stage::waitingForIcon && ++guard < 200) a.step();
    ASSERT_EQ(a.stage, Stage::steering);
    // The icon covers x 600 to 629 and y 510 to 539, so its centre rounds down to (614, 524).
    EXPECT_EQ(a.target, std::make_pair(614, 524));
    // The pointer never moves (nothing reads the mouse), so the click comes after 40 moves.
    while (a.stage == Stage::steering) a.step();
    EXPECT_EQ(a.moves, 40);
    EXPECT_TRUE(m.keyboard.down.count(0x70));
    while (a.stage == Stage::clicking) a.step();
    EXPECT_EQ(a.stage, Stage::done);
    EXPECT_FALSE(m.keyboard.down.count(0x70));
}

TEST_F(AutoStartTest, GivesUpAfterSixThousandFramesAndYieldsToThePlayer) {
    desktop();
    ArchimedesAutoStart a(m, {{0x47, true}, {0x47, false}});
    a.lastTaskStart = 0;
    while (a.stage != Stage::waitingForIcon) a.step();
    // Taken as soon as waiting begins, because the limit checked below is measured from this
    // frame.
    const int64_t typed = a.stageStart;
    paint(100, 510, 130, 540, 0xFF00FF00u);  // a change in the left half is no icon
    while (a.stage != Stage::done) a.step();
    EXPECT_EQ(a.frame - 1, typed + 6001);

    // Thirty events against seven steps of typing: the check means something only while some
    // events are still unsent when the player acts.
    ArchimedesAutoStart b(m, std::vector<ArchimedesStart::KeyEvent>(30, {0x11, true}));
    b.lastTaskStart = 0;
    while (b.stage != Stage::typing) b.step();
    for (int i = 0; i < 7; ++i) b.step();
    b.playerActed();
    EXPECT_EQ(b.stage, Stage::done);
    // The queue also holds what the first start sent, as both share one machine, so the test
    // compares the count with itself and not with a fixed number.
    const size_t sent = m.keyboard.events.size();
    for (int i = 0; i < 30; ++i) b.step();
    EXPECT_EQ(m.keyboard.events.size(), sent);
}
