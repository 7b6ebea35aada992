#include "app/session/GameLauncher.hpp"

#include "app/library/GameSystem.hpp"
#include "emulation/Emulation.hpp"
#include "emulation/Systems.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/SystemSettings.hpp"
#include "platform/Files.hpp"
#include "platform/UserDefaults.hpp"
#include "emukit/tests/ZipBuilder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

using namespace vantile;
using namespace vantile::session;
namespace fs = std::filesystem;

namespace {
struct TempFolder {
    fs::path path;
    explicit TempFolder(const char* name) {
        path = fs::temp_directory_path() / (std::string("vantile-launch-") + name + "-" + std::to_string(getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
    std::string write(const std::string& name, std::vector<uint8_t> bytes) const {
        platform::writeFileAtomically(path / name, bytes);
        return (path / name).string();
    }
};
std::vector<std::string> names(const std::vector<DiskFile>& disks) {
    std::vector<std::string> out;
    for (const auto& d : disks) out.push_back(d.name);
    return out;
}
}  // namespace

TEST(GameLauncher, DiskSetNames) {
    const std::vector<std::string> adf = {"adf", "adz"};
    struct Case {
        const char* file;
        std::optional<std::string> key;
    };
    for (Case c : {Case{"Game (Disk 1 of 2).adf", "game.adf"}, Case{"GAME (side B).ADF", "game.adf"},
                   Case{"Game (Disk1).adf", std::nullopt}, Case{"Game (Disk 2) [cr].adf", "game.adf"},
                   Case{"(Disk 1).adf", std::nullopt}, Case{"Game (Disk 1).dsk", std::nullopt},
                   Case{"Game.adf", std::nullopt}})
        EXPECT_EQ(GameLauncher::diskSetName(c.file, adf), c.key) << c.file;
}

TEST(GameLauncher, CompanionDisksInSortedOrderAtMostEleven) {
    TempFolder t("disks");
    std::string own = t.write("Game (Disk 2).adf", {2});
    t.write("Game (Disk 1).adf", {1});
    t.write("Game (Disk 3).adf", {3});
    t.write("Other (Disk 1).adf", {9});
    t.write("Game (Disk 4).dsk", {9});
    auto disks = GameLauncher::companionDisks(own, {"adf", "adz"}, false);
    EXPECT_EQ(names(disks), (std::vector<std::string>{"Game (Disk 1).adf", "Game (Disk 3).adf"}));
    EXPECT_EQ(disks[1].data, std::vector<uint8_t>{3});
    for (int i = 10; i < 30; ++i) t.write("Game (Disk " + std::to_string(i) + ").adf", {1});
    EXPECT_EQ(GameLauncher::companionDisks(own, {"adf"}, false).size(), 11u);
}

TEST(GameLauncher, CartridgePartsNeedTheExactPrefix) {
    TempFolder t("parts");
    std::string own = t.write("Game (Part 1).prg", {1});
    t.write("Game (Part 2).prg", {2});
    t.write("Other (Part 2).prg", {3});
    t.write("game (Part 2).prg", {4});
    EXPECT_EQ(names(GameLauncher::cartridgeParts(own)), (std::vector<std::string>{"Game (Part 2).prg"}));
}

TEST(GameLauncher, PlaylistsSkipCommentsBlanksAndUnreadableEntries) {
    TempFolder t("m3u");
    t.write("disk1.dim", {1, 1});
    std::string abs = t.write("elsewhere.dim", {2});
    std::string text = "# comment\n\n  disk1.dim  \r\nmissing.dim\n" + abs + "\n";
    std::string list = t.write("Game.m3u", std::vector<uint8_t>(text.begin(), text.end()));
    auto disks = GameLauncher::playlistDisks(list);
    EXPECT_EQ(names(disks), (std::vector<std::string>{"disk1.dim", "elsewhere.dim"}));
    std::string comments = "# only\n#comments\n";
    std::string empty = t.write("Empty.m3u", std::vector<uint8_t>(comments.begin(), comments.end()));
    EXPECT_TRUE(GameLauncher::playlistDisks(empty).empty());
    try {
        GameLauncher::makeSession(BuiltInSystem::x68000, "x68000", empty);
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.description(), "Empty.m3u lists no disk images.");
    }
}

// A disc image's identity follows its contents (the cue sheet and the track files it
// names), not where it lies; it is never the 0 of an empty read.
TEST(GameLauncher, DiscIdentityFollowsTheDisc) {
    TempFolder one("disc-one"), two("disc-two");
    std::vector<uint8_t> track(3 << 20, 0x11);
    const std::vector<uint8_t> sheet = [] {
        std::string text = "FILE \"Game.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n";
        return std::vector<uint8_t>(text.begin(), text.end());
    }();
    std::string a = one.write("Game.cue", sheet);
    one.write("Game.bin", track);
    std::string b = two.write("Game.cue", sheet);
    two.write("Game.bin", track);
    const uint32_t first = GameLauncher::discIdentity(a);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(GameLauncher::discIdentity(b), first) << "the same disc in another folder";
    // The same disc under other names: the sheet names its track otherwise.
    {
        std::string text = "FILE \"Renamed (Track 1).bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
        std::string renamed = one.write("Renamed.cue", std::vector<uint8_t>(text.begin(), text.end()));
        one.write("Renamed (Track 1).bin", track);
        EXPECT_EQ(GameLauncher::discIdentity(renamed), first);
    }
    for (size_t at : {size_t{100}, track.size() - 100}) {
        auto changed = track;
        changed[at] ^= 0xFF;
        two.write("Game.bin", changed);
        EXPECT_NE(GameLauncher::discIdentity(b), first) << "a track changed at " << at;
    }
    two.write("Game.bin", std::vector<uint8_t>(track.begin(), track.end() - 2352));
    EXPECT_NE(GameLauncher::discIdentity(b), first) << "a shorter track";
    // A single image names itself.
    std::string iso = one.write("Other.iso", std::vector<uint8_t>(4096, 0x22));
    EXPECT_NE(GameLauncher::discIdentity(iso), 0u);
    EXPECT_NE(GameLauncher::discIdentity(iso), first);
}

TEST(GameLauncher, SavePathsAndRefusals) {
    const char* saved = std::getenv("VANTILE_DOCUMENTS");
    std::string previous = saved ? saved : "";
    setenv("VANTILE_DOCUMENTS", "/tmp/vantile-docs", 1);
    EXPECT_EQ(GameLauncher::savePath("nes", "/x/ROMs/nes/Hero.nes"), "/tmp/vantile-docs/Vantile/Saves/nes/Hero.sav");
    // A disk and a cartridge of the same name keep separate saves.
    EXPECT_EQ(GameLauncher::savePath("nes", "/x/ROMs/nes/Hero.fds"), "/tmp/vantile-docs/Vantile/Saves/nes/Hero.fds.sav");
    for (auto s : {BuiltInSystem::n64, BuiltInSystem::psx, BuiltInSystem::openbor}) {
        try {
            GameLauncher::makeSession(s, vantileSystems(s)[0], "/nowhere/game.bin");
            FAIL() << s;
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
            EXPECT_NE(e.description().find("is not in Vantile yet."), std::string::npos) << e.description();
            EXPECT_EQ(e.description().find("iOS"), std::string::npos);
        }
    }
    EXPECT_EQ(GameLauncher::userFacingText("Put it in the BIOS folder (Settings \xE2\x96\xB8 BIOS)."),
              "Put it in the BIOS folder (Settings > BIOS folder).");
    setenv("VANTILE_DOCUMENTS", previous.c_str(), 1);
}

// A game that needs firmware nobody has put in the BIOS folder: the sentence names the
// place in this program's words and reads as a sentence ("Choose the folder it is in in
// Settings" is how the cores word it).
TEST(GameLauncher, FirmwareSentencesReadWell) {
    TempFolder t("firmware-sentences");
    const struct {
        BuiltInSystem system;
        const char* file;
    } cases[] = {{BuiltInSystem::lynx, "Game.lnx"}, {BuiltInSystem::colecovision, "Game.col"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Files that pass their checks: a .lnx behind its LYNX header, a cartridge with
        // the header the ColecoVision's BIOS starts.
        std::vector<uint8_t> bytes(64 * 1024, 0x11);
        if (c.system == BuiltInSystem::lynx) {
            const uint8_t header[] = {'L', 'Y', 'N', 'X', 0, 1, 0, 0, 1, 0};
            bytes.insert(bytes.begin(), 64, 0);
            std::copy(std::begin(header), std::end(header), bytes.begin());
        } else {
            bytes.resize(32 * 1024);  // a plain cartridge (larger is a MegaCart, its header in the last bank)
            bytes[0] = 0xAA, bytes[1] = 0x55;
        }
        std::string path = t.write(c.file, bytes);
        try {
            GameLauncher::makeSession(c.system, vantileSystems(c.system)[0], path);
            ADD_FAILURE() << "played without its firmware";
        } catch (const EmulatorError& e) {
            std::string shown = GameLauncher::userFacingText(e.description());
            EXPECT_NE(shown.find("Settings > BIOS folder."), std::string::npos) << shown;
            EXPECT_EQ(shown.find(" in in "), std::string::npos) << shown;
        }
    }
    EXPECT_EQ(GameLauncher::userFacingText("The ST-V needs its BIOS, stvbios.zip. Choose the folder it is in in Settings "
                                           "\u25B8 BIOS."),
              "The ST-V needs its BIOS, stvbios.zip. Choose its folder in Settings > BIOS folder.");
    EXPECT_EQ(GameLauncher::userFacingText("The 32X needs 32X_G_BIOS.BIN. Choose the folder they are in in Settings \u25B8 BIOS."),
              "The 32X needs 32X_G_BIOS.BIN. Choose their folder in Settings > BIOS folder.");
}

TEST(GameLauncher, RoutesAndPlayOptions) {
    TempFolder t("routes");
    // A PC Engine CD sheet takes the disc route: the path is left for the core.
    std::string cue = t.write("Game.cue", {'x'});
    GameLocation::path = std::nullopt;
    EXPECT_THROW(GameLauncher::makeSession(BuiltInSystem::pcenginecd, "pcenginecd", cue), EmulatorError);
    EXPECT_EQ(GameLocation::path, cue);
    // A HuCard image of the same system takes the ROM route, which leaves the path alone.
    std::string pce = t.write("Game.PCE", {1, 2, 3});
    GameLocation::path = std::nullopt;
    EXPECT_THROW(GameLauncher::makeSession(BuiltInSystem::pcenginecd, "pcenginecd", pce), EmulatorError);
    EXPECT_EQ(GameLocation::path, std::nullopt);

    // Play options are copied before the core is made, whatever the factory says.
    auto& defaults = PlaySettings::shared().defaults();
    auto old = defaults.value("Enhanced Scale");
    defaults.set("Enhanced Scale", 8);
    std::string set = t.write("set.zip", {'P', 'K', 5, 6});
    EXPECT_ANY_THROW(GameLauncher::makeSession(BuiltInSystem::namco22, "namco22", set));
    EXPECT_EQ(Namco22Settings::enhancedScale, 4);
    EXPECT_ANY_THROW(GameLauncher::makeSession(BuiltInSystem::model2, "model2", set));
    EXPECT_EQ(Model2Settings::enhancedScale, 8);
    if (old) {
        defaults.set("Enhanced Scale", *old);
    } else {
        defaults.remove("Enhanced Scale");
    }
}

// An arcade set of a board not built yet: the launcher hands the whole archive to the
// factory, which refuses with the board's sentence, and no session is made.
TEST(GameLauncher, ArcadeBoardsNotBuiltShowTheirSentence) {
    TempFolder t("arcade");
    fs::create_directories(t.path / "ROMs" / "cps2");
    fs::create_directories(t.path / "ROMs" / "neogeo");
    const std::vector<uint8_t> zip = vantile::testing::buildZip({{"prog.p1", std::vector<uint8_t>(4096, 0x11)}}).bytes;
    const struct {
        BuiltInSystem system;
        const char* folder;
        const char* text;
    } cases[] = {{BuiltInSystem::cps2, "cps2", "Capcom CPS-2 is not in Vantile yet."},
                 {BuiltInSystem::neogeo, "neogeo", "Neo Geo is not in Vantile yet."}};
    for (const auto& c : cases) {
        std::string set = t.write(std::string("ROMs/") + c.folder + "/mvsc.zip", zip);
        std::shared_ptr<GameSession> session;
        try {
            session = GameLauncher::makeSession(c.system, c.folder, set);
            ADD_FAILURE() << c.folder;
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
            EXPECT_EQ(GameLauncher::userFacingText(e.description()), c.text);
        }
        EXPECT_EQ(session, nullptr);
    }
}

// The library offers a system's extensions as its games: a file with any of them reaches
// the system's core, which either plays it or refuses it with a sentence of its own (here
// files of zeros, which no core should take for anything but a refusal or a blank game).
TEST(GameLauncher, EveryOfferedExtensionIsPlayedOrRefusedWithASentence) {
    TempFolder t("extensions");
    for (const auto& system : library::GameSystem::all()) {
        if (!Emulation::isBuilt(system.core)) continue;
        for (const auto& extension : system.extensions) {
            const std::string what = system.id + " ." + extension;
            const std::string path = t.write("Game." + extension, std::vector<uint8_t>(4096, 0));
            try {
                GameLauncher::makeSession(system.core, system.id, path);
            } catch (const EmulatorError& e) {
                const std::string text = e.description();
                ASSERT_FALSE(text.empty()) << what;
                EXPECT_TRUE(text.back() == '.' || text.ends_with(".)") || text.ends_with(".\"")) << what << ": " << text;
            } catch (const std::exception& e) {
                ADD_FAILURE() << what << " threw something other than a refusal: " << e.what();
            }
            fs::remove(path);
        }
    }
}

// As a cue sheet's files, a playlist's entries lie in its folder or below it, however they
// are written; one outside is refused with a sentence naming the playlist and the system.
TEST(GameLauncher, PlaylistEntriesOutsideTheFolderAreRefused) {
    TempFolder t("m3u-outside");
    t.write("disk1.dim", {1});
    fs::create_directories(t.path / "sub");
    for (const std::string line : {"/etc/passwd", "../outside.dim", "sub/../../outside.dim"}) {
        SCOPED_TRACE(line);
        const std::string text = "disk1.dim\n" + line + "\n";
        const std::string list = t.write("Game.m3u", std::vector<uint8_t>(text.begin(), text.end()));
        try {
            GameLauncher::playlistDisks(list);
            ADD_FAILURE() << "read";
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.description(), "Game.m3u names " + line + ", which lies outside its folder; a " +
                                           displayName(BuiltInSystem::x68000) + " playlist lists the disks beside it.");
        }
    }
    const std::string inside = "sub/../disk1.dim\n./disk1.dim\n";
    const std::string list = t.write("Inside.m3u", std::vector<uint8_t>(inside.begin(), inside.end()));
    EXPECT_EQ(names(GameLauncher::playlistDisks(list)), (std::vector<std::string>{"disk1.dim", "disk1.dim"}));
}

namespace {
const BIOSLoader noFirmware = [](const std::vector<std::string>&) { return std::optional<std::vector<uint8_t>>(); };

// Runs a launch on a thread of its own and waits for its end: a read that waited on a
// pipe with no writer would never end, so a generous guard gives the pipes a writer
// (which ends the read) and the launch is reported as hung.
std::string launchEnds(const std::function<std::string()>& launch, const std::vector<fs::path>& pipes) {
    auto result = std::async(std::launch::async, [&] {
        try {
            return launch();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    });
    if (result.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return result.get();
    for (const auto& pipe : pipes) ::close(::open(pipe.c_str(), O_RDWR | O_NONBLOCK));
    result.wait();
    return "hung on a pipe";
}
}  // namespace

// A named pipe with no writer, wherever a launch opens a file, ends the launch at once:
// as the game it is refused in a sentence naming it and the system; as a cue sheet's
// track, a further disk or part, or a playlist's entry it is refused or left out.
TEST(GameLauncher, PipesEndTheLaunchWithoutWaiting) {
    TempFolder t("pipes");
    auto pipe = [&](const std::string& name) {
        const fs::path path = t.path / name;
        EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
        return path;
    };
    using S = BuiltInSystem;
    struct Game {
        S system;
        const char* name;
    };
    for (const Game& g : {Game{S::nes, "Game.nes"}, Game{S::nes, "Game.zip"}, Game{S::c64, "Game.tap"},
                          Game{S::pcenginecd, "Game.cue"}, Game{S::c64, "Game.7z"}}) {
        SCOPED_TRACE(g.name);
        const fs::path game = pipe(g.name);
        const std::string expected = std::string(g.name) + " is a pipe, not a file, so no " + displayName(g.system) +
                                     " game can be read from it.";
        EXPECT_EQ(launchEnds([&] { GameLauncher::makeSession(g.system, rawValue(g.system), game.string()); return std::string(); },
                             {game}),
                  expected);
        EXPECT_EQ(launchEnds([&] { Emulation::makeCore(g.system, game.string(), noFirmware); return std::string(); }, {game}),
                  expected);
        fs::remove(game);
    }

    // A cue sheet whose track is a pipe.
    const fs::path track = pipe("track.bin");
    const std::string sheet = "FILE \"track.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    const std::string cue = t.write("Disc.cue", std::vector<uint8_t>(sheet.begin(), sheet.end()));
    const std::string disc = launchEnds(
        [&] { GameLauncher::makeSession(S::pcenginecd, "pcenginecd", cue); return std::string("accepted"); }, {track});
    EXPECT_NE(disc.find("track.bin"), std::string::npos) << disc;

    // A further disk, a cartridge's second part, a playlist's entry: left out.
    const fs::path disk = pipe("Game (Disk 2).adf");
    t.write("Game (Disk 1).adf", std::vector<uint8_t>(901120, 0));
    EXPECT_EQ(launchEnds([&] {
        return std::to_string(GameLauncher::companionDisks((t.path / "Game (Disk 1).adf").string(), {"adf"}, false,
                                                           S::amiga).size());
    }, {disk}), "0");
    const fs::path part = pipe("Game (Part 2).prg");
    t.write("Game (Part 1).prg", {0x00, 0xA0, 1, 2});
    EXPECT_EQ(launchEnds([&] {
        return std::to_string(GameLauncher::cartridgeParts((t.path / "Game (Part 1).prg").string(), S::vic20).size());
    }, {part}), "0");
    const fs::path entry = pipe("disk2.dim");
    const std::string list = "disk2.dim\n";
    const std::string m3u = t.write("Game.m3u", std::vector<uint8_t>(list.begin(), list.end()));
    EXPECT_EQ(launchEnds([&] { return std::to_string(GameLauncher::playlistDisks(m3u, S::x68000).size()); }, {entry}), "0");
    EXPECT_EQ(launchEnds([&] { GameLauncher::makeSession(S::x68000, "x68000", m3u); return std::string(); }, {entry}),
              "Game.m3u lists no disk images.");
    // A playlist that is itself a pipe.
    const fs::path listPipe = pipe("Pipe.m3u");
    EXPECT_EQ(launchEnds([&] { return std::to_string(GameLauncher::playlistDisks(listPipe.string(), S::x68000).size()); },
                         {listPipe}),
              "Pipe.m3u is a pipe, not a file, so no " + displayName(S::x68000) + " game can be read from it.");
}
