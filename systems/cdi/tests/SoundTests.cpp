// The disc sound path: exact release on the emulated clock, the ring's limits, muting,
// rate changes, the cartridge mix's saturation, and the state.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "systems/cdi/CDiSound.hpp"
#include "systems/cdi/DVCSound.hpp"
#include "systems/cdi/tests/CDiTestSupport.hpp"

namespace {

using namespace vantile;
using namespace vantile::cdi;

// These tests drive the sound classes with hand-picked clock times and read the released audio
// back through an accumulator. A test calls advance with rising times to release samples, then
// endFrame or drain to move them into the output, which holds 48,000 frames for each second.
// Because release is reckoned from elapsed clocks, sample counts at the source rate are compared
// exactly, while output counts get a tolerance for the resampling. The state tests save a running
// object, load it into another, then corrupt one field at a time and check that a refused load
// changes nothing.
std::vector<int16_t> drainAll(AudioAccumulator& a) {
    std::vector<int16_t> out(size_t(a.availableFrames()) * 2);
    a.read(out.data(), a.availableFrames());
    return out;
}

TEST(CDiSound, ReleasesExactlyOneSecondOfSamplesPerSecond) {
    // Whatever the spacing of the calls, a second of clocks releases `rate` samples.
    for (int64_t rate : {18900, 37800, 44100}) {
        CDiSound sound;
        AudioAccumulator out(200000);
        std::vector<int16_t> block(2000, 1000);
        // 2,000 samples last about 0.11 s even at 18,900 Hz, so the queue runs dry early and the
        // rest of the second is timed with nothing queued.
        sound.play(block.data(), block.data(), 2000, rate, 0, out);
        // Frames of 300,000 clocks, each with calls at uneven times, drained at its end.
        int64_t t = 0, step = 1;
        for (int64_t frameEnd = 300000; frameEnd <= CDiSound::clock; frameEnd += 300000) {
            while (t < frameEnd) {
                t = std::min(frameEnd, t + step);
                // The step stays between 1 and 99,991 clocks, so the loop always moves forward,
                // and the clamp above makes each frame end exactly on its boundary.
                step = step * 3 % 99991 + 1;
                sound.advance(t);
            }
            sound.endFrame(frameEnd, out);
        }
        // owed is the part of a sample still due, in units where `clock` makes a whole one. After
        // a full second the product of rate and clocks divides evenly, so any remainder would mean
        // that clocks were lost or counted twice.
        EXPECT_EQ(sound.owed, 0);
        EXPECT_EQ(sound.queued(), 0);
        // 48,000 frames out, give or take the filter's delay.
        EXPECT_NEAR(double(out.availableFrames()), 48000.0, 128.0) << rate;
    }
}

TEST(CDiSound, RingLimitsMutingAndSilence) {
    CDiSound sound;
    AudioAccumulator out(200000);
    std::vector<int16_t> big(40000, 500);
    sound.play(big.data(), big.data(), 40000, 44100, 0, out);
    // 40,000 samples are offered and 32,767 are kept; the other 7,233 do not fit and are not
    // queued.
    EXPECT_EQ(sound.queued(), 32767);

    // Muted: the queue drains at its rate into silence; on again resumes with what is left.
    sound.setVolume(false, 0);
    for (int64_t t = 300000; t <= CDiSound::clock / 2; t += 300000) sound.endFrame(t, out);
    // Half a second at 44,100 Hz takes 22,050 samples although nothing is heard, which leaves
    // 10,717 for the moment the sound comes back.
    EXPECT_EQ(sound.queued(), 32767 - 22050);
    auto silent = drainAll(out);
    for (size_t i = 0; i < silent.size(); ++i) ASSERT_EQ(silent[i], 0) << i;
    sound.setVolume(true, CDiSound::clock / 2);
    // This quarter second would take 11,025 samples, slightly more than the 10,717 left, so the
    // ring runs empty shortly before the loop ends.
    for (int64_t t = CDiSound::clock / 2 + 300000; t <= CDiSound::clock * 3 / 4; t += 300000) sound.endFrame(t, out);
    auto loud = drainAll(out);
    // The queued level is 500; the lower bound leaves room for the filter's effect on the
    // amplitude.
    EXPECT_GT(*std::max_element(loud.begin(), loud.end()), 400);
    // An empty ring still produces zeros at the source rate: the output never stalls.
    const int64_t start = out.availableFrames();
    for (int64_t t = CDiSound::clock * 3 / 4 + 300000; t <= CDiSound::clock * 3; t += 300000) sound.endFrame(t, out);
    EXPECT_EQ(sound.queued(), 0);
    EXPECT_NEAR(double(out.availableFrames() - start), 48000.0 * 2.25, 64.0);
}

TEST(CDiSound, RateChangeDrainsTheOldRateWhereTold) {
    CDiSound sound;
    AudioAccumulator out(100000), mixRing(100000);
    std::vector<int16_t> block(4032, 3000);
    sound.play(block.data(), block.data(), 4032, 37800, 0, out);
    // A tenth of a second at 37,800 Hz releases 3,780 of the 4,032 samples. They are held inside
    // the sound object, since advance is given no accumulator.
    sound.advance(CDiSound::clock / 10);
    // Held samples belong to the old rate, so play must flush them before it switches, and they go
    // to the accumulator passed in this call. 3,780 samples at 37,800 Hz make about 4,800 output
    // frames; the bound of 4,000 below allows for the filter's delay.
    sound.play(block.data(), block.data(), 1008, 18900, CDiSound::clock / 10, mixRing);
    EXPECT_EQ(sound.rate, 18900);
    EXPECT_EQ(sound.owed, 0);
    EXPECT_EQ(out.availableFrames(), 0);
    EXPECT_GT(mixRing.availableFrames(), 4000);  // the 37,800 Hz tenth second went to the ring given
}

TEST(CDiSound, CartridgeMixSaturates) {
    AudioAccumulator cd(16), cart(16), out(16);
    cd.push(30000, -30000);
    cd.push(100, 100);
    cart.push(10000, -10000);
    CDiSound::mix(cd, cart, out);
    const auto frames = drainAll(out);
    // 30,000 + 10,000 is clamped to 32,767 and the negative side to -32,768; plain 16-bit wrapping
    // would turn 40,000 into -25,536.
    EXPECT_EQ(frames, (std::vector<int16_t>{32767, -32768}));
    EXPECT_EQ(cd.availableFrames(), 1);  // waits for the cartridge's next frame
    CDiSound::mix(cd, cart, out);
    EXPECT_EQ(out.availableFrames(), 0);
}

TEST(CDiSound, StateKeepsTheQueueAndRefusesImpossibleFields) {
    CDiSound sound;
    AudioAccumulator out(100000);
    std::vector<int16_t> block(32767), other(32767);
    // The two ramps run in opposite directions, so a sample's value tells both its position and
    // its channel.
    for (size_t i = 0; i < block.size(); ++i) block[i] = int16_t(i), other[i] = int16_t(-int(i));
    sound.play(block.data(), other.data(), 32700, 37800, 0, out);
    // The division rounds down, so the added clock makes sure the last of the 32,700 samples is
    // released and the next block starts far into the ring.
    sound.advance(int64_t(32700) * CDiSound::clock / 37800 + 1);  // read index near the end
    sound.play(block.data(), other.data(), 100, 37800, sound.lastTime, out);
    const int64_t before = sound.queued();
    ASSERT_GE(before, 100);
    StateWriter w;
    sound.save(w);
    CDiSound copy;
    StateReader r(w.data);
    ASSERT_TRUE(copy.load(r, sound.lastTime));
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_EQ(copy.readIndex, 0);
    EXPECT_EQ(copy.queued(), before);
    // The newest queued sample is the last of the 100 just played, with the value 99. The index is
    // valid only because the assertion above guarantees at least 100.
    EXPECT_EQ(copy.left[size_t(before - 1)], 99);
    StateWriter again;
    copy.save(again);
    // The copy starts reading at index 0 and the original does not, yet the bytes agree: the state
    // holds the queue in playing order, not the ring's layout.
    EXPECT_EQ(again.data, w.data);

    struct Bad {
        const char* what;
        size_t offset;
        int64_t value;
        int64_t now;
    };
    // Offsets follow the saved layout: the rate at 0, the time at 9 and owed at 17, eight bytes
    // each. The values sit right on the limits: owed must be below `clock`, and a lag of maxLag +
    // 1 is one too many.
    for (const Bad& bad : {Bad{"rate 0", 0, 0, sound.lastTime}, Bad{"rate 22050", 0, 22050, sound.lastTime},
                           Bad{"owed a whole sample", 17, CDiSound::clock, sound.lastTime},
                           Bad{"owed negative", 17, -1, sound.lastTime},
                           Bad{"time ahead of the machine", 9, sound.lastTime, sound.lastTime - 1},
                           Bad{"time 16 s behind the machine", 9, sound.lastTime,
                               sound.lastTime + CDiSound::maxLag + 1}}) {
        auto bytes = w.data;
        // Fields are stored low byte first, so byte i takes bits 8i and up; a negative value goes
        // in as its two's complement.
        for (int i = 0; i < 8; ++i) bytes[bad.offset + size_t(i)] = uint8_t(uint64_t(bad.value) >> (8 * i));
        CDiSound target;
        // The target gets its own rate, queue and time first, so a load that failed after storing
        // some fields would show in the comparison.
        target.play(block.data(), block.data(), 10, 18900, 5, out);
        StateWriter b;
        target.save(b);
        StateReader rr(bytes);
        EXPECT_FALSE(target.load(rr, bad.now)) << bad.what;
        StateWriter a;
        target.save(a);
        EXPECT_EQ(a.data, b.data) << bad.what;
    }
}

}  // namespace

namespace {

using vantile::cdi::DVCSound;

TEST(DVCSound, PullsExactly44100FramesASecondAndRefusesImpossibleFields) {
    int64_t rendered = 0;
    DVCSound sound([&](int64_t n, std::vector<float>& into) {
        // One frame is two floats, left and right, and the counter survives across calls, so it
        // totals the frames asked for over the whole run.
        for (int64_t i = 0; i < n; ++i, ++rendered) into.insert(into.end(), {0.25f, -0.25f});
    });
    // Uneven steps, drained every frame's worth as the core would.
    vantile::AudioAccumulator out(65536);
    for (int64_t t = 0; t <= DVCSound::clock; t += 123'457) {
        sound.advance(t);
        sound.drain(out);
    }
    // The loop's last step can stop short of the full second; this call closes the gap so that the
    // count below can be exact.
    sound.advance(DVCSound::clock);
    sound.drain(out);
    EXPECT_EQ(rendered, 44100);
    EXPECT_NEAR(double(out.availableFrames()), 48000, 100);

    vantile::StateWriter w;
    sound.save(w);
    DVCSound copy([](int64_t, std::vector<float>&) {});
    vantile::StateReader r(w.data);
    ASSERT_TRUE(copy.load(r, sound.lastTime));
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_EQ(copy.lastTime, sound.lastTime);
    struct Bad {
        const char* what;
        size_t offset;
        int64_t value;
        int64_t now;
    };
    // Here the time sits at offset 0 and owed at 8. Each case spoils one field and leaves the rest
    // as saved.
    for (const Bad& bad : {Bad{"owed a whole frame", 8, DVCSound::clock, sound.lastTime},
                           Bad{"owed negative", 8, -1, sound.lastTime},
                           Bad{"time ahead of the machine", 0, sound.lastTime, sound.lastTime - 1},
                           Bad{"time 16 s behind the machine", 0, sound.lastTime, sound.lastTime + DVCSound::maxLag + 1}}) {
        auto bytes = w.data;
        for (int i = 0; i < 8; ++i) bytes[bad.offset + size_t(i)] = uint8_t(uint64_t(bad.value) >> (8 * i));
        DVCSound target([](int64_t, std::vector<float>&) {});
        // A time of 1,000 differs from both a fresh object and the saved state, so the check after
        // the refused load shows that it was kept.
        target.advance(1000);
        vantile::StateReader rr(bytes);
        EXPECT_FALSE(target.load(rr, bad.now)) << bad.what;
        EXPECT_EQ(target.lastTime, 1000) << bad.what;
    }
    sound.clear();
    EXPECT_EQ(sound.lastTime, 0);
}

}  // namespace
