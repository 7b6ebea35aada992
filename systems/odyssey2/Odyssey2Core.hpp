#pragma once
// Odyssey 2 (Videopac) cartridges as an EmulatorCore with the console keyboard on the
// host keyboard. The BIOS and the 8244's character ROM come from the user's BIOS folder.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/odyssey2/Odyssey2Machine.hpp"

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantile::odyssey2 {

class Odyssey2Core final : public KeyboardCore {
public:
    static constexpr int width = I8244::width;
    static constexpr int height = I8244::height;
    static const char* const missingBIOSText;
    static const char* const missingCharsetText;

    // Exactly `size` bytes of the first usable file: one name at a time, a short file
    // passed over, then the named member of each archive.
    static std::optional<std::vector<uint8_t>> find(const CoreContext& context, const std::vector<std::string>& names,
                                                    const std::vector<std::string>& zips, const std::string& member,
                                                    size_t size);
    // PAL for European and Videopac names that do not say USA.
    static bool isPAL(const std::string& name);

    // Throws EmulatorError for a cartridge under 1 KB or over 64 KB.
    // Refuses a file too small or too large to be a cartridge, naming it and the system.
    static void checkCartridge(const std::vector<uint8_t>& rom, const std::string& name);
    Odyssey2Core(const std::vector<uint8_t>& rom, const std::string& name, const std::vector<uint8_t>& bios,
                 const std::vector<uint8_t>& charset);

    BuiltInSystem system() const override { return BuiltInSystem::odyssey2; }
    std::string title() const override { return title_; }
    double frameRate() const override { return frameRate_; }
    int videoWidth() const override { return width; }
    int videoHeight() const override { return height; }
    double pixelAspectRatio() const override { return pixelAspectRatio_; }
    const uint32_t* framebuffer() const override { return output_.data(); }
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
    void modifiersChanged(HostModifiers) override {}
    bool keepsEscapeKey() const override { return false; }
    bool wantsCommandKeys() const override { return false; }
    void releaseAllKeys() override;

    Odyssey2Machine& machine() { return *machine_; }
    uint32_t crc() const { return crc_; }

private:
    bool apply(const std::vector<uint8_t>& state);
    void writeState(StateWriter& w) const;
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept from load to load
    void collectAudio();
    void updateKeyRows();
    void convertPicture();

    std::string title_;
    double frameRate_ = 60;
    double pixelAspectRatio_ = 1;
    std::unique_ptr<Odyssey2Machine> machine_;
    AudioAccumulator audio_{32768};
    std::vector<uint32_t> output_ = std::vector<uint32_t>(width * height, 0xFF000000u);
    // The chip's picture as output_ last showed it: most of a frame's picture is the one
    // before, so only the runs of eight dots that changed are converted again.
    std::vector<uint8_t> shown_ = std::vector<uint8_t>(width * height);
    bool shownValid_ = false;
    std::vector<float> scratch_ = std::vector<float>(4096);
    uint32_t crc_ = 0;
    uint32_t consoleWas_ = 0;
    std::array<uint32_t, 2> pads_{};
    bool secondPadUsed_ = false;
    std::set<int> keyboardKeys_;  // matrix positions row * 8 + column held on the host keyboard
    std::set<int> padKeys_;       // and through pad buttons
};

// Looks up the BIOS, then the character ROM; throws EmulatorError.missingBIOS for either.
std::unique_ptr<EmulatorCore> makeOdyssey2Core(const std::vector<uint8_t>& rom, const std::string& name,
                                               const CoreContext& context);

}  // namespace vantile::odyssey2
