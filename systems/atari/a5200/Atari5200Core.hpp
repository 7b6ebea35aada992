#pragma once
// The Atari 5200 as an EmulatorCore: one Atari5200Machine, its 384 x 240 picture,
// mono POKEY sound at 48 kHz, analog sticks and keypads, CRC-checked save states.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/atari/a5200/Atari5200Machine.hpp"

namespace vantile::atari5200 {

class Atari5200Core final : public AnalogCore {
public:
    // Throws EmulatorError::unsupportedROM unless the image (after an optional 16-byte
    // CART header) is 4, 8, 16, 32 or 40 KB.
    Atari5200Core(const std::vector<uint8_t>& rom, const std::vector<uint8_t>& bios, const std::string& name);
    // The cartridge without its 16-byte "CART" header; throws for a size no cartridge has.
    static std::vector<uint8_t> cartridgeImage(const std::vector<uint8_t>& rom, const std::string& name);

    BuiltInSystem system() const override { return BuiltInSystem::atari5200; }
    std::string title() const override { return title_; }
    double frameRate() const override { return 59.92274340431231; }
    int videoWidth() const override { return 384; }
    int videoHeight() const override { return 240; }
    double pixelAspectRatio() const override { return 0.8571428571428571; }
    // The video chip's own picture: it only changes inside runFrame and loadState.
    const uint32_t* framebuffer() const override { return machine_->video.screen.data(); }
    OverscanInsets overscan() const override { return {8, 8, 16, 16}; }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override { return static_cast<int>(audio_.read(into, maxFrames)); }
    std::optional<std::vector<uint8_t>> batteryRAM() const override { return std::nullopt; }
    void setBatteryRAM(std::optional<std::vector<uint8_t>>) override {}
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    bool loadState(const std::vector<uint8_t>& state) override;
    void setStick(int port, double x, double y) override;

    Atari5200Machine& machine() { return *machine_; }
    uint32_t cartridgeCRC() const { return crc_; }

private:
    bool apply(const std::vector<uint8_t>& state);
    void applySticks();

    std::string title_;
    std::unique_ptr<Atari5200Machine> machine_;
    AudioAccumulator audio_{32768};
    std::vector<float> samples_ = std::vector<float>(4096);
    uint32_t crc_ = 0;
    std::array<uint32_t, 4> pads_{};
    std::array<std::pair<double, double>, 4> sticks_{};
    int64_t frames_ = 0;
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept between loads
};

std::unique_ptr<EmulatorCore> makeAtari5200Core(const std::vector<uint8_t>& rom, const std::string& name,
                                                const CoreContext& context);

}  // namespace vantile::atari5200
