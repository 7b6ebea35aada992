/*
 * Checks, board by board, how register writes move program banks, character banks, nametables and
 * the interrupt line. A test builds a ROM image with makeROM, writes registers through
 * Board::write, and then looks at the page tables through read, chr and ntPage, or calls the
 * mapper's fetch and read hooks where the board answers by itself. Time moves only as a test moves
 * it, through host.cycles, a12Rise, cpuCycle or ppuScanlineStart. Registers keep their values from
 * one check to the next, so the order of writes within a test matters.
 */
#include <gtest/gtest.h>

#include "BoardFixture.hpp"
#include "systems/nes/DiscreteBoards.hpp"
#include "systems/nes/FME7.hpp"
#include "systems/nes/MMC1.hpp"
#include "systems/nes/MMC2.hpp"
#include "systems/nes/MMC3.hpp"
#include "systems/nes/MMC5.hpp"
#include "systems/nes/RAMBO1.hpp"

using namespace vantile;
using namespace vantile::nes;
using vantile::nes::testing::Board;
using vantile::nes::testing::makeROM;

// Expected values count 8 KB program banks and 1 KB character banks, whatever size the board
// switches. A 16 KB bank n reads 2n at $8000 and 2n + 1 at $A000, a 32 KB bank n reads 4n, and an
// 8 KB character bank n reads 8n at address 0.
TEST(DiscreteBoards, SwitchBanksModuloTheROMSize) {
    Board ux(makeROM(2, 8, 0));  // 128 KB
    EXPECT_EQ(ux.read(0xC000), 14);  // last 16 KB bank fixed
    ux.write(0x8000, 255);           // wraps to bank 7
    EXPECT_EQ(ux.read(0x8000), 14);
    ux.write(0x8000, 2);
    EXPECT_EQ(ux.read(0xA000), 5);

    Board small(makeROM(2, 1, 0));  // 16 KB: every bank is the only one
    small.write(0x8000, 3);
    EXPECT_EQ(small.read(0x8000), 0);

    Board cn(makeROM(3, 2, 4));
    cn.write(0x8000, 2);
    EXPECT_EQ(cn.chr(0x0000), 16);
    Board nrom(makeROM(0, 2, 2));  // mapper 0 with 16 KB CHR behaves as CNROM
    nrom.write(0x8000, 1);
    EXPECT_EQ(nrom.chr(0x0400), 9);

    Board ax(makeROM(7, 8, 0));
    EXPECT_EQ(ax.ntPage(3), 0);
    // Low digit 2 picks 32 KB bank 2, which reads 8; bit 4 shows the second ciram page in all
    // quadrants.
    ax.write(0x8000, 0x12);
    EXPECT_EQ(ax.read(0x8000), 8);
    EXPECT_EQ(ax.ntPage(0), 1);

    Board gx(makeROM(66, 8, 4));
    // Program bank in the high digit (3 * 4 = 12), character bank in the low one (1 * 8 = 8).
    // Mapper 11 below has them the other way round.
    gx.write(0x8000, 0x31);
    EXPECT_EQ(gx.read(0x8000), 12);
    EXPECT_EQ(gx.chr(0), 8);

    Board cd(makeROM(11, 8, 4));
    cd.write(0x8000, 0x21);
    EXPECT_EQ(cd.read(0x8000), 4);
    EXPECT_EQ(cd.chr(0), 16);
}

TEST(DiscreteBoards, CPROMBanksUpperCHRRAM) {
    Board b(makeROM(13, 2, 0));
    b.write(0x8000, 2);
    // The cartridge has no character ROM, so there are no bank numbers to read and the page
    // pointers are compared instead. Slot 4 is $1000, and chrWritable holds one bit per 1 KB slot.
    EXPECT_EQ(b.ppu.chr[4], b.cart.chrRAM.data() + 2 * 4096);
    EXPECT_EQ(b.ppu.chr[0], b.cart.chrRAM.data());
    EXPECT_EQ(b.ppu.chrWritable, 0xFF);
}

TEST(DiscreteBoards, Mapper34HasTwoPersonalities) {
    Board bnrom(makeROM(34, 8, 1));
    bnrom.write(0x8000, 3);
    EXPECT_EQ(bnrom.read(0x8000), 12);

    Board nina(makeROM(34, 4, 2, 0x02));  // with work RAM
    nina.write(0x8000, 1);
    EXPECT_EQ(nina.read(0x8000), 0) << "NINA-001 ignores writes to ROM";
    nina.write(0x7FFD, 1);
    // $7FFD picks 32 KB program bank 1 (reads 4), and $7FFF picks the 4 KB character bank at $1000
    // (3 * 4 = 12).
    nina.write(0x7FFF, 3);
    EXPECT_EQ(nina.read(0x8000), 4);
    EXPECT_EQ(nina.chr(0x1000), 12);
    EXPECT_EQ(nina.read(0x7FFF), 3) << "the register byte is stored in RAM too";
}

TEST(DiscreteBoards, CamericaQuattroNINA03) {
    Board cam(makeROM(71, 8, 0));
    cam.write(0x8000, 3);
    EXPECT_EQ(cam.read(0x8000), 0) << "$8000-$8FFF is not a register";
    cam.write(0xC000, 3);
    EXPECT_EQ(cam.read(0x8000), 6);
    cam.write(0x9000, 0x10);
    EXPECT_EQ(cam.ntPage(0), 1);

    Board q(makeROM(232, 16, 0));  // 256 KB: four 64 KB blocks
    // $C000 shows the last 16 KB of the current 64 KB block. A block is eight 8 KB banks, so outer
    // block 2 turns 6 into 2 * 8 + 6 = 22, and the inner bank write leaves that window alone.
    EXPECT_EQ(q.read(0xC000), 6);
    q.write(0x8000, 0x10);  // outer 2
    EXPECT_EQ(q.read(0xC000), 2 * 8 + 6);
    q.write(0xC000, 1);
    EXPECT_EQ(q.read(0x8000), 2 * 8 + 2);
    EXPECT_EQ(q.read(0xC000), 2 * 8 + 6);

    Board n(makeROM(113, 4, 8));
    // $8D: bit 7 sets vertical mirroring, bit 3 gives 32 KB program bank 1 (reads 4), and the low
    // three bits give character bank 5 (5 * 8 = 40).
    n.write(0x4100, 0x80 | 0x08 | 0x05);
    EXPECT_EQ(n.read(0x8000), 4);
    EXPECT_EQ(n.chr(0), 40);
    EXPECT_EQ(n.ntPage(1), 1);
    n.write(0x4000, 0);  // not decoded
    EXPECT_EQ(n.read(0x8000), 4);
}

namespace {
// Sends a five-bit value lowest bit first; the fifth write commits it to the register the address
// selects. The shift register must be empty at the start. Board::write spaces the writes two
// cycles apart, so none is dropped as a back-to-back write.
void mmc1Load(Board& b, int address, int value) {
    for (int i = 0; i < 5; ++i) b.write(address, static_cast<uint8_t>((value >> i) & 1));
}
}  // namespace

TEST(MMC1, SerialLoadsAndIgnoresReadModifyWriteSecondWrite) {
    Board b(makeROM(1, 8, 2));
    EXPECT_EQ(b.read(0xC000), 14);
    mmc1Load(b, 0xE000, 3);
    EXPECT_EQ(b.read(0x8000), 6);

    // A read-modify-write's two writes land on consecutive cycles: only the first counts.
    auto& mmc1 = static_cast<MMC1&>(*b.mapper);
    // Calls cpuWrite directly, because Board::write would add two cycles and the second write
    // would no longer be consecutive.
    b.mapper->cpuWrite(0xE000, 1);
    b.host.cycles += 1;
    b.mapper->cpuWrite(0xE000, 0x80);  // the reset bit is ignored too
    EXPECT_EQ(mmc1.count, 1);
    b.host.cycles += 5;
    // The single 1 accepted above is bit 0, so four more bits complete the load. Bank 1 of 16 KB
    // then reads 2.
    for (int i = 0; i < 4; ++i) b.write(0xE000, 0);
    EXPECT_EQ(b.read(0x8000), 2);  // register = 00001

    mmc1Load(b, 0x8000, 0x10 | 0x02);  // 4 KB CHR, vertical
    mmc1Load(b, 0xA000, 3);
    mmc1Load(b, 0xC000, 6);
    EXPECT_EQ(b.chr(0x0000), 12);
    EXPECT_EQ(b.chr(0x1000), 24 - 16);  // 6 mod 4 banks of 4 KB
    EXPECT_EQ(b.ntPage(1), 1);
    mmc1Load(b, 0xE000, 0x10);  // RAM disabled
    EXPECT_FALSE(b.readable(0x6000));
}

TEST(MMC1, OuterBankOf512KCartridgesInEveryMode) {
    // 512 KB is 64 banks of 8 KB, so the upper 256 KB starts at bank 32. Bit 4 of the $A000
    // register selects that half, and it must apply to the fixed window as well as to the switched
    // one.
    Board b(makeROM(1, 32, 0));
    auto& mmc1 = static_cast<MMC1&>(*b.mapper);
    for (int mode : {0, 2, 3}) {
        mmc1Load(b, 0x8000, mode << 2);
        mmc1Load(b, 0xA000, 0x10);
        mmc1Load(b, 0xE000, 2);
        EXPECT_GE(b.read(0x8000), 32) << mode;
        EXPECT_GE(b.read(0xC000), 32) << mode;
    }
    EXPECT_EQ(b.read(0xC000), 62);  // mode 3: last bank of the upper half
    (void)mmc1;
}

TEST(MMC3, BanksAndIRQCounter) {
    Board b(makeROM(4, 8, 16));
    EXPECT_EQ(b.read(0xE000), 15);
    EXPECT_EQ(b.read(0xC000), 14);
    // Bit 6 swaps the $8000 and $C000 windows and the low bits select R6. The switched bank
    // therefore shows at $C000, and the second-last bank, 14, moves to $8000.
    b.write(0x8000, 0x46);
    b.write(0x8001, 3);
    EXPECT_EQ(b.read(0xC000), 3);
    EXPECT_EQ(b.read(0x8000), 14);
    // Bit 7 exchanges the two character halves, which puts R0's 2 KB pair at $1000. The pair
    // ignores the low bit of its number, so 9 gives banks 8 and 9.
    b.write(0x8000, 0x80);
    b.write(0x8001, 9);  // R0 -> slots 4,5 as 8,9
    EXPECT_EQ(b.chr(0x1000), 8);
    EXPECT_EQ(b.chr(0x1400), 9);
    b.write(0xA000, 1);
    EXPECT_EQ(b.ntPage(1), 0);
    EXPECT_EQ(b.ntPage(2), 1);

    // $C000 sets the latch, $C001 makes the next rise reload the counter, and $E001 enables the
    // interrupt. $E000 later disables it and drops the line.
    b.write(0xC000, 2);
    b.write(0xC001, 0);
    b.write(0xE001, 0);
    b.a12Rise();  // reload to 2
    b.a12Rise();  // 1
    EXPECT_FALSE(b.mapper->irqLine);
    b.a12Rise();  // 0 -> IRQ
    EXPECT_TRUE(b.mapper->irqLine);
    b.write(0xE000, 0);
    EXPECT_FALSE(b.mapper->irqLine);
}

TEST(MMC3, LatchZeroFiresEveryRiseAndShortLowPulsesAreFiltered) {
    Board b(makeROM(4, 8, 16));
    b.write(0xC000, 0);
    b.write(0xC001, 0);
    b.write(0xE001, 0);
    for (int i = 0; i < 3; ++i) {
        b.a12Rise();
        EXPECT_TRUE(b.mapper->irqLine) << i;
        // The line stays up until $E000 acknowledges it, so each turn must lower and re-enable it
        // for the next rise to prove anything.
        b.write(0xE000, 0);
        b.write(0xE001, 0);
    }
    auto& mmc3 = static_cast<MMC3&>(*b.mapper);
    b.write(0xC000, 5);
    b.write(0xC001, 0);
    b.a12Rise();
    EXPECT_EQ(mmc3.irqCounter, 5);
    b.a12Rise(2);  // 8x16 sprite fetches: A12 low for only two cycles
    b.a12Rise(1);
    // Background at $1000: low from the last name-table fetch of a line to the first
    // pattern fetch of the next, nine dots, three cycles.
    b.a12Rise(3);
    EXPECT_EQ(mmc3.irqCounter, 5);
    b.a12Rise(4);
    EXPECT_EQ(mmc3.irqCounter, 4);
}

TEST(MMC3, MMC6RAMHalvesAndProtection) {
    auto rom = makeROM(4, 8, 16, 0, 0x08);  // NES 2.0 submapper 1
    rom[8] = 0x10;
    rom[10] = 0x07;
    Board b(rom);
    EXPECT_FALSE(b.readable(0x6000));
    EXPECT_TRUE(static_cast<MMC3&>(*b.mapper).mmc6);
    b.write(0x8000, 0x20);  // enable
    // Two bits per half: bits 4 and 5 write and read the lower half, bits 6 and 7 the upper one.
    b.write(0xA001, 0xF0);  // both halves readable and writable
    b.write(0x7001, 0x11);
    b.write(0x7201, 0x22);
    // The second argument is what the bus holds if the board does not answer. A disabled half
    // reads 0 while the other half is readable; with both disabled, the $EE comes back.
    EXPECT_EQ(b.mapper->cpuReadHook(0x7001, 0xEE), 0x11);
    EXPECT_EQ(b.mapper->cpuReadHook(0x7C01, 0xEE), 0x11) << "1 KB mirrored";
    EXPECT_EQ(b.mapper->cpuReadHook(0x7201, 0xEE), 0x22);
    b.write(0xA001, 0x20);  // only the lower half readable
    EXPECT_EQ(b.mapper->cpuReadHook(0x7201, 0xEE), 0x00);
    EXPECT_EQ(b.mapper->cpuReadHook(0x7001, 0xEE), 0x11);
    b.write(0x7001, 0x99);  // not writable
    EXPECT_EQ(b.mapper->cpuReadHook(0x7001, 0xEE), 0x11);
    b.write(0xA001, 0x00);
    EXPECT_EQ(b.mapper->cpuReadHook(0x7001, 0xEE), 0xEE) << "open bus with both halves disabled";
}

TEST(MMC3, TxSROMAndTQROMWirings) {
    Board s(makeROM(118, 8, 16));
    s.write(0x8000, 0);
    s.write(0x8001, 0x80);  // R0 bit 7: nametables 0,1 -> page 1
    EXPECT_EQ(s.ntPage(0), 1);
    EXPECT_EQ(s.ntPage(2), 0);

    Board q(makeROM(119, 8, 8));
    q.write(0x8000, 2);
    q.write(0x8001, 0x43);  // R2 with bit 6: CHR RAM bank 3
    EXPECT_EQ(q.ppu.chr[4], q.cart.chrRAM.data() + 3 * 1024);
    EXPECT_TRUE(q.ppu.chrWritable & 0x10);
    // $8000 still selects R2. Without bit 6 the same register now names character ROM bank 5.
    q.write(0x8001, 0x05);
    EXPECT_EQ(q.chr(0x1000), 5);
}

TEST(MMC2, LatchSwitchesOnlyForLaterFetches) {
    Board b(makeROM(9, 8, 16));
    b.write(0xB000, 1);  // $0000 when latch0 = 0 ($FD)
    b.write(0xC000, 2);  // $0000 when latch0 = 1 ($FE)
    b.write(0xD000, 3);
    b.write(0xE000, 4);
    // The left latch starts at $FE, so bank 2 of 4 KB shows (2 * 4 = 8). $0FD8 lies in the fourth
    // kilobyte of that bank, hence the 8 + 3 below.
    EXPECT_EQ(b.chr(0), 8);
    EXPECT_EQ(b.mapper->ppuFetch(0x0FD8, 2), 8 + 3) << "the fetch that trips the latch still sees the old bank";
    EXPECT_EQ(b.chr(0), 4);
    b.mapper->ppuFetch(0x0FE9, 2);  // MMC2 needs exactly $0FE8 on the left table
    EXPECT_EQ(b.chr(0), 4);
    // The right table accepts a range of addresses, not one exact address, so $1FDE trips it and
    // selects bank 3 (reads 12).
    b.mapper->ppuFetch(0x1FDE, 5);
    EXPECT_EQ(b.chr(0x1000), 12);
    b.write(0xA000, 3);
    EXPECT_EQ(b.read(0x8000), 3);
    EXPECT_EQ(b.read(0xA000), 13);

    Board m4(makeROM(10, 8, 16));
    m4.write(0xB000, 1);
    // Mapper 10 takes a range on the left table too, so $0FDB trips the latch here.
    m4.mapper->ppuFetch(0x0FDB, 2);
    EXPECT_EQ(m4.chr(0), 4);
}

TEST(FME7, CommandsAndCycleIRQ) {
    auto rom = makeROM(69, 16, 16);
    Board b(rom);
    b.write(0x8000, 9);
    b.write(0xA000, 5);
    EXPECT_EQ(b.read(0x8000), 5);
    b.write(0x8000, 8);
    b.write(0xA000, 0xC1);  // RAM at $6000
    EXPECT_EQ(b.cpu.pages[6], b.cart.prgRAM.data());
    b.write(0x8000, 8);
    b.write(0xA000, 0x03);
    EXPECT_EQ(b.read(0x6000), 3);
    b.write(0x8000, 12);
    b.write(0xA000, 3);
    EXPECT_EQ(b.ntPage(0), 1);

    // Commands 14 and 15 set the counter's low and high bytes, and 13 starts it. From 2, two
    // cycles reach 0 without an interrupt; the third wraps it and raises the line.
    b.write(0x8000, 14);
    b.write(0xA000, 2);
    b.write(0x8000, 15);
    b.write(0xA000, 0);
    b.write(0x8000, 13);
    b.write(0xA000, 0x81);
    for (int i = 0; i < 2; ++i) b.mapper->cpuCycle();
    EXPECT_FALSE(b.mapper->irqLine);
    b.mapper->cpuCycle();  // 0 -> $FFFF
    EXPECT_TRUE(b.mapper->irqLine);
    EXPECT_EQ(static_cast<FME7&>(*b.mapper).irqCounter, 0xFFFF);
}

TEST(RAMBO1, ReloadRulesAndCycleMode) {
    Board b(makeROM(64, 8, 16));
    auto& r = static_cast<RAMBO1&>(*b.mapper);
    // A forced reload is not a plain copy of the latch: 4 loads 5, while 0 below loads 0.
    b.write(0xC000, 4);
    b.write(0xC001, 0);
    b.a12Rise();
    EXPECT_EQ(r.irqCounter, 5);

    b.write(0xC000, 0);
    b.write(0xC001, 0);
    b.write(0xE001, 0);
    b.a12Rise();
    EXPECT_EQ(r.irqCounter, 0);
    EXPECT_FALSE(b.mapper->irqLine) << "A12 mode raises the line a cycle late";
    b.mapper->cpuCycle();
    EXPECT_FALSE(b.mapper->irqLine);
    b.mapper->cpuCycle();
    EXPECT_TRUE(b.mapper->irqLine);
    b.write(0xE000, 0);

    b.write(0xC000, 1);
    b.write(0xC001, 1);  // cycle mode
    b.write(0xE001, 0);
    // In cycle mode the counter moves once per four CPU cycles, so the first four reload it and
    // the next four bring it to 0.
    for (int i = 0; i < 4; ++i) b.mapper->cpuCycle();  // reload to 1
    EXPECT_EQ(r.irqCounter, 1);
    for (int i = 0; i < 4; ++i) b.mapper->cpuCycle();
    EXPECT_TRUE(b.mapper->irqLine);

    b.write(0x8000, 0x20);  // 1 KB mode
    // The select value carries bit 5 again together with register number 8, so the 1 KB mode stays
    // on while R8 is written.
    b.write(0x8000, 0x28);
    b.write(0x8001, 11);  // R8
    EXPECT_EQ(b.chr(0x0400), 11);
}

// Both A12-counting boards clock only after A12 stayed low for more than three CPU
// cycles (nine dots with the background at $1000 is exactly three).
TEST(A12Counters, LowsOfUpToThreeCyclesAreFiltered) {
    for (const int mapper : {4, 64}) {
        SCOPED_TRACE(mapper);
        Board b(makeROM(mapper, 8, 16));
        // The cast must match the board built above, since both counters are reached through the
        // same Mapper pointer.
        const auto counter = [&] {
            return mapper == 4 ? static_cast<MMC3&>(*b.mapper).irqCounter : static_cast<RAMBO1&>(*b.mapper).irqCounter;
        };
        b.write(0xC000, 9);
        b.write(0xC001, 0);
        b.a12Rise();
        const int loaded = counter();
        // The lows add up to six cycles, but A12 goes high between them, so each is judged alone
        // and none clocks the counter.
        for (const int low : {1, 2, 3}) {
            b.a12Rise(low);
            EXPECT_EQ(counter(), loaded) << low;
        }
        b.a12Rise(4);
        EXPECT_EQ(counter(), loaded - 1);
    }
}

TEST(MMC5, RegistersRAMProtectAndMultiplier) {
    auto rom = makeROM(5, 16, 16);
    Board b(rom);
    // Both factors start at 255: 65025 is $FE01, read as $01 here and $FE from $5206.
    EXPECT_EQ(b.mapper->cpuReadLow(0x5205, 0), (255 * 255) & 0xFF);
    EXPECT_EQ(b.mapper->cpuReadLow(0x5206, 0), (255 * 255) >> 8);
    b.write(0x5205, 7);
    b.write(0x5206, 9);
    EXPECT_EQ(b.mapper->cpuReadLow(0x5205, 0), 63);

    EXPECT_EQ(b.read(0xE000), 31);
    b.write(0x6000, 0x42);
    EXPECT_EQ(b.read(0x6000), 0) << "RAM is write-protected until $5102=2 and $5103=1";
    b.write(0x5102, 2);
    b.write(0x5103, 1);
    b.write(0x6000, 0x42);
    EXPECT_EQ(b.read(0x6000), 0x42);

    b.write(0x5114, 0x85);  // mode 3, $8000 = ROM bank 5
    EXPECT_EQ(b.read(0x8000), 5);
    b.write(0x5115, 0x01);  // $A000 = RAM bank 1
    EXPECT_EQ(b.cpu.pages[10], b.cart.prgRAM.data() + 8192);
    b.write(0x5100, 1);      // 16 KB mode: $8000 from $5115
    // Bit 7 selects ROM. The number still counts 8 KB banks with the low bit ignored, so 6 maps
    // banks 6 and 7.
    b.write(0x5115, 0x86);  // ROM 16 KB bank 3
    EXPECT_EQ(b.read(0x8000), 6);
    EXPECT_EQ(b.read(0xA000), 7);
}

TEST(MMC5, NametablesFillAndExtendedAttributes) {
    Board b(makeROM(5, 16, 16));
    auto& m = *b.mapper;
    // Two bits per quadrant, lowest first: $44 is 0, 1, 0, 1.
    b.write(0x5105, 0x44);  // vertical: quadrants 0,2 -> page 0; 1,3 -> page 1
    m.ppuWriteNotify(0x2000, 0x11);
    m.ppuWriteNotify(0x2400, 0x22);
    EXPECT_EQ(b.ppu.ciram[0], 0x11);
    EXPECT_EQ(b.ppu.ciram[1024], 0x22);
    EXPECT_EQ(m.ppuFetch(0x2800, 0), 0x11);

    b.write(0x5105, 0xFF);  // all fill
    b.write(0x5106, 0x3C);
    b.write(0x5107, 2);
    EXPECT_EQ(m.ppuFetch(0x2000, 0), 0x3C);
    // Palette 2 is repeated for all four parts of the attribute byte: binary 10101010.
    EXPECT_EQ(m.ppuFetch(0x23C0, 1), 0xAA);

    // Extended attributes: each tile picks its own 4 KB bank and palette.
    b.write(0x5104, 1);
    auto& mmc5 = static_cast<MMC5&>(m);
    // No scanline has started in this test, so the in-frame state is set by hand.
    mmc5.inFrame = true;
    b.write(0x5C05, 0xC3);
    b.write(0x5101, 3);
    b.write(0x5120, 9);  // set A, would give bank 9 without extended attributes
    // This name-table fetch of tile 5 must come first: it picks the entry at $5C05 for the
    // attribute and pattern fetches that follow. In $C3 the top bits give palette 3 ($FF) and the
    // rest 4 KB bank 3.
    m.ppuFetch(0x2005, 0);
    EXPECT_EQ(m.ppuFetch(0x23C0, 1), 0xFF);
    EXPECT_EQ(m.ppuFetch(0x0010, 2), 12) << "4 KB bank 3 = 1 KB bank 12";
}

TEST(MMC5, CharacterSetsFollowSpriteSize) {
    Board b(makeROM(5, 16, 32));
    auto& m = *b.mapper;
    b.write(0x5101, 3);
    b.write(0x5120, 1);  // set A slot 0
    b.write(0x5128, 2);  // set B slot 0, written last
    // With 8x8 sprites the set written last serves both background (kind 2) and sprite (kind 5)
    // fetches.
    EXPECT_EQ(m.ppuFetch(0x0000, 2), 2);
    EXPECT_EQ(m.ppuFetch(0x0000, 5), 2);
    b.host.ctrl = 0x20;  // 8x16 sprites: backgrounds from B, sprites from A
    EXPECT_EQ(m.ppuFetch(0x0000, 2), 2);
    EXPECT_EQ(m.ppuFetch(0x0000, 5), 1);
    // Set A is now the last one written, yet with 8x16 sprites the background stays on set B.
    b.write(0x5120, 3);
    EXPECT_EQ(m.ppuFetch(0x0000, 2), 2);
}

TEST(MMC5, ScanlineIRQ) {
    Board b(makeROM(5, 16, 16));
    auto& m = *b.mapper;
    b.write(0x5203, 0);
    b.write(0x5204, 0x80);
    for (int line = 0; line < 240; ++line) m.ppuScanlineStart(line, true);
    EXPECT_FALSE(m.irqLine) << "target 0 never fires";
    m.ppuScanlineStart(240, true);
    b.write(0x5203, 3);
    for (int line = 0; line <= 3; ++line) m.ppuScanlineStart(line, true);
    EXPECT_TRUE(m.irqLine);
    // $C0 is the pending bit plus the in-frame bit. Reading acknowledges the interrupt, so the
    // second read shows only $40.
    EXPECT_EQ(m.cpuReadLow(0x5204, 0), 0xC0);
    EXPECT_FALSE(m.irqLine);
    EXPECT_EQ(m.cpuReadLow(0x5204, 0), 0x40);
}

TEST(BoardState, RegistersRoundTripAndBadArraysFail) {
    for (int mapperNumber : {1, 4, 5, 9, 64, 69, 232}) {
        Board a(makeROM(mapperNumber, 16, 16));
        a.write(0x8000, 1);
        a.write(0xC000, 1);
        StateWriter w;
        a.mapper->saveBoard(w);
        Board b(makeROM(mapperNumber, 16, 16));
        StateReader r(w.data);
        b.mapper->loadBoard(r);
        EXPECT_TRUE(r.ok()) << mapperNumber;
        // Nothing left over means loadBoard reads exactly as much as saveBoard wrote; the second
        // save then shows that the values arrived unchanged.
        EXPECT_EQ(r.remaining(), 0) << mapperNumber;
        StateWriter again;
        b.mapper->saveBoard(again);
        EXPECT_EQ(again.data, w.data) << mapperNumber;
    }
    // An MMC3 state whose register array is not 8 long.
    StateWriter w;
    w.integer(0);
    w.array(std::vector<int64_t>(9, 0));
    // More integers follow the nine-entry array, so the data does not simply run out at the bad
    // array.
    for (int i = 0; i < 12; ++i) w.integer(0);
    Board b(makeROM(4, 8, 8));
    StateReader r(w.data);
    b.mapper->loadBoard(r);
    EXPECT_TRUE(r.failed());
}
