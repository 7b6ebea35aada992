/*
 * Runs the sound unit one step at a time on a 32-step schedule in which the voices overlap: while
 * one voice's results are written back, the next is already being fetched and mixed. The voices
 * share one set of latches (the t fields), so a value is valid only from the step that loads it
 * until the next voice replaces it, and the order of calls is part of the result. Voices add into
 * the main and echo sums, the echo steps filter and mix those, and step 27 emits a stereo pair and
 * clears the main sums.
 */
#include "systems/snes/SDSP.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::snes {

namespace {

inline int64_t clamp16(int64_t v) { return std::clamp<int64_t>(v, -32768, 32767); }
// Keeps the low 16 bits, so 32768 becomes -32768 where clamp16 gives 32767. The mixing code uses
// both, and they are not interchangeable.
inline int64_t wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

constexpr int ratePeriod[32] = {0,   2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256, 192, 160, 128, 96, 80,
                                64,  48,   40,   32,   24,   20,  16,  12,  10,  8,   6,   5,   4,   3,   2,  1};
constexpr int rateOffset[32] = {0,    0,   1040, 536, 0,    1040, 536, 0,    1040, 536, 0,    1040, 536, 0,    1040, 536,
                                0,    1040, 536, 0,   1040, 536,  0,   1040, 536,  0,   1040, 536,  0,   1040, 0,    0};

}  // namespace

// Builds the interpolation weights from a windowed sinc. The four entries scaled together are the
// four that v3c uses for one fraction f; they add up to about 2048, which its shift by 11 turns
// back into unity gain. The half in 511.5 keeps x from ever being 0.
const std::array<int32_t, 512>& SDSP::gaussTable() {
    static const std::array<int32_t, 512> table = [] {
        std::array<double, 512> raw{};
        for (int k = 0; k < 512; ++k) {
            double x = 511.5 - k;
            raw[k] = std::sin(1.28 * M_PI * x / 1024.0) / x *
                     (0.42 + 0.5 * std::cos(2 * M_PI * x / 1023.0) + 0.08 * std::cos(4 * M_PI * x / 1023.0));
        }
        std::array<int32_t, 512> t{};
        for (int f = 0; f < 256; ++f) {
            int idx[4] = {f, 256 + f, 255 - f, 511 - f};
            double sum = 0;
            for (int i : idx) sum += raw[i];
            double scale = 2048.0 / sum;
            for (int i : idx) t[i] = static_cast<int32_t>(raw[i] * scale + 0.5);
        }
        return t;
    }();
    return table;
}

SDSP::SDSP(uint8_t* ram) : ram(ram) { (void)gaussTable(); }

// Restarts the running state but leaves the registers and sample memory alone; several latches are
// reloaded from the registers instead of zeroed. Samples still waiting in the output buffer are
// dropped, not sent to the sink.
void SDSP::resetInternals() {
    for (auto& v : voices) v = DSPVoice{};
    for (auto& b : brrBuffer) b.fill(0);
    for (auto& h : echoHistory) h.fill(0);
    step = 0;
    everyOtherSample = true;
    counter = 0;
    noise = 0x4000;
    kon = 0;
    newKon = regs[0x4C];
    tKoff = tPmon = tNon = tEon = 0;
    tDir = regs[0x5D];
    tSrcn = 0;
    tDirAddress = tBrrNextAddress = 0;
    tAdsr0 = tBrrHeader = tBrrByte = 0;
    tPitch = tOutput = 0;
    tLooped = outxBuffer = envxBuffer = 0;
    endxBuffer = regs[0x7C];
    tMainOutL = tMainOutR = tEchoOutL = tEchoOutR = tEchoInL = tEchoInR = 0;
    echoHistoryPosition = echoOffset = echoLength = 0;
    tEchoPointer = 0;
    tEsa = regs[0x6D];
    tEchoDisabled = regs[0x6C];
    outputCount = 0;
}

// One counter serves all rates, the offsets spreading out when they fire: rate 3 (period 1280,
// offset 536) fires at counter 744 and every 1280 from there. The counter cycles through 30720
// values, a multiple of every period, so its wrap causes no uneven gap. Rate 0 never fires, and
// returning early also avoids a modulo by zero.
bool SDSP::rateFires(int rate) const {
    if (rate == 0) return false;
    return (counter + rateOffset[rate]) % ratePeriod[rate] == 0;
}

// Uses the source number latched by the previous call, then latches the next voice's, so the calls
// must go round the voices in order. An entry is 4 bytes: tDir 0x20 and source 3 give 0x200C.
void SDSP::phase1(int n) {
    tDirAddress = (tDir * 256 + tSrcn * 4) & 0xFFFC;
    tSrcn = regs[((n + 1) & 7) * 16 + 4];
}

void SDSP::phase2(int n) {
    // A directory entry holds the start address and then the loop address; the start is wanted
    // only while a key-on is under way.
    int64_t at = tDirAddress + (voices[n].konDelay ? 0 : 2);
    tBrrNextAddress = ram[at & 0xFFFF] | ram[(at + 1) & 0xFFFF] << 8;
    tAdsr0 = regs[n * 16 + 5];
    tPitch = regs[n * 16 + 2];
}

void SDSP::phase5(int n) {
    int64_t o = (tOutput * static_cast<int8_t>(regs[n * 16 + 1])) >> 7;
    tMainOutR = clamp16(tMainOutR + o);
    if (tEon & (1 << n)) tEchoOutR = clamp16(tEchoOutR + o);
    endxBuffer = static_cast<uint8_t>(tLooped | regs[0x7C]);
    if (voices[n].konDelay == 5) endxBuffer &= static_cast<uint8_t>(~(1 << n));
}

void SDSP::v3c(int n) {
    DSPVoice& v = voices[n];
    const int bit = 1 << n;
    // tOutput still holds the previous voice's sample here, and that is what bends this voice's
    // pitch. Step 27 masks off bit 0, so voice 0 is not modulated by voice 7.
    if (tPmon & bit) tPitch += ((tOutput >> 5) * tPitch) >> 10;
    if (v.konDelay > 0) {
        if (v.konDelay == 5) {
            v.brrAddress = tBrrNextAddress;
            v.brrOffset = 1;
            v.bufferPosition = 0;
            // The header was fetched from the block the voice played before; left in place, its
            // end flag could silence the new note below.
            tBrrHeader = 0;
        }
        v.envelope = v.hiddenEnvelope = v.interpPosition = 0;
        int64_t old = v.konDelay--;
        // Three samples in a row are made to look as if four samples had been used up, so v4
        // decodes 4 each time and fills the ring of 12 before the note is heard.
        if (old >= 2 && old <= 4) v.interpPosition = 0x4000;
        tPitch = 0;
    }
    int64_t sample;
    if (tNon & bit) {
        sample = wrap16(noise * 2);
    } else {
        const auto& g = gaussTable();
        const auto& ring = brrBuffer[n];
        int f = static_cast<int>((v.interpPosition >> 4) & 0xFF);
        int start = static_cast<int>((v.bufferPosition + (v.interpPosition >> 12)) % 12);
        int64_t s0 = ring[start], s1 = ring[(start + 1) % 12], s2 = ring[(start + 2) % 12], s3 = ring[(start + 3) % 12];
        // bufferPosition is the next slot to be written, hence the oldest sample, and s0 to s3 run
        // from older to newer. The first three products wrap at 16 bits, and only the sum with the
        // fourth is clamped.
        int64_t out = wrap16(((s0 * g[255 - f]) >> 11) + ((s1 * g[511 - f]) >> 11) + ((s2 * g[256 + f]) >> 11)) +
                      ((s3 * g[f]) >> 11);
        sample = clamp16(out) & ~int64_t{1};
    }
    tOutput = ((v.envelope * sample) >> 11) & ~int64_t{1};
    v.envxOut = static_cast<uint8_t>(v.envelope >> 4);
    // A block marked as the end without a loop, or the reset flag, cuts the envelope at once.
    // tOutput is already computed, so silence begins with the next sample.
    if ((regs[0x6C] & 0x80) || (tBrrHeader & 3) == 1) {
        v.envMode = 0;
        v.envelope = 0;
    }
    if (everyOtherSample) {
        if (tKoff & bit) v.envMode = 0;
        // Tested after key-off, so a voice with both bits set starts. The envelope does not run
        // until the delay has counted down.
        if (kon & bit) {
            v.konDelay = 5;
            v.envMode = 1;
            return;
        }
    }
    if (v.konDelay == 0) runEnvelope(n);
}

void SDSP::v4(int n) {
    DSPVoice& v = voices[n];
    tLooped = 0;
    // 0x1000 is one sample, so this means the four samples in use have been passed and the next
    // two bytes must be decoded.
    if (v.interpPosition >= 0x4000) {
        auto& ring = brrBuffer[n];
        int data = tBrrByte << 8 | ram[(v.brrAddress + v.brrOffset + 1) & 0xFFFF];
        int shift = tBrrHeader >> 4, filter = (tBrrHeader >> 2) & 3;
        for (int i = 0; i < 4; ++i) {
            int nybble = (data >> (12 - 4 * i)) & 0xF;
            int64_t s = nybble >= 8 ? nybble - 16 : nybble;
            if (tBrrHeader < 0xD0) s = (s << shift) >> 1;
            else s = s < 0 ? -2048 : 0;
            int pos = static_cast<int>(v.bufferPosition);
            int64_t p1 = ring[(pos + 11) % 12] >> 1;
            int64_t p2 = ring[(pos + 10) % 12] >> 1;
            switch (filter) {
            case 1: s += (p1 >> 1) + ((-p1) >> 5); break;
            case 2: s += p1 - p2 + ((p1 * -3) >> 6) + (p2 >> 4); break;
            case 3: s += p1 - p2 + ((p1 * -13) >> 7) + ((p2 * 3) >> 4); break;
            default: break;
            }
            ring[pos] = static_cast<int32_t>(wrap16(clamp16(s) * 2));
            v.bufferPosition = (pos + 1) % 12;
        }
        v.brrOffset += 2;
        // The offset goes 1, 3, 5, 7 through the eight data bytes behind the header; 9 means the
        // 9-byte block is finished.
        if (v.brrOffset > 8) {
            v.brrAddress = (v.brrAddress + 9) & 0xFFFF;
            if (tBrrHeader & 1) {
                v.brrAddress = tBrrNextAddress;
                tLooped = static_cast<uint8_t>(1 << n);
            }
            v.brrOffset = 1;
        }
    }
    v.interpPosition = std::min<int64_t>((v.interpPosition & 0x3FFF) + tPitch, 0x7FFF);
    int64_t o = (tOutput * static_cast<int8_t>(regs[n * 16])) >> 7;
    tMainOutL = clamp16(tMainOutL + o);
    if (tEon & (1 << n)) tEchoOutL = clamp16(tEchoOutL + o);
}

// Works out the next envelope value each sample, but stores it only when the rate fires. Mode
// changes and hiddenEnvelope do not wait for the rate.
void SDSP::runEnvelope(int n) {
    DSPVoice& v = voices[n];
    if (v.envMode == 0) {
        v.envelope = std::max<int64_t>(v.envelope - 8, 0);
        return;
    }
    int64_t env = v.envelope, e = 0;
    int rate = 0, level = -1;
    uint8_t adsr1 = regs[n * 16 + 6];
    if (tAdsr0 & 0x80) {
        if (v.envMode == 1) {
            rate = (tAdsr0 & 15) * 2 + 1;
            e = env + (rate == 31 ? 1024 : 32);
        } else {
            // An exponential fall, steeper at high levels: 2047 drops by 8 to 2039, while values
            // from 1 to 256 drop by 1.
            e = env - 1 - ((env - 1) >> 8);
            if (v.envMode == 2) {
                rate = ((tAdsr0 >> 4) & 7) * 2 + 16;
                level = adsr1 >> 5;
            } else {
                rate = adsr1 & 31;
            }
        }
    } else {
        uint8_t g = regs[n * 16 + 7];
        level = (g >> 5) & 7;
        if (!(g & 0x80)) {
            e = (g & 0x7F) * 16;
            rate = 31;
        } else {
            rate = g & 31;
            switch ((g >> 5) & 3) {
            case 0: e = env - 32; break;
            case 1: e = env - 1 - ((env - 1) >> 8); break;
            case 2: e = env + 32; break;
            default: e = env + (v.hiddenEnvelope < 0x600 ? 32 : 8); break;
            }
        }
    }
    if (v.envMode == 2 && (e >> 8) == level) v.envMode = 3;
    else if ((e < 0 || e > 0x7FF) && v.envMode == 1) v.envMode = 2;
    v.hiddenEnvelope = e;
    e = std::clamp<int64_t>(e, 0, 0x7FF);
    if (rateFires(rate)) v.envelope = e;
}

int SDSP::echoTap(int side, int tap, int position) const {
    int64_t h = echoHistory[(position) & 7][side];
    return static_cast<int>((static_cast<int8_t>(regs[tap * 16 + 0x0F]) * h) >> 6);
}

// Advances the history and fetches the left echo word; echoB fetches the right one. With p the
// newest entry, p + 1 is the oldest, so tap 0 weighs the oldest sample and tap 7, in echoD, the
// newest.
void SDSP::echoA() {
    echoHistoryPosition = (echoHistoryPosition + 1) & 7;
    tEchoPointer = (echoOffset + tEsa * 256) & 0xFFFF;
    int p = static_cast<int>(echoHistoryPosition);
    int16_t word = static_cast<int16_t>(ram[tEchoPointer] | ram[(tEchoPointer + 1) & 0xFFFF] << 8);
    echoHistory[p][0] = word >> 1;
    tEchoInL = echoTap(0, 0, p + 1);
    tEchoInR = echoTap(1, 0, p + 1);
}

void SDSP::echoB() {
    int p = static_cast<int>(echoHistoryPosition);
    tEchoInL += echoTap(0, 1, p + 2) + echoTap(0, 2, p + 3);
    tEchoInR += echoTap(1, 1, p + 2) + echoTap(1, 2, p + 3);
    int64_t at = (tEchoPointer + 2) & 0xFFFF;
    int16_t word = static_cast<int16_t>(ram[at] | ram[(at + 1) & 0xFFFF] << 8);
    echoHistory[p][1] = word >> 1;
}

void SDSP::echoC() {
    int p = static_cast<int>(echoHistoryPosition);
    for (int side = 0; side < 2; ++side) {
        int64_t& in = side ? tEchoInR : tEchoInL;
        in += echoTap(side, 3, p + 4) + echoTap(side, 4, p + 5) + echoTap(side, 5, p + 6);
    }
}

void SDSP::echoD() {
    int p = static_cast<int>(echoHistoryPosition);
    for (int side = 0; side < 2; ++side) {
        int64_t& in = side ? tEchoInR : tEchoInL;
        in = clamp16(wrap16(in + echoTap(side, 6, p + 7)) + wrap16(echoTap(side, 7, p))) & ~int64_t{1};
    }
}

void SDSP::echoE() {
    tMainOutL = clamp16(wrap16((tMainOutL * static_cast<int8_t>(regs[0x0C])) >> 7) +
                        wrap16((tEchoInL * static_cast<int8_t>(regs[0x2C])) >> 7));
    int8_t feedback = static_cast<int8_t>(regs[0x0D]);
    tEchoOutL = clamp16(tEchoOutL + wrap16((tEchoInL * feedback) >> 7)) & ~int64_t{1};
    tEchoOutR = clamp16(tEchoOutR + wrap16((tEchoInR * feedback) >> 7)) & ~int64_t{1};
}

void SDSP::echoF() {
    tMainOutR = clamp16(wrap16((tMainOutR * static_cast<int8_t>(regs[0x1C])) >> 7) +
                        wrap16((tEchoInR * static_cast<int8_t>(regs[0x3C])) >> 7));
    bool mute = regs[0x6C] & 0x40;
    // Flushes before writing, so the pair that finds the buffer full becomes the first of the next
    // batch. Without a sink the full batch is discarded.
    if (outputCount + 2 > static_cast<int64_t>(output.size())) {
        if (sink) sink(output.data(), outputCount);
        outputCount = 0;
    }
    output[outputCount++] = mute ? 0 : static_cast<int16_t>(tMainOutL & 0xFFFF);
    output[outputCount++] = mute ? 0 : static_cast<int16_t>(tMainOutR & 0xFFFF);
    tMainOutL = tMainOutR = 0;
}

void SDSP::echoWrite(int64_t value, int64_t address) {
    if (!(tEchoDisabled & 0x20) && ramWritable) {
        ram[address & 0xFFFF] = static_cast<uint8_t>(value);
        ram[(address + 1) & 0xFFFF] = static_cast<uint8_t>(value >> 8);
    }
}

// Order within a step matters too: in step 1, phase6(0) must read tOutput before v3c(1) overwrites
// it.
void SDSP::stepOnce() {
    switch (step) {
    case 0: phase5(0); phase2(1); break;
    case 1: phase6(0); phase3a(1); phase3b(1); v3c(1); break;
    case 2: phase7(0); v4(1); phase1(2); break;
    case 3: phase8(0); phase5(1); phase2(2); break;
    case 4: phase9(0); phase6(1); phase3a(2); phase3b(2); v3c(2); break;
    case 5: phase7(1); v4(2); phase1(3); break;
    case 6: phase8(1); phase5(2); phase2(3); break;
    case 7: phase9(1); phase6(2); phase3a(3); phase3b(3); v3c(3); break;
    case 8: phase7(2); v4(3); phase1(4); break;
    case 9: phase8(2); phase5(3); phase2(4); break;
    case 10: phase9(2); phase6(3); phase3a(4); phase3b(4); v3c(4); break;
    case 11: phase7(3); v4(4); phase1(5); break;
    case 12: phase8(3); phase5(4); phase2(5); break;
    case 13: phase9(3); phase6(4); phase3a(5); phase3b(5); v3c(5); break;
    case 14: phase7(4); v4(5); phase1(6); break;
    case 15: phase8(4); phase5(5); phase2(6); break;
    case 16: phase9(4); phase6(5); phase3a(6); phase3b(6); v3c(6); break;
    case 17: phase1(7); phase7(5); v4(6); break;
    case 18: phase8(5); phase5(6); phase2(7); break;
    case 19: phase9(5); phase6(6); phase3a(7); phase3b(7); v3c(7); break;
    case 20: phase1(0); phase7(6); v4(7); break;
    case 21: phase8(6); phase5(7); phase2(0); break;
    case 22: phase3a(0); phase9(6); phase6(7); echoA(); break;
    case 23: phase7(7); echoB(); break;
    case 24: phase8(7); echoC(); break;
    case 25: phase3b(0); phase9(7); echoD(); break;
    case 26: echoE(); break;
    case 27: tPmon = regs[0x2D] & 0xFE; echoF(); break;
    case 28:
        tNon = regs[0x3D];
        tEon = regs[0x4D];
        tDir = regs[0x5D];
        tEchoDisabled = regs[0x6C];
        break;
    case 29:
        everyOtherSample = !everyOtherSample;
        // Drops the key-ons already taken, so that one request starts a note once and not on every
        // second sample.
        if (everyOtherSample) newKon &= static_cast<uint8_t>(~kon);
        tEsa = regs[0x6D];
        // The length is read only when the offset is 0, so a new delay waits for the buffer to
        // wrap. A setting of 1 gives 2048 bytes, or 512 stereo samples.
        if (echoOffset == 0) echoLength = (regs[0x7D] & 15) * 2048;
        echoOffset += 4;
        if (echoOffset >= echoLength) echoOffset = 0;
        echoWrite(tEchoOutL, tEchoPointer);
        tEchoOutL = 0;
        tEchoDisabled = regs[0x6C];
        break;
    case 30: {
        if (everyOtherSample) {
            kon = newKon;
            tKoff = regs[0x5C];
        }
        counter = counter == 0 ? 30719 : counter - 1;
        int r = regs[0x6C] & 0x1F;
        // Shifts right and feeds bit 0 xor bit 1 into bit 14. Zero would stay zero for ever, which
        // is why the register starts at 0x4000.
        if (r != 0 && rateFires(r)) noise = (noise >> 1) | (((noise << 13) ^ (noise << 14)) & 0x4000);
        v3c(0);
        echoWrite(tEchoOutR, tEchoPointer + 2);
        tEchoOutR = 0;
        break;
    }
    default: v4(0); phase1(1); break;
    }
    step = (step + 1) & 31;
}

}  // namespace vantile::snes
