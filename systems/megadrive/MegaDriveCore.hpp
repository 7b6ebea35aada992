#pragma once
// The Mega Drive behind the core contract: checks and prepares the cartridge image,
// derives the title and the video standard, and turns each emulated frame into a
// picture, 48 kHz stereo sound and, on request, a save state.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/megadrive/MegaDriveMachine.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantile::md {

// What an add-on under the console brings to the core beyond the machine's bus: its
// battery and its developer switches around each frame. The Mega-CD's is in megacd/.
class MegaDriveCoreExtension {
public:
    virtual ~MegaDriveCoreExtension() = default;
    virtual void beforeFrame(MegaDriveMachine& machine) = 0;
    virtual void afterFrame(MegaDriveMachine& machine) = 0;
    virtual std::vector<uint8_t> battery() const = 0;
    virtual void setBattery(const std::vector<uint8_t>& data) = 0;
};

class MegaDriveCore final : public AchievementCore {
public:
    enum class Region { usa, japan, europe };

    // Throws EmulatorError for files that are not a playable cartridge.
    MegaDriveCore(const std::vector<uint8_t>& rom, const std::string& name, BuiltInSystem system);
    // A core around a machine an add-on's factory has built and powered on (the
    // Mega-CD's, megacd/SegaCDCore.cpp), with the add-on's share of the core.
    MegaDriveCore(BuiltInSystem system, std::string title, uint32_t crc, bool pal,
                  std::unique_ptr<MegaDriveMachine> machine, std::unique_ptr<MegaDriveCoreExtension> extension);

    static Region region(const std::string& name, const std::string& header);
    static bool is32X(const std::vector<uint8_t>& rom);
    // Throws for a file too small to hold a cartridge's vectors and header; the 32X's
    // factory calls it before it looks for firmware.
    static void refuseTooSmall(const std::vector<uint8_t>& rom, const std::string& name, BuiltInSystem system);
    // The header title rule: the file name when the header gives nothing printable.
    static std::string titleFrom(const std::vector<uint8_t>& image, const std::string& name);

    // Another cartridge in this Mega Drive, leaving the core as one newly built for it
    // would be (the picture and sound buffers are kept: cheaper than a new core when
    // cartridges come one after another). Throws EmulatorError, changing nothing, for an
    // image that cannot be one; cores with an add-on refuse.
    void loadCartridge(const std::vector<uint8_t>& rom, const std::string& name);

    BuiltInSystem system() const override { return system_; }
    std::string title() const override { return title_; }
    double frameRate() const override { return frameRate_; }
    int videoWidth() const override { return videoWidth_; }
    int videoHeight() const override { return videoHeight_; }
    double pixelAspectRatio() const override { return videoHeight_ <= 240 ? linePixelAspect_ : 2 * linePixelAspect_; }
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
    // Whether a save taken now would be `state` byte for byte, compared as it is written
    // (no save of the memories and the picture made for it).
    bool stateEquals(const std::vector<uint8_t>& state) const { return stateEquals(state, nullptr); }
    // Fuzz-only: the same with the memories' blocks compared by `blocks` (a fuzz program's
    // memory watch, which compares only what was written since they last matched).
    bool stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks) const;
    // Fuzz-only: loadState for a core whose memories and picture hold `state`'s bytes but
    // in its bytes [changedFrom, changedTo) (a fuzz program's edit of the state the core
    // holds, its own save of that, or the state again after them): read and checked
    // whole as loadState does, then of the memories and the picture only those bytes
    // copied (where they differ). Where the memories lie elsewhere in `state` than in the
    // last state loaded, all are taken, and by every load over up to the next `mustLoad`
    // one. `mustLoad`: a state known to load (the core's own save), read with no snapshot
    // to go back to (refused, the core is left part loaded).
    bool loadStateOver(const std::vector<uint8_t>& state, size_t changedFrom, size_t changedTo, bool mustLoad);

    int achievementConsoleID() const override { return 1; }
    std::optional<uint8_t> achievementByte(uint32_t address) override;

    MegaDriveMachine& machine() { return *machine_; }
    MegaDriveCoreExtension* extension() { return extension_.get(); }
    uint32_t crc() const { return crc_; }
    float mixLevel = 1.0f;

private:
    void copyPicture();
    void clearPicture();
    void collectAudio();
    // A whole state, or (`whole` false) the snapshot a refused load goes back to, without
    // the machine's memories and the picture.
    void write(std::vector<uint8_t>& into, bool whole) const;
    void write(StateWriter& w, bool whole) const;
    // Reads a state written so; false when the reader failed or the shape is wrong.
    // `restoring` takes the picture's size even then (the snapshot is the core's own).
    // `within`: of the memories and the picture only the record bytes there.
    // `mustLoad`: a load over that ends the ones over a state loaded before it.
    bool apply(const std::vector<uint8_t>& data, bool restoring, bool whole, const RecordSpan* within = nullptr,
               bool mustLoad = false);
    bool load(const std::vector<uint8_t>& data, const RecordSpan* within, bool mustLoad);
    void setVideoStandard(bool pal);
    // Checks the image and builds the machine for it; the machine takes `screen` as its
    // picture buffer when it has the right size, and leaves it alone when the image is refused.
    void build(const std::vector<uint8_t>& rom, const std::string& name, std::vector<uint32_t>& screen);

    BuiltInSystem system_;
    std::string title_;
    double frameRate_ = 0;
    int videoWidth_ = 320;
    int videoHeight_ = 224;
    double linePixelAspect_ = 0;
    std::unique_ptr<MegaDriveMachine> machine_;
    uint32_t crc_ = 0;
    std::vector<uint32_t> output_;
    bool outputBlack_ = true;  // output_ is all black: nothing drawn or loaded into it since it was
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept between loads
    std::array<size_t, 11> heldPlaces_{};  // where the last state loaded had the memories and the picture
    bool moved_ = false;  // a load over since the last that must load found them elsewhere
    AudioAccumulator audio_{32768};
    std::vector<float> fmLeft_, fmRight_, psgMono_;
    std::unique_ptr<MegaDriveCoreExtension> extension_;
    int64_t dumpFrames_ = 0;  // frames begun, for SCD_DUMP_MAIN without an add-on
};

}  // namespace vantile::md
