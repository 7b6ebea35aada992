// The ST-V set table, the cartridge assembled from its ROMs, the I/O board's registers
// and switches, and the board's saved latches.
#include "systems/saturn/stv/STVBoard.hpp"

#include <gtest/gtest.h>

#include <numeric>

using namespace vantile;
using namespace vantile::saturn;

namespace {

// Values count up from first and wrap past 0xFF, so bytes(0x40, 0x80) holds 0x80 to 0xBF. Each
// byte then tells which file position it came from.
std::vector<uint8_t> bytes(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// Only the name and the ROM rows are filled. Each row is CRC, size and offset; the tests pass
// small numbers as CRCs, which only have to match the keys of the file map given to the board.
STVSet setOf(std::vector<STVROM> roms) {
    STVSet s;
    s.name = "synth";
    s.roms = std::move(roms);
    return s;
}

}  // namespace

TEST(STVSets, TableCountsNamesAndTellingRows) {
    const auto& table = stvSets();
    ASSERT_EQ(table.size(), 107u);
    int clones = 0, eeproms = 0, turned = 0;
    for (const auto& [key, set] : table) {
        EXPECT_EQ(key, set.name);
        clones += !set.parent.empty();
        eeproms += set.eeprom.has_value();
        if (set.rotation != 0) {
            ++turned;
            EXPECT_EQ(key, "shienryu");
            EXPECT_EQ(set.rotation, 270);
        }
        // A clone takes its shared ROMs from its parent's archive, so the parent has to be a row
        // of the same table.
        if (!set.parent.empty()) {
            EXPECT_TRUE(table.count(set.parent)) << key;
        }
        for (const auto& rom : set.roms) {
            EXPECT_GE(rom.offset, 0) << key;
            // An odd offset marks an 8-bit ROM that fills every second byte, so its last byte lies
            // at offset + 2 * (size - 1). With size 0x100000 at 0x400001 the end is 0x600000. An
            // even offset covers size bytes in a row. Both must end within the 48 MiB area.
            EXPECT_LE(rom.offset + (rom.offset & 1 ? 2 * rom.size - 1 : rom.size), int64_t{48} << 20) << key;
        }
    }
    EXPECT_EQ(clones, 13);
    EXPECT_EQ(eeproms, 54);
    EXPECT_EQ(turned, 1);
    const auto& astrass = table.at("astrass");
    EXPECT_EQ(astrass.title, "Astra SuperStars (J 980514 V1.002)");
    EXPECT_EQ(astrass.roms.size(), 9u);
    EXPECT_EQ(table.at("chalgolf").eeprom, 0x6E89815Fu);
    // The clone lists the parent's shared ROMs after its own program ROM.
    const auto& clone = table.at("decathlto");
    ASSERT_EQ(clone.roms.size(), 6u);
    EXPECT_EQ(clone.roms[0].crc, 0xC0446674u);
    EXPECT_EQ(clone.roms[1].crc, 0x11A891DEu);
    EXPECT_TRUE(table.at("bakubaku").roms.empty()) << "a set whose ROM list is not known yet";
}

TEST(STVBoard, MissingROMIsTheFirstInTableOrder) {
    const auto& clone = stvSets().at("decathlto");
    // Only the clone's first row has a file, so the error must name the second row's CRC, and the
    // clone rather than its parent.
    std::map<uint32_t, std::vector<uint8_t>> files{{0xC0446674, bytes(16, 0)}};
    try {
        STVBoard board(clone, files);
        FAIL() << "built without its shared ROMs";
    } catch (const STVError& e) {
        EXPECT_EQ(e.kind, STVError::Kind::missingROM);
        EXPECT_EQ(e.crc, 0x11A891DEu);
        EXPECT_STREQ(e.what(), "decathlto is missing a ROM (CRC 11A891DE).");
    }
    EXPECT_STREQ(STVError::unknownSet("pacman").what(), "pacman is not an ST-V game Vantile knows.");
}

TEST(STVBoard, CartridgeLanesOverlapsAndUncoveredBytes) {
    // A 16-bit ROM at 0 overlapped by an 8-bit one at 1; an 8-bit ROM of 1 MiB at
    // 0x400001 cut short; a longer image than its row at 0x800000.
    auto wide = bytes(0x100, 0);
    wide[0] = 0x34;
    wide[1] = 0x12;
    auto narrow = bytes(0x40, 0x80);
    auto odd = std::vector<uint8_t>(0x100000, 0x5A);
    auto longer = bytes(0x20, 0x10);
    // Rows are laid down in order and a later one wins where they overlap, so the 8-bit ROM must
    // follow the 16-bit one it covers.
    STVBoard board(setOf({{1, 0x100, 0x0}, {2, 0x40, 0x1}, {3, 0x100000, 0x400001}, {4, 0x10, 0x800000}}),
                   {{1, wide}, {2, narrow}, {3, odd}, {4, longer}});
    const uint32_t base = STVBoard::cartBase;
    EXPECT_EQ(board.cartRead16(base), 0x1280) << "high byte from the 16-bit ROM (file bytes 34 12), low byte from the 8-bit one";
    // The 8-bit ROM's last byte, 0x3F, lands at 1 + 2 * 0x3F = 0x7F. The high byte is the 16-bit
    // ROM's file byte 0x7F, since its bytes are swapped in pairs.
    EXPECT_EQ(board.cartRead16(base + 0x7E), 0x7FBF);
    EXPECT_EQ(board.cartRead16(base + 0x80), 0x8180) << "past the 8-bit ROM the 16-bit ROM's low bytes stand";
    EXPECT_EQ(board.cartRead8(base + 0x400001), 0x5A);
    EXPECT_EQ(board.cartRead8(base + 0x400000), 0xFF) << "the even lane of an 8-bit ROM stays blank";
    EXPECT_EQ(board.cartRead8(base + 0x5FFFFF), 0x5A);
    EXPECT_EQ(board.cartRead16(base + 0x600000), 0xFFFF);
    EXPECT_EQ(board.cartRead16(base + 0x80000E), 0x1F1E);
    EXPECT_EQ(board.cartRead16(base + 0x800010), 0xFFFF) << "bytes past the row's size are ignored";
    // The second word joins file byte 3 of the 16-bit ROM (0x03) and byte 1 of the 8-bit one
    // (0x81).
    EXPECT_EQ(board.cartRead32(base), 0x12800381u);
    board.cartWrite(base, 0, 2);
    EXPECT_EQ(board.cartRead16(base), 0x1280) << "the cartridge is read-only";
    EXPECT_EQ(board.cartRead16(base + STVBoard::cartSize - 2), 0xFFFF);

    // A ROM running past the area's end keeps the bytes that fit.
    STVBoard edge(setOf({{5, 0x10, int64_t(STVBoard::cartSize) - 4}}), {{5, bytes(0x10, 1)}});
    // File bytes 01 02 03 04 fit in the last four places; the final pair, 03 04, reads swapped.
    EXPECT_EQ(edge.cartRead16(base + STVBoard::cartSize - 2), 0x0403);
}

TEST(STVBoard, RegistersSwitchesAndLatches) {
    STVBoard board(setOf({}), {});
    struct Case {
        const char* what;
        std::array<uint32_t, 3> inputs;
        uint32_t address;
        uint8_t expected;
    };
    // Switches read active low: a press clears its bit. Button 1 (0x10) clears bit 0 and left
    // (0x4) clears bit 7, so 0xFF becomes 0x7E.
    const Case cases[] = {
        {"nothing pressed", {0, 0, 0}, 0x00400001, 0xFF},
        {"button 1 and left", {0x10 | 0x4, 0, 0}, 0x00400001, 0x7E},
        {"player 2 up and button 4", {0, 0x1 | 0x80, 0}, 0x00400003, 0xD7},
        {"buttons 5 and 6 reach no port", {0x300, 0, 0}, 0x00400001, 0xFF},
        {"player 2 start and test", {0, 1u << 11, 0x1}, 0x00400005, 0xDB},
        {"both coins and service", {1u << 10, 1u << 10, 0x2}, 0x00400005, 0xF4},
        {"port 3", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 0x00400007, 0xFF},
        {"register 0x00", {0, 0, 0}, 0x00400000, 0xFF},
        {"register 0x0F", {0, 0, 0}, 0x0040000F, 0xFF},
        {"register 0x13", {0, 0, 0}, 0x00400013, 0xFF},
        {"register 0x81 is 0x01", {0x10, 0, 0}, 0x00400081, 0xFE},
        {"direction", {0, 0, 0}, 0x00400011, 0x7F},
    };
    // One board serves all the cases. The inputs are replaced whole each time, so no press carries
    // over.
    for (const auto& c : cases) {
        board.inputs = c.inputs;
        EXPECT_EQ(board.ioRead8(c.address), c.expected) << c.what;
    }
    // Ports switched to output read back their latch.
    board.inputs = {0x10, 0, 0};
    // A clear direction bit makes its port an output. Button 1 is still held here, but the read
    // must give the latch and not 0xFE.
    board.ioWrite8(0x00400011, 0x00);
    EXPECT_EQ(board.ioRead8(0x00400001), 0xFF) << "the latch starts at 0xFF";
    board.ioWrite8(0x00400001, 0x42);
    EXPECT_EQ(board.ioRead8(0x00400001), 0x42);
    // Bit 0 set turns the first port back into an input, so the held button shows again in place
    // of the latched 0x42.
    board.ioWrite8(0x00400011, 0x01);
    EXPECT_EQ(board.ioRead8(0x00400001), 0xFE);
    board.ioWrite8(0x00400002, 0x00);
    EXPECT_EQ(board.ioRead8(0x00400002), 0xFF) << "even registers ignore writes";
}

TEST(STVBoard, ForcedPressesParseAndApplyInTheirFrames) {
    // Fields are a port letter, a hexadecimal mask and the first and last frame in decimal. Four
    // entries are dropped: port Z, the one with a field too few, the mask that is not a number and
    // the mask above 0xFF.
    auto presses = STVBoard::parsePresses("A,01,10,20;C,ff,0,5;Z,01,0,1;B,1,2;B,xyz,0,1;D,100,0,1;B,80,3,4");
    ASSERT_EQ(presses.size(), 3u);
    EXPECT_EQ(presses[1].port, 2);
    EXPECT_EQ(presses[1].mask, 0xFF);
    // The presses are shared by every board, so they are put back at the end. Only EXPECT checks
    // stand in between, because a failing ASSERT would return before the restore.
    auto saved = STVBoard::diagnostics().presses;
    STVBoard::diagnostics().presses = presses;
    STVBoard board(setOf({}), {});
    board.frame = 15;
    // Frame 15 is inside 10 to 20, so mask 01 clears bit 0. Port C's press ended at frame 5 and
    // leaves its port at 0xFF.
    EXPECT_EQ(board.portInput(0), 0xFE);
    EXPECT_EQ(board.portInput(2), 0xFF);
    board.frame = 21;
    EXPECT_EQ(board.portInput(0), 0xFF);
    STVBoard::diagnostics().presses = saved;
}

TEST(STVBoard, DefaultEEPROMAndStateRecord) {
    STVBoard board(setOf({}), {});
    board.setDefaultEEPROM(std::vector<uint8_t>(127, 0x00));
    EXPECT_EQ(board.eeprom.word(0), 0xFFFF) << "a 127-byte image changes nothing";
    auto image = bytes(200, 0);
    board.setDefaultEEPROM(image);
    // Words are stored high byte first: image bytes 0 and 1 give 0x0001, bytes 126 and 127 give
    // 0x7E7F.
    EXPECT_EQ(board.eeprom.word(0), 0x0001);
    EXPECT_EQ(board.eeprom.word(63), 0x7E7F) << "only the first 128 bytes count";

    // Both values differ from a new board's 0xFF and 0x7F, so the checks after loading can't pass
    // on defaults.
    board.ioWrite8(0x00400001, 0x12);
    board.ioWrite8(0x00400011, 0x3C);
    StateWriter w;
    board.saveState(w);
    STVBoard other(setOf({}), {});
    StateReader r(w.data);
    ASSERT_TRUE(other.loadState(r));
    EXPECT_EQ(other.latch[0], 0x12);
    EXPECT_EQ(other.direction, 0x3C);
    EXPECT_EQ(other.eeprom.word(63), 0x7E7F);

    // A cut record or one the EEPROM refuses leaves the board as it was.
    for (size_t cut : {size_t{3}, size_t{8}, w.data.size() - 1}) {
        STVBoard kept(setOf({}), {});
        StateReader rr(w.data.data(), cut);
        EXPECT_FALSE(kept.loadState(rr)) << cut;
        EXPECT_EQ(kept.latch[0], 0xFF) << cut;
        EXPECT_EQ(kept.direction, 0x7F) << cut;
        EXPECT_EQ(kept.eeprom.word(0), 0xFFFF) << cut;
    }
}
