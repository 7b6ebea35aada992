// The FM chip's timers and interrupt line, the ADPCM decoder's pacing and mixing, and
// the pitch of both (Goertzel on the mixed output).

#include "systems/x68000/X68kSound.hpp"
#include "systems/x68000/tests/X68kSupport.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::x68k;
using vantile::x68k::testing::toneShare;

namespace {

struct Rig {
    X68kSound s;
    std::vector<bool> lines;
    int requests = 0;
    std::vector<int64_t> requestTimes;
    int64_t t = 0;
    std::vector<uint8_t> feed;  // ADPCM bytes handed over on each request
    size_t fed = 0;
    Rig() {
        s.onIRQ = [this](bool l) { lines.push_back(l); };
        s.onADPCMRequest = [this] {
            ++requests;
            requestTimes.push_back(s.nextRequest - 2 * s.period());
            if (!feed.empty()) s.dataIn = feed[fed++ % feed.size()], s.nibbleShift = 0;
        };
        s.reset(0);
    }
    void fm(int reg, int value) {
        s.writeAddress(static_cast<uint8_t>(reg));
        s.writeData(static_cast<uint8_t>(value), t);
    }
};

// One FM channel as a plain sine: connection 7, only M1 audible.
void sine(Rig& r, int channel, int keyCode) {
    r.fm(0x20 + channel, 0xC7);
    r.fm(0x28 + channel, keyCode);
    r.fm(0x30 + channel, 0);
    for (int op = 0; op < 4; ++op) {
        const int slot = channel + 8 * op;
        r.fm(0x40 + slot, 0x01);
        r.fm(0x60 + slot, op == 0 ? 0x08 : 0x7F);
        r.fm(0x80 + slot, 0x1F);
        r.fm(0xA0 + slot, 0);
        r.fm(0xC0 + slot, 0);
        r.fm(0xE0 + slot, 0x0F);
    }
    r.fm(0x08, 0x78 | channel);
}

TEST(X68kSound, TimersFlagsAndTheInterruptLine) {
    Rig r;
    r.fm(0x10, 0xFF), r.fm(0x11, 0x03);  // NA 1023: 64 FM clocks
    r.fm(0x14, 0x05);                     // run A, its interrupt on
    EXPECT_EQ(r.s.timerA, 64);
    EXPECT_EQ(r.s.nextEvent(), 160) << "FM clock 64 is machine clock 160";
    r.s.advance(159);
    EXPECT_FALSE(r.s.flagA);
    r.s.advance(160);
    EXPECT_TRUE(r.s.flagA);
    EXPECT_EQ(r.lines, std::vector<bool>{true});
    EXPECT_EQ(r.s.status(), 1);
    // Setting bit 0 again while it runs does not restart the period.
    r.t = 200;
    r.fm(0x14, 0x05);
    EXPECT_EQ(r.s.timerA, 128);
    // The flag holds until cleared; the line follows the enable bit at once.
    r.fm(0x14, 0x01);
    EXPECT_EQ(r.lines, (std::vector<bool>{true, false}));
    EXPECT_TRUE(r.s.flagA);
    r.fm(0x14, 0x05);
    EXPECT_EQ(r.lines.back(), true);
    r.fm(0x14, 0x15);  // clear A's flag
    EXPECT_FALSE(r.s.flagA);
    EXPECT_EQ(r.lines.back(), false);
    // Stop and start: a full period from now.
    r.t = 1000;
    r.fm(0x14, 0x00);
    r.fm(0x14, 0x01);
    EXPECT_EQ(r.s.timerA, 400 + 64);

    // Timer B: 1,024 x (256 - NB).
    r.fm(0x12, 0xFE);
    r.fm(0x14, 0x0A);
    EXPECT_EQ(r.s.timerB, 400 + 2048);
    r.s.advance((400 + 2048) * 5 / 2);
    EXPECT_TRUE(r.s.flagB);
    EXPECT_EQ(r.s.status() & 2, 2);
}

TEST(X68kSound, CTOutputsAndADPCMPacing) {
    Rig r;
    std::vector<uint8_t> cts;
    r.s.onCT = [&](uint8_t v) { cts.push_back(v); };
    r.fm(0x1B, 0x80);
    r.fm(0x1B, 0x80);  // unchanged: no call
    EXPECT_EQ(cts, std::vector<uint8_t>{2});

    struct Case {
        int rate;
        bool half;
        int64_t period;
    };
    for (const auto& c : {Case{0, false, 1280}, Case{1, false, 960}, Case{2, false, 640}, Case{3, false, 640},
                          Case{0, true, 2560}, Case{2, true, 1280}}) {
        SCOPED_TRACE(c.rate * 10 + c.half);
        Rig p;
        p.s.setADPCM(c.rate, c.half, 0);
        EXPECT_EQ(p.s.period(), c.period);
        p.s.advance(2 * c.period * 100 + c.period);
        EXPECT_EQ(p.requests, 100) << "a request every two samples";
    }

    // A rate change half-way through a request period stretches what is left of it.
    Rig h;
    h.s.advance(2560 + 1280);  // half of the 2,560-clock wait left
    h.s.setADPCM(0, true, 2560 + 1280);
    EXPECT_EQ(h.s.nextRequest, 2560 + 1280 + 2560);
}

TEST(X68kSound, ADPCMDecodingStartsAndData) {
    Rig r;
    r.s.adpcmControl(0x02, 0);
    r.s.adpcmData(0x07, 0);  // low nibble 7 first: +s/8+s/4+s/2+s = 15*16/8 +... (s = 16)
    r.s.advance(1280);
    EXPECT_EQ(r.s.signal, -2 + 2 + 4 + 8 + 16);
    EXPECT_EQ(r.s.step, 8);
    r.s.adpcmData(0x08, 1300);  // restarts at the low nibble: 8 is -s/8
    r.s.advance(2560);
    EXPECT_EQ(r.s.nibbleShift, 4);
    EXPECT_EQ(r.s.step, 7);
    const int64_t keep = r.s.signal;
    r.s.adpcmControl(0x02, 2600);  // already playing: signal and step kept
    EXPECT_EQ(r.s.signal, keep);
    EXPECT_EQ(r.s.step, 7);
    r.s.adpcmControl(0x01, 2600);
    EXPECT_FALSE(r.s.playing);
    r.s.advance(2600 + 2 * 1280);
    EXPECT_EQ(r.s.currentOut, 0) << "a stopped decoder falls to 0";
}

TEST(X68kSound, FMPitchAndPan) {
    Rig r;
    sine(r, 0, 0x4A);  // A4 at the 4 MHz clock: 440 x 4,000,000 / 3,579,545
    r.s.advance(10'000'000 / 4);
    ASSERT_GT(r.s.left.size(), 15000u);
    const double pitch = 440.0 * 4000000.0 / 3579545.0;
    EXPECT_GT(toneShare(r.s.left, 62500, pitch), 0.8);
    EXPECT_LT(toneShare(r.s.left, 62500, 440), 0.05);
    EXPECT_EQ(r.s.left, r.s.right) << "both sides on";
}

TEST(X68kSound, ADPCMToneAtEachRateAndPan) {
    // Nibbles 7, 7, F, F repeat: the signal swings with a period of four samples.
    for (int rate : {0, 1, 2}) {
        for (int pan : {0, 1, 3}) {
            SCOPED_TRACE(rate * 10 + pan);
            Rig r;
            r.feed = {0x77, 0xFF};
            r.s.setADPCM(rate, false, 0);
            r.s.setPan(static_cast<uint8_t>(pan), 0);
            r.s.adpcmControl(0x02, 0);
            r.s.advance(10'000'000 / 4);
            const double rateHz = 10'000'000.0 / static_cast<double>(r.s.period());
            const std::vector<int16_t> tail(r.s.left.begin() + 2000, r.s.left.end());
            const std::vector<int16_t> right(r.s.right.begin() + 2000, r.s.right.end());
            // One long catch-up: every sample lies between two decoder outputs, none
            // beyond half the decoder's range.
            for (int16_t v : r.s.left) ASSERT_LE(std::abs(v), 4096);
            if (pan & 1)
                EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](int16_t v) { return v == 0; })) << "only FM left";
            else
                EXPECT_GT(toneShare(tail, 62500, rateHz / 4), 0.5);
            if (pan & 2)
                EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](int16_t v) { return v == 0; }));
            else
                EXPECT_GT(toneShare(right, 62500, rateHz / 4), 0.5);
        }
    }
}

TEST(X68kSound, StateRoundTripAndRefusals) {
    Rig r;
    sine(r, 0, 0x4A);
    r.fm(0x14, 0x03);
    r.s.adpcmControl(0x02, 0);
    r.s.advance(500000);
    StateWriter w;
    r.s.saveState(w);
    X68kSound copy;
    StateReader reader(w.data);
    copy.loadState(reader, 500000);
    ASSERT_TRUE(reader.ok());
    StateWriter again;
    copy.saveState(again);
    EXPECT_EQ(again.data, w.data);

    const size_t fmBytes = 4 + 648;  // the FM engine's block
    const size_t afterRegs = fmBytes + 8 + 4 + 256;
    const size_t stepAt = afterRegs + 8 * 3 + 4 + 1 + 8 + 8;
    const size_t rateAt = stepAt + 8 + 1;
    const size_t nextSampleAt = rateAt + 8 + 1;
    for (const auto& [what, at, value] : std::vector<std::tuple<const char*, size_t, int64_t>>{
             {"step index", stepAt, 49},
             {"rate", rateAt, 4},
             {"sample time far ahead", nextSampleAt, int64_t{1} << 40},
             {"timer A far ahead", afterRegs + 8, int64_t{1} << 40},
             {"sample index far behind", fmBytes, -10000000}}) {
        SCOPED_TRACE(what);
        auto bad = w.data;
        for (int i = 0; i < 8; ++i) bad[at + static_cast<size_t>(i)] = static_cast<uint8_t>(uint64_t(value) >> (8 * i));
        X68kSound keep;
        keep.pan = 3;
        StateReader br(bad);
        keep.loadState(br, 500000);
        EXPECT_FALSE(br.ok());
        EXPECT_EQ(keep.pan, 3);
    }
}

}  // namespace
