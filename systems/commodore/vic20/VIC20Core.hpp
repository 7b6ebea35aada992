#pragma once
// The VIC-20 as an EmulatorCore: a tape, program file or cartridge (with its companion
// parts), PAL or NTSC and the RAM expansion from the name's tags and the game's load
// address, the user's three ROMs, a start by typing once BASIC shows READY. (cartridges
// start themselves), fast tape loading, the joystick, the tape buttons and states.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/commodore/CommodoreCores.hpp"
#include "systems/commodore/common/CoreSupport.hpp"
#include "systems/commodore/common/CoreText.hpp"
#include "systems/commodore/common/ProgramFiles.hpp"
#include "systems/commodore/vic20/VIC20.hpp"

namespace vantile::vic20 {

class VIC20Core final : public cbm::CBMKeyboardCore<VIC20Core> {
public:
    static constexpr const char* missingROMsText =
        "The VIC-20 needs its ROMs: vic20_basic.bin, vic20_kernal_pal.bin (or vic20_kernal_ntsc.bin) and "
        "vic20_chargen.bin. Choose the folder they are in in Settings ▸ BIOS.";
    enum class Kind { tape, program, cartridge };
    enum class Start : int64_t { waiting = 0, typed = 1, done = 2 };

    // Throws EmulatorError (media errors before missing firmware).
    VIC20Core(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context);

    BuiltInSystem system() const override { return BuiltInSystem::vic20; }
    int videoWidth() const override { return machine_->vic.visibleWidth; }
    int videoHeight() const override { return machine_->vic.visibleHeight; }
    const uint32_t* framebuffer() const override { return output_.data(); }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    bool loadState(const std::vector<uint8_t>& state) override;

    VIC20& machine() { return *machine_; }
    Kind kind() const { return kind_; }
    Start start() const { return start_; }

    // The load address and bytes of one cartridge file, or none.
    static std::optional<cbm::Program> cartridgePart(std::span<const uint8_t> file);
    // The RAM fitted for a game: name tags first, then the game's start and length.
    // ramSwitch is CBM_VIC20_RAM's value when set.
    static Expansion expansionFor(const std::string& name, std::optional<std::pair<int64_t, int64_t>> startAndLength,
                                  bool programAtBlock5, const char* ramSwitch);
    static bool ntscFromName(const std::string& name, const cbm::Datassette* tape);
    static bool basicWaiting(const VIC20& m, int64_t framesSincePower);

private:
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept between loads
    void step();
    void startTick();
    void startProgram();
    void type(const std::string& text);
    bool apply(const std::vector<uint8_t>& state);

    std::unique_ptr<VIC20> machine_;
    std::vector<uint32_t> output_;
    Kind kind_ = Kind::program;
    Start start_ = Start::waiting;
};

// A decimal count with an optional sign; none for anything else.
using cbm::parseFrames;

}  // namespace vantile::vic20
