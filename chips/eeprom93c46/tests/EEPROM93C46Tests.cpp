/*
 * Checks the serial EEPROM model through both of its input styles, with results read from the
 * data-out line as well as from the stored words. A small wrapper drives select, clock and data
 * together and frames commands for the 64-word chip; elsewhere the select and clock functions are
 * called directly, with a helper that takes the address width from the chip. A write needs an
 * enable before it, and a deselect or new select separates commands unless the chip is built to
 * accept start bits back to back. Each test builds its own chips, so no state passes between
 * tests.
 */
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
    // Data is set up while the clock is low and held through the rising edge that shifts it in.
    // The value returned is data out after that edge.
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
        // Opcode 2 with address 3 gives 0x83, sent as 10 000011. The mask keeps a large address
        // from spilling into the opcode bits.
        bits(static_cast<uint32_t>(opcode << 6 | (address & 63)), 8);
        if (dataBits) bits(data, dataBits);
    }
    // Opcode 0 takes its meaning from the top two address bits: 0x30 has 11 there and enables
    // writes, 0x00 has 00 and disables them. Tests below also use 01 (0x10) to write all words and
    // 10 (0x20) to erase them.
    void ewen() { command(0, 0x30); deselect(); }
    void ewds() { command(0, 0x00); deselect(); }
    // With the default commit mode the word is stored by the deselect, not by the last data bit.
    void writeWord(int address, uint16_t value) { command(1, address, 16, value); deselect(); }
};

}  // namespace

TEST(EEPROM93C46, ReadShowsADummyZeroThenTheWordAndRunsOn) {
    Driver d;
    std::vector<uint8_t> image(128);
    // Neighbouring words differ, so a read from the wrong address shows: bytes 6 and 7 are 43 and
    // 50, which makes word 3 0x2B32, while word 4 is 0x3940.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
    d.chip.setContents(image);
    d.command(2, 3);
    // The last address bit already puts the zero on the line, so the sixteen clocks below yield
    // exactly the word.
    EXPECT_FALSE(d.chip.dataOut());
    uint16_t got = 0;
    for (int i = 0; i < 16; ++i) got = static_cast<uint16_t>(got << 1 | d.clock());
    EXPECT_EQ(got, d.chip.word(3));
    EXPECT_EQ(d.clock(), (d.chip.word(4) >> 15) & 1) << "a 17th clock shows bit 15 of word 4";

    // Word 63 runs on into word 0.
    d.deselect();
    EXPECT_TRUE(d.chip.dataOut()) << "data out is 1 while deselected";
    d.command(2, 63);
    // These clocks only use up word 63. The next sixteen must come from address 0 without a new
    // command.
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
    // An untouched word reads 0xFFFF, so that value means the write was refused. The 24 bits are 8
    // of opcode and address plus 16 of data, not counting the start bit; one clock more and the
    // deselect stores nothing.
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
        // Word 5 occupies bytes 10 and 11 of the image.
        EXPECT_EQ(bytes[10] << 8 | bytes[11], c.expected) << c.name;
    }
}

TEST(EEPROM93C46, EnableSurvivesDeselectionAndEraseActsAtTheEighthBit) {
    Driver d;
    d.ewen();
    // The select line is already low here, and the select and deselect that follow carry no
    // command. None of them may clear the write enable.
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
    // Checked before the deselect, because erasing every word also acts at the last address bit.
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
    // The enable shows address 48 (0x30) and the word stored there. The write still shows 65535,
    // since its data bits come after the trace call, and the erase shows the 7 it is about to
    // remove.
    EXPECT_EQ(log, (std::vector<std::string>{"0:48:65535", "1:2:65535", "3:2:7"}));
}

TEST(EEPROM93C46, ContentsAreHighByteFirstAndShortImagesPadWithFF) {
    EEPROM93C46 chip;
    chip.setContents(std::vector<uint8_t>{0x12, 0x34, 0x56});
    EXPECT_EQ(chip.word(0), 0x1234);
    // The third byte becomes the high half of word 1, and the missing low half is filled with
    // 0xFF.
    EXPECT_EQ(chip.word(1), 0x56FF);
    EXPECT_EQ(chip.word(2), 0xFFFF);
    std::vector<uint8_t> big(200, 0x11);
    chip.setContents(big);
    // Word 63 takes bytes 126 and 127; the last 72 of the 200 bytes are dropped.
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
    // In order: word count, 64 words, two line flags, shift register, bit count, three command
    // flags, the word being read, read position and read address, data out. That makes 168 bytes.
    // The offsets edited below rely on this layout, so a change to the record has to be made there
    // too.
    EXPECT_EQ(w.data.size(), 4u + 128 + 2 + 4 + 8 + 3 + 2 + 16 + 1);

    Driver e;
    vantile::StateReader r(w.data);
    ASSERT_TRUE(e.chip.loadState(r));
    uint16_t a = 0, b = 0;
    // Two bits are already out, so twenty clocks run on into word 11 and prove that the read
    // address was restored. The 16-bit result keeps the last sixteen bits: the low ten of 0xCAFE
    // and six ones from the erased word, 0xBFBF.
    for (int i = 0; i < 20; ++i) a = static_cast<uint16_t>(a << 1 | d.clock());
    for (int i = 0; i < 20; ++i) b = static_cast<uint16_t>(b << 1 | e.clock());
    EXPECT_EQ(a, b);

    // Word count 63, a negative bit count, a read position past the word, a cut record.
    auto bad = [&](auto edit) {
        std::vector<uint8_t> bytes = w.data;
        edit(bytes);
        EEPROM93C46 chip;
        // A distinct fill makes a partial load visible, since the record carries 0xCAFE in word
        // 10.
        chip.setContents(std::vector<uint8_t>(128, 0x42));
        vantile::StateReader rr(bytes);
        EXPECT_FALSE(chip.loadState(rr));
        EXPECT_TRUE(rr.failed());
        EXPECT_EQ(chip.word(10), 0x4242);
    };
    bad([](std::vector<uint8_t>& s) { s[0] = 63; });
    // The last byte of the little-endian bit count holds its sign.
    bad([](std::vector<uint8_t>& s) { s[4 + 128 + 2 + 4 + 7] = 0x80; });
    bad([](std::vector<uint8_t>& s) { s[4 + 128 + 2 + 4 + 8 + 3 + 2] = 17; });
    // 64 is one past the highest address that six bits can hold.
    bad([](std::vector<uint8_t>& s) { s[4 + 128 + 2 + 4 + 8 + 3 + 2 + 8] = 64; });
    bad([](std::vector<uint8_t>& s) { s.resize(s.size() - 1); });
}

TEST(EEPROM93C46, CommitAtTheLastDataBitForWiringsWithoutADeselect) {
    EEPROM93C46 chip(EEPROM93C46::WriteCommit::atLastDataBit);
    auto send = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) chip.clockIn((v >> i) & 1);
    };
    chip.select();
    // 0x130 is 1 00 110000: start bit, opcode 0, address 0x30. In the same way 0x145 is 1 01
    // 000101 and 0x185 is 1 10 000101.
    send(0x130, 9);  // start bit, EWEN
    chip.select();
    send(0x145, 9);  // start bit, WRITE word 5
    send(0x1234, 16);
    EXPECT_EQ(chip.word(5), 0x1234) << "stored at the 24th bit, still selected";
    chip.clockIn(true);
    EXPECT_EQ(chip.word(5), 0x1234) << "a 25th bit changes nothing";
    // Only the store that changed a word counts; the enable and the extra bit leave the revision
    // alone.
    EXPECT_EQ(chip.revision(), 1);
    EXPECT_TRUE(chip.hasData());

    // clockOut shifts only a read: outside one it is no clock at all.
    chip.select();
    // No start bit has been sent yet. If this clock counted as a data bit, the read command after
    // it would be framed wrongly.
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
    // All 24 bits are in, but the chip is still selected.
    EXPECT_EQ(d.chip.word(5), 0xFFFF);
    EXPECT_FALSE(d.chip.hasData());
    d.deselect();
    EXPECT_EQ(d.chip.word(5), 0x1234);
    EXPECT_EQ(d.chip.revision(), 1);
}

namespace {
// Start bit, opcode and address of `chip`'s width, then `dataBits` of data, all selected.
void command(EEPROM93C46& chip, int opcode, uint32_t address, int dataBits = 0, uint32_t data = 0) {
    auto send = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) chip.clockIn((v >> i) & 1);
    };
    send(1, 1);
    send(static_cast<uint32_t>(opcode), 2);
    send(address, chip.addressBits());
    // With dataBits at 0 the loop sends nothing, so commands without data take the same path.
    send(data, dataBits);
}
}  // namespace

TEST(EEPROM93C46, LargerSizesAndByteOrganisation) {
    using E = EEPROM93C46;
    struct Case {
        E::Size size;
        bool bytes;
        int words, addressBits, wordBits;
    };
    // The 93C56 and 93C76 rows have one address bit more than their words need: 128 words would
    // fit in 7 bits but take 8.
    const Case cases[] = {{E::Size::c46, false, 64, 6, 16},   {E::Size::c56, false, 128, 8, 16},
                          {E::Size::c66, false, 256, 8, 16},  {E::Size::c76, false, 512, 10, 16},
                          {E::Size::c86, false, 1024, 10, 16}, {E::Size::c46, true, 128, 7, 8},
                          {E::Size::c56, true, 256, 9, 8},    {E::Size::c86, true, 2048, 11, 8}};
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.words) + (c.bytes ? " bytes" : " words");
        E chip(E::Options{.size = c.size, .eightBitWords = c.bytes});
        EXPECT_EQ(chip.words(), c.words) << what;
        EXPECT_EQ(chip.addressBits(), c.addressBits) << what;
        EXPECT_EQ(chip.wordBits(), c.wordBits) << what;
        EXPECT_EQ(chip.image(), std::vector<uint8_t>(size_t(c.words * c.wordBits / 8), 0xFF)) << what;
        // EWEN, then WRITE the last word, committed on deselect after exactly its bits.
        chip.select();
        // The enable code sits in the top two address bits, so it moves with the width: 0x30 for 6
        // bits, 0xC0 for 8, 0x600 for 11.
        command(chip, 0, 3u << (c.addressBits - 2));
        chip.select();
        const uint32_t last = uint32_t(c.words - 1), value = c.bytes ? 0x5A : 0xA55A;
        command(chip, 1, last, c.wordBits, value);
        // Selecting again includes a deselect, and that commits the word.
        chip.select();
        EXPECT_EQ(chip.word(int(last)), value) << what;
        // READ it back, then on into word 0 (wrapping at the address bits).
        command(chip, 2, last);
        EXPECT_FALSE(chip.dataOut());
        uint32_t got = 0;
        for (int i = 0; i < c.wordBits; ++i) chip.clockOut(), got = got << 1 | chip.dataOut();
        EXPECT_EQ(got, value) << what;
        // An address bit that selects nothing wraps onto the same words.
        if ((1 << c.addressBits) > c.words) {
            chip.select();
            // On the 16-bit 93C56 this is 127 + 128 = 255, which sets the spare bit and must still
            // read word 127.
            command(chip, 2, last + uint32_t(c.words));
            got = 0;
            for (int i = 0; i < c.wordBits; ++i) chip.clockOut(), got = got << 1 | chip.dataOut();
            EXPECT_EQ(got, value) << what << ": the spare address bit";
        }
        // The state record keeps the organisation: another's is refused.
        vantile::StateWriter w;
        chip.saveState(w);
        E same(E::Options{.size = c.size, .eightBitWords = c.bytes});
        vantile::StateReader r(w.data);
        EXPECT_TRUE(same.loadState(r)) << what;
        EXPECT_EQ(same.image(), chip.image()) << what;
        // The second chip must differ in word count: a 93C46 is paired with a 93C56, and every
        // other size with a 93C46.
        E other(E::Options{.size = c.size == E::Size::c46 ? E::Size::c56 : E::Size::c46, .eightBitWords = c.bytes});
        vantile::StateReader r2(w.data);
        EXPECT_FALSE(other.loadState(r2)) << what;
    }
}

TEST(EEPROM93C46, CommandsFollowEachOtherWithoutADeselectWhereWiredSo) {
    using E = EEPROM93C46;
    E chip(E::Options{.commit = E::WriteCommit::atLastDataBit, .after = E::AfterCommand::nextStartBit,
                      .order = E::ImageOrder::lowByteFirst});
    chip.select();
    command(chip, 0, 0x30);             // EWEN
    // The first 1 after a finished command is taken as the next start bit.
    command(chip, 1, 5, 16, 0x1234);    // WRITE, no deselect between
    command(chip, 3, 6);                // ERASE word 6 (already erased)
    command(chip, 1, 7, 16, 0xBEEF);
    EXPECT_EQ(chip.word(5), 0x1234);
    EXPECT_EQ(chip.word(7), 0xBEEF);
    const auto image = chip.image();
    EXPECT_EQ(image[10], 0x34) << "low byte first";
    EXPECT_EQ(image[11], 0x12);
    std::vector<uint8_t> loaded(128, 0xFF);
    loaded[0] = 0x01, loaded[1] = 0x80;
    chip.setContents(loaded);
    // Loading uses the same order as saving, so bytes 0x01, 0x80 give 0x8001 and not 0x0180.
    EXPECT_EQ(chip.word(0), 0x8001);
    // The default wiring ignores a second command until deselected.
    E plain(E::WriteCommit::atLastDataBit);
    plain.select();
    command(plain, 0, 0x30);
    command(plain, 1, 5, 16, 0x1234);
    // The enable did act, but the write was sent with the chip still selected, so its bits are
    // ignored.
    EXPECT_EQ(plain.word(5), 0xFFFF);
}

TEST(EEPROM93C46, ResetClearsTheCommandAndWriteEnableButKeepsTheWords) {
    EEPROM93C46 chip(EEPROM93C46::WriteCommit::atLastDataBit);
    chip.select();
    command(chip, 0, 0x30);
    chip.select();
    command(chip, 1, 2, 16, 0x4321);
    chip.select();
    // Leaves a read open with its leading zero on data out, so the reset has a command to drop and
    // a line to raise.
    command(chip, 2, 2);
    ASSERT_TRUE(chip.reading());
    chip.reset();
    EXPECT_FALSE(chip.reading());
    EXPECT_FALSE(chip.writeEnabled());
    EXPECT_TRUE(chip.dataOut());
    EXPECT_EQ(chip.word(2), 0x4321);
    EXPECT_TRUE(chip.hasData());
}
