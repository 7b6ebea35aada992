// The cartridge EEPROM's serial protocol, its battery bytes and its state record.
#include "systems/jaguar/SerialEEPROM.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vantile;
using namespace vantile::jaguar;

namespace {

// Select, the start bit, then the 8 command bits (opcode and address), most significant first.
void command(SerialEEPROM& e, unsigned opcode, unsigned a) {
    // Needed before every command: a finished command leaves the chip in `done`, where it ignores
    // a start bit.
    e.select();
    e.clockIn(true);
    // Opcode in bits 7-6, address in bits 5-0: opcode 2 with address 5 gives 0x85, sent as 10
    // 000101. The mask keeps a large address out of the opcode. With opcode 0 the top two address
    // bits pick the operation instead: 0x30 enables writes, 0x20 erases all, 0x10 writes all, 0x00
    // disables writes.
    const unsigned v = (opcode << 6) | (a & 0x3F);
    for (int b = 7; b >= 0; --b) e.clockIn((v >> b) & 1);
}

// Sends the data of a write or write-all, most significant bit first. It must follow the command
// directly, with no select between them.
void sendWord(SerialEEPROM& e, uint16_t v) {
    for (int b = 15; b >= 0; --b) e.clockIn((v >> b) & 1);
}

// Clocks first and samples after, because a read command leaves the leading 0 on the line;
// sampling first would shift the word by one bit. The chip stays in its read phase, so another
// call returns the next word.
uint16_t readBits(SerialEEPROM& e) {
    uint16_t v = 0;
    for (int b = 0; b < 16; ++b) {
        e.clockOut();
        v = static_cast<uint16_t>(v << 1 | (e.dataOut() ? 1 : 0));
    }
    return v;
}

// One enable lasts over later commands and selects, until a disable.
void enable(SerialEEPROM& e) { command(e, 0, 0x30); }
// The chip drops this without any error if writes are not enabled, so tests that need the data
// call enable first.
void write(SerialEEPROM& e, unsigned a, uint16_t v) {
    command(e, 1, a);
    sendWord(e, v);
}

// The state record as bytes. Comparing two of these checks all the saved state at once, including
// a command in progress.
std::vector<uint8_t> saved(const SerialEEPROM& e) {
    StateWriter w;
    e.saveState(w);
    return w.data;
}

TEST(SerialEEPROM, NewChipReadsAllOnesWithWritesDisabled) {
    SerialEEPROM e;
    EXPECT_FALSE(e.writeEnabled());
    EXPECT_FALSE(e.hasData());
    EXPECT_TRUE(e.dataOut());
    for (uint8_t b : e.contents()) EXPECT_EQ(b, 0xFF);
}

TEST(SerialEEPROM, ReadOfWordFiveBitByBitThenRunsOnIntoWordSix) {
    SerialEEPROM e;
    enable(e);
    write(e, 5, 0xA5C3);
    write(e, 6, 0x1234);
    e.select();
    // Spelled out by hand rather than through command(), so the bit order is checked
    // independently: start bit 1, opcode 10, address 000101, which is 5.
    for (bool bit : {true, true, false, false, false, false, true, false, true}) e.clockIn(bit);
    EXPECT_EQ(e.phase(), SerialEEPROM::Phase::dataOut);
    EXPECT_FALSE(e.dataOut());  // the leading 0 bit
    EXPECT_EQ(readBits(e), 0xA5C3);
    // No new command is sent: after the last bit of word 5 the read address moves on by itself.
    EXPECT_EQ(readBits(e), 0x1234);
}

TEST(SerialEEPROM, ClockInWhileReadingShiftsOutToo) {
    SerialEEPROM e;
    enable(e);
    write(e, 9, 0x8001);
    command(e, 2, 9);
    // The first clock brings out the top bit of 0x8001, a 1, while the input is 0. The input level
    // is the opposite of the expected output at each check, so an echo of the input would fail.
    e.clockIn(false);
    EXPECT_TRUE(e.dataOut());
    // These fourteen clocks pass the zeros between the two set bits; the clock after them brings
    // out the final 1.
    for (int i = 0; i < 14; ++i) e.clockIn(true);
    EXPECT_FALSE(e.dataOut());
    e.clockIn(false);
    EXPECT_TRUE(e.dataOut());
}

TEST(SerialEEPROM, ReadingWordSixtyThreeWrapsToWordZero) {
    SerialEEPROM e;
    enable(e);
    write(e, 63, 0x6363);
    write(e, 0, 0x0101);
    command(e, 2, 63);
    EXPECT_EQ(readBits(e), 0x6363);
    EXPECT_EQ(readBits(e), 0x0101);
}

// Each command sequence from a fresh chip, then the words it leaves and the flags.
struct CommandCase {
    // Also becomes the test's name suffix, so it must be unique and made of letters and digits.
    std::string name;
    bool enableFirst;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*run)(SerialEEPROM&);
    uint16_t word3, word4;
    // Counts words whose value changed, not commands: write-all on a blank chip gives 64, and
    // writing 0xFFFF over 0xFFFF gives 0.
    int64_t revision;
    // Set by any accepted write or erase, even one that changes no word; a dropped command leaves
    // it false.
    bool hasData;
};

class SerialEEPROMCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SerialEEPROMCommands, LeaveTheExpectedWords) {
    const auto& c = GetParam();
    SerialEEPROM e;
    if (c.enableFirst) enable(e);
    c.run(e);
    EXPECT_EQ(e.word(3), c.word3);
    EXPECT_EQ(e.word(4), c.word4);
    EXPECT_EQ(e.revision(), c.revision);
    EXPECT_EQ(e.hasData(), c.hasData);
    // Every command ends ready in `done`, where a start bit is ignored until select.
    EXPECT_EQ(e.phase(), SerialEEPROM::Phase::done);
    // The data line is high again once the command has finished.
    EXPECT_TRUE(e.dataOut());
    e.clockIn(true);
    EXPECT_EQ(e.phase(), SerialEEPROM::Phase::done);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SerialEEPROMCommands,
    ::testing::Values(
        CommandCase{"WriteWhenEnabled", true, [](SerialEEPROM& e) { write(e, 3, 0x1111); }, 0x1111, 0xFFFF, 1, true},
        CommandCase{"WriteWithoutEnableDropped", false, [](SerialEEPROM& e) { write(e, 3, 0x1111); }, 0xFFFF, 0xFFFF, 0, false},
        CommandCase{"WriteSameValueNoRevision", true, [](SerialEEPROM& e) { write(e, 3, 0xFFFF); }, 0xFFFF, 0xFFFF, 0, true},
        CommandCase{"DisableThenWriteDropped", true,
                    [](SerialEEPROM& e) {
                        // The top two bits of address 0x05 are 00, which disables writes; the low
                        // bits do not matter.
                        command(e, 0, 0x05);
                        write(e, 3, 0x1111);
                    },
                    0xFFFF, 0xFFFF, 0, false},
        CommandCase{"Erase", true,
                    [](SerialEEPROM& e) {
                        // Two writes and one erase each change a word, hence revision 3. Word 4
                        // shows that the erase touches only its own address.
                        write(e, 3, 0x1111);
                        write(e, 4, 0x2222);
                        command(e, 3, 3);
                    },
                    0xFFFF, 0x2222, 3, true},
        CommandCase{"WriteAll", true,
                    [](SerialEEPROM& e) {
                        // Write-all takes its data word after the command, as a single write does.
                        command(e, 0, 0x10);
                        sendWord(e, 0x0F0F);
                    },
                    0x0F0F, 0x0F0F, 64, true},
        // Erase-all sets hasData even with nothing to change and counts only changed words.
        CommandCase{"EraseAllCountsChangedWords", true,
                    [](SerialEEPROM& e) {
                        // The write counts 1 and the erase 1 more, since only word 3 differs from
                        // 0xFFFF, hence revision 2.
                        write(e, 3, 0x1111);
                        command(e, 0, 0x20);
                    },
                    0xFFFF, 0xFFFF, 2, true},
        CommandCase{"EraseAllOnBlankChip", true, [](SerialEEPROM& e) { command(e, 0, 0x2F); }, 0xFFFF, 0xFFFF, 0, true},
        CommandCase{"EraseAllDisabledDropped", false, [](SerialEEPROM& e) { command(e, 0, 0x20); }, 0xFFFF, 0xFFFF, 0, false}),
    [](const auto& info) { return info.param.name; });

TEST(SerialEEPROM, LeadingZeroClocksBeforeTheStartBitAreIgnored) {
    SerialEEPROM e;
    e.select();
    // The chip stays idle until the first 1, so any number of zeros may come before a command.
    for (int i = 0; i < 5; ++i) e.clockIn(false);
    EXPECT_EQ(e.phase(), SerialEEPROM::Phase::idle);
    e.clockIn(true);
    EXPECT_EQ(e.phase(), SerialEEPROM::Phase::command);
}

TEST(SerialEEPROM, ContentsAreBigEndianWordsAndShortInputPadsWithOnes) {
    SerialEEPROM e;
    const std::vector<uint8_t> three{0x12, 0x34, 0x56};
    e.setContents(three);
    EXPECT_TRUE(e.hasData());
    // Loading contents is not a change made by the console, so the revision stays 0 although
    // hasData is set.
    EXPECT_EQ(e.revision(), 0);
    EXPECT_EQ(e.word(0), 0x1234);
    // The third byte fills the high half of word 1 and padding fills the low half.
    EXPECT_EQ(e.word(1), 0x56FF);
    for (int i = 2; i < 64; ++i) EXPECT_EQ(e.word(i), 0xFFFF);
    EXPECT_EQ(e.contents()[0], 0x12);
    EXPECT_EQ(e.contents()[2], 0x56);
    EXPECT_EQ(e.contents()[3], 0xFF);
}

TEST(SerialEEPROM, BatteryTakesOnlyAFullImage) {
    std::vector<uint8_t> image(128);
    // 7 is odd, so the 128 values are all different modulo 256 and a swapped or shifted byte would
    // show.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
    SerialEEPROM e;
    // A full image is 64 words of 2 bytes, 128 in all. Unlike setContents, loadBattery does not
    // pad a short image or cut a long one.
    for (size_t size : {size_t{0}, size_t{3}, size_t{127}, size_t{129}, size_t{8192}}) {
        std::vector<uint8_t> wrong(size, 0x00);
        EXPECT_FALSE(e.loadBattery(wrong)) << size;
        EXPECT_FALSE(e.hasData()) << size;
        EXPECT_EQ(e.word(0), 0xFFFF) << size;
    }
    ASSERT_TRUE(e.loadBattery(image));
    const auto out = e.contents();
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), image);
}

TEST(SerialEEPROMState, RoundTripIsByteIdenticalMidCommand) {
    SerialEEPROM e;
    enable(e);
    write(e, 7, 0xBEEF);
    command(e, 2, 7);
    // Stops inside word 7, so the record has to carry the read position as well as the words.
    for (int i = 0; i < 5; ++i) e.clockOut();
    const auto record = saved(e);
    // The chip's record (words with their count, lines, counts, read position), then the
    // data flag and the store count.
    ASSERT_EQ(record.size(), 4u + 128 + 2 + 4 + 8 + 3 + 2 + 8 + 8 + 1 + 1 + 8);
    SerialEEPROM copy;
    StateReader r(record);
    ASSERT_TRUE(copy.loadState(r));
    EXPECT_EQ(saved(copy), record);
    EXPECT_TRUE(copy.hasData());
    EXPECT_EQ(copy.revision(), 1);
    EXPECT_EQ(copy.phase(), SerialEEPROM::Phase::dataOut);
    // Eleven bits of 0xBEEF remain, then five ones from the blank word 8, so both chips should
    // give 0xDDFF.
    EXPECT_EQ(readBits(copy), readBits(e));
}

// Offsets into the record: the word count at 0, bits at 138, the read bit at 151, the
// read address at 159, the store count at 169.
struct BadRecordCase {
    std::string name;
    size_t offset;
    // Overwrites the record from offset on, in little-endian order. A single byte replaces only
    // the low byte of its field: {63} turns the word count 64 into 63.
    std::vector<uint8_t> bytes;
};

class SerialEEPROMBadRecord : public ::testing::TestWithParam<BadRecordCase> {};

TEST_P(SerialEEPROMBadRecord, IsRefusedAndChangesNothing) {
    SerialEEPROM source;
    auto record = saved(source);
    const auto& c = GetParam();
    // The length stays the same, so the refusal must come from the value itself.
    std::copy(c.bytes.begin(), c.bytes.end(), record.begin() + static_cast<long>(c.offset));
    SerialEEPROM e;
    enable(e);
    // Makes this chip differ from the blank one the record came from, so a partly applied record
    // would show. The store count is the last field, so that case also catches a load that assigns
    // fields before it has checked them all.
    write(e, 2, 0x4242);
    const auto before = saved(e);
    StateReader r(record);
    EXPECT_FALSE(e.loadState(r));
    EXPECT_EQ(saved(e), before);
    EXPECT_EQ(e.revision(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SerialEEPROMBadRecord,
    ::testing::Values(BadRecordCase{"SixtyThreeWords", 0, {63}},
                      BadRecordCase{"BitsNegative", 138, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                      BadRecordCase{"ReadBitSeventeen", 151, {17}},
                      BadRecordCase{"ReadAddressSixtyFour", 159, {64}},
                      BadRecordCase{"StoreCountNegative", 169, {0, 0, 0, 0, 0, 0, 0, 0x80}}),
    [](const auto& info) { return info.param.name; });

TEST(SerialEEPROMState, ShortRecordIsRefused) {
    const auto record = saved(SerialEEPROM{});
    // The last two cuts fall just before the data flag and one byte short of the end, inside the
    // store count.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{128}, record.size() - 9, record.size() - 1}) {
        SerialEEPROM e;
        enable(e);
        const auto before = saved(e);
        StateReader r(record.data(), cut);
        EXPECT_FALSE(e.loadState(r)) << cut;
        EXPECT_EQ(saved(e), before) << cut;
    }
}

// The change counter is stored as it was; at its largest it wraps on the next change.
TEST(SerialEEPROMState, RevisionAtItsLargestStillChangesOnAWrite) {
    auto record = saved(SerialEEPROM{});
    // INT64_MAX in little-endian order, written over the store count at offset 169.
    const uint8_t largest[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    std::copy(std::begin(largest), std::end(largest), record.begin() + 169);
    SerialEEPROM e;
    StateReader r(record);
    ASSERT_TRUE(e.loadState(r));
    ASSERT_EQ(e.revision(), INT64_MAX);
    enable(e);
    write(e, 3, 0x1234);
    // Only a different value is required. It must not be negative, though, because loadState
    // refuses a negative store count; the reload below checks that.
    EXPECT_NE(e.revision(), INT64_MAX);
    EXPECT_EQ(e.word(3), 0x1234);
    // and the record it saves loads again
    SerialEEPROM again;
    const auto after = saved(e);
    StateReader r2(after);
    EXPECT_TRUE(again.loadState(r2));
}

}  // namespace
