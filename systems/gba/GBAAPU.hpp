#pragma once
// The sound unit: two square channels (the first with sweep), a wave channel, a noise
// channel and the two direct-sound FIFOs, mixed with the bias level into one 10-bit value
// per side; each change becomes a step in that side's BlipBuffer at the machine clock.
// It is caught up lazily (`run(until:)`) at register accesses, timer overflows and frame
// ends, jumping from event to event.

#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace vantile::gba {

class GBAMachine;

struct GBAAudioSettings {
    bool quantise = true;  // steps only on the resolution's sample grid
    double cutoff = 0.33;  // the buffers' cutoff, a fraction of the output Nyquist frequency
    // GBA_QUANTISE: "0" switches quantisation off. GBA_CUTOFF: a decimal number, at most 0.94.
    static GBAAudioSettings parse(const char* quantise, const char* cutoff);
    static const GBAAudioSettings& fromEnvironment();
};

class GBAAPU {
public:
    static constexpr int64_t sequencerPeriod = 32768;  // 512 Hz frame sequencer
    static constexpr float levelScale = 0.001484375f;  // 0.76 / 512 per mixer step

    GBAAPU();

    GBAMachine* machine = nullptr;
    BlipBuffer left, right;

    struct Square {
        bool enabled = false, dacEnabled = false;
        int64_t length = 0;
        bool lengthEnabled = false;
        int64_t duty = 0, position = 0, frequency = 0, nextStep = 0, volume = 0, envelopePeriod = 0, envelopeTimer = 0;
        bool envelopeIncrease = false;
        int64_t output = 0, sweepPeriod = 0, sweepShift = 0;
        bool sweepDecrease = false;
        int64_t sweepTimer = 0;
        bool sweepEnabled = false;
        int64_t shadow = 0;
    };
    struct FIFO {
        std::array<int8_t, 32> data{};
        int64_t head = 0, count = 0;
        int8_t sample = 0;
    };

    std::array<Square, 2> squares{};
    bool waveEnabled = false, waveDAC = false;
    int64_t waveLength = 0;
    bool waveLengthEnabled = false;
    int64_t waveFrequency = 0, wavePosition = 0, waveNextStep = 0, waveVolumeCode = 0;
    bool waveForce75 = false, waveDimension = false;
    int64_t waveBank = 0, waveSample = 0;
    std::array<uint8_t, 32> waveRAM{};
    int64_t waveOutput = 0;
    bool noiseEnabled = false, noiseDAC = false;
    int64_t noiseLength = 0;
    bool noiseLengthEnabled = false;
    int64_t noiseVolume = 0, noiseEnvelopePeriod = 0, noiseEnvelopeTimer = 0;
    bool noiseEnvelopeIncrease = false;
    int64_t noiseClockShift = 0;
    bool noiseWidth7 = false;
    int64_t noiseDivisor = 0, noiseLFSR = 0x7FFF, noiseNextStep = 0, noiseOutput = 0;
    int64_t masterVolumeLeft = 0, masterVolumeRight = 0, panning = 0;
    uint16_t soundControlHigh = 0;
    bool masterEnable = false;
    uint16_t bias = 0x200;
    int64_t sequencerNext = 0, sequencerStep = 0;
    std::array<uint8_t, 64> registers{};  // read-back copies of 0x60-0x81
    std::array<FIFO, 2> fifos{};
    std::array<uint32_t, 2> fifoWord{};
    float levelLeft = 0, levelRight = 0;
    int64_t frameOrigin = 0;  // machine cycle of the buffers' clock 0
    int64_t time = 0;         // machine cycle up to which the unit has run

    void power(int64_t now = 0);
    void run(int64_t until);
    void writeRegister8(uint32_t offset, uint8_t value);
    uint8_t readByte(uint32_t offset);
    void writeFIFO(int fifo, uint32_t word);
    void timerOverflow(int timer, int64_t at);
    void powerOffChannels();
    // The sound group of the BIOS's register reset.
    void biosReset();
    int fifoCount(int n) const { return static_cast<int>(fifos[n & 1].count); }
    // The 10-bit mixer values of the current state.
    std::array<int, 2> mix() const;

    void save(StateWriter& w) const;
    // Fails the reader unless every time lies within a frame of `now`.
    void load(StateReader& r, int64_t now);

private:
    void reset();
    void setMaster(bool on);
    int64_t noisePeriod() const;
    void squareOutput(int k);
    void waveUpdate();
    void sequencerStepRun();
    int64_t sweepCalculation() const;
    void trigger(int channel);
    void updateOutput();
};

}  // namespace vantile::gba
