// The disc interface on discs written by the tests: start times, the spin-up and the
// alternating buffers, the interrupt release, the XA filter, DMA, the table of
// contents, the Q subchannel, scrambled and byte-swapped images, and the sound: XA
// ADPCM of every coding, the attenuation, CD-DA and the audio map.

#include <gtest/gtest.h>

#include <cmath>

#include "systems/cdi/tests/CDiTestSupport.hpp"

namespace {

using namespace vantile;
using namespace vantile::cdi;
using namespace vantile::cdi::testing;

// A counting disc: sector n's data bytes carry n, so reads can be told apart.
Bytes dataSector(int64_t lba, uint8_t fileNumber = 1, uint8_t channel = 0, uint8_t submode = 0x08) {
    Bytes payload(2328);
    // Byte i holds (lba * 7 + i) mod 256, so sector 3 starts with 21, 22, 23. Tests rebuild the
    // expected first byte as uint8_t(lba * 7).
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(lba * 7 + int64_t(i));
    return xaSector(lba, fileNumber, channel, submode, 0, payload);
}

std::shared_ptr<CDImage> openDisc(const std::vector<Bytes>& data, const std::vector<Bytes>& audio = {}) {
    // Data sectors take the addresses from LBA 0 and the audio track follows them directly, so
    // after five data sectors the first audio sector is LBA 5.
    return CDImage::open(writeDisc(data, audio));
}

std::vector<Bytes> countingSectors(int count) {
    std::vector<Bytes> s;
    for (int i = 0; i < count; ++i) s.push_back(dataSector(i));
    return s;
}

// Connects a controller to recorders for its interrupt line and its sound output. The two
// callbacks capture this, so a Rig must stay where it was constructed: in a copy or a moved Rig
// they would still write to the old object.
struct Rig {
    CDIC cdic;
    bool line = false;
    int interrupts = 0;
    struct Played {
        std::vector<int16_t> left, right;
        int rate = 0;
        int blocks = 0;
    } played;
    explicit Rig(std::shared_ptr<CDImage> disc) : cdic(std::move(disc)) {
        cdic.interrupt = [this](bool on) {
            // Counts rising edges, not calls. A delivery made while the line is still high adds
            // nothing, so a test that counts deliveries has to release the line between them.
            if (on && !line) ++interrupts;
            line = on;
        };
        // Samples of successive blocks are appended, so a tone can be measured across sector
        // borders, while rate keeps just the value of the latest block.
        cdic.playSamples = [this](const int16_t* l, const int16_t* r, int n, int rate) {
            played.left.insert(played.left.end(), l, l + n);
            played.right.insert(played.right.end(), r, r + n);
            played.rate = rate;
            ++played.blocks;
        };
    }
    // Register 511 has to be written last, because its bit 15 executes what the other registers
    // hold. The default 0xC000 sets that bit and bit 14, which keeps the drive running. The time
    // goes in as two halves: 0x00020500 becomes 0x0002 and 0x0500.
    void command(uint16_t cmd, uint32_t time, uint16_t dataBuffer = 0xC000) {
        cdic.writeRegister(0, cmd, 0xFFFF);
        cdic.writeRegister(1, uint16_t(time >> 16), 0xFFFF);
        cdic.writeRegister(2, uint16_t(time), 0xFFFF);
        cdic.writeRegister(511, dataBuffer, 0xFFFF);
    }
    // Byte b of the controller's RAM window.
    uint8_t ramByte(uint32_t b) const { return uint8_t(b & 1 ? cdic.ram[b / 2] : cdic.ram[b / 2] >> 8); }
};

TEST(CDIC, StartTimeGivesTheBlockAddress) {
    struct Case {
        uint32_t time;
        uint32_t lba;
    };
    // The time is BCD minute, second and frame, with an unused low byte. 2 s 5 f is 155 frames,
    // less the 150 of the lead-in, so LBA 5; one minute is 4500 - 150 = 4350. 1 s 10 f is below
    // 150 and stays 85. Frame byte A5 is not BCD, and the result is that of frame 0.
    for (const Case& c : {Case{0x00020000, 0}, Case{0x00011000, 85}, Case{0x00020500, 5}, Case{0x00022500, 25},
                          Case{0x0002A500, 0}, Case{0x01000000, 4350}}) {
        CDIC cdic;
        cdic.time = c.time;
        EXPECT_EQ(cdic.lbaFromTime(), c.lba) << std::hex << c.time;
    }
}

TEST(CDIC, FirstSectorSevenPeriodsAfterTheCommandThenBuffersAlternate) {
    Rig rig(openDisc(countingSectors(10)));
    rig.command(0x29, 0x00020000);
    EXPECT_EQ(rig.cdic.discMode, 1);
    // Bit 15 is already clear when the register write returns, so the command was taken at once
    // and not at the next tick.
    EXPECT_EQ(rig.cdic.dataBuffer & 0x8000, 0);
    for (int i = 0; i < 6; ++i) {
        rig.cdic.sectorTick();
        EXPECT_EQ(rig.interrupts, 0) << i;
    }
    for (int n = 0; n < 4; ++n) {
        rig.cdic.sectorTick();
        ASSERT_TRUE(rig.line) << n;
        // Bit 0 of dataBuffer names the buffer just filled; buffer 0 starts at byte 0 and buffer 1
        // at byte 0xA00.
        const uint32_t buffer = rig.cdic.dataBuffer & 1;
        EXPECT_EQ(buffer, n % 2 ? 0u : 1u) << n;  // the first goes to buffer 1
        const uint32_t base = buffer ? 0xA00 : 0;
        // The buffer holds the sector from byte 12 on, without its sync: the address header at
        // base, the subheader at base + 4 and the data at base + 12. LBA n lies at frame n + 150,
        // and 150 is a multiple of 75, so the frame byte is simply n here.
        EXPECT_EQ(rig.ramByte(base + 2), bcd(int(n + 150) % 75)) << n;  // header frame byte
        EXPECT_EQ(rig.ramByte(base + 8 + 4), uint8_t(n * 7)) << n;       // data byte 0 (sector byte 24)
        // This read reports bit 15 and drops the line. Without it the next sector would bring no
        // rising edge and the count of four below would stay at one.
        EXPECT_EQ(rig.cdic.readRegister(507) & 0x8000, 0x8000);
        EXPECT_FALSE(rig.line);
    }
    EXPECT_EQ(rig.interrupts, 4);
    // Sectors 0 to 3 were delivered, and the address already points to the next one.
    EXPECT_EQ(rig.cdic.currentLBA, 4u);
}

TEST(CDIC, CommandsWhileRunningAndTheRunningBit) {
    Rig rig(openDisc(countingSectors(4)));
    rig.command(0x29, 0x00020200);
    // The start address is converted when the command executes, before a tick has passed.
    EXPECT_EQ(rig.cdic.currentLBA, 2u);
    // 0x24 while a read runs: only the execute bit is cleared.
    rig.cdic.writeRegister(0, 0x24, 0xFFFF);
    rig.cdic.writeRegister(511, 0xC000, 0xFFFF);
    EXPECT_EQ(rig.cdic.discCommand, 0x29);
    EXPECT_EQ(rig.cdic.dataBuffer, 0x4000);
    // Executing with bit 14 clear stops the drive after the command.
    rig.cdic.writeRegister(0, 0x29, 0xFFFF);
    // 0x8000 has the execute bit without bit 14, so the read that was running ends here, still
    // without a sector delivered.
    rig.cdic.writeRegister(511, 0x8000, 0xFFFF);
    EXPECT_EQ(rig.cdic.discCommand, 0);
    EXPECT_EQ(rig.cdic.discMode, 0);
    // A single-sector read stops by itself.
    rig.command(0x24, 0x00020300);
    // Six periods of spin-up, then the seventh delivers LBA 3. It is the first sector this
    // controller delivers, so it lands in buffer 1 at 0xA00.
    for (int i = 0; i < 7; ++i) rig.cdic.sectorTick();
    EXPECT_EQ(rig.interrupts, 1);
    EXPECT_EQ(rig.cdic.discCommand, 0);
    EXPECT_EQ(rig.ramByte(0xA00 + 8 + 4), uint8_t(3 * 7));
}

TEST(CDIC, ReadingBothBufferRegistersReleasesTheInterrupt) {
    Rig rig(nullptr);
    rig.cdic.xBuffer = 0x8000;
    rig.cdic.audioBuffer = 0x8000;
    // The buffer bits were set by hand, so no callback has raised the line. It has to be set by
    // hand too, or its release could not be seen.
    rig.line = true;
    EXPECT_EQ(rig.cdic.readRegister(506), 0x8000);
    EXPECT_TRUE(rig.line);  // the sector buffer still waits
    EXPECT_EQ(rig.cdic.readRegister(507), 0x8000);
    EXPECT_FALSE(rig.line);
    // The first read of 507 cleared bit 15, so a second one finds nothing waiting.
    EXPECT_EQ(rig.cdic.readRegister(507), 0);
}

TEST(CDIC, FileAndChannelFilterAndEndOfFile) {
    std::vector<Bytes> sectors;
    sectors.push_back(dataSector(0, 1, 3, 0x08));  // data, channel 3
    sectors.push_back(dataSector(1, 2, 3, 0x08));  // another file
    sectors.push_back(dataSector(2, 1, 5, 0x08));  // channel 5
    sectors.push_back(dataSector(3, 1, 5, 0x01));  // end of record: always taken
    sectors.push_back(dataSector(4, 1, 3, 0x88));  // end of file
    sectors.push_back(dataSector(5, 1, 3, 0x08));
    struct Case {
        uint16_t file;
        uint32_t channels;
        int delivered;
    };
    // File 1 is asked for in the high byte. With all channels, sectors 0, 2, 3 and 4 arrive and
    // the end of file at 4 keeps 5 from being read. With channel 3 alone, sector 2 drops out but 3
    // still counts as end of record, leaving three. 0x0101 has a low byte that no sector's file
    // number can match, so even the end of record is refused.
    for (const Case& c : {Case{0x0100, 0xFFFFFFFF, 4}, Case{0x0100, 1u << 3, 3}, Case{0x0101, 0xFFFFFFFF, 0}}) {
        Rig rig(openDisc(sectors));
        rig.cdic.file = c.file;
        rig.cdic.channel = c.channels;
        rig.command(0x2A, 0x00020000);
        // Six periods of spin-up and one for each of the six sectors. Reading register 507 after
        // every tick releases the line, so that each delivery is counted.
        for (int i = 0; i < 6 + 6; ++i) {
            rig.cdic.sectorTick();
            rig.cdic.readRegister(507);
        }
        EXPECT_EQ(rig.interrupts, c.delivered) << std::hex << c.file << " " << c.channels;
        if (c.file == 0x0100) {
            EXPECT_EQ(rig.cdic.discCommand, 0);  // stopped at the end of the file
        }
    }
}

TEST(CDIC, DMAOfThreeWordsFromTheControllerToMemory) {
    Rig rig(nullptr);
    for (int i = 0; i < 8; ++i) rig.cdic.ram[size_t(i)] = uint16_t(0x1100 * i + 1);
    std::vector<std::pair<uint32_t, uint16_t>> writes;
    uint32_t advanced = 0;
    // The channel gives a memory address, a count in words and a direction, 0x80 meaning towards
    // memory. The odd address 0x201 is rounded down: the writes below start at 0x200.
    rig.cdic.dmaChannel = [] { return CDIC::DMAChannel{0x201, 3, 0x80}; };
    rig.cdic.writeMemory = [&](uint32_t a, uint16_t v) { writes.emplace_back(a, v); };
    rig.cdic.dmaAdvance = [&](uint32_t n) { advanced += n; };
    // The register takes a byte offset into the RAM, so 8 starts the transfer at ram[4]. Writing
    // it runs the whole transfer at once.
    rig.cdic.writeRegister(508, 0x0008, 0xFFFF);
    ASSERT_EQ(writes.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(writes[i].first, 0x200 + 2 * i);
        EXPECT_EQ(writes[i].second, rig.cdic.ram[4 + i]);
    }
    // The channel is advanced in bytes: three words make 6, and the two words of the second
    // transfer bring the sum to 10.
    EXPECT_EQ(advanced, 6u);
    // And the other way, into the RAM.
    rig.cdic.dmaChannel = [] { return CDIC::DMAChannel{0x400, 2, 0x00}; };
    rig.cdic.readMemory = [](uint32_t a) { return uint16_t(a ^ 0xBEEF); };
    // 0x3FFE is the last word, ram[0x1FFF]. The second word of the transfer continues at ram[0].
    rig.cdic.writeRegister(508, 0x3FFE, 0xFFFF);  // wraps within the RAM
    EXPECT_EQ(rig.cdic.ram[0x1FFF], uint16_t(0x400 ^ 0xBEEF));
    EXPECT_EQ(rig.cdic.ram[0], uint16_t(0x402 ^ 0xBEEF));
    EXPECT_EQ(advanced, 10u);
}

TEST(CDIC, TableOfContentsAndSubchannel) {
    // CRC-16 of the Q channel: the check value of "123456789".
    const char* check = "123456789";
    // This is CRC-16 with polynomial 0x1021, starting from 0 and inverted at the end: the plain
    // check value 0x31C3 becomes 0xCE3C.
    EXPECT_EQ(CDIC::crc16(reinterpret_cast<const uint8_t*>(check), 9), 0xCE3C);

    Rig rig(openDisc(countingSectors(40)));
    const auto toc = rig.cdic.tableOfContents();
    ASSERT_EQ(toc.size(), 9u * 5);
    // Each entry is a control byte, a point and a time, and comes three times in a row. The
    // lead-out A2 stands at frame 40 for 40 sectors, so the 150 frames of lead-in are not added to
    // it.
    const uint8_t expected[3][5] = {{0x01, 0xA0, 0x01, 0, 0}, {0x41, 0xA1, 0x00, 0, 0}, {0x41, 0xA2, 0x00, 0x00, 0x40}};
    for (int e = 0; e < 9; ++e)
        for (int b = 0; b < 5; ++b) EXPECT_EQ(toc[size_t(e * 5 + b)], expected[e / 3][b]) << e << " " << b;

    // With an audio track: three entries for it, A1 names track 1 as last audio.
    Rig mixed(openDisc(countingSectors(40), std::vector<Bytes>(10, Bytes(2352, 0))));
    const auto toc2 = mixed.cdic.tableOfContents();
    ASSERT_EQ(toc2.size(), 12u * 5);
    EXPECT_EQ(toc2[0], 0x01);
    EXPECT_EQ(toc2[1], 0x01);
    EXPECT_EQ(toc2[2 + 5 * 9], 0x00);  // BCD(count - 1)

    rig.command(0x27, 0x00020000);
    for (int i = 0; i < 7 + 2; ++i) rig.cdic.sectorTick();
    // Third sector (LBA 2) went to buffer 1: entry 2 is the third A0.
    const uint32_t q = (0xA08 + 2 * 1166) / 2;
    EXPECT_EQ(rig.cdic.ram[q + 0], 0x01);
    EXPECT_EQ(rig.cdic.ram[q + 2], 0xA0);
    EXPECT_EQ(rig.cdic.ram[q + 3], 0xA0);
    EXPECT_EQ(rig.cdic.ram[q + 4], 0x02);  // second 2
    EXPECT_EQ(rig.cdic.ram[q + 5], 0x02);  // frame 152 % 75
    // An entry has five bytes, so byte 20 of the repeated list opens entry 4, and entries 3 to 5
    // are the A1 ones.
    EXPECT_EQ(rig.ramByte(0xA08), 0x41);   // the list over the sector: byte 20 is an A1 entry's
    uint8_t qb[10];
    // The checksum covers the first ten Q bytes and is stored high byte first in the two words
    // after them.
    for (int i = 0; i < 10; ++i) qb[i] = uint8_t(rig.cdic.ram[q + uint32_t(i)]);
    const uint16_t crc = CDIC::crc16(qb, 10);
    EXPECT_EQ(rig.cdic.ram[q + 10], crc >> 8);
    EXPECT_EQ(rig.cdic.ram[q + 11], crc & 0xFF);
}

// Reads `count` sectors in mode 1 and returns the data words of each.
std::vector<std::vector<uint16_t>> readAll(CDIC& cdic, int count) {
    cdic.writeRegister(0, 0x29, 0xFFFF);
    cdic.writeRegister(1, 0x0002, 0xFFFF);
    cdic.writeRegister(2, 0x0000, 0xFFFF);
    cdic.writeRegister(511, 0xC000, 0xFFFF);
    std::vector<std::vector<uint16_t>> out;
    // The six silent periods are spent here, so that every tick in the loop below delivers one
    // sector.
    for (int i = 0; i < 6; ++i) cdic.sectorTick();
    for (int i = 0; i < count; ++i) {
        cdic.sectorTick();
        const uint32_t base = (cdic.dataBuffer & 1) ? 0x500 : 0;
        // The words are copied because the buffers alternate and this one is refilled two sectors
        // later. The four leading words are the header and subheader, so comparing two results
        // checks these as well; the Q bytes behind the data are left out.
        out.emplace_back(cdic.ram.begin() + base, cdic.ram.begin() + base + 4 + 1166);
    }
    return out;
}

TEST(CDIC, ScrambledAndByteSwappedImagesReadAsThePlainOne) {
    const auto plain = countingSectors(5);
    auto scrambled = plain;
    for (auto& s : scrambled) scramble(s);
    auto swapped = plain;
    for (auto& s : swapped) swapPairs(s);
    CDIC a(openDisc(plain)), b(openDisc(scrambled)), c(openDisc(swapped));
    // The byte order is settled when the image is opened, before a command is given.
    EXPECT_FALSE(a.byteswap);
    EXPECT_TRUE(c.byteswap);
    const auto expected = readAll(a, 5);
    EXPECT_EQ(readAll(b, 5), expected);
    EXPECT_EQ(readAll(c, 5), expected);
    // After four header words, words 4 and 5 are still subheader and data starts at word 6. For
    // sector 3 that is 21 and 22, or 0x1516.
    EXPECT_EQ(expected[3][6], (uint16_t(3 * 7) << 8) | uint8_t(3 * 7 + 1));

    // Audio whose first bytes are FF 00 does not make the data read as swapped.
    std::vector<Bytes> audio(3, Bytes(2352, 0x11));
    // A swapped sector starts with the same pair, since the sync 00 FF turns into FF 00.
    audio[0][0] = 0xFF;
    audio[0][1] = 0x00;
    Rig rig(openDisc(plain, audio));
    rig.command(0x28, 0x00020500);  // the audio track starts at LBA 5
    for (int i = 0; i < 9; ++i) rig.cdic.sectorTick();
    EXPECT_GT(rig.played.blocks, 0);
    EXPECT_FALSE(rig.cdic.byteswap);
    // Data is read again after the audio has played, so a wrong guess made on the audio track
    // would show up here.
    EXPECT_EQ(readAll(rig.cdic, 5), expected);
}

// Sound.

constexpr double pi = 3.14159265358979323846;

struct XACase {
    uint8_t coding;
    int rate;
    int perSector;  // samples per channel
    uint8_t periods;
};

// Bit 0 of the coding is stereo, bit 2 the lower rate and bit 4 the 8-bit form. A 4-bit mono
// sector has 18 groups * 8 units * 28 samples = 4032; stereo and 8-bit each halve that. The
// periods are the playing time in 75ths of a second: 4032 / 37800 * 75 = 8.
const XACase xaCases[] = {
    {0x00, 37800, 4032, 8}, {0x01, 37800, 2016, 4}, {0x04, 18900, 4032, 16}, {0x05, 18900, 2016, 8},
    {0x10, 37800, 2016, 4}, {0x11, 37800, 1008, 2}, {0x14, 18900, 2016, 8},  {0x15, 18900, 1008, 4},
};

TEST(CDIC, XASectorsOfEveryCodingDecodeToTheirTone) {
    for (const auto& c : xaCases) {
        const double leftHz = 1000, rightHz = 1500;
        // The encoders and the sample clocks live outside the sector loop, because the decoder
        // carries its predictor from one sector to the next. Starting them afresh for each sector
        // would break the tone at the borders.
        std::array<XAEncoder, 2> enc{};
        int64_t t[2] = {0, 0};
        std::vector<Bytes> sectors;
        for (int s = 0; s < 3; ++s) {
            const Bytes groups = encodeSoundGroups(c.coding, enc, [&](int ch) {
                const double f = ch ? rightHz : leftHz;
                return int16_t(std::lround(12000 * std::sin(2 * pi * f * double(t[ch]++) / c.rate)));
            });
            sectors.push_back(xaSector(s, 1, 0, 0x64, c.coding, groups));  // form 2, audio, real time
        }
        Rig rig(openDisc(sectors));
        rig.cdic.file = 0x0100;
        rig.cdic.attenuation(0x00FF00FF);  // left to left, right to right only
        rig.command(0x2A, 0x00020000);
        // Six periods of spin-up and three sectors, which is why three blocks are expected.
        for (int i = 0; i < 9; ++i) rig.cdic.sectorTick();
        SCOPED_TRACE(::testing::Message() << std::hex << int(c.coding));
        EXPECT_EQ(rig.played.blocks, 3);
        EXPECT_EQ(rig.played.rate, c.rate);
        ASSERT_EQ(rig.played.left.size(), size_t(3 * c.perSector));
        EXPECT_EQ(CDIC::sectorCount(c.coding), c.periods);
        EXPECT_EQ(rig.cdic.audioSectorCounter, c.periods);
        EXPECT_EQ(rig.cdic.dataBuffer & 4, 4);  // audio went to the audio buffer
        EXPECT_EQ(rig.ramByte(((rig.cdic.dataBuffer & 1) ? 0x3208u : 0x2808u) + 4), sectors[2][24]);
        const std::vector<int16_t> left(rig.played.left.begin() + 64, rig.played.left.end());
        const std::vector<int16_t> right(rig.played.right.begin() + 64, rig.played.right.end());
        EXPECT_GT(toneShare(left, c.rate, leftHz), 0.9);
        const bool stereo = c.coding & 1;
        // A mono sector feeds both sides from one source, so the right side carries the left tone
        // there.
        EXPECT_GT(toneShare(right, c.rate, stereo ? rightHz : leftHz), 0.9);
        if (stereo) {
            EXPECT_LT(toneShare(right, c.rate, leftHz), 0.01);
        }
        // A quarter of the 12,000 peak, within the coding's error.
        int16_t peak = 0;
        for (int16_t v : left) peak = std::max<int16_t>(peak, v);
        // The 4-bit codes are coarser and get the wider margin: 250 against 60.
        EXPECT_NEAR(peak, 3000, c.coding & 0x10 ? 60 : 250);
    }
}

TEST(CDIC, AttenuationMixesAndCDDAPlaysAtAQuarter) {
    CDIC cdic;
    std::vector<int16_t> L, R;
    cdic.playSamples = [&](const int16_t* l, const int16_t* r, int n, int) {
        L.assign(l, l + n);
        R.assign(r, r + n);
    };
    // A mono 4-bit sector: a unit of range 0 and filter 0 whose nibbles are 0x4 (16384).
    Bytes data(2304, 0);
    // A group is 16 parameter bytes followed by 112 data bytes. With zero parameters a nibble of 4
    // decodes to 4 << 12 = 16384, and the same byte fills both units that share it.
    for (int g = 0; g < 18; ++g)
        for (int k = 0; k < 112; ++k) data[size_t(g * 128 + 16 + k)] = 0x44;
    cdic.playAudioSector(0x00, data.data());
    ASSERT_EQ(L.size(), 4032u);
    // Attenuation is still zero, which lets both sources through to both sides: (16384 + 16384) /
    // 4 = 8192. With 0xFF on the crossed paths one source is left, giving 4096.
    EXPECT_EQ(L[5], 8192);  // (a + a) × 0.25
    EXPECT_EQ(R[5], 8192);
    cdic.attenuation(0x00FF00FF);
    cdic.playAudioSector(0x00, data.data());
    EXPECT_EQ(L[5], 4096);
    EXPECT_EQ(R[5], 4096);  // mono: the right source is the same sample
    cdic.attenuation(0xFF00FF00);
    cdic.playAudioSector(0x00, data.data());
    EXPECT_EQ(L[5], 4096);  // right-to-left only
    // A range of 13 to 15 shifts by 12.
    for (int g = 0; g < 18; ++g) data[size_t(g * 128 + 4)] = 0x0F;
    cdic.attenuation(0);
    cdic.playAudioSector(0x00, data.data());
    EXPECT_EQ(L[0], 2);  // (4 + 4) × 0.25
    // Invalid codings play nothing.
    L.clear();
    // These set the channel, rate or width field of the coding to a value above 1: 0x02, 0x08, and
    // 0x20 or 0x30.
    for (uint8_t bad : {0x02, 0x08, 0x20, 0x30}) cdic.playAudioSector(bad, data.data());
    EXPECT_TRUE(L.empty());

    // CD-DA: full scale becomes ±8,191 / −8,192.
    Bytes audio(2352);
    for (int i = 0; i < 588; ++i) {
        const int16_t v = i % 2 ? 32767 : -32768;
        for (int ch = 0; ch < 2; ++ch) {
            audio[size_t(4 * i + 2 * ch)] = uint8_t(v);
            audio[size_t(4 * i + 2 * ch + 1)] = uint8_t(uint16_t(v) >> 8);
        }
    }
    int rate = 0;
    cdic.playSamples = [&](const int16_t* l, const int16_t* r, int n, int rt) {
        L.assign(l, l + n);
        R.assign(r, r + n);
        rate = rt;
    };
    // Both sides carry the same samples and the attenuation is 0, yet the result is one quarter
    // and not two: CD-DA does not pass through the mix that XA sound takes. 32767 / 4 is cut to
    // 8191.
    cdic.playCDDA(audio.data());
    ASSERT_EQ(L.size(), 588u);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(L[0], -8192);
    EXPECT_EQ(R[1], 8191);
}

TEST(CDIC, CDDATrackPlaysAndWritesOneBufferASecond) {
    std::vector<Bytes> audio(80, Bytes(2352));
    int64_t t = 0;
    for (auto& s : audio)
        for (int i = 0; i < 588; ++i, ++t) {
            // The clock t runs on from sector to sector, so the tone has no breaks. 441 Hz at
            // 44100 repeats after 100 samples and meets its top exactly at sample 25, which is why
            // the peak can be compared with 20000 / 4 without a margin.
            const auto v = int16_t(std::lround(20000 * std::sin(2 * pi * 441 * double(t) / 44100)));
            for (int ch = 0; ch < 2; ++ch) {
                s[size_t(4 * i + 2 * ch)] = uint8_t(v);
                s[size_t(4 * i + 2 * ch + 1)] = uint8_t(uint16_t(v) >> 8);
            }
        }
    Rig rig(openDisc(countingSectors(4), audio));
    rig.command(0x28, 0x00020400);
    for (int i = 0; i < 6 + 80; ++i) rig.cdic.sectorTick();
    EXPECT_EQ(rig.played.blocks, 80);
    EXPECT_EQ(rig.played.rate, 44100);
    EXPECT_GT(toneShare(rig.played.left, 44100, 441), 0.95);
    int16_t peak = 0;
    for (int16_t v : rig.played.left) peak = std::max(peak, v);
    EXPECT_EQ(peak, 5000);
    EXPECT_EQ(rig.interrupts, 1);  // only the sector at frame 0 (LBA 75) reaches a buffer
    EXPECT_EQ(rig.cdic.ram[(0xA08 + 2 * 1166) / 2], 0x01);  // CD-DA control in Q
}

TEST(CDIC, AudioMapAlternatesBuffersAndInterruptsFromItsSecondStep) {
    Rig rig(nullptr);
    std::array<XAEncoder, 2> enc{};
    int64_t t[2] = {0, 0};
    // Lays out a sector in the RAM as the drive would: the coding in the low byte of the word at
    // offset 10, the sound groups from offset 12, even bytes in the high halves.
    auto fill = [&](uint32_t at, uint8_t coding) {
        const Bytes groups = encodeSoundGroups(coding, enc, [&](int ch) {
            return int16_t(std::lround(10000 * std::sin(2 * pi * 500 * double(t[ch]++) / 18900)));
        });
        rig.cdic.ram[(at + 10) / 2] = coding;
        for (size_t i = 0; i < groups.size(); ++i) {
            auto& w = rig.cdic.ram[(at + 12 + i) / 2];
            w = uint16_t(i % 2 ? (w & 0xFF00) | groups[i] : (w & 0x00FF) | groups[i] << 8);
        }
    };
    fill(0x2800, 0x15);  // 8-bit stereo 18,900 Hz: 4 periods
    fill(0x3200, 0x15);
    // Writing the buffer address here starts the map. No disc is involved; audioTick alone drives
    // it.
    rig.cdic.writeRegister(509, 0x2800, 0xFFFF);
    EXPECT_TRUE(rig.cdic.decodingAudioMap);
    std::vector<uint16_t> addresses;
    int firstInterruptStep = -1;
    // The first step comes with the first tick and the others four periods apart, at ticks 1, 5,
    // 9, 13 and 17, which makes five steps.
    for (int period = 0; period < 1 + 4 * 4; ++period) {
        // Taken before the tick, because a step moves decodeAddress on to the other buffer.
        const uint16_t before = rig.cdic.decodeAddress;
        const int blocks = rig.played.blocks;
        rig.cdic.audioTick();
        if (rig.played.blocks != blocks) {
            addresses.push_back(before);
            if (rig.line && firstInterruptStep < 0) firstInterruptStep = int(addresses.size());
            const bool raised = rig.line;
            // Reading 506 releases the line, so line shows for each step whether that step raised
            // it.
            EXPECT_EQ(rig.cdic.readRegister(506) & 0x8000, raised ? 0x8000 : 0);
            // The buffer just played is refilled with the next stretch of the tone before its turn
            // comes again. The order matters, as both encoders and the clocks run on through every
            // fill.
            if (addresses.size() % 2) fill(0x2800, 0x15);
            else fill(0x3200, 0x15);
        }
    }
    EXPECT_EQ(addresses, (std::vector<uint16_t>{0x2800, 0x3200, 0x2800, 0x3200, 0x2800}));
    EXPECT_EQ(firstInterruptStep, 2);
    EXPECT_EQ(rig.played.rate, 18900);
    EXPECT_GT(toneShare(rig.played.left, 18900, 500), 0.9);
    // A coding byte of 0xFF ends the map at its next step.
    rig.cdic.ram[(uint32_t(rig.cdic.decodeAddress) + 10) / 2] = 0xFF;
    // The step before still has to play out its four periods, so the end marker is not seen at
    // once; eight ticks reach it.
    for (int i = 0; i < 8; ++i) rig.cdic.audioTick();
    EXPECT_FALSE(rig.cdic.decodingAudioMap);
    EXPECT_EQ(rig.cdic.decodeAddress, 0xFFFF);
}

TEST(CDIC, StateRoundTripsAndRefusedStatesChangeNothing) {
    Rig rig(openDisc(countingSectors(10)));
    rig.cdic.attenuation(0x01020304);
    rig.command(0x29, 0x00020000);
    for (int i = 0; i < 9; ++i) rig.cdic.sectorTick();
    StateWriter w;
    rig.cdic.save(w);
    // The RAM and 51 bytes of registers and counters, 16435 in all. The disc is not part of it, so
    // the second controller needs an image with the same sectors in order to continue alike.
    EXPECT_EQ(w.data.size(), size_t(8192 * 2 + 2 + 4 + 2 + 4 + 7 * 2 + 1 + 3 + 4 + 2 + 1 + 2 + 4 + 8));
    CDIC other(openDisc(countingSectors(10)));
    StateReader r(w.data);
    ASSERT_TRUE(other.load(r));
    EXPECT_EQ(r.remaining(), 0);
    StateWriter again;
    other.save(again);
    EXPECT_EQ(again.data, w.data);
    // Both continue alike.
    rig.cdic.sectorTick();
    other.sectorTick();
    EXPECT_EQ(other.ram, rig.cdic.ram);

    // The RAM leads the state, each word low byte first.
    {
        CDIC words;
        words.ram[1] = 0xA1B2;
        StateWriter ww;
        words.save(ww);
        EXPECT_EQ(ww.data[2], 0xB2);
        EXPECT_EQ(ww.data[3], 0xA1);
        ww.data[8190 * 2] = 0x34;
        ww.data[8190 * 2 + 1] = 0x12;
        StateReader wr(ww.data);
        ASSERT_TRUE(words.load(wr));
        EXPECT_EQ(words.ram[8190], 0x1234);
        EXPECT_EQ(words.ram[1], 0xA1B2);
    }

    const size_t tail = w.data.size();
    struct Bad {
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    // Offset of the second of the three single bytes in the sum above. The decode address lies 9
    // bytes further on, past the third single byte and the fields of 4, 2 and 1 bytes.
    const size_t mode = 8192 * 2 + 2 + 4 + 2 + 4 + 14 + 1 + 1;
    const size_t decode = mode + 2 + 4 + 3;
    // The first two put 5 and 7 into single-byte fields. The next two give decode addresses 0x2900
    // and 0x0002, low byte first, where no audio buffer starts. The last has no bytes to patch and
    // cuts one byte off the end instead.
    for (const Bad& bad : {Bad{mode, {5}}, Bad{mode + 1, {7}}, Bad{decode, {0x00, 0x28 | 0x01}}, Bad{decode, {0x02, 0x00}},
                           Bad{tail - 1, {}}}) {
        auto bytes = w.data;
        if (bad.bytes.empty()) bytes.resize(bad.offset);
        for (size_t i = 0; i < bad.bytes.size(); ++i) bytes[bad.offset + i] = bad.bytes[i];
        CDIC target;
        StateWriter before;
        target.save(before);
        StateReader rr(bytes);
        EXPECT_FALSE(target.load(rr)) << bad.offset;
        StateWriter after;
        target.save(after);
        // Even the cut state, whose lack shows only at its last field, must leave the controller
        // as it was, so load may not keep fields before all of them are accepted.
        EXPECT_EQ(after.data, before.data) << bad.offset;
    }
}

}  // namespace
