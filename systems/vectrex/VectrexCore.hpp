#pragma once
// The Vectrex as an EmulatorCore: the user's system ROM (exec_rom.bin), a cartridge of
// up to 64 KB, pads and sticks as the two controllers, the beam's paths drawn on the
// phosphor screen once per frame, the AY and the converter's sound. The screen overlay
// is chosen by the cartridge's CRC-32, else by its file name.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/vectrex/VectrexMachine.hpp"
#include "systems/vectrex/VectrexScreen.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::vectrex {

class VectrexCore final : public AnalogCore, public AchievementCore {
public:
    static constexpr size_t biosSize = 8192, maxCartridge = 65536;
    static constexpr int64_t periodLookCycles = 45000;

    // Throws EmulatorError: missingBIOS for an absent or wrongly sized system ROM,
    // unsupportedROM for a cartridge over 64 KB.
    VectrexCore(const std::vector<uint8_t>& rom, const std::string& name, const CoreContext& context);

    BuiltInSystem system() const override { return BuiltInSystem::vectrex; }
    std::string title() const override { return title_; }
    double frameRate() const override { return 50.0; }
    int videoWidth() const override { return VectrexScreen::width; }
    int videoHeight() const override { return VectrexScreen::height; }
    double pixelAspectRatio() const override { return 1.0; }
    const uint32_t* framebuffer() const override { return screen_->output().data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override { return static_cast<int>(audio_.read(into, maxFrames)); }
    std::optional<std::vector<uint8_t>> batteryRAM() const override { return std::nullopt; }
    void setBatteryRAM(std::optional<std::vector<uint8_t>>) override {}
    std::optional<std::vector<uint8_t>> saveState() override;
    bool loadState(const std::vector<uint8_t>& state) override;
    void setStick(int port, double x, double y) override;
    int achievementConsoleID() const override { return 46; }
    std::optional<uint8_t> achievementByte(uint32_t address) override;

    // The view extent from VECTREX_VIEW ("width,height" in screen units), or the
    // default when it does not hold exactly two positive numbers.
    static std::pair<double, double> viewFrom(const char* text);

    // The overlay picture's name (Overlays/<name>.png) for a cartridge: by its CRC-32,
    // else by the first name prefix its lower-cased letters and digits start with.
    static std::optional<std::string> overlayName(uint32_t crc, const std::string& name);
    // The file name in lower case with only letters, marks and digits kept.
    static std::string normalisedName(const std::string& name);

    // VECTREX_PATH: the number of the drawn path to print (from 1), or 0 when off.
    static int64_t pathToPrint(const char* text);

    VectrexMachine& machine() { return *machine_; }
    const VectrexScreen& screen() const { return *screen_; }
    uint32_t crc() const { return crc_; }
    bool periodLook = false;

private:
    void applyInput();
    void collectAudio();
    void printPaths(const std::vector<std::vector<BeamPoint>>& paths);
    bool apply(const std::vector<uint8_t>& state);

    std::string title_;
    std::unique_ptr<VectrexMachine> machine_;
    std::unique_ptr<VectrexScreen> screen_;
    uint32_t crc_ = 0;
    uint16_t seed_ = 0;
    AudioAccumulator audio_{32768};
    std::vector<float> scratch_ = std::vector<float>(8192);
    std::array<uint32_t, 2> pads_{};
    std::array<std::pair<double, double>, 2> sticks_{};
    int64_t pathToPrint_ = 0, pathsDrawn_ = 0;
};

std::unique_ptr<EmulatorCore> makeVectrexCore(const std::vector<uint8_t>& rom, const std::string& name,
                                              const CoreContext& context);

}  // namespace vantile::vectrex
