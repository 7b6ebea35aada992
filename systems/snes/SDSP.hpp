/*
 * Holds the state and the short steps of the sound unit. The register array is both input and
 * output: steps read the settings from it and write envelope, output and end flags back through
 * one-byte buffers a few steps later. The t fields carry values between steps and are shared by
 * all voices, whereas DSPVoice keeps what must last from one sample to the next.
 */
#pragma once
// The S-DSP: eight BRR sample voices with envelopes, noise and pitch modulation, a
// stereo mix and an echo unit with an 8-tap FIR filter. One `stepOnce()` per SPC700
// cycle; every 32 steps make one 32 kHz stereo sample.

#include <array>
#include <cstdint>
#include <functional>

namespace vantile::snes {

struct DSPVoice {
    int64_t bufferPosition = 0;
    // Position in units of 1/4096 sample, counted from bufferPosition; v4 caps it at 0x7FFF.
    int64_t interpPosition = 0;
    int64_t brrAddress = 0;
    int64_t brrOffset = 1;
    // Counts down from 5 after a key-on; the voice is silent and its pitch held at 0 meanwhile.
    int64_t konDelay = 0;
    int64_t envMode = 0;  // 0 release, 1 attack, 2 decay, 3 sustain
    int64_t envelope = 0;
    int64_t hiddenEnvelope = 0;
    uint8_t envxOut = 0;
};

class SDSP {
public:
    explicit SDSP(uint8_t* ram);

    // Not owned. Addresses are masked to 16 bits, so it must point to 65,536 bytes that outlive
    // this object.
    uint8_t* ram;
    std::array<uint8_t, 128> regs{};
    std::array<DSPVoice, 8> voices{};
    std::array<std::array<int32_t, 12>, 8> brrBuffer{};
    std::array<std::array<int32_t, 2>, 8> echoHistory{};
    bool ramWritable = true;
    int64_t step = 0;
    bool everyOtherSample = true;
    int64_t counter = 0;
    int64_t noise = 0x4000;
    uint8_t kon = 0, newKon = 0;
    uint8_t tKoff = 0, tPmon = 0, tNon = 0, tEon = 0, tDir = 0, tSrcn = 0;
    int64_t tDirAddress = 0, tBrrNextAddress = 0;
    uint8_t tAdsr0 = 0, tBrrHeader = 0, tBrrByte = 0;
    int64_t tPitch = 0, tOutput = 0;
    uint8_t tLooped = 0, outxBuffer = 0, envxBuffer = 0, endxBuffer = 0;
    int64_t tMainOutL = 0, tMainOutR = 0, tEchoOutL = 0, tEchoOutR = 0, tEchoInL = 0, tEchoInR = 0;
    int64_t echoHistoryPosition = 0, echoOffset = 0, echoLength = 0;
    uint8_t tEsa = 0;
    int64_t tEchoPointer = 0;
    uint8_t tEchoDisabled = 0;
    std::array<int16_t, 8320> output{};
    int64_t outputCount = 0;
    // Gets the number of 16-bit values, not of stereo pairs, and the pointer is to a buffer that
    // is then refilled.
    std::function<void(const int16_t*, int64_t)> sink;

    void stepOnce();
    void resetInternals();
    void v3c(int n);
    void v4(int n);
    void runEnvelope(int n);

    static const std::array<int32_t, 512>& gaussTable();

private:
    void phase1(int n);
    void phase2(int n);
    // Adds the upper six bits to the low byte loaded by phase2, which must therefore run first.
    void phase3a(int n) { tPitch += (regs[n * 16 + 3] & 0x3F) << 8; }
    void phase3b(int n) {
        const DSPVoice& v = voices[n];
        tBrrByte = ram[(v.brrAddress + v.brrOffset) & 0xFFFF];
        tBrrHeader = ram[v.brrAddress & 0xFFFF];
    }
    void phase5(int n);
    void phase6(int n) { outxBuffer = static_cast<uint8_t>(tOutput >> 8); }
    void phase7(int n) {
        regs[0x7C] = endxBuffer;
        envxBuffer = voices[n].envxOut;
    }
    void phase8(int n) { regs[n * 16 + 9] = outxBuffer; }
    void phase9(int n) { regs[n * 16 + 8] = envxBuffer; }
    void echoA();
    void echoB();
    void echoC();
    void echoD();
    void echoE();
    void echoF();
    void echoWrite(int64_t value, int64_t address);
    int echoTap(int side, int tap, int position) const;
    bool rateFires(int rate) const;
};

}  // namespace vantile::snes
