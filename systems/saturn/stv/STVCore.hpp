#pragma once
// The ST-V as an EmulatorCore: the Saturn machine with an ST-V board (cartridge, I/O
// board, EEPROM) on the user's BIOS from "stvbios.zip", the set found in the set table
// by the archive's name, the picture turned for sets whose monitor stands on its side,
// the SCSP's 44.1 kHz sound, the EEPROM as battery memory and "STV" v1 states.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/saturn/MachineCoreShared.hpp"
#include "systems/saturn/Saturn.hpp"
#include "systems/saturn/stv/STVBoard.hpp"
#include "systems/saturn/stv/STVSets.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantile::saturn {

// Switches read once per process (Diagnostics.md); tests set the fields.
struct STVSwitches {
    std::optional<std::string> bios;  // SAT_STVBIOS: a BIOS member tried before the candidates
    std::optional<uint8_t> sram;      // SAT_STVSRAM: fills the 32 KiB backup memory
    bool debug = false;               // SAT_DEBUG: prints the set's title when a core is made
    static STVSwitches& get();
    static STVSwitches fromEnvironment();
};

// Area code and BIOS candidates from a set's title.
struct STVRegion {
    std::string letters;
    uint8_t area = 1;
    std::vector<std::string> biosNames;
};
STVRegion stvRegion(const std::string& title);

class STVCore final : public MachineStates<STVCore> {
public:
    static constexpr const char* stateTag = "STV";
    static constexpr int64_t stateVersion = 1;
    static constexpr double rate = 59.826;

    // `bios`: 512 KiB already in the machine's byte order.
    STVCore(const STVSet& set, const std::vector<uint8_t>& bios, std::unique_ptr<STVBoard> board);
    ~STVCore() override;

    BuiltInSystem system() const override { return BuiltInSystem::stv; }
    std::string title() const override { return set_.title; }
    double frameRate() const override { return rate; }
    int videoWidth() const override { return rotation_ ? machine_->vdp2->height() : machine_->vdp2->width(); }
    int videoHeight() const override { return rotation_ ? machine_->vdp2->width() : machine_->vdp2->height(); }
    double pixelAspectRatio() const override;
    const uint32_t* framebuffer() const override { return rotation_ ? turned_.data() : machine_->vdp2->output(); }
    int audioSampleRate() const override { return 44100; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override { return int(audio_.read(into, maxFrames)); }
    std::optional<std::vector<uint8_t>> batteryRAM() const override;
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override;
    Saturn& machine() { return *machine_; }
    STVBoard& board() { return *board_; }
    const STVSet& set() const { return set_; }
    int rotation() const { return rotation_; }

    // A W x H picture turned into `to` (H wide, W high): 270 a quarter turn anticlockwise
    // (the right column becomes the top row), any other non-zero turn clockwise.
    static void turnPicture(const uint32_t* from, int width, int height, int rotation, uint32_t* to);

private:
    friend class MachineStates<STVCore>;
    const std::string& stateName() const { return set_.name; }
    void write(StateWriter& w, bool whole) const;
    bool apply(const std::vector<uint8_t>& state, bool whole, const std::span<const size_t>* changed);
    void turn();

    STVSet set_;
    std::unique_ptr<STVBoard> board_;  // before the machine, which points at it
    std::unique_ptr<Saturn> machine_;
    int rotation_;
    std::vector<uint32_t> turned_;
    AudioAccumulator audio_{32768};
};

// Throws EmulatorError with the sentence to show, or the zip reader's error for a
// damaged game or parent archive. `table` is the set table (tests inject their own).
std::unique_ptr<EmulatorCore> makeSTVCore(const std::vector<uint8_t>& archive, const std::string& name,
                                          const CoreContext& context);
std::unique_ptr<STVCore> makeSTVCore(const std::vector<uint8_t>& archive, const std::string& name,
                                     const CoreContext& context, const STVSetTable& table);

}  // namespace vantile::saturn
