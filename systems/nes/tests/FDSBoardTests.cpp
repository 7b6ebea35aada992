#include <gtest/gtest.h>

#include <array>

#include "BoardFixture.hpp"
#include "FDSFixture.hpp"
#include "systems/nes/FDSBoard.hpp"

using namespace vantile;
using namespace vantile::nes;
using namespace vantile::nes::testing;

namespace {

// The adapter on bare page tables, with a work RAM the BIOS hook can peek at.
struct Adapter {
    explicit Adapter(const std::vector<std::vector<uint8_t>>& sides)
        : cart(makeDiskCartridge(std::vector<uint8_t>(8192, 0xEA), "test.fds")),
          board(cart, cpu, ppu, FDSDisk::load(makeImage(sides))) {
        board.core = &host;
        board.peek = [this](uint16_t a) { return a < 0x2000 ? ram[a & 0x7FF] : uint8_t{0}; };
        board.powerOn();
    }
    void write(int address, uint8_t v) { board.cpuWrite(address, v); }
    uint8_t read(int address, uint8_t openBus = 0) { return board.cpuReadLow(address, openBus); }
    void run(int64_t cycles) {
        for (int64_t i = 0; i < cycles; ++i) {
            ++host.cycles;
            board.cpuCycle();
        }
    }
    // Runs until the drive hands over a byte; returns it (or -1 after `limit` cycles).
    int nextByte(int64_t limit = 200000) {
        for (int64_t i = 0; i < limit; ++i) {
            run(1);
            if (board.transferFlag) return read(0x4031);
        }
        return -1;
    }
    // Asks the BIOS hook for a side: the identifier at $0200, pointed to from $0000.
    void requestSide(uint8_t side, uint8_t disk, uint16_t pointer = 0x0200) {
        ram[0] = static_cast<uint8_t>(pointer);
        ram[1] = static_cast<uint8_t>(pointer >> 8);
        ram[(pointer + 6) & 0x7FF] = side;
        ram[(pointer + 7) & 0x7FF] = disk;
        board.cpuReadHook(FDSBoard::kDiskHeaderCheck, 0x20);
    }

    FakeHost host;
    Cartridge cart;
    CPUMap cpu;
    PPUMap ppu;
    FDSBoard board;
    std::array<uint8_t, 2048> ram{};
};

std::vector<uint8_t> side(uint8_t disk, uint8_t number) {
    return makeSide(disk, number, {{1, 0x6000, 0, {0x11, 0x22, 0x33, 0x44}}});
}

}  // namespace

TEST(FDSBoard, MemoryMapAfterPowerOn) {
    Adapter a({side(0, 0)});
    EXPECT_EQ(a.cpu.pages[0xE][0], 0xEA);
    EXPECT_EQ(a.cpu.writable & 0x3FC0, 0x3FC0);  // $6000-$DFFF RAM
    EXPECT_EQ(a.cpu.writable & 0xC000, 0);       // BIOS read-only
    EXPECT_EQ(a.ppu.chrWritable, 0xFF);
    EXPECT_EQ(a.ppu.nt[1], a.ppu.ciram);
    EXPECT_EQ(a.ppu.nt[2], a.ppu.ciram + 1024);
    a.write(0x4023, 1);
    a.write(0x4025, 0x26);  // bit 3 clear: vertical
    EXPECT_EQ(a.ppu.nt[1], a.ppu.ciram + 1024);
    EXPECT_EQ(a.ppu.nt[2], a.ppu.ciram);
}

TEST(FDSBoard, DiskRegistersNeedDiskIOEnabled) {
    Adapter a({side(0, 0)});
    for (int r : {0x4030, 0x4031, 0x4032, 0x4033}) EXPECT_EQ(a.read(r, 0x5A), 0x5A) << std::hex << r;
    a.write(0x4020, 0x34);
    a.write(0x4021, 0x12);
    EXPECT_EQ(a.board.timerReload, 0x1234);
    a.write(0x4022, 0x02);
    a.write(0x4024, 0x99);
    a.write(0x4025, 0x00);
    EXPECT_FALSE(a.board.timerEnabled);
    EXPECT_EQ(a.board.writeData, 0);
    EXPECT_EQ(a.board.control, 0x2E);
    a.write(0x4023, 0x01);
    EXPECT_EQ(a.read(0x4033), 0x80);
    EXPECT_EQ(a.read(0x4032, 0xF8) & 7, 2);  // inserted, head parked by transfer reset
}

TEST(FDSBoard, TimerOneShotAndRepeat) {
    Adapter a({side(0, 0)});
    a.write(0x4023, 1);
    a.write(0x4020, 99);
    a.write(0x4021, 0);
    a.write(0x4022, 0x02);  // one-shot
    a.run(99);
    EXPECT_FALSE(a.board.irqLine);
    a.run(1);
    EXPECT_TRUE(a.board.irqLine);
    EXPECT_EQ(a.read(0x4030) & 1, 1);  // acknowledges
    EXPECT_FALSE(a.board.irqLine);
    a.run(500);
    EXPECT_FALSE(a.board.irqLine);  // fired once

    a.write(0x4022, 0x03);  // repeating
    int fired = 0;
    for (int i = 0; i < 1000; ++i) {
        a.run(1);
        if (a.board.irqLine) {
            ++fired;
            a.read(0x4030);
        }
    }
    EXPECT_EQ(fired, 10);
    a.write(0x4023, 0);  // disabling disk I/O stops the timer
    EXPECT_FALSE(a.board.timerEnabled);
}

TEST(FDSBoard, ReadsBlocksAfterTheGapEndMarkWithCRC) {
    const auto data = side(0, 0);
    Adapter a({data});
    a.write(0x4023, 1);
    a.write(0x4025, 0x2E);  // reset held
    a.write(0x4025, 0x65);  // motor, read, transfer on, disk IRQ off
    // Nothing arrives during the lead-in; the first byte is the block code.
    a.run(3537 * 149 - 10);
    EXPECT_FALSE(a.board.transferFlag);
    std::vector<uint8_t> block;
    for (int i = 0; i < 56; ++i) block.push_back(static_cast<uint8_t>(a.nextByte()));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), data.begin()));
    // Reading the two CRC bytes leaves the running CRC at zero.
    a.nextByte();
    a.nextByte();
    EXPECT_EQ(a.board.crc, 0);

    // With disk IRQs on, each byte raises the line; $4031 acknowledges it.
    a.write(0x4025, 0x25);  // transfer off: CRC and gap state reset
    a.write(0x4025, 0xE5);
    EXPECT_EQ(a.nextByte(), 2);  // the file-amount block
    a.run(149);
    EXPECT_TRUE(a.board.irqLine);
    EXPECT_EQ(a.read(0x4031), 1);
    EXPECT_FALSE(a.board.irqLine);
}

TEST(FDSBoard, WritesDataAndCRCIntoTheStream) {
    Adapter a({side(0, 0)});
    a.write(0x4023, 1);
    a.write(0x4025, 0x2E);
    a.write(0x4025, 0x21);  // write mode, transfer off: the head writes writeData (zeros)
    a.write(0x4024, 0x00);
    a.run(149 * 10);
    a.write(0x4024, 0x80);
    a.write(0x4025, 0x61);  // transfer on: bytes are folded into the CRC
    const uint8_t payload[] = {0x80, 0x07, 0x55, 0xAA};
    for (size_t i = 1; i <= 4; ++i) {
        a.run(149);
        ASSERT_TRUE(a.board.transferFlag);
        a.write(0x4024, i < 4 ? payload[i] : 0);
    }
    a.write(0x4025, 0x71);  // emit the CRC
    a.run(149 * 2);
    const auto& stream = a.board.disk.sides[0];
    const int64_t at = a.board.head - 6;
    const std::vector<uint8_t> written(stream.begin() + at, stream.begin() + at + 6);
    const uint16_t crc = FDSDisk::crc16(payload);
    EXPECT_EQ(written, (std::vector<uint8_t>{0x80, 0x07, 0x55, 0xAA, static_cast<uint8_t>(crc),
                                             static_cast<uint8_t>(crc >> 8)}));
    EXPECT_TRUE(a.board.diskWritten);
}

TEST(FDSBoard, BIOSCheckInsertsTheRequestedSideAtOnce) {
    Adapter a({side(0, 0), side(0, 1), side(1, 0)});
    a.requestSide(1, 0);
    EXPECT_EQ(a.board.insertedSide, 1);
    EXPECT_FALSE(a.board.pendingSide);
    a.requestSide(0xFF, 1);  // any side of disk 2
    EXPECT_EQ(a.board.insertedSide, 2);
    a.requestSide(0xFF, 0xFF);  // the inserted side fits: stays
    EXPECT_EQ(a.board.insertedSide, 2);
    a.requestSide(5, 5);  // not on this image: unchanged
    EXPECT_EQ(a.board.insertedSide, 2);
    // An identifier at the top of memory: +6 and +7 wrap to $0004 and $0005.
    a.requestSide(1, 0, 0xFFFE);
    EXPECT_EQ(a.board.insertedSide, 1);
}

TEST(FDSBoard, PlayerSideChangeAndAutomaticFlip) {
    Adapter a({side(0, 0), side(0, 1)});
    a.write(0x4023, 1);
    a.board.selectSide(1);
    EXPECT_FALSE(a.board.insertedSide);
    EXPECT_EQ(a.board.currentSide(), 1);
    EXPECT_EQ(a.read(0x4032) & 7, 7);  // no disk
    a.run(FDSBoard::kInsertDelay);
    EXPECT_EQ(a.board.insertedSide, 1);
    a.board.selectSide(2);  // out of range: ignored
    EXPECT_EQ(a.board.insertedSide, 1);

    // A game waiting for the other side polls $4032 with the head parked: the side is
    // ejected after about 1.5 s and the next one (wrapping) goes in about 0.75 s later.
    const int64_t start = a.host.cycles;
    int64_t ejectedAt = -1, insertedAt = -1;
    for (int frame = 0; frame < 300 && insertedAt < 0; ++frame) {
        a.run(29781);
        a.read(0x4032);
        if (ejectedAt < 0 && !a.board.insertedSide) ejectedAt = a.host.cycles;
        if (ejectedAt >= 0 && a.board.insertedSide) insertedAt = a.host.cycles;
    }
    ASSERT_GE(ejectedAt, 0);
    ASSERT_GE(insertedAt, 0);
    EXPECT_NEAR(static_cast<double>(ejectedAt - start), 2685001, 29781 * 2);
    EXPECT_NEAR(static_cast<double>(insertedAt - ejectedAt), 1342001, 29781 * 2);
    EXPECT_EQ(a.board.insertedSide, 0);
}

TEST(FDSBoard, WriteBackKeepsRecordsOfOtherImages) {
    Adapter a({side(0, 0)});
    EXPECT_FALSE(a.board.batteryRAM());  // nothing written yet
    a.board.disk.sides[0][4000] = 0x77;
    a.board.diskWritten = true;
    const auto mine = *a.board.batteryRAM();

    // Data of another image (two sides) is not applied, but it is carried on after ours
    // so that its progress is still in the file when that image is played again.
    Adapter other({side(0, 0), side(0, 1)});
    other.board.disk.sides[1][5000] = 0x66;
    other.board.diskWritten = true;
    const auto theirs = *other.board.batteryRAM();

    Adapter fresh({side(0, 0)});
    fresh.board.setBatteryRAM(theirs);
    EXPECT_FALSE(fresh.board.diskWritten);
    EXPECT_EQ(fresh.board.disk.sides[0][4000], 0);
    fresh.board.disk.sides[0][4000] = 0x78;
    fresh.board.diskWritten = true;
    const auto combined = *fresh.board.batteryRAM();
    ASSERT_EQ(combined.size(), mine.size() + theirs.size());
    EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), combined.begin() + static_cast<std::ptrdiff_t>(mine.size())));

    // Each image finds its own record in the shared data.
    Adapter back({side(0, 0), side(0, 1)});
    back.board.setBatteryRAM(combined);
    EXPECT_EQ(back.board.disk.sides[1][5000], 0x66);
    Adapter again({side(0, 0)});
    again.board.setBatteryRAM(combined);
    EXPECT_EQ(again.board.disk.sides[0][4000], 0x78);
    EXPECT_EQ(*again.board.batteryRAM(), combined);

    // Anything unreadable is kept as it is too.
    Adapter junk({side(0, 0)});
    junk.board.setBatteryRAM(std::vector<uint8_t>{1, 2, 3});
    junk.board.diskWritten = true;
    const auto out = *junk.board.batteryRAM();
    EXPECT_EQ(std::vector<uint8_t>(out.end() - 3, out.end()), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(FDSBoard, StateRoundTripAndRefusedValues) {
    Adapter a({side(0, 0), side(0, 1)});
    a.write(0x4023, 3);
    a.write(0x4025, 0x2E);
    a.write(0x4025, 0x65);
    a.write(0x4080, 0x85);
    a.run(600000);
    StateWriter w;
    a.board.saveBoard(w);

    Adapter b({side(0, 0), side(0, 1)});
    StateReader r(w.data);
    b.board.loadBoard(r);
    ASSERT_FALSE(r.failed());
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_EQ(b.board.head, a.board.head);
    EXPECT_EQ(b.board.audio.volumeGain, 5);

    // head follows ioEnable, two integers, eight one-byte fields and three integers.
    const size_t headAt = 1 + 16 + 8 + 24;
    const size_t insertedAt = 1 + 16 + 8;
    ASSERT_EQ(static_cast<int64_t>(w.data[headAt]) | static_cast<int64_t>(w.data[headAt + 1]) << 8, a.board.head);
    auto put = [](std::vector<uint8_t> d, size_t at, int64_t v) {
        for (int i = 0; i < 8; ++i) d[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
        return d;
    };
    const std::vector<std::vector<uint8_t>> refused = {
        put(w.data, headAt, -5),                       // negative head
        put(w.data, headAt, 1 << 20),                  // past the stream
        put(w.data, insertedAt, 2),                     // inserted side 2 of 2
        put(w.data, 1, 0x10000),                       // timer reload beyond 16 bits
        std::vector<uint8_t>(w.data.begin(), w.data.end() - 10),
    };
    for (size_t i = 0; i < refused.size(); ++i) {
        Adapter c({side(0, 0), side(0, 1)});
        StateReader bad(refused[i]);
        c.board.loadBoard(bad);
        EXPECT_TRUE(bad.failed()) << i;
        EXPECT_EQ(c.board.head, 0) << i;
        EXPECT_EQ(c.board.insertedSide, 0) << i;
    }
    // A state of a disk with another side count is refused.
    Adapter one({side(0, 0)});
    StateReader other(w.data);
    one.board.loadBoard(other);
    EXPECT_TRUE(other.failed());
}
