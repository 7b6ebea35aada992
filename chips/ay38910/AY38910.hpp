#pragma once
// General Instrument AY-3-8910 sound generator: three square-wave tones, a noise
// generator and an envelope shared by the channels, plus two 8-bit I/O ports. The
// host selects and writes registers with clock stamps counted from the start of its
// frame; the chip adds level steps to a BlipBuffer that the host owns, ends and reads.

#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace vantile::chips {

class AY38910 {
public:
    // Volume levels of the 16 steps, as fractions of full scale.
    static const std::array<float, 16> levels;
    static constexpr float channelGain = 0.171f;

    // stepLength: input clocks per generator step (the host's clock units).
    AY38910(int64_t stepLength, BlipBuffer& audio);

    void reset();
    void selectRegister(uint8_t value) { selected = value; }
    void writeSelected(uint8_t value, int64_t at);
    void catchUp(int64_t to);
    uint8_t readSelected(int64_t upTo);
    uint8_t peek(int64_t reg) const;
    uint8_t portAOutput() const { return regs_[14]; }
    uint8_t portBOutput() const { return regs_[15]; }
    // Runs to `clocks` and makes the step time relative to the next frame; the host
    // ends its buffer's frame itself.
    void endFrame(int64_t clocks);

    void save(StateWriter& writer) const;
    // A state that fails the checks marks the reader failed and changes nothing.
    void load(StateReader& reader);

    // Read-only views for hosts and tests.
    const std::array<uint8_t, 16>& regs() const { return regs_; }
    int64_t stepLength() const { return stepLength_; }
    int64_t time() const { return time_; }
    float level() const { return level_; }
    int64_t noiseShift() const { return shift_; }
    // The envelope's current volume, 0 to 15.
    int64_t envelopeVolume() const { return envelopeStep_ ^ envelopeAttack_; }

    // Levels driven onto the ports from outside; none until set.
    std::optional<uint8_t> portAInput;
    std::optional<uint8_t> portBInput;
    // The Intellivision's variant: volume bits 4-5 select the envelope's range.
    bool extendedEnvelope = false;
    // The register number last selected (0 to 255); hosts may set it directly.
    int64_t selected = 0;

private:
    void step();
    // Steps from now before the first that could change the output: a flip of a tone
    // that is mixed in, a noise step while noise is mixed in, an envelope count while it
    // runs. `skipSteps` runs that many at once, counters, tones and noise kept exact.
    int64_t quietSteps() const;
    void skipSteps(int64_t steps);
    float output() const;
    void emit(int64_t clock);

    BlipBuffer& audio_;
    std::array<uint8_t, 16> regs_{};
    std::array<int64_t, 3> toneCount_{};
    std::array<bool, 3> toneOutput_{};
    int64_t noiseCount_ = 0;
    bool noisePrescale_ = false;
    int64_t shift_ = 1;
    int64_t envelopeCount_ = 0;
    bool envelopeHalf_ = false;
    int64_t envelopeStep_ = 0;
    int64_t envelopeAttack_ = 0;
    bool envelopeHold_ = true;
    bool envelopeAlternate_ = false;
    bool envelopeHolding_ = true;
    int64_t time_ = 0;
    float level_ = 0;
    int64_t stepLength_;
};

}  // namespace vantile::chips
