// The MultiPCM sample chip: slot and register selection, the pan and level tables, the
// envelope's first sample, loops, pans, octaves, a sine played at its pitch, and the
// state record.
#include "systems/model2/board/Model1PCM.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace vantile;
using namespace vantile::model2;

namespace {

// The tests take one output sample per 224 clocks, which makes about 44,643 samples a second.
constexpr double pcmClock = 10'000'000.0;
constexpr uint32_t dataAt = 0x1000;

// Header fields in plain form, packed by ROM::header. The defaults loop all 64 samples with the
// fastest attack and no decay, so a test names just the fields it cares about.
struct Header {
    uint32_t start = dataAt;
    bool twelveBit = false;
    uint16_t loop = 0;
    uint16_t end = 64;
    uint8_t lfoVibrato = 0, attack = 15, decay1 = 0, decayLevel = 0, decay2 = 0, keyRateScale = 15, release = 15, lfoAmplitude = 0;
};

// A sample ROM the tests fill: headers at number × 12, sample bytes from 0x1000.
struct ROM {
    // Headers must stay below the sample data: 0x1000 / 12 leaves room for numbers 0 to 340.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000);

    void header(int number, const Header& h) {
        uint8_t* p = &bytes[static_cast<size_t>(number) * 12];
        // The end is stored as its 16-bit negative: 64 becomes 0xFFC0, bytes FF and C0.
        const uint16_t end = static_cast<uint16_t>(0x10000 - h.end);
        p[0] = static_cast<uint8_t>(((h.start >> 16) & 0x3F) | (h.twelveBit ? 0x40 : 0));
        p[1] = static_cast<uint8_t>(h.start >> 8);
        p[2] = static_cast<uint8_t>(h.start);
        p[3] = static_cast<uint8_t>(h.loop >> 8);
        p[4] = static_cast<uint8_t>(h.loop);
        p[5] = static_cast<uint8_t>(end >> 8);
        p[6] = static_cast<uint8_t>(end);
        p[7] = h.lfoVibrato;
        // The envelope rates share bytes in pairs, the first in the high nibble: attack 15 with
        // decay1 3 gives 0xF3. A rate above 15 would spill into its neighbour.
        p[8] = static_cast<uint8_t>(h.attack << 4 | h.decay1);
        p[9] = static_cast<uint8_t>(h.decayLevel << 4 | h.decay2);
        p[10] = static_cast<uint8_t>(h.keyRateScale << 4 | h.release);
        p[11] = h.lfoAmplitude;
    }
    int bank = 0;
    // Gives out the addresses of this object's members, so the ROM has to outlive the chip and
    // stay in place. The tests declare it first for that reason.
    Model1PCM::SampleROM reader() const { return {&bytes, &bank}; }
};

// Selects the slot, then the register, then writes the data, since the data port acts on the
// current selection. Select values skip every eighth number, so slot 20 is written as 20 / 7 * 8 +
// 20 % 7 = 22.
void slotWrite(Model1PCM& pcm, int slot, int reg, uint8_t value) {
    pcm.write(1, static_cast<uint8_t>(slot / 7 * 8 + slot % 7));
    pcm.write(2, static_cast<uint8_t>(reg));
    pcm.write(0, value);
}

// Sample number, pitch and octave, full level, pan, key on.
void play(Model1PCM& pcm, int slot, int number, int pitch, int octave, int pan = 0, uint8_t level = 0x01) {
    // The ten pitch bits are split: the low six go above bit 1 here and the high four into
    // register 3 beside the octave. Pitch 1023 gives 0xFC here and 15 there. Bit 0 is the ninth
    // bit of the sample number.
    slotWrite(pcm, slot, 2, static_cast<uint8_t>((pitch & 0x3F) << 2 | (number >> 8 & 1)));
    slotWrite(pcm, slot, 1, static_cast<uint8_t>(number));
    slotWrite(pcm, slot, 3, static_cast<uint8_t>((octave & 15) << 4 | (pitch >> 6 & 15)));
    slotWrite(pcm, slot, 0, static_cast<uint8_t>(pan << 4));
    slotWrite(pcm, slot, 5, level);
    // Key on comes last, when sample, pitch, pan and level are already set.
    slotWrite(pcm, slot, 4, 0x80);
}

// The record doubles as a way to compare whole chips: two equal byte vectors mean equal state in
// everything that is saved.
std::vector<uint8_t> save(const Model1PCM& pcm) {
    StateWriter w;
    pcm.saveState(w);
    return w.data;
}

// Power of one frequency in a signal sampled at `rate`.
double goertzel(const std::vector<float>& x, double freq, double rate) {
    // The recurrence needs only the last two values, and the return line turns them into the
    // squared magnitude. It is not divided by the length, so compare results only between equally
    // long signals.
    const double k = 2.0 * std::cos(2.0 * std::numbers::pi * freq / rate);
    double s1 = 0, s2 = 0;
    for (float v : x) {
        const double s0 = v + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

}  // namespace

TEST(Model1PCM, SlotAndRegisterSelection) {
    ROM rom;
    Model1PCM pcm(pcmClock, rom.reader());
    // Register 1 maps four groups of seven; 7, 15, 23 and 31 select no slot.
    const std::vector<std::pair<int, int>> map = {{0, 0}, {6, 6}, {7, -1}, {8, 7}, {14, 13}, {15, -1},
                                                  {16, 14}, {22, 20}, {23, -1}, {24, 21}, {30, 27}, {31, -1}, {32 + 9, 8}};
    // The last pair shows that just the low five bits count: 41 becomes 9, the second place of the
    // second group, slot 8.
    for (auto [value, slot] : map) {
        pcm.write(1, static_cast<uint8_t>(value));
        EXPECT_EQ(pcm.currentSlot(), slot) << value;
    }
    // No slot selected: data writes change nothing.
    pcm.write(1, 7);
    const auto before = save(pcm);
    for (int reg = 0; reg < 8; ++reg) {
        pcm.write(2, static_cast<uint8_t>(reg));
        pcm.write(0, 0xFF);
    }
    // The loop left register 7 selected, and the selection is part of the record, so it goes back
    // to 0 before comparing.
    pcm.write(2, 0);
    EXPECT_EQ(save(pcm), before);
    // Register 2 above 7 selects register 7.
    for (int v : {8, 0x55, 0xFF}) {
        pcm.write(2, static_cast<uint8_t>(v));
        EXPECT_EQ(pcm.address(), 7);
    }
    pcm.write(1, 3);
    pcm.write(2, 200);
    pcm.write(0, 0x06);
    EXPECT_EQ(pcm.slot(3).regs[7], 0x06);
    EXPECT_EQ(pcm.slot(3).tremolo, 6);
}

TEST(Model1PCM, PanAndLevelTable) {
    ROM rom;
    Model1PCM pcm(pcmClock, rom.reader());
    // The index is pan * 128 + total level, and 1024 is full volume. Level 0x7F leaves 4, about 48
    // dB down. Pans 1 to 7 lower the left side, 9 to 15 the right, and 8 mutes both.
    EXPECT_EQ(pcm.leftPan(0x7F), 4);  // pan 0, total level 0x7F
    EXPECT_EQ(pcm.rightPan(0x7F), 4);
    EXPECT_EQ(pcm.leftPan(0), 1024);
    EXPECT_EQ(pcm.leftPan(7 * 128), 0);
    EXPECT_EQ(pcm.rightPan(7 * 128), 1024);
    EXPECT_EQ(pcm.leftPan(8 * 128), 0);
    EXPECT_EQ(pcm.rightPan(8 * 128), 0);
    EXPECT_EQ(pcm.leftPan(9 * 128), 1024);
    EXPECT_EQ(pcm.rightPan(9 * 128), 0);
    EXPECT_EQ(pcm.leftPan(1 * 128), 724);  // -3 dB
    EXPECT_EQ(pcm.rightPan(15 * 128), 724);
}

TEST(Model1PCM, PansSilenceTheirSides) {
    ROM rom;
    // A constant non-zero sample, so a zero output can come only from the pan.
    for (int i = 0; i < 64; ++i) rom.bytes[dataAt + i] = 0x60;
    rom.header(0, {});
    struct Case {
        int pan;
        bool left, right;
    };
    for (Case c : {Case{0, true, true}, Case{7, false, true}, Case{8, false, false}, Case{9, true, false}, Case{3, true, true}, Case{12, true, true}}) {
        Model1PCM pcm(pcmClock, rom.reader());
        play(pcm, 0, 0, 0, 1, c.pan);
        float l = 0, r = 0;
        // Only the eighth pair is checked, once the voice is well under way.
        for (int i = 0; i < 8; ++i) std::tie(l, r) = pcm.generate();
        EXPECT_EQ(l != 0.f, c.left) << "pan " << c.pan;
        EXPECT_EQ(r != 0.f, c.right) << "pan " << c.pan;
    }
}

TEST(Model1PCM, AttackFifteenIsFullOnTheFirstSample) {
    ROM rom;
    rom.header(0, {.attack = 15, .decay1 = 3});
    rom.header(1, {.attack = 15, .decay1 = 15});
    rom.header(2, {.attack = 4});
    Model1PCM pcm(pcmClock, rom.reader());
    play(pcm, 0, 0, 0, 1);
    play(pcm, 1, 1, 0, 1);
    play(pcm, 2, 2, 0, 1);
    // One sample is enough for attack 15 to reach full volume and move on to decay1, while attack
    // 4 has barely begun.
    pcm.generate();
    EXPECT_EQ(pcm.slot(0).volume, Model1PCM::attackFull);
    EXPECT_EQ(pcm.slot(0).state, Model1PCM::EGState::decay1);
    EXPECT_EQ(pcm.slot(1).volume, Model1PCM::attackFull);
    EXPECT_EQ(pcm.slot(1).state, Model1PCM::EGState::decay1);  // even rate 15 decays over more than a sample
    EXPECT_EQ(pcm.slot(2).state, Model1PCM::EGState::attack);
    EXPECT_LT(pcm.slot(2).volume, Model1PCM::attackFull / 1000);
}

TEST(Model1PCM, KeyOffReleasesOrStops) {
    ROM rom;
    rom.header(0, {.release = 15});
    rom.header(1, {.release = 14});
    Model1PCM pcm(pcmClock, rom.reader());
    play(pcm, 0, 0, 0, 1);
    play(pcm, 1, 1, 0, 1);
    pcm.generate();
    slotWrite(pcm, 0, 4, 0);
    slotWrite(pcm, 1, 4, 0);
    // No sample is generated between the key off and these checks: release 15 stops the voice in
    // the write itself, while 14 enters the release state and keeps playing.
    EXPECT_FALSE(pcm.slot(0).playing);
    EXPECT_TRUE(pcm.slot(1).playing);
    EXPECT_EQ(pcm.slot(1).state, Model1PCM::EGState::release);
    int n = 0;
    // The bound turns a voice that never dies into a failed check instead of an endless loop.
    while (pcm.slot(1).playing && n < 1'000'000) {
        pcm.generate();
        ++n;
    }
    EXPECT_FALSE(pcm.slot(1).playing);
    EXPECT_GT(n, 1);
}

TEST(Model1PCM, LoopAtEndMinusOneRepeatsTheLastSample) {
  for (int octave : {1, 3}) {  // one and four samples a step
    ROM rom;
    for (int i = 0; i < 16; ++i) rom.bytes[dataAt + i] = static_cast<uint8_t>(i * 4);
    for (int i = 16; i < 4096; ++i) rom.bytes[dataAt + i] = 0x7F;  // never reached
    // The loop is one sample long. At octave 3 the position goes from 15 to 19 in one step and
    // must come back to 15.
    rom.header(0, {.loop = 15, .end = 16});
    Model1PCM pcm(pcmClock, rom.reader());
    play(pcm, 0, 0, 0, octave);
    std::vector<float> out;
    for (int i = 0; i < 200; ++i) out.push_back(pcm.generate().first);
    EXPECT_EQ(pcm.slot(0).offset >> 12, 15u);
    // Both octaves have reached sample 15 by now, and with no decay the output must hold still. A
    // read past the end would bring in 0x7F and change it.
    for (int i = 20; i < 200; ++i) EXPECT_EQ(out[static_cast<size_t>(i)], out[199]) << i;
    EXPECT_NE(out[199], 0.f);
  }
}

TEST(Model1PCM, LongStepsStayInsideTheLoop) {
    ROM rom;
    rom.header(0, {.loop = 10, .end = 13});
    rom.header(1, {.loop = 20, .end = 20});  // a loop that starts at the end
    Model1PCM pcm(pcmClock, rom.reader());
    // The step is 65504 / 4096 = 15.99 samples. From 12.98 the position reaches 28.98, and six
    // loop lengths have to come off to land on 10.98; taking off one would leave it far outside.
    play(pcm, 0, 0, 1023, 4);  // about 16 samples a step against a loop of 3
    play(pcm, 1, 1, 0, 2);
    for (int i = 0; i < 5000; ++i) {
        pcm.generate();
        ASSERT_GE(pcm.slot(0).offset >> 12, 10u);
        ASSERT_LT(pcm.slot(0).offset >> 12, 13u);
        // Two samples a step need ten steps to reach 20. The loop there has no length, so the
        // position has to stay put.
        if (i >= 10) {
            ASSERT_EQ(pcm.slot(1).offset >> 12, 20u);
        }
    }
}

TEST(Model1PCM, OctavesDoubleTheStep) {
    ROM rom;
    rom.header(0, {});
    Model1PCM pcm(pcmClock, rom.reader());
    play(pcm, 0, 0, 0, 1);
    play(pcm, 1, 0, 0, 0);
    play(pcm, 2, 0, 0, 2);
    play(pcm, 3, 0, 1023, 1);
    play(pcm, 4, 0, 0, 15);  // -1: two octaves below octave 1
    // Steps are fixed point with 12 fraction bits, so 4096 is one sample. Pitch adds pitch / 1024
    // of that: 1023 gives 4096 + 4092 = 8188. Octave 15 reads as -1, a quarter of octave 1.
    EXPECT_EQ(pcm.slot(0).step, 4096u);  // octave 1, pitch 0: one sample per output sample
    EXPECT_EQ(pcm.slot(1).step, 2048u);
    EXPECT_EQ(pcm.slot(2).step, 8192u);
    EXPECT_NEAR(pcm.slot(3).step, 8188, 1);
    EXPECT_EQ(pcm.slot(4).step, 1024u);
}

TEST(Model1PCM, TwelveBitSamplesUnpack) {
    ROM rom;
    // Two samples 0x7F3 and 0x80C (−0x7F4) in three bytes.
    rom.bytes[dataAt] = 0x7F;
    // The middle byte is shared: its low nibble 3 completes 0x7F3 and its high nibble C completes
    // 0x80C.
    rom.bytes[dataAt + 1] = 0xC3;
    rom.bytes[dataAt + 2] = 0x80;
    rom.header(0, {.twelveBit = true, .loop = 0, .end = 2});
    Model1PCM pcm(pcmClock, rom.reader());
    play(pcm, 0, 0, 0, 1);
    pcm.generate();
    // Twelve-bit samples are held shifted up by four, which puts their sign in the top bit of the
    // 16-bit value.
    EXPECT_EQ(pcm.slot(0).prevSample, static_cast<int16_t>(0x7F30));
    pcm.generate();
    EXPECT_EQ(pcm.slot(0).prevSample, static_cast<int16_t>(0x80C0));
    EXPECT_EQ(pcm.slot(0).offset >> 12, 0u);  // looped back to the start
}

TEST(Model1PCM, SineSoundsAtItsPitch) {
    struct Case {
        bool twelveBit;
        int pitch, octave;
    };
    for (Case c : {Case{false, 300, 1}, Case{true, 700, 2}, Case{false, 0, 0}}) {
        ROM rom;
        constexpr int period = 64;
        for (int i = 0; i < period; ++i) {
            // An amplitude of 2000 fits signed 12 bits, and v >> 4 brings it to 125 for the 8-bit
            // cases.
            const int v = static_cast<int>(std::lround(std::sin(2 * std::numbers::pi * i / period) * 2000));
            if (c.twelveBit) {
                const uint16_t u = static_cast<uint16_t>(v) & 0xFFF;
                uint8_t* p = &rom.bytes[dataAt + static_cast<size_t>(i / 2) * 3];
                if (i % 2 == 0) {
                    p[0] = static_cast<uint8_t>(u >> 4);
                    // Two samples share the middle byte, so each write keeps the other one's
                    // nibble.
                    p[1] = static_cast<uint8_t>((p[1] & 0xF0) | (u & 0x0F));
                } else {
                    p[2] = static_cast<uint8_t>(u >> 4);
                    p[1] = static_cast<uint8_t>((p[1] & 0x0F) | (u & 0x0F) << 4);
                }
            } else {
                rom.bytes[dataAt + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> 4);
            }
        }
        rom.header(5, {.twelveBit = c.twelveBit, .loop = 0, .end = period});
        Model1PCM pcm(pcmClock, rom.reader());
        play(pcm, 9, 5, c.pitch, c.octave);
        const double rate = pcmClock / 224.0;
        std::vector<float> out;
        // Two seconds of output, long enough to tell apart frequencies about half a hertz from
        // each other.
        for (int i = 0; i < 2 * 44643; ++i) out.push_back(pcm.generate().first);
        // Pitch 300 at octave 1 gives 44,643 * 1.293 / 64, about 902 Hz.
        const double expected = rate * (1.0 + c.pitch / 1024.0) * std::pow(2.0, c.octave - 1) / period;
        double best = 0, bestPower = -1;
        // Scans 3% to each side in steps of 0.02%, so the 0.1% tolerance below is five steps wide.
        for (double f = expected * 0.97; f <= expected * 1.03; f += expected * 0.0002) {
            const double p = goertzel(out, f, rate);
            if (p > bestPower) bestPower = p, best = f;
        }
        EXPECT_NEAR(best / expected, 1.0, 0.001) << "pitch " << c.pitch << " octave " << c.octave;
        // The tone dominates: well above a frequency a fifth away.
        EXPECT_GT(bestPower, 100 * goertzel(out, expected * 1.5, rate));
    }
}

TEST(Model1PCM, VibratoAndTremoloMoveTheVoice) {
    ROM rom;
    for (int i = 0; i < 64; ++i) rom.bytes[dataAt + i] = 0x40;
    // The vibrato byte holds two three-bit fields, here both 7. The sample is constant, so the
    // swing in level measured below comes from the tremolo.
    rom.header(0, {.lfoVibrato = 7 << 3 | 7, .lfoAmplitude = 7});
    Model1PCM pcm(pcmClock, rom.reader());
    play(pcm, 0, 0, 0, 1);
    EXPECT_EQ(pcm.slot(0).vibrato, 7);
    EXPECT_EQ(pcm.slot(0).tremolo, 7);
    EXPECT_EQ(pcm.slot(0).lfoFrequency, 7);
    float lo = 1, hi = 0;
    for (int i = 0; i < 44643 / 4; ++i) {
        const float l = pcm.generate().first;
        lo = std::min(lo, l);
        hi = std::max(hi, l);
    }
    // A factor of four is 12 dB, half the full depth, which leaves room for a quarter second that
    // misses the extremes.
    EXPECT_GT(hi, 4 * lo);  // 24 dB of tremolo
    EXPECT_NE(pcm.slot(0).pitchLFO.phase, 0);
}

TEST(Model1PCM, StateRoundTripAndRefusals) {
    ROM rom;
    for (int i = 0; i < 64; ++i) rom.bytes[dataAt + i] = static_cast<uint8_t>(i * 7);
    rom.header(0, {.lfoVibrato = 0x1B, .attack = 9, .decay1 = 4, .decayLevel = 3, .decay2 = 2, .keyRateScale = 2, .release = 5,
                   .lfoAmplitude = 3});
    Model1PCM pcm(pcmClock, rom.reader());
    play(pcm, 0, 0, 100, 1, 3);
    play(pcm, 20, 0, 900, 2, 12, 0x40);
    // With bit 0 clear the level moves gradually, so the record is taken after a change that does
    // not apply at once.
    slotWrite(pcm, 20, 5, 0x20);  // ramping
    for (int i = 0; i < 500; ++i) pcm.generate();
    const auto state = save(pcm);

    Model1PCM copy(pcmClock, rom.reader());
    StateReader r(state);
    ASSERT_TRUE(copy.loadState(r));
    EXPECT_EQ(save(copy), state);
    // Equal bytes alone would not show that the record is complete; the restored chip must also go
    // on producing the same samples.
    for (int i = 0; i < 300; ++i) EXPECT_EQ(copy.generate(), pcm.generate());

    // Truncated and out-of-range records are refused and change nothing.
    const auto before = save(copy);
    // The record is two bytes, the selected slot and the register, followed by 28 slots of equal
    // size.
    const size_t slotSize = (state.size() - 2) / Model1PCM::slotCount;
    struct Bad {
        size_t at;
        uint8_t value;
    };
    // The offset of the first slot's envelope state, 61, added up from the sizes of what precedes
    // it. A change to the record's layout has to be followed here.
    const size_t stateByte = 2 + 8 + 1 + 12 + 9 + 4 + 1 + 2 + 4 + 1 + 4 + 1 + 4 + 4 + 4;
    // Slot 28 is one past the last, and 0xFE is -2, where only -1 may stand for no slot. Register
    // 8 is one past 7, and the last two put impossible envelope states into slots 0 and 1.
    std::vector<Bad> bads = {{0, 28}, {0, 0xFE}, {1, 8}, {stateByte, 4}, {slotSize + stateByte, 9}};
    // The cut that lacks only the last byte shows that nothing may be applied before the whole
    // record has been read.
    for (size_t cut : {size_t{0}, size_t{1}, state.size() / 2, state.size() - 1}) {
        std::vector<uint8_t> t(state.begin(), state.begin() + static_cast<long>(cut));
        StateReader rt(t);
        EXPECT_FALSE(copy.loadState(rt)) << cut;
        EXPECT_EQ(save(copy), before);
    }
    for (Bad b : bads) {
        auto t = state;
        t[b.at] = b.value;
        StateReader rb(t);
        EXPECT_FALSE(copy.loadState(rb)) << b.at;
        EXPECT_EQ(save(copy), before) << b.at;
    }
}

TEST(Model1PCM, StopAllKeepsRegisters) {
    ROM rom;
    rom.header(0, {});
    Model1PCM pcm(pcmClock, rom.reader());
    play(pcm, 0, 0, 10, 1, 5);
    // Slots 0 and 27 are the two ends of the range, so a loop that stops short would leave one of
    // them playing.
    play(pcm, 27, 0, 10, 1, 5);
    pcm.stopAll();
    EXPECT_FALSE(pcm.slot(0).playing);
    EXPECT_FALSE(pcm.slot(27).playing);
    EXPECT_EQ(pcm.slot(27).pan, 5u);
    EXPECT_EQ(pcm.generate(), (std::pair<float, float>{0.f, 0.f}));
}
