// The bundled demo as the fixture of picture, pad, sound and save-state checks.

#include "CoreFixture.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/PNG.hpp"

#include <cmath>
#include <cstdlib>

using namespace mdtest;

namespace {

// One bit per button, as setInput takes them. The demo stores the pad in work RAM with the same
// layout, so the six-button test can compare its word with the mask directly.
enum Button : uint32_t {
    up = 1, down = 2, left = 4, right = 8, buttonA = 16, buttonB = 32, buttonC = 64, start = 128,
    buttonX = 256, buttonY = 512, buttonZ = 1024, mode = 2048,
};

std::unique_ptr<MegaDriveCore> demo() {
    return std::make_unique<MegaDriveCore>(readFile(VANTILE_MD_DEMO), "vantile-demo.md", BuiltInSystem::megadrive);
}

// The byte count comes from the current width and height, so a change of picture size alters the
// hash as well as a change of pixels.
uint32_t pictureHash(MegaDriveCore& core) {
    return Checksums::crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(core.framebuffer()),
                                                     size_t(core.videoWidth()) * core.videoHeight() * 4));
}

// readAudio counts stereo pairs, so the chunk has room for 4096 * 2 values and n pairs append 2 *
// n of them. Tests also call this just to throw away sound made before the part they measure.
std::vector<int16_t> drain(MegaDriveCore& core) {
    std::vector<int16_t> all, chunk(4096 * 2);
    for (;;) {
        int n = core.readAudio(chunk.data(), 4096);
        if (n <= 0) break;
        all.insert(all.end(), chunk.begin(), chunk.begin() + 2 * n);
    }
    return all;
}

// The 68000 stores the high byte first: bytes 0x00 and 0xA0 give 160.
uint16_t ramWord(MegaDriveCore& core, uint32_t offset) {
    return static_cast<uint16_t>(core.machine().ram[offset] << 8 | core.machine().ram[offset + 1]);
}

// Relative power of one frequency in the left channel.
double goertzel(const std::vector<int16_t>& stereo, double hz) {
    size_t n = stereo.size() / 2;
    // w is the angle the tone advances per sample at 48,000 Hz; s1 and s2 are the resonator's last
    // two outputs.
    double w = 2 * 3.14159265358979 * hz / 48000.0, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        double s0 = stereo[2 * i] / 32768.0 + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Dividing by n squared makes windows of different length comparable: a full-scale sine at hz
    // gives about 0.25.
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / (double(n) * n);
}

}  // namespace

TEST(MegaDriveDemo, PictureAtFixedFrames) {
    auto core = demo();
    EXPECT_EQ(core->title(), "Vantile Demo");
    std::vector<uint32_t> hashes;
    for (int f = 1; f <= 120; ++f) {
        core->runFrame();
        if (f == 2 || f == 60 || f == 120) hashes.push_back(pictureHash(*core));
    }
    EXPECT_EQ(core->videoWidth(), 320);
    EXPECT_EQ(core->videoHeight(), 224);
    if (const char* dump = std::getenv("MD_DEMO_PNG")) {
        auto png = PNG::encode(core->framebuffer(), core->videoWidth(), core->videoHeight());
        std::ofstream(dump, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    // Printed ahead of the comparison, so a run with an intended picture change shows the values
    // to record.
    std::printf("[ demo hashes ] %08X %08X %08X\n", hashes[0], hashes[1], hashes[2]);
    const std::vector<uint32_t> recorded = {0xB9987D6C, 0x89004FC4, 0x0B9672E4};
    EXPECT_EQ(hashes, recorded);
}

TEST(MegaDriveDemo, PadMovesThePlayerSprite) {
    auto core = demo();
    // Start-up frames, so the position read next is the one the demo has set.
    for (int f = 0; f < 5; ++f) core->runFrame();
    uint16_t x0 = ramWord(*core, 0x204), y0 = ramWord(*core, 0x206);
    EXPECT_EQ(x0, 160);
    // Ten frames at two dots a frame give the 20 expected on each axis. The frame after the
    // release must add nothing more.
    core->setInput(0, right | down);
    for (int f = 0; f < 10; ++f) core->runFrame();
    core->setInput(0, 0);
    core->runFrame();
    uint16_t x1 = ramWord(*core, 0x204), y1 = ramWord(*core, 0x206);
    EXPECT_EQ(x1 - x0, 20);
    EXPECT_EQ(y1 - y0, 20);
    // The sprite is drawn there: its white border at its top-left corner.
    core->runFrame();
    EXPECT_EQ(core->framebuffer()[y1 * 320 + x1], 0xFFFFFFFFu);
}

TEST(MegaDriveDemo, SixButtonReadsReachTheGame) {
    // The closing 0 checks that released buttons clear again, after cases that held buttons from
    // both halves of the mask.
    const uint32_t cases[] = {buttonX, buttonY, buttonZ, mode, buttonX | buttonZ | mode | buttonA | start,
                              buttonB | buttonC | up | left, 0};
    auto core = demo();
    core->runFrame();
    for (uint32_t pressed : cases) {
        core->setInput(0, pressed);
        core->runFrame();
        core->runFrame();
        EXPECT_EQ(ramWord(*core, 0x200), pressed) << std::hex << pressed;
    }
    // X picks palette line 1 for the player, Y line 2.
    core->setInput(0, buttonY);
    core->runFrame();
    // Bits 14-13 of a sprite's attribute word select the palette line: 2 << 13 is 0x4000.
    EXPECT_EQ(ramWord(*core, 0x208), 0x4000);
}

TEST(MegaDriveDemo, TuneNotesAtTheirPitchAndLevel) {
    auto core = demo();
    for (int f = 0; f < 3; ++f) core->runFrame();
    // Drops the start-up sound, so each later drain holds just the 30 frames of its own note.
    drain(*core);
    // Four notes of 30 frames; the driver starts within the first frames.
    struct Note {
        double fm, psg;
    };
    const Note notes[] = {{440.0, 880.8}, {523.3, 1045.6}, {659.3, 1316.0}, {784.0, 1575.6}};
    // The FM pitch from the F-numbers: fnum * 2^block / 2 * (master / 1008) / 2^20.
    const double rate = 53693175.0 / 1008.0;
    // All four notes use block 4, hence the factor 16 below. For the first, 0x43B is 1083, and
    // 1083 * 16 / 2 * 53267.04 / 1048576 is about 440.1 Hz.
    const int fnums[] = {0x43B, 0x508, 0x656, 0x789};
    int onNote = 0;
    for (int n = 0; n < 4; ++n) {
        for (int f = 0; f < 30; ++f) core->runFrame();
        auto samples = drain(*core);
        // Keeps the middle half of the window, so a note change slightly before or after the drain
        // falls in the quarters cut off.
        std::vector<int16_t> middle(samples.begin() + samples.size() / 4, samples.end() - samples.size() / 4);
        double fmHz = fnums[n] * 16 / 2.0 * rate / 1048576.0;
        EXPECT_NEAR(fmHz, notes[n].fm, 1.5);
        double own = goertzel(middle, fmHz);
        double psg = goertzel(middle, notes[n].psg);
        // A quarter above the FM pitch lies on no harmonic of it and away from the PSG tone, so
        // this measures the background the two tones must stand out from.
        double off = goertzel(middle, fmHz * 1.25);
        long double sum = 0;
        for (size_t i = 0; i < middle.size(); i += 2) sum += double(middle[i]) * middle[i];
        double rms = std::sqrt(double(sum / (middle.size() / 2)));
        std::printf("[ note %d ] fm %.1f Hz power %.5f, psg %.5f, off %.7f, rms %.0f\n", n, fmHz, own, psg, off, rms);
        if (own > 100 * off && psg > 10 * off) ++onNote;
        // The lower bound catches silence or a lost voice, the upper one a mix driven close to
        // full scale.
        EXPECT_GT(rms, 3000.0);
        EXPECT_LT(rms, 20000.0);
    }
    // Windows straddle note changes by a frame or two at most.
    EXPECT_GE(onNote, 3);
}

TEST(MegaDriveDemo, SaveAndLoadReplayTheSameFrames) {
    auto core = demo();
    core->setInput(0, right);
    for (int f = 0; f < 40; ++f) core->runFrame();
    // Sound left from the first 40 frames would otherwise enter the first replay's hash and could
    // make it differ from the second.
    drain(*core);
    auto state = core->saveState();
    ASSERT_TRUE(state);
    auto play = [&] {
        uint32_t h = 0;
        for (int f = 0; f < 300; ++f) {
            // The pad depends on f alone, so each replay gets the same input: down for frames
            // 0-49, left and X for 50-99, and so on.
            core->setInput(0, (f / 50) % 2 ? left | buttonX : down);
            core->runFrame();
            // Picture and sound feed one running hash, so a difference in any of the 300 frames
            // changes the result.
            h = Checksums::crc32Update(h, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(core->framebuffer()),
                                                                   size_t(core->videoWidth()) * core->videoHeight() * 4));
            auto a = drain(*core);
            h = Checksums::crc32Update(h, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(a.data()), a.size() * 2));
        }
        return h;
    };
    uint32_t first = play();
    ASSERT_TRUE(core->loadState(*state));
    EXPECT_EQ(play(), first);

    // A damaged state is refused and play goes on from where it was.
    ASSERT_TRUE(core->loadState(*state));
    auto before = core->saveState();
    auto damaged = *state;
    damaged.resize(damaged.size() - 1);
    EXPECT_FALSE(core->loadState(damaged));
    auto width = *state;
    // Counted back from the end: 320 * 240 * 4 bytes and 16 more. Anything added to the tail of
    // the state moves the field, and this offset must follow.
    size_t widthAt = width.size() - 320 * 240 * 4 - 16;
    // Low byte first: 44 + 1 * 256 = 300.
    width[widthAt] = 44;  // width 300
    width[widthAt + 1] = 1;
    EXPECT_FALSE(core->loadState(width));
    // Comparing whole states shows that neither refused load changed part of the console before
    // failing.
    EXPECT_EQ(core->saveState(), before);
    EXPECT_EQ(play(), first);
}
