// Paula's four audio channels, stepped once per CCK and averaged down to 48,000 Hz.

#include "systems/amiga/machine/AmigaMachine.hpp"

#include <algorithm>

namespace vantile::amiga {

namespace {
int highByte(uint16_t w) { return static_cast<int8_t>(w >> 8); }
int lowByte(uint16_t w) { return static_cast<int8_t>(w & 0xFF); }
}  // namespace

// Channel counters are brought up to date lazily: audioTick only counts colour clocks
// until the nearest channel event, and anything that changes a counter catches up first.
void AmigaMachine::audioCatchUp() {
    if (audioSkipped) {
        for (int c = 0; c < 4; ++c)
            if (audState[c] == 2) audCount[c] -= static_cast<int>(audioSkipped);
        audioSkipped = 0;
    }
}

void AmigaMachine::audioPlan() {
    int64_t next = INT64_MAX;
    for (int c = 0; c < 4; ++c)
        if (audState[c] == 2) next = std::min<int64_t>(next, audCount[c]);
    audioNextEvent = next;
}

void AmigaMachine::audioWrite(int reg, uint16_t value) {
    audioCatchUp();
    int c = (reg - 0xA0) >> 4;
    switch (reg & 15) {
    case 0: audLC[c] = (audLC[c] & 0xFFFF) | uint32_t(value & 31) << 16; break;
    case 2: audLC[c] = (audLC[c] & 0x1F0000) | (value & 0xFFFE); break;
    case 4: audLen[c] = value; break;
    case 6: audPer[c] = value; break;
    case 8:
        audVol[c] = (value & 0x40) ? 64 : (value & 63);
        recomputeMix();
        break;
    case 10: {
        audDat[c] = value;
        bool dma = (dmacon & 0x200) && (dmacon & (1 << c));
        if (dma) break;
        if (audState[c] == 0) {
            audState[c] = 2;
            audSampleIndex[c] = 0;
            audCount[c] = std::max(audPer[c], 1);
            audOutput[c] = highByte(value);
            recomputeMix();
        } else {
            audNext[c] = value;
            audWordValid[c] = true;
        }
        break;
    }
    default: break;
    }
    audioPlan();
}

void AmigaMachine::audioStart(int c) {
    audPtr[c] = audLC[c];
    audLeft[c] = audLen[c] ? audLen[c] : 65536;
    audState[c] = 1;
    audWordRequest[c] = true;
    audWordValid[c] = false;
    audCount[c] = 1;
}

bool AmigaMachine::audioSlot(int c) {
    if (!audWordRequest[c]) return false;
    audWordRequest[c] = false;
    uint16_t w = chipWord(audPtr[c]);
    audPtr[c] += 2;
    if (--audLeft[c] < 1) {
        audLeft[c] = audLen[c] ? audLen[c] : 65536;
        audPtr[c] = audLC[c];
        setIntreq(static_cast<uint16_t>(0x80 << c));
    }
    if (audState[c] == 1) {
        audioCatchUp();
        audDat[c] = w;
        audState[c] = 2;
        audSampleIndex[c] = 0;
        audCount[c] = std::max(audPer[c], 1);
        audOutput[c] = highByte(w);
        recomputeMix();
        audioPlan();
    } else {
        audNext[c] = w;
        audWordValid[c] = true;
    }
    return true;
}

// n colour clocks with no channel event: the output samples due in them are still taken
// at their own clock, the mix being constant.
void AmigaMachine::audioAdvanceOutputs(int64_t n) {
    while (n > 0) {
        int64_t k = (cckHz - audioPhase + 47999) / 48000;
        if (k > n) k = n;
        audioMixCCKs += k;
        audioAccCount += static_cast<int>(k);
        audioPhase += 48000 * k;
        n -= k;
        if (audioPhase >= cckHz) audioOutput();
    }
}

// Colour clocks of the lazy window, which may hold channel events: each is taken at its
// own clock as audioTick takes it, the clocks between them in bulk.
void AmigaMachine::audioAdvanceEvents(int64_t n) {
    while (n > 0) {
        const int64_t toEvent = audioNextEvent - audioSkipped;  // the clock it fires on, from 1
        if (toEvent > n) {
            audioAdvance(n);
            return;
        }
        if (toEvent > 1) audioAdvance(toEvent - 1);
        audioTick();
        n -= std::max<int64_t>(toEvent, 1);
    }
}

void AmigaMachine::audioChannels() {
    int64_t elapsed = audioSkipped;
    audioSkipped = 0;
    for (int c = 0; c < 4; ++c) {
        if (audState[c] != 2) continue;
        audCount[c] -= static_cast<int>(elapsed);
        if (audCount[c] > 0) continue;
        audCount[c] += std::max(audPer[c], 1);
        bool dma = (dmacon & 0x200) && (dmacon & (1 << c));
        if (audSampleIndex[c] == 0) {
            audSampleIndex[c] = 1;
            audOutput[c] = lowByte(audDat[c]);
            if (dma)
                audWordRequest[c] = true;
            else
                setIntreq(static_cast<uint16_t>(0x80 << c));
        } else {
            audSampleIndex[c] = 0;
            if (audWordValid[c]) {
                audDat[c] = audNext[c];
                audWordValid[c] = false;
            } else if (!dma && !switches().audioNoStop) {
                audState[c] = 0;
                recomputeMix();
                continue;
            }
            audOutput[c] = highByte(audDat[c]);
        }
        recomputeMix();
    }
    audioPlan();
}

void AmigaMachine::audioOutput() {
    flushMix();
    audioPhase -= cckHz;
    double n = std::max(audioAccCount, 1);
    double l = double(audioAccL) / n, r = double(audioAccR) / n;
    audioAccL = audioAccR = 0;
    audioAccCount = 0;
    if (ledFilter) {
        filterL += (l - filterL) * 0.3;
        filterR += (r - filterR) * 0.3;
    } else {
        filterL = l;
        filterR = r;
    }
    auto out = [](double v) { return static_cast<int16_t>(std::clamp<long>(static_cast<long>(v), -32768, 32767)); };
    double left = 2 * filterL, right = 2 * filterR;
    if (akiko || cdtv) [[unlikely]]
        cdAudioSample(left, right);
    audioSamples.push_back(out(left));
    audioSamples.push_back(out(right));
}

}  // namespace vantile::amiga
