#pragma once
// The CD-i player as an EmulatorCore: a disc image (opened through its cue or CloneCD
// sheet when one lies beside a .bin, .img or .iso) on the user's system ROM, 50 frames
// a second of the 768 x 560 picture, the disc sound at 48 kHz, the pointer moved by the
// pad directions (accelerating) and by touches, the timekeeper's 8 KiB as battery RAM.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/cdi/CDiMachine.hpp"
#include "systems/cdi/CDiSound.hpp"
#include "systems/cdi/DVCSound.hpp"

namespace vantile::cdi {

// The system ROM found through the firmware lookup, or absent (missing or short).
struct SystemROM {
    std::vector<uint8_t> bytes;
    uint32_t crc = 0;
};
std::optional<SystemROM> findSystemROM(const BIOSLoader& loadBIOS);
// The Digital Video Cartridge's ROM image (the two 64 KiB halves interleaved), when
// both halves are found by their checksums; never an error.
std::optional<std::vector<uint8_t>> findCartridgeROM(const BIOSLoader& loadBIOS);
// CDI_DVC: "0" keeps the cartridge out (its files are not even looked up). Read from the
// environment on first use; tests may set it.
bool& cartridgeSwitchedOff();
// The disc label's volume identifier, when sector 16 carries "CD-I ".
std::optional<std::string> discTitle(const CDImage& disc);

class CDiCore final : public PointerCore {
public:
    static constexpr int width = MCD212::width, height = MCD212::height;
    static constexpr const char* biosMessage =
        "The CD-i needs its system ROM, the set cdimono1.zip (or the cdi200.rom in it), in the BIOS folder "
        "(Settings \u25B8 BIOS).";
    static constexpr int64_t stateVersion = 2;

    // Throws EmulatorError with the sentence to show. A given `cartridgeImage` fits the
    // cartridge on that image in place of the lookup (the tests' own ROM programs).
    CDiCore(const std::string& name, const CoreContext& context,
            std::optional<std::vector<uint8_t>> cartridgeImage = std::nullopt);

    BuiltInSystem system() const override { return BuiltInSystem::cdi; }
    std::string title() const override { return title_; }
    double frameRate() const override { return 50.0; }
    int videoWidth() const override { return width; }
    int videoHeight() const override { return height; }
    double pixelAspectRatio() const override { return 35.0 / 36.0; }
    const uint32_t* framebuffer() const override { return output_.data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override {
        if (port == 0) pad_ = state;
    }
    int readAudio(int16_t* into, int maxFrames) override { return static_cast<int>(audio_.read(into, maxFrames)); }
    std::optional<std::vector<uint8_t>> batteryRAM() const override;
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override;
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    // Whether a save now would be exactly `state`, with no save written for it (the fuzz
    // programs' check that a refused state left the machine as it was).
    bool stateEquals(const std::vector<uint8_t>& state);
    // Fuzz-only: stateEquals with `blocks` judging the save's large blocks (a fuzz
    // program's watch on the machine's memories, which compares only what was written
    // since they last matched).
    bool stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks);
    bool loadState(const std::vector<uint8_t>& state) override;
    // Fuzz-only: loadState for a caller that knows the machine's five RAM banks, the video
    // decoder's buffers, the picture and the cartridge's video chip's RAM, stores and
    // decoder planes already hold `state`'s bytes (a fuzz program putting back the state an
    // input started from, where the input reached none of them and its watch put back what
    // a run wrote): every check as loadState, without copying megabytes that are already
    // there. The rest of the cartridge's video chip is loaded as usual, unless
    // `holdingVideo` says it holds all of the state's block too (checked, not copied).
    // `mustLoad`: the load back of a state known good, which the caller stops on if it is
    // refused, so nothing is kept to go back to.
    bool loadStateHoldingMemories(const std::vector<uint8_t>& state, bool mustLoad = false, bool holdingVideo = false);

    void pointerEvent(double x, double y, bool isDown) override;
    bool isClickable(double x, double y) override { return x >= 0 && x < width && y >= 0 && y < height; }
    // The motion the input controller asks for at each poll.
    CDiSlave::Motion pointerDelta();

    CDiMachine& machine() { return *machine_; }
    bool hasCartridge() const { return machine_->dvc != nullptr; }
    DVCSound* cartridgeSound() { return dvcSound_.get(); }
    uint32_t romCRC() const { return romCRC_; }

    // Refuses with a sentence naming the file and the system what no player would take as
    // a disc: a track file ending in part of a sector, a track listed twice, blank sectors.
    static void refuseNoDisc(const CDImage& disc, const std::string& name);

private:
    // With `whole` false the record leaves out the machine's large memories and the
    // picture: the snapshot a refused load goes back to, which never reached them.
    void write(std::vector<uint8_t>& into, bool whole);
    void write(StateWriter& w, bool whole);
    bool apply(const std::vector<uint8_t>& state, bool whole, bool held = false, bool heldVideo = false);
    bool load(const std::vector<uint8_t>& state, bool held, bool mustLoad = false, bool heldVideo = false);
    std::vector<uint8_t> loadBackup_;  // the snapshot a refused load goes back to, kept
    int64_t frameEndClock() const;

    std::string title_;
    std::shared_ptr<CDImage> disc_;
    std::unique_ptr<CDiMachine> machine_;
    std::vector<uint32_t> output_ = std::vector<uint32_t>(size_t(width) * height, 0xFF000000u);
    AudioAccumulator audio_{32768};
    CDiSound sound_;
    // With the cartridge: its sound path, and both sources at 48 kHz waiting for the mix.
    std::unique_ptr<DVCSound> dvcSound_;
    AudioAccumulator cdicMix_{32768};
    AudioAccumulator dvcMix_{32768};
    uint32_t romCRC_ = 0;
    uint32_t pad_ = 0;
    int64_t held_ = 0;
    std::optional<std::pair<int64_t, int64_t>> mouseTarget_;
    bool mouseDown_ = false;
    int64_t frames_ = 0;
    std::optional<uint8_t> pendingButtons_;
};

std::unique_ptr<EmulatorCore> makeCDiCore(const std::string& name, const CoreContext& context);

}  // namespace vantile::cdi
