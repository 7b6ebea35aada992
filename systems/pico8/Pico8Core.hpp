#pragma once
// The PICO-8 core: the console machine behind its host functions, with the cartridge
// language's interpreter. One machine frame per video frame; the 22,050 Hz sound
// resampled to 48 kHz stereo; the cartridge's 256 bytes of cart data as battery
// memory; save states are the host's authenticated states, passed through unchanged.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "emukit/PCMResampler.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct pico8host;

namespace vantile::p8 {

// Where the key that signs save states comes from. The app installs one that asks its
// keychain; without one (or when it answers nothing) the key is a per-install file of
// 32 random bytes, mode 0600, in the key folder. No key: no states are made or loaded.
using StateKeyProvider = std::function<std::optional<std::vector<uint8_t>>()>;
void setStateKeyProvider(StateKeyProvider provider);
// The folder of the key file: Vantile's configuration folder unless set (tests).
void setStateKeyFolder(std::optional<std::filesystem::path> folder);
// The key the cores use now (the provider's, else the file's), or nothing.
std::optional<std::vector<uint8_t>> currentStateKey();

// Seeds of new machines: PICO8_SEED (read at every open, creation and reset) fixes
// it, else a fresh random one.
struct Pico8Switches {
    std::optional<uint32_t> seed;
    static Pico8Switches get();
    static std::optional<uint32_t> parseSeed(const char* text);
};

class Pico8Core final : public PointerCore {
public:
    // Throws EmulatorError::unsupportedROM when the cartridge cannot be read.
    Pico8Core(const std::vector<uint8_t>& cart, const std::string& name);
    ~Pico8Core() override;
    Pico8Core(const Pico8Core&) = delete;
    Pico8Core& operator=(const Pico8Core&) = delete;

    BuiltInSystem system() const override { return BuiltInSystem::pico8; }
    std::string title() const override { return title_; }
    double frameRate() const override { return 60.0; }
    int videoWidth() const override { return 128; }
    int videoHeight() const override { return 128; }
    double pixelAspectRatio() const override { return 1.0; }
    const uint32_t* framebuffer() const override { return pixels_.data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override;
    std::optional<std::vector<uint8_t>> batteryRAM() const override { return battery_; }
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override;
    std::optional<std::vector<uint8_t>> saveState() override;
    bool loadState(const std::vector<uint8_t>& state) override;

    void pointerEvent(double x, double y, bool isDown) override;
    bool isClickable(double, double) override { return false; }

    // The display title of a file name: its last path component without ".png", then
    // without ".p8" (letter case ignored).
    static std::string titleOf(const std::string& name);
    // The PICO-8 button mask of a pad word (and, for player 1, the console word).
    static uint32_t buttonMask(uint32_t pad, uint32_t console);
    pico8host* host() { return host_; }

private:
    static pico8host* open(const std::vector<uint8_t>& cart);
    void installKey();

    std::string title_;
    std::vector<uint8_t> cart_;
    pico8host* host_ = nullptr;
    std::vector<uint32_t> pixels_ = std::vector<uint32_t>(128 * 128, 0xFF000000u);
    PCMResampler resampler_{22050.0, 48000.0, 1024};
    AudioAccumulator audio_{32768};
    std::array<int16_t, 512> sound_{};
    uint32_t pads_[2] = {0, 0};
    uint32_t console_ = 0;
    int mouseX_ = 0, mouseY_ = 0;
    bool mouseDown_ = false, mousePressUnseen_ = false;
    std::optional<std::vector<uint8_t>> battery_;
    std::optional<std::vector<uint8_t>> key_;
    bool keyLooked_ = false;
};

std::unique_ptr<EmulatorCore> makePico8Core(const std::vector<uint8_t>& rom, const std::string& name,
                                            const CoreContext& context);

}  // namespace vantile::p8
