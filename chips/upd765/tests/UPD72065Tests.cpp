#include "chips/upd765/UPD765.hpp"
#include "chips/upd765/tests/EarlierStates.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace vantile;
using chips::FloppyDisc;
using chips::UPD765;
constexpr int64_t R = UPD765::upd72065Revolution;

// Two-sided disk of 1,024-byte sectors (R 1-8) laid out as the X68000's 8-sector
// tracks: IDs 16 bytes after each field start, data 44 bytes later.
struct Disk final : FloppyDisc {
    struct S {
        SectorID id;
        std::vector<uint8_t> data;
    };
    std::map<int, std::vector<S>> tracks;  // cylinder * 2 + side
    int cylinders = 80;
    std::vector<int> changed;

    explicit Disk(int cyl = 80, int n = 3, int count = 8) : cylinders(cyl) {
        for (int t = 0; t < cyl * 2; ++t)
            for (int i = 0; i < count; ++i) {
                S s{{static_cast<uint8_t>(t / 2), static_cast<uint8_t>(t % 2), static_cast<uint8_t>(i + 1),
                     static_cast<uint8_t>(n), 0, 0},
                    std::vector<uint8_t>(size_t(128) << n)};
                for (size_t b = 0; b < s.data.size(); ++b) s.data[b] = static_cast<uint8_t>(t * 16 + i + b);
                tracks[t].push_back(s);
            }
    }
    const S* at(int c, int side, int i) const {
        auto it = tracks.find(c * 2 + side);
        if (it == tracks.end() || i < 0 || i >= static_cast<int>(it->second.size())) return nullptr;
        return &it->second[static_cast<size_t>(i)];
    }
    int sides() const override { return 2; }
    int sectorCount(int c, int side) const override {
        auto it = tracks.find(c * 2 + side);
        return it == tracks.end() ? -1 : static_cast<int>(it->second.size());
    }
    SectorID sectorID(int c, int side, int i) const override { return at(c, side, i) ? at(c, side, i)->id : SectorID{}; }
    int pos(int c, int side, int i) const {
        int p = 146;
        for (int k = 0; k < i; ++k) p += static_cast<int>(at(c, side, k)->data.size()) + 116 + 62;
        return p;
    }
    int idPosition(int c, int side, int i) const override { return pos(c, side, i) + 16; }
    int dataPosition(int c, int side, int i) const override { return pos(c, side, i) + 60; }
    std::vector<uint8_t> readSector(int c, int side, int i) override {
        return at(c, side, i) ? at(c, side, i)->data : std::vector<uint8_t>{};
    }
    bool writeSector(int c, int side, int i, const std::vector<uint8_t>& data, bool) override {
        if (!at(c, side, i)) return false;
        tracks[c * 2 + side][static_cast<size_t>(i)].data = data;
        changed.push_back(c * 2 + side);
        return true;
    }
    bool formatTrack(int c, int side, const std::vector<std::array<uint8_t, 4>>& ids, uint8_t filler, int) override {
        auto& t = tracks[c * 2 + side];
        t.clear();
        for (auto id : ids)
            t.push_back({{id[0], id[1], id[2], id[3], 0, 0}, std::vector<uint8_t>(size_t(128) << std::min<int>(id[3], 7), filler)});
        changed.push_back(c * 2 + side);
        return true;
    }
};

// The controller in DMA mode with a channel that answers every request at once, as
// the machine's channel 0 does, unless `hold` keeps it waiting.
struct Rig {
    Disk disk;
    UPD765 fdc{UPD765::Model::upd72065};
    std::vector<uint8_t> read, toWrite;
    size_t writePos = 0;
    int interrupts = 0;
    int64_t tcAfter = -1;  // bytes moved before the channel's terminal count
    int64_t moved = 0;
    bool hold = false;

    explicit Rig(Disk d = Disk()) : disk(std::move(d)) {
        fdc.reset(0);
        fdc.insert(&disk, 0, 0);
        fdc.onInterrupt = [this](bool on) { interrupts += on; };
        fdc.onDRQ = [this] {
            if (hold) return;
            uint8_t b = 0;
            if (fdc.dmaRead(b)) {
                read.push_back(b);
            } else {
                fdc.dmaWrite(writePos < toWrite.size() ? toWrite[writePos] : 0xEE);
                ++writePos;
            }
            if (++moved == tcAfter) fdc.terminalCount();
        };
        fdc.driveSelect(0x80, 0);  // motor on, drive 0, 500 kbit/s
        fdc.advance(2 * R);
        send({0x03, 0xDF, 0x02});  // SPECIFY: SRT 3 ms, HLT 2 ms, DMA
        while (senseInterrupt() != std::vector<uint8_t>{0x80}) {}  // the units' ready changes
    }
    int64_t now() const { return fdc.now; }
    void send(std::initializer_list<int> bytes) {
        for (int b : bytes) fdc.writeData(static_cast<uint8_t>(b), fdc.now);
    }
    // Runs events until the result phase (or `limit` clocks), then reads the result.
    std::vector<uint8_t> result(int64_t limit = 4 * R) {
        const int64_t end = fdc.now + limit;
        while (fdc.phase != UPD765::Phase::result && fdc.nextEvent() <= end) fdc.advance(fdc.nextEvent());
        std::vector<uint8_t> out;
        while ((fdc.status(fdc.now) & 0xD0) == 0xD0) out.push_back(fdc.readData(fdc.now));
        return out;
    }
    std::vector<uint8_t> senseInterrupt() {
        send({0x08});
        return result(0);
    }
};

TEST(UPD72065, MotorReadinessAndInsertTiming) {
    Disk disk;
    UPD765 fdc{UPD765::Model::upd72065};
    fdc.reset(0);
    fdc.insert(&disk, 0, 0);
    fdc.driveSelect(0x80, 1000);
    auto st3 = [&](int64_t at) {
        fdc.writeData(0x04, at);
        fdc.writeData(0x00, at);
        return fdc.readData(at);
    };
    EXPECT_EQ(st3(1000 + R - 1) & 0x20, 0) << "not ready within the first revolution";
    EXPECT_EQ(st3(1000 + R) & 0x20, 0x20);
    EXPECT_EQ(st3(1000 + R) & 0x18, 0x18) << "two-sided, track 0";
    // A disk put in 100 clocks after the motor started is ready from the index two
    // revolutions on, plus one.
    fdc.insert(&disk, 1, 1100);
    EXPECT_EQ(fdc.drives[1].readyAt, 1000 + 2 * R + 1);
    fdc.driveSelect(0x00, 2000000);
    EXPECT_EQ(fdc.drives[0].readyAt, UPD765::never);
}

TEST(UPD72065, SeekRecalibrateAndSenseInterrupt) {
    Rig rig;
    const int64_t t = rig.now();
    rig.send({0x0F, 0x00, 0x00});  // seek to the cylinder it is on
    EXPECT_EQ(rig.fdc.status(t) & 0x01, 0x01) << "unit 0 seeking";
    rig.fdc.advance(t + 99);
    EXPECT_FALSE(rig.fdc.units[0].st0Filled);
    rig.fdc.advance(t + 100);
    EXPECT_TRUE(rig.fdc.units[0].st0Filled);
    EXPECT_EQ(rig.fdc.driveBusy, 0x01);
    // Reading ST0 clears the busy bits; the PCN follows.
    rig.send({0x08});
    EXPECT_EQ(rig.fdc.readData(rig.now()), 0x20);
    EXPECT_EQ(rig.fdc.driveBusy, 0);
    EXPECT_EQ(rig.fdc.readData(rig.now()), 0);
    EXPECT_EQ(rig.senseInterrupt(), std::vector<uint8_t>{0x80});

    const int64_t r0 = rig.now();
    rig.send({0x07, 0x01});  // recalibrate unit 1 at cylinder 0
    rig.fdc.advance(r0 + 199);
    EXPECT_FALSE(rig.fdc.units[1].st0Filled);
    rig.fdc.advance(r0 + 200);
    EXPECT_EQ(rig.senseInterrupt(), (std::vector<uint8_t>{0x21, 0}));

    // A seek of ten cylinders takes ten steps of (16 - SRT) ms plus 25 clocks.
    const int64_t s0 = rig.now();
    rig.send({0x0F, 0x00, 10});
    rig.fdc.advance(s0 + 10 * 30025 + 99);
    EXPECT_FALSE(rig.fdc.units[0].st0Filled);
    rig.fdc.advance(s0 + 10 * 30025 + 100);
    EXPECT_EQ(rig.senseInterrupt(), (std::vector<uint8_t>{0x20, 10}));
    EXPECT_EQ(rig.fdc.drives[0].cylinder, 10);
}

TEST(UPD72065, TwoUnitsSeekAndNotReadySeek) {
    Rig rig;
    rig.send({0x0F, 0x01, 0x00});
    rig.send({0x0F, 0x00, 0x00});
    rig.fdc.advance(rig.now() + 200);
    EXPECT_EQ(rig.senseInterrupt(), (std::vector<uint8_t>{0x20, 0}));
    EXPECT_EQ(rig.senseInterrupt(), (std::vector<uint8_t>{0x21, 0}));
    rig.fdc.driveSelect(0x82, rig.now());  // drive 2: empty
    rig.send({0x0F, 0x02, 0x05});
    EXPECT_EQ(rig.senseInterrupt(), (std::vector<uint8_t>{0x6A, 0}));
}

TEST(UPD72065, ReadDataByDMA) {
    struct Case {
        const char* what;
        std::vector<int> cmd;
        size_t bytes;
        std::vector<uint8_t> result;
    };
    const std::vector<Case> cases = {
        {"two sectors", {0x46, 0, 0, 0, 1, 3, 2, 0x74, 0xFF}, 2048, {0x40, 0x80, 0, 0, 0, 2, 3}},
        {"N = 0 moves DTL bytes", {0x46, 0, 0, 0, 1, 0, 1, 0x74, 0x40}, 64, {0x40, 0x80, 0, 0, 0, 1, 0}},
        {"missing sector", {0x46, 0, 0, 0, 9, 3, 9, 0x74, 0xFF}, 0, {0x40, 0x04, 0, 0, 0, 9, 3}},
        {"deleted-data read marks control", {0x4C, 0, 0, 0, 8, 3, 8, 0x74, 0xFF}, 1024, {0x40, 0x80, 0x40, 0, 0, 8, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Disk disk;
        if (c.cmd[5] == 0) disk = Disk(80, 0, 8);
        Rig rig(disk);
        for (int b : c.cmd) rig.send({b});
        EXPECT_EQ(rig.result(), c.result);
        ASSERT_EQ(rig.read.size(), c.bytes);
        if (c.bytes) {
            EXPECT_EQ(rig.read[1], rig.disk.at(0, 0, c.cmd[4] - 1)->data[1]);
        }
    }
}

TEST(UPD72065, MultiTrackReadEndsOnSecondSide) {
    Rig rig;
    rig.send({0xC6, 0, 0, 0, 8, 3, 8, 0x74, 0xFF});
    // Sector 8 of head 0, then R = 1 of head 1 on to EOT there; ST0 shows the head.
    EXPECT_EQ(rig.result(), (std::vector<uint8_t>{0x44, 0x80, 0, 0, 0, 1, 3}));
    ASSERT_EQ(rig.read.size(), 9u * 1024);
    EXPECT_EQ(rig.read[1024], rig.disk.at(0, 1, 0)->data[0]);
    EXPECT_EQ(rig.read[8 * 1024 + 9], rig.disk.at(0, 1, 7)->data[9]);
}

TEST(UPD72065, TerminalCountEndsTransfers) {
    Rig rig;
    rig.tcAfter = 1024;
    rig.send({0x46, 0, 0, 0, 1, 3, 8, 0x74, 0xFF});
    EXPECT_EQ(rig.result(), (std::vector<uint8_t>{0x00, 0, 0, 0, 0, 2, 3}));
    EXPECT_EQ(rig.read.size(), 1024u);

    // A terminal count in the middle of a write fills the rest of the sector with zeros.
    Rig w;
    w.toWrite.assign(1024, 0x5A);
    w.tcAfter = 100;
    w.send({0x45, 0, 0, 0, 3, 3, 8, 0x74, 0xFF});
    EXPECT_EQ(w.result(), (std::vector<uint8_t>{0x00, 0, 0, 0, 0, 4, 3}));
    const auto& data = w.disk.at(0, 0, 2)->data;
    EXPECT_EQ(data[99], 0x5A);
    EXPECT_EQ(data[100], 0);
    EXPECT_EQ(data[1023], 0);
}

TEST(UPD72065, OverrunWhenTheChannelDoesNotAnswer) {
    Rig rig;
    rig.hold = true;
    rig.send({0x46, 0, 0, 0, 1, 3, 1, 0x74, 0xFF});
    auto r = rig.result();
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0], 0x40);
    EXPECT_EQ(r[1], 0x10);
}

TEST(UPD72065, ScanCommands) {
    struct Case {
        const char* what;
        int command;
        int fill;  // -1: the sector itself
        uint8_t st2;
    };
    const std::vector<Case> cases = {
        {"equal against its own bytes", 0x11, -1, 0x08},
        {"0xFF from the host matches anything", 0x11, 0xFF, 0x08},
        {"equal fails on other bytes", 0x11, 0x00, 0x04},
        {"low or equal met by higher host bytes", 0x19, 0xFE, 0x00},
        {"high or equal fails on higher host bytes", 0x1D, 0xFE, 0x04},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.disk.tracks[0][0].data[5] = 0xFF;  // a disk byte of 0xFF matches too
        rig.toWrite = c.fill < 0 ? rig.disk.at(0, 0, 0)->data : std::vector<uint8_t>(1024, static_cast<uint8_t>(c.fill));
        if (c.fill < 0) rig.toWrite[5] = 0x12;
        rig.send({c.command, 0, 0, 0, 1, 3, 1, 0x74, 0xFF});
        auto r = rig.result();
        ASSERT_EQ(r.size(), 7u);
        EXPECT_EQ(r[2] & 0x0C, c.st2);
    }
}

TEST(UPD72065, FormatBeyondTheLastTrackAndManySectors) {
    Rig rig;
    // Seek to cylinder 82 of an 80-cylinder disk, then format 100 sectors of 128 bytes
    // (more than a saved track held before; one limit serves both).
    rig.send({0x0F, 0x00, 82});
    rig.fdc.advance(rig.now() + 100 * 30025);
    rig.senseInterrupt();
    ASSERT_EQ(rig.fdc.drives[0].cylinder, 82);
    for (int i = 0; i < 100; ++i) rig.toWrite.insert(rig.toWrite.end(), {82, 0, static_cast<uint8_t>(i + 1), 0});
    rig.send({0x4D, 0x00, 0, 100, 0x10, 0xE5});
    auto r = rig.result(5 * R);
    EXPECT_EQ(r, (std::vector<uint8_t>{0x00, 0, 0, 82, 0, 100, 0}));
    ASSERT_EQ(rig.disk.sectorCount(82, 0), 100);
    EXPECT_EQ(rig.disk.at(82, 0, 99)->data[0], 0xE5);
    EXPECT_EQ(rig.fdc.formatIDs.size(), 100u);
    EXPECT_EQ(rig.disk.changed.back(), 164);

    // Its state, holding those hundred IDs, loads again.
    StateWriter w;
    rig.fdc.save(w);
    UPD765 copy{UPD765::Model::upd72065};
    StateReader reader(w.data);
    copy.load(reader);
    EXPECT_TRUE(reader.ok());
    EXPECT_EQ(copy.formatIDs.size(), 100u);
}

TEST(UPD72065, InvalidCommandAndNonDMAPolling) {
    Rig rig;
    rig.send({0x1F});
    EXPECT_EQ(rig.fdc.status(rig.now()) & 0xD0, 0xD0);
    EXPECT_EQ(rig.fdc.readData(rig.now()), 0x80);
    // Non-DMA mode: the host reads bytes on RQM|DIO|EXM.
    rig.send({0x03, 0xDF, 0x03});
    rig.send({0x46, 0, 0, 0, 2, 3, 2, 0x74, 0xFF});
    std::vector<uint8_t> got;
    const int64_t end = rig.now() + 2 * R;
    for (int64_t t = rig.now(); rig.fdc.phase == UPD765::Phase::execution && t < end; t += 100) {
        if ((rig.fdc.status(t) & 0xF0) == 0xF0) got.push_back(rig.fdc.readData(t));
    }
    EXPECT_EQ(got.size(), 1024u);
    EXPECT_EQ(got[7], rig.disk.at(0, 0, 1)->data[7]);
    EXPECT_EQ(rig.result()[0], 0x40);
}

TEST(UPD72065, StateRoundTripAndRefusals) {
    Rig rig;
    rig.send({0x46, 0, 0, 0, 1, 3, 8, 0x74, 0xFF});
    rig.fdc.advance(rig.now() + R / 2);  // in the middle of a read
    ASSERT_EQ(rig.fdc.phase, UPD765::Phase::execution);
    StateWriter good;
    rig.fdc.save(good);

    UPD765 other{UPD765::Model::upd72065};
    other.drives[0].disc = &rig.disk;
    StateReader r(good.data);
    other.load(r);
    ASSERT_TRUE(r.ok());
    StateWriter again;
    other.save(again);
    EXPECT_EQ(again.data, good.data);

    // Each bad value is refused and the controller keeps what it had. Offsets follow
    // the saved order: drives (64), selected (72), motor/held (74), byteClocks (82)...
    struct Bad {
        const char* what;
        size_t at;
        int64_t value;
    };
    const size_t units = 98, unitSize = 44;
    const size_t afterUnits = units + 4 * unitSize;  // driveBusy
    const size_t stageAt = afterUnits + 1 + 8 + 20 + 8 + 20 + 8 + 8 + 2 + 2 + 8 + 8;
    const size_t bytePosAt = stageAt + 8 + 8 + 8 + 2 + 8 * 3;
    const std::vector<Bad> bad = {
        {"cylinder", 0, 200},
        {"byte clocks", 74, 0},
        {"unit seek", units + 11, 7},
        {"stage", stageAt, 11},
        {"stage time far ahead", stageAt + 8, int64_t{1} << 50},
        {"byte position past the buffer", bytePosAt, 5000},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        auto data = good.data;
        for (int i = 0; i < 8; ++i) data[b.at + static_cast<size_t>(i)] = static_cast<uint8_t>(uint64_t(b.value) >> (8 * i));
        UPD765 keep{UPD765::Model::upd72065};
        keep.spec = 0x1234;
        StateReader br(data);
        keep.load(br);
        EXPECT_FALSE(br.ok());
        EXPECT_EQ(keep.spec, 0x1234);
    }
}

}  // namespace

TEST(UPD72065, StateOfAnEarlierBuildLoadsAndCarriesOn) {
    // The X68000's saved states keep their layout: one written mid-read (302 bytes of
    // sector 3 moved) before this model joined the uPD765 class loads, saves back byte
    // for byte, and the read goes on with byte 302 to the end of sector 4.
    Rig rig;
    StateReader r(earlierUPD72065State);
    rig.fdc.load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(rig.fdc.phase, UPD765::Phase::execution);
    EXPECT_EQ(rig.fdc.stage, UPD765::Stage::readData);
    EXPECT_EQ(rig.fdc.now, 3799334);
    StateWriter w(0);
    rig.fdc.save(w);
    EXPECT_EQ(w.data, earlierUPD72065State);
    EXPECT_EQ(rig.result(), (std::vector<uint8_t>{0x40, 0x80, 0x00, 0, 0, 4, 3})) << "end of cylinder without TC";
    ASSERT_EQ(rig.read.size(), 2048u - 302u);
    EXPECT_EQ(rig.read[0], rig.disk.at(0, 0, 2)->data[302]);
    EXPECT_EQ(rig.read.back(), rig.disk.at(0, 0, 3)->data[1023]);
}
