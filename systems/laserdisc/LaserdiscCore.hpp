#pragma once
// Dragon's Lair and Space Ace from a game folder, as an EmulatorCore: one frame is one
// NTSC field. The board runs the field; the core then copies the disc picture the
// player shows below a 48-row scoreboard drawn from the board's LEDs, and mixes the
// AY with the disc soundtrack at 44.1 kHz before resampling to 48 kHz.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "emukit/PCMResampler.hpp"
#include "systems/laserdisc/DragonsLairBoard.hpp"
#include "systems/laserdisc/LaserdiscDisc.hpp"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantile::laserdisc {

class LaserdiscCore final : public virtual EmulatorCore {
public:
    struct Revision {
        std::string label;
        std::vector<std::pair<std::string, int>> files;  // name, offset in the program image
    };
    struct RomSet {
        std::string name;
        std::vector<Revision> revisions;
        uint8_t dsw1, dsw2;
    };
    static const std::map<std::string, RomSet>& romSets();
    static constexpr int bandHeight = 48;
    static constexpr int scratchSize = 2048;

    // Throws EmulatorError with a sentence for the user.
    LaserdiscCore(const std::string& folder, const std::optional<std::string>& dataDirectory);

    BuiltInSystem system() const override { return BuiltInSystem::laserdisc; }
    std::string title() const override { return title_; }
    double frameRate() const override { return 60000.0 / 1001.0; }
    int videoWidth() const override { return width_; }
    int videoHeight() const override { return pictureHeight_ + bandHeight; }
    double pixelAspectRatio() const override { return 1.0; }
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
    // Fuzz-only: loadState for a core that holds the state it last loaded but for that
    // state's bytes [changedFrom, changedTo) (a fuzz program's edit of the state it
    // holds, or that state loaded back after the edit): read and checked whole, then of
    // the picture, most of a state, only the changed bytes copied, ending exactly as
    // loadState. The picture is copied whole where it lies elsewhere in `state` than in
    // the state last loaded, or where a frame drew over it since. With `mustLoad` the
    // caller stops if the state is refused, so nothing is kept to go back to.
    bool loadStateOver(const std::vector<uint8_t>& state, size_t changedFrom, size_t changedTo, bool mustLoad = false);
    // Whether a save now would be `state` byte for byte, compared as it is written.
    // `blocks` (fuzz-only): how the picture and the other large blocks are compared
    // (StateWriter::BlockCheck), else byte for byte.
    bool stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks = nullptr) const;

    // For tests and the bench.
    DragonsLairBoard& board() { return *board_; }
    const std::vector<LaserdiscSegment>& segments() const { return segments_; }
    const std::string& game() const { return game_; }
    std::pair<int, int64_t> lastPicture() const { return lastPicture_; }
    int64_t pictureCopies() const { return pictureCopies_; }
    int audioSegment() const { return audioSegment_; }
    int64_t audioPosition() const { return audioPosition_; }

private:
    void showPicture();
    void drawScoreboard();
    void mixSound();
    void label(const char* text, int x, int y);
    void digit(uint8_t value, int x, int y);
    void fill(int x0, int y0, int x1, int y1, uint32_t colour);
    void blackPicture();
    void writeState(StateWriter& w) const;
    void writeSound(StateWriter& w) const;
    struct Changed {
        size_t from, to;
    };
    // `changed`: the picture shown holds the state's but there (loadStateOver).
    bool apply(const std::vector<uint8_t>& state, const Changed* changed = nullptr);
    bool load(const std::vector<uint8_t>& state, const Changed* changed, bool mustLoad);
    std::vector<uint8_t> loadBackup_;  // the board and sound before a load, kept from load to load
    // Where the picture lay in the state last loaded, while the picture shown is still
    // that state's (no frame drew since); npos otherwise.
    size_t loadedPictureAt_ = std::string::npos;

    std::string title_;
    std::string game_;
    int width_ = 0;
    int pictureHeight_ = 0;
    std::unique_ptr<DragonsLairBoard> board_;
    std::vector<LaserdiscSegment> segments_;
    std::vector<uint32_t> output_;
    PCMResampler resampler_{44100.0, 48000.0, 4096};
    AudioAccumulator audio_{32768};
    std::vector<float> left_ = std::vector<float>(scratchSize);
    std::vector<float> right_ = std::vector<float>(scratchSize);
    std::vector<float> ayScratch_ = std::vector<float>(scratchSize);
    int audioSegment_ = -1;
    int64_t audioPosition_ = 0;
    std::pair<int, int64_t> lastPicture_{-1, -1};
    int64_t pictureCopies_ = 0;
    std::array<uint8_t, 16> shownLeds_{};
    bool bandDrawn_ = false;
};

// Reads GameLocation::path (the game folder) and GameLocation::dataDirectory (where the
// video indexes are cached); the bytes and the context are not used.
std::unique_ptr<EmulatorCore> makeLaserdiscCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                const CoreContext& context);

}  // namespace vantile::laserdisc
