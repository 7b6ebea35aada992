/*
 * Builds discs in memory and on disk and measures what comes back from them. Samples go from a
 * caller's source through encodeSoundGroups, which hands 28 at a time to an XAEncoder, and the
 * resulting bytes become the payload of xaSector. Finished raw sectors can be changed in place by
 * scramble or swapPairs before writeDisc joins them into track files and returns the path of the
 * cue sheet. The encoders keep their predictor between calls, so sound that spans sectors needs
 * the same pair throughout. toneShare then judges the decoded samples.
 */
#pragma once
// Test material of the project's own: an XA ADPCM encoder, raw mode-2 sectors with XA
// subheaders, CUE discs written with the image writers, tone measurement and picture
// hashing (PNG dumps when VANTILE_CDI_PNG names a folder, for looking at them).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "emukit/PNG.hpp"
#include "emukit/cdimage/testing/ImageWriters.hpp"
#include "systems/cdi/CDIC.hpp"

namespace vantile::cdi::testing {

namespace images = vantile::cdimage::testing;
using Bytes = std::vector<uint8_t>;

inline uint8_t bcd(int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// One channel's ADPCM encoder state, mirroring the decoder's predictor.
struct XAEncoder {
    int s1 = 0, s2 = 0;
    // Predictor weights in 256ths: filter 1 predicts 240 / 256 of the sample before.
    static constexpr int K0[4] = {0, 240, 460, 392};
    static constexpr int K1[4] = {0, 0, -208, -220};

    // Encodes 28 samples; returns the parameter byte and fills the codes (4 or 8 bits).
    uint8_t unit(const int16_t* in, bool eightBit, uint8_t* codes) {
        // Tries all 4 * 13 pairs of filter and range and keeps the one with the least squared
        // error, the first one on a tie. A negative best means that none has been tried.
        long best = -1;
        int bestF = 0, bestR = 0;
        for (int f = 0; f < 4; ++f)
            for (int r = 0; r <= 12; ++r) {
                // Trials run on copies of the history; the pass after the search repeats the
                // winner on s1 and s2, so the next unit continues from what the decoder will have.
                int a = s1, b = s2;
                long error = 0;
                for (int k = 0; k < 28; ++k) {
                    int q;
                    const int v = step(in[k], f, r, eightBit, a, b, q);
                    error += long(v - in[k]) * (v - in[k]);
                }
                if (best < 0 || error < best) {
                    best = error;
                    bestF = f;
                    bestR = r;
                }
            }
        for (int k = 0; k < 28; ++k) {
            int q;
            step(in[k], bestF, bestR, eightBit, s1, s2, q);
            // Negative codes keep their two's complement bits: -3 becomes 0x0D in four bits.
            codes[k] = static_cast<uint8_t>(q & (eightBit ? 0xFF : 0x0F));
        }
        return static_cast<uint8_t>(bestF << 4 | bestR);
    }

    static int step(int target, int f, int r, bool eightBit, int& a, int& b, int& q) {
        // Quantizes one sample and returns what the decoder will make of it. With no history, a
        // target of 1000, range 4 and 4-bit codes: 1000 * 16 / 4096 rounds to 4, and (4 << 12) >>
        // 4 gives 1024.
        const int prediction = (K0[f] * a + K1[f] * b + 128) >> 8;
        const int shift = eightBit ? 8 : 12;
        const double scaled = double(target - prediction) * double(1 << r) / double(1 << shift);
        q = std::clamp(int(std::lround(scaled)), eightBit ? -128 : -8, eightBit ? 127 : 7);
        const int d = static_cast<int16_t>(q << shift) >> r;
        const int v = std::clamp(d + prediction, -32768, 32767);
        // The older sample must take the previous one before that is overwritten.
        b = a;
        a = v;
        return v;
    }
};

// The 2,304 bytes of 18 sound groups for this coding, taking samples from `next(c)`.
template <typename Source>
Bytes encodeSoundGroups(uint8_t coding, std::array<XAEncoder, 2>& enc, Source next) {
    const bool stereo = (coding & 3) == 1, eightBit = ((coding >> 4) & 3) == 1;
    Bytes out(2304, 0);
    const int units = eightBit ? 4 : 8;
    // Parameter places of the eight 4-bit units; each is repeated four bytes earlier.
    static constexpr int paramAt4[8] = {4, 5, 6, 7, 12, 13, 14, 15};
    for (int g = 0; g < 18; ++g) {
        uint8_t* group = out.data() + g * 128;
        for (int u = 0; u < units; ++u) {
            // In stereo, even units are left and odd ones right.
            const int c = stereo ? (u & 1) : 0;
            int16_t in[28];
            for (auto& s : in) s = next(c);
            uint8_t codes[28];
            const uint8_t param = enc[size_t(c)].unit(in, eightBit, codes);
            if (eightBit) {
                group[4 + u] = group[u] = param;
                for (int k = 0; k < 28; ++k) group[16 + u + 4 * k] = codes[k];
            } else {
                group[paramAt4[u]] = group[paramAt4[u] - 4] = param;
                for (int k = 0; k < 28; ++k) {
                    uint8_t& b = group[16 + u / 2 + 4 * k];
                    // Two units share a byte, the odd one in the high nibble, so the other half
                    // must be kept.
                    b = static_cast<uint8_t>((u & 1) ? (b & 0x0F) | codes[k] << 4 : (b & 0xF0) | codes[k]);
                }
            }
        }
    }
    return out;
}

// A raw mode-2 sector at `lba` with the XA subheader and `payload` from byte 24.
inline Bytes xaSector(int64_t lba, uint8_t fileNumber, uint8_t channel, uint8_t submode, uint8_t coding,
                      const Bytes& payload) {
    Bytes s(2352, 0);
    s[0] = 0;
    for (int i = 1; i < 11; ++i) s[size_t(i)] = 0xFF;
    s[11] = 0;
    const int64_t p = lba + 150;
    s[12] = bcd(int(p / 4500));
    s[13] = bcd(int(p / 75 % 60));
    s[14] = bcd(int(p % 75));
    s[15] = 2;
    const uint8_t sub[4] = {fileNumber, channel, submode, coding};
    for (int i = 0; i < 4; ++i) s[size_t(16 + i)] = s[size_t(20 + i)] = sub[i];
    // A shorter payload, such as 2304 bytes of sound, leaves zeros behind it.
    std::copy_n(payload.begin(), std::min<size_t>(payload.size(), 2328), s.begin() + 24);
    return s;
}

inline void scramble(Bytes& sector) {
    const auto& table = CDIC::scrambler();
    // The 12 sync bytes stay plain. XOR undoes itself, so a second call restores the sector.
    for (size_t i = 0; i < table.size(); ++i) sector[12 + i] ^= table[i];
}

inline void swapPairs(Bytes& bytes) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
}

// Writes data (mode 2) and optionally audio sectors as a two-file CUE disc.
inline std::string writeDisc(const std::vector<Bytes>& data, const std::vector<Bytes>& audio = {}) {
    const std::string folder = images::makeTempFolder();
    Bytes bin;
    for (const auto& s : data) bin.insert(bin.end(), s.begin(), s.end());
    images::writeFile(folder + "/data.bin", bin);
    std::string cue = "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    if (!audio.empty()) {
        Bytes a;
        for (const auto& s : audio) a.insert(a.end(), s.begin(), s.end());
        images::writeFile(folder + "/audio.bin", a);
        cue += "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
    }
    images::writeFile(folder + "/disc.cue", Bytes(cue.begin(), cue.end()));
    return folder + "/disc.cue";
}

// Strength of `frequency` in the samples (Goertzel), relative to the signal's power.
inline double toneShare(const std::vector<int16_t>& s, double rate, double frequency) {
    if (s.empty()) return 0;
    const double w = 2 * M_PI * frequency / rate, coefficient = 2 * std::cos(w);
    double q1 = 0, q2 = 0, power = 0;
    for (int16_t v : s) {
        const double q0 = coefficient * q1 - q2 + v;
        q2 = q1;
        q1 = q0;
        power += double(v) * v;
    }
    const double magnitude = q1 * q1 + q2 * q2 - coefficient * q1 * q2;
    // A pure sine gives about 1: with N samples of amplitude A the magnitude is (A * N / 2)² and
    // the power A² * N / 2. Silence gives 0 instead of dividing by zero.
    return power > 0 ? 2 * magnitude / (double(s.size()) * power) : 0;
}

inline uint64_t hashPixels(const uint32_t* p, size_t count) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < count; ++i) {
        // Mixes in a whole pixel per round, so both order and value count.
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

inline void dumpPNG(const std::string& name, const uint32_t* argb, int width, int height) {
    const char* folder = std::getenv("VANTILE_CDI_PNG");
    if (!folder || !*folder) return;
    images::writeFile(std::string(folder) + "/" + name + ".png", PNG::encode(argb, width, height));
}

}  // namespace vantile::cdi::testing
