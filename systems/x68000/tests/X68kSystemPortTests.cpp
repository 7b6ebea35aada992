// The system port, 8255, I/O controller, drive control and the hard-disk interface's
// answers, through the bus.

#include "systems/x68000/tests/X68kSupport.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::x68k;
using namespace vantile::x68k::testing;

namespace {
std::unique_ptr<X68kMachine> machine() {
    auto m = std::make_unique<X68kMachine>(standInIPL(), standInCGROM());
    m->reset();
    return m;
}
// Runs the devices on by some clocks (the interface's request comes back after 5).
void wait(X68kMachine& m, int64_t clocks) {
    // The counter is moved by hand and no instruction runs, so what the devices do comes from
    // elapsed time alone.
    m.cpu().cycles += clocks;
    m.advanceDevices(m.cpu().cycles);
}
}  // namespace

TEST(X68kSystemPort, SRAMKeyContrastAndJoystick) {
    auto m = machine();
    // An even address is the high byte of the word register: 0x31 lands as 0x3100, and the SRAM
    // write that follows is dropped.
    m->write8(0xE8E00C, 0x31);
    EXPECT_EQ(m->sramWriteEnable, 0x3100) << "high byte: writes stay off";
    m->write8(0xED0010, 1);
    EXPECT_EQ(m->sram[0x10], 0);
    m->write8(0xE8E00D, 0x31);
    m->write16(0xE8E00C, 0x0031);
    m->write8(0xED0010, 1);
    EXPECT_EQ(m->sram[0x10], 1);
    // The contrast keeps four bits, so 0x3A becomes 0x0A.
    m->write8(0xE8E001, 0x3A);
    EXPECT_EQ(m->video.contrast, 0x0A);
    EXPECT_EQ(m->read8(0xE8E001), 0x0A);
    EXPECT_EQ(m->read8(0xE8E007), 0x08);
    m->write8(0xE9A005, 0x40);  // port C
    EXPECT_EQ(m->read8(0xE9A001), 0xDF) << "A reads pressed while port C bit 6 is set";
    // With its top bit clear, a control byte sets or clears one bit of port C: 0x0F is bit number
    // 7 (bits 3 to 1) and value 1 (bit 0), turning 0x40 into 0xC0.
    m->write8(0xE9A007, 0x0F);  // set bit 7 of port C
    EXPECT_EQ(m->read8(0xE9A005), 0xC0);
    EXPECT_EQ(m->read8(0xE9A001), 0x9F);
    m->write8(0xE9A007, 0x80);  // mode word: port C cleared
    EXPECT_EQ(m->read8(0xE9A005), 0x00);
}

TEST(X68kSystemPort, EjectAndMediaInterrupt) {
    for (uint8_t command : {uint8_t{0x20}, uint8_t{0x21}}) {
        auto m = machine();
        m->insert(0, X68kDisk::load(blankXDF(), "a.xdf"));
        m->write8(0xE9C001, 0x02);  // media interrupt enabled
        m->write8(0xE94005, 0x01);
        EXPECT_EQ(m->read8(0xE94005), 0x80);
        // The earlier 0x01 left bit 0 set. 0x20 drops it and the disk comes out; 0x21 keeps it and
        // the disk stays.
        m->write8(0xE94005, command);
        const bool ejects = command == 0x20;
        EXPECT_EQ(m->drives[0] == nullptr, ejects) << int(command);
        EXPECT_EQ(m->ejected, ejects ? 1 : 0);
        EXPECT_EQ(m->cpu().irqLevel, ejects ? 1 : 0);
        EXPECT_EQ((m->iocStatus & 0x40) != 0, ejects);
    }
}

TEST(X68kSystemPort, HardDiskProbesGetTheScript) {
    auto m = machine();
    // Selects the interface and sends the bytes, waiting 5 clocks before each for the request to
    // return. The first check needs the bus free, or a command still short of bytes.
    auto command = [&](std::vector<uint8_t> bytes) {
        m->write8(0xE96007, 1);  // select
        m->write8(0xE96003, 0);
        EXPECT_EQ(m->sasiPhase, 2);
        for (uint8_t b : bytes) {
            wait(*m, 5);
            EXPECT_EQ(m->read8(0xE96003) & 1, 1) << "request back";
            m->write8(0xE96001, b);
        }
    };
    // Reads the status byte, then the message byte that frees the bus for the next selection. Data
    // bytes have to be read before this.
    auto finish = [&]() {
        wait(*m, 5);
        const uint8_t status = m->read8(0xE96001);
        wait(*m, 5);
        const uint8_t message = m->read8(0xE96001);
        EXPECT_EQ(message, 0);
        EXPECT_EQ(m->read8(0xE96003), 0) << "bus free";
        return status;
    };
    command({0x00, 0, 0, 0, 0, 0});
    EXPECT_EQ(finish(), 2) << "not ready: check condition";
    command({0x03, 0, 0, 0, 0, 0});
    EXPECT_EQ(m->sasiPhase, 5);
    std::vector<uint8_t> sense;
    // The sense data is four bytes, each with its own request.
    for (int i = 0; i < 4; ++i) wait(*m, 5), sense.push_back(m->read8(0xE96001));
    EXPECT_EQ(sense, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(finish(), 0);
    command({0x08, 0, 0, 0, 1, 0});
    EXPECT_EQ(m->sasiPhase, 3);
    EXPECT_EQ(finish(), 2) << "reads fail";
    command({0x01, 0, 0, 0, 0, 0});
    EXPECT_EQ(finish(), 0) << "recalibrate succeeds";
    command({0x28, 0, 0, 0, 0, 0});
    EXPECT_EQ(m->sasiPhase, 2) << "group 1: ten command bytes";
    // The empty call just selects again; the four bytes after it make 6 + 4 = 10 and end the
    // command phase.
    command({});
    for (int i = 0; i < 4; ++i) wait(*m, 5), m->write8(0xE96001, 0);
    EXPECT_EQ(m->sasiPhase, 3);
}
