#pragma once
// The Atari Lynx as an EmulatorCore. The machine is reached only through its host handle
// (LynxHost.hpp); the core decides the boot ROM, the header of bare images, the rotation,
// the frame pacing (16,000,000 clocks per 75 frames), the sound synthesis, the buttons
// under each rotation, the EEPROM battery and the state wrapper.
//
// Diagnostics: LYNX_LOG (any value) prints the machine's messages to standard error.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/BlipBuffer.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/lynx/LynxHost.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::lynx {

class LynxCore final : public EmulatorCore {
public:
    static constexpr uint32_t clocksPerSecond = 16000000;

    LynxCore(const std::vector<uint8_t>& rom, const std::string& name, const std::vector<uint8_t>& boot);
    ~LynxCore() override;

    BuiltInSystem system() const override { return BuiltInSystem::lynx; }
    std::string title() const override { return title_; }
    double frameRate() const override { return 75.0; }
    int videoWidth() const override { return width_; }
    int videoHeight() const override { return height_; }
    double pixelAspectRatio() const override { return 1.0; }
    const uint32_t* framebuffer() const override { return pixels_.data(); }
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

    // The boot ROM's first 512 bytes from "lynxboot.img", else "lynx.bin" in "lynx.zip".
    static std::optional<std::vector<uint8_t>> bootROM(const CoreContext& context);
    // The bytes handed to the machine (a bare image gets a header) and the rotation.
    static std::vector<uint8_t> prepareImage(const std::vector<uint8_t>& rom, const std::string& title, int& rotation);
    // Refuses, with a sentence naming the file, what no Lynx medium is: an empty file, a
    // program (.o, or any file with the BS93 header) without its whole header, larger
    // than the RAM or shorter than its header says, and a cartridge whose header claims
    // more pages than the file holds.
    static void checkImage(const std::vector<uint8_t>& rom, const std::string& name);
    static uint32_t buttonWord(uint32_t pad, int rotation);

    int rotation() const { return rotation_; }
    int64_t cycleRemainder() const { return cycleRemainder_; }
    uint32_t lastBudget() const { return lastBudget_; }
    uint32_t lastSoundClocks() const { return lastSoundClocks_; }
    LynxHost& host() { return *host_; }

private:
    bool apply(const std::vector<uint8_t>& state);
    void copyPicture(bool resize);
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept from load to load
    // Bytes reserved for a state: the machine's record (its RAM and cartridge RAM), the two
    // pictures and the rest, then the largest written.
    size_t stateRoom_ = 2 * 65536 + 2 * LynxHost::pictureWords * sizeof(uint32_t) + 65536;

    std::string title_;
    int rotation_ = 0;
    int width_ = 160, height_ = 102;
    int64_t cycleRemainder_ = 0;
    uint32_t lastBudget_ = 0, lastSoundClocks_ = 0;
    std::unique_ptr<LynxHost> host_;
    std::vector<uint32_t> pixels_;  // 160 by 160
    BlipBuffer left_{4000000.0, 48000, 160000, 10.0, 0.94};
    BlipBuffer right_{4000000.0, 48000, 160000, 10.0, 0.94};
    AudioAccumulator audio_{32768};
    // A frame's sound changes, LynxHost::maxSoundChanges of each: only the first of them,
    // as many as a frame made, are written and read, so they are not filled (the faults
    // of a fresh mapping for all of them were much of building a core).
    std::unique_ptr<uint32_t[]> times_ = std::make_unique_for_overwrite<uint32_t[]>(LynxHost::maxSoundChanges);
    std::unique_ptr<int32_t[]> deltas_ = std::make_unique_for_overwrite<int32_t[]>(LynxHost::maxSoundChanges);
    std::unique_ptr<uint8_t[]> sides_ = std::make_unique_for_overwrite<uint8_t[]>(LynxHost::maxSoundChanges);
    std::vector<float> leftScratch_ = std::vector<float>(8192), rightScratch_ = std::vector<float>(8192);
};

// Throws EmulatorError.missingBIOS without a usable boot ROM or with one of another CRC-32.
std::unique_ptr<EmulatorCore> makeLynxCore(const std::vector<uint8_t>& rom, const std::string& name,
                                           const CoreContext& context);

}  // namespace vantile::lynx
