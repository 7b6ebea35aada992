// Backup memory kinds, the EEPROM bit protocol through DMA, battery images with the
// clock's block, and the clock's calendar.

#include "systems/gba/GBACore.hpp"
#include "systems/gba/tests/GBATestROM.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantile::gba::testing {
namespace {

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
    std::copy(m.begin(), m.end(), rom.begin() + 0x201);  // not word aligned
    EXPECT_EQ(GBASave::detect(rom), GBASave::Kind::sram);
}

TEST(GBABackup, SRAMBatteryRoundTrip) {
    auto core = coreWith("SRAM_V");
    EXPECT_FALSE(core.batteryRAM());
    core.machine().bus.writeMemory8(0x0E000010, 0x5A);
    auto image = core.batteryRAM();
    ASSERT_TRUE(image);
    ASSERT_EQ(image->size(), 32768u);
    auto other = coreWith("SRAM_V");
    other.setBatteryRAM(image);
    EXPECT_EQ(other.machine().bus.readMemory8(0x0E000010), 0x5Au);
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
    EXPECT_EQ(core.batteryRAM(), save);
}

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
        m.bus.writeMemory8(0x0E000000, 0xF0);
        flashCommand(m, 0xA0);
        m.bus.writeMemory8(0x0E003123, 0xF3);
        EXPECT_EQ(m.bus.readMemory8(0x0E003123), 0xF3u);
        flashCommand(m, 0xA0);
        m.bus.writeMemory8(0x0E003123, 0x0F);  // programming only clears bits
        EXPECT_EQ(m.bus.readMemory8(0x0E003123), 0x03u);
        if (size == 131072) {
            flashCommand(m, 0xB0);
            m.bus.writeMemory8(0x0E000000, 1);
            flashCommand(m, 0xA0);
            m.bus.writeMemory8(0x0E000005, 0x42);
            EXPECT_EQ(m.cartSave.data[0x10005], 0x42);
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
        m.bus.writeMemory8(0x0E003123, 0x30);
        EXPECT_EQ(m.bus.readMemory8(0x0E003123), 0xFFu);
    }
}

// Sends request bits to the EEPROM by DMA 3 from external RAM, as games do.
void eepromDMA(GBAMachine& m, const std::vector<int>& bits) {
    for (size_t i = 0; i < bits.size(); ++i) m.bus.writeMemory16(0x02000000 + 2 * i, static_cast<uint16_t>(bits[i]));
    m.bus.writeMemory32(0x040000D4, 0x02000000);
    m.bus.writeMemory32(0x040000D8, 0x0D000000);
    m.bus.writeMemory32(0x040000DC, 0x80000000 | static_cast<uint32_t>(bits.size()));
    letTransfersStart(m);
}

std::vector<int> readRequest(int width, uint32_t address) {
    std::vector<int> b = {1, 1};
    for (int i = width - 1; i >= 0; --i) b.push_back(address >> i & 1);
    b.push_back(0);
    return b;
}

std::vector<int> writeRequest(int width, uint32_t address, uint64_t value) {
    std::vector<int> b = {1, 0};
    for (int i = width - 1; i >= 0; --i) b.push_back(address >> i & 1);
    for (int i = 63; i >= 0; --i) b.push_back(static_cast<int>(value >> i & 1));
    b.push_back(0);
    return b;
}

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
        EXPECT_EQ(image->size(), width == 6 ? 512u : 8192u);
        auto other = coreWith("EEPROM_V");
        other.setBatteryRAM(image);
        EXPECT_EQ(other.machine().cartSave.eepromAddressBits, width);
        EXPECT_EQ(eepromRead(other.machine(), width, 3), 0x0123456789ABCDEFull);
    }
}

TEST(GBABackup, EEPROMRequestStopsGrowing) {
    auto core = coreWith("EEPROM_V");
    GBASave& s = core.machine().cartSave;
    for (int i = 0; i < 10000; ++i) s.writeEEPROM(1);
    EXPECT_EQ(s.eepromBits.size(), GBASave::maxRequestBits);
}

TEST(GBABackup, HostileEEPROMStateIsRefused) {
    auto core = coreWith("EEPROM_V");
    GBASave& s = core.machine().cartSave;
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
    ASSERT_EQ(image->size(), 12u);  // only the clock while the SRAM holds nothing
    EXPECT_EQ(std::string(image->begin(), image->begin() + 4), "GBAR");

    // A clock block alone sets only the time base.
    std::vector<uint8_t> block = {'G', 'B', 'A', 'R'};
    int64_t t = 900000000;
    for (int i = 0; i < 8; ++i) block.push_back(static_cast<uint8_t>(t >> (8 * i)));
    auto other = coreWith("SRAM_V");
    other.setBatteryRAM(block);
    EXPECT_EQ(other.machine().rtc.baseSeconds, t);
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
    auto port = [&](int v) { m.bus.writeMemory16(0x080000C4, static_cast<uint16_t>(v)); };
    m.bus.writeMemory16(0x080000C8, 1);
    m.bus.writeMemory16(0x080000C6, 7);
    port(1);
    port(5);
    for (int i = 0; i < 8; ++i) {
        int bit = command >> i & 1;
        port(4 | bit << 1);
        port(5 | bit << 1);
    }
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
    EXPECT_EQ(d, (std::vector<uint8_t>{0x26, 0x01, 0x01, 0x04, 0x00, 0x00, 0x00}));
    EXPECT_EQ(clockRead(core.machine(), 0xC6, 1), std::vector<uint8_t>{0x40});  // control byte
}

}  // namespace
}  // namespace vantile::gba::testing
