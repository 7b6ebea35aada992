// WHDLoad start-up: slave choice, icon tool types, the command line, the script and
// the file list, from archives the tests make (stored entries, so no packer is needed).

#include "systems/amiga/archives/DiskObject.hpp"
#include "systems/amiga/archives/LHA.hpp"
#include "systems/amiga/archives/WHDLoad.hpp"
#include "systems/amiga/tests/AmigaArchiveSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>

namespace vantile::amiga {
namespace {

using testing::archiveOf;
using testing::bytesOf;
std::string textOf(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// An icon with a drawer, one image, a default tool and the given tool types.
std::vector<uint8_t> iconWith(const std::vector<std::string>& toolTypes, int64_t countOverride = -1) {
    std::vector<uint8_t> icon(78, 0);
    // Writes a big-endian value, the Amiga's byte order, over four bytes that already exist. That
    // is why the code below grows the vector by four before each call and then passes size() - 4.
    auto put32 = [](std::vector<uint8_t>& v, size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (24 - 8 * i));
    };
    icon[0] = 0xE3, icon[1] = 0x10;
    // The pointer fields hold made-up non-zero values that are not offsets into this file. They
    // mark which parts are present, and those parts follow the header one after another: drawer
    // data, image, default tool, tool types.
    put32(icon, 22, 0x1000);  // image
    put32(icon, 50, 0x2000);  // default tool
    put32(icon, 54, 0x3000);  // tool types
    put32(icon, 66, 0x4000);  // drawer data
    // The header ends at byte 78, so growing to 134 leaves 56 zero bytes of drawer data for the
    // parser to step over.
    icon.resize(134, 0);
    std::vector<uint8_t> image(20, 0);
    image[5] = 17, image[7] = 3, image[9] = 2;  // 17 wide (4 row bytes), 3 high, 2 planes
    icon.insert(icon.end(), image.begin(), image.end());
    // A row is rounded up to whole 16-bit words, so 17 pixels take 4 bytes, and 2 planes of 3 rows
    // take 24. A parser that took 3 bytes a row would look for the default tool in the wrong
    // place.
    icon.resize(icon.size() + 2 * 3 * 4, 0x55);
    std::string tool = "WHDLoad";
    icon.resize(icon.size() + 4);
    put32(icon, icon.size() - 4, uint32_t(tool.size() + 1));
    icon.insert(icon.end(), tool.begin(), tool.end());
    icon.push_back(0);
    icon.resize(icon.size() + 4);
    // The stored count is four times the number of entries plus one, so two tool types give 12. A
    // countOverride of zero or more goes in as it is, which lets a test make the count disagree
    // with the entries that follow.
    put32(icon, icon.size() - 4, uint32_t(countOverride >= 0 ? countOverride : int64_t(toolTypes.size() + 1) * 4));
    for (const auto& t : toolTypes) {
        icon.resize(icon.size() + 4);
        put32(icon, icon.size() - 4, uint32_t(t.size() + 1));
        icon.insert(icon.end(), t.begin(), t.end());
        icon.push_back(0);
    }
    return icon;
}

// Stands in for the user's firmware folder and logs each request. The loader holds a pointer to
// this object, so the object must outlive it, and a change to files shows up in the next lookup.
struct Firmware {
    std::map<std::string, std::vector<uint8_t>> files = {{"WHDLoad/C/WHDLoad", bytesOf("placeholder WHDLoad")}};
    std::vector<std::vector<std::string>> asked;
    WHDLoad::SupportLoader loader() {
        return [this](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
            asked.push_back(names);
            // Names are tried in the order given and the first one present wins. The whole list
            // was logged as one request before this search began.
            for (const auto& n : names)
                if (auto it = files.find(n); it != files.end()) return it->second;
            return std::nullopt;
        };
    }
};

// Finds the first entry whose path matches exactly, case included, or returns null. The pointer
// leads into g.files, so it is good only until that game is changed or assigned again.
const HDFile* fileAt(const WHDGame& g, const std::string& path) {
    for (const auto& f : g.files)
        if (textOf(f.path) == path) return &f;
    return nullptr;
}

std::string script(const WHDGame& g) { return textOf(fileAt(g, "S/Startup-Sequence")->data); }

TEST(AmigaWHDLoad, SlaveChoiceFolderAndVolume) {
    struct Case {
        std::vector<std::string> paths;
        std::string folder, slave, volume;
    };
    // The rows pin the choice in turn: a shallower slave beats a deeper one listed first; at equal
    // depth A/X.slave beats B/W.slave whatever the archive order; the extension matches in
    // capitals, while a folder called Folder.slave does not count; a slave at the top gives an
    // empty folder and the volume WHD; and the volume is the first path part, cut to 30
    // characters.
    const std::vector<Case> table = {
        {{"Game/", "Game/Extras/Intro.slave", "Game/Game.slave"}, "Game", "Game.slave", "Game"},
        {{"B/W.slave", "A/X.slave"}, "A", "X.slave", "A"},
        {{"Deep/GAME.SLAVE", "Deep/Folder.slave/", "Deep/Folder.slave/x"}, "Deep", "GAME.SLAVE", "Deep"},
        {{"Top.slave", "Other/Second.slave"}, "", "Top.slave", "WHD"},
        {{"A Folder Name Of Forty Characters Exactly/Sub/G.slave"}, "A Folder Name Of Forty Characters Exactly/Sub",
         "G.slave", "A Folder Name Of Forty Charact"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.slave);
        std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
        for (const auto& p : c.paths) files.push_back({p, p.ends_with("/") ? std::vector<uint8_t>() : bytesOf("s")});
        Firmware fw;
        auto game = WHDLoad::prepare(archiveOf(files), fw.loader());
        EXPECT_EQ(game.gameFolder, c.folder);
        EXPECT_EQ(game.slave, c.slave);
        EXPECT_EQ(game.volume, c.volume);
        EXPECT_EQ(game.volume.size(), std::min<size_t>(c.volume.size(), 30));
    }
    Firmware fw;
    try {
        WHDLoad::prepare(archiveOf({{"Game/readme", bytesOf("x")}, {"Game/Not.slave/", {}}}), fw.loader());
        ADD_FAILURE();
    } catch (const WHDError& e) {
        EXPECT_STREQ(e.what(), "This archive holds no WHDLoad slave (a .slave file), so Vantile cannot start it.");
    }
    // The archive below has a slave, so with no firmware left the missing program is the one thing
    // that can stop it.
    fw.files.clear();
    try {
        WHDLoad::prepare(archiveOf({{"G.slave", bytesOf("x")}}), fw.loader());
        ADD_FAILURE();
    } catch (const WHDError& e) {
        EXPECT_EQ(e.kind, WHDError::Kind::noWHDLoad);
    }
    // the archive reader's errors pass through unchanged
    EXPECT_THROW(WHDLoad::prepare(std::vector<uint8_t>(10, 0), fw.loader()), LHAError);
}

TEST(AmigaWHDLoad, ToolTypesOfIcons) {
    EXPECT_EQ(DiskObject::toolTypes(iconWith({"PRELOAD", "Data=My Data"})),
              (std::vector<std::string>{"PRELOAD", "Data=My Data"}));
    // A count of 4 means zero entries, so the "A" stored after it must be ignored. The 7 on the
    // next line is no multiple of 4 and has to give an empty list too.
    EXPECT_TRUE(DiskObject::toolTypes(iconWith({"A"}, 4)).empty());
    EXPECT_TRUE(DiskObject::toolTypes(iconWith({"A"}, 7)).empty());
    auto wrongMagic = iconWith({"A"});
    wrongMagic[1] = 0x11;
    EXPECT_TRUE(DiskObject::toolTypes(wrongMagic).empty());
    EXPECT_TRUE(DiskObject::toolTypes(std::vector<uint8_t>(78, 0)).empty());
    // the second entry claims 5,000 bytes: only the first is kept
    auto longSecond = iconWith({"First", "Second"});
    // The last entry ends with "Second" and its zero byte, 7 bytes, after a 4-byte length, so this
    // is the offset of that length. Setting its low two bytes to 0x13 and 0x88 makes it 5,000.
    size_t second = longSecond.size() - 7 - 4;
    longSecond[second + 2] = 0x13, longSecond[second + 3] = 0x88;
    EXPECT_EQ(DiskObject::toolTypes(longSecond), std::vector<std::string>{"First"});
    // a count promising more entries than there are stops at the end of the file
    EXPECT_EQ(DiskObject::toolTypes(iconWith({"One"}, 40)), std::vector<std::string>{"One"});
    // cut anywhere: never more than the whole list, never a crash
    auto full = iconWith({"X=1", "Y=2"});
    for (size_t n = 0; n < full.size(); ++n)
        EXPECT_LE(DiskObject::toolTypes(std::vector<uint8_t>(full.begin(), full.begin() + long(n))).size(), 2u);

    // PRELOAD and Slave= are dropped because the command line already carries both. Comments,
    // bracketed entries, icon image data, ICONPOS, empty entries and one with no name before the
    // equals sign go as well. What stays is trimmed, and a value with a space is quoted.
    EXPECT_EQ(WHDLoad::toolTypeArguments({"PRELOAD", "Slave=Game.slave", "  NoVBRMove\t", "Data=My Data", "; comment",
                                          "(hidden)", "*x", "IM1=abc", "ICONPOS", "", "=slave", "Custom1=1"}),
              "NoVBRMove Data=\"My Data\" Custom1=1");
    // 0xA0 is the Latin-1 no-break space, which is trimmed like an ordinary blank.
    EXPECT_EQ(WHDLoad::toolTypeArguments({"\xA0Trim\xA0"}), "Trim");
}

TEST(AmigaWHDLoad, FileListScriptAndCommandLine) {
    Firmware fw;
    fw.files["WHDLoad/C/Assign"] = bytesOf("assign");
    // This Kickstart is stored under its bare name, the second name asked for, yet must still land
    // in Devs/Kickstarts on the disk.
    fw.files["kick40063.A600"] = bytesOf("kick");
    fw.files["WHDLoad/Libs/compressors/xpkFAST.library"] = bytesOf("xpk");
    auto icon = iconWith({"PRELOAD", "Slave=Game.slave", " NoVBRMove ", "Data=My Data", ";x"});
    auto game = WHDLoad::prepare(archiveOf({{"Game/", {}},
                                            {"Game/Game.slave", bytesOf("slave")},
                                            {"Game/game.info", icon},
                                            {"Game/data/", {}},
                                            {"Game/data/level1", bytesOf("L1")}}),
                                 fw.loader());
    // Preload appears once although the icon has it too. The icon's own Data value is used, so the
    // archive's data folder adds no second Data argument.
    EXPECT_EQ(game.arguments, "WHDLoad \"Game.slave\" Preload NoVBRMove Data=\"My Data\"");
    // FailAt 21 lets the script go on after a command returns 20. ENV: and T: are put in RAM:,
    // while WHDSaves: points at the disk, so saved games are written there.
    EXPECT_EQ(script(game),
              "; Vantile: starts this WHDLoad game\nFailAt 21\nMakeDir RAM:ENV RAM:T >NIL:\nAssign ENV: RAM:ENV >NIL:\n"
              "Assign T: RAM:T >NIL:\nAssign WHDSaves: SYS:WHDSaves >NIL:\nCD \"SYS:Game\"\n"
              "WHDLoad \"Game.slave\" Preload NoVBRMove Data=\"My Data\"\n");
    std::vector<std::string> paths;
    // Folders get a closing slash if they lack one, so the list below compares the same for both
    // spellings.
    for (const auto& f : game.files) paths.push_back(textOf(f.path) + (f.isDirectory && f.path.back() != '/' ? "/" : ""));
    // Order matters here: the standard folders, then the support files found, then the archive's
    // entries in their own order, then the generated S files.
    EXPECT_EQ(paths, (std::vector<std::string>{"C/", "S/", "L/", "Libs/", "Devs/", "T/", "WHDSaves/", "C/WHDLoad",
                                               "C/Assign", "Libs/compressors/xpkFAST.library",
                                               "Devs/Kickstarts/kick40063.A600", "Game/", "Game/Game.slave",
                                               "Game/game.info", "Game/data/", "Game/data/level1",
                                               "S/Startup-Sequence", "S/WHDLoad.prefs"}));
    EXPECT_EQ(fileAt(game, "C/WHDLoad")->data, bytesOf("placeholder WHDLoad"));
    const auto& prefs = fileAt(game, "S/WHDLoad.prefs")->data;
    EXPECT_EQ(prefs.size(), 161u);
    EXPECT_EQ(prefs.back(), '0');
    // 53 support entries were each asked for once, the program first
    EXPECT_EQ(WHDLoad::support().size(), 53u);
    // One request for each support entry, found or not: the alternative names travel together in a
    // single list.
    EXPECT_EQ(fw.asked.size(), 53u);
    EXPECT_EQ(fw.asked[0], (std::vector<std::string>{"WHDLoad/C/WHDLoad", "WHDLoad/WHDLoad/C/WHDLoad"}));
    EXPECT_EQ(fw.asked.back(), (std::vector<std::string>{"WHDLoad/Devs/Kickstarts/kick40068.A4000.RTB",
                                                         "kick40068.A4000.RTB"}));

    // A data folder known only from its files, no icon, the slave at the top, own prefs.
    game = WHDLoad::prepare(archiveOf({{"Run.Slave", bytesOf("s")},
                                       {"DATA/x", bytesOf("x")},
                                       {"S/WHDLoad.prefs", bytesOf("mine")}}),
                            fw.loader());
    // The archive spells the folder DATA and has no entry for it, only a file inside. The argument
    // is still data, which works because AmigaDOS ignores case in names.
    EXPECT_EQ(game.arguments, "WHDLoad \"Run.Slave\" Preload Data=data");
    EXPECT_EQ(script(game).find("CD "), std::string::npos);
    EXPECT_EQ(fileAt(game, "S/WHDLoad.prefs")->data, bytesOf("mine"));
    // The archive's own prefs must replace the generated ones, not sit beside them as a second
    // file of the same path.
    EXPECT_EQ(std::count_if(game.files.begin(), game.files.end(),
                            [](const HDFile& f) { return textOf(f.path) == "S/WHDLoad.prefs"; }),
              1);
}

// Names holding a double quote, an asterisk or a line break are escaped as AmigaDOS
// reads them, so they cannot end the quoted name early.
TEST(AmigaWHDLoad, ScriptNamesAreEscaped) {
    Firmware fw;
    auto game = WHDLoad::prepare(archiveOf({{"Say \"Hi\"*\nNow/A\"*.slave", bytesOf("s")}}), fw.loader());
    // The folder keeps its raw name, since that is what the disk stores. Escaping applies only to
    // text that AmigaDOS will parse.
    EXPECT_EQ(game.gameFolder, "Say \"Hi\"*\nNow");
    EXPECT_EQ(game.arguments, "WHDLoad \"A*\"**.slave\" Preload");
    std::string s = script(game);
    // A quote becomes *", an asterisk ** and a line break *N, so the run of quote, asterisk and
    // line break after Hi comes out as *"***N.
    EXPECT_NE(s.find("CD \"SYS:Say *\"Hi*\"***NNow\"\nWHDLoad \"A*\"**.slave\" Preload\n"), std::string::npos) << s;
}

TEST(AmigaWHDLoad, EnvironmentSwitches) {
    Firmware fw;
    ::setenv("AMIGA_WHD_LINE", "", 1);
    // The switch is read while prepare runs, so it is unset straight afterwards and cannot leak
    // into later cases.
    auto game = WHDLoad::prepare(archiveOf({{"G/G.slave", bytesOf("s")}}), fw.loader());
    ::unsetenv("AMIGA_WHD_LINE");
    EXPECT_EQ(game.arguments, "");
    EXPECT_TRUE(script(game).ends_with("CD \"SYS:G\"\n\n"));

    std::string path = std::string(::testing::TempDir()) + "/vantile-whdload-program";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs("own program", f);
        std::fclose(f);
    }
    // With the firmware emptied, prepare could only fail for want of the program, so success shows
    // that the named file was used.
    fw.files.clear();
    ::setenv("AMIGA_WHDLOAD_FILE", path.c_str(), 1);
    game = WHDLoad::prepare(archiveOf({{"G/G.slave", bytesOf("s")}}), fw.loader());
    ::unsetenv("AMIGA_WHDLOAD_FILE");
    // The file can go before the check because the game already holds its bytes.
    std::remove(path.c_str());
    EXPECT_EQ(fileAt(game, "C/WHDLoad")->data, bytesOf("own program"));
}

}  // namespace
}  // namespace vantile::amiga
