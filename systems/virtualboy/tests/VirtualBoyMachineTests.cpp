// The machine's memory map, hardware registers, timer, pad, link port and interrupt lines,
// and the VIP's timing, registers and brightness.
#include "systems/virtualboy/VirtualBoyMachine.hpp"
#include "systems/virtualboy/v810/tests/V810Encoder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <utility>

using namespace vantile;
using namespace vantile::vb;
using vantile::vb::testing::V810Encoder;

namespace {

// A machine whose program only loops (BR 0) with interrupts masked (NP stays set), so
// time passes without side effects.
std::unique_ptr<VirtualBoyMachine> idle() {
    V810Encoder e;
    e.III(vantile::vb::testing::T, 0);
    return std::make_unique<VirtualBoyMachine>(e.finish());
}

TEST(VirtualBoyMachine, RomImageRepeatsToAPowerOfTwo) {
    std::vector<uint8_t> rom(1536);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 7);
    VirtualBoyMachine m(rom);
    ASSERT_EQ(m.rom.size(), 2048u);
    EXPECT_EQ(m.romMask, 2047u);
    for (size_t i = 1536; i < 2048; ++i) ASSERT_EQ(m.rom[i], rom[i - 1536]) << i;
    EXPECT_EQ(VirtualBoyMachine(std::vector<uint8_t>(1024, 1)).rom.size(), 1024u);
    EXPECT_EQ(m.cpu.read8(0x07000000 + 5), rom[5]);
    EXPECT_EQ(m.cpu.read8(0x07ABC800 + 5), rom[5]);
    EXPECT_EQ(m.cpu.read8(0x0F000000 + 5), rom[5]);  // bits 27-31 ignored
}

TEST(VirtualBoyMachine, HardwareRegisterDecoding) {
    auto m = idle();
    EXPECT_EQ(m->readHardware(0x02000001), 0);
    EXPECT_EQ(m->readHardware(0x0200002C), 0);
    EXPECT_EQ(m->readHardware(0x02000040), m->readHardware(0x02000000));
    EXPECT_EQ(m->readHardware(0x02000000), 0x6D);
    EXPECT_EQ(m->readHardware(0x02000004), 0xFB);
    EXPECT_EQ(m->readHardware(0x0200000C), 0xFF);
    EXPECT_EQ(m->readHardware(0x02000020), 0xE4);
    EXPECT_EQ(m->readHardware(0x02000024), 0xFC);
    EXPECT_EQ(m->readHardware(0x02000028), 0x4C);
    m->writeHardware(0x02000024, 0xFF);
    EXPECT_EQ(m->wcr, 3);
}

TEST(VirtualBoyMachine, TimerZeroEventsAtBothTickLengths) {
    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "20 us" : "100 us");
        auto m = idle();
        m->runUntil(1000);
        m->writeHardware(0x0200001C, 0x00);
        m->writeHardware(0x02000018, 0x05);  // reload 5; the prescaler restarts
        const int64_t start = m->cpu.cycles;
        m->writeHardware(0x02000020, fast ? 0x19 : 0x09);
        const int64_t period = fast ? 2000 : 10000;
        m->runUntil(start + period - 10);
        EXPECT_FALSE(m->timerZero);
        EXPECT_EQ(m->cpu.irqLevel, -1);
        m->runUntil(start + period + 10);
        EXPECT_TRUE(m->timerZero);
        EXPECT_EQ(m->cpu.irqLevel, 1);
        EXPECT_EQ(m->readHardware(0x02000020) & 0x02, 0x02);
        m->writeHardware(0x02000020, (fast ? 0x19 : 0x09) | 0x04);  // clear the status
        EXPECT_EQ(m->cpu.irqLevel, -1);
        m->runUntil(start + 2 * period - 10);
        EXPECT_FALSE(m->timerZero);
        m->runUntil(start + 2 * period + 10);
        EXPECT_TRUE(m->timerZero);
    }
}

TEST(VirtualBoyMachine, TimerReloadOfZeroAndClearingAtZero) {
    auto m = idle();
    m->writeHardware(0x02000018, 0x05);
    m->writeHardware(0x02000020, 0x01);  // enabled
    m->writeHardware(0x02000018, 0x00);  // reload 0 while counting from 5
    m->writeHardware(0x0200001C, 0x00);
    EXPECT_TRUE(m->timerZero);
    m->writeHardware(0x02000020, 0x05);  // clear status with the counter at 0, enabled before
    EXPECT_TRUE(m->timerZero);
}

TEST(VirtualBoyMachine, PadSerialReadAndLatch) {
    auto m = idle();
    m->buttons = 0x1234;
    m->writeHardware(0x02000028, 0x04);
    const int64_t start = m->cpu.cycles;
    EXPECT_EQ(m->readHardware(0x02000028), 0x4E);
    m->runUntil(start + 5000);
    m->writeHardware(0x02000028, 0x04);  // does not restart
    m->runUntil(start + 10240 + 50);
    EXPECT_EQ(m->readHardware(0x02000028), 0x4C);
    EXPECT_EQ(m->readHardware(0x02000010), 0x36);
    EXPECT_EQ(m->readHardware(0x02000014), 0x12);
    // Abort cancels; the software latch copies at once, only on a rising edge.
    m->writeHardware(0x02000028, 0x04);
    m->writeHardware(0x02000028, 0x05);
    EXPECT_EQ(m->padReadEnd, VirtualBoyMachine::none);
    m->buttons = 0x0100;
    m->writeHardware(0x02000028, 0x20);
    EXPECT_EQ(m->padData, 0x0102);
    m->buttons = 0x0800;
    m->writeHardware(0x02000028, 0x20);
    EXPECT_EQ(m->padData, 0x0102);
    m->writeHardware(0x02000028, 0x00);
    m->writeHardware(0x02000028, 0x20);
    EXPECT_EQ(m->padData, 0x0802);
}

// A game's pad routine: "interrupts off, hardware read" into the serial control register,
// wait while its status bit is set, read both data registers, and at once again (no frame
// wait). Each result goes to work RAM 0 and the count of reads to work RAM 4.
std::unique_ptr<VirtualBoyMachine> padPoller(int variant = 0) {
    using vantile::vb::testing::NE;
    using vantile::vb::testing::T;
    V810Encoder e;
    if (variant & 1) { e.movi(2, 1); e.ldsr(1, 24); }  // cache on
    if (variant & 2) {
        e.li(0x0005F800, 10);
        e.movea(0x0202, 0, 1);
        e.sth(1, 0x22, 10);
        e.li(0xE01F, 1);
        e.sth(1, 0x02, 10);
        e.ldsr(0, 5);
    }
    if (variant & 4) {
        e.li(0x02000000, 11);
        e.movea(10, 0, 1);
        e.stb(1, 0x18, 11);
        e.stb(0, 0x1C, 11);
        e.movea(0x19, 0, 1);
        e.stb(1, 0x20, 11);
        e.ldsr(0, 5);
    }
    e.li(0x02000000, 11);
    e.li(0x05000000, 13);
    e.movea(0x84, 0, 1);
    e.label("read");
    e.stb(1, 0x28, 11);
    e.label("wait");
    e.ldb(0x28, 11, 2);
    e.andi(0x02, 2, 2);
    e.b(NE, "wait");
    e.ldb(0x10, 11, 3);
    e.andi(0xFF, 3, 3);
    e.ldb(0x14, 11, 4);
    e.andi(0xFF, 4, 4);
    e.II(0x14, 8, 4);  // SHL 8
    e.I(0x0C, 4, 3);   // OR
    e.sth(3, 0, 13);
    e.ldw(4, 13, 5);
    e.addi5(1, 5);
    e.stw(5, 4, 13);
    e.b(T, "read");
    e.org(0xFE10);
    e.movea(0x1D, 0, 21);
    e.stb(21, 0x20, 11);
    e.reti();
    e.org(0xFE40);
    e.li(0x0005F800, 22);
    e.li(0xFFFF, 21);
    e.sth(21, 0x04, 22);
    e.reti();
    return std::make_unique<VirtualBoyMachine>(e.finish());
}

TEST(VirtualBoyMachine, PadPolledInATightLoopSeesTheButtons) {
  for (int variant = 0; variant < 8; ++variant) {
    SCOPED_TRACE(variant);
    auto m = padPoller(variant);
    auto word = [&](uint32_t o) { return m->wram[o] | m->wram[o + 1] << 8; };
    auto count = [&] { return m->wram[4] | m->wram[5] << 8 | m->wram[6] << 16 | m->wram[7] << 24; };
    m->runFrame();
    const int first = count();
    EXPECT_GT(first, 10) << "the reads must end within the frame";
    EXPECT_EQ(word(0), 0x0002);
    for (uint16_t pad : {0x1000, 0x8004, 0x0080, 0xFFFC}) {
        m->buttons = pad;
        m->runFrame();
        EXPECT_EQ(word(0), pad | 0x0002) << std::hex << pad;
    }
    m->buttons = 0;
    m->runFrame();
    EXPECT_EQ(word(0), 0x0002);
    EXPECT_GT(count(), 5 * first);
  }
}

TEST(VirtualBoyMachine, LinkPortAndInterruptLevels) {
    auto m = idle();
    m->writeHardware(0x02000000, 0x04);
    EXPECT_EQ(m->cpu.irqLevel, 3);
    m->writeHardware(0x02000000, 0x80);
    EXPECT_EQ(m->cpu.irqLevel, -1);
    m->writeHardware(0x02000000, 0x14);  // external clock: nothing completes
    EXPECT_FALSE(m->linkDone);
    // Timer and VIP together: level 4, then 1 once the VIP's request is cleared.
    m->writeHardware(0x02000018, 1);
    m->writeHardware(0x02000020, 0x19);
    m->runUntil(m->cpu.cycles + 1000);
    m->vip.writeRegister(0x02, 0x0010);
    m->runUntil(VIP::frameCycles + 10);
    EXPECT_EQ(m->cpu.irqLevel, 4);
    m->vip.writeRegister(0x04, 0xFFFF);
    EXPECT_EQ(m->cpu.irqLevel, 1);
}

TEST(VirtualBoyMachine, FrameIsFourHundredThousandCycles) {
    auto m = idle();
    m->runFrame();
    EXPECT_EQ(m->vip.frameStart, VIP::frameCycles);
    EXPECT_GE(m->cpu.cycles, VIP::frameCycles);
    EXPECT_LT(m->cpu.cycles, VIP::frameCycles + 20);
    m->runFrame();
    EXPECT_EQ(m->vip.frameStart, 2 * VIP::frameCycles);
}

TEST(VIP, FrameCycleTwoStartsAGameFrameEveryThirdFrame) {
    auto m = idle();
    m->vip.writeRegister(0x2E, 2);
    m->vip.writeRegister(0x42, 0x0002);
    std::vector<uint16_t> raised;
    for (int i = 0; i < 6; ++i) {
        m->vip.writeRegister(0x04, 0xFFFF);
        m->runFrame();
        raised.push_back(m->vip.intpnd & 0x0018);
    }
    EXPECT_EQ(raised, (std::vector<uint16_t>{0x18, 0x10, 0x10, 0x18, 0x10, 0x10}));
}

TEST(VIP, XpctrlByteWritesAndStatusAtGivenCycles) {
    auto m = idle();
    VIP& v = m->vip;
    v.writeRegister(0x42, 0x0102);
    EXPECT_TRUE(v.xpen);
    EXPECT_EQ(v.sbcmp, 1);
    m->cpu.write8(0x0005F843, 0x01);  // high byte: SBCMP 1, low byte written as 0
    EXPECT_FALSE(v.xpen);
    EXPECT_EQ(v.sbcmp, 1);
    v.writeRegister(0x42, 0x0002);
    EXPECT_EQ(v.readRegister(0x40), 0x0002);
    v.writeRegister(0x22, 0x0202);
    m->runFrame();  // frame start: pair 0 drawn
    m->runUntil(v.frameStart + 11 * 2000 + 1120 + 10);
    EXPECT_EQ(v.readRegister(0x40), 0x0C06);
    m->runUntil(v.frameStart + 27 * 2000 + 10);
    EXPECT_EQ(v.readRegister(0x40), 0x8002);
    m->runUntil(v.frameStart + 100000);
    EXPECT_EQ(v.readRegister(0x20), 0x02C6);
    m->runFrame();  // pair 1
    m->runUntil(v.frameStart + 11 * 2000 + 1120 + 10);
    EXPECT_EQ(v.readRegister(0x40), 0x0C0A);
    m->runUntil(v.frameStart + 300000);
    EXPECT_EQ(v.readRegister(0x20), 0x0262);
}

TEST(VIP, BrightnessLevelsAndTheCharacterMirror) {
    VIP v;
    v.writeRegister(0x24, 1);
    v.writeRegister(0x26, 2);
    v.writeRegister(0x28, 3);
    EXPECT_EQ(v.brightness(), (std::array<int, 4>{0, 20, 33, 61}));
    v.writeRegister(0x24, 13);
    EXPECT_EQ(v.brightness()[1], 88);
    v.vram[0x1F002 / 2] = 0xBEEF;
    EXPECT_EQ(v.read16(0x7F002), 0xBEEF);
    EXPECT_EQ(v.read16(0x50000), 0);
}

TEST(VIP, ShowsEachEyeFromTheDrawnPair) {
    auto m = idle();
    VIP& v = m->vip;
    v.writeRegister(0x22, 0x0202);
    v.writeRegister(0x42, 0x0002);
    m->runFrame();  // draws pair 0
    ASSERT_EQ(v.drawBuffer, 0);
    m->runUntil(v.frameStart + 57000);  // after the drawing, before the left eye ends
    v.vram[(0x00000 + 64 * 5) / 2 + 1] = 0x0003;  // left, column 5, row 8: shade 3
    v.vram[(0x10000 + 64 * 7) / 2] = 0x000C;      // right, column 7, row 1: shade 3
    v.writeRegister(0x24, 13);
    m->runFrame();  // shows pair 0
    EXPECT_EQ(v.shown[0][8 * 384 + 5], 3);
    EXPECT_EQ(v.shown[1][1 * 384 + 7], 3);
    EXPECT_EQ(v.shown[0][8 * 384 + 4], 0);
    EXPECT_TRUE(v.shownOn[0]);
    EXPECT_EQ(v.shownBrightness[0][1], 88);
    m->runFrame();  // shows pair 1, drawn empty
    EXPECT_EQ(v.shown[0][8 * 384 + 5], 0);
    v.writeRegister(0x22, 0x0002);  // synchronisation off: the eyes count as off
    m->runFrame();
    EXPECT_FALSE(v.shownOn[0]);
    EXPECT_FALSE(v.shownOn[1]);
}

TEST(VirtualBoyMachineState, RefusesTimesFarFromTheClockAndBadIndices) {
    auto m = idle();
    m->runFrame();
    StateWriter good;
    m->save(good);
    {
        StateReader r(good.data);
        auto other = idle();
        other->load(r);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.remaining(), 0);
    }
    struct Edit {
        const char* name;
        std::function<void(VirtualBoyMachine&)> change;
    } edits[] = {
        {"nextTick far ahead", [](VirtualBoyMachine& x) { x.nextTick = x.cpu.cycles + 10'000'000'000LL; }},
        {"pad read far ahead", [](VirtualBoyMachine& x) { x.padReadEnd = x.cpu.cycles + 10'000'000'000LL; }},
        {"frame start far behind", [](VirtualBoyMachine& x) { x.vip.frameStart = -1'000'000'000LL; }},
        {"event index", [](VirtualBoyMachine& x) { x.vip.eventIndex = 6; }},
        {"draw buffer", [](VirtualBoyMachine& x) { x.vip.drawBuffer = 2; }},
        {"draw block", [](VirtualBoyMachine& x) { x.vip.drawing = true; x.vip.drawBlock = 28; }},
        {"tick", [](VirtualBoyMachine& x) { x.tick = 5; }},
        // The devices' checks add a frame to the clock: it is refused before any sum.
        {"clock and frame start at the top", [](VirtualBoyMachine& x) {
             x.cpu.cycles = INT64_MAX;
             x.vip.frameStart = INT64_MAX - 5;
         }},
        {"clock past its limit", [](VirtualBoyMachine& x) { x.cpu.cycles = V810::maxCycles + 1; }},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        auto bad = idle();
        bad->runFrame();
        edit.change(*bad);
        StateWriter w;
        bad->save(w);
        StateReader r(w.data);
        auto other = idle();
        other->load(r);
        EXPECT_FALSE(r.ok());
    }
}

}  // namespace

namespace {

// Waits for a game frame, a pad read and the timer's zero in turn, a frame count in work
// RAM: the three waiting loops a game runs, each polling one register.
std::vector<uint8_t> waitingProgram() {
    using namespace vantile::vb::testing;
    V810Encoder e;
    e.li(0x0005F800, 10);
    e.li(0x02000000, 11);
    e.li(0x05000000, 13);
    e.movea(0x0202, 0, 1);
    e.sth(1, 0x22, 10);  // display on, drawing off: the display's events are far apart
    e.label("frame");
    e.ldh(0, 10, 1);
    e.andi(0x0008, 1, 1);
    e.b(E, "frame");
    e.movea(0x0008, 0, 1);
    e.sth(1, 4, 10);
    e.movi(4, 1);
    e.stb(1, 0x28, 11);  // start a pad read
    e.label("pad");
    e.ldb(0x28, 11, 1);
    e.andi(0x02, 1, 1);
    e.b(NE, "pad");
    e.movea(40, 0, 1);
    e.stb(1, 0x18, 11);  // reload 40
    e.stb(0, 0x1C, 11);
    e.movea(0x11, 0, 1);
    e.stb(1, 0x20, 11);  // the timer on, 20 us ticks
    e.label("timer");
    e.ldb(0x20, 11, 1);
    e.andi(0x02, 1, 1);
    e.b(E, "timer");
    e.movi(4, 1);
    e.stb(1, 0x20, 11);  // zero flag cleared, the timer off
    e.addi5(1, 20);
    e.stw(20, 0, 13);
    e.jr("frame");
    return e.finish();
}

// Eight frames of the same program one instruction at a time (`counted`, through the
// histogram) and with its waiting loops and blank runs counted off at once (`skipping`): the same
// processor, interrupts and timer after each.
void runSideBySide(VirtualBoyMachine& counted, VirtualBoyMachine& skipping) {
    for (int frame = 0; frame < 8; ++frame) {
        SCOPED_TRACE(frame);
        V810::histogramOn = true;
        counted.runFrame();
        V810::histogramOn = false;
        skipping.runFrame();
        ASSERT_EQ(skipping.cpu.cycles, counted.cpu.cycles);
        ASSERT_EQ(skipping.cpu.pc, counted.cpu.pc);
        ASSERT_EQ(skipping.cpu.currentPC, counted.cpu.currentPC);
        ASSERT_EQ(skipping.cpu.psw, counted.cpu.psw);
        ASSERT_EQ(skipping.cpu.r, counted.cpu.r);
        ASSERT_EQ(skipping.cpu.cacheValid, counted.cpu.cacheValid);
        ASSERT_EQ(skipping.vip.intpnd, counted.vip.intpnd);
        ASSERT_EQ(skipping.wram, counted.wram);
        ASSERT_EQ(skipping.tick, counted.tick);
        ASSERT_EQ(skipping.nextTick, counted.nextTick);
        ASSERT_EQ(skipping.timerCounter, counted.timerCounter);
        ASSERT_EQ(skipping.padReadEnd, counted.padReadEnd);
    }
    V810::histogram().clear();
}

// Waiting loops are counted off rather than run pass by pass: that must change nothing.
// Counting the instructions (histogramOn) runs every pass, so the two machines must stay
// in step to the cycle.
TEST(VirtualBoyMachine, WaitingLoopsEndWhereRunningEveryPassEndsThem) {
    const auto image = waitingProgram();
    VirtualBoyMachine counted(image), skipping(image);
    ASSERT_NO_FATAL_FAILURE(runSideBySide(counted, skipping));
    EXPECT_GT(skipping.wram[0], 3);  // the program went round its loops
}


// The end of the slide programs: each (address, halfword) of `placed` written, with
// `timer` a fast timer interrupt started (r11 the hardware's base), the address trap at
// `trap` and interrupts turned on, and a jump to r26.
void placeAndGo(vantile::vb::testing::V810Encoder& e, std::span<const std::pair<uint32_t, uint32_t>> placed, bool timer,
                uint32_t trap) {
    for (const auto& [at, op] : placed) {
        e.li(at, 12);
        e.movea(static_cast<int32_t>(op), 0, 1);
        e.sth(1, 0, 12);
    }
    if (timer) {
        e.movea(10, 0, 1);
        e.stb(1, 0x18, 11);
        e.stb(0, 0x1C, 11);
        e.movea(0x19, 0, 1);
        e.stb(1, 0x20, 11);  // fast, interrupt, enabled
    }
    e.li(trap, 1);
    e.ldsr(1, 25);  // ADTRE
    e.movea(0x2000, 0, 1);
    e.ldsr(1, 5);  // PSW: the address trap on, interrupts on
    e.jmp(26);
}

// Slides through the blank video window from 0x60000: the empty space, the character
// mirrors from 0x78000 (one holding an add counting in r27, also met straight at 0xE100),
// then from the window's next copy at 0x80000 straight video memory, past an add counting
// in r22 at 0x30000 and an address trap at 0x10000 whose handler turns the trap off, to a
// jump back at 0x3FFFC. With `timer` under a fast timer interrupt counting in r20, with
// `cache` the instruction cache on.
std::vector<uint8_t> blankSlideProgram(bool cache, bool timer) {
    using namespace vantile::vb::testing;
    V810Encoder e;
    e.li(0x02000000, 11);
    if (cache) {
        e.movi(2, 5);
        e.ldsr(5, 24);
    }
    e.li(0x00060000, 26);
    const std::pair<uint32_t, uint32_t> placed[] = {
        {0x0000E100, 0x11 << 10 | 27 << 5 | 1},  // addi5 1, r27
        {0x00030000, 0x11 << 10 | 22 << 5 | 1},  // addi5 1, r22
        {0x0003FFFC, 0x06 << 10 | 26},           // jmp [r26]
    };
    placeAndGo(e, placed, timer, 0x00090000);
    e.org(0xFE10);  // timer, level 1
    e.addi5(1, 20);
    e.movea(0x1D, 0, 21);
    e.stb(21, 0x20, 11);  // clear the zero status
    e.reti();
    e.org(0xFFC0);  // address trap: off in the PSW given back
    e.stsr(1, 24);
    e.movea(0xDFFF, 0, 25);
    e.I(0x0D, 25, 24);  // and
    e.ldsr(24, 1);
    e.addi5(1, 23);
    e.reti();
    return e.finish();
}

// Runs of blank video memory are counted off at once: that must change nothing either
// (histogramOn runs them instruction by instruction): with the cache off, where they are
// counted off, up to each timer tick or, the timer off, past its ticks; with the cache on,
// where its fills count.
TEST(VirtualBoyMachine, BlankVideoMemoryRunsEndWhereRunningEachInstructionEndsThem) {
    for (const auto& [cache, timer] : {std::pair{false, true}, std::pair{false, false}, std::pair{true, true}}) {
        SCOPED_TRACE(::testing::Message() << "cache " << cache << ", timer " << timer);
        const auto image = blankSlideProgram(cache, timer);
        VirtualBoyMachine counted(image), skipping(image);
        ASSERT_NO_FATAL_FAILURE(runSideBySide(counted, skipping));
        EXPECT_EQ(skipping.cpu.r[23], 1u);  // trapped once
        EXPECT_GT(skipping.cpu.r[22], 3u);  // went round the slide
        EXPECT_GT(skipping.cpu.r[27], skipping.cpu.r[22] + 2);  // and met the add in the mirror too
        EXPECT_EQ(skipping.cpu.r[20] > 50, timer);  // interrupted along it
    }
}

// Slides through blank memory of every kind in turn, a pass counted in r22 at cartridge
// offset 0x4000: the cartridge from 0x1000 to a jump at 0xC000 to the expansion's region
// 4 KiB before its end, on into work RAM, to a jump at 0x1000 to 0xF000 on through the
// RAM's end into its next copy (the xor at 0x0800 sends that jump into save RAM instead),
// through the save RAM's end into its next copy, past an add counting in r17 at 0x0800,
// to a jump at 0x0C00 into the sound unit's region, which reads as 0, to an address trap
// whose handler returns to the cartridge's 0x1000. `wcr` is the wait control, with
// `timer` a fast timer interrupt counting in r20, with `cache` the instruction cache on.
std::vector<uint8_t> blankTourProgram(uint8_t wcr, bool timer, bool cache) {
    using namespace vantile::vb::testing;
    V810Encoder e;
    e.li(0x02000000, 11);
    e.movi(wcr, 1);
    e.stb(1, 0x24, 11);  // wait control
    if (cache) {
        e.movi(2, 5);
        e.ldsr(5, 24);
    }
    e.li(0xFFFF1000, 26);
    e.li(0x04FFF000, 25);
    e.li(0x06001000, 18);
    e.li(0x06001000 ^ 0x0500F000, 14);
    e.li(0x01FFF000, 16);
    const std::pair<uint32_t, uint32_t> placed[] = {
        {0x05000800, 0x0E << 10 | 18 << 5 | 14},  // xor r14, r18
        {0x05001000, 0x06 << 10 | 18},           // jmp [r18]
        {0x06000800, 0x11 << 10 | 17 << 5 | 1},  // addi5 1, r17
        {0x06000C00, 0x06 << 10 | 16},           // jmp [r16]
    };
    placeAndGo(e, placed, timer, 0x01FFF800);
    e.org(0x4000);
    e.addi5(1, 22);
    e.org(0xC000);
    e.jmp(25);
    e.org(0xFE10);  // timer, level 1
    e.addi5(1, 20);
    e.movea(0x1D, 0, 21);
    e.stb(21, 0x20, 11);  // clear the zero status
    e.reti();
    e.org(0xFFC0);  // address trap: back to the cartridge, the trap left on
    e.ldsr(26, 0);  // EIPC
    e.addi5(1, 23);
    e.reti();
    return e.finish();
}

// Runs of blank memory elsewhere are counted off at once too: the same, at each wait
// control setting, with the timer on and off, and with the cache on.
TEST(VirtualBoyMachine, BlankRunsInEveryRegionEndWhereRunningEachInstructionEndsThem) {
    struct Case {
        uint8_t wcr;
        bool timer, cache;
    };
    for (const Case c : {Case{3, true, false}, Case{0, true, false}, Case{0, false, false}, Case{1, false, false},
                         Case{2, true, false}, Case{3, true, true}}) {
        SCOPED_TRACE(::testing::Message() << "wait control " << int{c.wcr} << ", timer " << c.timer << ", cache " << c.cache);
        const auto image = blankTourProgram(c.wcr, c.timer, c.cache);
        VirtualBoyMachine counted(image), skipping(image);
        ASSERT_NO_FATAL_FAILURE(runSideBySide(counted, skipping));
        const auto& r = skipping.cpu.r;
        EXPECT_GT(r[22], 3u);  // went round
        EXPECT_GE(r[17] + 1, r[22]);  // through work RAM and its end into save RAM
        EXPECT_GE(r[23] + 1, r[22]);  // and on to the trap each time
        EXPECT_EQ(r[20] > 50, c.timer);  // interrupted along the way
    }
}

}  // namespace
