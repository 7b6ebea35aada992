#include "systems/ngp/NGPMachine.hpp"

#include "systems/ngp/tests/NGPTestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace vantile::ngp;
using namespace vantile::ngp::testing;

std::unique_ptr<NGPMachine> machineStarted(const Asm& program = spin()) {
    auto m = std::make_unique<NGPMachine>(cartridge(program));
    m->runFrame();
    return m;
}

void io(NGPMachine& m, uint32_t address, uint8_t v) { m.memWrite(address, v); }

// A Z80 program of tests/programs, assembled by z80asm, into the shared sound RAM.
void loadZ80(NGPMachine& m, const char* name) {
    std::ifstream in(std::string(VANTILE_NGP_PROGRAMS) + "/" + name + ".bin", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty()) << name;
    ASSERT_LE(bytes.size(), 0x1000u);
    for (size_t i = 0; i < bytes.size(); ++i) m.memWrite(0x7000 + static_cast<uint32_t>(i), bytes[i]);
}

TEST(NGPMachine, IOTable) {
    auto m = machineStarted();
    m->pad = 0x55;
    EXPECT_EQ(m->memRead(0xB0), 0x55);
    io(*m, 0xB1, 0x00);
    EXPECT_EQ(m->memRead(0xB1), 3);
    io(*m, 0xBC, 0x9A);
    EXPECT_EQ(m->memRead(0xBC), 0x9A);
    EXPECT_EQ(m->read(0x8000), 0x9A);  // the Z80's view
    io(*m, 0xB9, 0x12);  // not a switch value: stored only
    EXPECT_EQ(m->memRead(0xB9), 0x12);
    EXPECT_FALSE(m->z80Running);
    struct Map {
        uint32_t address;
        uint8_t value;
        bool readsBack;
    };
    for (Map c : {Map{0x4000, 1, true}, Map{0x6FFF, 2, true}, Map{0x7000, 3, true}, Map{0x9000, 4, true},
                  Map{0xBFFF, 5, true}, Map{0xFF0000, 6, false}, Map{0x100000, 7, false}, Map{0xC000, 8, false}}) {
        uint8_t before = m->memRead(c.address);
        m->memWrite(c.address, c.value);
        EXPECT_EQ(m->memRead(c.address), c.readsBack ? c.value : before) << std::hex << c.address;
    }
    EXPECT_EQ(m->memRead(0x800000), 0);  // no second chip
}

TEST(NGPMachine, RasterPosition) {
    auto m = machineStarted();
    struct Case {
        int64_t into;
        uint8_t expect;
    };
    for (Case c : {Case{0, 0}, Case{-5, 0}, Case{4, 1}, Case{400, 100}, Case{514, 128}, Case{600, 128}}) {
        m->lineClock = 515 * 10;
        m->currentLine = 10;
        m->cpuClock = m->lineClock + c.into;
        EXPECT_EQ(m->memRead(0x8008), c.expect) << c.into;
        EXPECT_EQ(m->memRead(0x8009), 10);
    }
}

TEST(NGPMachine, ClockRegistersInBCD) {
    auto m = machineStarted();
    m->rtcSeconds = 0;
    const uint8_t start[6] = {0x00, 0x01, 0x01, 0x00, 0x00, 0x00};
    for (uint32_t r = 0; r < 6; ++r) EXPECT_EQ(m->memRead(0x91 + r), start[r]) << r;
    EXPECT_EQ(m->rtcBytes()[6], 0x06);  // 2000-01-01 was a Saturday
    io(*m, 0x96, 0x59);
    EXPECT_EQ(m->memRead(0x96), 0x59);
    EXPECT_EQ(m->rtcSeconds, 59);
    io(*m, 0x92, 0x99);  // month 99 counts as December
    EXPECT_EQ(m->memRead(0x92), 0x12);
    EXPECT_EQ(m->memRead(0x93), 0x01);
    io(*m, 0x91, 0x24);
    io(*m, 0x94, 0x23);
    EXPECT_EQ(m->memRead(0x91), 0x24);
    EXPECT_EQ(m->memRead(0x94), 0x23);
    int64_t was = m->rtcSeconds;
    m->rtcFrames = 0;
    for (int f = 0; f < 60; ++f) m->runFrame();
    EXPECT_EQ(m->rtcSeconds, was + 1);
    m->powerOn();
    EXPECT_EQ(m->rtcSeconds, was + 1);
    // The far end of the clock stays bounded.
    m->rtcSeconds = NGPMachine::rtcLimit - 1;
    EXPECT_EQ(m->dateParts().year, 2199);
    EXPECT_EQ(m->dateParts().month, 12);
    EXPECT_EQ(m->dateParts().day, 31);
}

TEST(NGPMachine, DACStepsAndSoundGating) {
    auto m = machineStarted();
    io(*m, 0xA2, 0xFF);
    EXPECT_FLOAT_EQ(m->dacLevelRight, 127.0f / 128.0f * 0.4f);
    io(*m, 0xA3, 0x00);
    EXPECT_FLOAT_EQ(m->dacLevelLeft, -0.4f);
    m->runFrame();
    std::vector<float> out(4096);
    int64_t n = m->dacRight.read(out.data(), 4096);
    ASSERT_GT(n, 100);
    EXPECT_GT(out[50], 0.2f);

    // Writes to 0xA0/0xA1 reach the sound chip only with 0xB8 = 0x55 and 0xB9 = 0xAA.
    struct Case {
        uint8_t b8, b9;
        bool reaches;
    };
    for (Case c : {Case{0x55, 0xAA, true}, Case{0x55, 0x55, false}, Case{0xAA, 0xAA, false}}) {
        auto fresh = machineStarted();
        io(*fresh, 0xB8, c.b8);
        io(*fresh, 0xB9, c.b9);
        io(*fresh, 0xA1, 0x93);  // left port, channel 0 volume 3
        EXPECT_EQ(fresh->psg.volume(1, 0) == 3, c.reaches) << int(c.b8) << " " << int(c.b9);
        EXPECT_EQ(fresh->memRead(0xA1), 0x93);
        EXPECT_EQ(fresh->psg.enabled(), c.b8 == 0x55);
    }
}

TEST(NGPMachine, Z80StartStopNMIAndInterrupts) {
    auto m = machineStarted();
    loadZ80(*m, "z80control");
    m->runFrame();
    EXPECT_EQ(m->soundRAM[0x100], 0);  // off until 0x55 at 0xB9
    io(*m, 0xB9, 0x55);
    m->runFrame();
    EXPECT_TRUE(m->z80Running);
    EXPECT_EQ(m->soundRAM[0x100], 0x5A);
    for (int i = 0; i < 2; ++i) {
        io(*m, 0xBA, 0);
        m->runFrame();
    }
    EXPECT_EQ(m->soundRAM[0x101], 2);  // one NMI per write
    // Port A bit 3: each rising edge raises one Z80 interrupt.
    m->portA(0x08);
    m->portA(0x08);
    m->runFrame();
    EXPECT_EQ(m->soundRAM[0x102], 1);
    EXPECT_FALSE(m->z80IRQ);  // the handler's port write lowered it
    m->portA(0x00);
    m->portA(0x08);
    m->runFrame();
    EXPECT_EQ(m->soundRAM[0x102], 2);
    // Stopped: edges are ignored but still tracked.
    io(*m, 0xB9, 0xAA);
    m->portA(0x00);
    m->portA(0x08);
    EXPECT_FALSE(m->z80IRQ);
    EXPECT_EQ(m->oldTO3, 8);
    // Restart resets the Z80.
    m->soundRAM[0x100] = 0;
    io(*m, 0xB9, 0x55);
    m->runFrame();
    EXPECT_EQ(m->soundRAM[0x100], 0x5A);
}

TEST(NGPMachine, Z80WriteAtC000RaisesINT5) {
    // Main: INT5 at level 3, interrupts on; the handler counts at 0x5010.
    Asm program(programStart);
    program.ei(0).jr(T, program.here());
    Asm handler(0x200200);
    handler.ldAbs(A, 0x5010).inc(A, 1).stAbs(0x5010, A).reti();
    auto rom = cartridge(program);
    std::copy(handler.bytes.begin(), handler.bytes.end(), rom.begin() + 0x200);
    NGPMachine m(rom);
    m.runFrame();
    for (uint32_t i = 0; i < 4; ++i) m.memWrite(0x6FD0 + i, static_cast<uint8_t>(0x200200 >> (8 * i)));
    vt_tlcs900_write8(m.cpu, 0x71, 0xBC);  // INT5 level 3, INT4 level 4
    loadZ80(m, "z80int5");
    m.runFrame();
    EXPECT_EQ(m.memRead(0x5010), 0);
    io(m, 0xB9, 0x55);
    m.runFrame();
    m.runFrame();
    EXPECT_GE(m.memRead(0x5010), 1);
}

}  // namespace

namespace {

TEST(NGPMachine, StateWithTheZ80OffLoadsWithItOff) {
    auto m = machineStarted();
    for (int f = 0; f < 5; ++f) m->runFrame();  // the Z80 stays off over several frames
    vantile::StateWriter w;
    m->save(w);
    auto fresh = machineStarted();
    io(*fresh, 0xB9, 0x55);
    ASSERT_TRUE(fresh->z80Running);
    vantile::StateReader r(w.data);
    fresh->load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_FALSE(fresh->z80Running);
    vantile::StateWriter again;
    fresh->save(again);
    EXPECT_EQ(again.data, w.data);
}

}  // namespace

namespace {

// The Z80 started halfway through a frame before it ever ran: its frame start stands
// below zero (wrapped). A frame then run from its first line (as after a state saved
// there) must find the Z80 ahead of the early lines' targets and run it only once the
// lines pass its count, not for ever across the wrap.
TEST(NGPMachine, Z80StartedMidFrameRunsFromTheLineThatReachesIt) {
    auto m = machineStarted();
    loadZ80(*m, "z80control");
    for (int64_t line = 0; line < 100; ++line) m->runLine(line);
    io(*m, 0xB9, 0x55);
    ASSERT_LT(m->z80().tStates, m->z80FrameStart);  // the start wrapped
    m->runFrame();
    EXPECT_EQ(m->soundRAM[0x100], 0x5A);  // and the Z80 ran its program
}

}  // namespace
