// The system-stream demultiplexer byte by byte, and on a stream muxed by ffmpeg against
// the elementary streams ffmpeg copied out of it.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emukit/StateSerializer.hpp"
#include "systems/cdi/mpeg/MPEGDemux.hpp"

using namespace vantile;
using namespace vantile::cdi;

namespace {

std::vector<uint8_t> readData(const std::string& name) {
    std::ifstream in(std::string(VANTILE_SOURCE_DIR) + "/systems/cdi/mpeg/tests/data/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What a chip sees of each byte: payload or not, and the flags the byte left.
struct Seen {
    bool payload;
    bool scrUpdated, ptsUpdated, dtsUpdated, programEnd;
};

struct Feeder {
    MPEGDemux demux;
    uint8_t stream;
    std::vector<uint8_t> payload;
    std::vector<Seen> seen;

    explicit Feeder(uint8_t id) : stream(id) {}
    void feed(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) {
            const bool body = demux.packetBody;
            demux.byte(b, stream);
            if (body) payload.push_back(b);
            seen.push_back({body, demux.scrUpdated, demux.ptsUpdated, demux.dtsUpdated, demux.programEnd});
        }
    }
};

// 5-byte time stamp field with the given 4-bit prefix and marker bits set.
std::vector<uint8_t> stamp(uint8_t prefix, int64_t t) {
    return {uint8_t(prefix << 4 | ((t >> 30) & 7) << 1 | 1), uint8_t(t >> 22), uint8_t(((t >> 15) & 0x7F) << 1 | 1),
            uint8_t(t >> 7), uint8_t((t & 0x7F) << 1 | 1)};
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A packet of `id` with the given header bytes after the length, then the payload.
std::vector<uint8_t> packet(uint8_t id, const std::vector<uint8_t>& header, const std::vector<uint8_t>& payload) {
    const size_t length = header.size() + payload.size();
    return cat({{0, 0, 1, id, uint8_t(length >> 8), uint8_t(length)}, header, payload});
}

TEST(MPEGDemux, PayloadOfTheSelectedStreamOnly) {
    const std::vector<uint8_t> data = {0x11, 0x00, 0x22, 0x33};
    Feeder f(0xC0);
    // Leading zeros: 00 00 00 01 is a start code too.
    f.feed(cat({{0}, packet(0xC1, {0x0F}, {9, 9, 9}), packet(0xE0, {0x0F}, {8, 8}), packet(0xC0, {0x0F}, data)}));
    EXPECT_EQ(f.payload, data);  // with its 00 byte, and its last byte
    // The header's last byte is not payload; the byte after it is.
    const size_t first = f.seen.size() - data.size();
    EXPECT_FALSE(f.seen[first - 1].payload);
    EXPECT_TRUE(f.seen[first].payload);
    EXPECT_FALSE(f.demux.packetBody);
}

TEST(MPEGDemux, StartCodesInsideASelectedPacketArePayload) {
    const std::vector<uint8_t> data = {0, 0, 1, 0xB9, 0, 0, 1, 0xC0, 0, 4};
    Feeder f(0xC0);
    f.feed(cat({packet(0xC0, {0xFF, 0xFF, 0x40, 0x20, 0x0F}, data), {0, 0, 1, 0xB9}}));
    EXPECT_EQ(f.payload, data);
    // Only the end code after the packet counts, for exactly its last byte.
    int ends = 0;
    for (const Seen& s : f.seen) ends += s.programEnd;
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(f.seen.back().programEnd);
}

TEST(MPEGDemux, PresentationStampAloneSetsBothOnTheFirstPayloadByte) {
    const int64_t pts = 0x1'2345'6789;
    Feeder f(0xE3);
    f.feed(packet(0xE3, stamp(2, pts), {0xAA, 0xBB}));
    ASSERT_EQ(f.payload, (std::vector<uint8_t>{0xAA, 0xBB}));
    const Seen& first = f.seen[f.seen.size() - 2];
    EXPECT_TRUE(first.ptsUpdated && first.dtsUpdated);
    EXPECT_FALSE(f.seen.back().ptsUpdated);
    EXPECT_EQ(f.demux.pts, pts);
    EXPECT_EQ(f.demux.dts, pts);
}

TEST(MPEGDemux, DecodingStampAndPackClock) {
    const int64_t scr = 0x1'FFFF'0001, pts = 48600, dts = 45000;
    Feeder f(0xE0);
    f.feed(cat({{0, 0, 1, 0xBA}, stamp(2, scr), {0x80, 0x1B, 0x83}}));
    EXPECT_EQ(f.demux.scr, scr);
    EXPECT_TRUE(f.seen[9].scrUpdated);  // the first mux-rate byte commits it
    f.feed(packet(0xE0, cat({{0x60, 0x00}, stamp(3, pts), stamp(1, dts)}), {1, 2, 3}));
    EXPECT_EQ(f.payload, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(f.demux.pts, pts);
    EXPECT_EQ(f.demux.dts, dts);
}

// A marker-bit error drops the packet's time stamp and payload; the next packet is read.
TEST(MPEGDemux, MarkerErrorDropsThePacket) {
    auto bad = stamp(2, 1234);
    bad[2] &= 0xFE;
    Feeder f(0xC0);
    f.feed(cat({packet(0xC0, bad, {5, 6}), packet(0xC0, stamp(2, 777), {7})}));
    EXPECT_EQ(f.payload, (std::vector<uint8_t>{7}));
    EXPECT_EQ(f.demux.pts, 777);
}

// Packets too short for any payload (their header ends the length, or the length is 0)
// give none and leave the stream after them readable.
TEST(MPEGDemux, EmptyPacketsDoNotSwallowTheStream) {
    for (const auto& empty : {packet(0xC0, {0x0F}, {}), packet(0xC0, {0x21, 0, 1, 0, 1}, {}),
                              std::vector<uint8_t>{0, 0, 1, 0xC0, 0, 0}}) {
        Feeder f(0xC0);
        f.feed(cat({empty, packet(0xC0, {0x0F}, {0x42, 0x43})}));
        EXPECT_EQ(f.payload, (std::vector<uint8_t>{0x42, 0x43}));
        EXPECT_FALSE(f.demux.packetBody);
    }
}

TEST(MPEGDemux, FFmpegSystemStreamGivesItsElementaryStreams) {
    const auto system = readData("system.mpg");
    Feeder video(0xE0), audio(0xC0);
    video.feed(system);
    audio.feed(system);
    EXPECT_EQ(video.payload, readData("system-video.es"));
    EXPECT_EQ(audio.payload, readData("system-audio.es"));

    // The first stamps of each stream, as ffprobe lists them (90 kHz).
    const auto firstStamp = [&](const Feeder& f) {
        for (size_t i = 0; i < f.seen.size(); ++i)
            if (f.seen[i].ptsUpdated) {
                MPEGDemux d;
                for (size_t k = 0; k <= i; ++k) d.byte(system[k], f.stream);
                return std::pair{d.pts, d.dts};
            }
        return std::pair{int64_t(-1), int64_t(-1)};
    };
    EXPECT_EQ(firstStamp(video), (std::pair{int64_t(48600), int64_t(45000)}));
    EXPECT_EQ(firstStamp(audio), (std::pair{int64_t(47618), int64_t(47618)}));
    // One pack header, at the start; the system header and padding packets give nothing.
    int packs = 0;
    for (const Seen& s : video.seen) packs += s.scrUpdated;
    EXPECT_EQ(packs, 1);
    EXPECT_TRUE(video.seen[9].scrUpdated);
}

TEST(MPEGDemuxState, RoundTripMidPacket) {
    const auto system = readData("system.mpg");
    for (size_t cut : {size_t(20), size_t(40), size_t(700), system.size() / 2}) {
        Feeder whole(0xE0);
        whole.feed(system);
        Feeder first(0xE0);
        first.feed(std::vector<uint8_t>(system.begin(), system.begin() + long(cut)));
        StateWriter w;
        first.demux.save(w);
        EXPECT_EQ(w.data.size(), 1 + 24 + 4 + 1 + 1 + 2 + 1 + 24u);
        Feeder second(0xE0);
        StateReader r(w.data);
        ASSERT_TRUE(second.demux.load(r));
        second.payload = first.payload;
        second.feed(std::vector<uint8_t>(system.begin() + long(cut), system.end()));
        EXPECT_EQ(second.payload, whole.payload) << cut;
    }
}

TEST(MPEGDemuxState, HostileValuesAreRefusedOrMapped) {
    MPEGDemux d;
    d.state = MPEGDemux::State::pes4;
    d.pts = 12345;
    StateWriter w;
    d.save(w);
    const auto good = w.data;

    auto s = good;
    s[29] = 24;  // the state byte: past the last state reads as idle
    MPEGDemux loaded;
    StateReader r(s);
    ASSERT_TRUE(loaded.load(r));
    EXPECT_EQ(loaded.state, MPEGDemux::State::idle);

    const auto refused = [&](std::vector<uint8_t> bytes) {
        MPEGDemux target;
        target.scr = 99;
        StateReader reader(bytes);
        const bool ok = target.load(reader);
        return !ok && target.scr == 99;
    };
    s = good;
    s[16] = 0x02;  // pts bit 33
    EXPECT_TRUE(refused(s));
    s = good;
    s[8] = 0x80;  // negative scr
    EXPECT_TRUE(refused(s));
    s = good;
    s[0] = 1;  // a packet body with no length counting down
    EXPECT_TRUE(refused(s));
    EXPECT_TRUE(refused(std::vector<uint8_t>(good.begin(), good.end() - 1)));
}

}  // namespace
