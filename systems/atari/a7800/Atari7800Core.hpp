/*
 * Presents the machine to the front end, which sets input, runs a frame and then collects picture
 * and sound. Sound queues up in audio_ during runFrame until readAudio drains it, while
 * framebuffer returns the same buffer, overwritten by the next frame.
 */
#pragma once
// The Atari 7800 as an EmulatorCore: one Atari7800Machine, the shown lines 27-250 of
// its screen, mono sound at 48 kHz and CRC-checked save states.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/atari/a7800/Atari7800Machine.hpp"

namespace vantile::atari7800 {

class Atari7800Core final : public AchievementCore {
public:
    // Throws EmulatorError::unsupportedROM for images under 4096 or over 262272 bytes.
    Atari7800Core(const std::vector<uint8_t>& rom, const std::string& name);

    BuiltInSystem system() const override { return BuiltInSystem::atari7800; }
    std::string title() const override { return title_; }
    // Line-clock units per second over units per frame: 7159090 / (454 * 263).
    double frameRate() const override { return 59.95787340245557; }
    int videoWidth() const override { return 320; }
    int videoHeight() const override { return 224; }
    // Gives a 4:3 picture: 320 * 0.9333 / 224 = 1.333.
    double pixelAspectRatio() const override { return 0.9333333333333332; }
    const uint32_t* framebuffer() const override { return output_.data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override { return static_cast<int>(audio_.read(into, maxFrames)); }
    // No battery memory is offered: reading gives nothing and setting is ignored.
    std::optional<std::vector<uint8_t>> batteryRAM() const override { return std::nullopt; }
    void setBatteryRAM(std::optional<std::vector<uint8_t>>) override {}
    std::optional<std::vector<uint8_t>> saveState() override;
    bool loadState(const std::vector<uint8_t>& state) override;

    int achievementConsoleID() const override { return 51; }
    std::optional<uint8_t> achievementByte(uint32_t address) override;

    // Direct access for callers that need the hardware; the reference is valid only as long as the
    // core.
    Atari7800Machine& machine() { return *machine_; }

private:

    std::string title_;
    std::unique_ptr<Atari7800Machine> machine_;
    AudioAccumulator audio_{32768};
    // Opaque black until the first frame, and never resized, so the framebuffer pointer stays
    // valid.
    std::vector<uint32_t> output_ = std::vector<uint32_t>(320 * 224, 0xFF000000u);
    // Ties save states to the exact image bytes.
    uint32_t crc_ = 0;
};

std::unique_ptr<EmulatorCore> makeAtari7800Core(const std::vector<uint8_t>& rom, const std::string& name,
                                                const CoreContext& context);

}  // namespace vantile::atari7800
