#pragma once
// The PC Engine and SuperGrafx behind the emulator-core interface: card image
// preparation and board choice, one machine frame per runFrame(), the picture at one
// pixel per master clock (1,056 wide), 48 kHz stereo sound, battery memory, states.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "emukit/cdimage/CDImage.hpp"
#include "systems/pcengine/PCEMachine.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantile::pce {

// A card image after the copier header is dropped and the bit order is corrected.
struct PreparedCard {
    std::vector<uint8_t> image;
    bool wasReversed = false;
};
// Drops a 512-byte copier header (length mod 8 KiB of exactly 512).
void dropCopierHeader(std::vector<uint8_t>& image);
// Reverses the bits of every byte when the reset vector says the image is stored so.
bool correctBitOrder(std::vector<uint8_t>& image);
// The board of a prepared HuCard image.
Board chooseBoard(const std::vector<uint8_t>& image, const std::string& name);

class PCECore final : public AchievementCore {
public:
    static constexpr int width = PCEVideo::screenWidth;
    static constexpr int height = PCEVideo::screenHeight;

    // A HuCard; throws EmulatorError for images that cannot be one.
    PCECore(std::vector<uint8_t> rom, const std::string& name, bool superGrafx);
    // A disc with its System Card (`cardName` is the card's file name); throws
    // EmulatorError for a card image that cannot be one.
    PCECore(std::shared_ptr<cdimage::CDImage> disc, std::vector<uint8_t> systemCard, const std::string& cardName,
                 const std::string& name);

    // Another HuCard in this core's console, leaving it as a core newly built for that
    // card would be (only its buffers are kept: cheaper than a new core when cards come
    // one after another). Throws EmulatorError, changing nothing, for an image that
    // cannot be one; a CD core refuses.
    void loadCard(std::vector<uint8_t> rom, const std::string& name);

    BuiltInSystem system() const override { return system_; }
    std::string title() const override { return title_; }
    double frameRate() const override;
    int videoWidth() const override { return width; }
    int videoHeight() const override { return int(shownLines_); }
    double pixelAspectRatio() const override { return 2.0 / 7.0; }
    const uint32_t* framebuffer() const override { return output_.data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    // Up to `clocks` master clocks of the frame (PCEMachine::runFor, which `stopInsideMoves`
    // is given to), the picture shown if it was finished; true then.
    bool runFor(int64_t clocks, bool stopInsideMoves = false);
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override;
    std::optional<std::vector<uint8_t>> batteryRAM() const override;
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override;
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    // Whether a save now would be exactly these bytes (compared as it is written, none
    // kept: a test's or fuzz program's check of a refused load; `blocks`, the fuzz
    // programs' check of the large memories, StateWriter::BlockCheck).
    bool stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks = nullptr) const;
    bool loadState(const std::vector<uint8_t>& state) override;
    // Fuzz-only: loadState for a core whose memories and picture hold `state`'s bytes
    // but at the offsets `changed` where they lie in it as in the last state the core
    // loaded (an edit of the state it loaded, with nothing run since; or that state
    // again, after its memories were put back): of the memories and the picture only
    // those bytes are copied, not megabytes compared (StateMemories::takeChanged).
    // Where they lie elsewhere in `state` than in that one, all are taken as loadState
    // takes them. With `mustLoad` the caller stops if the state is refused (a state
    // known good loaded back), so no snapshot is taken to go back to.
    bool loadStateOver(const std::vector<uint8_t>& state, std::span<const size_t> changed, bool mustLoad = false);
    // Fuzz-only: whether the core's save now loads back: the round trip of saveStateInto
    // and loadState, the same fields written and read with the same checks, but for
    // the bytes of the memories and the picture, which a load only copies (and which
    // would be the core's own): none of their megabytes are written. The core is left
    // as that load leaves it (refused, part read: the fuzz programs stop then).
    bool ownSaveLoads();
    // Whether the last state loaded had its memories and picture taken so (by
    // loadStateOver), not whole.
    bool memoriesTakenOver() const { return memoriesTakenOver_; }

    int achievementConsoleID() const override { return 8; }
    std::optional<uint8_t> achievementByte(uint32_t address) override;

    PCEMachine& machine() { return *machine_; }
    uint32_t crc() const;

private:
    void publishPicture();
    void collectAudio();
    // The state with its large memories and picture, or (`memories` false) without:
    // the snapshot a refused load goes back to (PCEMachine::save).
    void write(std::vector<uint8_t>& into, bool memories);
    void write(StateWriter& w, bool memories) const;
    // Reads a state whose header and checksum were checked; false, the large memories
    // and the picture untouched, when it is refused.
    bool apply(const std::vector<uint8_t>& state, bool memories, const std::span<const size_t>* changed = nullptr);
    bool load(const std::vector<uint8_t>& state, const std::span<const size_t>* changed, bool mustLoad);
    // The PCE_DUMP_VIDEO dump (and PCE_DUMP_DIR files).
    void dumpVideo() const;

    BuiltInSystem system_ = BuiltInSystem::pcengine;
    std::string title_;
    std::shared_ptr<cdimage::CDImage> disc_;
    std::unique_ptr<PCEMachine> machine_;
    // The card's checksum, which only saved states carry: taken when first asked for
    // (a card change checks megabytes otherwise, most of a fuzz program's input).
    mutable std::optional<uint32_t> crc_;
    AudioAccumulator audio_{32768};
    std::vector<float> leftScratch_ = std::vector<float>(4096, 0.0f);
    std::vector<float> rightScratch_ = std::vector<float>(4096, 0.0f);
    std::vector<uint32_t> output_ = std::vector<uint32_t>(size_t(width) * height, 0xFF000000u);
    int64_t shownLines_ = 240;
    bool outputBlack_ = false;  // output_ all black: nothing shown or loaded since loadCard cleared it
    int64_t debugFrame_ = 0;
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept between loads
    std::vector<uint8_t> ownSave_;     // ownSaveLoads' save, kept between checks
    // Where the memories and the picture lay in the last state loaded, and in this one.
    std::vector<StateMemories::Place> memoryPlaces_, placesRead_;
    bool memoriesTakenOver_ = false;
};

// Disc games: the disc from GameLocation::path and a System Card from the firmware.
std::unique_ptr<EmulatorCore> makePCECDCore(const std::string& name, const CoreContext& context);

// The factory the core table calls for `pcengine`, `supergrafx` and `pcenginecd`.
std::unique_ptr<EmulatorCore> makePCECore(const std::vector<uint8_t>& rom, const std::string& name,
                                               const CoreContext& context);

}  // namespace vantile::pce
