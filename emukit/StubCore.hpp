#pragma once
// A placeholder core that needs no game: scrolling colour bars, a bouncing box, a
// row of cells per port showing the held buttons, and a test tone whose pitch the
// first player's buttons change (bit 0: 440 Hz, bit 1: 110 Hz, else 220 Hz). Used by
// the headless runner and the benchmarks; the core factory never returns it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "emukit/AudioAccumulator.hpp"
#include "emukit/EmulatorCore.hpp"

namespace vantile {

class StubCore : public EmulatorCore {
public:
    // A width or height below 1 is taken as 1; a frame rate that is not a positive
    // number is taken as 60.
    StubCore(BuiltInSystem system, std::string title, int width, int height, double frameRate,
             double pixelAspectRatio);

    BuiltInSystem system() const override { return system_; }
    std::string title() const override { return title_; }
    double frameRate() const override { return frameRate_; }
    int videoWidth() const override { return width_; }
    int videoHeight() const override { return height_; }
    double pixelAspectRatio() const override { return pixelAspectRatio_; }
    const uint32_t* framebuffer() const override { return pixels_.data(); }
    int audioSampleRate() const override { return sampleRate; }

    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override;

    std::optional<std::vector<uint8_t>> batteryRAM() const override { return std::nullopt; }
    void setBatteryRAM(std::optional<std::vector<uint8_t>>) override {}

    // 76 bytes: header "StubCore" v1, frame, the 8 port masks, tone phase, sample debt.
    std::optional<std::vector<uint8_t>> saveState() override;
    bool loadState(const std::vector<uint8_t>& state) override;

    int64_t frame() const { return frame_; }

    static constexpr int sampleRate = 48000;
    static constexpr int ports = 8;

private:
    void fill(int64_t top, int64_t bottom, int64_t left, int64_t right, uint32_t colour);

    BuiltInSystem system_;
    std::string title_;
    double frameRate_;
    int width_;
    int height_;
    double pixelAspectRatio_;
    std::vector<uint32_t> pixels_;
    int64_t frame_ = 0;
    std::array<uint32_t, ports> inputs_{};
    AudioAccumulator audio_{32768};
    double tonePhase_ = 0;
    double sampleDebt_ = 0;
};

}  // namespace vantile
