/*
 * Declares the core and the table of picture timings it picks from. The core owns its machine,
 * while the machine borrows the palette, so the palette's storage has to outlive it. After each
 * runFrame() the picture is read through framebuffer() and the sound through readAudio(); both
 * come from the core's own buffers and not from the chips.
 */
#pragma once
// The Atari 2600 as an EmulatorCore: chooses the board, probes the television
// standard on a throw-away machine, picks joysticks or paddles, maps the input words
// onto the controller lines and plays one TIA frame of the machine per runFrame().

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/atari/a2600/Atari2600Machine.hpp"
#include "systems/atari/a2600/Cartridge.hpp"

namespace vantile::atari2600 {

// The window pair is the cropped view and the reference pair the full one. Neither height may
// exceed 320, the rows presented_ has room for.
struct VideoStandard2600 {
    const char* name;
    bool isPAL;
    double colourClock;
    int frameLines, windowStart, windowHeight, referenceStart, referenceHeight;
    static const VideoStandard2600 ntsc, pal;
};

class Atari2600Core final : public AchievementCore {
public:
    enum class Controllers { joysticks, paddles };

    // Throws EmulatorError::unsupportedROM with the detection's sentence.
    Atari2600Core(const std::vector<uint8_t>& rom, const std::string& name);
    ~Atari2600Core() override;

    BuiltInSystem system() const override { return BuiltInSystem::atari2600; }
    std::string title() const override { return title_; }
    double frameRate() const override { return frameRate_; }
    int videoWidth() const override { return videoWidth_; }
    int videoHeight() const override { return videoHeight_; }
    // Pixels are twice as wide as high: 160 columns take the width of 320 square pixels.
    double pixelAspectRatio() const override { return 2.0; }
    // The pointer stays the same for the core's life, since presented_ is never resized. Rows
    // follow each other at videoWidth() pixels.
    const uint32_t* framebuffer() const override { return presented_.data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override {
        return static_cast<int>(audioOut_.read(into, maxFrames));
    }
    std::optional<std::vector<uint8_t>> batteryRAM() const override { return std::nullopt; }
    void setBatteryRAM(std::optional<std::vector<uint8_t>>) override {}
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    bool loadState(const std::vector<uint8_t>& state) override;

    int achievementConsoleID() const override { return 25; }
    // Addresses count from the start of the RIOT's RAM, not from the processor's view: 0 here is
    // the byte the processor sees at 0x80. Anything past 127 has no value.
    std::optional<uint8_t> achievementByte(uint32_t address) override {
        if (address > 127) return std::nullopt;
        return machine_->riot.ram[address];
    }

    static std::optional<bool> regionHint(const std::string& name);

    const VideoStandard2600& standard() const { return *standard_; }
    CartType cartType() const { return cartType_; }
    Controllers controllers() const { return controllers_; }
    Atari2600Machine& machine() { return *machine_; }

private:
    const VideoStandard2600& detectStandard(std::optional<bool> hint, Atari2600Machine& probe);
    void present();
    void updateInputs();
    void updateSwitches();
    void turnPaddles();
    // Returning false may leave the machine changed; loadState() is what restores it.
    bool apply(const std::vector<uint8_t>& state);

    std::string title_;
    int videoWidth_ = 160, videoHeight_ = 228;
    double frameRate_ = 60;
    const VideoStandard2600* standard_ = &VideoStandard2600::ntsc;
    CartType cartType_ = CartType::k4;
    // Declared before machine_, so it is destroyed after the machine that points into it.
    // Replacing or resizing it while a machine exists would leave that pointer dangling.
    std::vector<uint32_t> paletteStorage_ = std::vector<uint32_t>(128, 0xFF000000u);
    std::unique_ptr<Atari2600Machine> machine_;
    AudioAccumulator audioOut_{32768};
    bool colourSwitch_ = true, leftDifficultyA_ = false, rightDifficultyA_ = false;
    // The last word given for port 2, kept to tell a new press from a held key.
    uint32_t consoleKeys_ = 0;
    std::array<uint32_t, 2> joystick_{};
    Controllers controllers_ = Controllers::joysticks;
    double paddleSpeed = 0.025;
    // Sized for the largest picture, so changing the view needs no new allocation: PAL's full view
    // uses 160 * 274 of its pixels.
    std::vector<uint32_t> presented_ = std::vector<uint32_t>(160 * 320, 0xFF000000u);
    int firstColumn_ = 0, firstLine_ = 23;
    std::FILE* ramDump_ = nullptr;
    bool ramDumpTried_ = false;
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept between loads
};

// The caller owns the core. A refused image arrives as the constructor's exception, not as a null
// pointer.
std::unique_ptr<EmulatorCore> makeAtari2600Core(const std::vector<uint8_t>& rom, const std::string& name,
                                                const CoreContext& context);

}  // namespace vantile::atari2600
