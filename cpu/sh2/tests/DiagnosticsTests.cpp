// The developer switches' parsing, and the lines the traces, the ring and the
// breakpoint print (captured from standard output).
#include "cpu/sh2/SH2Execute.hpp"
#include "cpu/sh2/tests/Rig.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vantile;
using namespace vantile::sh2;
using namespace vantile::sh2::test;

// std::getline drops each newline, and a final newline adds no empty entry, so the vector's size
// is the number of lines printed. Output with nothing in it gives an empty vector, which the tests
// use to prove silence.
std::vector<std::string> lines(const std::string& out) {
    std::vector<std::string> v;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// Adds one for each line that contains the text, however often it occurs within that line.
int count(const std::vector<std::string>& v, const std::string& part) {
    int n = 0;
    for (const std::string& l : v) n += l.find(part) != std::string::npos;
    return n;
}

TEST(SH2Diagnostics, SwitchesParse) {
    // A breakCPU of -1 stands for no breakpoint. The loop then leaves breakPC and breakCount
    // unchecked, so their values in those rows carry no meaning.
    struct Case {
        const char* name;
        const char* value;
        int64_t wStart, wEnd;
        uint32_t ringPC;
        int breakCPU;
        uint32_t breakPC;
        int64_t breakCount;
    };
    // A lone WTRACE number is the limit, with the start at 0: "500" gives 0 to 500. A start that
    // fails to parse becomes 0 while the limit stands, as in "x:600". Addresses are hexadecimal
    // without a prefix. RING_PC "0" must stay distinct from the fallback of 1, because 0 selects a
    // dump mode of its own. A missing or unreadable BREAK count falls back to 8, but an unreadable
    // processor or address drops the whole breakpoint.
    const Case cases[] = {
        {"WTRACE", "500", 0, 500, 1, -1, 0, 8},
        {"WTRACE", "500:600", 500, 600, 1, -1, 0, 8},
        {"WTRACE", "x:600", 0, 600, 1, -1, 0, 8},
        {"WTRACE", "1:2:3", 0, 1, 1, -1, 0, 8},
        {"WTRACE", "::7", 0, 7, 1, -1, 0, 8},
        {"WTRACE", "x", 0, 0, 1, -1, 0, 8},
        {"RING_PC", "6000A00", 0, 0, 0x6000A00, -1, 0, 8},
        {"RING_PC", "0", 0, 0, 0, -1, 0, 8},
        {"RING_PC", "", 0, 0, 1, -1, 0, 8},
        {"RING_PC", "zz", 0, 0, 1, -1, 0, 8},
        {"BREAK", "1:6000A00", 0, 0, 1, 1, 0x6000A00, 8},
        {"BREAK", "0:6000A00:3", 0, 0, 1, 0, 0x6000A00, 3},
        {"BREAK", "0:6000A00:x", 0, 0, 1, 0, 0x6000A00, 8},
        {"BREAK", "1", 0, 0, 1, -1, 0, 8},
        {"BREAK", "x:6000A00", 0, 0, 1, -1, 0, 8},
        {"BREAK", "1:zz", 0, 0, 1, -1, 0, 8},
    };
    for (const Case& c : cases) {
        std::string var = std::string("SH2TEST_") + c.name;
        // The variable exists only while the constructor runs, so the switches must be read there.
        // Removing it straight afterwards keeps one row's setting out of the next.
        setenv(var.c_str(), c.value, 1);
        Switches s("SH2TEST_");
        unsetenv(var.c_str());
        std::string what = var + "=" + c.value;
        EXPECT_EQ(s.writeTraceStart, c.wStart) << what;
        EXPECT_EQ(s.writeTraceLimit, c.wEnd) << what;
        EXPECT_EQ(s.ringPC, c.ringPC) << what;
        EXPECT_EQ(s.breakCPU, c.breakCPU) << what;
        if (c.breakCPU >= 0) {
            EXPECT_EQ(s.breakPC, c.breakPC) << what;
            EXPECT_EQ(s.breakCount, c.breakCount) << what;
        }
    }
}

// One-cycle stores (MOV.L R0,@R1) at cycles 0, 1, 2, ...: the window [start, end)
// picks which are printed.
TEST(SH2Diagnostics, WriteTraceWindowAndLanes) {
    struct Case {
        int64_t start, end;
        int traced;
    };
    // Ten stores run at cycles 0 to 9. The window 3 to 6 therefore catches cycles 3, 4 and 5, and
    // 9 to 20 catches only the last store.
    for (const Case& c : std::vector<Case>{{0, 5, 5}, {3, 6, 3}, {0, 1, 1}, {9, 20, 1}}) {
        Rig rig({0x2102, 0x2102, 0x2102, 0x2102, 0x2102, 0x2102, 0x2102, 0x2102, 0x2102, 0x2102});
        // Well past the program at 0x06000000, so the stores do not overwrite instructions still
        // to run.
        rig.cpu->r[1] = 0x06001000;
        rig.cpu->writeTraceStart = c.start;
        rig.cpu->writeTraceEnd = c.end;
        testing::internal::CaptureStdout();
        rig.cpu->run(10);
        std::fflush(stdout);
        EXPECT_EQ(count(lines(testing::internal::GetCapturedStdout()), " WR 06001000 "), c.traced) << c.start;
    }
    struct Lane {
        uint16_t op;  // a store of R0 to @R1
        uint32_t address, value;
        const char* line;
    };
    // The printed address loses its top three bits and its low two: 0x25FE0002 becomes 05FE0000.
    // Value and mask show the big-endian position inside that longword, so byte 0x5A at offset 1
    // prints as 005A0000 under 00FF0000, and at offset 3 as 0000005A under 000000FF. The pc is
    // already two past the store at 0x06000000.
    const Lane lanes[] = {
        {0x2101, 0x25FE0002, 0x1234, "0 WR 05FE0000 00001234 0000FFFF pc 06000002"},
        {0x2101, 0x06000100, 0xBEEF, "0 WR 06000100 BEEF0000 FFFF0000 pc 06000002"},
        {0x2100, 0x06000101, 0x5A, "0 WR 06000100 005A0000 00FF0000 pc 06000002"},
        {0x2100, 0x06000103, 0x5A, "0 WR 06000100 0000005A 000000FF pc 06000002"},
        {0x2102, 0x26000104, 0x12345678, "0 WR 06000104 12345678 FFFFFFFF pc 06000002"},
    };
    for (const Lane& l : lanes) {
        Rig rig({l.op});
        rig.cpu->r[0] = l.value;
        rig.cpu->r[1] = l.address;
        rig.cpu->writeTraceEnd = 100;
        testing::internal::CaptureStdout();
        rig.cpu->run(1);
        std::fflush(stdout);
        std::vector<std::string> out = lines(testing::internal::GetCapturedStdout());
        ASSERT_EQ(out.size(), 1u) << l.line;
        EXPECT_EQ(out[0], l.line);
    }
}

TEST(SH2Diagnostics, InstructionTraceLines) {
    Rig rig({0x7001, 0x7301});  // ADD #1,R0; ADD #1,R3
    // The end is exclusive: the ADD at cycle 0 is traced and the one at cycle 1 is not.
    rig.cpu->instructionTraceEnd = 1;
    rig.cpu->traceOrRing = true;
    testing::internal::CaptureStdout();
    rig.cpu->run(2);
    std::fflush(stdout);
    std::vector<std::string> out = lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(out.size(), 1u);
    // R0 still reads 0, so the line shows the registers before the ADD takes effect. The pc here
    // is the instruction's own address, unlike in the write trace.
    EXPECT_EQ(out[0], "0 I 06000000 7001 r0 00000000 r3 00000000 r4 00000000 r13 00000000 sr 0F0");
}

struct Ringed : Rig {
    explicit Ringed(std::initializer_list<uint16_t> program) : Rig(program) {
        cpu->ringOn = true;
        cpu->traceOrRing = true;
    }
    // Separate one-cycle runs rather than one long run. A call can use more cycles than it was
    // given, since an instruction such as JMP takes longer than one, so n is not a cycle count.
    std::vector<std::string> steps(int n) {
        testing::internal::CaptureStdout();
        for (int i = 0; i < n; ++i) cpu->run(1);
        std::fflush(stdout);
        return lines(testing::internal::GetCapturedStdout());
    }
};

// A JMP to an odd address dumps the ring once, newest last: the JMP, its slot and the
// fetch at the odd address.
TEST(SH2Diagnostics, RingDumpsOnceAtAnOddAddress) {
    Ringed rig({0x7001, 0x412B, 0x0009});  // ADD #1,R0; JMP @R1; NOP
    rig.cpu->r[1] = 0x06000011;
    std::vector<std::string> out = rig.steps(4);
    // One heading and 64 ring entries, oldest first. Only four entries were filled, so they are
    // the last four lines and the 60 before them are blank.
    ASSERT_EQ(out.size(), 65u);
    // Cycle 4 is one for the ADD, two for the JMP and one for its slot.
    EXPECT_EQ(out[0].rfind("SH-2 (cpu 0) PC 06000011 at cycle 4, vbr 00000000 sr 0F0 pr 00000000;", 0), 0u) << out[0];
    EXPECT_EQ(out[61].substr(0, 16), "  06000000 7001 ");
    EXPECT_EQ(out[62].substr(0, 16), "  06000002 412B ");
    EXPECT_EQ(out[63].substr(0, 16), "  06000004 0009 ");
    // The comparison stops after the address, so the opcode shown for the odd fetch is left open.
    EXPECT_EQ(out[64].substr(0, 11), "  06000011 ");
    EXPECT_EQ(out[60], "  00000000 0000 r0 00000000 sp 00000000");  // never written
    // Meets the dump condition a second time, so that silence can come only from the earlier dump.
    rig.cpu->pc = 0x06000011;
    EXPECT_TRUE(rig.steps(1).empty()) << "a processor dumps once";
}

// With the dump address 0: the first instruction below 0x100000 from the earliest cycle on.
TEST(SH2Diagnostics, RingDumpsInTheBiosFromTheEarliestCycle) {
    Ringed rig({});
    // Only the low byte of each big-endian opcode is written; the high byte has to be zero already
    // to make 0x0009.
    for (uint32_t a = 0x1000; a < 0x1020; a += 2) rig.bus->bios[a + 1] = 0x09;  // NOPs
    rig.cpu->ringPC = 0;
    // One-cycle NOPs from 0x1000 put cycle 3 at 0x1006, the address expected in the heading. The
    // three before it are also below 0x100000 but come too early.
    rig.cpu->ringFrom = 3;
    rig.cpu->pc = 0x1000;
    std::vector<std::string> out = rig.steps(6);
    ASSERT_EQ(out.size(), 65u);
    EXPECT_EQ(out[0].rfind("SH-2 (cpu 0) PC 00001006 at cycle 3,", 0), 0u) << out[0];
}

TEST(SH2Diagnostics, IllegalInstructionDumpsTheRing) {
    Ringed rig({0x7001, 0xFFFF});
    // The illegal instruction vector is number 4, at VBR + 0x10, so with the VBR set below the
    // exception finds an even handler address.
    rig.bus->poke32(0x06000010, 0x06000100);
    rig.cpu->vbr = 0x06000000;
    std::vector<std::string> out = rig.steps(2);
    ASSERT_EQ(out.size(), 65u);
    EXPECT_EQ(out[0].rfind("SH-2 (cpu 0) illegal instruction at 06000002 at cycle 1,", 0), 0u) << out[0];
    // The faulting instruction is the newest entry, so it enters the ring before the dump is
    // printed.
    EXPECT_EQ(out[64].substr(0, 16), "  06000002 FFFF ");
}

// The breakpoint prints only with the ring on, on its processor, up to its count of
// hits, and shows the memory it was given (read through the cache).
TEST(SH2Diagnostics, BreakpointPrintsItsHits) {
    struct Case {
        bool ring;
        int cpu, breakCPU;
        int64_t count, from;
        int hits;
    };
    // R0 reaches 5 on the fifth pass, so the ADD is met five times. A pass with the branch taken
    // costs 1 + 1 + 3 cycles, which puts the ADD at cycles 0, 5, 10, 15 and 20; starting from
    // cycle 7 leaves three hits.
    const Case cases[] = {
        {false, 0, 0, 8, 0, 0}, {true, 0, 0, 8, 0, 5}, {true, 0, 0, 2, 0, 2},
        {true, 1, 0, 8, 0, 0},  {true, 1, 1, 8, 0, 5}, {true, 0, 0, 8, 7, 3},
    };
    for (const Case& c : cases) {
        // loop: ADD #1,R0; CMP/EQ #5,R0; BF loop (the ADD is at 0x06000000)
        Ringed rig({0x7001, 0x8805, 0x8BFC, 0x0009});
        // Overrides what the Ringed constructor switched on, for the row that needs the ring off.
        rig.cpu->ringOn = c.ring;
        rig.cpu->traceOrRing = c.ring;
        rig.bus->cpu = c.cpu;
        rig.cpu->breakCPU = c.breakCPU;
        rig.cpu->breakPC = 0x06000000;
        rig.cpu->breakCount = c.count;
        rig.cpu->ringFrom = c.from;
        rig.cpu->breakMemOn = true;
        rig.cpu->breakMem = 0x26000000;
        std::vector<std::string> out = rig.steps(30);
        int hits = count(out, "BREAK cpu");
        EXPECT_EQ(hits, c.hits) << c.ring << c.cpu << c.breakCPU << c.count << c.from;
        // The search below has no end check and relies on at least one hit being present.
        if (hits == 0) continue;
        size_t at = 0;
        while (out[at].rfind("BREAK", 0) != 0) ++at;
        ASSERT_GE(out.size(), at + 4);
        EXPECT_EQ(out[at].rfind("BREAK cpu " + std::to_string(c.cpu) + " pc 06000000 cycle ", 0), 0u) << out[at];
        EXPECT_EQ(out[at + 1].rfind("  r0=", 0), 0u) << out[at + 1];
        EXPECT_EQ(out[at + 2].rfind("  tier 00 ftcsr 00 frc ", 0), 0u) << out[at + 2];
        // Eight longwords from the cache-through view of the program itself: opcodes 7001 and 8805
        // pair up as 70018805, then 8BFC and 0009.
        EXPECT_EQ(out[at + 3], "  mem 26000000: 70018805 8BFC0009 00000000 00000000 00000000 00000000 00000000 00000000");
    }
}


// FRTLOG takes a decimal cycle (anything else: from cycle 0); DMASTATIC wins over
// DMALIVETCR; on the 32X the DMA registers always keep their programmed values.
TEST(SH2Diagnostics, LogAndDmaRegisterSwitches) {
    using M = DMARegisters;
    struct Case {
        const char* frtLog;  // null: unset
        bool dmaStatic, liveTCR;
        int64_t from;
        M saturn;
    };
    const Case cases[] = {
        {nullptr, false, false, -1, M::liveAddresses},
        {"5000", false, false, 5000, M::liveAddresses},
        {"", false, false, 0, M::liveAddresses},
        {"x", true, false, 0, M::programmed},
        {"-3", false, true, 0, M::liveAddressesAndCount},
        {nullptr, true, true, -1, M::programmed},
    };
    for (const Case& c : cases) {
        if (c.frtLog) setenv("SH2TEST_FRTLOG", c.frtLog, 1);
        if (c.dmaStatic) setenv("SH2TEST_DMASTATIC", "", 1);
        if (c.liveTCR) setenv("SH2TEST_DMALIVETCR", "", 1);
        Switches s("SH2TEST_");
        // Clears all three whether or not this row set them; unsetenv accepts a name that is
        // absent.
        for (const char* v : {"SH2TEST_FRTLOG", "SH2TEST_DMASTATIC", "SH2TEST_DMALIVETCR"}) unsetenv(v);
        std::string what = std::string(c.frtLog ? c.frtLog : "-") + " " + std::to_string(c.dmaStatic) +
                           std::to_string(c.liveTCR);
        EXPECT_EQ(s.frtLogFrom, c.from) << what;
        // The argument selects the machine: true for the Saturn, whose result follows the
        // switches, and false for the 32X.
        EXPECT_EQ(s.dmaRegisters(true), c.saturn) << what;
        EXPECT_EQ(s.dmaRegisters(false), M::programmed) << what;
    }
}

// The FRT lines: FTCSR writes and events of the master processor, from the given cycle,
// at most 200.
TEST(SH2Diagnostics, FrtLogLines) {
    auto capture = [](Rig& rig, auto&& what) {
        testing::internal::CaptureStdout();
        what(*rig.cpu);
        std::fflush(stdout);
        return lines(testing::internal::GetCapturedStdout());
    };
    {
        Rig rig;
        rig.cpu->frtLogFrom = 0;
        std::vector<std::string> out = capture(rig, [](TestSH2& c) {
            c.writeHigh(0xFFFFFE11, 0x01, 1);  // CCLRA
            c.writeHigh(0xFFFFFE14, 2, 2);     // OCRA 2: the event 16 cycles on
            // Time is moved by hand and no instruction runs, which is why both lines show the same
            // pc.
            c.totalCycles = 16;
            c.serviceTimers();
        });
        ASSERT_EQ(out.size(), 2u);
        // The event is 65536 counts at 8 cycles each, 524288. The later OCRA write prints no line
        // of its own.
        EXPECT_EQ(out[0], "FRT write 01 at 0: frc 0000 base 0 ftcsr 01 tier 00 event 524288 pc 06000000");
        // OCRA 2 matches after 2 * 8 = 16 cycles. The match adds 08 to FTCSR's 01 and, with CCLRA
        // set, returns the counter to 0 with its base at 16. The event is then the largest
        // int64_t.
        EXPECT_EQ(out[1], "FRT fire at 16: frc 0000 base 16 ftcsr 09 tier 00 event 9223372036854775807 pc 06000000");
    }
    struct Case {
        int cpu;
        int64_t from;
        int writes, printed;
    };
    // No cycles pass during the writes, so a log starting at cycle 10 stays silent.
    for (const Case& k : std::vector<Case>{{1, 0, 5, 0}, {0, 10, 5, 0}, {0, 0, 300, 200}}) {
        Rig rig;
        rig.bus->cpu = k.cpu;
        rig.cpu->frtLogFrom = k.from;
        std::vector<std::string> out = capture(rig, [&](TestSH2& c) {
            for (int i = 0; i < k.writes; ++i) c.writeHigh(0xFFFFFE11, 0, 1);
        });
        EXPECT_EQ(int(out.size()), k.printed) << k.cpu << " " << k.from << " " << k.writes;
    }
}

TEST(SH2Diagnostics, DmaLogLineAtEachStart) {
    Rig rig;
    rig.cpu->dmaLog = true;
    testing::internal::CaptureStdout();
    TestSH2& c = *rig.cpu;
    // DME goes in first and CHCR last, so the write that sets DE finds the addresses and count in
    // place and starts the channel.
    c.writeHigh(0xFFFFFFB0, 1, 4);
    c.writeHigh(0xFFFFFF90, 0x26010003, 4);
    c.writeHigh(0xFFFFFF94, 0x06020000, 4);
    c.writeHigh(0xFFFFFF98, 6, 4);
    c.writeHigh(0xFFFFFF9C, 0x9601, 4);  // words, destination down, source up
    c.writeHigh(0xFFFFFF9C, 0x9601, 4);  // already running: no second line
    std::fflush(stdout);
    std::vector<std::string> out = lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(out.size(), 1u);
    // The source 0x26010003 prints as 06010002: top bits removed and aligned to a word. In 0x9601,
    // bits 11-10 give size 1, bits 13-12 source mode 1 (up) and bits 15-14 destination mode 2
    // (down).
    EXPECT_EQ(out[0], "SH2 DMA cpu 0 ch 1 06010002 -> 06020000 count 6 size 1 inc 1/2 chcr 00009601 pc 06000000");
}

}  // namespace
