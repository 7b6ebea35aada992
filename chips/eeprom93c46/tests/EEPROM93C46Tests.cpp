#include "chips/eeprom93c46/EEPROM93C46.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vantile::chips::EEPROM93C46;

namespace {

// Drives the lines as a game does: select, then one clock pulse per bit.
struct Driver {
    EEPROM93C46 chip;
    void select() { chip.write(true, false, false); }
    void deselect() { chip.write(false, false, false); }
    bool clock(bool di = false) {
        chip.write(true, false, di);
        chip.write(true, true, di);
        return chip.dataOut();
    }
    void bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) clock((value >> i) & 1);
    }
    // The start bit, then opcode and address (8 bits), then data bits if any.
    void command(int opcode, int address, int dataBits = 0, uint16_t data = 0) {
        select();
        clock(true);
        bits(static_cast<uint32_t>(opcode << 6 | (address & 63)), 8);
        if (dataBits) bits(data, dataBits);
    }
    void ewen() { command(0, 0x30); deselect(); }
    void ewds() { command(0, 0x00); deselect(); }
    void writeWord(int address, uint16_t value) { command(1, address, 16, value); deselect(); }
};

}  // namespace

TEST(EEPROM93C46, ReadShowsADummyZeroThenTheWordAndRunsOn) {
    Driver d;
    std::vector<uint8_t> image(128);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
    d.chip.setContents(image);
    d.command(2, 3);
    EXPECT_FALSE(d.chip.dataOut());
    uint16_t got = 0;
    for (int i = 0; i < 16; ++i) got = static_cast<uint16_t>(got << 1 | d.clock());
    EXPECT_EQ(got, d.chip.word(3));
    EXPECT_EQ(d.clock(), (d.chip.word(4) >> 15) & 1) << "a 17th clock shows bit 15 of word 4";

    // Word 63 runs on into word 0.
    d.deselect();
    EXPECT_TRUE(d.chip.dataOut()) << "data out is 1 while deselected";
    d.command(2, 63);
    for (int i = 0; i < 16; ++i) d.clock();
    got = 0;
    for (int i = 0; i < 16; ++i) got = static_cast<uint16_t>(got << 1 | d.clock());
    EXPECT_EQ(got, d.chip.word(0));
}

TEST(EEPROM93C46, WritesNeedEnableAndExactlyTwentyFourBits) {
    struct Case {
        std::string name;
        bool enable;
        int extraClocks;
        bool disableBetween;
        uint16_t expected;
    };
    const std::vector<Case> cases = {
        {"enabled", true, 0, false, 0x1234},
        {"never enabled", false, 0, false, 0xFFFF},
        {"a 25th clock", true, 1, false, 0xFFFF},
        {"disabled after enabling", true, 0, true, 0xFFFF},
    };
    for (const auto& c : cases) {
        Driver d;
        if (c.enable) d.ewen();
        if (c.disableBetween) d.ewds();
        d.command(1, 5, 16, 0x1234);
        for (int i = 0; i < c.extraClocks; ++i) d.clock();
        d.deselect();
        EXPECT_EQ(d.chip.word(5), c.expected) << c.name;
        auto bytes = d.chip.contents();
        EXPECT_EQ(bytes[10] << 8 | bytes[11], c.expected) << c.name;
    }
}

TEST(EEPROM93C46, EnableSurvivesDeselectionAndEraseActsAtTheEighthBit) {
    Driver d;
    d.ewen();
    d.deselect();
    d.select();
    d.deselect();
    d.writeWord(9, 0xBEEF);
    EXPECT_EQ(d.chip.word(9), 0xBEEF);

    // ERASE with chip select still high.
    d.command(3, 9);
    EXPECT_EQ(d.chip.word(9), 0xFFFF);
    d.deselect();

    // WRAL then ERAL.
    d.command(0, 0x10, 16, 0x00A5);
    d.deselect();
    for (int i = 0; i < 64; ++i) ASSERT_EQ(d.chip.word(i), 0x00A5);
    d.command(0, 0x20);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(d.chip.word(i), 0xFFFF);
    d.deselect();
}

TEST(EEPROM93C46, TraceSeesEachDecodedCommandBeforeItActs) {
    Driver d;
    std::vector<std::string> log;
    d.chip.trace = [&](int op, int address, uint16_t word) {
        log.push_back(std::to_string(op) + ":" + std::to_string(address) + ":" + std::to_string(word));
    };
    d.ewen();
    d.writeWord(2, 7);
    d.command(3, 2);
    d.deselect();
    EXPECT_EQ(log, (std::vector<std::string>{"0:48:65535", "1:2:65535", "3:2:7"}));
}

TEST(EEPROM93C46, ContentsAreHighByteFirstAndShortImagesPadWithFF) {
    EEPROM93C46 chip;
    chip.setContents(std::vector<uint8_t>{0x12, 0x34, 0x56});
    EXPECT_EQ(chip.word(0), 0x1234);
    EXPECT_EQ(chip.word(1), 0x56FF);
    EXPECT_EQ(chip.word(2), 0xFFFF);
    std::vector<uint8_t> big(200, 0x11);
    chip.setContents(big);
    EXPECT_EQ(chip.word(63), 0x1111);
}

TEST(EEPROM93C46, StateRoundTripsMidReadAndBadRecordsChangeNothing) {
    Driver d;
    d.ewen();
    d.writeWord(10, 0xCAFE);
    d.command(2, 10);
    d.clock();
    d.clock();
    vantile::StateWriter w;
    d.chip.saveState(w);
    EXPECT_EQ(w.data.size(), 4u + 128 + 2 + 4 + 8 + 3 + 2 + 16 + 1);

    Driver e;
    vantile::StateReader r(w.data);
    ASSERT_TRUE(e.chip.loadState(r));
    uint16_t a = 0, b = 0;
    for (int i = 0; i < 20; ++i) a = static_cast<uint16_t>(a << 1 | d.clock());
    for (int i = 0; i < 20; ++i) b = static_cast<uint16_t>(b << 1 | e.clock());
    EXPECT_EQ(a, b);

    // Word count 63, a negative bit count, a read position past the word, a cut record.
    auto bad = [&](auto edit) {
        std::vector<uint8_t> bytes = w.data;
        edit(bytes);
        EEPROM93C46 chip;
        chip.setContents(std::vector<uint8_t>(128, 0x42));
        vantile::StateReader rr(bytes);
        EXPECT_FALSE(chip.loadState(rr));
        EXPECT_TRUE(rr.failed());
        EXPECT_EQ(chip.word(10), 0x4242);
    };
    bad([](std::vector<uint8_t>& s) { s[0] = 63; });
    bad([](std::vector<uint8_t>& s) { s[4 + 128 + 2 + 4 + 7] = 0x80; });
    bad([](std::vector<uint8_t>& s) { s[4 + 128 + 2 + 4 + 8 + 3 + 2] = 17; });
    bad([](std::vector<uint8_t>& s) { s[4 + 128 + 2 + 4 + 8 + 3 + 2 + 8] = 64; });
    bad([](std::vector<uint8_t>& s) { s.resize(s.size() - 1); });
}

TEST(EEPROM93C46, CommitAtTheLastDataBitForWiringsWithoutADeselect) {
    EEPROM93C46 chip(EEPROM93C46::WriteCommit::atLastDataBit);
    auto send = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) chip.clockIn((v >> i) & 1);
    };
    chip.select();
    send(0x130, 9);  // start bit, EWEN
    chip.select();
    send(0x145, 9);  // start bit, WRITE word 5
    send(0x1234, 16);
    EXPECT_EQ(chip.word(5), 0x1234) << "stored at the 24th bit, still selected";
    chip.clockIn(true);
    EXPECT_EQ(chip.word(5), 0x1234) << "a 25th bit changes nothing";
    EXPECT_EQ(chip.revision(), 1);
    EXPECT_TRUE(chip.hasData());

    // clockOut shifts only a read: outside one it is no clock at all.
    chip.select();
    chip.clockOut();
    EXPECT_FALSE(chip.started());
    send(0x185, 9);  // start bit, READ word 5
    uint16_t got = 0;
    for (int i = 0; i < 16; ++i) {
        chip.clockOut();
        got = static_cast<uint16_t>(got << 1 | chip.dataOut());
    }
    EXPECT_EQ(got, 0x1234);

    // The default commit waits for the deselect, and counts the store then.
    Driver d;
    d.ewen();
    d.command(1, 5, 16, 0x1234);
    EXPECT_EQ(d.chip.word(5), 0xFFFF);
    EXPECT_FALSE(d.chip.hasData());
    d.deselect();
    EXPECT_EQ(d.chip.word(5), 0x1234);
    EXPECT_EQ(d.chip.revision(), 1);
}
