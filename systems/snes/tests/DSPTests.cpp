// The DSP-1 and DSP-2: their commands against numeric cases, the raster stream, a
// cartridge driving the ports, and the state loaders.

#include <gtest/gtest.h>

#include "systems/snes/coprocessors/DSP1.hpp"
#include "systems/snes/coprocessors/DSP2.hpp"
#include "systems/snes/tests/CoprocessorFixture.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

std::vector<int> runCommand(SNESDSPChip& chip, uint8_t command, const std::vector<int>& words, int resultBytes) {
    chip.writeData(command);
    for (int w : words) {
        chip.writeData(static_cast<uint8_t>(w));
        chip.writeData(static_cast<uint8_t>(w >> 8));
    }
    std::vector<int> out;
    for (int i = 0; i < resultBytes; ++i) out.push_back(chip.readData());
    return out;
}

int16_t wordAt(const std::vector<int>& bytes, size_t i) {
    return static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

TEST(DSP1, ArithmeticCases) {
    EXPECT_EQ(DSP1::sine(0x4000), 32767);
    EXPECT_EQ(DSP1::sine(-32768), 0);
    EXPECT_EQ(DSP1::cosine(-32768), -32768);
    EXPECT_EQ(DSP1::cosine(0), 32767);
    EXPECT_EQ(DSP1::sine(-0x4000), -32767);
    struct Inverse {
        int64_t c, e, coefficient, exponent;
    } inverses[] = {{0x4000, 0, 32767, 1}, {0, 5, 32767, 47}, {-16384, 0, -16384, 2}};
    for (const auto& t : inverses) {
        int64_t c, e;
        DSP1::inverse(t.c, t.e, c, e);
        EXPECT_EQ(c, t.coefficient) << t.c;
        EXPECT_EQ(e, t.exponent) << t.c;
    }
    // An upper part needing a shift of exactly 4 loses its low 15 bits; 3 and 5 keep them.
    int64_t c, e;
    struct Double {
        int64_t hi, coefficient, exponent;
    } doubles[] = {{0x0400, 0x4000, 4}, {0x0800, 0x4000 + 7, 3}, {0x0200, 0x4000 + 31, 5}, {2, 16384 + 6116, 13}};
    for (const auto& d : doubles) {
        DSP1::normalizeDouble((d.hi << 15) | (d.hi == 2 ? 24464 : 0x7FFF), c, e);
        EXPECT_EQ(c, d.coefficient) << d.hi;
        EXPECT_EQ(e, d.exponent) << d.hi;
    }
    DSP1::normalizeDouble(-1, c, e);
    EXPECT_EQ(c, -32768);
    EXPECT_EQ(e, 30);
}

TEST(DSP1, CommandProtocolCases) {
    DSP1 chip(0x101);
    EXPECT_EQ(wordAt(runCommand(chip, 0x00, {0x4000, 0x4000}, 2), 0), 0x2000);
    EXPECT_EQ(wordAt(runCommand(chip, 0x20, {0x4000, 0x4000}, 2), 0), 0x2001);
    auto version = runCommand(chip, 0x2F, {0}, 2);
    EXPECT_EQ(version, (std::vector<int>{0x01, 0x01}));
    EXPECT_EQ(runCommand(chip, 0x27, {0}, 2), version);  // alias of 0x2F
    auto dump = runCommand(chip, 0x1F, {0}, 2049);
    EXPECT_EQ(std::count(dump.begin(), dump.begin() + 2048, 0), 2048);
    EXPECT_EQ(dump[2048], 0x80);  // exhausted
    // Attitude answers nothing; the matrix then drives objective.
    EXPECT_EQ(runCommand(chip, 0x01, {0x7FFF, 0, 0, 0}, 1), std::vector<int>{0x80});
    for (int i = 0; i < 9; ++i) EXPECT_EQ(chip.matrices[0][i], (i % 4 == 0) ? 16381 : 0) << i;
    auto objective = runCommand(chip, 0x0D, {0x4000, 0, 0}, 6);
    EXPECT_EQ(wordAt(objective, 0), 8190);
    EXPECT_EQ(wordAt(objective, 1), 0);
    EXPECT_EQ(wordAt(objective, 2), 0);
    EXPECT_EQ(chip.readStatus(), 0x80);
    chip.writeData(0x40);  // not a command
    EXPECT_EQ(chip.command, 0x0D);
}

TEST(DSP1, RasterStreamsLinesUntilWrittenAway) {
    DSP1 chip(0x101);
    runCommand(chip, 0x02, {0, 0, 0x100, 0, 0x200, 0x1000, 0x2000}, 8);
    DSP1 lines = chip;
    auto first = runCommand(chip, 0x0A, {5}, 8);
    std::vector<int> second;
    for (int i = 0; i < 8; ++i) second.push_back(chip.readData());
    // A fresh command on a copy gives line 6 directly.
    auto line6 = runCommand(lines, 0x0A, {6}, 8);
    EXPECT_EQ(second, line6);
    DSP1 far = lines;
    EXPECT_NE(first, runCommand(far, 0x0A, {150}, 8));
    // Writes during a line drop its bytes; a command byte is taken once it is exhausted.
    chip.readData();
    for (int i = 0; i < 7; ++i) chip.writeData(0x00);
    EXPECT_EQ(chip.command, 0x0A);
    chip.writeData(0x00);
    EXPECT_EQ(chip.command, 0x00);
}

TEST(DSP1, DistanceFollowsTheVersion) {
    DSP1 v100(0x100), v101(0x101);
    // 300² = 90000 normalises to (22500, 13); odd exponent halves it to 11250, table
    // index 21 (odd): 0x101 takes rootTable[5] = 18769 >> 6 = 293, 0x100 interpolates
    // 2 × 18769 − 19211 = 18327 >> 6 = 286.
    EXPECT_EQ(wordAt(runCommand(v100, 0x28, {300, 0, 0}, 2), 0), 286);
    EXPECT_EQ(wordAt(runCommand(v101, 0x28, {300, 0, 0}, 2), 0), 293);
    EXPECT_EQ(wordAt(runCommand(v101, 0x28, {0, 0, 0}, 2), 0), 0);
    EXPECT_EQ(DSP1::versionFor("PILOTWINGS"), 0x100);
    EXPECT_EQ(DSP1::versionFor("Pilotwings 2"), 0x100);
    EXPECT_EQ(DSP1::versionFor("PILOTWINGS2"), 0x101);
}

TEST(DSP2, CommandCases) {
    struct Case {
        const char* what;
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
    } cases[] = {
        {"mirror", {0x06, 2, 0x12, 0x34}, {0x43, 0x21, 0xFF}},
        {"overlay", {0x03, 0x00, 0x05, 1, 0xAB, 0x0C}, {0xAC, 0xFF}},
        {"difference", {0x08, 1, 0, 0, 0, 2, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"sum", {0x07, 0xFF, 0xFF, 0, 0, 1, 0, 0, 0}, {0x00, 0x00, 0x01, 0x00}},
        {"product", {0x09, 0xFF, 0xFF, 2, 0}, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"scale", {0x0D, 4, 4, 0x12, 0x34}, {0x12, 0x34, 0x00, 0x00}},
        {"zero length", {0x06, 0, 0x06, 1, 0x5A}, {0xA5}},
    };
    for (const auto& c : cases) {
        DSP2 chip;
        for (uint8_t b : c.in) chip.writeData(b);
        std::vector<uint8_t> got;
        for (size_t i = 0; i < c.out.size(); ++i) got.push_back(chip.readData());
        EXPECT_EQ(got, c.out) << c.what;
    }
    DSP2 tiles;
    tiles.writeData(0x01);
    for (int i = 0; i < 32; ++i) tiles.writeData(0x11);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(tiles.readData(), (i < 16 && i % 2 == 0) ? 0xFF : 0x00) << i;
    tiles.writeData(0x01);
    for (int i = 0; i < 32; ++i) tiles.writeData(0xFF);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(tiles.readData(), 0xFF);
}

// ROM code: feeds the DSP-1 a multiply through its data port at $30:8000 and keeps the
// product in WRAM, with the factors moving each pass.
const std::vector<uint8_t> dsp1Program = {
    0xA9, 0x00, 0x8F, 0x00, 0x80, 0x30,  // LDA #0; STA $308000 (multiply)
    0xA5, 0x10, 0x8F, 0x00, 0x80, 0x30,  // K low = counter
    0xA9, 0x40, 0x8F, 0x00, 0x80, 0x30,  // K high = $40
    0xA9, 0x00, 0x8F, 0x00, 0x80, 0x30,  // I low
    0xA9, 0x20, 0x8F, 0x00, 0x80, 0x30,  // I high: I = $2000
    0xAF, 0x00, 0x80, 0x30, 0x85, 0x11,  // result low
    0xAF, 0x00, 0x80, 0x30, 0x85, 0x12,  // result high
    0xAF, 0x00, 0xC0, 0x30, 0x85, 0x13,  // status
    0xE6, 0x10, 0x80, 0xC8,              // INC $10; BRA $8000
};

TEST(DSP1, CartridgeDrivesThePorts) {
    SNESCore core(chipCartridge(0x03, 0, dsp1Program), "dsp1");
    ASSERT_TRUE(core.console().dsp);
    core.runFrame();
    core.runFrame();
    const auto& w = core.console().wram;
    const int k = 0x4000 | ((w[0x10] - 1) & 0xFF);
    const int product = (k * 0x2000) >> 15;
    EXPECT_EQ(w[0x11] | (w[0x12] << 8), product);
    EXPECT_EQ(w[0x13], 0x80);
    expectStateReplays(core, 3, 300, memoryHash);
}

TEST(DSPChips, StateLoadersRefuseImpossibleValues) {
    DSP1 chip(0x101);
    runCommand(chip, 0x02, {0, 0, 0x100, 0, 0x200, 0x1000, 0x2000}, 2);
    StateWriter w;
    chip.saveState(w);
    auto good = w.data;
    {
        DSP1 other(0x101);
        StateReader r(good);
        other.loadState(r);
        EXPECT_TRUE(r.ok() && r.remaining() == 0);
    }
    auto spoiled = [&](size_t at, int64_t v) {
        auto s = good;
        for (int i = 0; i < 8; ++i) s[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
        DSP1 other(0x101);
        StateReader r(s);
        other.loadState(r);
        return r.ok();
    };
    EXPECT_FALSE(spoiled(0, 0x05));   // an alias, never a served command
    EXPECT_FALSE(spoiled(0, 0x40));
    EXPECT_FALSE(spoiled(8, 15));     // parametersWanted
    EXPECT_FALSE(spoiled(16, 9));     // outputIndex past the output
    EXPECT_TRUE(spoiled(0, -1));
    DSP2 d2;
    StateWriter w2;
    d2.saveState(w2);
    auto s2 = w2.data;
    s2[17 + 0] = 0x00;
    s2[17 + 1] = 0x01;  // lengthIn 256
    DSP2 other2;
    StateReader r2(s2);
    other2.loadState(r2);
    EXPECT_FALSE(r2.ok());
}

}  // namespace
