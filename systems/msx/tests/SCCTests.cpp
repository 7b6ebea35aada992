// The SCC's register map, its timing and its refusal of impossible states.
#include "systems/msx/SCC.hpp"

#include "emukit/testing/Spectrum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace vantile::msx {
namespace {

struct Fixture {
    // The buffer is declared before the SCC because members are built in order and the SCC is
    // constructed on it.
    BlipBuffer audio{3579545.0, 48000, 2 * 59736 + 4096, 0, 0.94};
    SCC scc{audio};
};

TEST(SCC, RegisterMap) {
    Fixture f;
    SCC& s = f.scc;
    s.write(0x25, 0x80, 0);
    EXPECT_EQ(s.wave[1][5], -128);
    EXPECT_EQ(s.read(0x25, 0), 0x80);
    s.write(0x65, 0x11, 0);
    EXPECT_EQ(s.read(0xA5, 0), 0x11);  // table 4 also at 0xA0-0xBF
    s.write(0xA5, 0x22, 0);            // ignored there
    EXPECT_EQ(s.wave[3][5], 0x11);
    s.write(0x80, 0x34, 0);
    // The odd register supplies the period's top four bits and drops the rest of the byte: 0xF2
    // over 0x34 gives 0x234.
    s.write(0x91, 0xF2, 0);  // 0x90-0x9F repeat 0x80-0x8F
    EXPECT_EQ(s.period[0], 0x234);
    s.write(0x81, 0x05, 0);
    EXPECT_EQ(s.period[0], 0x534);
    EXPECT_EQ(s.read(0x81, 0), 0xFF);
    EXPECT_EQ(s.read(0x91, 0), 0xFF);
    s.write(0x8E, 0xFA, 0);
    EXPECT_EQ(s.volume[4], 0x0A);
    s.write(0x8F, 0xFF, 0);
    EXPECT_EQ(s.enable, 0x1F);
    EXPECT_EQ(s.read(0xC3, 0), 0xFF);
    s.write(0x1125, 0x33, 0);  // only the low 8 bits of the offset count
    EXPECT_EQ(s.wave[1][5], 0x33);
}

TEST(SCC, PeriodsBelowNineAreSilentButStep) {
    Fixture f;
    SCC& s = f.scc;
    s.write(0x00, 0x7F, 0);
    s.write(0x8A, 15, 0);
    s.write(0x8F, 1, 0);
    s.write(0x80, 8, 0);
    EXPECT_EQ(s.level, 0.0f);
    // A step takes period + 1 cycles, so at period 8 the 45 cycles make five steps, although the
    // output stays at zero.
    s.catchUp(9 * 5);
    EXPECT_EQ(s.position[0], 5);
    s.write(0x80, 9, 9 * 5);
    // The channel now stands on sample 5, so writing that sample changes the level at once: volume
    // 15 times 127 times the scale, about 0.17.
    s.write(0x00 + 5, 0x7F, 9 * 5);
    EXPECT_NEAR(s.level, 15 * 127 * 8.90625e-5, 1e-6);
    // Channels 4 and 5 share table 4.
    s.write(0x60, 0x80, 100);
    EXPECT_EQ(s.wave[3][0], -128);
}

TEST(SCC, ToneFrequencyAndStepsLandInTheBuffer) {
    Fixture f;
    SCC& s = f.scc;
    // Sixteen high and sixteen low samples make one square cycle per pass through the 32-sample
    // table.
    for (int i = 0; i < 32; ++i) s.write(i, i < 16 ? 0x7F : 0x80, 0);
    s.write(0x80, 0xFD, 0);  // period 253: 3,579,545 / (32 * 254) = 440.4 Hz
    s.write(0x8A, 15, 0);
    s.write(0x8F, 1, 0);
    std::vector<float> samples;
    std::vector<float> chunk(4096);
    for (int frame = 0; frame < 10; ++frame) {
        // The order matters: the SCC first puts its steps up to the frame's end into the buffer,
        // the buffer closes the frame, then the SCC moves its own time back for the next one.
        s.catchUp(59736);
        f.audio.endFrame(59736);
        s.endFrame(59736);
        int64_t n;
        // A frame yields about 801 samples. The first is drained too, only not kept, so it doesn't
        // run into the next.
        while ((n = f.audio.read(chunk.data(), 4096)) > 0)
            if (frame > 0) samples.insert(samples.end(), chunk.begin(), chunk.begin() + n);
    }
    EXPECT_NEAR(test::risingCrossingFrequency(samples, 48000), 440.4, 2.0);  // the first frame holds the onset
    EXPECT_GE(s.time, 0);
}

TEST(SCC, LoadRefusesImpossibleValuesAndChangesNothing) {
    Fixture f;
    f.scc.write(0x80, 0x40, 0);
    // Registers and time are moved off their defaults so that a load which changes something
    // before failing shows up in the next save.
    f.scc.write(0x8F, 3, 0);
    f.scc.catchUp(1000);
    StateWriter good;
    f.scc.save(good);
    const size_t channel0 = 128;  // period, volume, countdown, position of channel 1
    // Four 32-byte tables take 128 bytes, five channels of four 8-byte fields take 160, and one
    // more byte puts the time at 289 and the level at 297.
    const size_t timeAt = 128 + 160 + 1, levelAt = timeAt + 8;
    std::vector<std::pair<const char*, std::vector<uint8_t>>> bad;
    auto withInt = [&](const char* what, size_t at, int64_t v) {
        bad.emplace_back(what, good.data);
        std::vector<uint8_t>& s = bad.back().second;
        for (size_t i = 0; i < 8; ++i) s.at(at + i) = uint8_t(uint64_t(v) >> (8 * i));
    };
    withInt("period 4096", channel0, 4096);
    withInt("volume 16", channel0 + 8, 16);
    // A countdown runs from 1 to period + 1, at most 4096, so both 0 and 4097 are refused.
    withInt("countdown 0", channel0 + 16, 0);
    withInt("countdown far below 0", channel0 + 16, int64_t(-1) * (int64_t(1) << 62));
    withInt("countdown 4097", channel0 + 16, 4097);
    withInt("position 32", channel0 + 24, 32);
    withInt("negative position", channel0 + 24, -1);
    withInt("negative time", timeAt, -1);
    withInt("time past two frames", timeAt, 2 * 59736 + 1);
    auto nanLevel = good.data;
    float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&nanLevel[levelAt], &nan, 4);
    bad.emplace_back("level not finite", nanLevel);
    bad.emplace_back("truncated", std::vector<uint8_t>(good.data.begin(), good.data.end() - 1));
    for (const auto& [what, data] : bad) {
        StateReader r(data);
        f.scc.load(r);
        EXPECT_TRUE(r.failed()) << what;
        StateWriter again;
        f.scc.save(again);
        EXPECT_EQ(again.data, good.data) << what;
    }
    // The untouched record must still load, and be read to its last byte, which ties the layout
    // load expects to the one save writes.
    StateReader ok(good.data);
    f.scc.load(ok);
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(ok.remaining(), 0);
}

}  // namespace
}  // namespace vantile::msx
