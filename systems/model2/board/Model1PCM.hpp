#pragma once
// The Sega MultiPCM sample player of the Model 1 sound board: 28 voices ("slots") playing
// 8-bit or packed 12-bit samples with loop points from the chip's own sample ROM, each
// with a four-stage envelope, a total-level ramp, pan, vibrato and tremolo. The board
// clocks it at 10 MHz and takes one stereo sample every 224 clocks.
//
// All per-sample work is integer arithmetic on tables built once at construction.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace vantile::model2 {

// A byte of the sample ROM as the board wires it: below 1 MiB the fixed part, the next
// 1 MiB the bank the sound program chose; past the ROM and above 2 MiB, 0.
inline uint8_t model1SampleByte(const std::vector<uint8_t>& rom, int bank, uint32_t address) {
    uint64_t offset;
    if (address < 0x100000) offset = address;
    else if (address < 0x200000) offset = (address - 0x100000) + uint64_t{0x100000} * static_cast<uint64_t>(bank);
    else return 0;
    return offset < rom.size() ? rom[offset] : 0;
}

class Model1PCM {
public:
    // The chip reads its ROM straight, once per voice and sample: the board's ROM and
    // its bank register, both owned by the board and living as long as the chip.
    struct SampleROM {
        const std::vector<uint8_t>* bytes = nullptr;
        const int* bank = nullptr;
        uint8_t operator()(uint32_t address) const { return model1SampleByte(*bytes, *bank, address); }
    };

    static constexpr int slotCount = 28;

    enum class EGState : uint8_t { attack, decay1, decay2, release };

    // The 12-byte header of a sample in the sample ROM.
    struct Sample {
        uint32_t start = 0;  // byte address, 22 bits
        uint32_t loop = 0;   // sample index
        uint32_t end = 0;    // sample index, 0x10000 minus the stored value
        uint8_t format = 0;  // bit 2: packed 12-bit samples
        uint8_t lfoVibratoReg = 0, attackReg = 0, decay1Reg = 0, decayLevel = 0, decay2Reg = 0;
        uint8_t keyRateScale = 0, releaseReg = 0, lfoAmplitudeReg = 0;
        bool twelveBit() const { return (format & 4) != 0; }
    };

    struct LFO {
        uint16_t phase = 0;
        uint32_t phaseStep = 0;
        bool amplitude = false;  // tremolo tables rather than vibrato tables
        int scale = 0;           // depth row 0-7
    };

    struct Slot {
        std::array<uint8_t, 8> regs{};
        bool playing = false;
        Sample sample;
        uint32_t offset = 0;  // 20.12 samples
        uint8_t octave = 0;   // 4-bit two's complement
        uint16_t pitch = 0;   // 10 bits
        uint32_t step = 0;    // 12-bit fraction
        uint32_t pan = 0;
        uint32_t totalLevel = 0;  // 7.12
        uint32_t destTotalLevel = 0;
        int32_t totalLevelStep = 0;
        int32_t prevSample = 0;
        int32_t volume = 0;  // 10.16, 0 to 0x3FF0000
        EGState state = EGState::attack;
        int32_t attackRate = 0, decay1Rate = 0, decay2Rate = 0, releaseRate = 0;
        int32_t decayLevel = 0;
        uint8_t lfoFrequency = 0;
        LFO pitchLFO, amplitudeLFO{0, 0, true, 0};
        uint8_t vibrato = 0, tremolo = 0;
    };

    Model1PCM(double clock, SampleROM rom);

    // Register 0: data for the selected slot register; 1: slot select; 2: slot register select.
    void write(int reg, uint8_t value);
    // One output sample, each side in -1 <= v < 1.
    std::pair<float, float> generate();
    // The board's reset stops every voice and touches nothing else.
    void stopAll();

    // Registers and voices; the tables are rebuilt from the clock, not saved.
    void saveState(StateWriter& w) const;
    bool loadState(StateReader& r);  // refused records leave the chip as it was

    const Slot& slot(int i) const { return slots_[static_cast<size_t>(i)]; }
    int currentSlot() const { return curSlot_; }
    int address() const { return address_; }
    float rate() const { return rate_; }
    int32_t leftPan(int index) const { return leftPan_[static_cast<size_t>(index)]; }
    int32_t rightPan(int index) const { return rightPan_[static_cast<size_t>(index)]; }

    static constexpr int32_t attackFull = 0x3FF0000;

private:
    struct TablesOnly {};
    Model1PCM(float rate, TablesOnly);
    void buildTables();
    void copyTables(const Model1PCM& from);
    void writeSlot(Slot& s, int reg, uint8_t value);
    void loadSample(Slot& s);
    void updateStep(Slot& s);
    void retrigger(Slot& s);
    void envelopeCalc(Slot& s);
    int32_t envelopeRate(const std::array<uint32_t, 64>& table, int rc, uint8_t value) const;

    std::array<Slot, slotCount> slots_{};
    int curSlot_ = 0;
    int address_ = 0;
    float rate_ = 0;
    SampleROM rom_;

    std::array<int32_t, 2048> leftPan_{}, rightPan_{};
    std::array<uint32_t, 1024> freqStep_{};
    std::array<uint32_t, 64> attackStep_{}, decayReleaseStep_{};
    std::array<int32_t, 1024> linearToExp_{};
    std::array<int32_t, 256> pitchTable_{}, amplitudeTable_{};
    std::array<std::array<int32_t, 256>, 8> pitchScale_{}, amplitudeScale_{};
};

}  // namespace vantile::model2
