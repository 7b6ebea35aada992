// Slices, stopping, halting, interrupts and group-0 frames on the mc68000 model, and a
// save state restored in the middle of a program.

#include "cpu/m68000/tests/M68000TestBus.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using namespace vantile;
using namespace vantile::m68000;
using vantile::m68000::testing::TestBus;

struct Machine {
    TestBus bus;
    M68000 cpu{bus};
    explicit Machine(std::initializer_list<uint16_t> words = {0x4E71, 0x4E71, 0x60FA}) {  // nop; nop; bra.s
        bus.cpu = &cpu;
        bus.program(0x400, words);
        // Autovector 5 handler: nop; rte.
        bus.put32(29 * 4, 0x800);
        bus.put16(0x800, 0x4E71);
        bus.put16(0x802, 0x4E73);
        bus.put32(31 * 4, 0x800);
        cpu.reset();
    }
};

TEST(M68000Slices, TargetBelowCyclesReturnsAtOnce) {
    Machine m;
    const int64_t before = m.cpu.cycles;
    m.cpu.run(before - 10);
    EXPECT_EQ(m.cpu.cycles, before);
    EXPECT_EQ(m.cpu.pc, 0x402u);
}

TEST(M68000Slices, ResetTakes40CyclesAndLoadsTheQueue) {
    Machine m;
    EXPECT_EQ(m.cpu.cycles, 40);
    EXPECT_EQ(m.cpu.regs[15], 0x10000u);
    EXPECT_EQ(m.cpu.formalPC(), 0x400u);
    EXPECT_EQ(m.cpu.ir, 0x4E71);
    EXPECT_EQ(m.cpu.sr(), 0x2700);
}

TEST(M68000Slices, StoppedProcessorFillsItsSliceAndStepsIdle) {
    Machine m({0x4E72, 0x2000});  // stop #$2000
    m.cpu.step();
    ASSERT_TRUE(m.cpu.stopped);
    EXPECT_EQ(m.cpu.interruptMask, 0);
    const int64_t at = m.cpu.cycles;
    m.cpu.run(at + 1000);
    EXPECT_EQ(m.cpu.cycles, at + 1000);
    m.cpu.step();
    EXPECT_EQ(m.cpu.cycles, at + 1004);
    // An interrupt wakes it and stacks the address after the STOP.
    m.cpu.setIRQ(5);
    m.cpu.step();
    EXPECT_FALSE(m.cpu.stopped);
    EXPECT_EQ(m.cpu.formalPC(), 0x800u);
    EXPECT_EQ(m.bus.get32(m.cpu.regs[15] + 2), 0x404u);
}

TEST(M68000Slices, HaltedProcessorTakesAnInterruptOnlyOnADirectStep) {
    Machine m;
    m.cpu.halted = true;
    m.cpu.setIRQ(7);
    const uint32_t sp = m.cpu.regs[15];
    m.cpu.run(m.cpu.cycles + 500);
    EXPECT_EQ(m.cpu.regs[15], sp);  // no frame written
    EXPECT_TRUE(m.cpu.nmiPending);
    m.cpu.step();
    EXPECT_EQ(m.cpu.regs[15], sp - 6);
    EXPECT_TRUE(m.cpu.halted);
    EXPECT_FALSE(m.cpu.nmiPending);
}

TEST(M68000Slices, InterruptsAtTheMaskAndLevelSevenEdges) {
    Machine m;
    m.cpu.setSR(0x2300);
    m.cpu.setIRQ(3);
    m.cpu.step();
    EXPECT_EQ(m.bus.acknowledged, 0);
    m.cpu.setSR(0x2700);
    m.cpu.setIRQ(7);
    m.cpu.step();
    EXPECT_EQ(m.bus.acknowledged, 1);
    m.cpu.run(m.cpu.cycles + 200);  // handler ran; the level was cleared on acknowledge
    m.cpu.setIRQ(7);
    m.bus.acknowledged = 0;
    m.cpu.step();
    EXPECT_EQ(m.bus.acknowledged, 1);
    // Held at 7 (no new edge) with the mask at 7: not taken again.
    m.cpu.setIRQ(7);
    m.cpu.nmiPending = false;
    m.cpu.setIRQ(7);
    m.cpu.setSR(0x2700);
    m.bus.acknowledged = 0;
    m.cpu.run(m.cpu.cycles + 200);
    EXPECT_EQ(m.bus.acknowledged, 0);
}

TEST(M68000Slices, InterruptFrameOrderAndCost) {
    Machine m;
    m.cpu.setSR(0x2200);
    m.cpu.setIRQ(5);
    m.bus.logging = true;
    const int64_t before = m.cpu.cycles;
    m.cpu.step();
    EXPECT_EQ(m.cpu.cycles - before, 44);
    EXPECT_EQ(m.bus.log, "WFFFE I0005 WFFFA WFFFC R0074 R0076 P0800 P0802 ");
    EXPECT_EQ(m.cpu.interruptMask, 5);
    EXPECT_EQ(m.bus.get16(0xFFFA), 0x2200);
}

TEST(M68000Slices, AbortAndEndSliceFromInsideABusCall) {
    // move.w $2000,d0 (a read) in a loop.
    Machine m({0x3038, 0x2000, 0x60FA});
    m.bus.endOnRead = true;
    const int64_t start = m.cpu.cycles;
    m.cpu.run(start + 10000);
    EXPECT_LT(m.cpu.cycles, start + 20);
    EXPECT_EQ(m.cpu.runTarget, start + 4);  // the read starts after the extension word
    m.bus.abortOnRead = true;
    const int64_t again = m.cpu.cycles;
    m.cpu.run(again + 10000);
    EXPECT_LT(m.cpu.cycles, again + 30);
}

TEST(M68000Faults, GroupZeroFrameOfAnOddWordRead) {
    // move.w (a0),d0 with A0 = $1001, in supervisor state.
    Machine m({0x3010});
    m.bus.put32(3 * 4, 0x900);
    m.cpu.regs[8] = 0x1001;
    const int64_t before = m.cpu.cycles;
    m.cpu.step();
    const uint32_t sp = m.cpu.regs[15];
    EXPECT_EQ(sp, 0x10000u - 14);
    EXPECT_EQ(m.bus.get16(sp), 0x3015);
    EXPECT_EQ(m.bus.get32(sp + 2), 0x1001u);
    EXPECT_EQ(m.bus.get16(sp + 6), 0x3010);
    EXPECT_EQ(m.bus.get16(sp + 8), 0x2700);
    EXPECT_EQ(m.bus.get32(sp + 10), 0x402u);
    EXPECT_EQ(m.cpu.formalPC(), 0x900u);
    EXPECT_EQ(m.cpu.cycles - before, 58);  // the aborted read, 8 internal, 7 writes, vector and refill
}

// Three odd-address faults as the processor leaves them: the stacked program counter
// of JMP (xxx).L, the destination register of CMPM.W and the flags of MOVE.L to an
// absolute address.
TEST(M68000Faults, OddAddressFaultsOfJmpCmpmAndMoveToAbsolute) {
    {
        // jmp $00001001
        Machine m({0x4EF9, 0x0000, 0x1001});
        m.bus.put32(3 * 4, 0x900);
        m.cpu.step();
        const uint32_t sp = m.cpu.regs[15];
        EXPECT_EQ(m.cpu.formalPC(), 0x900u);
        EXPECT_EQ(m.bus.get32(sp + 2), 0x1001u);
        EXPECT_EQ(m.bus.get32(sp + 10), 0x402u);  // the instruction's start + 2
    }
    {
        // cmpm.w (a0)+,(a1)+ with A1 odd: A0 has moved, A1 has not.
        Machine m({0xB348});
        m.bus.put32(3 * 4, 0x900);
        m.cpu.regs[8] = 0x1000;
        m.cpu.regs[9] = 0x2001;
        m.cpu.step();
        EXPECT_EQ(m.cpu.formalPC(), 0x900u);
        EXPECT_EQ(m.cpu.regs[8], 0x1002u);
        EXPECT_EQ(m.cpu.regs[9], 0x2001u);
    }
    {
        // move.l d0,$00002001 with D0 negative and Z, V, C set beforehand: the flags
        // are those of the value when the write faults.
        Machine m({0x23C0, 0x0000, 0x2001});
        m.bus.put32(3 * 4, 0x900);
        m.cpu.regs[0] = 0x80000000u;
        m.cpu.setSR(0x2707);
        m.cpu.step();
        const uint32_t sp = m.cpu.regs[15];
        EXPECT_EQ(m.cpu.formalPC(), 0x900u);
        EXPECT_EQ(m.bus.get16(sp + 8) & 0x1F, 0x08);  // stacked SR: N only
    }
}

// MOVE.L from memory to an absolute long address writes before the flags of the high
// word are in: a fault of that write leaves N and Z of the low word, in SR and in the
// frame; a write that completes leaves the long's.
TEST(M68000Faults, MoveLongFromMemoryToAbsoluteLongFlagsAtTheFault) {
    struct Case {
        uint32_t value, address;
        uint16_t flags;  // X N Z V C after the instruction
        bool faults;
    };
    const Case cases[] = {
        {0x00018001u, 0x2001, 0x08, true},   // high word positive, low word negative
        {0x00018001u, 0x2000, 0x00, false},  // the same value written: the long's flags
        {0x80010001u, 0x2000, 0x08, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // move.l (a0)+,$xxxxxxxx with X, Z, V and C set beforehand.
        Machine m({0x23D8, static_cast<uint16_t>(c.address >> 16), static_cast<uint16_t>(c.address)});
        m.bus.put32(3 * 4, 0x900);
        m.bus.put32(0x1000, c.value);
        m.cpu.regs[8] = 0x1000;
        m.cpu.setSR(0x2717);
        m.cpu.step();
        EXPECT_EQ(m.cpu.regs[8], 0x1004u);
        EXPECT_EQ(m.cpu.sr() & 0x1F, c.flags | 0x10);
        if (c.faults) {
            const uint32_t sp = m.cpu.regs[15];
            EXPECT_EQ(m.cpu.formalPC(), 0x900u);
            EXPECT_EQ(m.bus.get32(sp + 2), c.address);
            EXPECT_EQ(m.bus.get16(sp + 8), 0x2700 | c.flags | 0x10);  // the stacked status word
        } else {
            EXPECT_EQ(m.bus.get32(c.address), c.value);
        }
    }
}

TEST(M68000Faults, OddStackOnAnInterruptHaltsWithoutWriting) {
    Machine m;
    m.cpu.regs[15] = 0x8001;
    m.cpu.setSR(0x2000);
    m.cpu.setIRQ(4);
    m.bus.logging = true;
    m.cpu.step();
    EXPECT_TRUE(m.cpu.halted);
    EXPECT_EQ(m.bus.log.find('W'), std::string::npos);
}

TEST(M68000Faults, BusErrorOnAReadStacksAGroupZeroFrame) {
    // move.w $F00000,d0
    Machine m({0x3039, 0x00F0, 0x0000});
    m.bus.put32(2 * 4, 0x900);
    m.cpu.step();
    const uint32_t sp = m.cpu.regs[15];
    EXPECT_EQ(m.cpu.formalPC(), 0x900u);
    EXPECT_EQ(m.bus.get32(sp + 2), 0xF00000u);
    EXPECT_EQ(m.bus.get16(sp) & 0x1F, 0x15);
}

TEST(M68000Trace, HookCanReplaceTheInstruction) {
    Machine m;  // nop at $400
    m.cpu.traceHook = [](M68000& cpu) { cpu.ird = 0x7005; };  // moveq #5,d0
    m.cpu.step();
    EXPECT_EQ(m.cpu.regs[0], 5u);
}

// A program that keeps memory and registers busy: the benchmark's mixed loop.
const std::initializer_list<uint16_t> mixed = {
    0x4ff8, 0x4000, 0x41f8, 0x2000, 0x7000, 0x223c, 0x1234, 0x5678, 0x3e3c, 0x003f, 0x20c1, 0xd050, 0xc2fc,
    0x04d2, 0x82fc, 0x0007, 0x0281, 0x0000, 0xffff, 0xe789, 0xea58, 0x48e7, 0xf0c0, 0x6126, 0x4cdf, 0x030f,
    0x0800, 0x0003, 0x6702, 0x4600, 0xb1fc, 0x0000, 0x3000, 0x6d04, 0x41f8, 0x2000, 0x1638, 0x2100, 0x4883,
    0x4a43, 0x51cf, 0xffc2, 0x60aa, 0x4841, 0x5281, 0xb181, 0x4e75};

TEST(M68000State, RecordTakenMidProgramResumesIdentically) {
    Machine a(mixed);
    for (int i = 0; i < 12345; ++i) a.cpu.step();
    StateWriter w;
    a.cpu.saveState(w);
    Machine b(mixed);
    b.bus.memory = a.bus.memory;
    StateReader r(w.data);
    b.cpu.loadState(r);
    ASSERT_TRUE(r.ok());
    for (int i = 0; i < 100000; ++i) {
        a.cpu.step();
        b.cpu.step();
    }
    EXPECT_EQ(b.cpu.cycles, a.cpu.cycles);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(b.cpu.regs[i], a.cpu.regs[i]) << i;
    EXPECT_EQ(b.cpu.sr(), a.cpu.sr());
    EXPECT_EQ(b.cpu.pc, a.cpu.pc);
    EXPECT_TRUE(b.bus.memory == a.bus.memory);
}

// Every exception whose vector is odd takes the address error of its first fetch (vector
// 3; with vector 3 odd as well, the processor halts), with the frames, registers, cycles
// and bus accesses the thrown fault gave. A traced instruction whose own exception
// faults takes no trace.
TEST(M68000Faults, OddVectorsTakeTheAddressErrorOfTheirFetch) {
    struct Case {
        const char* name;
        std::initializer_list<uint16_t> code;
        int vector;  // made odd
        uint16_t sr;
        int irq;
        bool oddVector3;
        const char* expected;
    };
    const Case cases[] = {
        {"trap", {0x4E41}, 33, 0x2700, 0, false,
         "pc=902 ir=4E71 irc=60FC ssp=FFEC usp=9000 sr=2700 cycles=82 halted=0 fault=12345/16 frame=4E56000123454E41270000012343270000000402"
         " log=WFFFE WFFFA WFFFC R0084 R0086 WFFF8 WFFF4 WFFF6 WFFF2 WFFF0 WFFEC WFFEE R000C R000E P0900 P0902 "},
        {"illegal", {0x4AFC}, 4, 0x2700, 0, false,
         "pc=902 ir=4E71 irc=60FC ssp=FFEC usp=9000 sr=2700 cycles=82 halted=0 fault=12345/16 frame=4AF6000123454AFC270000012343270000000400"
         " log=WFFFE WFFFA WFFFC R0010 R0012 WFFF8 WFFF4 WFFF6 WFFF2 WFFF0 WFFEC WFFEE R000C R000E P0900 P0902 "},
        {"line A", {0xA123}, 10, 0x2700, 0, false,
         "pc=902 ir=4E71 irc=60FC ssp=FFEC usp=9000 sr=2700 cycles=82 halted=0 fault=12345/16 frame=A13600012345A123270000012343270000000400"
         " log=WFFFE WFFFA WFFFC R0028 R002A WFFF8 WFFF4 WFFF6 WFFF2 WFFF0 WFFEC WFFEE R000C R000E P0900 P0902 "},
        {"line F", {0xF123}, 11, 0x2700, 0, false,
         "pc=902 ir=4E71 irc=60FC ssp=FFEC usp=9000 sr=2700 cycles=82 halted=0 fault=12345/16 frame=F13600012345F123270000012343270000000400"
         " log=WFFFE WFFFA WFFFC R002C R002E WFFF8 WFFF4 WFFF6 WFFF2 WFFF0 WFFEC WFFEE R000C R000E P0900 P0902 "},
        {"divide by zero", {0x80FC, 0x0000}, 5, 0x2700, 0, false,
         "pc=902 ir=4E71 irc=60FC ssp=FFEC usp=9000 sr=2700 cycles=90 halted=0 fault=12345/16 frame=80F60001234580FC270000012343270000000404"
         " log=P0404 WFFFE WFFFA WFFFC R0014 R0016 WFFF8 WFFF4 WFFF6 WFFF2 WFFF0 WFFEC WFFEE R000C R000E P0900 P0902 "},
        {"chk", {0x41BC, 0x0001}, 6, 0x2700, 0, false,
         "pc=902 ir=4E71 irc=60FC ssp=FFEC usp=9000 sr=2700 cycles=90 halted=0 fault=12345/16 frame=41B60001234541BC270000012343270000000404"
         " log=P0404 WFFFE WFFFA WFFFC R0018 R001A WFFF8 WFFF4 WFFF6 WFFF2 WFFF0 WFFEC WFFEE R000C R000E P0900 P0902 "},
        {"trapv", {0x4E76}, 7, 0x2702, 0, false,
         "pc=902 ir=4E71 irc=60FC ssp=FFEC usp=9000 sr=2702 cycles=82 halted=0 fault=12345/16 frame=4E76000123454E76270200012343270200000402"
         " log=P0404 WFFFE WFFFA WFFFC R001C R001E WFFF8 WFFF4 WFFF6 WFFF2 WFFF0 WFFEC WFFEE R000C R000E P0900 P0902 "},
        {"privilege violation", {0x46C0}, 8, 0x0700, 0, false,
         "pc=902 ir=4E71 irc=60FC ssp=FFEC usp=9000 sr=2700 cycles=82 halted=0 fault=12345/16 frame=46D60001234546C0270000012343070000000400"
         " log=WFFFE WFFFA WFFFC R0020 R0022 WFFF8 WFFF4 WFFF6 WFFF2 WFFF0 WFFEC WFFEE R000C R000E P0900 P0902 "},
        {"trace", {0x4E71}, 9, 0xA700, 0, false,
         "pc=902 ir=4E71 irc=60FC ssp=FFEC usp=9000 sr=2700 cycles=86 halted=0 fault=12345/16 frame=0016000123450000270000012343A70000000402"
         " log=P0404 WFFFE WFFFA WFFFC R0024 R0026 WFFF8 WFFF4 WFFF6 WFFF2 WFFF0 WFFEC WFFEE R000C R000E P0900 P0902 "},
        {"traced trap", {0x4E41}, 33, 0xA700, 0, false,
         "pc=902 ir=4E71 irc=60FC ssp=FFEC usp=9000 sr=2700 cycles=82 halted=0 fault=12345/16 frame=4E56000123454E41270000012343A70000000402"
         " log=WFFFE WFFFA WFFFC R0084 R0086 WFFF8 WFFF4 WFFF6 WFFF2 WFFF0 WFFEC WFFEE R000C R000E P0900 P0902 "},
        {"interrupt", {0x4E71}, 29, 0x2000, 5, false,
         "pc=902 ir=4E71 irc=60FC ssp=FFEC usp=9000 sr=2500 cycles=92 halted=0 fault=12345/16 frame=4E76000123454E71250000012343200000000400"
         " log=WFFFE I0005 WFFFA WFFFC R0074 R0076 WFFF8 WFFF4 WFFF6 WFFF2 WFFF0 WFFEC WFFEE R000C R000E P0900 P0902 "},
        {"trap, vector 3 odd too", {0x4E41}, 33, 0x2700, 0, true,
         "pc=8FF ir=4E41 irc=0000 ssp=FFEC usp=9000 sr=2700 cycles=72 halted=1 fault=901/16 frame=4E56000123454E41270000012343270000000402"
         " log=WFFFE WFFFA WFFFC R0084 R0086 WFFF8 WFFF4 WFFF6 WFFF2 WFFF0 WFFEC WFFEE R000C R000E "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m(c.code);
        m.bus.put32(uint32_t(c.vector) * 4, 0x00012345);
        m.bus.put32(3 * 4, c.oddVector3 ? 0x00000901 : 0x00000900);
        m.bus.put32(0x900, 0x4E7160FC);  // nop; bra.s *-2
        m.cpu.regs[0] = 5;
        m.cpu.otherSP = 0x9000;
        m.cpu.setSR(c.sr);
        if (c.irq) m.cpu.setIRQ(c.irq);
        m.bus.logging = true;
        const int64_t before = m.cpu.cycles;
        m.cpu.step();
        char text[256];
        std::snprintf(text, sizeof text, "pc=%X ir=%04X irc=%04X ssp=%X usp=%X sr=%04X cycles=%lld halted=%d fault=%X/%X",
                      m.cpu.pc, m.cpu.ir, m.cpu.irc, m.cpu.ssp(), m.cpu.usp(), m.cpu.sr(),
                      static_cast<long long>(m.cpu.cycles - before), int(m.cpu.halted), m.cpu.faultAddress,
                      m.cpu.faultInfo);
        std::string got = text;
        got += " frame=";
        for (uint32_t a = 0x10000 - 20; a < 0x10000; a += 2) {
            std::snprintf(text, sizeof text, "%04X", m.bus.get16(a));
            got += text;
        }
        got += " log=" + m.bus.log;
        EXPECT_EQ(got, c.expected);
        // The next step runs the handler (or stays halted).
        m.cpu.step();
        EXPECT_EQ(m.cpu.halted, c.oddVector3);
        if (!c.oddVector3) EXPECT_EQ(m.cpu.formalPC(), 0x902u);
    }
}

}  // namespace
