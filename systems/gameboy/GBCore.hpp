#pragma once
// Game Boy, Game Boy Color and Super Game Boy games behind the core contract: one
// video frame per runFrame(), stereo sound at 48,000 Hz, battery saves, save states
// and memory reads for achievements. No firmware is needed: the machine starts in the
// state the console's start-up program leaves behind.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/gameboy/GBCartridge.hpp"
#include "systems/gameboy/GBMachine.hpp"

namespace vantile::gb {

// The model a game runs on when none is asked for.
GBModel defaultModel(const CartridgeHeader& header, BuiltInSystem system);

class GBCore final : public AchievementCore {
public:
    GBCore(const std::vector<uint8_t>& rom, const std::string& name, BuiltInSystem system,
                std::optional<GBModel> model = std::nullopt);
    ~GBCore() override;

    BuiltInSystem system() const override { return system_; }
    std::string title() const override { return title_; }
    double frameRate() const override { return 59.72750056960583; }
    int videoWidth() const override { return machine_->sgb ? 256 : 160; }
    int videoHeight() const override { return machine_->sgb ? 224 : 144; }
    double pixelAspectRatio() const override { return machine_->sgb ? 8.0 / 7.0 : 1.0; }
    const uint32_t* framebuffer() const override;
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override { return static_cast<int>(audio_.read(into, maxFrames)); }
    std::optional<std::vector<uint8_t>> batteryRAM() const override { return cart_->batteryData(); }
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override { cart_->setBatteryData(data); }
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    bool loadState(const std::vector<uint8_t>& state) override;

    int achievementConsoleID() const override { return machine_->isCGB ? 6 : 4; }
    std::optional<uint8_t> achievementByte(uint32_t address) override;

    bool isSuperGameBoy() const { return machine_->sgb != nullptr; }
    bool rawColours() const { return machine_->colorCorrection == GBColorCorrection::raw; }
    void setRawColours(bool raw);

    GBMachine& machine() { return *machine_; }
    const GBMachine& machine() const { return *machine_; }
    GBCartridge& cartridge() { return *cart_; }
    GBModel model() const { return machine_->model; }

private:
    bool apply(const std::vector<uint8_t>& state);

    BuiltInSystem system_;
    std::string title_;
    std::unique_ptr<GBCartridge> cart_;
    std::unique_ptr<GBMachine> machine_;
    AudioAccumulator audio_{32768};
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept between loads
};

std::unique_ptr<EmulatorCore> makeGBCore(const std::vector<uint8_t>& rom, const std::string& name,
                                              const CoreContext& context);

}  // namespace vantile::gb
