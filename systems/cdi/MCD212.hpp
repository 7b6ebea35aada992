#pragma once
// The video decoder: two display channels, each steered by a frame program (ICA) and
// per-line programs (DCA) in its own 512 KiB bank, decoding CLUT, delta-YUV, RGB 5:5:5,
// run-length and mosaic pixels, matting and mixing the two planes over a backdrop or
// external video, with a hardware cursor on top, into a 768 × 560 picture.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "emukit/StateSerializer.hpp"

namespace vantile::cdi {

class MCD212 {
public:
    static constexpr int width = 768;
    static constexpr int height = 560;
    static constexpr int fieldLines = 312;
    static constexpr uint32_t bankBytes = 512 * 1024;
    static constexpr uint32_t black = 0xFF101010;
    static constexpr int64_t stateBytes = 2'683'089;

    // The banks belong to the board and outlive the decoder.
    MCD212(const uint8_t* planeA, const uint8_t* planeB);
    void reset();

    // byteLanes: 0 upper byte only, 1 lower byte only, 2 word. None = not decoded.
    std::optional<uint16_t> readRegister(uint32_t offset, int byteLanes);
    bool writeRegister(uint32_t offset, uint16_t value, uint16_t mask);

    void startFrame();
    void drawLine(int64_t frameLine);
    void processDCA(int channel);

    void save(StateWriter& w) const { save(w, true); }
    // Validates before applying; a refused input leaves the decoder as it was.
    bool load(StateReader& r) {
        if (!readState(r, true)) return false;
        takeBuffers();
        return true;
    }
    // The parts of load for a machine whose record goes on after the decoder's: readState
    // takes all but the picture buffers (megabytes), noting where they lie in the record,
    // and takeBuffers copies them from there (the record still alive) once the rest has
    // read well. With `buffers` false the record leaves them out: the snapshot a machine
    // goes back to after a refused load, which never reached them. With `held` the caller
    // knows the buffers already hold the record's bytes: nothing is copied.
    void save(StateWriter& w, bool buffers) const;
    bool readState(StateReader& r, bool buffers);
    void takeBuffers(bool held = false);
    // Fuzz-only: takeBuffers for a caller whose decoder, since its buffers last held the
    // record's bytes, drew no line from `lines` on: only the field lines and screen rows
    // the lines before it write are copied (a fuzz program putting back a fresh decoder
    // after a slice of a frame, where the whole copy is megabytes), and of the record's
    // bytes in [from, to) those in the buffers (where the record, or the one the buffers
    // held, was an edit of the other there).
    void takeBufferLines(int64_t lines, const uint8_t* from = nullptr, const uint8_t* to = nullptr);

    const uint32_t* screen() const { return screen_.data(); }
    // Fuzz-only: the interlaced field's buffer, one of the blocks a fuzz program watches.
    const uint32_t* interlaceField() const { return interlaceField_.data(); }
    // Rows of screen() drawn with other pixels since the last clearChangedRows(), a bit
    // each (all of them after construction and after a load).
    static constexpr int rowWords = (height + 63) / 64;
    const std::array<uint64_t, rowWords>& changedRows() const { return changedRows_; }
    void clearChangedRows() { changedRows_.fill(0); }
    static uint32_t paletteColor(uint32_t index);

    // Registers (element 0 channel 0 / plane A, element 1 channel 1 / plane B).
    std::array<const uint8_t*, 2> planes{};
    std::function<void(bool)> interrupt = [](bool) {};
    std::function<std::optional<uint32_t>(int, int)> externalVideo;

    std::array<uint8_t, 2> csrr{};
    std::array<uint16_t, 2> csrw{}, dcr{}, vsr{}, ddr{}, dcp{};
    std::array<uint32_t, 2> dca{};
    std::array<uint32_t, 256> clut{};
    uint32_t imageCodingMethod = 0, transparencyControl = 0, planeOrder = 0;
    std::array<uint32_t, 2> clutBank{}, transparentColor{}, maskColor{}, dyuvAbsStart{};
    uint32_t cursorPosition = 0, cursorControl = 0;
    std::array<uint32_t, 16> cursorPattern{};
    std::array<uint32_t, 8> matteControl{};
    uint32_t backdropColor = 0;
    std::array<uint32_t, 2> mosaicHold{};
    std::array<std::array<uint8_t, width>, 2> weightFactor{};
    std::array<std::array<bool, width>, 2> matteFlag{};
    int64_t icaHeight = 32;
    int64_t totalHeight = fieldLines;
    uint16_t blinkTime = 0;
    bool blinkActive = false;

    // Internal steps, public for the tests.
    void processICA(int channel);
    void setRegister(int channel, uint32_t reg, uint32_t value);
    void setVSR(int channel, uint32_t address);
    void setDCP(int channel, uint32_t address);
    uint16_t readCSR2();
    void processVSR(int channel, uint32_t* out, bool* transparent);
    void updateMatteArrays();
    void mixLines(int displayLine);
    void drawCursor(int64_t frameLine);

private:
    // A decoder without its picture buffers, for load to read into before it takes this
    // one's (megabytes each: a fresh pair per load would be most of a load's time).
    struct WithoutBuffers {};
    MCD212(WithoutBuffers, const uint8_t* planeA, const uint8_t* planeB);

    enum class Step { next, stop, jump };
    Step execute(int channel, uint32_t instruction, bool frameList, uint32_t& jumpTo);
    void raiseChannelInterrupt(int channel);
    uint32_t fetch(int channel, uint32_t address) const;
    int decodedWidth() const { return ((dcr[0] & 0x4000) && !(csrw[0] & 2)) ? 768 : 720; }

    std::vector<uint32_t> screen_;
    std::array<uint64_t, rowWords> changedRows_ = [] {
        std::array<uint64_t, rowWords> all;
        all.fill(~uint64_t{0});
        return all;
    }();
    std::vector<uint32_t> interlaceField_;
    std::array<uint32_t, width> planeA_{}, planeB_{}, line_{}, heldA_{}, heldB_{};
    std::array<bool, width> transparentA_{}, transparentB_{};
    // Per plane, whether the last decoded line repeats each even column in the next.
    std::array<bool, 2> paired_{};

    // Both planes of a line decoded and mixed into line_ (before the cursor). A frame
    // line whose registers, colour table, matte arrays and plane bytes all equal those
    // it was last drawn from gets its last picture again (pictures mostly stand still);
    // the decoder's address registers move on as the decoding would move them.
    void decodeAndMix(int64_t frameLine, int displayLine);
    struct DrawnLine {
        bool valid = false;
        std::array<uint32_t, 16> registers{};
        std::array<uint32_t, 256> clut{};
        std::array<std::array<uint8_t, width>, 2> weights{};
        std::array<std::array<bool, width>, 2> flags{};
        std::array<uint32_t, 2> advance{}, read{};  // address step and bytes read, per plane
        std::array<std::array<uint8_t, width + 4>, 2> bytes{};
        std::array<bool, 2> paired{};
        std::array<uint32_t, width> line{};
    };
    std::array<uint32_t, 16> lineRegisters() const;
    std::vector<DrawnLine> drawn_;
    // Where readState found the buffers in the record, for takeBuffers.
    const uint8_t* fieldRead_ = nullptr;
    const uint8_t* screenRead_ = nullptr;
};

}  // namespace vantile::cdi
