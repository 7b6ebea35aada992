/*
 * Checks that TAP images, WAV files and raw 8-bit audio become pulse lengths in machine cycles,
 * and that the deck plays those pulses as level changes. The helpers build files in memory, and
 * Datassette::make either returns a deck or refuses the file. The playback tests set motor and
 * playing, clock the deck and collect what its edge callback reports. The place on the tape is
 * held in position, remaining and half, so the state test and the counted-cycle test compare these
 * fields. One test decodes the first header from the pulses without playing the tape.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "systems/commodore/common/Datassette.hpp"

using namespace vantile;
using namespace vantile::cbm;

namespace {

constexpr double c64Clock = 985248.0;

// Builds a 20-byte header, with the signature first and the version at byte 12, and puts the data
// after it. The length in bytes 16 to 19 stays 0, and the tests expect the data to be read all the
// same.
std::vector<uint8_t> tap(int version, std::vector<uint8_t> data) {
    std::vector<uint8_t> f(20, 0);
    std::memcpy(f.data(), "C64-TAPE-RAW", 12);
    f[12] = static_cast<uint8_t>(version);
    for (uint8_t b : data) f.push_back(b);
    return f;
}

// Low byte first, as WAV stores its numbers; put32 builds on this and writes the low half first.
void put16(std::vector<uint8_t>& f, uint16_t v) {
    f.push_back(v & 0xFF);
    f.push_back(v >> 8);
}
void put32(std::vector<uint8_t>& f, uint32_t v) {
    put16(f, v & 0xFFFF);
    put16(f, static_cast<uint16_t>(v >> 16));
}

// A WAV file of the given frames (one value per channel, 16-bit or 8-bit).
std::vector<uint8_t> wav(int format, int channels, int bits, uint32_t rate, const std::vector<int>& samples) {
    std::vector<uint8_t> data;
    for (int s : samples) {
        // Going through int16_t keeps the two's complement bits: -20000 becomes 0xB1E0 and is
        // stored as E0 B1. The 8-bit samples are unsigned with their middle at 128, which is why
        // the tests swing between 40 and 216.
        if (bits == 16) put16(data, static_cast<uint16_t>(static_cast<int16_t>(s)));
        else data.push_back(static_cast<uint8_t>(s));
    }
    std::vector<uint8_t> f;
    for (char c : std::string("RIFF")) f.push_back(static_cast<uint8_t>(c));
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk, 8 of the
    // data chunk's head, then the samples.
    put32(f, static_cast<uint32_t>(36 + data.size()));
    for (char c : std::string("WAVEfmt ")) f.push_back(static_cast<uint8_t>(c));
    put32(f, 16);
    put16(f, static_cast<uint16_t>(format));
    put16(f, static_cast<uint16_t>(channels));
    put32(f, rate);
    put32(f, rate * static_cast<uint32_t>(channels * bits / 8));
    put16(f, static_cast<uint16_t>(channels * bits / 8));
    put16(f, static_cast<uint16_t>(bits));
    for (char c : std::string("data")) f.push_back(static_cast<uint8_t>(c));
    put32(f, static_cast<uint32_t>(data.size()));
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

}  // namespace

TEST(Datassette, TapEntriesTable) {
    struct Case {
        int version;
        std::vector<uint8_t> data;
        std::vector<int32_t> pulses;
    };
    // A plain byte counts 8 cycles, so 0x30 is 48 * 8 = 384. A zero byte is 256 * 8 = 2048 in
    // version 0; in versions 1 and 2 it announces three bytes holding the exact cycles, low byte
    // first, so 40 02 00 is 0x240. A length of 3 is raised to 8.
    const Case cases[] = {
        {0, {0x30, 0x00, 0x2F}, {384, 2048, 376}},
        {1, {0x00, 0x00, 0x01, 0x00}, {256}},
        {1, {0x00, 0x03, 0x00, 0x00}, {8}},
        {1, {0x30, 0x00, 0x10}, {384}},  // cut inside a long entry: the pulses before it stay
        {2, {0x10, 0x00, 0x40, 0x02, 0x00}, {128, 0x240}},
    };
    for (const Case& k : cases) {
        auto d = Datassette::make(tap(k.version, k.data), c64Clock);
        ASSERT_TRUE(d) << k.version;
        EXPECT_EQ(d->pulses, k.pulses) << k.version;
        EXPECT_EQ(d->halfWaves, k.version == 2);
    }
    // A tape that yields no pulse is refused: one has no data, the next only a long entry cut
    // short.
    EXPECT_FALSE(Datassette::make(tap(1, {}), c64Clock));
    EXPECT_FALSE(Datassette::make(tap(1, {0x00, 0x01}), c64Clock));
    EXPECT_FALSE(Datassette::make(std::vector<uint8_t>(19, 0x80), c64Clock));
}

TEST(Datassette, WholeCycleEdgesHalfWaveLevelsAndTheMotor) {
    auto d = Datassette::make(tap(1, {0x00, 100, 0, 0, 0x00, 101, 0, 0}), c64Clock);
    ASSERT_TRUE(d);
    std::vector<std::pair<int, bool>> edges;
    int t = 0;
    // The callback runs inside clock(), so t is the number of the cycle that caused the edge.
    d->edge = [&](bool b) { edges.push_back({t, b}); };
    EXPECT_FALSE(d->level);
    for (t = 1; t <= 300; ++t) d->clock();
    EXPECT_TRUE(edges.empty());  // motor off, PLAY up
    // The motor alone must not move the tape; PLAY has to be down too.
    d->motor = true;
    for (t = 1; t <= 300; ++t) d->clock();
    EXPECT_TRUE(edges.empty());
    d->playing = true;
    for (t = 1; t <= 300; ++t) d->clock();
    // 100: rises when 50 remain, falls at 100; 101: rises when 50 remain (51 cycles in).
    EXPECT_EQ(edges, (std::vector<std::pair<int, bool>>{{50, true}, {100, false}, {151, true}}));
    // Both pulses are over after 201 cycles and position equals their count. The second pulse's
    // end reports no falling edge, so the level is still high here.
    EXPECT_EQ(d->position, 2);
    d->position = 0;
    // Setting position alone leaves the old pulse's values in place; startPulse begins the new
    // pulse with the level low.
    d->startPulse();
    EXPECT_FALSE(d->level);

    auto h = Datassette::make(tap(2, {0x10, 0x10, 0x10}), c64Clock);
    ASSERT_TRUE(h);
    std::vector<bool> levels;
    h->edge = [&](bool b) { levels.push_back(b); };
    h->motor = h->playing = true;
    EXPECT_FALSE(h->level);
    // In version 2 each entry is one half wave and the level flips between entries. Three entries
    // of 128 cycles give edges after the first and second only, since none follows the last.
    for (int i = 0; i < 3 * 128; ++i) h->clock();
    EXPECT_EQ(levels, (std::vector<bool>{true, false}));
    h->position = 0;
    h->startPulse();
    EXPECT_FALSE(h->level);
}

TEST(Datassette, RecordingsTable) {
    // A square wave of 40 samples per period at 44,100 Hz is 40 / 44100 s per pulse.
    std::vector<int> stereo, mono8;
    // The left channel and the mono wave flip every 20 samples, the right one every 7. The
    // expected lengths are those of the left channel.
    for (int i = 0; i < 4000; ++i) {
        int left = (i / 20) % 2 ? -20000 : 20000;
        int right = (i / 7) % 2 ? -20000 : 20000;
        stereo.push_back(left);
        stereo.push_back(right);
        mono8.push_back((i / 20) % 2 ? 40 : 216);
    }
    // 40 samples come to 40 * 985248 / 44100, cut to 893 cycles.
    const int expected = static_cast<int>(40 * c64Clock / 44100);
    for (const auto& file : {wav(1, 2, 16, 44100, stereo), wav(1, 1, 8, 44100, mono8)}) {
        auto d = Datassette::make(file, c64Clock);
        ASSERT_TRUE(d);
        ASSERT_GT(d->pulses.size(), 50u);
        // The first and last pulses are left out, as the recording's ends may cut them.
        for (size_t i = 1; i + 1 < d->pulses.size(); ++i) EXPECT_NEAR(d->pulses[i], expected, 2) << i;
    }
    EXPECT_FALSE(Datassette::make(wav(3, 1, 16, 44100, std::vector<int>(4000, 0)), c64Clock));
    EXPECT_FALSE(Datassette::make(wav(1, 1, 24, 44100, std::vector<int>(4000, 0)), c64Clock));
    EXPECT_FALSE(Datassette::make(wav(1, 1, 16, 44100, std::vector<int>(900, 0)), c64Clock));

    // Raw 8-bit audio: silence has no pulse; a short file is refused; a square wave plays.
    EXPECT_FALSE(Datassette::make(std::vector<uint8_t>(120000, 128), c64Clock));
    std::vector<uint8_t> raw(90000);
    // The same wave is refused at 90000 bytes and accepted at 120000, so length alone decides. Raw
    // audio carries no rate; the expected pulses match 44,100 samples a second.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = (i / 20) % 2 ? 100 : 156;
    EXPECT_FALSE(Datassette::make(raw, c64Clock));
    raw.resize(120000);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = (i / 20) % 2 ? 100 : 156;
    auto d = Datassette::make(raw, c64Clock);
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->pulses[10], expected, 2);
}

TEST(Datassette, FirstHeaderAfterTheLeader) {
    // The three pulse lengths of the tape code, short, medium and long: 384, 528 and 688 cycles.
    constexpr uint8_t S = 0x30, M = 0x42, L = 0x56;
    std::vector<uint8_t> data(250, S);
    // Nine bytes counting down from 0x89 to 0x81 come first, then the type 1 and the start and end
    // addresses, low byte first.
    std::vector<uint8_t> bytes = {0x89, 0x88, 0x87, 0x86, 0x85, 0x84, 0x83, 0x82, 0x81, 0x01, 0x01, 0x08, 0x00, 0x09};
    // The name field is 16 characters. The control code inside it has to read as a space and the
    // outer spaces have to go.
    for (char c : std::string("  HELLO\x01WORLD   ")) bytes.push_back(static_cast<uint8_t>(c));
    data.push_back(S);
    data.push_back(L);  // a broken byte first: marker then a bad pair
    data.push_back(M);
    data.push_back(L);
    data.push_back(L);
    // The reader must find the next marker after these few shorts, far fewer than the 150 that
    // fail as a leader at the end of this test.
    for (int i = 0; i < 16; ++i) data.push_back(S);
    for (uint8_t b : bytes) {
        // A long and a medium pulse mark the start of each byte, and nine bits of two pulses each
        // follow, 20 pulses in all.
        data.push_back(L);
        data.push_back(M);
        // Starting at 1 gives odd parity: 0x01 has one bit set, so its parity bit is 0, while 0x00
        // gets a 1.
        int parity = 1;
        for (int bit = 0; bit < 9; ++bit) {
            int v = bit < 8 ? (b >> bit) & 1 : parity;
            if (bit < 8) parity ^= v;
            // Short then medium is a 0, medium then short a 1.
            data.push_back(v ? M : S);
            data.push_back(v ? S : M);
        }
    }
    auto d = Datassette::make(tap(1, data), c64Clock);
    ASSERT_TRUE(d);
    auto h = d->firstHeader();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->type, 1);
    EXPECT_EQ(h->start, 0x0801);
    EXPECT_EQ(h->end, 0x0900);
    EXPECT_EQ(h->name, "HELLO WORLD");

    // The tape itself loads, but 150 short pulses are not enough of a leader to search behind.
    std::vector<uint8_t> shortLeader(150, S);
    auto none = Datassette::make(tap(1, shortLeader), c64Clock);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->firstHeader());
}

TEST(Datassette, StateFieldsAreCheckedAgainstTheTape) {
    auto d = Datassette::make(tap(1, {0x30, 0x40, 0x50}), c64Clock);
    ASSERT_TRUE(d);
    d->motor = d->playing = true;
    // The first pulse takes 384 of the 500 cycles, so the state is saved 116 cycles into the
    // second, with 396 of its 512 left.
    for (int i = 0; i < 500; ++i) d->clock();
    StateWriter w;
    d->save(w);
    auto e = Datassette::make(tap(1, {0x30, 0x40, 0x50}), c64Clock);
    StateReader r(w.data);
    e->load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(e->position, d->position);
    EXPECT_EQ(e->remaining, d->remaining);

    struct Bad {
        int64_t position, remaining, half;
    };
    // With three pulses, 4 lies past the end and -1 before the start. Pulse 1 lasts 512 cycles, so
    // 9999 cannot remain and its half must be 256, not 7. Position 3 is the tape's end, where no
    // cycles may remain.
    for (Bad bad : {Bad{4, 0, 0}, Bad{-1, 0, 0}, Bad{1, 9999, 256}, Bad{1, 100, 7}, Bad{3, 5, 0}}) {
        StateWriter b;
        // The flags are written as true, so a refused load that had kept any of the motor's new
        // state would show below.
        b.boolean(true);
        b.boolean(true);
        b.boolean(true);
        b.integer(bad.position);
        b.integer(bad.remaining);
        b.integer(bad.half);
        auto f = Datassette::make(tap(1, {0x30, 0x40, 0x50}), c64Clock);
        StateReader rr(b.data);
        f->load(rr);
        EXPECT_TRUE(rr.failed()) << bad.position << " " << bad.remaining << " " << bad.half;
        EXPECT_EQ(f->position, 0);
        EXPECT_FALSE(f->motor);
    }
}

// clock(n) skips the cycles in which nothing happens: for whole and half waves, long
// pulses, a state loaded mid-pulse (at a pulse's very end too), chunks of every size
// and the motor stopped and started between them, it must leave the deck and its edges
// exactly as the same cycles clocked one by one.
TEST(Datassette, CountedCyclesMatchCyclesOneByOne) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int64_t position, remaining;  // a loaded state (position -1: as made)
    };
    std::vector<int> square;
    for (int i = 0; i < 4000; ++i) square.push_back((i / 20) % 2 ? 40 : 216);
    // In versions 1 and 2 this gives pulses of 384, 8, 288, 688, 528 and 16 cycles and one of
    // 0x7F0005, too long for the test to finish; in version 0 each byte is a pulse of its own.
    const std::vector<uint8_t> mixed = {0x30, 0x01, 0x00, 0x20, 0x01, 0x00, 0x56, 0x42, 0x02, 0x00, 0x05, 0x00, 0x7F};
    const std::vector<Case> cases = {
        {"whole waves", tap(1, mixed), -1, 0},
        {"version 0", tap(0, mixed), -1, 0},
        {"half waves", tap(2, mixed), -1, 0},
        {"a recording", wav(1, 1, 8, 44100, square), -1, 0},
        {"loaded mid-pulse", tap(1, mixed), 3, 77},
        {"loaded at a pulse's end", tap(1, mixed), 2, 0},
        {"loaded on the half", tap(1, mixed), 0, 0x30 * 8 / 2},
    };
    for (const Case& c : cases) {
        auto one = Datassette::make(c.file, c64Clock);
        auto counted = Datassette::make(c.file, c64Clock);
        ASSERT_TRUE(one && counted) << c.name;
        if (c.position >= 0) {
            for (auto* d : {one.get(), counted.get()}) {
                StateWriter w;
                w.boolean(false), w.boolean(false), w.boolean(false);
                w.integer(c.position), w.integer(c.remaining);
                // The load checks half against the tape, so it has to be the pulse's own half, or
                // -1 for half waves.
                w.integer(d->halfWaves ? -1 : d->pulses[static_cast<size_t>(c.position)] / 2);
                StateReader r(w.data);
                d->load(r);
                ASSERT_TRUE(r.ok()) << c.name;
            }
        }
        int64_t now = 0;
        std::vector<std::pair<int64_t, bool>> edgesOne, edgesCounted;
        one->edge = [&](bool b) { edgesOne.push_back({now, b}); };
        int64_t countedAt = 0;  // clock(n) reports its edges at the chunk's start
        counted->edge = [&](bool b) { edgesCounted.push_back({countedAt, b}); };
        uint32_t seed = 12345;
        for (int chunk = 0; chunk < 400 && one->position < static_cast<int64_t>(one->pulses.size()); ++chunk) {
            // A fixed seed and wrapping 32-bit arithmetic give the same chunk sizes on every run.
            seed = seed * 1103515245u + 12345u;
            // Every fifth chunk is a single cycle. Of the others, every third can reach 2999
            // cycles and span several pulses, and the rest stay below 90. A size of 0 can occur
            // and must change nothing.
            const int64_t n = chunk % 5 == 0 ? 1 : (seed >> 16) % (chunk % 3 == 0 ? 3000 : 90);
            // The motor stands still in chunks 16, 33 and so on, where neither deck may move.
            const bool running = chunk % 17 != 16;
            one->motor = counted->motor = running;
            one->playing = counted->playing = true;
            const int64_t start = now;
            for (int64_t i = 0; i < n; ++i) {
                ++now;
                one->clock();
            }
            countedAt = start;
            const size_t before = edgesCounted.size();
            counted->clock(n);
            // Edges of this chunk: the same levels in the same order.
            ASSERT_EQ(edgesCounted.size(), edgesOne.size()) << c.name << " chunk " << chunk;
            // Only the levels are compared, because the two lists note their times differently.
            for (size_t i = before; i < edgesCounted.size(); ++i)
                ASSERT_EQ(edgesCounted[i].second, edgesOne[i].second) << c.name << " chunk " << chunk;
            ASSERT_EQ(counted->position, one->position) << c.name << " chunk " << chunk;
            ASSERT_EQ(counted->remaining, one->remaining) << c.name << " chunk " << chunk;
            ASSERT_EQ(counted->half, one->half) << c.name << " chunk " << chunk;
            ASSERT_EQ(counted->level, one->level) << c.name << " chunk " << chunk;
        }
        // Guards against a case that passes merely because neither deck moved.
        EXPECT_GE(edgesOne.size(), 4u) << c.name;
    }
}
