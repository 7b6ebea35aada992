#pragma once
// MSX cartridges on an MSX2 with the C-BIOS firmware that the program carries.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "emukit/ForwardingKeyboardCore.hpp"
#include "emukit/StateMemories.hpp"
#include "systems/msx/MSX2Machine.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::msx {

class MSX2Core final : public ForwardingKeyboardCore<MSX2Core, false> {
public:
    struct Firmware {
        std::vector<uint8_t> main, logo, sub;
    };
    // The C-BIOS images from the program's resources, or none when one is missing.
    static std::optional<Firmware> loadFirmware();

    // Throws EmulatorError for images outside 8 KB ... 2 MB.
    MSX2Core(const std::vector<uint8_t>& rom, const std::string& name, const Firmware& firmware);

    BuiltInSystem system() const override { return BuiltInSystem::msx2; }
    std::string title() const override { return title_; }
    double frameRate() const override { return 3579545.0 / 59736.0; }
    int videoWidth() const override { return 544; }
    int videoHeight() const override { return outputHeight_; }
    double pixelAspectRatio() const override { return 8.0 / 7.0; }
    const uint32_t* framebuffer() const override { return output_.data(); }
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
    // Fuzz-only: loadState for a core whose RAM, VRAM and picture hold `state`'s bytes but
    // within its bytes [changedFrom, changedTo) (a fuzz program's edit of the state it
    // last loaded, or that state loaded back after the edit): read and checked whole, then
    // of those memories only the changed bytes copied, ending exactly as loadState. Where
    // they lie elsewhere in `state` than in the state last loaded, all are copied. With
    // `mustLoad` the caller stops if the state is refused (its own save loaded back), so
    // no snapshot is taken to go back to.
    bool loadStateOver(const std::vector<uint8_t>& state, size_t changedFrom, size_t changedTo,
                       bool mustLoad = false);
    // Fuzz-only: whether a save now would be `state`, compared as it is written.
    // `blocks`: how the large memories are compared (StateWriter::BlockCheck), else byte
    // for byte.
    bool stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks = nullptr) const;

    MSX2Machine& machine() { return *machine_; }

private:
    // The state with its RAM, VRAM and picture, or (`memories` false) without: the
    // snapshot a refused load goes back to.
    void write(std::vector<uint8_t>& into, bool memories) const;
    void writeBody(StateWriter& w, bool memories) const;
    struct Changed {
        size_t from, to;
    };
    // `changed`: the memories hold the state's bytes but there (loadStateOver).
    bool apply(const std::vector<uint8_t>& state, bool memories, const Changed* changed = nullptr);
    void copyPicture();

    std::string title_;
    std::unique_ptr<MSX2Machine> machine_;
    AudioAccumulator audio_{32768};
    std::vector<uint32_t> output_ = std::vector<uint32_t>(544 * 588, 0xFF000000u);
    int outputHeight_ = 486;
    // Whether output_ is the picture of the state last loaded (no frame shown since).
    bool outputLoaded_ = false;
    std::vector<float> scratch_ = std::vector<float>(8192);
    uint32_t crc_ = 0;
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept between loads
    // Where the memories lay in the state last loaded, and in the one being loaded.
    std::vector<StateMemories::Place> places_, placesRead_;
};

// Refuses disk and tape images with their own sentence before anything else.
std::unique_ptr<EmulatorCore> makeMSX2Core(const std::vector<uint8_t>& rom, const std::string& name,
                                           const CoreContext& context);

}  // namespace vantile::msx
