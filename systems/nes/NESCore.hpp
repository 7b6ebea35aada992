#pragma once
// The NES (Famicom) as an emulator core: the machine, its title and system, the pads,
// 48 kHz sound, battery memory, save states and memory for achievements.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/nes/NESMachine.hpp"

namespace vantile::nes {

class NESCore final : public MultiDiskCore, public AchievementCore {
public:
    // Throws EmulatorError for files that are not a playable cartridge.
    // With `fdsBIOS` the file is a Disk System image played on the RAM adapter.
    NESCore(const std::vector<uint8_t>& rom, const std::string& name, BuiltInSystem system,
            const std::optional<std::vector<uint8_t>>& fdsBIOS = std::nullopt);
    ~NESCore() override;

    // EmulatorCore
    BuiltInSystem system() const override { return system_; }
    std::string title() const override { return title_; }
    double frameRate() const override { return machine_.frameRate(); }
    int videoWidth() const override { return 256; }
    int videoHeight() const override { return 240; }
    double pixelAspectRatio() const override { return 8.0 / 7.0; }
    const uint32_t* framebuffer() const override { return machine_.framebuffer(); }
    OverscanInsets overscan() const override;
    int audioSampleRate() const override { return 48000; }
    void runFrame() override { machine_.runFrame(); }
    void reset() override { machine_.powerOn(); }
    void setInput(int port, uint32_t state) override { machine_.setInput(port, state); }
    int readAudio(int16_t* into, int maxFrames) override { return machine_.readAudio(into, maxFrames); }
    std::optional<std::vector<uint8_t>> batteryRAM() const override { return machine_.board().batteryRAM(); }
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override { machine_.board().setBatteryRAM(data); }
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    bool loadState(const std::vector<uint8_t>& state) override;

    // MultiDiskCore: the sides of a Disk System game; a cartridge is one "disk".
    int diskCount() const override { return machine_.disk() ? machine_.disk()->sideCount() : 1; }
    int currentDisk() const override { return machine_.disk() ? machine_.disk()->currentSide() : 0; }
    void selectDisk(int index) override {
        if (machine_.disk()) machine_.disk()->selectSide(index);
    }

    // AchievementCore
    int achievementConsoleID() const override { return machine_.disk() ? 81 : 7; }
    std::optional<uint8_t> achievementByte(uint32_t address) override { return machine_.achievementByte(address); }

    NESMachine& machine() { return machine_; }
    const NESMachine& machine() const { return machine_; }

private:
    void writeState(StateWriter& w) const;

    BuiltInSystem system_;
    std::string title_;
    NESMachine machine_;

    // The size of the last state: the next one is reserved whole, without regrowing.
    size_t stateSize_ = 200000;
    bool apply(const std::vector<uint8_t>& state);
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept between loads
};

// The factory the core table calls for NES cartridges and Disk System images.
std::unique_ptr<EmulatorCore> makeNESCore(const std::vector<uint8_t>& rom, const std::string& name,
                                          const CoreContext& context);

}  // namespace vantile::nes
