#pragma once
// ColecoVision cartridges (with MegaCart banking and the Super Game Module) as an
// EmulatorCore. The console's BIOS comes from the user's BIOS folder.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/colecovision/ColecoVisionMachine.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::coleco {

class ColecoVisionCore final : public virtual EmulatorCore {
public:
    static const std::vector<std::string> biosNames;
    static const char* const missingBIOSText;
    // The largest board (the 1 MiB megacart).
    static constexpr size_t maximumSize = 1048576;
    // Throws for a file outside 1 KiB ... 1 MiB.
    static void refuseBadSize(const std::vector<uint8_t>& rom, const std::string& name);
    // Throws for a cartridge the BIOS would not start: no AA 55 or 55 AA where it looks.
    static void refuseWithoutHeader(const std::vector<uint8_t>& rom, const std::string& name);

    // Throws EmulatorError for images outside 1 KiB ... 1 MiB.
    ColecoVisionCore(const std::vector<uint8_t>& rom, const std::string& name, const std::vector<uint8_t>& bios);

    BuiltInSystem system() const override { return BuiltInSystem::colecovision; }
    std::string title() const override { return title_; }
    double frameRate() const override { return frameRate_; }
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

    ColecoVisionMachine& machine() { return *machine_; }

private:
    std::string title_;
    double frameRate_ = 60;
    std::unique_ptr<ColecoVisionMachine> machine_;
    AudioAccumulator audio_{32768};
    // The picture the app shows, copied from the video chip once a frame; it is in the
    // state, so a loaded state shows its picture at once.
    std::vector<uint32_t> output_ = std::vector<uint32_t>(256 * 192, 0xFF000000u);
    std::vector<float> leftScratch_ = std::vector<float>(4096);
    std::vector<float> rightScratch_ = std::vector<float>(4096);
    std::vector<float> ayScratch_ = std::vector<float>(4096);
    uint32_t crc_ = 0;  // the game's, in each state: a state of another game is refused
    uint32_t consoleWas_ = 0;
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept between loads
};

// Asks the context for the BIOS; throws EmulatorError.missingBIOS without a usable one.
std::unique_ptr<EmulatorCore> makeColecoVisionCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                   const CoreContext& context);

}  // namespace vantile::coleco
