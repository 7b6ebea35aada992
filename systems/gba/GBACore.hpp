#pragma once
// The Game Boy Advance behind the EmulatorCore contract: one GBAMachine, its picture
// and 48 kHz stereo sound, battery memory with the cartridge clock, and save states.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/gba/GBAMachine.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vantile::gba {

class GBACore final : public AchievementCore {
public:
    static constexpr double cyclesPerSecond = 16777216.0;

    // Throws EmulatorError::unsupportedROM for images below 192 bytes or above 32 MiB.
    GBACore(const std::vector<uint8_t>& rom, const std::string& name);
    // The core as the constructor builds it for `rom`, in this one's memory blocks (the
    // fuzz programs build a core per input). Refuses what the constructor refuses, with its
    // errors, before changing anything.
    void rebuild(const std::vector<uint8_t>& rom, const std::string& name);

    BuiltInSystem system() const override { return BuiltInSystem::gba; }
    std::string title() const override { return title_; }
    double frameRate() const override { return cyclesPerSecond / GBAMachine::cyclesPerFrame; }
    int videoWidth() const override { return 240; }
    int videoHeight() const override { return 160; }
    double pixelAspectRatio() const override { return 1.0; }
    const uint32_t* framebuffer() const override { return output_.data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override {
        return static_cast<int>(audio_.read(into, maxFrames));
    }
    std::optional<std::vector<uint8_t>> batteryRAM() const override;
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override;
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    bool loadState(const std::vector<uint8_t>& state) override;

    int achievementConsoleID() const override { return 5; }
    std::optional<uint8_t> achievementByte(uint32_t address) override;

    GBAMachine& machine() { return *machine_; }
    uint32_t crc() const { return crc_; }

private:
    std::string title_;
    std::unique_ptr<GBAMachine> machine_;
    uint32_t crc_ = 0;
    AudioAccumulator audio_{32768};
    std::vector<float> leftScratch_ = std::vector<float>(4096), rightScratch_ = std::vector<float>(4096);
    std::vector<uint32_t> output_ = std::vector<uint32_t>(240 * 160);  // opaque black from the constructor
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept between loads
};

std::unique_ptr<EmulatorCore> makeGBACore(const std::vector<uint8_t>& rom, const std::string& name,
                                          const CoreContext& context);

}  // namespace vantile::gba
