#pragma once
// MSX cartridges on an MSX with the C-BIOS firmware that the program carries.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "emukit/ForwardingKeyboardCore.hpp"
#include "systems/msx/MSXMachine.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::msx {

// The name of a mapper as the developer log shows it.
const char* mapperName(CartridgeMapper mapper);

class MSXCore final : public ForwardingKeyboardCore<MSXCore, false>, public AchievementCore {
public:
    struct Firmware {
        std::vector<uint8_t> main, logo;
    };
    // The C-BIOS images from the program's resources, or none when one is missing.
    static std::optional<Firmware> loadFirmware();

    // Throws EmulatorError for images outside 8 KB ... 2 MB.
    MSXCore(const std::vector<uint8_t>& rom, const std::string& name, const Firmware& firmware);

    BuiltInSystem system() const override { return BuiltInSystem::msx; }
    std::string title() const override { return title_; }
    double frameRate() const override { return 3579545.0 / 59736.0; }
    int videoWidth() const override { return 256; }
    int videoHeight() const override { return 192; }
    double pixelAspectRatio() const override { return 1.0; }
    const uint32_t* framebuffer() const override { return output_.data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override;
    std::optional<std::vector<uint8_t>> batteryRAM() const override { return std::nullopt; }
    void setBatteryRAM(std::optional<std::vector<uint8_t>>) override {}
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    bool loadState(const std::vector<uint8_t>& state) override;


    int achievementConsoleID() const override { return 29; }
    std::optional<uint8_t> achievementByte(uint32_t address) override;

    MSXMachine& machine() { return *machine_; }

private:
    std::string title_;
    std::unique_ptr<MSXMachine> machine_;
    AudioAccumulator audio_{32768};
    std::vector<uint32_t> output_ = std::vector<uint32_t>(256 * 192, 0xFF000000u);
    std::vector<float> scratch_ = std::vector<float>(8192);
    uint32_t crc_ = 0;
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept between loads
};

std::unique_ptr<EmulatorCore> makeMSXCore(const std::vector<uint8_t>& rom, const std::string& name,
                                          const CoreContext& context);

}  // namespace vantile::msx
