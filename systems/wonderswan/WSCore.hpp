#pragma once
// WonderSwan and WonderSwan Color cartridges as an EmulatorCore. No firmware: the machine
// starts from the state its boot program leaves. Games held upright get their picture a
// quarter turn anticlockwise and their pad turned with it.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/wonderswan/WSMachine.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::ws {

class WSCore final : public AchievementCore {
public:
    static constexpr double framesPerSecond = 3072000.0 / (256.0 * 159.0);

    // Throws EmulatorError.unsupportedROM for a file under 64 KiB without the far jump
    // that starts a cartridge's last 16 bytes.
    WSCore(const std::vector<uint8_t>& file, const std::string& name, bool color);
    ~WSCore() override;

    BuiltInSystem system() const override { return system_; }
    std::string title() const override { return title_; }
    double frameRate() const override { return framesPerSecond; }
    int videoWidth() const override { return vertical_ ? 144 : 224; }
    int videoHeight() const override { return vertical_ ? 224 : 144; }
    double pixelAspectRatio() const override { return 1.0; }
    const uint32_t* framebuffer() const override { return output_.data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override;
    std::optional<std::vector<uint8_t>> batteryRAM() const override;
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override;
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    bool loadState(const std::vector<uint8_t>& state) override;

    int achievementConsoleID() const override { return 53; }
    std::optional<uint8_t> achievementByte(uint32_t address) override;

    WSMachine& machine() { return *machine_; }
    bool vertical() const { return vertical_; }

private:
    void copyPicture();
    // A whole state, reserved before a save: the largest EEPROM and the carried state fit.
    size_t stateRoom() const { return 204800 + machine_->sram.size(); }
    bool apply(const std::vector<uint8_t>& state);

    BuiltInSystem system_;
    std::string title_;
    std::unique_ptr<WSMachine> machine_;
    bool vertical_ = false;
    std::vector<uint32_t> output_;  // the picture shown, white when built
    AudioAccumulator audio_{32768};
    uint32_t crc_ = 0;
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept between loads
};

std::unique_ptr<EmulatorCore> makeWSCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                 const CoreContext& context);

}  // namespace vantile::ws
