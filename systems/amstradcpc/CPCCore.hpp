#pragma once
// The Amstrad CPC 6128 as an EmulatorCore: discs in drive A (the game's and its
// companions, every side selectable), the user's OS, BASIC and AMSDOS ROMs, and a
// start by itself: 60 frames after power-on it types the best run command for the
// disc and, when BASIC comes back to its ready prompt, goes back to that moment and
// types the next one. While the disc is busy several frames run per host frame.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/amstradcpc/CPCMachine.hpp"
#include "systems/amstradcpc/DiskImage.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::cpc {

class CPCCore final : public KeyboardCore, public MultiDiskCore, public AchievementCore {
public:
    static constexpr const char* missingROMsText =
        "The Amstrad CPC needs its ROMs: cpc6128.rom (the OS and BASIC, 32 KiB) and amsdos.rom (16 KiB). Choose the "
        "folder they are in in Settings ▸ BIOS.";

    // `firmware`: OS then BASIC (32 KiB); `amsdos`: the disc ROM. Throws EmulatorError
    // (or the disc's own DiskError sentence as unsupportedROM).
    CPCCore(const std::vector<uint8_t>& file, const std::string& name, const std::vector<DiskFile>& others,
            const std::vector<uint8_t>& firmware, const std::vector<uint8_t>& amsdos);

    BuiltInSystem system() const override { return BuiltInSystem::amstradcpc; }
    std::string title() const override { return title_; }
    double frameRate() const override { return 50.080128205128204; }
    int videoWidth() const override { return GateArray::width; }
    int videoHeight() const override { return GateArray::height; }
    double pixelAspectRatio() const override { return 6.0 / 13.0; }
    // The Gate Array's finished picture: it stays put until the next frame ends, and a
    // power-on or a loaded state puts black or the state's picture there.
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

    void keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                  bool isDown) override;
    void modifiersChanged(HostModifiers modifiers) override;
    bool keepsEscapeKey() const override { return false; }
    bool wantsCommandKeys() const override { return false; }
    void releaseAllKeys() override;

    int diskCount() const override { return static_cast<int>(sides_.size()); }
    int currentDisk() const override { return currentDisk_; }
    void selectDisk(int index) override;

    int achievementConsoleID() const override { return 37; }
    std::optional<uint8_t> achievementByte(uint32_t address) override;

    struct Side {
        int file;
        int side;
    };
    struct DiscFile {
        std::string name;
        std::vector<uint8_t> data;
        DiskImage image;
    };

    CPCMachine& machine() { return *machine_; }
    const std::vector<DiscFile>& files() const { return files_; }
    const std::vector<Side>& sides() const { return sides_; }
    const std::vector<std::string>& autoRuns() const { return autoRuns_; }
    int autoRunIndex() const { return autoRunIndex_; }
    bool trialRunning() const { return trialSnapshot_.has_value(); }
    int64_t framesSincePower() const { return framesSincePower_; }
    // Replaces the chosen commands (the tests' and CPC_RUN's way in).
    void setAutoRuns(std::vector<std::string> commands) { autoRuns_ = std::move(commands); }
    // Fast loading bounds its extra frames by host time; tests comparing runs turn it off.
    void setFastLoading(bool on) { fastLoading_ = on; }

private:
    void insertDisc();
    void step();
    void checkTrial();
    void queueCommand();
    void collectAudio(bool keep);

    std::string title_;
    std::unique_ptr<CPCMachine> machine_;
    std::vector<DiscFile> files_;
    std::vector<Side> sides_;
    int currentDisk_ = 0;
    AudioAccumulator audio_{32768};
    std::vector<float> scratch_ = std::vector<float>(8192);
    uint32_t crc_ = 0;
    std::vector<std::string> autoRuns_;
    int autoRunIndex_ = 0;
    bool autoRunTyped_ = false;
    std::optional<std::vector<uint8_t>> trialSnapshot_;
    std::vector<uint8_t> loadBackup_;  // the state before a load, kept for its storage
    int64_t trialFrames_ = 0, readiesBefore_ = 0;
    int64_t framesSincePower_ = 0, hostFrames_ = 0;
    bool fastLoading_ = true;
};

// The factory row: the game's disc with the user's "cpc6128.rom" and "amsdos.rom".
std::unique_ptr<EmulatorCore> makeCPCCore(const std::vector<uint8_t>& rom, const std::string& name,
                                          const CoreContext& context);

}  // namespace vantile::cpc
