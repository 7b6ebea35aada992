#pragma once
// Intellivision cartridges as an EmulatorCore. The executive ROM and the graphics ROM
// are the user's (exec.bin, grom.bin from the BIOS folder). The pad's directions reach
// eight of the disc's sixteen positions; a stick reaches all sixteen.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/intellivision/IntellivisionMachine.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::intv {

class IntellivisionCore final : public AchievementCore, public AnalogCore {
public:
    static const char* const missingBIOSText;

    // The controller byte (active low) for a pad mask of the intellivision buttons (inputSpec).
    static uint8_t controllerCode(uint32_t mask);
    // The disc's code (active low) for one of its sixteen positions, 0 north, clockwise.
    static uint8_t discCode(int position);

    // Throws EmulatorError for a file that is not a cartridge.
    IntellivisionCore(const std::vector<uint8_t>& rom, const std::string& name, const std::vector<uint8_t>& exec,
                      const std::vector<uint8_t>& grom);
    // The picture is kept for the next core built (emukit/SpareBuffers.hpp).
    ~IntellivisionCore() override;

    BuiltInSystem system() const override { return BuiltInSystem::intellivision; }
    std::string title() const override { return title_; }
    double frameRate() const override { return IntellivisionMachine::clock / IntellivisionMachine::frameCycles; }
    int videoWidth() const override { return STIC::width; }
    int videoHeight() const override { return STIC::height; }
    double pixelAspectRatio() const override { return 320.0 / 189.0; }
    const uint32_t* framebuffer() const override { return output_.data(); }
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

    // A stick pushed past half way presses the disc at the nearest of its sixteen
    // positions, in place of the pad's directions; y grows downward.
    void setStick(int port, double x, double y) override;

    int achievementConsoleID() const override { return 45; }
    std::optional<uint8_t> achievementByte(uint32_t address) override;

    IntellivisionMachine& machine() { return *machine_; }
    uint32_t crc() const { return crc_; }

private:
    // Opaque black, the picture before the first frame: one copy of a table made once.
    static const std::vector<uint32_t>& blankPicture();
    bool apply(const std::vector<uint8_t>& state);
    void collectAudio();
    void updateController(int port);

    std::string title_;
    std::unique_ptr<IntellivisionMachine> machine_;
    std::vector<uint32_t> output_;  // blankPicture() until the first frame
    AudioAccumulator audio_{32768};
    std::vector<float> scratch_ = std::vector<float>(8192);
    std::vector<uint8_t> loadBackup_;  // the state before a load, kept from load to load
    uint32_t crc_ = 0;
    std::array<uint32_t, 2> pads_{};
    std::array<int, 2> stick_{-1, -1};  // disc position from the stick, -1 at rest
};

// Asks for exec.bin, then grom.bin (EmulatorError.missingBIOS when either is missing),
// then lays the cartridge out.
std::unique_ptr<EmulatorCore> makeIntellivisionCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                    const CoreContext& context);

}  // namespace vantile::intv
