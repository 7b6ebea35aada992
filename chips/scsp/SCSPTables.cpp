/*
 * Computes the constant lookup tables of the sound chip: envelope gains and rates, combined level,
 * pan and send gains, and LFO waveforms, depths and frequencies. Decibels, cents and milliseconds
 * are turned into fixed-point integers once, so that later users only index arrays. build fills a
 * whole SCSPTables object, and scspTables hands out a const reference to it.
 */
#include "chips/scsp/SCSPTables.hpp"

#include <cmath>

namespace vantile::chips {

namespace {

// Envelope times in milliseconds by rate; 0 means at once.
constexpr double attackMs[64] = {
    8100, 6900, 6000, 4800, 4000, 3400, 3000, 2400, 2000, 1700, 1500, 1200, 1000, 860,  760,  600,
    500,  430,  380,  300,  250,  220,  190,  150,  130,  110,  95,   76,   63,   55,   47,   38,
    31,   27,   24,   19,   15,   13,   12,   9.4,  7.9,  6.8,  6,    4.7,  3.8,  3.4,  3,    2.4,
    2,    1.8,  1.6,  1.3,  1.1,  0.93, 0.85, 0.65, 0.53, 0.44, 0.4,  0.35, 0,    0,    0,    0};
constexpr double decayMs[64] = {
    118200, 101300, 88600, 70900, 59100, 50700, 44300, 35500, 29600, 25300, 22200, 17700, 14800,
    12700,  11100,  8900,  7400,  6300,  5500,  4400,  3700,  3200,  2800,  2200,  1800,  1600,
    1400,   1100,   920,   790,   690,   550,   460,   390,   340,   270,   230,   200,   170,
    140,    110,    98,    85,    68,    57,    49,    43,    34,    28,    25,    22,    18,
    14,     12,      11,    8.5,   7.1,   6.1,   5.4,   4.3,   3.6,   3.1,   0,     0};
constexpr float lfoHz[32] = {0.17f, 0.19f, 0.23f, 0.27f, 0.34f, 0.39f, 0.45f,  0.55f,  0.68f,  0.78f, 0.92f,
                             1.10f, 1.39f, 1.60f, 1.87f, 2.27f, 2.87f, 3.31f,  3.92f,  4.79f,  6.15f, 7.18f,
                             8.60f, 10.8f, 14.4f, 17.2f, 21.5f, 28.7f, 43.1f, 57.4f, 86.1f, 172.3f};

// Envelope step per 44,100 Hz sample, with 16 fraction bits, that crosses 1023 levels in `ms`
// milliseconds. For 8100 ms it is 1023000 / (8100 * 44100) * 65536 = 187.7, cut to 187. Zero would
// divide by zero, so build tests for it first.
int32_t rateValue(double ms) { return static_cast<int32_t>(std::trunc(1023000.0 / (ms * 44100.0) * 65536.0)); }

SCSPTables build() {
    SCSPTables t;
    for (int i = 0; i < 1024; ++i) {
        // Each index step is 3/32 dB and index 1023 is 0 dB, giving 4096. Index 959 is 64 steps
        // lower, at -6 dB, and gives 2052.
        float db = (static_cast<float>(3 * i - 3069) / 32.0f) / 20.0f;
        t.eg[i] = static_cast<int32_t>(std::trunc(4096.0f * std::pow(10.0f, db)));
    }
    t.eg[0] = 0;
    for (int r = 0; r < 64; ++r) {
        // 0x4000000 is 1024 with 16 fraction bits, so a single step covers the whole envelope
        // range.
        t.ar[r] = attackMs[r] == 0 ? 0x4000000 : rateValue(attackMs[r]);
        t.dr[r] = decayMs[r] == 0 ? 0x7FFFFFFF : rateValue(decayMs[r]);
    }
    static constexpr float levelDb[8] = {-0.4f, -0.8f, -1.5f, -3.0f, -6.0f, -12.0f, -24.0f, -48.0f};
    static constexpr float panDb[4] = {-3.0f, -6.0f, -12.0f, -24.0f};
    static constexpr float sendDb[8] = {0, -36.0f, -30.0f, -24.0f, -18.0f, -12.0f, -6.0f, 0.0f};
    for (int i = 0; i < 65536; ++i) {
        // The index packs level in bits 0-7, pan in 8-12 and send in 13-15. Index 0xE010 has send
        // 7 (0 dB), centre pan and level bit 4 (-6 dB), so both sides get 0.501 * 16384 = 8211.
        int tl = i & 0xFF, pan = (i >> 8) & 0x1F, send = (i >> 13) & 7;
        float db = 0;
        for (int b = 0; b < 8; ++b)
            if (tl & (1 << b)) db += levelDb[b];
        float level = std::pow(10.0f, db / 20.0f);
        float pdb = 0;
        for (int b = 0; b < 4; ++b)
            if (pan & (1 << b)) pdb += panDb[b];
        // Low pan bits all set means silence on that side, not the -45 dB their sum would give.
        float panGain = (pan & 15) == 15 ? 0.0f : std::pow(10.0f, pdb / 20.0f);
        // Pan bit 4 picks the side to attenuate: below 16 the left, otherwise the right. The other
        // side keeps full gain.
        float leftFactor = pan < 16 ? panGain : 1.0f;
        float rightFactor = pan < 16 ? 1.0f : panGain;
        // Send 0 is off, so the 0 in sendDb[0] is a placeholder that is never used as 0 dB.
        float sendGain = send == 0 ? 0.0f : std::pow(10.0f, sendDb[send] / 20.0f);
        t.lpan[i] = static_cast<int32_t>(std::trunc(sendGain * (level * (leftFactor * 16384.0f))));
        t.rpan[i] = static_cast<int32_t>(std::trunc(sendGain * (level * (rightFactor * 16384.0f))));
    }
    // The fixed seed and wrapping 32-bit arithmetic make the noise waveform identical in every
    // run.
    uint32_t seed = 0x12345678;
    for (int i = 0; i < 256; ++i) {
        seed = seed * 1103515245u + 12345u;
        int n = static_cast<int>((seed >> 16) & 0xFF);
        t.plfo[0][i] = i < 128 ? i : i - 256;
        t.alfo[0][i] = 255 - i;
        t.plfo[1][i] = i < 128 ? 127 : -128;
        t.alfo[1][i] = i < 128 ? 255 : 0;
        // Triangle starting at 0: it reaches 127 at index 64, returns to 0 at 128, falls to -127
        // at 192 and ends at -1.
        t.plfo[2][i] = i < 64 ? 2 * i : i < 128 ? 255 - 2 * i : i < 192 ? 256 - 2 * i : 2 * i - 511;
        t.alfo[2][i] = i < 128 ? 255 - 2 * i : 2 * i - 256;
        t.plfo[3][i] = 128 - n;
        t.alfo[3][i] = n;
    }
    static constexpr float cents[8] = {0, 7, 13.5f, 27, 55, 112, 230, 494};
    static constexpr float depthDb[8] = {0, 0.4f, 0.8f, 1.5f, 3, 6, 12, 24};
    for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 256; ++j) {
            // Column 128 is no shift and gives 256, a ratio of 1.0. Row 7, column 0 is -494 cents,
            // giving 192.
            float c = ((cents[k] * static_cast<float>(j - 128)) * (1.0f / 128.0f)) / 1200.0f;
            t.pscales[k][j] = static_cast<int32_t>(std::trunc(256.0f * std::exp2(c)));
            // Column 0 is full volume, 256. Row 7, column 128 is -12 dB, giving 64.
            float d = ((-depthDb[k] * static_cast<float>(j)) * (1.0f / 256.0f)) / 20.0f;
            t.ascales[k][j] = static_cast<int32_t>(std::trunc(256.0f * std::pow(10.0f, d)));
        }
    for (int i = 0; i < 32; ++i) t.lfoFrequency[i] = lfoHz[i];
    return t;
}

}  // namespace

// The local static is built by the first call, which bears the whole cost; the language makes
// concurrent first callers wait for it.
const SCSPTables& scspTables() {
    static const SCSPTables t = build();
    return t;
}

}  // namespace vantile::chips
