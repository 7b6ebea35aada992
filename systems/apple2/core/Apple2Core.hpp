#pragma once
// The Apple IIe as an EmulatorCore: 5.25-inch disks (.dsk .do .po .nib .woz) in drive 1
// of a Disk II in slot 6, the host keyboard, the pad or stick as paddles and buttons,
// changed disks as battery data, and the whole machine as a save state.
//
// The firmware comes from the user's BIOS folder: iiee.rom (16 KiB), iiee_video.rom
// (4 KiB character ROM) and disk2_p5.rom (the Disk II's 256-byte boot ROM).
#include "emukit/FileNames.hpp"
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emukit/AudioAccumulator.hpp"
#include "emukit/BlipBuffer.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/apple2/a2e/a2e.hpp"

namespace vantile::apple2 {

struct Apple2Firmware {
    std::vector<uint8_t> rom, video, p5;
};

// Makes the core's machines: a handle of the flat interface on the firmware, with no
// card, or null when there is no memory for one. The core's own is a2e_shim_create; a
// test hands in one that fails. The core destroys the handle (a2e_shim_destroy).
using Apple2MachineMaker = std::function<a2e_t*(const Apple2Firmware&)>;

class Apple2Core final : public KeyboardCore, public MultiDiskCore, public AnalogCore {
public:
    struct Disk {
        std::string name;
        std::vector<uint8_t> data, original;
    };
    static const char* const missingFirmwareText;

    Apple2Core(std::vector<Disk> disks, size_t first, Apple2Firmware firmware, Apple2MachineMaker makeMachine = {});
    ~Apple2Core() override;

    BuiltInSystem system() const override { return BuiltInSystem::apple2; }
    std::string title() const override { return title_; }
    double frameRate() const override { return A2E_CLOCK_HZ / A2E_FRAME_CYCLES; }
    int videoWidth() const override { return A2E_WIDTH; }
    int videoHeight() const override { return A2E_HEIGHT; }
    double pixelAspectRatio() const override { return 16.0 / 35.0; }
    const uint32_t* framebuffer() const override { return pixels_.data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override { return int(accumulator_.read(into, maxFrames)); }
    std::optional<std::vector<uint8_t>> batteryRAM() const override;
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override;
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    bool loadState(const std::vector<uint8_t>& state) override;

    void keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                  bool isDown) override;
    void modifiersChanged(HostModifiers modifiers) override;

    int diskCount() const override { return int(disks_.size()); }
    int currentDisk() const override { return int(inserted_); }
    void selectDisk(int index) override;

    void setStick(int port, double x, double y) override;

    static std::optional<uint8_t> ascii(uint16_t keyCode, const std::optional<std::string>& characters);

    a2e_t& machine() { return *a2e_; }
    const std::vector<Disk>& disks() const { return disks_; }
    const std::string& folder() const { return folder_; }

private:
    struct Destroy {
        void operator()(a2e_t* h) const;
    };
    using Machine = std::unique_ptr<a2e_t, Destroy>;
    // A new machine booting disk `index`; throws the player's sentence when a step fails.
    Machine powerOn(size_t index);
    // Disk `index` into drive 1 of the machine's slot 6, from a new file; false when the
    // file can't be written or the drive refuses it.
    bool insert(a2e_t* machine, size_t index);
    void syncDisks() const;
    void resetAudio();

    Apple2Firmware firmware_;
    Apple2MachineMaker makeMachine_;
    std::string title_;
    std::vector<uint32_t> pixels_;
    Machine a2e_;
    mutable std::vector<Disk> disks_;
    size_t inserted_ = 0;
    std::string insertedPath_;
    int serial_ = 0;
    std::string folder_;
    mutable bool fileBehind_ = false;
    uint32_t linesCopied_ = ~0u;  // the machine's line count when the picture was last copied
    mutable uint32_t diskSeed_ = 0;
    std::unique_ptr<BlipBuffer> blip_;
    std::vector<uint8_t> snapshot_;  // the machine's last snapshot, kept for its storage
    AudioAccumulator accumulator_{32768};
    std::vector<float> mono_ = std::vector<float>(2048, 0.0f);
    // Card sound (a Mockingboard) at its own rate, stepped to the output rate.
    std::vector<float> cardSound_;
    double cardPosition_ = 0;
    float speakerSide_ = -1.0f;
    double speakerAmplitude_ = 0;  // the speaker's level now, by the machine's volume
    int64_t debugFrame_ = 0;   // frames counted for the cycle trace
    uint32_t padState_ = 0;
    double stickX_ = 0, stickY_ = 0;
    bool openApple_ = false, closedApple_ = false, resetHeld_ = false;
    std::optional<uint16_t> heldCode_;
    uint8_t heldKey_ = 0;
    int64_t heldFrames_ = 0;
};

std::unique_ptr<EmulatorCore> makeApple2Core(const std::vector<uint8_t>& rom, const std::string& name,
                                             const CoreContext& context);

}  // namespace vantile::apple2
