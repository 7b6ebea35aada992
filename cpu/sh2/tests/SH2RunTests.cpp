// Whole runs on the Saturn test bus: delayed branches to address 0 and a record taken
// mid-program that carries on exactly.
#include "cpu/sh2/tests/Rig.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vantile;
using namespace vantile::sh2;
using namespace vantile::sh2::test;

// A branch target of 0 is still a branch: the slot runs, then execution goes to 0.
TEST(SH2DelayedBranches, TargetZeroIsTaken) {
    struct Case {
        const char* what;
        uint16_t op;
    };
    const Case cases[] = {
        {"JMP @R0", 0x402B},
        {"BRAF R0", 0x0023},
        {"RTS", 0x000B},
    };
    for (const Case& c : cases) {
        Rig rig({c.op, 0x7501});  // branch; ADD #1,R5 in the slot
        TestSH2& cpu = *rig.cpu;
        cpu.r[0] = c.op == 0x0023 ? uint32_t(-int32_t(Rig::code + 4)) : 0;
        cpu.pr = 0;
        cpu.run(1);
        cpu.run(1);
        EXPECT_EQ(cpu.r[5], 1u) << c.what;
        EXPECT_EQ(cpu.pc, 0u) << c.what;
    }
}

// Code kept for fetching runs from whichever copy of a mirrored memory the program
// counter is in: a jump into another copy fetches that copy's words, as the bus does,
// and the run carries on there.
TEST(SH2Fetch, JumpsIntoAnotherMirrorRunThatCopysCode) {
    struct Case {
        const char* what;
        uint32_t mask, target;
    };
    const Case cases[] = {
        {"the whole 1 MB block, into the next block", 0xFFFFE, 0x06100010},
        {"256 KB copies", 0x3FFFE, 0x06040010},
        {"4 KB copies", 0xFFE, 0x06001010},
    };
    for (const Case& c : cases) {
        Rig rig({
            0xD101,  // 00 MOV.L @(0x08),R1
            0x412B,  // 02 JMP @R1
            0xE001,  // 04 MOV #1,R0 (slot)
            0x0009,  // 06 NOP
            uint16_t(c.target >> 16), uint16_t(c.target),  // 08 the target
            0x0009,  // 0C NOP
            0x0009,  // 0E NOP
            0x7002,  // 10 ADD #2,R0 (run from the target's copy)
            0x7004,  // 12 ADD #4,R0
            0xAFFE,  // 14 BRA 14
            0x0009,  // 16 NOP
        });
        rig.bus->highFetchMask = c.mask;
        TestSH2& cpu = *rig.cpu;
        cpu.run(40);
        EXPECT_EQ(cpu.r[0], 7u) << c.what;
        EXPECT_EQ(cpu.pc & ~0x1Fu, c.target & ~0x1Fu) << c.what;
    }
}

TEST(SH2Record, SavedMidProgramCarriesOnExactly) {
    for (bool cached : {false, true}) {
        Rig rig(mixedProgram);
        TestSH2& cpu = *rig.cpu;
        if (cached) cpu.write8(0xFFFFFE92, Cache::CE);
        cpu.run(12345);
        StateWriter cacheRecord;
        rig.bus->cache.saveState(cacheRecord);
        std::vector<uint8_t> record = rig.record();

        Rig copy;
        copy.bus->low = rig.bus->low;
        copy.bus->high = rig.bus->high;
        copy.bus->bios = rig.bus->bios;
        StateReader r(record);
        copy.cpu->loadState(r);
        StateReader rc(cacheRecord.data);
        copy.bus->cache.loadState(rc);
        ASSERT_TRUE(r.ok() && rc.ok());

        uint32_t passes = cpu.r[0];
        for (int i = 0; i < 100; ++i) {
            cpu.run(1500);
            copy.cpu->run(1500);
        }
        EXPECT_GE((cpu.r[0] - passes) * 11, 100000u) << "at least 100,000 instructions (11 per inner pass)";
        EXPECT_EQ(copy.record(), rig.record()) << "registers, peripherals and cycle count";
        EXPECT_EQ(copy.bus->high, rig.bus->high);
        EXPECT_EQ(copy.cpu->totalCycles, cpu.totalCycles);
    }
}

}  // namespace

namespace {

// An external interrupt takes the vector the bus gives on acceptance; the vector's
// address is masked to the decoded bits (0x26000100 runs at 0x06000100).
TEST(SH2Interrupts, ExternalVectorComesFromTheBus) {
    Rig rig({0x0009, 0x0009, 0x0009, 0x0009});
    TestSH2& cpu = *rig.cpu;
    rig.bus->vectorOffset = 80;  // level 6 -> vector 83
    cpu.vbr = 0x06010000;
    rig.bus->poke32(0x06010000 + 83 * 4, 0x26000100);
    cpu.sr = 0;
    cpu.run(1);
    cpu.setIRQ(6, true);
    EXPECT_EQ(cpu.pc, 0x06000100u);
    EXPECT_EQ((cpu.sr >> 4) & 15, 6u);
    EXPECT_EQ(rig.bus->peek32(Rig::stack - 8), Rig::code + 2) << "the interrupted pc";
    EXPECT_EQ(rig.bus->peek32(Rig::stack - 4), 0u) << "the old sr";
}

}  // namespace
