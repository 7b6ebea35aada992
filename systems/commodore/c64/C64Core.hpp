#pragma once
// The Commodore 64 as an EmulatorCore: a program file or tapes (plain or zipped), PAL or
// NTSC from the name's tags, the user's three ROMs, a start by itself once BASIC shows
// READY., the two joysticks, the tape buttons and port swap, and states.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "emukit/ForwardingKeyboardCore.hpp"
#include "systems/commodore/CommodoreCores.hpp"
#include "systems/commodore/c64/C64.hpp"
#include "systems/commodore/common/ProgramFiles.hpp"

namespace vantile::c64 {

class C64Core final : public ForwardingKeyboardCore<C64Core> {
public:
    static constexpr const char* missingROMsText =
        "The C64 needs its ROMs: c64_basic.bin, c64_kernal.bin and c64_chargen.bin. Choose the folder they are "
        "in in Settings ▸ BIOS.";
    static constexpr int width = 384;
    enum class Kind { tape, program };
    enum class Start : int64_t { waiting = 0, typed = 1 };

    // Throws EmulatorError (media errors before missing firmware) or the archive's error.
    C64Core(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context);

    BuiltInSystem system() const override { return BuiltInSystem::c64; }
    std::string title() const override { return title_; }
    double frameRate() const override { return frameRate_; }
    int videoWidth() const override { return width; }
    int videoHeight() const override { return machine_->vic.visibleHeight; }
    double pixelAspectRatio() const override { return aspect_; }
    // The chip's own picture: it only changes inside runFrame.
    const uint32_t* framebuffer() const override { return machine_->vic.pixels.data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override { return static_cast<int>(audio_.read(into, maxFrames)); }
    std::optional<std::vector<uint8_t>> batteryRAM() const override { return std::nullopt; }
    void setBatteryRAM(std::optional<std::vector<uint8_t>>) override {}
    std::optional<std::vector<uint8_t>> saveState() override;
    bool loadState(const std::vector<uint8_t>& state) override;


    C64& machine() { return *machine_; }
    Kind kind() const { return kind_; }
    Start start() const { return start_; }
    int64_t framesSincePower() const { return framesSincePower_; }
    bool portsSwapped() const { return portsSwapped_; }
    // Fast-forward limits: frames per call when set (tests), else host time and 400 frames.
    std::optional<int64_t> fastForwardFrames;
    std::function<std::chrono::nanoseconds()> clock = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };

    // A decimal count with an optional sign; none for anything else.
    static std::optional<int64_t> parseFrames(const char* text);

    // BASIC shows READY. with an empty keyboard buffer and the cursor waiting.
    static bool basicWaiting(const C64& m, int64_t framesSincePower);

private:
    void step();
    void startTick();
    void type(const std::string& text);
    void relinkBASIC(uint32_t from, uint32_t end);
    void drainSound(bool keep);
    // The core's own fields of a state, after the machine's.
    struct CoreFields {
        Start start = Start::waiting;
        int64_t frames = 0;
        uint32_t console = 0;
        bool swapped = false;
    };
    // Reads a whole state into `machine`, the core's fields into `fields`.
    bool read(C64& machine, const std::vector<uint8_t>& state, CoreFields& fields) const;
    bool apply(const std::vector<uint8_t>& state);

    std::string title_;
    std::unique_ptr<C64> machine_;
    // Built like machine_ on the first load; every state is read into it first.
    std::unique_ptr<C64> spare_;
    AudioAccumulator audio_{32768};
    std::vector<float> scratch_ = std::vector<float>(8192);
    uint32_t crc_ = 0;
    Kind kind_ = Kind::program;
    std::optional<cbm::Program> program_;
    Start start_ = Start::waiting;
    int64_t framesSincePower_ = 0;
    uint32_t consoleWas_ = 0;
    bool portsSwapped_ = false;
    double frameRate_ = 50.0, aspect_ = 1.0;
};

}  // namespace vantile::c64
