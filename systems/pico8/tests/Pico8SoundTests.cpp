// The synthesiser and the music player, measured on the samples a host receives.
#include "systems/pico8/Pico8.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace vantile::p8::pico8;

namespace {

// Power of one frequency in the samples (Goertzel), relative to the signal's power.
double goertzel(const std::vector<int16_t>& s, double hz) {
    double w = 2 * M_PI * hz / 22050, k = 2 * std::cos(w), a = 0, b = 0, energy = 0;
    for (int16_t v : s) {
        double x = v / 32768.0;
        double y = x + k * a - b;
        b = a;
        a = y;
        energy += x * x;
    }
    double power = a * a + b * b - k * a * b;
    return energy > 0 ? power / (energy * s.size() / 2) : 0;
}

void write_sfx(vm& m, int n, int pitch, int wave, int volume, int effect, int speed, int loop_start = 0,
               int loop_end = 0, int notes = 32) {
    int base = 0x3200 + 68 * n;
    for (int k = 0; k < 32; ++k) {
        uint16_t note = k < notes ? uint16_t(pitch | wave << 6 | volume << 9 | effect << 12) : 0;
        m.ram[base + 2 * k] = uint8_t(note);
        m.ram[base + 2 * k + 1] = uint8_t(note >> 8);
    }
    m.ram[base + 64] = 0;
    m.ram[base + 65] = uint8_t(speed);
    m.ram[base + 66] = uint8_t(loop_start);
    m.ram[base + 67] = uint8_t(loop_end);
}

std::vector<int16_t> play(vm& m, int samples) {
    std::vector<int16_t> s(samples);
    m.get_audio(s.data(), samples);
    return s;
}

}  // namespace

TEST(Pico8Sound, SilenceIsExactlyZero) {
    vm m;
    auto s = play(m, 22050);
    for (int16_t v : s) ASSERT_EQ(v, 0);
}

TEST(Pico8Sound, Pitch33IsA440ForEveryWaveform) {
    for (int wave = 0; wave < 8; ++wave) {
        if (wave == 6) continue;  // noise has no pitch
        vm m;
        write_sfx(m, 0, 33, wave, 7, 0, 32);
        m.api_sfx(0, 0, 0, 0);
        auto s = play(m, 8192);
        s.erase(s.begin(), s.begin() + 1024);
        double at = goertzel(s, 440), off = goertzel(s, 415), octave_down = goertzel(s, 220);
        EXPECT_GT(at, 10 * off) << "waveform " << wave;
        EXPECT_GT(at, 10 * octave_down) << "waveform " << wave;
        EXPECT_GT(at, 0.05) << "waveform " << wave;
    }
    vm m;
    write_sfx(m, 0, 45, 3, 7, 0, 32);  // an octave up
    m.api_sfx(0, 0, 0, 0);
    auto s = play(m, 8192);
    EXPECT_GT(goertzel(s, 880), 10 * goertzel(s, 440));
}

TEST(Pico8Sound, NoiseAndEffectsProduceSound) {
    for (int effect = 0; effect < 8; ++effect) {
        vm m;
        write_sfx(m, 0, 30, effect == 0 ? 6 : 2, 5, effect, 8);
        m.api_sfx(0, 0, 0, 0);
        auto s = play(m, 4000);
        double energy = 0;
        for (int16_t v : s) energy += double(v) * v;
        EXPECT_GT(energy, 0) << "effect " << effect;
    }
    {   // A drop falls in pitch over the note.
        vm m;
        write_sfx(m, 0, 45, 3, 7, 3, 32);
        m.api_sfx(0, 0, 0, 0);
        auto s = play(m, 5800);
        std::vector<int16_t> early(s.begin(), s.begin() + 1500), late(s.begin() + 3500, s.begin() + 5000);
        EXPECT_GT(goertzel(early, 880), goertzel(late, 880));
    }
}

TEST(Pico8Sound, NoiseIsRandomAndKeepsItsGeneratorRunning) {
    // A held noise note: its generator advances sample by sample, so the signal keeps
    // crossing zero and takes many levels; a generator that never advances gives a slow
    // ramp of the phase instead.
    vm m;
    write_sfx(m, 0, 30, 6, 7, 0, 32);
    m.api_sfx(0, 0, 0, 0);
    auto s = play(m, 4000);
    s.erase(s.begin(), s.begin() + 500);  // past the note's crossfade in
    int crossings = 0;
    std::set<int16_t> levels;
    for (size_t i = 1; i < s.size(); ++i) {
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
        levels.insert(s[i]);
    }
    EXPECT_GT(crossings, 100);
    EXPECT_GT(levels.size(), 1000u);
    EXPECT_NE(m.st.channels[0].current.noise_seed, 0x2545f491u);
}

TEST(Pico8Sound, ChannelRegistersHalveAndDistort) {
    vm m;
    write_sfx(m, 0, 33, 3, 7, 0, 32);
    m.ram[0x5f40] = 0x10;  // channel 0 an octave lower
    m.api_sfx(0, 0, 0, 0);
    auto s = play(m, 8192);
    EXPECT_GT(goertzel(s, 220), 10 * goertzel(s, 440));
    vm d;
    write_sfx(d, 0, 33, 0, 7, 0, 32);
    d.ram[0x5f42] = 1;
    d.api_sfx(0, 0, 0, 0);
    for (int16_t v : play(d, 4000)) ASSERT_EQ(v % 4681, 0) << v;
}

TEST(Pico8Sound, SfxStartsStopsAndEnds) {
    vm m;
    write_sfx(m, 3, 33, 0, 5, 0, 1, 8, 0);  // loop start 8, loop end 0: ends after 8 notes
    m.api_sfx(3, -1, 0, 0);
    EXPECT_EQ(m.st.channels[0].main.sfx, 3);
    m.api_sfx(3, -1, 0, 0);
    EXPECT_EQ(m.st.channels[0].main.sfx, 3);
    EXPECT_EQ(m.st.channels[1].main.sfx, -1);
    play(m, 183 * 8 + 10);
    EXPECT_EQ(m.st.channels[0].main.sfx, -1);
    m.api_sfx(0, 4, 0, 0);
    m.api_sfx(0, 0, 32, 0);
    EXPECT_EQ(m.st.channels[0].main.sfx, -1);
    write_sfx(m, 5, 33, 0, 5, 0, 1, 8, 16);  // loops 8-16 until released
    m.api_sfx(5, 1, 0, 0);
    play(m, 183 * 40);
    EXPECT_EQ(m.st.channels[1].main.sfx, 5);
    m.api_sfx(-2, 1, 0, 0);
    play(m, 183 * 40);
    EXPECT_EQ(m.st.channels[1].main.sfx, 5);  // past its notes, still holding the channel
    m.api_sfx(-1, -1, 0, 0);
    EXPECT_EQ(m.st.channels[1].main.sfx, -1);
}

TEST(Pico8Sound, MusicPatternsLoopAndStop) {
    vm m;
    for (int p = 0; p < 64; ++p)
        for (int c = 0; c < 4; ++c) m.ram[0x3100 + 4 * p + c] = uint8_t(0x41 + c);
    write_sfx(m, 0, 33, 0, 5, 0, 1);
    m.ram[0x3100] = 0x00 | 0x80;  // pattern 0: loop start, channel 0 plays effect 0
    m.ram[0x3104] = 0x00;
    m.ram[0x3105] = 0x41 | 0x80;  // pattern 1: loop end
    m.api_music(0, 0, 0);
    EXPECT_EQ(m.st.music.pattern, 0);
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i) {
        play(m, 183 * 32 + 1);
        seen.push_back(m.st.music.pattern);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0, 1, 0}));
    m.ram[0x3106] = 0x42 | 0x80;  // pattern 1 also stops
    play(m, 183 * 32 + 1);
    play(m, 183 * 32 + 1);
    EXPECT_EQ(m.st.music.pattern, -1);
    // A pattern without channels stops the music at once.
    m.api_music(5, 0, 0);
    EXPECT_EQ(m.st.music.pattern, -1);
    m.ram[0x3106] = 0x42;
    // A fade in starts silent and reaches full volume within a second.
    m.api_music(0, 1000, 0);
    EXPECT_EQ(m.st.music.fade_volume, 0);
    play(m, 22050 + 10);
    EXPECT_FLOAT_EQ(m.st.music.fade_volume, 1);
    m.api_music(-1, 0, 0);
    play(m, 1);
    EXPECT_EQ(m.st.music.pattern, -1);
}

TEST(Pico8Sound, PausedSoundFreezesUnlessAllowed) {
    vm m;
    write_sfx(m, 0, 33, 0, 5, 0, 4);
    m.api_sfx(0, 0, 0, 0);
    play(m, 100);
    double offset = m.st.channels[0].main.offset;
    m.paused = true;
    auto s = play(m, 500);
    EXPECT_EQ(m.st.channels[0].main.offset, offset);
    m.ram[0x5f2f] = 2;
    play(m, 500);
    EXPECT_GT(m.st.channels[0].main.offset, offset);
}

TEST(Pico8Sound, SfxOverMusicQueuesTheMusicsEffect) {
    vm m;
    for (int p = 0; p < 64; ++p)
        for (int c = 0; c < 4; ++c) m.ram[0x3100 + 4 * p + c] = uint8_t(0x41 + c);
    write_sfx(m, 0, 33, 0, 5, 0, 8);
    m.ram[0x3100 + 2] = 0;  // pattern 0 plays effect 0 on channel 2
    write_sfx(m, 5, 40, 1, 5, 0, 1, 0, 0, 4);  // four short notes
    m.api_music(0, 0, 0);
    EXPECT_EQ(m.st.channels[2].main.sfx, 0);
    play(m, 183 * 20);
    m.api_sfx(5, 2, 0, 0);
    EXPECT_EQ(m.st.channels[2].main.sfx, 5);
    EXPECT_EQ(m.st.channels[2].queued, 0);
    play(m, 183 * 6);
    // Effect 5 has ended and the music's effect is back, at the music's position.
    EXPECT_EQ(m.st.channels[2].main.sfx, 0);
    EXPECT_NEAR(m.st.channels[2].main.offset, m.st.music.offset / 8, 0.2);
    EXPECT_GT(m.st.channels[2].main.offset, 3);
}

TEST(Pico8Sound, DampenAndReverbShapeTheNote) {
    auto energy_above = [](const std::vector<int16_t>& s) {
        double e = 0;  // first differences weigh the high frequencies
        for (size_t i = 1; i < s.size(); ++i) e += double(s[i] - s[i - 1]) * (s[i] - s[i - 1]);
        return e;
    };
    auto note = [&](int flags, int notes, int samples) {
        vm m;
        write_sfx(m, 0, 45, 3, 7, 0, 16, 0, 0, notes);
        m.ram[0x3200 + 64] = uint8_t(flags);
        m.api_sfx(0, 0, 0, 0);
        return play(m, samples);
    };
    auto plain = note(0, 32, 4000), damped = note(72 * 2, 32, 4000);
    EXPECT_LT(energy_above(damped), 0.7 * energy_above(plain));
    EXPECT_GT(goertzel(damped, 880), 0.3 * goertzel(plain, 880));  // the pitch stays
    // Reverb 2 adds the note as it was 732 samples earlier, from then on only.
    auto dry = note(0, 32, 2900), wet = note(24 * 2, 32, 2900);
    EXPECT_TRUE(std::equal(dry.begin(), dry.begin() + 700, wet.begin()));
    EXPECT_FALSE(std::equal(dry.begin() + 800, dry.end(), wet.begin() + 800));
}

TEST(Pico8Sound, InstrumentNotesPlayAnEffectAtTheNotesPitch) {
    vm m;
    write_sfx(m, 2, 24, 3, 7, 0, 8);  // the instrument: a square wave at middle C
    write_sfx(m, 9, 33, 2, 7, 0, 32);
    for (int k = 0; k < 32; ++k) m.ram[0x3200 + 68 * 9 + 2 * k + 1] |= 0x80;  // waveform 2 names effect 2
    m.api_sfx(9, 0, 0, 0);
    auto s = play(m, 8192);
    EXPECT_EQ(m.st.channels[0].instrument.sfx, 2);
    EXPECT_GT(goertzel(s, 440), 10 * goertzel(s, 261.6));
    EXPECT_GT(goertzel(s, 440), 10 * goertzel(s, 415));
}

TEST(Pico8Sound, ArpeggioCyclesThroughItsGroupOfFour) {
    vm m;
    const int pitches[4] = {33, 37, 40, 45};
    int base = 0x3200;
    for (int k = 0; k < 32; ++k) {
        uint16_t note = uint16_t(pitches[k % 4] | 3 << 6 | 7 << 9 | 6 << 12);
        m.ram[base + 2 * k] = uint8_t(note);
        m.ram[base + 2 * k + 1] = uint8_t(note >> 8);
    }
    m.ram[base + 65] = 8;
    m.api_sfx(0, 0, 0, 0);
    std::set<int> heard;
    for (int i = 0; i < 40; ++i) {
        play(m, 100);
        heard.insert(int(std::lround(m.st.channels[0].current.frequency)));
    }
    // Within the first note the four pitches of the group all sound.
    EXPECT_TRUE(heard.count(440) && heard.count(554) && heard.count(659) && heard.count(880)) << heard.size();
}

// Which channel sfx(n) takes when none is named.
TEST(Pico8Sound, SfxChoosesAChannel) {
    const struct {
        const char* name;
        int speeds[4];     // speed of the effect each channel plays (0: idle)
        int music_channel; // the channel that plays music, or -1
        int mask;          // music.mask
        int expected;      // channel chosen, or -1 for none
    } cases[] = {
        {"an idle channel first", {4, 0, 4, 0}, -1, 0, 1},
        {"a music channel before a busy one", {4, 4, 4, 4}, 2, 0, 2},
        {"else the slowest-speed effect, later winning ties", {10, 5, 5, 20}, -1, 0, 2},
        {"channels the music reserves are skipped", {10, 5, 0, 20}, -1, 4, 1},
        {"nothing when every channel is reserved", {4, 4, 4, 4}, -1, 15, -1},
    };
    for (const auto& k : cases) {
        vm m;
        for (int c = 0; c < 4; ++c) {
            write_sfx(m, 10 + c, 33, 0, 5, 0, k.speeds[c] ? k.speeds[c] : 1);
            if (k.speeds[c]) m.api_sfx(10 + c, c, 0, 0);
        }
        if (k.music_channel >= 0) m.st.channels[size_t(k.music_channel)].is_music = 1;
        m.st.music.mask = uint8_t(k.mask);
        write_sfx(m, 7, 40, 0, 5, 0, 4);
        m.api_sfx(7, -1, 0, 0);
        int got = -1;
        for (int c = 0; c < 4; ++c)
            if (m.st.channels[size_t(c)].main.sfx == 7) got = c;
        EXPECT_EQ(got, k.expected) << k.name;
        if (k.music_channel >= 0 && got == k.music_channel)
            EXPECT_EQ(m.st.channels[size_t(got)].queued, 10 + got) << k.name;
    }
}

TEST(Pico8Sound, MusicFadesOutAndStopLeavesMusicChannels) {
    vm m;
    for (int p = 0; p < 64; ++p)
        for (int c = 0; c < 4; ++c) m.ram[0x3100 + 4 * p + c] = uint8_t(0x41 + c);
    write_sfx(m, 0, 33, 0, 5, 0, 32, 0, 0);
    m.ram[0x3100] = 0;
    m.api_music(0, 0, 0);
    m.api_sfx(-1, -1, 0, 0);  // stops sound effects only
    EXPECT_EQ(m.st.channels[0].main.sfx, 0);
    m.api_music(-1, 500, 0);
    play(m, 22050 * 4 / 10);
    EXPECT_EQ(m.st.music.pattern, 0);
    play(m, 22050 * 2 / 10);
    EXPECT_EQ(m.st.music.pattern, -1);
    EXPECT_EQ(m.st.channels[0].main.sfx, -1);
    // A channel's half-speed bit also halves the music clock (it runs on channel 0's step).
    vm h;
    for (int p = 0; p < 64; ++p)
        for (int c = 0; c < 4; ++c) h.ram[0x3100 + 4 * p + c] = uint8_t(0x41 + c);
    write_sfx(h, 0, 33, 0, 5, 0, 32, 0, 0);
    h.ram[0x3100] = 0;
    h.ram[0x5f40] = 1;
    h.api_music(0, 0, 0);
    play(h, 22050);
    EXPECT_NEAR(h.st.music.offset, 120.4918 / 2, 0.5);
    EXPECT_NEAR(h.st.channels[0].main.offset, 22050.0 / (32 * 183) / 2, 0.05);
}
