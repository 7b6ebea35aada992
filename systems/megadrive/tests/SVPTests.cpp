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

// One instruction (or a call and its return) from instruction RAM: what it leaves and
// the cycles it takes.
TEST_F(SVPChip, InstructionsResultsFlagsAndCycles) {
    using DSP = SVP::DSP;
    struct Case {
        const char* name;
        std::vector<uint16_t> code;
        std::function<void(SVP&, DSP&)> setup, check;
        int cycles;
    };
    const Case cases[] = {
        {"subi a, imm to zero", {0x2800, 0x0001}, [](SVP&, DSP& c) { c.a = 0x00010000; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.a, 0u); EXPECT_EQ(c.st & 0xF000, 0x2000); }, 2},
        {"cmpi a, simm keeps a", {0x7805}, [](SVP&, DSP& c) { c.a = 0x00050000; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.a, 0x00050000u); EXPECT_EQ(c.st & 0xF000, 0x2000); }, 1},
        {"add a, a: all 32 bits", {0x8003}, [](SVP&, DSP& c) { c.a = 0x40000000; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.a, 0x80000000u); EXPECT_EQ(c.st & 0xF000, 0x8000); }, 1},
        {"arithmetic clears L and V", {0x8003}, [](SVP&, DSP& c) { c.a = 1; c.st = 0x5000; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.st & 0xF000, 0x0000); }, 1},
        {"and a, adr keeps L and V", {0xA705},
         [](SVP&, DSP& c) { c.ram[0x105] = 0x00F0; c.a = 0x0FF01234; c.st = 0x5000; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.a, 0x00F00000u); EXPECT_EQ(c.st & 0xF000, 0x5000); }, 1},
        {"or a, ri", {0xD201}, [](SVP&, DSP& c) { c.r[1] = 0x33; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.a, 0x00330000u); }, 1},
        {"eor a, ((r0)) steps the RAM word", {0xEA00},
         [](SVP& v, DSP& c) { c.r[0] = 5; c.ram[5] = 0x0010; v.iram[0x10] = 0xFFFF; c.a = 0x0000FFFF; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.a, 0xFFFFFFFFu); EXPECT_EQ(c.ram[5], 0x11); EXPECT_EQ(c.st & 0x8000, 0x8000); },
         3},
        {"ld x, ((r3|2)): RAM word 2", {0x0A1B},
         [](SVP& v, DSP& c) { c.ram[2] = 0x0010; v.iram[0x10] = 0x4321; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.x, 0x4321); EXPECT_EQ(c.ram[2], 0x11); }, 3},
        {"ld x, ((r0+)) is not valid", {0x0A14}, [](SVP&, DSP& c) { c.r[0] = 5; c.ram[5] = 0x10; c.x = 9; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.x, 0); EXPECT_EQ(c.ram[5], 0x10); EXPECT_EQ(c.r[0], 5); }, 3},
        {"ld y, (a)", {0x4A20}, [](SVP& v, DSP& c) { c.a = 0x00100000; v.iram[0x10] = 0x7777; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.y, 0x7777); }, 3},
        {"0x0037: a = x * y * 2", {0x0037}, [](SVP&, DSP& c) { c.x = 3; c.y = 0xFFFE; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.a, 0xFFFFFFF4u); }, 1},
        {"mpya adds the old product, then loads x and y", {0x9600},
         [](SVP&, DSP& c) { c.x = 2; c.y = 3; c.a = 10; c.r[0] = 1; c.ram[1] = 7; c.r[4] = 2; c.ram[258] = 9; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.a, 22u); EXPECT_EQ(c.x, 7); EXPECT_EQ(c.y, 9); EXPECT_EQ(c.p, 126u); }, 1},
        {"mpys subtracts it", {0x3600}, [](SVP&, DSP& c) { c.x = 2; c.y = 3; c.a = 10; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.a, 0xFFFFFFFEu); EXPECT_EQ(c.st & 0x8000, 0x8000); }, 1},
        {"mld clears a and sets Z", {0xB600}, [](SVP&, DSP& c) { c.a = 10; c.st = 0x8003; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.a, 0u); EXPECT_EQ(c.st, 0x2003); }, 1},
        {"ld a, adr and ld adr, a", {0x07FF, 0x0F05},
         [](SVP&, DSP& c) { c.ram[0x1FF] = 0xBEEF; c.a = 0x1234; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.a, 0xBEEF1234u); EXPECT_EQ(c.ram[0x105], 0xBEEF); }, 2},
        {"ldi r5, simm", {0x1D42}, nullptr, [](SVP&, DSP& c) { EXPECT_EQ(c.r[5], 0x42); }, 1},
        {"ld r2, x and ld y, r2", {0x1412, 0x1222}, [](SVP&, DSP& c) { c.x = 0x1234; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.r[2], 0x34); EXPECT_EQ(c.y, 0x34); }, 2},
        {"call and return", {0x4800, 0x0020}, [](SVP& v, DSP&) { v.iram[0x20] = 0x0065; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.pc, 2); EXPECT_EQ(c.stackPointer, 0); }, 4},
        {"call not taken still takes its word", {0x4870, 0x0020}, [](SVP&, DSP& c) { c.st = 0x8000; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.pc, 2); EXPECT_EQ(c.stackPointer, 0); }, 2},
        {"reading the accumulator's low half drops a PMC set-up", {0x001F},
         [](SVP& v, DSP& c) { v.emuStatus = 3; c.a = 0x5555; },
         [](SVP& v, DSP& c) { EXPECT_EQ(v.emuStatus, 0); EXPECT_EQ(c.x, 0x5555); }, 1},
        {"register 0 reads all ones", {0x0010}, nullptr, [](SVP&, DSP& c) { EXPECT_EQ(c.x, 0xFFFF); }, 1},
        {"a pc write takes a cycle more", {0x0061}, [](SVP&, DSP& c) { c.x = 0x30; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.pc, 0x30); }, 2},
        {"mod: arithmetic shift right", {0x9002}, [](SVP&, DSP& c) { c.a = 0x80000002; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.a, 0xC0000001u); }, 1},
        {"mod: shift left and negate", {0x9003, 0x9006}, [](SVP&, DSP& c) { c.a = 3; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.a, 0xFFFFFFFAu); }, 2},
        {"an opcode of no form does nothing", {0x3C00}, [](SVP&, DSP& c) { c.a = 7; },
         [](SVP&, DSP& c) { EXPECT_EQ(c.a, 7u); EXPECT_EQ(c.pc, 1); }, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        svp.reset();
        program({});
        for (size_t i = 0; i < k.code.size(); ++i) svp.iram[i] = k.code[i];
        if (k.setup) k.setup(svp, ssp);
        ssp.cycles = 0;
        int spent = 0;
        // One cycle at a time: the overshoot left in the budget is the instruction's rest.
        while (spent < k.cycles) {
            ssp.run(1);
            spent += 1 - int(ssp.cycles);
            ssp.cycles = 0;
        }
        EXPECT_EQ(spent, k.cycles);
        k.check(svp, ssp);
    }
}

TEST_F(SVPChip, ProgrammableModesAndCellOrderWindows) {
    ssp.st = 0x60;
    // ROM read: mode bits 3-0 extend the word address; always one word forward.
    rom[4] = 0xAB;
    rom[5] = 0xCD;
    svp.pmacRead[1] = 0x08010002;  // word 0x10002: byte 0x20004 under the mask
    EXPECT_EQ(svp.readExternal(1), 0xABCD);
    EXPECT_EQ(svp.pmacRead[1], 0x08010003u);
    EXPECT_EQ(svp.pmc, 0x08010003u);
    // Instruction RAM write, increment code 1.
    svp.pmacWrite[1] = 0x081C0005;
    svp.writeExternal(1, 0x1234);
    EXPECT_EQ(svp.iram[5], 0x1234);
    EXPECT_EQ(svp.pmacWrite[1], 0x081C0006u);
    // DRAM write, increment code 7 (128), negative.
    svp.pmacWrite[2] = 0xB8180100;
    svp.writeExternal(2, 0x5678);
    EXPECT_EQ(svp.dram[0x100], 0x5678);
    EXPECT_EQ(svp.pmacWrite[2], 0xB8180080u);
    // Any other mode stores nothing.
    svp.pmacWrite[2] = 0x00200040;
    svp.writeExternal(2, 0x9999);
    EXPECT_EQ(svp.dram[0x40], 0);
    EXPECT_EQ(svp.pmc, 0x00200040u);
    // Register 4 is programmable even with st bits 6-5 clear; 1-3 are not.
    ssp.st = 0;
    svp.dram[0x70] = 0x4444;
    svp.pmacRead[4] = 0x00180070;
    EXPECT_EQ(svp.readExternal(4), 0x4444);
    svp.xst = 0x3333;
    EXPECT_EQ(svp.readExternal(3), 0x3333);
    svp.writeExternal(3, 0x2222);
    EXPECT_EQ(svp.xst, 0x2222);
    EXPECT_EQ(svp.xst2 & 1, 1);
    EXPECT_EQ(svp.readExternal(2), 0);
    // PMC read: first the low half, then the swapped nibbles of the address.
    svp.emuStatus = 0;
    svp.pmc = 0x00001234;
    EXPECT_EQ(svp.readExternal(6), 0x1234);
    EXPECT_EQ(svp.readExternal(6), 0x2343);
    EXPECT_EQ(svp.emuStatus, 2);
    // The 68000's DRAM windows: plain, and the two cell orders.
    for (int i = 0; i < 0x1000; ++i) svp.dram[i] = uint16_t(i);
    struct Window {
        uint32_t address;
        uint16_t word;
    } windows[] = {{0x300006, 3},      {0x390004, 0x80}, {0x390080, 2},    {0x3A0004, 0x80},
                   {0x3A0040, 2},      {0x3A0002, 1},    {0x320000, 0xFFFF}, {0x3B0000, 0xFFFF}};
    for (const Window& w : windows) EXPECT_EQ(svp.read68k(w.address), w.word) << std::hex << w.address;
    svp.write68k(0x300001, 0x77);
    svp.write68k(0x390000, 0x66);  // the cell windows are read only
    EXPECT_EQ(svp.dram[0], 0x0077);
}
