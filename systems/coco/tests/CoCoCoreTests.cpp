#include "emukit/EmulatorError.hpp"
#include "systems/coco/tests/CoCoTestSupport.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::coco;

namespace {

// A "BASIC" program for the stand-in, whose RUN calls it: position-independent code
// that counts its runs at $0160 and leaves "B" at $0161, padded to `size` bytes.
std::vector<uint8_t> basicProgram(size_t size) {
    std::vector<uint8_t> p = {0x7C, 0x01, 0x60, 0x86, 'B', 0xB7, 0x01, 0x61, 0x39};
    p.resize(std::max(size, p.size()), 0x12);
    return p;
}

std::string errorOf(BuiltInSystem system, const std::vector<uint8_t>& file, const std::string& name,
                    const CoreContext& context) {
    try {
        CoCoCore core(system, file, name, context);
    } catch (const EmulatorError& e) {
        return e.description();
    }
    return "";
}

}  // namespace

TEST(CoCoCore, MachineCodeTapeLoadsAndStartsItselfWithFastLoading) {
    for (auto system : {BuiltInSystem::coco, BuiltInSystem::dragon32}) {
        SCOPED_TRACE(static_cast<int>(system));
        auto tape = test::casFile("GAME", 2, 0x3000, 0x3000, programs::loaded());
        auto core = test::makeCore(system, tape, "game.cas");
        core->setFastForwardFrames(400);
        int64_t extra = 0;
        for (int i = 0; i < 200 && core->machine().ram[0x151] != 'M'; ++i) {
            core->runFrame();
            extra += core->lastExtraFrames();
        }
        EXPECT_EQ(core->machine().ram[0x151], 'M') << test::screenText(*core);
        EXPECT_EQ(core->machine().ram[0x150], 0);  // started once (0xFF + 1)
        EXPECT_EQ(core->start(), CoCoCore::Start::done);
        EXPECT_GT(extra, 100);  // the tape ran in extra frames
    }
}

TEST(CoCoCore, BasicTapeGetsPClearWhenShortOfMemoryAndRunsAfterLoading) {
    struct Case {
        size_t size;
        bool extended;
        const char* typed;
    };
    // 24,832 bytes are free above the four graphics pages of the stand-in.
    const Case cases[] = {{600, true, "CLOAD"}, {24500, true, "PCLEAR1:CLOAD"}, {600, false, "CLOAD"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto tape = test::casFile("PROG", 0, 0, 0, basicProgram(c.size));
        auto core = test::makeCore(BuiltInSystem::coco, tape, "prog.cas", test::standIns(c.extended));
        core->setFastForwardFrames(400);  // a fixed count: the same on a slow build
        EXPECT_EQ(core->hasExtendedBASIC(), c.extended);
        for (int i = 0; i < 400 && core->machine().ram[0x161] != 'B'; ++i) core->runFrame();
        EXPECT_EQ(core->machine().ram[0x161], 'B') << test::screenText(*core);
        std::string line = c.typed;
        line.resize(32, ' ');
        EXPECT_NE(test::screenText(*core).find(line + "\n"), std::string::npos) << test::screenText(*core);
        const uint16_t start = static_cast<uint16_t>(core->machine().ram[0x19] << 8 | core->machine().ram[0x1A]);
        EXPECT_EQ(start, std::string(c.typed).rfind("PCLEAR", 0) == 0 ? 0x0C00 : (c.extended ? 0x1E00 : 0x0600));
    }
}

TEST(CoCoCore, CartridgeStartsItselfFromTheCartLine) {
    // LDA #'C' / STA $0170 / BRA *
    std::vector<uint8_t> cart = {0x86, 'C', 0xB7, 0x01, 0x70, 0x20, 0xFE};
    // Padded to a chip's size, and as its own 7 bytes, which repeat through the region.
    auto padded = cart;
    padded.resize(8192, 0);
    for (const auto& image : {padded, cart})
        for (auto system : {BuiltInSystem::coco, BuiltInSystem::dragon32}) {
            auto core = test::makeCore(system, image, "cart.rom");
            for (int i = 0; i < 5; ++i) core->runFrame();
            EXPECT_EQ(core->machine().ram[0x170], 'C') << image.size();
            EXPECT_EQ(core->start(), CoCoCore::Start::done);
        }
}

TEST(CoCoCore, FirmwareAndMediaRefusals) {
    const std::vector<uint8_t> cart(8192, 0x12);
    EXPECT_EQ(errorOf(BuiltInSystem::coco, cart, "a.rom", test::contextWith({})),
              "The Color Computer needs its BASIC: Color BASIC (bas12.rom) and Extended Color BASIC (extbas11.rom), "
              "on their own or in the set coco2.zip, in the BIOS folder (Settings ▸ BIOS).");
    EXPECT_EQ(errorOf(BuiltInSystem::dragon32, cart, "a.rom", test::contextWith({})),
              "The Dragon 32 needs its BASIC, d32.rom (16 KB) or the set dragon32.zip, in the BIOS folder "
              "(Settings ▸ BIOS).");
    // A whole-track JVC image loads with Disk BASIC present (the disk refusals: CoCoDisk).
    EXPECT_EQ(errorOf(BuiltInSystem::coco, std::vector<uint8_t>(161280, 0), "d.dsk", test::standIns()), "");
    EXPECT_EQ(errorOf(BuiltInSystem::dragon32, std::vector<uint8_t>(161280, 0), "d.dsk", test::standIns()),
              "d.dsk is a disk; Vantile's Dragon 32 has no disk drive (DragonDOS) yet.");
    EXPECT_EQ(errorOf(BuiltInSystem::coco, {}, "e.ccc", test::standIns()), "e.ccc is not a cartridge Vantile's TRS-80 Color Computer can read.");
    EXPECT_EQ(errorOf(BuiltInSystem::coco, {}, "e.cas", test::standIns()), "e.cas is not a tape Vantile's TRS-80 Color Computer can read.");
    // A cartridge of any size up to 1 MiB is taken (a short one repeats through the region),
    // and so is a tape without a block BASIC could find.
    for (size_t size : {size_t(1), size_t(2047), size_t(2048)}) {
        EXPECT_EQ(errorOf(BuiltInSystem::coco, std::vector<uint8_t>(size, 0x12), "t.rom", test::standIns()), "");
        EXPECT_EQ(errorOf(BuiltInSystem::dragon32, std::vector<uint8_t>(size, 0x12), "t.rom", test::standIns()), "");
    }
    EXPECT_NE(errorOf(BuiltInSystem::coco, std::vector<uint8_t>(1048577, 0x12), "t.rom", test::standIns()), "");
    EXPECT_EQ(errorOf(BuiltInSystem::coco, std::vector<uint8_t>(300, 0x12), "noise.cas", test::standIns()), "");
    // A Color BASIC of the right size under its name but another CRC is taken.
    EXPECT_EQ(errorOf(BuiltInSystem::coco, cart, "a.rom", test::contextWith({{"bas12.rom", std::vector<uint8_t>(8192, 1)}})),
              "");
}

TEST(CoCoCore, MediaKindsAndCartridgeRegion) {
    const std::vector<uint8_t> tapeLike = {0x55, 0x55, 0x3C, 0, 0, 0};
    EXPECT_TRUE(CoCoCore::looksLikeTape(tapeLike));
    EXPECT_FALSE(CoCoCore::looksLikeTape({0x3C, 0x55}));
    auto tapeLikeCartridge = tapeLike;
    tapeLikeCartridge.resize(2048);
    EXPECT_EQ(test::makeCore(BuiltInSystem::coco, tapeLikeCartridge, "x.bin")->kind(), CoCoCore::Kind::cartridge);
    EXPECT_EQ(test::makeCore(BuiltInSystem::coco, tapeLike, "x")->kind(), CoCoCore::Kind::tape);
    std::vector<uint8_t> twelve(12288);
    for (size_t i = 0; i < twelve.size(); ++i) twelve[i] = static_cast<uint8_t>(i * 7 + i / 256);
    auto region = CoCoCore::cartridgeRegion(twelve);
    ASSERT_EQ(region.size(), 32768u);
    EXPECT_TRUE(std::equal(twelve.begin(), twelve.end(), region.begin() + 12288));
    EXPECT_TRUE(std::equal(twelve.begin(), twelve.begin() + 8192, region.begin() + 24576));
    std::vector<uint8_t> forty(40960);
    for (size_t i = 0; i < forty.size(); ++i) forty[i] = static_cast<uint8_t>(i / 1024);
    auto big = CoCoCore::cartridgeRegion(forty);
    EXPECT_TRUE(std::equal(big.begin(), big.end(), forty.begin()));
}

TEST(CoCoCore, StateReplaysTheSameFramesAndRefusesAnotherFile) {
    for (auto system : {BuiltInSystem::coco, BuiltInSystem::dragon32}) {
        SCOPED_TRACE(static_cast<int>(system));
        auto tape = test::casFile("GAME", 2, 0x3000, 0x3000, programs::loaded());
        auto core = test::makeCore(system, tape, "game.cas");
        core->setFastForwardFrames(2);
        for (int i = 0; i < 300 && (core->framesSincePower() < 60 || !core->machine().cassette->motorOn); ++i) core->runFrame();
        for (int i = 0; i < 10; ++i) core->runFrame();  // the tape is loading now
        ASSERT_TRUE(core->machine().cassette->motorOn);
        auto a = core->saveState();
        ASSERT_TRUE(a);
        auto run = [&] {
            for (int i = 0; i < 300; ++i) core->runFrame();
            return *core->saveState();
        };
        auto h = run();
        ASSERT_TRUE(core->loadState(*a));
        EXPECT_EQ(run(), h);
        // A state of another game is refused and changes nothing.
        auto other = test::makeCore(system, test::casFile("OTHER", 2, 0x3000, 0x3000, {1}), "other.cas");
        auto before = *core->saveState();
        EXPECT_FALSE(core->loadState(*other->saveState()));
        EXPECT_EQ(*core->saveState(), before);
        // A damaged state (a processor rate the machine cannot have) is refused too.
        auto bad = *a;
        bad.resize(bad.size() - 3);
        EXPECT_FALSE(core->loadState(bad));
        EXPECT_EQ(*core->saveState(), before);
    }
}

TEST(CoCoCore, DiskCommandChosenFromTheDirectory) {
    // A JVC image without header: directory at track 17 (78,336), sectors 3-11.
    auto disk = [](std::vector<std::tuple<std::string, std::string, uint8_t>> entries, size_t sides = 1) {
        std::vector<uint8_t> d(sides * 35 * 18 * 256 + (sides > 1 ? 2 : 0), 0);
        size_t header = sides > 1 ? 2 : 0;
        if (sides > 1) d[1] = static_cast<uint8_t>(sides);
        size_t at = header + sides * 78336 + 2 * 256;
        for (auto& [name, ext, type] : entries) {
            std::string n = name + std::string(8 - name.size(), ' '), e = ext + std::string(3 - ext.size(), ' ');
            std::copy(n.begin(), n.end(), d.begin() + static_cast<long>(at));
            std::copy(e.begin(), e.end(), d.begin() + static_cast<long>(at + 8));
            d[at + 11] = type;
            at += 32;
        }
        d[at] = 0xFF;
        return d;
    };
    const std::string title = "Lunar Run (1983)(Other)";
    EXPECT_EQ(CoCoCore::startCommand(disk({{"HELP", "BAS", 0}, {"LUNARRUN", "BAS", 0}}), title), "RUN\"LUNARRUN\"\r");
    EXPECT_EQ(CoCoCore::startCommand(disk({{"HELP", "BAS", 0}, {"LUNAR", "BAS", 0}}), title), "RUN\"LUNAR\"\r");
    EXPECT_EQ(CoCoCore::startCommand(disk({{"HELP", "BAS", 0}, {"LUNARR", "BAS", 0}}), title), "RUN\"LUNARR\"\r");
    EXPECT_EQ(CoCoCore::startCommand(disk({{"GAME", "BIN", 2}}), "x"), "LOADM\"GAME\":EXEC\r");
    EXPECT_EQ(CoCoCore::startCommand(disk({{"GAME", "EXE", 2}}), "x"), "LOADM\"GAME.EXE\":EXEC\r");
    EXPECT_EQ(CoCoCore::startCommand(disk({{"game", "BAS", 0}, {"OK", "BAS", 0}}), "x"), "RUN\"OK\"\r");
    EXPECT_EQ(CoCoCore::startCommand(disk({}), "x"), "DIR\r");
    EXPECT_EQ(CoCoCore::startCommand(disk({{"MENU", "BAS", 0}}, 2), "x"), "RUN\"MENU\"\r");
    auto os9 = disk({});
    os9[35 * 0 + 156672] = 'O';
    os9[156673] = 'S';
    EXPECT_EQ(CoCoCore::startCommand(os9, "x"), "DOS\r");
    EXPECT_EQ(CoCoCore::startCommand({1, 2, 3}, "x"), "DIR\r");
}

TEST(CoCoCore, ConsoleTapeButtonsActOnTheirPressOnly) {
    auto core = test::makeCore(BuiltInSystem::coco, test::casFile("GAME", 2, 0x3000, 0x3000, programs::loaded()),
                               "game.cas");
    auto& tape = *core->machine().cassette;
    tape.position = 3.0;
    core->setInput(3, 2);  // no such port: ignored
    EXPECT_EQ(tape.position, 3.0);
    EXPECT_FALSE(core->userTook());
    core->setInput(2, 2);  // Rewind Tape pressed: back to the start
    EXPECT_EQ(tape.position, 0.0);
    EXPECT_FALSE(tape.stopped);
    EXPECT_TRUE(core->userTook());
    tape.position = 2.0;
    core->setInput(2, 2);  // still held: nothing new
    EXPECT_EQ(tape.position, 2.0);
    core->setInput(2, 3);  // Play / Stop newly pressed: the tape stops
    EXPECT_TRUE(tape.stopped);
    core->setInput(2, 1);
    core->setInput(2, 0);
    core->setInput(2, 1);  // pressed again: runs again
    EXPECT_FALSE(tape.stopped);
    core->reset();
    EXPECT_FALSE(core->userTook());
}

TEST(CoCoCore, OnlyColorBASICLeavesTheExtendedHalfEmpty) {
    CoCoCore bare(BuiltInSystem::coco, std::vector<uint8_t>(8192, 0x12), "c.rom", test::standIns(false));
    EXPECT_FALSE(bare.hasExtendedBASIC());
    const auto& rom = bare.machine().rom;
    ASSERT_EQ(rom.size(), 16384u);
    EXPECT_TRUE(std::all_of(rom.begin(), rom.begin() + 8192, [](uint8_t b) { return b == 0; }));
    const auto basic = programs::colorBASIC();
    EXPECT_TRUE(std::equal(basic.begin(), basic.begin() + 8192, rom.begin() + 8192));
}

// The screen as the COCO_SCREEN switch prints it: text as BASIC shows it, semigraphic
// bytes as "#" with any block lit and "." with none; the prompt test reads them as spaces.
TEST(CoCoCore, ScreenDumpShowsSemigraphicsAsBlocks) {
    auto core = test::makeCore(BuiltInSystem::coco, std::vector<uint8_t>(8192, 0x12), "c.rom");
    auto& ram = core->machine().ram;
    const uint8_t row[] = {0x01, 0x3F, 0x60, 0x80, 0x8F, 0xF0, 0xF8};  // A ? space, then semigraphics
    std::copy(std::begin(row), std::end(row), ram.begin() + 0x400);
    EXPECT_EQ(core->screenDump()[0].substr(0, 7), "A? .#.#");
    EXPECT_EQ(core->screenLines()[0].substr(0, 7), "A?     ");
}

// Once the tape's program runs, a "TYPE RUN" line on the screen is answered every 30
// prompt frames, four times at most; a key the user presses ends the follow-ups at once.
TEST(CoCoCore, FollowUpsStopAfterFourOrWhenTheUserTakesOver) {
    for (bool userPresses : {false, true}) {
        SCOPED_TRACE(userPresses ? "user pressed a key" : "left alone");
        auto core = test::makeCore(BuiltInSystem::coco, test::casFile("PROG", 0, 0, 0, basicProgram(600)), "prog.cas");
        core->setFastForwardFrames(400);
        auto& ram = core->machine().ram;
        for (int i = 0; i < 400 && ram[0x161] != 'B'; ++i) core->runFrame();
        ASSERT_EQ(ram[0x161], 'B') << test::screenText(*core);  // the first RUN
        ASSERT_EQ(core->start(), CoCoCore::Start::done);
        const uint8_t runs = ram[0x160];
        if (userPresses) {
            core->keyEvent(0x7B, std::nullopt, {}, true);  // left arrow: a key of its own
            core->keyEvent(0x7B, std::nullopt, {}, false);
        }
        // BASIC scrolls as it answers: the request is put back on the top line each frame.
        const std::string ask = "TYPE RUN";
        for (int i = 0; i < 600; ++i) {
            for (size_t k = 0; k < ask.size(); ++k) ram[0x400 + k] = static_cast<uint8_t>(ask[k] & 0x3F);
            core->runFrame();
        }
        EXPECT_EQ(static_cast<uint8_t>(ram[0x160] - runs), userPresses ? 0 : 4) << test::screenText(*core);
    }
}
