// The board without a program: memory map and byte lanes, bus errors and silent ranges,
// wait states, the on-chip registers, power-on and the frame loop.

#include <gtest/gtest.h>

#include "systems/cdi/CDiMachine.hpp"

namespace vantile::cdi {
namespace {

struct Board {
    CDiMachine m;
    // A ROM whose reset vectors point at a BRA.S to itself in ROM.
    static std::vector<uint8_t> rom() {
        std::vector<uint8_t> r(CDiMachine::romBytes, 0);
        const uint8_t head[] = {0x00, 0x58, 0x00, 0x00, 0x00, 0x40, 0x00, 0x10};
        std::copy(std::begin(head), std::end(head), r.begin());
        r[0x10] = 0x60;
        r[0x11] = 0xFE;
        for (size_t i = 0x100; i < 0x200; ++i) r[i] = uint8_t(i);
        return r;
    }
    Board() : m(rom(), nullptr) { m.powerOn(); }
    bool busError() {
        const bool e = m.cpu().busErrorPending;
        m.cpu().busErrorPending = false;
        return e;
    }
    // Wait states an access adds, from a fresh instruction start.
    int64_t waits(const std::function<void()>& access) {
        auto& c = m.cpu();
        c.runTarget = INT64_MAX;
        c.waitCycles = 0;
        access();
        return c.waitCycles;
    }
};

TEST(CDiBoard, ByteLanesAndTheMap) {
    Board b;
    auto& m = b.m;
    m.write16(0x002000, 0x1234);
    m.write8(0x002001, 0xAB);
    EXPECT_EQ(m.read16(0x002000), 0x12AB) << "an odd byte write changes only its byte";
    EXPECT_EQ(m.read8(0x002000), 0x12);
    EXPECT_EQ(m.read8(0x002001), 0xAB);
    m.write16(0x210000, 0xBEEF);
    EXPECT_EQ(m.planeB[0x10000], 0xBE);
    m.write16(0x500010, 0xCAFE);
    EXPECT_EQ(m.ram5[0x10], 0xCA);
    EXPECT_EQ(m.read16(0x400102), 0x0203) << "ROM words from 0x400000";
    EXPECT_EQ(m.read16(0x400000), 0x0058);
    // Power-on copied the reset vectors into plane A.
    EXPECT_EQ(m.read16(0x000004), 0x0040);
    // Timekeeper: the byte on the even lane, 0xFF on the odd one; odd writes ignored.
    m.timekeeper.data[5] = 0x42;
    EXPECT_EQ(m.read16(0x32000A), 0x42FF);
    m.write8(0x32000B, 0x99);
    EXPECT_EQ(m.timekeeper.data[5], 0x42);
    m.write8(0x32000A, 0x99);
    EXPECT_EQ(m.timekeeper.data[5], 0x99);
    // Without a cartridge: 0xE00000 reads 0, 0xE80000 is RAM.
    m.write16(0xE80002, 0x5555);
    EXPECT_EQ(m.read16(0xE80002), 0x5555);
    EXPECT_EQ(m.dvcRAM2[2], 0x55);
    m.write16(0xE00002, 0x7777);
    EXPECT_EQ(m.read16(0xE00002), 0);
    // The disc interface's RAM holds words.
    m.write16(0x300010, 0x1357);
    EXPECT_EQ(m.cdic.ram[8], 0x1357);
    // User mode: the on-chip space is the 24-bit map, so plane A.
    m.planeA[0x2001] = 0x66;
    m.cpu().supervisor = false;
    EXPECT_EQ(m.read8(0x80002001), 0x66);
    m.cpu().supervisor = true;
    m.i2c.data = 0x3C;
    EXPECT_EQ(m.read8(0x80002001), 0x3C);
}

TEST(CDiBoard, BusErrorsAndSilentRanges) {
    Board b;
    auto& m = b.m;
    struct Case {
        uint32_t address;
        bool error;
        uint16_t value;
    };
    const Case reads[] = {
        {0x100000, true, 0x00FF}, {0x280000, true, 0x00FF}, {0x304000, true, 0x00FF}, {0x324000, true, 0x00FF},
        {0x480000, true, 0x00FF}, {0x580000, true, 0x00FF}, {0xF00000, true, 0x00FF},
        {0x318000, false, 0},     {0xE00000, false, 0},     {0x80000000, false, 0},
        {0x4FFFE6, true, 0x00FF},  // a video register the decoder does not decode
    };
    for (const auto& c : reads) {
        m.cpu().supervisor = c.address >= 0x80000000u;
        EXPECT_EQ(m.readWordRaw(c.address, 0xFFFF, false, false), c.value) << std::hex << c.address;
        EXPECT_EQ(b.busError(), c.error) << std::hex << c.address;
    }
    m.cpu().supervisor = true;
    // Above 24 bits only DMA reaches: silent.
    EXPECT_EQ(m.readWordRaw(0x01000000, 0xFFFF, true, false), 0);
    EXPECT_FALSE(b.busError());
    // A processor address above 24 bits wraps into the map.
    EXPECT_EQ(m.read16(0x01000004), m.read16(0x000004));
    const uint8_t romByte = m.rom[0x100];
    m.write16(0x400100, 0xFFFF);
    EXPECT_TRUE(b.busError());
    EXPECT_EQ(m.rom[0x100], romByte);
    m.write16(0x318000, 1);
    EXPECT_FALSE(b.busError());
    m.write16(0x100000, 1);
    EXPECT_TRUE(b.busError());
}

TEST(CDiBoard, WaitStates) {
    Board b;
    auto& m = b.m;
    // ROM: 7 unless the decoder's first control word selects 2 to 5.
    m.video.csrw[0] = 0;
    EXPECT_EQ(b.waits([&] { m.read16(0x400000); }), 7);
    for (uint16_t code = 0; code < 4; ++code) {
        m.video.csrw[0] = uint16_t(0x0008 | code << 8);
        EXPECT_EQ(b.waits([&] { m.read16(0x400000); }), 2 + code);
    }
    EXPECT_EQ(b.waits([&] { m.programWaitStates(0x400010); }), 5);
    EXPECT_EQ(b.waits([&] { m.fetchProgram16(0x400010); }), 0);
    EXPECT_EQ(b.waits([&] { m.programWaitStates(0x500000); }), 0);
    EXPECT_EQ(b.waits([&] { m.read16(0x500000); }), 0);
    // Video RAM: 2 while the display is off for that plane.
    m.video.dcr = {0, 0};
    EXPECT_EQ(b.waits([&] { m.read16(0x000100); }), 2);
    EXPECT_EQ(b.waits([&] { m.write16(0x200100, 0); }), 2);
    // On: the phase of the 30 MHz count within the second, taken in 128 bits (the
    // 64-bit product of attoseconds and 30,000,000 overflows at 0.3 s into a second).
    m.video.dcr = {0x8200, 0x0000};
    struct Phase {
        int64_t ticks;
        int64_t wait;
    };
    const Phase phases[] = {{0, 7}, {2, 6}, {5, 5}, {7, 4}, {8, 3}, {10, 3}, {11, 2}, {15, 2}};
    for (const auto& p : phases) {
        const AttoTime at{12, 500'000'000'000'000'000 + p.ticks * 33'333'333'334};
        m.scheduler.vblankStart = {12, 500'000'000'000'000'000};
        m.scheduler.eventTime = at;
        EXPECT_EQ(m.contentionWaitStates(0), p.wait) << p.ticks;
        EXPECT_EQ(m.contentionWaitStates(1), 2) << "plane B needs its own display bit";
    }
    // Past dot 472 of a row the wait is 2 whatever the phase.
    m.scheduler.eventTime = m.scheduler.vblankStart + AttoTime{0, 480 * CDiScheduler::dotAS};
    EXPECT_EQ(m.contentionWaitStates(0), 2);
    m.scheduler.eventTime.reset();
}

TEST(CDiBoard, OnChipRegisters) {
    Board b;
    auto& m = b.m;
    // UART status word: bits 1 and 3 read set, bit 1 stays set.
    m.uart.status = 0x04;
    EXPECT_EQ(m.read16(0x80002012), 0x000E);
    EXPECT_EQ(m.uart.status, 0x06);
    m.uart.status = 0x7C;
    m.write8(0x80002017, 0x40);
    EXPECT_EQ(m.uart.status, 0x04);
    EXPECT_EQ(m.uart.command, 0x40);
    // Request clearing through the level registers.
    m.irq.timerInt = m.irq.i2cInt = true;
    m.write8(0x80002045, 0x88);
    EXPECT_FALSE(m.irq.timerInt);
    EXPECT_FALSE(m.irq.i2cInt);
    EXPECT_EQ(m.irq.picr1, 0);
    // lir: levels stored, the latched bits cleared by writing them.
    m.irq.lir = 0x88;
    m.write8(0x80001001, 0x53);
    EXPECT_EQ(m.irq.lir, 0xDB);
    m.write8(0x80001001, 0x88);
    EXPECT_EQ(m.irq.lir, 0x00);
    // DMA: a start reads back as control 0 with status bit 7; an odd byte write reaches
    // bits 23-16 of the address.
    m.write8(0x80004007, 0x80);
    EXPECT_EQ(m.dma[0].channelControl, 0);
    EXPECT_EQ(m.read16(0x80004000) >> 8, 0x80);
    m.dma[0].memoryAddress = 0x11223344;
    m.write8(0x8000400D, 0xAB);
    EXPECT_EQ(m.dma[0].memoryAddress, 0x11AB3344u);
    m.write16(0x8000404E, 0x5678);
    EXPECT_EQ(m.dma[1].memoryAddress, 0x5678u);
    // A completed channel with its interrupt on holds the level until software clears it.
    m.write8(0x80004047, 0x8B);
    EXPECT_EQ(m.irq.ipl, 3);
    EXPECT_EQ(m.interruptAcknowledge(3), 59);
    EXPECT_EQ(m.irq.ipl, 3);
    m.write8(0x80004040, 0x80);
    EXPECT_EQ(m.irq.ipl, 0);
    // MMU descriptors.
    m.write16(0x80008048, 0xBEEF);
    EXPECT_EQ(m.mmu.attr[1], 0xBEEF);
    m.write8(0x8000804D, 0x12);
    EXPECT_EQ(m.mmu.segment[1], 0x12);
    EXPECT_EQ(m.read16(0x8000804C), 0x0012);
    m.write8(0x80008001, 0x77);
    EXPECT_EQ(m.read16(0x80008000), 0x0077);
    // Timer status and control bytes.
    m.timers.status = 0x80;
    m.write8(0x80002021, 0x35);
    EXPECT_EQ(m.timers.status, 0x80);
    EXPECT_EQ(m.timers.control, 0x35);
    m.write8(0x80002020, 0x80);
    EXPECT_EQ(m.timers.status, 0);
    EXPECT_EQ(m.timers.control, 0x35);
    // I2C: the step delay is one cycle at code 0 and 12,294 at 31; a data write before
    // a start only stores the byte; the clock register reads with its top bits set.
    m.scheduler.eventTime = AttoTime::fromCycles(1000);
    for (auto [code, cycles] : {std::pair{0, 1}, std::pair{31, 12294}}) {
        m.i2c.clockControl = uint8_t(code);
        m.setI2CTimer();
        EXPECT_EQ(m.scheduler.due[size_t(Timer::i2c)], AttoTime::fromCycles(1000 + cycles));
    }
    m.scheduler.eventTime.reset();
    m.i2c.status = 0x10;
    m.write8(0x80002001, 0x5A);
    EXPECT_EQ(m.i2c.data, 0x5A);
    EXPECT_EQ(m.i2c.state, CDiMachine::i2cIdle);
    m.write8(0x80002009, 0xFF);
    EXPECT_EQ(m.i2c.clockControl, 0x1F);
    EXPECT_EQ(m.read8(0x80002009), 0xFF);
    // Even-lane accesses to byte registers read 0 and write nothing.
    EXPECT_EQ(m.read8(0x80002008), 0);
    m.write8(0x80002008, 0x01);
    EXPECT_EQ(m.i2c.clockControl, 0x1F);
}

TEST(CDiBoard, UARTTransmitsOnItsCharacterClock) {
    Board b;
    auto& m = b.m;
    m.scheduler.eventTime = AttoTime::zero();
    m.write8(0x80002015, 0x77);  // 256 x 10 ticks of 49.152 MHz both ways
    const AttoTime period = m.scheduler.period[size_t(Timer::uartTX)];
    EXPECT_EQ(period, (AttoTime{0, 2560 * 20'345'052'083}));
    m.write8(0x80002017, 0x05);
    m.write8(0x80002019, 'V');
    m.write8(0x80002019, 'T');
    EXPECT_EQ(m.uart.transmitPointer, 1);
    m.uartTransmit();
    EXPECT_EQ(m.uart.transmitHolding, 'V');
    EXPECT_FALSE(m.uart.status & 0x08);
    m.uartTransmit();
    EXPECT_EQ(m.uart.transmitHolding, 'T');
    EXPECT_TRUE(m.uart.status & 0x08) << "empty";
    EXPECT_TRUE(m.irq.uartTXInt);
    // Clear-to-send obeyed: the interrupt still comes, nothing is sent.
    m.uart.mode = 0x10;
    m.write8(0x80002019, 'X');
    m.uartTransmit();
    EXPECT_EQ(m.uart.transmitPointer, 0);
    // The receiver with nothing pending clears ready and raises nothing.
    m.irq.uartRXInt = false;
    m.uart.status |= 1;
    m.uartReceive();
    EXPECT_FALSE(m.uart.status & 1);
    EXPECT_FALSE(m.irq.uartRXInt);
    m.scheduler.eventTime.reset();
}

TEST(CDiBoard, PowerOnArmsTheStandingEventsAndKeepsMemory) {
    Board b;
    auto& m = b.m;
    auto due = [&](Timer k) { return m.scheduler.due[size_t(k)]; };
    EXPECT_EQ(due(Timer::timekeeper), (AttoTime{1, 0}));
    EXPECT_EQ(due(Timer::vblank), CDiScheduler::frame);
    EXPECT_EQ(due(Timer::scanline), CDiScheduler::frame);
    EXPECT_EQ(due(Timer::lcd), CDiScheduler::lcdPeriod);
    EXPECT_EQ(due(Timer::sccTimer0), AttoTime::fromCycles(0x10000 * 96));
    EXPECT_EQ(due(Timer::videoICA), (AttoTime{0, 64 * CDiScheduler::rowAS}));
    EXPECT_EQ(due(Timer::videoDCA), (AttoTime{0, 64 * CDiScheduler::rowAS + 784 * CDiScheduler::dotAS}));
    EXPECT_EQ(due(Timer::cdicSector), CDiScheduler::sectorPeriod);
    EXPECT_EQ(due(Timer::slavePoll), CDiScheduler::pollPeriod);
    EXPECT_TRUE(due(Timer::uartRX).isNever());
    EXPECT_EQ(m.cpu().pc - 2, 0x400010u);
    // A frame ends at the frame end.
    m.runFrame();
    EXPECT_EQ(m.scheduler.vblankStart, CDiScheduler::frame);
    EXPECT_NEAR(double(m.cpu().cycles), double(CDiScheduler::frame.cycles()), 30) << "the last instruction ends the slice";
    // A second power-on keeps RAM but plane A's first eight bytes.
    m.write16(0x000000, 0xFFFF);
    m.write16(0x000100, 0x1234);
    m.write16(0x500000, 0x5678);
    m.powerOn();
    EXPECT_EQ(m.read16(0x000000), 0x0058);
    EXPECT_EQ(m.read16(0x000100), 0x1234);
    EXPECT_EQ(m.read16(0x500000), 0x5678);
    // The RESET instruction: on-chip levels cleared, timer 0 stopped.
    m.irq.picr1 = 0x33;
    m.resetInstruction();
    EXPECT_EQ(m.irq.picr1, 0);
    EXPECT_TRUE(due(Timer::sccTimer0).isNever());
}

TEST(CDiBoard, StateRoundTripsTheUARTBuffers) {
    Board b;
    auto& m = b.m;
    m.uart.receiveBuffer = {1, 2, 3};
    m.uart.receivePointer = 2;
    m.runFrame();
    StateWriter w;
    m.save(w);
    Board other;
    StateReader r(w.data);
    ASSERT_TRUE(other.m.load(r));
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_EQ(other.m.uart.receiveBuffer, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(other.m.uart.receivePointer, 2);
    EXPECT_EQ(other.m.scheduler.vblankStart, m.scheduler.vblankStart);
    StateWriter again;
    other.m.save(again);
    EXPECT_EQ(again.data, w.data);
}

// Bytes written while the transmitter is off pile up; the buffer stays within what a
// state may hold, so the state loads again.
TEST(CDiBoard, TransmitBufferStaysWithinAState) {
    Board b;
    auto& m = b.m;
    for (size_t i = 0; i < CDiMachine::UART::maxBufferBytes + 5; ++i)
        m.internalByteWrite(0x80002019, uint8_t(i));
    EXPECT_EQ(m.uart.transmitBuffer.size(), CDiMachine::UART::maxBufferBytes);
    EXPECT_EQ(m.uart.transmitPointer, int64_t(CDiMachine::UART::maxBufferBytes) - 1);
    EXPECT_EQ(m.uart.transmitHolding, uint8_t(CDiMachine::UART::maxBufferBytes + 4));
    StateWriter w;
    m.save(w);
    Board other;
    StateReader r(w.data);
    ASSERT_TRUE(other.m.load(r));
    EXPECT_EQ(other.m.uart.transmitBuffer, m.uart.transmitBuffer);
}

}  // namespace
}  // namespace vantile::cdi
