// The drive (commands, seeks, reports, lead-in, end) and its data controller (register
// walk, decoder, buffer wrap, transfers), driven tick by tick as the sub board would.

#include "systems/megadrive/megacd/SegaCDDrive.hpp"
#include "systems/megadrive/megacd/tests/DiscFixture.hpp"

#include <gtest/gtest.h>

#include <array>

namespace vantile::md {
namespace {

using Nibbles = std::array<uint8_t, 10>;
using Status = SegaCDDrive::Status;

Nibbles command(std::initializer_list<uint8_t> n0to8) {
    Nibbles n{};
    size_t i = 0;
    for (uint8_t v : n0to8) n[i++] = v;
    n[9] = SegaCDDrive::checksum(n.data());
    return n;
}

Nibbles timeCommand(uint8_t cmd, int m, int s, int f) {
    return command({cmd, 0, uint8_t(m / 10), uint8_t(m % 10), uint8_t(s / 10), uint8_t(s % 10), uint8_t(f / 10),
                    uint8_t(f % 10), 0});
}

struct DriveFixture : ::testing::Test {
    std::shared_ptr<cdimage::CDImage> disc = testing::openDisc();  // 40 data sectors, 150 audio
    SegaCDDrive drive{disc};
    int cddRaised = 0, cdcRaised = 0;
    void SetUp() override {
        drive.raiseCDD = [this] { ++cddRaised; };
        drive.raiseCDC = [this] { ++cdcRaised; };
        drive.hock = true;
    }
    void send(const Nibbles& n) {
        drive.tx = n;
        drive.commandPending = true;
        drive.tick();
    }
    Nibbles report(uint8_t type) {
        send(command({2, 0, 0, type, 0, 0, 0, 0, 0}));
        return drive.rx;
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) drive.tick();
    }
    void writeCDC(int reg, uint8_t v) {
        drive.registerAddress = reg;
        drive.writeRegister(v);
    }
};

TEST_F(DriveFixture, CommandRunsOnlyWithItsChecksum) {
    Nibbles play = timeCommand(3, 0, 2, 0);
    EXPECT_EQ(play, (Nibbles{3, 0, 0, 0, 0, 2, 0, 0, 0, 0xA}));
    for (uint8_t bad = 0; bad < 16; ++bad) {
        if (bad == 0xA) continue;
        Nibbles n = play;
        n[9] = bad;
        send(n);
        EXPECT_EQ(drive.status, Status::stopped) << int(bad);
        EXPECT_FALSE(drive.commandPending);
    }
    send(play);
    EXPECT_EQ(drive.status, Status::seeking);
    // Every report carries its own checksum.
    EXPECT_EQ(drive.rx[9], SegaCDDrive::checksum(drive.rx.data()));
}

TEST_F(DriveFixture, FirstStopAfterResetStillSpinsUpAndEndsStopped) {
    send(command({1}));
    EXPECT_TRUE(drive.spunUp);
    EXPECT_EQ(drive.status, Status::stopped);
}

TEST_F(DriveFixture, PlayToTwoSecondsReadsSectorZeroOnTheSecondTick) {
    drive.ctrl0 = 0x80;  // decoder on, so each read sector shows in the header registers
    send(timeCommand(3, 0, 2, 0));
    EXPECT_EQ(drive.lba, 0);
    EXPECT_EQ(drive.seekTicks, 1);
    EXPECT_EQ(drive.status, Status::seeking);
    drive.tick();
    EXPECT_EQ(drive.status, Status::playing);
    EXPECT_EQ(drive.lba, 1);
    EXPECT_EQ(drive.head, (std::array<uint8_t, 4>{0x00, 0x02, 0x00, 0x01}));
    drive.tick();
    EXPECT_EQ(drive.lba, 2);
    EXPECT_EQ(drive.head, (std::array<uint8_t, 4>{0x00, 0x02, 0x01, 0x01}));
}

TEST(SegaCDDriveSeek, TicksGrowWithDistance) {
    // A long disc: 60 minutes, of which the file stores only the first sectors.
    testing::DiscSpec spec;
    spec.audioSectors = 0;
    std::string bin = testing::writeDisc(spec);
    auto file = std::make_shared<cdimage::SectorFile>(bin);
    cdimage::CDImage::Track t;
    t.end = 300000;
    t.source = cdimage::CDImage::FileSource{file, 0, 2352};
    t.storedCount = 40;
    auto disc = std::make_shared<cdimage::CDImage>(std::vector<cdimage::CDImage::Track>{t}, 300000, bin);
    struct Case {
        int64_t from, to, ticks;
    } cases[] = {{0, 0, 2}, {0, 2249, 2}, {0, 2250, 3}, {1000, 0, 2}, {0, 270000, 122}, {270000, -150, 122},
                 {0, 400000, 300000 * 120 / 270000 + 2}};
    for (const Case& c : cases) {
        SegaCDDrive drive(disc);
        drive.lba = c.from;
        int64_t a = std::max<int64_t>(c.to, -150) + 150;
        if (c.to >= 300000) a = 299999 + 150;
        drive.tx = timeCommand(4, int(a / 4500), int(a / 75 % 60), int(a % 75));
        drive.commandPending = true;
        drive.tick();
        EXPECT_EQ(drive.seekTicks + 1, c.ticks) << c.from << " -> " << c.to;
        EXPECT_EQ(drive.lba, std::min<int64_t>(c.to, 299999));
        for (int64_t i = 1; i < c.ticks; ++i) drive.tick();
        EXPECT_EQ(drive.status, Status::paused) << c.from << " -> " << c.to;
    }
}

TEST_F(DriveFixture, LeadInGivesOneHundredFiftySyntheticSectors) {
    drive.ctrl0 = 0x80;
    send(timeCommand(3, 0, 0, 0));
    EXPECT_EQ(drive.lba, -150);
    drive.tick();  // the seek ends and the first lead-in sector is read
    for (int i = 0; i < 150; ++i) {
        int s = i / 75, f = i % 75;
        EXPECT_EQ(drive.head, (std::array<uint8_t, 4>{0, uint8_t(s), uint8_t((f / 10) << 4 | (f % 10)), 1})) << i;
        EXPECT_TRUE(drive.dataMode);
        EXPECT_FALSE(drive.audioPlaying);
        drive.tick();
    }
    EXPECT_EQ(drive.head, (std::array<uint8_t, 4>{0x00, 0x02, 0x00, 0x01}));  // LBA 0 from the image
}

TEST_F(DriveFixture, ReportsCarryTheirInformation) {
    send(command({1}));  // stopped: the time report carries status and type only
    EXPECT_EQ(drive.rx, command({0, 0}));
    // Paused five sectors into the audio track (track 2 starts at LBA 40).
    send(timeCommand(4, 0, 2, 45));
    ticks(2);
    ASSERT_EQ(drive.status, Status::paused);
    struct Case {
        uint8_t type;
        std::array<uint8_t, 7> n2to8;
    } cases[] = {
        {0, {0, 0, 0, 2, 4, 5, 0}},  // absolute 00:02:45
        {1, {0, 0, 0, 0, 0, 5, 0}},  // five frames into track 2
        {2, {0, 2, 0, 0, 0, 0, 0}},  // track 02
        {3, {0, 0, 0, 4, 4, 0, 0}},  // lead-out 190 + 150 = 00:04:40
        {4, {0, 1, 0, 2, 0, 0, 0}},  // tracks 01-02
        {6, {0, 0, 0, 0, 0, 0, 0}},  // no information
    };
    for (const Case& c : cases) {
        Nibbles n = report(c.type);
        EXPECT_EQ(n[0], 0x4) << int(c.type);
        EXPECT_EQ(n[1], c.type);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(n[2 + i], c.n2to8[i]) << "type " << int(c.type) << " n" << i + 2;
        EXPECT_EQ(n[9], SegaCDDrive::checksum(n.data()));
    }
    // Type 5: a track's start, data tracks marked in n6.
    send(command({2, 0, 0, 5, 0, 1, 0, 0, 0}));
    EXPECT_EQ(drive.rx, command({4, 5, 0, 0, 0, 2, 8, 0, 1}));
    send(command({2, 0, 0, 5, 0, 2, 0, 0, 0}));
    EXPECT_EQ(drive.rx, command({4, 5, 0, 0, 0, 2, 4, 0, 2}));
    send(command({2, 0, 0, 5, 9, 9, 0, 0, 0}));  // limited to the last track
    EXPECT_EQ(drive.rx, command({4, 5, 0, 0, 0, 2, 4, 0, 2}));
}

TEST_F(DriveFixture, PlayingPastTheDiscEndsAtTheLeadOut) {
    send(timeCommand(3, 10, 0, 0));  // far past the 190-sector disc
    EXPECT_EQ(drive.lba, 189);
    drive.tick();
    EXPECT_EQ(drive.status, Status::playing);
    EXPECT_TRUE(drive.audioPlaying);
    drive.tick();
    EXPECT_EQ(drive.status, Status::end);
    EXPECT_FALSE(drive.audioPlaying);
    EXPECT_EQ(drive.rx[0], 0xC);
    EXPECT_EQ(drive.lba, 190);
}

TEST_F(DriveFixture, ScanningStopsAtTheDiscsEnds) {
    send(timeCommand(4, 0, 4, 30));  // LBA 180
    ticks(2);
    send(command({8}));
    ticks(3);
    EXPECT_EQ(drive.lba, 189);
    send(command({9}));
    ticks(10);
    EXPECT_EQ(drive.lba, 0);
    EXPECT_EQ(drive.status, Status::scanning);
}

TEST_F(DriveFixture, WithoutHostClockNothingIsReportedButCommandsRun) {
    drive.hock = false;
    Nibbles before = drive.rx;
    send(timeCommand(3, 0, 2, 0));
    ticks(3);
    EXPECT_EQ(drive.rx, before);
    EXPECT_EQ(cddRaised, 0);
    EXPECT_EQ(drive.status, Status::playing);
}

// ---- data controller

TEST_F(DriveFixture, RegisterWalkAfterReset) {
    const uint8_t expected[16] = {0, 0xFF, 0, 0, 0x01, 0, 0, 0, 0, 0, 0x60, 0x12, 0, 0, 0, 0x80};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(drive.readRegister(), expected[i]) << i;
    EXPECT_EQ(drive.registerAddress, 0);
    drive.registerAddress = 1;
    EXPECT_EQ(drive.readRegister(), 0xFF);
    drive.registerAddress = 15;
    EXPECT_EQ(drive.readRegister(), 0x80);
    // Writes 2-6 need one address; the address then stays at 6.
    drive.registerAddress = 2;
    for (uint8_t v : {0xFF, 0x07, 0x00, 0x10}) drive.writeRegister(v);
    EXPECT_EQ(drive.registerAddress, 6);
    EXPECT_EQ(drive.dbc, 0x7FF);
    EXPECT_EQ(drive.dac, 0x1000);
}

TEST_F(DriveFixture, DecoderStoresSectorsAndWrapsTheBuffer) {
    writeCDC(10, 0x84);  // decoder and write enable
    writeCDC(11, 0x00);
    writeCDC(1, 0x20);   // decoder interrupt
    send(timeCommand(3, 0, 2, 0));
    drive.tick();  // reads LBA 0
    testing::Bytes raw = cdimage::testing::rawSector(0, cdimage::CDImage::Mode::mode1, 7);
    EXPECT_EQ(drive.buffer[0x1260], 0x00);
    EXPECT_EQ(drive.buffer[0x1261], 0x02);
    EXPECT_EQ(drive.buffer[0x1263], 0x01);
    EXPECT_EQ(drive.pt, 0x1260);
    EXPECT_EQ(drive.wa, 0x1B90);
    EXPECT_EQ(cdcRaised, 1);
    EXPECT_EQ(drive.ifstat & 0x20, 0);
    // A sector stored at 0x3F00 continues from the buffer's start.
    drive.wa = 0x3F00;
    drive.tick();  // LBA 1
    testing::Bytes one = cdimage::testing::rawSector(1, cdimage::CDImage::Mode::mode1, 7);
    EXPECT_EQ(drive.wa, 0x4830);
    EXPECT_EQ(drive.buffer[0x3F00], one[12]);
    EXPECT_EQ(drive.buffer[0x3FFF], one[12 + 0xFF]);
    EXPECT_EQ(drive.buffer[0x0000], one[12 + 0x100]);
    EXPECT_EQ(drive.buffer[2083], one[12 + 2339]);
}

TEST_F(DriveFixture, CorrectionRunsOneSectorBehind) {
    writeCDC(1, 0x20);
    writeCDC(10, 0x87);
    send(timeCommand(3, 0, 2, 0));
    drive.tick();  // LBA 0: kept, nothing reported
    EXPECT_EQ(cdcRaised, 0);
    for (int lba = 1; lba <= 3; ++lba) {
        drive.tick();
        EXPECT_EQ(cdcRaised, lba);
        EXPECT_EQ(drive.head[2], lba - 1) << "reports the sector read a tick before";
    }
    // The subheader instead of the header.
    writeCDC(11, 0x01);
    drive.tick();
    testing::Bytes three = cdimage::testing::rawSector(3, cdimage::CDImage::Mode::mode1, 7);
    EXPECT_EQ(drive.head, (std::array<uint8_t, 4>{three[16], three[17], three[18], three[19]}));
}

TEST_F(DriveFixture, TwoKilobyteTransferToTheSubCPU) {
    for (int i = 0; i < 0x4000; ++i) drive.buffer[i] = static_cast<uint8_t>(i * 7);
    drive.destination = 3;
    writeCDC(1, 0x42);  // data output, transfer-end interrupt
    drive.registerAddress = 2;
    for (uint8_t v : {0xFF, 0x07, 0x00, 0x3F}) drive.writeRegister(v);  // 2,048 bytes from 0x3F00
    drive.writeRegister(0);                                           // register 6: start
    EXPECT_TRUE(drive.transferring);
    EXPECT_TRUE(drive.dsr);
    for (int i = 0; i < 1024; ++i) {
        ASSERT_TRUE(drive.transferring) << i;
        uint32_t a = (0x3F00 + 2 * i) & 0x3FFF;
        EXPECT_EQ(drive.transferStep(), uint16_t(uint8_t(a * 7) << 8 | uint8_t((a + 1) * 7))) << i;
    }
    EXPECT_FALSE(drive.transferring);
    EXPECT_TRUE(drive.edt);
    EXPECT_EQ(cdcRaised, 1);
    drive.registerAddress = 3;
    EXPECT_EQ(drive.readRegister(), 0xFF);
    EXPECT_EQ(drive.ifstat & 0x48, 0x08);  // end pending, not busy
}

TEST_F(DriveFixture, TransferControlStartsStopsAndAcknowledges) {
    // Start without data output: nothing happens.
    drive.destination = 3;
    writeCDC(6, 0);
    EXPECT_FALSE(drive.transferring);
    EXPECT_EQ(drive.ifstat & 0x08, 0x08);
    // Start, then clear data output: stopped, count cleared, no end interrupt.
    writeCDC(1, 0x42);
    writeCDC(2, 0x10);
    writeCDC(6, 0);
    EXPECT_TRUE(drive.transferring);
    EXPECT_EQ(drive.ifstat & 0x08, 0);
    writeCDC(1, 0x40);
    EXPECT_FALSE(drive.transferring);
    EXPECT_FALSE(drive.dsr);
    EXPECT_EQ(drive.dbc, 0);
    EXPECT_EQ(drive.ifstat & 0x48, 0x48);
    EXPECT_EQ(cdcRaised, 0);
    // Destinations that move nothing keep the data-ready flag low.
    for (int d : {0, 1, 4, 5, 6, 7}) {
        drive.destination = d;
        writeCDC(1, 0x02);
        writeCDC(6, 0);
        EXPECT_TRUE(drive.transferring) << d;
        EXPECT_FALSE(drive.dsr) << d;
    }
    // A one-byte transfer ends at its first word; register 7 acknowledges the end.
    drive.destination = 2;
    writeCDC(2, 0x00);
    writeCDC(3, 0x00);
    writeCDC(6, 0);
    EXPECT_TRUE(drive.dsr);
    drive.transferStep();
    EXPECT_TRUE(drive.edt);
    EXPECT_EQ(drive.ifstat & 0x40, 0);
    EXPECT_EQ(cdcRaised, 0);  // the end interrupt was not enabled
    writeCDC(7, 0);
    EXPECT_EQ(drive.ifstat & 0x40, 0x40);
    EXPECT_EQ(drive.registerAddress, 7);  // 7 does not advance
    // Register 15 resets the controller but keeps the destination; 14 does not advance.
    writeCDC(14, 0x5A);
    EXPECT_EQ(drive.ctrl2, 0x5A);
    EXPECT_EQ(drive.registerAddress, 14);
    writeCDC(15, 0);
    EXPECT_EQ(drive.destination, 2);
    EXPECT_FALSE(drive.edt);
    EXPECT_EQ(drive.wa, 0x1260);
    EXPECT_EQ(drive.ctrl2, 0);
    // Writes set wa through 8-9 and pt through 12-13; reads show pt at 8-9, wa at 10-11.
    drive.registerAddress = 8;
    for (uint8_t v : {0x34, 0x12, 0x00, 0x00, 0x78, 0x56}) drive.writeRegister(v);
    EXPECT_EQ(drive.wa, 0x1234);
    EXPECT_EQ(drive.pt, 0x5678);
    drive.registerAddress = 8;
    for (uint8_t v : {0x78, 0x56, 0x34, 0x12}) EXPECT_EQ(drive.readRegister(), v);
}

TEST_F(DriveFixture, StatusByteTwoFollowsControlZeroBitFour) {
    struct Case {
        uint8_t ctrl0, ctrl1, stat2;
    } cases[] = {{0x80, 0x0F, 0x0C}, {0x90, 0x0F, 0x08}, {0x80, 0x04, 0x04}, {0x90, 0x04, 0x00}};
    send(timeCommand(3, 0, 2, 0));
    for (const Case& c : cases) {
        writeCDC(10, c.ctrl0);
        writeCDC(11, c.ctrl1);
        drive.tick();
        EXPECT_EQ(drive.stat[2], c.stat2) << std::hex << int(c.ctrl0) << " " << int(c.ctrl1);
        EXPECT_EQ(drive.stat[0], 0x80);
    }
    // Switching the decoder off forgets the previous sector: correction costs one again.
    writeCDC(1, 0x20);
    writeCDC(10, 0x00);
    drive.tick();
    EXPECT_FALSE(drive.havePrevious);
    writeCDC(10, 0x81);
    int before = cdcRaised;
    drive.tick();
    EXPECT_EQ(cdcRaised, before);
    drive.tick();
    EXPECT_EQ(cdcRaised, before + 1);
}

TEST_F(DriveFixture, StateRoundTripAndRefusals) {
    send(timeCommand(3, 0, 2, 40));
    ticks(5);
    drive.audioIndex = 100;
    StateWriter w(30000);
    drive.save(w);
    EXPECT_EQ(w.data.size(), 23590u);
    SegaCDDrive copy(disc);
    {
        StateReader r(w.data);
        copy.load(r);
        EXPECT_TRUE(r.ok());
    }
    StateWriter again(30000);
    copy.save(again);
    EXPECT_EQ(again.data, w.data);
    // Offsets in the saved drive: reportTrack 32, lba 40, seekTicks 48, afterSeek 56, scanStep 57,
    // audioIndex 2420, dbc 21178.
    struct Case {
        size_t offset;
        int64_t value;
        bool ok;
    } cases[] = {{40, -150, true}, {40, 190, true}, {40, -151, false}, {40, 191, false}, {40, INT64_MIN, false},
                 {57, 30, true}, {57, -30, true}, {57, 31, false}, {57, INT64_MAX, false},
                 {48, 2, true}, {48, 3, false}, {48, -1, false},         // seekTicks: this disc's longest seek
                 {32, 165, true}, {32, 166, false},                      // reportTrack
                 {21178, -2, true}, {21178, -3, false}, {21178, 0x1000, false}};  // dbc
    for (const Case& c : cases) {
        testing::Bytes bad = w.data;
        for (int i = 0; i < 8; ++i) bad[c.offset + i] = static_cast<uint8_t>(uint64_t(c.value) >> (8 * i));
        StateReader r(bad);
        SegaCDDrive d(disc);
        d.load(r);
        EXPECT_EQ(r.ok(), c.ok) << c.offset << " = " << c.value;
    }
    testing::Bytes odd = w.data;
    odd[30] = 0x7;
    odd[56] = 0xD;
    for (int i = 0; i < 8; ++i) odd[2420 + i] = static_cast<uint8_t>(uint64_t(1000) >> (8 * i));
    StateReader r(odd);
    copy.load(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(copy.status, Status::stopped);
    EXPECT_EQ(copy.afterSeek, Status::paused);
    EXPECT_EQ(copy.audioIndex, 588);
}

}  // namespace
}  // namespace vantile::md
