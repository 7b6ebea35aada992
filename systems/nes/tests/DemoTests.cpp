// The bundled demo program as a picture and sound fixture: recorded frame hashes
// catch any change in what the machine draws, the controller must move the face
// sprite, and the tune must come out at its level and pitch.

#include <gtest/gtest.h>

#ifdef VANTILE_NES_DEMO

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <vector>

#include "emukit/Checksums.hpp"
#include "systems/nes/NESCore.hpp"

using namespace vantile;
using namespace vantile::nes;

namespace {

// Buttons of the NES pad (mask bits).
constexpr uint32_t padUp = 1 << 0, padDown = 1 << 1, padLeft = 1 << 2, padRight = 1 << 3, padA = 1 << 4;

struct Demo {
    Demo() {
        std::ifstream in(VANTILE_NES_DEMO, std::ios::binary);
        const std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        core = std::make_unique<NESCore>(rom, "vantile-demo.nes", BuiltInSystem::nes);
    }
    void frames(int n, uint32_t buttons = 0) {
        std::vector<int16_t> chunk(2 * 4096);
        for (int i = 0; i < n; ++i) {
            core->setInput(0, buttons);
            core->runFrame();
            int got;
            while ((got = core->readAudio(chunk.data(), 4096)) > 0)
                for (int k = 0; k < got; ++k) audio.push_back(chunk[2 * k]);
        }
    }
    uint64_t frameHash() const { return Checksums::fnv1a(core->framebuffer(), 256 * 240); }
    // The face is sprite 0 of the demo's sprite table.
    int faceX() const { return core->machine().picture().oam[3]; }
    int faceY() const { return core->machine().picture().oam[0]; }

    std::unique_ptr<NESCore> core;
    std::vector<int16_t> audio;
};

// The amplitude of the frequency f in samples [from, to) (Goertzel).
double amplitudeAt(const std::vector<int16_t>& s, size_t from, size_t to, double f) {
    const double w = 2 * std::numbers::pi * f / 48000.0, c = 2 * std::cos(w);
    double a = 0, b = 0;
    for (size_t i = from; i < to; ++i) {
        double x = s[i] + c * a - b;
        b = a;
        a = x;
    }
    const double power = a * a + b * b - c * a * b;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(to - from);
}

double rms(const std::vector<int16_t>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

}  // namespace

TEST(NESDemo, PictureMatchesTheRecordedFrames) {
    // Recorded from this machine's own output; a change here is a change in what the
    // picture unit draws (or in the demo program).
    struct Checkpoint {
        int frame;
        uint64_t hash;
    };
    const Checkpoint expected[] = {
        {30, 6519256909119545820ull},
        {120, 5346859151882828137ull},
    };
    Demo d;
    int at = 0;
    for (const Checkpoint& c : expected) {
        d.frames(c.frame - at);
        at = c.frame;
        EXPECT_EQ(d.frameHash(), c.hash) << "frame " << c.frame;
    }
}

TEST(NESDemo, ThePictureMovesOnItsOwn) {
    Demo d;
    d.frames(60);
    const uint64_t a = d.frameHash();
    const auto before = std::vector<uint32_t>(d.core->framebuffer(), d.core->framebuffer() + 256 * 240);
    d.frames(1);
    EXPECT_NE(d.frameHash(), a);
    // The scroll moves the stars by one pixel a frame: the new frame is the old one
    // shifted left, away from the sprites.
    int same = 0, total = 0;
    for (int y = 8; y < 64; ++y)
        for (int x = 0; x < 255; ++x, ++total) same += d.core->framebuffer()[y * 256 + x] == before[y * 256 + x + 1];
    EXPECT_GT(same, total * 97 / 100);
}

TEST(NESDemo, TheControllerMovesTheFace) {
    struct Case {
        uint32_t buttons;
        int dx, dy;
    };
    for (Case c : {Case{padRight, 20, 0}, Case{padLeft, -20, 0}, Case{padUp, 0, -20}, Case{padDown, 0, 20},
                   Case{padRight | padDown, 20, 20}}) {
        Demo d;
        d.frames(10);  // past the demo's start-up
        const int x = d.faceX(), y = d.faceY();
        d.frames(20, c.buttons);
        d.frames(2);  // the sprite table is copied in the following frame
        EXPECT_NEAR(d.faceX() - x, c.dx, 2) << "buttons " << c.buttons;
        EXPECT_NEAR(d.faceY() - y, c.dy, 2) << "buttons " << c.buttons;
    }
    // A swaps the face's colours once per press.
    Demo d;
    d.frames(10);
    const int attr = d.core->machine().picture().oam[2];
    d.frames(5, padA);
    d.frames(3);
    EXPECT_NE(d.core->machine().picture().oam[2], attr);
}

TEST(NESDemo, TheTunePlaysAtItsLevel) {
    Demo d;
    d.frames(240);  // four seconds: the 16-step tune lasts 3.2 s
    const auto& s = d.audio;
    ASSERT_NEAR(double(s.size()), 240 * 48000 / 60.0988, 300);  // the first frame starts mid-picture
    // The first step sounds C5 on the pulse over C3 on the triangle.
    const double melody = amplitudeAt(s, 2000, 9000, 523.25), bass = amplitudeAt(s, 2000, 9000, 130.81);
    const double elsewhere = amplitudeAt(s, 2000, 9000, 300.0);
    EXPECT_GT(melody, 1000);
    EXPECT_GT(bass, 1000);
    EXPECT_LT(elsewhere, std::min(melody, bass) / 5);
    // The triangle bass alone keeps the level up between plucks.
    const size_t second = 9600;  // past the filters' settling
    const double level = rms(s, second, s.size());
    EXPECT_GT(level, 3800);  // recorded: about 4770
    EXPECT_LT(level, 5800);
    for (size_t from = second; from + 4800 <= s.size(); from += 4800) EXPECT_GT(rms(s, from, from + 4800), 500) << from;
    // No sample is near clipping.
    int peak = 0;
    for (int16_t v : s) peak = std::max(peak, std::abs(int(v)));
    EXPECT_LT(peak, 20000);
    // The tune repeats every 16 x 12 frames: the second lap sounds like the first.
    const size_t lap = static_cast<size_t>(std::lround(192 * 48000 / 60.0988));
    ASSERT_LE(second + lap + lap / 8, s.size());
    EXPECT_NEAR(rms(s, second, second + lap / 8), rms(s, second + lap, second + lap + lap / 8), 150);
}

#endif
