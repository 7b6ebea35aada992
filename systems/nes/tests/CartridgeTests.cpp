/*
 * Checks how ROM images held in memory become cartridges and mappers, and how mapper state is
 * saved and restored. Images come from makeROM, and single header bytes are then patched to reach
 * one case at a time. They go either through NESHeader::parse and makeCartridge directly or
 * through a Board, whose read, write and chr calls look at the result from the machine's side. The
 * expected bank values rely on the fill pattern: program ROM holds the number of its 8 KB bank,
 * character ROM that of its 1 KB bank.
 */
#include <gtest/gtest.h>

#include "emukit/EmulatorError.hpp"
#include "systems/nes/Cartridge.hpp"
#include "systems/nes/MMC3.hpp"
#include "BoardFixture.hpp"
#include "emukit/Checksums.hpp"

using namespace vantile;
using namespace vantile::nes;
using vantile::nes::testing::Board;
using vantile::nes::testing::makeROM;

namespace {

// Runs the loading steps in order and returns the description of the first EmulatorError, so a
// message may come from the header, the cartridge or the mapper step. An empty result means that
// all three passed; another exception type escapes and fails the test.
std::string errorOf(const std::vector<uint8_t>& rom) {
    try {
        auto header = NESHeader::parse(rom, "x.nes");
        CPUMap cpu;
        PPUMap ppu;
        auto cart = makeCartridge(header, rom, "x.nes");
        makeMapper(cart, cpu, ppu);
    } catch (const EmulatorError& e) {
        return e.description();
    }
    return "";
}

// The text passes through a C string, so it ends at the first zero byte: data with an embedded
// zero can't be written this way.
std::vector<uint8_t> bytes(std::string s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

TEST(NESHeader, RefusesBadFilesWithTheirMessages) {
    // The 0x08 in byte 7 marks the header as NES 2.0, where a program size of 0 means none. In an
    // iNES 1 header the same 0 means 256 banks.
    auto nes2NoPRG = makeROM(0, 1, 0, 0, 0x08);
    nes2NoPRG[4] = 0;
    auto unknown = makeROM(0, 1, 1);
    unknown[6] = 0xF0;  // mapper 15
    // The image is built without ROM data and then claims one bank. A file with part of its
    // program ROM still loads, so this case needs none at all.
    auto headerOnly = makeROM(0, 0, 0);
    headerOnly[4] = 1;
    const struct {
        std::vector<uint8_t> rom;
        const char* message;
    } cases[] = {
        {bytes("NES\x1a"), "x.nes is too short to be a Nintendo Entertainment System game."},
        {bytes("UNIF0123456789abcdef"), "x.nes is a UNIF file, which Vantile's Nintendo Entertainment System doesn't read; this game needs an iNES (.nes) dump."},
        {bytes("NESM0123456789abcdef"), "x.nes is an NSF music file, which Vantile's Nintendo Entertainment System doesn't play."},
        {bytes("NOPE0123456789abcdef"), "x.nes has no \"NES\" header, so it is neither a Nintendo Entertainment System game (iNES, .nes) nor a Famicom Disk System disk."},
        {nes2NoPRG, "The header of x.nes says the game has no program ROM, which every Nintendo Entertainment System game has."},
        {headerOnly, "x.nes is shorter than its header says: it lacks the program ROM of a Nintendo Entertainment System game."},
        {unknown, "x.nes uses cartridge board (mapper) 15, which Vantile's Nintendo Entertainment System doesn't have yet."},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.rom), c.message);
}

TEST(NESHeader, ReadsINES1Quirks) {
    auto rom = makeROM(0, 1, 1, 0, 0x10);
    rom[12] = 'D';  // junk from an old dumping tool: byte 7 is not trusted
    EXPECT_EQ(NESHeader::parse(rom).mapper, 0);
    rom[12] = 0;
    // With bytes 12 to 15 clear, the high half of byte 7 counts again: 0x10 supplies mapper bits 4
    // to 7, giving 16.
    EXPECT_EQ(NESHeader::parse(rom).mapper, 16);
    rom[4] = 0;
    // A count of 0 reads as 256 banks of 16 KB: 256 * 16384 = 4194304.
    EXPECT_EQ(NESHeader::parse(rom).prgROMSize, 4194304);
    rom[9] = 1;
    EXPECT_EQ(NESHeader::parse(rom).region, NESRegion::pal);
}

TEST(NESHeader, NES2ExponentSizesSaturateInsteadOfOverflowing) {
    auto rom = makeROM(0, 2, 0, 0, 0x08);
    // A low half of 0xF here switches byte 4 from a bank count to exponent form: the upper six
    // bits are the exponent E, the lower two the multiplier M, and the size is (2M + 1) << E. For
    // 0x3A, E is 14 and M is 2.
    rom[9] = 0x0F;
    rom[4] = 0xF7;  // (1 + 3*2) << 61: does not fit in 63 bits
    const auto h = NESHeader::parse(rom);
    EXPECT_EQ(h.prgROMSize, INT64_MAX);
    // The absurd size just means the file is shorter than its header: the bytes present load.
    const auto cart = makeCartridge(h, rom, "x.nes");
    EXPECT_EQ(cart.prgSize, 32768);
    rom[4] = 0x3A;  // (1 + 2*2) << 14 = 80 KB
    EXPECT_EQ(NESHeader::parse(rom).prgROMSize, 5 << 14);
    rom[4] = 0xF8;
    EXPECT_EQ(errorOf(rom), "The header of x.nes says the game has no program ROM, which every Nintendo Entertainment System game has.");
}

TEST(Cartridge, PadsSmallROMsAndAcceptsShortFiles) {
    auto rom = makeROM(0, 1, 1);
    Board b(rom);
    EXPECT_EQ(b.cart.prgAlloc, 32768);
    EXPECT_EQ(b.read(0x8000), 0);
    EXPECT_EQ(b.read(0xC001), 0);  // 16 KB seen twice
    // The 16 KB image holds 8 KB banks 0 and 1, so the four windows from $8000 read 0, 1, 0, 1.
    EXPECT_EQ(b.read(0xE000), 1);
    // The checksum covers the file's bytes after the 16-byte header, not the padded 32 KB
    // allocation.
    EXPECT_EQ(b.cart.crc, Checksums::crc32(std::span<const uint8_t>(rom).subspan(16)));

    auto shortFile = makeROM(0, 2, 1);
    shortFile.resize(16 + 20000);
    Board s(shortFile);
    EXPECT_EQ(s.cart.prgSize, 20000);
    // The 20000 bytes present all go to the 32 KB of program ROM the header promises, which leaves
    // nothing for character ROM.
    EXPECT_EQ(s.cart.chrSize, 0);
}

TEST(Cartridge, SkipsTheTrainerAndLeavesItOutOfTheCRC) {
    const auto plain = makeROM(0, 1, 1);
    auto withTrainer = makeROM(0, 1, 1, 0x04);
    withTrainer.insert(withTrainer.begin() + 16, 512, 0xA5);
    Board b(withTrainer);
    EXPECT_TRUE(b.cart.header.hasTrainer);
    EXPECT_EQ(b.cart.prgSize, 16384);
    EXPECT_EQ(b.cart.chrSize, 8192);
    EXPECT_EQ(b.read(0x8000), 0) << "program ROM starts after the 512 trainer bytes";
    // Unless the trainer is skipped, character data sits 512 bytes late and this address would
    // read 0.
    EXPECT_EQ(b.chr(0x0400), 1);
    EXPECT_EQ(b.cart.crc, Checksums::crc32(std::span<const uint8_t>(plain).subspan(16)));
}

TEST(Cartridge, SizesRAMForTheBoard) {
    auto battery = makeROM(2, 2, 0, 0x02);
    auto cart = makeCartridge(NESHeader::parse(battery), battery, "x");
    // The RAM sizes expected in this test follow from the board number, the battery flag and the
    // absence of character ROM.
    EXPECT_EQ(cart.prgRAMSize, 8192);
    EXPECT_EQ(cart.batterySize, 8192);
    EXPECT_EQ(cart.chrRAMSize, 8192);
    auto mmc5 = makeROM(5, 2, 1, 0x02);
    cart = makeCartridge(NESHeader::parse(mmc5), mmc5, "x");
    EXPECT_EQ(cart.prgRAMSize, 65536);
    auto cprom = makeROM(13, 2, 0);
    EXPECT_EQ(makeCartridge(NESHeader::parse(cprom), cprom, "x").chrRAMSize, 16384);
}

TEST(Cartridge, RegionFromName) {
    const struct {
        const char* name;
        std::optional<NESRegion> region;
    } cases[] = {
        {"Game (USA, Europe).nes", std::nullopt}, {"Game (Europe).nes", NESRegion::pal},
        {"Game (Dendy).nes", NESRegion::dendy},   {"Game (E).nes", NESRegion::pal},
        {"Game.nes", std::nullopt},               {"GAME (GERMANY).NES", NESRegion::pal},
    };
    for (const auto& c : cases) EXPECT_EQ(regionFromName(c.name), c.region) << c.name;
}

TEST(Cartridge, BatteryRAMIgnoresDiskWriteBackData) {
    Board b(makeROM(1, 2, 1, 0x02));
    std::vector<uint8_t> save(8192, 0x5A);
    b.mapper->setBatteryRAM(save);
    EXPECT_EQ(b.cart.prgRAM[100], 0x5A);
    std::vector<uint8_t> disk = bytes("VTFDS1 disk side data");
    b.mapper->setBatteryRAM(disk);
    // Had the data been copied, byte 0 would now be 'V'.
    EXPECT_EQ(b.cart.prgRAM[0], 0x5A) << "disk write-back data must not land in cartridge RAM";
    std::vector<uint8_t> tooShort(10, 0x11);
    b.mapper->setBatteryRAM(tooShort);
    EXPECT_EQ(b.cart.prgRAM[9], 0x11);
    // A short save replaces the bytes it has and leaves the rest as they were.
    EXPECT_EQ(b.cart.prgRAM[10], 0x5A);
    EXPECT_EQ(b.mapper->batteryRAM()->size(), 8192u);
    Board none(makeROM(2, 2, 0));
    EXPECT_FALSE(none.mapper->batteryRAM().has_value());
}

TEST(CartridgeState, RoundTripsPageTablesAndMemories) {
    Board a(makeROM(4, 8, 8));
    a.write(0x8000, 6);
    // Register 6, selected by the write before, picks the 8 KB bank at $8000, so reading there
    // returns 5.
    a.write(0x8001, 5);
    a.write(0x6000, 0x77);
    StateWriter w;
    a.mapper->saveCartridge(w);

    Board b(makeROM(4, 8, 8));
    StateReader r(w.data);
    b.mapper->loadCartridge(r);
    ASSERT_TRUE(r.ok());
    // Loading must consume exactly what saving wrote; a leftover would mean the two disagree on
    // the layout.
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_EQ(b.read(0x8000), 5);
    EXPECT_EQ(b.read(0x6000), 0x77);
    EXPECT_EQ(static_cast<MMC3&>(*b.mapper).registers[6], 5);
}

TEST(CartridgeState, RefusesPagesOutsideTheirRegion) {
    Board a(makeROM(0, 2, 1));
    StateWriter w;
    a.mapper->saveCartridge(w);
    struct Patch {
        size_t at;
        uint8_t code;
        uint32_t offset;
    };
    // Page 8 is the first ROM page (entry 8 of 5 bytes each).
    const Patch patches[] = {
        {8 * 5, 9, 0},                  // unknown region code
        {8 * 5, 1, 32768},              // offset at the end of program ROM
        {8 * 5, 1, 32768 - 100},        // offset inside, but the 4 KB page runs past the end
        {8 * 5, 5, 0},                  // a 4 KB page cannot live in 2 KB of nametable RAM
    };
    for (const auto& p : patches) {
        // A fresh copy for each case keeps one patch from leaking into the next.
        auto data = w.data;
        data[p.at] = p.code;
        // An entry is a region code followed by a 32-bit offset, low byte first: 32768 is stored
        // as 00 80 00 00.
        for (int i = 0; i < 4; ++i) data[p.at + 1 + i] = static_cast<uint8_t>(p.offset >> (8 * i));
        Board b(makeROM(0, 2, 1));
        uint8_t* before = b.cpu.pages[8];
        StateReader r(data);
        b.mapper->loadCartridge(r);
        EXPECT_TRUE(r.failed()) << int(p.code) << " " << p.offset;
        // A refused state must leave the page pointer as it was, not pointing outside its region.
        EXPECT_EQ(b.cpu.pages[8], before);
    }
}
