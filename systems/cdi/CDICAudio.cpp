// The controller's sound: XA ADPCM sectors from the disc or from the audio map the
// processor fills, and CD-DA, mixed through the four attenuations.

#include "systems/cdi/CDIC.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::cdi {

// The top byte becomes atten[0]. playAudioSector reads each entry as decibels: 0 and 1 scale the
// first channel into outputs 0 and 1, 3 and 2 the second.
void CDIC::attenuation(uint32_t value) {
    atten = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
             static_cast<uint8_t>(value)};
}

// Gives how many disc sectors one sound sector lasts, or 0 for a coding it refuses. Coding 0x01
// (4-bit stereo, 37,800 Hz) gives 8 / 2 = 4: its 2,016 samples a channel last 53.3 ms, four
// sectors at 75 a second.
uint8_t CDIC::sectorCount(uint8_t coding) {
    const int channels = coding & 3, rate = (coding >> 2) & 3, depth = (coding >> 4) & 3;
    if (channels >= 2 || rate == 2 || depth == 3) return 0;
    int n = 8;  // 4 bits, 37,800 Hz, mono
    if (channels == 1) n /= 2;
    if (rate == 1) n *= 2;
    if (depth >= 1) n /= 2;
    return static_cast<uint8_t>(n);
}

void CDIC::playAudioSector(uint8_t coding, const uint8_t* data) {
    const int channels = coding & 3, rate = (coding >> 2) & 3, depth = (coding >> 4) & 3;
    if (channels >= 2 || rate >= 2 || depth >= 2) return;
    static constexpr int K0[4] = {0, 240, 460, 392};
    static constexpr int K1[4] = {0, 0, -208, -220};
    static constexpr int paramAt4[8] = {4, 5, 6, 7, 12, 13, 14, 15};
    const bool stereo = channels == 1, eightBit = depth == 1;
    const int units = eightBit ? 4 : 8;
    // Samples a channel gains per 128-byte group: 8 units of 28 make 224 in mono, 112 in stereo;
    // 18 groups give the count below.
    const int period = eightBit ? (stereo ? 56 : 112) : (stereo ? 112 : 224);
    const int count = eightBit ? (stereo ? 1008 : 2016) : (stereo ? 2016 : 4032);
    for (int g = 0; g < 18; ++g) {
        const uint8_t* group = data + g * 128;
        for (int u = 0; u < units; ++u) {
            const uint8_t param = group[eightBit ? 4 + u : paramAt4[u]];
            const int range = std::min(param & 15, 12);
            const int f = (param >> 4) & 3;
            // Stereo units alternate between channels: unit 5 is channel 1, third block, so it
            // starts 56 samples into the group's run.
            const int c = stereo ? (u & 1) : 0;
            const int j = stereo ? u / 2 : u;
            int16_t* out = samples[static_cast<size_t>(c)].data() + g * period + j * 28;
            // The predictor's history carries on across units, groups and sectors, so units must
            // be decoded in order.
            int s1 = xaLast[static_cast<size_t>(2 * c)], s2 = xaLast[static_cast<size_t>(2 * c + 1)];
            for (int k = 0; k < 28; ++k) {
                int raw;
                if (eightBit) {
                    raw = static_cast<int16_t>(group[16 + u + 4 * k] << 8);
                } else {
                    const uint8_t b = group[16 + u / 2 + 4 * k];
                    // The nibble goes to the top of the word so that the cast gives it its sign:
                    // 15 becomes -4096, and a range of 12 brings that to -1.
                    raw = static_cast<int16_t>(((u & 1) ? (b >> 4) : (b & 15)) << 12);
                }
                const int d = raw >> range;
                // Filter weights are in 256ths and 128 rounds: filter 1 after a sample of 100
                // predicts 94.
                const int prediction = (K0[f] * s1 + K1[f] * s2 + 128) >> 8;
                const int v = std::clamp(d + prediction, -32768, 32767);
                s2 = s1;
                s1 = v;
                out[k] = static_cast<int16_t>(v);
            }
            xaLast[static_cast<size_t>(2 * c)] = static_cast<int16_t>(s1);
            xaLast[static_cast<size_t>(2 * c + 1)] = static_cast<int16_t>(s2);
        }
    }
    float g[4];
    for (int i = 0; i < 4; ++i) g[i] = std::pow(10.0f, -static_cast<float>(atten[static_cast<size_t>(i)]) / 20.0f);
    const int16_t* a = samples[0].data();
    const int16_t* b = stereo ? samples[1].data() : samples[0].data();
    for (int i = 0; i < count; ++i) {
        const float fa = a[i], fb = b[i];
        // With both gains at 1, two full-scale inputs sum to a quarter of 65,536, so no clamp is
        // needed.
        mixed[0][static_cast<size_t>(i)] = static_cast<int16_t>((g[0] * fa + g[3] * fb) * 0.25f);
        mixed[1][static_cast<size_t>(i)] = static_cast<int16_t>((g[1] * fa + g[2] * fb) * 0.25f);
    }
    playSamples(mixed[0].data(), mixed[1].data(), count, rate == 0 ? 37800 : 18900);
}

void CDIC::playCDDA(const uint8_t* raw) {
    for (int i = 0; i < 588; ++i) {
        for (int c = 0; c < 2; ++c) {
            const uint8_t* p = raw + 4 * i + 2 * c;
            // A swapped image was swapped back on reading; its samples are taken as stored.
            const uint16_t v = byteswap ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
            // The sign must be restored before dividing: 0xFFFC is -4 and gives -1, not 16,383.
            mixed[static_cast<size_t>(c)][static_cast<size_t>(i)] = static_cast<int16_t>(static_cast<int16_t>(v) / 4);
        }
    }
    playSamples(mixed[0].data(), mixed[1].data(), 588, 44100);
}

void CDIC::processAudioMap() {
    if (decodeAddress == 0xFFFF) {
        audioSectorCounter = audioFormatSectors = 0;
        decodingAudioMap = false;
        return;
    }
    const uint32_t a = decodeAddress & 0x3FFE;
    // Flips between two buffers, 0x2800 and 0x3200 for instance; the address in use was taken
    // first.
    decodeAddress ^= 0x1A00;
    const uint8_t previous = audioFormatSectors;
    const uint8_t coding = static_cast<uint8_t>(ram[((a + 10) & 0x3FFF) >> 1]);
    if (coding != 0xFF) {
        decodingAudioMap = true;
        const uint8_t n = sectorCount(coding);
        audioFormatSectors = audioSectorCounter = n;
        std::array<uint8_t, 2340> bytes;
        for (uint32_t i = 0; i < bytes.size(); ++i) {
            const uint32_t at = (a + 12 + i) & 0x3FFF;
            const uint16_t word = ram[at >> 1];
            bytes[i] = static_cast<uint8_t>((at & 1) ? word : word >> 8);
        }
        playAudioSector(coding, bytes.data());
    } else {
        // The end marker stops the map in two steps: this call still interrupts for the buffer
        // just finished, and the next clears the rest.
        decodeAddress = 0xFFFF;
        audioSectorCounter = 0;
    }
    // Nothing had played before the first buffer, so it raises no interrupt.
    if (previous != 0) {
        audioBuffer |= 0x8000;
        interrupt(true);
    }
}

}  // namespace vantile::cdi
