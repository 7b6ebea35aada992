// Contention, paging, ports, the floating bus, the interrupt
// window, the crash watch, the picture and the machine's states.
#include "SpectrumTestSupport.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::zx;
using namespace vantile::zx::test;

namespace {

constexpr uint32_t white = 0xFFC0C0C0, black = 0xFF000000, red = 0xFFC00000;

uint32_t pixel(const SpectrumMachine& m, int x, int y) { return m.video.pixels[static_cast<size_t>(y) * 352 + x]; }

// The machine's own save, loaded into a fresh machine of the same model; whether it took.
bool reloads(SpectrumMachine& m) {
    StateWriter w;
    m.save(w);
    auto other = m.model == SpectrumModel::k48 ? machine48() : machine128();
    StateReader r(w.data);
    other->load(r);
    return r.ok() && r.remaining() == 0;
}

// LD B,n; DJNZ $; [NOP]; EI; JR $ at 0x8000, started at T-state 0 with interrupts off;
// whether the frame interrupt (the ROM's handler counts FRAMES) was taken that frame.
bool interruptTaken(SpectrumMachine& m, int n, bool nop) {
    Bytes program{0x06, static_cast<uint8_t>(n), 0x10, 0xFE};
    if (nop) program.push_back(0x00);
    program.insert(program.end(), {0xFB, 0x18, 0xFE});
    poke(m, 0x8000, program);
    auto& c = m.cpu();
    c.pc = 0x8000;
    c.sp = 0xFF00;
    c.iff1 = c.iff2 = false;
    c.interruptMode = 1;
    m.frameT = 0;
    m.poke(0x5B10, 0);
    m.runFrame();
    return m.peek(0x5B10) != 0;
}

}  // namespace

TEST(SpectrumMachine, ContentionDelaysOfThe48K) {
    auto m = machine48();
    EXPECT_EQ(m->frameLength(), 69888);
    EXPECT_EQ(m->contentionSize, 69888 + 64);
    m->frameT = 14335;
    m->read(0x4000);
    EXPECT_EQ(m->frameT, 14335 + 6 + 3);
    m->frameT = 14341;
    m->read(0x4000);
    EXPECT_EQ(m->frameT, 14341 + 3);
    m->frameT = 14335;
    m->read(0x8000);
    EXPECT_EQ(m->frameT, 14335 + 3);
    m->frameT = 14335 + 128;  // past the line's 128 contended T-states
    m->read(0x4000);
    EXPECT_EQ(m->frameT, 14335 + 128 + 3);
    m->frameT = 14335 + 224 + 1;  // next line, second T-state: 5
    m->fetch(0x7000);
    EXPECT_EQ(m->frameT, 14335 + 224 + 1 + 5 + 4);
    EXPECT_EQ(m->delayAt(14335 + 191 * 224 + 127), 0);
    EXPECT_EQ(m->delayAt(14335 + 191 * 224 + 120), 6);
    EXPECT_EQ(m->delayAt(14335 + 192 * 224), 0);
}

TEST(SpectrumMachine, PagingOfThe128KAndItsLock) {
    auto m = machine128();
    EXPECT_EQ(m->frameLength(), 70908);
    m->portWrite(0x7FFD, 0x01);  // bank 1 at 0xC000
    EXPECT_EQ(m->ramBank, 1);
    EXPECT_TRUE(m->slotContended[3]);
    m->frameT = 14361;
    m->read(0xC000);
    EXPECT_EQ(m->frameT, 14361 + 6 + 3);
    m->portWrite(0x7FFD, 0x02);
    EXPECT_FALSE(m->slotContended[3]);
    m->frameT = 14361;
    m->read(0xC000);
    EXPECT_EQ(m->frameT, 14361 + 3);
    // The ROM select bit swaps the editor ROM and the 48K BASIC ROM.
    const auto rom128 = programs::zx128();
    EXPECT_EQ(m->peek(0x1200), rom128[0x1200]);
    m->portWrite(0x7FFD, 0x10);
    EXPECT_EQ(m->romBank, 1);
    EXPECT_EQ(m->peek(0x1200), rom128[0x4000 + 0x1200]);
    // Bank 7 as the screen.
    m->portWrite(0x7FFD, 0x08 | 0x07);
    EXPECT_EQ(m->screenBank, 7);
    EXPECT_TRUE(m->slotIsScreen[3]);
    EXPECT_FALSE(m->slotIsScreen[1]);
    // The lock.
    m->portWrite(0x7FFD, 0x20 | 0x03);
    EXPECT_TRUE(m->pagingLocked);
    EXPECT_EQ(m->ramBank, 3);
    m->portWrite(0x7FFD, 0x04);
    EXPECT_EQ(m->ramBank, 3);
    EXPECT_TRUE(reloads(*m));
    m->powerOn();
    EXPECT_FALSE(m->pagingLocked);
    m->portWrite(0x7FFD, 0x04);
    EXPECT_EQ(m->ramBank, 4);
    // The 48K ignores the port.
    auto k48 = machine48();
    k48->portWrite(0x7FFD, 0x17);
    EXPECT_EQ(k48->ramBank, 0);
    EXPECT_EQ(k48->pagingPort, 0);
}

TEST(SpectrumMachine, BorderChangesOnFourTStateBoundaries) {
    auto m = machine48();
    m->video.line = 0;
    m->video.unit = 0;
    m->frameT = 14337;
    m->writePort(0xFE, 2);
    EXPECT_EQ(m->video.line, 48);
    EXPECT_EQ(m->video.unit, 24);  // drawn up to T-state 14,336
    m->video.renderTo(m->frameLength());
    EXPECT_EQ(pixel(*m, 0, 48), white);
    EXPECT_EQ(pixel(*m, 47, 48), white);
    EXPECT_EQ(pixel(*m, 304, 48), red);
    EXPECT_EQ(pixel(*m, 0, 49), red);
    EXPECT_EQ(pixel(*m, 0, 47), white);
    // The 128K: T-states that are 2 modulo 4.
    auto k = machine128();
    k->video.line = 0;
    k->video.unit = 0;
    k->frameT = 14365;
    k->writePort(0xFE, 2);
    EXPECT_EQ(k->video.line, 48);
    EXPECT_EQ(k->video.unit, 24);  // 14,362 = line 48's start + 24
}

TEST(SpectrumMachine, PortsOfTheULAAndKempston) {
    auto m = machine48();
    m->tape.level = true;
    EXPECT_EQ(m->readPort(0xFEFE), 0xFF);
    m->tape.level = false;
    EXPECT_EQ(m->readPort(0xFEFE), 0xBF);
    m->lastFE = 0x10;
    EXPECT_EQ(m->readPort(0xFEFE), 0xFF);
    m->lastFE = 0;
    m->keyboard.keyEvent(0, std::string("a"), true);  // A: row 1 bit 0
    EXPECT_EQ(m->readPort(0xFDFE), 0xBE);
    EXPECT_EQ(m->readPort(0xFEFE), 0xBF);
    EXPECT_EQ(m->readPort(0x00FE), 0xBE);
    m->kempston = 0x11;
    EXPECT_EQ(m->readPort(0x001F), 0x11);
    // The AY only on the 128K.
    auto k = machine128();
    k->portWrite(0xFFFD, 8);
    k->portWrite(0xBFFD, 0x0C);
    EXPECT_EQ(k->portRead(0xFFFD), 0x0C);
    EXPECT_EQ(k->ay->regs()[8], 0x0C);
}

TEST(SpectrumMachine, FloatingBus) {
    auto m = machine48();
    m->poke(0x4000, 0x12);
    m->poke(0x5800, 0x34);
    m->poke(0x4001, 0x56);
    m->poke(0x5801, 0x78);
    m->poke(0x4100, 0x9A);  // line 1
    auto at = [&](int64_t t) {
        m->frameT = t;
        return m->floatingBus();
    };
    EXPECT_EQ(at(14335), 0x12);
    EXPECT_EQ(at(14336), 0x34);
    EXPECT_EQ(at(14337), 0x56);
    EXPECT_EQ(at(14338), 0x78);
    EXPECT_EQ(at(14339), 0xFF);
    EXPECT_EQ(at(14334), 0xFF);
    EXPECT_EQ(at(14335 + 224), 0x9A);
    EXPECT_EQ(at(14335 + 128), 0xFF);
    EXPECT_EQ(at(14335 + 192 * 224), 0xFF);
    // Through the port: 0xFF is odd with A5 set; the access reads one T-state in.
    m->frameT = 14334;
    EXPECT_EQ(m->portRead(0x00FF), 0x12);
}

TEST(SpectrumMachine, InterruptWindow) {
    auto m = machine48();
    EXPECT_TRUE(interruptTaken(*m, 1, false));   // boundary at 31
    EXPECT_FALSE(interruptTaken(*m, 1, true));   // at 35
    EXPECT_FALSE(interruptTaken(*m, 2, false));  // DI until past 32
    auto k = machine128();
    EXPECT_TRUE(interruptTaken(*k, 1, true));    // 35 is inside the 128K's 36
    EXPECT_FALSE(interruptTaken(*k, 2, false));  // 44
}

TEST(SpectrumMachine, CrashWatchOfA48KLoad) {
    auto m = machine48();
    poke(*m, 0x8000, {0xC3, 0x00, 0x00});  // JP 0
    m->cpu().pc = 0x8000;
    m->tape.started = true;
    m->tape.lastActivityFrame = m->frameCount;
    m->runFrame();
    EXPECT_TRUE(m->crashedWhileLoading);
    // Long after the tape was last busy a reset is nothing to do with it.
    auto quiet = machine48();
    poke(*quiet, 0x8000, {0xC3, 0x00, 0x00});
    quiet->cpu().pc = 0x8000;
    quiet->tape.started = true;
    quiet->tape.lastActivityFrame = -1000;
    quiet->runFrame();
    EXPECT_FALSE(quiet->crashedWhileLoading);
    // HALT with interrupts off.
    auto halted = machine48();
    poke(*halted, 0x8000, {0xF3, 0x76});
    halted->cpu().pc = 0x8000;
    halted->tape.started = true;
    halted->runFrame();
    EXPECT_TRUE(halted->crashedWhileLoading);
}

TEST(SpectrumMachine, WaitingForKeyOnBothStandIns) {
    auto m = machine48();
    for (int f = 0; f < 10; ++f) m->runFrame();
    EXPECT_TRUE(m->isWaitingForKey());
    EXPECT_GE(m->cpu().pc, 0x10A8);
    EXPECT_LE(m->cpu().pc, 0x110F);
    auto k = machine128();
    for (int f = 0; f < 10; ++f) k->runFrame();
    EXPECT_TRUE(k->isWaitingForKey());
    EXPECT_EQ(k->cpu().pc & 0xFFF0, 0x3680);
}

TEST(SpectrumVideo, PictureCases) {
    auto m = machine48();
    for (uint32_t p : m->video.pixels) ASSERT_EQ(p, white);
    EXPECT_EQ(m->video.palette[0], black);
    EXPECT_EQ(m->video.palette[8], black);
    EXPECT_EQ(m->video.palette[10], 0xFFFF0000u);
    EXPECT_EQ(m->video.palette[15], 0xFFFFFFFFu);
    m->poke(0x4000, 0x80);
    m->poke(0x5800, 0x47);
    m->poke(0x5801, 0x81);  // flash, blue ink, black paper; its bitmap is 0
    m->borderColour = 2;
    // Nothing is due before display line 0.
    m->video.line = 0;
    m->video.unit = 0;
    m->video.renderTo(3560);
    EXPECT_EQ(m->video.line, 0);
    EXPECT_EQ(m->video.unit, 0);
    EXPECT_EQ(pixel(*m, 0, 0), white);
    m->video.renderTo(1 << 30);
    EXPECT_EQ(m->video.line, 288);
    EXPECT_EQ(pixel(*m, 0, 0), red);
    EXPECT_EQ(pixel(*m, 48, 48), 0xFFFFFFFFu);
    for (int x = 49; x < 56; ++x) EXPECT_EQ(pixel(*m, x, 48), black) << x;
    EXPECT_EQ(pixel(*m, 56, 48), black);  // flash cell, normal phase: paper
    m->video.line = 0;
    m->video.unit = 0;
    m->video.flashInverted = true;
    m->video.renderTo(m->frameLength());
    EXPECT_EQ(pixel(*m, 56, 48), 0xFF0000C0u);  // ink and paper swapped
    // Flash follows bit 4 of the frame count.
    m->frameCount = 16;
    poke(*m, 0x8000, {0x18, 0xFE});
    m->cpu().pc = 0x8000;
    m->cpu().iff1 = false;
    m->runFrame();
    EXPECT_EQ(pixel(*m, 56, 48), 0xFF0000C0u);
    m->runFrame();  // frame 17: still inverted
    m->frameCount = 32;
    m->runFrame();
    EXPECT_EQ(pixel(*m, 56, 48), black);
}

TEST(SpectrumVideo, StatesRefuseALineOrUnitOutOfRange) {
    auto m = machine48();
    m->video.line = 289;
    EXPECT_FALSE(reloads(*m));
    m->video.line = 288;
    m->video.unit = 177;
    EXPECT_FALSE(reloads(*m));
    m->video.unit = 176;
    EXPECT_TRUE(reloads(*m));
}

TEST(SpectrumMachine, StatesRefuseFieldsOutOfRange) {
    auto m = machine48();
    for (int f = 0; f < 3; ++f) m->runFrame();
    EXPECT_TRUE(reloads(*m));
    const int64_t t = m->frameT;
    m->frameT = m->frameLength() + 65;
    EXPECT_FALSE(reloads(*m));
    m->frameT = m->frameLength() + 64;
    EXPECT_TRUE(reloads(*m));
    m->frameT = -1;
    EXPECT_FALSE(reloads(*m));
    m->frameT = t;
    m->borderColour = 8;
    EXPECT_FALSE(reloads(*m));
    m->borderColour = 3;
    m->pagingPort = 1;  // a 48K never pages
    EXPECT_FALSE(reloads(*m));
    m->pagingPort = 0;
    m->speakerLevel = 0.5f;
    EXPECT_FALSE(reloads(*m));
    m->speakerLevel = 0.94f;
    EXPECT_TRUE(reloads(*m));
    auto k = machine128();
    k->pagingPort = 0x20;  // locked by the value, but not marked so
    EXPECT_FALSE(reloads(*k));
    k->pagingLocked = true;
    EXPECT_TRUE(reloads(*k));
}

TEST(SpectrumMachine, SaveAndLoadRoundTripRunsTheSame) {
    auto m = machine128();
    for (int f = 0; f < 20; ++f) m->runFrame();
    StateWriter w;
    m->save(w);
    auto other = machine128();
    StateReader r(w.data);
    other->load(r);
    ASSERT_TRUE(r.ok());
    for (int f = 0; f < 20; ++f) {
        m->runFrame();
        other->runFrame();
    }
    EXPECT_EQ(m->video.pixels, other->video.pixels);
    EXPECT_EQ(m->ram, other->ram);
    EXPECT_EQ(m->frameT, other->frameT);
    StateWriter a, b;
    m->save(a);
    other->save(b);
    EXPECT_EQ(a.data, b.data);
}
