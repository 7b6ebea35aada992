// makeSaturnCore: the image beside a .bin, the header check, the region table, the BIOS
// lists and the four refusals.
#include "emukit/EmulatorError.hpp"
#include "systems/saturn/tests/SaturnFixture.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::saturn;
using namespace vantile::saturn::testing;

namespace {

// Runs the disc and BIOS choices that come before a machine exists, then checks what reaches the
// built core. Discs are made by xorriso under the process's shared folder, and GameLocation::path
// carries the image's path into makeSaturnCore, so it has to be set before each direct call;
// makeCore sets it itself. The refusal tests go through errorOf, which turns a thrown
// EmulatorError into its text and kind. When nothing is thrown it returns an empty string and
// leaves kind as the previous call set it, so a kind means something only beside a matching
// message.
std::string errorOf(const std::function<void()>& f, EmulatorError::Kind* kind = nullptr) {
    try {
        f();
    } catch (const EmulatorError& e) {
        if (kind) *kind = e.kind();
        return e.what();
    }
    return "";
}

}  // namespace

TEST(SaturnFactory, RegionTable) {
    // The file name picks a region only among those the disc's area symbols allow: "JUE" with
    // "(Europe)" gives 12, while "U" with the same name stays at 4. Without a hint in the name,
    // "JE" gives 12, so Europe goes before Japan.
    struct Case {
        const char* area;
        const char* file;
        uint8_t code;
        bool pal;
        const char* firstBIOS;
    } cases[] = {
        {"JUE", "Game (USA).cue", 4, false, "mpr-17933.bin"},
        {"JUE", "Game (Europe).cue", 12, true, "mpr-17933.bin"},
        {"JUE", "Game (Japan).cue", 1, false, "sega_101.bin"},
        {"U", "Game (Europe).cue", 4, false, "mpr-17933.bin"},  // no rule before the last applies
        {"JE", "Game.cue", 12, true, "mpr-17933.bin"},
        {"JE", "Game (Japan, Europe).cue", 1, false, "sega_101.bin"},  // "(japan" without its parenthesis
        {"J", "Game.cue", 1, false, "sega_101.bin"},
        {"E", "Game.cue", 12, true, "mpr-17933.bin"},
        {"", "Game.cue", 4, false, "mpr-17933.bin"},
        {"j", "Game.cue", 4, false, "mpr-17933.bin"},  // capital letters only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.area) + " " + c.file);
        const RegionChoice r = chooseRegion(c.area, c.file);
        EXPECT_EQ(r.area, c.code);
        EXPECT_EQ(r.pal, c.pal);
        EXPECT_EQ(r.biosNames.front(), c.firstBIOS);
        // Each region gets the same number of names; what differs is their order, so another
        // region's BIOS still serves as a fallback.
        EXPECT_EQ(r.biosNames.size(), 4u);
    }
    // The name "x" holds no region, which leaves the area symbol alone to decide the order.
    EXPECT_EQ(chooseRegion("J", "x").biosNames,
              (std::vector<std::string>{"sega_101.bin", "sega_100.bin", "saturn_bios.bin", "mpr-17933.bin"}));
    EXPECT_EQ(chooseRegion("U", "x").biosNames,
              (std::vector<std::string>{"mpr-17933.bin", "saturn_bios.bin", "sega_101.bin", "sega_100.bin"}));
}

TEST(SaturnFactory, RegionReachesTheMachineAndTheSMPC) {
    struct Case {
        const char* area;
        const char* name;
        uint8_t code;
        bool pal;
        double rate;
    } cases[] = {
        {"JUE", "Region (USA)", 4, false, 59.826},
        {"JUE", "Region (Europe)", 12, true, 50.0},
        {"JUE", "Region (Japan)", 1, false, 59.826},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Disc d = makeDisc(c.name, c.area, false);
        // Both first choices are on offer, so the Japanese case finds sega_101.bin and the other
        // two find mpr-17933.bin.
        auto core = makeCore(d.cue, std::string(c.name) + ".cue",
                             contextWith({{"mpr-17933.bin", standInBIOS()}, {"sega_101.bin", standInBIOS()}}));
        EXPECT_EQ(core->machine().smpc->registers().region, c.code);
        EXPECT_EQ(core->machine().pal(), c.pal);
        EXPECT_DOUBLE_EQ(core->frameRate(), c.rate);
        EXPECT_EQ(core->title(), c.name);
        EXPECT_EQ(core->videoWidth(), 320);
        EXPECT_EQ(core->videoHeight(), 224);
        // A 4:3 picture over 320 by 224 pixels gives 1.3333 / 1.4286, about 0.933, for PAL as
        // well, since the height stays 224 there.
        EXPECT_DOUBLE_EQ(core->pixelAspectRatio(), (4.0 / 3.0) / (320.0 / 224.0));
    }
}

TEST(SaturnFactory, ImageChoiceBesideABin) {
    const std::string folder = discFolder() + "/choice";
    std::filesystem::create_directories(folder);
    // One byte is enough, because the choice rests on which names exist and not on what the files
    // hold.
    auto touch = [&](const std::string& name) { writeFile(folder + "/" + name, {1}); };
    touch("A (Europe).bin");
    touch("A (Europe).cue");
    touch("A (Europe).ccd");
    touch("B.img");
    touch("B.ccd");
    touch("C.iso");
    touch("D.chd");
    touch("D.cue");
    // With both sheets present the .cue wins over the .ccd; B.img below has only a .ccd and gets
    // that.
    EXPECT_EQ(cdimage::sheetBeside(folder + "/A (Europe).bin"), folder + "/A (Europe).cue");
    EXPECT_EQ(cdimage::sheetBeside(folder + "/B.img"), folder + "/B.ccd");
    EXPECT_EQ(cdimage::sheetBeside(folder + "/C.iso"), folder + "/C.iso");
    EXPECT_EQ(cdimage::sheetBeside(folder + "/D.chd"), folder + "/D.chd");  // only a disc's data files look beside
    // The extension is matched whatever its case, and the sheet is still found under its
    // lower-case name.
    touch("E.BIN");
    touch("E.cue");
    EXPECT_EQ(cdimage::sheetBeside(folder + "/E.BIN"), folder + "/E.cue");
}

TEST(SaturnFactory, BIOSChoiceSkipsShortFilesAndCutsLongOnes) {
    const Disc d = makeDisc("Bios (USA)", "U", false);
    auto shortBIOS = standInBIOS();
    // One byte less than the 524288 a BIOS needs, so this file must be passed over although its
    // name comes first.
    shortBIOS.resize(524287);
    auto longBIOS = standInBIOS();
    // The added half is filled with 0xEE, so a BIOS that wasn't cut at 524288 bytes would differ
    // in length and content.
    longBIOS.resize(1 << 20, 0xEE);
    std::vector<std::string> asked;
    CoreContext c = contextWith({{"mpr-17933.bin", shortBIOS}, {"sega_101.bin", longBIOS}});
    // The lookup is copied before it is replaced; calling c.loadBIOS from inside the new one would
    // recurse without end.
    auto inner = c.loadBIOS;
    c.loadBIOS = [&](const std::vector<std::string>& names) {
        // Names have to be asked one at a time: contextWith returns the first file it finds, so a
        // single call with the whole list would stop at the short file and never reach the good
        // one.
        EXPECT_EQ(names.size(), 1u);
        asked.push_back(names.front());
        return inner(names);
    };
    auto core = makeCore(d.cue, "Bios (USA).cue", c);
    // The US order is followed until a file fits: the first is short, saturn_bios.bin is absent,
    // sega_101.bin is taken, and sega_100.bin is never asked for.
    EXPECT_EQ(asked, (std::vector<std::string>{"mpr-17933.bin", "saturn_bios.bin", "sega_101.bin"}));
    EXPECT_EQ(core->machine().bios, std::vector<uint8_t>(longBIOS.begin(), longBIOS.begin() + 524288));
}

TEST(SaturnFactory, TheFourRefusals) {
    const Disc d = makeDisc("Refusal (USA)", "U", false);
    const auto bios = contextWith({{"mpr-17933.bin", standInBIOS()}});
    EmulatorError::Kind kind{};
    // The path outlives a test, so one left by an earlier disc has to be cleared to reach this
    // refusal.
    GameLocation::path.reset();
    EXPECT_EQ(errorOf([&] { makeSaturnCore("Game.cue", bios); }, &kind), "Game.cue: the disc image's file wasn't given.");
    EXPECT_EQ(kind, EmulatorError::Kind::unsupportedROM);

    // Not a Saturn disc: a data track without the identifier.
    const std::string plain = discFolder() + "/plain";
    std::filesystem::create_directories(plain + "/src");
    writeFile(plain + "/src/A.TXT", {'a'});
    // No -G here, so the image is a valid ISO whose system area carries no Saturn header. The
    // assertion ends the test if xorriso fails, as the next check needs the image.
    ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -o '" + plain + "/p.iso' '" + plain + "/src' >/dev/null 2>&1").c_str()), 0);
    GameLocation::path = plain + "/p.iso";
    EXPECT_EQ(errorOf([&] { makeSaturnCore("Plain.iso", bios); }, &kind), "Plain.iso is not a Saturn disc.");
    EXPECT_EQ(kind, EmulatorError::Kind::unsupportedROM);

    // An image that cannot be opened: the image reader's own sentence.
    GameLocation::path = plain + "/missing.cue";
    const std::string unreadable = errorOf([&] { makeSaturnCore("Missing.cue", bios); }, &kind);
    EXPECT_FALSE(unreadable.empty());
    EXPECT_EQ(kind, EmulatorError::Kind::unsupportedROM);

    GameLocation::path = d.cue;
    auto shortOnly = standInBIOS();
    shortOnly.resize(1000);
    // A BIOS of the right name but only 1000 bytes counts as none, and gives the same message as
    // the default context below.
    EXPECT_EQ(errorOf([&] { makeSaturnCore("Refusal (USA).cue", contextWith({{"mpr-17933.bin", shortOnly}})); }, &kind),
              SaturnCore::biosMessage);
    EXPECT_EQ(kind, EmulatorError::Kind::missingBIOS);
    EXPECT_EQ(errorOf([&] { makeSaturnCore("Refusal (USA).cue", CoreContext{}); }, &kind), SaturnCore::biosMessage);
}

// A drive reads whole sectors: a track file cut in the middle of one (or padded past its
// last) is no whole disc. An .iso is the disc the user chose, never judged through a cue
// sheet of the same name beside it.
TEST(SaturnFactory, DiscsOfWholeSectorsAndTheIsoAsGiven) {
    const Disc d = makeDisc("Whole (USA)", "U", false);
    if (d.cue.empty()) GTEST_SKIP() << "xorriso could not make the disc";
    const auto bios = contextWith({{"mpr-17933.bin", standInBIOS()}});
    std::ifstream in(d.folder + "/data.iso", std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
    // The image must start out whole, so that the 100 bytes added next are exactly the part of a
    // sector left over.
    ASSERT_EQ(image.size() % 2048, 0u);

    auto ragged = image;
    ragged.resize(ragged.size() + 100, 0);
    writeFile(d.folder + "/ragged.iso", ragged);
    // The unnamed stream closes at the end of the statement, so the sheet is fully on disk before
    // the core reads it.
    std::ofstream(d.folder + "/Ragged.cue") << "FILE \"ragged.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
    GameLocation::path = d.folder + "/Ragged.cue";
    EmulatorError::Kind kind{};
    EXPECT_EQ(errorOf([&] { makeSaturnCore("Ragged.cue", bios); }, &kind),
              "Ragged.cue is not a whole " + displayName(BuiltInSystem::saturn) +
                  " disc: ragged.iso ends in part of a sector.");
    EXPECT_EQ(kind, EmulatorError::Kind::unsupportedROM);

    // The same image beside a cue of its name that names a missing track: the .iso plays.
    writeFile(d.folder + "/Beside.iso", image);
    std::ofstream(d.folder + "/Beside.cue") << "FILE \"missing.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
    EXPECT_EQ(cdimage::sheetBeside(d.folder + "/Beside.iso"), d.folder + "/Beside.iso");
    GameLocation::path = d.folder + "/Beside.iso";
    // An empty string means that no EmulatorError was thrown; had the sheet been followed, its
    // absent track would have stopped the load.
    EXPECT_EQ(errorOf([&] { makeSaturnCore("Beside.iso", bios); }), "");
}
