// Gayle IDE: the test ROM's programs on the A600 (68000) and A1200 (68020), reaching the
// drive through the machine's window with the level-2 interrupt; and the controller's
// register file driven directly for the cases a program cannot see.

#include "systems/amiga/storage/GayleIDE.hpp"
#include "systems/amiga/tests/AmigaTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace vantile::amiga {
namespace {

using namespace testing;

std::shared_ptr<AmigaHardDisk> smallDisk() {
    std::vector<uint8_t> data(3000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 3);
    return AmigaHardDisk::build({{{'C'}, true, {}, 0}, {{'S', '/', 'f'}, false, data, 0}}, "Gayle", 8 << 20);
}

TEST(AmigaGayle, TestProgramsOnA600AndA1200) {
    for (AmigaModel model : {AmigaModel::a600, AmigaModel::a1200}) {
        SCOPED_TRACE(model == AmigaModel::a600 ? "A600" : "A1200");
        auto rom = readFile(VANTILE_AMIGA_GAYLEROM);
        ASSERT_EQ(rom.size(), 262144u);
        auto m = std::make_unique<AmigaMachine>(rom, 1024, 0, 0, false, model);
        m->ecs = true;
        auto disk = smallDisk();
        auto built = disk->bytes;
        auto ide = std::make_unique<GayleIDE>();
        ide->disk = disk;
        m->attachGayle(std::move(ide));
        m->powerOn();
        for (int f = 0; f < 50 && peek32(*m, 0x400) != 0x444F4E45; ++f) m->runFrame();
        ASSERT_EQ(peek32(*m, 0x400), 0x444F4E45u);
        EXPECT_EQ(peek16(*m, 0x404), 0xD0);

        // interrupts, status and error of each step
        const uint32_t expected[8][3] = {{1, 0x50, 0}, {1, 0x50, 0}, {2, 0x50, 0}, {2, 0x50, 0},
                                         {6, 0x50, 0}, {1, 0x51, 4}, {1, 0x51, 4}, {1, 0x50, 0}};
        for (int n = 0; n < 8; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(peek32(*m, 0x410 + 8 * n), expected[n][0]);
            EXPECT_EQ(m->peek8(0x414 + 8 * n), expected[n][1]);
            EXPECT_EQ(m->peek8(0x415 + 8 * n), expected[n][2]);
        }
        EXPECT_EQ(m->gayle->multiple, 0);

        // IDENTIFY as the processor reads it: every word's bytes exchanged
        auto word = [&](int k) {
            uint16_t w = peek16(*m, 0x1000 + 2 * k);
            return uint16_t(w << 8 | w >> 8);
        };
        EXPECT_EQ(word(0), 0x0040);
        EXPECT_EQ(word(1), 18);
        EXPECT_EQ(word(3), 16);
        EXPECT_EQ(word(6), 63);
        EXPECT_EQ(word(47), 0x8010);
        EXPECT_EQ(word(49), 0x0200);
        EXPECT_EQ(word(57) | word(58) << 16, 18 * 1008);
        EXPECT_EQ(word(60) | word(61) << 16, 18 * 1008);
        std::string model_;
        for (int k = 27; k < 47; ++k) model_ += char(word(k) >> 8), model_ += char(word(k) & 0xFF);
        EXPECT_EQ(model_, "Vantile Amiga Hard Disk                 ");

        // the Rigid Disk Block, READ MULTIPLE, the written sectors and their CHS read-back
        auto chip = [&](uint32_t at, size_t n) {
            std::vector<uint8_t> v;
            for (size_t i = 0; i < n; ++i) v.push_back(m->peek8(at + uint32_t(i)));
            return v;
        };
        EXPECT_EQ(chip(0x2000, 512), std::vector<uint8_t>(built.begin(), built.begin() + 512));
        EXPECT_EQ(std::string(built.begin(), built.begin() + 4), "RDSK");
        EXPECT_EQ(chip(0x3000, 3072), std::vector<uint8_t>(built.begin() + 1024, built.begin() + 1024 + 3072));
        auto written = chip(0x4000, 3072);
        EXPECT_EQ(written[0], 0xA5);
        EXPECT_EQ(written[1], 0x5A);
        EXPECT_EQ(std::vector<uint8_t>(disk->bytes.begin() + 5176 * 512, disk->bytes.begin() + 5182 * 512), written);
        EXPECT_EQ(chip(0x5000, 3072), written);
        EXPECT_EQ(disk->dirty, (std::set<int64_t>{5176, 5177, 5178, 5179, 5180, 5181}));
    }
}

struct Drive {
    GayleIDE ide;
    int interrupts = 0;
    explicit Drive(bool withDisk = true) {
        if (withDisk) ide.disk = smallDisk();
        ide.irqChanged = [this] { interrupts += (ide.gayleIRQ & 0x80) ? 1 : 0; };
    }
    void lba(int64_t s) {
        ide.writeRegister(3, 0, uint8_t(s));
        ide.writeRegister(4, 0, uint8_t(s >> 8));
        ide.writeRegister(5, 0, uint8_t(s >> 16));
        ide.writeRegister(6, 0, uint8_t(0x40 | ((s >> 24) & 15)));
    }
    void command(uint8_t code, int count) {
        ide.writeRegister(2, 0, uint8_t(count));
        ide.gayleIRQ = 0;
        interrupts = 0;
        ide.writeRegister(7, 0, code);
    }
};

TEST(AmigaGayle, RegisterFileAndTransfers) {
    // No disk: every register but drive/head reads 0xFF, commands change nothing.
    Drive empty(false);
    empty.ide.writeRegister(6, 0, 0x05);
    EXPECT_EQ(empty.ide.readRegister(7, 0), 0xFF);
    EXPECT_EQ(empty.ide.readRegister(6, 0), 0xA5);
    EXPECT_EQ(empty.ide.readRegister(6, 1), 0xFF);
    empty.command(0xEC, 1);
    EXPECT_EQ(empty.ide.status, 0x50);
    EXPECT_EQ(empty.interrupts, 0);

    // Device 1 selected: zeros, and IDENTIFY is ignored.
    Drive d;
    d.ide.writeRegister(6, 0, 0x10);
    for (int reg : {1, 2, 3, 4, 5, 7}) EXPECT_EQ(d.ide.readRegister(reg, 0), 0x00) << reg;
    d.command(0xEC, 1);
    EXPECT_EQ(d.ide.status, 0x50);
    EXPECT_EQ(d.interrupts, 0);

    // READ SECTORS of 3: three blocks, three interrupts, the last address shown after.
    d.lba(100);
    d.command(0x20, 3);
    int words = 0;
    while (d.ide.status & 0x08) {
        EXPECT_EQ(d.ide.readData(), (d.ide.disk->bytes[size_t(100 * 512 + 2 * words)] << 8) |
                                        d.ide.disk->bytes[size_t(100 * 512 + 2 * words + 1)]);
        ++words;
    }
    EXPECT_EQ(words, 768);
    EXPECT_EQ(d.interrupts, 3);
    EXPECT_EQ(d.ide.sectorNumber, 102);
    EXPECT_EQ(d.ide.sectorCount, 0);
    EXPECT_EQ(d.ide.status, 0x50);

    // A count of 0 is 256 sectors.
    d.lba(0);
    d.command(0x20, 0);
    EXPECT_EQ(d.ide.sectorsLeft, 256);

    // Past the end, and a CHS sector number of 0: aborted.
    int64_t total = d.ide.disk->sectorCount();
    d.lba(total - 2);
    d.command(0x20, 3);
    EXPECT_EQ(d.ide.status, 0x51);
    EXPECT_EQ(d.ide.errorRegister, 0x04);
    EXPECT_EQ(d.interrupts, 1);
    d.ide.writeRegister(6, 0, 0x00);
    d.ide.writeRegister(3, 0, 0);
    d.ide.writeRegister(4, 0, 0);
    d.ide.writeRegister(5, 0, 0);
    d.command(0x20, 1);
    EXPECT_EQ(d.ide.status, 0x51);
    EXPECT_EQ(d.ide.errorRegister, 0x04);
    EXPECT_EQ(d.ide.readData(), 0);
    // CHS sector 1 of cylinder 0, head 0 is sector 0
    d.ide.writeRegister(3, 0, 1);
    d.command(0x20, 1);
    EXPECT_EQ(d.ide.readData(), 'R' << 8 | 'D');

    // WRITE MULTIPLE of 6 with blocks of 4: interrupts after each block only.
    d.command(0xC6, 4);
    d.lba(2000);
    d.command(0xC5, 6);
    EXPECT_EQ(d.interrupts, 0);
    for (int i = 0; i < 4 * 256; ++i) d.ide.writeData(uint16_t(i));
    EXPECT_EQ(d.interrupts, 1);
    for (int i = 0; i < 2 * 256; ++i) d.ide.writeData(uint16_t(i));
    EXPECT_EQ(d.interrupts, 2);
    EXPECT_EQ(d.ide.status, 0x50);
    EXPECT_EQ(d.ide.disk->dirty.size(), 6u);
    EXPECT_EQ(d.ide.disk->bytes[size_t(2004 * 512 + 3)], 1);

    // nIEN keeps the line and Gayle's bit low; a soft reset on bit 2's rising edge.
    d.ide.writeRegister(6, 1, 0x02);
    d.command(0x10, 1);
    EXPECT_FALSE(d.ide.intrq);
    EXPECT_EQ(d.ide.gayleIRQ & 0x80, 0);
    d.ide.writeRegister(2, 0, 9);
    d.ide.writeRegister(6, 1, 0x06);
    EXPECT_EQ(d.ide.sectorCount, 1);
    EXPECT_EQ(d.ide.errorRegister, 0x01);
    d.ide.writeRegister(2, 0, 9);
    d.ide.writeRegister(6, 1, 0x06);  // still set: no second reset
    EXPECT_EQ(d.ide.sectorCount, 9);
    d.ide.writeRegister(6, 1, 0x00);

    // Gayle's interrupt-change register: 0 clears, bits 0 and 1 take the value.
    d.ide.gayleIRQ = 0xFC;
    d.ide.gayleWrite(0x9000, 0x7F);
    EXPECT_EQ(d.ide.gayleIRQ, 0x7F);
    d.ide.gayleWrite(0x9000, 0x00);
    EXPECT_EQ(d.ide.gayleIRQ, 0x00);
    // the ID register after a reset of its count
    d.ide.idCount = 5;
    d.ide.idCount = 0;
    std::vector<int> bits;
    for (int i = 0; i < 8; ++i) bits.push_back(d.ide.readID() >> 7);
    EXPECT_EQ(bits, (std::vector<int>{1, 1, 0, 1, 0, 0, 0, 0}));
    // an unknown command aborts
    d.command(0x00, 1);
    EXPECT_EQ(d.ide.status, 0x51);
}

// Gayle's IDE interrupt is a level: while it is pending and enabled, clearing INTREQ's
// PORTS bit leaves it set; once Gayle's own request is cleared (or not enabled), it goes.
TEST(AmigaGayle, PendingInterruptHoldsPorts) {
    struct Case {
        const char* what;
        uint8_t enable;      // written to Gayle's interrupt enable register
        uint8_t changeWrite;  // then written to its interrupt change register (0xFF: none)
        bool portsAfterClear;
    };
    const Case cases[] = {
        {"pending and enabled: PORTS stays", 0x80, 0xFF, true},
        {"Gayle's request cleared first: PORTS clears", 0x80, 0x7F, false},
        {"not enabled: PORTS clears", 0x00, 0xFF, false},
    };
    for (const auto& c : cases) {
        auto m = std::make_unique<AmigaMachine>(readFile(VANTILE_AMIGA_GAYLEROM), 1024, 0, 0, false, AmigaModel::a600);
        m->ecs = true;
        auto ide = std::make_unique<GayleIDE>();
        ide->disk = smallDisk();
        m->attachGayle(std::move(ide));
        m->powerOn();
        m->write8(0xDAA000, 0x80);  // enable, so the command's interrupt reaches INTREQ
        m->write8(0xDA001C, 0x10);  // RECALIBRATE: done at once, with an interrupt
        ASSERT_EQ(m->gayle->gayleIRQ & 0x80, 0x80) << c.what;
        ASSERT_EQ(m->intreq & 0x0008, 0x0008) << c.what;
        m->write8(0xDAA000, c.enable);
        if (c.changeWrite != 0xFF) m->write8(0xDA9000, c.changeWrite);
        m->customWrite(0x09C, 0x0008, false);
        EXPECT_EQ((m->intreq & 0x0008) != 0, c.portsAfterClear) << c.what;
    }
}

}  // namespace
}  // namespace vantile::amiga
