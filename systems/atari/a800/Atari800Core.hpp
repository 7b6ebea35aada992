#pragma once
// The Atari 400/800, XL and 130XE as an EmulatorCore: a cartridge or floppy game on
// the model its firmware and the game call for, the host keyboard and pads as the
// computer's keyboard, joysticks, paddles and console keys, fast loading while the
// disk drive works, changed disks as the battery save, and save states across models.

#include "emukit/FileNames.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/atari/a800/Atari800Keys.hpp"
#include "systems/atari/a800/Atari800Machine.hpp"

namespace vantile::atari800 {

class Atari800Core final : public KeyboardCore, public MultiDiskCore, public AnalogCore {
public:
    // Throws EmulatorError: unsupportedROM for a file that is neither a known cartridge
    // nor a readable disk, missingBIOS when neither OS ROM is found.
    Atari800Core(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context);

    BuiltInSystem system() const override { return BuiltInSystem::atari800; }
    std::string title() const override { return title_; }
    double frameRate() const override { return frameRate_; }
    int videoWidth() const override { return 384; }
    int videoHeight() const override { return 240; }
    double pixelAspectRatio() const override { return 20.0 / 21.0; }
    // The video chip's own picture: it only changes inside runFrame and loadState.
    const uint32_t* framebuffer() const override { return machine_->video.screen.data(); }
    OverscanInsets overscan() const override { return {0, 0, 24, 24}; }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override { return static_cast<int>(audio_.read(into, maxFrames)); }
    std::optional<std::vector<uint8_t>> batteryRAM() const override;
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override;
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    bool loadState(const std::vector<uint8_t>& state) override;

    void keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                  bool isDown) override;
    void modifiersChanged(HostModifiers modifiers) override;
    bool keepsEscapeKey() const override { return true; }
    bool wantsCommandKeys() const override { return false; }
    void releaseAllKeys() override;

    int diskCount() const override { return static_cast<int>(disks_.size()); }
    int currentDisk() const override { return current_; }
    void selectDisk(int index) override;
    void setStick(int port, double x, double y) override;

    Atari800Machine& machine() { return *machine_; }
    // Part of a frame (the fuzz programs' slices): the processor runs until the frame
    // reaches line `until` or ends; only runFrame ends frames, as the core does.
    void runToLine(int until);
    Atari800Model model() const { return machine_->model; }
    bool fellBack() const { return fellBack_; }
    int64_t bootFrames() const { return bootFrames_; }
    const std::vector<std::shared_ptr<AtariDisk>>& diskList() const { return disks_; }
    // Nanoseconds on a monotonic clock, for the time bound of fast loading.
    std::function<int64_t()> clock;

private:
    void step();
    void applyInput();
    bool switchModel(Atari800Model to);
    bool apply(const std::vector<uint8_t>& data);
    void systemReset();
    std::unique_ptr<Atari800Machine> build(Atari800Model m);

    std::string title_;
    double frameRate_ = 0;
    std::unique_ptr<Atari800Machine> machine_;
    std::optional<std::vector<uint8_t>> osB, osXL_;
    std::vector<uint8_t> basicROM_;
    std::optional<AtariCartridge> cartridge_;
    bool pal_ = false;
    bool fellBack_ = false;
    std::vector<std::shared_ptr<AtariDisk>> disks_;
    int current_ = 0;
    AudioAccumulator audio_{32768};
    std::vector<float> samples_ = std::vector<float>(4096);
    uint32_t crc_ = 0;
    int64_t frames_ = 0, bootFrames_ = 0, zeroPageFrames_ = 0;
    std::array<uint8_t, 4> padStick_{};
    std::array<bool, 4> padFire_{};
    uint8_t padConsol_ = 0;
    uint64_t padKeys_ = 0;
    bool padReset_ = false, padBreak_ = false;
    std::array<std::pair<double, double>, 4> analog_{};
    std::map<uint16_t, AtariKeyPress> hostKeys_;
    uint8_t kbStick_ = 0, kbConsol_ = 0;
    bool kbFire_ = false, hostShift_ = false, hostControl_ = false, breakKey_ = false;
    bool jamReported_ = false;
    std::unique_ptr<Atari800Machine> previous_;  // the machine a state's model replaced, while it loads
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept between loads
};

std::unique_ptr<EmulatorCore> makeAtari800Core(const std::vector<uint8_t>& rom, const std::string& name,
                                               const CoreContext& context);

}  // namespace vantile::atari800
