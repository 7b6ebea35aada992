// The SVP chip and its SSP1601: a synthetic cartridge whose DSP program (hand-encoded
// words at word 0x400) streams DRAM through programmable access and signals the
// 68000 through XST; the chip's edge cases; its state checks.

#include "CoreFixture.hpp"

using namespace mdtest;

namespace {

std::vector<uint8_t> svpCartridge(const std::vector<uint16_t>& code68k, const std::vector<uint16_t>& dsp) {
    auto rom = cartridge(code68k, 0x2000);
    putText(rom, 0x150, "Virtua Racing");
    for (size_t i = 0; i < dsp.size(); ++i) {
        rom[0x800 + 2 * i] = uint8_t(dsp[i] >> 8);
        rom[0x801 + 2 * i] = uint8_t(dsp[i]);
    }
    return rom;
}

// DSP: enable programmable access, program a DRAM write set-up at 0x10 (increment 1)
// through PMC into external register 1, write three words, program a DRAM read set-up
// into external register 2 and read two words back, switch programmable access off and
// put the first word read into XST.
const std::vector<uint16_t> streamingProgram = {
    0x0840, 0x0060, 0x08E0, 0x0010, 0x08E0, 0x0818, 0x0890, 0x0000, 0x0890, 0x1111, 0x0890, 0x2222,
    0x0890, 0x3333, 0x08E0, 0x0010, 0x08E0, 0x0818, 0x001A, 0x002A, 0x003A, 0x0840, 0x0000, 0x00B2,
    0x4C00, 0x0418};

// 68000: wait for XST written by the DSP (0xA15005 bit 0), copy XST to 0xFF0000 and the
// DRAM long word at 0x300020 to 0xFF0002.
const std::vector<uint16_t> waitingProgram = {0x0839, 0x0000, 0x00A1, 0x5005, 0x67F6, 0x33F9, 0x00A1, 0x5000,
                                              0x00FF, 0x0000, 0x23F9, 0x0030, 0x0020, 0x00FF, 0x0002, 0x60FE};

struct SVPChip : ::testing::Test {
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x2000, 0);
    SVP svp{rom.data(), 0x1FFF};
    SVP::DSP& ssp = svp.ssp;
    void program(std::initializer_list<uint16_t> words) {
        uint16_t at = 0;
        for (uint16_t w : words) svp.iram[at++] = w;
        ssp.pc = 0;
    }
};

}  // namespace

TEST(MegaDriveSVP, StreamsDRAMAndSignalsThe68000) {
    MegaDriveCore core(svpCartridge(waitingProgram, streamingProgram), "vr.md", BuiltInSystem::megadrive);
    MegaDriveMachine& m = core.machine();
    ASSERT_TRUE(m.svp);
    for (int f = 0; f < 3; ++f) core.runFrame();
    EXPECT_EQ(m.svp->dram[0x10], 0x1111);
    EXPECT_EQ(m.svp->dram[0x11], 0x2222);
    EXPECT_EQ(m.svp->dram[0x12], 0x3333);
    EXPECT_EQ(m.svp->ssp.a >> 16, 0x2222u);
    EXPECT_EQ(resultWord(core), 0x1111);
    EXPECT_EQ(m.ram[2] << 8 | m.ram[3], 0x1111);
    EXPECT_EQ(m.ram[4] << 8 | m.ram[5], 0x2222);
    EXPECT_EQ(m.svp->xst2 & 1, 0);  // cleared by the 68000's read
    // 68000 side of XST: a byte write puts the byte in both halves and sets xst2 bit 1.
    m.write8(0xA15001, 0x42);
    EXPECT_EQ(m.svp->xst, 0x4242);
    EXPECT_EQ(m.svp->xst2 & 2, 2);
    EXPECT_EQ(m.read16(0xA15006), 0);
    // DRAM through the 68000 window, the cell-ordered views and DMA (one word late).
    m.write16(0x300100, 0xBEEF);
    EXPECT_EQ(m.read16(0x300100), 0xBEEF);
    EXPECT_EQ(m.dmaRead(0x300102), 0xBEEF);
    EXPECT_EQ(m.read16(0x3B0000), 0xFFFF);
    // Save and load keep the chip.
    auto state = *core.saveState();
    core.runFrame();
    ASSERT_TRUE(core.loadState(state));
    EXPECT_EQ(*core.saveState(), state);
}

TEST(MegaDriveSVP, StatesWithBadDSPFieldsAreRefused) {
    MegaDriveCore core(svpCartridge(waitingProgram, streamingProgram), "vr.md", BuiltInSystem::megadrive);
    core.runFrame();
    auto good = *core.saveState();
    const std::function<void(SVP&)> patches[] = {
        [](SVP& s) { s.ssp.stackPointer = 7; },
        [](SVP& s) { s.ssp.cycles = int64_t{1} << 40; },
        [](SVP& s) { s.clockRemainder = int64_t{1} << 40; },
        [](SVP& s) { s.clockRemainder = -1; },
    };
    for (const auto& patch : patches) {
        ASSERT_TRUE(core.loadState(good));
        patch(*core.machine().svp);
        auto bad = *core.saveState();
        ASSERT_TRUE(core.loadState(good));
        EXPECT_FALSE(core.loadState(bad));
        EXPECT_EQ(*core.saveState(), good);
    }
}

TEST(MegaDriveSVP, Detection) {
    auto rom = svpCartridge({0x60FE}, {});
    EXPECT_TRUE(SVP::isSVPGame(rom));
    rom[0x15C] = 'h';
    EXPECT_FALSE(SVP::isSVPGame(rom));
    std::vector<uint8_t> shortRom(349, 0);
    EXPECT_FALSE(SVP::isSVPGame(shortRom));
    MegaDriveCore plain(cartridge(), "a.md", BuiltInSystem::megadrive);
    EXPECT_FALSE(plain.machine().svp);
}

TEST_F(SVPChip, ProgrammingRegisterAndProgrammableAccess) {
    ssp.st = 0x60;
    svp.dram[0x20] = 0xAAAA;
    svp.dram[0x21] = 0xBBBB;
    // PMC low then high, then a read of external register 1: it takes the set-up, answers 0.
    svp.writeExternal(6, 0x0020);
    svp.writeExternal(6, 0x0818);
    EXPECT_EQ(svp.readExternal(1), 0);
    EXPECT_EQ(svp.pmacRead[1], 0x08180020u);
    EXPECT_EQ(svp.readExternal(1), 0xAAAA);
    EXPECT_EQ(svp.readExternal(1), 0xBBBB);
    // A half-written PMC is dropped and the old set-up used.
    svp.writeExternal(6, 0x0000);
    EXPECT_EQ(svp.emuStatus, 1);
    svp.readExternal(1);
    EXPECT_EQ(svp.emuStatus, 0);
    EXPECT_EQ(svp.pmacRead[1], 0x08180023u);
    // Overwrite mode: nonzero nibbles of the value replace the old word's.
    svp.dram[0x30] = 0x1234;
    svp.pmacWrite[2] = 0x04180030;
    svp.writeExternal(2, 0x0F00);
    EXPECT_EQ(svp.dram[0x30], 0x1F34);
    // Column increment: +1 from an even address, +31 from an odd one.
    svp.pmacWrite[2] = 0x40180040;
    svp.writeExternal(2, 1);
    EXPECT_EQ(svp.pmacWrite[2] & 0xFFFF, 0x41u);
    svp.writeExternal(2, 2);
    EXPECT_EQ(svp.pmacWrite[2] & 0xFFFF, 0x60u);
    // Not programmable: external register 0 reads xst2 and clears its bit 1.
    ssp.st = 0;
    svp.xst2 = 3;
    EXPECT_EQ(svp.readExternal(0), 3);
    EXPECT_EQ(svp.xst2, 1);
}

TEST_F(SVPChip, PointersStackConditionsAndBudget) {
    // r0 = 0x17 with k = 3 and m = 3: 0x10 after the read.
    ssp.r[0] = 0x17;
    ssp.st = 3;
    ssp.pointerRead(0x000C);
    EXPECT_EQ(ssp.r[0], 0x10);
    // Pop from 0 reads stack[5]; a push at 6 writes stack[0].
    ssp.stack[5] = 0x55;
    ssp.stackPointer = 0;
    EXPECT_EQ(ssp.regRead(5), 0x55);
    ssp.stackPointer = 6;
    ssp.regWrite(5, 0x66);
    EXPECT_EQ(ssp.stack[0], 0x66);
    EXPECT_EQ(ssp.stackPointer, 1);
    // bra with condition 5 and bit 8 set jumps only when Z is set.
    program({0x4D50, 0x0100});
    ssp.st = 0;
    ssp.cycles = 0;
    ssp.run(1);
    EXPECT_EQ(ssp.pc, 2);
    program({0x4D50, 0x0100});
    ssp.st = 0x2000;
    ssp.cycles = 0;
    ssp.run(1);
    EXPECT_EQ(ssp.pc, 0x100);
    EXPECT_EQ(ssp.cycles, -1);
    // mod with op & 7 = 7 on 0x80000000 leaves it and sets N.
    program({0x9007});
    ssp.a = 0x80000000u;
    ssp.st = 0;
    ssp.cycles = 0;
    ssp.run(1);
    EXPECT_EQ(ssp.a, 0x80000000u);
    EXPECT_EQ(ssp.st & 0x8000, 0x8000);
    // run(0) after a run that ended at -2 executes nothing.
    ssp.cycles = -2;
    uint16_t pc = ssp.pc;
    ssp.run(0);
    EXPECT_EQ(ssp.cycles, -2);
    EXPECT_EQ(ssp.pc, pc);
    // The product wraps: 0x8000 x 0x8000 x 2.
    ssp.x = ssp.y = 0x8000;
    EXPECT_EQ(ssp.product(), 0x80000000u);
}
