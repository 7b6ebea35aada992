// Starting a disc: finding the sheet, checking the boot sector, choosing the region and
// firmware, the refusals' sentences, the state identity and the backup RAM as battery.

#include "emukit/EmulatorError.hpp"
#include "systems/megadrive/megacd/SegaCD.hpp"
#include "systems/megadrive/megacd/SegaCDCore.hpp"
#include "systems/megadrive/megacd/tests/DiscFixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace vantile::md {
namespace {

// The tests launch discs through makeSegaCDCore, with Launch playing the application's part: start
// stores the disc's path in the static GameLocation::path, then calls the factory, whose loadBIOS
// callback records each list of firmware names asked for. That path outlives any one Launch, so
// start sets it every time, and the check for a path that wasn't given has to clear it. The state
// and battery tests go round the factory and build their cores with makeDiscCore from an opened
// disc and firmware bytes.
struct Launch {
    std::vector<std::vector<std::string>> asked;
    bool haveFirmware = true;
    CoreContext context() {
        CoreContext c;
        c.system = BuiltInSystem::segacd;
        // The callback captures this, so a Launch must stay alive and in place while anything may
        // still call it. The tests declare it before the core, which is therefore destroyed first.
        c.loadBIOS = [this](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
            asked.push_back(names);
            if (!haveFirmware) return std::nullopt;
            // One repeated byte is enough for 128 KB of firmware, as no test here runs a frame.
            return std::vector<uint8_t>(131072, 0x4E);
        };
        return c;
    }
    std::unique_ptr<EmulatorCore> start(const std::string& path, const std::string& name) {
        GameLocation::path = path;
        return makeSegaCDCore(name, context());
    }
    // Only an EmulatorError counts as a refusal. A disc that starts is recorded as a failure
    // without stopping the test, and the error returned then merely gives the caller a value.
    EmulatorError refusal(const std::string& path, const std::string& name) {
        try {
            start(path, name);
        } catch (const EmulatorError& e) {
            return e;
        }
        ADD_FAILURE() << "started " << path;
        return EmulatorError::corrupt("");
    }
};

TEST(SegaCDFactory, SheetBesideTheImage) {
    namespace fs = std::filesystem;
    std::string folder = cdimage::testing::makeTempFolder();
    std::string bin = folder + "/game.bin";
    cdimage::testing::writeFile(bin, {1});
    // With no sheet in the folder the path comes back unchanged. The checks that follow share this
    // folder and depend on the order in which files are added to it.
    EXPECT_EQ(cdimage::sheetBeside(bin), bin);
    cdimage::testing::writeFile(folder + "/game.ccd", {1});
    EXPECT_EQ(cdimage::sheetBeside(bin), folder + "/game.ccd");
    // game.ccd already exists here, so the image is kept because of its extension, which is
    // matched in capitals too.
    EXPECT_EQ(cdimage::sheetBeside(folder + "/game.ISO"), folder + "/game.ISO") << "an .iso is the disc as given";
    cdimage::testing::writeFile(folder + "/game.cue", {1});
    // Both sheets are present from here on, and the .cue wins unless the second argument is true.
    EXPECT_EQ(cdimage::sheetBeside(bin), folder + "/game.cue");
    EXPECT_EQ(cdimage::sheetBeside(folder + "/game.chd"), folder + "/game.chd");
    EXPECT_EQ(cdimage::sheetBeside(folder + "/game.sub"), folder + "/game.cue");
    EXPECT_EQ(cdimage::sheetBeside(bin, true), folder + "/game.ccd") << "the order the PC Engine CD prefers";
    // Cutting at the last dot would take ".d/game" for the extension and look for a sheet named
    // after the folder.
    EXPECT_EQ(cdimage::sheetBeside(folder + ".d/game"), folder + ".d/game") << "a dot in a folder's name is no extension";

    // Only a CloneCD sheet beside the .bin: the disc opens through it.
    testing::DiscSpec spec;
    spec.writeCue = false;
    spec.writeCcd = true;
    std::string path = testing::writeDisc(spec);
    fs::remove(path);  // the sheet's own image (.img) carries the disc
    Launch l;
    auto core = l.start(path, "game.bin");
    EXPECT_EQ(core->system(), BuiltInSystem::segacd);
    EXPECT_EQ(core->title(), "game");
}

TEST(SegaCDFactory, BootHeaderRegionAndFirmware) {
    struct Case {
        // Each id fills 16 bytes, padded with spaces. The no-break space takes two bytes in UTF-8,
        // so 12 + 2 + 2 still makes 16.
        std::string id;
        // A byte of 0x00 settles no region, which leaves the choice to the name.
        uint8_t regionByte;
        std::string name;
        const char* firstCandidate;  // null: refused as no Mega-CD disc
    } cases[] = {
        {"SEGADISCSYSTEM  ", 0x7A, "Game.cue", "bios_CD_U.bin"},
        {"SEGABOOTDISC    ", 0x64, "Game.cue", "bios_CD_E.bin"},
        {"SEGABOOTDISC\xC2\xA0  ", 0x64, "Game.cue", "bios_CD_E.bin"},  // a no-break space is trimmed
        {"SEGADISCSYSTEM  ", 0xA1, "Game (USA).cue", "bios_CD_J.bin"},  // the byte beats the name
        {"SEGADISCSYSTEM  ", 0x00, "Game (Europe).cue", "bios_CD_E.bin"},
        {"SEGADISCSYSTEM  ", 0x00, "Game (Japan).cue", "bios_CD_J.bin"},
        {"SEGADISC        ", 0x7A, "Game.cue", nullptr},
        {"segadiscsystem  ", 0x7A, "Game.cue", nullptr},
    };
    for (const Case& c : cases) {
        testing::DiscSpec spec;
        spec.id = c.id;
        spec.regionByte = c.regionByte;
        std::string bin = testing::writeDisc(spec);
        Launch l;
        if (!c.firstCandidate) {
            EmulatorError e = l.refusal(bin, c.name);
            EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
            // The sentence has "game.cue" in lower case, so it does not echo the "Game.cue" passed
            // in.
            EXPECT_EQ(e.description(), "game.cue is not a Mega-CD disc (its first sector has no SEGADISCSYSTEM header).");
            continue;
        }
        auto core = l.start(bin, c.name);
        // Fatal, because the next lines index the first request. The region is settled before the
        // single request, which lists its preferred file first among four.
        ASSERT_EQ(l.asked.size(), 1u) << c.id;
        EXPECT_EQ(l.asked[0].at(0), c.firstCandidate) << c.name;
        EXPECT_EQ(l.asked[0].size(), 4u);
    }
}

TEST(SegaCDFactory, RefusalSentences) {
    testing::DiscSpec spec;
    spec.regionByte = 0x7A;
    std::string bin = testing::writeDisc(spec);
    Launch l;
    l.haveFirmware = false;
    EmulatorError missing = l.refusal(bin, "Game.cue");
    EXPECT_EQ(missing.kind(), EmulatorError::Kind::missingBIOS);
    EXPECT_EQ(missing.description(),
              "This disc needs the American Sega CD's BIOS, bios_CD_U.bin. Choose the folder it is in in Settings ▸ BIOS.");

    Launch none;
    // Launch::start would set the path again, so the factory is called directly.
    GameLocation::path.reset();
    try {
        makeSegaCDCore("Game.cue", none.context());
        ADD_FAILURE();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
        EXPECT_EQ(e.description(), "Game.cue: the disc image's file wasn't given.");
    }

    // Broken sheets and missing files: the disc layer's own sentence, then the system.
    std::string folder = cdimage::testing::makeTempFolder();
    cdimage::testing::writeFile(folder + "/broken.cue", {'F', 'I', 'L', 'E', ' ', '"', 'x', '.', 'b', 'i', 'n', '"', ' ', 'B', 'I', 'N', 'A', 'R', 'Y', '\n'});
    for (std::string path : {folder + "/broken.cue", folder + "/absent.cue"}) {
        std::string expected;
        try {
            cdimage::CDImage::open(path);
        } catch (const cdimage::CDImageError& e) {
            expected = e.description();
        }
        // A sheet that opened without throwing would leave this empty and stop the test here.
        // Below, the last character is dropped so that the clause about the system can follow.
        ASSERT_FALSE(expected.empty());
        EmulatorError e = none.refusal(path, "x.cue");
        EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
        // The disc layer's sentence, with the system no disc of which it gives.
        EXPECT_EQ(e.description(), expected.substr(0, expected.size() - 1) + ", so it is no Sega Mega-CD disc.");
    }
}

TEST(SegaCDFactory, TrackLayoutsGiveStateIdentities) {
    std::vector<uint8_t> bios(131072, 0x4E);
    testing::DiscSpec a, b;
    // The firmware is the same throughout, so only the track's length can tell the two discs
    // apart; opening the first twice shows that the identity doesn't depend on the object.
    b.dataSectors = 41;
    auto da = testing::openDisc(a), db = testing::openDisc(b), da2 = testing::openDisc(a);
    EXPECT_NE(discIdentity(bios, *da), discIdentity(bios, *db));
    EXPECT_EQ(discIdentity(bios, *da), discIdentity(bios, *da2));
    auto ca = makeDiscCore(da, bios, "a.cue", MegaDriveCore::Region::usa, false);
    auto cb = makeDiscCore(db, bios, "b.cue", MegaDriveCore::Region::usa, false);
    auto state = ca->saveState();
    ASSERT_TRUE(state);
    EXPECT_FALSE(cb->loadState(*state));
    // The same state still loads on its own disc, so the refusal above comes from the disc and not
    // from the state.
    EXPECT_TRUE(ca->loadState(*state));
}

TEST(SegaCDFactory, BackupRAMIsTheBattery) {
    auto disc = makeDiscCore(testing::openDisc(), std::vector<uint8_t>(131072, 0x4E), "g.cue", MegaDriveCore::Region::usa, false);
    MegaDriveCore& core = *disc;
    auto fresh = core.batteryRAM();
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->size(), 8192u);
    // Offset 0x1FE0 is 32 bytes before the end of the 8192. The letter there serves below as the
    // sign of formatted memory.
    EXPECT_EQ((*fresh)[0x1FE0], 'S');
    std::vector<uint8_t> saved(8192, 0);
    // One byte other than zero keeps this save from counting as blank, so it is taken as it is,
    // without the formatting.
    saved[0] = 0x42;
    core.setBatteryRAM(saved);
    EXPECT_EQ(core.batteryRAM()->at(0), 0x42);
    EXPECT_EQ(core.batteryRAM()->at(0x1FE0), 0);
    core.setBatteryRAM(std::vector<uint8_t>{});  // ignored
    EXPECT_EQ(core.batteryRAM()->at(0), 0x42);
    core.setBatteryRAM(std::vector<uint8_t>(8192, 0));  // all zero: formatted afresh
    EXPECT_EQ(*core.batteryRAM(), *fresh);
    core.setBatteryRAM(std::vector<uint8_t>(100, 7));  // short: replaces its start
    // The short save covers offsets 0 to 99; from 100 on, the formatted contents remain.
    EXPECT_EQ(core.batteryRAM()->at(99), 7);
    EXPECT_EQ(core.batteryRAM()->at(100), 0);
    EXPECT_EQ(core.batteryRAM()->at(0x1FE0), 'S');
}

}  // namespace
}  // namespace vantile::md
