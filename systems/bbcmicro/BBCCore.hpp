#pragma once
// The BBC Micro Model B as an EmulatorCore: the launched disc in drive 0, the user's
// MOS, BASIC, DFS and teletext ROMs, and a start by itself (SHIFT held at power-on for
// an auto-boot disc, or the planned CHAIN / *RUN typed from frame 120). The written
// disc is the battery save.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/bbcmicro/BBCDisc.hpp"
#include "systems/bbcmicro/BBCMicro.hpp"
#include "systems/bbcmicro/BBCStart.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::bbc {

namespace BBCROMs {
struct Candidate {
    const char* name;
    uint32_t crc;
};
extern const std::vector<Candidate> mos, basic, dfs, teletext;
extern const std::vector<const char*> zips;
// By content first (any name, any of the sets), then a file of the right name of at
// least 960 bytes.
std::optional<std::vector<uint8_t>> find(const std::vector<Candidate>& candidates, const CoreContext& context);
}  // namespace BBCROMs

class BBCCore final : public KeyboardCore {
public:
    static constexpr const char* missingROMsText =
        "The BBC Micro needs its ROMs: os12.rom and basic2.rom (the set bbcb.zip), dnfs120.rom "
        "(bbc_acorn8271.zip) and the teletext ROM saa5050 (saa5050.zip). Choose the folder they are in in "
        "Settings ▸ BIOS.";
    static constexpr int breakKeyCode = 111;

    // Throws EmulatorError: missingBIOS before unsupportedROM.
    BBCCore(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context);

    BuiltInSystem system() const override { return BuiltInSystem::bbcmicro; }
    std::string title() const override { return title_; }
    double frameRate() const override { return 50.080128205128204; }
    int videoWidth() const override { return VideoULA::width; }
    int videoHeight() const override { return VideoULA::height; }
    double pixelAspectRatio() const override { return 12.0 / 13.0; }
    const uint32_t* framebuffer() const override { return machine_->ula.frame.data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override { return static_cast<int>(audio_.read(into, maxFrames)); }
    std::optional<std::vector<uint8_t>> batteryRAM() const override;
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override;
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    // Whether a save now would be `state` byte for byte, compared as it is written (no
    // save written for it).
    bool stateEquals(const std::vector<uint8_t>& state);
    bool loadState(const std::vector<uint8_t>& state) override;

    void keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                  bool isDown) override;
    void modifiersChanged(HostModifiers modifiers) override;
    bool keepsEscapeKey() const override { return true; }
    bool wantsCommandKeys() const override { return false; }
    void releaseAllKeys() override;

    BBCMicro& machine() { return *machine_; }
    const BBCDisc& disc() const { return disc_; }
    bool boots() const { return boots_; }
    const std::vector<BBCStart::Stroke>& typed() const { return typed_; }
    int64_t framesSincePower() const { return framesSincePower_; }

private:
    void write(StateWriter& w);  // the save's fields, for saveStateInto and stateEquals
    bool apply(const std::vector<uint8_t>& state);
    std::vector<uint8_t> loadBackup_;  // the state before a load, kept from load to load
    void set(int column, int row, bool pressed);

    std::string title_;
    BBCDisc disc_;
    std::unique_ptr<BBCMicro> machine_;
    uint32_t crc_ = 0;
    AudioAccumulator audio_{32768};
    std::vector<float> scratch_ = std::vector<float>(8192);
    int64_t framesSincePower_ = 0;
    bool boots_ = false;
    std::vector<BBCStart::Stroke> typed_;
    std::array<uint8_t, 16> hostKeys_{}, padKeys_{};
    uint32_t pad_ = 0;
    bool timeLog_ = false;
};

std::unique_ptr<EmulatorCore> makeBBCCore(const std::vector<uint8_t>& rom, const std::string& name,
                                          const CoreContext& context);

}  // namespace vantile::bbc
