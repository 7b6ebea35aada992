// Console bus decoding, pads, Z80 window, and the line scheduler's clocks.

#include "CoreFixture.hpp"

#include <cstdlib>

using namespace mdtest;

namespace {

struct MegaDriveBusFixture : ::testing::Test {
    MegaDriveCore core{cartridge(), "game.md", BuiltInSystem::megadrive};
    MegaDriveMachine& m = core.machine();
    MainCPU& cpu = m.cpus->cpu;
};

}  // namespace

TEST_F(MegaDriveBusFixture, BusRequestWordReadCarriesThePrefetch) {
    m.write16(0xA11200, 0x0100);
    m.write16(0xA11100, 0x0100);
    cpu.ir = 0x4E71;
    EXPECT_EQ(m.read16(0xA11100), 0x0071);
    m.write16(0xA11200, 0x0000);  // in reset: not granted
    EXPECT_EQ(m.read16(0xA11100) >> 8, 1);
}

TEST(MegaDriveBus, SixButtonPhasesAndTimeout) {
    auto rom = cartridge();
    putText(rom, 0x190, "J6");
    MegaDriveCore core(rom, "game.md", BuiltInSystem::megadrive);
    MegaDriveMachine& m = core.machine();
    MainCPU& cpu = m.cpus->cpu;
    m.write8(0xA10009, 0x40);
    std::vector<int64_t> phases;
    for (int i = 0; i < 10; ++i) {
        m.write8(0xA10003, 0x00);
        m.write8(0xA10003, 0x40);
        phases.push_back(m.padPhase[0]);
        cpu.cycles += 10;
    }
    EXPECT_EQ(phases, (std::vector<int64_t>{2, 4, 6, 8, 8, 8, 8, 8, 8, 8}));
    cpu.cycles += int64_t(53693175 * 0.0015 / 7) + 10;
    m.write8(0xA10003, 0x00);
    EXPECT_EQ(m.padPhase[0], 1);
    // Control register writes do not count.
    m.write8(0xA10009, 0x00);
    EXPECT_EQ(m.padPhase[0], 1);
}

TEST_F(MegaDriveBusFixture, DecodingEdges) {
    // Nine writes of 1 to the bank register map the window onto 0xFF8000.
    for (int i = 0; i < 9; ++i) m.write(0x6000, 1);
    EXPECT_EQ(m.z80Bank, 0x1FF);
    m.ram[0x8123] = 0x5C;
    EXPECT_EQ(m.read(0x8123), 0x5C);
    m.write(0x8124, 0x77);
    EXPECT_EQ(m.ram[0x8124], 0x77);
    // Status bytes from the control port; the PSG only on odd addresses.
    m.vdp.regs[1] = 0x40;
    uint16_t status = m.read16(0xC00004);
    EXPECT_EQ(m.read8(0xC00005), status & 0xFF);
    EXPECT_EQ(m.read8(0xC00004), status >> 8);
    m.write8(0xC00011, 0x9F);
    EXPECT_EQ(m.psg.registers().volumes[0], 0xF);
    m.write8(0xC00011, 0x90);
    m.write8(0xC00010, 0x9F);
    EXPECT_EQ(m.psg.registers().volumes[0], 0);
    // Version register; word write to a pad port writes only its low byte.
    EXPECT_EQ(m.read8(0xA10000), 0xA0);
    m.write16(0xA10002, 0x1234);
    EXPECT_EQ(m.ioData[0], 0x34);
    EXPECT_EQ(m.read8(0xA1000F), 0xFF);  // serial transmit of port 1
    m.write8(0xA1000F, 0x12);
    m.write8(0xA10013, 0xFF);
    EXPECT_EQ(m.serialTx[0], 0x12);
    EXPECT_EQ(m.serialControl[0], 0xF8);
    EXPECT_EQ(m.read16(0x800000), 0xFFFF);
    EXPECT_EQ(m.read8(0xB00000), 0xFF);
}

TEST(MegaDriveScheduler, FramesEndAtTheVerticalInterruptLine) {
    MegaDriveCore core(cartridge(), "game.md", BuiltInSystem::megadrive);
    MegaDriveMachine& m = core.machine();
    m.runFrame();
    EXPECT_EQ(m.ym.frameStartMaster, 766080);
    m.runFrame();
    EXPECT_EQ(m.ym.frameStartMaster, 896040 + 766080);
    EXPECT_EQ(m.frameCount, 1);
    EXPECT_GE(m.cpus->cpu.cycles * 7, 896040 + 766080);
}

// A PAL frame that switches to 240 lines during blanking runs 89 + 240 lines in one
// sound frame; the sound buffers hold all of it and nothing is clamped.
TEST(MegaDriveScheduler, LongestPALSoundFrameFitsTheBuffers) {
    // The program waits for line 232 and then turns on 240-line mode:
    // move.w #$8104,$C00004; loop: move.w $C00008,d0; cmpi.w #$E800,d0; blo loop;
    // move.w #$814C,$C00004; bra *
    MegaDriveCore core(cartridge({0x33FC, 0x8104, 0x00C0, 0x0004, 0x3039, 0x00C0, 0x0008, 0x0C40, 0xE800, 0x65F4,
                                  0x33FC, 0x814C, 0x00C0, 0x0004, 0x60FE}),
                       "game (Europe).md", BuiltInSystem::megadrive);
    MegaDriveMachine& m = core.machine();
    m.runFrame();
    EXPECT_EQ(m.ym.frameStartMaster, 224 * 3420);
    EXPECT_EQ(m.vdp.visibleLines(), 224);
    int64_t before = m.ym.frameStartMaster;
    m.runFrame();
    int64_t length = m.ym.frameStartMaster - before;
    EXPECT_EQ(length, 329 * 3420);
    EXPECT_GE(MegaDriveMachine::maxSoundFrameClocks(true), length + 8192);
    // A step at the last clock of the frame lands where the frame ends, not earlier:
    // with the buffers sized for it, one sample per 1,008 clocks was produced.
    EXPECT_EQ(m.ym.nextSample, (m.ym.frameStartMaster + 1007) / 1008 * 1008);
    core.runFrame();
    int16_t out[4096 * 2];
    EXPECT_GT(core.readAudio(out, 4096), 0);
}

TEST(MegaDriveScheduler, Z80InterruptLineAndBankWait) {
    // LD A,(0x8000) / JR -5 with interrupts off: the Z80 reads the window in a loop.
    auto rom = cartridge();
    MegaDriveCore core(rom, "game.md", BuiltInSystem::megadrive);
    MegaDriveMachine& m = core.machine();
    const uint8_t loop[] = {0xF3, 0x3A, 0x00, 0x80, 0x18, 0xFB};
    std::copy(std::begin(loop), std::end(loop), m.zram.begin());
    m.write16(0xA11200, 0x0100);
    m.runFrame();
    auto& z80 = m.cpus->z80;
    // Raised at the vertical interrupt point, dropped 3,420 clocks later.
    m.runLine(224, 224);
    EXPECT_TRUE(z80.irqLine);
    m.runLine(225, 224);
    EXPECT_FALSE(z80.irqLine);
    EXPECT_EQ(m.z80IrqEnd, 0);
    // Held by a bus request, the line stays up.
    m.write16(0xA11100, 0x0100);
    m.runLine(224, 224);
    m.runLine(225, 224);
    EXPECT_TRUE(z80.irqLine);
    // MD_BANKWAIT adds its clocks to every window read.
    setenv("MD_BANKWAIT", "7", 1);
    MegaDriveCore slow(rom, "game.md", BuiltInSystem::megadrive);
    setenv("MD_BANKWAIT", "seven", 1);
    MegaDriveCore none(rom, "game.md", BuiltInSystem::megadrive);
    unsetenv("MD_BANKWAIT");
    EXPECT_EQ(slow.machine().bankWait, 7);
    EXPECT_EQ(none.machine().bankWait, 0);
    int64_t before = slow.machine().z80Clock;
    slow.machine().read(0x8000);
    EXPECT_EQ(slow.machine().z80Clock - before, 7);
}

TEST_F(MegaDriveBusFixture, DMAFromWorkRAMHoldsThe68000) {
    m.write16(0xC00004, 0x8114);  // DMA on, display off
    m.write16(0xC00004, 0x8F02);
    m.write16(0xC00004, 0x9364);  // 100 words
    m.write16(0xC00004, 0x9400);
    m.write16(0xC00004, 0x9500);
    m.write16(0xC00004, 0x9680);
    m.write16(0xC00004, 0x977F);  // from 0xFF0000
    m.ram[0] = 0xAB;
    m.ram[1] = 0xCD;
    m.write16(0xC00004, 0x4000);
    int64_t before = cpu.cycles;
    m.write16(0xC00004, 0x0080);
    // H32, display off: 83 words per line.
    EXPECT_EQ(cpu.cycles - before, 100 * 3420 / 83 / 7);
    EXPECT_EQ(m.vdp.vram[0], 0xAB);
    EXPECT_EQ(m.vdp.vram[1], 0xCD);
    // The source wraps inside its 128 KiB window; the registers hold the next source.
    EXPECT_EQ(m.vdp.regs[21], 100);
    EXPECT_EQ(m.vdp.regs[19], 0);
}

namespace {

// A stand-in 32X that answers one address and counts what the console asks of it.
class FakeMars final : public MarsBoard {
public:
    int lines = 0, mixed = 0, runs = 0, powerOns = 0;
    int64_t lastRun = 0;
    void beginLine(int, int) override { ++lines; }
    void run(int64_t until) override {
        ++runs;
        lastRun = until;
    }
    void powerOn() override { ++powerOns; }
    std::optional<uint16_t> mainRead16(uint32_t a) override {
        if (a == 0xA130EC) return uint16_t(0x4D41);
        return std::nullopt;
    }
    bool mainWrite(uint32_t a, uint16_t, uint16_t) override { return a == 0xA15100; }
    std::optional<uint16_t> dmaRead(uint32_t) override { return std::nullopt; }
    void mixLine(int, uint32_t* row, int, const bool*) override {
        ++mixed;
        row[0] = 0xFF123456u;
    }
    void save(StateWriter& w, bool) const override { w.u8(0x32); }
    bool readState(StateReader& r, bool) override {
        if (r.u8() != 0x32) r.fail();
        return r.ok();
    }
    void takeMemories() override {}
};

}  // namespace

TEST_F(MegaDriveBusFixture, AddOnSeams) {
    auto board = std::make_unique<FakeMars>();
    FakeMars* mars = board.get();
    m.attachMars(std::move(board));
    m.powerOn();
    EXPECT_EQ(mars->powerOns, 1);
    // The board answers first at the head of each decode, and lays its pixels over lines.
    EXPECT_EQ(m.read16(0xA130EC), 0x4D41);
    EXPECT_EQ(m.read8(0xA130ED), 0x41);
    EXPECT_EQ(m.read8(0xA10001), 0xA0);
    m.runFrame();
    EXPECT_EQ(mars->lines, 224);
    EXPECT_EQ(mars->mixed, 224);
    EXPECT_EQ(mars->lastRun, 224 * 3420);
    EXPECT_EQ(m.vdp.screen[0], 0xFF123456u);
    // Its sound goes into the FM chip's buffers as steps.
    m.addSoundStep(m.ym.frameStartMaster + 100, 0.5f, -0.5f);
    // Its state follows the console's.
    StateWriter w;
    m.save(w);
    EXPECT_EQ(w.data.back(), 0x32);
    m.attachMars(nullptr);
    EXPECT_FALSE(m.vdp.afterLine);
}
