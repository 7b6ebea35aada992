// The sub board: both memory maps, word RAM hand-over and 1M views, the interrupt
// controller, timer, stopwatch, fader, backup RAM, graphics unit, transfers, sound
// steps and the board's state.

#include "systems/megadrive/megacd/SegaCD.hpp"
#include "systems/megadrive/megacd/tests/DiscFixture.hpp"

#include <gtest/gtest.h>

namespace vantile::md {
namespace {

constexpr int64_t ntsc = 53693175;

struct Board : ::testing::Test {
    SegaCD board{std::vector<uint8_t>(131072, 0x4E), testing::openDisc(), ntsc};
    void runSub(int64_t clocks) { board.run(board.subToMaster(board.sub().cycles + clocks)); }
    uint16_t mainReg(uint32_t r) { return board.mainRegisterRead16(0xA12000 + r); }
    void mainPoke(uint32_t a, std::initializer_list<uint16_t> words) {
        for (uint16_t w : words) {
            board.mainWrite8(a, static_cast<uint8_t>(w >> 8));
            board.mainWrite8(a + 1, static_cast<uint8_t>(w));
            a += 2;
        }
    }
};

TEST_F(Board, PowerOnAndSubCPUReleaseAndHold) {
    EXPECT_EQ(mainReg(0x00), 0x0002);
    EXPECT_EQ(mainReg(0x02), 0x0001);
    EXPECT_EQ(board.mainRead16(0x70), 0xFFFF);
    EXPECT_EQ(board.mainRead16(0x72), 0xFFFF);
    board.mainRegisterWrite16(0xA12006, 0x1234);
    EXPECT_EQ(board.mainRead16(0x72), 0x1234);
    EXPECT_EQ(board.mainRead16(0x40072), 0x1234);  // repeated every 256 KB
    EXPECT_EQ(board.mainRead16(0x100), 0x4E4E);
    // Through the program RAM window: vectors and a loop that counts in status word 1.
    mainPoke(0x020000, {0x0007, 0xFFF0, 0x0000, 0x0200});
    mainPoke(0x020200, {0x33FC, 0x1234, 0x00FF, 0x8020, 0x5279, 0x00FF, 0x8022, 0x60F8});
    EXPECT_EQ(board.prgRAM[0x201], 0xFC);
    runSub(1000);
    EXPECT_EQ(board.commStatus[0], 0);  // still held
    board.mainRegisterWrite8(0xA12001, 0x01);
    EXPECT_EQ(mainReg(0x00), 0x0001);
    runSub(1000);
    EXPECT_EQ(board.commStatus[0], 0x1234);
    EXPECT_EQ(board.sub().ssp(), 0x7FFF0u);
    uint16_t count = board.commStatus[1];
    EXPECT_GT(count, 10);
    board.mainRegisterWrite8(0xA12001, 0x03);  // bus request: held, no new reset
    EXPECT_EQ(mainReg(0x00), 0x0003);
    runSub(1000);
    EXPECT_EQ(board.commStatus[1], count);
    board.mainRegisterWrite8(0xA12001, 0x01);
    runSub(1000);
    EXPECT_GT(board.commStatus[1], count);
    EXPECT_EQ(board.commStatus[0], 0x1234);
    // Reset and release again: the program starts over.
    board.commStatus[0] = 0;
    board.mainRegisterWrite8(0xA12001, 0x00);
    board.mainRegisterWrite8(0xA12001, 0x01);
    runSub(100);
    EXPECT_EQ(board.commStatus[0], 0x1234);
}

TEST_F(Board, WordRAMHandOver) {
    // Each step: who writes ($A12003 for the main CPU, $FF8003 for the sub CPU), the
    // byte, then bits 2-0 of $A12002 and what the main CPU's word RAM read gives.
    struct Step {
        bool main;
        uint8_t value;
        uint16_t bits;
        bool mainOwns;
    } steps[] = {
        {true, 0x02, 0x2, false},   // DMNA: to the sub CPU
        {true, 0x02, 0x2, false},   // again: nothing changes
        {false, 0x00, 0x2, false},  // RET 0 in 2M does nothing
        {false, 0x01, 0x1, true},   // RET 1: back to the main CPU
        {true, 0x00, 0x1, true},    // DMNA 0 in 2M does nothing
        {false, 0x04, 0x4, true},   // 1M, RET 0
        {false, 0x05, 0x5, true},   // swap banks
        {true, 0x00, 0x7, true},    // 1M: DMNA 0 raises DMNA
        {false, 0x05, 0x7, true},   // same RET: DMNA stays
        {false, 0x04, 0x4, true},   // other RET: DMNA cleared
        {true, 0x02, 0x4, true},    // 1M: DMNA 1 records a request
        {false, 0x00, 0x2, false},  // back to 2M with RET 0 and a request: sub CPU
        {false, 0x01, 0x1, true},
        {false, 0x04, 0x4, true},
        {false, 0x01, 0x1, true},   // back to 2M without a request: main CPU
    };
    board.wordRAM[0] = 0xAB;
    board.wordRAM[1] = 0xCD;
    int i = 0;
    for (const Step& s : steps) {
        if (s.main) board.mainRegisterWrite8(0xA12003, s.value);
        else board.write8(0xFF8003, s.value);
        EXPECT_EQ(mainReg(0x02) & 7, s.bits) << "step " << i;
        EXPECT_EQ(board.read16(0xFF8002) & 7, s.bits) << "step " << i;
        if (!(s.bits & 4)) {
            EXPECT_EQ(board.mainWordRAMRead16(0x200000), s.mainOwns ? 0xABCD : 0xFFFF) << "step " << i;
            EXPECT_EQ(board.read16(0x080000), s.mainOwns ? 0 : 0xABCD) << "step " << i;
        }
        ++i;
    }
    // 2M with the sub CPU owning word RAM: main writes are lost, the sub CPU's land.
    board.mainRegisterWrite8(0xA12003, 0x02);
    board.mainWrite8(0x200000, 0x11);
    board.write16(0x080002, 0x5566);
    EXPECT_EQ(board.wordRAM[0], 0xAB);
    EXPECT_EQ(board.wordRAM[2], 0x55);
}

TEST_F(Board, OneMegabitViews) {
    board.write8(0xFF8003, 0x04);  // 1M, RET 0: main sees bank 0, sub bank 1
    board.mainWrite8(0x200000, 0x12);
    board.mainWrite8(0x200001, 0x34);
    EXPECT_EQ(board.wordRAM[0], 0x12);
    EXPECT_EQ(board.wordRAM[1], 0x34);
    board.wordRAM[2] = 0xA7;
    EXPECT_EQ(board.read8(0x080000), 0x0A);  // high nibble of bank 1's first byte
    EXPECT_EQ(board.read8(0x080001), 0x07);
    EXPECT_EQ(board.read16(0x0C0000), 0xA700);
    // The cell image: bank words through the main CPU's 0x220000 window.
    struct Cell {
        uint32_t address, word;
    } cells[] = {{0x220000, 0x0000}, {0x220002, 0x0001}, {0x220004, 0x0080}, {0x230000, 0x8000},
                 {0x23FFFE, 0xFFFF}, {0x260004, 0x0080}};
    for (const Cell& c : cells) {
        board.wordRAM[c.word * 4] = static_cast<uint8_t>(c.word >> 8);
        board.wordRAM[c.word * 4 + 1] = static_cast<uint8_t>(c.word);
        EXPECT_EQ(board.mainWordRAMRead16(c.address), c.word) << std::hex << c.address;
    }
    board.write8(0xFF8003, 0x05);  // swap: main bank 1, DMNA cleared
    EXPECT_EQ(board.mainWordRAMRead16(0x200000), 0xA700);
    // Dot writes under the priority modes: (mode, old dot, new dot) -> result.
    struct Dot {
        uint8_t mode, old, value, result;
    } dots[] = {{0, 5, 0, 0}, {0, 5, 3, 3}, {1, 5, 3, 5}, {1, 0, 3, 3}, {2, 5, 0, 5}, {2, 5, 3, 3}, {3, 5, 0, 0}};
    for (const Dot& d : dots) {
        board.write8(0xFF8003, static_cast<uint8_t>(0x05 | d.mode << 3));
        board.wordRAM[0] = static_cast<uint8_t>(d.old << 4);
        board.write8(0x080000, d.value);
        EXPECT_EQ(board.read8(0x080000), d.result) << int(d.mode) << " " << int(d.old) << " " << int(d.value);
    }
}

TEST_F(Board, CommunicationWordsAndFlags) {
    board.mainRegisterWrite16(0xA1200E, 0x12AB);
    EXPECT_EQ(board.commFlags, 0xAB00);
    board.mainRegisterWrite8(0xA1200F, 0x34);
    EXPECT_EQ(board.commFlags, 0x3400);
    board.write8(0xFF800E, 0x56);
    EXPECT_EQ(board.commFlags, 0x3456);
    board.mainRegisterWrite16(0xA12010, 0xBEEF);
    board.mainRegisterWrite16(0xA12020, 0x1111);  // the main CPU cannot write status words
    board.write16(0xFF8010, 0x2222);             // nor the sub CPU command words
    board.write16(0xFF802E, 0xCAFE);
    EXPECT_EQ(board.read16(0xFF8010), 0xBEEF);
    EXPECT_EQ(mainReg(0x20), 0);
    EXPECT_EQ(mainReg(0x2E), 0xCAFE);
}

TEST_F(Board, InterruptsTimerAndStopwatch) {
    board.mainRegisterWrite8(0xA12000, 0x01);  // IFL2 while masked: noted, not requested
    EXPECT_EQ(mainReg(0x00) & 0x0100, 0x0100);
    board.write8(0xFF8033, 0xFF);
    EXPECT_EQ(board.read16(0xFF8032), 0x7E);
    EXPECT_EQ(board.pending, 0);
    EXPECT_EQ(mainReg(0x00) & 0x8000, 0x8000);
    board.mainRegisterWrite8(0xA12000, 0x01);
    EXPECT_EQ(board.pending, 0x04);
    EXPECT_EQ(board.sub().irqLevel, 2);
    EXPECT_EQ(board.interruptAcknowledge(2), 26);
    EXPECT_FALSE(board.ifl2);
    EXPECT_EQ(board.sub().irqLevel, 0);
    // A word write of 0x0100 to $A12000 also holds the sub CPU in reset.
    board.mainRegisterWrite8(0xA12001, 0x01);
    board.mainRegisterWrite16(0xA12000, 0x0100);
    EXPECT_TRUE(board.subReset);
    // Timer value 1: level 3 every 384 sub clocks, while the sub CPU is held.
    board.write8(0xFF8033, 0x08);
    board.write8(0xFF8031, 1);
    runSub(383);
    EXPECT_EQ(board.pending & 0x08, 0);
    runSub(1);
    EXPECT_EQ(board.pending & 0x08, 0x08);
    board.interruptAcknowledge(3);
    runSub(384);
    EXPECT_EQ(board.pending & 0x08, 0x08);
    board.interruptAcknowledge(3);
    board.write8(0xFF8031, 0);
    runSub(2000);
    EXPECT_EQ(board.pending & 0x08, 0);
    // Stopwatch: 384-clock units, 12 bits, cleared only by the sub CPU.
    board.write8(0xFF800C, 0);
    EXPECT_EQ(mainReg(0x0C), 0);
    runSub(384);
    EXPECT_EQ(board.read16(0xFF800C), 1);
    runSub(4095 * 384);
    EXPECT_EQ(mainReg(0x0C), 0);
}

TEST_F(Board, FaderWrites) {
    struct Case {
        bool word;
        uint32_t address;
        uint16_t value;
        int fader;
    } cases[] = {{true, 0xFF8034, 0x4000, 1024}, {true, 0xFF8034, 0x8000, 0}, {true, 0xFF8034, 0x2000, 512},
                 {false, 0xFF8034, 0x40, 1024}, {false, 0xFF8035, 0xF0, 1024}, {false, 0xFF8034, 0x20, 512},
                 {false, 0xFF8035, 0x70, 519}, {false, 0xFF8034, 0x10, 263}};
    for (const Case& c : cases) {
        if (c.word) board.write16(c.address, c.value);
        else board.write8(c.address, static_cast<uint8_t>(c.value));
        EXPECT_EQ(board.fader, c.fader) << std::hex << c.address << " " << c.value;
    }
}

TEST_F(Board, BackupRAMAndProgramRAMProtection) {
    EXPECT_EQ(board.read8(0xFE3F81), 0x5F);
    EXPECT_EQ(board.read8(0xFE3FC1), 'S');
    EXPECT_EQ(board.read16(0xFE3FC0), 0xFF00 | 'S');
    for (int i = 0; i < 0x1FC0; ++i) ASSERT_EQ(board.backupRAM[i], 0) << i;
    board.write8(0xFE0000, 0x12);
    board.write8(0xFE0001, 0x34);
    EXPECT_EQ(board.backupRAM[0], 0x34);
    EXPECT_EQ(board.read8(0xFE4001), 0x34);
    EXPECT_EQ(board.read8(0xFE0000), 0xFF);
    board.mainRegisterWrite8(0xA12002, 0x02);  // protect the first 1 KB from the sub CPU
    board.write16(0x000200, 0x1234);
    board.write8(0x000400, 0x56);
    EXPECT_EQ(board.prgRAM[0x200], 0);
    EXPECT_EQ(board.prgRAM[0x400], 0x56);
    board.mainWrite8(0x020200, 0x77);  // the main CPU's window ignores it
    EXPECT_EQ(board.prgRAM[0x200], 0x77);
    board.mainRegisterWrite8(0xA12003, 0x40);  // bank 1
    board.mainWrite8(0x020001, 0x99);
    EXPECT_EQ(board.prgRAM[0x20001], 0x99);
}

TEST_F(Board, FirmwareImagesArePaddedOrCut) {
    struct Case {
        size_t size;
        uint16_t at0, atEnd;  // the words at 0x000000 and 0x01FFFE
    } cases[] = {{4, 0x1122, 0xFFFF}, {131072 + 6, 0x1122, 0x1122}};
    for (const Case& c : cases) {
        std::vector<uint8_t> image(c.size);
        for (size_t i = 0; i < c.size; ++i) image[i] = (i & 1) ? 0x22 : 0x11;
        SegaCD b{image, testing::openDisc(), ntsc};
        EXPECT_EQ(b.bios.size(), 131072u);
        EXPECT_EQ(b.mainRead16(0x000000), c.at0) << c.size;
        EXPECT_EQ(b.mainRead16(0x01FFFE), c.atEnd) << c.size;
    }
}

TEST_F(Board, SubRegisterBytesFontAndPCMWindow) {
    // Font: colour 1 bits as 0xA, 0 bits as 0x3; bits 15-12 at $FF8050, bit 15 on top.
    board.write8(0xFF804D, 0xA3);
    board.write16(0xFF804E, 0x8421);
    struct Word {
        uint32_t address;
        uint16_t value;
    } words[] = {{0xFF8050, 0xA333}, {0xFF8052, 0x3A33}, {0xFF8054, 0x33A3}, {0xFF8056, 0x333A},
                 {0xFF804C, 0x00A3}, {0xFF804E, 0x8421}, {0xFF8000, 0x0001}, {0xFF8066, 0x0000},
                 {0xFF8100, 0x0000}, {0x0E0000, 0x0000}, {0xFF8068, 0x0000}};
    for (const Word& w : words) EXPECT_EQ(board.read16(w.address), w.value) << std::hex << w.address;
    board.write8(0xFF8000, 0xFF);
    EXPECT_EQ(board.read16(0xFF8000), 0x0301);  // two LED bits
    board.write16(0xFF804C, 0x1234);            // the colour is written only at the odd byte
    EXPECT_EQ(board.fontColor, 0x34);
    // Drive status bytes: a byte read takes the byte itself, a word read two of them.
    for (int i = 0; i < 10; ++i) board.drive.rx[i] = static_cast<uint8_t>(0x10 + i);
    EXPECT_EQ(board.read8(0xFF8038), 0x10);
    EXPECT_EQ(board.read8(0xFF8041), 0x19);
    EXPECT_EQ(board.read16(0xFF8038), 0x1011);
    EXPECT_EQ(board.read16(0xFF8040), 0x1819);
    board.write8(0xFF8038, 0x77);  // read only
    EXPECT_EQ(board.drive.rx[0], 0x10);
    // The data register: a byte read of $FF8006 does not read (nor advance) it.
    board.drive.registerAddress = 1;
    EXPECT_EQ(board.read8(0xFF8006), 0);
    EXPECT_EQ(board.drive.registerAddress, 1);
    EXPECT_EQ(board.read8(0xFF8007), 0xFF);  // ifstat
    EXPECT_EQ(board.drive.registerAddress, 2);
    EXPECT_EQ(board.read16(0xFF8004) & 0x000F, 2);
    board.write16(0xFF8004, 0x0305);  // destination 3, register 5
    EXPECT_EQ(board.read16(0xFF8004) & 0x070F, 0x0305);
    board.write16(0xFF8006, 0xAA12);  // the low byte goes to the register
    EXPECT_EQ(board.drive.dac >> 8, 0x12);
    // PCM: registers at odd addresses from $FF0001, positions from $FF0021, the wave
    // window from $FF2001 under the chip's wave bank; mirrored at $FF4000.
    board.write8(0xFF000F, 0x85);  // register 7: chip on, wave bank 0x5000
    EXPECT_TRUE(board.pcm.enabled);
    EXPECT_EQ(board.pcm.waveBank, 0x5000);
    board.write8(0xFF2003, 0x66);
    EXPECT_EQ(board.pcm.ram[0x5001], 0x66);
    EXPECT_EQ(board.read8(0xFF6003), 0x66);
    EXPECT_EQ(board.read16(0xFF2002), 0xFF66);
    EXPECT_EQ(board.read8(0xFF2002), 0xFF);  // even bytes
    board.write16(0xFF2004, 0x1277);         // a word write passes its low byte
    EXPECT_EQ(board.pcm.ram[0x5002], 0x77);
    board.pcm.channels[2].address = 0x0ABCD800;  // bits 18-11 at the even byte, 26-19 at the odd
    EXPECT_EQ(board.read8(0xFF0029), static_cast<uint8_t>(0x0ABCD800 >> 11));
    EXPECT_EQ(board.read8(0xFF002B), static_cast<uint8_t>(0x0ABCD800 >> 19));
    EXPECT_EQ(board.read8(0xFF0013), 0);       // register 9: nothing there
    // tas sets bit 7 and returns the byte before.
    board.prgRAM[0x1000] = 0x12;
    EXPECT_EQ(board.tas(0x001000), 0x12);
    EXPECT_EQ(board.prgRAM[0x1000], 0x92);
}

TEST_F(Board, MaskedPendingLevelIsTakenWhenUnmasked) {
    board.write8(0xFF8033, 0x20);
    board.request(5);
    EXPECT_EQ(board.sub().irqLevel, 5);
    board.write8(0xFF8033, 0x00);  // masked: kept pending, not signalled
    EXPECT_EQ(board.sub().irqLevel, 0);
    EXPECT_EQ(board.pending, 0x20);
    board.request(4);  // a masked source is lost
    EXPECT_EQ(board.pending, 0x20);
    board.write8(0xFF8033, 0x30);
    EXPECT_EQ(board.sub().irqLevel, 5);
    EXPECT_EQ(board.interruptAcknowledge(5), 29);
    EXPECT_EQ(board.sub().irqLevel, 0);
    // Either byte of the trace-table register starts the graphics unit.
    for (uint32_t a : {0xFF8066u, 0xFF8067u}) {
        board.graphicsBusy = false;
        board.write8(a, 0x00);
        EXPECT_TRUE(board.graphicsBusy) << std::hex << a;
    }
}

// ---- graphics unit

struct Graphics : Board {
    // A 16-dot stamp number 1 whose corners are 4 (0,0), 5 (15,0), 6 (0,15) and 7 (15,15),
    // on a 256-dot map at 0x10000; the image buffer at 0x20000, one cell high.
    void SetUp() override {
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c) stampDot(c, r, static_cast<uint8_t>(4 + (c == 15) + 2 * (r == 15)));
        board.write16(0xFF8058, 0);           // 16-dot stamps, 256-dot map, no repeat
        board.write16(0xFF805A, 0x10000 / 4);
        board.write16(0xFF805C, 0);
        board.write16(0xFF805E, 0x20000 / 4);
        board.write16(0xFF8060, 0);
    }
    void stampDot(int c, int r, uint8_t v) {
        uint8_t& b = board.wordRAM[128 + ((c >> 3) * 16 + r) * 4 + ((c >> 1) & 3)];
        b = (c & 1) ? static_cast<uint8_t>((b & 0xF0) | v) : static_cast<uint8_t>((b & 0x0F) | v << 4);
    }
    void mapEntry(uint16_t e) {
        board.wordRAM[0x10000] = static_cast<uint8_t>(e >> 8);
        board.wordRAM[0x10001] = static_cast<uint8_t>(e);
    }
    // One image line of `dots` dots sampled from (x, y) stepping by (dx, dy) map dots.
    void draw(int dots, int16_t x, int16_t y, int16_t dx = 0x800, int16_t dy = 0) {
        uint16_t t[4] = {static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(dx), static_cast<uint16_t>(dy)};
        for (int i = 0; i < 4; ++i) {
            board.wordRAM[0x30000 + 2 * i] = static_cast<uint8_t>(t[i] >> 8);
            board.wordRAM[0x30001 + 2 * i] = static_cast<uint8_t>(t[i]);
        }
        board.write16(0xFF8062, static_cast<uint16_t>(dots));
        board.write16(0xFF8064, 1);
        board.write16(0xFF8066, 0x30000 / 4);
    }
    uint8_t imageDot(int x, int y = 0) {
        uint8_t b = board.wordRAM[0x20000 + (x >> 3) * 32 + y * 4 + ((x >> 1) & 3)];
        return (x & 1) ? (b & 15) : (b >> 4);
    }
};

TEST_F(Graphics, FlipsAndRotationsShowTheRightCorner) {
    struct Case {
        uint16_t entry;
        uint8_t dot;
    } cases[] = {{0x0001, 4}, {0x2001, 5}, {0x8001, 5}, {0xA001, 7}, {0x4001, 7}, {0x6001, 6}, {0xC001, 6}, {0xE001, 4}};
    for (const Case& c : cases) {
        mapEntry(c.entry);
        draw(1, 0, 0);
        EXPECT_EQ(imageDot(0), c.dot) << std::hex << c.entry;
    }
    // Straight along a line: the first row of the unturned stamp.
    mapEntry(0x0001);
    draw(16, 0, 0);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(imageDot(x), x == 15 ? 5 : 4) << x;
    EXPECT_EQ(board.read16(0xFF8058) & 0x8000, 0x8000);
}

TEST_F(Graphics, MapEdgesRepeatAndPriority) {
    mapEntry(0x0001);
    draw(1, 0x0800, 0);  // X = 256: outside a 256-dot map
    EXPECT_EQ(imageDot(0), 0);
    board.write16(0xFF8058, 1);  // repeat: map column 0
    draw(1, 0x0800, 0);
    EXPECT_EQ(imageDot(0), 4);
    board.write16(0xFF8058, 1);
    draw(1, static_cast<int16_t>(0xFFF8), 0);  // -1 dot: map column 255, in an empty stamp
    EXPECT_EQ(imageDot(0), 0);
    // Priority mode 2 keeps the image where the stamp is empty.
    board.write16(0xFF8058, 0);
    draw(1, 0, 0);
    board.write8(0xFF8003, 0x11);  // priority 2, RET 1
    draw(1, 0x0800, 0);
    EXPECT_EQ(imageDot(0), 4);
    // 32-dot stamps number bits 10-2: an entry of 0x0003 is the empty stamp, 0x0004
    // stamp 1 (its dots from byte 512).
    board.write8(0xFF8003, 0x01);
    board.write16(0xFF8058, 2);
    board.write16(0xFF805A, 0x10000 / 4);
    board.wordRAM[512] = 0x90;
    mapEntry(0x0003);
    draw(1, 0, 0);
    EXPECT_EQ(imageDot(0), 0);
    mapEntry(0x0004);
    draw(1, 0, 0);
    EXPECT_EQ(imageDot(0), 9);
    board.write16(0xFF8058, 0);
    mapEntry(0x0001);
    // Offset 0x09 moves the image one dot right and one down.
    board.write8(0xFF8003, 0x01);
    board.write16(0xFF8060, 0x09);
    draw(1, 0, 0);
    EXPECT_EQ(imageDot(1, 1), 4);
}

TEST_F(Graphics, BusyTimeAndEndInterrupt) {
    struct Case {
        int hdots, vdots;
        int64_t busy;
    } cases[] = {{32, 0, 64}, {0, 16, 512}, {32, 16, 2048}, {1, 1, 64}};
    board.write8(0xFF8033, 0x02);
    for (const Case& c : cases) {
        board.write16(0xFF8062, static_cast<uint16_t>(c.hdots));
        board.write16(0xFF8064, static_cast<uint16_t>(c.vdots));
        board.write16(0xFF8066, 0x30000 / 4);
        EXPECT_EQ(board.graphicsEnd - board.sub().cycles, c.busy);
        runSub(c.busy - 1);
        EXPECT_TRUE(board.graphicsBusy);
        EXPECT_EQ(board.pending & 2, 0);
        runSub(1);
        EXPECT_FALSE(board.graphicsBusy);
        EXPECT_EQ(board.imageVDots, 0);
        EXPECT_EQ(board.pending & 2, 2);
        board.interruptAcknowledge(1);
    }
}

// ---- transfers and sound

TEST_F(Board, DirectMemoryAccessPacesAndPlaces) {
    struct Case {
        int destination;
        int64_t clocksPerWord;
    } cases[] = {{5, 8}, {4, 16}, {7, 8}};
    for (const Case& c : cases) {
        auto& d = board.drive;
        for (int i = 0; i < 16; ++i) d.buffer[i] = static_cast<uint8_t>(0xA0 + i);
        board.write8(0xFF8004, static_cast<uint8_t>(c.destination));
        d.registerAddress = 1;
        d.writeRegister(0x02);
        d.registerAddress = 2;
        for (uint8_t v : {0x0F, 0x00, 0x00, 0x00}) d.writeRegister(v);  // 16 bytes from 0
        board.write16(0xFF800A, 0x0010);
        runSub(64);  // past the previous transfer's pace
        d.writeRegister(0);  // start
        std::vector<int64_t> times;
        int64_t count = d.dbc;
        while (d.transferring) {
            runSub(1);
            if (d.dbc != count) times.push_back(board.sub().cycles);
            count = d.dbc;
        }
        ASSERT_EQ(times.size(), 8u);
        for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], c.clocksPerWord) << c.destination;
        for (int i = 0; i < 16; ++i) {
            uint8_t got = c.destination == 5 ? board.prgRAM[0x80 + i]
                        : c.destination == 4 ? board.pcm.ram[0x40 + i]
                                             : board.wordRAM[0x80 + i];
            EXPECT_EQ(got, 0xA0 + i) << c.destination << " " << i;
        }
        EXPECT_EQ(board.dmaAddress, c.destination == 4 ? 0x14 : 0x12);
    }
}

TEST_F(Board, CDAudioAndPCMLevelsAsSteps) {
    std::vector<std::tuple<int64_t, float, float>> steps;
    board.audioOut = [&](int64_t t, float l, float r) { steps.emplace_back(t, l, r); };
    auto& d = board.drive;
    for (int f = 0; f < 588; ++f) {
        int16_t l = f == 0 ? -32768 : 16384, r = 32767;
        d.sector[4 * f] = static_cast<uint8_t>(l);
        d.sector[4 * f + 1] = static_cast<uint8_t>(static_cast<uint16_t>(l) >> 8);
        d.sector[4 * f + 2] = static_cast<uint8_t>(r);
        d.sector[4 * f + 3] = static_cast<uint8_t>(r >> 8);
    }
    runSub(1);
    // Take over after the first frame's drive tick, which has nothing to play.
    d.audioPlaying = true;
    d.audioIndex = 0;
    runSub(284);  // frame 1 at sub clock 283
    ASSERT_FALSE(steps.empty());
    auto [t, l, r] = steps.back();
    EXPECT_EQ(t, board.subToMaster(283));
    EXPECT_FLOAT_EQ(l, -1.0f);
    EXPECT_FLOAT_EQ(r, 32767.0f / 32768.0f);
    size_t before = steps.size();
    board.write16(0xFF8034, 0x2000);  // fader 512
    runSub(300);
    EXPECT_FLOAT_EQ(board.cddaLevel.first, 0.25f);
    EXPECT_FLOAT_EQ(board.lastLeft, 0.25f);
    // Frames with the same level send nothing new.
    size_t now = steps.size();
    runSub(283 * 4);
    EXPECT_EQ(steps.size(), now);
    EXPECT_GT(now, before);
    // PCM joins at its own rate, unaffected by the fader.
    board.pcm.write(7, 0xC0);
    board.pcm.write(0, 0xFF);
    board.pcm.write(1, 0xFF);
    board.pcm.write(6, 0x00);
    board.pcm.ram[0] = 0x90;
    board.pcm.ram[1] = 0xFF;
    board.pcm.write(4, 0);
    board.pcm.write(8, 0xFE);
    runSub(400);
    EXPECT_FLOAT_EQ(board.pcmLevel.first, 1912.0f / 32768.0f);
    EXPECT_FLOAT_EQ(board.lastLeft, 0.25f + 1912.0f / 32768.0f);
}

TEST_F(Board, StateRoundTripLimitsAndRefusals) {
    board.mainRegisterWrite8(0xA12001, 0x01);
    runSub(5000);
    StateWriter w(900000);
    board.save(w);
    SegaCD copy{std::vector<uint8_t>(131072, 0x4E), testing::openDisc(), ntsc};
    {
        StateReader r(w.data);
        copy.load(r);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.remaining(), 0);
    }
    StateWriter again(900000);
    copy.save(again);
    EXPECT_EQ(again.data, w.data);
    // The board's own fields close the state: 351 bytes, the six event times before
    // the six levels.
    const size_t tail = w.data.size() - 351;
    const size_t mask = tail + 9 + 1 + 32 + 128;
    const size_t events = w.data.size() - 24 - 48;  // graphicsEnd, fader, nextAudioSample, audioSamples, nextPCMSample, nextDMA
    auto patched = [&](size_t at, int64_t v, int width = 8) {
        auto b = w.data;
        for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(uint64_t(v) >> (8 * i));
        return b;
    };
    struct Case {
        size_t at;
        int64_t value;
        int width;
        bool ok;
    } cases[] = {
        {events + 8, 2000, 8, true},                 // fader limited
        {events + 8, -5, 8, true},
        {mask, 0xFF, 1, true},                       // interrupt mask masked
        {events + 16, 0, 8, false},                  // next CD frame far behind
        {events + 24, int64_t(1) << 62, 8, false},   // frame count that would overflow
        {events + 32, -(int64_t(1) << 40), 8, false},  // next PCM sample far behind
        {events + 40, int64_t(1) << 50, 8, false},   // next transfer step far ahead
    };
    for (const Case& c : cases) {
        auto b = patched(c.at, c.value, c.width);
        SegaCD d{std::vector<uint8_t>(131072, 0x4E), testing::openDisc(), ntsc};
        StateReader r(b);
        d.load(r);
        EXPECT_EQ(r.ok(), c.ok) << c.at - tail << " = " << c.value;
        if (c.ok && c.at == events + 8) {
            EXPECT_EQ(d.fader, c.value > 1024 ? 1024 : 0);
        }
        if (c.ok && c.at == mask) {
            EXPECT_EQ(d.interruptMask, 0x7E);
        }
    }
    // The sub CPU far from the console's time.
    copy.consoleTime = [] { return int64_t(53693175) * 100; };
    StateReader r(w.data);
    copy.load(r);
    EXPECT_FALSE(r.ok());
}

TEST_F(Board, WaveUnitEndsWhenItsCountPassesItsSize) {
    // A loaded count of 7 bytes in a 4-byte wave unit: the next step moves to the next unit.
    auto& d = board.drive;
    d.buffer[0] = 0x11;
    d.buffer[1] = 0x22;
    d.buffer[2] = 0x33;
    d.buffer[3] = 0x44;
    board.write8(0xFF8004, 4);
    d.registerAddress = 1;
    d.writeRegister(0x02);
    d.registerAddress = 2;
    for (uint8_t v : {0x03, 0x00, 0x00, 0x00}) d.writeRegister(v);
    board.dmaAddress = 0x10;
    board.dmaByteInUnit = 7;
    d.writeRegister(0);
    while (d.transferring) runSub(1);
    EXPECT_EQ(board.dmaAddress, 0x11 + 0);  // the unit of the odd count ended at once
    EXPECT_EQ(board.pcm.ram[0x44], 0x33);
    EXPECT_EQ(board.pcm.ram[0x45], 0x44);
}

}  // namespace
}  // namespace vantile::md
