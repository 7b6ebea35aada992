// The Color's HDMA and the OAM DMA: when an HBlank block starts, where a transfer ends,
// what the two read above work RAM, what they do to each other, and the OAM DMA under a
// halted processor. The machine runs a processor that only executes NOPs, so an opcode
// fetch (after which HDMA copies) is one step away; registers are written on its bus.
#include <gtest/gtest.h>

#include <algorithm>

#include "systems/gameboy/tests/GBFixture.hpp"

namespace vantile::gb {
namespace {

using testing::makeROM;

std::vector<uint8_t> nops() {
    std::vector<uint8_t> p(0x100, 0x00);
    p.push_back(0x18), p.push_back(0xFE);
    return p;
}

struct Machine {
    explicit Machine(GBModel model = GBModel::cgb)
        : core(makeROM({.cgbFlag = static_cast<uint8_t>(model == GBModel::cgb ? 0x80 : 0), .program = nops()}), "dma.gb",
               model == GBModel::cgb ? BuiltInSystem::gameboycolor : BuiltInSystem::gameboy, model),
          m(core.machine()) {
        for (int i = 0; i < 0x1000; ++i) m.wram[static_cast<size_t>(i)] = static_cast<uint8_t>(0x40 + (i & 0x3F));
    }
    void idle(int mCycles) {
        for (int i = 0; i < mCycles; ++i) m.idleCycle();
        m.sync();
    }
    // Dot by dot to the given STAT mode (with the display on); mode 0 is the horizontal
    // blank, not the dot a line starts with.
    bool at(int mode) const { return m.mode == mode && (mode != 0 || m.phase == 3); }
    void toMode(int mode) {
        for (int i = 0; i < 2 * 70224 && !at(mode); ++i) m.advance(1);
    }
    void toModeOfNextLine(int mode) {
        const int line = m.line;
        for (int i = 0; i < 2 * 70224 && (m.line == line || !at(mode)); ++i) m.advance(1);
    }
    void addresses(uint16_t source, uint16_t dest) {
        m.cycleWrite(0xFF51, static_cast<uint8_t>(source >> 8));
        m.cycleWrite(0xFF52, static_cast<uint8_t>(source));
        m.cycleWrite(0xFF53, static_cast<uint8_t>(dest >> 8));
        m.cycleWrite(0xFF54, static_cast<uint8_t>(dest));
        m.sync();
    }
    void hdma(uint16_t source, uint16_t dest, uint8_t control) {
        addresses(source, dest);
        m.cycleWrite(0xFF55, control);
        m.sync();
    }
    bool blockAt(size_t offset, uint16_t source) const {
        for (size_t i = 0; i < 16; ++i)
            if (m.vram[offset + i] != m.peek(static_cast<uint16_t>(source + i))) return false;
        return true;
    }
    GBCore core;
    GBMachine& m;
};

TEST(HBlankHDMA, FirstBlockGoesAtOnceInHorizontalBlankOrWithTheDisplayOff) {
    // Two blocks armed; after the next instruction the first is in video RAM, unless the
    // display is drawing (it then waits for the horizontal blank).
    struct Case {
        const char* what;
        bool displayOn;
        int mode;
        bool copied;
    };
    const Case cases[] = {
        {"display off", false, 0, true},
        {"horizontal blank", true, 0, true},
        {"a line's first dot, STAT still showing mode 0", true, -1, false},
        {"object scan", true, 2, false},
        {"drawing", true, 3, false},
    };
    for (const Case& c : cases) {
        Machine t;
        if (!c.displayOn) t.m.cycleWrite(0xFF40, 0x11);
        else if (c.mode >= 0) t.toModeOfNextLine(c.mode);
        t.addresses(0xC000, 0x8800);
        if (c.mode < 0) {
            t.toModeOfNextLine(0);
            while (t.m.phase != 0) t.m.advance(1);
            ASSERT_EQ(t.m.mode, 0);
        }
        const int line = t.m.line;
        t.m.cycleWrite(0xFF55, 0x81);
        t.m.sync();
        t.m.step();
        EXPECT_EQ(t.blockAt(0x0800, 0xC000), c.copied) << c.what;
        EXPECT_EQ(t.m.hdmaStepsLeft, c.copied ? 1 : 2) << c.what;
        EXPECT_EQ(t.m.line, line) << c.what;
        EXPECT_TRUE(t.m.hdmaHBlank) << c.what;
    }
}

TEST(HBlankHDMA, SwitchingTheDisplayOffOutsideHorizontalBlankCopiesABlock) {
    // Three blocks armed during an object scan. Switched off while drawing, the display
    // gives the block its blank would have; switched off in the blank that copied one,
    // nothing more.
    for (int offIn : {3, 0}) {
        Machine t;
        t.toModeOfNextLine(2);
        t.hdma(0xC000, 0x8800, 0x82);
        t.toMode(offIn);
        if (offIn == 0) {
            t.idle(20);
            ASSERT_EQ(t.m.hdmaStepsLeft, 2) << "the blank's own block";
        }
        ASSERT_EQ(t.m.mode, offIn);
        t.m.cycleWrite(0xFF40, 0x11);
        t.m.step();
        t.m.step();
        EXPECT_EQ(t.m.hdmaStepsLeft, 2) << "off in mode " << offIn;
        EXPECT_TRUE(t.blockAt(0x0800, 0xC000)) << "off in mode " << offIn;
        EXPECT_TRUE(t.m.hdmaHBlank) << "off in mode " << offIn;
    }
}

TEST(HBlankHDMA, BlocksLandWholeWhereverTheLinesLastPixelFalls) {
    // STAT shows mode 0, and the block starts, while the last pixels still go out; the
    // fetcher's reads then are the ones the hardware made before, and mix no address
    // into the block's. Each fine scroll puts the fetcher at another step in those dots.
    for (int scx = 0; scx < 8; ++scx) {
        Machine t;
        t.m.cycleWrite(0xFF43, static_cast<uint8_t>(scx));
        t.toModeOfNextLine(2);
        t.hdma(0xC000, 0x8800, 0x82);
        for (int i = 0; i < 3; ++i) t.toModeOfNextLine(2);
        ASSERT_EQ(t.m.hdmaStepsLeft, 0) << "SCX " << scx;
        for (size_t b = 0; b < 3; ++b)
            EXPECT_TRUE(t.blockAt(0x0800 + 16 * b, static_cast<uint16_t>(0xC000 + 16 * b))) << "SCX " << scx << " block " << b;
    }
}

TEST(HBlankHDMA, AProcessorWokenInHorizontalBlankGetsThatBlanksBlock) {
    // HALT entered while drawing; the blank's own interrupt (STAT mode 0, interrupts
    // disabled) wakes it in that blank: the block comes after the next opcode fetch, on
    // the same line, not one line later.
    Machine t;
    t.toModeOfNextLine(2);
    t.hdma(0xC000, 0x8800, 0x81);
    t.m.cycleWrite(0xFF41, 0x08);  // mode 0 source
    t.m.cycleWrite(0xFF0F, 0x00);
    t.m.cycleWrite(0xFFFF, 0x02);
    t.toMode(3);
    const int line = t.m.line;
    t.m.cpu.pc = 0xC100;
    t.m.wram[0x100] = 0x76;  // HALT, then NOPs
    std::fill(t.m.wram.begin() + 0x101, t.m.wram.begin() + 0x200, 0x00);
    t.m.step();
    ASSERT_TRUE(t.m.cpu.halted);
    for (int i = 0; i < 200 && t.m.cpu.halted; ++i) t.m.step();
    ASSERT_FALSE(t.m.cpu.halted);
    EXPECT_EQ(t.m.mode, 0);
    EXPECT_EQ(t.m.hdmaStepsLeft, 2);  // the blank passed while halted
    t.m.step();
    EXPECT_EQ(t.m.hdmaStepsLeft, 1);
    EXPECT_TRUE(t.blockAt(0x0800, 0xC000));
    EXPECT_EQ(t.m.line, line);
}

TEST(HDMA, TransferEndsWhereItsDestinationWrapsPast0x9FFF) {
    // Four blocks from 0x9FE0: two fit; the third would land at 0x8000. General with the
    // display off, HBlank over the next lines.
    for (bool hblank : {false, true}) {
        Machine t;
        if (hblank) t.toModeOfNextLine(2);
        else t.m.cycleWrite(0xFF40, 0x11);
        std::fill(t.m.vram.begin(), t.m.vram.begin() + 0x40, 0xEE);
        t.hdma(0xC000, 0x9FE0, hblank ? 0x83 : 0x03);
        t.m.step();
        for (int i = 0; hblank && i < 4; ++i) t.toModeOfNextLine(2);
        EXPECT_TRUE(t.blockAt(0x1FE0, 0xC000)) << hblank;
        EXPECT_TRUE(t.blockAt(0x1FF0, 0xC010)) << hblank;
        EXPECT_TRUE(std::all_of(t.m.vram.begin(), t.m.vram.begin() + 0x40, [](uint8_t v) { return v == 0xEE; }))
            << hblank;
        EXPECT_FALSE(t.m.hdmaHBlank || t.m.hdmaGeneral()) << hblank;
        EXPECT_EQ(t.m.cycleRead(0xFF55) & 0x80, 0x80) << hblank;
    }
}

TEST(HDMA, SourcesFrom0xE000Read0xFF) {
    // Echo RAM, object memory and the I/O page all hold bytes other than 0xFF here.
    struct Case {
        uint16_t source;
        bool ones;
    };
    const Case cases[] = {{0xC000, false}, {0xD000, false}, {0x8000, true}, {0xE000, true}, {0xFE00, true}, {0xFF00, true}};
    for (const Case& c : cases) {
        Machine t;
        t.m.cycleWrite(0xFF40, 0x11);
        for (int i = 0; i < 0xA0; ++i) t.m.oam[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        for (int i = 0; i < 16; ++i) t.m.vram[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        ASSERT_NE(t.m.peek(c.source), 0xFF);
        t.hdma(c.source, 0x8800, 0x00);
        t.m.step();
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ(t.m.vram[0x0800 + i], c.ones ? 0xFF : t.m.peek(static_cast<uint16_t>(c.source + i)))
                << std::hex << c.source << " byte " << i;
    }
}

TEST(HDMA, ASourceFrom0xE000MovesTo0xF000AndUpAndWrapsToROM) {
    // HDMA1 = 0xEF puts the source at 0xFFF0: a block of 0xFF, then ROM from 0x0000
    // (zeros here); left at 0xEFF0 it would read 0xFF twice.
    Machine t;
    t.m.cycleWrite(0xFF40, 0x11);
    t.hdma(0xEFF0, 0x8800, 0x01);
    t.m.step();
    for (size_t i = 0; i < 32; ++i) EXPECT_EQ(t.m.vram[0x0800 + i], i < 16 ? 0xFF : t.m.peek(static_cast<uint16_t>(i - 16))) << i;
    EXPECT_EQ(t.m.hdmaSource, 0x0010);
}

TEST(OAMDMA, SourcePagesFrom0xE0) {
    // The monochrome models copy work RAM 0x2000 lower; the Color reads 0xFF.
    struct Case {
        GBModel model;
        uint8_t page;
        int workRAM;  // offset copied, -1 for 0xFF
    };
    const Case cases[] = {{GBModel::cgb, 0xC0, 0x0000}, {GBModel::cgb, 0xE0, -1},     {GBModel::cgb, 0xFE, -1},
                          {GBModel::dmg, 0xE0, 0x0000}, {GBModel::dmg, 0xF1, 0x1100}, {GBModel::dmg, 0xFE, 0x1E00}};
    for (const Case& c : cases) {
        Machine t(c.model);
        for (int i = 0; i < 0x2000; ++i) t.m.wram[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + (i >> 8));
        t.m.cycleWrite(0xFF40, 0x11);
        t.m.cycleWrite(0xFF46, c.page);
        t.idle(170);
        ASSERT_EQ(t.m.dmaIndex, 160);
        for (size_t i = 0; i < 160; ++i) {
            const size_t at = static_cast<size_t>(c.workRAM) + i;
            const uint8_t want = c.workRAM < 0 ? 0xFF : (at < 0x1000 ? t.m.wram[at] : t.m.wram[0x1000 + (at & 0xFFF)]);
            ASSERT_EQ(t.m.oam[i], want) << std::hex << int(c.page) << " byte " << i;
        }
    }
}

TEST(HDMAAndOAMDMA, AnOAMDMAStepDuringAnHDMAByteCopiesNothing) {
    // An OAM DMA from 0xC100 (0x33s) over object memory of 0xAA; a general HDMA of two
    // blocks from 0xD0A0 (low bytes past the objects) starts mid-way. The DMA's steps
    // that fall while the HDMA holds the bus leave their bytes as they were, in one run.
    Machine t;
    t.m.cycleWrite(0xFF40, 0x11);
    std::fill(t.m.wram.begin() + 0x100, t.m.wram.begin() + 0x200, 0x33);
    std::fill(t.m.oam.begin(), t.m.oam.begin() + 0xA0, 0xAA);
    t.m.cycleWrite(0xFF46, 0xC1);
    t.idle(40);
    t.hdma(0xD0A0, 0x8800, 0x01);
    const int from = t.m.dmaIndex;
    t.m.step();
    t.idle(200);
    ASSERT_EQ(t.m.dmaIndex, 160);
    EXPECT_TRUE(t.blockAt(0x0800, 0xD0A0));
    int first = -1, count = 0;
    for (int i = 0; i < 160; ++i) {
        if (t.m.oam[static_cast<size_t>(i)] == 0x33) continue;
        EXPECT_EQ(t.m.oam[static_cast<size_t>(i)], 0xAA) << i;
        if (first < 0) first = i;
        EXPECT_EQ(i, first + count) << "one run";
        ++count;
    }
    // 32 bytes of 2 cycles: 16 M-cycles of DMA steps, bar the last HDMA byte's.
    EXPECT_GE(first, from);
    EXPECT_GE(count, 14);
    EXPECT_LE(count, 17);
}

TEST(HDMAAndOAMDMA, AnHDMAByteLandsInObjectMemoryMidStep) {
    // The OAM DMA is past byte 0x20; a general HDMA block from 0xD010 puts its bytes on
    // the bus with low address bytes 0x10-0x1F, which the DMA's write takes into object
    // memory when the DMA is mid-step: every other byte at single speed (2 cycles each
    // against its 4), each one at double speed.
    for (bool fast : {false, true}) {
        Machine t;
        t.m.cycleWrite(0xFF40, 0x11);
        std::fill(t.m.wram.begin() + 0x100, t.m.wram.begin() + 0x200, 0x33);
        for (int i = 0; i < 0x100; ++i) t.m.wram[static_cast<size_t>(0x1000 + i)] = static_cast<uint8_t>(0x80 + i);
        if (fast) t.m.doubleSpeed = true;
        t.m.cycleWrite(0xFF46, 0xC1);
        t.idle(50);
        ASSERT_GT(t.m.dmaIndex, 0x20);
        t.hdma(0xD010, 0x8800, 0x00);
        t.m.step();
        int taken = 0;
        for (size_t i = 0x10; i < 0x20; ++i) {
            const uint8_t v = t.m.oam[i];
            if (v == 0x33) continue;
            EXPECT_EQ(v, t.m.wram[0x1000 + i]) << fast << " byte " << i;
            ++taken;
        }
        EXPECT_EQ(taken, fast ? 16 : 8) << fast;
        EXPECT_TRUE(t.blockAt(0x0800, 0xD010)) << fast;
    }
}

TEST(OAMDMA, AHaltedProcessorHoldsTheTransfer) {
    // 50 M-cycles halted leave the DMA where it was; it goes on with the M-cycle of the
    // wake, so it ends 50 M-cycles late less that one.
    for (GBModel model : {GBModel::dmg, GBModel::cgb}) {
        Machine t(model);
        t.m.cycleWrite(0xFF40, 0x11);
        t.m.cycleWrite(0xFF46, 0xC0);
        t.idle(20);
        const int at = t.m.dmaIndex;
        t.m.cpu.halted = true;
        t.idle(50);
        EXPECT_EQ(t.m.dmaIndex, at) << int(model);
        EXPECT_EQ(t.m.cycleRead(0xFE00), 0xFF) << "object memory stays held";
        t.m.sync();
        t.m.cpu.halted = false;
        t.m.wake();
        EXPECT_EQ(t.m.dmaIndex, at + 1) << int(model);
        t.idle(160 - at - 2);
        EXPECT_EQ(t.m.dmaIndex, 159) << int(model);
        t.idle(1);
        EXPECT_EQ(t.m.dmaIndex, 160) << int(model);
    }
}

TEST(HDMAState, StartAndWakeMarksSurviveAStateAndOlderStatesLoad) {
    Machine t;
    t.toModeOfNextLine(3);
    t.hdma(0xC000, 0x8800, 0x81);
    t.m.haltEntered();  // in drawing: a wake in the blank may start a block
    t.m.hdmaDue |= GBMachine::hdmaBlockDue;
    auto state = *t.core.saveState();
    Machine u;
    ASSERT_TRUE(u.core.loadState(state));
    EXPECT_EQ(u.m.hdmaDue, GBMachine::hdmaBlockDue);
    EXPECT_TRUE(u.m.allowHdmaOnWake);

    // An older layout: version 2, without the two marks, the object fetch's two row bytes
    // and three of the video RAM half latches at the machine block's end.
    StateWriter machineOnly;
    t.m.save(machineOnly);
    const size_t machineEnd = 20 + machineOnly.data.size();
    auto older = state;
    older.erase(older.begin() + static_cast<std::ptrdiff_t>(machineEnd - 7), older.begin() + static_cast<std::ptrdiff_t>(machineEnd));
    ASSERT_EQ(older[11], GBMachine::stateVersion);
    older[11] = 2;
    Machine v;
    ASSERT_TRUE(v.core.loadState(older));
    EXPECT_EQ(v.m.hdmaDue, 0);
    EXPECT_FALSE(v.m.allowHdmaOnWake);
    EXPECT_EQ(v.m.hdmaStepsLeft, 2);
    EXPECT_TRUE(v.m.hdmaHBlank);
    // A current state cut the same way is refused, and the core keeps what it ran.
    older[11] = GBMachine::stateVersion;
    EXPECT_FALSE(v.core.loadState(older));
    EXPECT_TRUE(v.m.hdmaHBlank);
}

}  // namespace
}  // namespace vantile::gb
