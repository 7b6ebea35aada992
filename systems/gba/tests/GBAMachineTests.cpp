// Bus costs, open bus, BIOS protection, timers and DMA edge cases on the raw machine.

#include "systems/gba/GBACore.hpp"
#include "systems/gba/tests/GBATestROM.hpp"

#include <gtest/gtest.h>

namespace vantile::gba::testing {
namespace {

struct Machine {
    GBACore core{romWithCode({spin}, 0x400), "m.gba"};
    GBAMachine& m = core.machine();
};

TEST(GBABus, CartridgeWaitStates) {
    Machine t;
    GBAMachine& m = t.m;
    m.bus.stopPrefetch();
    struct Row {
        uint32_t address;
        bool sequential;
        int cost;
    };
    for (Row r : {Row{0x08000000, false, 8}, Row{0x08000004, true, 6}, Row{0x08020000, true, 8},
                  Row{0x0A000000, false, 10}, Row{0x0C000004, true, 18}}) {
        SCOPED_TRACE(r.address);
        EXPECT_EQ(m.bus.accessCost(r.address, true, r.sequential), r.cost);
    }
    m.bus.writeMemory16(0x04000204, 0x4317);
    EXPECT_EQ(m.bus.sramWait, 9);
    EXPECT_EQ(m.bus.romWait, (std::array<int, 6>{4, 2, 5, 5, 9, 9}));
    EXPECT_TRUE(m.bus.prefetchEnabled);
}

// The prefetch buffer with WAITCNT 0x4014 (4 cycles non-sequential, 2 sequential): what a
// branch fetch costs a given number of cycles after the fetch that started the prefetcher.
TEST(GBABus, PrefetcherAtA128KiBBoundaryAndInARMState) {
    struct Row {
        const char* what;
        uint32_t start;
        bool startWord;
        int idle;
        uint32_t target;
        int cost;
    };
    for (Row r : {
             // Past 0x0801FFFE the prefetcher reads on at the sequential pace, dropping what it
             // reads: a branch into the next block waits for a read in its last cycle.
             Row{"boundary, read in its last cycle", 0x0801FFF6, false, 9, 0x08020000, 4 + 1},
             Row{"boundary, read just started", 0x0801FFF6, false, 10, 0x08020000, 4},
             Row{"boundary, long after", 0x0801FFF6, false, 1001, 0x08020000, 4 + 1},
             // Nothing buffered and the first half of the word at 0x104 on its way: a branch to
             // the next word waits for the whole word, one elsewhere only for the last cycle.
             Row{"ARM, next word", 0x08000100, true, 1, 0x08000108, 1 + 2 + 4},
             Row{"ARM, further on", 0x08000100, true, 1, 0x08000110, 1 + 4},
             Row{"Thumb, two halfwords on", 0x080000FE, false, 1, 0x08000104, 1 + 4},
         }) {
        SCOPED_TRACE(r.what);
        Machine t;
        GBAMachine& m = t.m;
        m.bus.writeMemory16(0x04000204, 0x4014);
        if (r.startWord)
            m.bus.fetch32(r.start, false);
        else
            m.bus.fetch16(r.start, false);
        m.bus.cycles += r.idle;
        const int64_t before = m.bus.cycles;
        m.bus.fetch16(r.target, false);
        EXPECT_EQ(m.bus.cycles - before, r.cost);
    }
}

TEST(GBABus, OpenBusAndProtection) {
    Machine t;
    GBAMachine& m = t.m;
    EXPECT_EQ(m.bus.readMemory32(0x00000000, false), 0xE129F000u);  // running from the cartridge
    EXPECT_EQ(m.bus.readMemory8(0x00000001), 0xF0u);
    EXPECT_EQ(m.bus.readMemory16(0x0A000000 + m.bus.romSize, false), ((0x0A000000 + m.bus.romSize) >> 1) & 0xFFFF);
    EXPECT_EQ(m.bus.readMemory32(0x09000000, false), 0x00010000u);
    m.bus.writeMemory8(0x05000001, 0x12);
    EXPECT_EQ(m.ppu.palette[0], 0x1212);
    m.bus.writeMemory8(0x07000000, 0x12);
    EXPECT_EQ(m.ppu.oam[0], 0);
    m.bus.writeMemory8(0x06010001, 0x34);  // mode 0: object VRAM ignores bytes
    EXPECT_EQ(m.ppu.vram[0x10000], 0);
    m.ppu.setDispcnt(3);
    m.bus.writeMemory8(0x06010001, 0x34);
    EXPECT_EQ(m.bus.readMemory16(0x06010000, false), 0x3434u);
    // In the bitmap modes the mirror of that bank reads 0 and drops writes; the one above
    // still mirrors 0x14000 (hw-test's vram-mirror).
    EXPECT_EQ(m.bus.readMemory16(0x06018000, false), 0u);
    m.bus.writeMemory32(0x06018000, 0x11111111);
    EXPECT_EQ(m.bus.readMemory16(0x06010000, false), 0x3434u);
    m.bus.writeMemory32(0x0601C000, 0x22222222);
    EXPECT_EQ(m.bus.readMemory32(0x06014000, false), 0x22222222u);
    m.ppu.setDispcnt(0);
    EXPECT_EQ(m.bus.readMemory16(0x06018000, false), 0x3434u);
    m.bus.writeMemory16(0x04010802, 0x0E00);
    EXPECT_EQ(m.bus.ewramHalf, 2);
}

TEST(GBATimers, OverflowCascadeAndReload) {
    Machine t;
    GBAMachine& m = t.m;
    m.bus.writeMemory16(0x04000100, 0xFFF0);
    m.bus.writeMemory16(0x04000106, 0x0084);  // timer 1 cascades
    m.bus.writeMemory16(0x04000102, 0x0040 | 0x0080);
    m.bus.writeMemory16(0x04000102, 0x00C4);  // timer 0 cannot cascade
    EXPECT_FALSE(m.timers[0].cascade);
    int64_t start = m.bus.cycles;
    m.bus.cycles = start + 2 + 16 * 5;  // the count starts two cycles after the write
    m.timers.update();
    EXPECT_EQ(m.timers[1].counter, 5);
    EXPECT_TRUE(m.interruptFlags & (1 << 3));
    m.bus.writeMemory16(0x04000100, 0x1234);  // only the reload changes while running
    EXPECT_EQ(m.timers[0].reload, 0x1234);
    m.bus.cycles += 1;
    EXPECT_EQ(m.bus.readMemory16(0x04000100, false), 0xFFF1u);  // the count goes on
}

// The enable's second cycle is a step: the reload comes in, and a count left at 0xFFFF
// overflows into it then, its request in that cycle (hw-test's cancel-irq-ie: a request a
// cycle sooner left its next line an early interrupt). The reload's count steps on at once.
TEST(GBATimers, AStartFromFFFFOverflowsAsTheReloadComesIn) {
    Machine t;
    GBAMachine& m = t.m;
    m.bus.writeMemory16(0x04000100, 0xFFFF);
    m.bus.writeMemory16(0x04000102, 0x0080);
    m.bus.cycles += 2;
    m.bus.writeMemory16(0x04000102, 0x0000);  // stopped on 0xFFFF
    m.bus.cycles += 4;
    ASSERT_EQ(m.bus.readMemory16(0x04000100, false), 0xFFFFu);
    m.bus.writeMemory16(0x04000100, 0xFFFC);
    m.interruptFlags = 0;
    const int64_t start = m.bus.cycles;
    m.bus.writeMemory16(0x04000102, 0x00C0);
    m.bus.cycles = start + 1;
    EXPECT_EQ(m.bus.readMemory16(0x04000100, false), 0xFFFFu);
    m.bus.cycles = start + 2;
    EXPECT_EQ(m.bus.readMemory16(0x04000202, false) & 8, 0u);  // IF shows it from the cycle after
    EXPECT_EQ(m.bus.readMemory16(0x04000100, false), 0xFFFCu);
    EXPECT_EQ(m.irqChangedAt, start + 2);
    m.bus.cycles = start + 3;
    EXPECT_EQ(m.bus.readMemory16(0x04000202, false) & 8, 8u);
    EXPECT_EQ(m.bus.readMemory16(0x04000100, false), 0xFFFDu);
}

TEST(GBADMA, CountsAndRepeat) {
    struct Row {
        int channel;
        uint16_t count;
        uint32_t units;
    };
    for (Row r : {Row{3, 0, 0x10000}, Row{0, 0, 0x4000}, Row{0, 0x4005, 5}}) {
        SCOPED_TRACE(r.channel);
        Machine t;
        GBAMachine& m = t.m;
        uint32_t base = 0x040000B0 + 12 * r.channel;
        m.bus.writeMemory32(base, 0x02000000);
        m.bus.writeMemory32(base + 4, 0x02000000);
        m.bus.writeMemory16(base + 8, r.count);
        m.bus.writeMemory16(base + 10, 0x8000 | 0x0100 | 0x0040);  // fixed source and target, 16-bit
        m.bus.cycles = std::max(m.bus.cycles, m.dma.immediateDue());         // the transfer's start
        int64_t before = m.bus.cycles;
        m.bus.dmaDue();
        // 2 setup cycles, then 2 × units accesses of 3 cycles (1 for the first pair + stop)
        EXPECT_GE(m.bus.cycles - before, int64_t(r.units) * 6);
        EXPECT_LE(m.bus.cycles - before, int64_t(r.units) * 6 + 4);
        EXPECT_FALSE(m.dma[r.channel].enabled);
    }
    // A transfer from the BIOS area moves the last value and still takes time.
    Machine t;
    GBAMachine& m = t.m;
    m.bus.writeMemory32(0x040000D4, 0x00000000);
    m.bus.writeMemory32(0x040000D8, 0x00000000);
    int64_t before = m.bus.cycles;
    m.bus.writeMemory32(0x040000DC, 0x80000000);
    letTransfersStart(m);
    EXPECT_GE(m.bus.cycles - before, 2 * 0x10000);
}

// Reads from the game pak (default wait states: 5 cycles non-sequential, 3 sequential a
// halfword) by an immediate transfer of four units into IWRAM: from a fixed address, words
// and halfwords after the first are sequential like incrementing ones (the timing suite's
// fifo, DMA_pause_timing_ROM_to_IWRAM; DMA_ROM_Fixed reads next to a 128 KiB boundary).
TEST(GBADMA, FixedCartridgeSourceReadsSequentiallyAfterTheFirst) {
    struct Row {
        const char* what;
        uint16_t control;
        int reads;  // the four reads' cycles
    };
    for (const Row& r : {Row{"words, incrementing", 0x8400, 8 + 3 * 6}, Row{"words, fixed", 0x8500, 8 + 3 * 6},
                         Row{"halfwords, incrementing", 0x8000, 5 + 3 * 3},
                         Row{"halfwords, fixed", 0x8100, 5 + 3 * 3}}) {
        SCOPED_TRACE(r.what);
        Machine t;
        GBAMachine& m = t.m;
        m.bus.writeMemory32(0x040000D4, 0x08000100);
        m.bus.writeMemory32(0x040000D8, 0x03000000);
        m.bus.writeMemory16(0x040000DC, 4);
        m.bus.writeMemory16(0x040000DE, r.control);
        m.bus.cycles = std::max(m.bus.cycles, m.dma.immediateDue());
        const int64_t before = m.bus.cycles;
        m.bus.dmaDue();
        // Two cycles starting (the processor runs from the game pak), a cycle a write into
        // IWRAM, the cycle handing the bus back.
        EXPECT_EQ(m.bus.cycles - before, 2 + r.reads + 4 + GBADMA::tail);
    }
}

// An HBlank transfer repeated every line that takes longer than a frame (65,536 halfwords
// within EWRAM, 6 cycles each): the lines it holds the bus through start no transfer of
// their own, and frames still end (catching up a transfer per line went on for ever).
TEST(GBADMA, HBlankTransferOverAFrameLetsFramesEnd) {
    Machine t;
    GBAMachine& m = t.m;
    m.bus.writeMemory32(0x040000D4, 0x02000000);
    m.bus.writeMemory32(0x040000D8, 0x02010000);
    m.bus.writeMemory16(0x040000DC, 0);                       // 0x10000 units
    m.bus.writeMemory16(0x040000DE, 0x8000 | 0x2000 | 0x0200);  // enabled, at HBlank, repeated
    const int64_t before = m.bus.cycles, framesBefore = m.frameCount;
    const int64_t transfer = 0x10000 * 6;
    for (int f = 0; f < 3; ++f) t.core.runFrame();
    EXPECT_EQ(m.frameCount - framesBefore, 3);
    // Three frames' time and at most a transfer more for each frame.
    EXPECT_LE(m.bus.cycles - before, 3 * (GBAMachine::cyclesPerFrame + transfer + 64));
    EXPECT_GE(m.bus.cycles - before, 2 * transfer);
    EXPECT_TRUE(m.dma[3].enabled);
}

// A horizontal-blank transfer on channel 0 pauses channel 3's long immediate one: it
// reads the timer as the blank's request comes (`hblankAt`), and channel 3 then finishes every
// unit.
TEST(GBADMA, HBlankTransferPausesALowerChannel) {
    Machine t;
    GBAMachine& m = t.m;
    while (!(m.line == 10 && m.bus.cycles - m.lineStart < 200)) m.step();
    for (uint32_t i = 0; i < 1000; ++i) m.bus.writeMemory16(0x02000000 + 2 * i, static_cast<uint16_t>(i * 7 + 1));
    m.bus.writeMemory16(0x04000102, 0x0080);  // timer 0 counts every cycle from here + 2
    const int64_t timerStart = m.bus.cycles + 2, hblankAt = m.dma.hblankAt();
    m.bus.writeMemory32(0x040000B0, 0x04000100);
    m.bus.writeMemory32(0x040000B4, 0x03000000);
    m.bus.writeMemory32(0x040000B8, 0xA0000001);  // one halfword at the blank
    m.bus.writeMemory32(0x040000D4, 0x02000000);
    m.bus.writeMemory32(0x040000D8, 0x03001000);
    m.bus.writeMemory32(0x040000DC, 0x800003E8);  // 1000 halfwords at once: 4 cycles each
    letTransfersStart(m);
    EXPECT_FALSE(m.dma[3].enabled);
    EXPECT_GT(m.bus.cycles, hblankAt + 100);  // channel 3 went on well past the blank
    const int64_t readAt = timerStart + m.bus.readMemory16(0x03000000, false);
    EXPECT_GE(readAt, hblankAt);
    EXPECT_LE(readAt, hblankAt + 6);
    for (uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(m.bus.readMemory16(0x03001000 + 2 * i, false), static_cast<uint16_t>(i * 7 + 1)) << i;
}

// A horizontal-blank transfer that takes the bus as the blank's interrupt request comes and
// holds it past the line's end leaves that request made, in its own line: the line moving on
// does not drop it (hw-test's greenswap, whose H-blank handler re-enables a transfer running
// into the next line, then runs every line).
TEST(GBADMA, AnHBlankTransferHoldingTheBusOverTheLineEndKeepsTheBlanksRequest) {
    Machine t;
    GBAMachine& m = t.m;
    while (!(m.line == 10 && m.bus.cycles - m.lineStart < 200)) m.step();
    m.bus.writeMemory16(0x04000004, 0x0010);  // H-blank interrupt requests on
    m.bus.writeMemory16(0x04000200, 0x0002);  // enabled in IE; IME stays clear
    m.bus.writeMemory16(0x04000202, 0xFFFF);
    m.bus.writeMemory32(0x040000B0, 0x02000000);
    m.bus.writeMemory32(0x040000B4, 0x03001000);
    m.bus.writeMemory32(0x040000B8, 0xA00000C8);  // 200 halfwords at the blank: 4 cycles each
    // In IWRAM: b . , its fetches from the cycle before the request on.
    for (uint32_t i = 0; i < 4; ++i) m.bus.iwram[0x100 + i] = uint8_t(spin >> (8 * i));
    m.cpu.refill(0x03000100);
    m.bus.cycles = m.dma.hblankAt() - 1;
    m.processEvents();
    const int64_t line = m.lineStart;
    while (m.lineStart == line) m.step();
    EXPECT_FALSE(m.dma[0].enabled);
    EXPECT_GT(m.bus.cycles, line + GBAMachine::cyclesPerLine + 500);  // the transfer ran on into the next line
    EXPECT_LT(m.bus.cycles, line + GBAMachine::cyclesPerLine + GBAMachine::hblankCycle);
    EXPECT_EQ(m.interruptFlags & 2, 2);
}

// With the processor halted the transfer has no bus to take from it: its first access
// comes in the cycle the DMA unit sees the request, two cycles before it would from a
// processor running code in IWRAM (the cycle from the processor, one start-up cycle there;
// Halt_DMA_IRQ). The transfer copies timer 0's count, which tells when it read.
TEST(GBADMA, HBlankTransferOfAHaltedProcessorStartsAsTheUnitSeesTheRequest) {
    int64_t readAt[2] = {};
    for (int halted = 0; halted < 2; ++halted) {
        Machine t;
        GBAMachine& m = t.m;
        while (!(m.line == 10 && m.bus.cycles - m.lineStart < 200)) m.step();
        for (uint32_t i = 0; i < 4; ++i) m.bus.iwram[0x100 + i] = uint8_t(spin >> (8 * i));
        m.cpu.refill(0x03000100);  // b . in IWRAM: an access every cycle
        m.bus.writeMemory16(0x04000102, 0x0080);  // timer 0 counts every cycle from here + 2
        const int64_t timerStart = m.bus.cycles + 2;
        m.bus.writeMemory32(0x040000B0, 0x04000100);
        m.bus.writeMemory32(0x040000B4, 0x03000000);
        m.bus.writeMemory32(0x040000B8, 0xA0000001);  // one halfword at the blank
        if (halted) m.halt();
        const int64_t line = m.lineStart;
        while (m.lineStart == line) m.step();
        readAt[halted] = timerStart + m.bus.readMemory16(0x03000000, false);
        EXPECT_EQ(m.cpu.halted, halted == 1);
    }
    EXPECT_EQ(readAt[0] - readAt[1], 2);
}

// A horizontal-blank transfer due in the processor's internal cycles takes the free bus
// there and the internal cycles run on beside it. From code in the game pak it starts
// from the cycle after the processor's last access (a cycle later after an ARM opcode
// word from there, Internal_Cycle_DMA_Mul) with two start-up cycles: a multiply's last
// three internal cycles hide three of the six cycles of a one-unit transfer between IWRAM
// addresses, and the fetch after them, which follows the transfer's last cycle, stays
// sequential (without the transfer it follows the idle cycles: two more at 4/2). From
// code in IWRAM it starts at its due point with one: they hide three of its four.
TEST(GBADMA, HBlankTransferRunsBesideTheProcessorsInternalCycles) {
    // mul r0, r1, r2 (four internal cycles); mov r3, #1; b .
    const uint32_t code[] = {0xE0000291, 0xE3A03001, spin};
    for (bool rom : {true, false}) {
        SCOPED_TRACE(rom ? "code in the game pak" : "code in IWRAM");
        int64_t took[2] = {};
        for (int withTransfer = 0; withTransfer < 2; ++withTransfer) {
            GBACore core(romWithCode({code[0], code[1], code[2]}), "mul.gba");
            GBAMachine& m = core.machine();
            while (!(m.line == 10 && m.bus.cycles - m.lineStart < 200)) m.step();
            for (uint32_t i = 0; i < 12; ++i) m.bus.iwram[0x100 + i] = uint8_t(code[i / 4] >> (8 * (i % 4)));
            m.cpu.r[1] = 3;
            m.cpu.r[2] = 0x33333333;
            if (withTransfer) {
                m.bus.writeMemory32(0x040000B0, 0x03000000);
                m.bus.writeMemory32(0x040000B4, 0x03000040);
                m.bus.writeMemory32(0x040000B8, 0xA4000001);  // one word at the blank
            }
            m.cpu.refill(rom ? 0x08000000 : 0x03000100);
            // The multiply's fetch ends a cycle before the transfer falls due.
            m.bus.cycles = m.dma.hblankBusAt() - (rom ? 8 : 2);
            m.processEvents();
            const int64_t start = m.bus.cycles;
            m.step();
            m.step();
            took[withTransfer] = m.bus.cycles - start;
            if (withTransfer) EXPECT_FALSE(m.dma[0].enabled && m.dma.hblank);
        }
        EXPECT_EQ(took[1] - took[0], rom ? 6 - 3 - 2 : 4 - 3);
    }
}

// A horizontal-blank transfer falling due during an opcode fetch from the game pak that
// the memory controller runs on its own begins taking the bus in the fetch's last cycle:
// the prefetcher's read (Interactions' Internal_Cycle_DMA_IRQ_Br_pre_tim and TIM_Br_pre)
// and, with the prefetcher off, the fresh burst after a transfer (DMA_pause_timing_end_1-3).
// After the processor's own fetch or a data access it begins a cycle later. The transfer
// copies timer 0's count, which tells when it read.
TEST(GBADMA, HBlankTransferDueInAFetchTakesTheBusAtItsEnd) {
    enum Access { fetch, freshFetch, read };
    struct Row {
        uint16_t waitControl;
        Access access;
        int64_t readAfterFetch;  // start-up, then the timer read's one cycle
    };
    for (Row r : {Row{0x4014, fetch, 1 + 1}, Row{0x0014, fetch, 2 + 1}, Row{0x0014, freshFetch, 1 + 1},
                  Row{0x0014, read, 2 + 1}}) {
        SCOPED_TRACE(::testing::Message() << r.waitControl << " access " << r.access);
        Machine t;
        GBAMachine& m = t.m;
        while (!(m.line == 10 && m.bus.cycles - m.lineStart < 200)) m.step();
        m.bus.writeMemory16(0x04000204, r.waitControl);  // game pak: 4 cycles, then 2
        m.bus.writeMemory32(0x040000B0, 0x04000100);
        m.bus.writeMemory32(0x040000B4, 0x03000000);
        m.bus.writeMemory32(0x040000B8, 0xA0000001);  // one halfword at the blank
        const int64_t timerStart = m.bus.cycles + 2;
        m.bus.writeMemory16(0x04000102, 0x0080);  // timer 0 counts every cycle from here + 2
        m.bus.cycles = m.dma.hblankBusAt() - 2;
        m.processEvents();
        // Four cycles from two cycles before the transfer is due: a non-sequential fetch or
        // read, or a sequential fetch the memory controller opens afresh.
        if (r.access == read) m.bus.read16(0x08000200, false);
        m.bus.cartNonSequential = r.access == freshFetch;
        if (r.access != read) m.bus.fetch16(0x08000200, r.access == freshFetch);
        const int64_t fetchEnd = m.bus.cycles;
        ASSERT_EQ(fetchEnd, m.dma.hblankBusAt() + 2);
        // A state saved here resumes the same way.
        const auto state = t.core.saveState();
        ASSERT_TRUE(state);
        Machine resumed;
        ASSERT_TRUE(resumed.core.loadState(*state));
        for (GBAMachine* x : {&m, &resumed.m}) {
            x->bus.fetch16(0x08000202, true);  // the transfer takes the bus first
            EXPECT_FALSE(x->dma[0].enabled);
            EXPECT_EQ(timerStart + x->bus.readMemory16(0x03000000, false) - fetchEnd, r.readAfterFetch);
        }
    }
}

// A state keeps a game-pak fetch's whole length, however many wait states it took: a
// transfer falling due within it begins by where the fetch began.
TEST(GBAState, KeepsTheWholeLengthOfTheFetchTheBusCameFreeAt) {
    for (uint16_t waitControl : {0x0014, 0x000C}) {  // the first access 3 wait states, or 8
        SCOPED_TRACE(waitControl);
        Machine t;
        GBAMachine& m = t.m;
        while (!(m.line == 10 && m.bus.cycles - m.lineStart < 200)) m.step();
        m.bus.writeMemory16(0x04000204, waitControl);
        m.bus.cartNonSequential = true;
        m.bus.fetch16(0x08000200, true);
        ASSERT_EQ(m.bus.pfFetchTo, m.bus.busFreeFrom);
        const int64_t length = m.bus.pfFetchTo - m.bus.pfFetchFrom;
        EXPECT_EQ(length, waitControl == 0x000C ? 9 : 4);
        const auto state = t.core.saveState();
        ASSERT_TRUE(state);
        Machine resumed;
        ASSERT_TRUE(resumed.core.loadState(*state));
        EXPECT_EQ(resumed.m.bus.pfFetchTo - resumed.m.bus.pfFetchFrom, length);
        EXPECT_EQ(resumed.m.bus.pfFetchFresh, m.bus.pfFetchFresh);
    }
}

// VCOUNT and DISPSTAT's flags show the display at the cycle of the read itself, even
// where the machine has not moved its line on yet (that happens between instructions):
// an instruction that began in one line and reads in the next sees the next
// (Interactions' Halt_DMA_IRQ_Read_OAM). The H-blank flag rises at cycle 1007, the match
// flag a cycle after the line it matches begins, and falls a cycle after it ends
// (hw-test's status-irq-dma).
TEST(GBADisplayRegisters, ReadsSeeTheCycleOfTheirOwnAccess) {
    struct Row {
        int line;            // the machine's line, its events handled
        int64_t readCycle;   // the read's cycle from that line's start
        uint16_t vcount;
        uint16_t flags;      // DISPSTAT's VBlank, HBlank and match flags (match: line 100)
    };
    for (Row r : {Row{100, 959, 100, 4}, Row{100, 1006, 100, 4}, Row{100, 1007, 100, 6}, Row{100, 1231, 100, 6},
                  Row{100, 1232, 101, 4}, Row{100, 1233, 101, 0}, Row{99, 1232, 100, 0}, Row{99, 1233, 100, 4},
                  Row{159, 1232, 160, 1}, Row{226, 1232, 227, 0}, Row{227, 1232, 0, 0}, Row{99, 1232 + 1007, 100, 6}}) {
        SCOPED_TRACE(::testing::Message() << r.line << " +" << r.readCycle);
        Machine t;
        GBAMachine& m = t.m;
        m.bus.writeMemory16(0x04000004, 0x6400);  // VCOUNT match at line 100
        while (m.line != r.line) m.step();
        // Stop the machine at the read's cycle without handling the display's events.
        m.bus.cycles = m.lineStart + r.readCycle + 1;  // the read's access ends a cycle on
        EXPECT_EQ(m.bus.readMemory16(0x04000006, false), r.vcount);
        EXPECT_EQ(m.bus.readMemory16(0x04000004, false) & 7, r.flags);
    }
}

// A transfer on the internal clock ends its bits' periods and six cycles after the write
// that starts it (the suite's serial_time programs at both clocks and its start-bit pair,
// whose reads a cycle apart see the start bit before and after): the start bit reads set
// until then, and with no partner the data reads 0xFF after.
TEST(GBASerial, NormalTransferWithoutPartner) {
    struct Row {
        uint16_t control;
        int cycles;
    };
    for (Row r : {Row{0x0083, 8 * 8 + 6}, Row{0x0081, 8 * 64 + 6}, Row{0x1083, 32 * 8 + 6}}) {
        SCOPED_TRACE(r.control);
        Machine t;
        GBAMachine& m = t.m;
        const int64_t start = m.bus.cycles;
        m.bus.writeMemory16(0x04000128, r.control | 0x4000);  // with its interrupt
        EXPECT_EQ(m.sioCompleteAt - start, r.cycles);
        m.bus.cycles = start + r.cycles - 1;
        EXPECT_EQ(m.bus.readMemory16(0x04000128, false) & 0x80, 0x80u);
        m.bus.cycles = start + r.cycles;
        EXPECT_EQ(m.bus.readMemory16(0x04000128, false) & 0x80, 0u);
        EXPECT_EQ(m.interruptFlags & 0x80, 0x80);
        EXPECT_EQ(m.irqChangedAt, start + r.cycles);
        if (!(r.control & 0x1000)) EXPECT_EQ(m.bus.readMemory8(0x0400012A), 0xFFu);
    }
}

TEST(GBAInterrupts, HaltSkipsToTheNextEvent) {
    Machine t;
    GBAMachine& m = t.m;
    m.halt();
    EXPECT_TRUE(m.cpu.halted);
    int64_t next = m.nextEventCycle();
    m.step();
    EXPECT_EQ(m.bus.cycles, next);
    m.bus.writeMemory16(0x04000300, 1);  // a halfword write only sets POSTFLG
    EXPECT_EQ(m.postFlag, 1);
}

// How long Halt lasts. A request reaches a halted processor three cycles after it happens;
// with IME clear the halt sees IE & IF through stages of its own that start with the halt,
// so a request already pending still halts it three cycles (hw-test's haltcnt, 125 and
// 249), where with IME set (the I flag masking it in the processor) it runs on at once
// (halt_pc_3). Halted by a transfer's write, the processor gets the bus back a cycle after
// it wakes (haltcnt's CPUSET DMA, 4154). A state saved in the halt wakes the same.
TEST(GBAInterrupts, HaltLastsUntilTheRequestReachesTheProcessorOrItsOwnStages) {
    struct Row {
        bool ime;
        int request;  // the request's cycle from the halt (negative: before it)
        bool byTransfer;
        int wake;  // the cycle the processor runs again, from the halt
    };
    for (Row r : {Row{false, -100, false, 3}, Row{true, -100, false, 0}, Row{false, 12, false, 15},
                  Row{false, 12, true, 16}, Row{false, -100, true, 4}}) {
        SCOPED_TRACE(::testing::Message() << "IME " << r.ime << ", request at " << r.request << (r.byTransfer ? ", by a transfer" : ""));
        Machine a, b;
        GBAMachine& m = a.m;
        m.cpu.refill(0x03000000);  // b . in IWRAM
        m.bus.writeMemory32(0x03000000, spin);
        m.cpu.fI = true;
        int64_t before = m.bus.cycles;
        m.step();
        const int64_t spinCost = m.bus.cycles - before;
        m.interruptEnable = 1;
        m.interruptMaster = r.ime;
        const int64_t halt = m.bus.cycles;
        if (r.request < 0) m.raise(0, halt + r.request);
        m.halt(r.byTransfer);
        if (r.request > 0) m.raise(0, halt + r.request);
        const auto state = a.core.saveState();
        ASSERT_TRUE(state && b.core.loadState(*state));
        for (GBAMachine* n : {&a.m, &b.m}) {
            for (int i = 0; i < 100 && n->cpu.halted; ++i) n->step();
            ASSERT_FALSE(n->cpu.halted);
            EXPECT_EQ(n->bus.cycles - spinCost - halt, r.wake) << (n == &a.m ? "running on" : "loaded");
        }
    }
}

// The I flag masks a request in the processor as the instruction that just ended found it:
// one due at the end of the MSR that sets the flag is still taken, one due at the end of
// the next instruction is not, though it was up (latched) before the MSR. The loaded state
// between the MSR and the next instruction decides the same.
TEST(GBAInterrupts, TheIFlagMasksFromTheInstructionAfterTheOneThatSetsIt) {
    struct Row {
        int upSince;  // the request's cycle, from the MSR's start (taken `irqDelay` later)
        bool taken;
    };
    for (Row r : {Row{-2, true}, Row{-1, false}, Row{8, false}}) {
        SCOPED_TRACE(r.upSince);
        Machine a, b;
        for (GBAMachine* m : {&a.m, &b.m}) {
            // In IWRAM (one cycle an instruction): msr cpsr_c, #0x9F; mov r0, r0; mov r0, r0; b .
            const uint32_t code[] = {0xE321F09F, 0xE1A00000, 0xE1A00000, spin};
            for (uint32_t i = 0; i < 16; ++i) m->bus.iwram[i] = uint8_t(code[i / 4] >> (8 * (i % 4)));
            m->cpu.refill(0x03000000);
        }
        GBAMachine& m = a.m;
        m.interruptEnable = 1;
        m.interruptMaster = 1;
        m.interruptFlags = 1;
        m.irqChangedAt = m.bus.cycles + r.upSince;
        m.step();  // the MSR
        ASSERT_TRUE(m.cpu.fI);
        const auto state = a.core.saveState();
        ASSERT_TRUE(state && b.core.loadState(*state));
        for (GBAMachine* n : {&a.m, &b.m}) {
            bool taken = false;
            for (int i = 0; i < 8 && !taken; ++i) {
                n->step();
                taken = (n->cpu.cpsr() & 0x1F) == 0x12;
            }
            EXPECT_EQ(taken, r.taken) << (n == &a.m ? "running on" : "loaded");
        }
    }
}

// The interrupt pipeline stalls while the processor waits for the bus (the suite's
// Interactions programs): a request that comes as a transfer takes the bus from the
// processor's next fetch counts its delay in the processor's own cycles, so as many
// instructions run before it as without the transfer (not one fewer). One that comes
// during the transfer waits for it and for the wait states of the fetch it held up, so in
// ROM code the instruction after that fetch runs first. A state saved after the transfer
// decides the same.
TEST(GBAInterrupts, ThePipelineStallsWhileTheProcessorWaitsForTheBus) {
    struct Row {
        bool rom;          // the code in the cartridge (its fetches wait), else in IWRAM
        uint32_t control;  // DMA 3's: 16 words at once, or none
        int requestAfter;  // the request's cycle after the store
        uint32_t r2;       // the last instruction run before the interrupt
    };
    // str r1, [r0]; mov r2, #1 ... mov r2, #5; b .
    const std::vector<uint32_t> code = {0xE5801000, 0xE3A02001, 0xE3A02002, 0xE3A02003, 0xE3A02004, 0xE3A02005, spin};
    const auto rom = romWithCode({0xE5801000, 0xE3A02001, 0xE3A02002, 0xE3A02003, 0xE3A02004, 0xE3A02005, spin});
    for (Row r : {Row{false, 0, 1, 4}, Row{false, 0x84000010, 1, 4}, Row{true, 0, 1, 1}, Row{true, 0x84000010, 1, 1},
                  Row{true, 0x84000010, 10, 2}, Row{true, 0x84000010, 40, 2}}) {
        SCOPED_TRACE(::testing::Message() << (r.rom ? "ROM " : "IWRAM ") << r.control);
        GBACore a(r.rom ? rom : romWithCode({spin}), "p.gba"), b(r.rom ? rom : romWithCode({spin}), "p.gba");
        GBAMachine& m = a.machine();
        for (GBAMachine* n : {&a.machine(), &b.machine()}) {
            for (uint32_t i = 0; i < 28; ++i) n->bus.iwram[i] = uint8_t(code[i / 4] >> (8 * (i % 4)));
            n->cpu.refill(r.rom ? 0x08000000 : 0x03000000);
        }
        m.bus.writeMemory32(0x040000D4, 0x02000000);
        m.bus.writeMemory32(0x040000D8, 0x02001000);
        m.cpu.r[0] = 0x040000DC;
        m.cpu.r[1] = r.control;
        m.cpu.r[2] = 0;
        m.interruptEnable = 1;
        m.interruptMaster = 1;
        m.step();  // the store: the transfer falls due two cycles on
        m.interruptFlags = 1;
        m.irqChangedAt = m.bus.cycles + r.requestAfter;
        const int64_t request = m.irqChangedAt;
        while (m.bus.cycles < request + 8 && (m.cpu.cpsr() & 0x1F) != 0x12) m.step();
        // (With the transfer this stops after it, the request not yet arrived.)
        const auto state = a.saveState();
        ASSERT_TRUE(state && b.loadState(*state));
        for (GBAMachine* n : {&a.machine(), &b.machine()}) {
            for (int i = 0; i < 8 && (n->cpu.cpsr() & 0x1F) != 0x12; ++i) n->step();
            EXPECT_EQ(n->cpu.cpsr() & 0x1F, 0x12u);
            EXPECT_EQ(n->cpu.r[2], r.r2) << (n == &a.machine() ? "running on" : "loaded");
        }
    }
}

// A request that wakes Halt while a transfer holds the bus (the processor halted in the
// BIOS, a horizontal-blank transfer running, timer 0's request during it): the processor
// waits for the bus from the wake on, and the request's way to it stalls there, so Halt's
// BX LR still runs before the interrupt is taken (return address 0x174 in the dispatcher,
// as without the transfer; Halt_DMA_IRQ), not 0x1B8 before it.
TEST(GBAInterrupts, AWakeFromHaltDuringATransferStillRunsTheNextInstructionFirst) {
    for (bool transfer : {false, true}) {
        SCOPED_TRACE(transfer ? "with the transfer" : "without");
        GBACore core(romWithCode({0xEF020000, spin}), "halt.gba");  // swi 0x20000; b .
        GBAMachine& m = core.machine();
        m.bus.writeMemory32(0x03007FFC, 0x03000000);  // the handler: b .
        m.bus.writeMemory32(0x03000000, spin);
        m.interruptEnable = 8;
        m.interruptMaster = 1;
        const int64_t blank = m.lineStart + GBAMachine::hblankCycle + 60;
        const int64_t at = blank > m.bus.cycles + 200 ? blank : blank + GBAMachine::cyclesPerLine;
        if (transfer) {
            m.bus.writeMemory32(0x040000D4, 0x02000000);
            m.bus.writeMemory32(0x040000D8, 0x02001000);
            m.bus.writeMemory32(0x040000DC, 0xA4000000 | 200);  // 200 words at the horizontal blank
        }
        const int64_t start = m.bus.cycles;
        m.bus.writeMemory32(0x04000100, 0x00C00000 | uint32_t(0x10000 - (at - start - 2)));  // overflows at `at`
        for (int i = 0; i < 400 && (m.cpu.cpsr() & 0x1F) != 0x12; ++i) m.step();
        ASSERT_EQ(m.cpu.cpsr() & 0x1F, 0x12u);
        EXPECT_EQ(m.cpu.r[14], 0x174u);
    }
}

// A transfer due in the processor's internal cycles takes the bus from the cycle after its
// last access, two cycles after an ARM opcode word from the game pak
// (Internal_Cycle_DMA_Mul); a saved state keeps which it was.
TEST(GBADMA, TheBusPassesACycleLaterAfterAnARMOpcodeWordFromTheGamePak) {
    Machine a, b;
    GBAMachine& m = a.m;
    m.bus.cartWord(0x08000000, true);
    m.bus.accessEnded();
    EXPECT_EQ(m.bus.busTakenFrom(), m.bus.cycles + 2);
    const auto state = a.core.saveState();
    ASSERT_TRUE(state && b.core.loadState(*state));
    EXPECT_EQ(b.m.bus.busTakenFrom(), b.m.bus.cycles + 2);
    m.bus.cycles += 1;
    m.bus.accessEnded();  // another access (a halfword fetch, a data word)
    EXPECT_EQ(m.bus.busTakenFrom(), m.bus.cycles + 1);
}

TEST(GBASoundState, TimesFarFromTheClockAreRefused) {
    Machine t;
    GBAAPU& apu = t.m.apu;
    StateWriter w;
    apu.save(w);
    for (auto [now, ok] : {std::pair{int64_t(0), true}, std::pair{int64_t(200000), true},
                           std::pair{int64_t(1) << 40, false}, std::pair{int64_t(-5000000), false}}) {
        SCOPED_TRACE(now);
        GBAAPU copy;
        StateReader r(w.data);
        copy.load(r, now);
        EXPECT_EQ(r.ok(), ok);
    }
}

}  // namespace
}  // namespace vantile::gba::testing

namespace vantile::gba::testing {
namespace {

// CpuSet runs the BIOS's own code: through the SWI vector and the dispatcher, back to the
// caller with r4-r7 kept and the dispatcher's last prefetched opcode on the BIOS bus.
TEST(GBABIOSCalls, CpuSetCopiesAndFillsThroughTheBIOSCode) {
    struct Case {
        const char* what;
        uint32_t source, control;
        std::vector<uint32_t> expected;  // the destination's halfwords or words, then one untouched
    };
    const Case cases[] = {
        {"halfword copy", 0x02000000, 3, {0x1100, 0x3322, 0x5544, 0xEEEE}},
        {"halfword fill", 0x02000000, 0x01000003, {0x1100, 0x1100, 0x1100, 0xEEEE}},
        {"word copy", 0x02000000, 0x04000002, {0x33221100, 0x77665544, 0xEEEEEEEE}},
        {"word fill", 0x02000000, 0x05000002, {0x33221100, 0x33221100, 0xEEEEEEEE}},
        {"nothing to copy", 0x02000000, 0, {0xEEEE}},
        {"a source in the BIOS", 0x00000100, 3, {0xEEEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GBACore core(romWithCode({0xEF0B0000, spin}), "cpuset.gba");  // swi 0x0B0000; b .
        GBAMachine& m = core.machine();
        for (uint32_t i = 0; i < 16; ++i) m.bus.ewram[i] = static_cast<uint8_t>(i * 0x11);
        std::fill(m.bus.iwram.begin(), m.bus.iwram.begin() + 64, 0xEE);
        m.cpu.r[0] = c.source;
        m.cpu.r[1] = 0x03000000;
        m.cpu.r[2] = c.control;
        for (int i = 4; i <= 7; ++i) m.cpu.r[i] = 0x40 + uint32_t(i);
        bool inBIOS = false;
        for (int guard = 0; guard < 1000 && m.executingAddress() != 0x08000004; ++guard) {
            m.step();
            inBIOS = inBIOS || m.executingAddress() < 0x4000;
        }
        ASSERT_EQ(m.executingAddress(), 0x08000004u);
        EXPECT_TRUE(inBIOS);
        const bool words = c.control & 0x04000000;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const uint32_t a = 0x03000000 + uint32_t(i) * (words ? 4 : 2);
            EXPECT_EQ(words ? m.bus.readMemory32(a, false) : m.bus.readMemory16(a, false), c.expected[i]) << i;
        }
        for (int i = 4; i <= 7; ++i) EXPECT_EQ(m.cpu.r[i], 0x40 + uint32_t(i));
        EXPECT_EQ(m.cpu.cpsr() & 0x3F, 0x1Fu);  // system mode, ARM
        EXPECT_EQ(m.bus.readMemory32(0x00000000, false), 0xE3A02004u);
    }
}

// SoundGetJumpList runs the BIOS's code: the dispatcher, then a loop copying the console
// BIOS's list of 36 entry addresses (Thumb routines; here each returns at once, there being
// no sound driver) to r0 in the console's time: 33 cycles a word on the BIOS's one-cycle
// bus, 1255 from the SWI to the return (a public program times the call on the console at
// 0x04DA counts of timer 0; t_jumplist.s is written like it). A call the machine answered
// outside took none.
TEST(GBABIOSCalls, SoundGetJumpListCopiesTheListThroughTheBIOSCode) {
    GBACore core(romWithCode({0xEF2A0000, spin}), "jumplist.gba");  // swi 0x2A0000; b .
    GBAMachine& m = core.machine();
    std::fill(m.bus.iwram.begin(), m.bus.iwram.begin() + 0x200, 0xEE);
    m.cpu.r[0] = 0x03000040;
    m.cpu.r[2] = 0x1234;
    for (int i = 4; i <= 7; ++i) m.cpu.r[i] = 0x40 + uint32_t(i);
    m.step();  // the SWI
    const int64_t start = m.bus.cycles;
    int64_t loopStart = 0, loopEnd = 0;
    while (m.executingAddress() != 0x08000004 && m.bus.cycles < start + 5000) {
        if (m.executingAddress() == 0x2E4 && !loopStart) loopStart = m.bus.cycles;
        if (m.executingAddress() == 0x304) loopEnd = m.bus.cycles;
        m.step();
    }
    ASSERT_EQ(m.executingAddress(), 0x08000004u);
    const int64_t taken = m.bus.cycles - start;
    EXPECT_EQ(m.bus.readMemory32(0x0300003C, false), 0xEEEEEEEEu);
    static constexpr uint32_t console[36] = {
        0x2665, 0x26CF, 0x26EF, 0x2709, 0x271D, 0x2665, 0x2665, 0x2665, 0x2665, 0x274B, 0x2755, 0x2769,
        0x277B, 0x27A9, 0x27BB, 0x27CF, 0x27E3, 0x27F5, 0x2805, 0x280F, 0x281F, 0x2665, 0x2665, 0x2837,
        0x2665, 0x2665, 0x2665, 0x284B, 0x2665, 0x2629, 0x170B, 0x23E7, 0x1535, 0x159D, 0x23C7, 0x23B1};
    for (uint32_t i = 0; i < 36; ++i) {
        const uint32_t entry = m.bus.readMemory32(0x03000040 + 4 * i, false);
        ASSERT_EQ(entry, console[i]) << "entry " << i;
        const uint32_t at = entry & ~1u;
        EXPECT_EQ(m.bus.bios[at] | m.bus.bios[at + 1] << 8, 0x4770) << "entry " << i << " is no routine: bx lr";
    }
    EXPECT_EQ(m.bus.readMemory32(0x03000040 + 4 * 36, false), 0xEEEEEEEEu);
    EXPECT_EQ(m.cpu.r[2], 0x1234u);  // the dispatcher keeps r2
    for (int i = 4; i <= 7; ++i) EXPECT_EQ(m.cpu.r[i], 0x40 + uint32_t(i));
    EXPECT_EQ(m.cpu.cpsr() & 0x3F, 0x1Fu);
    // 33 cycles a word, the last branch not taken; the dispatcher's way in and out and the
    // set-up 69 more.
    EXPECT_EQ(loopEnd - loopStart, 36 * 33 - 2);
    EXPECT_EQ(taken, 1255);
}

// CpuFastSet's loop in the BIOS: a copy's burst is an LDM and an STM of eight words, SUBS
// and the taken branch, seven cycles besides the sixteen accesses; a fill's has no LDM (its
// fetch and internal cycle), five besides the eight stores. exact-timing's timer, started
// after a seven-cycle VCOUNT poll whose phase a 2 KB fill earlier sets, reads the
// console's 0x52D3 with the fill's five.
TEST(GBABIOSCalls, FastSetBurstLoopCostsWhatTheBIOSLoopDoes) {
    auto cyclesFor = [](uint32_t control) {
        GBACore core(romWithCode({0xEF0C0000, spin}), "fastset.gba");  // swi 0x0C0000; b .
        GBAMachine& m = core.machine();
        m.cpu.r[0] = 0x03000000;
        m.cpu.r[1] = 0x03001000;
        m.cpu.r[2] = control;
        const int64_t start = m.bus.cycles;
        for (int guard = 0; guard < 100 && m.executingAddress() != 0x08000004; ++guard) m.step();
        EXPECT_EQ(m.executingAddress(), 0x08000004u);
        return m.bus.cycles - start;
    };
    // Seven bursts more, in work RAM's one-cycle accesses.
    EXPECT_EQ(cyclesFor(0x01000040) - cyclesFor(0x01000008), 7 * (8 + 5));   // fill
    EXPECT_EQ(cyclesFor(0x00000040) - cyclesFor(0x00000008), 7 * (16 + 7));  // copy
}

TEST(GBABIOSCalls, LongCopyRunsInSlicesAndSurvivesAState) {
    // CpuFastSet of 8,192 words from external to internal work RAM, then "b .".
    GBACore core(romWithCode({0xE3A00402, 0xE3A01403, 0xE3A02A02, 0xEF0C0000, spin}), "copy.gba");
    GBAMachine& m = core.machine();
    for (uint32_t i = 0; i < 0x8000; ++i) m.bus.ewram[i] = static_cast<uint8_t>(i * 7);
    int guard = 0;
    while (m.biosJobs.empty() && guard++ < 100) m.step();
    ASSERT_EQ(m.biosJobs.size(), 1u);
    EXPECT_EQ(m.biosJobs[0].kind, 12);
    auto state = core.saveState();
    int slices = 0;
    while (!m.biosJobs.empty() && slices < 1000) {
        m.step();
        ++slices;
    }
    EXPECT_GT(slices, 20);
    EXPECT_TRUE(std::equal(m.bus.ewram.begin(), m.bus.ewram.begin() + 0x8000, m.bus.iwram.begin()));
    ASSERT_TRUE(core.loadState(*state));
    EXPECT_EQ(m.biosJobs.size(), 1u);
    std::fill(m.bus.iwram.begin() + 0x4000, m.bus.iwram.end(), 0);  // only the copy can restore it
    while (!m.biosJobs.empty()) m.step();
    EXPECT_TRUE(std::equal(m.bus.ewram.begin(), m.bus.ewram.begin() + 0x8000, m.bus.iwram.begin()));
}

}  // namespace
}  // namespace vantile::gba::testing

namespace vantile::gba::testing {
namespace {

TEST(GBASound, FIFOWritesAndSweepOverflow) {
    Machine t;
    GBAMachine& m = t.m;
    m.bus.writeMemory16(0x04000084, 0x0080);  // master on
    m.bus.writeMemory16(0x04000082, 0x0300);  // FIFO A on both sides, timer 0
    for (uint32_t o : {0xA4u, 0xA5u, 0xA6u}) m.bus.writeMemory8(0x04000000 + o, 1);
    m.bus.writeMemory32(0x040000A0, 0x04030201);
    EXPECT_EQ(m.apu.fifoCount(0), 4);
    EXPECT_EQ(m.apu.fifoCount(1), 0);  // bytes below the top one queue nothing
    m.bus.writeMemory8(0x040000A7, 9);     // the top byte queues the word
    EXPECT_EQ(m.apu.fifoCount(1), 4);
    for (int i = 0; i < 6; ++i) m.bus.writeMemory32(0x040000A0, 0);
    EXPECT_EQ(m.apu.fifoCount(0), 28);
    m.bus.writeMemory32(0x040000A0, 0);  // the count has five bits: the word that fills it shows empty
    EXPECT_EQ(m.apu.fifoCount(0), 0);
    m.bus.writeMemory32(0x040000A0, 0);
    EXPECT_EQ(m.apu.fifoCount(0), 4);
    // Square 0 triggered with an immediate sweep overflow stays off.
    m.bus.writeMemory8(0x04000060, 0x17);      // pace 1, increase, shift 7
    m.bus.writeMemory16(0x04000062, 0xF000);   // volume 15
    m.bus.writeMemory16(0x04000064, 0x87FF);   // frequency 0x7FF, trigger
    EXPECT_EQ(m.bus.readMemory8(0x04000084) & 1, 0u);
    m.bus.writeMemory8(0x04000060, 0x00);
    m.bus.writeMemory16(0x04000064, 0x8400);
    EXPECT_EQ(m.bus.readMemory8(0x04000084) & 1, 1u);
}

}  // namespace
}  // namespace vantile::gba::testing

namespace vantile::gba::testing {
namespace {

TEST(GBABIOSCalls, RegisterRamResetRunsInSlices) {
    // mov r0, #0xFF; swi 1; b .
    GBACore core(romWithCode({0xE3A000FF, 0xEF010000, spin}), "reset.gba");
    GBAMachine& m = core.machine();
    std::fill(m.bus.ewram.begin(), m.bus.ewram.end(), 0x5A);
    std::fill(m.bus.iwram.begin(), m.bus.iwram.end(), 0xA5);
    std::fill(m.ppu.vram.begin(), m.ppu.vram.end(), 0x11);
    m.ppu.palette.fill(0x1234);
    m.ppu.oam.fill(0x4321);
    m.bus.writeMemory16(0x04000084, 0x0080);
    m.bus.writeMemory16(0x04000080, 0x7777);
    m.bus.writeMemory16(0x04000088, 0x0100);
    m.bus.writeMemory16(0x04000008, 0x1F03);  // BG0CNT
    m.bus.writeMemory16(0x040000C6, 0x8000);  // DMA 1 enabled
    int guard = 0;
    while (m.biosJobs.empty() && guard++ < 100) m.step();
    ASSERT_EQ(m.biosJobs.size(), 1u);
    EXPECT_EQ(m.biosJobs[0].kind, 1);
    EXPECT_EQ(m.ppu.dispcnt(), 0x0080);
    int slices = 0;
    while (!m.biosJobs.empty() && slices < 10000) {
        m.step();
        ++slices;
    }
    // 330 KiB in 32-byte blocks of at least 13 cycles, about 400 cycles a slice.
    EXPECT_GT(slices, 100);
    auto zero = [](auto begin, auto end) { return std::all_of(begin, end, [](auto v) { return v == 0; }); };
    EXPECT_TRUE(zero(m.bus.ewram.begin(), m.bus.ewram.end()));
    EXPECT_TRUE(zero(m.bus.iwram.begin(), m.bus.iwram.begin() + 0x7E00));
    EXPECT_TRUE(std::all_of(m.bus.iwram.begin() + 0x7E00, m.bus.iwram.end(), [](uint8_t v) { return v == 0xA5; }));
    EXPECT_TRUE(zero(m.ppu.vram.begin(), m.ppu.vram.end()));
    EXPECT_TRUE(zero(m.ppu.palette.begin(), m.ppu.palette.end()));
    EXPECT_TRUE(zero(m.ppu.oam.begin(), m.ppu.oam.end()));
    EXPECT_EQ(m.ppu.dispcnt(), 0x0080);
    EXPECT_EQ(m.ppu.storedRegister(0x08), 0);
    EXPECT_EQ(m.ppu.storedRegister(0x20), 0x0100);
    EXPECT_EQ(m.dma[1].enabled, false);
    EXPECT_EQ(m.apu.masterEnable, false);
    EXPECT_EQ(m.apu.bias, 0x0200);
    EXPECT_EQ(m.apu.masterVolumeLeft, 0);
}

}  // namespace
}  // namespace vantile::gba::testing

namespace vantile::gba::testing {
namespace {

TEST(GBABIOSCalls, SoundBiasAndMidiKey) {
    Machine t;
    GBAMachine& m = t.m;
    for (auto [r0, want] : {std::pair{1u, 0x0200}, std::pair{0u, 0x0000}}) {
        m.apu.bias = 0xC234;
        m.cpu.r[0] = r0;
        m.handleSWI(0x19);
        EXPECT_EQ(m.apu.bias, want);
    }
    m.bus.writeMemory32(0x02000004, 16777216);
    struct Row {
        int32_t key, pitch;
        uint32_t want;
    };
    for (Row r : {Row{180, 0, 16777216}, Row{168, 0, 8388608}, Row{179, 256, 16777216}, Row{192, 0, 33554432},
                  Row{-1000, 0, 0}, Row{2000, 0, 0xFFFFFFFF}}) {
        SCOPED_TRACE(r.key);
        m.cpu.r[0] = 0x02000000;
        m.cpu.r[1] = static_cast<uint32_t>(r.key);
        m.cpu.r[2] = static_cast<uint32_t>(r.pitch);
        m.handleSWI(0x1F);
        EXPECT_EQ(m.cpu.r[0], r.want);
    }
}

}  // namespace
}  // namespace vantile::gba::testing

namespace vantile::gba::testing {
namespace {

// ArcTan runs the BIOS's code, its polynomial in 32-bit products and shifts that wrap: r0
// the angle (a sign-extended halfword), r1 minus the square, r3 the polynomial, and from
// its first instruction to its return 33 one-cycle steps, each multiply's internal cycles
// (nine, by their operands' significant bytes) and the BX's three. ArcTan2 leaves r1 and
// r3 as the ArcTan of its quotient does.
TEST(GBABIOSCalls, ArcTanAndArcTan2AsTheBIOSCodeComputesThem) {
    struct Row {
        uint32_t x, angle, square, polynomial;
        int64_t bodyCycles;
    };
    for (Row r : {Row{0xFEDCBA98, 0xFFFFE024, 0x8AFC, 0xFFFF0BC6, 33 + 22 + 3}, Row{0x4000, 0x2000, 0xFFFFC000, 0x8000, 53},
                  Row{0xFFFFC000, 0xFFFFE000, 0xFFFFC000, 0x8000, 53}, Row{0, 0, 0, 0xA2F9, 51},
                  Row{0x2000, 0x12E4, 0xFFFFF000, 0x9720, 53}}) {
        SCOPED_TRACE(r.x);
        GBACore core(romWithCode({0xEF090000, spin}), "arctan.gba");  // swi 0x090000; b .
        GBAMachine& m = core.machine();
        m.cpu.r[0] = r.x;
        int64_t entered = -1, returned = -1;
        for (int guard = 0; guard < 1000 && m.executingAddress() != 0x08000004; ++guard) {
            if (m.executingAddress() == 0x3A0 && entered < 0) entered = m.bus.cycles;
            if (m.executingAddress() == 0x170 && returned < 0) returned = m.bus.cycles;
            m.step();
        }
        ASSERT_EQ(m.executingAddress(), 0x08000004u);
        EXPECT_EQ(m.cpu.r[0], r.angle);
        EXPECT_EQ(m.cpu.r[1], r.square);
        EXPECT_EQ(m.cpu.r[3], r.polynomial);
        EXPECT_EQ(returned - entered, r.bodyCycles);
    }
    Machine t;
    GBAMachine& m = t.m;
    struct Row2 {
        uint32_t x, y, want, r1, r3;
    };
    for (Row2 r : {Row2{0xFEDCBA98, 0x12345678, 0x3FFF, 0, 0xA2F9}, Row2{0x4000, 0x4000, 0x2000, 0xFFFFC000, 0x8000},
                   Row2{0, 0x100, 0x4000, 0x100, 0x77}, Row2{0xFFFFC000, 0, 0x8000, 0, 0x77},
                   Row2{0x4000, 0xFFFFC000, 0xE000, 0xFFFFC000, 0x8000}, Row2{0x4000, 0x2000, 0x12E4, 0xFFFFF000, 0x9720}}) {
        SCOPED_TRACE(r.x);
        m.cpu.r[0] = r.x;
        m.cpu.r[1] = r.y;
        m.cpu.r[3] = 0x77;
        m.handleSWI(0x0A);
        EXPECT_EQ(m.cpu.r[0], r.want);
        EXPECT_EQ(m.cpu.r[1], r.r1);
        EXPECT_EQ(m.cpu.r[3], r.r3);
    }
}

// Diff8bitUnFilterVram writes halfwords: a byte write into background VRAM would fill
// both bytes of its halfword.
TEST(GBABIOSCalls, Diff8bitUnFilterIntoVideoMemoryWritesHalfwords) {
    Machine t;
    GBAMachine& m = t.m;
    const uint8_t data[] = {0x80, 4, 0, 0, 0x10, 0x01, 0x01, 0x01};  // header: 4 bytes, 8-bit
    for (size_t i = 0; i < sizeof data; ++i) m.bus.writeMemory8(0x02000000 + uint32_t(i), data[i]);
    for (uint32_t n : {0x16u, 0x17u}) {
        SCOPED_TRACE(n);
        std::fill(m.ppu.vram.begin(), m.ppu.vram.begin() + 8, 0);
        std::fill(m.bus.ewram.begin() + 0x100, m.bus.ewram.begin() + 0x108, 0);
        uint32_t dst = n == 0x17 ? 0x06000000 : 0x02000100;
        m.cpu.r[0] = 0x02000000;
        m.cpu.r[1] = dst;
        m.handleSWI(n);
        EXPECT_EQ(m.bus.readMemory16(dst, false), 0x1110u);
        EXPECT_EQ(m.bus.readMemory16(dst + 2, false), 0x1312u);
    }
}

// HuffUnComp: a two-leaf tree decodes one bit per byte; a tree whose walk never reaches a
// leaf stops without writing anything.
TEST(GBABIOSCalls, HuffmanDecodesAndARunawayTreeStops) {
    const struct {
        uint8_t root;
        uint32_t want;
    } rows[] = {{0xC0, 0x11222211}, {0x00, 0xDEADBEEF}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.root);
        Machine t;
        GBAMachine& m = t.m;
        // Header: 8-bit data, 4 bytes; tree of 4 bytes: size, root, leaves 0x11 (bit 0) and
        // 0x22 (bit 1), which as nodes carry no leaf flags.
        const uint8_t data[] = {0x28, 4, 0, 0, 1, r.root, 0x11, 0x22, 0, 0, 0, 0x60};  // stream: 0 1 1 0
        for (size_t i = 0; i < sizeof data; ++i) m.bus.writeMemory8(0x02000000 + uint32_t(i), data[i]);
        m.bus.writeMemory32(0x02000100, 0xDEADBEEF);
        m.cpu.r[0] = 0x02000000;
        m.cpu.r[1] = 0x02000100;
        m.handleSWI(0x13);
        EXPECT_EQ(m.bus.readMemory32(0x02000100, false), r.want);
    }
}

}  // namespace
}  // namespace vantile::gba::testing
