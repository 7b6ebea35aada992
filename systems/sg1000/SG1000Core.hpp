/*
 * Declares the core that owns one machine and keeps its own copies of what the front end reads: a
 * fixed 256 x 192 picture and a sound queue. Both are filled by runFrame, so fetching them does
 * not touch the machine itself.
 */
#pragma once
// SG-1000 cartridges as an EmulatorCore.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/sg1000/SG1000Machine.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantile::sg1000 {

class SG1000Core final : public AchievementCore {
public:
    // Throws EmulatorError for images outside 1 KiB ... 64 KiB.
    SG1000Core(const std::vector<uint8_t>& rom, const std::string& name);

    BuiltInSystem system() const override { return BuiltInSystem::sg1000; }
    std::string title() const override { return title_; }
    double frameRate() const override { return frameRate_; }
    int videoWidth() const override { return 256; }
    int videoHeight() const override { return 192; }
    double pixelAspectRatio() const override { return 1.0; }
    // The buffer is not resized by this class, so the pointer holds for the core's life; its
    // pixels change with runFrame, reset and loadState.
    const uint32_t* framebuffer() const override { return output_.data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override;
    // Cartridge RAM is not offered as a battery save, so its contents outlive the core only in a
    // saved state.
    std::optional<std::vector<uint8_t>> batteryRAM() const override { return std::nullopt; }
    void setBatteryRAM(std::optional<std::vector<uint8_t>>) override {}
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    bool loadState(const std::vector<uint8_t>& state) override;

    int achievementConsoleID() const override { return 33; }
    std::optional<uint8_t> achievementByte(uint32_t address) override;

    SG1000Machine& machine() { return *machine_; }
    uint32_t crc() const { return crc_; }

    // The lower-cased parenthesised groups of a file name, split at commas and trimmed.
    static std::set<std::string> regionTags(const std::string& name);
    static bool isPAL(const std::string& name);
    // Cartridge RAM size of the two games that have some, by image CRC-32.
    static int cartridgeRAM(uint32_t crc);

private:
    void trace();

    std::string title_;
    double frameRate_ = 60;
    std::unique_ptr<SG1000Machine> machine_;
    AudioAccumulator audio_{32768};
    std::vector<uint32_t> output_ = std::vector<uint32_t>(256 * 192, 0xFF000000u);
    // Sized for the 4096 samples runFrame asks for per read; the two have to change together.
    std::vector<float> leftScratch_ = std::vector<float>(4096);
    std::vector<float> rightScratch_ = std::vector<float>(4096);
    // The last pause level passed to the processor, kept to detect changes and stored in the
    // state.
    bool pausePressed_ = false;
    uint32_t crc_ = 0;
    bool traceFrames_ = false;
    bool traceSprites_ = false;
    std::optional<std::string> dumpPath_;
    // Counts frames for the trace alone; reset and loadState leave it running.
    int64_t frameNumber_ = 0;
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept between loads
};

std::unique_ptr<EmulatorCore> makeSG1000Core(const std::vector<uint8_t>& rom, const std::string& name,
                                             const CoreContext& context);

}  // namespace vantile::sg1000
