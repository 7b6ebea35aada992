// The machine's memory map, byte lanes, bus errors, timing and interrupt wiring, and
// the stand-in IPL's own programs on it.

#include "systems/x68000/tests/X68kSupport.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::x68k;
using namespace vantile::x68k::testing;

namespace {
// Resets the machine but runs no instruction, so the tests call the bus functions themselves and
// move the processor's clock by hand.
std::unique_ptr<X68kMachine> bareMachine() {
    auto m = std::make_unique<X68kMachine>(standInIPL(), standInCGROM());
    m->reset();
    return m;
}
}  // namespace

TEST(X68kMachine, ByteLanesOfLowLaneDevices) {
    auto m = bareMachine();
    m->mfp.write(1, 0x5A);
    const int64_t before = m->mfpTime;
    // Puts the processor 1,000 clocks ahead of the MFP, so a catch-up shows as a change in
    // mfpTime: the even byte must leave it alone, the odd byte must bring it level.
    m->cpu().cycles += 1000;
    EXPECT_EQ(m->read8(0xE88000), 0xFF) << "even byte: no device access";
    EXPECT_EQ(m->mfpTime, before) << "and no catch-up";
    EXPECT_EQ(m->read8(0xE88003), 0x5A);
    EXPECT_EQ(m->mfpTime, m->cpu().cycles);
    m->write16(0xE88000, 0x1234);
    EXPECT_EQ(m->mfp.gpip, 0x34);
    m->write8(0xE88000, 0x77);
    EXPECT_EQ(m->mfp.gpip, 0x34) << "high lane only: ignored";
    EXPECT_EQ(m->read16(0xE88002), 0xFF5A);
}

TEST(X68kMachine, SRAMAndROMs) {
    auto m = bareMachine();
    // The word 0x31 opens the SRAM for writing; without it the next write would not reach sram[9].
    m->write16(0xE8E00C, 0x0031);
    m->write16(0xED0008, 0x0020);
    EXPECT_EQ(m->read16(0xED0008), 0x0040) << "main memory size always reads 4 MiB";
    EXPECT_EQ(m->read8(0xED0009), 0x40);
    EXPECT_EQ(m->sram[9], 0x20) << "the byte itself stays as written";
    // The first key has the wrong value, the second the right value on the wrong byte lane. Each
    // must close the SRAM that 0x31 opened above, so 0xBEEF is dropped and the word still reads 0.
    for (uint16_t key : {uint16_t{0x30}, uint16_t{0x3100}}) {
        m->write16(0xE8E00C, key);
        m->write16(0xED0100, 0xBEEF);
        EXPECT_EQ(m->read16(0xED0100), 0) << key;
    }
    m->write16(0xE8E00C, 0x31);
    // A byte write to the odd address changes the low half alone; the high half is still 0 because
    // both writes of 0xBEEF were refused.
    m->write8(0xED0101, 0xEF);
    EXPECT_EQ(m->read16(0xED0100), 0x00EF);
    const auto& cg = m->cgrom;
    EXPECT_EQ(m->read16(0xFBFFFE), cg[0xBFFFE] << 8 | cg[0xBFFFF]);
    m->write16(0xFBFFFE, 0);
    EXPECT_FALSE(m->cpu().busErrorPending);
    EXPECT_EQ(m->read16(0xFE0000), m->ipl[0] << 8 | m->ipl[1]);
    EXPECT_EQ(m->read16(0xEE0000), 0);
}

TEST(X68kMachine, BusErrorWindows) {
    auto m = bareMachine();
    for (uint32_t a : {0x500000u, 0xE9E000u, 0xEA0000u, 0xEAFA00u, 0xECE000u, 0xFC0000u, 0xEAFA80u}) {
        // Cleared before each read, so that an error left by the previous address cannot satisfy
        // the check.
        m->cpu().busErrorPending = false;
        EXPECT_EQ(m->read16(a), 0xFFFF);
        EXPECT_TRUE(m->cpu().busErrorPending) << std::hex << a;
    }
    m->cpu().busErrorPending = false;
    m->write16(0xEAFA80, 1);
    EXPECT_FALSE(m->cpu().busErrorPending) << "writes there are ignored";
    // Marks the access as the DMA controller's: the read still gives 0xFFFF, but the error is
    // recorded in dmac.busError and the processor sees none.
    m->dmaAccess = true;
    EXPECT_EQ(m->readIO16(0x500000, false), 0xFFFF);
    EXPECT_FALSE(m->cpu().busErrorPending) << "a transfer's error goes to the DMA controller";
    EXPECT_TRUE(m->dmac.busError);
}

// Smaller rules of the map: test-and-set on both sides of main memory, the fixed reads,
// the sprite registers' 10-bit words, the 8255's port C forcing joystick bits, and which
// writes end the processor's slice.
TEST(X68kMachine, MapDetails) {
    auto m = bareMachine();
    // Test-and-set returns the old byte and writes it back with bit 7 set: 0x12 comes back and
    // 0x92 stays in memory.
    m->ram[0x1000] = 0x12;
    EXPECT_EQ(m->tas(0x1000), 0x12);
    EXPECT_EQ(m->ram[0x1000], 0x92);
    m->write8(0xE88003, 0x05);  // MFP AER
    EXPECT_EQ(m->tas(0xE88003), 0x05);
    EXPECT_EQ(m->mfp.aer, 0x85) << "written back on the low lane";
    EXPECT_EQ(m->tas(0xE88002), 0xFF) << "even byte of a low-lane device";
    EXPECT_EQ(m->mfp.aer, 0x85);
    m->write16(0xEB0800, 0xFFFF);
    m->write16(0xEB0808, 0xFFFF);
    EXPECT_EQ(m->read16(0xEB0800), 0x03FF);
    EXPECT_EQ(m->read16(0xEB0808), 0xFFFF);
    struct Read {
        uint32_t address;
        uint16_t value;
    } reads[] = {{0xE86000, 0xFFFF}, {0xE8C000, 0xFFFF}, {0xE94006, 0x00FF}, {0xED4000, 0x0000},
                 {0xEFFFFE, 0x0000}, {0xE9C002, 0xFF00}, {0xE97000, 0xFFFF}};
    for (const auto& r : reads) EXPECT_EQ(m->read16(r.address), r.value) << std::hex << r.address;
    // All joystick inputs high, so each 0 read from port 0 below is forced by port C.
    m->joystick[0] = 0xFF;
    struct PortC {
        uint8_t control;  // written to port 3
        uint8_t portC, port0;
    } bits[] = {{0x0D, 0x40, 0xDF}, {0x0F, 0xC0, 0x9F}, {0x0C, 0x80, 0xBF}, {0x80, 0x00, 0xFF}};
    // The order matters, since port C keeps its bits between steps. With bit 7 clear, the control
    // byte's bits 3-1 choose a port C bit and bit 0 is its new value: 0x0D sets bit 6, 0x0F sets
    // bit 7, 0x0C clears bit 6. A control byte of 0x80 clears the port. Port C bit 6 pulls port
    // 0's bit 5 low and bit 7 pulls bit 6 low, so 0xC0 gives 0x9F.
    for (const auto& b : bits) {
        m->write8(0xE9A007, b.control);
        EXPECT_EQ(m->portC, b.portC) << int(b.control);
        EXPECT_EQ(m->read8(0xE9A001), b.port0) << int(b.control);
    }
    struct Slice {
        uint32_t address;
        bool ends;
    } slices[] = {{0x100000, false}, {0xC00000, false}, {0xEB8000, false}, {0xE80000, true}, {0xED0000, true}};
    for (const auto& s : slices) {
        // Gives the slice 1,000 clocks to go; a write that must end it pulls runTarget back to the
        // current clock, so that the two compare equal.
        m->cpu().runTarget = m->cpu().cycles + 1000;
        m->write16(s.address, 0);
        EXPECT_EQ(m->cpu().runTarget == m->cpu().cycles, s.ends) << std::hex << s.address;
    }
}

TEST(X68kMachine, ResetStartsFromTheIPLVectors) {
    auto m = bareMachine();
    const auto& ipl = m->ipl;
    const uint32_t pc = static_cast<uint32_t>(ipl[0x10004] << 24 | ipl[0x10005] << 16 | ipl[0x10006] << 8 | ipl[0x10007]);
    // After reset the core's pc stands 2 past the address of the first instruction, hence the
    // subtraction.
    EXPECT_EQ(m->cpu().pc - 2, pc);
    EXPECT_EQ(m->cpu().regs[15], 0x00010000u);
    // The mask leaves out bits 4 and 5, whose state is not checked here.
    EXPECT_EQ(m->read8(0xE88001) & 0xCF, 0xCB) << "inputs 0, 1, 3, 6, 7 high, 2 low";
}

TEST(X68kMachine, ClockConversions) {
    // The MFP runs at 2/5 of the machine clock: catch-ups to 3, 5, 8 and 10 give it one
    // clock each (seen on timer C's /4 prescaler: 3, 2, 1, then a count and 4 again).
    auto m = bareMachine();
    ASSERT_EQ(m->mfpTime, 0);
    // The count is written while timer C is stopped, so it is loaded at once and the first period
    // starts from 200.
    m->mfp.write(17, 200);
    m->mfp.write(14, 0x10);
    std::vector<int64_t> prescale;
    // The conversion has to work from absolute times: 3 to 5 is only 2 machine clocks, which alone
    // would round down to no MFP clock, while 5 * 2 / 5 = 2 is one more than 3 * 2 / 5 = 1.
    for (int64_t t : {3, 5, 8, 10}) {
        m->cpu().cycles = t;
        m->syncMFP();
        prescale.push_back(m->mfp.prescale[2]);
    }
    EXPECT_EQ(prescale, (std::vector<int64_t>{3, 2, 1, 4}));
    EXPECT_EQ(m->mfp.tmc[2], 199);
    EXPECT_GE(m->nextEvent(), m->cpu().cycles + 1);
    // The timer's next count: ((2 * 10) / 5 + 4 * 199) * 5 + 1, halved.
    m->mfp.write(4, 0x20);
    // In numbers, MFP clock 4 + 796 = 800 is machine clock 4,001 / 2 = 2,000. The 1 added before
    // halving rounds odd products up, so the event is not placed before the timer's count is due.
    // The video's next event wins if it comes sooner.
    EXPECT_EQ(m->nextEvent(), std::min<int64_t>(((4 + 4 * 199) * 5 + 1) / 2, m->video.nextEventClock()));
}

TEST(X68kMachine, LevelOneVectorsFromTheIOController) {
    auto m = bareMachine();
    // The low two bits of the written vector are dropped; the source being acknowledged supplies
    // them.
    m->write8(0xE9C003, 0x41);
    EXPECT_EQ(m->iocVector, 0x40);
    m->iocStatus = 0xC0;
    m->write8(0xE9C001, 0x06);
    EXPECT_EQ(m->cpu().irqLevel, 1);
    EXPECT_EQ(m->read8(0xE9C001), 0xE6);
    // Each acknowledge takes back the request it answers: two are pending, so the first two calls
    // give base + 0 and base + 1 and the line falls. With nothing left, the third gives the
    // spurious vector 24.
    EXPECT_EQ(m->acknowledge(1), 0x40);
    EXPECT_EQ(m->acknowledge(1), 0x41);
    EXPECT_EQ(m->cpu().irqLevel, 0);
    EXPECT_EQ(m->acknowledge(1), 24);
    EXPECT_EQ(m->acknowledge(3), 24) << "no DMA request";
    EXPECT_EQ(m->acknowledge(7), 31);
}

TEST(X68kMachine, InterruptProgram) {
    auto m = machineRunning(1);
    // 180,318 machine clocks are one frame (72,127 MFP clocks x 5 / 2), so the program has 40
    // frames to leave its end marker.
    for (int i = 0; i < 40 && ramLong(*m, 0x1504) != 0x600DF00D; ++i) m->run(m->cpu().cycles + 180318);
    ASSERT_EQ(ramLong(*m, 0x1504), 0x600DF00Du);
    // Counts per vector of the timed part, kept at 0x1700.
    const uint32_t a = ramLong(*m, 0x1700 + 4 * 13), b = ramLong(*m, 0x1700 + 4 * 8);
    const uint32_t c = ramLong(*m, 0x1700 + 4 * 5), d = ramLong(*m, 0x1700 + 4 * 4);
    const uint32_t v = ramLong(*m, 0x1700 + 4 * 6);
    EXPECT_EQ(v, 10u);
    EXPECT_EQ(a, 5u) << "timer A counts every second vertical display";
    // Ten frames of 72,127 MFP clocks, less the part before the first edge.
    EXPECT_NEAR(b, 10 * 72127 / 1000, 72);
    EXPECT_NEAR(c, 10 * 72127 / 20000, 4);
    EXPECT_NEAR(d, 10 * 72127 / 10000, 7);
    // The ratios can be held tighter than B's count, because the part missing before the first
    // edge shortens both timers' counts alike.
    EXPECT_NEAR(static_cast<double>(b) / d, 10.0, 0.2);
    EXPECT_NEAR(static_cast<double>(d) / c, 2.0, 0.3);
    for (int n : {0, 1, 2, 3, 7, 9, 10, 11, 12, 14, 15}) EXPECT_EQ(ramLong(*m, 0x1700 + 4 * n), 0u) << n;
    EXPECT_EQ(ramLong(*m, 0x1044), 0u) << "no unexpected vector";
    // In service: C, then D only once C's bit was cleared inside C's handler.
    const std::vector<uint8_t> log(m->ram.begin() + 0x1100, m->ram.begin() + 0x1100 + ramWord(*m, 0x10FC));
    // Timer D's vector 4 ranks below timer C's 5, so D's entry comes only after the 0xEE logged in
    // between.
    EXPECT_EQ(log, (std::vector<uint8_t>{5, 0xEE, 4, 0xEF}));
}
