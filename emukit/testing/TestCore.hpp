#pragma once
// A core for tests: every requirement answered with a plain value, so a test overrides
// only what it looks at. Derives EmulatorCore virtually, so a test core can add any
// capability interface beside it.

#include "emukit/EmulatorCore.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantile::testing {

class TestCore : public virtual EmulatorCore {
public:
    explicit TestCore(BuiltInSystem system = BuiltInSystem::nes, int width = 1, int height = 1)
        : pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u),
          system_(system),
          width_(width),
          height_(height) {}

    BuiltInSystem system() const override { return system_; }
    std::string title() const override { return "Test"; }
    double frameRate() const override { return 60; }
    int videoWidth() const override { return width_; }
    int videoHeight() const override { return height_; }
    double pixelAspectRatio() const override { return 1.0; }
    const uint32_t* framebuffer() const override { return pixels.data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override {}
    void reset() override {}
    void setInput(int, uint32_t) override {}
    int readAudio(int16_t*, int) override { return 0; }
    std::optional<std::vector<uint8_t>> batteryRAM() const override { return std::nullopt; }
    void setBatteryRAM(std::optional<std::vector<uint8_t>>) override {}

    std::vector<uint32_t> pixels;

protected:
    BuiltInSystem system_;
    int width_;
    int height_;
};

}  // namespace vantile::testing
