// Command packets built here and sent bit by bit through the joypad select lines.
#include <gtest/gtest.h>

#include "systems/gameboy/GBSuperGameBoy.hpp"

namespace vantile::gb {
namespace {

void sendBit(GBSuperGameBoy& s, bool one) {
    s.joypWritten(one ? 0x10 : 0x20);
    s.joypWritten(0x30);
}

// One packet: reset pulse, 128 bits least significant first, then the stop bit.
void sendPacket(GBSuperGameBoy& s, const std::array<uint8_t, 16>& bytes, bool stop = true) {
    s.joypWritten(0x00);
    s.joypWritten(0x30);
    for (uint8_t b : bytes)
        for (int i = 0; i < 8; ++i) sendBit(s, (b >> i) & 1);
    if (stop) sendBit(s, false);
}

std::array<uint8_t, 16> packet(std::initializer_list<uint8_t> bytes) {
    std::array<uint8_t, 16> p{};
    std::copy(bytes.begin(), bytes.end(), p.begin());
    return p;
}

TEST(SuperGameBoy, PaletteCommandsNeedTheirStopBit) {
    GBSuperGameBoy s;
    auto pal01 = packet({0x01, 0x11, 0x11, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x00});
    sendPacket(s, pal01, false);
    EXPECT_EQ(s.palettes[1], 0x265B);
    s.joypWritten(0x00);  // a reset pulse discards the bits
    s.joypWritten(0x30);
    sendBit(s, false);
    EXPECT_EQ(s.palettes[1], 0x265B);
    sendPacket(s, pal01);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(s.palettes[static_cast<size_t>(4 * p)], 0x1111);
    EXPECT_EQ(s.palettes[1], 1);
    EXPECT_EQ(s.palettes[3], 3);
    EXPECT_EQ(s.palettes[5], 4);
    EXPECT_EQ(s.palettes[7], 6);
    sendPacket(s, packet({0x00, 0x22, 0x22}));  // count 0: received and dropped
    EXPECT_EQ(s.palettes[0], 0x1111);
}

TEST(SuperGameBoy, AttributeCommands) {
    GBSuperGameBoy s;
    // ATTR_BLK: one block, inside palette 1, border palette 2, outside palette 3.
    sendPacket(s, packet({0x04 << 3 | 1, 1, 0x07, 0x39, 2, 2, 5, 6}));
    EXPECT_EQ(s.attributeMap[0], 3);
    EXPECT_EQ(s.attributeMap[20 * 2 + 2], 2);
    EXPECT_EQ(s.attributeMap[20 * 3 + 3], 1);
    auto before = s.attributeMap;
    sendPacket(s, packet({0x04 << 3 | 1, 19, 0x07, 0x39, 0, 0, 19, 17}));  // count 19: nothing
    EXPECT_EQ(s.attributeMap, before);
    // ATTR_DIV: columns left of 10 palette 1, column 10 palette 2, right palette 3.
    sendPacket(s, packet({0x06 << 3 | 1, 0x03 | 0x04 | 0x20, 10}));
    EXPECT_EQ(s.attributeMap[9], 1);
    EXPECT_EQ(s.attributeMap[10], 2);
    EXPECT_EQ(s.attributeMap[20 * 17 + 19], 3);
    // ATTR_LIN: row 4 palette 2.
    sendPacket(s, packet({0x05 << 3 | 1, 1, 0x80 | 0x40 | 4}));
    EXPECT_EQ(s.attributeMap[20 * 4 + 0], 2);
    EXPECT_EQ(s.attributeMap[20 * 4 + 19], 2);
    // ATTR_CHR from (18, 0), row order, three cells: 1, 2, 3 wrapping to the next row.
    sendPacket(s, packet({0x07 << 3 | 1, 18, 0, 3, 0, 0, 0x6C}));
    EXPECT_EQ(s.attributeMap[18], 1);
    EXPECT_EQ(s.attributeMap[19], 2);
    EXPECT_EQ(s.attributeMap[20], 3);
}

TEST(SuperGameBoy, MaskAndMultiplayer) {
    GBSuperGameBoy s;
    std::vector<uint32_t> screen(160 * 144, 0xFF000003);
    s.frameEnded(screen.data(), false);
    uint32_t dark = s.output[40 * 256 + 48];
    sendPacket(s, packet({0x17 << 3 | 1, 1}));  // freeze
    std::fill(screen.begin(), screen.end(), 0xFF000000);
    s.frameEnded(screen.data(), false);
    EXPECT_EQ(s.output[40 * 256 + 48], dark);
    sendPacket(s, packet({0x17 << 3 | 1, 2}));
    s.frameEnded(screen.data(), false);
    EXPECT_EQ(s.output[40 * 256 + 48], 0xFF000000);

    sendPacket(s, packet({0x11 << 3 | 1, 1}));
    EXPECT_EQ(s.playerCount, 2);
    int first = static_cast<int>(s.currentPlayer);
    s.joypWritten(0x10);
    s.joypWritten(0x30);  // bit 5 rises
    EXPECT_NE(s.currentPlayer, first);
    sendPacket(s, packet({0x0E << 3 | 1, 0x04}));  // commands off; players still advance
    EXPECT_TRUE(s.commandsDisabled);
    int now = static_cast<int>(s.currentPlayer);
    s.joypWritten(0x10);
    s.joypWritten(0x30);
    EXPECT_NE(s.currentPlayer, now);
}

TEST(SuperGameBoy, BorderFadesOutThenIn) {
    GBSuperGameBoy s;
    // A screen whose tiles carry a border map: every entry tile 1, palette 0; palette
    // colour 1 is white.
    std::vector<uint32_t> screen(160 * 144, 0xFF000000);
    auto setByte = [&](int index, uint8_t value) {
        int tile = index / 16, row = (index % 16) / 2, plane = index & 1;
        for (int x = 0; x < 8; ++x) {
            uint32_t& p = screen[static_cast<size_t>((8 * (tile / 20) + row) * 160 + 8 * (tile % 20) + x)];
            uint32_t bit = (value >> (7 - x)) & 1;
            p = (p & ~(1u << plane)) | bit << plane;
        }
    };
    for (int k = 0; k < 1024; ++k) setByte(2 * k, 1);
    setByte(2048 + 2, 0xFF);
    setByte(2048 + 3, 0x7F);
    sendPacket(s, packet({0x14 << 3 | 1}));
    s.tiles[32] = 0;
    s.pendingTiles[32] = 0xFF;  // tile 1, row 0, plane 0
    // Frames count from the one whose end takes the transfer (the third after the command).
    int installedAt = -1, fullAt = -1, frame = 0;
    for (int end = 1; end <= 120; ++end) {
        s.frameEnded(screen.data(), false);
        if (s.borderAnimation || frame) ++frame;
        if (end == 3) {
            EXPECT_EQ(frame, 1);
        }
        if (installedAt < 0 && s.hasBorder) installedAt = frame;
        if (installedAt > 0 && fullAt < 0 && s.output[0] == 0xFFFFFFFF) fullAt = frame;
    }
    EXPECT_EQ(installedAt, 73);
    EXPECT_EQ(fullAt, 73 + 32);
}

TEST(SuperGameBoy, StateBlockRoundTripAndRefusal) {
    GBSuperGameBoy s;
    sendPacket(s, packet({0x11 << 3 | 1, 3}));
    StateWriter w;
    s.save(w);
    GBSuperGameBoy t;
    StateReader r(w.data);
    EXPECT_TRUE(t.load(r));
    EXPECT_EQ(t.playerCount, 4);
    auto bad = w.data;
    // playerCount sits after the header (4 + 12 + 4), the command (4 + 112), writeIndex and 4 bytes.
    size_t at = 20 + 116 + 8 + 4;
    ASSERT_EQ(bad[at], 4);
    bad[at] = 5;
    StateReader rb(bad);
    EXPECT_FALSE(t.load(rb));
    EXPECT_TRUE(rb.failed());
    EXPECT_EQ(t.playerCount, 4);
}

// A state loaded over a machine shows the picture, border included, that it shows loaded
// into a fresh one, whatever the border the machine had drawn differed in (a load over
// the same border keeps the one drawn).
TEST(SuperGameBoy, LoadedStateShowsItsOwnBorder) {
    const auto withBorder = [](GBSuperGameBoy& s) {
        s.hasBorder = true;
        s.palettes[0] = 0x1234;
        for (size_t i = 0; i < s.tiles.size(); ++i) s.tiles[i] = static_cast<uint8_t>(i * 7 + 3);
        for (size_t i = 0; i < s.map.size(); ++i) s.map[i] = static_cast<uint16_t>(i % 5 | (i % 3) << 10 | (i % 4 == 0) << 14);
        for (size_t i = 0; i < s.borderPalettes.size(); ++i) s.borderPalettes[i] = static_cast<uint16_t>(i * 0x1F1);
    };
    GBSuperGameBoy source;
    withBorder(source);
    StateWriter w;
    source.save(w);
    GBSuperGameBoy fresh;
    StateReader freshReader(w.data);
    ASSERT_TRUE(fresh.load(freshReader));
    ASSERT_NE(fresh.output[0], 0xFF000000u);  // the border's corner is drawn

    struct Case {
        const char* differs;
        void (*change)(GBSuperGameBoy&);
    };
    const Case cases[] = {
        {"nothing", [](GBSuperGameBoy&) {}},
        {"a tile", [](GBSuperGameBoy& s) { s.tiles[1 * 32 + 4] ^= 0xFF; }},
        {"a map entry", [](GBSuperGameBoy& s) { s.map[33] ^= 0x0001; }},
        {"a border colour", [](GBSuperGameBoy& s) { s.borderPalettes[1] ^= 0x7FFF; }},
        {"the background", [](GBSuperGameBoy& s) { s.palettes[0] ^= 0x7FFF; }},
        {"having a border", [](GBSuperGameBoy& s) { s.hasBorder = false; }},
        {"the fade", [](GBSuperGameBoy& s) { s.borderAnimation = 20; }},
    };
    for (const Case& c : cases) {
        GBSuperGameBoy s;
        withBorder(s);
        c.change(s);
        s.render();  // the border drawn from what this machine holds
        StateReader r(w.data);
        ASSERT_TRUE(s.load(r)) << c.differs;
        EXPECT_EQ(s.output, fresh.output) << "differing in " << c.differs;
        EXPECT_EQ(s.borderLayer, fresh.borderLayer) << "differing in " << c.differs;
    }
}


// A command of two packets runs after the second one's stop bit, the reset pulse between
// them keeping the first; three players never advance on their own; a palette set from
// the stored system palettes can also lay an attribute file.
TEST(SuperGameBoy, TwoPacketsThreePlayersAndSystemPalettes) {
    GBSuperGameBoy s;
    std::array<uint8_t, 32> lines{};
    lines[0] = 0x05 << 3 | 2;  // ATTR_LIN over two packets
    lines[1] = 16;
    for (int i = 0; i < 16; ++i) lines[static_cast<size_t>(2 + i)] = static_cast<uint8_t>(0x20 | i);  // columns 0-15: 1
    lines[17] = 0x80 | 0x60 | 5;  // the last one, in the second packet: row 5, palette 3
    std::array<uint8_t, 16> first{}, second{};
    std::copy(lines.begin(), lines.begin() + 16, first.begin());
    std::copy(lines.begin() + 16, lines.end(), second.begin());
    sendPacket(s, first);
    EXPECT_EQ(s.attributeMap[0], 0);
    sendPacket(s, second);
    EXPECT_EQ(s.attributeMap[0], 1);
    EXPECT_EQ(s.attributeMap[20 * 5 + 19], 3);
    EXPECT_EQ(s.attributeMap[19], 0);

    sendPacket(s, packet({0x11 << 3 | 1, 2}));
    EXPECT_EQ(s.playerCount, 3);
    EXPECT_EQ(s.currentPlayer, 0);
    for (int i = 0; i < 3; ++i) {
        s.joypWritten(0x10);
        s.joypWritten(0x30);
    }
    EXPECT_EQ(s.currentPlayer, 0);

    for (size_t i = 0; i < s.systemPalettes.size(); ++i) s.systemPalettes[i] = static_cast<uint16_t>(i);
    s.attributeFiles[90 * 2] = 0xE4;  // cells 0-3 of file 2: palettes 3, 2, 1, 0
    s.mask = 2;
    // Palettes 0-3 from system palettes 0x101, 2, 3, 4; file 2; mask off.
    sendPacket(s, packet({0x0A << 3 | 1, 0x01, 0x01, 2, 0, 3, 0, 4, 0, 0x80 | 0x40 | 2}));
    EXPECT_EQ(s.palettes[0], 4 * 0x101);
    EXPECT_EQ(s.palettes[3], 4 * 0x101 + 3);
    EXPECT_EQ(s.palettes[4], 4 * 0x101);  // colour 0 shared
    EXPECT_EQ(s.palettes[5], 4 * 2 + 1);
    EXPECT_EQ(s.palettes[15], 4 * 4 + 3);
    EXPECT_EQ(s.attributeMap[0], 3);
    EXPECT_EQ(s.attributeMap[3], 0);
    EXPECT_EQ(s.mask, 0);

    // ATTR_CHR in column order from (19, 16): two cells, then the screen's edge.
    s.attributeMap.fill(0);
    sendPacket(s, packet({0x07 << 3 | 1, 19, 16, 5, 0, 1, 0xFF, 0xC0}));
    EXPECT_EQ(s.attributeMap[20 * 16 + 19], 3);
    EXPECT_EQ(s.attributeMap[20 * 17 + 19], 3);
    EXPECT_EQ(s.attributeMap[0], 0);
}

}  // namespace
}  // namespace vantile::gb
