// The cartridge's video chip: registers, interrupt status, timers, window latch,
// display clock, stream input, display order, colour conversion and its state.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "systems/cdi/MCD251.hpp"
#include "systems/cdi/mpeg/mpeg_video_decoder.hpp"

using namespace vantile;
using namespace vantile::cdi;

namespace {

std::vector<uint8_t> mpegData(const std::string& name) {
    std::ifstream in(std::string(VANTILE_SOURCE_DIR) + "/systems/cdi/mpeg/tests/data/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A chip whose callbacks record what it did.
struct Chip {
    MCD251 chip;
    AttoTime time{1'000'000, 123'456'789'012'345'678};  // far enough in that 64-bit products overflow
    std::vector<bool> lines;
    struct Armed {
        std::optional<AttoTime> delay;
        AttoTime period;
    };
    std::map<Timer, Armed> timers;
    int ticks = 0, transfers = 0;

    Chip() {
        chip.interrupt = [this](bool l) { lines.push_back(l); };
        chip.now = [this] { return time; };
        chip.schedule = [this](Timer t, std::optional<AttoTime> d, AttoTime p) { timers[t] = {d, p}; };
        chip.timerTick = [this] { ++ticks; };
        chip.transferRequest = [this] { ++transfers; };
        chip.reset();
        lines.clear();
    }
    bool armed(Timer t) const { return timers.count(t) && timers.at(t).delay.has_value(); }
    AttoTime delay(Timer t) const { return *timers.at(t).delay; }
    void feedES(const std::vector<uint8_t>& es) { chip.videoES.insert(chip.videoES.end(), es.begin(), es.end()); }
    void write(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) chip.writeData(b);
    }
};

AttoTime fraction(int64_t n, int64_t d) { return AttoTime::fromAttoseconds(__int128(n) * AttoTime::perSecond / d); }

// A video packet of stream 0xE0 without time stamps (MPEG-1 header byte 0x0F).
std::vector<uint8_t> videoPacket(const std::vector<uint8_t>& payload) {
    const size_t length = payload.size() + 1;
    std::vector<uint8_t> p(7 + payload.size());
    const uint8_t header[7] = {0, 0, 1, 0xE0, uint8_t(length >> 8), uint8_t(length), 0x0F};
    std::copy(header, header + 7, p.begin());
    std::copy(payload.begin(), payload.end(), p.begin() + 7);
    return p;
}

}  // namespace

TEST(MCD251, StatusReadClearsAndDropsTheLineOnce) {
    Chip c;
    c.chip.writeRegister(0x30, 0x0100);
    c.chip.timTick();
    EXPECT_EQ(c.ticks, 1);
    EXPECT_EQ(c.lines, std::vector<bool>{true});
    EXPECT_EQ(c.chip.readRegister(0x31), 0x0100);
    EXPECT_EQ(c.lines, (std::vector<bool>{true, false}));
    EXPECT_EQ(c.chip.readRegister(0x31), 0);
    EXPECT_EQ(c.lines.size(), 2u);  // not up: no second drop
    // Enabling a bit already set raises the line at once.
    c.chip.vblank(true);  // bit 11
    EXPECT_EQ(c.lines.size(), 2u);
    c.chip.writeRegister(0x30, 0x0800);
    EXPECT_EQ(c.lines.back(), true);
}

TEST(MCD251, RegisterTable) {
    Chip c;
    EXPECT_EQ(c.chip.readRegister(0x55), 1800);
    c.chip.pal = false;
    EXPECT_EQ(c.chip.readRegister(0x55), 1500);
    EXPECT_EQ(c.chip.readRegister(0x4F), 1);
    EXPECT_EQ(c.chip.readRegister(0x32), 55);
    for (int i : {0x00, 0x06, 0x40, 0x6F, 0x70, 0xFF}) {
        c.chip.writeRegister(i, 0xFFFF);
        EXPECT_EQ(c.chip.readRegister(i), 0) << i;
    }
    c.chip.writeRegister(0x62, 0x1237);
    EXPECT_EQ(c.chip.readRegister(0x62), 7);
    c.chip.writeRegister(0x3D, 320);
    EXPECT_EQ(c.chip.readRegister(0x3D), 320);
    EXPECT_EQ(c.chip.readRegister(0x2F), 0x2000);  // input nearly empty
    c.chip.writeRegister(0x60, 0x8000);
    EXPECT_EQ(c.transfers, 1);
}

TEST(MCD251, DisplayClockReadsBackWhatWasWrittenLateInASession) {
    Chip c;
    c.time = {4'000'000'000, 999'999'999'999'999'999};  // seconds × 45,000 still fits 128 bits
    c.chip.writeRegister(0x4C, 0x1234);
    EXPECT_EQ(c.chip.readRegister(0x4C), 0x1234);
    // 64 ticks of 45 kHz later the register has counted one.
    c.time = c.time + fraction(64, 45'000) + AttoTime{0, 1};
    EXPECT_EQ(c.chip.readRegister(0x4C), 0x1235);
    // The raw clock: time since reset in 45 kHz ticks.
    Chip d;
    d.time = d.time + AttoTime{2, 500'000'000'000'000'000};
    EXPECT_EQ(d.chip.rawDCLK(), 112'500u);
}

TEST(MCD251, TimerPeriods) {
    Chip c;
    EXPECT_EQ(c.delay(Timer::dvcTim), fraction(56 * 8, 45'000));
    EXPECT_EQ(c.timers[Timer::dvcTim].period, fraction(56 * 8, 45'000));
    c.chip.writeRegister(0x32, 0);
    EXPECT_EQ(c.delay(Timer::dvcTim), fraction(8, 45'000));
    c.chip.writeRegister(0x60, 0x0008 | 2);  // start, slow motion 2
    EXPECT_EQ(c.delay(Timer::dvcStartVideo), fraction(1000, 45'000));
    EXPECT_EQ(c.timers[Timer::dvcStartVideo].period, AttoTime::zero());
    c.chip.startVideo();
    EXPECT_EQ(c.delay(Timer::dvcFrame), fraction(2 * 1'199'999, 30'000'000));
    for (uint16_t slow : {0, 1}) {
        c.chip.writeRegister(0x60, 0x0020 | slow);  // resume
        c.chip.startVideo();
        EXPECT_EQ(c.delay(Timer::dvcFrame), fraction(1'199'999, 30'000'000)) << slow;
    }
    c.chip.writeRegister(0x60, 0x0010);  // pause
    EXPECT_FALSE(c.armed(Timer::dvcFrame));
    EXPECT_FALSE(c.armed(Timer::dvcStartVideo));
    EXPECT_EQ(c.delay(Timer::dvcPauseVideo), fraction(100, 45'000));
    c.chip.writeRegister(0x30, 0x1000);
    c.chip.pauseTookEffect();
    EXPECT_EQ(c.lines.back(), true);
}

TEST(MCD251, ShowVideoAndWindowLatch) {
    Chip c;
    c.chip.writeRegister(0x61, 0x0300);
    EXPECT_TRUE(c.chip.showVideo);
    c.chip.writeRegister(0x61, 0x0100);
    EXPECT_FALSE(c.chip.showVideo);

    c.chip.writeRegister(0x3B, 10);
    c.chip.writeRegister(0x3D, 100);
    c.chip.writeRegister(0x61, 0x000C);  // latch with scroll: the next vertical sync
    EXPECT_EQ(c.chip.latchedDisplayOffsetX, 0);
    c.chip.vblank(true);
    EXPECT_EQ(c.chip.latchedDisplayOffsetX, 10);
    EXPECT_EQ(c.chip.latchedWindowWidth, 100);
    EXPECT_EQ(c.chip.readRegister(0x31), 0x2880);

    // Without scroll the latch waits for a vertical sync a frame period asked for.
    c.chip.writeRegister(0x3B, 20);
    c.chip.writeRegister(0x61, 0x0008);
    c.chip.vblank(true);
    EXPECT_EQ(c.chip.latchedDisplayOffsetX, 10);
    c.chip.writeRegister(0x60, 0x0008);
    c.chip.startVideo();
    c.chip.framePeriodTick();
    c.chip.vblank(true);
    EXPECT_EQ(c.chip.latchedDisplayOffsetX, 20);
    EXPECT_EQ(c.chip.readRegister(0x31) & 0x20A0, 0x20A0);  // latched, and starved once
    c.chip.framePeriodTick();
    c.chip.vblank(true);
    EXPECT_EQ(c.chip.readRegister(0x31) & 0x20, 0);  // starvation reported once only
}

TEST(MCD251, ExternalVideoLookupHalvesColumnsAndClips) {
    Chip c;
    c.chip.display.info.width = 4;
    c.chip.display.info.height = 2;
    c.chip.display.rgb = {1, 2, 3, 4, 5, 6, 7, 8};
    c.chip.displayValid = true;
    EXPECT_FALSE(c.chip.externalPixel(0, 0));  // not shown
    c.chip.showVideo = true;
    EXPECT_EQ(c.chip.externalPixel(3, 1), 6u);
    EXPECT_FALSE(c.chip.externalPixel(8, 0));  // past the picture
    c.chip.latchedDisplayOffsetX = 10;
    EXPECT_FALSE(c.chip.externalPixel(19, 0));
    EXPECT_EQ(c.chip.externalPixel(20, 0), 1u);
    c.chip.latchedWindowWidth = 1;
    c.chip.latchedWindowOffsetX = 2;
    EXPECT_EQ(c.chip.externalPixel(21, 1), 7u);
    EXPECT_FALSE(c.chip.externalPixel(22, 1));
}

TEST(MCD251, BT601Conversion) {
    struct Case {
        int y, cb, cr;
        uint32_t rgb;
    };
    // Studio black and white reach the full range; beyond them the channels clamp; the
    // chroma shifts round toward minus infinity (G of the last case is 1, not 0).
    for (const Case& k : {Case{16, 128, 128, 0xFF000000}, Case{235, 128, 128, 0xFFFFFFFF}, Case{0, 128, 128, 0xFF000000},
                          Case{255, 128, 128, 0xFFFFFFFF}, Case{16, 128, 127, 0xFF000100},
                          Case{128, 128, 255, 0xFFFF1B82}, Case{128, 0, 128, 0xFF82B500}}) {
        EXPECT_EQ(MCD251::convertPixel(k.y, k.cb, k.cr), k.rgb) << k.y << " " << k.cb << " " << k.cr;
    }
}

TEST(MCD251, PicturesQueueInDisplayOrder) {
    // ibp.m1v is coded I0 P3 B1 B2 P6 B4 B5 and ends its sequence.
    Chip c;
    c.chip.writeRegister(0x60, 0x1000);
    c.feedES(mpegData("ibp.m1v"));
    std::vector<int64_t> destinations;
    c.chip.decodePending();
    ASSERT_EQ(c.chip.pictureFIFO.size(), 7u);
    const int types[] = {1, 3, 3, 2, 3, 3, 2};
    for (int i = 0; i < 7; ++i) {
        const auto& p = c.chip.pictureFIFO[i];
        EXPECT_EQ(p.info.videoStatus & 63, i);
        EXPECT_EQ(p.info.videoStatus >> 6, types[i]);
        EXPECT_EQ(p.info.width, 352);
        EXPECT_EQ(p.rgb.size(), 352u * 240);
    }
    EXPECT_TRUE(c.chip.pictureFIFO[0].info.firstIntraOfSequence);
    EXPECT_TRUE(c.chip.pictureFIFO[0].info.firstIntraOfGOP);
    EXPECT_FALSE(c.chip.pictureFIFO[3].info.firstIntraOfGOP);
    EXPECT_EQ(c.chip.readRegister(0x31) & 0x200, 0x200);  // sequence end
    EXPECT_TRUE(c.chip.videoES.empty());
    // The last reference went into store 0 (I0 → 0, P3 → 1, P6 → 0).
    EXPECT_EQ(c.chip.storeNewest, 0);
    EXPECT_EQ(c.chip.storeOlder, 1);
}

TEST(MCD251, DecodingStopsAtEightQueuedPictures) {
    Chip c;
    c.chip.writeRegister(0x60, 0x1000);
    const auto es = mpegData("ibp.m1v");
    c.feedES(es);
    c.feedES(es);
    c.chip.decodePending();
    EXPECT_GE(c.chip.pictureFIFO.size(), 8u);
    EXPECT_LE(c.chip.pictureFIFO.size(), 9u);
    const size_t left = c.chip.videoES.size();
    EXPECT_GT(left, 0u);
    c.chip.decodePending();
    EXPECT_EQ(c.chip.videoES.size(), left);
}

TEST(MCD251, StreamInputCountsPictureStartsInsideVideoPackets) {
    Chip c;
    c.write({0, 0, 1, 0, 0, 0, 1, 0});  // outside a packet: nothing
    EXPECT_EQ(c.chip.picturesInInputFIFO, 0u);
    c.write(videoPacket({0, 0, 1, 0, 7, 0, 0, 1, 0}));
    EXPECT_EQ(c.chip.picturesInInputFIFO, 2u);
    EXPECT_EQ(c.chip.dtsFIFO.size(), 2u);
    EXPECT_EQ(c.chip.videoES.size(), 9u);
    EXPECT_EQ(c.chip.readRegister(0x52), 2);
}

TEST(MCD251, SystemStreamPlaysThroughTheDisplay) {
    Chip c;
    c.chip.writeRegister(0x30, 0x0004);
    c.chip.writeRegister(0x60, 0x0100);  // flush: decoding on
    c.chip.writeRegister(0x61, 0x0200);
    auto stream = mpegData("system.mpg");
    ASSERT_FALSE(stream.empty());
    stream.insert(stream.end(), {0, 0, 1, 0xB9});  // the program end code
    for (uint8_t b : stream) {
        c.chip.writeData(b);
        if (c.chip.videoES.size() > 4096) c.chip.decodePending();
    }
    c.chip.decodePending();
    ASSERT_FALSE(c.chip.pictureFIFO.empty());
    EXPECT_NE(c.chip.readRegister(0x31) & 0x400, 0);  // program end
    c.chip.writeRegister(0x60, 0x0008);
    c.chip.startVideo();
    c.chip.framePeriodTick();
    c.chip.vblank(true);
    c.chip.vblank(false);
    EXPECT_TRUE(c.chip.displayValid);
    EXPECT_EQ(c.lines.back(), true);
    EXPECT_TRUE(c.chip.externalPixel(0, 0).has_value());
}

TEST(MCD251, InputAndStampsAreBoundedWhileNothingDecodes) {
    Chip c;  // decoding off
    std::vector<uint8_t> payload(60'000, 0);
    for (int i = 0; i < 50'000; i += 4) payload[i + 2] = 1;  // a picture start code every 4 bytes
    for (int i = 0; i < 75; ++i) c.write(videoPacket(payload));
    EXPECT_EQ(c.chip.videoES.size(), MCD251::maxVideoES);
    EXPECT_EQ(c.chip.dtsFIFO.size(), MCD251::maxStamps);
}

TEST(MCD251, StateRoundTripAndRefusals) {
    Chip c;
    c.chip.writeRegister(0x60, 0x1000);
    c.feedES(mpegData("ibp.m1v"));
    c.chip.decodePending();
    c.chip.writeRegister(0x3B, 33);
    StateWriter w;
    c.chip.save(w);

    Chip d;
    {
        StateReader r(w.data);
        ASSERT_TRUE(d.chip.load(r));
    }
    StateWriter again;
    d.chip.save(again);
    EXPECT_EQ(again.data, w.data);
    EXPECT_EQ(d.chip.pictureFIFO.size(), 7u);

    // Offsets of fields to damage: found by saving a fresh chip piecewise.
    Chip fresh;
    StateWriter base;
    fresh.chip.save(base);
    struct Damage {
        const char* what;
        std::function<void(MCD251&)> set;
    };
    const std::vector<Damage> damages = {
        {"store index 3", [](MCD251& m) { m.storeForward = 3; }},
        {"store index -2", [](MCD251& m) { m.storeNewest = -2; }},
        {"picture pixels short", [](MCD251& m) { m.pictureFIFO[0].rgb.pop_back(); }},
        {"picture too wide",
         [](MCD251& m) {
             m.pictureFIFO[0].info.width = 769;
             m.pictureFIFO[0].info.height = 1;
             m.pictureFIFO[0].rgb.assign(769, 0);
         }},
        {"ten pictures", [](MCD251& m) { while (m.pictureFIFO.size() < 10) m.pictureFIFO.push_back({}); }},
        {"store info too tall", [](MCD251& m) { m.storeInfo[1].height = 577; }},
        {"stamps", [](MCD251& m) { m.dtsFIFO.assign(MCD251::maxStamps + 1, 0); }},
        {"stream", [](MCD251& m) { m.stream = 16; }},
    };
    for (const Damage& dmg : damages) {
        Chip bad;
        bad.chip.writeRegister(0x60, 0x1000);
        bad.feedES(mpegData("ibp.m1v"));
        bad.chip.decodePending();
        dmg.set(bad.chip);
        StateWriter bw;
        bad.chip.save(bw);
        Chip target;
        StateReader r(w.data);
        ASSERT_TRUE(target.chip.load(r));
        StateReader rb(bw.data);
        EXPECT_FALSE(target.chip.load(rb)) << dmg.what;
        StateWriter after;
        target.chip.save(after);
        EXPECT_EQ(after.data, w.data) << dmg.what;
    }
    // Truncated anywhere: refused.
    for (size_t cut : {size_t(10), w.data.size() / 2, w.data.size() - 1}) {
        StateReader r(w.data.data(), cut);
        EXPECT_FALSE(d.chip.load(r)) << cut;
    }
}

// A load first walks the state without writing the chip and then reads it in, with no
// snapshot to fall back on: each byte of the fields and of the decoder's own fields is
// damaged in turn, and a refused load must leave the chip as it
// was while an accepted one reads exactly as far as the check did.
TEST(MCD251, DamagedFieldsAreRefusedBeforeAnythingIsWritten) {
    Chip c;
    c.chip.writeRegister(0x60, 0x1000);
    c.feedES(mpegData("ibp.m1v"));
    c.chip.decodePending();
    c.chip.writeRegister(0x61, 0x0200);
    c.chip.vblank(true);
    StateWriter w;
    c.chip.save(w);
    cmpeg_video_handle* h = cmpeg_video_create(MCD251::maxWidth, MCD251::maxHeight);
    const size_t decoderBytes = cmpeg_video_state_bytes(h);
    cmpeg_video_destroy(h);
    const size_t decoderStart = w.data.size() - decoderBytes;
    std::vector<size_t> offsets;
    // The chip's fields and the first picture's header; the decoder's length, the start
    // of its input buffer and its fields after the buffer.
    for (size_t i = MCD251::dramBytes; i < MCD251::dramBytes + 400; ++i) offsets.push_back(i);
    for (size_t i = decoderStart - 4; i < decoderStart + 8; ++i) offsets.push_back(i);
    for (size_t i = decoderStart + mpeg::mpeg_video::buffer_capacity;
         i < decoderStart + mpeg::mpeg_video::fixed_state_bytes; ++i)
        offsets.push_back(i);
    Chip target;
    {
        StateReader r(w.data);
        ASSERT_TRUE(target.chip.load(r));
    }
    int refused = 0, accepted = 0;
    std::vector<uint8_t> bad = w.data;
    StateWriter after;
    for (size_t at : offsets) {
        bad[at] = uint8_t(~w.data[at]);
        StateReader peek(bad), r(bad);
        const bool passes = target.chip.check(peek);
        const bool loaded = target.chip.load(r);
        bad[at] = w.data[at];
        ASSERT_EQ(passes, loaded) << at;
        if (loaded) {
            ++accepted;
            EXPECT_EQ(r.position(), peek.position()) << at;
            StateReader back(w.data);
            ASSERT_TRUE(target.chip.load(back));
            continue;
        }
        ++refused;
        after.data.clear();
        target.chip.save(after);
        ASSERT_TRUE(after.data == w.data) << "byte " << at;
    }
    EXPECT_GT(refused, 100);
    EXPECT_GT(accepted, 100);
}

TEST(MCD251, DecodingStampBelongsToTheNextPictureStart) {
    auto stamp = [](uint8_t prefix, int64_t v) {
        return std::vector<uint8_t>{uint8_t(prefix | ((v >> 29) & 0x0E) | 1), uint8_t(v >> 22), uint8_t(((v >> 14) & 0xFE) | 1),
                                    uint8_t(v >> 7), uint8_t(((v << 1) & 0xFE) | 1)};
    };
    std::vector<uint8_t> header = stamp(0x30, 9000);
    const auto dts = stamp(0x10, 4500);
    header.insert(header.end(), dts.begin(), dts.end());
    const std::vector<uint8_t> payload{0, 0, 1, 0, 7, 0, 0, 1, 0};
    const size_t length = header.size() + payload.size();
    std::vector<uint8_t> packet{0, 0, 1, 0xE0, uint8_t(length >> 8), uint8_t(length)};
    packet.insert(packet.end(), header.begin(), header.end());
    packet.insert(packet.end(), payload.begin(), payload.end());
    Chip c;
    c.write(packet);
    ASSERT_EQ(c.chip.dtsFIFO.size(), 2u);
    EXPECT_EQ(c.chip.dtsFIFO[0], 4500);
    EXPECT_EQ(c.chip.dtsFIFO[1], 0);
    EXPECT_EQ(c.chip.vdiCmd & 0x4000, 0x4000);
    EXPECT_EQ(c.chip.readRegister(0x50), (4500 >> 7) & 0x7FFF);
}

TEST(MCD251, SizeChangeStartsAgainWithoutReferences) {
    // 360 × 250 (stride 368, padded height 256), then 352 × 240.
    Chip c;
    c.chip.writeRegister(0x60, 0x1000);
    c.feedES(mpegData("matrix.m1v"));
    c.feedES(mpegData("ibp.m1v"));
    std::vector<MCD251::Picture> shown;
    for (int pass = 0; pass < 4; ++pass) {
        c.chip.decodePending();
        while (!c.chip.pictureFIFO.empty()) {
            shown.push_back(c.chip.pictureFIFO.front());
            c.chip.pictureFIFO.pop_front();
        }
    }
    ASSERT_EQ(shown.size(), 13u);
    for (size_t i = 0; i < shown.size(); ++i) {
        const bool first = i < 6;
        EXPECT_EQ(shown[i].info.width, first ? 360 : 352) << i;
        EXPECT_EQ(shown[i].info.height, first ? 250 : 240) << i;
        EXPECT_EQ(shown[i].rgb.size(), size_t(shown[i].info.width) * shown[i].info.height);
        EXPECT_EQ(shown[i].info.videoStatus & 63, first ? i % 3 : i - 6) << i;  // groups of 3, then 7
    }
    EXPECT_TRUE(shown[6].info.firstIntraOfSequence);
    // The last column of the 360-wide picture is taken from inside the stride, not the
    // next row: a vertical colour bar pattern has equal pixels above and below.
    const auto& p = shown[0];
    EXPECT_EQ(p.rgb[359], p.rgb[360 + 359]);
}
