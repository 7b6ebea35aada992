#include "chips/upd765/UPD765.hpp"
#include "chips/upd765/tests/EarlierStates.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace vantile;
using chips::FloppyDisc;
using chips::UPD765;

// A small disc: tracks of sectors laid out as a 6,250-cell revolution.
struct TestDisc final : FloppyDisc {
    struct Sector {
        SectorID id;
        std::vector<uint8_t> data;
        int idPos = 0;
    };
    std::map<int, std::vector<Sector>> tracks;
    int writes = 0, formats = 0;

    // Nine 512-byte sectors R = first..first+8, 652 cells apart from cell 146.
    void nine(int cylinder, uint8_t first = 0xC1) {
        auto& t = tracks[cylinder];
        t.clear();
        for (int i = 0; i < 9; ++i) {
            Sector s;
            s.id = {static_cast<uint8_t>(cylinder), 0, static_cast<uint8_t>(first + i), 2, 0, 0};
            s.data.assign(512, static_cast<uint8_t>(i));
            s.idPos = 146 + 652 * i;
            t.push_back(s);
        }
    }
    int sides() const override { return 1; }
    int sectorCount(int c, int side) const override {
        auto it = tracks.find(c);
        return side == 0 && it != tracks.end() ? static_cast<int>(it->second.size()) : -1;
    }
    SectorID sectorID(int c, int, int i) const override { return tracks.at(c)[static_cast<size_t>(i)].id; }
    int idPosition(int c, int, int i) const override { return tracks.at(c)[static_cast<size_t>(i)].idPos; }
    int dataPosition(int c, int, int i) const override { return tracks.at(c)[static_cast<size_t>(i)].idPos + 60; }
    std::vector<uint8_t> readSector(int c, int, int i) override { return tracks.at(c)[static_cast<size_t>(i)].data; }
    bool writeSector(int c, int side, int i, const std::vector<uint8_t>& data, bool) override {
        if (i >= sectorCount(c, side)) return false;
        tracks[c][static_cast<size_t>(i)].data = data;
        ++writes;
        return true;
    }
    bool formatTrack(int c, int, const std::vector<std::array<uint8_t, 4>>& ids, uint8_t filler, int) override {
        auto& t = tracks[c];
        t.clear();
        int pos = 146;
        for (auto id : ids) {
            t.push_back({{id[0], id[1], id[2], id[3], 0, 0}, std::vector<uint8_t>(size_t(128) << id[3], filler), pos});
            pos += 652;
        }
        ++formats;
        return true;
    }
};

struct FdcRig {
    TestDisc disc;
    UPD765 fdc;
    int64_t now = 0;
    FdcRig() {
        disc.nine(0);
        fdc.drives[0].disc = &disc;
        fdc.motorOn = true;
    }
    void send(std::initializer_list<int> bytes) {
        for (int b : bytes) fdc.writeData(static_cast<uint8_t>(b), now);
    }
    // Waits (in small steps) for the result phase and reads it.
    std::vector<uint8_t> resultBytes(int64_t limit = 4000000) {
        const int64_t end = now + limit;
        while ((fdc.status(now) & 0xD0) != 0xD0 && now < end) now += 64;
        std::vector<uint8_t> out;
        while ((fdc.status(now) & 0xD0) == 0xD0) out.push_back(fdc.readData(now));
        return out;
    }
    // Reads execution-phase bytes as they come due, then the result.
    std::vector<uint8_t> readAll(std::vector<uint8_t>* data = nullptr) {
        for (int guard = 0; guard < 4000000; ++guard) {
            const uint8_t s = fdc.status(now);
            if ((s & 0xF0) == 0xF0) {
                const uint8_t v = fdc.readData(now);
                if (data) data->push_back(v);
            } else if ((s & 0xD0) == 0xD0) {
                break;
            }
            now += 32;
        }
        return resultBytes();
    }
};

TEST(UPD765, ReadDataToEndOfCylinder) {
    FdcRig rig;
    std::vector<uint8_t> data;
    rig.send({0x46, 0, 0, 0, 0xC1, 2, 0xC9, 0x2A, 0xFF});
    auto r = rig.readAll(&data);
    EXPECT_EQ(r, (std::vector<uint8_t>{0x40, 0x80, 0, 1, 0, 1, 2}));
    ASSERT_EQ(data.size(), 9u * 512);
    EXPECT_EQ(data[512 * 4], 4);
    EXPECT_EQ(rig.fdc.sectorsRead, 9);
}

TEST(UPD765, StateOfAnEarlierBuildLoadsAndCarriesOn) {
    // The CPC's saved states keep their layout: one written mid-read before the
    // uPD72065 became a model of this class loads, saves back byte for byte, and the
    // read carries on to the end of the cylinder.
    FdcRig rig;
    StateReader r(earlierUPD765State);
    rig.fdc.load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(rig.fdc.phase, UPD765::Phase::execution);
    EXPECT_EQ(rig.fdc.operation, UPD765::Operation::readData);
    StateWriter w(0);
    rig.fdc.save(w);
    EXPECT_EQ(w.data, earlierUPD765State);
    rig.now = 30640;
    std::vector<uint8_t> data;
    EXPECT_EQ(rig.readAll(&data), (std::vector<uint8_t>{0x40, 0x80, 0, 1, 0, 1, 2}));
    ASSERT_EQ(data.size(), 9u * 512 - 5) << "five bytes were read before the save";
    EXPECT_EQ(data.back(), 8);
}

TEST(UPD765, SectorTimes) {
    FdcRig rig;
    rig.now = 800000 * 3;
    rig.send({0x46, 0, 0, 0, 0xC1, 2, 0xC1, 0x2A});
    const int64_t t = rig.now;
    rig.fdc.writeData(0xFF, t);  // the command completes at a multiple of a revolution
    EXPECT_EQ(rig.fdc.dueTime, t + 26496);
    EXPECT_EQ(rig.fdc.status(t + 26495) & 0xF0, 0x30);
    EXPECT_EQ(rig.fdc.status(t + 26496) & 0xF0, 0xF0);
    rig.fdc.readData(t + 26600);
    EXPECT_EQ(rig.fdc.dueTime, t + 26624);
    // Late by more than 8192 units: overrun.
    auto r = [&] {
        rig.now = t + 26624 + 8193;
        return rig.resultBytes();
    }();
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0], 0x40);
    EXPECT_EQ(r[1], 0x10);
}

TEST(UPD765, ErrorsAndNotReady) {
    struct Case {
        const char* what;
        std::function<void(FdcRig&)> setup;
        std::vector<int> cmd;
        uint8_t st0, st1, st2;
        int64_t atLeast;
    };
    std::vector<Case> cases = {
        {"missing sector", [](FdcRig&) {}, {0x46, 0, 0, 0, 0xD1, 2, 0xD1, 0x2A, 0xFF}, 0x40, 0x04, 0, 1600000},
        {"wrong cylinder", [](FdcRig& r) { r.disc.tracks[0][2].id.c = 5; }, {0x46, 0, 0, 0, 0xC3, 2, 0xC3, 0x2A, 0xFF}, 0x40, 0x04, 0x10, 1600000},
        {"bad cylinder", [](FdcRig& r) { r.disc.tracks[0][2].id.c = 0xFF; }, {0x46, 0, 0, 0, 0xC3, 2, 0xC3, 0x2A, 0xFF}, 0x40, 0x04, 0x12, 1600000},
        {"head 1", [](FdcRig&) {}, {0x46, 4, 0, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF}, 0x4C, 0, 0, 0},
        {"unit 1", [](FdcRig&) {}, {0x46, 1, 0, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF}, 0x49, 0, 0, 0},
        {"motor off", [](FdcRig& r) { r.fdc.motorOn = false; }, {0x45, 0, 0, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF}, 0x48, 0, 0, 0},
        {"no address mark", [](FdcRig& r) { r.disc.tracks[0][0].id.st2 = 1; }, {0x46, 0, 0, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF}, 0x40, 0x01, 0x01, 1600000},
        {"data error", [](FdcRig& r) { r.disc.tracks[0][0].id.st2 = 0x20; r.disc.tracks[0][0].id.st1 = 0x20; }, {0x46, 0, 0, 0, 0xC1, 2, 0xC9, 0x2A, 0xFF}, 0x40, 0x20, 0x20, 0},
        {"multi-track at EOT", [](FdcRig&) {}, {0xC6, 0, 0, 0, 0xC9, 2, 0xC9, 0x2A, 0xFF}, 0x48, 0, 0, 0},
        {"deleted without SK", [](FdcRig& r) { r.disc.tracks[0][0].id.st2 = 0x40; }, {0x06, 0, 0, 0, 0xC1, 2, 0xC9, 0x2A, 0xFF}, 0x40, 0, 0x40, 0},
        {"deleted with a data error, without SK", [](FdcRig& r) { r.disc.tracks[0][0].id.st2 = 0x60; }, {0x06, 0, 0, 0, 0xC1, 2, 0xC9, 0x2A, 0xFF}, 0x40, 0x20, 0x60, 0},
    };
    for (const auto& k : cases) {
        FdcRig rig;
        k.setup(rig);
        std::vector<uint8_t> data;
        for (int b : k.cmd) rig.fdc.writeData(static_cast<uint8_t>(b), rig.now);
        const int64_t start = rig.now;
        auto r = rig.readAll(&data);
        ASSERT_EQ(r.size(), 7u) << k.what;
        EXPECT_EQ(r[0], k.st0) << k.what;
        EXPECT_EQ(r[1], k.st1) << k.what;
        EXPECT_EQ(r[2], k.st2) << k.what;
        EXPECT_GE(rig.now - start, k.atLeast) << k.what;
    }
    // With SK the deleted sector is skipped: eight sectors come.
    FdcRig sk;
    sk.disc.tracks[0][0].id.st2 = 0x40;
    std::vector<uint8_t> data;
    sk.send({0x26, 0, 0, 0, 0xC1, 2, 0xC9, 0x2A, 0xFF});
    auto r = sk.readAll(&data);
    EXPECT_EQ(data.size(), 8u * 512);
    EXPECT_EQ(r[1], 0x80);
}

TEST(UPD765, ReadIDAndReadTrack) {
    // Read ID from a revolution's start: the first ID under the head (cell 146) gives
    // the result, ten cells after the field starts.
    FdcRig id;
    id.now = 800000 * 2;
    id.send({0x4A, 0});
    EXPECT_EQ(id.fdc.status(id.now + 19967) & 0xF0, 0x30);
    id.now += 19968;
    EXPECT_EQ(id.resultBytes(0), (std::vector<uint8_t>{0x00, 0, 0, 0, 0, 0xC1, 2}));
    // Without a disc: not ready at once.
    id.fdc.drives[0].disc = nullptr;
    id.send({0x4A, 0});
    EXPECT_EQ(id.resultBytes(0), (std::vector<uint8_t>{0x48, 0, 0, 0, 0, 0, 0}));

    // Read track reads the sectors in track order from the index pulse, whatever their
    // IDs (a mismatch sets ST1 0x04), up to EOT sectors, and ends with end of cylinder.
    struct Case {
        uint8_t r, eot;
        size_t sectors;
        std::vector<uint8_t> result;
    };
    for (const auto& k : {Case{0xC1, 9, 9, {0x40, 0x80, 0, 0, 0, 0xC9, 2}}, Case{0xC1, 3, 3, {0x40, 0x80, 0, 0, 0, 0xC3, 2}},
                          Case{0xD5, 2, 2, {0x40, 0x84, 0, 0, 0, 0xD6, 2}}}) {
        FdcRig rig;
        rig.now = 100;
        rig.send({0x42, 0, 0, 0, k.r, 2, k.eot, 0x2A, 0xFF});
        EXPECT_EQ(rig.fdc.dueTime, 800000 + 1280 + 146 * 128 + 60 * 128 - 1152) << int(k.r);
        std::vector<uint8_t> data;
        EXPECT_EQ(rig.readAll(&data), k.result) << int(k.r);
        ASSERT_EQ(data.size(), k.sectors * 512) << int(k.r);
        EXPECT_EQ(data[512 * (k.sectors - 1)], k.sectors - 1) << int(k.r);
    }

    // A data register access the status does not ask for: a read returns the previous
    // byte again, a written byte is lost.
    FdcRig early;
    early.send({0x46, 0, 0, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF});
    const uint8_t before = early.fdc.lastData;
    EXPECT_EQ(early.fdc.readData(early.now), before);
    EXPECT_EQ(early.fdc.bufferIndex, 0);
    FdcRig write;
    write.send({0x45, 0, 0, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF});
    write.fdc.writeData(0x55, write.now);
    EXPECT_TRUE(write.fdc.buffer.empty());
}

TEST(UPD765, SeekRecalibrateSenseAndSpecify) {
    FdcRig rig;
    rig.send({0x08});
    EXPECT_EQ(rig.resultBytes(), std::vector<uint8_t>{0x80});
    rig.send({0x0F, 0, 10});
    EXPECT_EQ(rig.fdc.status(rig.now) & 1, 1);
    rig.fdc.writeData(0x08, rig.now + 479999);
    EXPECT_EQ(rig.fdc.readData(rig.now + 479999), 0x80);
    rig.now += 480000;
    rig.send({0x08});
    EXPECT_EQ(rig.resultBytes(), (std::vector<uint8_t>{0x20, 10}));
    EXPECT_EQ(rig.fdc.drives[0].cylinder, 10);
    EXPECT_EQ(rig.fdc.status(rig.now) & 1, 0);
    for (auto [from, st0, left] : {std::tuple{80, 0x70, 3}, {20, 0x20, 0}}) {
        rig.fdc.drives[0].cylinder = from;
        rig.send({0x07, 0});
        rig.now += 48000 * 80;
        rig.send({0x08});
        auto r = rig.resultBytes();
        EXPECT_EQ(r, (std::vector<uint8_t>{static_cast<uint8_t>(st0), 0})) << from;
        EXPECT_EQ(rig.fdc.drives[0].cylinder, left);
    }
    rig.send({0x03, 0xD1, 0x02});
    EXPECT_EQ(rig.fdc.stepTime, 24000);
    rig.send({0x04, 0});
    EXPECT_EQ(rig.resultBytes(), std::vector<uint8_t>{0x30});  // ready, track 0
    rig.send({0x1F});
    EXPECT_EQ(rig.resultBytes(), std::vector<uint8_t>{0x80});
}

TEST(UPD765, WriteFormatAndAVanishedSector) {
    FdcRig rig;
    rig.send({0x45, 0, 0, 0, 0xC2, 2, 0xC2, 0x2A, 0xFF});
    int sent = 0;
    for (int guard = 0; guard < 200000 && sent < 512; ++guard, rig.now += 64)
        if ((rig.fdc.status(rig.now) & 0xF0) == 0xB0) {
            rig.fdc.writeData(0x77, rig.now);
            ++sent;
        }
    auto r = rig.resultBytes();
    EXPECT_EQ(r[0], 0x40);
    EXPECT_EQ(r[1], 0x80);
    EXPECT_EQ(rig.disc.tracks[0][1].data[511], 0x77);

    // The track empties while a sector is being written: a data error, nothing written.
    rig.send({0x45, 0, 0, 0, 0xC3, 2, 0xC3, 0x2A, 0xFF});
    while ((rig.fdc.status(rig.now) & 0xF0) != 0xB0) rig.now += 64;
    rig.disc.tracks[0].resize(1);
    const int writes = rig.disc.writes;
    for (int i = 0; i < 512; ++i, rig.now += 128) rig.fdc.writeData(0x11, rig.now);
    r = rig.resultBytes();
    EXPECT_EQ(r[0], 0x40);
    EXPECT_EQ(r[1], 0x20);
    EXPECT_EQ(rig.disc.writes, writes);

    rig.send({0x4D, 0, 2, 2, 0x52, 0xE5});
    for (int id : {0, 0, 0x41, 2, 0, 0, 0x42, 2}) {
        while ((rig.fdc.status(rig.now) & 0xF0) != 0xB0) rig.now += 64;
        rig.fdc.writeData(static_cast<uint8_t>(id), rig.now);
    }
    r = rig.resultBytes();
    EXPECT_EQ(r, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0x42, 2}));
    EXPECT_EQ(rig.disc.tracks[0].size(), 2u);
    EXPECT_EQ(rig.disc.tracks[0][1].data[100], 0xE5);
}

TEST(UPD765, StateRoundTripAndRefusals) {
    FdcRig rig;
    rig.send({0x46, 0, 0, 0, 0xC1, 2, 0xC9, 0x2A, 0xFF});
    rig.now += 30000;
    rig.fdc.readData(rig.now);
    StateWriter w(0);
    rig.fdc.save(w);
    UPD765 copy;
    StateReader r(w.data);
    copy.load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(copy.bufferIndex, rig.fdc.bufferIndex);
    EXPECT_EQ(copy.dueTime, rig.fdc.dueTime);
    // A unit above 3 is refused and changes nothing.
    UPD765 other;
    rig.fdc.unit = 4;
    StateWriter bad(0);
    rig.fdc.save(bad);
    StateReader rb(bad.data);
    other.load(rb);
    EXPECT_TRUE(rb.failed());
    EXPECT_EQ(other.phase, UPD765::Phase::idle);
    // A transfer in the middle of sector 8 does not fit a track of three sectors.
    {
        FdcRig mid;
        mid.send({0x46, 0, 0, 0, 0xC9, 2, 0xC9, 0x2A, 0xFF});
        while ((mid.fdc.status(mid.now) & 0xF0) != 0xF0) mid.now += 64;
        EXPECT_TRUE(mid.fdc.fitsDiscs());
        EXPECT_EQ(mid.fdc.sectorIndex, 8);
        mid.disc.tracks[0].resize(3);
        EXPECT_FALSE(mid.fdc.fitsDiscs());
        mid.disc.tracks.clear();
        EXPECT_FALSE(mid.fdc.fitsDiscs());
    }
}

}  // namespace

namespace {

// Both models decode commands the same way but for one option: the uPD72065 refuses
// SPECIFY, SENSE DRIVE STATUS, RECALIBRATE, SENSE INTERRUPT STATUS and SEEK with any of
// the top three bits set, where the uPD765 model looks at the low five bits only.
TEST(UPD765, CommandDecodingByModel) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> cpcResult;  // empty: no result phase
    };
    const Case cases[] = {
        {{0x43, 0xDF, 0x02}, {}},    // SPECIFY with the MFM bit
        {{0x44, 0x00}, {0x10}},      // SENSE DRIVE STATUS with the MFM bit: track 0, not ready
        {{0x1F}, {0x80}},            // no such command
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.bytes[0]));
        UPD765 cpc;
        for (uint8_t b : c.bytes) cpc.writeData(b, 0);
        std::vector<uint8_t> got;
        while ((cpc.status(0) & 0xD0) == 0xD0) got.push_back(cpc.readData(0));
        EXPECT_EQ(got, c.cpcResult);
        EXPECT_EQ(cpc.phase, UPD765::Phase::idle);

        UPD765 x68k{UPD765::Model::upd72065};
        x68k.reset(0);
        x68k.writeData(c.bytes[0], 0);
        EXPECT_EQ(x68k.status(0) & 0xD0, 0xD0) << "the uPD72065 answers the first byte";
        EXPECT_EQ(x68k.readData(0), 0x80);
        EXPECT_EQ(x68k.phase, UPD765::Phase::idle);
    }
    UPD765 cpc;
    for (uint8_t b : {0x43, 0xDF, 0x02}) cpc.writeData(b, 0);
    EXPECT_EQ(cpc.stepTime, 3 * 8000) << "SPECIFY's step rate taken";
}

}  // namespace
