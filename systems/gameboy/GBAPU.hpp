#pragma once
// The Game Boy sound unit: two square channels (the first with a sweep), the wave
// channel and the noise channel. It runs lazily: the machine tells it the time (in
// machine units, 8,388,608 per second, counted from the start of the frame) whenever
// a register is touched, the divider clocks the frame sequencer, or the frame ends;
// level changes become band-limited steps in two BlipBuffers.

#include <array>
#include <cstdint>
#include <memory>

#include "emukit/AudioAccumulator.hpp"
#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"

namespace vantile::gb {

class GBAPU {
public:
    // The longest frame the buffers take: four frames and a unit, plus the longest
    // single step that can end one (a 2 KiB general HDMA).
    static constexpr int64_t maxFrameUnits = 4 * 140448 + 1 + 16384;

    explicit GBAPU(bool isCGB);

    // Registers 0x10-0x3F (index = low address byte), timed at `now` units.
    uint8_t read(int reg, int64_t now);
    void write(int reg, uint8_t value, int64_t now);
    // PCM12 / PCM34 of the Color model.
    uint8_t pcm(int which, int64_t now);
    // The frame sequencer's 512 Hz step from the divider.
    void divEvent(int64_t now);
    // Closes the frame after `units` and moves its sound into `out`.
    void endFrame(int64_t units, AudioAccumulator& out);
    void clearBuffers();
    void powerOn(bool cgbWave);

    void save(StateWriter& w) const;
    void load(StateReader& r);

    // Per-channel output levels for tests (0-15 each), and the on/off state.
    bool channelActive(int ch) const { return active[static_cast<size_t>(ch)]; }
    uint8_t registerByte(int reg) const { return regs[static_cast<size_t>(reg - 0x10)]; }
    bool enabled() const { return power; }
    uint8_t envelopeVolume(int ch) const { return ch == 3 ? noise.volume : square[static_cast<size_t>(ch & 1)].volume; }

private:
    struct Square {
        int32_t timer = 0;      // sound cycles (2 MiHz) to the next duty step
        uint8_t dutyPos = 0;
        uint8_t volume = 0;
        uint8_t envTimer = 0;
        bool envRunning = false;
        int32_t length = 0;
    };
    struct Sweep {
        uint16_t shadow = 0;
        uint8_t timer = 0;
        bool enabled = false;
        // Shadow plus addend of the last calculation (-1: none since the trigger); a
        // negated addend is kept as its ones' complement, as the adder sees it.
        int16_t lastSum = -1;
    };
    struct Wave {
        int32_t timer = 0;
        uint8_t position = 0;
        uint8_t sample = 0;
        int32_t length = 0;
        int32_t sinceRead = 1000;  // sound cycles since the channel last read wave RAM
    };
    struct Noise {
        int32_t timer = 0;
        uint16_t lfsr = 0x7FFF;
        uint8_t volume = 0;
        uint8_t envTimer = 0;
        bool envRunning = false;
        int32_t length = 0;
    };

    void run(int64_t now);
    void advance(int32_t cycles);
    void updateOutput();
    bool dacOn(int ch) const;
    int frequency(int ch) const;
    void trigger(int ch);
    uint16_t sweepCalc(bool update);
    void clockLength();
    void clockSweep();
    void clockEnvelopes();
    void writeLengthEnable(int ch, uint8_t value);
    void envelopeWriteGlitch(uint8_t& volume, bool running, uint8_t value, uint8_t old);
    int32_t lengthMax(int ch) const { return ch == 2 ? 256 : 64; }
    int32_t& lengthOf(int ch);
    int32_t noisePeriod() const;

    bool isCGB;
    bool power = false;
    std::array<uint8_t, 48> regs{};  // 0xFF10-0xFF3F as written (wave RAM at 0x20..0x2F)
    std::array<bool, 4> active{};
    std::array<Square, 2> square{};
    Sweep sweep;
    Wave wave;
    Noise noise;
    uint8_t sequencerStep = 0;
    int64_t time = 0;      // machine units of the frame already run
    int64_t leftover = 0;  // units not yet making a whole sound cycle
    std::array<int, 4> levels{};
    int outLeft = 0, outRight = 0;
    int mutedChannels = 0;
    float highPassLeft = 0, highPassRight = 0;

    std::unique_ptr<BlipBuffer> left, right;
    std::vector<float> scratchLeft, scratchRight;
};

}  // namespace vantile::gb
