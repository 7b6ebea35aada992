#pragma once
// The ZX Spectrum as an EmulatorCore: one tape (.tap, .tzx) or snapshot
// (.sna, .z80) on a 48K or 128K machine, with the host keyboard, the pad as a
// joystick and the console's tape buttons. Tapes start by themselves: the model is
// chosen from the tape, the loading command is typed once the ROM waits for a key,
// extra frames run while the tape loads, and a 48K load that crashes or falls back
// to BASIC is tried again on the 128K.
//
// The ROMs come from the user's BIOS folder: "zx48.rom" (16 KiB, always needed) and
// "zx128.rom" (32 KiB: the 128K editor ROM, then the 48K BASIC ROM) for the 128K.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/zxspectrum/SpectrumMachine.hpp"
#include "systems/zxspectrum/SpectrumSnapshot.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantile::zx {

class SpectrumCore final : public KeyboardCore, public AchievementCore {
public:
    enum class AutoLoad : uint8_t { notNeeded = 0, waiting = 1, typed = 2 };

    static constexpr const char* rom48Name = "zx48.rom";
    static constexpr const char* rom128Name = "zx128.rom";
    static const char* const missing48Text;
    static const char* const missing128Text;
    // CRC-32s of whole tape files known to need the 128K.
    static const std::set<uint32_t> known128K;

    // `rom48` and `rom128` are the ROM images as found (none when missing; a wrong
    // size counts as missing). Throws EmulatorError.
    SpectrumCore(const std::vector<uint8_t>& file, const std::string& name, std::optional<std::vector<uint8_t>> rom48,
                 std::optional<std::vector<uint8_t>> rom128);

    BuiltInSystem system() const override { return BuiltInSystem::zxspectrum; }
    std::string title() const override { return title_; }
    double frameRate() const override;
    int videoWidth() const override { return SpectrumVideo::width; }
    int videoHeight() const override { return SpectrumVideo::height; }
    double pixelAspectRatio() const override { return 1.0; }
    const uint32_t* framebuffer() const override { return output_.data(); }
    OverscanInsets overscan() const override { return {24, 24, 16, 16}; }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override { start(); }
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

    int achievementConsoleID() const override { return 59; }
    std::optional<uint8_t> achievementByte(uint32_t address) override;

    // A tape's hardware list or names call for the 128K.
    static bool needs128K(const TapePlayer& tape, const std::string& name);

    SpectrumMachine& machine() { return *machine_; }
    const SpectrumMachine& machine() const { return *machine_; }
    SpectrumModel model() const { return model_; }
    AutoLoad autoLoad() const { return autoLoad_; }
    bool isTape() const { return isTape_; }
    int64_t framesSincePower() const { return framesSincePower_; }
    int64_t hostFrames() const { return hostFrames_; }
    int64_t framesBackInBASIC() const { return framesBackInBASIC_; }
    // Extra machine frames the last runFrame() ran while the tape loaded.
    int64_t lastExtraFrames() const { return lastExtraFrames_; }

    // The ROM-loader trap for this machine and every rebuilt one (on unless ZX_NO_TRAPS).
    void setTapeTraps(bool on);
    // Most extra frames per runFrame(); none: 400 within about 14 ms of host time
    // (ZX_FF_FRAMES sets a fixed count, as this does).
    void setFastForwardLimit(std::optional<int64_t> frames) { fastForwardLimit_ = frames; }

private:
    void start();
    void rebuild(SpectrumModel model);
    void autoLoadTick();
    void machineStep();
    void collectAudio();
    void syncModifiers(HostModifiers modifiers);
    bool apply(const std::vector<uint8_t>& state);

    std::string title_;
    std::unique_ptr<SpectrumMachine> machine_;
    SpectrumModel model_ = SpectrumModel::k48;
    std::vector<uint8_t> rom48_;
    std::optional<std::vector<uint8_t>> rom128_;
    bool isTape_ = false;
    std::vector<uint8_t> fileData_;
    std::string fileName_;
    std::optional<SpectrumSnapshot> snapshot_;
    AudioAccumulator audio_{32768};
    std::vector<uint32_t> output_ = std::vector<uint32_t>(SpectrumVideo::width * SpectrumVideo::height, 0xFF000000u);
    std::vector<float> scratch_ = std::vector<float>(8192);
    uint32_t crc_ = 0;
    uint32_t consoleWas_ = 0;
    AutoLoad autoLoad_ = AutoLoad::notNeeded;
    int64_t framesSincePower_ = 0;
    int64_t hostFrames_ = 0;
    int64_t framesBackInBASIC_ = 0;
    bool dumpedAtBlock_ = false;
    int64_t lastExtraFrames_ = 0;
    bool tapeTraps_ = true;
    std::optional<int64_t> fastForwardLimit_;
    std::vector<uint8_t> loadBackup_;  // the core before a load, kept between loads
};

// Asks the context for "zx48.rom" and "zx128.rom"; throws EmulatorError.
std::unique_ptr<EmulatorCore> makeSpectrumCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                 const CoreContext& context);

}  // namespace vantile::zx
