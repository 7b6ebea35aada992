#pragma once
// System 22 and Super System 22 as the app sees them: the factory that turns a set's zip
// archive (with its parent's and the two firmware archives) into a board, and the core
// adapting the board to EmulatorCore with the light-gun, analog, dual-analog and
// trigger capabilities. The board's sound comes at 85,333 1/3 frames a second and is
// resampled to 48 kHz.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "emukit/PCMResampler.hpp"
#include "systems/namco22/board/Namco22Board.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::namco22 {

// The core's developer switches (listed in ../Diagnostics.md), read from the environment
// once, on first use, and settable from code (tests, tools).
struct Namco22Diagnostics {
    std::optional<int> scale;  // SN22_SCALE: the render scale in place of the setting
    int debugEvery = 0;        // SN22_DEBUG: a status line every N frames (0: off)
    bool shared = false;       // SN22_SHARED: each status line adds the sound board and shared RAM

    // A decimal integer with an optional sign; none for no text, empty or anything else.
    static std::optional<int> parseInteger(const char* text);
};

class Namco22Core final : public DualAnalogCore, public TriggerCore, public LightGunCore {
public:
    static constexpr double kSoundRate = 85333.33333333333;

    // The renderer is chosen here, on the launch thread: at a scale of 2, 3, 4 or 8 the
    // board draws on the GPU when a context can be made (`make`, the headless context
    // by default), else in software at 640 x 480.
    explicit Namco22Core(std::unique_ptr<Namco22Board> board, const Namco22GL::ContextMaker& make = {});

    static Namco22Diagnostics& diagnostics();

    BuiltInSystem system() const override { return BuiltInSystem::namco22; }
    std::string title() const override { return board_->roms->set.title; }
    double frameRate() const override { return 59.904059904059906; }
    int videoWidth() const override { return width_; }
    int videoHeight() const override { return height_; }
    double pixelAspectRatio() const override { return 1.0; }
    const uint32_t* framebuffer() const override {
        return board_->framePixels ? board_->framePixels : black_.data();
    }
    int audioSampleRate() const override { return 48000; }

    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override { return static_cast<int>(audio_.read(into, maxFrames)); }
    std::optional<std::vector<uint8_t>> batteryRAM() const override;
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override;
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    // Checks the whole stream (set, board rows, device block, resampler) before any of
    // it is applied; a refused state leaves the core as it was.
    bool loadState(const std::vector<uint8_t>& state) override;
    // loadState for a caller that knows the machine's memories hold `state`'s bytes but
    // for its bytes [changedFrom, changedTo): the RAM, the serial buffer, the shared RAM,
    // the EEPROM, the device block's items of ns22_state_over_whole_below bytes or more
    // and the picture the last load kept (a state edited in place over the one loaded,
    // or put back after one; or a run's writes to them put back, as a fuzz program's
    // watch of them does). Read and checked whole, the same refusals, and of those
    // memories only the changed bytes copied, all else whole. Ends where loadState would.
    bool loadStateOver(const std::vector<uint8_t>& state, size_t changedFrom, size_t changedTo);
    // Whether a save now would be `state` byte for byte, compared as it is written (no
    // save of the picture and the device block's megabytes for it); `blocks`, when given,
    // compares the large blocks (a fuzz program's watch of what was written since they
    // last matched).
    bool stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks = nullptr) const;
    const std::string& stateError() const { return stateError_; }

    void setStick(int port, double x, double y) override;
    void setRightStick(int port, double x, double y) override;
    void setTriggers(int port, double left, double right) override;
    bool hasLightGun() const override { return board_->io.ports == "timecris"; }
    void gunAim(std::optional<double> x, std::optional<double> y) override;
    void gunButtons(bool trigger, bool reload) override;

    Namco22Board& board() { return *board_; }
    // The scale asked for (SN22_SCALE, else the setting) and, when the picture is drawn in
    // software after all, why.
    int renderScale() const { return renderScale_; }
    bool enhanced() const { return board_->enhanced != nullptr; }
    const std::string& fallbackReason() const { return fallbackReason_; }
    // The SN22_DEBUG lines: the banner, and the status line (with SN22_SHARED, followed by
    // the sound-processor line and the shared-RAM line), each ending in a new line.
    std::string banner() const;
    std::string statusLines() const;

private:
    void write(StateWriter& w) const;  // the save's rows, for saveStateInto and stateEquals
    bool load(const std::vector<uint8_t>& state, std::span<const uint8_t> changed);  // see Namco22Board::load

    std::unique_ptr<Namco22Board> board_;
    int width_ = 640, height_ = 480;
    std::vector<uint32_t> black_;
    AudioAccumulator audio_{32768};
    std::unique_ptr<PCMResampler> resampler_;
    std::unique_ptr<PCMResampler> spare_;  // what a load reads the resampler's record into
    std::string stateError_;
    int renderScale_ = 1;
    std::string fallbackReason_;
};

// The factory of the emulation row: the set's archive, its file name and the context.
std::unique_ptr<EmulatorCore> makeNamco22Core(const std::vector<uint8_t>& archive, const std::string& name,
                                              const CoreContext& context);
// The same over extra ROM rows (tests); the concrete core.
std::unique_ptr<Namco22Core> makeNamco22Core(const std::vector<uint8_t>& archive, const std::string& name,
                                             const CoreContext& context, const Namco22Rows* extraRows,
                                             const Namco22GL::ContextMaker& make = {});

}  // namespace vantile::namco22
