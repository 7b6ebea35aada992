// The bundled demo disk on the test Kickstart, through the core: picture, joystick,
// the tune's pitch and level, the output rate, determinism.

#include "emukit/PNG.hpp"
#include "systems/amiga/core/AmigaCore.hpp"
#include "systems/amiga/tests/AmigaTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace vantile::amiga {
namespace {

using namespace testing;

// Boots the demo disk in a fresh core for each test, runs it frame by frame and checks the
// machine's memory and registers, the framebuffer and the sound. The file name passed with the
// disk matters as well as its bytes: the rate test gets a 60-frame machine by putting NTSC in it.
// Sound piles up in the core while frames run, so a measurement drains and discards the old
// samples, runs its frames, then drains again. Pictures are compared as hashes, notes by their
// power at one frequency.
std::unique_ptr<AmigaCore> demoCore(BuiltInSystem system = BuiltInSystem::amiga, const char* name = "vantile-demo.adf") {
    CoreContext c;
    c.system = system;
    c.loadBIOS = [system](const std::vector<std::string>&) -> std::optional<std::vector<uint8_t>> {
        return testKickstart(system == BuiltInSystem::amiga1200 ? AmigaModel::a1200 : AmigaModel::a500);
    };
    return std::make_unique<AmigaCore>(readFile(VANTILE_AMIGA_DEMO), name, c);
}

// Reads until the core has nothing left. readAudio counts stereo pairs, so n pairs are 2 * n
// values, left and right interleaved.
std::vector<int16_t> drain(AmigaCore& core) {
    std::vector<int16_t> all, chunk(2 * 4096);
    while (int n = core.readAudio(chunk.data(), 4096)) all.insert(all.end(), chunk.begin(), chunk.begin() + 2 * n);
    return all;
}

// Goertzel filter: the power of one channel at one frequency, without a full transform. The result
// is not divided by the length, so compare only values taken from the same samples.
double goertzel(const std::vector<int16_t>& stereo, int channel, double hz) {
    double w = 2 * M_PI * hz / 48000, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = channel; i < stereo.size(); i += 2) {
        double s = stereo[i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

uint64_t frameHash(AmigaCore& core) {
    return fnv(core.framebuffer(), size_t(core.videoWidth()) * core.videoHeight() * 4);
}

TEST(AmigaDemo, BootsAndShowsItsPicture) {
    for (auto system : {BuiltInSystem::amiga, BuiltInSystem::amiga1200}) {
        auto core = demoCore(system);
        for (int f = 0; f < 150; ++f) core->runFrame();
        auto& m = core->machine();
        EXPECT_EQ(peek16(m, 0x70E), 3) << "boot state";
        EXPECT_EQ(m.copState, 2);
        // The mask 0x3EF leaves out bit 4, disk DMA, which may be on or off here.
        EXPECT_EQ(m.dmacon & 0x3EF, 0x3EF);
        if (std::getenv("AMIGA_DEMO_PNG")) {
            auto png = PNG::encode(core->framebuffer(), core->videoWidth(), core->videoHeight());
            std::ofstream(std::string("/tmp/amiga_demo_") + (system == BuiltInSystem::amiga ? "a500" : "a1200") + ".png",
                          std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        }
        // One constant serves both models; a mismatch prints the new hash.
        EXPECT_EQ(frameHash(*core), 993149524814116835ull) << frameHash(*core);  // the same picture on both
    }
}

TEST(AmigaDemo, JoystickMovesTheSprite) {
    auto core = demoCore();
    for (int f = 0; f < 120; ++f) core->runFrame();
    auto& m = core->machine();
    int x = peek16(m, 0x5C000), y = peek16(m, 0x5C002);
    uint64_t before = frameHash(*core);
    core->setInput(0, 0x08 | 0x02);  // right and down
    for (int f = 0; f < 20; ++f) core->runFrame();
    core->setInput(0, 0);
    // Two pixels a frame on each axis over 20 frames. No frame runs between releasing the stick
    // and this read, so the count is exact.
    EXPECT_EQ(peek16(m, 0x5C000), x + 40);
    EXPECT_EQ(peek16(m, 0x5C002), y + 40);
    core->runFrame();
    EXPECT_NE(frameHash(*core), before);
}

TEST(AmigaDemo, TunePitchLevelAndRate) {
    auto core = demoCore();
    auto& m = core->machine();
    for (int f = 0; f < 100; ++f) core->runFrame();
    while (peek16(m, 0x5C004) % 12 != 1) core->runFrame();
    // Drops everything up to the start of the step, leaving only the next ten frames to measure.
    drain(*core);
    for (int f = 0; f < 10; ++f) core->runFrame();
    auto samples = drain(*core);
    // The step word is already one past the note being heard; the mask wraps 0 back to 7.
    int step = (peek16(m, 0x5C006) - 1) & 7;
    const int voice0[8] = {428, 381, 339, 320, 285, 320, 339, 381};
    // PAL colour clock over period times 32 samples a cycle: period 428 gives about 259 Hz.
    double hz = 3546895.0 / (voice0[step] * 32);
    // 12% up is close to a neighbouring note (428 / 381 is 1.123), so playing the wrong step fails
    // too.
    double on = goertzel(samples, 0, hz), off = goertzel(samples, 0, hz * 1.12);
    EXPECT_GT(on, 20 * off) << hz;
    double sum = 0;
    for (size_t i = 0; i < samples.size(); i += 2) sum += double(samples[i]) * samples[i];
    double rms = std::sqrt(sum / (samples.size() / 2));
    EXPECT_GT(rms, 1500);
    EXPECT_LT(rms, 12000);
    for (auto [system, name, frames] : {std::tuple{BuiltInSystem::amiga, "demo.adf", 50},
                                        std::tuple{BuiltInSystem::amiga, "demo NTSC.adf", 60}}) {
        auto c = demoCore(system, name);
        for (int f = 0; f < 5; ++f) c->runFrame();
        drain(*c);
        for (int f = 0; f < frames; ++f) c->runFrame();
        // Uses the core's own frame rate, as 50 or 60 frames need not last exactly one second. The
        // tolerance of 48 is 0.1%.
        double seconds = frames / c->frameRate();
        EXPECT_NEAR(drain(*c).size() / 2 / seconds, 48000, 48) << name;
    }
}

// From power on through the firmware's start and the disk's boot to the tune, neither
// channel sits away from zero: a stopped channel holds its last byte, and the firmware's
// sound test once left one at -128 and full volume (half of full scale on the left for
// the first second, then a click into the tune).
TEST(AmigaDemo, FirstSecondHasNoOffset) {
    auto core = demoCore();
    std::vector<int16_t> samples;
    for (int f = 0; f < 50; ++f) {
        core->runFrame();
        auto more = drain(*core);
        samples.insert(samples.end(), more.begin(), more.end());
    }
    // Without enough sound the window loop below would check little or nothing and still pass.
    ASSERT_GT(samples.size(), 2u * 40000);
    const size_t window = 2 * 4800;  // a tenth of a second of stereo pairs
    for (size_t from = 0; from + window <= samples.size(); from += window)
        for (int channel = 0; channel < 2; ++channel) {
            double sum = 0;
            for (size_t i = from + channel; i < from + window; i += 2) sum += samples[i];
            // The mean over 4800 samples cancels the tune's swings and leaves the offset; 512 is
            // 1/64 of full scale.
            EXPECT_LT(std::fabs(sum / (window / 2)), 512) << "channel " << channel << " at " << from / 2 << " samples";
        }
}

TEST(AmigaDemo, DeterministicWithTheSameInput) {
    auto run = [] {
        auto core = demoCore();
        uint64_t sound = 1469598103934665603ull;
        for (int f = 0; f < 600; ++f) {
            core->setInput(0, (f / 40) % 2 ? 0x01 : 0x0A);
            // Fires at frames 5, 95, 185 and so on, with the last argument alternating from true.
            if (f % 90 == 5) core->keyEvent(0, std::nullopt, HostModifiers(), (f / 90) % 2 == 0);
            core->runFrame();
            auto s = drain(*core);
            // Each hash seeds the next, so a difference in any frame's sound reaches the result,
            // while the picture is hashed only after the last frame.
            sound = fnv(s.data(), s.size() * 2, sound);
        }
        return std::pair(frameHash(*core), sound);
    };
    EXPECT_EQ(run(), run());
}

}  // namespace
}  // namespace vantile::amiga
