#pragma once
// The Saturn as an EmulatorCore: a disc image (through its cue or CloneCD sheet when one
// lies beside a .bin, .img or .iso) on the user's BIOS, the region from the disc's area
// symbols and file name, the VDP2's picture, the SCSP's 44.1 kHz sound, two pads through
// the SMPC, the internal backup RAM as battery memory and "Saturn" v1 states.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/saturn/MachineCoreShared.hpp"
#include "systems/saturn/Saturn.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantile::saturn {

// What the disc's header and the game's file name decide.
struct RegionChoice {
    uint8_t area = 4;  // SMPC area code: 1 Japan, 4 North America, 12 Europe
    bool pal = false;
    std::vector<std::string> biosNames;
};
RegionChoice chooseRegion(const std::string& areaSymbols, const std::string& fileName);

class SaturnCore final : public MachineStates<SaturnCore> {
public:
    static constexpr const char* stateTag = "Saturn";
    static constexpr int64_t stateVersion = 1;
    static constexpr const char* biosMessage =
        "The Saturn needs its BIOS: mpr-17933.bin (American and European discs) or sega_101.bin (Japanese discs). "
        "Choose the folder it is in in Settings \u25B8 BIOS.";

    SaturnCore(std::string title, std::unique_ptr<Saturn> machine);

    BuiltInSystem system() const override { return BuiltInSystem::saturn; }
    std::string title() const override { return title_; }
    double frameRate() const override { return frameRate_; }
    int videoWidth() const override { return machine_->vdp2->width(); }
    int videoHeight() const override { return machine_->vdp2->height(); }
    double pixelAspectRatio() const override { return (4.0 / 3.0) / (double(videoWidth()) / videoHeight()); }
    const uint32_t* framebuffer() const override { return machine_->vdp2->output(); }
    int audioSampleRate() const override { return 44100; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override { return int(audio_.read(into, maxFrames)); }
    std::optional<std::vector<uint8_t>> batteryRAM() const override;
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override;
    Saturn& machine() { return *machine_; }
    double sampleRemainder() const { return sampleRemainder_; }

private:
    friend class MachineStates<SaturnCore>;
    const std::string& stateName() const { return title_; }
    void write(StateWriter& w, bool whole) const;
    bool apply(const std::vector<uint8_t>& state, bool whole, const std::span<const size_t>* changed);

    std::string title_;
    std::unique_ptr<Saturn> machine_;
    double frameRate_;
    AudioAccumulator audio_{32768};
    double sampleRemainder_ = 0;
};

// Throws EmulatorError with the sentence to show.
std::unique_ptr<EmulatorCore> makeSaturnCore(const std::string& name, const CoreContext& context);

}  // namespace vantile::saturn
