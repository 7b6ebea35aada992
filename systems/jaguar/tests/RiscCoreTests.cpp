// The run loop, delay slots, the delayed flags write, interrupts, memory paths and
// the state record.
#include "systems/jaguar/tests/RiscTestSupport.hpp"

using namespace vantile;
using namespace vantile::jaguar;
using namespace vantile::jaguar::testing;

namespace {

// One step covers a branch together with its delay slot, so n counts steps and not instructions: a
// jr followed by a nop uses up one of them. The step counts in the tests below rely on this.
void runSteps(RiscCore& c, int n) {
    for (int i = 0; i < n; ++i) c.step();
}

// The code is two bytes per instruction, so the first jr sits at offset 4, its slot at 6 and the
// second jr at 8. That is why pc must be base + 8 after the untaken branch. r1 goes 0, 1, 3, one
// addition per slot, which shows that each slot ran exactly once.
TEST(RiscBranches, DelaySlotRunsWhetherTakenOrNotAndCostsOnlyItsMemory) {
    RiscBench b;
    b.load("      moveq #1, r0\n"
           "      cmpq #1, r0\n"        // Z set
           "      jr ne, away\n"        // not taken
           "      addqt #1, r1\n"       // delay slot runs
           "      jr eq, away\n"        // taken
           "      addqt #2, r1\n"       // delay slot runs too
           "      moveq #9, r2\n"       // skipped
           "away: move pc, r3\n");
    b.core.step();
    b.core.step();
    EXPECT_EQ(b.core.step(), 2);
    EXPECT_EQ(b.core.readRegister(1), 1u);
    EXPECT_EQ(b.core.pc, b.base + 8);
    EXPECT_EQ(b.core.step(), 2);  // the slot's own cycle is not counted
    EXPECT_EQ(b.core.readRegister(1), 3u);
    b.core.step();
    EXPECT_EQ(b.core.readRegister(2), 0u);
    // Outside a slot, move pc gives the address of the move itself, here 14, the offset of away.
    EXPECT_EQ(b.core.readRegister(3), b.base + 14);
}

// movei takes three words, the opcode and two of immediate data. After the untaken jr at offset 0
// the core must pass over offsets 2 to 7 and land on the moveq at 8. Stopping at 4 would run the
// immediate words as instructions. r5 staying 0 shows that the slot's movei has no effect here,
// unlike a one-word instruction.
TEST(RiscBranches, MoveiInSlotOfUntakenBranchIsSkippedWithItsWords) {
    RiscBench b;
    b.load("      jr f, *\n"
           "      movei #$11112222, r5\n"
           "      moveq #7, r6\n");
    b.core.step();
    EXPECT_EQ(b.core.readRegister(5), 0u);
    EXPECT_EQ(b.core.pc, b.base + 8);
    b.core.step();
    EXPECT_EQ(b.core.readRegister(6), 7u);
}

TEST(RiscBranches, BranchInSlotIsIgnoredAndSlotSeesTheOutcomeInPc) {
    RiscBench b;
    b.load("      movei #target, r4\n"
           "      jump t, (r4)\n"
           "      jr t, *\n"         // ignored
           "      nop\n"
           "target: jr t, target2\n"
           "      move pc, r7\n"     // pc already holds the branch outcome
           "      nop\n"
           "target2: nop\n");
    b.core.step();
    b.core.step();
    // The jump in the step before went to offset 12. Had the jr in its slot counted, pc would be
    // that jr's own address, offset 8.
    EXPECT_EQ(b.core.pc, b.base + 12);
    b.core.step();
    EXPECT_EQ(b.core.pc, b.base + 18);
    // The slot itself is at offset 14, yet r7 reads 16: the branch has already moved pc to 18, and
    // move pc gives pc less 2. In straight-line code the same subtraction yields the instruction's
    // own address, because pc has by then stepped past it.
    EXPECT_EQ(b.core.readRegister(7), b.base + 16);  // outcome - 2
}

// The displacement counts words from the instruction after the jr, so -1 leads from offset 2 back
// to 0. The nop fills the delay slot, which runs on each pass.
TEST(RiscBranches, JrMinusOneBranchesToItself) {
    RiscBench b;
    b.load("self: jr t, self\n nop\n");
    b.core.step();
    EXPECT_EQ(b.core.pc, b.base);
}

// The flags column uses bit 0 for Z, bit 1 for C and bit 2 for N. For example, c_nz with flags 2
// has carry without zero and branches, while flags 3 adds Z and stops it. hi needs both C and Z
// clear.
TEST(RiscBranches, ConditionsByName) {
    struct C { const char* cc; uint32_t flags; bool taken; };
    const C cases[] = {
        {"t", 7, true},   {"ne", 0, true},  {"ne", 1, false}, {"eq", 1, true},  {"cc", 2, false},
        {"cc", 0, true},  {"cs", 2, true},  {"pl", 4, false}, {"mi", 4, true},  {"hi", 0, true},
        {"hi", 1, false}, {"f", 0, false},  {"n_z", 5, true}, {"c_nz", 2, true}, {"c_nz", 3, false},
    };
    for (const auto& c : cases) {
        RiscBench b;
        b.load(std::string("jr ") + c.cc + ", dest\nnop\nnop\ndest: nop\n");
        b.core.setFlags(c.flags);
        b.core.step();
        // dest is at offset 6. An untaken jr ends at offset 4, past its slot, so the two outcomes
        // can't be confused.
        EXPECT_EQ(b.core.pc == b.base + 6, c.taken) << c.cc << " flags " << c.flags;
    }
}

// A store to the flags register is held, not applied at once. The instruction after the store
// still works with the old value, and the second one after it sees the new value. The test looks
// at each stage: held after step 3, still N after step 4, Z after step 5.
TEST(RiscFlagsWrite, TakesEffectTwoInstructionsLater) {
    RiscBench b;
    b.load("      movei #$F02100, r10\n"
           "      moveq #1, r11\n"      // Z
           "      store r11, (r10)\n"
           "      move pc, r1\n"        // any instruction: flags still old
           "      nop\n");
    b.core.setFlags(RiscCore::flagN);
    // Three steps run movei, moveq and the store, which leaves the write held.
    runSteps(b.core, 3);
    EXPECT_TRUE(b.core.hasPendingFlagsWrite());
    EXPECT_EQ(b.core.load32(0xF02100), RiscCore::flagN);  // a load sees the installed flags
    b.core.step();
    EXPECT_EQ(b.core.flags(), RiscCore::flagN);
    b.core.step();
    EXPECT_EQ(b.core.flags(), RiscCore::flagZ);
}

// Both jr eq instructions test the same flag on either side of the held write taking effect. The
// first is taken on the old Z and reaches hit at offset 14. The second finds Z clear, falls
// through and lets moveq #2 run. If the write landed late, the second would jump to hit2 and r3
// would keep 0.
TEST(RiscFlagsWrite, TestingInstructionRightAfterTheStoreSeesOldFlags) {
    RiscBench b;
    b.load("      movei #$F02100, r10\n"
           "      store r11, (r10)\n"   // r11 = 0: Z clear
           "      jr eq, hit\n"         // still sees Z set
           "      nop\n"
           "      moveq #1, r2\n"
           "hit:  jr eq, hit2\n"        // now Z is clear
           "      nop\n"
           "      moveq #2, r3\n"
           "hit2: nop\n");
    b.core.setFlags(RiscCore::flagZ);
    runSteps(b.core, 3);
    EXPECT_EQ(b.core.pc, b.base + 14);
    runSteps(b.core, 2);
    EXPECT_EQ(b.core.readRegister(3), 2u);
}

// The branch and its slot are one step, so a store made in the slot has no further instruction to
// wait for, and the first instruction at the target sees the new flags. dest is at offset 12: a jr
// eq that still saw Z would leave pc there, while the untaken one ends at 16.
TEST(RiscFlagsWrite, StoreInDelaySlotLandsBeforeTheTarget) {
    RiscBench b;
    b.load("      movei #$F02100, r10\n"
           "      jr t, dest\n"
           "      store r11, (r10)\n"   // Z clear
           "      nop\n"
           "dest: jr eq, *\n"           // Z already clear: not taken
           "      nop\n");
    b.core.setFlags(RiscCore::flagZ);
    runSteps(b.core, 3);
    EXPECT_EQ(b.core.pc, b.base + 16);
}

TEST(RiscFlagsWrite, HostFilterAppliesAndBankFollowsTheCommittedValue) {
    RiscBench b;
    b.load("movei #$F02100, r10\nmovei #$4000, r11\nstore r11, (r10)\nnop\nnop\n");
    // The hook may change the value on its way into the flags. The program stores 0x4000, the hook
    // adds 0x10, and 0x4010 is what must be installed. Bit 14 selects register bank 1, hence the
    // bank offset of 32.
    b.core.flagsWriteHook = [](uint32_t v) { return v | 0x10; };
    // The fifth step is needed: the first nop still runs under the old flags, and the write takes
    // effect with the second.
    runSteps(b.core, 5);
    EXPECT_EQ(b.core.flags(), 0x4010u);
    EXPECT_EQ(b.core.bankOffset(), 32);
}

TEST(RiscInterrupts, EntrySavesReturnAddressInBankZero) {
    RiscBench b;
    b.load("nop\nnop\n");
    // One step moves pc to base + 2, so that the saved address, pc less 2, is the first nop.
    b.core.step();
    std::vector<uint32_t> regs(64, 0);
    // Index 31 is r31 of bank 0. The r31 of bank 1, index 63, stays 0, so an entry that used the
    // current bank's stack pointer would push to the wrong place.
    regs[31] = b.base + 0x800;
    b.core.setRegisters(regs);
    b.core.setFlags(RiscCore::flagRegPage | RiscCore::flagC);  // bank 1 current
    ASSERT_EQ(b.core.bankOffset(), 32);
    b.core.enterInterrupt(b.base + 0x30);
    EXPECT_EQ(b.core.bankOffset(), 0);
    // Entry adds the mask bit and leaves the rest alone. The page bit stays set, but the mask
    // overrides it and bank 0 is in force.
    EXPECT_EQ(b.core.flags(), RiscCore::flagRegPage | RiscCore::flagIMask | RiscCore::flagC);
    // The stack pointer drops by 4 before the push: 0x800 becomes 0x7FC, and the return address is
    // stored there.
    EXPECT_EQ(b.core.registers()[31], b.base + 0x7FC);
    EXPECT_EQ(b.local32(0x7FC), b.base);  // the last instruction executed
    EXPECT_EQ(b.core.registers()[30], b.base + 0x30);
    EXPECT_EQ(b.core.pc, b.base + 0x30);
}

// The host's protocol: lowest latched and enabled line first.
uint32_t takeInterrupt(RiscBench& b) {
    const uint32_t pending = b.core.interruptEnables() & b.core.latches;
    const int line = __builtin_ctz(pending);
    b.core.latches &= ~(1u << line);
    b.core.enterInterrupt(b.base + 16 * uint32_t(line));
    return uint32_t(line);
}

TEST(RiscInterrupts, LowestLineFirstAndTheOtherWaitsForTheMask) {
    RiscBench b;
    b.load(".org $F03100\nloop: jr t, loop\nnop\n");
    b.core.pc = 0xF03100;
    std::vector<uint32_t> regs(64, 0);
    regs[31] = 0xF03F00;
    b.core.setRegisters(regs);
    b.core.setFlags(0x180);  // lines 3 and 4 enabled (flags bits 7 and 8)
    b.core.latches = 0x18;
    EXPECT_TRUE(b.core.run(100));
    EXPECT_EQ(takeInterrupt(b), 3u);
    EXPECT_FALSE(b.core.run(b.core.cyclesUsed + 10));  // masked now
    b.core.setFlags(b.core.flags() & ~RiscCore::flagIMask);
    EXPECT_TRUE(b.core.run(1000));
    EXPECT_EQ(takeInterrupt(b), 4u);
}

TEST(RiscInterrupts, LineFiveEnableIsDspOnly) {
    for (bool dsp : {false, true}) {
        RiscCore c;
        c.isDSP = dsp;
        c.setFlags(1u << 16);
        EXPECT_EQ(c.interruptEnables(), dsp ? 0x20u : 0u);
        c.setFlags(0x1F0);
        EXPECT_EQ(c.interruptEnables(), 0x1Fu);
    }
}

TEST(RiscMemory, LocalRamAccessIsAlignedToFourBytes) {
    RiscBench b;
    b.load("nop");
    // Address base + 6 has its low two bits dropped, so the long lands at offset 4.
    b.core.store32(b.base + 6, 0x11223344);
    EXPECT_EQ(b.local32(4), 0x11223344u);
    b.core.writeRegister(1, b.base + 5);
    b.load("loadb (r1), r2\nloadw (r1), r3\nstoreb r4, (r1)\n");
    // Offset 0x105 rounds down to 0x104. In local RAM the byte and word forms move the whole long
    // there, so both loads must give the same value and storeb must replace all four bytes.
    b.core.writeRegister(1, b.base + 0x105);
    b.core.writeRegister(4, 0xCAFEF00D);
    b.ram[0x104] = 0xAA; b.ram[0x105] = 0xBB; b.ram[0x106] = 0xCC; b.ram[0x107] = 0xDD;
    runSteps(b.core, 3);
    EXPECT_EQ(b.core.readRegister(2), 0xAABBCCDDu);  // the whole long
    EXPECT_EQ(b.core.readRegister(3), 0xAABBCCDDu);
    EXPECT_EQ(b.local32(0x104), 0xCAFEF00Du);
}

// With a null RAM pointer, accesses go through the two byte closures. This path doesn't round the
// address: a store at offset 6 fills bytes 6 to 9. A long that doesn't fit reads as 0; offset 0x3E
// is 62, and its last byte would be 65 in a RAM of 64.
TEST(RiscMemory, ByteClosuresWriteUnalignedBytesMostSignificantFirst) {
    RiscCore c;
    std::vector<uint8_t> ram(64, 0);
    c.setLocalRam(0xF03000, 0xF03040, nullptr);
    c.localRamRead = [&](int o) { return ram[size_t(o)]; };
    c.localRamWrite = [&](int o, uint8_t v) { ram[size_t(o)] = v; };
    c.store32(0xF03006, 0x11223344);
    EXPECT_EQ(ram[6], 0x11);
    EXPECT_EQ(ram[9], 0x44);
    EXPECT_EQ(c.load32(0xF03006), 0x11223344u);
    EXPECT_EQ(c.load32(0xF0303E), 0u);  // would run past the end
}

// sideEffects must move for a store that changes DRAM and for a chip register access, but not for
// a plain DRAM load or for a store of the value already there.
TEST(RiscMemory, DramPathsChargesAndSideEffects) {
    RiscBench b;
    b.core.setExternalLoadCycles(6);
    b.bus.put32(0x100, 0x12345678);
    b.load("load (r1), r2\n");
    b.core.writeRegister(1, 0x200100);  // DRAM repeats every 2 MiB for loads
    const auto effects = b.core.sideEffects;
    EXPECT_EQ(b.core.step(), 2 + 6);
    EXPECT_EQ(b.core.readRegister(2), 0x12345678u);
    EXPECT_EQ(b.core.sideEffects, effects);
    EXPECT_TRUE(b.bus.log.empty());  // straight from the pointer

    // Loads fold the address into the first 2 MiB, 0x200100 to 0x100, but stores don't. The long
    // at 0x100 must therefore keep its value.
    b.core.store32(0x200100, 1);  // but a store there goes to the bus
    EXPECT_EQ(b.bus.log.back(), "wl 200100=1");
    EXPECT_EQ(b.bus.be32(0x100), 0x12345678u);

    const auto before = b.core.sideEffects;
    b.core.store32(0x100, 0x12345678);  // unchanged: no side effect
    EXPECT_EQ(b.core.sideEffects, before);
    b.core.store32(0x100, 0x1);
    EXPECT_EQ(b.core.sideEffects, before + 1);
    EXPECT_EQ(b.bus.be32(0x100), 1u);

    b.load("load (r1), r2\n");
    b.core.writeRegister(1, 0xF02110);  // a chip register: counted, not charged
    const auto e2 = b.core.sideEffects;
    EXPECT_EQ(b.core.step(), 2);
    EXPECT_EQ(b.core.sideEffects, e2 + 1);
}

TEST(RiscMemory, WatchWindowStoresAlwaysReachTheBus) {
    RiscBench b;
    // The window includes its base and excludes its end: 0x1008 goes to the bus, and 0x1010 is
    // written directly without adding to the log.
    b.bus.watchBase = 0x1000;
    b.bus.watchEnd = 0x1010;
    b.core.store32(0x1008, 0xAB);
    EXPECT_EQ(b.bus.log.back(), "wl 1008=AB");
    b.core.store32(0x1010, 0xCD);  // just outside: direct
    EXPECT_EQ(b.bus.log.size(), 1u);
}

TEST(RiscMemory, ByteAndWordAccessOutsideLocalRamUseTheirOwnWidths) {
    RiscBench b;
    b.core.setExternalLoadCycles(3);
    b.bus.dram[0x21] = 0x5A;
    b.load("loadb (r1), r2\nstorew r3, (r4)\n");
    b.core.writeRegister(1, 0x21);
    b.core.writeRegister(3, 0x12345678);
    // An odd address shows the alignment: 0x41 becomes 0x40. Only the low half of r3 is stored.
    b.core.writeRegister(4, 0x41);
    EXPECT_EQ(b.core.step(), 5);
    EXPECT_EQ(b.core.readRegister(2), 0x5Au);
    b.core.step();
    EXPECT_EQ(b.bus.log.back(), "ww 40=5678");  // word address aligned down
}

// A core with nothing attached must still accept loads and stores: loads give 0 and the store is
// dropped. Once write32 is set, each store counts as a side effect, even one that repeats the same
// value at the same address, as the two below do after the top byte is cut off.
TEST(RiscMemory, WithNoBusNoHooksLoadsReadZeroAndHooksCountEveryStore) {
    RiscCore c;
    EXPECT_EQ(c.load32(0x1234), 0u);
    EXPECT_EQ(c.load16External(0x1234), 0u);
    EXPECT_EQ(c.load8External(0x1234), 0u);
    c.store32(0x1234, 5);
    std::vector<uint32_t> writes;
    c.write32 = [&](uint32_t a, uint32_t v) { writes.push_back(a ^ v); };
    c.read32 = [](uint32_t a) { return a + 1; };
    const auto e = c.sideEffects;
    c.store32(0x01001234, 5);  // 24-bit addresses
    c.store32(0x1234, 5);
    EXPECT_EQ(c.sideEffects, e + 2);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], 0x1234u ^ 5);
    // The address is cut to 24 bits before the hook sees it: 0xFF000010 becomes 0x10, and the hook
    // returns 0x11.
    EXPECT_EQ(c.load32(0xFF000010), 0x11u);
}

// A phrase is eight bytes, so 0x203 rounds down to 0x200. The high long goes through hidata and
// the low long through the named register, in both directions. The external charge of 5 is added
// once though two longs are read.
TEST(RiscMemory, LoadPAndStorePMoveAPhraseChargedOnce) {
    RiscBench b;
    b.core.setExternalLoadCycles(5);
    b.bus.put32(0x200, 0xAAAA0000);
    b.bus.put32(0x204, 0x0000BBBB);
    b.load("loadp (r1), r2\nstorep r2, (r3)\n");
    b.core.writeRegister(1, 0x203);  // aligned down to the phrase
    b.core.writeRegister(3, 0x300);
    EXPECT_EQ(b.core.step(), 2 + 5);
    EXPECT_EQ(b.core.hidata, 0xAAAA0000u);
    EXPECT_EQ(b.core.readRegister(2), 0x0000BBBBu);
    b.core.step();
    EXPECT_EQ(b.bus.be32(0x300), 0xAAAA0000u);
    EXPECT_EQ(b.bus.be32(0x304), 0x0000BBBBu);
}

// The setting is held to the range 0 to 64, so a negative charge can't take cycles away.
TEST(RiscMemory, ExternalLoadChargeIsClamped) {
    RiscCore c;
    c.setExternalLoadCycles(-40);
    EXPECT_EQ(c.externalLoadCycles(), 0);
    c.setExternalLoadCycles(1000);
    EXPECT_EQ(c.externalLoadCycles(), 64);
}

TEST(RiscMemory, SlowFetchRunsCodeFromDram) {
    RiscBench b;
    auto r = assembleJRisc("moveq #5, r1\nmovei #$01020304, r2\n");
    ASSERT_TRUE(r.ok);
    // The code is copied into DRAM by hand and pc is pointed at it, so the instructions and both
    // immediate words of the movei must be fetched from outside local RAM.
    std::copy(r.bytes.begin(), r.bytes.end(), b.bus.dram.begin() + 0x400);
    b.core.pc = 0x400;
    b.core.ctrl = 1;
    b.core.step();
    b.core.step();
    EXPECT_EQ(b.core.readRegister(1), 5u);
    EXPECT_EQ(b.core.readRegister(2), 0x01020304u);
}

// State record.

std::vector<uint8_t> save(const RiscCore& c) {
    StateWriter w;
    c.saveState(w);
    return w.data;
}

// Puts distinct or nonzero values in the registers and the other state, so that a field left out
// of the record or stored in the wrong place shows up. The accumulator and its high byte agree:
// bits 32 to 39 of -5 are 0xFF.
void busyCore(RiscBench& b) {
    b.load("movei #$F02100, r10\nmovei #$4000, r11\nstore r11, (r10)\nnop\n");
    std::vector<uint32_t> regs(64);
    for (int i = 0; i < 64; ++i) regs[size_t(i)] = uint32_t(i * 0x01010101);
    b.core.setRegisters(regs);
    runSteps(b.core, 3);  // leaves a held flags write
    b.core.hidata = 1; b.core.remain = 2; b.core.divctrl = 1; b.core.mtxc = 3; b.core.mtxa = 4;
    b.core.accumulator = -5; b.core.accumulatorHigh = 0xFF; b.core.modulo = 0xFF00;
}

TEST(RiscState, RoundTripIsByteIdenticalAndResumesTheHeldFlagsWrite) {
    RiscBench a;
    busyCore(a);
    const auto blob = save(a.core);
    RiscBench b;
    StateReader r(blob);
    ASSERT_TRUE(b.core.loadState(r));
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_EQ(save(b.core), blob);
    // Local RAM isn't part of the record, so the second core needs the same code before the two
    // can be stepped side by side.
    std::copy(a.ram.begin(), a.ram.end(), b.ram.begin());
    a.core.step(); b.core.step();
    // The second step is the one in which the held write takes effect, giving 0x4000 in both
    // cores.
    a.core.step(); b.core.step();
    EXPECT_EQ(a.core.flags(), 0x4000u);
    EXPECT_EQ(save(b.core), save(a.core));
}

TEST(RiscState, RefusedRecordsLeaveTheCoreAsItWas) {
    RiscBench a;
    busyCore(a);
    const auto good = save(a.core);
    // Offsets: 4 + 256 words, pc 260, flags, ctrl, hidata, remain, divctrl (to 284),
    // mtxc, mtxa (288), accumulator (296), accHigh (300), pending byte 300, value 301,
    // cyclesUsed 305, modulo 313, end 317.
    ASSERT_EQ(good.size(), 317u);
    // Returns a copy of the good record with some bytes overwritten. The length stays the same, so
    // each record built this way is refused for its value and not for its size.
    auto patch = [&](size_t at, std::vector<uint8_t> bytes) {
        auto v = good;
        std::copy(bytes.begin(), bytes.end(), v.begin() + long(at));
        return v;
    };
    // Numbers are stored low byte first. The bytes 1, 0, 0x10 at offset 305 are 0x100001, one past
    // 2^20. A 0x80 in the fifth byte of the accumulator is 2^39, one more than the largest 40-bit
    // signed value.
    const std::vector<std::vector<uint8_t>> bad = {
        std::vector<uint8_t>(good.begin(), good.end() - 1),                 // short
        patch(0, {63, 0, 0, 0}),                                            // 63 registers
        patch(0, {65, 0, 0, 0}),
        patch(300, {3}),                                                    // pending byte above 2
        patch(305, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),      // negative cycles
        patch(305, {1, 0, 0x10, 0, 0, 0, 0, 0}),                            // beyond 2^20
        patch(288, {0, 0, 0, 0, 0, 0, 0, 0x80}),                            // an accumulator of INT64_MIN
        patch(288, {0, 0, 0, 0, 0x80, 0, 0, 0}),                            // 2^39: past the 40 bits
        patch(296, {0, 1, 0, 0}),                                           // a high byte of 9 bits
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        RiscBench b;
        busyCore(b);
        // The core is otherwise set up just like the source of the records, so a partly applied
        // load could go unnoticed. A different pc makes it visible.
        b.core.pc = 0x123456;
        const auto before = save(b.core);
        StateReader r(bad[i]);
        EXPECT_FALSE(b.core.loadState(r)) << i;
        EXPECT_EQ(save(b.core), before) << i;
    }
}

}  // namespace
