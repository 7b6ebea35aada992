#pragma once
// Toshiba T6W28, the Neo Geo Pocket's sound generator: the SN76489's three tone channels
// and noise channel with two register ports, one per output side. Each port keeps its own
// volumes, but the generators are shared: the tone periods come from the left port and the
// noise period (mode 3) from the right port's channel 2. Clocks are host clocks counted
// from the start of the frame; the generators advance once every `clocksPerTick` clocks,
// jumping from one counter expiry to the next.

#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>

namespace vantile::chips {

class T6W28 {
public:
    static constexpr int right = 0;
    static constexpr int left = 1;

    T6W28(double clockRate, int64_t clocksPerTick, int64_t maxFrameClocks, float amplitude);
    T6W28(const T6W28&) = delete;
    T6W28& operator=(const T6W28&) = delete;

    void reset();
    // side 0 is the right port, 1 the left port.
    void write(int side, uint8_t value, int64_t clock);
    void run(int64_t to);
    void refresh(int64_t clock);
    // Runs to `clocks`, ends both buffers' frame there and starts the next frame's count.
    void endFrame(int64_t clocks);

    void setEnabled(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_; }

    BlipBuffer& leftBuffer() { return left_; }
    BlipBuffer& rightBuffer() { return right_; }

    void save(StateWriter& writer) const;
    // Refuses (reader failed, chip unchanged) counters outside 1-1024 and clocks outside
    // one frame: a damaged record must not make a run step without bound.
    void load(StateReader& reader);

    // For tests and diagnostics.
    int64_t period(int side, int channel) const { return period_[side & 1][channel]; }
    int64_t volume(int side, int channel) const { return volume_[side & 1][channel]; }
    int64_t noiseControl(int side) const { return noiseControl_[side & 1]; }
    int64_t shiftRegister() const { return lfsr_; }
    int64_t nextTick() const { return nextTick_; }
    int64_t lastClock() const { return lastClock_; }
    int64_t ultrasonicPeriod() const { return ultrasonicPeriod_; }
    float level(int side) const { return sideLevel(side & 1); }
    float volumeLevel(int attenuation) const { return volumeTable_[attenuation & 15]; }

private:
    float sideLevel(int side) const;
    void updateLevels(int64_t clock);

    int64_t clocksPerTick_;
    int64_t maxFrameClocks_;
    BlipBuffer left_;
    BlipBuffer right_;
    std::array<std::array<int64_t, 3>, 2> period_{};
    std::array<std::array<int64_t, 4>, 2> volume_{};
    std::array<int64_t, 2> noiseControl_{};
    std::array<int64_t, 2> latch_{};
    bool enabled_ = false;
    std::array<int64_t, 3> toneCounter_{};
    std::array<int64_t, 3> toneOutput_{};
    int64_t noiseCounter_ = 16;
    int64_t noiseFlip_ = 0;
    int64_t lfsr_ = 0x8000;
    int64_t noiseOutput_ = 0;
    int64_t nextTick_ = 0;
    int64_t lastClock_ = 0;
    float levelLeft_ = 0;
    float levelRight_ = 0;
    std::array<float, 16> volumeTable_{};
    int64_t ultrasonicPeriod_ = 0;
};

}  // namespace vantile::chips
