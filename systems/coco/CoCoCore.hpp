#pragma once
// The Color Computer 2 and the Dragon 32 as an EmulatorCore: a tape (.cas) or a
// cartridge on the user's BASIC firmware, with keyboard, pads and sticks as the two
// joysticks, fast loading while the tape is read, and the commands that start a tape
// program typed by themselves once BASIC shows its prompt; on the Color Computer also JVC
// disks with the user's Disk BASIC, started by a command chosen from their directory.
// Disk writes live in save states only: the disk file itself is never written.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/coco/CoCoKeyboard.hpp"
#include "systems/coco/CoCoMachine.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::coco {

struct CoCoROMs {
    struct Candidate {
        const char* name;
        uint32_t crc;
    };
    // By name and CRC-32 in single files, then in the zips; a file of 8 or 16 KB under a
    // candidate's name when no CRC matches anywhere.
    static std::optional<std::vector<uint8_t>> find(const std::vector<Candidate>& candidates,
                                                    const std::vector<std::string>& zips, const CoreContext& context);
};

class CoCoCore final : public KeyboardCore, public AnalogCore {
public:
    enum class Kind : int { tape = 0, cartridge = 1, disk = 2 };
    enum class Start : int { waiting = 0, loadingBASIC = 1, done = 2, loadingMachineCode = 3 };

    // Throws EmulatorError with the sentence for missing firmware or an unreadable file.
    CoCoCore(BuiltInSystem system, const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context);
    ~CoCoCore() override;

    BuiltInSystem system() const override { return system_; }
    std::string title() const override { return title_; }
    double frameRate() const override { return frameRate_; }
    int videoWidth() const override { return MC6847::width; }
    int videoHeight() const override { return machine_->vdg.height; }
    double pixelAspectRatio() const override { return pixelAspectRatio_; }
    const uint32_t* framebuffer() const override { return output_.empty() ? blackOutput().data() : output_.data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override { powerOn(); }
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override { return static_cast<int>(audio_.read(into, maxFrames)); }
    std::optional<std::vector<uint8_t>> batteryRAM() const override { return std::nullopt; }
    void setBatteryRAM(std::optional<std::vector<uint8_t>>) override {}
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    bool loadState(const std::vector<uint8_t>& state) override;

    void keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                  bool isDown) override;
    void modifiersChanged(HostModifiers modifiers) override;
    bool keepsEscapeKey() const override { return true; }
    bool wantsCommandKeys() const override { return false; }
    void releaseAllKeys() override;
    void setStick(int port, double x, double y) override;

    static bool looksLikeTape(const std::vector<uint8_t>& data);
    static std::vector<uint8_t> cartridgeRegion(const std::vector<uint8_t>& data);
    // The command that starts a disk, chosen from its directory and the game's title.
    static std::string startCommand(const std::vector<uint8_t>& data, const std::string& title);

    // Automatic start probes.
    bool basicIsWaiting() const;
    std::array<std::string, 16> screenLines() const;
    std::array<std::string, 16> screenDump() const;
    std::optional<std::string> commandAsked() const;

    CoCoMachine& machine() { return *machine_; }
    const CoCoKeyboard& keyboard() const { return keyboard_; }
    Kind kind() const { return kind_; }
    Start start() const { return start_; }
    bool hasExtendedBASIC() const { return hasExtendedBASIC_; }
    bool userTook() const { return userTook_; }
    int64_t framesSincePower() const { return framesSincePower_; }
    bool fastForwarding() const;
    // Extra frames of the last runFrame(); none: 400 within 14 ms (COCO_FF_FRAMES fixes a count).
    void setFastForwardFrames(std::optional<int64_t> frames) { ffFrames_ = frames; }
    int64_t lastExtraFrames() const { return lastExtraFrames_; }

private:
    void powerOn();
    void step();
    void startTick();
    void applyInput();
    void collectAudio();
    void typeCommand(const std::string& text);
    void loadFile(const CoCoCassette::File* file);
    std::optional<size_t> nextUnreadFile() const;
    std::optional<size_t> lastReadFile() const;
    void writeState(StateWriter& w) const;
    bool apply(const std::vector<uint8_t>& state);
    std::vector<uint8_t> loadBackup_;  // the state before a load, kept from load to load

    BuiltInSystem system_;
    std::string title_;
    double frameRate_ = 60, pixelAspectRatio_ = 1;
    std::unique_ptr<CoCoMachine> machine_;
    CoCoKeyboard keyboard_;
    // Starts as a copy of one black picture (a single memory copy, where filling it was
    // much of building a core in the fuzz build).
    static const std::vector<uint32_t>& blackOutput();
    // Black until the first picture is drawn: made then, as a core is often built only
    // to be refused or replaced, and the picture is half a megabyte.
    std::vector<uint32_t> output_;
    AudioAccumulator audio_{32768};
    std::vector<float> scratch_ = std::vector<float>(8192);
    uint32_t crc_ = 0;
    Kind kind_ = Kind::cartridge;
    Start start_ = Start::waiting;
    int64_t framesSincePower_ = 0;
    uint32_t consoleWas_ = 0;
    int64_t followUps_ = 0;
    int64_t ranFile_ = -1;
    bool userTook_ = false;
    bool hasExtendedBASIC_ = true;
    int64_t framesSinceTapeRead_ = 0;
    int64_t tapeReadsSeen_ = 0;
    bool motorWasOn_ = false;
    int64_t promptFrames_ = 0;
    int64_t hostFrames_ = 0;
    std::array<uint32_t, 2> pads_{};
    std::array<std::pair<double, double>, 2> sticks_{};
    std::optional<int64_t> ffFrames_;
    int64_t lastExtraFrames_ = 0;
    std::string diskCommand_ = "DIR\r";
    int64_t framesSinceDiskBusy_ = 1000;

public:
    const std::string& diskCommand() const { return diskCommand_; }
};

std::unique_ptr<EmulatorCore> makeCoCoCore(BuiltInSystem system, const std::vector<uint8_t>& rom,
                                           const std::string& name, const CoreContext& context);

}  // namespace vantile::coco
