// The stand-in firmware on a synthetic disc: the sub program's self-checks, the picture
// it leaves in word RAM, CD audio and a PCM tone at their pitches, the fader, and saved
// states taken while a seek, CD audio, a transfer and a graphics operation run.

#include "emukit/Checksums.hpp"
#include "systems/megadrive/MegaDriveMachineCPUs.hpp"
#include "systems/megadrive/MegaDriveCore.hpp"
#include "systems/megadrive/megacd/SegaCD.hpp"
#include "systems/megadrive/megacd/SegaCDCore.hpp"
#include "systems/megadrive/megacd/tests/DiscFixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>

namespace vantile::md {
namespace {

std::vector<uint8_t> standInFirmware() {
    std::ifstream f(std::string(VANTILE_MEGACD_PROGRAMS) + "/bios.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Amplitude (full scale 1.0) of one frequency in the left channel.
double goertzel(const std::vector<int16_t>& stereo, double hz, int rate = 48000) {
    size_t n = stereo.size() / 2;
    double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
        double s = stereo[2 * i] / 32768.0 * hann + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 4 * std::sqrt(std::max(power, 0.0)) / double(n);  // 2/N, and 2 for the window's gain
}

struct Firmware : ::testing::Test {
    std::unique_ptr<MegaDriveCore> core;
    SegaCD* board = nullptr;
    void SetUp() override {
        auto bios = standInFirmware();
        ASSERT_GT(bios.size(), 512u) << "the stand-in firmware was not assembled";
        core = makeDiscCore(testing::openDisc(), bios, "game.cue", MegaDriveCore::Region::usa, false);
        board = segaCDOf(*core);
    }
    uint16_t result() { return static_cast<uint16_t>(core->machine().ram[0] << 8 | core->machine().ram[1]); }
    bool boot() {
        for (int f = 0; f < 600 && result() == 0; ++f) core->runFrame();
        return result() == 0x600D;
    }
    std::vector<int16_t> sound(int frames) {
        std::vector<int16_t> out;
        int16_t buf[4096 * 2];
        core->readAudio(buf, 4096);  // drop what came before
        while (core->readAudio(buf, 4096) > 0) {
        }
        for (int f = 0; f < frames; ++f) {
            core->runFrame();
            int n;
            while ((n = core->readAudio(buf, 4096)) > 0) out.insert(out.end(), buf, buf + 2 * n);
        }
        return out;
    }
    // What a stretch of frames shows, sounds and leaves in memory.
    uint32_t digest(int frames, int part = 7) {
        uint32_t crc = 0;
        int16_t buf[4096 * 2];
        for (int f = 0; f < frames; ++f) {
            core->runFrame();
            const uint32_t* fb = core->framebuffer();
            if (part & 1) crc = Checksums::crc32Update(crc, {reinterpret_cast<const uint8_t*>(fb), size_t(320 * 224 * 4)});
            int n;
            while ((n = core->readAudio(buf, 4096)) > 0)
                if (part & 2) crc = Checksums::crc32Update(crc, {reinterpret_cast<const uint8_t*>(buf), size_t(n) * 4});
        }
        if (part & 4) crc = Checksums::crc32Update(crc, board->prgRAM);
        if (part & 4) crc = Checksums::crc32Update(crc, board->wordRAM);
        return crc;
    }
};

TEST_F(Firmware, SelfChecksPictureAndSound) {
    ASSERT_TRUE(boot()) << std::hex << "result " << result() << " sub status " << board->commStatus[0] << " passed "
                        << board->commStatus[1];
    EXPECT_EQ(board->commStatus[1], 0x0FFE);  // checks 1-11
    // The picture the graphics unit drew, shown from word RAM by VDP transfer.
    core->runFrame();
    core->runFrame();
    uint32_t picture = Checksums::crc32({reinterpret_cast<const uint8_t*>(core->framebuffer()), size_t(320 * 224 * 4)});
    EXPECT_EQ(picture, 0x41BA8726u) << std::hex << picture;
    // CD audio (the track's 1 kHz sine at half scale) and the PCM tone (64-byte loop at
    // 32,552 samples a second: 508.6 Hz).
    const double pcmHz = 12500000.0 / 384 / 64;
    // The sub program re-seeks every 64 sectors, so each level is the best of short
    // windows, some of which hold no seek.
    auto levels = [&] {
        std::array<double, 3> best{};
        for (int i = 0; i < 10; ++i) {
            auto w = sound(10);
            best[0] = std::max(best[0], goertzel(w, 1000));
            best[1] = std::max(best[1], goertzel(w, pcmHz));
            best[2] = std::max(best[2], goertzel(w, 3100));
        }
        return best;
    };
    auto full = levels();
    EXPECT_NEAR(full[0], 0.5, 0.03);   // the track's sine at half scale
    EXPECT_NEAR(full[1], 12.0 * 118 / 32768, 0.01);  // pan 3 x envelope 128 / 32, peak byte 118
    EXPECT_LT(full[2], 0.005);
    board->write16(0xFF8034, 0x2000);  // fader 512: only CD audio falls
    auto half = levels();
    EXPECT_NEAR(half[0] / full[0], 0.5, 0.03);
    EXPECT_NEAR(half[1] / full[1], 1.0, 0.03);
}

TEST_F(Firmware, StatesReplayAndDamagedOnesAreRefused) {
    ASSERT_TRUE(boot());
    // Save while CD audio plays and a transfer or a graphics operation is under way.
    for (int f = 0; f < 40; ++f) core->runFrame();
    for (int f = 0; f < 300 && !(board->drive.transferring || board->graphicsBusy); ++f) core->runFrame();
    ASSERT_TRUE(board->drive.transferring || board->graphicsBusy);
    ASSERT_TRUE(board->drive.audioPlaying);
    auto state = core->saveState();
    ASSERT_TRUE(state);
    // Picture and memory replay exactly; the sound left in the console's buffers at the
    // save is not part of a state, so sound is compared between loaded runs only.
    uint32_t live = digest(300, 1 | 4);
    ASSERT_TRUE(core->loadState(*state));
    EXPECT_EQ(digest(300, 1 | 4), live);

    // Damaged states: cut short, the board's event times far off. Each is refused and
    // leaves the machine exactly as it was.
    ASSERT_TRUE(core->loadState(*state));
    std::vector<std::vector<uint8_t>> damaged;
    damaged.emplace_back(state->begin(), state->end() - 1000);
    size_t tail = state->size() - 8 - 8 - 320 * 240 * 4;  // before the picture
    auto poke = [&](size_t at, int64_t v) {
        auto b = *state;
        for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(uint64_t(v) >> (8 * i));
        return b;
    };
    const size_t events = tail - 24 - 48;  // the board's six event times, then six floats
    damaged.push_back(poke(events + 16, 0));                    // next CD frame long past
    damaged.push_back(poke(events + 24, int64_t(1) << 62));     // frame count that overflows
    damaged.push_back(poke(events + 40, -(int64_t(1) << 40)));  // next transfer step long past
    for (const auto& bad : damaged) EXPECT_FALSE(core->loadState(bad));
    EXPECT_EQ(*core->saveState(), *state);
    EXPECT_EQ(digest(300, 1 | 4), live);
}

}  // namespace
}  // namespace vantile::md
