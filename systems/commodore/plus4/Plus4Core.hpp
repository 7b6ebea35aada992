#pragma once
// The Plus/4 as an EmulatorCore: a tape, program file or zip of them, PAL or NTSC from
// the name's tags (or the tape's header), the user's ROMs, a start by typing once BASIC
// shows READY., fast tape loading with the Commodore key tapped at the tape-found wait,
// two joysticks, the tape buttons and states.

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
#include "systems/commodore/common/ProgramFiles.hpp"
#include "systems/commodore/plus4/Plus4.hpp"

namespace vantile::plus4 {

class Plus4Core final : public ForwardingKeyboardCore<Plus4Core> {
public:
    static constexpr const char* missingROMsText =
        "The Plus/4 needs its ROMs: plus4_basic.bin and plus4_kernal.bin. Choose the folder they are in in "
        "Settings ▸ BIOS.";
    enum class Kind { tape, program };
    enum class Start : int64_t { waiting = 0, typed = 1 };

    // Throws EmulatorError (media errors before missing firmware).
    Plus4Core(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context);

    BuiltInSystem system() const override { return BuiltInSystem::plus4; }
    std::string title() const override { return title_; }
    double frameRate() const override { return frameRate_; }
    int videoWidth() const override { return MOS7360::pictureWidth; }
    int videoHeight() const override { return machine_->ted.visibleHeight; }
    double pixelAspectRatio() const override { return aspect_; }
    const uint32_t* framebuffer() const override { return output_.data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override { return static_cast<int>(audio_.read(into, maxFrames)); }
    std::optional<std::vector<uint8_t>> batteryRAM() const override { return std::nullopt; }
    void setBatteryRAM(std::optional<std::vector<uint8_t>>) override {}
    std::optional<std::vector<uint8_t>> saveState() override;
    bool loadState(const std::vector<uint8_t>& state) override;


    Plus4& machine() { return *machine_; }
    Kind kind() const { return kind_; }
    Start start() const { return start_; }
    int64_t framesSincePower() const { return framesSincePower_; }
    bool portsSwapped() const { return portsSwapped_; }
    // Fast-forward limits: frames per call when set, else host time and 400 frames.
    std::optional<int64_t> fastForwardFrames;
    std::function<std::chrono::nanoseconds()> clock = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };

    static bool ntscFromName(const std::string& name, const cbm::Datassette* firstTape);
    // The KERNAL waits for the Commodore key after it found a tape's header.
    static bool inFoundWait(const Plus4& m);
    // Writes at most ten characters into the KERNAL's keyboard buffer.
    void type(const std::string& text);

private:
    void step();
    void startTick();
    void relinkBASIC(uint32_t from, uint32_t end);
    void drainSound(bool keep);
    void publish();
    bool apply(const std::vector<uint8_t>& state);

    std::string title_;
    std::unique_ptr<Plus4> machine_;
    std::vector<uint32_t> output_;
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

}  // namespace vantile::plus4
