// The Cx4: its data ROM, arithmetic and flags, a cartridge that loads its cache, runs
// and replays, the state of an idle chip, and its DMA.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "systems/snes/coprocessors/Cx4.hpp"
#include "systems/snes/tests/CoprocessorFixture.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

TEST(Cx4, DataROMAndStatusRegisters) {
    const std::pair<int, int64_t> cases[] = {{0, 0xFFFFFF}, {1, 0x800000}, {3, 2796202}, {256, 0},
                                             {257, 1048576}, {512, 0},     {896, 0xFFFFFF}, {768, 0}};
    for (auto [i, v] : cases) EXPECT_EQ(Cx4::dataROM(i), v) << i;
    std::vector<uint8_t> rom(0x8000, 0);
    Cx4 chip(rom.data(), 0x8000, nullptr, 0, false);
    chip.power();
    chip.flagI = true;
    for (int a = 0x7F53; a <= 0x7F5F; ++a) {
        const uint8_t v = chip.readIO(a & 0x3FF, 0);
        if (a == 0x7F58 || a == 0x7F5A) EXPECT_EQ(v, 0) << std::hex << a;
        else EXPECT_EQ(v, 0x02) << std::hex << a;  // halted, not busy, flagI
    }
    chip.irqLine = true;
    chip.writeIO(0x7F5E & 0x3FF, 0);
    EXPECT_FALSE(chip.flagI);
    EXPECT_TRUE(chip.irqLine);
    chip.writeIO(0x7F51 & 0x3FF, 1);
    EXPECT_FALSE(chip.irqLine);
}

TEST(Cx4, ArithmeticFlagsAndShifts) {
    Cx4 chip(nullptr, 0, nullptr, 0, false);
    chip.power();
    chip.a = 0;
    chip.dispatch(0x9401);  // a = a - 1
    EXPECT_EQ(chip.a, 0xFFFFFF);
    EXPECT_TRUE(chip.flagN);
    EXPECT_TRUE(chip.flagV);
    EXPECT_FALSE(chip.flagC);
    EXPECT_FALSE(chip.flagZ);
    chip.a = 0x800000;
    chip.gpr[0] = 0x800000;
    chip.dispatch(0x8060);  // a = a + gpr0
    EXPECT_EQ(chip.a, 0);
    EXPECT_TRUE(chip.flagZ);
    EXPECT_TRUE(chip.flagC);
    EXPECT_TRUE(chip.flagV);
    chip.a = 0x812345;
    chip.dispatch(0xC41A);  // shift right by 26: counts as 0
    EXPECT_EQ(chip.a, 0x812345);
    EXPECT_TRUE(chip.flagN);
    EXPECT_FALSE(chip.flagZ);
    // Nine nested calls lose the oldest return address; extra returns give 0.
    for (int i = 0; i < 9; ++i) {
        chip.pc = i + 1;
        chip.dispatch(0x2880);
    }
    EXPECT_EQ(chip.stack[7], 2);
    for (int i = 0; i < 9; ++i) chip.dispatch(0x3C00);
    EXPECT_EQ(chip.pc, 0);
}

TEST(Cx4, SCPUReachesItsRAMOnlyInBanks70To77) {
    std::vector<uint8_t> rom(0x8000, 0), ram(0x2000, 0);
    Cx4 chip(rom.data(), 0x8000, ram.data(), 0x2000, false);
    chip.power();
    ASSERT_TRUE(chip.cpuWrite(0x770010, 0x5A, 0));
    EXPECT_EQ(ram[0x10], 0x5A);
    EXPECT_EQ(chip.cpuRead(0x700010, 0, 0x11), 0x5A);
    for (uint32_t address : {0xF00010u, 0xF70010u, 0x780010u, 0x708000u}) {
        EXPECT_FALSE(chip.cpuRead(address, 0, 0x11).has_value()) << std::hex << address;
        EXPECT_FALSE(chip.cpuWrite(address, 0xA5, 0)) << std::hex << address;
    }
    EXPECT_EQ(ram[0x10], 0x5A);
}

// A program page of no-operations whose first word sets P's low byte to 1: the chip runs
// off page 0 into page 1, loaded for bank P (page 0 locked, so the load cannot take it),
// and halts at the end of page 1; with page 1 locked it halts at the end of page 0.
TEST(Cx4, RunsOffPage0IntoPage1AndHaltsAtItsEnd) {
    for (bool lock1 : {false, true}) {
        std::vector<uint8_t> rom(0x8000, 0);
        rom[0] = 0x01;
        rom[1] = 0x7C;  // P low byte = 1
        Cx4 chip(rom.data(), 0x8000, nullptr, 0, false);
        chip.power();
        auto w = [&](int address, uint8_t v) { chip.writeIO(address & 0x3FF, v); };
        w(0x7F49, 0x00); w(0x7F4A, 0x80); w(0x7F4B, 0x00);  // program base $00:8000
        w(0x7F4C, lock1 ? 2 : 1);
        w(0x7F48, 0x00);  // load page 0
        chip.run(10000);
        ASSERT_FALSE(chip.cacheEnable);
        w(0x7F4F, 0x00);  // start at word 0
        EXPECT_FALSE(chip.halted);
        // Register writes while it runs store their values and start nothing.
        w(0x7F47, 0x00);
        w(0x7F48, 0x01);
        w(0x7F4F, 0x10);
        EXPECT_FALSE(chip.dmaEnable);
        EXPECT_FALSE(chip.cacheEnable);
        EXPECT_EQ(chip.cachePage, 1);
        EXPECT_EQ(chip.cachePC, 0x10);
        EXPECT_EQ(chip.pc, 0);
        chip.cachePage = 0;
        chip.run(200000);
        EXPECT_TRUE(chip.halted) << lock1;
        EXPECT_TRUE(chip.irqLine) << lock1;
        EXPECT_EQ(chip.p, 1);
        EXPECT_EQ(chip.cachePage, 1) << lock1;
        // Locked, page 1 is never loaded for bank 1; otherwise it ran through to its end.
        EXPECT_EQ(chip.pb, lock1 ? 0 : 1) << lock1;
        EXPECT_EQ(chip.cacheAddress1, lock1 ? 0 : 0x8200) << lock1;
    }
}

// A Cx4 program: a = 5; a += 3; gpr0 = a; ramData = a; dataRAM[a] = 8; halt.
const std::vector<uint16_t> cx4Program = {0x6405, 0x8403, 0xE060, 0xE00C, 0xE800, 0xFC00};

std::vector<uint8_t> cx4Cartridge() {
    HeaderFields s;
    s.mapByte = 0x20;
    s.chipset = 0xF3;
    s.subtype = 0x10;
    std::vector<uint8_t> image(0x80000, 0);
    writeHeader(image, 0x7FC0, s);
    const uint8_t jumpToWRAM[] = {0x5C, 0x00, 0x01, 0x7E};  // JML $7E:0100
    std::copy(std::begin(jumpToWRAM), std::end(jumpToWRAM), image.begin());
    // The program page at ROM offset 0x10000 ($02:8000 on the chip's bus).
    for (size_t i = 0; i < cx4Program.size(); ++i) {
        image[0x10000 + 2 * i] = static_cast<uint8_t>(cx4Program[i]);
        image[0x10000 + 2 * i + 1] = static_cast<uint8_t>(cx4Program[i] >> 8);
    }
    return image;
}

void startCx4(SNESMachine& m) {
    m.cpuWrite(0x007F49, 0x00, 0);
    m.cpuWrite(0x007F4A, 0x80, 0);
    m.cpuWrite(0x007F4B, 0x02, 0);
    m.cpuWrite(0x007F4D, 0x00, 0);
    m.cpuWrite(0x007F4E, 0x00, 0);
    m.cpuWrite(0x007F60 + 10, 0x34, 0);  // vector byte seen at $00:FFEA while busy
    m.cpuWrite(0x007F48, 0x00, 0);       // load page 0
}

TEST(Cx4, CartridgeLoadsItsCacheRunsAndReplays) {
    SNESCore core(cx4Cartridge(), "cx4");
    auto& m = core.console();
    ASSERT_TRUE(m.cx4);
    m.wram[0x100] = 0x80;  // the S-CPU idles in WRAM while the chip holds the ROM
    m.wram[0x101] = 0xFE;
    core.runFrame();
    startCx4(m);
    EXPECT_TRUE(m.cx4Routed);
    EXPECT_EQ(m.readPages[0x008], nullptr);
    m.mdr = 0x77;
    EXPECT_EQ(m.cpuRead(0x00FFEA, 0), 0x34);
    EXPECT_EQ(m.cpuRead(0x008000, 0), m.mdr);  // open bus while loading
    auto loading = *core.saveState();
    core.runFrame();
    m.cpuWrite(0x007F4F, 0x00, 0);  // start at pc 0
    for (int i = 0; i < 3; ++i) core.runFrame();
    EXPECT_EQ(m.cx4->gpr[0], 8);
    EXPECT_EQ(m.cpuRead(0x006008, 0), 8);
    EXPECT_TRUE(m.cx4->halted);
    EXPECT_TRUE(m.cx4->irqLine);
    EXPECT_FALSE(m.cx4Routed);
    EXPECT_EQ(m.cpuRead(0x008000, 0), 0x5C);  // the ROM is back
    // Replay from the state taken while the cache was loading.
    auto run = [&] {
        for (int i = 0; i < 300; ++i) core.runFrame();
        return memoryHash(core) ^ static_cast<uint32_t>(m.cx4->programRAM[0]);
    };
    ASSERT_TRUE(core.loadState(loading));
    const uint32_t h = run();
    ASSERT_TRUE(core.loadState(loading));
    EXPECT_EQ(run(), h);
    EXPECT_EQ(m.cx4->programRAM[0], 0x6405);
    // A saved time far from the machine clock is refused.
    ASSERT_TRUE(core.loadState(loading));
    m.cx4->time += int64_t{1} << 50;
    auto bad = *core.saveState();
    ASSERT_TRUE(core.loadState(loading));
    EXPECT_FALSE(core.loadState(bad));
    // So is a machine clock so late that the chip's times (65,536ths of a clock) would
    // not fit in 64 bits, reading it overflowing nothing (the sanitizer build stops on it).
    uint8_t clockBytes[8], late[8];
    const int64_t clock = m.clock, lateClock = int64_t{1} << 50;
    std::memcpy(clockBytes, &clock, 8);
    std::memcpy(late, &lateClock, 8);
    auto lateState = loading;
    int placed = 0;
    for (auto it = lateState.begin(); (it = std::search(it, lateState.end(), clockBytes, clockBytes + 8)) != lateState.end();
         ++placed)
        it = std::copy(late, late + 8, it);
    ASSERT_GT(placed, 0);
    EXPECT_FALSE(core.loadState(lateState));
    EXPECT_EQ(*core.saveState(), loading);
}

TEST(Cx4, StateOfAnIdleChipLoadsFramesLater) {
    SNESCore core(cx4Cartridge(), "cx4");
    core.console().wram[0x100] = 0x80;
    core.console().wram[0x101] = 0xFE;
    for (int i = 0; i < 3; ++i) core.runFrame();
    auto good = *core.saveState();
    core.runFrame();
    EXPECT_TRUE(core.loadState(good));
    EXPECT_EQ(*core.saveState(), good);
}

TEST(Cx4, DMACopiesOverItsBusAndHoldsTheROMMeanwhile) {
    SNESCore core(cx4Cartridge(), "cx4");
    auto& m = core.console();
    m.wram[0x100] = 0x80;
    m.wram[0x101] = 0xFE;
    core.runFrame();
    auto dma = [&](uint32_t source, uint32_t target, uint16_t length) {
        for (int i = 0; i < 3; ++i) m.cpuWrite(0x007F40 + i, static_cast<uint8_t>(source >> (8 * i)), 0);
        m.cpuWrite(0x007F43, static_cast<uint8_t>(length), 0);
        m.cpuWrite(0x007F44, static_cast<uint8_t>(length >> 8), 0);
        for (int i = 0; i < 3; ++i) m.cpuWrite(0x007F45 + i, static_cast<uint8_t>(target >> (8 * i)), 0);
    };
    const auto& rom = core.cartridge().rom;
    dma(0x028000, 0x006100, 32);  // ROM (the program page) to data RAM
    EXPECT_TRUE(m.cx4->dmaEnable);
    EXPECT_TRUE(m.cx4Routed);
    EXPECT_EQ(m.readPages[0x008], nullptr);
    const int64_t start = m.cx4->time;
    EXPECT_EQ(m.cpuRead(0x007F5E, 0) & 0xC0, 0xC0);  // busy until its clock passes the copy
    EXPECT_FALSE(m.cx4->dmaEnable);
    // Each byte waits 1 + 3 chip clocks on the ROM and none on the data RAM.
    EXPECT_EQ(m.cx4->busyUntil - start, 32 * 4 * m.cx4->masterPerChipClock);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(m.cx4->dataRAM[0x100 + i], rom[0x10000 + i]) << i;
    core.runFrame();
    EXPECT_FALSE(m.cx4Routed);
    EXPECT_EQ(m.cpuRead(0x008000, 0), rom[0]);
    // Data RAM back to ROM: the ROM side drops the writes.
    dma(0x006100, 0x008000, 4);
    core.runFrame();
    EXPECT_FALSE(m.cx4->dmaEnable);
    EXPECT_EQ(m.cpuRead(0x008000, 0), rom[0]);
    // ROM to ROM locks the chip with the DMA still requested, until $7F53.
    dma(0x028000, 0x038000, 4);
    core.runFrame();
    EXPECT_TRUE(m.cx4->lock);
    EXPECT_TRUE(m.cx4->dmaEnable);
    EXPECT_TRUE(m.cx4Routed);
    m.cpuWrite(0x007F53, 0, 0);
    EXPECT_FALSE(m.cx4->lock);
}

}  // namespace
