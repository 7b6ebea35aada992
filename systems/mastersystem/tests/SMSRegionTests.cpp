// Region tags, PAL and Japanese decisions, the header and the mapper choice.
#include "systems/mastersystem/SMSCore.hpp"
#include "systems/mastersystem/SMSRegion.hpp"
#include "systems/mastersystem/tests/SMSTestImages.hpp"

#include "emukit/EmulatorError.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace vantile::sms {
namespace {

using testing::image;

// Groups are split at commas, trimmed and lowercased into a set, so their order in the name is
// lost.
TEST(SMSRegion, TagsAreTrimmedCommaSeparatedGroups) {
    EXPECT_EQ(SMSRegion::regionTags("Game (USA, Europe) (Rev 1).sms"),
              (std::set<std::string>{"usa", "europe", "rev 1"}));
    // With nested parentheses only the inner group counts, so x and b give no tag. A group of bare
    // commas adds no empty string.
    EXPECT_EQ(SMSRegion::regionTags("A (x (J) b) (,,)"), (std::set<std::string>{"j"}));
    EXPECT_TRUE(SMSRegion::regionTags("Plain.sms").empty());
}

// Europe beside USA, Brazil or World does not make a game PAL; it has to stand without them. The
// table also covers the one-letter tags E and J.
TEST(SMSRegion, PALAndJapaneseFromNameAndHeader) {
    struct Case {
        const char* name;
        bool pal;
        bool japanese;
    } cases[] = {
        {"Game (Europe).sms", true, false},         {"Game (E).sms", true, false},
        {"Game (Europe, Brazil).sms", false, false}, {"Game (Europe) (World).sms", false, false},
        {"Game (USA, Europe).sms", false, false},   {"Game (Japan).sms", false, true},
        {"Game (J).gg", false, true},               {"Game.sms", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SMSRegion::isPAL(c.name), c.pal) << c.name;
        // An empty header is passed, so the outcome here rests on the name.
        EXPECT_EQ(SMSRegion::isJapanese(c.name, SMSHeader{}), c.japanese) << c.name;
    }
    // Without tags the header decides: 3 (Master System Japan) and 5 (Game Gear Japan).
    EXPECT_TRUE(SMSRegion::isJapanese("Game.sms", SMSHeader{3}));
    EXPECT_TRUE(SMSRegion::isJapanese("Game.gg", SMSHeader{5}));
    EXPECT_FALSE(SMSRegion::isJapanese("Game.sms", SMSHeader{4}));
    // A region tag in the name outranks the header, even one that says Japan.
    EXPECT_FALSE(SMSRegion::isJapanese("Game (USA).sms", SMSHeader{3}));
}

// The region code is the high nibble of the byte 15 after the signature's start: 0x3C gives 3 and
// 0x4C gives 4. With signatures at both places the one at 0x7FF0 wins.
TEST(SMSRegion, HeaderSearchOrder) {
    auto rom = image(0x8000);
    std::memcpy(&rom[0x1FF0], "TMR SEGA", 8);
    rom[0x1FFF] = 0x3C;
    EXPECT_EQ(SMSHeader::find(rom).regionCode, 3);
    std::memcpy(&rom[0x7FF0], "TMR SEGA", 8);
    rom[0x7FFF] = 0x4C;
    EXPECT_EQ(SMSHeader::find(rom).regionCode, 4);
    EXPECT_FALSE(SMSHeader::find(image(0x4000)).regionCode.has_value());
}

TEST(SMSRegion, MapperChoice) {
    auto codemasters = [](size_t size) {
        auto rom = image(size);
        // Both words are stored low byte first. The mark of this mapper is that checksum and
        // complement add up to 0x10000: 0x1234 + 0xEDCC.
        rom[0x7FE6] = 0x34, rom[0x7FE7] = 0x12;  // checksum 0x1234
        rom[0x7FE8] = 0xCC, rom[0x7FE9] = 0xED;  // 0x10000 - 0x1234
        return rom;
    };
    // A 32 KiB image fits the address space without banking, so even a valid checksum pair selects
    // no mapper.
    EXPECT_EQ(SMSRegion::mapper(codemasters(0x8000), 0, ""), SMSMapper::none);
    EXPECT_EQ(SMSRegion::mapper(codemasters(0x10000), 0, ""), SMSMapper::codemasters);
    auto korean = image(0x10000);
    // These bytes are the Z80 instruction ld (0xA000),a, which sets this mapper's bank.
    korean[0x7FFC] = 0x32, korean[0x7FFD] = 0x00, korean[0x7FFE] = 0xA0;  // last window checked
    EXPECT_EQ(SMSRegion::mapper(korean, 0, ""), SMSMapper::korean);
    // ld (0xFFFF),a writes a Sega bank register. Finding it turns the choice back to sega although
    // the Korean write is still present.
    korean[0x100] = 0x32, korean[0x101] = 0xFF, korean[0x102] = 0xFF;
    EXPECT_EQ(SMSRegion::mapper(korean, 0, ""), SMSMapper::sega);
    EXPECT_EQ(SMSRegion::mapper(image(0x10000), 0, ""), SMSMapper::sega);
}

// Both sizes lie one byte outside the limits: 1023 under 1024, and 4194305 over 4 MiB.
TEST(SMSCoreSetup, SizeSentences) {
    try {
        SMSCore(image(1023), "Tiny.sms", BuiltInSystem::mastersystem);
        // Reached when the constructor does not throw, so a missing exception fails the test.
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
        EXPECT_EQ(e.description(), "Tiny.sms is too small to be a Master System or Game Gear game.");
    }
    try {
        SMSCore(image(4194305), "Huge.gg", BuiltInSystem::gamegear);
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.description(), "Huge.gg is too large to be a Master System or Game Gear game.");
    }
    EXPECT_NO_THROW(SMSCore(image(8192), "Small.sms", BuiltInSystem::mastersystem));
}

// Homebrew games of a few KiB: the image fills the next power-of-two chip (0xFF past its
// end) mirrored through the bank, and runs.
TEST(SMSCoreSetup, SmallImagesAreMirroredThroughTheBank) {
    for (size_t size : {size_t(1024), size_t(3479), size_t(5836)}) {
        std::vector<uint8_t> rom(size, 0x00);  // NOPs
        // di; ld a,0x5A; ld (0xC000),a; jr $ at the start; the NOPs run into it again.
        const uint8_t program[] = {0xF3, 0x3E, 0x5A, 0x32, 0x00, 0xC0, 0x18, 0xFE};
        std::copy(std::begin(program), std::end(program), rom.begin());
        // A marker in the last image byte shows where the image ends and the 0xFF filling starts.
        rom.back() = 0x77;
        SMSCore core(rom, "Small.sms", BuiltInSystem::mastersystem);
        // 1024 fills its chip exactly, 3479 goes into 4096 and 5836 into 8192.
        size_t chip = size <= 1024 ? 1024 : size <= 4096 ? 4096 : 8192;
        const auto& mapped = core.machine().rom;
        EXPECT_EQ(mapped[size - 1], 0x77) << size;
        if (chip > size) {
            EXPECT_EQ(mapped[chip - 1], 0xFF) << size;
        }
        EXPECT_EQ(mapped[chip], 0xF3) << size;  // the chip repeats
        // 16384 - chip is where the last copy in the 16 KiB bank starts; one further lies the
        // program's second byte.
        EXPECT_EQ(mapped[16384 - chip + 1], 0x3E) << size;
        core.runFrame();
        EXPECT_EQ(core.machine().ram[0], 0x5A) << size;
    }
}

TEST(SMSCoreSetup, PALOnlyListByCRCAndFrameRate) {
    auto rom = image(0x10000);
    SMSCore ntsc(rom, "Game (USA).sms", BuiltInSystem::mastersystem);
    EXPECT_NEAR(ntsc.frameRate(), 59.92, 0.01);
    // The name still says USA, so the switch to 50 Hz can come from the CRC alone. The first core
    // was built before the image changed.
    testing::forceCRC(rom, 0x2D48C1D3);
    SMSCore listed(rom, "Game (USA).sms", BuiltInSystem::mastersystem);
    EXPECT_EQ(listed.crc(), 0x2D48C1D3u);
    EXPECT_NEAR(listed.frameRate(), 49.70, 0.01);
    EXPECT_TRUE(listed.machine().pal);
    // The Game Gear never runs at 50 Hz.
    SMSCore gameGear(rom, "Game (Europe).gg", BuiltInSystem::gamegear);
    EXPECT_FALSE(gameGear.machine().pal);
}

TEST(SMSCoreSetup, GameGearModeAndRegionBit) {
    // The file extension sets the mode: an .sms game on a Game Gear runs in Master System mode
    // with the full 256 x 192 picture.
    SMSCore smsOnGG(image(0x8000), "Game.sms", BuiltInSystem::gamegear);
    EXPECT_FALSE(smsOnGG.machine().ggMode);
    EXPECT_EQ(smsOnGG.videoWidth(), 256);
    EXPECT_EQ(smsOnGG.videoHeight(), 192);
    auto withHeader = image(0x8000);
    std::memcpy(&withHeader[0x7FF0], "TMR SEGA", 8);
    withHeader[0x7FFF] = 0x4C;  // a Master System export game
    EXPECT_FALSE(SMSCore(withHeader, "Game.gg", BuiltInSystem::gamegear).machine().ggMode);

    SMSCore japanese(image(0x8000), "Game (Japan).gg", BuiltInSystem::gamegear);
    EXPECT_TRUE(japanese.machine().ggMode);
    EXPECT_EQ(japanese.videoWidth(), 160);
    EXPECT_EQ(japanese.machine().portRead(0x00), 0x80);  // bit 6 clear: Japanese
    EXPECT_EQ(japanese.achievementConsoleID(), 15);
    // The ID follows the system and not the mode, so the .sms game on the Game Gear also gets 15.
    EXPECT_EQ(smsOnGG.achievementConsoleID(), 15);
    EXPECT_EQ(SMSCore(image(0x8000), "G.sms", BuiltInSystem::mastersystem).achievementConsoleID(), 11);
}

TEST(SMSCoreSetup, CopierHeaderDroppedBeforeCRC) {
    auto clean = image(0x40000);
    // One byte that differs from the zeros makes its position matter to the CRC.
    clean[0x1234] = 0x56;
    // The 512 header bytes are 0xEE, so any left in front of the game would change the CRC and the
    // size.
    std::vector<uint8_t> copied(512 + clean.size(), 0xEE);
    std::copy(clean.begin(), clean.end(), copied.begin() + 512);
    SMSCore a(clean, "Game.sms", BuiltInSystem::mastersystem);
    SMSCore b(copied, "Game.sms", BuiltInSystem::mastersystem);
    EXPECT_EQ(a.crc(), b.crc());
    EXPECT_EQ(b.machine().romSize, 0x40000);
    a.runFrame();
    EXPECT_TRUE(b.loadState(*a.saveState()));
}

}  // namespace
}  // namespace vantile::sms
