#pragma once
// The Mega Drive behind the core contract: checks and prepares the cartridge image,
// derives the title and the video standard, and turns each emulated frame into a
// picture, 48 kHz stereo sound and, on request, a save state.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/megadrive/MegaDriveMachine.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantile::cdimage {
class CDImage;
}

namespace vantile::md {

class SegaCD;

class MegaDriveCore final : public AchievementCore {
public:
    enum class Region { usa, japan, europe };

    // Throws EmulatorError for files that are not a playable cartridge.
    MegaDriveCore(const std::vector<uint8_t>& rom, const std::string& name, BuiltInSystem system);
    // A Mega-CD core around an opened disc (megacd/SegaCDCore.cpp).
    MegaDriveCore(std::shared_ptr<cdimage::CDImage> disc, const std::vector<uint8_t>& bios, const std::string& name,
                  Region region, bool sixButton);

    static Region region(const std::string& name, const std::string& header);
    static bool is32X(const std::vector<uint8_t>& rom);
    // Throws for a file too small to hold a cartridge's vectors and header; the 32X's
    // factory calls it before it looks for firmware.
    static void refuseTooSmall(const std::vector<uint8_t>& rom, const std::string& name, BuiltInSystem system);
    // The header title rule: the file name when the header gives nothing printable.
    static std::string titleFrom(const std::vector<uint8_t>& image, const std::string& name);

    BuiltInSystem system() const override { return system_; }
    std::string title() const override { return title_; }
    double frameRate() const override { return frameRate_; }
    int videoWidth() const override { return videoWidth_; }
    int videoHeight() const override { return videoHeight_; }
    double pixelAspectRatio() const override { return videoHeight_ <= 240 ? linePixelAspect_ : 2 * linePixelAspect_; }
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

    int achievementConsoleID() const override { return 1; }
    std::optional<uint8_t> achievementByte(uint32_t address) override;

    MegaDriveMachine& machine() { return *machine_; }
    SegaCD* segaCD() { return segaCD_; }
    uint32_t crc() const { return crc_; }
    float mixLevel = 1.0f;

private:
    void copyPicture();
    void collectAudio();
    // Reads a whole state; false when the reader failed or the shape is wrong.
    bool readState(const std::vector<uint8_t>& data, bool checkOnly);
    // The Mega-CD's share of a frame and of the battery (megacd/SegaCDCore.cpp).
    void diagnosticsBeforeFrame();
    void diagnosticsAfterFrame();
    std::vector<uint8_t> discBattery() const;
    void setDiscBattery(const std::vector<uint8_t>& data);

    BuiltInSystem system_;
    std::string title_;
    double frameRate_ = 0;
    int videoWidth_ = 320;
    int videoHeight_ = 224;
    double linePixelAspect_ = 0;
    std::unique_ptr<MegaDriveMachine> machine_;
    uint32_t crc_ = 0;
    std::vector<uint32_t> output_;
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept between loads
    AudioAccumulator audio_{32768};
    std::vector<float> fmLeft_, fmRight_, psgMono_;
    SegaCD* segaCD_ = nullptr;  // owned by the machine
    int64_t debugFrames_ = 0, traceFrames_ = 0, traced_ = 0;
    std::array<std::array<uint32_t, 3>, 64> catchRing_{};
    int64_t catchCount_ = 0;
    bool caught_ = false;
};

// The factory of the Mega Drive, Mega-CD and 32X rows.
std::unique_ptr<EmulatorCore> makeMegaDriveCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                const CoreContext& context);
// Mega-CD discs (megacd/SegaCDCore.cpp) and 32X cartridges (32x/Mars32XCore.cpp).
std::unique_ptr<EmulatorCore> makeSegaCDCore(const std::string& name, const CoreContext& context);
std::unique_ptr<EmulatorCore> make32XCore(const std::vector<uint8_t>& rom, const std::string& name,
                                          const CoreContext& context);

}  // namespace vantile::md
