#pragma once
// The Plus/4 as an EmulatorCore: a tape, program file or zip of them, PAL or NTSC from
// the name's tags (or the tape's header), the user's ROMs, a start by typing once BASIC
// shows READY., fast tape loading with the Commodore key tapped at the tape-found wait,
// two joysticks, the tape buttons and states.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/commodore/CommodoreCores.hpp"
#include "systems/commodore/common/CoreSupport.hpp"
#include "systems/commodore/common/ProgramFiles.hpp"
#include "systems/commodore/plus4/Plus4.hpp"

namespace vantile::plus4 {

class Plus4Core final : public cbm::CBMKeyboardCore<Plus4Core> {
public:
    static constexpr const char* missingROMsText =
        "The Plus/4 needs its ROMs: plus4_basic.bin and plus4_kernal.bin. Choose the folder they are in in "
        "Settings ▸ BIOS.";
    enum class Kind { tape, program };
    enum class Start : int64_t { waiting = 0, typed = 1 };

    // Throws EmulatorError (media errors before missing firmware).
    Plus4Core(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context);

    BuiltInSystem system() const override { return BuiltInSystem::plus4; }
    int videoWidth() const override { return MOS7360::pictureWidth; }
    int videoHeight() const override { return machine_->ted.visibleHeight; }
    const uint32_t* framebuffer() const override { return output_.data(); }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    bool loadState(const std::vector<uint8_t>& state) override;

    Plus4& machine() { return *machine_; }
    Kind kind() const { return kind_; }
    Start start() const { return start_; }
    bool portsSwapped() const { return portsSwapped_; }

    static bool ntscFromName(const std::string& name, const cbm::Datassette* firstTape);
    // The KERNAL waits for the Commodore key after it found a tape's header.
    static bool inFoundWait(const Plus4& m);
    // Writes at most ten characters into the KERNAL's keyboard buffer.
    void type(const std::string& text);

private:
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept between loads
    void step();
    void startTick();
    bool apply(const std::vector<uint8_t>& state);

    std::unique_ptr<Plus4> machine_;
    std::vector<uint32_t> output_;
    Kind kind_ = Kind::program;
    Start start_ = Start::waiting;
    bool portsSwapped_ = false;
};

}  // namespace vantile::plus4
