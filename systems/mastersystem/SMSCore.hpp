#pragma once
// Master System and Game Gear games as an EmulatorCore: picks region, Game Gear mode and
// mapper from the file, runs the console a frame at a time and serves the picture,
// sound, cartridge RAM, achievement memory and save states.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/mastersystem/SMSMachine.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vantile::sms {

class SMSCore final : public AchievementCore {
public:
    // Smaller images are mirrored through their bank (homebrew games of a few KiB).
    static constexpr size_t minimumImageSize = 1024;
    // Throws EmulatorError for images outside 1 KiB ... 4 MiB.
    SMSCore(const std::vector<uint8_t>& rom, const std::string& name, BuiltInSystem system);

    // Another image in this console (of the core's system), leaving the core as one newly
    // built for it would be (the machine is rebuilt in its memory blocks and the core's
    // buffers are kept: cheaper than a new core when images come one after another).
    // Throws EmulatorError, changing nothing, for an image that cannot be one.
    void loadImage(const std::vector<uint8_t>& rom, const std::string& name);

    BuiltInSystem system() const override { return system_; }
    std::string title() const override { return title_; }
    double frameRate() const override { return frameRate_; }
    int videoWidth() const override { return width_; }
    int videoHeight() const override { return height_; }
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
    // Whether a save now would be `state` byte for byte, compared as it is written (no
    // save of half a megabyte made for it; the state fuzz program's checks).
    bool stateEquals(const std::vector<uint8_t>& state) const;

    int achievementConsoleID() const override { return system_ == BuiltInSystem::gamegear ? 15 : 11; }
    std::optional<uint8_t> achievementByte(uint32_t address) override;

    SMSMachine& machine() { return *machine_; }
    uint32_t crc() const { return crc_; }

private:
    // Checks the image and builds the machine for it (a new one, or this one's rebuilt),
    // changing nothing when the image is refused.
    void build(const std::vector<uint8_t>& file, const std::string& name);
    // Opaque black over the picture shown, unless it is so already.
    void clearOutput();
    // What a save holds after the header and the game's checksum.
    void writeBody(StateWriter& w) const;

    BuiltInSystem system_;
    std::string title_;
    double frameRate_ = 60;
    std::unique_ptr<SMSMachine> machine_;
    AudioAccumulator audio_{32768};
    std::vector<uint32_t> output_ = std::vector<uint32_t>(256 * 240, 0xFF000000u);
    bool outputBlack_ = true;  // nothing shown or loaded into output_ since it was cleared
    int width_ = 256;
    int height_ = 192;
    std::vector<float> leftScratch_ = std::vector<float>(4096);
    std::vector<float> rightScratch_ = std::vector<float>(4096);
    bool pausePressed_ = false;
    uint32_t crc_ = 0;
    bool traceFrames_ = false;
    int64_t frameNumber_ = 0;
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept between loads
    std::vector<uint8_t> smallChip_;   // an image under 16 KiB padded to its chip, kept between images
};

std::unique_ptr<EmulatorCore> makeSMSCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                   const CoreContext& context);

}  // namespace vantile::sms
