// BBCMicro bus: paged ROM and RAM, SHEILA, 1 MHz stretch, keyboard, screen address,
// frame end; the analogue converter through the machine.
#include "systems/bbcmicro/BBCMicro.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using vantile::bbc::BBCMicro;

// A MOS that spins at 0xC000 with interrupts off.
std::vector<uint8_t> spinningMOS() {
    std::vector<uint8_t> mos(0x4000, 0xEA);
    mos[0] = 0x78;  // SEI
    mos[1] = 0x4C;  // JMP $C001
    mos[2] = 0x01;
    mos[3] = 0xC0;
    for (int v : {0x3FFA, 0x3FFC, 0x3FFE}) {
        mos[static_cast<size_t>(v)] = 0x00;
        mos[static_cast<size_t>(v + 1)] = 0xC0;
    }
    return mos;
}

std::unique_ptr<BBCMicro> machine(std::vector<uint8_t> mos = spinningMOS()) {
    std::vector<uint8_t> basic(0x4000, 0xBA), dfs(0x2000, 0xDF);
    return std::make_unique<BBCMicro>(mos, basic, dfs, std::vector<uint8_t>(960, 0));
}

// A machine on `mos` with the screen in mode 2 at 0x3000: 128 characters a line at
// 2 MHz, 39 rows of 8 lines.
std::unique_ptr<BBCMicro> machineInMode2(std::vector<uint8_t> mos) {
    auto m = machine(std::move(mos));
    for (auto [r, v] : std::initializer_list<std::pair<int, int>>{{0, 127}, {1, 80}, {2, 98}, {3, 0x28},
                                                                   {4, 38}, {5, 0}, {6, 32}, {7, 34},
                                                                   {9, 7}, {12, 0x06}, {13, 0x00}}) {
        m->crtc.select(static_cast<uint8_t>(r));
        m->crtc.write(static_cast<uint8_t>(v));
    }
    m->ula.write(0, 0xF4);
    m->latch = 0x30;
    return m;
}

TEST(BBCMicro, PagedROMAndSidewaysRAM) {
    auto m = machine();
    struct Case { uint8_t select; uint8_t before; bool writable; };
    // Slot 0 DFS (an 8 KB image seen twice), 1 and 2 RAM, 3 BASIC; 4-15 repeat 0-3.
    for (Case k : {Case{0x00, 0xDF, false}, Case{0x01, 0x00, true}, Case{0x0E, 0x00, true}, Case{0x03, 0xBA, false},
                   Case{0x0F, 0xBA, false}}) {
        m->write(0xFE30, k.select);
        EXPECT_EQ(m->read(0xA000), k.before) << int(k.select);
        m->write(0xA000, 0x5A);
        EXPECT_EQ(m->read(0xA000), k.writable ? 0x5A : k.before) << int(k.select);
        m->write(0xA000, k.before);
    }
    m->write(0xC000, 0x00);
    EXPECT_EQ(m->read(0xC000), 0x78);  // the MOS is not writable
}

TEST(BBCMicro, SheilaReadsAndStretch) {
    auto m = machine();
    struct Case { uint16_t address; int cycles; };
    for (Case k : {Case{0xFE40, 2}, Case{0xFE20, 1}, Case{0xFE80, 1}, Case{0xFE00, 2}, Case{0xFEC0, 2},
                   Case{0xFC00, 2}, Case{0x1000, 1}}) {
        uint64_t before = m->cycles;
        m->read(k.address);
        EXPECT_EQ(static_cast<int>(m->cycles - before), k.cycles) << std::hex << k.address;
    }
    EXPECT_EQ(m->read(0xFE08), 2);
    EXPECT_EQ(m->read(0xFE09), 0);
    EXPECT_EQ(m->read(0xFE00), 0xFE);
    EXPECT_EQ(m->read(0xFC10), 0xFF);
    m->write(0xFE00, 14);
    m->write(0xFE01, 0x2A);
    EXPECT_EQ(m->read(0xFE01), 0x2A);
    m->write(0xFE00, 1);
    m->write(0xFE01, 0x50);
    EXPECT_EQ(m->read(0xFE01), 0);
}

TEST(BBCMicro, KeyboardThroughPortAWithLinks) {
    auto m = machine();
    m->write(0xFE40, 0x03);  // latch bit 3 = 0: keyboard read by the processor
    m->write(0xFE43, 0x7F);  // port A: bit 7 input
    struct Case { uint8_t out; int column; int row; bool held; uint8_t expect; };
    for (Case k : {Case{0x42, 2, 4, true, 0xC2}, Case{0x42, 2, 4, false, 0x42}, Case{0x02, 2, 0, true, 0x02},
                   Case{0x00, 0, 0, true, 0x80}, Case{0x00, 0, 0, false, 0x00}}) {
        m->keyColumns.fill(0);
        if (k.held) m->keyColumns[static_cast<size_t>(k.column)] = static_cast<uint8_t>(1 << k.row);
        m->write(0xFE4F, k.out);
        EXPECT_EQ(m->read(0xFE4F), k.expect) << int(k.out) << " held " << k.held;
    }
}

TEST(BBCMicro, SoundWritesWhileTheEnableIsLow) {
    auto m = machine();
    m->write(0xFE43, 0xFF);
    m->write(0xFE42, 0xFF);
    m->write(0xFE40, 0x00);  // latch bit 0 low: sound writes enabled
    m->write(0xFE4F, 0x80 | 0x0E);  // tone 0 period low bits
    m->write(0xFE4F, 0x05);
    m->write(0xFE4F, 0x90);         // tone 0 full volume
    auto regs = m->psg.registers();
    EXPECT_EQ(regs.periods[0], 0x5E);
    EXPECT_EQ(regs.volumes[0], 0);
    m->write(0xFE40, 0x08);  // enable high: port A changes no longer reach the chip
    m->write(0xFE4F, 0x9F);
    EXPECT_EQ(m->psg.registers().volumes[0], 0);
}

TEST(BBCMicro, ScreenAddressWrap) {
    auto m = machine();
    struct Case { int latchBits; int ma; int ra; int expect; };
    for (Case k : {Case{3, 0x1600, 0, 0x0800}, Case{3, 0x2800, 0, 0x7C00}, Case{0, 0x0600, 5, 0x3005},
                   Case{0, 0x1000, 0, 0x4000}, Case{1, 0x1000, 0, 0x6000}, Case{2, 0x1000, 0, 0x3000},
                   Case{0, 0x2000, 0, 0x3C00}, Case{0, 0x0001, 7, 0x000F}}) {
        m->latch = static_cast<uint8_t>(k.latchBits << 4);
        EXPECT_EQ(m->screenAddress(k.ma, k.ra), k.expect) << std::hex << k.ma;
    }
}

TEST(BBCMicro, FrameEndsAtVsyncOrAfterTwoFields) {
    auto m = machine();
    m->runFrame();  // CRTC stopped: no vertical sync at all
    EXPECT_GE(m->cycles, 79872u);
    EXPECT_LT(m->cycles, 79872u + 8);
    // A 20 ms field: 64 characters x 312 lines at 1 MHz.
    for (auto [r, v] : std::initializer_list<std::pair<int, int>>{
             {0, 63}, {1, 40}, {2, 49}, {3, 0x24}, {4, 38}, {5, 0}, {6, 32}, {7, 34}, {9, 7}}) {
        m->crtc.select(static_cast<uint8_t>(r));
        m->crtc.write(static_cast<uint8_t>(v));
    }
    for (int i = 0; i < 3; ++i) m->runFrame();
    uint64_t start = m->cycles;
    m->runFrame();
    EXPECT_NEAR(static_cast<double>(m->cycles - start), 39936.0, 8.0);
}

TEST(UPD7002, ConversionsThroughTheMachine) {
    auto m = machine();
    struct Case { uint8_t command; int stick; int cycles; uint8_t status; uint8_t high; uint8_t low; };
    for (Case k : {Case{0x00, 0xFFF0, 8000, 0x70, 0xFF, 0xF0}, Case{0x09, 0x8000, 20000, 0x69, 0x80, 0x00}}) {
        m->joystick[static_cast<size_t>(k.command & 3)] = k.stick;
        m->write(0xFEC0, k.command);
        EXPECT_FALSE(m->sysVIA.cb1());  // end of conversion low while running
        uint64_t until = m->cycles + static_cast<uint64_t>(k.cycles) - 8;
        while (m->cycles < until) m->read(0x0000);
        EXPECT_TRUE(m->read(0xFEC0) & 0x80) << "still running just before the end";
        for (int i = 0; i < 8; ++i) m->read(0x0000);
        EXPECT_EQ(m->read(0xFEC0), k.status);
        EXPECT_EQ(m->read(0xFEC1), k.high);
        EXPECT_EQ(m->read(0xFEC2), k.low);
        EXPECT_TRUE(m->sysVIA.cb1());
    }
    // A second start during a conversion restarts the full count.
    m->write(0xFEC0, 0x00);
    for (int i = 0; i < 6000; ++i) m->read(0x0000);
    m->write(0xFEC0, 0x00);
    for (int i = 0; i < 6000; ++i) m->read(0x0000);
    EXPECT_TRUE(m->read(0xFEC0) & 0x80);
}

TEST(BBCMicro, StateRoundTripAndRefusal) {
    auto m = machine();
    m->ram[0x1234] = 0x56;
    m->runFrame();
    vantile::StateWriter w(700000);
    m->save(w);
    auto other = machine();
    vantile::StateReader r(w.data);
    other->load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(other->ram[0x1234], 0x56);
    vantile::StateWriter again(700000);
    other->save(again);
    EXPECT_EQ(again.data, w.data);
    // A clock behind the frame start would hold the frame loop: refused.
    auto bad = w.data;
    size_t cyclesAt = 0x8000 + 2 * (4 + 0x4000) + 8 + 2 + (4 + 16) + 8;
    bad[cyclesAt + 7] = 0;
    bad[cyclesAt + 8 + 7] = 0x7F;
    vantile::StateReader refused(bad);
    other->load(refused);
    EXPECT_TRUE(refused.failed());
}

}  // namespace

// Video runs lazily, in stretches; a 6845 read makes it catch up at once. Two machines
// running loops of the same timing, one reading the 6845 and one the system VIA,
// must draw the same pictures and end their frames on the same cycles, while the
// loop changes screen bytes the raster is drawing.
TEST(BBCMicro, LazyVideoMatchesCatchingUpEveryInstruction) {
    auto run = [](uint8_t readLow) {
        std::vector<uint8_t> mos = spinningMOS();
        const uint8_t program[] = {0x78,                     // SEI
                                   0xFE, 0x00, 0x30,         // INC $3000,X
                                   0xAD, readLow, 0xFE,      // LDA $FExx
                                   0xFE, 0x00, 0x38,         // INC $3800,X
                                   0xFE, 0x00, 0x42,         // INC $4200,X
                                   0xE8,                     // INX
                                   0x4C, 0x01, 0xC0};        // JMP $C001
        std::copy(std::begin(program), std::end(program), mos.begin());
        auto m = machineInMode2(std::move(mos));
        for (int i = 0; i < 16; ++i) m->ula.write(1, static_cast<uint8_t>(i << 4 | (i ^ 7)));
        std::vector<uint64_t> ends;
        for (int f = 0; f < 6; ++f) {
            m->runFrame();
            ends.push_back(m->cycles);
        }
        return std::make_pair(ends, m->ula.frame);
    };
    auto [lazyEnds, lazyPicture] = run(0x40);   // system VIA: no catch-up
    auto [eagerEnds, eagerPicture] = run(0x01); // 6845: catch-up on every pass
    EXPECT_EQ(lazyEnds, eagerEnds);
    EXPECT_NEAR(static_cast<double>(lazyEnds[5] - lazyEnds[4]), 39936.0, 8.0);
    EXPECT_TRUE(lazyPicture == eagerPicture);
    size_t lit = 0;
    for (uint32_t p : lazyPicture) lit += p != vantile::bbc::VideoULA::colours[0];
    EXPECT_GT(lit, 1000u);  // the changing bytes are on screen
}

// Waiting loops are counted off rather than run pass by pass: that must change nothing.
// A program waits for the vertical sync on the system VIA's flag while the user VIA's
// timer interrupts it; the machine running every pass and the one counting them off
// must stay in step to the cycle, with the same state and picture after every frame.
TEST(BBCMicro, WaitingLoopsEndWhereRunningEveryPassEndsThem) {
    auto make = [] {
        std::vector<uint8_t> mos = spinningMOS();
        const uint8_t program[] = {0x78,                    // C000 SEI
                                   0xA9, 0xC0,              //      LDA #$C0
                                   0x8D, 0x6E, 0xFE,        //      STA $FE6E  user VIA: timer 1 interrupt on
                                   0xA9, 0x40,              //      LDA #$40
                                   0x8D, 0x6B, 0xFE,        //      STA $FE6B  free-running
                                   0xA9, 0x37,              //      LDA #$37
                                   0x8D, 0x64, 0xFE,        //      STA $FE64
                                   0xA9, 0x13,              //      LDA #$13
                                   0x8D, 0x65, 0xFE,        //      STA $FE65  start
                                   0x58,                    //      CLI
                                   0xA9, 0x02,              // C016 LDA #$02
                                   0x8D, 0x4D, 0xFE,        //      STA $FE4D  clear the vertical sync flag
                                   0xAD, 0x4D, 0xFE,        // C01B LDA $FE4D
                                   0x29, 0x02,              //      AND #$02
                                   0xF0, 0xF9,              //      BEQ $C01B
                                   0xEE, 0x70, 0x00,        //      INC $70
                                   0x4C, 0x16, 0xC0};       //      JMP $C016
        const uint8_t handler[] = {0x48,                    // C030 PHA
                                   0xAD, 0x64, 0xFE,        //      LDA $FE64  clear the timer flag
                                   0xEE, 0x71, 0x00,        //      INC $71
                                   0x68,                    //      PLA
                                   0x40};                   //      RTI
        std::copy(std::begin(program), std::end(program), mos.begin());
        std::copy(std::begin(handler), std::end(handler), mos.begin() + 0x30);
        mos[0x3FFE] = 0x30;
        return machineInMode2(std::move(mos));
    };
    auto running = make(), skipping = make();
    running->skipWaitingLoops = false;
    for (int frame = 0; frame < 8; ++frame) {
        SCOPED_TRACE(frame);
        running->runFrame();
        skipping->runFrame();
        ASSERT_EQ(skipping->cycles, running->cycles);
        ASSERT_EQ(skipping->cpu->cycles(), running->cpu->cycles());
        ASSERT_EQ(skipping->cpu->pc, running->cpu->pc);
        ASSERT_EQ(skipping->cpu->a, running->cpu->a);
        ASSERT_EQ(skipping->cpu->p, running->cpu->p);
        ASSERT_EQ(skipping->ram, running->ram);
        vantile::StateWriter a(700000), b(700000);
        skipping->save(a);
        running->save(b);
        ASSERT_EQ(a.data, b.data);
        ASSERT_TRUE(skipping->ula.frame == running->ula.frame);
    }
    EXPECT_GT(skipping->ram[0x70], 3);  // it waited for every field
    EXPECT_GT(skipping->ram[0x71], 3);  // and was interrupted while waiting
    EXPECT_GT(skipping->passesCountedOff, 1000u);
    EXPECT_EQ(running->passesCountedOff, 0u);
}
