#pragma once
// The Virtual Boy as an EmulatorCore. No firmware: the processor starts in the cartridge.
// The two eyes' pictures are composed by the global "Virtual Boy Display" setting: the
// left eye alone, both side by side, or red and cyan glasses.
//
// Diagnostics (environment, printed to standard output):
//   VB_DEBUG=n   a status line every n frames
//   VB_PCHIST=n  after frame n, the 40 most executed instruction addresses of that frame

#include "emukit/AudioAccumulator.hpp"
#include "emukit/EmulatorCore.hpp"
#include "emukit/SystemSettings.hpp"
#include "systems/virtualboy/VirtualBoyMachine.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::vb {

class VirtualBoyCore final : public EmulatorCore {
public:
    VirtualBoyCore(const std::vector<uint8_t>& rom, const std::string& name);
    ~VirtualBoyCore() override;

    BuiltInSystem system() const override { return BuiltInSystem::virtualBoy; }
    std::string title() const override { return title_; }
    double frameRate() const override { return 50.0; }
    int videoWidth() const override { return videoWidth_; }
    int videoHeight() const override { return 224; }
    double pixelAspectRatio() const override { return 1.0; }
    const uint32_t* framebuffer() const override;
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override;
    std::optional<std::vector<uint8_t>> batteryRAM() const override;
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override;
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    bool loadState(const std::vector<uint8_t>& state) override;
    // Whether a save now would be exactly these bytes (compared as it is written, none
    // kept: a test's or fuzz program's check of a refused load). `blocks`: how the large
    // memories are compared (StateWriter::BlockCheck), else byte for byte.
    bool stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks = nullptr) const;
    // Fuzz-only: loadState with two shortcuts of the state fuzz program's round, the same
    // result when what they say holds. The video memory, work RAM and shown pictures
    // already hold `state`'s bytes but in [changedFrom, changedTo) (offsets into it): all
    // of the state is read and checked as loadState does, but of those memories only the
    // changed bytes are copied, once the state has passed (half a megabyte a load
    // otherwise compares with what they hold). With `mustLoad` the caller stops if the
    // state is refused (the real one loaded back), so no snapshot is taken to go back to.
    bool loadStateOver(const std::vector<uint8_t>& state, size_t changedFrom, size_t changedTo, bool mustLoad);

    // Fuzz-only: this core as VirtualBoyCore(rom, name) builds one, without building one
    // (its buffers, a fresh mapping each under the sanitizers, are most of a new core's
    // cost there). The same refusal (EmulatorError, the core unchanged).
    void rebuild(const std::vector<uint8_t>& rom, const std::string& name);

    VirtualBoyMachine& machine() { return *machine_; }
    int64_t frameNumber() const { return frameNumber_; }

    // The cartridge header's title (Shift JIS), or none.
    static std::optional<std::string> headerTitle(const std::vector<uint8_t>& rom);

private:
    // Room for a whole state, reserved before a save (see saveStateInto).
    static constexpr size_t stateRoom = 700000;
    static const std::vector<uint32_t>& blackPicture();
    void composePicture(VirtualBoyDisplay mode) const;
    void drawPicture(VirtualBoyDisplay mode) const;
    // The state, or (`memories` false) the snapshot a refused load goes back to, without
    // the large memories (VirtualBoyMachine::save).
    void write(StateWriter& w, bool memories) const;
    // The bytes of a state at which the memories differ from it (loadStateOver), or all
    // of them (none given).
    struct Changed {
        size_t from, to;
    };
    bool apply(const std::vector<uint8_t>& state, bool memories, const Changed* changed = nullptr);
    bool load(const std::vector<uint8_t>& state, const Changed* changed, bool mustLoad);

    std::string title_;
    std::unique_ptr<VirtualBoyMachine> machine_;
    AudioAccumulator audio_{32768};
    // Empty until the first picture (blackPicture() is shown), then as wide as the widest
    // picture composed.
    mutable std::vector<uint32_t> pixels_;
    mutable int videoWidth_ = 384;
    // A loaded state's picture is composed when it is first shown (framebuffer), in the
    // display chosen at the load, or not at all when a frame runs first: a load that is
    // followed by a frame (a fuzz program's) draws nothing.
    mutable bool pictureDue_ = false;
    VirtualBoyDisplay dueDisplay_ = VirtualBoyDisplay::singleView;
    int64_t debugEvery_ = 0;
    int64_t frameNumber_ = 0;
    std::vector<uint8_t> loadBackup_;
};

// Throws EmulatorError.unsupportedROM for files under 1,024 bytes.
std::unique_ptr<EmulatorCore> makeVirtualBoyCore(const std::vector<uint8_t>& rom, const std::string& name);

}  // namespace vantile::vb
