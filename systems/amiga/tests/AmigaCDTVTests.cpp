// The CDTV's CR511B drive and DMA board on a fake bus: commands through the TPI's port
// B select lines, reply and status strobes with their timing, sector reads by the CPU
// and by DMA, play by time and tracks, subchannel Q, the TOC and the battery data.
#include "systems/amiga/cd/CDTVHardware.hpp"
#include "systems/amiga/tests/AmigaDiscFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vantile::amiga {
namespace {

using testing::FakeBus;

// Runs the CDTV's disc hardware on a fake bus and checks it clock by clock. The rig feeds command
// bytes to the drive through one data port, picks the command or data channel with the TPI's port
// B, and moves time forward on the bus so that strobes, sectors and DMA fall due. The members must
// stay in this order, since the hardware takes the bus and the disc, and the drive reference is
// bound to the object the hardware owns. Many tests check one clock before an event and again on
// it, so a delay that is off by a single clock fails.
struct CDTVRig {
    FakeBus bus;
    std::shared_ptr<CDImage> disc = testing::openTestDisc();
    CDTVHardware hw{bus, disc, std::vector<uint8_t>(262144, 0x11)};
    CR511B& drive = *hw.drive;
    int64_t us(int n) const { return int64_t(double(bus.hz) / 1000000.0 * n); }

    CDTVRig() {
        hw.reset();
        tpi(6, 0x09);  // interrupt mode, input 4 on rising edges
        tpi(2, 0x00);  // inputs back to their idle levels, as the firmware does
        tpi(5, 0x1F);
        tpi(4, 0x03);
        commandChannel();
    }
    void tpi(int reg, uint8_t v) { hw.write8(0xB1 + 2 * uint32_t(reg), v); }
    uint8_t tpiRead(int reg) { return hw.read8(0xB1 + 2 * uint32_t(reg)); }
    void commandChannel() { tpi(1, 0x00); }
    void dataChannel() { tpi(1, 0x01); }
    void command(const std::vector<uint8_t>& bytes) {
        commandChannel();
        for (uint8_t b : bytes) hw.write8(0xA1, b);
    }
    // Waits 300 microseconds, past the 256 the drive takes to announce an answer, then reads from
    // the port. It selects no channel itself and relies on command() having left the command
    // channel selected.
    std::vector<uint8_t> reply(int n) {
        bus.runTo(bus.clock + us(300), hw);
        std::vector<uint8_t> out;
        for (int i = 0; i < n; ++i) out.push_back(hw.read8(0xA1));
        return out;
    }
    void runFor(int64_t clocks) { bus.runTo(bus.clock + clocks, hw); }
};

TEST(AmigaCR511B, StatusRequestIsAnnouncedAfter256Microseconds) {
    CDTVRig r;
    r.command({0x81});
    // Before the answer is announced the port gives 0xFF, so a reader can't tell an early read
    // from a real 0xFF by the byte alone.
    EXPECT_EQ(r.hw.read8(0xA1), 0xFF);
    r.bus.runTo(r.bus.clock + r.us(256) - 1, r.hw);
    EXPECT_FALSE(r.drive.statusReady);
    r.runFor(1);
    EXPECT_TRUE(r.drive.statusReady);
    EXPECT_EQ(r.tpiRead(7), 0x08);
    // 0x41 is the status of a fresh drive. Reading this one byte uses up the reply and drops
    // statusReady.
    EXPECT_EQ(r.hw.read8(0xA1), 0x41);
    EXPECT_FALSE(r.drive.statusReady);
    EXPECT_EQ(r.hw.tpi.air, 0);  // no further strobe
    // A deselected drive answers 0xFF and takes no commands.
    r.tpi(1, 0x02);
    r.hw.write8(0xA1, 0x81);
    EXPECT_EQ(r.drive.inputPos, 0);
    EXPECT_EQ(r.hw.read8(0xA1), 0xFF);
}

TEST(AmigaCR511B, ThreeSectorReadThenCompleteWithStatusStrobeAfter192Microseconds) {
    CDTVRig r;
    const int64_t sector = r.bus.hz / 75;
    // The bytes after the command give the start sector 0x000010 = 16 and the count 0x0003 = 3.
    r.command({0x02, 0x00, 0x00, 0x10, 0x00, 0x03, 0x00});
    r.dataChannel();
    r.tpiRead(7);
    for (int s = 0; s < 3; ++s) {
        // Each sector is timed from the moment the one before was drained, so the drive must
        // deliver the next one a full 1/75 second later.
        const int64_t from = r.bus.clock;
        r.bus.runTo(from + sector - 1, r.hw);
        EXPECT_FALSE(r.drive.dataReady) << s;
        r.runFor(1);
        ASSERT_TRUE(r.drive.dataReady) << s;
        EXPECT_EQ(r.tpiRead(7) & 0x10, 0x10);  // data request went high
        std::string bytes;
        for (int i = 0; i < 2048; ++i) bytes += char(r.hw.read8(0xA1));
        if (s == 0) {
            // Sector 16 of an ISO 9660 disc holds the first volume descriptor: a type byte, then
            // "CD001", hence offset 1.
            EXPECT_EQ(bytes.substr(1, 5), "CD001");
        }
        // The 2048 reads emptied the sector, so one more gives 0xFF and not the first byte of the
        // next sector.
        EXPECT_EQ(r.hw.read8(0xA1), 0xFF);
    }
    EXPECT_EQ(r.drive.status & 0x08, 0x08);
    // Takes the interrupts left from the transfer, so that bit 2 below can only come from the
    // status strobe.
    r.tpiRead(7);
    r.bus.runTo(r.bus.clock + r.us(192) - 1, r.hw);
    EXPECT_EQ(r.hw.tpi.air & 0x04, 0);
    r.runFor(1);
    EXPECT_EQ(r.hw.tpi.air & 0x04, 0x04);
}

TEST(AmigaCR511B, RawSectorSizeAddsZerosAfterTheUserData) {
    CDTVRig r;
    // The size is in the third and fourth bytes: 0x0930 = 2352. The user data still comes first,
    // with no sync or header before it, so 2352 - 2048 = 304 zeros follow.
    r.command({0x84, 0x00, 0x09, 0x30, 0x00, 0x00, 0x00});
    EXPECT_EQ(r.drive.sectorSize, 2352);
    r.command({0x02, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00});
    r.dataChannel();
    r.runFor(r.bus.hz / 75);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 2352; ++i) bytes.push_back(r.hw.read8(0xA1));
    EXPECT_EQ(bytes[1], 'C');
    for (int i = 2048; i < 2352; ++i) ASSERT_EQ(bytes[size_t(i)], 0) << i;
    EXPECT_FALSE(r.drive.dataReady);
}

TEST(AmigaCR511B, PlayByTimeEndsThroughThePlayerAndStopCommand) {
    CDTVRig r;
    // Times are minute, second, frame, and include the disc's two-second offset of 150 frames:
    // 0:02:00 is 150 - 150 = sector 0, and 0:04:00 is 300 - 150 = 150.
    r.command({0x0A, 0x00, 0x02, 0x00, 0x00, 0x04, 0x00});
    ASSERT_TRUE(r.drive.audio->active);
    EXPECT_EQ(r.drive.audio->lba, 0);
    EXPECT_EQ(r.drive.audio->endLBA, 150);
    EXPECT_EQ(r.drive.status & 0x24, 0x24);
    int samples = 0;
    while (r.drive.audio->sample(44100)) ++samples;
    // A sector holds 588 stereo samples at 44,100 Hz (44100 / 75), so 150 sectors give 88,200
    // samples. The end sector itself isn't played.
    EXPECT_EQ(samples, 150 * 588);
    EXPECT_EQ(r.drive.status & 0x04, 0);

    // Play by tracks, then all-zero times stop it.
    const int t2 = int(r.disc->tracks()[1].start);
    // Track numbers count from 1, so track 2 is tracks()[1]. Naming track 3 as the end stops
    // playback one sector before that track starts.
    r.command({0x0B, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00});
    EXPECT_EQ(r.drive.audio->lba, t2);
    EXPECT_EQ(r.drive.audio->endLBA, int(r.disc->tracks()[2].start) - 1);
    r.command({0x0A, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(r.drive.audio->active);
    EXPECT_EQ(r.drive.status & 0x08, 0x08);
    EXPECT_EQ(r.drive.status & 0x24, 0);
    // An inverted range is an error.
    r.command({0x0A, 0x00, 0x04, 0x00, 0x00, 0x02, 0x00});
    EXPECT_EQ(r.drive.status & 0x10, 0x10);
    EXPECT_FALSE(r.drive.audio->active);
}

// The commands with no reply of their own, and the error request: the status and drive
// state each leaves, from a fresh drive (status 0x41).
TEST(AmigaCR511B, SmallCommandsAndTheErrorRequest) {
    // One row sends its commands in order to a new rig, with no time run in between, so the status
    // is the one left at once. The bits add to 0x41: 0x20 for the motor, 0x04 for play, 0x08 for
    // complete. For example, 0x41 + 0x20 + 0x04 = 0x65. Where 0x81 follows the sector size
    // command, the complete bit is gone again and the status is 0x41, not 0x49.
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> commands;
        uint8_t status;
        int sectorSize;
        bool paused;
    };
    const Case cases[] = {
        {"motor on", {{0x01, 0, 0, 0, 0, 0, 0}}, 0x61, 2048, false},
        {"motor on, then off", {{0x04, 0, 0, 0, 0, 0, 0}, {0x05, 0, 0, 0, 0, 0, 0}}, 0x41, 2048, false},
        {"a sector size out of range gives 2048", {{0x84, 0, 0x09, 0x31, 0, 0, 0}}, 0x49, 2048, false},
        {"a sector size of 0 gives 2048", {{0x84, 0, 0, 0, 0, 0, 0}, {0x81}}, 0x41, 2048, false},
        {"a sector size in range", {{0x84, 0, 0x02, 0x00, 0, 0, 0}}, 0x49, 512, false},
        {"an unknown first byte is dropped at once", {{0x42, 0x81}}, 0x41, 2048, false},
        {"pause while playing", {{0x0B, 0x02, 0, 0x03, 0, 0, 0}, {0x8B, 0x00, 0, 0, 0, 0, 0}}, 0x65, 2048, true},
        {"pause, then resume", {{0x0B, 0x02, 0, 0x03, 0, 0, 0}, {0x8B, 0, 0, 0, 0, 0, 0}, {0x8B, 1, 0, 0, 0, 0, 0}},
         0x65, 2048, false},
        {"a bad track number starts nothing but sets motor and play",
         {{0x0B, 0x09, 0, 0, 0, 0, 0}}, 0x65, 2048, false},
        {"the error request clears the error and sets bits 0 and 3",
         {{0x0A, 0x00, 0x04, 0x00, 0x00, 0x02, 0x00}, {0x82, 0, 0, 0, 0, 0, 0}}, 0x49, 2048, false},
    };
    for (const auto& c : cases) {
        CDTVRig r;
        for (const auto& bytes : c.commands) r.command(bytes);
        EXPECT_EQ(r.drive.status, c.status) << c.what;
        EXPECT_EQ(r.drive.sectorSize, c.sectorSize) << c.what;
        EXPECT_EQ(r.drive.audio->paused, c.paused) << c.what;
        EXPECT_EQ(r.drive.inputPos, 0) << c.what;  // every command leaves the FIFO empty
    }
    // The error request's reply: six bytes, the third the error bit after it was cleared.
    CDTVRig r;
    r.command({0x0A, 0x00, 0x04, 0x00, 0x00, 0x02, 0x00});
    ASSERT_EQ(r.drive.status & 0x10, 0x10);
    r.command({0x82, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(r.reply(6), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
}

TEST(AmigaCR511B, SubchannelQTOCAndDiscInformation) {
    CDTVRig r;
    const int t2 = int(r.disc->tracks()[1].start);
    r.command({0x0B, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00});
    // Moves the player by hand, 100 sectors into track 2, so the expected positions are exact
    // without playing audio.
    r.drive.audio->lba = t2 + 100;
    r.command({0x87, 0x00, 0, 0, 0, 0, 0});
    auto q = r.reply(13);
    // Joins four reply bytes, highest first. The cast on the first keeps a byte of 0x80 or more
    // from overflowing int when shifted by 24.
    auto be = [&](int at) { return uint32_t(q[size_t(at)]) << 24 | q[size_t(at) + 1] << 16 | q[size_t(at) + 2] << 8 | q[size_t(at) + 3]; };
    EXPECT_EQ(q[0], 0x11);
    EXPECT_EQ(q[1], 0x10);
    EXPECT_EQ(q[2], 2);
    EXPECT_EQ(be(4), uint32_t(t2 + 100));
    EXPECT_EQ(be(8), 100u);
    r.command({0x87, 0x02, 0, 0, 0, 0, 0});
    q = r.reply(13);
    // Absolute time counts the 150 frames before sector 0; a minute is 60 x 75 = 4500 frames.
    const int abs = t2 + 100 + 150;
    EXPECT_EQ((std::vector<uint8_t>(q.begin() + 4, q.begin() + 8)),
              (std::vector<uint8_t>{0, uint8_t(abs / 4500), uint8_t(abs / 75 % 60), uint8_t(abs % 75)}));
    // Time within the track has no such offset: 100 frames are 1 second and 25 frames.
    EXPECT_EQ((std::vector<uint8_t>(q.begin() + 8, q.begin() + 12)), (std::vector<uint8_t>{0, 0, 1, 25}));

    const int lead = int(r.disc->leadOut()) + 150;
    // Track 0 asks for the disc as a whole, and the reply carries the last track, 3, and the
    // lead-out time. A real track number, as in the next request, gives that track's entry.
    r.command({0x8A, 0x02, 0x00, 0, 0, 0, 0});
    EXPECT_EQ(r.reply(8), (std::vector<uint8_t>{0x00, 0x01, 0x01, 0x03, 0, uint8_t(lead / 4500), uint8_t(lead / 75 % 60),
                                                uint8_t(lead % 75)}));
    r.command({0x8A, 0x00, 0x01, 0, 0, 0, 0});
    EXPECT_EQ(r.reply(8), (std::vector<uint8_t>{0x00, 0x14, 0x01, 0x00, 0, 0, 0, 0}));
    // The disc has three tracks, so track 4 gives no reply and sets the error bit 0x10. The motor
    // bit 0x20 stays on from the play command.
    r.command({0x8A, 0x00, 0x04, 0, 0, 0, 0});
    EXPECT_EQ(r.drive.outputLength, 0);
    EXPECT_EQ(r.drive.status & 0x30, 0x30);
    r.command({0x89, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(r.reply(5), (std::vector<uint8_t>{0x01, 0x03, uint8_t(lead / 4500), uint8_t(lead / 75 % 60), uint8_t(lead % 75)}));
}

TEST(AmigaCDTVHardware, SectorDMAIntoChipMemoryWithOneInterrupt) {
    CDTVRig r;
    EXPECT_EQ(r.hw.read8(0x41), 0x01);
    r.tpi(5, 0x00);  // the drive's strobes stay off the interrupt here
    r.command({0x02, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00});
    r.dataChannel();
    // Both registers take their bytes highest first. The count is in words: 0x400 words are 2048
    // bytes, one sector, and the address is 0x010000.
    const uint8_t wtc[4] = {0x00, 0x00, 0x04, 0x00}, acr[4] = {0x00, 0x01, 0x00, 0x00};
    for (uint32_t i = 0; i < 4; ++i) r.hw.write8(0x80 + i, wtc[i]), r.hw.write8(0x84 + i, acr[i]);
    r.hw.write8(0x43, 0x10);
    r.hw.write8(0xE0, 0x00);
    EXPECT_EQ(r.hw.read8(0x41), 0x00);
    r.runFor(r.bus.hz / 75);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bus.memory.data() + 0x10001), 5), "CD001");
    EXPECT_EQ(r.hw.wtc, 0u);
    EXPECT_EQ(r.hw.acr, 0x010800u);
    EXPECT_EQ(r.hw.istr, 0x30);
    // The register reads as istr with bit 0 added, which was clear while the transfer was waiting
    // for data.
    EXPECT_EQ(r.hw.read8(0x41), 0x31);
    EXPECT_EQ(r.bus.raised, 1);
    // A TPI interrupt while the DMA one is pending raises nothing more.
    r.tpi(5, 0x1F);
    r.command({0x81});
    r.runFor(r.us(300));
    EXPECT_TRUE(r.hw.tpiIRQ);
    EXPECT_EQ(r.bus.raised, 1);
    r.hw.write8(0xE4, 0);
    EXPECT_EQ(r.hw.istr, 0x00);
    // 0xE4 clears only the DMA's cause; the TPI's request is still up, so the board goes on asking
    // for an interrupt.
    EXPECT_TRUE(r.hw.interruptPending());
}

TEST(AmigaCDTVHardware, TwoSectorDMAPausesBetweenSectors) {
    CDTVRig r;
    r.command({0x02, 0x00, 0x00, 0x10, 0x00, 0x02, 0x00});
    r.dataChannel();
    // Only the bytes that aren't zero are written, relying on the rest being zero after reset:
    // 0x000800 words, or two sectors, to 0x010000.
    r.hw.write8(0x82, 0x08);
    r.hw.write8(0x85, 0x01);
    r.hw.write8(0x43, 0x10);
    r.hw.write8(0xE1, 0x00);
    r.runFor(r.bus.hz / 75);
    EXPECT_TRUE(r.hw.dmaRunning);
    EXPECT_EQ(r.hw.wtc, 0x400u);
    EXPECT_EQ(r.hw.istr, 0);
    r.runFor(r.bus.hz / 75);
    EXPECT_FALSE(r.hw.dmaRunning);
    EXPECT_EQ(r.hw.acr, 0x011000u);
    EXPECT_EQ(r.hw.istr, 0x30);
    std::vector<uint8_t> raw(2352);
    r.disc->readSector(17, raw.data());
    // A raw sector has 16 bytes of sync and header before its user data. The second sector lands
    // 2048 bytes after the first, at 0x10000 + 0x800.
    EXPECT_TRUE(std::equal(raw.begin() + 16, raw.begin() + 16 + 2048, r.bus.memory.begin() + 0x10800));
}

// A DMA whose drive stays on the command channel never sees the sector drain: it
// moves one sector's worth of words and then waits instead of running through a
// count of millions at once.
TEST(AmigaCDTVHardware, DMAWithoutTheDataChannelWaitsAfterOneSector) {
    CDTVRig r;
    r.command({0x02, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00});
    r.runFor(r.bus.hz / 75);
    ASSERT_TRUE(r.drive.dataReady);
    r.hw.write8(0x81, 0xFF);
    r.hw.write8(0x82, 0xFF);
    r.hw.write8(0x83, 0xFF);
    r.hw.write8(0x43, 0x10);
    r.hw.write8(0xE0, 0x00);
    // The sector was ready beforehand, so the start write itself moves 1024 words, without the
    // clock running.
    EXPECT_EQ(r.hw.wtc, 0xFFFFFFu - 1024);
    EXPECT_TRUE(r.hw.dmaRunning);
    EXPECT_EQ(r.hw.acr, 2048u);
    r.hw.write8(0xE2, 0x00);
    EXPECT_FALSE(r.hw.dmaRunning);
}

TEST(AmigaCDTVHardware, RegisterWindowStorageAndBatteryData) {
    CDTVRig r;
    r.hw.write8(0x20, 0x5A);
    EXPECT_EQ(r.hw.read8(0x20), 0x5A);
    EXPECT_EQ(r.hw.read8(0x92), 0xFF);
    EXPECT_EQ(r.hw.read8(0x100), 0);
    r.hw.write8(0x8F, 0x77);
    EXPECT_EQ(r.hw.read8(0x8F), 0x77);
    EXPECT_EQ(CDTVHardware::autoconfigWord(0x00), 0xCFFF);
    EXPECT_EQ(CDTVHardware::autoconfigWord(0x02), 0x1FFF);
    // The top four bits carry the value and the rest read as ones. Autoconfig stores this register
    // inverted, unlike the first two, so 0xD stands for 2.
    EXPECT_EQ(CDTVHardware::autoconfigWord(0x16), 0xDFFF);

    std::vector<uint8_t> battery(CDTVHardware::batterySize);
    for (size_t i = 0; i < battery.size(); ++i) battery[i] = uint8_t(i * 7 + 3);
    r.hw.loadBattery(battery);
    EXPECT_EQ(r.hw.batteryData(), battery);
    // Data of the wrong size is ignored as a whole, and the contents loaded before stay.
    r.hw.loadBattery(std::vector<uint8_t>(1024, 0));
    EXPECT_EQ(r.hw.batteryData(), battery);
}

}  // namespace
}  // namespace vantile::amiga
