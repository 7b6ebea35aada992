// The WD1773 reading and writing real flux through the drive: sectors, addresses and
// tracks, with the data separator's lock, its CRCs and its timing faults.
#include "systems/coco/tests/DiskRig.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::coco;
using chips::WD177x;

namespace {

std::vector<uint8_t> sectorOf(const std::vector<uint8_t>& file, int track, int sector) {
    const size_t at = static_cast<size_t>(track * 18 + sector - 1) * 256;
    return {file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + 256)};
}

// A ready rig: motor on, a revolution passed, head on `track`.
test::DiskRig& spunUp(test::DiskRig& rig, int track) {
    rig.motorOn();
    rig.run(0.25, false);
    rig.drive->cyl = track;
    return rig;
}

}  // namespace

TEST(WD1773Flux, ReadsEverySectorOfATrack) {
    const auto file = test::jvcImage(35);
    test::DiskRig rig(FloppyImage::loadJVC(file, 42, 2));
    spunUp(rig, 17);
    uint16_t minInc = 0xFFFF, maxInc = 0;
    rig.onEvent = [&] {
        minInc = std::min(minInc, rig.wd.curPLL.increment);
        maxInc = std::max(maxInc, rig.wd.curPLL.increment);
    };
    for (int s : {1, 2, 9, 18}) {
        SCOPED_TRACE(s);
        const uint8_t status = rig.command(0x80, 17, static_cast<uint8_t>(s));
        EXPECT_EQ(status & 0x1D, 0);  // no busy, not found, CRC or lost data
        EXPECT_EQ(rig.read, sectorOf(file, 17, s));
    }
    EXPECT_GE(minInc, 117);
    EXPECT_LE(maxInc, 140);
    // A sector the track lacks: record not found after five index pulses.
    const DiskTime before = rig.clock.now;
    EXPECT_EQ(rig.command(0x80, 17, 19) & 0x11, 0x10);
    EXPECT_NEAR((rig.clock.now - before).toSeconds(), 0.9, 0.21);
    // The wrong track register: not found either.
    EXPECT_EQ(rig.command(0x80, 3, 1) & 0x10, 0x10);
}

TEST(WD1773Flux, ReadAddressHandsOverTheIDField) {
    test::DiskRig rig(FloppyImage::loadJVC(test::jvcImage(35), 42, 2));
    spunUp(rig, 4);
    EXPECT_EQ(rig.command(0xC0, 0, 0) & 0x19, 0);
    ASSERT_EQ(rig.read.size(), 6u);
    EXPECT_EQ(rig.read[0], 4);
    EXPECT_EQ(rig.read[1], 0);
    EXPECT_EQ(rig.read[3], 1);
    EXPECT_EQ(rig.wd.sector, 4);  // the read address copies the track byte to the sector register

    // A bad ID CRC shows bit 3.
    FloppyImage image(42, 2);
    std::vector<FloppyImage::Sector> sectors(18);
    for (int s = 0; s < 18; ++s) {
        auto& sec = sectors[static_cast<size_t>(s)];
        sec.track = 4;
        sec.sector = s + 1;
        sec.size = 1;
        sec.actualSize = 256;
        sec.data.assign(256, 0x5A);
        sec.badAddrCRC = true;
    }
    image.buildWDTrackMFM(4, 0, 100'000, sectors, 22, 32, 24);
    image.finishLoading();
    test::DiskRig bad(std::move(image));
    spunUp(bad, 4);
    EXPECT_EQ(bad.command(0xC0, 0, 0) & 0x08, 0x08);
}

TEST(WD1773Flux, VerifyFindsTheTrackOrGivesASeekError) {
    test::DiskRig rig(FloppyImage::loadJVC(test::jvcImage(35), 42, 2));
    spunUp(rig, 0);
    rig.wd.data = 5;
    EXPECT_EQ(rig.command(0x14, 0, 1) & 0x18, 0);  // seek with verify
    EXPECT_EQ(rig.drive->cyl, 5);
    rig.drive->cyl = 7;  // the head is not where the register says
    rig.wd.data = 5;
    EXPECT_EQ(rig.command(0x14, 5, 1) & 0x10, 0x10);
}

TEST(WD1773Flux, UnformattedTrackIsNotFound) {
    FloppyImage image(42, 2);
    std::vector<FloppyImage::Sector> none;
    image.buildWDTrackMFM(2, 0, 100'000, none, 22, 32, 24);  // only 0x4E gap bytes
    image.finishLoading();
    test::DiskRig rig(std::move(image));
    spunUp(rig, 2);
    EXPECT_EQ(rig.command(0x80, 2, 1) & 0x10, 0x10);
    EXPECT_EQ(rig.command(0xC0, 2, 1) & 0x10, 0x10);
}

TEST(WD1773Flux, WrittenSectorReadsBackOnAFreshDrive) {
    const auto file = test::jvcImage(35);
    test::DiskRig rig(FloppyImage::loadJVC(file, 42, 2));
    spunUp(rig, 9);
    std::vector<uint8_t> payload(256);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(255 - i * 3);
    rig.toWrite = payload;
    rig.writing = true;
    EXPECT_EQ(rig.command(0xA0, 9, 7) & 0x5D, 0);
    EXPECT_EQ(rig.written, 256u);
    rig.writing = false;
    EXPECT_EQ(rig.drive->image->writtenTracks, (std::set<int>{18}));
    // The flux moves to a new drive: sector 7 reads the new bytes, its neighbours the old.
    FloppyImage copy = *rig.drive->image;
    test::DiskRig fresh(std::move(copy));
    spunUp(fresh, 9);
    EXPECT_EQ(fresh.command(0x80, 9, 7) & 0x1D, 0);
    EXPECT_EQ(fresh.read, payload);
    for (int s : {6, 8, 1, 18}) {
        EXPECT_EQ(fresh.command(0x80, 9, static_cast<uint8_t>(s)) & 0x1D, 0) << s;
        EXPECT_EQ(fresh.read, sectorOf(file, 9, s)) << s;
    }
}

TEST(WD1773Flux, LateAnswerLosesTheSectorWrite) {
    const auto file = test::jvcImage(35);
    test::DiskRig rig(FloppyImage::loadJVC(file, 42, 2));
    spunUp(rig, 9);
    rig.answer = false;  // nobody answers the first DRQ
    EXPECT_EQ(rig.command(0xA0, 9, 7) & 0x05, 0x04);
    EXPECT_TRUE(rig.drive->image->writtenTracks.empty());
    rig.answer = true;
    EXPECT_EQ(rig.command(0x80, 9, 7) & 0x1D, 0);
    EXPECT_EQ(rig.read, sectorOf(file, 9, 7));
}

TEST(WD1773Flux, WrittenTrackReadsBack) {
    test::DiskRig rig(FloppyImage::loadJVC(test::jvcImage(35), 42, 2));
    spunUp(rig, 20);
    // Four 128-byte sectors numbered 1-4 with the format's marks written as F5/F7 bytes.
    std::vector<uint8_t> track;
    auto put = [&](uint8_t b, int n) { track.insert(track.end(), static_cast<size_t>(n), b); };
    put(0x4E, 60);
    for (int s = 1; s <= 4; ++s) {
        put(0x00, 12);
        put(0xF5, 3);
        put(0xFE, 1);
        track.insert(track.end(), {20, 0, static_cast<uint8_t>(s), 0});
        put(0xF7, 1);
        put(0x4E, 22);
        put(0x00, 12);
        put(0xF5, 3);
        put(0xFB, 1);
        put(static_cast<uint8_t>(0x30 + s), 128);
        put(0xF7, 1);
        put(0x4E, 24);
    }
    put(0x4E, 6250 - static_cast<int>(track.size()));
    rig.toWrite = track;
    rig.writing = true;
    EXPECT_EQ(rig.command(0xF0, 20, 1, 1.0) & 0x45, 0);
    rig.writing = false;
    EXPECT_EQ(rig.drive->image->writtenTracks, (std::set<int>{40}));
    FloppyImage copy = *rig.drive->image;
    test::DiskRig fresh(std::move(copy));
    spunUp(fresh, 20);
    for (int s = 1; s <= 4; ++s) {
        EXPECT_EQ(fresh.command(0x80, 20, static_cast<uint8_t>(s)) & 0x1D, 0) << s;
        EXPECT_EQ(fresh.read, std::vector<uint8_t>(128, static_cast<uint8_t>(0x30 + s))) << s;
    }
    EXPECT_EQ(fresh.command(0xC0, 0, 0) & 0x18, 0);  // its ID fields have good CRCs
    EXPECT_EQ(fresh.read[0], 20);
}

TEST(WD1773Flux, ReadTrackDeliversTheRawBytes) {
    test::DiskRig rig(FloppyImage::loadJVC(test::jvcImage(35), 42, 2));
    spunUp(rig, 1);
    EXPECT_EQ(rig.command(0xE0, 1, 1, 1.0) & 0x05, 0);
    ASSERT_GT(rig.read.size(), 6000u);
    EXPECT_LT(rig.read.size(), 6300u);
    // The search for a sync pattern finds the first A1 one cell early, as 0xC2.
    const uint8_t idMark[] = {0x00, 0xC2, 0xA1, 0xA1, 0xFE, 1, 0, 1, 1};
    EXPECT_NE(std::search(rig.read.begin(), rig.read.end(), std::begin(idMark), std::end(idMark)), rig.read.end());
}

TEST(WD1773Flux, SingleDensityTrackWrittenAndRead) {
    test::DiskRig rig(FloppyImage::loadJVC(test::jvcImage(35), 42, 2));
    rig.wd.dden = true;  // FM
    spunUp(rig, 6);
    std::vector<uint8_t> track;
    auto put = [&](uint8_t b, int n) { track.insert(track.end(), static_cast<size_t>(n), b); };
    put(0xFF, 40);
    for (int s = 1; s <= 8; ++s) {
        put(0x00, 6);
        put(0xFE, 1);
        track.insert(track.end(), {6, 0, static_cast<uint8_t>(s), 0});
        put(0xF7, 1);
        put(0xFF, 11);
        put(0x00, 6);
        put(s == 3 ? 0xF8 : 0xFB, 1);  // sector 3 gets a deleted-data mark
        put(static_cast<uint8_t>(0x60 + s), 128);
        put(0xF7, 1);
        put(0xFF, 27);
    }
    put(0xFF, 3125 - static_cast<int>(track.size()));
    rig.toWrite = track;
    rig.writing = true;
    EXPECT_EQ(rig.command(0xF0, 6, 1, 1.0) & 0x45, 0);
    rig.writing = false;
    for (int s = 1; s <= 8; ++s) {
        SCOPED_TRACE(s);
        const uint8_t status = rig.command(0x80, 6, static_cast<uint8_t>(s));
        EXPECT_EQ(status & 0x1D, 0);
        EXPECT_EQ(status & 0x20, s == 3 ? 0x20 : 0);
        EXPECT_EQ(rig.read, std::vector<uint8_t>(128, static_cast<uint8_t>(0x60 + s)));
    }
    // The same track in double density has no readable ID.
    rig.wd.dden = false;
    EXPECT_EQ(rig.command(0x80, 6, 1) & 0x10, 0x10);
}

TEST(WD1773Flux, ForceInterruptWaitsForTheSectorBeingWritten) {
    const auto file = test::jvcImage(35);
    test::DiskRig rig(FloppyImage::loadJVC(file, 42, 2));
    spunUp(rig, 9);
    rig.toWrite = std::vector<uint8_t>(256, 0xC3);
    rig.writing = true;
    bool sent = false;
    rig.onEvent = [&] {
        if (!sent && rig.written == 100) {
            sent = true;
            rig.wd.cmdW(0xD8);  // immediate interrupt: raises INTRQ when it takes effect
        }
    };
    rig.command(0xA0, 9, 4);
    EXPECT_TRUE(sent);
    EXPECT_TRUE(rig.intrq);
    EXPECT_EQ(rig.written, 256u);  // the sector was finished first
    EXPECT_EQ(rig.wd.statusR() & 0x01, 0);
    rig.writing = false;
    rig.onEvent = nullptr;
    rig.wd.cmdW(0xD0);
    rig.run(0.001);
    EXPECT_EQ(rig.command(0x80, 9, 4) & 0x1D, 0);
    EXPECT_EQ(rig.read, std::vector<uint8_t>(256, 0xC3));
}
