// Pitch, envelopes and connection algorithms of the FM engine, measured from the
// output of the YM2612/YM3438 and YM2151.

#include "chips/fm/copfm.h"
#include "chips/fm/tests/FMTestRig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace vantile::opfm;
using namespace vantile::opfm::test;

namespace {

void opn2Write(copfm_opn2* h, uint32_t reg, uint8_t data) {
    copfm_opn2_write(h, reg >= 0x100 ? 2 : 0, static_cast<uint8_t>(reg));
    copfm_opn2_write(h, reg >= 0x100 ? 3 : 1, data);
}

// Channel 0 as a pure sine: algorithm 7, only operator 4 keyed.
void opn2Sine(copfm_opn2* h, uint32_t block, uint32_t fnum, uint32_t multiple) {
    opn2Write(h, 0xB0, 0x07);
    opn2Write(h, 0xB4, 0xC0);
    opn2Write(h, 0x30 + 12, static_cast<uint8_t>(multiple));
    opn2Write(h, 0x40 + 12, 0x00);
    opn2Write(h, 0x50 + 12, 0x1F);
    opn2Write(h, 0x80 + 12, 0x0F);
    opn2Write(h, 0xA4, static_cast<uint8_t>((block << 3) | (fnum >> 8)));
    opn2Write(h, 0xA0, static_cast<uint8_t>(fnum & 0xFF));
    opn2Write(h, 0x28, 0x80);
}

std::vector<double> opn2Render(copfm_opn2* h, int n) {
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) {
        int32_t l, r;
        copfm_opn2_generate(h, &l, &r);
        x[i] = l;
    }
    return x;
}

void opmWrite(copfm_opm* h, uint8_t reg, uint8_t data) { copfm_opm_write(h, reg, data); }

// Channel 0 of the YM2151 as a pure sine on operator 4 (offset 24).
void opmSine(copfm_opm* h, uint8_t keycode, uint8_t dt1mul, uint8_t dt2) {
    opmWrite(h, 0x20, 0xC7);
    opmWrite(h, 0x28, keycode);
    opmWrite(h, 0x30, 0x00);
    opmWrite(h, 0x40 + 24, dt1mul);
    opmWrite(h, 0x60 + 24, 0x00);
    opmWrite(h, 0x80 + 24, 0x1F);
    opmWrite(h, 0xC0 + 24, static_cast<uint8_t>(dt2 << 6));
    opmWrite(h, 0xE0 + 24, 0x0F);
    opmWrite(h, 0x08, 0x40);
}

double opmHz(copfm_opm* h, int n = 65536) {
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) {
        int32_t l, r;
        copfm_opm_generate(h, &l, &r);
        x[i] = l;
    }
    return cyclesPerSample(x) * 3579545.0 / 64.0;
}

// Envelope increments per rate and index, as the data sheet's table lists them.
uint32_t increment(uint32_t rate, uint32_t index) {
    static const uint32_t low[4][8] = {
        {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
    static const uint32_t high[4][8] = {
        {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2}};
    if (rate < 2) return 0;
    if (rate < 8) return low[rate < 6 ? 0 : 2][index];
    if (rate < 48) return low[rate & 3][index];
    if (rate >= 60) return 8;
    return high[rate & 3][index] << ((rate - 48) / 4);
}

// Samples per envelope step that the rate takes effect on: the counter advances every
// three samples and a rate with shift s acts on every 2^(11-s)-th advance.
double passSamples(uint32_t rate) { return 3.0 * std::exp2(std::max(0, 11 - static_cast<int>(rate >> 2))); }

double meanIncrement(uint32_t rate) {
    double sum = 0;
    for (uint32_t i = 0; i < 8; ++i) sum += increment(rate, i);
    return sum / 8;
}

}  // namespace

TEST(FMPitch, OPNNotesOverBlocksAndMultiples) {
    struct Case {
        uint32_t block, fnum, multiple;
    };
    const Case cases[] = {{4, 644, 1}, {2, 1000, 0}, {7, 1200, 2}, {1, 1500, 1}, {5, 300, 7}, {3, 2047, 15}};
    for (const Case& c : cases) {
        copfm_opn2* h = copfm_opn2_create();
        opn2Sine(h, c.block, c.fnum, c.multiple);
        double measured = cyclesPerSample(opn2Render(h, 65536));
        double mult = c.multiple == 0 ? 0.5 : c.multiple;
        double expected = c.fnum * std::exp2(static_cast<double>(c.block) - 1) * mult / 1048576.0;
        EXPECT_NEAR(measured / expected, 1.0, 0.005) << "block " << c.block << " fnum " << c.fnum << " multiple " << c.multiple;
        copfm_opn2_destroy(h);
    }
}

TEST(FMPitch, OPMA440DetuneAndPitchLFO) {
    const double rate = 3579545.0 / 64.0;
    copfm_opm* h = copfm_opm_create();
    opmSine(h, 0x4A, 0x01, 0);
    double a4 = opmHz(h);
    EXPECT_NEAR(a4, 440.0, 440.0 * 0.005);
    copfm_opm_destroy(h);

    // Detune 1 at key code 18, magnitude 3: nine phase units up, and down with the sign.
    const double step = opmKeyCodeToPhaseStep(0x4A << 6, 0);
    for (auto [dt1, units] : {std::pair{0x31, 9}, std::pair{0x71, -9}}) {
        h = copfm_opm_create();
        opmSine(h, 0x4A, static_cast<uint8_t>(dt1), 0);
        EXPECT_NEAR(opmHz(h, 262144), (step + units) * rate / 1048576.0, (step + units) * rate / 1048576.0 * 2e-4);
        copfm_opm_destroy(h);
    }

    // Detune 2 of 1: 384/64 semitones up.
    h = copfm_opm_create();
    opmSine(h, 0x4A, 0x01, 1);
    EXPECT_NEAR(opmHz(h) / a4, std::exp2(0.5), 0.005);
    copfm_opm_destroy(h);

    // The square LFO held at position 0 gives PM +127; depth 127 at sensitivity 7 and 6
    // moves the note by 504 and 252 sixty-fourths of a semitone.
    for (auto [pms, delta] : {std::pair{7, 504}, std::pair{6, 252}, std::pair{3, 15}}) {
        h = copfm_opm_create();
        opmWrite(h, 0x1B, 0x01);
        opmWrite(h, 0x01, 0x02);
        opmWrite(h, 0x19, 0x80 | 127);
        opmWrite(h, 0x38, static_cast<uint8_t>(pms << 4));
        opmSine(h, 0x4A, 0x01, 0);
        EXPECT_NEAR(opmHz(h) / a4, std::exp2(delta / 768.0), 0.005) << "sensitivity " << pms;
        copfm_opm_destroy(h);
    }
}

TEST(FMPitch, OPMKeyCodeEdges) {
    // Note bits 15 run into the next octave; octave 7 with a big delta saturates.
    EXPECT_EQ(opmKeyCodeToPhaseStep((3u << 10) | (15u << 6), 0), opmKeyCodeToPhaseStep(4u << 10, 0));
    EXPECT_EQ(opmKeyCodeToPhaseStep((7u << 10) | (14u << 6) | 63, 608), OPMRegisters::PHASE_STEP_MAX);
    EXPECT_EQ(opmKeyCodeToPhaseStep(0, -100), 41568u >> 7);
}

namespace {

// Channel 0, operator 4 alone, envelope inspected per sample.
struct EnvelopeRig : OPNRig {
    static constexpr uint32_t opIndex = 9;  // operator 4 of channel 0
    EnvelopeRig(uint8_t ar, uint8_t d1r, uint8_t sl, uint8_t rr, uint8_t ssg = 0) {
        write(0xB0, 0x07);
        write(0x30 + 12, 0x01);
        write(0x40 + 12, 0x00);
        write(0x50 + 12, ar);
        write(0x60 + 12, d1r);
        write(0x70 + 12, 0x00);
        write(0x80 + 12, static_cast<uint8_t>((sl << 4) | rr));
        write(0x90 + 12, ssg);
        write(0xA4, 0x00);
        write(0xA0, 0x80);  // block 0: key code 0, so no key scaling
    }
    void keyOn() { write(0x28, 0x80); }
    void keyOff() { write(0x28, 0x00); }
    uint32_t att() { return op(opIndex).envAttenuation(); }
    uint32_t state() { return op(opIndex).envState(); }
};

}  // namespace

TEST(FMEnvelope, AttackTimesPerRateAndMonotone) {
    for (uint8_t ar : {10, 16, 22, 26, 29}) {
        uint32_t rate = 2u * ar;
        // Expected: the exponential step applied once per pass, increments cycling.
        int passes = 0;
        for (int32_t a = 1023; a > 0; ++passes) a += (~a * static_cast<int32_t>(increment(rate, passes & 7))) >> 4;
        double expected = passes * passSamples(rate);

        EnvelopeRig rig(ar, 0, 15, 15);
        rig.keyOn();
        uint32_t previous = 1023;
        int samples = 0;
        while (rig.sample(), rig.att() > 0) {
            ASSERT_LE(rig.att(), previous) << "attack moved away from full volume";
            previous = rig.att();
            ASSERT_LT(++samples, 10'000'000);
        }
        EXPECT_NEAR(samples, expected, std::max(expected * 0.03, 8 * passSamples(rate))) << "AR " << int(ar);
    }
}

TEST(FMEnvelope, DecayAndReleaseTimesPerRateAndMonotone) {
    for (uint8_t d1r : {10, 12, 20, 27}) {
        uint32_t rate = 2u * d1r;
        double expected = std::ceil(992 / meanIncrement(rate)) * passSamples(rate);
        EnvelopeRig rig(0x1F, d1r, 15, 15);
        rig.keyOn();
        rig.sample();
        ASSERT_EQ(rig.att(), 0u);
        int samples = 0;
        uint32_t previous = 0;
        while (rig.sample(), rig.state() != EG_SUSTAIN) {
            ASSERT_GE(rig.att(), previous);
            previous = rig.att();
            ASSERT_LT(++samples, 10'000'000);
        }
        EXPECT_NEAR(samples, expected, std::max(expected * 0.02, 8 * passSamples(rate))) << "D1R " << int(d1r);
    }
    for (uint8_t rr : {4, 8, 12, 14}) {
        uint32_t rate = 4u * rr + 2;
        double expected = std::ceil(1023 / meanIncrement(rate)) * passSamples(rate);
        EnvelopeRig rig(0x1F, 0, 0, rr);
        rig.keyOn();
        for (int i = 0; i < 4; ++i) rig.sample();
        ASSERT_EQ(rig.att(), 0u);
        rig.keyOff();
        int samples = 0;
        uint32_t previous = 0;
        while (rig.sample(), rig.att() < 1023) {
            ASSERT_EQ(rig.state(), EG_RELEASE);
            ASSERT_GE(rig.att(), previous);
            previous = rig.att();
            ASSERT_LT(++samples, 10'000'000);
        }
        EXPECT_NEAR(samples, expected, std::max(expected * 0.02, 8 * passSamples(rate))) << "RR " << int(rr);
    }
}

TEST(FMEnvelope, SustainZeroAndRates62And63) {
    // Sustain level 0: attack goes straight to sustain, decay is never seen.
    {
        EnvelopeRig rig(20, 10, 0, 15);
        rig.keyOn();
        std::set<uint32_t> seen;
        for (int i = 0; i < 20000; ++i) {
            rig.sample();
            seen.insert(rig.state());
        }
        EXPECT_TRUE(seen.count(EG_ATTACK));
        EXPECT_TRUE(seen.count(EG_SUSTAIN));
        EXPECT_FALSE(seen.count(EG_DECAY));
    }
    // Attack rate 62/63 starts at full volume on the key-on sample.
    {
        EnvelopeRig rig(0x1F, 0, 15, 15);
        rig.keyOn();
        rig.sample();
        EXPECT_EQ(rig.att(), 0u);
    }
    // Raising the rate to 62 during an attack stops the attack where it is.
    {
        EnvelopeRig rig(8, 0, 15, 15);
        rig.keyOn();
        for (int i = 0; i < 3000; ++i) rig.sample();
        uint32_t held = rig.att();
        ASSERT_GT(held, 0u);
        ASSERT_LT(held, 1023u);
        rig.write(0x50 + 12, 0x1F);
        for (int i = 0; i < 3000; ++i) rig.sample();
        EXPECT_EQ(rig.att(), held);
        EXPECT_EQ(rig.state(), EG_ATTACK);
    }
}

TEST(FMEnvelope, SSGEGModes) {
    // Repeat (mode 0): the decay runs to 0x200 and restarts the attack again and again.
    {
        EnvelopeRig rig(0x1F, 24, 15, 15, 0x08);
        rig.keyOn();
        int restarts = 0;
        uint32_t previous = 0;
        for (int i = 0; i < 20000; ++i) {
            rig.sample();
            ASSERT_LE(rig.att(), 0x3FFu);
            if (rig.att() < previous) ++restarts;
            previous = rig.att();
        }
        EXPECT_GE(restarts, 10);
    }
    // Hold (mode 1): once past 0x200 it stays silent at 0x3FF.
    {
        EnvelopeRig rig(0x1F, 24, 15, 15, 0x09);
        rig.keyOn();
        for (int i = 0; i < 20000; ++i) rig.sample();
        EXPECT_EQ(rig.att(), 0x3FFu);
        int32_t loud = 0;
        for (int i = 0; i < 200; ++i) loud = std::max(loud, std::abs(rig.sample()[0]));
        EXPECT_EQ(loud, 0);
    }
    // Hold with alternate (mode 3): held at 0x200 inverted, which is full volume.
    {
        EnvelopeRig rig(0x1F, 24, 15, 15, 0x0B);
        rig.keyOn();
        for (int i = 0; i < 20000; ++i) rig.sample();
        EXPECT_EQ(rig.att(), 0x200u);
        int32_t loud = 0;
        for (int i = 0; i < 2000; ++i) loud = std::max(loud, std::abs(rig.sample()[0]));
        EXPECT_GT(loud, 4000);
        // Key off un-inverts: the release starts from full volume (0x200 - 0x200 = 0).
        rig.keyOff();
        rig.sample();
        EXPECT_EQ(rig.state(), EG_RELEASE);
    }
}

TEST(FMAlgorithms, ConnectionsFoundBySilencingOperators) {
    // Direct connections (modulator -> modulated) and the summed operators, 1-based.
    struct Algo {
        std::set<std::pair<int, int>> edges;
        std::set<int> carriers;
    };
    const Algo algos[8] = {
        {{{1, 2}, {2, 3}, {3, 4}}, {4}},         {{{1, 3}, {2, 3}, {3, 4}}, {4}},
        {{{1, 4}, {2, 3}, {3, 4}}, {4}},         {{{1, 2}, {2, 4}, {3, 4}}, {4}},
        {{{1, 2}, {3, 4}}, {2, 4}},              {{{1, 2}, {1, 3}, {1, 4}}, {2, 3, 4}},
        {{{1, 2}}, {2, 3, 4}},                   {{}, {1, 2, 3, 4}},
    };
    auto render = [](int algorithm, std::set<int> keyed) {
        OPMRig rig;
        rig.write(0x20, static_cast<uint8_t>(0xC0 | algorithm));
        rig.write(0x28, 0x3A);
        const uint8_t offsets[4] = {0, 16, 8, 24};
        uint8_t mask = 0;
        for (int op = 1; op <= 4; ++op) {
            uint8_t o = offsets[op - 1];
            rig.write(0x40 + o, static_cast<uint8_t>(op));
            rig.write(0x60 + o, 0x00);
            rig.write(0x80 + o, 0x1F);
            rig.write(0xE0 + o, 0x0F);
            if (keyed.count(op)) mask |= static_cast<uint8_t>(1 << (op - 1));
        }
        rig.write(0x08, static_cast<uint8_t>(mask << 3));
        std::vector<int32_t> out(600);
        for (auto& v : out) v = rig.rawSample()[0];
        return out;
    };
    auto differs = [](const std::vector<int32_t>& a, const std::vector<int32_t>& b, const std::vector<int32_t>& c) {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i] + c[i]) return true;
        return false;
    };
    for (int a = 0; a < 8; ++a) {
        const Algo& algo = algos[a];
        for (int op = 1; op <= 4; ++op) {
            auto alone = render(a, {op});
            bool heard = std::any_of(alone.begin(), alone.end(), [](int32_t v) { return v != 0; });
            EXPECT_EQ(heard, algo.carriers.count(op) == 1) << "algorithm " << a << " operator " << op;
        }
        // The path from an operator to the output along the connections.
        auto path = [&](int x) {
            std::set<int> p{x};
            while (!algo.carriers.count(x)) {
                for (auto [m, t] : algo.edges)
                    if (m == x) {
                        x = t;
                        break;
                    }
                p.insert(x);
            }
            return p;
        };
        for (int m = 1; m <= 4; ++m)
            for (int x = m + 1; x <= 4; ++x) {
                std::set<int> rest = path(x);
                bool expected = false;
                for (int y : rest) expected |= algo.edges.count({m, y}) == 1;
                std::set<int> with = rest;
                with.insert(m);
                bool found = differs(render(a, with), render(a, rest), render(a, {m}));
                EXPECT_EQ(found, expected) << "algorithm " << a << ": " << m << " into the path of " << x;
            }
    }
}

TEST(FMOutput, OPMDACAndNoise) {
    EXPECT_EQ(opmDac(20000), 19968);
    EXPECT_EQ(opmDac(-100), -100);
    EXPECT_EQ(opmDac(511), 511);
    EXPECT_EQ(opmDac(-512), -512);
    EXPECT_EQ(opmDac(40000), 32767);
    EXPECT_EQ(opmDac(-40000), -32768);

    // Noise on channel 7 replaces operator 4: full level is +/-2046 before the DAC.
    copfm_opm* h = copfm_opm_create();
    opmWrite(h, 0x0F, 0x80 | 0x10);
    opmWrite(h, 0x27, 0xC7);
    opmWrite(h, 0x60 + 31, 0x00);
    opmWrite(h, 0x80 + 31, 0x1F);
    opmWrite(h, 0xE0 + 31, 0x0F);
    opmWrite(h, 0x08, 0x40 | 7);
    std::set<int32_t> values;
    int positive = 0, negative = 0;
    for (int i = 0; i < 4000; ++i) {
        int32_t l, r;
        copfm_opm_generate(h, &l, &r);
        if (i < 4) continue;
        values.insert(l);
        (l > 0 ? positive : negative)++;
    }
    EXPECT_EQ(values, (std::set<int32_t>{opmDac(2046), opmDac(-2046)}));
    EXPECT_GT(positive, 1000);
    EXPECT_GT(negative, 1000);
    copfm_opm_destroy(h);
}

TEST(FMPitch, OPNPitchLFODepthFromTheShiftTable) {
    // LFO rate 0 (about 4 Hz), sensitivity 7: at |pm| 7 the shift pair 0/1 adds
    // 1.5 x (fnum >> 4), shifted up by 2 and down by 2 again, to fnum x 2.
    copfm_opn2* h = copfm_opn2_create();
    opn2Write(h, 0x22, 0x08);
    opn2Write(h, 0xB4, 0xC7);
    opn2Sine(h, 7, 1000, 1);
    opn2Write(h, 0xB4, 0xC7);
    auto x = opn2Render(h, 30000);
    std::vector<double> crossings;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0) crossings.push_back(static_cast<double>(i - 1) + -x[i - 1] / (x[i] - x[i - 1]));
    double high = 0, low = 1e9;
    for (size_t k = 16; k < crossings.size(); ++k) {
        double cps = 16.0 / (crossings[k] - crossings[k - 16]);
        high = std::max(high, cps);
        low = std::min(low, cps);
    }
    const double base = 1000.0 * 64 / 1048576.0;
    const double adjust = ((62 >> 1) + 62);  // b = fnum bits 4-10 = 62
    EXPECT_NEAR(high / base, (2000 + adjust) / 2000.0, 0.002);
    EXPECT_NEAR(low / base, (2000 - adjust) / 2000.0, 0.002);
    copfm_opn2_destroy(h);
}
