#pragma once
// The Atari Jaguar as an EmulatorCore: one JaguarMachine, the 240-row picture (320 columns
// at four clocks a pixel, one column per pixel at other widths), Jerry's
// I2S samples resampled to 48 kHz, the two pads, the cartridge EEPROM as battery memory
// and the machine's "JAGS" blob inside a "Jaguar" state.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "emukit/PCMResampler.hpp"
#include "systems/jaguar/JaguarMachine.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::jaguar {

class JaguarCore final : public virtual EmulatorCore {
public:
    static constexpr int width = 320, height = 240;
    static constexpr const char* stateTag = "Jaguar";
    static constexpr int stateVersion = 1;

    // Throws EmulatorError::unsupportedROM for a cartridge too small or too large.
    JaguarCore(std::vector<uint8_t> cart, const std::string& name, VideoRegion region,
               std::optional<std::vector<uint8_t>> bios);
    ~JaguarCore() override;

    BuiltInSystem system() const override { return BuiltInSystem::jaguar; }
    std::string title() const override { return title_; }
    double frameRate() const override { return JaguarClock::fieldRate(region_); }
    // `width` columns for pixels of four clocks; a field of w-clock pixels shows 4 x width / w
    // of them, each w / 4 as wide as it is high.
    int videoWidth() const override {
        showLoadedPicture();
        return pictureWidth_;
    }
    int videoHeight() const override { return height; }
    double pixelAspectRatio() const override {
        showLoadedPicture();
        return pictureClocks_ / 4.0;
    }
    const uint32_t* framebuffer() const override {
        showLoadedPicture();
        return picture_.data();
    }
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
    // Fuzz-only: loadState for a state known to be byte for byte the core's own save but
    // for bytes [changedFrom, changedTo), with DRAM holding its other bytes (as the last
    // load left it, or put back by the caller): DRAM outside them is not copied again, nor
    // is Tom's picture where nothing ran since the last load. `mustLoad`: a state known
    // good, whose refusal stops the caller, so nothing is kept to go back to.
    bool loadStateOver(const std::vector<uint8_t>& state, size_t changedFrom, size_t changedTo,
                       bool mustLoad = false);
    // Runs `count` halflines, part of a frame (the fuzz programs' slices), with the pads
    // as a frame has them; the picture shown is the one Tom holds at its end, the sound
    // is taken by the next frame.
    void runHalflines(int count);
    // Whether saveState would give exactly `state`, compared as it is written with no
    // save made (a save is megabytes of DRAM): for the fuzz programs' checks, which may
    // say how its large blocks are compared (StateWriter::BlockCheck).
    bool stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks = nullptr) const;

    JaguarMachine& machine() {
        showLoadedPicture();  // before anything can draw over it
        pictureHeld_ = false;
        return *machine_;
    }
    VideoRegion region() const { return region_; }
    uint32_t cartTag() const { return cartTag_; }
    // The region a file name asks for: PAL for "(Europe" unless it also names USA or World.
    static VideoRegion regionFromName(const std::string& name);

private:
    std::unique_ptr<JaguarMachine> boot() const;
    uint32_t writeState(StateWriter& w, uint32_t blobLength) const;
    bool load(const std::vector<uint8_t>& state, size_t changedFrom, size_t changedTo, bool pictureHeld,
              bool mustLoad);
    void copyPicture() const;
    // A load's or a slice's picture is copied when it is first asked for (or the machine
    // first run or reached): the state fuzz program loads three states an input and looks
    // at none.
    void showLoadedPicture() const {
        if (!pictureLoaded_) return;
        pictureLoaded_ = false;
        copyPicture();
    }
    static const std::vector<uint32_t>& blackPicture();

    std::string title_;
    std::vector<uint8_t> cart_;
    VideoRegion region_;
    std::optional<std::vector<uint8_t>> bios_;
    uint32_t cartTag_ = 0;
    std::unique_ptr<JaguarMachine> machine_;
    // Starts black, copied from one picture made once per process (a block copy; a fill
    // is checked value by value under the sanitizers, once per machine built) into the
    // storage of a core gone where there is one (emukit/SpareBuffers.hpp).
    mutable std::vector<uint32_t> picture_;
    mutable bool pictureLoaded_ = false;  // Tom's picture still to be copied
    // Tom's fields shown and drawn hold the last loaded state's picture: nothing ran since
    // (nor could, through machine()). Beside pictureLoaded_: a frame clears both at once.
    bool pictureHeld_ = false;
    mutable int pictureWidth_ = width, pictureClocks_ = 4;  // picture_'s columns and their clocks
    AudioAccumulator audio_{32768};
    std::unique_ptr<PCMResampler> resampler_;
    double resamplerRate_ = 0;
    // The resampler a load last replaced (or refused), kept for the next load at its rate:
    // building one computes its whole filter table.
    std::unique_ptr<PCMResampler> spareResampler_;
    double spareRate_ = 0;
    std::array<uint32_t, 2> pads_{};
};

// The factory of the core factory's jaguar row: the optional boot ROM is "jagboot.rom".
std::unique_ptr<EmulatorCore> makeJaguarCore(const std::vector<uint8_t>& rom, const std::string& name,
                                             const CoreContext& context);

}  // namespace vantile::jaguar
