// Backup memory kinds, the EEPROM bit protocol through DMA, battery images with the
// clock's block, and the clock's calendar.

#include "systems/gba/GBACore.hpp"
#include "systems/gba/GBARTC.hpp"
#include "systems/gba/tests/GBATestROM.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantile::gba::testing {
namespace {

// The marker string placed in the ROM is the only thing that selects the backup kind here, so two
// cores built with the same marker take each other's battery images. An empty marker gives the
// SRAM default.
GBACore coreWith(const std::string& marker) { return GBACore(romWithCode({spin}, 0x400, marker), "save.gba"); }

TEST(GBABackup, KindFromMarkers) {
    const std::pair<std::string, GBASave::Kind> cases[] = {
        {"", GBASave::Kind::sram},          {"SRAM_V110", GBASave::Kind::sram},
        {"FLASH_V120", GBASave::Kind::flash64}, {"FLASH512_V130", GBASave::Kind::flash64},
        {"FLASH1M_V102", GBASave::Kind::flash128}, {"EEPROM_V124", GBASave::Kind::eeprom},
    };
    for (auto& [marker, kind] : cases) {
        SCOPED_TRACE(marker);
        EXPECT_EQ(GBASave::detect(romWithCode({spin}, 0x400, marker)), kind);
    }
    auto rom = romWithCode({spin}, 0x400);
    std::string m = "FLASH1M_V";
    // Offset 0x201 is one past a word boundary, so the scan does not see the string and the answer
    // falls back to sram, as for a ROM with no marker. If it were found, the result would be
    // flash128.
    std::copy(m.begin(), m.end(), rom.begin() + 0x201);  // not word aligned
    EXPECT_EQ(GBASave::detect(rom), GBASave::Kind::sram);
}

TEST(GBABackup, SRAMBatteryRoundTrip) {
    auto core = coreWith("SRAM_V");
    // A backup nobody has written gives no image at all, so an untouched game does not produce a
    // save. The single byte written next is enough to yield the full 32 KiB.
    EXPECT_FALSE(core.batteryRAM());
    core.machine().bus.writeMemory8(0x0E000010, 0x5A);
    auto image = core.batteryRAM();
    ASSERT_TRUE(image);
    ASSERT_EQ(image->size(), 32768u);
    auto other = coreWith("SRAM_V");
    other.setBatteryRAM(image);
    EXPECT_EQ(other.machine().bus.readMemory8(0x0E000010), 0x5Au);
    // The achievement address space puts the backup at 0x48000, after 32 KiB of internal and 256
    // KiB of external work RAM (0x8000 + 0x40000). Offset 0x10 in the SRAM is therefore 0x48010.
    EXPECT_EQ(other.achievementByte(0x48010), 0x5A);
}

// A fresh battery RAM reads 0xFF as the hardware's does (the timing suite's save
// programs), a fresh flash or EEPROM erased; a loaded save keeps every byte it holds.
TEST(GBABackup, FreshBackupContentsAndLoadedSaves) {
    const std::pair<std::string, uint8_t> fresh[] = {
        {"SRAM_V110", 0xFF}, {"", 0xFF}, {"FLASH_V120", 0xFF}, {"FLASH1M_V102", 0xFF}, {"EEPROM_V124", 0xFF}};
    for (auto& [marker, byte] : fresh) {
        SCOPED_TRACE(marker);
        auto core = coreWith(marker);
        const auto& data = core.machine().cartSave.data;
        ASSERT_FALSE(data.empty());
        EXPECT_EQ(std::count(data.begin(), data.end(), byte), long(data.size()));
        // The EEPROM is left out because it answers serially at 0x0D000000 and not as bytes at
        // 0x0E000000; its contents are checked only through the data array above.
        if (core.machine().cartSave.kind != GBASave::Kind::eeprom)
            for (uint32_t a : {0x0E000000u, 0x0E000123u, 0x0E007FFFu}) EXPECT_EQ(core.machine().bus.readMemory8(a), byte);
    }
    std::vector<uint8_t> save(32768, 0xFF);
    save[0x20] = 0x00;
    save[0x21] = 0x42;
    auto core = coreWith("SRAM_V");
    core.setBatteryRAM(save);
    for (uint32_t i = 0; i < save.size(); ++i)
        if (core.machine().bus.readMemory8(0x0E000000 + i) != save[i]) FAIL() << "byte " << i << " of the save changed";
    // A loaded save is handed back whole even though the game has written nothing since, unlike
    // the fresh SRAM above, which gives no image.
    EXPECT_EQ(core.batteryRAM(), save);
}

// Every flash command needs this unlock pair, 0xAA then 0x55 at these two addresses, before the
// command byte. Some commands are only half done when it returns: 0xA0 waits for the byte to
// program, 0xB0 for the bank number and 0x80 for a second unlock and the erase itself. The caller
// must send that write next.
void flashCommand(GBAMachine& m, uint8_t command) {
    m.bus.writeMemory8(0x0E005555, 0xAA);
    m.bus.writeMemory8(0x0E002AAA, 0x55);
    m.bus.writeMemory8(0x0E005555, command);
}

TEST(GBABackup, FlashProtocolAndBothSizes) {
    for (auto [marker, size, id0, id1] : {std::tuple{"FLASH512_V", 65536u, 0x32u, 0x1Bu},
                                          std::tuple{"FLASH1M_V", 131072u, 0x62u, 0x13u}}) {
        SCOPED_TRACE(marker);
        auto core = coreWith(marker);
        GBAMachine& m = core.machine();
        flashCommand(m, 0x90);
        EXPECT_EQ(m.bus.readMemory8(0x0E000000), id0);
        EXPECT_EQ(m.bus.readMemory8(0x0E000001), id1);
        // Leaves identification, so that the reads below return stored bytes and no longer the two
        // ID bytes.
        m.bus.writeMemory8(0x0E000000, 0xF0);
        flashCommand(m, 0xA0);
        m.bus.writeMemory8(0x0E003123, 0xF3);
        EXPECT_EQ(m.bus.readMemory8(0x0E003123), 0xF3u);
        flashCommand(m, 0xA0);
        // 0xF3 is already stored, so writing 0x0F leaves 0xF3 & 0x0F = 0x03. Getting a 1 bit back
        // takes an erase.
        m.bus.writeMemory8(0x0E003123, 0x0F);  // programming only clears bits
        EXPECT_EQ(m.bus.readMemory8(0x0E003123), 0x03u);
        // Only the 128 KiB part has a second bank. Window offset 5 in bank 1 lands at 0x10000 + 5
        // in the data array.
        if (size == 131072) {
            flashCommand(m, 0xB0);
            m.bus.writeMemory8(0x0E000000, 1);
            flashCommand(m, 0xA0);
            m.bus.writeMemory8(0x0E000005, 0x42);
            EXPECT_EQ(m.cartSave.data[0x10005], 0x42);
            // Bank 0 must be selected again, because the erase below acts on the current bank. In
            // bank 1 the byte at 0x3123 is still 0xFF, and the final check would pass without any
            // erase.
            flashCommand(m, 0xB0);
            m.bus.writeMemory8(0x0E000000, 0);
        }
        auto image = core.batteryRAM();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), size);
        auto other = coreWith(marker);
        other.setBatteryRAM(image);
        EXPECT_EQ(other.machine().bus.readMemory8(0x0E003123), 0x03u);
        // Sector erase clears 4 KiB of the current bank.
        flashCommand(m, 0x80);
        m.bus.writeMemory8(0x0E005555, 0xAA);
        m.bus.writeMemory8(0x0E002AAA, 0x55);
        // The erase byte goes to an address inside the sector, not to 0x5555: 0x3123 picks 0x3000
        // to 0x3FFF.
        m.bus.writeMemory8(0x0E003123, 0x30);
        EXPECT_EQ(m.bus.readMemory8(0x0E003123), 0xFFu);
    }
}

// The earliest marker wins whatever its kind; a 64 KiB part takes the bank command but
// stays in its one bank; identification lasts until 0xF0 and a sector erase stays in its
// bank.
TEST(GBABackup, EarliestMarkerBankSwitchAndErasesByBank) {
    auto rom = romWithCode({spin}, 0x400);
    std::string sram = "SRAM_V", eeprom = "EEPROM_V";
    std::copy(sram.begin(), sram.end(), rom.begin() + 0x100);
    std::copy(eeprom.begin(), eeprom.end(), rom.begin() + 0x200);
    EXPECT_EQ(GBASave::detect(rom), GBASave::Kind::sram);

    auto small = coreWith("FLASH512_V");
    GBAMachine& m = small.machine();
    flashCommand(m, 0xB0);
    m.bus.writeMemory8(0x0E000000, 1);
    // The bank number is consumed even though the bank stays 0. Were the state left waiting for
    // it, the identify command that follows would be misread.
    EXPECT_EQ(m.cartSave.flashBank, 0);
    EXPECT_EQ(m.cartSave.flashState, GBASave::ready);
    flashCommand(m, 0x90);
    m.bus.writeMemory8(0x0E001234, 0x12);  // not a command: still identifying
    EXPECT_EQ(m.bus.readMemory8(0x0E000000), 0x32u);
    m.bus.writeMemory8(0x0E001234, 0xF0);
    EXPECT_EQ(m.bus.readMemory8(0x0E000000), 0xFFu);

    auto big = coreWith("FLASH1M_V");
    GBAMachine& b = big.machine();
    // Fresh flash is all 0xFF, which an erase would not change. Zeros make the erased sector and
    // its untouched neighbours tell apart.
    std::fill(b.cartSave.data.begin(), b.cartSave.data.end(), 0x00);
    flashCommand(b, 0xB0);
    b.bus.writeMemory8(0x0E000000, 1);
    flashCommand(b, 0x80);
    b.bus.writeMemory8(0x0E005555, 0xAA);
    b.bus.writeMemory8(0x0E002AAA, 0x55);
    b.bus.writeMemory8(0x0E003123, 0x30);
    const auto& d = b.cartSave.data;
    // Sector 0x3000 of bank 1 starts at 0x10000 + 0x3000 = 0x13000. The bytes just outside both
    // ends, and the same sector in bank 0, must stay zero.
    EXPECT_TRUE(std::all_of(d.begin() + 0x13000, d.begin() + 0x14000, [](uint8_t v) { return v == 0xFF; }));
    EXPECT_EQ(d[0x12FFF], 0);
    EXPECT_EQ(d[0x14000], 0);
    EXPECT_EQ(d[0x3000], 0);  // bank 0 untouched
    EXPECT_TRUE(b.cartSave.dirty);
}

// Sends request bits to the EEPROM by DMA 3 from external RAM, as games do.
void eepromDMA(GBAMachine& m, const std::vector<int>& bits) {
    // Each request bit takes a whole halfword, with its value in bit 0, since the EEPROM has one
    // data line.
    for (size_t i = 0; i < bits.size(); ++i) m.bus.writeMemory16(0x02000000 + 2 * i, static_cast<uint16_t>(bits[i]));
    m.bus.writeMemory32(0x040000D4, 0x02000000);
    m.bus.writeMemory32(0x040000D8, 0x0D000000);
    // Bit 31 enables the channel and the low half is the count. The other control bits are zero,
    // which means halfword units, an immediate start and incrementing addresses.
    m.bus.writeMemory32(0x040000DC, 0x80000000 | static_cast<uint32_t>(bits.size()));
    letTransfersStart(m);
}

// A read request is 1 1, the address from its top bit down, then a closing 0. Width 6 and address
// 3 give 1 1 0 0 0 0 1 1 0, nine bits; width 14 gives 17.
std::vector<int> readRequest(int width, uint32_t address) {
    std::vector<int> b = {1, 1};
    for (int i = width - 1; i >= 0; --i) b.push_back(address >> i & 1);
    b.push_back(0);
    return b;
}

// A write request opens with 1 0 and carries 64 data bits, top bit first, between the address and
// the closing 0: 73 bits for width 6, 81 for width 14.
std::vector<int> writeRequest(int width, uint32_t address, uint64_t value) {
    std::vector<int> b = {1, 0};
    for (int i = width - 1; i >= 0; --i) b.push_back(address >> i & 1);
    for (int i = 63; i >= 0; --i) b.push_back(static_cast<int>(value >> i & 1));
    b.push_back(0);
    return b;
}

// Reads one 8-byte block in two transfers: the first sends the request, the second fetches the
// reply. The order matters, as the reply exists only once the request is complete. The reply is 68
// halfwords, 4 leading bits to skip and then 64 data bits, top bit first, which the loop shifts
// into the result.
uint64_t eepromRead(GBAMachine& m, int width, uint32_t address) {
    eepromDMA(m, readRequest(width, address));
    m.bus.writeMemory32(0x040000D4, 0x0D000000);
    m.bus.writeMemory32(0x040000D8, 0x02001000);
    m.bus.writeMemory32(0x040000DC, 0x80000000 | 68);
    letTransfersStart(m);
    uint64_t v = 0;
    for (int i = 4; i < 68; ++i) v = v << 1 | (m.bus.readMemory16(0x02001000 + 2 * i, false) & 1);
    return v;
}

TEST(GBABackup, EEPROMThroughDMAForBothWidths) {
    // Nothing tells the core which width is in use. The two rounds use the same marker, block and
    // value, so the width has to come from the request's length.
    for (int width : {6, 14}) {
        SCOPED_TRACE(width);
        auto core = coreWith("EEPROM_V");
        GBAMachine& m = core.machine();
        EXPECT_EQ(m.bus.readMemory16(0x0D000000, false), 1u);  // idle reads 1
        eepromDMA(m, writeRequest(width, 3, 0x0123456789ABCDEFull));
        EXPECT_EQ(m.bus.readMemory16(0x0D000000, false), 1u);  // the write happens, then ready
        EXPECT_EQ(m.cartSave.eepromAddressBits, width);
        EXPECT_EQ(eepromRead(m, width, 3), 0x0123456789ABCDEFull);
        auto image = core.batteryRAM();
        ASSERT_TRUE(image);
        // 6 address bits name 64 blocks of 8 bytes, 512 in all. The wide part holds 1024 blocks,
        // 8192 bytes, fewer than 14 bits could name.
        EXPECT_EQ(image->size(), width == 6 ? 512u : 8192u);
        auto other = coreWith("EEPROM_V");
        other.setBatteryRAM(image);
        // The second core has seen no request yet, so its width comes from the size of the image
        // alone.
        EXPECT_EQ(other.machine().cartSave.eepromAddressBits, width);
        EXPECT_EQ(eepromRead(other.machine(), width, 3), 0x0123456789ABCDEFull);
    }
}

TEST(GBABackup, EEPROMRequestStopsGrowing) {
    auto core = coreWith("EEPROM_V");
    GBASave& s = core.machine().cartSave;
    // The bits are fed in directly, without a DMA, so no end of transfer closes the request and
    // only the cap can stop the buffer.
    for (int i = 0; i < 10000; ++i) s.writeEEPROM(1);
    EXPECT_EQ(s.eepromBits.size(), GBASave::maxRequestBits);
}

TEST(GBABackup, HostileEEPROMStateIsRefused) {
    auto core = coreWith("EEPROM_V");
    GBASave& s = core.machine().cartSave;
    // Builds a saved state with chosen field values by changing a copy, so the core's own save is
    // untouched. Saving writes the values as they are; the check is made on loading.
    auto stateWith = [&](int width, size_t bits, size_t reply) {
        GBASave copy = s;
        copy.eepromAddressBits = width;
        copy.eepromBits.assign(bits, 1);
        copy.eepromOutput.assign(reply, 0);
        StateWriter w;
        copy.saveState(w);
        return w.data;
    };
    struct Row {
        int width;
        size_t bits, reply;
        bool ok;
    };
    // The limits are 81 request bits, the longest write (2 + 14 + 64 + 1), and 68 reply bits. They
    // hold for either width, so 81 passes with width 6. Width 0 is accepted too, while 20 and 64
    // are refused, as are 82 request bits and 69 reply bits.
    for (Row r : {Row{0, 0, 0, true}, Row{6, 81, 68, true}, Row{14, 9, 0, true}, Row{20, 0, 0, false},
                  Row{64, 0, 0, false}, Row{6, 82, 0, false}, Row{6, 0, 69, false}}) {
        SCOPED_TRACE(r.width);
        auto bytes = stateWith(r.width, r.bits, r.reply);
        GBASave target = s;
        StateReader rd(bytes);
        target.loadState(rd);
        EXPECT_EQ(rd.ok(), r.ok);
    }
}

TEST(GBAClock, BatteryBlockAndClamp) {
    auto core = coreWith("SRAM_V");
    GBAMachine& m = core.machine();
    EXPECT_FALSE(core.batteryRAM());
    m.bus.writeMemory16(0x080000C8, 1);  // the game touches the clock port
    auto image = core.batteryRAM();
    ASSERT_TRUE(image);
    // 12 bytes are the 4-byte tag and an 8-byte time base, lowest byte first.
    ASSERT_EQ(image->size(), 12u);  // only the clock while the SRAM holds nothing
    EXPECT_EQ(std::string(image->begin(), image->begin() + 4), "GBAR");

    // A clock block alone sets only the time base.
    std::vector<uint8_t> block = {'G', 'B', 'A', 'R'};
    int64_t t = 900000000;
    for (int i = 0; i < 8; ++i) block.push_back(static_cast<uint8_t>(t >> (8 * i)));
    auto other = coreWith("SRAM_V");
    other.setBatteryRAM(block);
    EXPECT_EQ(other.machine().rtc.baseSeconds, t);
    // Loading only a clock must not count as backup contents, or the next image would gain 32 KiB
    // of SRAM the game never wrote.
    EXPECT_FALSE(other.machine().cartSave.dirty);

    // An absurd time base is clamped, and the calendar stays sane.
    for (int64_t absurd : {INT64_MAX, INT64_MIN}) {
        std::vector<uint8_t> b = {'G', 'B', 'A', 'R'};
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(absurd) >> (8 * i)));
        other.setBatteryRAM(b);
        auto d = GBARTC::decompose(other.machine().rtc.currentSeconds(other.machine().bus.cycles));
        EXPECT_GE(d.year, 1900);
        EXPECT_LE(d.year, 2200);
    }
    auto d = GBARTC::decompose(GBARTC::startSeconds);
    EXPECT_EQ(d.year, 2026);
    EXPECT_EQ(d.month, 1);
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(d.weekday, 4);  // a Thursday
}

// Bit-bangs the clock's serial port: command byte, then reads `count` bytes.
std::vector<uint8_t> clockRead(GBAMachine& m, uint8_t command, int count) {
    // In the data port, bit 0 is the serial clock SCK, bit 1 the data line SIO and bit 2 the
    // select line CS.
    auto port = [&](int v) { m.bus.writeMemory16(0x080000C4, static_cast<uint16_t>(v)); };
    m.bus.writeMemory16(0x080000C8, 1);
    // All three pins are outputs while the command is sent. This also undoes the input setting the
    // previous call leaves behind.
    m.bus.writeMemory16(0x080000C6, 7);
    port(1);
    port(5);
    // Bits go lowest first, each set up with SCK low and held while SCK rises. For 0xA6 the first
    // three bits are 0, 1, 1, so the port is written 4, 5, 6, 7, 6, 7.
    for (int i = 0; i < 8; ++i) {
        int bit = command >> i & 1;
        port(4 | bit << 1);
        port(5 | bit << 1);
    }
    // SIO turns into an input before the reply; as an output it would read back the console's own
    // level.
    m.bus.writeMemory16(0x080000C6, 5);
    std::vector<uint8_t> out;
    for (int b = 0; b < count; ++b) {
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i) {
            port(4);
            port(5);
            v = static_cast<uint8_t>(v | ((m.bus.readMemory16(0x080000C4, false) >> 1 & 1) << i));
        }
        out.push_back(v);
    }
    port(1);
    return out;
}

TEST(GBAClock, ReadsDateThroughThePort) {
    auto core = coreWith("SRAM_V");
    auto d = clockRead(core.machine(), 0xA6, 7);  // read date and time
    // The bytes are binary-coded decimal: year within the century, month, day, weekday, hour,
    // minute, second. Less than a second of machine time has passed, so the clock still shows its
    // start.
    EXPECT_EQ(d, (std::vector<uint8_t>{0x26, 0x01, 0x01, 0x04, 0x00, 0x00, 0x00}));
    EXPECT_EQ(clockRead(core.machine(), 0xC6, 1), std::vector<uint8_t>{0x40});  // control byte
}

// The clock on its own, bit-banged at a given cycle count.
struct ClockPort {
    // Time moves only when a test changes the cycle count, so the seconds read back are exact
    // however many port writes a command takes.
    GBARTC rtc;
    int64_t cycles = 0;
    void port(int v) { rtc.write(0xC4, static_cast<uint16_t>(v), cycles); }
    void begin() {
        rtc.write(0xC6, 7, cycles);
        port(1);  // CS low, SCK high
        port(5);  // CS high
    }
    void sendByte(uint8_t v) {
        for (int i = 0; i < 8; ++i) {
            int bit = v >> i & 1;
            port(4 | bit << 1);
            port(5 | bit << 1);
        }
    }
    // Sends the command and its data with SIO as an output, then reads the reply with SIO as an
    // input. Passing fewer data bytes than the command expects ends it early, which the short time
    // write below relies on.
    std::vector<uint8_t> command(uint8_t c, const std::vector<uint8_t>& data, int replyBytes = 0) {
        begin();
        sendByte(c);
        for (uint8_t b : data) sendByte(b);
        std::vector<uint8_t> out;
        rtc.write(0xC6, 5, cycles);  // SIO in
        for (int n = 0; n < replyBytes; ++n) {
            uint8_t v = 0;
            for (int i = 0; i < 8; ++i) {
                port(4);
                port(5);
                v = static_cast<uint8_t>(v | (rtc.read(0xC4) >> 1 & 1) << i);
            }
            out.push_back(v);
        }
        rtc.write(0xC6, 7, cycles);
        port(1);  // CS low ends it
        return out;
    }
};

TEST(GBAClock, SettingTimeDateResetAndDroppedWrites) {
    using Bytes = std::vector<uint8_t>;
    ClockPort c;
    EXPECT_EQ(c.command(0xE6, {}, 3), (Bytes{0x00, 0x00, 0x00}));
    // 16777216 cycles are one second of the console's clock.
    c.cycles = 16777216;
    EXPECT_EQ(c.command(0xE6, {}, 3), (Bytes{0x00, 0x00, 0x01}));

    // 23:59:58, then two seconds later the date has moved on.
    c.command(0x66, {0x23, 0x59, 0x58});
    EXPECT_EQ(c.command(0xE6, {}, 3), (Bytes{0x23, 0x59, 0x58}));
    c.cycles += 2 * 16777216;
    EXPECT_EQ(c.command(0xA6, {}, 7), (Bytes{0x26, 0x01, 0x02, 0x05, 0x00, 0x00, 0x00}));

    // A date with month 0 and day 45 is month 1, day 31; a PM-flagged hour counts its digits.
    c.command(0x26, {0x30, 0x00, 0x45, 0x03, 0x52, 0x30, 0x15});
    EXPECT_EQ(c.command(0xA6, {}, 7), (Bytes{0x30, 0x01, 0x31, 0x04, 0x12, 0x30, 0x15}));

    // Lowering CS in the middle of a write drops its data; the next command starts afresh.
    c.begin();
    c.sendByte(0x66);
    c.sendByte(0x01);
    c.port(1);
    EXPECT_EQ(c.command(0xE6, {}, 3), (Bytes{0x12, 0x30, 0x15}));
    // A short time write leaves the clock as it was.
    c.command(0x66, {0x01});
    EXPECT_EQ(c.command(0xE6, {}, 3), (Bytes{0x12, 0x30, 0x15}));

    // The control byte keeps its bit 7; reset clears it and returns to 2026-01-01.
    c.command(0x46, {0xFF});
    EXPECT_EQ(c.command(0xC6, {}, 1), Bytes{0x7F});
    c.command(0x06, {});
    EXPECT_EQ(c.command(0xC6, {}, 1), Bytes{0x00});
    // Three seconds of cycles have passed by now, yet the time reads 00:00:00, so the reset counts
    // from the current cycle and not from cycle 0.
    EXPECT_EQ(c.command(0xA6, {}, 7), (Bytes{0x26, 0x01, 0x01, 0x04, 0x00, 0x00, 0x00}));

    // The port reads back only what the console drives, with SIO from the clock when it is
    // an input.
    c.rtc.write(0xC6, 7, c.cycles);
    // Bit 3 is not among the driven pins in direction 7, so 0x0F reads back as 0x07.
    c.port(0x0F);
    EXPECT_EQ(c.rtc.read(0xC4), 0x07u);
    // With direction 5 the console drives only bits 0 and 2. The clock's level fills bit 1: 0x05
    // becomes 0x07 at level 1 and stays 0x05 at level 0.
    c.rtc.sioLevel = 1;
    c.rtc.write(0xC6, 5, c.cycles);
    c.port(0x05);
    EXPECT_EQ(c.rtc.read(0xC4), 0x07u);
    c.rtc.sioLevel = 0;
    EXPECT_EQ(c.rtc.read(0xC4), 0x05u);
}

TEST(GBAClock, PortReadsROMUntilReadEnable) {
    auto rom = romWithCode({spin}, 0x400);
    rom[0xC4] = 0xAB;
    rom[0xC5] = 0xCD;
    GBACore core(rom, "clock.gba");
    GBAMachine& m = core.machine();
    EXPECT_EQ(m.bus.readMemory16(0x080000C4, false), 0xCDABu);
    m.bus.writeMemory16(0x080000C8, 1);
    // The low four bits belong to the port pins and are masked off. The other twelve must be 0,
    // where the ROM's 0xCDAB would leave 0xCDA0.
    EXPECT_EQ(m.bus.readMemory16(0x080000C4, false) & 0xFFF0, 0u);
}

}  // namespace
}  // namespace vantile::gba::testing
