#pragma once
// The GX4000 console as an EmulatorCore: a cartridge on a Plus machine, two pads on
// the joystick lines of the key matrix, no firmware. Titles that need the light gun
// get `GX4000LightGunCore`, where a touch aims the Gate Array's light pen.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/amstradcpc/CPCMachine.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vantile::cpc {

class GX4000Core : public AchievementCore {
public:
    // Throws EmulatorError for a file that is no cartridge.
    GX4000Core(const std::vector<uint8_t>& file, const std::string& name);

    BuiltInSystem system() const override { return BuiltInSystem::gx4000; }
    std::string title() const override { return title_; }
    double frameRate() const override { return 50.080128205128204; }
    int videoWidth() const override { return GateArray::width; }
    int videoHeight() const override { return GateArray::height; }
    double pixelAspectRatio() const override { return 6.0 / 13.0; }
    // The Gate Array's finished picture: it stays put until the next frame ends.
    const uint32_t* framebuffer() const override { return machine_->gateArray.finished(); }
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

    int achievementConsoleID() const override { return 37; }
    std::optional<uint8_t> achievementByte(uint32_t address) override;

    CPCMachine& machine() { return *machine_; }
    int64_t frames() const { return frames_; }

protected:
    void updatePads();
    bool trigger_ = false;

private:
    bool apply(const std::vector<uint8_t>& state);

    std::string title_;
    std::unique_ptr<CPCMachine> machine_;
    AudioAccumulator audio_{32768};
    std::vector<float> scratch_ = std::vector<float>(8192);
    uint32_t crc_ = 0;
    std::array<uint8_t, 2> padBits_{};
    int64_t frames_ = 0;
    std::vector<uint8_t> loadBackup_;  // the state before a load, kept for its storage
};

class GX4000LightGunCore final : public GX4000Core, public PointerCore {
public:
    using GX4000Core::GX4000Core;
    void pointerEvent(double x, double y, bool isDown) override;
    bool isClickable(double x, double y) override { return x >= 0 && x < 768 && y >= 0 && y < 272; }
};

std::unique_ptr<EmulatorCore> makeGX4000Core(const std::vector<uint8_t>& rom, const std::string& name,
                                             const CoreContext& context);

}  // namespace vantile::cpc
