// The soundtrack: runs that follow on read straight through, others seek; silence
// before the start and past the end; mono files on both channels; per-channel gains.
#include "systems/laserdisc/tests/LaserdiscTestSupport.hpp"

#include "systems/laserdisc/CVorbis.hpp"
#include "systems/laserdisc/LaserdiscAudio.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::laserdisc;
using namespace vantile::laserdisc::testing;

namespace {

// The whole file, decoded straight through, interleaved stereo.
std::vector<int16_t> decodeAll(const std::string& path) {
    CVorbisFile* f = cvorbis_open(path.c_str());
    // cvorbis_read counts frames, not samples: 4096 frames of two channels need 8192 slots, and a
    // return of got frames means 2 * got values to append. Zero or a negative result ends the
    // loop.
    std::vector<int16_t> out, block(2 * 4096);
    for (long got; (got = cvorbis_read(f, block.data(), 4096)) > 0;) out.insert(out.end(), block.begin(), block.begin() + 2 * got);
    cvorbis_close(f);
    return out;
}

// One output buffer per channel. mix adds to what the buffers hold, so a nonzero fill shows which
// samples it left alone.
struct Mix {
    std::vector<float> left, right;
    explicit Mix(int n, float fill = 0) : left(static_cast<size_t>(n), fill), right(static_cast<size_t>(n), fill) {}
};

TEST(LaserdiscAudio, ContinuousRunsReadOnceAndJumpsSeek) {
    const std::string path = media("lair.ogg").string();
    const auto all = decodeAll(path);
    auto audio = LaserdiscAudio::open(path);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->sampleRate(), 44100.0);
    EXPECT_EQ(audio->length(), static_cast<int64_t>(all.size() / 2));
    // Scales 16-bit samples to the range -1 to 1; as a power of two it loses no precision in a
    // float.
    const float g = 1.0f / 32768;
    Mix a(800), b(800);
    audio->mix(0, 800, a.left.data(), a.right.data(), g, g);
    EXPECT_EQ(audio->seeks(), 1);  // the first run always seeks
    // Starts at 800, exactly where the first run ended, so the seek count must stay at 1.
    audio->mix(800, 800, b.left.data(), b.right.data(), g, g);
    EXPECT_EQ(audio->seeks(), 1);
    // Frame i sits at 2 * i (left) and 2 * i + 1 (right) in the interleaved decode; the second run
    // is offset by 800 frames.
    for (int i = 0; i < 800; i += 97) {
        EXPECT_FLOAT_EQ(a.left[i], all[2 * i] * g);
        EXPECT_FLOAT_EQ(b.right[i], all[2 * (800 + i) + 1] * g);
    }
    Mix c(800);
    // The last run ended at frame 1600, so starting at 900 is a jump back; output 5 is then frame
    // 905.
    audio->mix(900, 800, c.left.data(), c.right.data(), g, g);
    EXPECT_EQ(audio->seeks(), 2);
    EXPECT_FLOAT_EQ(c.left[5], all[2 * 905] * g);
}

TEST(LaserdiscAudio, SilenceBeforeTheStartAndPastTheEnd) {
    const std::string path = media("lair.ogg").string();
    const auto all = decodeAll(path);
    const int64_t length = static_cast<int64_t>(all.size() / 2);
    auto audio = LaserdiscAudio::open(path);
    const float g = 1.0f / 32768;
    Mix early(800, 0.5f);
    // Outputs 0 to 99 fall before the soundtrack; output 100 is frame 0 and output 799 is frame
    // 699.
    audio->mix(-100, 800, early.left.data(), early.right.data(), g, g);
    EXPECT_EQ(early.left[99], 0.5f);  // left as it was
    EXPECT_FLOAT_EQ(early.left[100], 0.5f + all[0] * g);
    EXPECT_FLOAT_EQ(early.left[799], 0.5f + all[2 * 699] * g);

    Mix late(800, 0.25f), after(800, 0.25f);
    // Only 300 frames remain: output 299 is the last one, length - 1, and output 300 must keep its
    // fill exactly.
    audio->mix(length - 300, 800, late.left.data(), late.right.data(), g, g);
    EXPECT_FLOAT_EQ(late.left[299], 0.25f + all[2 * (length - 1)] * g);
    EXPECT_EQ(late.left[300], 0.25f);
    audio->mix(length + 500, 800, after.left.data(), after.right.data(), g, g);
    EXPECT_EQ(after.left, std::vector<float>(800, 0.25f));
}

TEST(LaserdiscAudio, MonoOnBothChannelsAndGainsPerChannel) {
    auto mono = LaserdiscAudio::open(media("mono.ogg").string());
    ASSERT_TRUE(mono);
    Mix r(1000);
    mono->mix(0, 1000, r.left.data(), r.right.data(), 1.0f, 1.0f);
    EXPECT_EQ(r.left, r.right);
    // Without this, two silent channels would pass the equality above.
    EXPECT_NE(r.left, std::vector<float>(1000, 0.0f));

    auto stereo = LaserdiscAudio::open(media("lair.ogg").string());
    Mix s(1000, 0.125f);
    // A gain of 0 on the left must leave the fill untouched while the right still gets sound.
    stereo->mix(0, 1000, s.left.data(), s.right.data(), 0.0f, 1.0f / 32768);
    EXPECT_EQ(s.left, std::vector<float>(1000, 0.125f));
    EXPECT_NE(s.right, std::vector<float>(1000, 0.125f));
}

TEST(LaserdiscAudio, FilesThatAreNotOggVorbisAreRefused) {
    TempDir t;
    // The text starts with the Ogg page marker, so matching the first four bytes is not enough to
    // accept a file.
    writeText(t.path / "x.ogg", "OggS but not really");
    EXPECT_FALSE(LaserdiscAudio::open((t.path / "x.ogg").string()));
    EXPECT_FALSE(LaserdiscAudio::open((t.path / "missing.ogg").string()));
    EXPECT_FALSE(LaserdiscAudio::open(media("lair.m2v").string()));
}

}  // namespace
