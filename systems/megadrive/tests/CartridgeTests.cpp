// Cartridge ROM mapping, save memory detection and window, serial EEPROM protocol.

#include "CoreFixture.hpp"

using namespace mdtest;

namespace {

std::vector<uint8_t> withSave(size_t size, uint8_t type, uint32_t start, uint32_t end, const char* product = "") {
    auto rom = cartridge({0x60FE}, size);
    putText(rom, 0x180, product);
    putText(rom, 0x1B0, "RA");
    rom[0x1B2] = type;
    rom[0x1B3] = 0x20;
    for (int i = 0; i < 4; ++i) {
        rom[0x1B4 + i] = uint8_t(start >> (24 - 8 * i));
        rom[0x1B8 + i] = uint8_t(end >> (24 - 8 * i));
    }
    return rom;
}

// Drives the EEPROM through the machine's save window.
struct Wires {
    MegaDriveMachine& m;
    void scl(int v) { m.write8(0x200000, uint8_t(v)); }
    void sda(int v) { m.write8(0x200001, uint8_t(v)); }
    int read() { return m.read8(0x200001) & 1; }
    void start() { sda(1); scl(1); sda(0); scl(0); }
    void stop() { sda(0); scl(1); sda(1); }
    bool send(int byte) {
        for (int b = 7; b >= 0; --b) {
            sda((byte >> b) & 1);
            scl(1);
            scl(0);
        }
        sda(1);
        scl(1);
        bool ack = read() == 0;
        scl(0);
        return ack;
    }
    int receive(bool ack) {
        sda(1);
        int v = 0;
        for (int b = 0; b < 8; ++b) {
            scl(1);
            v = v << 1 | read();
            scl(0);
        }
        sda(ack ? 0 : 1);
        scl(1);
        scl(0);
        sda(1);
        return v;
    }
};

}  // namespace

TEST(MegaDriveCartridge, MirroringPaddingAndBankRegisters) {
    auto rom = cartridge({0x60FE}, 0x80000);
    rom[0x100] = 0x42;
    MegaDriveCore small(rom, "a.md", BuiltInSystem::megadrive);
    EXPECT_EQ(small.machine().read8(0x080100), 0x42);
    auto three = cartridge({0x60FE}, 0x300000);
    MegaDriveCore padded(three, "a.md", BuiltInSystem::megadrive);
    EXPECT_EQ(padded.machine().romSize, 0x400000u);
    EXPECT_EQ(padded.machine().read8(0x300000), 0xFF);
    // A 5 MiB image: bank 7 set to 9 maps 0x380000 to image offset 0x480000.
    auto five = cartridge({0x60FE}, 0x500000);
    five[0x480000] = 0x99;
    MegaDriveCore banked(five, "a.md", BuiltInSystem::megadrive);
    MegaDriveMachine& m = banked.machine();
    EXPECT_TRUE(m.hasSSF2Mapper);
    m.write8(0xA130FF, 0x09);
    EXPECT_EQ(m.read8(0x380000), 0x99);
    m.write8(0xA130FF, 0xC9);
    EXPECT_EQ(m.banks[7], 9);
    m.write8(0xA130FE, 0x01);  // even addresses are not bank registers
    EXPECT_EQ(m.banks[7], 9);
    small.machine().write8(0xA130FF, 0x09);
    EXPECT_EQ(small.machine().banks[7], 7);
}

TEST(MegaDriveCartridge, SaveMemoryDetectionAndWindow) {
    struct Case {
        size_t size;
        uint8_t type;
        uint32_t start, end;
        int64_t windowStart, windowEnd;
        bool oddOnly, evenOnly;
    } cases[] = {
        {0x1000, 0xF8, 0x200001, 0x203FFF, 0x200000, 0x203FFF, true, false},
        {0x1000, 0xF0, 0x200000, 0x20FFFE, 0x200000, 0x20FFFF, false, true},
        {0x1000, 0xE0, 0x200000, 0x20FFFF, 0x200000, 0x20FFFF, false, false},
        {0x1000, 0xF8, 0x210000, 0x200000, 0x200000, 0x20FFFF, true, false},  // reversed: default
        {0x1000, 0xF8, 0x200001, 0x400001, 0x200000, 0x20FFFF, true, false},  // too large: default
        {0x100000, 0xF8, 0x000001, 0x00FFFF, 0x200000, 0x20FFFF, true, false},  // inside the ROM: default
    };
    for (const auto& c : cases) {
        MegaDriveCore core(withSave(c.size, c.type, c.start, c.end), "a.md", BuiltInSystem::megadrive);
        MegaDriveMachine& m = core.machine();
        ASSERT_TRUE(m.sram);
        EXPECT_EQ(m.sramStart, c.windowStart);
        EXPECT_EQ(m.sramEnd, c.windowEnd);
        EXPECT_EQ(m.sramOddOnly, c.oddOnly);
        EXPECT_EQ(m.sramEvenOnly, c.evenOnly);
        EXPECT_EQ(int64_t(m.sram->size()), c.windowEnd - c.windowStart + 1);
    }
    // A 4 MiB game shows ROM at 0x200000 until it writes 1 to 0xA130F1; a 1 MiB game
    // keeps the window on after writing 0.
    auto big = withSave(0x400000, 0xF8, 0x200001, 0x203FFF);
    big[0x200001] = 0x77;
    MegaDriveCore large(big, "a.md", BuiltInSystem::megadrive);
    MegaDriveMachine& l = large.machine();
    EXPECT_EQ(l.read8(0x200001), 0x77);
    l.write8(0xA130F1, 1);
    EXPECT_EQ(l.read8(0x200001), 0xFF);
    l.write8(0x200001, 5);
    EXPECT_EQ(l.read8(0x200001), 5);
    l.write8(0xA130F1, 0);
    EXPECT_EQ(l.read8(0x200001), 0x77);
    MegaDriveCore small(withSave(0x100000, 0xF8, 0x200001, 0x203FFF), "a.md", BuiltInSystem::megadrive);
    MegaDriveMachine& s = small.machine();
    s.write8(0xA130F1, 0);
    s.write8(0x200001, 9);
    EXPECT_EQ(s.read8(0x200001), 9);
    // Read-only: writes are dropped and the used flag stays.
    s.sramUsed = false;
    s.write8(0xA130F1, 2);
    s.write8(0x200001, 1);
    EXPECT_EQ(s.read8(0x200001), 9);
    EXPECT_FALSE(s.sramUsed);
    EXPECT_EQ(s.read8(0xA130F1), 0xFF);
    // No marker: no save memory.
    MegaDriveCore none(cartridge({0x60FE}, 0x1000), "a.md", BuiltInSystem::megadrive);
    none.machine().write8(0x200000, 1);
    EXPECT_FALSE(none.machine().sram);
    EXPECT_EQ(none.machine().read8(0x200200), 0x60);  // ROM mirror: the branch opcode of 0x200
}

TEST(MegaDriveCartridge, EEPROMSizesAndProtocol) {
    MegaDriveCore large(withSave(0x1000, 0xE8, 0x200000, 0x200001, "GM T-81476"), "a.md", BuiltInSystem::megadrive);
    ASSERT_TRUE(large.machine().eeprom);
    EXPECT_EQ(large.machine().eeprom->size, 8192);
    EXPECT_EQ(large.machine().eeprom->pageSize, 64);
    EXPECT_TRUE(large.machine().eeprom->wide);
    MegaDriveCore core(withSave(0x1000, 0xE8, 0x200000, 0x200001), "a.md", BuiltInSystem::megadrive);
    MegaDriveMachine& m = core.machine();
    ASSERT_TRUE(m.eeprom);
    EXPECT_EQ(m.eeprom->size, 2048);
    EXPECT_EQ(m.eeprom->pageSize, 16);
    Wires w{m};
    // Twenty bytes from 0x0C of a 16-byte page: the address wraps inside the page.
    w.start();
    ASSERT_TRUE(w.send(0xA0));
    ASSERT_TRUE(w.send(0x0C));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(w.send(i));
    w.stop();
    auto& mem = *m.sram;
    EXPECT_EQ(mem[0x0C], 16);
    EXPECT_EQ(mem[0x0F], 19);
    EXPECT_EQ(mem[0x00], 4);
    EXPECT_EQ(mem[0x0B], 15);
    EXPECT_EQ(mem[0x10], 0xFF);
    EXPECT_TRUE(m.sramUsed);
    // Device 0xA5 selects block 2 and reads from 0x200 + the low address byte held.
    // (The page write left the address at 0x00.)
    mem[0x200] = 0x5A;
    mem[0x201] = 0x6B;
    w.start();
    ASSERT_TRUE(w.send(0xA5));
    EXPECT_EQ(w.receive(true), 0x5A);
    EXPECT_EQ(w.receive(false), 0x6B);
    w.stop();
    // 0x50 is not answered: SDA stays released until the next start.
    w.start();
    EXPECT_FALSE(w.send(0x50));
    EXPECT_EQ(m.eeprom->phase, SerialEEPROM::Phase::ignore);
    w.stop();
    // A sequential read past the last byte continues at 0.
    mem[0x7FF] = 0x11;
    w.start();
    ASSERT_TRUE(w.send(0xAE));
    ASSERT_TRUE(w.send(0xFF));
    w.start();
    ASSERT_TRUE(w.send(0xAF));
    EXPECT_EQ(w.receive(true), 0x11);
    EXPECT_EQ(w.receive(false), 4);
    w.stop();
    // A stop in the middle of a write keeps the bytes already written.
    w.start();
    w.send(0xA0);
    w.send(0x40);
    w.send(0xAA);
    w.sda(0);
    w.scl(1);
    w.scl(0);  // one stray bit
    w.stop();
    EXPECT_EQ(mem[0x40], 0xAA);
    EXPECT_EQ(m.eeprom->phase, SerialEEPROM::Phase::idle);
}
