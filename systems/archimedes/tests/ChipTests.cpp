// The IOC, VIDC, keyboard controller, CMOS clock and floppy controller on their own.
#include "systems/archimedes/ArchimedesKeyboard.hpp"
#include "systems/archimedes/IOC.hpp"
#include "systems/archimedes/PCF8583.hpp"
#include "systems/archimedes/VIDC.hpp"
#include "systems/archimedes/WD1772.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vantile;
using namespace vantile::arc;

// The steps build on each other: each mask or pending request left by one is the starting point of
// the next.
TEST(IOC, InterruptGroupsAndMasks) {
    IOC ioc;
    int changes = 0;
    ioc.linesChanged = [&] { ++changes; };
    ioc.reset();
    EXPECT_FALSE(ioc.irq || ioc.firq);
    ioc.write(6, 0x10);  // power-on bit pending
    EXPECT_TRUE(ioc.irq);
    // Writing to register 5 clears the pending bit while the mask stays set, so the line falls
    // because the request is gone.
    ioc.write(5, 0x10);
    EXPECT_FALSE(ioc.irq);
    ioc.write(5, 0x80);  // bit 7 cannot be cleared
    EXPECT_EQ(ioc.read(4) & 0x80, 0x80);
    ioc.write(14, 0x80);
    EXPECT_TRUE(ioc.firq);
    // The mask is put back to 0 so that bit 7 no longer holds firq during the serial checks.
    ioc.write(14, 0);
    // Transmitter empty in IRQ B; a transmit drops it until 320 timer 3 underflows.
    ioc.write(10, 0x40);
    EXPECT_TRUE(ioc.irq);
    std::vector<uint8_t> sent;
    ioc.sendToKeyboard = [&](uint8_t b) { sent.push_back(b); };
    // Each timer has four registers, so timer 3 starts at 16 + 12. A reload of 1 underflows every
    // two ticks of four cycles, which makes the 8 cycles used below. The timer must run before the
    // byte is written, since it clocks the transmission.
    ioc.write(16 + 12, 1);  // timer 3 reload 1
    ioc.write(17 + 12, 0);
    ioc.write(18 + 12, 0);
    ioc.write(1, 0x3F);
    EXPECT_FALSE(ioc.irq);
    // One underflow short of the 320 a byte needs: 2,552 cycles pass with nothing sent, and the
    // byte leaves at 2,560.
    ioc.advance(319 * 8);
    EXPECT_TRUE(sent.empty());
    ioc.advance(8);
    EXPECT_EQ(sent, std::vector<uint8_t>{0x3F});
    EXPECT_TRUE(ioc.irq);
    // Receive-full clears on reading.
    ioc.write(10, 0x80);
    // The received byte is placed straight into the fields, so update() has to be called to bring
    // the interrupt line into step.
    ioc.rxData = 0x55;
    ioc.rxFull = true;
    ioc.update();
    EXPECT_TRUE(ioc.irq);
    EXPECT_EQ(ioc.read(1), 0x55);
    EXPECT_FALSE(ioc.irq);
}

TEST(IOC, TimersTickAtTwoMegahertzAndLatch) {
    IOC ioc;
    ioc.reset();
    ioc.write(16, 0x1F);  // 19999 = 0x4E1F
    ioc.write(17, 0x4E);
    ioc.write(18, 0);
    // Requests already pending are cleared first, so bit 0x20 can only come from timer 0 running
    // out.
    ioc.write(5, 0x7C);
    // A reload of 19,999 takes 20,000 ticks of four cycles, or 80,000 cycles. This stops one tick
    // before the underflow.
    ioc.advance(79996);
    EXPECT_FALSE(ioc.requestA & 0x20);
    ioc.advance(4);
    EXPECT_TRUE(ioc.requestA & 0x20);
    // Seven cycles are one whole tick and three left over, which must be carried to the next call
    // and not lost.
    ioc.advance(7);
    EXPECT_EQ(ioc.subTick, 3);
    // Writing register 19 latches the count. The timer then runs on for 100 ticks, yet the two
    // reads still give the latched value.
    ioc.write(19, 0);
    const int64_t at = ioc.counter[0];
    ioc.advance(400);
    EXPECT_EQ(ioc.read(16) | ioc.read(17) << 8, at);
    // A control write that leaves bits 0-1 alone says nothing on the I2C lines.
    int told = 0;
    ioc.i2cChanged = [&](bool, bool) { ++told; };
    ioc.write(0, 0xFB);
    EXPECT_EQ(told, 0);
    ioc.write(0, 0xFA);
    EXPECT_EQ(told, 1);
}

// The bad reload is put straight into the field and saved as it is; the loading side has to reject
// it, as a negative count could not come from register writes.
TEST(IOC, DamagedTimerStateIsRefused) {
    IOC ioc;
    ioc.reset();
    StateWriter w;
    ioc.reload[2] = -5;
    ioc.save(w);
    StateReader r(w.data);
    IOC other;
    other.load(r);
    EXPECT_TRUE(r.failed());
}

TEST(VIDC, RegistersAndPicture) {
    VIDC v;
    v.reset();
    EXPECT_EQ(v.displayRect(), (std::array<int, 4>{70, 32, 710, 544}));
    v.write(0x40000FFF);
    EXPECT_EQ(v.borderRGB, 0xFFFFFFFFu);
    v.write(0x60000003);
    EXPECT_EQ(v.stereo[7], 3);
    // The low 14 bits are filled with ones to show that only the field above them reaches the
    // timing register.
    v.write(0x80000000u | (0x3FFu << 14) | 0x3FFF);
    EXPECT_EQ(v.timing[0], 0x3FF);
    // 4 bits per pixel at 16 MHz: display columns 70..709 in lines 39..294.
    v.reset();
    v.write(0x00000F00);  // colour 0 blue
    v.write(0x04000FFF);  // colour 1 white
    v.write(0x40000F0F);  // border
    // Both halves of each byte are 1, so at 4 bits every display pixel takes colour 1 and any
    // other colour marks a misplaced edge.
    std::vector<uint8_t> pixels(4096, 0x11);
    v.drawLine(100, pixels.data(), nullptr, 0);
    const uint32_t* row = &v.frame[static_cast<size_t>((100 - 23) * 2 * 768)];
    EXPECT_EQ(row[69], v.borderRGB);
    EXPECT_EQ(row[70], 0xFFFFFFFFu);
    EXPECT_EQ(row[709], 0xFFFFFFFFu);
    EXPECT_EQ(row[710], v.borderRGB);
    EXPECT_EQ(row[768 + 70], 0xFFFFFFFFu);  // second row copied
    // 8 bits per pixel: byte 0xFF with palette 15 = 0x777 is white.
    v.write(0xE000000Eu);  // 16 MHz, 8 bpp
    v.write(0x3C000777u);
    std::vector<uint8_t> bytes(4096, 0xFF);
    v.drawLine(100, bytes.data(), nullptr, 0);
    EXPECT_EQ(row[300], 0xFFFFFFFFu);
    // Interlace with field 0 leaves the lower row.
    v.write(0xE000004Au);
    row = &v.frame[static_cast<size_t>((120 - 23) * 2 * 768)];
    v.drawLine(120, nullptr, nullptr, 0);
    EXPECT_NE(row[768 + 300], row[300]);
}

namespace {
// A line drawn again after one of its inputs changed, beside a VIDC drawing it afresh.
struct RedrawCase {
    const char* what;
    // Everything is passed by reference so that a case can alter a register, a buffer or the
    // field; each one alters a single input.
    void (*change)(VIDC& v, std::vector<uint8_t>& pixels, std::vector<uint8_t>& cursor, int& field);
};
// The register cases matter as much as the buffer ones: a row kept from an earlier draw is stale
// if a colour, the depth or the cursor position has moved on, even with the same pixels.
const RedrawCase redrawCases[] = {
    // 650 pixels at 2 bits: the last two sit in byte 162, past the whole bytes.
    {"the last, partly shown byte", [](VIDC&, std::vector<uint8_t>& p, std::vector<uint8_t>&, int&) { p[162] = 0x05; }},
    {"the first byte", [](VIDC&, std::vector<uint8_t>& p, std::vector<uint8_t>&, int&) { p[0] = 0x1B; }},
    {"a colour", [](VIDC& v, std::vector<uint8_t>&, std::vector<uint8_t>&, int&) { v.write(0x00000123); }},
    {"the border", [](VIDC& v, std::vector<uint8_t>&, std::vector<uint8_t>&, int&) { v.write(0x40000456); }},
    {"the cursor's pixels", [](VIDC&, std::vector<uint8_t>&, std::vector<uint8_t>& c, int&) { c[3] = 0x5A; }},
    {"the cursor's place", [](VIDC& v, std::vector<uint8_t>&, std::vector<uint8_t>&, int&) { v.write(0x98000000u | 300u << 13); }},
    {"the depth", [](VIDC& v, std::vector<uint8_t>&, std::vector<uint8_t>&, int&) { v.write(0xE000004Au); }},
    {"the field, interlaced", [](VIDC&, std::vector<uint8_t>&, std::vector<uint8_t>&, int& f) { f = 1; }},
};
}  // namespace

// One chip draws the line, draws it again unchanged, then draws it after the change; the other
// draws only the changed line. If an input were left out of the decision to redraw, the first
// would keep its old row and differ.
TEST(VIDC, ARowIsDrawnAgainWhenAnyOfItsInputsChanges) {
    for (const auto& c : redrawCases) {
        SCOPED_TRACE(c.what);
        VIDC again, fresh;
        std::vector<uint8_t> pixels(4096, 0x00), cursor(8, 0x55);
        int field = 0;
        for (VIDC* v : {&again, &fresh}) {
            v->reset();
            v->write(0xE0000046u);             // 16 MHz, 2 bits per pixel, interlaced
            // Each step between the two edges is two pixels: (452 - 127) * 2 = 650, which is not a
            // multiple of the four pixels in a byte.
            v->write(0x8C000000u | 127u << 14);  // display from 127 to 452: 650 pixels
            v->write(0x90000000u | 452u << 14);
            v->write(0x98000000u | 200u << 13);  // cursor start
            v->write(0x04000FFF);
            v->write(0x4800000Fu);
        }
        again.drawLine(100, pixels.data(), cursor.data(), field);
        again.drawLine(100, pixels.data(), cursor.data(), field);  // unchanged: the same row
        c.change(again, pixels, cursor, field);
        // The change has already been made to the shared buffers. The second chip needs its
        // register writes too, so it gets them with copies, and both then draw from the same
        // pixels, cursor and field.
        std::vector<uint8_t> p2 = pixels, c2 = cursor;
        int f2 = field;
        c.change(fresh, p2, c2, f2);
        again.drawLine(100, pixels.data(), cursor.data(), field);
        fresh.drawLine(100, pixels.data(), cursor.data(), field);
        const size_t row = static_cast<size_t>((100 - 23) * 2 * 768);
        // In field 1 both rows of the line are compared, 1,536 pixels. In field 0 the interlaced
        // line leaves its lower row alone, so only the upper 768 count.
        const bool copied = field == 1;
        for (size_t x = 0; x < (copied ? 2u : 1u) * 768; ++x) ASSERT_EQ(again.frame[row + x], fresh.frame[row + x]) << x;
    }
}

TEST(VIDC, SoundTable) {
    const auto& t = VIDC::soundLevels();
    // Bit 0 of the index is the sign: 0xFE is the highest level and 0xFF the same level negated.
    // The two zeros compare equal whatever their sign.
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[1], -0.0f);
    EXPECT_FLOAT_EQ(t[0xFE], 1.0f);
    EXPECT_FLOAT_EQ(t[0xFF], -1.0f);
}

TEST(Keyboard, HandshakeKeysAndMouse) {
    ArchimedesKeyboard k;
    std::vector<uint8_t> got;
    k.send = [&](uint8_t b) { got.push_back(b); };
    k.reset();
    // A byte takes 2,560 cycles to go out, so nothing may arrive one cycle earlier.
    k.advance(2559);
    EXPECT_TRUE(got.empty());
    k.advance(1);
    EXPECT_EQ(got, std::vector<uint8_t>{0xFF});
    // The start-up exchange answers each of these bytes with the same byte, and only the full
    // sequence in this order leaves the keyboard idle.
    for (uint8_t b : {0xFF, 0xFE, 0xFD}) {
        k.receive(b);
        k.advance(2560);
    }
    EXPECT_EQ(got, (std::vector<uint8_t>{0xFF, 0xFF, 0xFE, 0xFD}));
    EXPECT_EQ(k.state, ArchimedesKeyboard::State::idle);
    got.clear();
    // Key reports come only after the host has sent this byte.
    k.receive(0x33);
    k.key(0x47, true);
    k.key(0x47, true);  // held already: nothing
    k.advance(2560);
    // A key goes out in two halves, high digit first, each added to 0xC0: 0x47 gives 0xC4 and then
    // 0xC7. The second waits for the host's 0x3F.
    EXPECT_EQ(got, std::vector<uint8_t>{0xC4});
    k.receive(0x3F);
    k.advance(2560);
    EXPECT_EQ(got, (std::vector<uint8_t>{0xC4, 0xC7}));
    k.mouseX = 100;
    k.sendNext();  // waits for the acknowledgement
    // Nearly two byte times pass, enough to show that the movement is held back and not merely
    // late.
    k.advance(5000);
    EXPECT_EQ(got.size(), 2u);
    k.receive(0x33);
    k.advance(2560);
    // One report carries at most 63 steps of movement, so 100 is sent as 0x3F here and the
    // remaining 37 in the next report, after the second byte of this one is acknowledged.
    EXPECT_EQ(got.back(), 0x3F);
    k.receive(0x3F);
    k.advance(2560);
    k.receive(0x33);
    k.advance(2560);
    EXPECT_EQ(got.back(), 37);
    k.key(0x10, false);  // not held: nothing
    k.receive(0x21);
    EXPECT_EQ(k.state, ArchimedesKeyboard::State::waitBACK);
}

namespace {
// Drives the chip's two lines the way the machine does.
struct I2C {
    PCF8583& chip;
    // The order of the two writes matters. A rising clock must find the data already set, and a
    // falling clock must come before the data changes, or the chip would take the change for a
    // start or stop.
    void lines(bool scl, bool sda) {
        if (scl) {
            chip.sdaWrite(sda);
            chip.sclWrite(true);
        } else {
            chip.sclWrite(false);
            chip.sdaWrite(sda);
        }
    }
    // A start is the data line falling while the clock is high, and a stop is it rising while the
    // clock is high. Both lines are raised first, so this also works as a repeated start in the
    // middle of a transfer.
    void start() { lines(true, true), lines(true, false), lines(false, false); }
    void stop() { lines(false, false), lines(true, false), lines(true, true); }
    // Bits go out highest first, each set while the clock is low. The data line is then released
    // for a ninth clock, in which the chip pulls it to 0 to acknowledge.
    bool sendByte(uint8_t b) {
        for (int i = 7; i >= 0; --i) lines(false, b >> i & 1), lines(true, b >> i & 1);
        lines(false, true);
        lines(true, true);
        bool ack = chip.sdar == 0;
        lines(false, true);
        return ack;
    }
    // The data line is released so that the chip can drive it, and each bit is sampled while the
    // clock is high. Passing false for ack tells the chip that no further byte is wanted.
    uint8_t readByte(bool ack) {
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i) {
            lines(false, true);
            lines(true, true);
            v = static_cast<uint8_t>(v << 1 | chip.sdar);
        }
        lines(false, !ack);
        lines(true, !ack);
        lines(false, true);
        return v;
    }
};
}  // namespace

TEST(PCF8583, WritesAndReadsOverI2C) {
    PCF8583 chip;
    chip.powerOn(std::nullopt, 725846400);
    I2C bus{chip};
    bus.start();
    EXPECT_TRUE(bus.sendByte(0xA0));
    EXPECT_TRUE(bus.sendByte(0x10));
    EXPECT_TRUE(bus.sendByte(0x55));
    bus.stop();
    EXPECT_EQ(chip.data[16], 0x55);
    // The register address moves on after each data byte, from 16 to 17.
    EXPECT_EQ(chip.reg, 17);
    EXPECT_TRUE(chip.written);
    // Read back from 16.
    bus.start();
    bus.sendByte(0xA0);
    bus.sendByte(0x10);
    // Only the register address was written; a second start without a stop turns the transfer
    // round to reading and keeps that address.
    bus.start();
    EXPECT_TRUE(bus.sendByte(0xA1));
    EXPECT_EQ(bus.readByte(false), 0x55);
    bus.stop();
    // Another address is not acknowledged.
    bus.start();
    EXPECT_FALSE(bus.sendByte(0xB0));
    bus.stop();
}

TEST(PCF8583, CalendarTicks) {
    PCF8583 chip;
    // The top two bits of the day register hold the year within a four-year cycle. One tick from
    // 28 February, 23:59:59.99, gives 1 March in year 1 but 29 February in year 0, the leap year.
    for (auto [yearBits, day, month] : {std::tuple{1, 0x01, 0x03}, std::tuple{0, 0x29, 0x02}}) {
        chip.data.fill(0);
        chip.data[1] = 0x99, chip.data[2] = 0x59, chip.data[3] = 0x59, chip.data[4] = 0x23;
        chip.data[5] = static_cast<uint8_t>(0x28 | yearBits << 6);
        chip.data[6] = 0x02;
        chip.tick();
        EXPECT_EQ(chip.data[4], 0);
        EXPECT_EQ(chip.data[5] & 0x3F, day);
        EXPECT_EQ(chip.data[6] & 0x1F, month);
    }
    chip.data[0] = 0x80;
    chip.data[1] = 0;
    // Ten hundredths of a second at 80,000 cycles each would show in the counter if the stop bit
    // did not hold it.
    chip.advance(800000);
    EXPECT_EQ(chip.data[1], 0);
    // A default of the wrong size is ignored.
    chip.powerOn(std::vector<uint8_t>(255, 7), 0);
    EXPECT_EQ(chip.data[100], 0);
    chip.powerOn(std::vector<uint8_t>(256, 7), 0);
    EXPECT_EQ(chip.data[100], 7);
}

namespace {
struct FDC : ::testing::Test {
    WD1772 fdc;
    ADFSDisc disc;
    std::vector<uint8_t> taken;
    void SetUp() override {
        // Each sector's bytes start from a different value: byte j of sector n holds n + j modulo
        // 256, so data taken from a neighbouring sector is one off and is noticed.
        for (size_t i = 0; i < disc.data.size(); ++i) disc.data[i] = static_cast<uint8_t>(i / 1024 + i);
        fdc.discs[0] = &disc;
        fdc.reset();
    }
    // Runs until INTRQ, taking each byte as DRQ rises; returns the cycles.
    int64_t run(int64_t limit = 40000000) {
        int64_t t = 0;
        while (!fdc.intrq && t < limit) {
            // Steps of 64 cycles are shorter than the 256 between bytes, so each DRQ is answered
            // in time and no data is lost. The limit ends the loop if INTRQ does not come.
            fdc.advance(64);
            t += 64;
            if (fdc.drq) taken.push_back(fdc.read(3));
        }
        return t;
    }
};
}  // namespace

TEST_F(FDC, ReadSectorWithSpinUp) {
    fdc.write(2, 2);
    // Bit 3 is clear and the motor is off, so the read first waits for the spin-up; that is why
    // the total must exceed 9,600,000 cycles.
    fdc.write(0, 0x80);
    EXPECT_EQ(fdc.read(0) & 1, 1);
    int64_t t = run();
    ASSERT_EQ(taken.size(), 1024u);
    EXPECT_EQ(taken[0], disc.data[ADFSDisc::offset(0, 0, 2)]);
    EXPECT_EQ(taken[1023], disc.data[ADFSDisc::offset(0, 0, 2) + 1023]);
    EXPECT_GT(t, 9600000);
    // The stored status has only the spun-up bit left, as each data read cleared bit 1. The
    // register read adds the motor in bit 7, giving 0xA0.
    EXPECT_EQ(fdc.status, 0x20);
    EXPECT_EQ(fdc.read(0), 0xA0);
}

TEST_F(FDC, RecordNotFoundAndMultiple) {
    // Sectors are numbered 0 to 4, so 5 cannot be found and the search runs until it gives up.
    fdc.write(2, 5);
    fdc.write(0, 0x88);
    run();
    EXPECT_EQ(fdc.status & 0x10, 0x10);
    taken.clear();
    fdc.write(2, 0);
    fdc.write(0, 0x98);  // read multiple
    // All five sectors are read, then the search for sector 5 fails. The 0x10 bit is thus the
    // normal end of a multiple read here; the longer limit leaves room for that last search.
    run(100000000);
    EXPECT_EQ(taken.size(), 5u * 1024);
    EXPECT_EQ(fdc.status & 0x10, 0x10);
}

TEST_F(FDC, WriteWithoutDataIsLostDataButWritten) {
    fdc.write(3, 0xAB);
    fdc.write(2, 1);
    // The wait below does not use run(), because that reads the data register and would answer
    // DRQ. Left unanswered, each byte is written from the 0xAB loaded beforehand.
    fdc.write(0, 0xA8);
    while (!fdc.intrq) fdc.advance(64);
    EXPECT_EQ(fdc.status & 4, 4);
    EXPECT_TRUE(disc.written);
    EXPECT_EQ(disc.data[ADFSDisc::offset(0, 0, 1) + 500], 0xAB);
}

TEST_F(FDC, StepsAndRestore) {
    fdc.head[0] = 40;
    fdc.write(0, 0x08);  // restore
    run();
    EXPECT_EQ(fdc.track, 0);
    EXPECT_EQ(fdc.head[0], 0);
    EXPECT_EQ(fdc.read(0) & 4, 4);
    // 83 is the head's last position, so a step in must leave it there.
    fdc.head[0] = 83;
    fdc.write(0, 0x58);  // step in
    run();
    EXPECT_EQ(fdc.head[0], 83);
    // Track and data registers are made equal so that the seek has no distance to cover. The head
    // is still at 83, but without bit 2 in the command nothing compares it.
    fdc.write(1, 3);
    fdc.write(3, 3);
    fdc.write(0, 0x18);  // seek to the current track: done at once
    fdc.advance(1);
    EXPECT_TRUE(fdc.intrq);
}

TEST_F(FDC, DiscSizesAndDamagedStates) {
    EXPECT_EQ(ADFSDisc(std::vector<uint8_t>(900000, 1)).data.size(), ADFSDisc::size);
    EXPECT_EQ(ADFSDisc(std::vector<uint8_t>(100, 1)).data[100], 0);
    fdc.write(0, 0x88);
    fdc.advance(30000);
    StateWriter w;
    // An index of 1,024 is within the general limit and is refused only together with the transfer
    // phase, where it would address a byte past the sector.
    fdc.byteIndex = 1024;
    fdc.phase = WD1772::Phase::transfer;
    fdc.save(w);
    StateReader r(w.data);
    WD1772 other;
    other.load(r);
    EXPECT_TRUE(r.failed());
}

// The clock registers below 16 are written without marking the RAM written; the day and
// month read back without their year and weekday bits while data[0] bit 3 masks them;
// reading past the last address goes on at address 0.
TEST(PCF8583, ClockRegistersMaskingAndWrap) {
    PCF8583 chip;
    chip.powerOn(std::nullopt, 725846400);
    I2C bus{chip};
    auto write = [&](uint8_t address, uint8_t value) {
        bus.start();
        bus.sendByte(0xA0);
        bus.sendByte(address);
        bus.sendByte(value);
        bus.stop();
    };
    // The register address is sent in a write transfer, then a repeated start switches to reading.
    // Every byte but the last is acknowledged, so the chip knows when to stop.
    auto read = [&](uint8_t address, int count) {
        bus.start();
        bus.sendByte(0xA0);
        bus.sendByte(address);
        bus.start();
        bus.sendByte(0xA1);
        std::vector<uint8_t> out;
        for (int i = 0; i < count; ++i) out.push_back(bus.readByte(i + 1 < count));
        bus.stop();
        return out;
    };
    write(0x05, 0xD5);
    EXPECT_EQ(chip.data[5], 0xD5);
    EXPECT_FALSE(chip.written);
    struct Case {
        uint8_t control, address;
        int count;
        std::vector<uint8_t> expected;
    };
    // These values are placed directly in the chip. Masked, 0xD5 & 0x3F gives day 0x15 and 0xE9 &
    // 0x1F gives month 0x09.
    chip.data[6] = 0xE9;
    chip.data[255] = 0x42;
    // The last case starts at address 255 and goes on at 0, where it reads back the control value
    // the loop has just stored.
    const Case cases[] = {
        {0x08, 5, 2, {0x15, 0x09}},  // day bits only, month bits only
        {0x00, 5, 2, {0xD5, 0xE9}},  // whole bytes
        {0x00, 255, 2, {0x42, 0x00}},
    };
    for (const Case& c : cases) {
        chip.data[0] = c.control;
        EXPECT_EQ(read(c.address, c.count), c.expected) << int(c.address) << " control " << int(c.control);
    }
    // Stopped, the clock keeps its time while the cycle count still wraps.
    chip.data[0] = 0x80;
    chip.data[1] = 0x12;
    // Three whole periods and 5 cycles pass: the counter at address 1 must not move, but the
    // remainder of 5 is still kept.
    chip.advance(80000 * 3 + 5);
    EXPECT_EQ(chip.data[1], 0x12);
    EXPECT_EQ(chip.cycles, 5);
    chip.powerOn(std::vector<uint8_t>(257, 7), 0);
    EXPECT_EQ(chip.data[100], 0);
}
